/*
 * Turns a frame into terminal output: one whole image through the kitty or sixel encoder, or
 * changed cells through Symbols, followed by the border in the margin around it. Layout has to
 * come first, as Draw appends nothing while the area is empty. Layout and Forget only mark the
 * screen as lost; the next Draw that has something to show clears it and resets the records of
 * what the screen holds. Draw also notes where its string sequences lie, and CutAt and
 * InsideString answer from those notes for the last Draw's output only.
 */
#include "platform/display/terminal/picture.h"

#include <chafa.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pc::terminal {

namespace {

bool IsImage(Form form) { return form == Form::Kitty || form == Form::Sixel; }

// a * b / c to the nearest, for sizes.
int Scaled(int a, int b, int c) { return c <= 0 ? 0 : static_cast<int>((2LL * a * b + c) / (2LL * c)); }

}  // namespace

const char* FormName(Form form) {
  switch (form) {
    case Form::Kitty:
      return "kitty";
    case Form::Sixel:
      return "sixel";
    case Form::Symbols:
      return "symbols";
    case Form::Colors256:
      return "256";
  }
  return "?";
}

scale::Rect PictureCells(const WindowSize& size, Form form) {
  const int rows = form == Form::Sixel ? size.rows - 1 : size.rows;
  // Both cell sizes must be known to give a shape; if either is missing, both fall back.
  const bool known = size.cell_w > 0 && size.cell_h > 0;
  return scale::Fit4x3(size.cols, rows, known ? size.cell_w : 1, known ? size.cell_h : 2);
}

Picture::Picture(Form form, ChafaTermInfo* info, const PictureOptions& options)
    : form_(form), info_(info), options_(options), symbols_(form == Form::Colors256, options.sextants, info) {}

Picture::~Picture() = default;

void Picture::Layout(const WindowSize& size) {
  size_ = size;
  area_ = PictureCells(size, form_);
  // A starting value: a sixel image that needs fewer cells changes it in DrawImage, which
  // DrawBorder then follows.
  covered_ = area_;
  symbols_.Layout(area_);
  border_.assign(static_cast<size_t>(std::max(size.cols, 0)) * static_cast<size_t>(std::max(size.rows, 0)), -1);
  have_last_ = false;
  forgotten_ = true;
}

void Picture::Clear(std::string& out) {
  // Attributes are reset before the erase because many terminals fill erased cells with the
  // current background colour.
  out += "\x1b[0m\x1b[2J";
  std::fill(border_.begin(), border_.end(), -1);
  symbols_.Forget();
  have_last_ = false;
  forgotten_ = false;
}

void Picture::Draw(const Frame& frame, std::string& out) {
  // Reset ahead of the early return, so that a Draw that sends nothing does not leave an earlier
  // output's spans for CutAt to find.
  last_converted_ = last_sent_ = 0;
  spans_.clear();
  if (area_.w <= 0 || area_.h <= 0 || frame.width == 0 || frame.height == 0 ||
      frame.pixels.size() < static_cast<size_t>(frame.width) * frame.height) {
    return;
  }
  // Reached only with a drawable frame: after an early return the flag stays set and the clear is
  // still due.
  if (forgotten_) {
    Clear(out);
  }
  colors_.From(frame);
  if (IsImage(form_)) {
    DrawImage(frame, out);
  } else {
    symbols_.Draw(frame, colors_, out);
    last_converted_ = symbols_.LastConverted();
    last_sent_ = symbols_.LastSent();
  }
  // Comes after the picture, since DrawImage may move covered_ and clear the screen, which would
  // wipe a border drawn before it.
  DrawBorder(frame, out);
}

