#include "platform/pc.h"
#include "starfield/starfield.h"

int main(int argc, char** argv) { return pc::Run("starfield", argc, argv, [] { starfield::Main(); }); }
