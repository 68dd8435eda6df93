// Fuzzes the cube's loading path: "rock.fnt" and "pallette.col" with fuzzed
// contents in a scratch directory, then cube::LoadFontAndPalette on a fresh
// machine. Input: byte 0 says which files exist (bit 0 the font, bit 1 the
// palette), bytes 1-2 the font's length (little-endian, cut to what is left);
// the font takes the next bytes and the palette the rest.
//
// What must hold: a file shorter than it needs to be stops the program through
// the run time's error report (non-zero code, one line naming the file); any
// other input loads the font's first 15,872 bytes (or the fallback blocks) and
// puts the palette's first 768 bytes, six bits each, into the DAC.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "lib/demolib.h"
#include "lib/testing.h"
#include "platform/machine.h"
#include "programs/cube/cube.h"

namespace {

void WriteFile(const char* name, const uint8_t* data, size_t size) {
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  FUZZ_CHECK(fd >= 0, "cannot create a file in the scratch directory");
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    FUZZ_CHECK(n > 0, "cannot write a file in the scratch directory");
    done += static_cast<size_t>(n);
  }
  ::close(fd);
}

void CheckReport(const pc::ProgramEnd& end, std::string_view file) {
  FUZZ_CHECK(end.code != 0, "a failed read ends with a non-zero code");
  FUZZ_CHECK(end.message.find('\n') == std::string::npos, "the report is one line");
  FUZZ_CHECK(end.message.rfind("cube: ", 0) == 0, "the report names the program");
  FUZZ_CHECK(end.message.find(file) != std::string::npos, "the report names the file");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // One scratch directory for the whole run; the files are rewritten each time.
  static char dir[] = "/tmp/cube-files-fuzz-XXXXXX";
  FUZZ_CHECK(::mkdtemp(dir) != nullptr, "cannot make a scratch directory");
  FUZZ_CHECK(::chdir(dir) == 0, "cannot enter the scratch directory");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) {
    return -1;  // not in the format; keep it out of the corpus
  }
  const bool has_font = (data[0] & 1) != 0;
  const bool has_palette = (data[0] & 2) != 0;
  const size_t left = size - 3;
  size_t font_len = static_cast<size_t>(data[1] | (data[2] << 8));
  if (font_len > left) {
    font_len = left;
  }
  const uint8_t* font = data + 3;
  const uint8_t* palette = font + font_len;
  const size_t palette_len = left - font_len;

  ::unlink(cube::kFontFile.data());
  ::unlink(cube::kPaletteFile.data());
  if (has_font) {
    WriteFile(cube::kFontFile.data(), font, font_len);
  }
  if (has_palette) {
    WriteFile(cube::kPaletteFile.data(), palette, palette_len);
  }

  pc::MachineConfig cfg = pc::MachineConfig::VgaColor();
  cfg.program = "cube";
  cfg.keys = {{0x39, 0, 1}};  // the key the prompt waits for
  pc::Machine m(cfg);
  pc::MachineScope scope(m);
  demolib::ResetForTest();
  demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::Trig3d, demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
  cube::TitleFont = {};

  const bool font_short = has_font && font_len < cube::kTitleFontBytes;
  const bool palette_short = has_palette && palette_len < cube::kPaletteFileBytes;
  try {
    cube::LoadFontAndPalette();
  } catch (const pc::ProgramEnd& end) {
    FUZZ_CHECK(font_short || palette_short, "a complete pair of files loads without a stop");
    CheckReport(end, font_short ? cube::kFontFile : cube::kPaletteFile);
    cube::TitleFont = {};
    return 0;
  }
  FUZZ_CHECK(!font_short && !palette_short, "a short file must stop the program");

  for (uint32_t i = 0; i < cube::kTitleFontBytes; ++i) {
    const uint8_t want = has_font ? font[i] : static_cast<uint8_t>((i % cube::kGlyphBytes) / 16 + 1);
    const uint8_t got = pc::Peek(cube::TitleFont.seg, static_cast<uint16_t>(cube::TitleFont.off + i));
    FUZZ_CHECK(got == want, "the title font holds the file's first 15,872 bytes or the fallback blocks");
  }
  if (has_palette) {
    for (int i = 0; i < 256; ++i) {
      const pc::Rgb6 c = m.vga().Dac(static_cast<uint8_t>(i));
      FUZZ_CHECK(c.r == (palette[3 * i] & 63) && c.g == (palette[3 * i + 1] & 63) && c.b == (palette[3 * i + 2] & 63),
                 "the DAC holds the palette file's first 768 bytes");
    }
  }
  pc::Free(cube::TitleFont, cube::kTitleFontBytes);
  cube::TitleFont = {};
  return 0;
}
