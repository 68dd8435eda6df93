// First-fit allocation of whole paragraphs, so every block starts at offset 0
// of its own segment.

#include "platform/heap.h"

#include <algorithm>

namespace pc {

Heap::Heap(uint16_t first_segment, uint16_t end_segment) : first_(first_segment), end_(end_segment) {}

uint16_t Heap::Alloc(uint32_t size) {
  // A zero-size request still takes one paragraph, so no two blocks share a segment.
  const uint32_t need = std::max<uint32_t>(1, Paragraphs(size));
  uint32_t candidate = first_;
  for (const auto& [seg, paras] : blocks_) {
    // Relies on blocks_ running in ascending segment order. With first_ 0x1000, a 4-paragraph
    // block there and need 2, the candidate moves to 0x1004.
    if (seg >= candidate + need) {
      break;
    }
    candidate = std::max<uint32_t>(candidate, seg + paras);
  }
  // The 32-bit sum can't wrap at 0xFFFF; 0 reports that no gap fits.
  if (candidate + need > end_) {
    return 0;
  }
  blocks_[static_cast<uint16_t>(candidate)] = need;
  return static_cast<uint16_t>(candidate);
}

bool Heap::Free(uint16_t segment, uint32_t size) {
  const auto it = blocks_.find(segment);
  // The size must come to the paragraph count recorded by Alloc, or nothing is freed.
  if (it == blocks_.end() || it->second != std::max<uint32_t>(1, Paragraphs(size))) {
    return false;
  }
  blocks_.erase(it);
  return true;
}

uint32_t Heap::FreeBytes() const {
  uint32_t used = 0;
  for (const auto& [seg, paras] : blocks_) {
    used += paras;
  }
  return (static_cast<uint32_t>(end_ - first_) - used) * 16;
}

uint32_t Heap::LargestFree() const {
  uint32_t best = 0, at = first_;
  for (const auto& [seg, paras] : blocks_) {
    best = std::max<uint32_t>(best, seg - at);
    at = seg + paras;
  }
  // The tail after the last block is a gap too.
  best = std::max<uint32_t>(best, end_ - at);
  return best * 16;
}

}  // namespace pc
