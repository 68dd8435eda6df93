#pragma once
// What the video BIOS knows of each standard mode beyond its registers: the
// screen it describes in the BIOS data area, how its pixels lie in video
// memory (for the pixel, character and scroll services) and the font its
// graphics text is drawn in.

#include <cstdint>

namespace pc::bios {

// How a mode keeps its picture: character/attribute pairs; the CGA's 2-bit
// and 1-bit pixels at B8000h with the odd lines 2000h further on; one bit
// of each plane a pixel; one byte a pixel (chain-4).
enum class VideoMemory : uint8_t { Text, Cga4, Cga2, Planar, Packed256 };

struct VideoMode {
  uint8_t mode = 0;
  VideoMemory memory = VideoMemory::Text;
  uint8_t columns = 0;             // 0040:004Ah
  uint8_t rows = 0;                // text rows; 0040:0084h holds rows - 1
  uint8_t char_height = 0;         // graphics modes' character cell; text modes take it from the scan lines
  uint16_t page_size = 0;          // 0040:004Ch, bytes (of each plane in the planar modes)
  uint16_t segment = 0;            // where programs write it
  uint16_t width = 0, height = 0;  // pixels (graphics modes)
  uint8_t pages = 1;
  uint16_t colors = 0;   // 1Bh's count (0: monochrome)
  uint8_t cga_mode = 0;  // the CGA mode control value kept at 0040:0065h
};

// The mode's entry, or nullptr for a number the BIOS does not set.
const VideoMode* FindVideoMode(uint8_t mode);

inline bool IsText(const VideoMode& m) { return m.memory == VideoMemory::Text; }

}  // namespace pc::bios
