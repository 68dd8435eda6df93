#pragma once
// The emulated VGA: its register files (sequencer, CRT controller, graphics
// controller, attribute controller, miscellaneous output, DAC), its four
// 64 KiB planes, the timing its registers give, and the picture it scans out.
//
// Memory model. The four planes are the card's memory. The CPU reaches them
// through the window the graphics controller maps (A0000h for 128 or 64 KiB,
// B0000h or B8000h for 32 KiB), addressed as the sequencer's memory mode and
// the graphics controller say: chain-4 (byte a is plane a & 3 at a & ~3),
// odd/even (byte a is plane a & 1 at a & ~1, the text and CGA modes) or
// planar (every plane the map mask selects, at a). Where the layout lets a
// window byte stand for exactly one plane byte, those plane bytes live in the
// machine's RAM at the window (a "view": chain-4 at A0000h, odd/even at the
// text or CGA window), so the programs' plain reads and writes cost nothing;
// when the view changes, the bytes move between RAM and the planes so that
// nothing written in one layout is lost in the other. Accesses the view does
// not cover exactly (a plane masked off, the planar layouts, a write mode or
// bit mask in odd/even) are decoded by PlanarWrite/PlanarRead through the
// latches and the write and read modes.
//
// Text is scanned out from planes 0 and 1 (character and attribute) with the
// glyphs from plane 2, where the BIOS loads its fonts: eight character maps
// of 8 KiB, 32 bytes a character, two of them chosen by the sequencer's
// character map select.
//
// The vertical retrace bit of input status 1 depends on time and is answered
// by the machine from Timing(); the machine calls ResetAttributeFlipFlop()
// when 3DAh/3BAh is read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/frame.h"
#include "platform/vga/render_kernels.h"

namespace pc {

// The choices the video BIOS keeps that shape a mode set.
struct ModeSetOptions {
  int text_lines = 400;       // 200, 350 or 400: the scan lines of the text modes (12h/BL=30h)
  bool load_palette = true;   // default palette loading (12h/BL=31h)
  bool grey_summing = false;  // the palette summed to grey shades (12h/BL=33h)
  bool mono_display = false;  // a monochrome monitor: every mode's palette in grey
};

class Vga {
  // The scan-out's decoding of the registers (render*.cpp), ahead of the
  // Beam that keeps it between stretches of lines.
  // Packed256: 8-bit pixels (attribute mode control bit 6); Cga4: the
  // shift registers interleaved, 2-bit pixels (graphics mode bit 5); Planar16:
  // one bit of each plane a pixel.
  enum class Layout : uint8_t { Text, Packed256, Cga4, Planar16 };
  // What every cell of a text frame shares: the two character maps, the
  // blink phases, the cursor.
  struct TextFrame {
    // Map B (attribute bit 3 clear) and map A (set): 256 characters of 32
    // lines each in plane 2, or in `copied` when a view keeps plane 2's bytes.
    std::array<const uint8_t*, 2> maps{};
    std::vector<uint8_t> copied;
    int cell_width = 9;
    bool line_graphics = false;  // C0h..DFh repeat their eighth dot in the ninth
    bool blink_enabled = false;  // attribute bit 7 blinks rather than brightens the background
    bool blink_visible = true;
    bool cursor_shown = false;
    int cursor_first = 0, cursor_last = 0;
    uint32_t cursor_ma = 0;
    int underline = 0;  // the scan line mono attribute 01h underlines
  };
  // A cell as every scan line of its row shows it: its colours spread to
  // eight bytes, so that a glyph line's dots spread to a byte mask pick
  // between them.
  struct TextCell {
    const uint8_t* glyph = nullptr;  // the character's 32 lines in its map
    uint64_t bg8 = 0;                // the background's DAC index in every byte
    uint64_t flip8 = 0;              // foreground ^ background in every byte
    uint32_t ma = 0;
    uint8_t fg = 0, bg = 0;
    uint8_t ninth = 0;        // 1 when the ninth dot repeats the eighth (line graphics C0h..DFh), else 0
    bool underlined = false;  // mono attribute 01h: a line at the underline location
  };
  // The registers as every line of one stretch of the beam sees them: they
  // cannot change while the beam draws a stretch, so they are decoded once.
  struct LineState {
    Layout layout = Layout::Packed256;
    int clocks = 80;        // character clocks a line displays
    int dots = 4;           // pixels a character clock makes
    int step = 1;           // scan lines a frame line of this layout stands for
    bool black = false;     // screen off: nothing but black goes out
    bool overscan = false;  // palette address source clear: only the overscan colour
    uint8_t overscan_index = 0;
    uint8_t pixel_mask = 0xFF;
    int shift = 0;        // pel panning, in pixels, above the split
    int split_shift = 0;  // and below it
    // The CRTC's row counting: the line compare line, the maximum scan line,
    // scan doubling and the address step from one row to the next.
    int compare = 0;
    int max_scan = 0;
    bool doubled = false;
    uint32_t stride = 0;
    std::array<uint8_t, 16> dac{};  // 4-bit colour -> DAC index (16 colours, text)
    TextFrame text;
    std::vector<TextCell> cells;  // the text row decoded last
    uint32_t cells_ma = ~0u;
    std::vector<uint8_t> cells_source;  // its character and attribute pairs, when they lie side by side
    bool cells_current = false;         // memory cannot have changed since they were decoded
  };
  // The registers a LineState is made from: while they stay as they were,
  // the state made from them holds.
  struct RegisterCopy {
    std::array<uint8_t, 8> seq{};
    std::array<uint8_t, 32> crtc{};
    std::array<uint8_t, 16> gc{};
    std::array<uint8_t, 32> attr{};
    uint8_t pixel_mask = 0;
    bool palette_source = false;
    uint8_t view_kind = 0;
    uint32_t view_base = 0, view_size = 0;
    friend bool operator==(const RegisterCopy&, const RegisterCopy&) = default;
  };

