// Damaged database files: every read whose damage the file lets it see ends in a clear error
// that names what is wrong, never in rows that are silently wrong, and a size or count read from
// the file is checked against what the file can hold before anything is allocated for it (the
// errors below are the ones raised before the allocation, so they show that it did not happen).
// An unencrypted page carries no checksum: a changed value inside a record is seen only where a
// read reaches the record through an index entry that files it under another value.
//
// The files of tests/data/damaged-orv are the shared ground truth (README.md there); the others
// are made here from a sound file with one stored value changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/file/tests/disk_cursor.h"
#include "dbengine/file/tests/disk_rows.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/storage/orv_btree_page.h"
#include "dbengine/storage/orv_btree_record_index.h"
#include "dbengine/storage/tests/support/expression_double.h"

namespace orv {
namespace {

using testing::CodeOf;
using testing::DiskTable;
using testing::DiskTestCursor;
using testing::ReadAll;
using testing::WriteAll;

// What reading a table gave: the engine error (code 0 when none) and the rows seen.
struct ScanResult {
  int32_t Code = 0;
  std::string Message;
  int64_t Rows = 0;
};

// In physical order, or in the order of the index named; from the end with Backward.
ScanResult Scan(DiskTable& t, const std::string& name, const std::string& index = "", bool Backward = false) {
  ScanResult r;
  try {
    DiskTestCursor& c = t.Open(name);
    if (!index.empty()) c.SetIndexName(index);
    if (Backward)
      c.InternalLast();
    else
      c.InternalFirst();
    const TORVGetRecordMode step = Backward ? grmPrior : grmNext;
    for (TORVGetRecordResult read = c.GetRecordBuffer(step); read == grrOK; read = c.GetRecordBuffer(step)) ++r.Rows;
  } catch (const EORVException& e) {
    r.Code = e.NativeError();
    r.Message = e.what();
  }
  return r;
}

class DamagedFilesTest : public testing::DiskFileTest {
 protected:
  // A copy of a shared damaged file: opening may change it.
  void CopyShared(const std::string& name) {
    const std::string from = std::string(QUIRVEL_TEST_DATA) + "/damaged-orv/" + name;
    const std::vector<uint8_t> bytes = ReadAll(from);
    ASSERT_GT(bytes.size(), 4096u) << from;
    WriteAll(path, bytes);
  }

  // A sound file with table ROWS holding Rows rows, closed. Where its parts lie is noted.
  void MakeRows(int32_t rows) {
    DiskTable t(path);
    DiskTestCursor& c = testing::CreateRows(t);
    for (int32_t id = 1; id <= rows; ++id) ASSERT_EQ(testing::InsertRowsRow(c, id, 0), 0);
    int32_t id = 0, metadata = 0, locks = 0;
    t.db->OpenTable("ROWS", id, metadata, most_updated_page, locks);
    ASSERT_TRUE(c.Disk()->Records().RecordPageIndex().GetFirstRecordPage(0, first_record_page));
    // Where the first entry of the primary key's tree keeps its record reference, and the
    // reference of the second entry.
    TORVBaseIndexManager& indexes = *c.Disk()->FIndexManager;
    const TORVIndexDef& def = *indexes.FIndexDefs.GetIndexDef(0);
    auto* index = static_cast<TORVBTreeRecordIndex*>(indexes.OpenIndex(def.ObjectID));
    TORVBTreePage tree(indexes.GetPageManager(*index), index->KeyRef());
    TORVBTreePageRef root = tree.GetIndexPage(0, def.RootPageNo);
    ASSERT_TRUE(root->GetIsLeaf());
    ASSERT_GE(root->GetEntryCount(), 2);
    first_entry_reference = PageOffset(def.RootPageNo) + page_header::Size + (root->GetPReference(0) - root->GetPageData());
    second_entry_reference.assign(root->GetPReference(1), root->GetPReference(1) + 6);
    // Where each entry of the tree (a leaf root) starts, its key first, and its bytes.
    entry_key_size = root->GetKeyPrefixSize();
    const auto entry_size = static_cast<size_t>(root->GetEntrySize());
    for (int32_t e = 0; e < root->GetEntryCount(); ++e) {
      entry_key.push_back(PageOffset(def.RootPageNo) + page_header::Size + (root->GetPKey(e) - root->GetPageData()));
      entry_bytes.emplace_back(root->GetPKey(e), root->GetPKey(e) + entry_size);
    }
  }
  int64_t PageOffset(int32_t page) const { return ORVOffsetToFirstPage + static_cast<int64_t>(page) * 4096; }
  void Patch(int64_t offset, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> b = ReadAll(path);
    ASSERT_LE(offset + static_cast<int64_t>(bytes.size()), static_cast<int64_t>(b.size()));
    std::copy(bytes.begin(), bytes.end(), b.begin() + offset);
    WriteAll(path, b);
  }
  static std::vector<uint8_t> LE(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
  }

