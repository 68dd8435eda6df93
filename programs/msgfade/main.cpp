/*
 * Starts demolib without Trig3d, since the messages need no rotation, then cycles them until
 * Escape.
 */
#include "lib/demolib.h"
#include "platform/pc.h"
#include "programs/msgfade/msgfade.h"

int main(int argc, char** argv) {
  return pc::Run("msgfade", argc, argv, [] {
    demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
    msgfade::Main();
  });
}
