// The memory engine: its record store (slots, deletion map, record numbers), its page store
// and stream form, its tables (bitmaps, BLOB blocks, no transactions) and its database.
#include "dbengine/storage/orv_mem_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>

#include "dbengine/storage/orv_base_engine.h"
#include "dbengine/storage/tests/expect_code.h"
#include "dbengine/storage/tests/support/table_fixture.h"

namespace orv {
namespace {

using testing::AddField;
using testing::AddIndexDef;
using testing::MemoryTableFixture;
using testing::TestCursor;

// ---- Record store --------------------------------------------------------------------------------

struct Store {
  // Each record is four bytes, holding one int32. alloc_by is how many slots the store adds each
  // time it grows; the first test shows 1000 slots after a single add with the default.
  explicit Store(int32_t alloc_by = 1000) : records(4, alloc_by) {}
  // Adds a record and fails the test if the store refuses it. The returned PageNo is the slot the
  // record went to.
  TORVPageItemID Add(int32_t value) {
    TORVPageItemID id;
    EXPECT_TRUE(records.AddRecord(0, &value, id));
    return id;
  }
  // Works on a local id, so any change DeleteRecord makes to the id (as when the last slot is
  // deleted) never reaches the caller; only the success flag does.
  bool Delete(int32_t slot) {
    TORVPageItemID id{slot, 0};
    return records.DeleteRecord(0, id);
  }
  // Reads with the mode from the slot (or a position flag), giving the result and the slot.
  std::pair<TORVGetRecordResult, int32_t> Get(TORVGetRecordMode mode, int32_t slot, bool first = false,
                                              bool last = false) {
    // The read goes into this local, but only the result code and the slot are returned; the value
    // itself is never checked here.
    int32_t value = -1;
    TORVNavigationInfo nav;
    nav.GetRecordMode = mode;
    nav.RecordID = {slot, 0};
    nav.FirstPosition = first;
    nav.LastPosition = last;
    nav.RecordBuffer = &value;
    records.GetRecordBuffer(0, nav);
    // A slot is reported only for grrOK; for BOF, EOF or error it is -1, so callers can compare
    // whole pairs.
    return {nav.GetRecordResult, nav.GetRecordResult == grrOK ? nav.RecordID.PageNo : -1};
  }
  TORVMemoryRecordManager records;
};

// Slots 0..999 fill the first block of 1000, and the 1001st record (slot 1000) makes the store
// grow to 2000. Deletion reuses only the slot at the end, and an emptied store starts again at
// slot 0.
TEST(TORVMemoryRecordManager, SlotsGrowByOneThousandAndTheLastSlotIsReused) {
  Store s;
  EXPECT_EQ(s.Add(0).PageNo, 0);
  EXPECT_EQ(s.records.AllocatedRecordCount(), 1000);
  for (int32_t i = 1; i < 1000; ++i) s.Add(i);
  EXPECT_EQ(s.records.AllocatedRecordCount(), 1000);
  EXPECT_EQ(s.Add(1000).PageNo, 1000) << "the 1001st record";
  EXPECT_EQ(s.records.AllocatedRecordCount(), 2000);
  for (int32_t i = 0; i <= 1000; ++i) ASSERT_EQ(s.Get(grmCurrent, i).second, i);

  // DeleteRecord takes the id by reference: deleting the last slot (1000) rewrites it to the new
  // last live slot, 999.
  TORVPageItemID last{1000, 0};
  ASSERT_TRUE(s.records.DeleteRecord(0, last));
  EXPECT_EQ(last.PageNo, 999) << "the id moves to the new last slot";
  EXPECT_EQ(s.Add(7).PageNo, 1000) << "a slot freed at the end is used again";
  ASSERT_TRUE(s.Delete(500));
  // Slot 1000 is in use again, so the next free slot at the end is 1001; slot 500 stays a hole.
  EXPECT_EQ(s.Add(8).PageNo, 1001) << "one freed in the middle is not";
  EXPECT_EQ(s.Get(grmCurrent, 500).first, grrError);
  EXPECT_FALSE(s.Delete(500)) << "deleted already";
  int32_t value = 99;
  EXPECT_FALSE(s.records.UpdateRecord(0, &value, TORVPageItemID{500, 0})) << "a deleted slot inside the records";
  // At this point slot 1001 is the last record, so 1002 lies beyond the records and the update is
  // refused.
  EXPECT_FALSE(s.records.UpdateRecord(0, &value, TORVPageItemID{1002, 0}));
  EXPECT_TRUE(s.records.UpdateRecord(0, &value, TORVPageItemID{501, 0}));

  // Slot 500 is skipped because it was deleted already and a second delete would fail.
  for (int32_t i = 0; i <= 1001; ++i) {
    if (i != 500) {
      ASSERT_TRUE(s.Delete(i)) << i;
    }
  }
  // With no records left, the first and last record ids both fall back to 0.
  EXPECT_EQ(s.records.FRecordCount, 0);
  EXPECT_EQ(s.records.FirstRecordID(), 0);
  EXPECT_EQ(s.records.LastRecordID(), 0);
  EXPECT_EQ(s.Add(3).PageNo, 0) << "an emptied store starts again at slot 0";
}

// A table grown far past its first block: the records written early stay where the fill wrote
// them (a read after the fill touches no page the fill did not), and the store takes the
// records' bytes, at most one block of slots more and its deletion map, never a second copy.
TEST(TORVMemoryRecordManager, AFilledTableKeepsItsRecordsWhereTheFillWroteThem) {
  TORVMemoryManager memory;
  constexpr int32_t kRecords = 100000;
  std::map<int32_t, const uint8_t*> placed;
  {
    // This store takes its memory from the shared manager, so TotalMemAllocated measures exactly
    // what it holds.
    TORVMemoryRecordManager records(4, 1000, memory);
    for (int32_t i = 0; i < kRecords; ++i) {
      TORVPageItemID id;
      ASSERT_TRUE(records.AddRecord(0, &i, id));
      // At the midpoint of the fill, the data address of every 997th slot up to the current one is
      // kept, so that later growth can be checked against it.
      if (i == kRecords / 2)
        for (int32_t slot = 0; slot <= i; slot += 997) placed.emplace(slot, records.SlotData(slot));
    }
    // Value i was written to slot i, so each saved address must still hold its own slot number
    // after the store grew far past it.
    for (const auto& [slot, at] : placed) {
      ASSERT_EQ(records.SlotData(slot), at) << "slot " << slot << " moved";
      int32_t value = -1;
      std::memcpy(&value, at, 4);
      ASSERT_EQ(value, slot);
    }
    const int64_t record_bytes = int64_t{kRecords} * 4;
    EXPECT_GE(memory.TotalMemAllocated(), record_bytes);
    // Upper bound: 400000 record bytes, plus one default block of slots, plus a deletion map of
    // one bit per slot for 1.5 × 100000 slots (18750 bytes), plus 1000 bytes of slack.
    EXPECT_LE(memory.TotalMemAllocated(), record_bytes + TORVRecordSlots::DefaultBlockBytes + kRecords * 3 / 2 / 8 + 1000);
  }
  // Once the store is destroyed at the end of the scope, everything it took from the manager must
  // have been returned.
  EXPECT_EQ(memory.TotalMemAllocated(), 0);
}

// A table that goes leaves its record blocks to the next tables of the memory manager (through
// its mapping reserve), and a block is not cleared when it is taken again. The store reads a
// slot only after writing it, so that nothing a later table shows is the earlier table's (nor
// what the table itself held before it was emptied): not a record read back, nor one met
// walking in either direction, asked for at any slot, or taken in an image for a rollback.
TEST(TORVMemoryRecordManager, ATableShowsNothingOfTheTableWhoseBlocksItTakes) {
  constexpr uint8_t kOld = 0xA5;  // every byte of the first table; later tables write below 0xA0
  TORVMemoryManager memory;
  {
    // The first table has 100-byte records, every byte kOld. Deleting every 7th slot from 100
    // leaves holes as well as records in the blocks it hands back.
    TORVMemoryRecordManager first(100, 1000, memory);
    const std::vector<uint8_t> record(100, kOld);
    for (int32_t i = 0; i < 40000; ++i) {
      TORVPageItemID id;
      ASSERT_TRUE(first.AddRecord(0, record.data(), id));
    }
    for (int32_t slot = 100; slot < 40000; slot += 7) {
      TORVPageItemID id{slot, 0};
      ASSERT_TRUE(first.DeleteRecord(0, id));
    }
  }
  // The destroyed table's blocks stay in the manager's mapping reserve. More than two must be kept
  // for the next tables to take.
  const size_t kept = memory.MappingReserve().KeptCount();
  ASSERT_GT(kept, 2u);
  // One pass uses the first table's record size (100) and one uses a different size (36), so the
  // reserved blocks are taken both at the same slot layout and at a different one.
  for (const int32_t size : {100, 36}) {
    SCOPED_TRACE(::testing::Message() << "records of " << size << " bytes");
    TORVMemoryRecordManager records(size, 1000, memory);
    const auto record_of = [size](int32_t value) {
      std::vector<uint8_t> r(static_cast<size_t>(size));
      // Every byte is (value * 7 + i) % 0xA0, so always below 0xA0 and never kOld. For value 1,
      // byte 0 is 7 and byte 1 is 8.
      for (int32_t i = 0; i < size; ++i) r[static_cast<size_t>(i)] = static_cast<uint8_t>((value * 7 + i) % 0xA0);
      return r;
    };
    // A plain model of the live slots, updated by add and remove, against which every read is
    // checked.
    std::map<int32_t, int32_t> expected;  // slot -> value
    const auto add = [&](int32_t value) {
      TORVPageItemID id;
      ASSERT_TRUE(records.AddRecord(0, record_of(value).data(), id));
      expected[id.PageNo] = value;
    };
    const auto remove = [&](int32_t slot) {
      TORVPageItemID id{slot, 0};
      ASSERT_TRUE(records.DeleteRecord(0, id));
      expected.erase(slot);
    };
    // Filled, emptied (its blocks go back and come again), and filled again to less than
    // before; records deleted in the middle and at the end, slots at the end used again.
    for (int32_t i = 0; i < 30000; ++i) add(i);
    // Empty gives the blocks back and the next fill takes them again, so the refill runs over
    // memory this same table wrote before.
    records.Empty(0);
    expected.clear();
    for (int32_t i = 0; i < 25000; ++i) add(100000 + i);
    for (int32_t slot = 50; slot < 25000; slot += 11) remove(slot);
    // Removes the live slots at the very end, so the 30 additions that follow take freed end slots
    // again.
    for (int32_t slot = 24999; slot > 24900; --slot)
      if (expected.count(slot)) remove(slot);
    for (int32_t i = 0; i < 30; ++i) add(200000 + i);
    // expected is ordered by slot, so this is the lowest live slot.
    const int32_t update_slot = expected.begin()->first;
    expected[update_slot] = 300000;
    ASSERT_TRUE(records.UpdateRecord(0, record_of(300000).data(), TORVPageItemID{update_slot, 0}));
    // Fewer kept blocks than right after the first table proves this table really took the first
    // table's memory, so the kOld checks below are meaningful.
    EXPECT_LT(memory.MappingReserve().KeptCount(), kept) << "the first table's blocks are taken";

    std::vector<uint8_t> buffer(static_cast<size_t>(size));
    const auto read = [&](TORVGetRecordMode mode, int32_t slot, bool first, bool last) {
      // The buffer is set to 0xEE before each read. That byte is neither kOld nor below 0xA0, so a
      // read that left the buffer untouched could not pass the content check.
      std::fill(buffer.begin(), buffer.end(), uint8_t{0xEE});
      TORVNavigationInfo nav;
      nav.GetRecordMode = mode;
      nav.RecordID = {slot, 0};
      nav.FirstPosition = first;
      nav.LastPosition = last;
      nav.RecordBuffer = buffer.data();
      records.GetRecordBuffer(0, nav);
      // Reads that are not grrOK end a walk and are counted as missing, so their buffer is never
      // checked.
      if (nav.GetRecordResult != grrOK) return -1;
      EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kOld), 0) << "slot " << nav.RecordID.PageNo;
      EXPECT_TRUE(expected.count(nav.RecordID.PageNo)) << "slot " << nav.RecordID.PageNo;
      // The slot must be live in the model and hold exactly that record's bytes; no leftover from
      // an earlier fill may show.
      EXPECT_EQ(buffer, record_of(expected[nav.RecordID.PageNo])) << "slot " << nav.RecordID.PageNo;
      return nav.RecordID.PageNo;
    };
    std::vector<int32_t> forward, backward;
    // The walk starts from the first position with grmNext and then steps from each returned slot
    // until BOF, EOF or error.
    for (int32_t slot = read(grmNext, 0, true, false); slot >= 0; slot = read(grmNext, slot, false, false))
      forward.push_back(slot);
    // The backward walk starts from the last position. Reversed, it must visit the same slots in
    // the same order as the forward walk.
    for (int32_t slot = read(grmPrior, 0, false, true); slot >= 0; slot = read(grmPrior, slot, false, false))
      backward.push_back(slot);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward.size(), expected.size());
    EXPECT_EQ(forward, backward);
    int32_t found = 0;
    // grmCurrent is asked for at every slot up to 100 past the allocated ones. Only live slots may
    // answer, so deleted and never-written slots count nothing.
    for (int32_t slot = 0; slot < records.AllocatedRecordCount() + 100; ++slot) found += read(grmCurrent, slot, false, false) >= 0;
    EXPECT_EQ(found, static_cast<int32_t>(expected.size()));
    // The rollback image is checked byte by byte for kOld as well.
    const TORVMemoryRecordManager::TImage image = records.TakeImage();
    EXPECT_EQ(std::count(image.Records.begin(), image.Records.end(), kOld), 0) << "an image holds the table's records only";
  }
}

