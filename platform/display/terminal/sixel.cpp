/*
 * Encodes a palette-indexed frame as a sixel image in four passes whose order matters. The frame's
 * own colours get registers first, then the picture is scaled into values that are either a
 * register or a blended colour, then the blends get the registers left over or the nearest one,
 * and last the registers are written out in bands six pixels high. palette_ grows along the way
 * and must be complete before the output starts. Buffers are kept between frames to save
 * allocations, and the scaling taps are reused while the sizes stay the same.
 */
#include "platform/display/terminal/sixel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace pc::terminal {

namespace {

// Also the mark that tells a blended colour from a register in scaled_: registers stay below 256,
// so their top byte is zero.
constexpr uint32_t kOpaque = 0xFF000000u;
// Marks a table index the frame does not show, and a blend not yet given a register.
constexpr uint16_t kNoRegister = 0xFFFF;

// A sixel colour is given in percent of full intensity.
int Percent(uint32_t v8) { return static_cast<int>((v8 * 100 + 127) / 255); }

// Squared distance in RGB, alpha ignored; the largest is 3 * 255 * 255 = 195075, which fits even a
// 32-bit long.
long Distance(uint32_t a, uint32_t b) {
  const long dr = static_cast<long>((a >> 16) & 0xFF) - static_cast<long>((b >> 16) & 0xFF);
  const long dg = static_cast<long>((a >> 8) & 0xFF) - static_cast<long>((b >> 8) & 0xFF);
  const long db = static_cast<long>(a & 0xFF) - static_cast<long>(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

// Folds the high bits down, because Find takes its slot from the low bits alone.
uint32_t Hash(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7FEB352Du;
  v ^= v >> 15;
  return v;
}

// A run of `n` copies of sixel character `c`.
void AppendRun(char c, size_t n, std::string& out) {
  // From four on the repeat form is shorter: "!4" and the character are 3 bytes instead of 4. At
  // three the two are equal, and a run of 0 appends nothing.
  if (n >= 4) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "!%zu", n);
    out += buf;
    out += c;
  } else {
    out.append(n, c);
  }
}

}  // namespace

void SixelEncoder::Append(const Frame& frame, const RowColors& colors, const scale::Placement& p, int registers,
                          std::string& out) {
  // The upper limit keeps every register number within the single byte image_ has for it.
  registers = std::clamp(registers, 2, 256);
  if (frame.width == 0 || frame.height == 0 || p.dest.w <= 0 || p.dest.h <= 0) {
    return;
  }
  // The taps depend only on the sizes and the prescale, so frames of an unchanged layout skip
  // this.
  if (frame.width != w_ || frame.height != h_ || p.dest.w != out_w_ || p.dest.h != out_h_ ||
      p.prescale_x != placement_.prescale_x || p.prescale_y != placement_.prescale_y) {
    w_ = frame.width;
    h_ = frame.height;
    out_w_ = p.dest.w;
    out_h_ = p.dest.h;
    placement_ = p;
    tx_ = scale::AxisTaps(w_, p.prescale_x, out_w_);
    ty_ = scale::AxisTaps(h_, p.prescale_y, out_h_);
  }
  ChooseRegisters(frame, colors, registers);
  Scale(frame, colors);
  GiveBlendsRegisters(registers);
  Encode(out);
}

