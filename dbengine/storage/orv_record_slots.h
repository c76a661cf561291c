#pragma once
// Fixed-size record slots in blocks that stay where they were made: the record store of a memory
// table and the record cache of a temporary one.
//
// One array grown by reallocation moves whenever it grows, and a large block is moved by
// remapping its pages rather than by copying them. The bytes stay, but every page then has to be
// found again at its new address, which on some machines costs a fault per page: paid not by the
// fill that moved the array but by the first statement that reads the table (a million-row table
// read three to five times slower once than afterwards). Here a slot never moves once its block
// is full: the fill's own writes are the only first touch of its pages.
//
// Slot n lies in block n / SlotsPerBlock at (n mod SlotsPerBlock) * SlotSize. SlotsPerBlock is a
// power of two that fits the block size (at least one slot). Every block but the first is made
// whole when the first of its slots is reserved; the first grows with the reservations until it
// is whole, so that a table of a few records takes no more than the slots it reserved. A first
// block is never larger than the block size (or one slot), small enough that growing it copies
// rather than remaps.
//
// Memory: the slots reserved, rounded up to a whole block once there is more than one, plus a
// pointer per block. All of it comes from the engine's memory manager.
#include <cstdint>
#include <vector>

#include "dbengine/storage/orv_memory.h"

namespace orv {

class TORVRecordSlots {
 public:
  static constexpr int32_t DefaultBlockBytes = 64 * 1024;

  // SlotSize at least 1; BlockBytes the size a whole block aims at.
  TORVRecordSlots(TORVMemoryManager& Memory, int32_t SlotSize, int32_t BlockBytes = DefaultBlockBytes);
  ~TORVRecordSlots();
  TORVRecordSlots(const TORVRecordSlots&) = delete;
  TORVRecordSlots& operator=(const TORVRecordSlots&) = delete;

  // Memory for slots 0 .. Count - 1. A failure raises the memory manager's error; the slots
  // reserved before keep their place and contents.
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
  int64_t BlockCount() const { return static_cast<int64_t>(FBlocks.size()); }

 private:
  TORVMemoryManager& FMemory;
  int32_t FSlotSize;
  int32_t FShift = 0;     // log2 of the slots per block
  int64_t FMask = 0;      // slots per block - 1
  int64_t FFirstBlockSlots = 0;  // slots the first block holds while it is the only one
  std::vector<uint8_t*> FBlocks;
};

}  // namespace orv
