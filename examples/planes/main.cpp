/*
 * Starts the Gfx13 unit, then planes::Main, which ends by setting gfx13::SavedMode.
 */
#include "examples/planes/planes.h"
#include "lib/demolib.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
  return pc::Run("planes", argc, argv, [] {
    demolib::Startup({demolib::Unit::Gfx13});
    planes::Main();
  });
}
