#pragma once
// An allocator for the large arrays a statement builds afresh every time it runs (the keys and
// row positions a join sorts): an array of at least MappedBytes is a mapped block of the
// process-wide memory manager, smaller ones come from the heap.
//
// Why: the C heap maps a large array of its own, or gives the top of its heap back to the
// system when the array goes, so a statement run again took fresh pages for its arrays every
// time (a fault for every page its first write touches). A mapped block that goes is kept by
// the memory manager's mapping reserve (within its bound) for the next mapped block of about
// its size, so the next run's arrays, grown through the same sizes, write the pages this run
// touched. Smaller arrays stay on the heap: there a statement's first run reuses what filling
// the tables let go of, which a fresh mapping would not (below half a megabyte, the steps an
// array grows through cost more fresh pages in the first run than they save in the next ones).
// Arrays past MostMappedBytes (more than the memory manager's blocks hold) stay on the heap too.
// Mapped arrays count in the manager's TotalMemAllocated while they live.
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "dbengine/storage/orv_memory.h"

namespace orv {

template <class T>
class TORVMappedArrayAllocator {
 public:
  using value_type = T;
  static constexpr size_t MappedBytes = 512 * 1024;
  static constexpr size_t MostMappedBytes = size_t{1} << 30;
  // A mapped block's data lies 16 bytes into a mapping: aligned for anything up to 16 bytes.
  static_assert(alignof(T) <= 16, "the memory manager's blocks are 16-byte aligned");

  TORVMappedArrayAllocator() noexcept = default;
  template <class U>
  TORVMappedArrayAllocator(const TORVMappedArrayAllocator<U>&) noexcept {}

  T* allocate(size_t Count) {
    if (Count > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    const size_t bytes = Count * sizeof(T);
    if (!IsMapped(bytes)) return static_cast<T*>(::operator new(bytes));
    return static_cast<T*>(MemoryManager().GetMem(static_cast<int64_t>(bytes), gmtVirtualAlloc));
  }
  // The count allocate was given, as the standard containers pass it.
  void deallocate(T* Data, size_t Count) noexcept {
    if (!IsMapped(Count * sizeof(T)))
      ::operator delete(Data);
    else
      MemoryManager().FreeMem(Data);  // an overrun of the block ends the program here
  }

  static bool IsMapped(size_t Bytes) { return Bytes >= MappedBytes && Bytes <= MostMappedBytes; }

  template <class U>
  bool operator==(const TORVMappedArrayAllocator<U>&) const noexcept {
    return true;
  }
};

// A vector whose large buffers are mapped blocks of the memory manager (see above).
template <class T>
using TORVMappedArray = std::vector<T, TORVMappedArrayAllocator<T>>;

}  // namespace orv
