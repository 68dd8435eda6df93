/*
 * Runs the copper effect inside pc::Run, starting the Gfx13 unit before Main.
 */
#include "examples/copper/copper.h"
#include "lib/demolib.h"
#include "platform/pc.h"

int main(int argc, char** argv) {
  return pc::Run("copper", argc, argv, [] {
    demolib::Startup({demolib::Unit::Gfx13});
    copper::Main();
  });
}
