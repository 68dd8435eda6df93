#include "platform/display/gif.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gif_lib.h>

#include "platform/display/window.h"
#include "platform/output_file.h"
#include "platform/quote.h"

namespace pc {

namespace {
constexpr double kDefaultHz = 70.086;  // mode 13h and text mode 3
}

// Recordings still open when the process ends through exit() behind our back
// (Xlib ends the process so when the X server goes away) are finished then.
std::vector<GifRecorder::State*>& OpenRecordings();

struct GifRecorder::State {
  std::string path;
  OutputFile out;
  std::FILE* file = nullptr;  // out's stream
  bool numbered = false;      // a reserved "<stem>-NNNN.gif": removed again when the recording fails
  std::string error;          // first failure
  bool closed = false;
  bool limited = false;  // only refreshes first..last
  uint64_t limit_first = 0, limit_last = 0, limit_every = 1;
  uint64_t images = 0;
  GifFileType* gif = nullptr;
  bool header_written = false;
  std::array<Rgb6, 256> global_palette{};
  uint16_t max_w = 0, max_h = 0;
  bool sizes_vary = false;
  // A mode drawn at every scan line now and then (something changed inside
  // a scan-doubled row: 320x400 among 320x200): from the first such frame on,
  // its frames of rows are recorded with each row twice, so that every
  // picture fills the same screen, and at the end the images written before
  // that are doubled too. Until then each image's frame size is kept.
  bool doubling = false;
  uint16_t row_w = 0, row_h = 0;
  std::vector<std::array<uint16_t, 2>> image_frames;
  // A colour's slot in the table of the band being built, by its 18 bits.
  std::vector<int16_t> color_slots;

  // The frame waiting for its delay, which the next different frame fixes.
  bool have_pending = false;
  Frame pending;
  // The picture the viewer shows after the images written so far.
  bool have_shown = false;
  Frame shown;
  // The clock of the frames seen: time, refresh number and rate of the last one.
  bool have_last = false;
  double last_time = 0;
  uint64_t last_refresh = 0;
  double last_hz = kDefaultHz;
  int64_t written_cs = 0;  // sum of the delays written so far

  void Fail(const std::string& what) {
    if (error.empty()) {
      error = "cannot write " + Quoted(path) + ": " + what;
    }
  }
  bool Ok() const { return error.empty(); }

  static int Output(GifFileType* g, const GifByteType* bytes, int count) {
    auto* self = static_cast<State*>(g->UserData);
    const size_t n = std::fwrite(bytes, 1, static_cast<size_t>(count), self->file);
    if (n != static_cast<size_t>(count)) {
      self->Fail(std::strerror(errno));
    }
    return static_cast<int>(n);
  }

  static ColorMapObject* MakeMap(const std::array<Rgb6, 256>& palette) {
    GifColorType colors[256];
    for (size_t i = 0; i < 256; ++i) {
      colors[i].Red = Expand6(palette[i].r);
      colors[i].Green = Expand6(palette[i].g);
      colors[i].Blue = Expand6(palette[i].b);
    }
    return GifMakeMapObject(256, colors);
  }

  void GifFail(const char* step) {
    Fail(std::string(step) + ": " + (gif ? GifErrorString(gif->Error) : "giflib error"));
  }

  void WriteHeader(const Frame& first) {
    header_written = true;
    global_palette = first.palette;
    ColorMapObject* map = MakeMap(global_palette);
    EGifSetGifVersion(gif, true);
    if (EGifPutScreenDesc(gif, first.width, first.height, 8, 0, map) == GIF_ERROR) {
      GifFail("screen descriptor");
    }
    GifFreeMapObject(map);
    // Loop for ever.
    static const GifByteType kApp[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    static const GifByteType kLoop[] = {1, 0, 0};
    if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof kApp, kApp) == GIF_ERROR ||
        EGifPutExtensionBlock(gif, sizeof kLoop, kLoop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR) {
      GifFail("loop extension");
    }
  }

