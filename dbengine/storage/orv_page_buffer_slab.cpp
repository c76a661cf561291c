#include "dbengine/storage/orv_page_buffer_slab.h"

#include <sys/mman.h>

#include <cstring>

namespace orv {

namespace {
// The spare bytes of a slot: room for the entries a B-tree page takes beyond its size before
// it splits.
constexpr int32_t kSlabSlotSpare = 1024;
// The first block is small, so that a page manager of a few pages (a statement's temporary
// table) costs no more than before; the blocks after it are large and huge-page aligned.
constexpr int32_t kSlabFirstBlockSlots = 16;
constexpr int64_t kSlabHugePage = int64_t{2} << 20;
constexpr int64_t kSlabLargeBlockBytes = int64_t{8} << 20;
}  // namespace

TORVPageBufferSlab::~TORVPageBufferSlab() {
  for (auto& [first, block] : FBlocks) FMemory.FreeMem(block.Memory);
}

void TORVPageBufferSlab::AddBlock() {
  Block block;
  if (!FLargeBlocks) {
    block.Memory = FMemory.GetMem(int64_t{kSlabFirstBlockSlots} * FSlotSize);
    block.First = static_cast<uint8_t*>(block.Memory);
    block.Slots = kSlabFirstBlockSlots;
    FLargeBlocks = true;
  } else {
    block.Memory = FMemory.GetMem(kSlabLargeBlockBytes + kSlabHugePage);
    const auto at = reinterpret_cast<uintptr_t>(block.Memory);
    const uintptr_t aligned = (at + kSlabHugePage - 1) & ~static_cast<uintptr_t>(kSlabHugePage - 1);
    block.First = reinterpret_cast<uint8_t*>(aligned);
    block.Slots = static_cast<int32_t>(kSlabLargeBlockBytes / FSlotSize);
    // Only a hint: without huge pages the block is used as it is.
    madvise(block.First, static_cast<size_t>(kSlabLargeBlockBytes), MADV_HUGEPAGE);
  }
  FFreeSlots += block.Slots;
  FBlocks.emplace(reinterpret_cast<uintptr_t>(block.First), block);
}

uint8_t* TORVPageBufferSlab::Take(int32_t PageSize) {
  if (PageSize <= 0) return nullptr;
  if (FPageSize != PageSize) {
    // A slab serves one page size; it changes only while no slot is used.
    for (const auto& [first, block] : FBlocks)
      if (block.Used > 0) return nullptr;
    for (auto& [first, block] : FBlocks) FMemory.FreeMem(block.Memory);
    FBlocks.clear();
    FFreeSlots = 0;
    FLargeBlocks = false;
    FPageSize = PageSize;
    FSlotSize = (PageSize + kSlabSlotSpare + 63) & ~63;
  }
  if (FFreeSlots == 0) {
    try {
      AddBlock();
    } catch (const EORVException&) {
      return nullptr;  // the memory manager's own allocation reports the error
    }
  }
  for (auto& [first, block] : FBlocks) {
    if (block.Used == block.Slots) continue;
    uint8_t* slot = nullptr;
    if (block.FreeList) {
      slot = block.FreeList;
      std::memcpy(&block.FreeList, slot, sizeof block.FreeList);
    } else {
      slot = block.First + static_cast<int64_t>(block.Fresh) * FSlotSize;
      ++block.Fresh;
    }
    ++block.Used;
    --FFreeSlots;
    return slot;
  }
  return nullptr;
}

void TORVPageBufferSlab::ReleaseBlock(std::map<uintptr_t, Block>::iterator At) {
  FFreeSlots -= At->second.Slots;
  FMemory.FreeMem(At->second.Memory);
  FBlocks.erase(At);
}

void TORVPageBufferSlab::Give(uint8_t* Buffer) {
  auto it = FBlocks.upper_bound(reinterpret_cast<uintptr_t>(Buffer));
  if (it == FBlocks.begin()) throw EORVException(30001, "Invalid pointer");
  --it;
  Block& block = it->second;
  if (Buffer >= block.First + static_cast<int64_t>(block.Slots) * FSlotSize ||
      (Buffer - block.First) % FSlotSize != 0 || block.Used == 0)
    throw EORVException(30001, "Invalid pointer");
  std::memcpy(Buffer, &block.FreeList, sizeof block.FreeList);
  block.FreeList = Buffer;
  --block.Used;
  ++FFreeSlots;
  // An empty block goes when the others have a block's worth of free slots: pages that come
  // and go around a block's edge do not make a block at every turn.
  if (block.Used == 0 && FFreeSlots - block.Slots >= block.Slots) ReleaseBlock(it);
}

}  // namespace orv