  int32_t most_updated_page = -1;
  int32_t first_record_page = -1;
  int64_t first_entry_reference = -1;
  std::vector<uint8_t> second_entry_reference;
  std::vector<int64_t> entry_key;
  std::vector<std::vector<uint8_t>> entry_bytes;
  size_t entry_key_size = 0;
};

// The shared files: the damaged table ends in its error, naming the table where the error is
// the scan's (and the index where the scan goes through one), single-user and multi-user; the
// sound table of the same file reads whole; the file check agrees.
TEST_F(DamagedFilesTest, TheSharedDamagedFilesEndInTheirErrors) {
  struct Case {
    const char* file;
    const char* damaged_table;
    const char* index;  // the damaged table's scan goes in this index's order ("": physical)
    int32_t code;
    const char* message;  // a part of the error's text
    const char* sound_table;
    int64_t sound_rows;
  };
  const char* const kEntryLeadsElsewhere =
      "Table 'T2' is damaged: an entry of index 'T2K' leads to a record with other values";
  const Case cases[] = {
      // T2's metadata claims 1.5 GB: refused for what its stored bytes can hold.
      {"metadata-size-blowup.orv", "T2", "", 20189, "more than", "T1", 60},
      // A record page of T1 holds 36 records, its index entry and the table say 60.
      {"silent-scan-pagecount.orv", "T1", "", 30521, "Table 'T1' is damaged: record page 15 holds 36 records", "T2",
       300},
      // An entry of T2K leads to the record of k = 1 (which then came twice, k = 19 never).
      {"silent-index-dump.orv", "T2", "T2K", 30521, kEntryLeadsElsewhere, "T1", 60},
      // A record of T2 reads k = 46778 where its entry files it under 186.
      {"silent-value-record.orv", "T2", "T2K", 30521, kEntryLeadsElsewhere, "T1", 60},
      // T1's stored record count says 44; its record pages hold 60 rows.
      {"silent-count-stored.orv", "T1", "", 30521,
       "Table 'T1' is damaged: its record pages hold 60 records, the table counts 44", "T2", 300},
  };
  for (const bool multi_user : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << k.file << (multi_user ? ", multi-user" : ""));
      CopyShared(k.file);
      DiskTable t(path, multi_user, 4096, false);
      const ScanResult damaged = Scan(t, k.damaged_table, k.index);
      EXPECT_EQ(damaged.Code, k.code) << damaged.Message;
      EXPECT_NE(damaged.Message.find(k.message), std::string::npos) << damaged.Message;
      const ScanResult sound = Scan(t, k.sound_table);
      EXPECT_EQ(sound.Code, 0) << sound.Message;
      EXPECT_EQ(sound.Rows, k.sound_rows);
      t.cursors.clear();
      const DatabaseCheckReport report = CheckDatabase(*t.db);
      EXPECT_FALSE(report.Ok());
      bool names_table = false;
      for (const std::string& e : report.Errors)
        names_table = names_table || e.find(std::string("table ") + k.damaged_table) != std::string::npos;
      EXPECT_TRUE(names_table) << report.Text();
    }
  }
}

