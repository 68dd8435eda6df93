// Writes the fuzzers' seed corpora: <dir>/settings/* and <dir>/cube_files/*.
// A host tool of the fuzz build; the seeds are small on purpose, so the
// fuzzers spend their time mutating instead of reading.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void Put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::cerr << "fuzz_seeds: cannot write " << (dir / name).string() << "\n";
    std::exit(1);
  }
}

// Cube file pair: flags, font length, font bytes, palette bytes.
std::string CubeSeed(bool font, size_t font_len, bool palette, size_t palette_len) {
  std::string s;
  s += static_cast<char>((font ? 1 : 0) | (palette ? 2 : 0));
  s += static_cast<char>(font_len & 0xFF);
  s += static_cast<char>((font_len >> 8) & 0xFF);
  for (size_t i = 0; i < font_len; ++i) {
    s += static_cast<char>((i * 7 + 3) & 0xFF);
  }
  for (size_t i = 0; i < palette_len; ++i) {
    s += static_cast<char>((i * 5 + 1) & 0xFF);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_seeds DIR\n";
    return 2;
  }
  const fs::path base(argv[1]);
  const fs::path settings = base / "settings";
  const fs::path cube = base / "cube_files";
  fs::create_directories(settings);
  fs::create_directories(cube);

  // Pieces in the order of pc::SettingNames(): DISPLAY, KEYS, CAPTURE, CAPTURE_FRAMES, CLOCK, SPEED, RECORD,
  // STATS, DOS_DIR, RECORD_FRAMES, TERMINAL.
  const std::string z(1, '\0');
  Put(settings, "all-good",
      "headless" + z + "space@10,esc@300" + z + "/tmp" + z + "0..99" + z + "23:59:59" + z + "max" + z + "out.gif" + z +
          "1" + z + "/tmp");
  Put(settings, "hold", "window" + z + "esc@2000..2600,a@1,0@5");
  Put(settings, "bad-keys", z + "esc@,@5,x@1..0,enter@99999999999999");
  Put(settings, "clock-edge", z + z + z + "5..5" + z + "24:00:00");
  Put(settings, "empty-values", "\x01" + z + "\x01" + z + "\x01" + z + "\x01");

  Put(cube, "none", CubeSeed(false, 0, false, 0));
  Put(cube, "palette-768", CubeSeed(false, 0, true, 768));
  Put(cube, "palette-767", CubeSeed(false, 0, true, 767));
  Put(cube, "font-1", CubeSeed(true, 1, false, 0));
  Put(cube, "font-15871", CubeSeed(true, 15871, false, 0));
  Put(cube, "font-15872-palette-769", CubeSeed(true, 15872, true, 769));
  return 0;
}
