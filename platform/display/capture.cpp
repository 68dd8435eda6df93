/*
 * Saves emulated frames as PNG pictures and reads such pictures back, either as palette indices or
 * as plain RGB. CaptureSink::Present passes a frame, widened by WithBorder when borders are
 * wanted, to WritePng, and ends the program with ProgramEnd if the write fails. The PNG functions
 * share one error scheme: libpng jumps back to the setjmp point, where its structures are freed
 * and the failure becomes false and a message, if the caller gave somewhere to put it. ReadPng
 * takes only the indexed form WritePng makes for one-palette frames; ReadPngColors takes its RGB
 * form too.
 */
#include "platform/display/capture.h"

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/exit_codes.h"
#include "platform/machine.h"
#include "platform/output_file.h"
#include "platform/quote.h"

namespace pc {

namespace {

// Lets unique_ptr close the input on every return from the readers, including the one reached by
// libpng's jump, since the file is opened before setjmp.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};

}  // namespace

// Rows go to the file as they are encoded. Commit finishes it after the last one, while an
// encoding error abandons it, so the two must stay on separate paths.
bool WritePng(const Frame& frame, const std::string& path, std::string* error) {
  OutputFile file;
  if (!file.Create(path, error)) {
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  // Catches both failed allocations, because info stays null when png is null; the destroy call
  // accepts a null png.
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    if (error) *error = "out of memory encoding " + Quoted(path);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    // Kept at once, as the cleanup below may change errno. Errors libpng finds by itself may leave
    // it 0, and EIO then stands in so that the message still names a cause.
    const int err = errno;
    png_destroy_write_struct(&png, &info);
    file.Abandon();
    if (error) *error = "cannot write " + Quoted(path) + ": " + std::strerror(err != 0 ? err : EIO);
    return false;
  }
  png_init_io(png, file.Stream());
  // A low level of zlib's 0 to 9 trades file size for speed; the pixels stay the same.
  png_set_compression_level(png, 3);
  // One palette: indexed, the DAC in PLTE. A palette that changed part-way
  // down gives more colours than one PLTE holds: each row in its own colours.
  const bool indexed = frame.OnePalette();
  png_set_IHDR(png, info, frame.width, frame.height, 8, indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (indexed) {
    png_color palette[256];
    for (int i = 0; i < 256; ++i) {
      palette[i].red = Expand6(frame.palette[i].r);
      palette[i].green = Expand6(frame.palette[i].g);
      palette[i].blue = Expand6(frame.palette[i].b);
    }
    png_set_PLTE(png, info, palette, 256);
  }
  const auto ppu = frame.AspectPpu();
  // With the unit unknown the two numbers give only the ratio of a pixel's sides, which lets a
  // viewer show non-square pixels in proportion.
  png_set_pHYs(png, info, ppu[0], ppu[1], PNG_RESOLUTION_UNKNOWN);
  png_write_info(png, info);
  // Holds one converted row, and stays empty for indexed output, whose rows are written straight
  // from the frame.
  std::vector<uint8_t> rgb(indexed ? 0 : static_cast<size_t>(frame.width) * 3);
  for (int y = 0; y < frame.height; ++y) {
    const uint8_t* row = frame.pixels.data() + static_cast<size_t>(y) * frame.width;
    if (indexed) {
      png_write_row(png, row);
      continue;
    }
    // Looked up for each row, since a palette change may take effect between any two.
    const Palette& palette = frame.PaletteOfRow(y);
    for (size_t x = 0; x < frame.width; ++x) {
      const Rgb6 c = palette[row[x]];
      rgb[3 * x] = Expand6(c.r);
      rgb[3 * x + 1] = Expand6(c.g);
      rgb[3 * x + 2] = Expand6(c.b);
    }
    png_write_row(png, rgb.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file.Commit(false, error);
}

// Replaces only the size, palette and pixels; the border and palette changes already in the frame
// stay, so pass a fresh one. The checks come before the first change to it, but an error in the
// pixel data leaves it partly filled.
bool ReadPng(const std::string& path, Frame& frame, std::string* error) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (error) *error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    if (error) *error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error) *error = Quoted(path) + ": not a readable PNG";
    return false;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE || png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error) *error = Quoted(path) + ": not an 8-bit indexed PNG";
    return false;
  }
  // A frame's sides are 16-bit; a larger picture is none of ours, and cut to
  // 16 bits its rows would overrun the pixels made for it.
  const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  if (width > UINT16_MAX || height > UINT16_MAX) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error)
      *error = Quoted(path) + ": " + std::to_string(width) + "x" + std::to_string(height) + " is larger than a frame";
    return false;
  }
  frame.width = static_cast<uint16_t>(width);
  frame.height = static_cast<uint16_t>(height);
  png_colorp pal = nullptr;
  int n = 0;
  png_get_PLTE(png, info, &pal, &n);
  frame.palette = {};
  // A PNG may store fewer than 256 colours; the entries beyond them keep the cleared value. A
  // stored 130 gives back 130 >> 2 = 32.
  for (int i = 0; i < n && i < 256; ++i) {
    // The stored value is (v << 2) | (v >> 4): the top six bits give v back.
    frame.palette[i] = Rgb6{static_cast<uint8_t>(pal[i].red >> 2), static_cast<uint8_t>(pal[i].green >> 2),
                            static_cast<uint8_t>(pal[i].blue >> 2)};
  }
  frame.pixels.assign(static_cast<size_t>(frame.width) * frame.height, 0);
  for (int y = 0; y < frame.height; ++y) {
    png_read_row(png, frame.pixels.data() + static_cast<size_t>(y) * frame.width, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// For pictures whose colours matter and not their indices. The outputs are set only once type and
// size have passed, though a later read error can leave rgb incomplete.
bool ReadPngColors(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgb, std::string* error) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    if (error) *error = "cannot open " + Quoted(path) + ": " + std::strerror(errno);
    return false;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    if (error) *error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error) *error = Quoted(path) + ": not a readable PNG";
    return false;
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  const int type = png_get_color_type(png, info);
  if (png_get_bit_depth(png, info) != 8 || (type != PNG_COLOR_TYPE_PALETTE && type != PNG_COLOR_TYPE_RGB)) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error) *error = Quoted(path) + ": not an 8-bit indexed or RGB PNG";
    return false;
  }
  if (type == PNG_COLOR_TYPE_PALETTE) {
    png_set_palette_to_rgb(png);
  }
  // Has to follow the palette request and precede the rows: it makes libpng apply the conversion
  // to the row layout.
  png_read_update_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (w > UINT16_MAX || h > UINT16_MAX) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (error) *error = Quoted(path) + ": larger than a frame";
    return false;
  }
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  // The size_t cast comes first so that the product is not formed in 32 bits: 65535 x 65535 x 3
  // would not fit.
  rgb.assign(static_cast<size_t>(w) * h * 3, 0);
  for (png_uint_32 y = 0; y < h; ++y) {
    png_read_row(png, rgb.data() + static_cast<size_t>(y) * w * 3, nullptr);
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Makes the border part of the picture. A frame without border colours comes back as a plain copy.
Frame WithBorder(const Frame& frame) {
  const Border& b = frame.border;
  if (b.index.empty()) {
    return frame;
  }
  Frame out = frame;
  // Cleared because the border now lies in the pixels; left in place, it would be counted again
  // around the larger picture.
  out.border = {};
  out.width = static_cast<uint16_t>(frame.OuterWidth());
  out.height = static_cast<uint16_t>(frame.OuterHeight());
  out.pixels.assign(static_cast<size_t>(out.width) * out.height, 0);
  const size_t last = b.index.size() - 1;
  for (int y = 0; y < out.height; ++y) {
    uint8_t* row = out.pixels.data() + static_cast<size_t>(y) * out.width;
    // The border has one colour index per outer row, and rows past the end of the list repeat its
    // last: with 10 entries, row 10 and those below use entry 9. The picture is then copied over
    // the middle.
    std::fill(row, row + out.width, b.index[std::min(static_cast<size_t>(y), last)]);
    const int inner = y - b.top;
    if (inner >= 0 && inner < frame.height) {
      std::copy_n(frame.pixels.data() + static_cast<size_t>(inner) * frame.width, frame.width, row + b.left);
    }
  }
  // Rows are now counted from the top of the border: with 8 border rows a change at row 100 moves
  // to 108. Unshifted, it would take effect too high.
  for (PaletteChange& c : out.palette_changes) {
    c.row = static_cast<uint16_t>(c.row + b.top);
  }
  return out;
}

// Files are named by refresh number, padded to six digits so that they sort in order: refresh 42
// becomes 000042.png. Longer numbers simply widen the name, and the buffer has room for 20 digits.
void CaptureSink::Present(const Frame& frame) {
  char name[32];
  std::snprintf(name, sizeof name, "/%06llu.png", static_cast<unsigned long long>(frame.refresh));
  std::string error;
  if (!WritePng(border_ ? WithBorder(frame) : frame, dir_ + name, &error)) {
    throw ProgramEnd{exit_code::kWriteFailed, "capture: " + error};
  }
}

// Returns an empty string for a usable directory, otherwise the whole message for the user. It
// tests the state at this moment only, so Present must still handle a failed write.
std::string CaptureSink::CheckDirectory(const std::string& dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) {
    return "DEMO_CAPTURE: directory " + Quoted(dir) + " " +
           (errno == ENOENT ? "does not exist" : std::strerror(errno)) +
           "; it accepts the path of an existing, writable directory";
  }
  if (!S_ISDIR(st.st_mode)) {
    return "DEMO_CAPTURE: " + Quoted(dir) +
           " is not a directory; it accepts the path of an existing, writable directory";
  }
  // Creating a file in a directory takes both write and search permission.
  if (::access(dir.c_str(), W_OK | X_OK) != 0) {
    return "DEMO_CAPTURE: directory " + Quoted(dir) + " is not writable";
  }
  return {};
}

}  // namespace pc
