/*
 * Hands pc::Run a body that starts three library units, then scrolls credits until a key waits.
 */
#include "lib/demolib.h"
#include "platform/pc.h"
#include "programs/credits/credits.h"

int main(int argc, char** argv) {
  return pc::Run("credits", argc, argv, [] {
    demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
    credits::Main();
  });
}
