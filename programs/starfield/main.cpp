/*
 * Runs the point cloud under pc::Run, with no demolib units to start.
 */
#include "platform/pc.h"
#include "programs/starfield/starfield.h"

int main(int argc, char** argv) {
  return pc::Run("starfield", argc, argv, [] { starfield::Main(); });
}