 public:
  // `ram` is the machine's real-mode memory (at least 0x110000 bytes).
  explicit Vga(uint8_t* ram);

  // Port access for 3C0h..3CFh and the CRTC at 3B4h/3B5h or 3D4h/3D5h.
  uint8_t In(uint16_t port);
  void Out(uint16_t port, uint8_t value);
  void ResetAttributeFlipFlop();

  // The window the graphics controller maps, as a linear address range.
  struct Window {
    uint32_t base = 0;
    uint32_t size = 0;
    friend bool operator==(const Window&, const Window&) = default;
  };
  // The part of the address space whose accesses the VGA decodes rather
  // than the machine reading and writing them as plain RAM: the mapped
  // window whenever the memory layout has no exact view in RAM (size 0: none).
  Window Decoded() const;
  bool Planar() const { return Decoded().size != 0; }
  // Called whenever Planar() or the decoded window changes, so the machine
  // can route window accesses.
  void OnPlanarChange(std::function<void(bool)> callback);
  // A CPU access at `offset` from the decoded window's base.
  void PlanarWrite(uint32_t offset, uint8_t value);
  uint8_t PlanarRead(uint32_t offset);

  // What the video BIOS programs for INT 10h function 00h: every register for `mode` (00h..07h, 0Dh..13h), the mode's
  // default DAC palette and, in text modes, the ROM font of its cell height in character map 0; the mode's video memory
  // cleared unless `keep_memory` (bit 7 of AL). Returns false for a mode the card's BIOS does not have: then nothing
  // changes.
  bool SetMode(uint8_t mode, bool keep_memory, const ModeSetOptions& options = {});
  // Whether SetMode knows `mode`.
  static bool KnownMode(uint8_t mode);
  // `count` glyphs of `height` bytes from `glyphs` into character map `map`
  // (0..7) of plane 2, starting at character `first`: what INT 10h 11h does.
  void LoadFont(int map, const uint8_t* glyphs, int height, int first, int count);
  // The text screen re-laid out for `height`-line characters within
  // `scan_lines` displayed lines (the 11h "and recalculate" calls): the
  // maximum scan line, the cursor and underline lines, and the vertical
  // display end at a whole number of rows. Returns the rows.
  int SetCellHeight(int height, int scan_lines);
  // INT 10h 1112h: the ROM 8x8 font into map 0 and the screen re-laid out
  // for 8-line characters (50 rows on the 400-line text screen).
  void LoadFont8x8();
  // Text cursor shape as INT 10h 01h sets it (CRTC 0Ah/0Bh).
  void SetCursorShape(uint8_t start, uint8_t end);
  // Text cursor position as a character offset from the start address (CRTC 0Eh/0Fh).
  void SetCursorLocation(uint16_t cell);

