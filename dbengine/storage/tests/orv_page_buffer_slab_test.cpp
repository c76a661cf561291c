#include "dbengine/storage/orv_page_buffer_slab.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_page.h"
#include "dbengine/storage/tests/expect_code.h"
#include "dbengine/storage/tests/page_store_double.h"

namespace orv {
namespace {

// Fills a buffer with bytes that tell which buffer it is.
void SlabStamp(uint8_t* Buffer, int32_t Size, uint32_t Which) {
  for (int32_t i = 0; i < Size; i += 4) std::memcpy(Buffer + i, &Which, 4);
}

bool HasSlabStamp(const uint8_t* Buffer, int32_t Size, uint32_t Which) {
  for (int32_t i = 0; i < Size; i += 4)
    if (std::memcmp(Buffer + i, &Which, 4) != 0) return false;
  return true;
}

// Many more buffers than one block holds, each written whole (page and spare): none overlaps
// another, buffers given back are handed out again, and every block goes back to the memory
// manager once the slab is gone; while it lives, an emptied slab keeps at most one block.
TEST(TORVPageBufferSlab, BuffersNeverOverlapAndTheBlocksGoBack) {
  TORVMemoryManager memory;
  std::mt19937 random(5);
  {
    TORVPageBufferSlab slab(memory);
    constexpr int32_t kPage = 4096;
    std::vector<uint8_t*> taken;
    for (uint32_t i = 0; i < 5000; ++i) {
      uint8_t* b = slab.Take(kPage);
      ASSERT_NE(b, nullptr);
      ASSERT_GE(slab.SlotSize(), kPage);
      SlabStamp(b, slab.SlotSize(), i);
      taken.push_back(b);
    }
    EXPECT_GT(slab.BlockCount(), 2);
    for (uint32_t i = 0; i < taken.size(); ++i) ASSERT_TRUE(HasSlabStamp(taken[i], slab.SlotSize(), i)) << i;
    std::vector<uint8_t*> sorted = taken;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); ++i) ASSERT_GE(sorted[i] - sorted[i - 1], slab.SlotSize());

    // Half of them back in random order, then as many taken again: the slab does not grow.
    std::shuffle(taken.begin(), taken.end(), random);
    const int32_t blocks = slab.BlockCount();
    for (size_t i = 0; i < 2500; ++i) slab.Give(taken[i]);
    for (size_t i = 0; i < 2500; ++i) {
      taken[i] = slab.Take(kPage);
      ASSERT_NE(taken[i], nullptr);
    }
    EXPECT_LE(slab.BlockCount(), blocks);
    for (uint8_t* b : taken) slab.Give(b);
    EXPECT_LE(slab.BlockCount(), 1);
    EXPECT_THROW(slab.Give(taken[0] + 1), EORVException);
  }
  EXPECT_EQ(memory.TotalMemAllocated(), 0);
}

// A slab serves one page size: another size is refused while a buffer of the first is out,
// and taken up once none is.
TEST(TORVPageBufferSlab, ThePageSizeChangesOnlyWhenNoBufferIsOut) {
  TORVMemoryManager memory;
  TORVPageBufferSlab slab(memory);
  uint8_t* small = slab.Take(1024);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(slab.Take(8192), nullptr);
  slab.Give(small);
  uint8_t* large = slab.Take(8192);
  ASSERT_NE(large, nullptr);
  EXPECT_GE(slab.SlotSize(), 8192);
  SlabStamp(large, 8192, 7);
  slab.Give(large);
}

// Under a memory limit the slab gives nothing, and the page takes its buffer from the memory
// manager, whose limit error a page beyond it raises.
TEST(TORVPageBufferSlab, UnderAMemoryLimitPagesComeFromTheMemoryManager) {
  TORVMemoryManager memory(48 * 1024);
  testing::PageStoreDouble m(4096, 40, memory);
  std::vector<TORVPage*> pages;
  for (int i = 0; i < 11; ++i) {
    pages.push_back(m.AddPage(1, ptTableIndex));
    std::memset(pages.back()->GetPageData(), i + 1, static_cast<size_t>(pages.back()->GetPageDataSize()));
  }
  EXPECT_EQ(m.BufferSlab().BlockCount(), 0);
  ExpectCode(30004, [&] {
    for (int i = 0; i < 10; ++i) pages.push_back(m.AddPage(1, ptTableIndex));
  });
  for (int i = 0; i < 11; ++i) EXPECT_EQ(pages[static_cast<size_t>(i)]->GetPageData()[7], i + 1);
  for (TORVPage* p : pages) m.PutPage(p);
  m.CancelChanges(1);
}

// A B-tree page enlarged for the entry that waits for its split keeps its bytes and gets
// zeros after them, within its slot and beyond it; a page that comes back from the pool holds
// a page again.
TEST(TORVPageBufferSlab, EnlargedPagesKeepTheirBytes) {
  testing::PageStoreDouble m(4096, 40);
  TORVPage* p = m.AddPage(1, ptTableIndex);
  uint8_t* data = p->GetPageHeader();
  std::memset(data + 40, 0xAB, 4096 - 40);
  for (int32_t size : {4096 + 24, 4096 + 200, 4096 + 5000}) {
    p->EnlargePageBuffer(size);
    ASSERT_EQ(p->GetBufferSize(), size);
    const uint8_t* b = p->GetPageHeader();
    EXPECT_EQ(std::memcmp(b, "ORVP", 4), 0);
    EXPECT_TRUE(std::all_of(b + 40, b + 4096, [](uint8_t c) { return c == 0xAB; }));
    EXPECT_TRUE(std::all_of(b + 4096, b + size, [](uint8_t c) { return c == 0; })) << size;
    std::memset(p->GetPageHeader() + 4096, 0xCD, static_cast<size_t>(size - 4096));
    std::memset(p->GetPageHeader() + 4096, 0, static_cast<size_t>(size - 4096));
  }
  const int32_t no = p->FPageNo;
  m.PutPage(p);
  m.ApplyChanges(1);
  p = m.GetPage(1, no, ptTableIndex, true);
  EXPECT_EQ(p->GetPageData()[100], 0xAB);
  m.PutPage(p);
  // Enlarged within its slot, given back to the pool, taken for a new page: a page's size.
  TORVPage* q = m.AddPage(1, ptTableIndex);
  q->EnlargePageBuffer(4096 + 64);
  m.PutPage(q);
  m.CancelChanges(1);
  TORVPage* r = m.AddPage(1, ptTableIndex);
  EXPECT_EQ(r->GetBufferSize(), 4096);
  EXPECT_TRUE(std::all_of(r->GetPageData(), r->GetPageData() + r->GetPageDataSize(), [](uint8_t c) { return c == 0; }));
  m.PutPage(r);
  m.CancelChanges(1);
}

}  // namespace
}  // namespace orv
