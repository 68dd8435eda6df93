/*
 * Starts the Gfx13 unit before scroller::Main, which uses gfx13's RomFont and SavedMode.
 */
#include "examples/scroller/scroller.h"
#include "lib/demolib.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
  return pc::Run("scroller", argc, argv, [] {
    demolib::Startup({demolib::Unit::Gfx13});
    scroller::Main();
  });
}
