// INT 10h AH=12h, 1Ah and 1Bh: what the adapter says it is, the VGA's
// configuration switches (scan lines, default palette loading, grey summing,
// cursor emulation, the screen on or off) and its state in one table. Each
// service answers only when the configured adapter's BIOS has it, as the
// detection in programs expects: the EGA's BIOS has 12h/BL=10h and 20h, the
// VGA's all of them.

#include <array>

#include "platform/bios/bda.h"
#include "platform/bios/font_rom.h"
#include "platform/bios/video_modes.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/services.h"

namespace pc {

namespace {

// 1Bh's static functionality table, in the ROM beside the fonts.
constexpr uint16_t kFunctionalityOffset = 0x0F00;

}  // namespace

void Machine::BiosAdapterInquiry(Regs& r) {
  uint8_t* ram = ram_.data();
  const bool vga_bios = config_.has_combination_service;
  if (r.AH() == video::kDisplayCombination) {
    if (!vga_bios) {
      return;
    }
    if (r.AL() == video::kReadCombination) {
      r.SetAL(video::kDisplayCombination);
      r.SetBL(dcc_active_);
      r.SetBH(dcc_alternate_);
    } else if (r.AL() == video::kWriteCombination) {
      dcc_active_ = r.BL();
      dcc_alternate_ = r.BH();
      r.SetAL(video::kDisplayCombination);
    }
    return;
  }
  if (!config_.has_ega_info) {
    return;
  }
  uint8_t& flags = *bda::At(ram, bda::kVgaFlags);
  uint8_t& control = *bda::At(ram, bda::kVideoControl);
  auto answered = [&r] { r.SetAL(video::kAlternateSelect); };
  switch (r.BL()) {
    case video::kEgaInfo:
      r.SetBH(config_.ega_mono ? 1 : 0);
      r.SetBL(3);  // 256 KiB
      r.SetCH(0);
      r.SetCL(config_.ega_switches & 0x0F);
      return;
    case video::kAlternatePrintScreen:
      answered();  // supported; nothing to print to here
      return;
    default:
      break;
  }
  if (!vga_bios) {
    return;
  }
  switch (r.BL()) {
    case video::kSelectScanLines: {
      static constexpr uint8_t kBits[3] = {0x80, 0x00, 0x10};  // 200, 350, 400
      if (r.AL() <= 2) {
        flags = static_cast<uint8_t>((flags & 0x6F) | kBits[r.AL()]);
        answered();
      }
      break;
    }
    case video::kPaletteLoading:
      flags = static_cast<uint8_t>(r.AL() == 0 ? flags & ~0x08 : flags | 0x08);
      answered();
      break;
    case video::kGreySumming:
      flags = static_cast<uint8_t>(r.AL() == 0 ? flags | 0x02 : flags & ~0x02);
      answered();
      break;
    case video::kCursorEmulation:
      control = static_cast<uint8_t>(r.AL() == 0 ? control & ~0x01 : control | 0x01);
      answered();
      break;
    case video::kVideoRefresh: {
      const uint8_t clocking = vga_.Seq(kSeqClockingMode);
      vga_.Out(kSeqIndex, kSeqClockingMode);
      vga_.Out(kSeqData, static_cast<uint8_t>(r.AL() == 0 ? clocking & ~kSeqScreenOff : clocking | kSeqScreenOff));
      answered();
      break;
    }
    default:
      break;
  }
}

// 1Bh: the 64-byte state at ES:DI, the first word a far pointer to the
// static functionality table. AL 1Bh says the call is supported.
void Machine::BiosFunctionality(Regs& r) {
  if (!config_.has_combination_service || r.bx != 0) {
    return;
  }
  uint8_t* ram = ram_.data();
  uint8_t* s = ram + Linear(kFontRomSegment, kFunctionalityOffset);
  std::fill(s, s + 16, uint8_t{0});
  // Modes 00h-07h, 0Dh-13h; 200, 350 and 400 scan lines; 8 character maps,
  // 2 at once; every function of the misc flags but light pen and 1Ch.
  s[0] = 0xFF;
  s[1] = 0xE0;
  s[2] = 0x0F;
  s[7] = 0x07;
  s[8] = 8;
  s[9] = 2;
  s[10] = 0xFF;
  s[11] = 0x0C;
  // Built aside and copied out byte by byte: the buffer's offsets wrap within
  // ES as the CPU's would.
  std::array<uint8_t, 64> state{};
  uint8_t* b = state.data();
  auto put_word = [](uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
  };
  put_word(b + 0x00, kFunctionalityOffset);
  put_word(b + 0x02, kFontRomSegment);
  const uint8_t mode = *bda::At(ram, bda::kVideoMode);
  b[0x04] = mode;
  std::copy_n(bda::At(ram, bda::kColumns), 2, b + 0x05);
  std::copy_n(bda::At(ram, bda::kPageSize), 2, b + 0x07);
  std::copy_n(bda::At(ram, bda::kPageStart), 2, b + 0x09);
  std::copy_n(bda::At(ram, bda::kCursorPositions), 16, b + 0x0B);
  put_word(b + 0x1B, bda::Word(ram, bda::kCursorShape));
  b[0x1D] = *bda::At(ram, bda::kActivePage);
  std::copy_n(bda::At(ram, bda::kCrtcBase), 2, b + 0x1E);
  b[0x20] = *bda::At(ram, bda::kCgaModeControl);
  b[0x21] = *bda::At(ram, bda::kCgaPalette);
  b[0x22] = static_cast<uint8_t>(*bda::At(ram, bda::kRowsMinusOne) + 1);
  std::copy_n(bda::At(ram, bda::kCharHeight), 2, b + 0x23);
  b[0x25] = dcc_active_;
  b[0x26] = dcc_alternate_;
  const bios::VideoMode* m = bios::FindVideoMode(mode);
  put_word(b + 0x27, m != nullptr ? m->colors : 0);
  b[0x29] = m != nullptr ? m->pages : 1;
  const int lines = vga_.GetTiming().display_lines;
  b[0x2A] = lines <= 200 ? 0 : lines <= 350 ? 1 : lines <= 400 ? 2 : 3;
  // The character maps attribute bit 3 picks: clear (primary), set (secondary).
  const uint8_t select = vga_.Seq(kSeqCharMapSelect);
  b[0x2B] = static_cast<uint8_t>((select & 3) | ((select >> 2) & 4));
  b[0x2C] = static_cast<uint8_t>(((select >> 2) & 3) | ((select >> 3) & 4));
  const uint8_t flags = *bda::At(ram, bda::kVgaFlags);
  b[0x2D] = static_cast<uint8_t>((flags & 0x02) | (flags & 0x04) | (flags & 0x08) |
                                 ((*bda::At(ram, bda::kVideoControl) & 0x01) == 0 ? 0x10 : 0) |
                                 ((vga_.Attr(kAttrModeControl) & kAttrModeBlink) != 0 ? 0x20 : 0));
  b[0x31] = 3;  // 256 KiB
  for (uint16_t i = 0; i < state.size(); ++i) {
    ram[Linear(r.es, static_cast<uint16_t>(r.di + i))] = state[i];
  }
  r.SetAL(video::kFunctionality);
}

}  // namespace pc