// Lookups through T2K in the shared files whose index or record is damaged: a key whose entry
// leads to a record with another key ends in the damage error, as the file check would report
// it, never in that record; the keys around it are found as they are.
TEST_F(DamagedFilesTest, LookupsThroughADamagedIndexOfTheSharedFilesEndInTheirErrors) {
  struct Case {
    const char* file;
    int64_t damaged_key;
  };
  for (const bool multi_user : {false, true}) {
    for (const Case& k : {Case{"silent-index-dump.orv", 19}, Case{"silent-value-record.orv", 186}}) {
      SCOPED_TRACE(::testing::Message() << k.file << (multi_user ? ", multi-user" : ""));
      CopyShared(k.file);
      DiskTable t(path, multi_user, 4096, false);
      DiskTestCursor& c = t.Open("T2");
      for (const int64_t sound : {k.damaged_key - 1, k.damaged_key + 1, int64_t{300}})
        EXPECT_EQ(testing::FindKeyOf(c, "T2K", "k", sound), sound);
      std::string message;
      const int32_t code = CodeOf([&] {
        try {
          testing::FindKeyOf(c, "T2K", "k", k.damaged_key);
        } catch (const EORVException& e) {
          message = e.what();
          throw;
        }
      });
      EXPECT_EQ(code, 30521) << message;
      EXPECT_NE(message.find("Table 'T2' is damaged: an entry of index 'T2K' leads to a record with other values"),
                std::string::npos)
          << message;
    }
  }
}

// A sound file damaged here at known places of the primary key's tree and of a record page:
// reads in key order and lookups by key end in the damage error that names the table and the
// index, single-user and multi-user (where the contradiction is read again under the
// file-header lock before it counts); physical reads, which no entry leads, give the rows as
// the file holds them.
TEST_F(DamagedFilesTest, ReadsThroughADamagedIndexEndInTheDamageError) {
  MakeRows(40);
  const std::vector<uint8_t> sound = ReadAll(path);
  // Record 7 as stored: its null flags, ID 7 and the text "row 7".
  std::vector<uint8_t> record7 = {0x00, 7, 0, 0, 0, 'r', 'o', 'w', ' ', '7', 0};
  const auto at7 = std::search(sound.begin(), sound.end(), record7.begin() + 1, record7.end());
  ASSERT_NE(at7, sound.end());
  ASSERT_EQ(std::search(at7 + 1, sound.end(), record7.begin() + 1, record7.end()), sound.end());
  const int64_t id7 = at7 - sound.begin();
  const std::string leads = "Table 'ROWS' is damaged: an entry of index 'PK_ROWS' leads to a record with other values";
  struct Case {
    const char* what;
    std::vector<std::pair<int64_t, std::vector<uint8_t>>> patches;
    const char* message;  // of the read in key order
    int64_t damaged_key;  // a lookup of it ends in the message's error (0: none)
  };
  const Case cases[] = {
      // The first entry's reference leads to the record of the second entry.
      {"entry reference", {{first_entry_reference, second_entry_reference}}, leads.c_str(), 1},
      // Record 7 reads ID 1007 where its entry files it under 7.
      {"record value", {{id7, LE(1007)}}, leads.c_str(), 7},
      // The sixth entry's key zeroed: it files record 6 under another key.
      {"entry key", {{entry_key[5], std::vector<uint8_t>(entry_key_size, 0)}}, leads.c_str(), 0},
      // Two entries exchanged whole: each leads to its own record, in the wrong order.
      {"entries exchanged",
       {{entry_key[2], entry_bytes[3]}, {entry_key[3], entry_bytes[2]}},
       "Table 'ROWS' is damaged: the entries of index 'PK_ROWS' are out of order",
       0},
  };
  for (const bool multi_user : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << k.what << (multi_user ? ", multi-user" : ""));
      WriteAll(path, sound);
      for (const auto& [offset, bytes] : k.patches) Patch(offset, bytes);
      DiskTable t(path, multi_user, 4096, false);
      for (const bool backward : {false, true}) {
        const ScanResult r = Scan(t, "ROWS", "PK_ROWS", backward);
        EXPECT_EQ(r.Code, 30521) << (backward ? "backward: " : "forward: ") << r.Message;
        EXPECT_NE(r.Message.find(k.message), std::string::npos) << r.Message;
      }
      if (k.damaged_key) {
        DiskTestCursor& c = t.Open("ROWS");
        EXPECT_EQ(CodeOf([&] { testing::FindKeyOf(c, "PK_ROWS", "ID", k.damaged_key); }), 30521);
        EXPECT_EQ(testing::FindKeyOf(c, "PK_ROWS", "ID", 20), 20);
      }
      // In physical order the rows are there, as damaged as the file holds them.
      const ScanResult physical = Scan(t, "ROWS");
      EXPECT_EQ(physical.Code, 0) << physical.Message;
      EXPECT_EQ(physical.Rows, 40);
    }
  }
  // The sound file reads whole in key order both ways and finds every key.
  WriteAll(path, sound);
  for (const bool multi_user : {false, true}) {
    DiskTable t(path, multi_user, 4096, false);
    DiskTestCursor& c = t.Open("ROWS");
    c.SetIndexName("PK_ROWS");
    EXPECT_EQ(c.Column("ID").size(), 40u);
    for (int64_t id = 1; id <= 40; ++id) EXPECT_EQ(testing::FindKeyOf(c, "PK_ROWS", "ID", id), id);
    EXPECT_EQ(testing::FindKeyOf(c, "PK_ROWS", "ID", 41), std::nullopt);
  }
}

