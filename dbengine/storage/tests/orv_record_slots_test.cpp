// Record slots in blocks: a slot keeps its place and its bytes while the store grows (so the
// first read after a fill finds the pages where the fill wrote them), copies across blocks agree
// with one flat array, and the memory taken is the slots reserved and at most one block more.
#include "dbengine/storage/orv_record_slots.h"

#include <gtest/gtest.h>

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
// when it is reached. While the first block is the only one it holds exactly what was reserved;
// from the moment a second block exists no slot ever moves again, and none overlaps another.
TEST(TORVRecordSlots, SlotsKeepTheirPlaceAndBytesWhileTheStoreGrows) {
  struct Case {
    int32_t slot_size, block_bytes;
    int64_t per_block;
  };
  for (const Case c : {Case{12, 100, 8}, Case{5, 64, 8}, Case{7, 7, 1}, Case{300, 100, 1}, Case{1, 512, 512}}) {
    SCOPED_TRACE(testing::Message() << "slot " << c.slot_size << ", block " << c.block_bytes);
    TORVMemoryManager memory;
    std::map<int64_t, const uint8_t*> placed;  // slot -> where it was once the first block was whole
    {
      TORVRecordSlots slots(memory, c.slot_size, c.block_bytes);
      EXPECT_EQ(slots.SlotsPerBlock(), c.per_block);
      EXPECT_EQ(slots.Capacity(), 0);
      const int64_t total = c.per_block * 40 + 5;
      for (int64_t n = 0; n < total; ++n) {
        if (n >= slots.Capacity()) {
          slots.Reserve(n + 3);
          if (slots.BlockCount() == 1) {
            EXPECT_EQ(slots.Capacity(), n + 3) << "a lone first block holds what was reserved";
            EXPECT_EQ(memory.TotalMemAllocated(), (n + 3) * c.slot_size);
          } else {
            EXPECT_EQ(slots.Capacity(), slots.BlockCount() * c.per_block);
            EXPECT_EQ(memory.TotalMemAllocated(), slots.Capacity() * c.slot_size);
            EXPECT_LT(slots.Capacity() - (n + 3), c.per_block) << "at most one block beyond the reservation";
          }
        }
        StampSlot(slots, n);
        if (slots.BlockCount() > 1)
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
    SCOPED_TRACE(testing::Message() << r.first << "+" << r.count);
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
// place and bytes; what could be reserved is usable.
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

  // A first block that cannot grow: its old bytes stay where they were.
  TORVMemoryManager tiny(40 * kSlot);
  TORVRecordSlots first(tiny, kSlot, 64 * kSlot);
  first.Reserve(30);
  for (int64_t n = 0; n < 30; ++n) StampSlot(first, n);
  ExpectCode(30014, [&] { first.Reserve(60); });
  EXPECT_EQ(first.Capacity(), 30);
  for (int64_t n = 0; n < 30; ++n) ASSERT_TRUE(HasSlotStamp(first, n)) << n;
}

}  // namespace
}  // namespace orv