  // The part of `f` that looks different from the picture shown before it
  // (`shown`, of the same size): the box around the pixels whose colour
  // changed, those pixels kept and the rest made transparent with an index
  // none of them uses, so that a few moving dots or a faded line cost a few
  // bytes instead of a whole screen. False when the whole frame must be
  // stored (every index is in use among the changed pixels).
  struct Part {
    int x = 0, y = 0, w = 0, h = 0;
    int transparent = NO_TRANSPARENT_COLOR;
    std::vector<GifPixelType> pixels;
  };
  static bool ChangedPart(const Frame& shown, const Frame& f, Part& part) {
    int x0 = f.width, y0 = f.height, x1 = -1, y1 = -1;
    std::array<bool, 256> used{};
    for (int y = 0; y < f.height; ++y) {
      const Palette& was = shown.PaletteOfRow(y);
      const Palette& now = f.PaletteOfRow(y);
      for (int x = 0; x < f.width; ++x) {
        const size_t i = static_cast<size_t>(y) * f.width + static_cast<size_t>(x);
        if (was[shown.pixels[i]] == now[f.pixels[i]]) {
          continue;
        }
        used[f.pixels[i]] = true;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
    const auto free_index = std::find(used.begin(), used.end(), false);
    if (free_index == used.end()) {
      return false;
    }
    part.transparent = static_cast<int>(free_index - used.begin());
    if (x1 < 0) {
      x0 = x1 = y0 = y1 = 0;  // nothing looks different: one transparent pixel holds the delay
    }
    part.x = x0;
    part.y = y0;
    part.w = x1 - x0 + 1;
    part.h = y1 - y0 + 1;
    part.pixels.resize(static_cast<size_t>(part.w) * static_cast<size_t>(part.h));
    for (int y = 0; y < part.h; ++y) {
      const Palette& was = shown.PaletteOfRow(y0 + y);
      const Palette& now = f.PaletteOfRow(y0 + y);
      for (int x = 0; x < part.w; ++x) {
        const size_t i = static_cast<size_t>(y0 + y) * f.width + static_cast<size_t>(x0 + x);
        const bool same = was[shown.pixels[i]] == now[f.pixels[i]];
        part.pixels[static_cast<size_t>(y) * static_cast<size_t>(part.w) + static_cast<size_t>(x)] =
            same ? static_cast<GifPixelType>(part.transparent) : f.pixels[i];
      }
    }
    return true;
  }

  // `part` widened to the whole screen, `fill` outside what it held.
  void Widen(Part& part, int fill) const {
    if (part.w == max_w && part.h == max_h) {
      return;
    }
    std::vector<GifPixelType> wide(static_cast<size_t>(max_w) * max_h, static_cast<GifPixelType>(fill));
    for (int y = 0; y < part.h; ++y) {
      std::copy_n(part.pixels.data() + static_cast<size_t>(y) * part.w, part.w,
                  wide.data() + static_cast<size_t>(part.y + y) * max_w + static_cast<size_t>(part.x));
    }
    part.pixels = std::move(wide);
    part.x = part.y = 0;
    part.w = max_w;
    part.h = max_h;
  }

  // The image before a change of mode is cleared after its delay, and a
  // viewer clears only the image's own box: so that nothing of the old mode
  // stays under a smaller picture, that image is widened to the whole screen,
  // transparent outside what it held. `free_index` is an index none of its
  // pixels uses (the part's transparent one, if it has it); with none (-1)
  // the part stays as it was.
  void WidenToScreen(Part& part, int free_index) const {
    if (free_index < 0 || free_index > 255) {
      return;
    }
    Widen(part, free_index);
    part.transparent = free_index;
  }

  // An index that none of `pixels` uses; -1 when all 256 are.
  static int FreeIndex(const std::vector<GifPixelType>& pixels) {
    std::array<bool, 256> used{};
    for (const GifPixelType p : pixels) {
      used[p] = true;
    }
    const auto free_index = std::find(used.begin(), used.end(), false);
    return free_index == used.end() ? -1 : static_cast<int>(free_index - used.begin());
  }

  // The encoder keeps a copy of an image's local colour table until the
  // next image; an image without one drops that pointer without freeing it
  // (the library of this version), so the copy is freed here first.
  static int PutImageDesc(GifFileType* g, int x, int y, int w, int h, const ColorMapObject* local) {
    if (local == nullptr && g->Image.ColorMap != nullptr) {
      GifFreeMapObject(g->Image.ColorMap);
      g->Image.ColorMap = nullptr;
    }
    return EGifPutImageDesc(g, x, y, w, h, false, local);
  }

  bool PutImage(const Part& part, const ColorMapObject* local, int delay_cs, int disposal) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = disposal;
    gcb.UserInputFlag = false;
    gcb.DelayTime = delay_cs;
    gcb.TransparentColor = part.transparent;
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, ext) == GIF_ERROR) {
      GifFail("frame delay");
      return false;
    }
    if (PutImageDesc(gif, part.x, part.y, part.w, part.h, local) == GIF_ERROR) {
      GifFail("image descriptor");
      return false;
    }
    if (EGifPutLine(gif, const_cast<GifPixelType*>(part.pixels.data()), static_cast<int>(part.pixels.size())) ==
        GIF_ERROR) {
      GifFail("image data");
      return false;
    }
    ++images;
    return true;
  }

