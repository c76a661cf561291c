#include "dbengine/storage/orv_memory.h"

#include "dbengine/storage/tests/failure_checks.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_MEMORY_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_MEMORY_TEST_UNDER_ASAN 1
#endif
#endif

#ifdef ORV_MEMORY_TEST_UNDER_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

namespace orv {
namespace {

TEST(TORVMemoryManager, OneByteBlockIsAccountedAndAligned) {
  TORVMemoryManager mm;
  void* p = mm.GetMem(1);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 1);
  EXPECT_EQ(mm.TotalMemAllocated(), 1);
  static_cast<uint8_t*>(p)[0] = 0xFF;
  mm.FreeAndNillMem(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
  EXPECT_EQ(mm.GetMemoryBufferSize(nullptr), 0);
}

TEST(TORVMemoryManager, OverrunIsReportedAfterTheBlockIsFreed) {
  TORVMemoryManager mm;
  auto* p = static_cast<uint8_t*>(mm.GetMem(10));
  p[10] = 0;  // one byte past the end, inside the guard
  try {
    mm.FreeAndNillMem(p);
    FAIL() << "overrun not detected";
  } catch (const EORVException& e) {
    EXPECT_EQ(e.NativeError(), 30137);
    EXPECT_STREQ(e.what(), "Memory overrun detected - Native error: 30137");
  }
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(TORVMemoryManager, ForeignPointersAreRefusedAndKeptByTheCaller) {
  TORVMemoryManager mm;
  alignas(16) uint8_t arena[64] = {};
  uint8_t* foreign = arena + 32;
  uint8_t* keep = foreign;
  EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(foreign); }), 30001);
  EXPECT_EQ(foreign, keep);
  EXPECT_EQ(CodeOf([&] { mm.FreeMem(foreign); }), 30001);
  EXPECT_EQ(CodeOf([&] { (void)mm.GetMemoryBufferSize(foreign); }), 30005);
  try {
    mm.ReallocMem(foreign, 8);
    FAIL();
  } catch (const EORVException& e) {
    EXPECT_EQ(e.NativeError(), 30014);
    EXPECT_STREQ(e.what(), "ReallocMem error: Invalid pointer - Native error: 30002 - Native error: 30014");
  }
  // A pointer that was freed once is no block any more.
  void* p = mm.GetMem(8);
  void* copy = p;
  mm.FreeMem(p);
  EXPECT_EQ(p, copy);
  void* nil = nullptr;
  EXPECT_NO_THROW(mm.FreeAndNillMem(nil));
  EXPECT_NO_THROW(mm.FreeMem(nullptr));
}

TEST(TORVMemoryManager, SizeErrors) {
  TORVMemoryManager mm;
  EXPECT_EQ(CodeOf([&] { mm.GetMem(0); }), 30286);
  // The header keeps a 32-bit size; larger requests must be refused, not truncated.
  for (int64_t size : {int64_t{1} << 31, (int64_t{1} << 32) + 5, int64_t{-1}, int64_t{INT64_MAX}}) {
    try {
      mm.GetMem(size);
      FAIL() << size;
    } catch (const EORVException& e) {
      EXPECT_EQ(e.NativeError(), 30015);
      EXPECT_STREQ(e.what(), "GetMem error: Out of memory - Native error: 30015");
    }
  }
  void* p = mm.GetMem(4);
  EXPECT_EQ(CodeOf([&] { mm.ReallocMem(p, 0); }), 30014);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 4);
  mm.FreeAndNillMem(p);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(TORVMemoryManager, LimitMayBeReachedButNotPassed) {
  TORVMemoryManager mm(100);
  void* a = mm.GetMem(60);
  try {
    mm.GetMem(50);
    FAIL();
  } catch (const EORVException& e) {
    EXPECT_EQ(e.NativeError(), 30004);
    EXPECT_STREQ(e.what(), "Memory limit exceeded (Limit = 100 bytes) - Native error: 30004");
  }
  EXPECT_EQ(mm.TotalMemAllocated(), 60);
  void* b = mm.GetMem(40);
  EXPECT_EQ(mm.TotalMemAllocated(), 100);
  EXPECT_LE(mm.GetFreeMemorySize(), 100);
  EXPECT_EQ(CodeOf([&] { mm.GetMem(INT64_MAX); }), 30004);  // no overflow in the limit test
  mm.FreeMem(a);
  mm.FreeMem(b);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(TORVMemoryManager, ReallocKeepsContentAndClearsOnlyTheTail) {
  TORVMemoryManager mm;
  auto* p = static_cast<uint8_t*>(mm.GetMem(8));
  std::iota(p, p + 8, uint8_t{1});
  // Make the fresh block likely to contain garbage so that a missing clear shows.
  void* junk = mm.GetMem(32);
  std::memset(junk, 0xEE, 32);
  mm.FreeMem(junk);
  mm.ReallocMemAndClearTail(p, 32);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 32);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], i + 1);
  for (int i = 8; i < 32; ++i) EXPECT_EQ(p[i], 0) << i;
  mm.ReallocMem(p, 3);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 3);
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[2], 3);
  EXPECT_EQ(mm.TotalMemAllocated(), 3);
  mm.FreeAndNillMem(p);
  uint8_t* q = nullptr;
  mm.ReallocMem(q, 5, true);
  EXPECT_EQ(q[4], 0);
  mm.FreeAndNillMem(q);
}