TEST(TORVMemoryRecordManager, NavigationAtTheEdges) {
  Store s;
  // With no records at all, a walk from the first position ends at once with EOF.
  EXPECT_EQ(s.Get(grmNext, 0, true).first, grrEOF) << "no records";
  for (int32_t i = 0; i < 10; ++i) s.Add(i);
  ASSERT_TRUE(s.Delete(0));
  ASSERT_TRUE(s.Delete(4));
  ASSERT_TRUE(s.Delete(9));
  // With slots 0, 4 and 9 deleted, the first record is slot 1 and the last is slot 8.
  EXPECT_EQ(s.Get(grmNext, 0, true), (std::pair{grrOK, 1}));
  EXPECT_EQ(s.Get(grmPrior, 0, false, true), (std::pair{grrOK, 8}));
  // The position flags override the slot: grmPrior from the first position gives BOF, and grmNext
  // from the last gives EOF.
  EXPECT_EQ(s.Get(grmPrior, 0, true).first, grrBOF);
  EXPECT_EQ(s.Get(grmNext, 0, false, true).first, grrEOF);
  // grmCurrent with the first-position flag names no record, so the result is an error rather than
  // slot 1.
  EXPECT_EQ(s.Get(grmCurrent, 0, true).first, grrError);
  EXPECT_EQ(s.Get(grmNext, 3), (std::pair{grrOK, 5}));
  EXPECT_EQ(s.Get(grmPrior, 5), (std::pair{grrOK, 3}));
  EXPECT_EQ(s.Get(grmNext, 8).first, grrEOF) << "from the last record";
  EXPECT_EQ(s.Get(grmPrior, 1).first, grrBOF) << "from the first record";
  EXPECT_EQ(s.Get(grmPrior, 0).first, grrBOF);
  EXPECT_EQ(s.Get(grmCurrent, 4).first, grrError) << "a deleted slot";
  // Stepping from a deleted slot still works: grmNext from slot 4 finds slot 5.
  EXPECT_EQ(s.Get(grmNext, 4), (std::pair{grrOK, 5})) << "from a deleted slot";
}

