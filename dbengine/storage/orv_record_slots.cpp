/*
 * Carries out the slot layout the header describes. The constructor derives slots per block as a
 * power of two, along with the mask and shift that Slot uses, and sets the small-block limit.
 * Reserve first makes room in the block table, then either grows the small first block or makes it
 * whole, and then appends whole blocks. Read and Write copy in runs that never cross a block
 * boundary. Capacity relies on FFirstBlockSlots while there is at most one block.
 */
#include "dbengine/storage/orv_record_slots.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orv {

TORVRecordSlots::TORVRecordSlots(TORVMemoryManager& Memory, int32_t SlotSize, int32_t BlockBytes, int32_t SmallBytes)
    : FMemory(Memory), FSlotSize(std::max(SlotSize, 1)) {
  const auto per_block = static_cast<uint64_t>(std::max(BlockBytes, 1) / FSlotSize);
  // FShift is the largest power of two not above per_block. For example, BlockBytes 1000 and
  // SlotSize 24 give per_block 41, bit_width 6, FShift 5, so 32 slots per block.
  FShift = per_block <= 1 ? 0 : std::bit_width(per_block) - 1;
  FMask = (int64_t{1} << FShift) - 1;
  // When a whole block is no bigger than SmallBytes, FSmallSlots is a whole block's worth, so the
  // first block grows by reallocation all the way up to a whole block.
  FLarge = (FMask + 1) * FSlotSize > SmallBytes;
  FSmallSlots = FLarge ? std::max(SmallBytes, 0) / FSlotSize : FMask + 1;
}

TORVRecordSlots::~TORVRecordSlots() { Clear(); }

void TORVRecordSlots::Clear() noexcept {
  for (uint8_t* block : FBlocks) {
    try {
      FMemory.FreeMem(block);
    } catch (...) {
      // An overrun report has nowhere to go while the slots are let go of.
    }
  }
  FBlocks.clear();
  FFirstBlockSlots = 0;
}

int64_t TORVRecordSlots::Capacity() const {
  // With at most one block, the first block may be partial, so its own count applies. With more,
  // every block holds 2^FShift slots.
  if (FBlocks.size() <= 1) return FFirstBlockSlots;
  return static_cast<int64_t>(FBlocks.size()) << FShift;
}

uint8_t* TORVRecordSlots::NewWholeBlock() {
  const int64_t bytes = (FMask + 1) * FSlotSize;
  return static_cast<uint8_t*>(FLarge ? FMemory.GetMem(bytes, gmtVirtualAlloc) : FMemory.GetMem(bytes));
}

void TORVRecordSlots::Reserve(int64_t Count) {
  if (Count <= Capacity()) return;
  const int64_t per_block = FMask + 1;
  // Rounds up: Count 33 with 32 slots per block needs 2 blocks.
  const int64_t blocks = (Count + per_block - 1) >> FShift;
  // Room for every block pointer first: a block once obtained always finds its place.
  if (FBlocks.capacity() < static_cast<size_t>(blocks))
    FBlocks.reserve(std::max(static_cast<size_t>(blocks), 2 * FBlocks.capacity()));
  if (blocks == 1 && Count <= FSmallSlots) {
    // A small first block grows on the heap to what is asked.
    uint8_t* first = FBlocks.empty() ? nullptr : FBlocks.front();
    FMemory.ReallocMem(first, Count * FSlotSize);
    if (FBlocks.empty())
      FBlocks.push_back(first);
    else
      FBlocks.front() = first;
    FFirstBlockSlots = Count;
  } else if (FFirstBlockSlots < per_block) {
    // The first block becomes whole, once: the slots written so far are copied into it.
    uint8_t* whole = NewWholeBlock();
    uint8_t* small = nullptr;
    if (FBlocks.empty()) {
      FBlocks.push_back(whole);
    } else {
      small = FBlocks.front();
      std::memcpy(whole, small, static_cast<size_t>(FFirstBlockSlots * FSlotSize));
      FBlocks.front() = whole;
    }
    FFirstBlockSlots = per_block;
    // The small block is given back only after its slots are copied and the whole block has
    // replaced it in FBlocks.
    FMemory.FreeAndNillMem(small);
  }
  while (static_cast<int64_t>(FBlocks.size()) < blocks) FBlocks.push_back(NewWholeBlock());
}

void TORVRecordSlots::Read(int64_t First, int64_t Count, uint8_t* To) const {
  while (Count > 0) {
    // A run stops at the block's end. For example, First 30 and Count 10 with 32 slots per block
    // copy 2 slots, then 8 from slot 32.
    const int64_t run = std::min(Count, (FMask + 1) - (First & FMask));
    std::memcpy(To, Slot(First), static_cast<size_t>(run * FSlotSize));
    To += run * FSlotSize;
    First += run;
    Count -= run;
  }
}

void TORVRecordSlots::Write(int64_t First, int64_t Count, const uint8_t* From) {
  while (Count > 0) {
    const int64_t run = std::min(Count, (FMask + 1) - (First & FMask));
    std::memcpy(Slot(First), From, static_cast<size_t>(run * FSlotSize));
    From += run * FSlotSize;
    First += run;
    Count -= run;
  }
}

}  // namespace orv
