#pragma once
// Fixed-size record slots in blocks that stay where they were made: the record store of a memory
// table and the record cache of a temporary one.
//
// One array grown by reallocation moves whenever it grows, and a large block is moved by
// remapping its pages rather than by copying them. The bytes stay, but every page then has to be
// found again at its new address, which on some machines costs a fault per page: paid not by the
// fill that moved the array but by the first statement that reads the table (a million-row table
// read three to five times slower once than afterwards). Here a slot never moves once its block
// is whole: the fill's own writes are the only first touch of its pages.
//
// Slot n lies in block n / SlotsPerBlock at (n mod SlotsPerBlock) * SlotSize. SlotsPerBlock is a
// power of two that fits the block size (at least one slot). Every block but the first is made
// whole when the first of its slots is reserved. The first grows on the heap with the
// reservations while it holds no more than the small size, so that a table of a few records takes
// no more than the slots it reserved; beyond that it becomes whole, its slots copied once. Growing
// on the heap below the small size copies or extends a block, and never remaps it.
//
// A whole block larger than the small size is a mapping of its own (the memory manager's mapped
// blocks). It leaves the heap alone: a dropped million-row memory table leaves nothing behind in
// the heap, and a temporary table that a statement fills and drops again does not grow and
// shrink the heap's top, which gives fresh pages every time. A mapping let go of goes to the
// memory manager's mapping reserve, which hands it to the next whole block (within its bound),
// so that the next statement writes the pages this one touched; the rest goes back to the
// system.
//
// Memory: the slots reserved, rounded up to a whole block once there is more than a small first
// block, plus a pointer per block; of a mapped block only the pages written take memory. All of it
// comes from the engine's memory manager. Slots are never cleared: a slot holds what was written
// to it, and before that whatever the block's memory held.
#include <cstdint>
#include <vector>

#include "dbengine/storage/orv_memory.h"

namespace orv {

class TORVRecordSlots {
 public:
  // A mapped block of the default size takes a whole number of megabytes with its guard bytes.
  static constexpr int32_t DefaultBlockBytes = (1 << 20) - static_cast<int32_t>(ORVMemoryOverhead);
  static constexpr int32_t DefaultSmallBytes = 64 * 1024;

  // SlotSize at least 1. BlockBytes: the size a whole block aims at; SmallBytes: the most the
  // first block holds before it becomes whole.
  TORVRecordSlots(TORVMemoryManager& Memory, int32_t SlotSize, int32_t BlockBytes = DefaultBlockBytes,
                  int32_t SmallBytes = DefaultSmallBytes);
  ~TORVRecordSlots();
  TORVRecordSlots(const TORVRecordSlots&) = delete;
  TORVRecordSlots& operator=(const TORVRecordSlots&) = delete;

  // Memory for slots 0 .. Count - 1. A failure raises the memory manager's error; the slots
  // reserved before keep their contents (and their place, once their block is whole).
  void Reserve(int64_t Count);
  // Frees every block.
  void Clear() noexcept;

  // Slot No, below Capacity().
  uint8_t* Slot(int64_t No) { return FBlocks[static_cast<size_t>(No >> FShift)] + (No & FMask) * FSlotSize; }
  const uint8_t* Slot(int64_t No) const {
    return FBlocks[static_cast<size_t>(No >> FShift)] + (No & FMask) * FSlotSize;
  }
  // Count slots from First on, into To / from From (laid out one after the other), across blocks.
  void Read(int64_t First, int64_t Count, uint8_t* To) const;
  void Write(int64_t First, int64_t Count, const uint8_t* From);

  // The slots that have memory.
  int64_t Capacity() const;
  int32_t SlotSize() const { return FSlotSize; }
  int64_t SlotsPerBlock() const { return FMask + 1; }
  // The most slots the first block holds before it becomes whole.
  int64_t SmallFirstBlockSlots() const { return FSmallSlots; }
  // Whole blocks are larger than the small size, and so mappings of their own.
  bool HasLargeBlocks() const { return FLarge; }
  int64_t BlockCount() const { return static_cast<int64_t>(FBlocks.size()); }

 private:
  uint8_t* NewWholeBlock();

  TORVMemoryManager& FMemory;
  int32_t FSlotSize;
  int32_t FShift = 0;            // log2 of the slots per block
  int64_t FMask = 0;             // slots per block - 1
  bool FLarge = false;           // a whole block is larger than the small size
  int64_t FSmallSlots = 0;       // slots a first block on the heap may hold
  int64_t FFirstBlockSlots = 0;  // slots the first block holds
  std::vector<uint8_t*> FBlocks;
};

}  // namespace orv