TEST(TORVMemoryRecordManager, RecordNumbersCountTheSlotsThatHoldRecords) {
  // The store grows by 8 slots, so the ten records occupy 16 allocated slots and the deletion map
  // ends on a byte boundary.
  Store s(8);
  for (int32_t i = 0; i < 10; ++i) s.Add(i);
  // GetTablePositionByRecordID is 1-based (slot 3 is position 4), while FindRecord takes a 0-based
  // rank and returns the slot holding it.
  EXPECT_EQ(s.records.GetTablePositionByRecordID(3), 4) << "before the first deletion: the slot + 1";
  EXPECT_EQ(s.records.FindRecord(3), 3);
  ASSERT_TRUE(s.Delete(3));
  // With slot 3 deleted, every rank from 3 up moves one slot right: rank 3 is slot 4, and slot 4
  // is at position 4.
  EXPECT_EQ(s.records.FindRecord(3), 4) << "record number 4 is slot 4";
  EXPECT_EQ(s.records.GetTablePositionByRecordID(4), 4);
  EXPECT_EQ(s.records.FindRecord(7), 8) << "rank 7, at a byte boundary";
  EXPECT_EQ(s.records.GetTablePositionByRecordID(8), 8);
  EXPECT_EQ(s.records.FindRecord(8), 9);
  // Nine records remain, so rank 9 and rank -1 find nothing.
  EXPECT_EQ(s.records.FindRecord(9), -1);
  EXPECT_EQ(s.records.FindRecord(-1), -1);
  EXPECT_EQ(s.records.GetTablePositionByRecordID(16), -1) << "beyond the allocated slots";

  // Many additions and deletions against a plain model of the slots.
  std::mt19937 rng(24);
  // live stays sorted by slot. New records always go past every live slot, whether into a fresh
  // end slot or a reused one, so live[r] is the slot of rank r.
  std::vector<int32_t> live;
  for (int32_t i = 0; i < 10; ++i)
    if (i != 3) live.push_back(i);
  for (int step = 0; step < 3000; ++step) {
    // Two steps in three add a record; the rest delete a random live one, and an empty model
    // always adds.
    if (live.empty() || rng() % 3 != 0) {
      live.push_back(s.Add(step).PageNo);
    } else {
      const size_t k = rng() % live.size();
      ASSERT_TRUE(s.Delete(live[k]));
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(k));
    }
    // The model is compared every 97 steps, checking each 7th rank in both directions.
    if (step % 97 != 0) continue;
    ASSERT_EQ(s.records.FRecordCount, static_cast<int64_t>(live.size()));
    for (size_t r = 0; r < live.size(); r += 7) {
      ASSERT_EQ(s.records.FindRecord(static_cast<int64_t>(r)), live[r]) << "step " << step;
      ASSERT_EQ(s.records.GetTablePositionByRecordID(live[r]), static_cast<int64_t>(r) + 1);
    }
  }
}