// A filtered cursor whose filter its own index answers counts its rows from the index's entries
// alone; the rows themselves are checked against their entries when the cursor reads them. A
// record whose entry files it under another value (record 7 reads ID 1007, still inside the
// filter) ends a read in key order, and a read of that row by its number, in the damage error.
TEST_F(DamagedFilesTest, AFilteredReadThroughADamagedIndexChecksEachRowItReads) {
  testing::ScopedExpressionFactory expressions;
  MakeRows(40);
  const std::vector<uint8_t> sound = ReadAll(path);
  const std::vector<uint8_t> record7 = {7, 0, 0, 0, 'r', 'o', 'w', ' ', '7', 0};
  const auto at7 = std::search(sound.begin(), sound.end(), record7.begin(), record7.end());
  ASSERT_NE(at7, sound.end());
  Patch(at7 - sound.begin(), LE(1007));
  const std::string leads = "Table 'ROWS' is damaged: an entry of index 'PK_ROWS' leads to a record with other values";
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    DiskTable t(path, multi_user, 4096, false);
    DiskTestCursor& c = t.Open("ROWS");
    c.SetIndexName("PK_ROWS");
    c.ActivateFilters("ID >= 5 AND ID <= 2000", false, false);
    EXPECT_EQ(c.GetRecordCount(), 36);
    std::vector<int64_t> seen;
    std::string message;
    EXPECT_EQ(CodeOf([&] {
                try {
                  c.InternalFirst();
                  while (c.GetRecordBuffer(grmNext) == grrOK) seen.push_back(c.GetInt("ID").value_or(-1));
                } catch (const EORVException& e) {
                  message = e.what();
                  throw;
                }
              }),
              30521);
    EXPECT_EQ(seen, (std::vector<int64_t>{5, 6}));
    EXPECT_NE(message.find(leads), std::string::npos) << message;
    c.SetRecNo(2);
    ASSERT_EQ(c.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(c.GetInt("ID"), 6);
    c.SetRecNo(3);
    EXPECT_EQ(CodeOf([&] { c.GetRecordBuffer(grmCurrent); }), 30521) << "the row of the damaged entry";
    c.SetRecNo(4);
    ASSERT_EQ(c.GetRecordBuffer(grmCurrent), grrOK);
    EXPECT_EQ(c.GetInt("ID"), 8);
  }
}

