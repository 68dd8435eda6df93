/*
 * Hands pc::Run a callback that starts the demolib units before the cube's shell runs.
 */
#include "lib/demolib.h"
#include "platform/pc.h"
#include "programs/cube/cube.h"

int main(int argc, char** argv) {
  return pc::Run("cube", argc, argv, [] {
    demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::Trig3d, demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
    cube::Main();
  });
}