TEST(TORVMemoryRecordManager, ApproximateRecordNumbersRunFromFirstToLast) {
  Store s;
  for (int32_t i = 0; i < 100; ++i) s.Add(i);
  for (int32_t i = 0; i < 50; ++i) ASSERT_TRUE(s.Delete(i));
  // Slots 0..49 are deleted: slot 50 is record 1, slot 99 is record 50, and slot 75 is about
  // record 26.
  EXPECT_EQ(s.records.GetApproximateRecNo(0, TORVPageItemID{50, 0}), 1);
  EXPECT_EQ(s.records.GetApproximateRecNo(0, TORVPageItemID{99, 0}), 50);
  EXPECT_NEAR(s.records.GetApproximateRecNo(0, TORVPageItemID{75, 0}), 26, 1);
  // A deleted slot has no record number, so the answer is -1.
  EXPECT_EQ(s.records.GetApproximateRecNo(0, TORVPageItemID{10, 0}), -1);
  // A record size of 0 is refused in the constructor with code 10011.
  ExpectCode(10011, [] { TORVMemoryRecordManager m(0, 1000); });
}

// ---- Page store ---------------------------------------------------------------------------------

platform::TMemoryStream Saved(TORVMemoryPageManager& pages) {
  // Saves the whole page store into a fresh memory stream, so two saves can be compared byte for
  // byte.
  platform::TMemoryStream s;
  pages.SaveToStream(s);
  return s;
}

// A memory table with an index over a text field: several index pages, some given back.
struct IndexedFixture : MemoryTableFixture {
  // Two fields and two indexes over them. The flags given to ByID are used as they stand; the
  // transaction test relies on ByID rejecting duplicate keys.
  IndexedFixture() {
    TORVFieldDefs f;
    AddField(f, "ID", aftInteger);
    AddField(f, "NAME", aftString, 40);
    TORVIndexDefs i;
    AddIndexDef(i, "ByName", {"NAME"});
    AddIndexDef(i, "ByID", {"ID"}, true, true);
    Create(f, i);
  }
  void Insert(int64_t id) {
    cursor->BeginInsert();
    cursor->Set("ID", id);
    // 7919 % 1000 is 919, so names do not follow ID order: id 1 is "name 919" and id 2 is "name
    // 838". This spreads ByName over several pages.
    cursor->SetText("NAME", "name " + std::to_string(id * 7919 % 1000));
    cursor->InternalPost(true);
    ASSERT_EQ(cursor->FErrorCode, 0) << cursor->FErrorMessage;
  }
};

TEST(TORVMemoryPageManager, SavedAndLoadedToTheSameBytes) {
  IndexedFixture fx;
  for (int64_t id = 0; id < 600; ++id) fx.Insert(id);
  // Dropping ByName gives its pages back, so the allocation map has free bits below the last
  // allocated page.
  fx.cursor->DeleteIndex("ByName");
  TORVMemoryPageManager& pages = fx.Table().Pages();
  ASSERT_GT(pages.AllocatedPageMap().BitCount(), pages.GetPageCount()) << "some pages were given back";
  const std::vector<uint8_t> first = Saved(pages).TakeBytes();
  ASSERT_GE(first.size(), 20u);
  // The saved header is checked field by field: allocated count, last allocated page number, two
  // fixed values, the page size 4096, a zero and the page count.
  EXPECT_EQ(LoadLE32(first.data()), static_cast<uint32_t>(pages.AllocatedPageCount()));
  EXPECT_EQ(LoadLE32(first.data() + 4), static_cast<uint32_t>(pages.LastAllocatedPageNo()));
  EXPECT_EQ(LoadLE32(first.data() + 8), 50u);
  EXPECT_EQ(LoadLE16(first.data() + 12), 4096);
  EXPECT_EQ(LoadLE16(first.data() + 14), 0);
  EXPECT_EQ(LoadLE32(first.data() + 16), static_cast<uint32_t>(pages.GetPageCount()));

  TORVMemoryPageManager loaded;
  platform::TMemoryStream in(first);
  loaded.LoadFromStream(in);
  // A loaded store must save to exactly the bytes it was loaded from.
  EXPECT_EQ(Saved(loaded).TakeBytes(), first);
  EXPECT_EQ(loaded.GetPageCount(), pages.GetPageCount());
  for (int32_t n = 0; n <= pages.LastAllocatedPageNo(); ++n) {
    ASSERT_EQ(loaded.IsPageAllocated(n), pages.IsPageAllocated(n)) << n;
    if (pages.IsPageAllocated(n)) {
      ASSERT_EQ(std::memcmp(loaded.PageBuffer(n), pages.PageBuffer(n), 4096), 0) << n;
    }
  }
  // A loaded store hands out the pages given back before new ones.
  TORVPage page(&loaded);
  int32_t free_no = -1;
  // Finds the lowest free bit in the loaded map. The next added page must take that number, which
  // shows the free map survived the round trip.
  ASSERT_TRUE(loaded.AllocatedPageMap().FindBit(false, free_no));
  loaded.InternalAddPage(page);
  EXPECT_EQ(page.FPageNo, free_no);

  // Damaged streams are refused before anything is taken over.
  for (size_t cut : {size_t{3}, size_t{19}, size_t{40}, first.size() - 1}) {
    TORVMemoryPageManager target;
    platform::TMemoryStream short_stream(std::vector<uint8_t>(first.begin(), first.begin() + static_cast<long>(cut)));
    EXPECT_THROW(target.LoadFromStream(short_stream), EORVException) << cut;
    EXPECT_EQ(target.GetPageCount(), 0);
  }
  std::vector<uint8_t> wrong = first;
  // Adding one to the page count at offset 16 makes the count disagree with the map, which is
  // refused with code 10375.
  StoreLE32(wrong.data() + 16, LoadLE32(wrong.data() + 16) + 1);  // the page count disagrees with the map
  platform::TMemoryStream wrong_stream(wrong);
  TORVMemoryPageManager target;
  ExpectCode(10375, [&] { target.LoadFromStream(wrong_stream); });
  // After the refused load, the target holds no page 3, and reading it raises code 10392.
  ExpectCode(10392, [&] {
    TORVPage p(&target);
    p.FPageNo = 3;
    target.InternalReadPage(p);
  });
}

