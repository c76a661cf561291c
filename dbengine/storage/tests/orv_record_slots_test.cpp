// Record slots in blocks: a slot keeps its place and its bytes while the store grows (so the
// first read after a fill finds the pages where the fill wrote them), copies across blocks agree
// with one flat array, the memory taken is the slots reserved and at most one block more, and a
// large store gives its memory back to the system when it goes.
#include "dbengine/storage/orv_record_slots.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "dbengine/storage/tests/expect_code.h"

namespace orv {
namespace {

void StampSlot(TORVRecordSlots& Slots, int64_t No) {
  for (int32_t i = 0; i < Slots.SlotSize(); ++i) Slots.Slot(No)[i] = static_cast<uint8_t>(No * 31 + i);
}

bool HasSlotStamp(const TORVRecordSlots& Slots, int64_t No) {
  for (int32_t i = 0; i < Slots.SlotSize(); ++i)
    if (Slots.Slot(No)[i] != static_cast<uint8_t>(No * 31 + i)) return false;
  return true;
}

// Reserved three slots at a time, as a table reserves its growth step, each slot written once
// when it is reached. A small first block holds exactly what was reserved; from the moment the
// first block is whole no slot ever moves again, none overlaps another, and the memory taken is
// the slots that have memory, at most one block beyond the reservation.
TEST(TORVRecordSlots, SlotsKeepTheirPlaceAndBytesWhileTheStoreGrows) {
  struct Case {
    int32_t slot_size, block_bytes, small_bytes;
    int64_t per_block, small_slots;
    bool large;
  };
  const int32_t kSmall = TORVRecordSlots::DefaultSmallBytes;
  for (const Case c : {Case{12, 100, kSmall, 8, 8, false}, Case{5, 64, kSmall, 8, 8, false},
                       Case{7, 7, kSmall, 1, 1, false}, Case{300, 100, kSmall, 1, 1, false},
                       Case{1, 512, kSmall, 512, 512, false}, Case{100, 256 * 1024, 4096, 2048, 40, true},
                       Case{70000, 1000, kSmall, 1, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << "slot " << c.slot_size << ", block " << c.block_bytes);
    TORVMemoryManager memory;
    std::map<int64_t, const uint8_t*> placed;  // slot -> where it was once the first block was whole
    {
      TORVRecordSlots slots(memory, c.slot_size, c.block_bytes, c.small_bytes);
      EXPECT_EQ(slots.SlotsPerBlock(), c.per_block);
      EXPECT_EQ(slots.SmallFirstBlockSlots(), c.small_slots);
      EXPECT_EQ(slots.HasLargeBlocks(), c.large);
      EXPECT_EQ(slots.Capacity(), 0);
      const int64_t total = c.per_block * 40 + 5;
      for (int64_t n = 0; n < total; ++n) {
        if (n >= slots.Capacity()) {
          slots.Reserve(n + 3);
          if (n + 3 <= c.small_slots && n + 3 <= c.per_block) {
            EXPECT_EQ(slots.Capacity(), n + 3) << "a small first block holds what was reserved";
          } else {
            EXPECT_EQ(slots.Capacity(), slots.BlockCount() * c.per_block);
            EXPECT_LT(slots.Capacity() - (n + 3), c.per_block) << "at most one block beyond the reservation";
          }
          EXPECT_EQ(memory.TotalMemAllocated(), slots.Capacity() * c.slot_size);
        }
        StampSlot(slots, n);
        if (slots.Capacity() >= c.per_block)
          for (int64_t k = static_cast<int64_t>(placed.size()); k <= n; ++k) placed.emplace(k, slots.Slot(k));
      }
      for (int64_t n = 0; n < total; ++n) ASSERT_TRUE(HasSlotStamp(slots, n)) << n;
      for (const auto& [n, at] : placed) ASSERT_EQ(slots.Slot(n), at) << "slot " << n << " moved";
      std::map<const uint8_t*, int64_t> by_place;
      for (int64_t n = 0; n < total; ++n) by_place.emplace(slots.Slot(n), n);
      for (auto it = by_place.begin(), next = std::next(it); next != by_place.end(); ++it, ++next)
        ASSERT_GE(next->first - it->first, c.slot_size) << "slots " << it->second << " and " << next->second;

      slots.Clear();
      EXPECT_EQ(slots.Capacity(), 0);
      EXPECT_EQ(memory.TotalMemAllocated(), 0);
      slots.Reserve(2);
      StampSlot(slots, 1);
      EXPECT_TRUE(HasSlotStamp(slots, 1)) << "usable again after Clear";
    }
    EXPECT_EQ(memory.TotalMemAllocated(), 0) << "every block goes back with the store";
  }
}

// The memory the system counts for the process (resident pages).
int64_t ResidentBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  long long size = 0, resident = 0;
  const bool read = f && std::fscanf(f, "%lld %lld", &size, &resident) == 2;
  if (f) std::fclose(f);
  return read ? resident * sysconf(_SC_PAGESIZE) : -1;
}

// A large store of mapped blocks written whole and then let go of: its memory goes back to the
// system at once, not into the heap, where it would stay with the process (a dropped
// million-row table), except what the memory manager's mapping reserve keeps for the next
// blocks, which is no more than its bound and goes too when the reserve is emptied.
TEST(TORVRecordSlots, LargeStoresGiveTheirMemoryBackToTheSystem) {
  constexpr int32_t kSlot = 100;
  constexpr int64_t kSlots = 300000;  // 30 MB
  constexpr int64_t kKept = 4 << 20;
  TORVMemoryManager memory;
  memory.MappingReserve().SetLimit(kKept);
  TORVRecordSlots slots(memory, kSlot);
  ASSERT_TRUE(slots.HasLargeBlocks());
  const int64_t before = ResidentBytes();
  ASSERT_GT(before, 0);
  for (int64_t n = 0; n < kSlots; n += 1000) {
    slots.Reserve(n + 1000);
    for (int64_t k = n; k < n + 1000; ++k) std::memset(slots.Slot(k), static_cast<int>(k), kSlot);
  }
  const int64_t filled = ResidentBytes();
  EXPECT_GE(filled - before, kSlots * kSlot * 9 / 10);
  slots.Clear();
  EXPECT_GT(memory.MappingReserve().KeptBytes(), kKept / 2);
  EXPECT_LE(memory.MappingReserve().KeptBytes(), kKept);
  // What may remain beside the reserve is bookkeeping of the address range (the address
  // sanitizer's shadow takes an eighth of it), not the blocks.
  EXPECT_LE(ResidentBytes() - before, kKept + kSlots * kSlot / 4) << "the blocks stay with the process";
  memory.MappingReserve().Clear();
  EXPECT_LE(ResidentBytes() - before, kSlots * kSlot / 4) << "the reserve's blocks stay with the process";
}

// A store that goes leaves its whole blocks to the next store of the same memory manager (the
// next statement's temporary table, the next memory table), which writes the pages the first
// one touched instead of fresh ones; as many as the mapping reserve's bound holds, the newest
// first. A block taken again is not cleared: the new store reads only the slots it wrote.
TEST(TORVRecordSlots, TheBlocksOfAStoreThatWentServeTheNext) {
  constexpr int32_t kSlot = 64;
  constexpr int32_t kBlockBytes = 64 * 1024;
  constexpr int64_t kPerBlock = kBlockBytes / kSlot;
  struct Case {
    int64_t kept_blocks;  // the reserve's bound, in blocks
    int32_t next_slot, next_block_bytes;
    int64_t reused;  // whole blocks of the next store that are blocks of the first
  };
  // Another slot size whose blocks hold at least half a block; blocks larger than the first
  // store's, or of less than half their size, take fresh mappings.
  for (const Case c : {Case{16, kSlot, kBlockBytes, 6}, Case{3, kSlot, kBlockBytes, 3}, Case{0, kSlot, kBlockBytes, 0},
                       Case{16, kSlot / 2 + 8, kBlockBytes, 6}, Case{16, kSlot * 3, kBlockBytes, 6},
                       Case{16, kBlockBytes + 8192, kBlockBytes, 0}, Case{16, kSlot, kBlockBytes / 4, 0}}) {
    SCOPED_TRACE(::testing::Message() << "bound " << c.kept_blocks << " blocks, next slot " << c.next_slot << " in "
                                    << c.next_block_bytes);
    TORVMemoryManager memory;
    // A block of whole pages: the bound counts mappings, which are whole pages.
    memory.MappingReserve().SetLimit(c.kept_blocks * (kBlockBytes + 4096));
    std::vector<const uint8_t*> first_blocks;
    {
      TORVRecordSlots first(memory, kSlot, kBlockBytes, 0);
      first.Reserve(6 * kPerBlock);
      for (int64_t n = 0; n < first.Capacity(); ++n) std::memset(first.Slot(n), 0xA5, kSlot);
      for (int64_t b = 0; b < first.BlockCount(); ++b) first_blocks.push_back(first.Slot(b * kPerBlock));
    }
    EXPECT_EQ(memory.TotalMemAllocated(), 0);
    EXPECT_EQ(memory.MappingReserve().KeptCount(), static_cast<size_t>(std::min<int64_t>(c.kept_blocks, 6)));
    TORVRecordSlots next(memory, c.next_slot, c.next_block_bytes, 0);
    next.Reserve(6 * next.SlotsPerBlock());
    // A block of the first store is one at a place of the first store's blocks that still holds
    // their bytes (the system may map a fresh block at a place let go of; it comes cleared).
    int64_t reused = 0;
    for (int64_t b = 0; b < next.BlockCount(); ++b) {
      const uint8_t* at = next.Slot(b * next.SlotsPerBlock());
      if (std::count(first_blocks.begin(), first_blocks.end(), at) && at[0] == 0xA5) ++reused;
    }
    EXPECT_EQ(reused, c.reused);
    // Whatever a block held before, a slot written reads as written.
    for (int64_t n = 0; n < next.Capacity(); ++n) std::memset(next.Slot(n), static_cast<int>(n & 0x7F), c.next_slot);
    for (int64_t n = 0; n < next.Capacity(); ++n)
      for (int32_t i = 0; i < c.next_slot; ++i) ASSERT_EQ(next.Slot(n)[i], n & 0x7F) << n;
  }
}

// Runs of slots copied out and in across block boundaries read and write what one flat array of
// the same slots would.
TEST(TORVRecordSlots, CopiesAcrossBlocksMatchAFlatArray) {
  TORVMemoryManager memory;
  constexpr int32_t kSlot = 6;
  TORVRecordSlots slots(memory, kSlot, 4 * kSlot);  // four slots a block
  constexpr int64_t kSlots = 50;
  slots.Reserve(kSlots);
  std::vector<uint8_t> flat(kSlots * kSlot);
  std::mt19937 random(11);
  for (uint8_t& b : flat) b = static_cast<uint8_t>(random());
  slots.Write(0, kSlots, flat.data());
  for (int64_t n = 0; n < kSlots; ++n) ASSERT_EQ(std::memcmp(slots.Slot(n), &flat[n * kSlot], kSlot), 0) << n;

  struct Run {
    int64_t first, count;
  };
  for (const Run r : {Run{0, 0}, Run{0, 1}, Run{3, 1}, Run{3, 2}, Run{4, 4}, Run{1, 11}, Run{7, 43}, Run{0, kSlots}}) {
    SCOPED_TRACE(::testing::Message() << r.first << "+" << r.count);
    std::vector<uint8_t> out(static_cast<size_t>(r.count * kSlot) + 1, 0xEE);
    slots.Read(r.first, r.count, out.data());
    EXPECT_EQ(std::memcmp(out.data(), &flat[r.first * kSlot], r.count * kSlot), 0);
    EXPECT_EQ(out.back(), 0xEE) << "nothing written past the run";

    std::vector<uint8_t> in(static_cast<size_t>(r.count * kSlot));
    for (uint8_t& b : in) b = static_cast<uint8_t>(random());
    slots.Write(r.first, r.count, in.data());
    std::copy(in.begin(), in.end(), flat.begin() + r.first * kSlot);
    for (int64_t n = 0; n < kSlots; ++n) ASSERT_EQ(std::memcmp(slots.Slot(n), &flat[n * kSlot], kSlot), 0) << n;
  }
}

// Memory refused part way: the memory manager's error, and the slots reserved before keep their
// bytes (and their place, once their block is whole); what could be reserved is usable.
TEST(TORVRecordSlots, AReservationRefusedKeepsTheSlotsBefore) {
  constexpr int32_t kSlot = 16;
  TORVMemoryManager limited(10 * 64 * kSlot);  // ten whole blocks of 64 slots
  TORVRecordSlots slots(limited, kSlot, 64 * kSlot);
  slots.Reserve(100);
  for (int64_t n = 0; n < 100; ++n) StampSlot(slots, n);
  const uint8_t* second_block = slots.Slot(64);
  ExpectCode(30004, [&] { slots.Reserve(64 * 12); });
  EXPECT_GE(slots.Capacity(), 100);
  EXPECT_LE(slots.Capacity(), 64 * 10);
  EXPECT_EQ(slots.Slot(64), second_block);
  for (int64_t n = 0; n < 100; ++n) ASSERT_TRUE(HasSlotStamp(slots, n)) << n;
  for (int64_t n = 100; n < slots.Capacity(); ++n) StampSlot(slots, n);
  for (int64_t n = 0; n < slots.Capacity(); ++n) ASSERT_TRUE(HasSlotStamp(slots, n)) << n;

  // A small first block that cannot grow, on the heap and into a mapped whole block: its bytes
  // stay as they were.
  struct Case {
    int32_t small_bytes;
    int64_t grow_to;
    int32_t code;
  };
  for (const Case c : {Case{64 * kSlot, 60, 30014}, Case{32 * kSlot, 60, 30004}}) {
    TORVMemoryManager tiny(40 * kSlot);
    TORVRecordSlots first(tiny, kSlot, 64 * kSlot, c.small_bytes);
    first.Reserve(30);
    for (int64_t n = 0; n < 30; ++n) StampSlot(first, n);
    ExpectCode(c.code, [&] { first.Reserve(c.grow_to); });
    EXPECT_EQ(first.Capacity(), 30);
    for (int64_t n = 0; n < 30; ++n) ASSERT_TRUE(HasSlotStamp(first, n)) << n;
  }
}

}  // namespace
}  // namespace orv