  // The card's own access to its planes, for the BIOS's graphics services:
  // plane p's byte at `offset`, whichever of RAM or the planes holds it.
  uint8_t PlaneRead(int plane, uint32_t offset) const { return *PlaneCell(plane, offset); }
  void PlaneWrite(int plane, uint32_t offset, uint8_t value) { *PlaneCell(plane, offset) = value; }

  // Frame timing from the CRTC, the clocking mode and the dot clock of the
  // miscellaneous output register.
  struct Timing {
    double dot_clock_hz = 25'175'000.0;
    int dots_per_line = 800;  // horizontal total in dots
    int lines = 449;          // vertical total
    int display_lines = 400;  // vertical display end + 1
    int display_dots = 640;   // horizontal display end + 1, in dots: the rest of a line is blank
    int retrace_start = 412;  // first line of vertical retrace
    int retrace_end = 414;    // first line after it
    double LineSeconds() const { return dots_per_line / dot_clock_hz; }
    double FrameSeconds() const { return LineSeconds() * lines; }
    double RefreshHz() const { return 1.0 / FrameSeconds(); }
  };
  Timing GetTiming() const;

  // The machine calls this at the start of every vertical retrace, after it
  // has taken the picture of the frame that just ended: the CRTC latches the
  // start address and the preset row scan for the frame to come.
  void BeginVerticalRetrace();

  // The beam's way through one frame. The CRTC's counters walk the display
  // a scan line at a time, and each scan line is drawn from the registers
  // and video memory as they are when it is drawn: a caller that draws the
  // lines up to the beam before anything changes (or as the clock passes
  // them) gets the picture the card shows, raster effects included. The
  // start address and preset row scan are those latched at the last vertical
  // retrace. The frame's size is fixed at its first line: one frame line per
  // row of memory in the graphics modes (320x200 in mode 13h), every scan
  // line in text; a row whose scan lines came out differently (a change made
  // inside a scan-doubled row) turns the frame into one of every scan line.
  // A palette that changes part-way down goes into `palette_changes`.
  struct Beam {
    bool started = false;
    uint64_t refresh = 0;  // paces the text cursor's and attribute blink
    int line = 0;          // the next scan line to draw
    int lines = 0;         // scan lines the frame displays
    int step = 1;          // scan lines per frame line
    // The CRTC's counters at `line`: the address of the row, the row scan,
    // and whether the line compare split has been passed.
    uint32_t ma = 0;
    int row_scan = 0;
    bool split = false;
    // The palette the last lines were drawn through: the DAC's write count
    // then, and whether the screen was off (black).
    uint64_t palette_serial = 0;
    bool black = false;
    std::vector<uint8_t> scratch;  // a line drawn aside: panning, checking a row
    // The border above and below the picture in scan lines, as the frame
    // began (the frame holds them in its own rows).
    int border_top = 0, border_bottom = 0;
    // The registers' decoding the last stretch was drawn with, and the
    // registers it was made from.
    LineState state;
    RegisterCopy state_registers;
    bool state_made = false;
    std::vector<uint8_t> aside;  // a scan line drawn to compare with its row
  };
  // A new frame for `beam`; nothing drawn yet.
  void BeginScan(Beam& beam, uint64_t refresh) const;
  // Draw the scan lines from beam.line up to (not including) `line` into
  // `out`, with the registers and memory as they are now. `unchanged`: nothing
  // can have changed since the last call for this frame (the program has not
  // run in between), so a row begun then need not be checked.
  void ScanTo(Beam& beam, Frame& out, int line, bool unchanged = false) const;
  // Scan lines the frame now begun displays (the vertical display end + 1).
  int DisplayLines() const { return DisplayEnd() + 1; }
  // The whole picture as the registers and memory are now, in one pass.
  // `refresh` paces the text cursor's blink.
  void Render(Frame& out, uint64_t refresh) const;