// Counts pixels per palette table and index, merges equal colours, keeps as many as there are
// registers, and leaves in reg_of_ the register for every index shown.
void SixelEncoder::ChooseRegisters(const Frame& frame, const RowColors& colors, int registers) {
  const size_t tables = colors.Tables();
  counts_.assign(tables * 256, 0);
  for (int y = 0; y < h_; ++y) {
    uint32_t* count = counts_.data() + static_cast<size_t>(colors.Id(y)) * 256;
    const uint8_t* row = frame.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(w_);
    for (int x = 0; x < w_; ++x) {
      ++count[row[x]];
    }
  }
  // The colours shown, each once with all its pixels, most pixels first.
  struct Used {
    uint32_t argb, count;
  };
  std::vector<Used> used;
  for (size_t t = 0; t < tables; ++t) {
    for (size_t i = 0; i < 256; ++i) {
      if (counts_[t * 256 + i] != 0) {
        used.push_back({colors.Table(t)[i], counts_[t * 256 + i]});
      }
    }
  }
  // Brings equal colours together, so that two indices, or two tables, showing the same colour
  // share one register and add up their counts.
  std::sort(used.begin(), used.end(), [](const Used& a, const Used& b) { return a.argb < b.argb; });
  size_t n = 0;
  for (const Used& u : used) {
    if (n > 0 && used[n - 1].argb == u.argb) {
      used[n - 1].count += u.count;
    } else {
      // Compacts in place: n never runs ahead of the element being read.
      used[n++] = u;
    }
  }
  used.resize(n);
  // Counts decide only when there are too many colours. Otherwise the order by colour stands, and
  // register numbers do not depend on how many pixels each colour has.
  if (used.size() > static_cast<size_t>(registers)) {
    std::stable_sort(used.begin(), used.end(), [](const Used& a, const Used& b) { return a.count > b.count; });
  }
  palette_.clear();
  for (size_t i = 0; i < used.size() && i < static_cast<size_t>(registers); ++i) {
    palette_.push_back(used[i].argb);
  }
  reg_of_.assign(tables * 256, kNoRegister);
  for (size_t t = 0; t < tables; ++t) {
    for (size_t i = 0; i < 256; ++i) {
      if (counts_[t * 256 + i] == 0) {
        continue;
      }
      const uint32_t c = colors.Table(t)[i];
      const auto exact = std::find(palette_.begin(), palette_.end(), c);
      // A colour that was dropped takes the closest one kept, so every shown index ends up with a
      // valid register.
      reg_of_[t * 256 + i] = exact != palette_.end() ? static_cast<uint16_t>(exact - palette_.begin()) : Nearest(c);
    }
  }
}

// The lowest register wins a tie, and -1 stands for no candidate yet.
uint16_t SixelEncoder::Nearest(uint32_t argb) const {
  uint16_t best = 0;
  long best_d = -1;
  for (size_t r = 0; r < palette_.size(); ++r) {
    const long d = Distance(argb, palette_[r]);
    if (best_d < 0 || d < best_d) {
      best_d = d;
      best = static_cast<uint16_t>(r);
    }
  }
  return best;
}

// Looks the colour up and inserts it with zero counts if absent. The slot count is a power of two,
// so the mask can wrap the probe, and at least half the slots stay empty, so the probe ends. The
// reference holds only until an insertion makes the table grow.
SixelEncoder::Blend& SixelEncoder::Find(uint32_t argb) {
  if (!blends_.empty()) {
    const size_t mask = blends_.size() - 1;
    for (size_t i = Hash(argb) & mask;; i = (i + 1) & mask) {
      Blend& b = blends_[i];
      if (b.argb == argb) {
        return b;
      }
      if (b.argb == 0) {
        // With 1024 slots the 512th colour still fits, and the 513th goes on to the doubling
        // below.
        if ((blend_count_ + 1) * 2 <= blends_.size()) {
          b.argb = argb;
          ++blend_count_;
          return b;
        }
        break;
      }
    }
  }
  // Half full: twice the slots, everything placed again.
  std::vector<Blend> old(std::max<size_t>(1024, blends_.size() * 2));
  old.swap(blends_);
  // Counted up again by the insertions below, which cannot trigger another doubling, as the old
  // entries fill about a quarter of the new table.
  blend_count_ = 0;
  for (const Blend& b : old) {
    if (b.argb != 0) {
      Find(b.argb) = b;
    }
  }
  return Find(argb);
}