  // A frame drawn through more than one palette: its rows go out in bands
  // of at most 256 colours, each an image with a colour table of its own
  // holding exactly the colours it shows. All but the last band are shown
  // for no time, so the viewer puts the whole frame up at once; a frame of
  // 256 colours or fewer is one image. Pixels that look as before are left
  // transparent where an index is free for it, as in a one-palette frame.
  // `after_clear`: the screen was cleared at a change of mode; the first
  // band then also paints the rest of the screen black.
  void WriteBands(const Frame& f, int delay_cs, int disposal, bool partial, bool after_clear) {
    constexpr auto Key = [](Rgb6 c) { return (static_cast<uint32_t>(c.r) << 12) | (c.g << 6) | c.b; };
    std::vector<int16_t>& slot = color_slots;  // every slot -1 between frames
    if (slot.empty()) {
      slot.assign(1u << 18, -1);
    }
    std::vector<Rgb6> table;
    std::vector<GifPixelType> mapped(f.pixels.size());
    struct Band {
      int y0, y1;
      std::vector<Rgb6> colors;
    };
    std::vector<Band> bands;
    int y0 = 0;
    auto close_band = [&](int y1) {
      bands.push_back({y0, y1, table});
      for (const Rgb6 c : table) {
        slot[Key(c)] = -1;
      }
      table.clear();
      y0 = y1;
    };
    for (int y = 0; y < f.height; ++y) {
      const Palette& pal = f.PaletteOfRow(y);
      std::array<bool, 256> in_row{};
      int fresh = 0;  // colours of this row the band does not hold yet
      for (int x = 0; x < f.width; ++x) {
        const uint8_t i = f.pixels[static_cast<size_t>(y) * f.width + static_cast<size_t>(x)];
        if (!in_row[i]) {
          in_row[i] = true;
          fresh += slot[Key(pal[i])] < 0 ? 1 : 0;
        }
      }
      if (table.size() + static_cast<size_t>(fresh) > 256) {
        close_band(y);
      }
      for (int x = 0; x < f.width; ++x) {
        const size_t i = static_cast<size_t>(y) * f.width + static_cast<size_t>(x);
        int16_t& s = slot[Key(pal[f.pixels[i]])];
        if (s < 0) {
          s = static_cast<int16_t>(table.size());
          table.push_back(pal[f.pixels[i]]);
        }
        mapped[i] = static_cast<GifPixelType>(s);
      }
    }
    close_band(f.height);
    // Each row's palette, once: a frame may change it at every line.
    std::vector<const Palette*> was(f.height), now(f.height);
    for (int y = 0; y < f.height; ++y) {
      was[static_cast<size_t>(y)] = partial ? &shown.PaletteOfRow(y) : nullptr;
      now[static_cast<size_t>(y)] = &f.PaletteOfRow(y);
    }
    auto looks_same = [&](int x, int y) {
      const size_t i = static_cast<size_t>(y) * f.width + static_cast<size_t>(x);
      return partial && (*was[static_cast<size_t>(y)])[shown.pixels[i]] == (*now[static_cast<size_t>(y)])[f.pixels[i]];
    };
    std::vector<Part> parts;
    std::vector<const Band*> owners;
    for (const Band& b : bands) {
      Part part;
      int x0 = f.width, x1 = -1, top = b.y1, bottom = b.y0 - 1;
      for (int y = b.y0; y < b.y1; ++y) {
        for (int x = 0; x < f.width; ++x) {
          if (!looks_same(x, y)) {
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
          }
        }
      }
      if (x1 < 0) {
        continue;  // this band looks as before
      }
      const bool room = b.colors.size() < 256;
      part.transparent = partial && room ? static_cast<int>(b.colors.size()) : NO_TRANSPARENT_COLOR;
      part.x = x0;
      part.y = top;
      part.w = x1 - x0 + 1;
      part.h = bottom - top + 1;
      part.pixels.resize(static_cast<size_t>(part.w) * static_cast<size_t>(part.h));
      for (int y = 0; y < part.h; ++y) {
        for (int x = 0; x < part.w; ++x) {
          const size_t i = static_cast<size_t>(top + y) * f.width + static_cast<size_t>(x0 + x);
          const bool same = looks_same(x0 + x, top + y);
          part.pixels[static_cast<size_t>(y) * static_cast<size_t>(part.w) + static_cast<size_t>(x)] =
              same && room ? static_cast<GifPixelType>(part.transparent) : mapped[i];
        }
      }
      parts.push_back(std::move(part));
      owners.push_back(&b);
    }
    if (parts.empty()) {
      // Nothing looks different: one transparent pixel holds the delay.
      Part part;
      part.w = part.h = 1;
      part.transparent = 0;
      part.pixels.assign(1, 0);
      ColorMapObject* map = MakeMap(global_palette);
      PutImage(part, map, delay_cs, disposal);
      GifFreeMapObject(map);
      return;
    }
    for (size_t k = 0; k < parts.size() && Ok(); ++k) {
      GifColorType colors[256]{};
      const std::vector<Rgb6>& c = owners[k]->colors;
      for (size_t i = 0; i < c.size(); ++i) {
        colors[i].Red = Expand6(c[i].r);
        colors[i].Green = Expand6(c[i].g);
        colors[i].Blue = Expand6(c[i].b);
      }
      ColorMapObject* map = GifMakeMapObject(256, colors);
      const bool last = k + 1 == parts.size();
      if (k == 0 && after_clear && c.size() < 256) {
        Widen(parts[k], static_cast<int>(c.size()));  // past the band's colours the table is black
      }
      if (last && disposal == DISPOSE_BACKGROUND) {
        WidenToScreen(parts[k], parts[k].transparent != NO_TRANSPARENT_COLOR ? parts[k].transparent
                                : c.size() < 256                             ? static_cast<int>(c.size())
                                                                             : -1);
      }
      PutImage(parts[k], map, last ? delay_cs : 0, last ? disposal : DISPOSE_DO_NOT);
      GifFreeMapObject(map);
    }
  }

