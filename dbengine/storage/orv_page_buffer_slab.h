#pragma once
// Page buffers of one page manager, cut from blocks of a few megabytes that the system may
// back with huge pages. A transaction that changes many pages keeps them all in memory until
// it is applied; buffers taken one by one from the C heap would each touch fresh memory, a
// page fault per page, which costs more than the change itself on some machines.
//
// Each slot holds a page and some spare bytes, so that a B-tree page enlarged for the entry
// that waits for its split stays in its slot. A block goes back to the memory manager as soon
// as none of its slots is used, unless the other blocks have fewer free slots than it holds.
#include <cstdint>
#include <map>

#include "dbengine/storage/orv_memory.h"

namespace orv {

class TORVPageBufferSlab {
 public:
  explicit TORVPageBufferSlab(TORVMemoryManager& Memory) : FMemory(Memory) {}
  ~TORVPageBufferSlab();
  TORVPageBufferSlab(const TORVPageBufferSlab&) = delete;
  TORVPageBufferSlab& operator=(const TORVPageBufferSlab&) = delete;

  // A buffer of at least PageSize bytes (contents undefined), nil when the slab serves
  // another page size or cannot get a block: the caller then takes the memory manager's.
  uint8_t* Take(int32_t PageSize);
  // Gives back a buffer that Take returned.
  void Give(uint8_t* Buffer);
  // The bytes every slot holds (page size and spare); 0 before the first Take.
  int32_t SlotSize() const { return FSlotSize; }
  int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }

 private:
  struct Block {
    void* Memory = nullptr;  // as the memory manager gave it
    uint8_t* First = nullptr;
    int32_t Slots = 0;
    int32_t Fresh = 0;  // slots below this number have been handed out at least once
    int32_t Used = 0;
    uint8_t* FreeList = nullptr;  // slots given back, linked through their first bytes
  };
  // Memory limit reached: the memory manager's error.
  void AddBlock();
  void ReleaseBlock(std::map<uintptr_t, Block>::iterator At);

  TORVMemoryManager& FMemory;
  int32_t FPageSize = 0;
  int32_t FSlotSize = 0;
  int64_t FFreeSlots = 0;
  bool FLargeBlocks = false;  // the small first block has been made
  std::map<uintptr_t, Block> FBlocks;  // by the address of their first slot
};

}  // namespace orv
