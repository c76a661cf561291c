/*
 * Checks a B-tree record index against doubles of its table and page store, chiefly by comparing
 * the order it walks in with the order of a std::set model. TableDouble holds the field
 * definitions K and S, the stored records by id and a PageStoreDouble for the tree pages, and
 * CursorDouble hands one record to the index for each insert, delete or update. Fixture and
 * ScanFixture build an index, apply the creating session's page changes, and only then read and
 * change it in session 1. An update is made in two calls, one before and one after the new record
 * is stored in the table. The tests also cover record numbers, bitmap numbers, ranged scans,
 * closest-record steps, distinct runs, damaged leaf links and calls made without a tree.
 */
#include "dbengine/storage/orv_btree_record_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/storage/tests/expect_code.h"
#include "dbengine/storage/tests/page_store_double.h"

namespace orv {
namespace {

using testing::PageStoreDouble;
using Record = std::vector<uint8_t>;
using Id = std::pair<int32_t, uint16_t>;

// ModelKey compares Id pairs page first, then item, as its last tie-breaker, and this conversion
// keeps that same field order.
TORVPageItemID ToId(Id id) { return {id.first, id.second}; }

class CursorDouble : public IORVIndexCursor {
 public:
  CursorDouble(int32_t session, Id id, const Record* current, const Record* edit = nullptr)
      : session_(session), id_(id), current_(current), edit_(edit) {}
  int32_t GetSessionID() const override { return session_; }
  std::string GetTableName() const override { return "T"; }
  const void* GetCurrentRecordBuffer() const override { return current_->data(); }
  // There is no edit buffer for inserts and deletes, so null is returned then.
  const void* GetEditRecordBuffer() const override { return edit_ ? edit_->data() : nullptr; }
  TORVPageItemID GetCurrentRecordID() const override { return ToId(id_); }

 private:
  int32_t session_;
  Id id_;
  const Record* current_;
  const Record* edit_;
};

// The table as the index sees it: field definitions K (Int32) and S (String 10), stored
// records by id and the pages of its trees.
class TableDouble : public IORVIndexManager, public IORVKeyTable {
 public:
  // K is added first, so defs[0] is K and defs[1] is S, which Make relies on. The offset
  // recalculation must follow both additions so that MemoryOffset is set before any record is
  // built.
  explicit TableDouble(uint16_t page_size) : pages(page_size, 0) {
    auto* k = defs.AddCreated();
    k->Name = "K";
    k->SetFieldDefDataType(aftInteger, 0);
    auto* s = defs.AddCreated();
    s->Name = "S";
    s->SetFieldDefDataType(aftString, 10);
    defs.RecalcFieldOffsets();
  }

  TORVPageManager* GetPageManager(const TORVIndex&) override { return &pages; }
  IORVKeyTable* GetTableData() override { return this; }
  // Visits every stored record in Id order, each through a fresh cursor in the caller's session.
  // The create and rebuild tests rely on it to fill the tree from the records.
  void ForEachTableRecord(int32_t SessionID, const std::string& TableName,
                          const std::function<void(IORVIndexCursor&)>& Visit, bool) override {
    EXPECT_EQ(TableName, "T");
    for (const auto& [id, record] : records) {
      CursorDouble c(SessionID, id, &record);
      Visit(c);
    }
  }
  bool HasFieldDefs() const override { return true; }
  bool FindKeyField(std::string_view FieldName, TORVKeyFieldInfo& Info) const override {
    return GetKeyFieldInfo(defs, FieldName, Info);
  }
  int32_t GetMemoryRecordBufferSize() const override { return defs.GetMemoryRecordBufferSize(); }
  // Copies the stored record for RecordID into the caller's buffer, which must hold at least a
  // full record. Any mode but grmCurrent, or an unknown id, gives grrError, so the index can fetch
  // only by exact id through this double.
  void GetRecordBuffer(int32_t, TORVNavigationInfo& NavigationInfo) override {
    auto it = records.find({NavigationInfo.RecordID.PageNo, NavigationInfo.RecordID.PageItemNo});
    if (it == records.end() || NavigationInfo.GetRecordMode != grmCurrent) {
      NavigationInfo.GetRecordResult = grrError;
      return;
    }
    std::memcpy(NavigationInfo.RecordBuffer, it->second.data(), it->second.size());
    NavigationInfo.GetRecordResult = grrOK;
  }

  // The record starts zero-filled, so a string shorter than S's area is followed by zero bytes. A
  // missing string sets the null flag of field 1 (S) instead of writing S.
  Record Make(int32_t k, std::optional<std::string> s) const {
    Record r(static_cast<size_t>(defs.GetMemoryRecordBufferSize()), 0);
    StoreLE32(r.data() + defs[0]->MemoryOffset, static_cast<uint32_t>(k));
    if (s)
      std::memcpy(r.data() + defs[1]->MemoryOffset, s->data(), s->size());
    else
      SetNullFlag(true, 1, r.data());
    return r;
  }

