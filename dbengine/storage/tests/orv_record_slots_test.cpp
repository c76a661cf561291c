// Record slots in blocks: a slot keeps its place and its bytes while the store grows (so the
// first read after a fill finds the pages where the fill wrote them), copies across blocks agree
// with one flat array, the memory taken is the slots reserved and at most one block more, and a
// large store gives its memory back to the system when it goes.
#include "dbengine/storage/orv_record_slots.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    bool map;
    int64_t per_block, small_slots;
    bool large;
  };
  const int32_t kSmall = TORVRecordSlots::DefaultSmallBytes;
  for (const Case c : {Case{12, 100, kSmall, true, 8, 8, false}, Case{5, 64, kSmall, false, 8, 8, false},
                       Case{7, 7, kSmall, true, 1, 1, false}, Case{300, 100, kSmall, true, 1, 1, false},
                       Case{1, 512, kSmall, true, 512, 512, false}, Case{100, 256 * 1024, 4096, true, 2048, 40, true},
                       Case{100, 256 * 1024, 4096, false, 2048, 40, true}, Case{70000, 1000, kSmall, true, 1, 0, true},
                       Case{70000, 1000, kSmall, false, 1, 0, true}}) {
    SCOPED_TRACE(::testing::Message() << "slot " << c.slot_size << ", block " << c.block_bytes << (c.map ? ", mapped" : ""));
    TORVMemoryManager memory;
    std::map<int64_t, const uint8_t*> placed;  // slot -> where it was once the first block was whole
    {
      TORVRecordSlots slots(memory, c.slot_size, c.map, c.block_bytes, c.small_bytes);
      EXPECT_EQ(slots.SlotsPerBlock(), c.per_block);
      EXPECT_EQ(slots.SmallFirstBlockSlots(), c.small_slots);
      EXPECT_EQ(slots.HasLargeBlocks(), c.large);
      EXPECT_EQ(slots.MapsWholeBlocks(), c.large && c.map);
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
// million-row table).
TEST(TORVRecordSlots, LargeStoresGiveTheirMemoryBackToTheSystem) {
  constexpr int32_t kSlot = 100;
  constexpr int64_t kSlots = 300000;  // 30 MB
  TORVRecordSlots slots(MemoryManager(), kSlot, true);
  ASSERT_TRUE(slots.MapsWholeBlocks());
  const int64_t before = ResidentBytes();
  ASSERT_GT(before, 0);
  for (int64_t n = 0; n < kSlots; n += 1000) {
    slots.Reserve(n + 1000);
    for (int64_t k = n; k < n + 1000; ++k) std::memset(slots.Slot(k), static_cast<int>(k), kSlot);
  }
  const int64_t filled = ResidentBytes();
  EXPECT_GE(filled - before, kSlots * kSlot * 9 / 10);
  slots.Clear();
  // What may remain is bookkeeping of the address range (the address sanitizer's shadow takes an
  // eighth of it), not the blocks.
  EXPECT_LE(ResidentBytes() - before, kSlots * kSlot / 4) << "the blocks stay with the process";
}

// Runs of slots copied out and in across block boundaries read and write what one flat array of
// the same slots would.
TEST(TORVRecordSlots, CopiesAcrossBlocksMatchAFlatArray) {
  TORVMemoryManager memory;
  constexpr int32_t kSlot = 6;
  TORVRecordSlots slots(memory, kSlot, false, 4 * kSlot);  // four slots a block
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
  TORVRecordSlots slots(limited, kSlot, true, 64 * kSlot);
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
    TORVRecordSlots first(tiny, kSlot, true, 64 * kSlot, c.small_bytes);
    first.Reserve(30);
    for (int64_t n = 0; n < 30; ++n) StampSlot(first, n);
    ExpectCode(c.code, [&] { first.Reserve(c.grow_to); });
    EXPECT_EQ(first.Capacity(), 30);
    for (int64_t n = 0; n < 30; ++n) ASSERT_TRUE(HasSlotStamp(first, n)) << n;
  }
}

}  // namespace
}  // namespace orv
