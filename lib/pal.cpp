/*
 * Sets one VGA palette colour by direct port writes.
 */
#include "lib/pal.h"

#include "platform/pc.h"
#include "platform/ports.h"

namespace pal {

void SetPaletteEntry(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  pc::Out(pc::kDacWriteIndex, index);
  // One port takes all three components, so only their order tells them apart.
  pc::Out(pc::kDacData, red);
  pc::Out(pc::kDacData, green);
  pc::Out(pc::kDacData, blue);
}

}  // namespace pal