  PageStoreDouble pages;
  TORVFieldDefs defs;
  // The tests keep this map in step with the index themselves; the index never changes it.
  std::map<Id, Record> records;
};

// An index on (S cut to 3 bytes in its keys, K descending), optionally unique.
struct Fixture {
  // ObjectID 77 is the id BitmapDouble expects. With MaxIndexedSize 3 the stored keys of "abcdef"
  // and "abcdefg" are equal although the full strings differ.
  explicit Fixture(uint16_t page_size = 256, bool unique = false) : table(page_size), index(&table) {
    def.ObjectID = 77;
    def.Unique = unique;
    def.AssignByNames({"S", "K"}, {"ASC", "DESC"}, {"CASE", "CASE"});
    def.Columns(0).MaxIndexedSize = 3;
  }
  // A new tree is made by the system session; the tests read it in session 1.
  void Create() {
    index.CreateIndex(nullptr, def);
    table.pages.ApplyChanges(SYSTEM_SESSION_ID);
  }
  // Overwrites any record of the same id but adds a new entry without removing an old one, so
  // callers insert each id once (the random test skips ids already in the model).
  void Insert(Id id, int32_t k, std::optional<std::string> s) {
    table.records[id] = table.Make(k, s);
    CursorDouble c(1, id, &table.records[id]);
    index.InsertRecord(c);
  }
  // Steps from the first (forward) or last entry with grmNext or grmPrior until a result other
  // than grrOK, collecting ids and checking that every returned buffer equals the stored record.
  // One cache serves all steps when use_cache is set. An empty table gets a 1-byte buffer, into
  // which no record is copied.
  std::vector<Id> Walk(bool forward, bool use_cache) {
    std::vector<Id> out;
    Record buffer(table.records.empty() ? 1 : table.records.begin()->second.size());
    TORVNavigationInfo ni;
    ni.GetRecordMode = forward ? grmNext : grmPrior;
    ni.FirstPosition = forward;
    ni.LastPosition = !forward;
    ni.RecordBuffer = buffer.data();
    TORVIndexPositionCache cache;
    for (;;) {
      index.GetRecordBuffer(1, ni, use_cache ? &cache : nullptr, 5);
      if (ni.GetRecordResult != grrOK) {
        if (out.empty()) {
          EXPECT_EQ(ni.GetRecordResult, grrError) << "an empty index has no first or last entry";
        } else {
          EXPECT_EQ(ni.GetRecordResult, forward ? grrEOF : grrBOF);
          // A forward walk must end with LastPosition set and a backward walk with it cleared.
          EXPECT_EQ(ni.LastPosition, forward);
        }
        break;
      }
      out.emplace_back(ni.RecordID.PageNo, ni.RecordID.PageItemNo);
      EXPECT_EQ(buffer, table.records.at(out.back()));
    }
    return out;
  }

