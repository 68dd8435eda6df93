#include "programs/linefan/linefan.h"
#include "platform/pc.h"

int main(int argc, char** argv) { return pc::Run("linefan", argc, argv, [] { linefan::Main(); }); }
