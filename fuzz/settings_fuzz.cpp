// Fuzzes the emulator's settings: the input is split at NUL bytes into the
// values of the machine's DEMO_* variables (an empty piece leaves that
// variable unset), and each piece is also given to the sub-parsers directly
// and, as a variable's name, to the check of names. Whatever the text, a parse
// either succeeds with values in range or fails with one line that names the
// variable; settings that parse go on to the checks of the host's paths, whose
// refusals are such lines too.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "platform/settings.h"

namespace {

void CheckError(const std::string& error, std::string_view prefix) {
  FUZZ_CHECK(!error.empty(), "a refused value must say why");
  FUZZ_CHECK(error.find('\n') == std::string::npos && error.find('\r') == std::string::npos, "the report is one line");
  FUZZ_CHECK(error.rfind(prefix, 0) == 0, "the report names the variable");
  for (const char c : error) {
    FUZZ_CHECK(static_cast<unsigned char>(c) >= 32 && static_cast<unsigned char>(c) < 127,
               "the report shows no control or non-ASCII bytes of the input");
  }
}

void CheckKeys(const std::vector<pc::ScriptedKey>& keys) {
  for (const pc::ScriptedKey& k : keys) {
    FUZZ_CHECK(k.scan != 0 && k.scan < 0x80, "a scripted key has a set-1 press code");
    FUZZ_CHECK(k.release > k.press, "a key is released after it is pressed");
  }
}

void ParsePieces(std::string_view piece) {
  std::string error;
  std::vector<pc::ScriptedKey> keys;
  if (pc::ParseKeyScript(piece, keys, error)) {
    CheckKeys(keys);
  } else {
    CheckError(error, "DEMO_KEYS: ");
  }
  error.clear();
  uint32_t seconds = 0;
  if (pc::ParseClock(piece, seconds, error)) {
    FUZZ_CHECK(seconds < 86400, "a time of day lies within one day");
  } else {
    CheckError(error, "DEMO_CLOCK: ");
  }
  error.clear();
  const std::string name = "DEMO_" + std::string(piece);
  if (const std::string why = pc::CheckSettingNames({name}); !why.empty()) {
    CheckError(why, "DEMO_");
  }
  error.clear();
  uint64_t first = 0, last = 0;
  if (pc::ParseFrameRange(piece, first, last, error)) {
    FUZZ_CHECK(first <= last, "a capture range does not end before it starts");
  } else {
    CheckError(error, "DEMO_CAPTURE_FRAMES: ");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto names = pc::SettingNames();
  const size_t count = names.size();
  std::vector<std::string> values(count);
  std::vector<bool> set(count, false);
  size_t pos = 0;
  for (size_t i = 0; i < count && pos <= input.size(); ++i) {
    const size_t nul = input.find('\0', pos);
    const std::string_view piece =
        input.substr(pos, nul == std::string_view::npos ? std::string_view::npos : nul - pos);
    ParsePieces(piece);
    // A piece starting with 0x01 stands for a variable set to the empty string.
    if (!piece.empty()) {
      set[i] = true;
      values[i] = piece[0] == '\x01' ? std::string() : std::string(piece);
    }
    if (nul == std::string_view::npos) {
      break;
    }
    pos = nul + 1;
  }

  pc::Settings settings;
  std::string error;
  const auto lookup = [&](const char* name) -> const char* {
    for (size_t i = 0; i < count; ++i) {
      if (std::string_view(name) == names[i]) {
        return set[i] ? values[i].c_str() : nullptr;
      }
    }
    FUZZ_CHECK(false, "ParseSettings asked for a variable it does not document");
    return nullptr;
  };
  if (pc::ParseSettings(lookup, settings, error)) {
    CheckKeys(settings.keys);
    FUZZ_CHECK(settings.clock_seconds < 86400, "the start time lies within one day");
    FUZZ_CHECK(!settings.capture_range || settings.capture_first <= settings.capture_last,
               "the capture range is ordered");
    FUZZ_CHECK(settings.capture_dir.empty() || lookup("DEMO_CAPTURE") != nullptr, "no capture without DEMO_CAPTURE");
    if (const std::string why = pc::CheckHostPaths(settings); !why.empty()) {
      CheckError(why, "DEMO_");
    }
  } else {
    CheckError(error, "DEMO_");
  }
  return 0;
}