// The entries of one key of a whole-key index stand in ascending order of their records, as
// inserts put them. A file whose entries of one key are exchanged, or whose entries of one key
// lead to one record twice around another (a read in key order would give that row twice and
// miss one), each entry leading to a record of its key: a read in key order ends in the damage
// error both ways, single-user and multi-user, and the file check reports the table.
TEST_F(DamagedFilesTest, EqualKeysOutOfRecordOrderEndInTheDamageError) {
  // PAIRS: rows 1 to 3, all of K 5, indexed by K alone.
  std::vector<int64_t> reference_at;
  std::vector<std::vector<uint8_t>> references;
  {
    DiskTable t(path);
    TORVFieldDefs fields;
    TORVIndexDefs indexes;
    TORVConstraintDefs constraints;
    testing::AddField(fields, "ID", aftInteger);
    testing::AddField(fields, "K", aftInteger);
    testing::AddIndexDef(indexes, "BY_K", {"K"});
    DiskTestCursor& c = t.Create("PAIRS", fields, indexes, constraints);
    for (int32_t id = 1; id <= 3; ++id) {
      c.BeginInsert();
      c.Set("ID", id);
      c.Set("K", 5);
      c.InternalPost(true);
      ASSERT_EQ(c.FErrorCode, 0);
    }
    TORVBaseIndexManager& manager = *c.Disk()->FIndexManager;
    const TORVIndexDef* def = nullptr;
    for (int32_t i = 0; i < manager.FIndexDefs.GetCount(); ++i)
      if (manager.FIndexDefs.GetIndexDef(i)->Name == "BY_K") def = manager.FIndexDefs.GetIndexDef(i);
    ASSERT_NE(def, nullptr);
    auto* index = static_cast<TORVBTreeRecordIndex*>(manager.OpenIndex(def->ObjectID));
    ASSERT_EQ(index->KeyRef()->FShortKeySize, index->KeyRef()->FFullKeySize) << "whole keys";
    TORVBTreePage tree(manager.GetPageManager(*index), index->KeyRef());
    TORVBTreePageRef root = tree.GetIndexPage(0, def->RootPageNo);
    ASSERT_TRUE(root->GetIsLeaf());
    ASSERT_EQ(root->GetEntryCount(), 3);
    for (int32_t e = 0; e < 3; ++e) {
      reference_at.push_back(PageOffset(def->RootPageNo) + page_header::Size +
                             (root->GetPReference(e) - root->GetPageData()));
      references.emplace_back(root->GetPReference(e), root->GetPReference(e) + TORVPageItemID::StoredSize);
    }
    ASSERT_LT(TORVBTreeKeyRef::CompareReferences(references[0].data(), references[1].data(), 6), 0);
  }
  const std::vector<uint8_t> sound = ReadAll(path);
  struct Case {
    const char* what;
    std::vector<int32_t> order;  // the entry whose reference each entry gets
  };
  const Case cases[] = {
      {"the first two exchanged", {1, 0, 2}},
      {"the first record twice around the second", {0, 1, 0}},
  };
  for (const bool multi_user : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << k.what << (multi_user ? ", multi-user" : ""));
      WriteAll(path, sound);
      for (size_t e = 0; e < 3; ++e) Patch(reference_at[e], references[static_cast<size_t>(k.order[e])]);
      DiskTable t(path, multi_user, 4096, false);
      for (const bool backward : {false, true}) {
        const ScanResult r = Scan(t, "PAIRS", "BY_K", backward);
        EXPECT_EQ(r.Code, 30521) << (backward ? "backward: " : "forward: ") << r.Rows << " rows";
        EXPECT_NE(r.Message.find("Table 'PAIRS' is damaged: the entries of index 'BY_K' are out of order"),
                  std::string::npos)
            << r.Message;
      }
      const ScanResult physical = Scan(t, "PAIRS");
      EXPECT_EQ(physical.Code, 0) << physical.Message;
      EXPECT_EQ(physical.Rows, 3);
      t.cursors.clear();
      const DatabaseCheckReport report = CheckDatabase(*t.db);
      EXPECT_FALSE(report.Ok());
      EXPECT_NE(report.Text().find("table PAIRS"), std::string::npos) << report.Text();
    }
  }
  // As made, the rows read in key order both ways.
  WriteAll(path, sound);
  DiskTable t(path, false, 4096, false);
  DiskTestCursor& c = t.Open("PAIRS");
  c.SetIndexName("BY_K");
  EXPECT_EQ(c.Column("ID"), (std::vector<std::optional<int64_t>>{1, 2, 3}));
}