  // Register files, for the BIOS and for tests.
  uint8_t Seq(uint8_t index) const;
  uint8_t Crtc(uint8_t index) const;
  uint8_t Gc(uint8_t index) const;
  uint8_t Attr(uint8_t index) const;
  uint8_t Misc() const;
  Rgb6 Dac(uint8_t index) const;
  const std::array<Rgb6, 256>& DacPalette() const;
  // Plane p's 64 KiB. The bytes a view keeps in RAM are copied in first, so
  // this always shows what the planes hold.
  const uint8_t* Plane(int p) const;
  // The border the attribute controller sends around the picture, from the
  // blanking the CRTC leaves: what the scan-out puts in Frame::border.
  struct BorderClocks {
    int left = 0, right = 0;  // character clocks
    int top = 0, bottom = 0;  // scan lines
  };
  BorderClocks GetBorder() const;
  uint8_t DacWriteIndex() const { return dac_.write_index; }
  uint8_t PixelMask() const { return dac_.pixel_mask; }

 private:
  static constexpr uint32_t kWindowBase = 0xA0000;
  static constexpr uint32_t kPlaneSize = 0x10000;

  // One struct per chip (see the files beside this one); the VGA is a value, no globals.
  struct DacState {
    std::array<Rgb6, 256> entries{};
    uint8_t write_index = 0;
    uint8_t read_index = 0;
    Rgb6 pending;                 // red and green of the entry being written
    uint8_t write_component = 0;  // 0 red, 1 green, 2 blue
    uint8_t read_component = 0;
    uint8_t state = 0;  // what 3C7h reads: 0 after a write index, 3 after a read index
    uint8_t pixel_mask = 0xFF;
    uint64_t serial = 0;  // entries written so far: a changed palette shows as a new count
  };
  struct SequencerState {
    std::array<uint8_t, 8> reg{};
    uint8_t index = 0;
  };
  struct CrtcState {
    std::array<uint8_t, 32> reg{};
    uint8_t index = 0;
    uint16_t latched_start = 0;  // 0Ch/0Dh as the last vertical retrace found them
    uint8_t latched_preset = 0;  // 08h likewise
  };
  struct GraphicsState {
    std::array<uint8_t, 16> reg{};
    uint8_t index = 0;
    std::array<uint8_t, 4> latch{};
  };
  struct AttributeState {
    std::array<uint8_t, 32> reg{};
    uint8_t index = 0;
    bool palette_source = true;  // index bit 5: the display reads the palette
    bool data_next = false;      // the flip-flop: false = next write is an index
  };

  // dac.cpp
  uint8_t DacIn(uint16_t port);
  void DacOut(uint16_t port, uint8_t value);
  // Where plane bytes live in RAM: chain-4 (window byte a is plane a & 3 at
  // a & ~3), odd/even (plane a & 1 at a & ~1, planes 0 and 1 only) or none.
  enum class ViewKind : uint8_t { None, Chain4, OddEven };
  struct View {
    ViewKind kind = ViewKind::None;
    uint32_t base = 0;  // linear address of window byte 0
    uint32_t size = 0;  // window bytes the view covers
    friend bool operator==(const View&, const View&) = default;
  };