void Picture::DrawImage(const Frame& frame, std::string& out) {
  if (have_last_ && SamePicture(frame, last_)) {
    return;
  }
  const int cell_w = size_.cell_w > 0 ? size_.cell_w : kDefaultCellW;
  const int cell_h = size_.cell_h > 0 ? size_.cell_h : kDefaultCellH;
  scale::Rect cover = area_;
  scale::Placement place;
  if (form_ == Form::Sixel) {
    // The largest 4:3 picture within the area's pixels and the terminal's
    // largest image, scaled as the window scales; centred in whole cells.
    place = scale::Place(frame.width, frame.height, std::min(area_.w * cell_w, options_.graphics_w),
                         std::min(area_.h * cell_h, options_.graphics_h));
    // Rounded up, so that a partly filled cell counts as covered: 995 pixels in cells of 10 take
    // (995 + 9) / 10 = 100 columns. The border would otherwise be written over the image's edge.
    cover.w = std::min(area_.w, (place.dest.w + cell_w - 1) / cell_w);
    cover.h = std::min(area_.h, (place.dest.h + cell_h - 1) / cell_h);
    cover.x = area_.x + (area_.w - cover.w) / 2;
    cover.y = area_.y + (area_.h - cover.h) / 2;
  }
  if (!(cover == covered_)) {
    // A smaller image would leave the last one's edge showing.
    covered_ = cover;
    // Clear also empties border_, so DrawBorder fills the whole margin again around the new
    // rectangle.
    Clear(out);
  }
  char seq[CHAFA_TERM_SEQ_LENGTH_MAX];
  // Chafa counts positions from 0 and does not end the sequence with a null, so the length comes
  // from the returned pointer.
  char* end =
      chafa_term_info_emit_cursor_to_pos(info_, seq, static_cast<guint>(covered_.x), static_cast<guint>(covered_.y));
  out.append(seq, static_cast<size_t>(end - seq));
  if (form_ == Form::Kitty) {
    // The mode's own pixels, for the terminal to scale to the cells; under
    // the number the screen does not show, and the older one deleted once
    // the new one is placed.
    const uint32_t id = shown_id_ == 1 ? 2 : 1;
    kitty_.Append(frame, colors_, covered_.w, covered_.h, id, shown_id_, out, spans_);
    shown_id_ = id;
    used_ids_ = true;
  } else {
    StringSpan span;
    // Measured on `out` itself, so the offsets also count the bytes already there, as CutAt's
    // `done` must.
    span.begin = out.size();
    sixel_.Append(frame, colors_, place, options_.registers, out);
    span.end = out.size();
    spans_.push_back(span);
    image_w_ = place.dest.w;
    image_h_ = place.dest.h;
  }
  last_.width = frame.width;
  last_.height = frame.height;
  last_.palette = frame.palette;
  last_.palette_changes = frame.palette_changes;
  last_.border = frame.border;
  // Assigning into the kept vector reuses its storage from one image to the next.
  last_.pixels.assign(frame.pixels.begin(), frame.pixels.end());
  have_last_ = true;
}