void SixelEncoder::Scale(const Frame& frame, const RowColors& colors) {
  // Emptied without shrinking, so a similar next frame does not have to grow the table again.
  std::fill(blends_.begin(), blends_.end(), Blend{});
  blend_count_ = 0;
  const size_t ow = static_cast<size_t>(out_w_);
  scaled_.resize(ow * static_cast<size_t>(out_h_));
  row_a_.resize(ow);
  row_b_.resize(ow);
  // One source row across: a register where the output pixel lies inside
  // one colour, else the blend of the two it straddles.
  const auto across = [&](int sy, std::vector<uint32_t>& dst) {
    const ArgbTable& table = colors.Row(sy);
    const uint16_t* regs = reg_of_.data() + static_cast<size_t>(colors.Id(sy)) * 256;
    const uint8_t* src = frame.pixels.data() + static_cast<size_t>(sy) * static_cast<size_t>(w_);
    for (size_t x = 0; x < ow; ++x) {
      const scale::Tap& t = tx_[x];
      const uint8_t a = src[t.a], b = src[t.b];
      // Colours are compared, not indices: two indices of the same colour have no seam between
      // them.
      if (t.weight_b == 0 || table[a] == table[b]) {
        dst[x] = regs[a];
      } else {
        dst[x] = scale::Lerp(table[a], table[b], t.weight_b) | kOpaque;
      }
    }
  };
  // The colour behind a scaled value, needed because the vertical blend may meet registers as well
  // as horizontal blends.
  const auto color = [&](uint32_t v) { return v & kOpaque ? v : palette_[v]; };
  int have_a = -1, have_b = -1;
  for (int y = 0; y < out_h_; ++y) {
    const scale::Tap& t = ty_[static_cast<size_t>(y)];
    uint32_t* dst = scaled_.data() + static_cast<size_t>(y) * ow;
    // Rows with the same tap are identical, as happens when lines are repeated by a whole factor.
    // The copy's blends are already in the table from the row above.
    if (y > 0 && t == ty_[static_cast<size_t>(y) - 1]) {
      std::memcpy(dst, dst - ow, ow * sizeof(uint32_t));
      continue;
    }
    if (have_a != t.a) {
      // Going down, the lower source row often becomes the upper one: after taps on rows 0 and 1
      // come taps on 1 and 2, and row 1 is swapped over instead of being scaled again.
      if (have_b == t.a) {
        row_a_.swap(row_b_);
        std::swap(have_a, have_b);
      } else {
        across(t.a, row_a_);
        have_a = t.a;
      }
    }
    if (t.weight_b == 0) {
      std::memcpy(dst, row_a_.data(), ow * sizeof(uint32_t));
    } else {
      if (have_b != t.b) {
        across(t.b, row_b_);
        have_b = t.b;
      }
      for (size_t x = 0; x < ow; ++x) {
        const uint32_t a = row_a_[x], b = row_b_[x];
        // Equal values pass through, so an area of one register stays that register and does not
        // turn into a blend.
        dst[x] = a == b ? a : scale::Lerp(color(a), color(b), t.weight_b) | kOpaque;
      }
    }
    // Done on the finished row, so that colours which exist only between the two passes take no
    // place in the table.
    for (size_t x = 0; x < ow; ++x) {
      if (dst[x] & kOpaque) {
        ++Find(dst[x]).count;
      }
    }
  }
}

void SixelEncoder::GiveBlendsRegisters(int registers) {
  std::vector<Blend*> order;
  order.reserve(blend_count_);
  for (Blend& b : blends_) {
    if (b.argb != 0) {
      b.reg = kNoRegister;
      order.push_back(&b);
    }
  }
  // Cannot go below zero, since ChooseRegisters stops at `registers` colours. With 256 registers,
  // 16 frame colours and 300 blends, 240 blends get their own and 60 share.
  const size_t spare = static_cast<size_t>(registers) - palette_.size();
  const size_t given = std::min(spare, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<long>(given), order.end(),
                    [](const Blend* a, const Blend* b) {
                      // Equal counts are settled by colour, so the result does not depend on where
                      // the blends sit in the table.
                      return a->count > b->count || (a->count == b->count && a->argb < b->argb);
                    });
  for (size_t i = 0; i < given; ++i) {
    order[i]->reg = static_cast<uint16_t>(palette_.size());
    palette_.push_back(order[i]->argb);
  }
  // Only after the spare registers are given out, so that the nearest may also be another blend's
  // colour.
  for (size_t i = given; i < order.size(); ++i) {
    order[i]->reg = Nearest(order[i]->argb);
  }
  image_.resize(scaled_.size());
  for (size_t i = 0; i < scaled_.size(); ++i) {
    const uint32_t v = scaled_[i];
    image_[i] = static_cast<uint8_t>(v & kOpaque ? Find(v).reg : v);
  }
}