// Blocks of the C heap are resized in place (a large one by remapping its pages): the content,
// the cleared tail, the end check, the sum of allocated bytes and the limit stay as for a copy.
TEST(TORVMemoryManager, ReallocOfLargeBlocksKeepsContentLimitAndEndCheck) {
  TORVMemoryManager mm(int64_t{64} << 20);
  auto* p = static_cast<uint8_t*>(mm.GetMem(1000));
  std::iota(p, p + 1000, uint8_t{0});
  for (int64_t size : {int64_t{300000}, int64_t{5} << 20, int64_t{9} << 20, int64_t{700000}, int64_t{1000}}) {
    const int64_t before = mm.GetMemoryBufferSize(p);
    mm.ReallocMemAndClearTail(p, size);
    ASSERT_EQ(mm.GetMemoryBufferSize(p), size);
    EXPECT_EQ(mm.TotalMemAllocated(), size);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(p[i], static_cast<uint8_t>(i)) << size;
    for (int64_t i = 1000; i < std::min(before, size); i += 4093) ASSERT_EQ(p[i], 0) << size << " at " << i;
    for (int64_t i = before; i < size; i += 4093) ASSERT_EQ(p[i], 0) << size << " at " << i;
  }
  // Beyond the limit the block stays where and as it was.
  void* other = mm.GetMem(int64_t{60} << 20);
  EXPECT_EQ(CodeOf([&] { mm.ReallocMem(p, int64_t{5} << 20); }), 30014);
  EXPECT_EQ(mm.GetMemoryBufferSize(p), 1000);
  EXPECT_EQ(p[999], static_cast<uint8_t>(999));
  mm.FreeMem(other);
  // A write past the new end is still found when the block is freed.
  mm.ReallocMem(p, 2 << 20);
  p[2 << 20] = 0;
  EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(p); }), 30137);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

// A heap block grown step by step to many megabytes (as a table's record array grows) keeps
// every byte, is counted at its new size, still detects a write past its end, and a limit is
// kept: a growth beyond it is refused and leaves the block as it was.
TEST(TORVMemoryManager, ReallocGrowsLargeBlocksKeepingContentAndChecks) {
  TORVMemoryManager mm;
  void* p = mm.GetMem(1000);
  auto fill = [](void* Block, int64_t From, int64_t To) {
    for (int64_t i = From; i < To; ++i) static_cast<uint8_t*>(Block)[i] = static_cast<uint8_t>((i * 7) % 251);
  };
  fill(p, 0, 1000);
  int64_t size = 1000;
  while (size < (int64_t{24} << 20)) {
    const int64_t grown = size + size / 2;
    mm.ReallocMem(p, grown);
    fill(p, size, grown);
    size = grown;
    ASSERT_EQ(mm.GetMemoryBufferSize(p), size);
    ASSERT_EQ(mm.TotalMemAllocated(), size);
  }
  const auto* bytes = static_cast<const uint8_t*>(p);
  for (int64_t i = 0; i < size; i += 4093) ASSERT_EQ(bytes[i], static_cast<uint8_t>((i * 7) % 251)) << i;
  static_cast<uint8_t*>(p)[size] ^= 0xFF;  // a write past the end, into the end signature
  EXPECT_EQ(CodeOf([&] { mm.FreeAndNillMem(p); }), 30137);
  EXPECT_EQ(mm.TotalMemAllocated(), 0);

  TORVMemoryManager limited(1 << 20);
  void* q = limited.GetMem(1000);
  std::memset(q, 0x5A, 1000);
  EXPECT_EQ(CodeOf([&] { limited.ReallocMem(q, (1 << 20) + 1); }), 30014);
  EXPECT_EQ(limited.GetMemoryBufferSize(q), 1000);
  EXPECT_EQ(static_cast<uint8_t*>(q)[999], 0x5A);
  limited.ReallocMemAndClearTail(q, 1 << 20);
  EXPECT_EQ(static_cast<uint8_t*>(q)[999], 0x5A);
  EXPECT_EQ(static_cast<uint8_t*>(q)[(1 << 20) - 1], 0);
  EXPECT_EQ(limited.TotalMemAllocated(), 1 << 20);
  limited.FreeAndNillMem(q);
  EXPECT_EQ(limited.TotalMemAllocated(), 0);
}