// A store of more pages than a page cache of fixed size would hold, each read again and
// again while two sessions change, give back and hand out pages again: every read gives what
// was last committed, never a copy the cache kept from before.
TEST(TORVMemoryPageManager, ReadsGiveTheCommittedPagesThroughChangesAndReuse) {
  TORVMemoryPageManager pages;
  constexpr int32_t kSession = 1, kOther = 2;
  // Fills a whole new page with one byte value and releases it, returning the page's number.
  const auto add = [&](uint8_t value) {
    TORVPage* p = pages.AddPage(kSession, ptTableIndex);
    std::memset(p->GetPageData(), value, static_cast<size_t>(p->GetPageDataSize()));
    const int32_t no = p->FPageNo;
    pages.PutPage(p);
    return no;
  };
  // Overwrites a page for a session and marks it dirty, so the change goes in when that session's
  // changes are applied.
  const auto change = [&](int32_t session, int32_t no, uint8_t value) {
    TORVPage* p = pages.GetPage(session, no, ptTableIndex, true);
    std::memset(p->GetPageData(), value, static_cast<size_t>(p->GetPageDataSize()));
    p->FIsDirty = true;
    pages.PutPage(p);
  };
  // Returns the page's byte only if every byte of the page equals it, otherwise -1, so a page
  // mixing old and new content never matches the model.
  const auto read = [&](int32_t session, int32_t no) {
    TORVPage* p = pages.GetPage(session, no, ptTableIndex, true);
    const uint8_t* d = p->GetPageData();
    const bool whole = std::all_of(d, d + p->GetPageDataSize(), [&](uint8_t b) { return b == d[0]; });
    const int value = whole ? d[0] : -1;
    pages.PutPage(p);
    return value;
  };
  std::map<int32_t, uint8_t> model;
  // 3000 pages with values i % 251, so neighbouring pages differ and a page shown in place of
  // another is caught.
  for (int32_t i = 0; i < 3000; ++i) {
    const auto value = static_cast<uint8_t>(i % 251);
    model[add(value)] = value;
  }
  pages.ApplyChanges(kSession);
  const auto check_all = [&](int32_t session) {
    for (const auto& [no, value] : model) ASSERT_EQ(read(session, no), value) << no;
  };
  check_all(kSession);
  check_all(kOther);
  // Changes committed by one session and by another, each seen by both.
  for (auto& [no, value] : model)
    if (no % 3 == 0) change(kSession, no, value = static_cast<uint8_t>(value + 1));
  pages.ApplyChanges(kSession);
  check_all(kOther);
  for (auto& [no, value] : model)
    if (no % 3 == 1) change(kOther, no, value = static_cast<uint8_t>(value + 7));
  pages.ApplyChanges(kOther);
  check_all(kSession);
  // Numbers given back and handed out again start with their new content.
  for (auto it = model.begin(); it != model.end();) {
    if (it->first % 5 == 0) {
      pages.RemovePage(kSession, it->first);
      it = model.erase(it);
    } else {
      ++it;
    }
  }
  pages.ApplyChanges(kSession);
  // New pages may take the numbers given back; the model then records their new content, 200, in
  // place of the old.
  for (int i = 0; i < 400; ++i) model[add(200)] = 200;
  pages.ApplyChanges(kSession);
  check_all(kSession);
  check_all(kOther);
  // PageBuffer is read directly as well as through GetPage, so the stored bytes agree with what
  // the sessions read.
  for (const auto& [no, value] : model) ASSERT_EQ(pages.PageBuffer(no)[0], value) << no;
}

// ---- Tables ---------------------------------------------------------------------------------------

