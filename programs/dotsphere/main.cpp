/*
 * Starts the demolib units inside pc::Run, then builds the sphere and animates it until Escape.
 */
#include "lib/demolib.h"
#include "platform/pc.h"
#include "programs/dotsphere/dotsphere.h"

int main(int argc, char** argv) {
  return pc::Run("dotsphere", argc, argv, [] {
    demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::Trig3d, demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
    dotsphere::Main();
  });
}