  TableDouble table;
  TORVBTreeRecordIndex index;
  TORVIndexDef def;
};

// The order the index must keep: S ascending (byte order equals the collation for the
// letters used), K descending, then the record id.
struct ModelKey {
  // std::optional orders nullopt before every value, so a null S comes before even an empty one.
  std::optional<std::string> s;  // NULL sorts first
  int32_t k;
  Id id;
  bool operator<(const ModelKey& o) const {
    // K is negated in int64_t so that larger K comes first and negating INT32_MIN cannot overflow;
    // the id breaks ties.
    return std::tuple(s, -static_cast<int64_t>(k), id) < std::tuple(o.s, -static_cast<int64_t>(o.k), o.id);
  }
};

// Ids are unique, so no two keys collapse in the set, and the result has one id per model entry,
// in the order the index must walk.
std::vector<Id> ModelOrder(const std::map<Id, std::pair<int32_t, std::optional<std::string>>>& model) {
  std::set<ModelKey> keys;
  for (const auto& [id, v] : model) keys.insert({v.second, v.first, id});
  std::vector<Id> out;
  for (const auto& k : keys) out.push_back(k.id);
  return out;
}

// Eight rounds of 120 steps: actions 0 to 5 insert (and every step inserts while the model has
// fewer than 5 entries), 6 and 7 delete, 8 and 9 update. Each round ends by checking both walk
// directions, record numbers and bitmap numbers.
TEST(TORVBTreeRecordIndex, RandomChangesKeepTheModelOrder) {
  Fixture f;
  f.Create();
  EXPECT_NE(f.def.RootPageNo, -1);
  // A fixed seed makes every run take the same steps.
  std::mt19937 rng(20261211);
  std::map<Id, std::pair<int32_t, std::optional<std::string>>> model;
  // A null S comes 1 time in 8; otherwise S has 0 to 5 letters from a to c. Many strings therefore
  // share their kept 3-byte key and differ only beyond it, yet the walk must still match
  // full-string order.
  auto random_s = [&]() -> std::optional<std::string> {
    if (rng() % 8 == 0) return std::nullopt;
    std::string s(rng() % 6, 'a');
    for (char& c : s) c = static_cast<char>('a' + rng() % 3);
    return s;
  };
  // next_page never changes, so page numbers run from -3 to 36.
  int32_t next_page = -3;  // negative page numbers order before positive ones in record ids
  for (int round = 0; round < 8; ++round) {
    for (int step = 0; step < 120; ++step) {
      const unsigned action = rng() % 10;
      if (action < 6 || model.size() < 5) {
        // rng() % 70000 can exceed 65535, and the cast wraps it, e.g. 66000 becomes 464.
        const Id id{next_page + static_cast<int32_t>(rng() % 40), static_cast<uint16_t>(rng() % 70000)};
        if (model.count(id)) continue;
        // K lies between -10 and 10.
        const int32_t k = static_cast<int32_t>(rng() % 21) - 10;
        const std::optional<std::string> s = random_s();
        f.Insert(id, k, s);
        model[id] = {k, s};
      } else {
        auto it = model.begin();
        std::advance(it, static_cast<long>(rng() % model.size()));
        const Id id = it->first;
        if (action < 8) {
          // The entry is deleted while its record is still stored; the record leaves the table
          // only afterwards.
          CursorDouble c(1, id, &f.table.records[id]);
          f.index.DeleteRecord(c);
          f.table.records.erase(id);
          model.erase(it);
        } else {
          const Record old = f.table.records[id];
          // K and S each keep their old value with chance one half, so some updates leave the
          // whole key unchanged.
          const int32_t k = rng() % 2 ? it->second.first : static_cast<int32_t>(rng() % 21) - 10;
          const std::optional<std::string> s = rng() % 2 ? it->second.second : random_s();
          const Record updated = f.table.Make(k, s);
          CursorDouble c(1, id, &updated, &old);
          // The first call sees the old record in the edit buffer before the table holds the new
          // one; the second comes after the store.
          f.index.UpdateRecord(c, true);
          f.table.records[id] = updated;
          f.index.UpdateRecord(c, false);
          it->second = {k, s};
        }
      }
    }
    const std::vector<Id> expected = ModelOrder(model);
    // The cache goes with the forward walk on even rounds and the backward walk on odd ones, so
    // across the rounds both directions run with and without it.
    ASSERT_EQ(f.Walk(true, round % 2 == 0), expected) << "round " << round;
    std::vector<Id> backward = f.Walk(false, round % 2 == 1);
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, expected);
    for (size_t i = 0; i < expected.size(); i += 7) {
      const Id id = expected[i];
      // Record numbers are 1-based positions in index order: expected[0] has number 1 and
      // expected[7] has number 8. GetRecordIDByRecNo must invert the mapping.
      EXPECT_EQ(f.index.GetRecNoByRecordID(1, ToId(id), f.table.records[id].data()), static_cast<int64_t>(i + 1));
      EXPECT_EQ(f.index.GetRecordIDByRecNo(1, static_cast<int64_t>(i + 1)), ToId(id));
      // A bitmap number leads back to the same entry.
      TORVKeyPath path, rebuilt;
      ASSERT_TRUE(f.index.GetIndexPosition(1, ToId(id), f.table.records[id].data(), &path));
      // The bitmap number is derived from the path and the maximum entries per page; a path
      // rebuilt from that number alone must lead to the same record id.
      rebuilt.FillItemsByBitmapRecNo(path.GetBitmapRecNoByIndexPosition(f.index.GetMaxEntriesPerPage()),
                                     f.index.GetMaxEntriesPerPage());
      TORVPageItemID back;
      f.index.GetRecordIDByIndexPosition(1, rebuilt, back);
      EXPECT_EQ(back, ToId(id));
    }
    // A record number one past the entry count must end with code 20075.
    ExpectCode(20075, [&] { f.index.GetRecordIDByRecNo(1, static_cast<int64_t>(expected.size() + 1)); });
  }
  // A record not in the index has no number.
  const Record stray = f.table.Make(1, "zz");
  EXPECT_EQ(f.index.GetRecNoByRecordID(1, {999, 1}, stray.data()), -1);
}

// Keys that rise from record to record, as a counter or a time gives them, with now and then
// one that rises in its full form only (its kept 3-byte prefix equal to the last one's) and
// one that goes between the others; a session that inserts while another one has its own
// pages. Every entry is found where the index order puts it, the uniqueness check sees the
// last key, and every entry can be deleted again (a descent finds it).
TEST(TORVBTreeRecordIndex, RisingKeysStayInOrderAndFindable) {
  // The unique variant also asks CanInsertRecord before each insert, so the check must pass for
  // every new full key.
  for (bool unique : {false, true}) {
    Fixture f(256, unique);
    f.Create();
    std::map<Id, std::pair<int32_t, std::optional<std::string>>> model;
    std::mt19937 rng(7);
    // Spells i in base 26 with three letters, so the prefixes rise with i: i = 27 gives a, b, b
    // ("abb"), and 699 gives "bax".
    const auto prefix = [](int i) {
      return std::string{static_cast<char>('a' + i / 676 % 26), static_cast<char>('a' + i / 26 % 26),
                         static_cast<char>('a' + i % 26)};
    };
    uint16_t item = 0;
    const auto insert = [&](int32_t k, const std::string& text) {
      // Fewer than 1100 inserts happen, so item never wraps and the ids fall on pages 1 and 2.
      const Id id{1 + item / 1000, static_cast<uint16_t>(item % 1000)};
      ++item;
      if (unique) ASSERT_TRUE(f.index.CanInsertRecord(1, f.table.Make(k, text).data())) << text;
      f.Insert(id, k, text);
      model[id] = {k, text};
    };
    for (int i = 0; i < 700; ++i) {
      insert(0, prefix(i));
      if (i % 3 == 0) insert(0, prefix(i) + "x");  // equal in the kept prefix, after it in full
      if (i % 5 == 0) insert(-1, prefix(i));       // K descending: after (prefix, 0)
      // With i % 40 == 39, i is at least 39, so the modulo never divides by zero. The text copies
      // an earlier prefix, then "m", then more letters, so with full strings it falls between that
      // prefix and the prefix followed by "x".
      if (i % 40 == 39) insert(7, prefix(static_cast<int>(rng() % static_cast<unsigned>(i))) + "m" + prefix(item));
      if (unique) {
        // The key just inserted for this i, with K -1 on every fifth i, must be refused as a
        // duplicate.
        const Record last = f.table.Make(i % 5 == 0 ? -1 : 0, prefix(i));
        EXPECT_FALSE(f.index.CanInsertRecord(1, last.data())) << i;
      }
    }
    ASSERT_EQ(f.Walk(true, false), ModelOrder(model)) << unique;
    std::vector<Id> backward = f.Walk(false, false);
    std::reverse(backward.begin(), backward.end());
    ASSERT_EQ(backward, ModelOrder(model));
    // Another session sees the committed tree only; its rising keys go into its own pages.
    f.table.pages.ApplyChanges(1);
    const Id other{900, 1};
    f.table.records[other] = f.table.Make(0, "zzzz");
    CursorDouble c2(2, other, &f.table.records[other]);
    f.index.InsertRecord(c2);
    f.table.pages.ApplyChanges(2);
    model[other] = {0, "zzzz"};
    // "zzzzz" shares the kept key "zzz" and K 0 with "zzzz" and sorts after it only by its full
    // string.
    insert(0, "zzzzz");
    ASSERT_EQ(f.Walk(true, false), ModelOrder(model));
    // Session 1 deletes every entry, including the one inserted by session 2; an empty walk
    // afterwards shows that each delete found its entry.
    for (const auto& [id, v] : model) {
      CursorDouble c(1, id, &f.table.records[id]);
      f.index.DeleteRecord(c);
    }
    EXPECT_TRUE(f.Walk(true, false).empty());
  }
}

TEST(TORVBTreeRecordIndex, CreateFillsFromTheTableAndDropFreesEveryPage) {
  Fixture f;
  f.Create();
  EXPECT_TRUE(f.Walk(true, false).empty());
  TORVNavigationInfo ni;
  ni.GetRecordMode = grmNext;
  ni.FirstPosition = true;
  f.index.GetRecordBuffer(1, ni, nullptr, 0);
  EXPECT_EQ(ni.GetRecordResult, grrError) << "the first record of an empty index";

  // Record i has id (i % 13, i), K i % 9 and S made of 1 + i % 4 copies of letter i % 5; e.g. i =
  // 7 gives id {7, 7}, K 7 and S "cccc".
  Fixture g;
  std::map<Id, std::pair<int32_t, std::optional<std::string>>> model;
  for (int i = 0; i < 150; ++i) {
    const Id id{i % 13, static_cast<uint16_t>(i)};
    const std::optional<std::string> s = std::string(1 + i % 4, static_cast<char>('a' + i % 5));
    g.table.records[id] = g.table.Make(i % 9, s);
    model[id] = {i % 9, s};
  }
  // Counts the pages allocated before any tree exists, the base for the checks after creating,
  // dropping and emptying the index.
  const size_t before = g.table.pages.AllocatedCount();
  Record none;
  // The cursor gives session 4 to the calls that create and rebuild the tree from the table
  // records.
  CursorDouble cursor(4, {0, 0}, &none);
  g.index.CreateIndex(&cursor, g.def);
  g.table.pages.ApplyChanges(4);
  EXPECT_EQ(g.index.IndexDef()->RootPageNo, g.def.RootPageNo);
  EXPECT_EQ(g.Walk(true, true), ModelOrder(model));
  // 150 entries need more than two pages of tree.
  EXPECT_GT(g.table.pages.AllocatedCount(), before + 2);
  g.index.DropIndex(4);
  g.table.pages.ApplyChanges(4);
  EXPECT_EQ(g.table.pages.AllocatedCount(), before);
  ExpectCode(20121, [&] {
    TORVKeyPath p;
    g.index.GetFirstPosition(4, p);
  });
  // A temporary index is rebuilt from the table.
  g.index.RebuildTemporaryIndex(&cursor);
  g.table.pages.ApplyChanges(4);
  EXPECT_EQ(g.Walk(false, false).size(), model.size());
  g.index.EmptyIndex(4);
  g.table.pages.ApplyChanges(4);
  EXPECT_TRUE(g.Walk(true, false).empty());
  // Emptying leaves exactly one page of the tree allocated.
  EXPECT_EQ(g.table.pages.AllocatedCount(), before + 1);
}

// Uniqueness is judged on full values: "abcdefg" matches the stored entries only in the kept
// prefix and is accepted even in the unique index.
TEST(TORVBTreeRecordIndex, UniqueKeysAndUpdates) {
  for (bool unique : {false, true}) {
    Fixture f(256, unique);
    f.Create();
    f.Insert({1, 1}, 5, "abcdef");
    f.Insert({1, 2}, 5, "abcdef");
    EXPECT_EQ(f.Walk(true, false), (std::vector<Id>{{1, 1}, {1, 2}})) << "equal keys in record id order";
    const Record same = f.table.Make(5, "abcdef");
    const Record longer = f.table.Make(5, "abcdefg");  // equal in the kept prefix only
    EXPECT_EQ(f.index.CanInsertRecord(1, same.data()), !unique);
    EXPECT_TRUE(f.index.CanInsertRecord(1, longer.data()));
    // Equal old and new keys pass even though two entries hold that key. A change between two
    // different keys, one of which is stored, is refused only in the unique index.
    EXPECT_TRUE(f.index.CanUpdateRecord(1, same.data(), same.data()));
    EXPECT_TRUE(f.index.CanUpdateRecord(1, longer.data(), longer.data()));
    EXPECT_EQ(f.index.CanUpdateRecord(1, longer.data(), same.data()), !unique);
  }
  // An update whose index columns stay leaves the entry in place in both calls.
  Fixture f;
  f.Create();
  f.Insert({2, 1}, 3, "xyz");
  const Record old = f.table.records[{2, 1}];
  // Current and edit buffers are the same record, so the key does not change; its entry must still
  // be found between the two calls.
  CursorDouble unchanged(1, {2, 1}, &old, &old);
  f.index.UpdateRecord(unchanged, true);
  TORVKeyPath path;
  EXPECT_TRUE(f.index.GetIndexPosition(1, {2, 1}, old.data(), &path));
  f.index.UpdateRecord(unchanged, false);
  EXPECT_EQ(f.Walk(true, false).size(), 1u);
  // A changed key leaves the tree before the record is stored and returns after.
  const Record changed = f.table.Make(4, "xyz");
  // K changes from 3 to 4 while S stays the same.
  CursorDouble moved(1, {2, 1}, &changed, &old);
  f.index.UpdateRecord(moved, true);
  EXPECT_FALSE(f.index.GetIndexPosition(1, {2, 1}, old.data(), &path));
  // Once the old entry is gone, repeating the first call must end with code 20250.
  ExpectCode(20250, [&] { f.index.UpdateRecord(moved, true); });
  f.table.records[{2, 1}] = changed;
  f.index.UpdateRecord(moved, false);
  EXPECT_TRUE(f.index.GetIndexPosition(1, {2, 1}, changed.data(), &path));
  CursorDouble gone(1, {9, 9}, &changed);
  // Deleting an id that was never inserted ends with code 20027.
  ExpectCode(20027, [&] { f.index.DeleteRecord(gone); });
}

// Keys 3, 5, 5, 7 on an index over K ascending.
struct ScanFixture {
  // Items 1 to 4 on page 1 hold K 3, 5, 5 and 7, so each scan returns the PageItemNo values of the
  // records it meets. S is an empty, non-null string.
  ScanFixture() : table(256), index(&table) {
    def.ObjectID = 5;
    def.AssignByNames({"K"}, {"ASC"}, {"CASE"});
    index.CreateIndex(nullptr, def);
    table.pages.ApplyChanges(SYSTEM_SESSION_ID);
    int n = 0;
    for (int32_t k : {3, 5, 5, 7}) {
      const Id id{1, static_cast<uint16_t>(++n)};
      table.records[id] = table.Make(k, "");
      CursorDouble c(1, id, &table.records[id]);
      index.InsertRecord(c);
    }
  }
  // A deque keeps earlier key records at their addresses when more are added, so each condition's
  // KeyRecordBuffer stays valid. KeyFieldCount 1 compares K only.
  std::unique_ptr<TORVScanSearchCondition> Condition(TORVSearchCondition op, int32_t k) {
    keys.push_back(table.Make(k, ""));
    auto c = std::make_unique<TORVScanSearchCondition>(true);
    c->Condition = op;
    c->KeyRecordBuffer = keys.back().data();
    c->KeyFieldCount = 1;
    return c;
  }
  // Only the first FindRecord call restarts; later ones go on from the previous result, and none
  // passes a record buffer.
  std::vector<int> Scan(bool forward, const TORVScanSearchCondition* start, const TORVScanSearchCondition* end) {
    std::vector<int> out;
    void* info = index.CreateSearchInfo();
    TORVPageItemID id;
    bool restart = true;
    while (index.FindRecord(1, restart, forward, start, end, nullptr, id, info)) {
      out.push_back(id.PageItemNo);
      restart = false;
    }
    index.FreeSearchInfo(info);
    return out;
  }
  TableDouble table;
  TORVBTreeRecordIndex index;
  TORVIndexDef def;
  std::deque<Record> keys;
};

TEST(TORVBTreeRecordIndex, RangedScans) {
  ScanFixture f;
  auto ge5 = f.Condition(scGreaterEqual, 5);
  EXPECT_EQ(f.Scan(true, ge5.get(), nullptr), (std::vector<int>{2, 3, 4}));
  auto le5 = f.Condition(scLowerEqual, 5);
  // Backward from the last key at most 5: items 3, 2, then 1 (K 3).
  EXPECT_EQ(f.Scan(false, le5.get(), nullptr), (std::vector<int>{3, 2, 1}));
  auto gt3 = f.Condition(scGreater, 3);
  auto lt7 = f.Condition(scLower, 7);
  EXPECT_EQ(f.Scan(true, gt3.get(), lt7.get()), (std::vector<int>{2, 3}));
  auto eq5 = f.Condition(scEqual, 5);
  EXPECT_EQ(f.Scan(true, eq5.get(), nullptr), (std::vector<int>{2, 3}));
  auto gt7 = f.Condition(scGreater, 7);
  EXPECT_TRUE(f.Scan(true, gt7.get(), nullptr).empty());
  EXPECT_EQ(f.Scan(false, nullptr, nullptr), (std::vector<int>{4, 3, 2, 1}));

  // Without a restart the scan goes on from the caller's record, inside the range only.
  auto ge5b = f.Condition(scGreaterEqual, 5);
  void* info = f.index.CreateSearchInfo();
  TORVPageItemID id{1, 1};
  // Not restarting and giving item 1 (K 3, before the range) as the position, the next record must
  // be item 2, the first with K at least 5.
  ASSERT_TRUE(f.index.FindRecord(1, false, true, ge5b.get(), nullptr, f.table.records[{1, 1}].data(), id, info));
  EXPECT_EQ(id.PageItemNo, 2) << "from before the range: its first record";
  // The same search info then refuses a restart without a record buffer, with code 20078.
  ExpectCode(20078, [&] { f.index.FindRecord(1, true, true, ge5b.get(), nullptr, nullptr, id, info); });
  f.index.FreeSearchInfo(info);
  info = f.index.CreateSearchInfo();
  id = {1, 2};
  // Starting from item 2, inside the range, the next record is item 3.
  ASSERT_TRUE(f.index.FindRecord(1, false, true, ge5b.get(), nullptr, f.table.records[{1, 2}].data(), id, info));
  EXPECT_EQ(id.PageItemNo, 3);
  f.index.FreeSearchInfo(info);
  // A null search info ends with code 20077.
  ExpectCode(20077, [&] { f.index.FindRecord(1, true, true, nullptr, nullptr, nullptr, id, nullptr); });

  EXPECT_EQ(f.index.CompareConditions(*ge5, *le5), -1);
  EXPECT_EQ(f.index.CompareConditions(*le5, *ge5), 1);
  EXPECT_EQ(f.index.CompareConditions(*eq5, *ge5), 0);
  // For every pair, including a reversed one and one whose end bound finds nothing, the estimate
  // must lie between 0 and the given total, for totals 0, 4 and 1000.
  for (auto [a, b] : {std::pair{gt3.get(), lt7.get()}, std::pair{lt7.get(), gt3.get()}, std::pair{ge5.get(), gt7.get()}, std::pair{ge5.get(), le5.get()}}) {
    for (int64_t total : {0, 4, 1000}) {
      const int64_t n = f.index.GetApproxRangeRecordCount(1, total, *a, *b);
      EXPECT_GE(n, 0);
      EXPECT_LE(n, total);
    }
  }
  EXPECT_EQ(f.index.GetApproxRangeRecordCount(1, 4, *ge5, *gt7), 0) << "an end bound that finds nothing";
}

TEST(TORVBTreeRecordIndex, ClosestRecordAndCache) {
  ScanFixture f;
  Record buffer = f.table.Make(7, "");
  TORVNavigationInfo ni;
  // Item 9 with key 7 would sort after item 4, the last entry.
  ni.RecordID = TORVPageItemID{1, 9};  // after the record of key 7
  ni.GetRecordMode = grmNext;
  ni.RecordBuffer = buffer.data();
  f.index.GetClosestRecordBuffer(1, ni, nullptr, 0);
  EXPECT_EQ(ni.GetRecordResult, grrEOF);
  EXPECT_TRUE(ni.LastPosition);
  const Record five = f.table.Make(5, "");
  // A gone record of key 5 stands among the records of that key by its record id: the step from
  // its place meets every record of its key on the side it goes to.
  struct Step {
    uint16_t gone;  // the gone record's PageItemNo on page 1
    TORVGetRecordMode mode;
    uint16_t reached;  // 0: none
  };
  // A gone item 0 of key 5 sorts before items 2 and 3: prior reaches item 1 (K 3), next reaches
  // item 2. A gone item 9 sorts after them: prior reaches item 3, next reaches item 4 (K 7).
  for (const Step& s : {Step{0, grmPrior, 1}, Step{0, grmNext, 2}, Step{9, grmPrior, 3}, Step{9, grmNext, 4}}) {
    // The buffer is refilled with key 5 before each step, since a step can leave another record in
    // it.
    std::copy(five.begin(), five.end(), buffer.begin());
    ni.RecordID = TORVPageItemID{1, s.gone};
    ni.GetRecordMode = s.mode;
    f.index.GetClosestRecordBuffer(1, ni, nullptr, 0);
    ASSERT_EQ(ni.GetRecordResult, grrOK) << s.gone << " " << s.mode;
    EXPECT_EQ(ni.RecordID, (TORVPageItemID{1, s.reached})) << s.gone << " " << s.mode;
  }
  std::copy(five.begin(), five.end(), buffer.begin());
  ni.RecordID = TORVPageItemID{1, 0};
  ni.GetRecordMode = grmPrior;
  TORVIndexPositionCache cache;
  // With a cache and table state 9 the result is the same item 1. The mode stays grmPrior, and the
  // cache records index id 5 and state 9.
  f.index.GetClosestRecordBuffer(1, ni, &cache, 9);
  ASSERT_EQ(ni.GetRecordResult, grrOK);
  EXPECT_EQ(ni.RecordID, (TORVPageItemID{1, 1}));
  EXPECT_EQ(ni.GetRecordMode, grmPrior);
  EXPECT_EQ(cache.IndexID, 5);
  EXPECT_EQ(cache.TableState, 9);
  // From the cached position the next record needs no search by key: a record buffer that
  // no longer matches the entry does not mislead it.
  ni.GetRecordMode = grmNext;
  std::memset(buffer.data(), 0, buffer.size());
  f.index.GetRecordBuffer(1, ni, &cache, 9);
  ASSERT_EQ(ni.GetRecordResult, grrOK);
  EXPECT_EQ(ni.RecordID, (TORVPageItemID{1, 2}));
  // grmCurrent without a cache must end with code 20053.
  ExpectCode(20053, [&] {
    ni.GetRecordMode = grmCurrent;
    f.index.GetRecordBuffer(1, ni, nullptr, 0);
  });
}

// Keeps hidden records as bitmap numbers, computed from each path and the index's maximum entries
// per page. IsRecordVisible also checks that the index id is the Fixture's 77.
class BitmapDouble : public IORVIndexRecordBitmap {
 public:
  explicit BitmapDouble(TORVIndex& index) : index_(index) {}
  int64_t Bit(const TORVKeyPath& p) { return p.GetBitmapRecNoByIndexPosition(index_.GetMaxEntriesPerPage()); }
  bool IsRecordVisible(int32_t IndexID, const TORVKeyPath& IndexPos) override {
    EXPECT_EQ(IndexID, 77);
    return !hidden.count(Bit(IndexPos));
  }
  void HideRecord(int32_t, const TORVKeyPath& IndexPos) override { hidden.insert(Bit(IndexPos)); }
  std::set<int64_t> hidden;