void SixelEncoder::Encode(std::string& out) {
  char buf[64];
  // P2 = 1: a pixel given no colour keeps what is under it (every pixel here
  // gets one); the raster attributes give square pixels and the size.
  std::snprintf(buf, sizeof buf, "\x1bP0;1;0q\"1;1;%d;%d", out_w_, out_h_);
  out += buf;
  for (size_t r = 0; r < palette_.size(); ++r) {
    const uint32_t c = palette_[r];
    std::snprintf(buf, sizeof buf, "#%zu;2;%d;%d;%d", r, Percent((c >> 16) & 0xFF), Percent((c >> 8) & 0xFF),
                  Percent(c & 0xFF));
    out += buf;
  }
  const size_t ow = static_cast<size_t>(out_w_);
  std::array<uint8_t, 256> slot_of;
  slot_of.fill(0xFF);
  std::vector<uint8_t> reg_of_slot;
  std::vector<std::array<size_t, 2>> span;  // first and last column of each slot
  for (int y0 = 0; y0 < out_h_; y0 += 6) {
    // The last band may be shorter: a height of 200 gives 33 full bands and one of 2 rows, whose
    // other bits stay clear.
    const int rows = std::min(6, out_h_ - y0);
    reg_of_slot.clear();
    span.clear();
    for (int r = 0; r < rows; ++r) {
      const uint8_t* line = image_.data() + static_cast<size_t>(y0 + r) * ow;
      const uint8_t bit = static_cast<uint8_t>(1u << r);
      for (size_t x = 0; x < ow; ++x) {
        uint8_t s = slot_of[line[x]];
        if (s == 0xFF) {
          s = static_cast<uint8_t>(reg_of_slot.size());
          slot_of[line[x]] = s;
          reg_of_slot.push_back(line[x]);
          span.push_back({x, x});
          if (bits_.size() < (static_cast<size_t>(s) + 1) * ow) {
            bits_.resize((static_cast<size_t>(s) + 1) * ow);
          }
          // bits_ is reused between bands and images, so old columns must be wiped before bits are
          // set in them.
          std::memset(bits_.data() + static_cast<size_t>(s) * ow, 0, ow);
        }
        bits_[static_cast<size_t>(s) * ow + x] |= bit;
        span[s][0] = std::min(span[s][0], x);
        span[s][1] = std::max(span[s][1], x);
      }
    }
    for (size_t s = 0; s < reg_of_slot.size(); ++s) {
      slot_of[reg_of_slot[s]] = 0xFF;
      std::snprintf(buf, sizeof buf, "#%u", static_cast<unsigned>(reg_of_slot[s]));
      out += buf;
      // '?' is a sixel with no pixel set, so this steps over the columns before the colour's first
      // one. Nothing is written after its last.
      AppendRun('?', span[s][0], out);
      const uint8_t* b = bits_.data() + s * ow;
      for (size_t x = span[s][0]; x <= span[s][1];) {
        size_t end = x + 1;
        while (end <= span[s][1] && b[end] == b[x]) {
          ++end;
        }
        // A sixel is 63 plus its six bits, top row lowest: rows 0 and 2 give 1 + 4 = 5, so
        // character 68, 'D'.
        AppendRun(static_cast<char>(63 + b[x]), end - x, out);
        x = end;
      }
      if (s + 1 < reg_of_slot.size()) {
        out += '$';  // back to the band's start for the next colour
      } else if (y0 + 6 < out_h_) {
        out += '-';  // down to the next band
      }
    }
  }
  // Ends the string that the header at the top of Encode opened.
  out += "\x1b\\";
}

}  // namespace pc::terminal
