#pragma once
// Every program of programs.list as the tests run them in-process, in one
// table: what each main() hands to pc::Run, the keys that end each one, and
// what the tests know of each one's loop.

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace testing_support {

struct ProgramCase {
  const char* name;
  const char* folder;  // programs (one of the six) or examples (one of ours)
  void (*body)();      // what the program's main() runs, the library reset to a fresh start first
  // The keys that end it at refresh T, as programs.list writes them (T, T+N).
  const char* ends;
  // The first refresh of the program's own loop (the cube's after its title).
  uint64_t loop_start = 1;
  // Whether only Escape's press code on port 60h ends its loop (not its
  // release code, not another key).
  bool escape_press_ends_loop = false;
  // Whether it restores the text screen it started on (linefan sets plain
  // 80x25 mode 3 whatever it started on).
  bool restores_start_screen = true;

  // The keys that end it at refresh `at` (at or after loop_start).
  std::vector<pc::ScriptedKey> EndKeys(uint64_t at) const;
};

extern const std::vector<ProgramCase> kPrograms;
inline void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// The key script `ends` with T and T+N worked out for refresh `at`.
std::string KeysAt(std::string_view ends, uint64_t at);

// Runs `c.body` on `m`, the library reset first, and returns the exit code (0
// when it returns) and the run time's report.
pc::ProgramEnd RunInProcess(pc::Machine& m, const ProgramCase& c);

}  // namespace testing_support
