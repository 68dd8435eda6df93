#include "lib/demolib.h"
#include "programs/msgfade/msgfade.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
  return pc::Run("msgfade", argc, argv, [] {
    demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
    msgfade::Main();
  });
}
