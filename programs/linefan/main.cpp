/*
 * Runs the line fan under pc::Run, with no demolib startup first.
 */
#include "platform/pc.h"
#include "programs/linefan/linefan.h"

int main(int argc, char** argv) {
  return pc::Run("linefan", argc, argv, [] { linefan::Main(); });
}
