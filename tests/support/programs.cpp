#include "tests/support/programs.h"

#include <cctype>
#include <stdexcept>
#include <string>

#include "lib/demolib.h"
#include "lib/testing.h"
#include "platform/pc.h"
#include "platform/settings.h"

// Each program's main(), renamed (tests/CMakeLists.txt builds every main.cpp
// of programs.list again as demo_main_NAME).
#define DEMO_PROGRAM(name, folder, ends) int demo_main_##name(int argc, char** argv);
#include "program_list.inc"
#undef DEMO_PROGRAM

namespace {

// What a program's main() hands to pc::Run, kept instead of run: the table
// runs it on a machine of the test's own. Nothing in this library links the
// real pc::Run (pcmain), so this one is the only definition here.
void (*g_handed)() = nullptr;

}  // namespace

namespace pc {
int Run(const char* /*program*/, int /*argc*/, char** /*argv*/, void (*body)()) {
  g_handed = body;
  return 0;
}
}  // namespace pc

namespace testing_support {

namespace {

struct Loop {
  const char* name;
  uint64_t loop_start;
  bool escape_press_ends_loop;
  bool restores_start_screen;
};

// What the tests know of each program's loop; a program not named here gets
// ProgramCase's defaults (its loop from the first refresh, ended by its keys).
constexpr Loop kLoops[] = {
    {"cube", 597, true, true},                                   // after the prompt and the title
    {"dotsphere", 1, true, true},  {"msgfade", 1, false, true},  // Escape is looked for as a cycle ends
    {"linefan", 330, true, false},                               // once the fans are drawn; it leaves plain mode 3
    {"starfield", 1, true, true},  {"credits", 1, false, true},  // any key ends it
    {"scroller", 1, true, true},
};

void (*BodyOf(const char* name, int (*main_of)(int, char**)))() {
  char program[64] = {};
  std::string(name).copy(program, sizeof program - 1);
  char* argv[] = {program, nullptr};
  g_handed = nullptr;
  main_of(1, argv);
  if (g_handed == nullptr) {
    throw std::logic_error(std::string(name) + ": main() handed nothing to pc::Run");
  }
  return g_handed;
}

ProgramCase Case(const char* name, const char* folder, const char* ends, int (*main_of)(int, char**)) {
  ProgramCase c{name, folder, BodyOf(name, main_of), ends};
  for (const Loop& l : kLoops) {
    if (std::string_view(l.name) == name) {
      c.loop_start = l.loop_start;
      c.escape_press_ends_loop = l.escape_press_ends_loop;
      c.restores_start_screen = l.restores_start_screen;
    }
  }
  return c;
}

}  // namespace

const std::vector<ProgramCase> kPrograms = {
#define DEMO_PROGRAM(name, folder, ends) Case(#name, folder, ends, demo_main_##name),
#include "program_list.inc"
#undef DEMO_PROGRAM
};

std::string KeysAt(std::string_view ends, uint64_t at) {
  std::string out;
  for (size_t i = 0; i < ends.size(); ++i) {
    if (ends[i] != 'T') {
      out += ends[i];
      continue;
    }
    uint64_t n = 0;
    if (i + 1 < ends.size() && ends[i + 1] == '+') {
      for (i += 2; i < ends.size() && std::isdigit(static_cast<unsigned char>(ends[i])) != 0; ++i) {
        n = n * 10 + static_cast<uint64_t>(ends[i] - '0');
      }
      --i;
    }
    out += std::to_string(at + n);
  }
  return out;
}

std::vector<pc::ScriptedKey> ProgramCase::EndKeys(uint64_t at) const {
  std::vector<pc::ScriptedKey> keys;
  std::string error;
  if (!pc::ParseKeyScript(KeysAt(ends, at), keys, error)) {
    throw std::invalid_argument(std::string(name) + ": programs.list's ending keys: " + error);
  }
  return keys;
}

pc::ProgramEnd RunInProcess(pc::Machine& m, const ProgramCase& c) {
  pc::MachineScope scope(m);
  demolib::ResetForTest();
  try {
    c.body();
  } catch (const pc::ProgramEnd& end) {
    return end;
  }
  return {};
}

}  // namespace testing_support
