#pragma once
// The memory of the PPM model: one heap of exactly the model memory, cut into 12-byte units.
// Every link inside the model (a context's statistics and suffix, a symbol's successor, the
// free lists) is a 32-bit reference into the heap, so a unit stays 12 bytes on a 64-bit machine
// and a memory size means the same number of contexts as for the published coder. That matters
// for the output itself: when an allocation fails the model restarts, and the moment it does
// depends on exactly how blocks are handed out and split.
//
// Layout: the first 128 blocks of 128 units are held back as a reserve. Above it lies the
// gap [LoUnit, HiUnit): statistics blocks are cut from its bottom, contexts from its top. Freed
// blocks go onto one stack per size class and keep their class for good (no merging). The
// first time a block cannot be cut from the gap, the reserve is pushed onto the 128-unit list.
#include <cstdint>
#include <cstring>
#include <memory>

namespace orv::ppm {

inline constexpr uint32_t UNIT_SIZE = 12;
// Block sizes in units: 1..4 step 1, 6..12 step 2, 15..24 step 3, then 28..128 step 4.
inline constexpr unsigned N_INDEXES = 4 + 4 + 4 + (128 + 3 - 1 * 4 - 2 * 4 - 3 * 4) / 4;
// The reserve: 128 blocks of the largest class at the heap's start.
inline constexpr unsigned kReserveBlocks = 128;
inline constexpr uint32_t kReserveBytes = kReserveBlocks * 128 * UNIT_SIZE;

inline uint16_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// What the sub-allocator holds at one moment, as heap offsets (byte 0 = the heap's first byte).
struct TPPMAllocState {
  uint32_t LoUnit = 0;
  uint32_t HiUnit = 0;
  bool ReserveHeld = true;
  // Units handed out and not on a free list (blocks counted at their class size).
  uint32_t LiveUnits = 0;
  // Units on the free lists, and the number of blocks on each list.
  uint32_t FreeUnits = 0;
  uint32_t FreeCounts[N_INDEXES] = {};
};

class TPPMSubAllocator {
 public:
  TPPMSubAllocator();

  // Reserves a heap of SizeBytes (at least the reserve and one more unit). False when the heap
  // of the process cannot give it.
  bool Start(uint32_t SizeBytes);

  // Forgets every block: the reserve is held again and the gap spans the rest of the heap.
  void Init();

  // References are heap offsets plus a small bias, so that 0 always means "no block" even for
  // the block at the heap's first byte.
  uint8_t* Ptr(uint32_t ref) const { return base_ + ref; }
  uint32_t Ref(const uint8_t* p) const { return static_cast<uint32_t>(p - base_); }
  // A block's offset from the heap's first byte.
  uint32_t Offset(const uint8_t* p) const { return static_cast<uint32_t>(p - heap_); }

  // One unit for a context: from the top of the gap while it is open, else as a 1-unit block.
  // nullptr when memory is exhausted.
  uint8_t* AllocContext();
  // A block of the given size class (see I2U); nullptr when memory is exhausted.
  uint8_t* AllocUnits(unsigned indx);
  // Moves a statistics block of OldNU units to one of OldNU + 1 units when that needs a
  // bigger class; nullptr when memory is exhausted (the old block is then untouched).
  uint8_t* ExpandUnits(uint8_t* OldPtr, unsigned OldNU);
  // Gives back what a statistics block of OldNU units no longer needs at NewNU units.
  uint8_t* ShrinkUnits(uint8_t* OldPtr, unsigned OldNU, unsigned NewNU);
  void FreeUnits(uint8_t* ptr, unsigned NU) { InsertNode(ptr, U2I(NU)); }

  unsigned U2I(unsigned nu) const { return units2indx_[nu - 1]; }
  unsigned I2U(unsigned indx) const { return indx2units_[indx]; }

  // The allocator's state now (for tests that compare it with the published coder's).
  TPPMAllocState State() const;

 private:
  void InsertNode(uint8_t* node, unsigned indx);
  uint8_t* RemoveNode(unsigned indx);
  void SplitBlock(uint8_t* ptr, unsigned OldIndx, unsigned NewIndx);
  void ReleaseReserve();
  uint8_t* AllocUnitsRare(unsigned indx);

  struct FreeDeleter {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t, FreeDeleter> arena_;
  uint8_t* base_ = nullptr;
  uint8_t* heap_ = nullptr;
  uint32_t size_ = 0;
  uint8_t* lo_unit_ = nullptr;
  uint8_t* hi_unit_ = nullptr;
  bool reserve_held_ = true;
  uint32_t free_list_[N_INDEXES] = {};
  uint32_t free_count_[N_INDEXES] = {};
  uint8_t indx2units_[N_INDEXES];
  uint8_t units2indx_[128];
};

}  // namespace orv::ppm