// Stored sizes and counts of a table that claim more than the file holds, each changed in a
// sound file: the table's open or scan ends in the error of that check.
TEST_F(DamagedFilesTest, StoredSizesAndCountsAreCheckedBeforeTheyAreUsed) {
  MakeRows(40);
  const std::vector<uint8_t> sound = ReadAll(path);
  // The most-updated file: its header (10 bytes) at the start of its page's data, then Int32 n,
  // n Int64 autoincrement values, Int32 TableState, UInt32 record count (4 fields here).
  const int64_t most_updated = PageOffset(most_updated_page) + 40;
  struct Case {
    const char* what;
    int64_t offset;
    std::vector<uint8_t> bytes;
    int32_t code;
    const char* message;
  };
  const Case cases[] = {
      // Claims 2 GiB of values: refused before a buffer of that size is made.
      {"most-updated size", most_updated + 5, LE(0x7FFFFFF0), 20164, "Invalid table header data"},
      // One record more than the pages hold: found when a scan has walked all pages.
      {"record count", most_updated + 10 + 4 + 4 * 8 + 4, LE(41), 30521, "hold 40 records, the table counts 41"},
      // The first record page names another table: none of its rows is taken for this one's.
      {"record page owner", PageOffset(first_record_page) + page_header::ObjectID, LE(0x3FFF), 30521,
       "is no record page of the table"},
      // The first record page's bitmap lost its first eight records.
      {"record page bitmap", PageOffset(first_record_page) + 40, {0x00}, 30521, "holds 32 records"},
  };
  // Single-user, and multi-user, where a contradiction is read again under the file-header
  // lock before it counts (another process's commit could have come between two reads).
  for (const bool multi_user : {false, true}) {
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << k.what << (multi_user ? ", multi-user" : ""));
      WriteAll(path, sound);
      Patch(k.offset, k.bytes);
      DiskTable t(path, multi_user, 4096, false);
      const ScanResult r = Scan(t, "ROWS");
      EXPECT_EQ(r.Code, k.code) << r.Message;
      EXPECT_NE(r.Message.find(k.message), std::string::npos) << r.Message;
      if (r.Code == 30521) EXPECT_NE(r.Message.find("Table 'ROWS'"), std::string::npos) << r.Message;
    }
  }
  // The sound file reads whole, twice in a row (the walk's count holds on the second pass), and
  // in key order.
  WriteAll(path, sound);
  DiskTable t(path, false, 4096, false);
  for (const char* index : {"", "", "PK_ROWS"}) {
    const ScanResult r = Scan(t, "ROWS", index);
    EXPECT_EQ(r.Code, 0) << r.Message;
    EXPECT_EQ(r.Rows, 40);
  }
}

