#pragma once
// The six programs as the tests run them in-process, in one table: what each
// main() runs, and the keys that end each one.

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace testing_support {

struct ProgramCase {
  const char* name;
  void (*body)();  // the library reset to a fresh start, then what the program's main() runs
  // The first refresh of the program's own loop (the cube's after its title).
  uint64_t loop_start;
  // Keys that end the program at refresh `at` (at or after loop_start).
  std::vector<pc::ScriptedKey> (*end_keys)(uint64_t at);
  // Whether only Escape's press code on port 60h ends its loop (not its
  // release code, not another key).
  bool escape_press_ends_loop;
  // Whether it restores the text screen it started on (linefan sets plain
  // 80x25 mode 3 whatever it started on).
  bool restores_start_screen = true;
};

extern const std::vector<ProgramCase> kPrograms;
inline void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.name; }

// Runs `c.body` on `m` and returns the exit code (0 when it returns) and the
// run time's report.
pc::ProgramEnd RunInProcess(pc::Machine& m, const ProgramCase& c);

}  // namespace testing_support
