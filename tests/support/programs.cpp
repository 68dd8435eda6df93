#include "tests/support/programs.h"

#include "lib/demolib.h"
#include "lib/testing.h"
#include "programs/credits/credits.h"
#include "programs/cube/cube.h"
#include "programs/dotsphere/dotsphere.h"
#include "programs/linefan/linefan.h"
#include "programs/msgfade/msgfade.h"
#include "programs/starfield/starfield.h"

namespace testing_support {

namespace {

using demolib::Unit;
constexpr uint8_t kEscape = 0x01;
constexpr uint8_t kSpace = 0x39;

std::vector<pc::ScriptedKey> EscapeAt(uint64_t at) { return {{kEscape, at, at + 1}}; }
// The prompt's key first, then Escape in the spinning cube.
std::vector<pc::ScriptedKey> CubeKeys(uint64_t at) { return {{kSpace, 1, 2}, {kEscape, at, at + 1}}; }
// Escape is looked for as a cycle ends: held through the longest cycle.
std::vector<pc::ScriptedKey> EscapeHeldAt(uint64_t at) { return {{kEscape, at, at + 300}}; }
// Any key ends the credits.
std::vector<pc::ScriptedKey> SpaceAt(uint64_t at) { return {{kSpace, at, at + 1}}; }

}  // namespace

const std::vector<ProgramCase> kPrograms = {
    {"cube",
     [] {
       demolib::ResetForTest();
       demolib::Startup({Unit::Gfx13, Unit::Trig3d, Unit::ScreenInfo, Unit::KeyClock});
       cube::Main();
     },
     597, CubeKeys, true},
    {"dotsphere",
     [] {
       demolib::ResetForTest();
       demolib::Startup({Unit::Gfx13, Unit::Trig3d, Unit::ScreenInfo, Unit::KeyClock});
       dotsphere::Main();
     },
     1, EscapeAt, true},
    {"msgfade",
     [] {
       demolib::ResetForTest();
       demolib::Startup({Unit::Gfx13, Unit::ScreenInfo, Unit::KeyClock});
       msgfade::Main();
     },
     1, EscapeHeldAt, false},
    {"linefan", [] { linefan::Main(); }, 330, EscapeAt, true, false},
    {"starfield", [] { starfield::Main(); }, 1, EscapeAt, true},
    {"credits",
     [] {
       demolib::ResetForTest();
       demolib::Startup({Unit::Gfx13, Unit::ScreenInfo, Unit::KeyClock});
       credits::Main();
     },
     1, SpaceAt, false},
};

pc::ProgramEnd RunInProcess(pc::Machine& m, const ProgramCase& c) {
  pc::MachineScope scope(m);
  try {
    c.body();
  } catch (const pc::ProgramEnd& end) {
    return end;
  }
  return {};
}

}  // namespace testing_support