// Writes only the cells outside the picture whose wanted colour differs from the one recorded in
// border_. A cell that no longer belongs to the border wants -1 and is blanked with default
// attributes.
void Picture::DrawBorder(const Frame& frame, std::string& out) {
  const int cols = size_.cols, rows = size_.rows;
  if (border_.size() != static_cast<size_t>(cols) * static_cast<size_t>(rows)) {
    return;
  }
  const Border& b = frame.border;
  const scale::Rect& c = covered_;
  // The border's sides in cells, at the picture's own scale, as far as the
  // margin reaches.
  int left = 0, right = 0, top = 0, bottom = 0;
  if (!b.index.empty()) {
    // Scaled by the picture's cells per pixel: 32 border pixels beside a 320-pixel frame shown in
    // 64 columns make 6.4, so 6 columns, or fewer if the margin is narrower.
    left = std::min(c.x, Scaled(b.left, c.w, frame.width));
    right = std::min(cols - c.x - c.w, Scaled(b.right, c.w, frame.width));
    top = std::min(c.y, Scaled(b.top, c.h, frame.height));
    bottom = std::min(rows - c.y - c.h, Scaled(b.bottom, c.h, frame.height));
  }
  char seq[CHAFA_TERM_SEQ_LENGTH_MAX * 2];
  int cursor = -1;
  // Neither a colour nor -1, so the first cell written always sets its attributes.
  int32_t pen = -2;
  for (int y = 0; y < rows; ++y) {
    // The line of the bordered picture at the middle of this row of cells.
    const int line = std::clamp(b.top + static_cast<int>(std::floor((y - c.y + 0.5) * frame.height / std::max(c.h, 1))),
                                0, frame.OuterHeight() - 1);
    // The alpha byte is masked off, which keeps colours non-negative and leaves -1 free to mean no
    // border.
    const int32_t color = static_cast<int32_t>(ToArgb(frame.BorderColor(line)) & 0xFFFFFF);
    const int32_t want_color = form_ == Form::Colors256 ? NearestPen256(static_cast<uint32_t>(color)) : color;
    for (int x = 0; x < cols; ++x) {
      const bool inside = x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
      const bool bordered =
          !inside && x >= c.x - left && x < c.x + c.w + right && y >= c.y - top && y < c.y + c.h + bottom;
      const int32_t want = bordered ? want_color : -1;
      const size_t index = static_cast<size_t>(y) * static_cast<size_t>(cols) + static_cast<size_t>(x);
      if (inside || border_[index] == want) {
        continue;
      }
      border_[index] = want;
      if (cursor != static_cast<int>(index)) {
        char* end = chafa_term_info_emit_cursor_to_pos(info_, seq, static_cast<guint>(x), static_cast<guint>(y));
        out.append(seq, static_cast<size_t>(end - seq));
      }
      if (want != pen) {
        char* end = seq;
        if (want < 0) {
          end = chafa_term_info_emit_reset_attributes(info_, seq);
        } else if (form_ == Form::Colors256) {
          end = chafa_term_info_emit_set_color_bg_256(info_, seq, static_cast<guint8>(want));
        } else {
          end = chafa_term_info_emit_set_color_bg_direct(info_, seq, static_cast<guint8>(want >> 16),
                                                         static_cast<guint8>(want >> 8), static_cast<guint8>(want));
        }
        out.append(seq, static_cast<size_t>(end - seq));
        pen = want;
      }
      out += ' ';
      // Writing a cell moves the cursor one to the right, so a neighbour needs no positioning.
      // After the last column terminals may hold the wrap back, so the position counts as unknown.
      cursor = x + 1 < cols ? static_cast<int>(index) + 1 : -1;
    }
  }
}

// Inside a kitty chunk the rest of the chunk must still go out; a sixel string can be ended at the
// cut itself. With chunks at 10..100 and 100..180 of one upload, a cut at 60 finishes at 100 and
// then abandons the upload, while a cut at exactly 100 only needs the abandoning chunk.
Picture::Cut Picture::CutAt(size_t done) const {
  for (const StringSpan& s : spans_) {
    if (done > s.begin && done < s.end) {
      if (form_ == Form::Kitty) {
        return {s.end, s.upload_goes_on ? kKittyAbandon : std::string_view()};
      }
      return {done, "\x1b\\"};
    }
    if (done == s.end && s.upload_goes_on) {
      return {done, kKittyAbandon};
    }
  }
  return {done, {}};
}

bool Picture::InsideString(size_t done) const {
  // Both ends are excluded: at `begin` nothing of the sequence has gone out, and at `end` its
  // terminator has.
  return std::any_of(spans_.begin(), spans_.end(),
                     [done](const StringSpan& s) { return done > s.begin && done < s.end; });
}

void Picture::Farewell(std::string& out) const {
  if (form_ == Form::Kitty && used_ids_) {
    // Both numbers are deleted, whichever is shown, since an upload cut short may have left the
    // other in use.
    KittyEncoder::AppendDelete(1, out);
    KittyEncoder::AppendDelete(2, out);
  }
}

}  // namespace pc::terminal