  // `next_size_differs`: the next image is of another mode, so this one is
  // cleared to the background after its delay instead of staying under it.
  void WriteImage(const Frame& f, int delay_cs, bool next_size_differs) {
    if (!header_written) {
      WriteHeader(f);
    }
    if (f.width != max_w || f.height != max_h) {
      sizes_vary = images > 0 || sizes_vary;
    }
    max_w = std::max(max_w, f.width);
    max_h = std::max(max_h, f.height);
    // Each image is drawn over the one before; only a change of mode clears
    // the screen, since a smaller picture does not cover a larger one.
    const int disposal = next_size_differs ? DISPOSE_BACKGROUND : DISPOSE_DO_NOT;
    const bool same_size = have_shown && shown.width == f.width && shown.height == f.height;
    // The first picture of a smaller mode fills the rest of the screen with
    // black, as the monitor's unlit tube around it, instead of leaving it
    // transparent, which a page shows in its own background colour.
    const bool after_clear = images > 0 && !have_shown && (f.width < max_w || f.height < max_h);
    if (!f.OnePalette()) {
      WriteBands(f, delay_cs, disposal, same_size, after_clear);
    } else {
      Part part;
      const bool partial = same_size && ChangedPart(shown, f, part);
      if (!partial) {
        part.w = f.width;
        part.h = f.height;
        part.pixels.assign(f.pixels.begin(), f.pixels.end());
      }
      Palette table = f.palette;
      if (after_clear) {
        const Rgb6 black{};
        int fill = static_cast<int>(std::find(table.begin(), table.end(), black) - table.begin());
        if (fill == 256) {
          fill = FreeIndex(part.pixels);  // no black entry: one that no pixel uses becomes black
          if (fill >= 0) {
            table[static_cast<size_t>(fill)] = black;
          }
        }
        if (fill >= 0) {
          Widen(part, fill);
        }
      }
      if (next_size_differs) {
        WidenToScreen(part, part.transparent != NO_TRANSPARENT_COLOR ? part.transparent : FreeIndex(part.pixels));
      }
      ColorMapObject* local = table == global_palette ? nullptr : MakeMap(table);
      PutImage(part, local, delay_cs, disposal);
      if (local) {
        GifFreeMapObject(local);
      }
    }
    if (!doubling) {
      image_frames.resize(images, {f.width, f.height});
    }
    // What the viewer shows now; after a mode change the screen was cleared.
    shown = f;
    have_shown = !next_size_differs;
  }

