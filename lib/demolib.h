#pragma once
// demolib's start-up. A program names the units it links; Startup runs their
// initialisations in the one fixed order (gfx13, trig3d, screeninfo,
// keyclock) whatever order they are listed in, before the program's main
// routine and after the run time has set itself up:
//
//   int main(int argc, char** argv) {
//     return pc::Run("cube", argc, argv, [] {
//       demolib::Startup({demolib::Unit::Gfx13, demolib::Unit::Trig3d,
//                         demolib::Unit::ScreenInfo, demolib::Unit::KeyClock});
//       cube::Main();
//     });
//   }
//
// pal and tweakmode have no initialisation.

#include <initializer_list>

namespace demolib {

enum class Unit { Gfx13, Trig3d, ScreenInfo, KeyClock };

// Initialise the listed units in the fixed order, each once. KeyClock implies
// ScreenInfo, which it writes its clock through.
void Startup(std::initializer_list<Unit> units);

}  // namespace demolib
