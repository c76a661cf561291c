#include "dbengine/storage/orv_ppm_suballoc.h"

#include <cstdlib>

namespace orv::ppm {
namespace {
// Bytes in front of the heap, so that no block's reference is 0.
constexpr uint32_t kRefBias = 4;
}  // namespace

void TPPMSubAllocator::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

TPPMSubAllocator::TPPMSubAllocator() {
  unsigned k = 0;
  for (unsigned i = 0; i < N_INDEXES; ++i) {
    unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    do {
      units2indx_[k++] = static_cast<uint8_t>(i);
    } while (--step);
    indx2units_[i] = static_cast<uint8_t>(k);
  }
}

bool TPPMSubAllocator::Start(uint32_t SizeBytes) {
  // The reserve, the root's 128-unit statistics and a few contexts must fit.
  if (SizeBytes < kReserveBytes + 256 * UNIT_SIZE) return false;
  // Not zero-filled: the model reads no byte of a block it has not written, and a 100 MB model
  // then costs only the pages the data touches.
  arena_.reset(static_cast<uint8_t*>(std::malloc(size_t{kRefBias} + SizeBytes)));
  if (!arena_) return false;
  base_ = arena_.get();
  heap_ = base_ + kRefBias;
  size_ = SizeBytes;
  return true;
}

void TPPMSubAllocator::Init() {
  std::memset(free_list_, 0, sizeof(free_list_));
  std::memset(free_count_, 0, sizeof(free_count_));
  reserve_held_ = true;
  lo_unit_ = heap_ + kReserveBytes;
  // The units end at the last whole unit of the heap; the bytes behind it stay unused.
  hi_unit_ = heap_ + size_ / UNIT_SIZE * UNIT_SIZE;
}

void TPPMSubAllocator::InsertNode(uint8_t* node, unsigned indx) {
  Store32(node, free_list_[indx]);
  free_list_[indx] = Ref(node);
  ++free_count_[indx];
}

uint8_t* TPPMSubAllocator::RemoveNode(unsigned indx) {
  uint8_t* node = Ptr(free_list_[indx]);
  free_list_[indx] = Load32(node);
  --free_count_[indx];
  return node;
}

void TPPMSubAllocator::SplitBlock(uint8_t* ptr, unsigned OldIndx, unsigned NewIndx) {
  // The block's low end is kept; the remainder goes back as one block when its size is a
  // class, else as the largest class below it followed by the 1 to 3 units left over.
  const unsigned nu = I2U(OldIndx) - I2U(NewIndx);
  ptr += I2U(NewIndx) * UNIT_SIZE;
  unsigned i = U2I(nu);
  if (I2U(i) != nu) {
    const unsigned k = I2U(--i);
    InsertNode(ptr + k * UNIT_SIZE, nu - k - 1);
  }
  InsertNode(ptr, i);
}

void TPPMSubAllocator::ReleaseReserve() {
  // In increasing order, so the block at the highest address is handed out first.
  reserve_held_ = false;
  for (unsigned b = 0; b < kReserveBlocks; ++b) InsertNode(heap_ + b * 128 * UNIT_SIZE, N_INDEXES - 1);
}

uint8_t* TPPMSubAllocator::AllocUnitsRare(unsigned indx) {
  // The gap has no room: the reserve comes in once, then the smallest larger free block is
  // split. The search starts above the requested class even when the reserve has just filled
  // the largest list.
  if (reserve_held_) ReleaseReserve();
  for (unsigned i = indx + 1; i < N_INDEXES; ++i) {
    if (free_list_[i] == 0) continue;
    uint8_t* block = RemoveNode(i);
    SplitBlock(block, i, indx);
    return block;
  }
  return nullptr;
}

uint8_t* TPPMSubAllocator::AllocContext() {
  if (hi_unit_ != lo_unit_) return hi_unit_ -= UNIT_SIZE;
  return AllocUnits(0);
}

uint8_t* TPPMSubAllocator::AllocUnits(unsigned indx) {
  if (free_list_[indx] != 0) return RemoveNode(indx);
  const uint32_t numBytes = I2U(indx) * UNIT_SIZE;
  if (numBytes <= static_cast<uint32_t>(hi_unit_ - lo_unit_)) {
    uint8_t* block = lo_unit_;
    lo_unit_ += numBytes;
    return block;
  }
  return AllocUnitsRare(indx);
}

uint8_t* TPPMSubAllocator::ExpandUnits(uint8_t* OldPtr, unsigned OldNU) {
  // The bigger block is taken before the old one is given back, so the old block never serves
  // this request and becomes the head of its list.
  const unsigned i0 = U2I(OldNU);
  if (i0 == U2I(OldNU + 1)) return OldPtr;
  uint8_t* ptr = AllocUnits(i0 + 1);
  if (ptr) {
    std::memcpy(ptr, OldPtr, OldNU * UNIT_SIZE);
    InsertNode(OldPtr, i0);
  }
  return ptr;
}

uint8_t* TPPMSubAllocator::ShrinkUnits(uint8_t* OldPtr, unsigned OldNU, unsigned NewNU) {
  const unsigned i0 = U2I(OldNU);
  const unsigned i1 = U2I(NewNU);
  if (i0 == i1) return OldPtr;
  if (free_list_[i1] != 0) {
    uint8_t* ptr = RemoveNode(i1);
    std::memcpy(ptr, OldPtr, NewNU * UNIT_SIZE);
    InsertNode(OldPtr, i0);
    return ptr;
  }
  SplitBlock(OldPtr, i0, i1);
  return OldPtr;
}

TPPMAllocState TPPMSubAllocator::State() const {
  TPPMAllocState s;
  s.LoUnit = Offset(lo_unit_);
  s.HiUnit = Offset(hi_unit_);
  s.ReserveHeld = reserve_held_;
  for (unsigned i = 0; i < N_INDEXES; ++i) {
    s.FreeCounts[i] = free_count_[i];
    s.FreeUnits += free_count_[i] * I2U(i);
  }
  const uint32_t topUnit = size_ / UNIT_SIZE * UNIT_SIZE;
  uint32_t cut = (s.LoUnit - kReserveBytes + topUnit - s.HiUnit) / UNIT_SIZE;
  if (!reserve_held_) cut += kReserveBytes / UNIT_SIZE;
  s.LiveUnits = cut - s.FreeUnits;
  return s;
}

}  // namespace orv::ppm