TEST(TORVMemoryManager, EveryAllocationMethodWorks) {
  TORVMemoryManager mm;
  EXPECT_EQ(mm.GetMemTypes().size(), 1u);
  for (TGetMemType method : {gmtGetMem, gmtVirtualAlloc, gmtGlobalAlloc}) {
    mm.SetGetMemTypes({{2147483647, method}});
    auto* p = static_cast<uint8_t*>(mm.AllocMem(5000));
    EXPECT_EQ(p[4999], 0);
    p[4999] = 7;
    mm.FreeAndNillMem(p);
  }
  // A method asked for by name is used whatever the table says, counted against the limit and
  // freed by the method that made the block.
  TORVMemoryManager limited(8000);
  for (TGetMemType method : {gmtGetMem, gmtVirtualAlloc, gmtGlobalAlloc}) {
    auto* p = static_cast<uint8_t*>(limited.GetMem(5000, method));
    std::memset(p, 7, 5000);
    EXPECT_EQ(limited.TotalMemAllocated(), 5000);
    EXPECT_EQ(CodeOf([&] { (void)limited.GetMem(5000, method); }), 30004);
    limited.FreeAndNillMem(p);
    EXPECT_EQ(limited.TotalMemAllocated(), 0);
  }
  mm.SetGetMemTypes({{2147483647, static_cast<TGetMemType>(9)}});
  try {
    mm.GetMem(4);
    FAIL();
  } catch (const EORVException& e) {
    EXPECT_EQ(e.NativeError(), 30015);
    EXPECT_STREQ(e.what(), "GetMem error: Unknown GetMem method type: 9 - Native error: 30340 - Native error: 30015");
  }
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

// Whether the range is mapped in this process (mincore refuses a range that is not).
bool IsMappedInProcess(const void* Data, size_t Length) {
  const size_t page = TORVMappingReserve::PageSize();
  auto* start = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(Data) / page * page);
  std::vector<unsigned char> pages(Length / page + 2);
  return mincore(start, Length, pages.data()) == 0 || errno != ENOMEM;
}

// A freed mapped block's mapping serves the next mapped block that fits it (a block of at least
// half its size): the same pages, with the new block's size, end check and count. AllocMem
// clears such a block as it clears any other. The reserve keeps no more than its bound, and
// what it keeps goes when the manager goes.
TEST(TORVMemoryManager, FreedMappedBlocksServeTheNextOnes) {
  auto mm = std::make_unique<TORVMemoryManager>();
  EXPECT_EQ(mm->MappingReserve().Limit(), TORVMemoryManager::DefaultMappingReserveBytes);
  auto* p = static_cast<uint8_t*>(mm->GetMem(300000, gmtVirtualAlloc));
  std::memset(p, 0x5A, 300000);
  const uint8_t* first = p;
  mm->FreeAndNillMem(p);
  EXPECT_EQ(mm->TotalMemAllocated(), 0);
  EXPECT_EQ(mm->MappingReserve().KeptCount(), 1u);

  auto* q = static_cast<uint8_t*>(mm->GetMem(200000, gmtVirtualAlloc));
  EXPECT_EQ(q, first) << "the freed block's mapping";
  EXPECT_EQ(mm->GetMemoryBufferSize(q), 200000);
  EXPECT_EQ(mm->TotalMemAllocated(), 200000);
  EXPECT_EQ(mm->MappingReserve().KeptCount(), 0u);
  q[200000] = 0;  // past the new end, inside the old block
  EXPECT_EQ(CodeOf([&] { mm->FreeAndNillMem(q); }), 30137);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(mm->TotalMemAllocated(), 0);
  EXPECT_EQ(mm->MappingReserve().KeptCount(), 1u) << "the whole mapping goes back, as long as it was made";

  auto* small = static_cast<uint8_t*>(mm->GetMem(100000, gmtVirtualAlloc));
  EXPECT_NE(small, first) << "a mapping more than twice the block's size is left for a larger one";
  mm->FreeAndNillMem(small);

  mm->SetGetMemTypes({{2147483647, gmtVirtualAlloc}});
  auto* cleared = static_cast<uint8_t*>(mm->AllocMem(290000));
  EXPECT_EQ(cleared, first);
  EXPECT_EQ(std::count(cleared, cleared + 290000, 0), 290000) << "AllocMem shows nothing of a block before";
  mm->FreeAndNillMem(cleared);

  auto* huge = static_cast<uint8_t*>(mm->GetMem(TORVMemoryManager::DefaultMappingReserveBytes, gmtVirtualAlloc));
  const size_t kept = mm->MappingReserve().KeptCount();
  mm->FreeAndNillMem(huge);
  EXPECT_EQ(mm->MappingReserve().KeptCount(), kept) << "larger than the bound";
  EXPECT_LE(mm->MappingReserve().KeptBytes(), TORVMemoryManager::DefaultMappingReserveBytes);

  ASSERT_TRUE(IsMappedInProcess(first, 300000));
  mm.reset();
  EXPECT_FALSE(IsMappedInProcess(first, 300000)) << "the kept mappings go with the manager";
}

