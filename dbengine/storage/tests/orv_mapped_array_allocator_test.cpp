// Mapped arrays: a large buffer is a mapped block of the process-wide memory manager (counted
// while it lives), a small one comes from the heap, and the buffer of an array that went serves
// the next array of its size with the pages the first one wrote.
#include "dbengine/storage/orv_mapped_array_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>

namespace orv {
namespace {

TEST(TORVMappedArrayAllocator, LargeBuffersAreMappedBlocksThatServeTheNextArray) {
  TORVMemoryManager& memory = MemoryManager();
  memory.MappingReserve().Clear();
  const int64_t before = memory.TotalMemAllocated();
  {
    TORVMappedArray<int32_t> small(1000, 7);
    EXPECT_FALSE(TORVMappedArrayAllocator<int32_t>::IsMapped(small.capacity() * sizeof(int32_t)));
    EXPECT_EQ(memory.TotalMemAllocated(), before) << "a small array is the heap's";
  }
  constexpr size_t kCount = 100000;  // 800,000 bytes
  const int64_t* first = nullptr;
  {
    TORVMappedArray<int64_t> keys(kCount);
    std::iota(keys.begin(), keys.end(), int64_t{5});
    first = keys.data();
    EXPECT_EQ(memory.GetMemoryBufferSize(first), static_cast<int64_t>(kCount * sizeof(int64_t)));
    EXPECT_EQ(memory.TotalMemAllocated(), before + static_cast<int64_t>(kCount * sizeof(int64_t)));
  }
  EXPECT_EQ(memory.TotalMemAllocated(), before);
  EXPECT_EQ(memory.MappingReserve().KeptCount(), 1u);

  TORVMappedArray<int64_t> again;
  again.reserve(kCount);
  EXPECT_EQ(again.data(), first) << "the buffer of the array that went";
  // Grown element by element past its reservation: copied into a larger block, values kept.
  for (size_t i = 0; i < kCount + 1; ++i) again.push_back(static_cast<int64_t>(i) * 3);
  EXPECT_NE(again.data(), first);
  for (size_t i = 0; i < kCount + 1; ++i) ASSERT_EQ(again[i], static_cast<int64_t>(i) * 3) << i;
  again = TORVMappedArray<int64_t>();
  EXPECT_EQ(memory.TotalMemAllocated(), before);
  memory.MappingReserve().Clear();
}

}  // namespace
}  // namespace orv
