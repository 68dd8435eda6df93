// The attribute controller: one port for index and data, told apart by a
// flip-flop that reading input status 1 resets; the 16 palette registers map
// 4-bit colours to DAC indices.

#include "platform/ports.h"
#include "platform/vga/vga.h"

namespace pc {

namespace {

constexpr uint8_t kAttrRegisters = 0x15;  // 00h..14h

}  // namespace

void Vga::ResetAttributeFlipFlop() { attr_.data_next = false; }

uint8_t Vga::AttrIn(uint16_t port) const {
  if (port == kAttrIndexData) {
    return static_cast<uint8_t>(attr_.index | (attr_.palette_source ? kAttrPaletteAddressSource : 0));
  }
  return attr_.index < kAttrRegisters ? attr_.reg[attr_.index] : 0x00;
}

// Palette writes are taken whatever the palette address source bit says; while
// the bit is clear the picture is blanked to the overscan colour (render.cpp).
void Vga::AttrOut(uint8_t value) {
  if (!attr_.data_next) {
    attr_.index = value & 0x1F;
    attr_.palette_source = (value & kAttrPaletteAddressSource) != 0;
  } else if (attr_.index < kAttrRegisters) {
    attr_.reg[attr_.index] = value;
  }
  attr_.data_next = !attr_.data_next;
}

// A 4-bit colour through the plane enable mask and the palette registers;
// colour select supplies the upper DAC index bits.
uint8_t Vga::AttrToDac(uint8_t color) const {
  const uint8_t c = color & attr_.reg[kAttrPlaneEnable] & 0x0F;
  const uint8_t pal = attr_.reg[c];
  const uint8_t select = attr_.reg[kAttrColorSelect];
  if ((attr_.reg[kAttrModeControl] & 0x80) != 0) {
    return static_cast<uint8_t>((pal & 0x0F) | ((select & 0x0F) << 4));
  }
  return static_cast<uint8_t>((pal & 0x3F) | ((select & 0x0C) << 4));
}

}  // namespace pc