  // sequencer.cpp
  void WriteSeq(uint8_t index, uint8_t value);
  bool Chained() const;
  bool OddEven() const;  // sequencer memory mode bit 2 clear: odd/even writes
  Window MappedWindow() const;
  View ViewFor() const;
  bool ViewExact() const;
  void CopyViewToPlanes() const;
  void CopyPlanesToView();
  void UpdatePlanar();
  // Plane p's byte at `offset` (wrapped to 64 KiB), in RAM where the view keeps it.
  uint8_t* PlaneCell(int plane, uint32_t offset) const;
  // crtc.cpp
  bool CrtcPort(uint16_t port, bool& data) const;
  void WriteCrtc(uint8_t index, uint8_t value);
  uint16_t StartAddress() const;
  int LineCompare() const;
  int CharHeight() const;
  int DisplayEnd() const;
  // graphics.cpp
  void WriteGc(uint8_t index, uint8_t value);
  bool GcPassesWrites() const;
  // attribute.cpp
  uint8_t AttrIn(uint16_t port) const;
  void AttrOut(uint8_t value);
  uint8_t AttrToDac(uint8_t color) const;
  // modes.cpp
  bool LoadRegisters(uint8_t mode, const ModeSetOptions& options);
  void ClearMemory(uint8_t mode);
  // render.cpp: the beam's walk; render_graphics.cpp and render_text.cpp:
  // one scan line of each memory layout.
  // One displayed line as the CRTC fetches it: the memory address of its
  // first character clock, its scan line within the character row, and
  // whether it lies below the line compare split.
  struct ScanLine {
    uint32_t ma = 0;
    int row_scan = 0;
    bool split = false;
  };
  Layout CurrentLayout() const;
  int DotsPerClock(Layout layout) const;
  int GraphicsLineStep() const;
  int PelShift(Layout layout, bool split) const;
  void MakeLineState(LineState& s, uint64_t refresh) const;
  void CopyRegisters(RegisterCopy& r) const;
  // One scan line of `width` pixels into dst, panned, masked or blanked.
  void DrawScanLine(LineState& s, uint8_t* dst, int width, const ScanLine& line, std::vector<uint8_t>& scratch) const;
  // The CRTC's counters moved on past scan line s.
  static void StepCounters(const LineState& st, Beam& beam, int s);
  static void SplitRows(Beam& beam, Frame& out);
  void TrackPalette(Beam& beam, Frame& out, const LineState& s) const;
  // border.cpp: the border's size in a frame's units, and its line colours.
  void BeginBorder(Beam& beam, Frame& out, const LineState& s) const;
  static void SplitBorder(const Beam& beam, Frame& out, int step);
  // render_graphics.cpp
  uint8_t PlaneByte(int plane, uint32_t offset) const { return *PlaneCell(plane, offset); }
  uint32_t PlaneAddress(uint32_t ma, int row_scan) const;
  // The most clocks a line fetches: 256 displayed and one more for panning.
  static constexpr size_t kMaxClocks = 257;
  using PlaneBytes = std::array<std::array<uint8_t, kMaxClocks>, 4>;
  size_t FetchPlanes(const ScanLine& line, size_t from, size_t clocks, render::PlaneRun& run, PlaneBytes& aside) const;
  void DrawLine256(uint8_t* dst, const ScanLine& line, int clocks) const;
  void DrawLine16(uint8_t* dst, const ScanLine& line, int clocks, const std::array<uint8_t, 16>& dac) const;
  void DrawLineCga4(uint8_t* dst, const ScanLine& line, int clocks, const std::array<uint8_t, 16>& dac) const;
  // render_text.cpp
  void MakeTextFrame(TextFrame& t, uint64_t refresh) const;
  const uint8_t* TextPairs(uint32_t row_ma, int cols) const;
  void DecodeTextRow(uint32_t row_ma, int cols, LineState& s) const;
  void DrawTextLine(uint8_t* dst, const ScanLine& line, const std::vector<TextCell>& cells, const TextFrame& t) const;
  void DrawText(LineState& s, uint8_t* dst, const ScanLine& line, int clocks) const;

  uint8_t* ram_;
  uint8_t misc_ = 0;
  DacState dac_;
  SequencerState seq_;
  CrtcState crtc_;
  GraphicsState gc_;
  AttributeState attr_;
  // Plane storage. The bytes the view covers live in RAM at the window and
  // the planes keep the rest (chain-4: offsets not a multiple of 4; odd/even:
  // planes 2 and 3 and the odd offsets); Plane() copies the view in on
  // demand, hence mutable. Plane p is bytes [p * kPlaneSize, (p + 1) * kPlaneSize).
  mutable std::vector<uint8_t> planes_;
  View view_;
  Window decoded_;
  bool in_mode_set_ = false;  // report Planar() once, after the whole mode set
  std::function<void(bool)> on_planar_change_;
};

}  // namespace pc