  // `f` with each of its rows twice: the same picture at the scan lines' height.
  static Frame Doubled(const Frame& f) {
    Frame d = f;
    d.height = static_cast<uint16_t>(2 * f.height);
    d.pixels.resize(static_cast<size_t>(d.width) * d.height);
    for (int y = 0; y < f.height; ++y) {
      const uint8_t* row = f.pixels.data() + static_cast<size_t>(y) * f.width;
      std::copy_n(row, f.width, d.pixels.data() + static_cast<size_t>(2 * y) * f.width);
      std::copy_n(row, f.width, d.pixels.data() + static_cast<size_t>(2 * y + 1) * f.width);
    }
    for (PaletteChange& c : d.palette_changes) {
      c.row = static_cast<uint16_t>(2 * c.row);
    }
    return d;
  }

  void StartDoubling(uint16_t w, uint16_t h) {
    doubling = true;
    row_w = w;
    row_h = h;
    max_h = std::max<uint16_t>(max_h, static_cast<uint16_t>(2 * h));
    if (have_pending && pending.width == w && pending.height == h) {
      pending = Doubled(pending);
    }
    if (have_shown && shown.width == w && shown.height == h) {
      shown = Doubled(shown);
    }
  }

  // At the end: the images recorded from row frames before the doubling
  // began are doubled too, read back from the file and written again.
  void DoubleEarlyImages() {
    std::vector<size_t> which;
    for (size_t i = 0; i < image_frames.size(); ++i) {
      if (image_frames[i][0] == row_w && image_frames[i][1] == row_h) {
        which.push_back(i);
      }
    }
    if (which.empty()) {
      return;
    }
    std::vector<uint8_t> bytes;
    if (std::fseek(file, 0, SEEK_END) != 0) {
      Fail(std::strerror(errno));
      return;
    }
    bytes.resize(static_cast<size_t>(std::ftell(file)));
    std::rewind(file);
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
      Fail(std::strerror(errno));
      return;
    }
    struct Reader {
      const std::vector<uint8_t>* bytes;
      size_t at;
    } reader{&bytes, 0};
    auto read = [](GifFileType* g, GifByteType* to, int n) {
      auto* r = static_cast<Reader*>(g->UserData);
      const size_t k = std::min(static_cast<size_t>(n), r->bytes->size() - r->at);
      std::memcpy(to, r->bytes->data() + r->at, k);
      r->at += k;
      return static_cast<int>(k);
    };
    int err = 0;
    GifFileType* in = DGifOpen(&reader, read, &err);
    if (in == nullptr || DGifSlurp(in) == GIF_ERROR) {
      Fail(std::string("reading the recording back: ") + GifErrorString(in ? in->Error : err));
      if (in) DGifCloseFile(in, &err);
      return;
    }
    for (const size_t i : which) {
      if (static_cast<int>(i) >= in->ImageCount) {
        break;
      }
      SavedImage& im = in->SavedImages[i];
      const int w = im.ImageDesc.Width, h = im.ImageDesc.Height;
      auto* raster = static_cast<GifByteType*>(std::malloc(static_cast<size_t>(w) * h * 2));
      if (raster == nullptr) {
        Fail("out of memory");
        DGifCloseFile(in, &err);
        return;
      }
      for (int y = 0; y < h; ++y) {
        std::memcpy(raster + static_cast<size_t>(2 * y) * w, im.RasterBits + static_cast<size_t>(y) * w, w);
        std::memcpy(raster + static_cast<size_t>(2 * y + 1) * w, im.RasterBits + static_cast<size_t>(y) * w, w);
      }
      std::free(im.RasterBits);
      im.RasterBits = raster;
      im.ImageDesc.Top *= 2;
      // An image widened to the screen at a change of mode holds rows below
      // its frame (transparent or black): doubled, those fall off the screen.
      im.ImageDesc.Height = std::min(2 * h, std::max(1, max_h - im.ImageDesc.Top));
    }
    in->SHeight = max_h;
    // Written again in place: the file is ours until it is renamed.
    std::rewind(file);
    if (::ftruncate(::fileno(file), 0) != 0) {
      Fail(std::strerror(errno));
      DGifCloseFile(in, &err);
      return;
    }
    GifFileType* again = EGifOpen(this, &State::Output, &err);
    if (again == nullptr) {
      Fail(GifErrorString(err));
      DGifCloseFile(in, &err);
      return;
    }
    // Written image by image rather than spewed from saved images: the
    // encoder would copy the screen's and each image's colour table over
    // the ones given it and free neither the copies' originals nor the
    // saved images at its close.
    again->AspectByte = in->AspectByte;
    EGifSetGifVersion(again, true);
    bool ok = EGifPutScreenDesc(again, in->SWidth, in->SHeight, in->SColorResolution, in->SBackGroundColor,
                                in->SColorMap) != GIF_ERROR;
    for (int i = 0; ok && i < in->ImageCount; ++i) {
      const SavedImage& im = in->SavedImages[i];
      // The control blocks (delay, disposal, transparency) and the loop go
      // with their images; a continued block belongs to the one before it.
      for (int e = 0; ok && e < im.ExtensionBlockCount; ++e) {
        const ExtensionBlock& b = im.ExtensionBlocks[e];
        if (b.Function != CONTINUE_EXT_FUNC_CODE) {
          ok = EGifPutExtensionLeader(again, b.Function) != GIF_ERROR;
        }
        ok = ok && EGifPutExtensionBlock(again, b.ByteCount, b.Bytes) != GIF_ERROR;
        if (ok && (e + 1 == im.ExtensionBlockCount || im.ExtensionBlocks[e + 1].Function != CONTINUE_EXT_FUNC_CODE)) {
          ok = EGifPutExtensionTrailer(again) != GIF_ERROR;
        }
      }
      const GifImageDesc& d = im.ImageDesc;
      ok = ok && PutImageDesc(again, d.Left, d.Top, d.Width, d.Height, d.ColorMap) != GIF_ERROR &&
           EGifPutLine(again, im.RasterBits, d.Width * d.Height) != GIF_ERROR;
    }
    if (!ok) {
      Fail(std::string("writing the recording again: ") + GifErrorString(again->Error));
    }
    if (EGifCloseFile(again, &err) == GIF_ERROR && ok) {
      Fail(std::string("writing the recording again: ") + GifErrorString(err));
    }
    DGifCloseFile(in, &err);
  }

  // The pending frame ends at `end` (emulated seconds): write it with the
  // delay that keeps the running total on the emulated clock.
  void FlushPending(double end, const Frame* next = nullptr) {
    if (!have_pending) {
      return;
    }
    const int64_t end_cs = std::llround(end * 100.0);
    const int64_t delay = end_cs - written_cs;
    if (delay <= 0) {
      return;  // shorter than a hundredth: the next frame takes its place
    }
    if (Ok()) {
      const bool next_size_differs =
          next != nullptr && (next->width != pending.width || next->height != pending.height);
      WriteImage(pending, static_cast<int>(std::min<int64_t>(delay, 65535)), next_size_differs);
    }
    written_cs = end_cs;
    have_pending = false;
  }

  void Add(const Frame& f) {
    if (closed || f.width == 0 || f.height == 0 || f.pixels.size() < static_cast<size_t>(f.width) * f.height) {
      return;
    }
    double t = 0;
    if (have_last) {
      const uint64_t steps = f.refresh > last_refresh ? f.refresh - last_refresh : 1;
      t = last_time + static_cast<double>(steps) / last_hz;
    }
    have_last = true;
    last_time = t;
    last_refresh = f.refresh;
    last_hz = f.refresh_hz > 0 ? f.refresh_hz : kDefaultHz;
    // The scan-line frames of a mode and its row frames on one screen.
    const Frame* in = &f;
    Frame twice;
    const Frame* last = have_pending ? &pending : have_shown ? &shown : nullptr;
    if (!doubling && last != nullptr && f.width == last->width && f.height == 2 * last->height) {
      StartDoubling(last->width, last->height);
    }
    if (doubling && f.width == row_w && f.height == row_h) {
      twice = Doubled(f);
      in = &twice;
    }
    if (have_pending && SamePicture(pending, *in)) {
      return;  // the picture stands: its delay grows
    }
    FlushPending(t, in);
    pending = *in;
    have_pending = true;
  }

  void Patch(long offset, const uint8_t* bytes, size_t n) {
    if (std::fseek(file, offset, SEEK_SET) != 0 || std::fwrite(bytes, 1, n, file) != n) {
      Fail(std::strerror(errno));
    }
  }

  bool Finish() {
    if (closed) {
      return Ok();
    }
    closed = true;
    FlushPending(last_time + 1.0 / last_hz);
    int err = 0;
    if (gif != nullptr && EGifCloseFile(gif, &err) == GIF_ERROR && Ok()) {
      Fail(std::string("trailer: ") + GifErrorString(err));
    }
    gif = nullptr;
    if (file != nullptr) {
      if (std::fflush(file) != 0) {
        Fail(std::strerror(errno));
      }
      if (Ok() && doubling) {
        DoubleEarlyImages();
        if (std::fflush(file) != 0) {
          Fail(std::strerror(errno));
        }
      }
      if (Ok() && images > 0) {
        // The logical screen holds the largest mode seen; the pixel aspect
        // byte ((n + 15) / 64 = width / height of a pixel on a 4:3 screen) is
        // given when every image has the same mode.
        const uint8_t size[4] = {static_cast<uint8_t>(max_w & 0xFF), static_cast<uint8_t>(max_w >> 8),
                                 static_cast<uint8_t>(max_h & 0xFF), static_cast<uint8_t>(max_h >> 8)};
        Patch(6, size, 4);
        if (!sizes_vary) {
          const double pixel_aspect = (4.0 * max_h) / (3.0 * max_w);
          const long n = std::lround(pixel_aspect * 64.0) - 15;
          const uint8_t aspect = static_cast<uint8_t>(n >= 1 && n <= 255 ? n : 0);
          Patch(12, &aspect, 1);
        }
      }
      file = nullptr;
      std::string why;
      if (Ok() && !out.Commit(true, &why)) {
        error = why;
      }
      out.Abandon();  // a failed recording leaves the old file, or none
      if (!Ok() && numbered) {
        ::unlink(path.c_str());
      }
    }
    auto& open = OpenRecordings();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
    return Ok();
  }
};