TEST(TORVMemoryTableData, ABitmapCoversTheLastSlotAfterAMiddleDeletion) {
  IndexedFixture fx;
  for (int64_t id = 0; id < 20; ++id) fx.Insert(id);
  TestCursor& c = *fx.cursor;
  TORVMemoryTableData& t = fx.Table();
  // The bitmap is built with the cursor at its first position and read back from the cursor.
  const auto build = [&] {
    c.InternalFirst();
    t.BuildCursorRecordBitmap(&c);
    return c.FRecordBitmap.get();
  };
  TORVRecordBitmap* bitmap = build();
  EXPECT_EQ(bitmap->GetRecordCount(), 20);
  EXPECT_EQ(t.GetBitmapRecordCount(0), 20);
  // Positions the cursor on slot 5 and reads it, so InternalDelete removes that record.
  c.CurrentRecordID = {5, 0};
  c.FirstPosition = false;
  ASSERT_EQ(c.GetRecordBuffer(grmCurrent), grrOK);
  c.InternalDelete();
  ASSERT_EQ(c.FErrorCode, 0);
  // GetBitmapRecordCount is the last slot + 1, so after deleting slot 5 of slots 0..19 it stays
  // 20.
  EXPECT_EQ(t.GetBitmapRecordCount(0), 20) << "the last slot + 1, not the record count";
  bitmap = build();
  EXPECT_EQ(bitmap->GetRecordCount(), 19);
  EXPECT_FALSE(bitmap->IsRecordVisible(TORVPageItemID{5, 0}));
  EXPECT_TRUE(bitmap->IsRecordVisible(TORVPageItemID{19, 0}));
  // Record numbers are 1-based: without slot 5, record 19 is slot 19, the last one.
  EXPECT_EQ(bitmap->GetRecordIDByRecNo(19).PageNo, 19);
}

TEST(TORVMemoryTableData, ATransactionRollsBackRowsAndIndexesAndCommitsForGood) {
  IndexedFixture fx;
  for (int64_t id = 0; id < 20; ++id) fx.Insert(id);
  // Reads every ID in the named index's order, then switches back to no index so later reads use
  // slot order.
  const auto in_order = [&](const char* index) {
    fx.cursor->SetIndexName(index);
    std::vector<std::optional<int64_t>> ids = fx.cursor->Column("ID");
    fx.cursor->SetIndexName("");
    return ids;
  };
  const std::vector<std::optional<int64_t>> by_name = in_order("ByName"), by_id = in_order("ByID");
  ASSERT_EQ(by_id.size(), 20u);

  fx.session.StartTransaction();
  // Past the first growth of the slots, and the records before it changed and deleted.
  for (int64_t id = 20; id < 1500; ++id) fx.Insert(id);
  // The first grmNext after InternalFirst lands on the first record, which is then edited; the
  // next one is deleted.
  fx.cursor->InternalFirst();
  ASSERT_EQ(fx.cursor->GetRecordBuffer(grmNext), grrOK);
  fx.cursor->BeginEdit();
  fx.cursor->Set("ID", 5000);
  fx.cursor->InternalPost(false);
  ASSERT_EQ(fx.cursor->FErrorCode, 0) << fx.cursor->FErrorMessage;
  ASSERT_EQ(fx.cursor->GetRecordBuffer(grmNext), grrOK);
  fx.cursor->InternalDelete();
  ASSERT_EQ(fx.cursor->FErrorCode, 0);
  // Changes are applied at once: nothing waits in the page store for a commit.
  const TORVSessionPageInfo* info = fx.Table().Pages().SessionInfo(0);
  EXPECT_TRUE(!info || info->DirtyPages->Count() == 0);
  // 20 + 1480 inserted, minus 1 deleted, gives 1499.
  EXPECT_EQ(fx.cursor->GetRecordCount(), 1499);
  fx.session.Rollback();

  EXPECT_FALSE(fx.Table().HoldsTransactionImage());
  EXPECT_EQ(fx.cursor->GetRecordCount(), 20);
  EXPECT_EQ(in_order("ByName"), by_name);
  EXPECT_EQ(in_order("ByID"), by_id);
  // The unique index no longer holds the rolled-back keys.
  fx.Insert(20);
  fx.Insert(5000);

  fx.session.StartTransaction();
  fx.Insert(21);
  fx.session.Commit(false);
  EXPECT_FALSE(fx.Table().HoldsTransactionImage());
  // 20 records, plus 20 and 5000 inserted after the rollback, plus 21 committed, gives 23.
  EXPECT_EQ(fx.cursor->GetRecordCount(), 23);
  // A rollback without changes since the commit gives nothing back.
  fx.session.StartTransaction();
  fx.session.Rollback();
  EXPECT_EQ(fx.cursor->GetRecordCount(), 23);
  EXPECT_EQ(in_order("ByID").size(), 23u);
}

TEST(TORVMemoryTableData, DefinitionsAreCheckedBeforeAnythingIsMade) {
  MemoryTableFixture fx;
  TORVFieldDefs f;
  AddField(f, "ID", aftInteger);
  TORVConstraintDefs constraints;
  // A unique constraint's type is changed to FK, a definition CreateTable must refuse with code
  // 30040 before it makes a record manager.
  constraints.AddUnique()->IndexName = "X";
  constraints.GetDef(0)->ConstraintType = ctFK;
  TestCursor creator(fx.session, "T");
  TORVTableData* t = fx.db.FindOrCreateTableData(&creator);
  TORVIndexDefs no_indexes;
  ExpectCode(30040, [&] { t->CreateTable(&creator, f, no_indexes, constraints); });
  EXPECT_EQ(t->FRecordManager, nullptr);
  TORVFieldDefs no_fields;
  TORVConstraintDefs no_constraints;
  // A table with no fields is refused with code 10025.
  ExpectCode(10025, [&] { t->CreateTable(&creator, no_fields, no_indexes, no_constraints); });
  EXPECT_EQ(fx.db.FDatabaseName, "MEMORY");
  EXPECT_EQ(fx.session.FSessionID, 0);
  const int32_t id = fx.db.GetNewObjectId();
  // Object ids are handed out one after another.
  EXPECT_EQ(fx.db.GetNewObjectId(), id + 1);
}