// Stored field sizes that claim a record beyond the largest record buffer, or beyond a page,
// written into a sound file's table definitions: opening the table ends in the error of that
// limit (the page's is raised before a buffer of the record's size is made).
TEST_F(DamagedFilesTest, StoredFieldSizesBeyondARecordOrAPageAreRefused) {
  const struct {
    const char* what;
    int32_t name_size;  // NAME's stored size in characters; a second text of that size follows
    bool second_text;
    int32_t code;
  } cases[] = {
      {"two texts past 31 bits", 0x3FFFFFFE, true, 30051},
      {"a text of a gigabyte", 0x3FFFFFFE, false, 20174},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::filesystem::remove(path);
    {
      DiskTable t(path);
      TORVFieldDefs f;
      TORVIndexDefs i;
      TORVConstraintDefs c;
      testing::RowsDefs(f, i, c);
      if (k.second_text) testing::AddField(f, "NOTE", aftString, 10);
      DiskTestCursor& rows = t.Create("ROWS", f, i, c);
      ASSERT_EQ(testing::InsertRowsRow(rows, 1, 0), 0);
      // The definitions as a damaged file could hold them, stored the way a structure change
      // stores them.
      TORVDiskTableData& table = *rows.Disk();
      TORVFieldDefs& defs = table.FFieldManager->FFieldDefs;
      for (const char* name : {"NAME", "NOTE"}) {
        if (TORVFieldDef* field = defs.GetFieldDefByName(name)) field->SetFieldDefDataType(field->AdvancedFieldType, k.name_size);
      }
      table.SaveMetadataFile(SYSTEM_SESSION_ID);
      table.DiskPages().ApplyChanges(SYSTEM_SESSION_ID);
    }
    DiskTable t(path, false, 4096, false);
    const ScanResult r = Scan(t, "ROWS");
    EXPECT_EQ(r.Code, k.code) << r.Message;
  }
}

// A file that ends long before the pages its header claims: the check stops at that finding
// instead of reading (and remembering) every claimed page. (Nothing refers to the pages
// missing, so a writer's open would give them back; the file is opened without write
// permission, so that the check sees it as it is.)
TEST_F(DamagedFilesTest, TheFileCheckStopsWhenTheFileEndsBeforeItsClaimedPages) {
  MakeRows(5);
  const int64_t length = static_cast<int64_t>(ReadAll(path).size());
  for (const uint32_t claimed : {65536u, 1u << 20}) {
    SCOPED_TRACE(claimed);
    std::vector<uint8_t> b = ReadAll(path);
    const std::vector<uint8_t> count = LE(claimed);
    std::copy(count.begin(), count.end(), b.begin() + 30);  // TotalPageCount in the file header
    ::chmod(path.c_str(), 0644);
    WriteAll(path, b);
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    DiskTable t(path, false, 4096, false);
    const DatabaseCheckReport report = CheckDatabase(*t.db);
    ASSERT_FALSE(report.Errors.empty());
    EXPECT_NE(report.Errors.back().find("the file ends before its last page"), std::string::npos) << report.Text();
    EXPECT_NE(report.Errors.back().find(std::to_string(claimed) + " pages claimed"), std::string::npos);
    EXPECT_EQ(report.ReachedPages, 0) << report.Text();
    EXPECT_TRUE(report.Tables.empty());
    EXPECT_EQ(static_cast<int64_t>(ReadAll(path).size()), length);
  }
  ::chmod(path.c_str(), 0644);
}

// A table of a file that cannot be written refuses a change before anything of it is done.
TEST_F(DamagedFilesTest, ATableOfAFileWithoutWritePermissionRefusesAChange) {
  MakeRows(3);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const std::vector<uint8_t> before = ReadAll(path);
  {
    DiskTable t(path, false, 4096, false);
    DiskTestCursor& c = t.Open("ROWS");
    EXPECT_EQ(CodeOf([&] { testing::InsertRowsRow(c, 99, 0); }), 30520);
    const ScanResult r = Scan(t, "ROWS");
    EXPECT_EQ(r.Code, 0) << r.Message;
    EXPECT_EQ(r.Rows, 3);
  }
  EXPECT_FALSE(platform::FileExists(path + "-journal"));
  EXPECT_EQ(ReadAll(path), before);
  ::chmod(path.c_str(), 0644);
}

}  // namespace
}  // namespace orv