// A mapped block whose header lost the length of its mapping (a write before the block) gives
// back its own pages only: a length from the damaged header could reach into other mappings.
TEST(TORVMemoryManager, AMappedBlockWithADamagedLengthGivesBackItsOwnPages) {
  const size_t page = TORVMappingReserve::PageSize();
  const size_t pages = (300000 + ORVMemoryOverhead + page - 1) / page * page;
  for (const uint32_t damaged : {uint32_t{64} << 20, static_cast<uint32_t>(pages * 2 + page),
                                 static_cast<uint32_t>(pages - page), static_cast<uint32_t>(pages + 1), uint32_t{0}}) {
    SCOPED_TRACE(::testing::Message() << "mapping length " << damaged);
    TORVMemoryManager mm;
    auto* p = static_cast<uint8_t*>(mm.GetMem(300000, gmtVirtualAlloc));
    std::memcpy(p - ORVMemoryHeaderSize + 8, &damaged, sizeof damaged);
    mm.FreeAndNillMem(p);
    EXPECT_EQ(mm.MappingReserve().KeptBytes(), static_cast<int64_t>(pages));
  }
}

// Under the address sanitizer a freed mapped block kept by the reserve is poisoned, so a use
// after free is reported as it was when the mapping went back to the system; the next block
// given that mapping is usable as a whole.
TEST(TORVMemoryManager, AKeptMappingIsPoisonedUnderTheAddressSanitizer) {
#ifndef ORV_MEMORY_TEST_UNDER_ASAN
  GTEST_SKIP() << "built without the address sanitizer";
#else
  TORVMemoryManager mm;
  auto* p = static_cast<uint8_t*>(mm.GetMem(300000, gmtVirtualAlloc));
  uint8_t* const first = p;
  EXPECT_EQ(__asan_region_is_poisoned(first, 300000), nullptr);
  mm.FreeAndNillMem(p);
  EXPECT_EQ(__asan_region_is_poisoned(first, 300000), first);
  auto* q = static_cast<uint8_t*>(mm.GetMem(250000, gmtVirtualAlloc));
  ASSERT_EQ(q, first);
  EXPECT_EQ(__asan_region_is_poisoned(q - ORVMemoryHeaderSize, 250000 + ORVMemoryOverhead), nullptr);
  mm.FreeAndNillMem(q);
  mm.MappingReserve().Clear();
#endif
}

TEST(TORVMemoryManager, ConcurrentUseKeepsTheTotal) {
  TORVMemoryManager mm;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 1; i <= 2000; ++i) {
        void* p = mm.GetMem(i % 97 + 1);
        mm.FreeAndNillMem(p);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(mm.TotalMemAllocated(), 0);
}

TEST(ORVMove, MatchesMemmoveForEveryShift) {
  for (int shift = -6; shift <= 6; ++shift) {
    uint8_t a[32], b[32];
    std::iota(a, a + 32, uint8_t{0});
    std::memcpy(b, a, 32);
    ORVMove(a + 10, a + 10 + shift, 5);
    std::memmove(b + 10 + shift, b + 10, 5);
    EXPECT_EQ(std::memcmp(a, b, 32), 0) << shift;
  }
  EXPECT_EQ(&MemoryManager(), &MemoryManager());
}

}  // namespace
}  // namespace orv