// A temporary index serves the cursors that have the table open. The memory table outlives them,
// and the index goes with the last of them, its pages given back, as it goes with the table
// object of a file; the table's own indexes stay.
TEST(TORVMemoryTableData, TemporaryIndexesGoWithTheLastCursor) {
  IndexedFixture fx;
  for (int64_t id = 0; id < 600; ++id) fx.Insert(id);
  TORVMemoryTableData& t = fx.Table();
  const TORVIndexDefs& defs = t.FIndexManager->FIndexDefs;
  const int32_t pages = t.Pages().GetPageCount();
  // An index over NAME descending and ID ascending that the table does not define. created must be
  // true, so the call really makes it.
  const auto temporary_index = [](TestCursor& c) {
    bool created = false;
    const std::string name = c.FindOrCreateIndex({"NAME", "ID"}, {"DESC", "ASC"}, {"CASE", "CASE"}, created);
    EXPECT_TRUE(created);
    return name;
  };

  std::unique_ptr<TestCursor> other = fx.Open(fx.session);
  const std::string name = temporary_index(*other);
  EXPECT_EQ(defs.GetCount(), 3);
  // The temporary index took new pages, which must all come back when it goes.
  EXPECT_GT(t.Pages().GetPageCount(), pages);
  other.reset();
  ASSERT_EQ(defs.GetCount(), 3) << "the fixture's cursor has the table open still";
  fx.cursor->SetIndexName(name);
  EXPECT_EQ(fx.cursor->Column("ID").size(), 600u);

  // Closing the last cursor drops the temporary index; the table's two own indexes stay in their
  // order.
  fx.cursor.reset();
  ASSERT_EQ(defs.GetCount(), 2);
  EXPECT_EQ(defs.GetDef(0)->Name, "ByName");
  EXPECT_EQ(defs.GetDef(1)->Name, "ByID");
  EXPECT_EQ(t.Pages().GetPageCount(), pages) << "the temporary index's pages are given back";

  fx.cursor = fx.Open(fx.session);
  fx.Insert(600);
  // Once the table is opened again, the same columns give a newly made index under another name.
  EXPECT_NE(temporary_index(*fx.cursor), name) << "made anew";
  fx.cursor->SetIndexName("ByID");
  EXPECT_EQ(fx.cursor->Column("ID").size(), 601u);
}

// ---- BLOB blocks ----------------------------------------------------------------------------------

std::vector<uint8_t> SampleBlob(size_t size) {
  std::vector<uint8_t> data(size);
  std::mt19937 rng(7);
  // Positions where i % 251 is below 200 repeat the letters a..g, and the rest are random. The
  // data compresses, and the fixed seed gives the same bytes for the same size on every call.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i % 251 < 200 ? 'a' + i % 7 : rng());
  return data;
}

// ID, a zlib-compressed BLOB DATA and a plain BLOB NOTE.
struct BlobFixture : MemoryTableFixture {
  BlobFixture() {
    TORVFieldDefs f;
    AddField(f, "ID", aftInteger);
    TORVFieldDef* data = AddField(f, "DATA", aftBlob);
    // DATA is zlib-compressed at level 6 in 65536-byte blocks; NOTE is left at its defaults.
    data->BLOBCompressionAlgorithm = acaZLIB;
    data->BLOBCompressionMode = 6;
    data->BLOBBlockSize = 65536;
    AddField(f, "NOTE", aftMemo);
    Create(f);
  }
  void Insert(int64_t id, const std::vector<uint8_t>& data) {
    cursor->BeginInsert();
    cursor->Set("ID", id);
    cursor->SetBlob("DATA", data);
    cursor->InternalPost(true);
    ASSERT_EQ(cursor->FErrorCode, 0);
  }
  // Scans from the first record and leaves the cursor on the record with the given ID. It fails
  // the test if no record has that ID.
  void GoTo(TestCursor& c, int64_t id) {
    c.InternalFirst();
    while (c.GetRecordBuffer(grmNext) == grrOK)
      if (c.GetInt("ID") == id) return;
    FAIL() << "no record " << id;
  }
  void Update(TestCursor& c, int64_t id, const std::vector<uint8_t>& data) {
    GoTo(c, id);
    c.BeginEdit();
    c.SetBlob("DATA", data);
    c.InternalPost(false);
    ASSERT_EQ(c.FErrorCode, 0);
  }
};

TEST(TORVMemoryTableData, ADumpedBLOBBlockIsReadByAnIndependentReader) {
  BlobFixture fx;
  const std::vector<uint8_t> original = SampleBlob(300000);
  fx.Insert(1, original);
  fx.GoTo(*fx.cursor, 1);
  EXPECT_EQ(fx.cursor->GetBlob("DATA"), original);
  // Takes the stored bytes of field 1 (DATA) of the current record as held in memory.
  const std::vector<uint8_t> block = fx.Table().BLOBBlockBytes(fx.cursor->FCurrentRecordBuffer, 1);
  ASSERT_GT(block.size(), 12u);
  // 300000 bytes in 65536-byte blocks take five, since four hold only 262144. The uncompressed
  // size follows at offset 4.
  EXPECT_EQ(LoadLE32(block.data()), 5u) << "65536-byte blocks";
  EXPECT_EQ(LoadLE64(block.data() + 4), 300000u);

  const std::filesystem::path dir = std::filesystem::path(QUIRVEL_TEST_OUTPUT);
  std::filesystem::create_directories(dir);
  const auto block_file = dir / "memory_blob_block.bin";
  const auto original_file = dir / "memory_blob_original.bin";
  std::ofstream(block_file, std::ios::binary).write(reinterpret_cast<const char*>(block.data()),
                                                    static_cast<std::streamsize>(block.size()));
  std::ofstream(original_file, std::ios::binary).write(reinterpret_cast<const char*>(original.data()),
                                                       static_cast<std::streamsize>(original.size()));
  // The script reads the dumped block on its own and compares it with the original. Its stderr
  // goes into the same pipe, so any error text appears in the failure message.
  const std::string command = "python3 " + std::string(QUIRVEL_TEST_DATA) + "/read_memory_blob_block.py " +
                              block_file.string() + " " + original_file.string() + " 2>&1";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  // A nonzero exit status fails the test, and the first line it printed is shown with the failure.
  EXPECT_EQ(::pclose(p), 0) << line;
  ASSERT_TRUE(got);
  EXPECT_NE(std::string(line).find(" same"), std::string::npos) << line;
}