 private:
  TORVIndex& index_;
};

// Distinct over the first column only; the field count 1 passed to the call sets how many columns
// are compared.
TEST(TORVBTreeRecordIndex, DistinctKeepsTheFirstVisibleOfEachRun) {
  Fixture f;
  f.Create();
  // First column values a, a, b, a (index order a, a, a, b), long enough to be cut.
  f.Insert({1, 1}, 1, "aaaaa");
  f.Insert({1, 2}, 2, "aaaaa");
  f.Insert({1, 3}, 3, "aaaab");
  // "aaaaa" and "aaaab" share the kept key "aaa", yet the result below keeps "aaaab" in a run of
  // its own, so runs are judged by full values.
  f.Insert({1, 4}, 4, "aaaaa");
  BitmapDouble bitmap(f.index);
  f.index.ApplyDistinctToRecordBitmap(1, &bitmap, 1);
  std::set<Id> visible;
  for (const auto& [id, record] : f.table.records) {
    TORVKeyPath p;
    ASSERT_TRUE(f.index.GetIndexPosition(1, ToId(id), record.data(), &p));
    if (!bitmap.hidden.count(bitmap.Bit(p))) visible.insert(id);
  }
  // Index order is a (K desc: 4, 2, 1), then b: the first of the run is K 4.
  EXPECT_EQ(visible, (std::set<Id>{{1, 4}, {1, 3}}));
  // The count of compared columns must be back at both columns after the call.
  EXPECT_EQ(f.index.KeyRef()->FCompareFieldCount, 2) << "the column count is restored";

  // A record hidden before stays hidden; the first visible one of its run is kept instead.
  BitmapDouble filtered(f.index);
  TORVKeyPath first;
  // The first entry in index order is item 4 (K 4), which becomes hidden before the call.
  ASSERT_TRUE(f.index.GetFirstPosition(1, first));
  filtered.HideRecord(77, first);
  f.index.ApplyDistinctToRecordBitmap(1, &filtered, 1);
  std::set<Id> kept;
  for (const auto& [id, record] : f.table.records) {
    TORVKeyPath p;
    ASSERT_TRUE(f.index.GetIndexPosition(1, ToId(id), record.data(), &p));
    if (!filtered.hidden.count(filtered.Bit(p))) kept.insert(id);
  }
  // With item 4 hidden, the next entry of run a, item 2 (K 2), stays visible and item 1 is hidden.
  EXPECT_EQ(kept, (std::set<Id>{{1, 2}, {1, 3}}));
  // A null bitmap must end with code 20076.
  ExpectCode(20076, [&] { f.index.ApplyDistinctToRecordBitmap(1, nullptr, 1); });
  // Over S alone, items 1 and 2 are equal; adding K, item 1 (K 1) comes after item 2 (K 2) because
  // K is descending.
  EXPECT_EQ(f.index.CompareRecordBuffersByIndex(f.table.records[{1, 1}].data(), f.table.records[{1, 2}].data(), 1), 0);
  EXPECT_GT(f.index.CompareRecordBuffersByIndex(f.table.records[{1, 1}].data(), f.table.records[{1, 2}].data(), 2), 0);
}

// Walks along a level of a damaged tree whose links run in a circle end with an error.
TEST(TORVBTreeRecordIndex, CircularLeafLinksAreRefused) {
  Fixture f;
  f.Create();
  for (int i = 0; i < 60; ++i) f.Insert({1, static_cast<uint16_t>(i)}, i, "k");
  TORVKeyPath first, last;
  ASSERT_TRUE(f.index.GetFirstPosition(1, first));
  ASSERT_TRUE(f.index.GetLastPosition(1, last));
  ASSERT_NE(first.Last().PageNo, last.Last().PageNo);
  TORVBTreePage pages(&f.table.pages, f.index.KeyRef());
  {
    TORVBTreePageRef leaf = pages.GetIndexPage(1, last.Last().PageNo);
    leaf->SetLeftPageNo(leaf->GetPageNo());
    leaf->SetIsDirty(true);
    TORVBTreePageRef head = pages.GetIndexPage(1, first.Last().PageNo);
    head->SetRightPageNo(head->GetPageNo());
    head->SetIsDirty(true);
  }
  TORVPageItemID id;
  f.index.GetRecordID(1, last, id);
  // Numbering an entry from its record id must stop with code 20071 instead of following the links
  // forever; stepping to record number 60 must stop with code 20070.
  ExpectCode(20071, [&] { f.index.GetRecNoByRecordID(1, id, f.table.records[{id.PageNo, id.PageItemNo}].data()); });
  ExpectCode(20070, [&] { f.index.GetRecordIDByRecNo(1, 60); });
}

TEST(TORVBTreeRecordIndex, OperationsWithoutATreeAreRefused) {
  TableDouble table(256);
  TORVBTreeRecordIndex index(&table);
  TORVIndexDef def;
  def.AssignByNames({"K"}, {"ASC"}, {"CASE"});
  index.OpenIndex(def);  // RootPageNo -1
  Record r = table.Make(1, "a");
  CursorDouble c(1, {1, 1}, &r);
  TORVNavigationInfo ni;
  ni.GetRecordMode = grmNext;
  ni.RecordBuffer = r.data();
  TORVKeyPath p;
  TORVScanSearchCondition cond(true);
  cond.KeyRecordBuffer = r.data();
  // Each operation on an index without a tree must end with its own code.
  ExpectCode(20119, [&] { index.DropIndex(1); });
  ExpectCode(20120, [&] { index.EmptyIndex(1); });
  ExpectCode(20121, [&] { index.GetFirstPosition(1, p); });
  ExpectCode(20122, [&] { index.GetLastPosition(1, p); });
  // Here the message text is checked as well as the code.
  ExpectCode(20123, [&] { index.GetRecordBuffer(1, ni, nullptr, 0); }, "Invalid page number - Native error: 20123");
  ExpectCode(20124, [&] { index.GetIndexPosition(1, {1, 1}, r.data(), &p); });
  ExpectCode(20125, [&] { index.GetApproxRangeRecordCount(1, 10, cond, cond); });
  ExpectCode(20126, [&] { index.CanInsertRecord(1, r.data()); });
  ExpectCode(20127, [&] { index.InsertRecord(c); });
  ExpectCode(20293, [&] { index.GetClosestRecordBuffer(1, ni, nullptr, 0); });
  ExpectCode(10384, [&] { index.CompareRecordPositionsInIndex(nullptr, &p); });
  ExpectCode(10385, [&] { index.CompareRecordPositionsInIndex(&p, nullptr); });
  ExpectCode(20068, [&] {
    TORVPageItemID id;
    index.GetRecordID(1, p, id);
  });
  ExpectCode(20069, [&] { index.GetNextPosition(1, p); });

  index.CreateIndex(nullptr, def);
  table.pages.ApplyChanges(SYSTEM_SESSION_ID);
  // Once a tree exists but holds no entries, record number 1 must end with code 20074.
  ExpectCode(20074, [&] { index.GetRecordIDByRecNo(1, 1); });
  // One entry takes the short key (a null flag and 4 bytes) and a 4-byte child number.
  EXPECT_EQ(index.GetMaxEntriesPerPage(), 256 / (5 + 4));
}

}  // namespace
}  // namespace orv
