// INT 10h AH=10h: the attribute controller's palette registers and border,
// blink or intensity, the DAC's entries one at a time or in blocks, its
// colour pages, the pixel mask, and summing entries to grey. The BIOS goes
// through the ports as a program would: the attribute flip-flop reset before
// each index, the display left on (palette address source) after.

#include "platform/bios/bda.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace pc {

namespace {

// Also the offset of the border colour in the 17-byte tables of the get-all and set-all calls:
// bytes 0-15 are the palette registers, byte 16 the border.
constexpr uint8_t kPaletteRegisters = 16;

// The grey a colour sums to: 30% red, 59% green, 11% blue.
uint8_t GreyOf(uint8_t r, uint8_t g, uint8_t b) { return static_cast<uint8_t>((30 * r + 59 * g + 11 * b + 50) / 100); }

}  // namespace

// AL picks the service; results go back into r, or to the caller's buffer at ES:DX. An unknown AL,
// or a palette register above 15, changes nothing.
void Machine::BiosPalette(Regs& r) {
  uint8_t* ram = ram_.data();
  // After the reset the port takes an index, then a value. The third write is an index again, sent
  // for its palette address source bit, and leaves the flip-flop waiting for a value, so whoever
  // uses the port next must reset it first.
  auto write_attr = [this](uint8_t index, uint8_t value) {
    vga_.ResetAttributeFlipFlop();
    vga_.Out(kAttrIndexData, index);
    vga_.Out(kAttrIndexData, value);
    vga_.Out(kAttrIndexData, kAttrPaletteAddressSource);
  };
  // The index carries the palette address source bit, so the display stays on during the read. The
  // closing reset makes the next write to the port an index.
  auto read_attr = [this](uint8_t index) {
    vga_.ResetAttributeFlipFlop();
    vga_.Out(kAttrIndexData, static_cast<uint8_t>(index | kAttrPaletteAddressSource));
    const uint8_t v = vga_.In(kAttrDataRead);
    vga_.ResetAttributeFlipFlop();
    return v;
  };
  // Bit 1 is the grey summing switch of INT 10h AH=12h. It affects the DAC loads made through
  // set_dac, not the attribute registers.
  const bool grey = (*bda::At(ram, bda::kVgaFlags) & 0x02) != 0;
  auto set_dac = [&](uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
    if (grey) {
      // Masked to the DAC's six bits, the sum stays in range: 63, 63, 63 gives 63, and pure red
      // 63, 0, 0 gives (1890 + 50) / 100 = 19.
      red = green = blue = GreyOf(red & 0x3F, green & 0x3F, blue & 0x3F);
    }
    vga_.Out(kDacWriteIndex, index);
    vga_.Out(kDacData, red);
    vga_.Out(kDacData, green);
    vga_.Out(kDacData, blue);
  };
  switch (r.AL()) {
    case video::kSetPaletteRegister:
      // The limit keeps the call off the registers that follow the palette, such as mode control
      // and overscan.
      if (r.BL() < kPaletteRegisters) {
        write_attr(r.BL(), r.BH());
      }
      break;
    case video::kSetBorder:
      write_attr(kAttrOverscan, r.BH());
      break;
    case video::kSetAllPalette:
      for (uint8_t i = 0; i < kPaletteRegisters; ++i) {
        write_attr(i, ram[Linear(r.es, static_cast<uint16_t>(r.dx + i))]);
      }
      write_attr(kAttrOverscan, ram[Linear(r.es, static_cast<uint16_t>(r.dx + kPaletteRegisters))]);
      break;
    case video::kBlinkIntensity: {
      // Read first, so that the other mode control bits survive the change of the blink bit.
      const uint8_t mode = read_attr(kAttrModeControl);
      write_attr(kAttrModeControl, static_cast<uint8_t>(r.BL() != 0 ? mode | kAttrModeBlink : mode & ~kAttrModeBlink));
      break;
    }
    case video::kGetPaletteRegister:
      if (r.BL() < kPaletteRegisters) {
        r.SetBH(read_attr(r.BL()));
      }
      break;
    case video::kGetBorder:
      r.SetBH(read_attr(kAttrOverscan));
      break;
    case video::kGetAllPalette:
      for (uint8_t i = 0; i < kPaletteRegisters; ++i) {
        ram[Linear(r.es, static_cast<uint16_t>(r.dx + i))] = read_attr(i);
      }
      ram[Linear(r.es, static_cast<uint16_t>(r.dx + kPaletteRegisters))] = read_attr(kAttrOverscan);
      break;
    case video::kSetDacEntry:
      set_dac(r.BL(), r.DH(), r.CH(), r.CL());
      break;
    case video::kSetDacBlock:
      // The block is cut at entry 255: BX = 250 with CX = 10 loads six entries. A start of 256 or
      // more loads none.
      for (uint16_t i = 0; i < r.cx && r.bx + i < 256; ++i) {
        const uint32_t at = Linear(r.es, static_cast<uint16_t>(r.dx + 3 * i));
        set_dac(static_cast<uint8_t>(r.bx + i), ram[at], ram[at + 1], ram[at + 2]);
      }
      break;
    case video::kColorPaging: {
      const uint8_t mode = read_attr(kAttrModeControl);
      if (r.BL() == 0) {
        // Attribute mode control bit 7: 16 pages of 16 (colour select
        // bits 0-3 above the palette's low four) or 4 of 64 (bits 2-3).
        write_attr(kAttrModeControl, static_cast<uint8_t>((mode & 0x7F) | ((r.BH() & 1) << 7)));
      } else if (r.BL() == 1) {
        const bool sixteen = (mode & 0x80) != 0;
        // With 4 pages of 64 the page number lands in bits 2-3, so page 2 is written as 8. The
        // page size must be chosen (BL = 0) before the page, since bit 7 decides the layout.
        write_attr(kAttrColorSelect, static_cast<uint8_t>(sixteen ? r.BH() & 0x0F : (r.BH() & 0x03) << 2));
      }
      break;
    }
    case video::kGetDacEntry:
      vga_.Out(kDacReadIndex, r.BL());
      r.SetDH(vga_.In(kDacData));
      r.SetCH(vga_.In(kDacData));
      r.SetCL(vga_.In(kDacData));
      break;
    case video::kGetDacBlock:
      vga_.Out(kDacReadIndex, r.BL());
      // Counts bytes, three to an entry, in 32 bits so that 3 * CX cannot wrap. The read index is
      // set once; the DAC steps on by itself after each blue.
      for (uint32_t i = 0; i < 3u * r.cx && r.bx + i / 3 < 256; ++i) {
        ram[Linear(r.es, static_cast<uint16_t>(r.dx + i))] = vga_.In(kDacData);
      }
      break;
    case video::kSetPixelMask:
      vga_.Out(kDacMask, r.BL());
      break;
    case video::kGetPixelMask:
      r.SetBL(vga_.In(kDacMask));
      break;
    case video::kGetColorPage: {
      const uint8_t mode = read_attr(kAttrModeControl);
      const uint8_t select = read_attr(kAttrColorSelect);
      const bool sixteen = (mode & 0x80) != 0;
      r.SetBL(sixteen ? 1 : 0);
      // Undoes the shift of the paging call: a register value of 8 reads back as page 2 of four.
      r.SetBH(static_cast<uint8_t>(sixteen ? select & 0x0F : (select >> 2) & 0x03));
      break;
    }
    case video::kSumToGrey:
      for (uint16_t i = 0; i < r.cx && r.bx + i < 256; ++i) {
        const auto index = static_cast<uint8_t>(r.bx + i);
        // Read straight from vga_, so only the write index needs setting. Entries are summed
        // whatever the grey flag says, and summing twice does no harm: an entry already grey at v
        // gives v again.
        const Rgb6 c = vga_.Dac(index);
        const uint8_t v = GreyOf(c.r, c.g, c.b);
        vga_.Out(kDacWriteIndex, index);
        vga_.Out(kDacData, v);
        vga_.Out(kDacData, v);
        vga_.Out(kDacData, v);
      }
      break;
    default:
      break;
  }
}

}  // namespace pc
