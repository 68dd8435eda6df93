/*
 * Start-up turns the caller's list of units into one flag per unit, then walks a fixed table and
 * calls the initialiser of each flagged entry, so a unit listed twice still starts once.
 */
#include "lib/demolib.h"

#include <array>

#include "lib/gfx13.h"
#include "lib/keyclock.h"
#include "lib/screeninfo.h"
#include "lib/testing.h"
#include "lib/trig3d.h"
#include "lib/tweakmode.h"

namespace demolib {

namespace {

struct UnitInit {
  Unit unit;
  void (*init)();
};

// The start-up order: gfx13 records SavedMode before anyone changes the
// screen, and screeninfo classifies the start-up text screen before keyclock
// relies on it.
constexpr std::array<UnitInit, 4> kInitOrder = {{
    {Unit::Gfx13, gfx13::InitGfx13},
    {Unit::Trig3d, trig3d::InitTrigTables},
    {Unit::ScreenInfo, screeninfo::InitScreenInfo},
    {Unit::KeyClock, keyclock::InitKeyClock},
}};

// Swapping two entries in the table or in the enum alone makes this false and stops the build.
constexpr bool OrderMatchesEnum() {
  for (size_t i = 0; i < kInitOrder.size(); ++i) {
    if (static_cast<size_t>(kInitOrder[i].unit) != i) {
      return false;
    }
  }
  return true;
}
static_assert(OrderMatchesEnum(), "Unit values index kInitOrder");

}  // namespace

void Startup(std::initializer_list<Unit> units) {
  std::array<bool, kInitOrder.size()> wanted{};
  for (const Unit u : units) {
    wanted[static_cast<size_t>(u)] = true;
  }
  // Must precede the walk below: KeyClock alone sets flags 3 and 2, so InitScreenInfo runs, then
  // InitKeyClock.
  if (wanted[static_cast<size_t>(Unit::KeyClock)]) {
    wanted[static_cast<size_t>(Unit::ScreenInfo)] = true;
  }
  for (const UnitInit& step : kInitOrder) {
    if (wanted[static_cast<size_t>(step.unit)]) {
      step.init();
    }
  }
}

// Calls no initialiser itself; tweakmode is included although kInitOrder has no entry for it.
void ResetForTest() {
  gfx13::ResetGfx13();
  trig3d::ResetTrig3d();
  screeninfo::ResetScreenInfo();
  keyclock::ResetKeyClock();
  tweakmode::ResetTweakMode();
}

}  // namespace demolib