std::vector<GifRecorder::State*>& OpenRecordings() {
  static std::vector<GifRecorder::State*> open;
  static const bool registered = [] {
    std::atexit([] {
      // Finish() takes itself off the list.
      while (!OpenRecordings().empty()) {
        GifRecorder::State* s = OpenRecordings().back();
        if (!s->Finish()) {
          std::fprintf(stderr, "%s\n", s->error.c_str());
        }
      }
    });
    return true;
  }();
  (void)registered;
  return open;
}

GifRecorder::GifRecorder(std::unique_ptr<State> state) : state_(std::move(state)) {}

GifRecorder::~GifRecorder() {
  if (!state_->closed) {
    std::string error;
    if (!Close(&error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
    }
  }
}

std::unique_ptr<GifRecorder> GifRecorder::Open(const std::string& path, std::string* error) {
  auto fail = [&](const std::string& cause) {
    if (error) {
      *error = "cannot record " + Quoted(path) + ": " + cause;
    }
    return std::unique_ptr<GifRecorder>();
  };
  auto state = std::make_unique<State>();
  state->path = path;
  // A recording killed before it was whole left its part file here.
  const size_t slash = path.rfind('/');
  RemoveLeftoverParts(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
  std::string why;
  if (!state->out.Create(path, &why)) {
    if (error) *error = why;
    return nullptr;
  }
  state->file = state->out.Stream();
  int err = 0;
  state->gif = EGifOpen(state.get(), &State::Output, &err);
  if (state->gif == nullptr) {
    return fail(GifErrorString(err));
  }
  OpenRecordings().push_back(state.get());
  return std::unique_ptr<GifRecorder>(new GifRecorder(std::move(state)));
}

std::unique_ptr<GifRecorder> GifRecorder::OpenNumbered(const std::string& stem, std::string* error) {
  const std::string path = window::ReserveName(stem, "gif", error);
  if (path.empty()) {
    if (error) *error = "cannot record: " + *error;
    return nullptr;
  }
  std::unique_ptr<GifRecorder> recorder = Open(path, error);
  if (!recorder) {
    ::unlink(path.c_str());
    return nullptr;
  }
  recorder->state_->numbered = true;
  return recorder;
}

void GifRecorder::Limit(uint64_t first, uint64_t last, uint64_t every) {
  state_->limited = true;
  state_->limit_every = std::max<uint64_t>(every, 1);
  state_->limit_first = first;
  state_->limit_last = last;
}

bool GifRecorder::Wants(uint64_t refresh) const {
  return !state_->limited || (refresh >= state_->limit_first && refresh <= state_->limit_last &&
                              (refresh - state_->limit_first) % state_->limit_every == 0);
}

void GifRecorder::Present(const Frame& frame) {
  if (Wants(frame.refresh)) {
    state_->Add(frame);
  }
}

bool GifRecorder::Close(std::string* error) {
  const bool ok = state_->Finish();
  if (!ok && error) {
    *error = state_->error;
  }
  return ok;
}

const std::string& GifRecorder::Path() const { return state_->path; }
uint64_t GifRecorder::ImagesWritten() const { return state_->images; }

std::unique_ptr<GifRecorder> MakeGifRecorder(const std::string& path, std::string* error) {
  return GifRecorder::Open(path, error);
}

}  // namespace pc
