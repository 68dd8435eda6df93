#pragma once
// The run time's heap in conventional memory. Every block starts at offset 0
// of its own segment (programs index their blocks from offset 0), so blocks
// are handed out in whole paragraphs.

#include <cstddef>
#include <cstdint>
#include <map>

namespace pc {

class Heap {
 public:
  // Paragraphs [first, last) of conventional memory belong to the heap.
  Heap(uint16_t first_segment, uint16_t end_segment);
  // Segment of a new block of `size` bytes, or 0 when it does not fit.
  uint16_t Alloc(uint32_t size);
  // Release a block; false when `segment` is not a live block of that size.
  bool Free(uint16_t segment, uint32_t size);
  uint32_t FreeBytes() const;
  uint32_t LargestFree() const;
  size_t LiveBlocks() const { return blocks_.size(); }

 private:
  static uint32_t Paragraphs(uint32_t size) { return (size + 15) / 16; }
  uint16_t first_, end_;
  std::map<uint16_t, uint32_t> blocks_;  // segment -> paragraphs
};

}  // namespace pc