TEST(TORVMemoryTableData, BLOBBlocksLiveAsLongAsAStoredRecordRefersToThem) {
  BlobFixture fx;
  TestCursor& c = *fx.cursor;
  TORVMemoryTableData& t = fx.Table();
  const std::vector<uint8_t> first = SampleBlob(1000), second = SampleBlob(2000), third = SampleBlob(3000);
  fx.Insert(1, first);
  fx.Insert(2, second);
  EXPECT_EQ(t.BLOBBlockCount(), 2);

  // A cancelled edit: the stored record keeps its value, the block written for it goes.
  fx.GoTo(c, 1);
  c.BeginEdit();
  c.SetBlob("DATA", third);
  // SetBlob stores a new block at once, before the post, so the count rises to three.
  EXPECT_EQ(t.BLOBBlockCount(), 3);
  c.InternalCancel(false);
  EXPECT_EQ(t.BLOBBlockCount(), 2);
  fx.GoTo(c, 1);
  EXPECT_EQ(c.GetBlob("DATA"), first);

  // A value written twice before the post: the first of them goes at once.
  c.BeginEdit();
  c.SetBlob("DATA", third);
  c.SetBlob("DATA", second);
  EXPECT_EQ(t.BLOBBlockCount(), 3);
  c.InternalPost(false);
  ASSERT_EQ(c.FErrorCode, 0);
  EXPECT_EQ(t.BLOBBlockCount(), 2) << "the old value went with the update";
  EXPECT_EQ(c.GetBlob("DATA"), second);

  // Another cursor still holding the old value in its buffer gets an error, not freed memory.
  auto other = fx.Open(fx.session);
  fx.GoTo(*other, 2);
  fx.Update(c, 2, third);
  ExpectCode(10112, [&] { other->GetBlob("DATA"); });

  // An empty value makes the field NULL; a NULL field reads as an empty stream.
  fx.Update(c, 2, {});
  EXPECT_EQ(c.GetBlob("DATA"), std::vector<uint8_t>{});
  EXPECT_EQ(c.GetBlob("NOTE"), std::vector<uint8_t>{});
  // Record 2's field is NULL and holds no block, so only record 1's block remains.
  EXPECT_EQ(t.BLOBBlockCount(), 1);

  // A cancelled insert leaves nothing behind either.
  c.BeginInsert();
  c.Set("ID", 3);
  c.SetBlob("DATA", first);
  c.SetBlob("NOTE", second);
  // Both new values of the insert, DATA and NOTE, hold blocks until the cancel frees them.
  EXPECT_EQ(t.BLOBBlockCount(), 3);
  c.InternalCancel(true);
  EXPECT_EQ(t.BLOBBlockCount(), 1);

  c.EmptyTable();
  EXPECT_EQ(t.BLOBBlockCount(), 0) << "emptying frees every stored block";
}

TEST(TORVMemoryTableData, ADeleteRefusedAfterAnotherCursorsDeleteFreesNothing) {
  BlobFixture fx;
  fx.Insert(1, SampleBlob(5000));
  fx.Insert(2, SampleBlob(6000));
  TORVMemoryTableData& t = fx.Table();
  auto a = fx.Open(fx.session);
  auto b = fx.Open(fx.session);
  fx.GoTo(*a, 1);
  fx.GoTo(*b, 1);
  // b deletes record 1 and its block goes; a still points at the same record.
  b->InternalDelete();
  ASSERT_EQ(b->FErrorCode, 0);
  EXPECT_EQ(t.BLOBBlockCount(), 1);
  // a's delete is refused, and no block may be freed for it, since record 2's block is the only
  // one left.
  EXPECT_FALSE(t.DeleteRecord(a.get())) << "the store refuses: the record is gone";
  EXPECT_EQ(t.BLOBBlockCount(), 1);
  EXPECT_EQ(a->GetRecordCount(), 1);
  a->InternalFirst();
  ASSERT_EQ(a->GetRecordBuffer(grmNext), grrOK);
  // SampleBlob is fixed-seeded, so calling it again gives the bytes stored for record 2.
  EXPECT_EQ(a->GetBlob("DATA"), SampleBlob(6000));
}

TEST(TORVMemoryTableData, DirectBLOBDataMovesTheStoredForm) {
  BlobFixture fx;
  const std::vector<uint8_t> data = SampleBlob(200000);
  fx.Insert(1, data);
  TestCursor& c = *fx.cursor;
  fx.GoTo(c, 1);
  TORVMemoryTableData& t = fx.Table();
  TORVPartialTemporaryBLOBDescriptor descriptor;
  void* stored = nullptr;
  // Gives the stored, compressed form of field 1 and its descriptor, without decompressing it.
  t.GetDirectBlobData(&c, 1, c.FCurrentRecordBuffer, descriptor, stored);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(descriptor.UncompressedSize, 200000);
  // 200000 bytes in 65536-byte blocks take four, since three hold only 196608.
  EXPECT_EQ(descriptor.NumBlocks, 4);
  c.BeginInsert();
  c.Set("ID", 2);
  // The stored form is set into the new record's buffer before the post, so record 2 gets the same
  // value without compressing it again.
  t.SetDirectBlobData(&c, 1, c.FCurrentRecordBuffer, descriptor, stored);
  c.InternalPost(true);
  ASSERT_EQ(c.FErrorCode, 0);
  // Frees the form that was taken and clears the pointer.
  t.FreeDirectBlobData(&c, 1, nullptr, descriptor, stored);
  EXPECT_EQ(stored, nullptr);
  fx.GoTo(c, 2);
  EXPECT_EQ(c.GetBlob("DATA"), data);
  t.GetDirectBlobData(&c, 2, c.FCurrentRecordBuffer, descriptor, stored);
  EXPECT_EQ(stored, nullptr) << "a NULL field lends nothing";
  EXPECT_EQ(descriptor.CompressedSize, 0);
}

}  // namespace
}  // namespace orv
