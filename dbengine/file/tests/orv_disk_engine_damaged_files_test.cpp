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
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/file/tests/disk_cursor.h"
#include "dbengine/file/tests/disk_rows.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/storage/orv_btree_page.h"
#include "dbengine/storage/orv_btree_record_index.h"
#include "dbengine/storage/tests/support/expression_double.h"
#include "platform/base/byte_order.h"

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
      // The first entry's reference leads to a page far past the end of the file.
      {"entry reference past the end of the file",
       {{first_entry_reference, {0xA0, 0x86, 0x01, 0x00, 0x00, 0x00}}},
       "Table 'ROWS' is damaged: an entry of index 'PK_ROWS' leads to a record that cannot be read",
       1},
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

// ---- An index that keeps texts cut --------------------------------------------------------
//
// Table T (ID INTEGER, S VARCHAR(60)) with the index IX_S on S, whose entries keep the first 20
// characters of S: entries whose kept characters are equal are ordered by the whole values of
// their records. A damaged reference among them (an entry leading to the record of another entry
// of the same kept characters) or two references exchanged (each entry leading to a record of its
// kept characters, the whole values out of order) must end a read in the damage error or leave it
// with the rows a sound index gives: never a row twice, never a read that does not end.

struct CutKeyRow {
  int64_t Id;
  std::string S;
};

// One read of T through IX_S: what it gave, and what a sound index gives.
struct CutKeyRead {
  std::string Name;
  bool Whole = false;  // the read goes over every row: a damaged entry lies on its way
  int32_t Code = 0;
  std::string Message;
  std::vector<int64_t> Ids;
  std::vector<int64_t> Expected;
};

// The IDs of the rows whose S is at least From (all: empty), in the order of S. The values are
// of lower-case letters and digits, where the engine's order of texts is that of their bytes.
std::vector<int64_t> CutKeyOrder(std::vector<CutKeyRow> Rows, bool Backward, const std::string& From = "") {
  std::sort(Rows.begin(), Rows.end(), [](const CutKeyRow& a, const CutKeyRow& b) { return a.S < b.S; });
  if (Backward) std::reverse(Rows.begin(), Rows.end());
  std::vector<int64_t> ids;
  for (const CutKeyRow& r : Rows)
    if (r.S >= From) ids.push_back(r.Id);
  return ids;
}

std::string JoinIds(const std::vector<int64_t>& Ids) {
  std::string text;
  for (const int64_t id : Ids) text += (text.empty() ? "" : ",") + std::to_string(id);
  return text;
}

std::vector<int64_t> SplitIds(const std::string& Text) {
  std::vector<int64_t> ids;
  std::istringstream in(Text);
  for (std::string item; std::getline(in, item, ',');) ids.push_back(std::stoll(item));
  return ids;
}

// A key record buffer of the cursor with S = Value; freed with the object (the cursor's key and
// range are let go first).
class CutKeyBuffer {
 public:
  CutKeyBuffer(DiskTestCursor& Cursor, const std::string& Value)
      : cursor_(Cursor), buffer_(Cursor.AllocateKeyRecordBuffer()) {
    Cursor.InternalInitKeyBuffer(buffer_);
    TORVVariant v;
    v.SetDataAsAnsiString(Value);
    Cursor.SetFieldValue(v, Cursor.FVisibleFieldDefs->GetDefNumberByName("S"), false, buffer_);
  }
  ~CutKeyBuffer() {
    cursor_.FKeyBuffer = nullptr;
    cursor_.ResetRange();
    MemoryManager().FreeMem(buffer_);
  }
  CutKeyBuffer(const CutKeyBuffer&) = delete;
  CutKeyBuffer& operator=(const CutKeyBuffer&) = delete;
  void* get() const { return buffer_; }

 private:
  DiskTestCursor& cursor_;
  void* buffer_;
};

// Every kind of read through IX_S of the file at Path: in index order both ways; over a range
// both ways, counted and read by row numbers or by steps through the range's bitmap; by row
// numbers alone; filtered by a condition the index does not serve (its bitmap numbered by the
// index); and for each of Lookups, FindKey, the first rows of a range from that value, and ranges
// that end at it (S <= value walked forward, S < value counted and its last rows walked back,
// S > value walked back, the range of the value alone), whose ends, where the value is longer than
// the entries keep, lie among entries placed by their records. Each read stops once it has given
// more rows than the table holds.
std::vector<CutKeyRead> ReadThroughCutKeyIndex(const std::string& Path, bool MultiUser,
                                               const std::vector<CutKeyRow>& Rows,
                                               const std::vector<std::string>& Lookups) {
  testing::ScopedExpressionFactory expressions;
  DiskTable t(Path, MultiUser, 4096, false);
  const size_t bound = Rows.size() + 2;
  std::vector<CutKeyRead> reads;
  const auto read = [&](const std::string& name, bool whole, std::vector<int64_t> expected, auto&& body) {
    CutKeyRead r;
    r.Name = name;
    r.Whole = whole;
    r.Expected = std::move(expected);
    try {
      DiskTestCursor& c = t.Open("T");
      c.SetIndexName("IX_S");
      body(c, r.Ids);
    } catch (const EORVException& e) {
      r.Code = e.NativeError();
      r.Message = e.what();
    }
    reads.push_back(std::move(r));
  };
  const auto steps = [&](DiskTestCursor& c, std::vector<int64_t>& ids, bool backward) {
    if (backward)
      c.InternalLast();
    else
      c.InternalFirst();
    const TORVGetRecordMode mode = backward ? grmPrior : grmNext;
    while (ids.size() < bound && c.GetRecordBuffer(mode) == grrOK) ids.push_back(c.GetInt("ID").value_or(-1));
  };
  const auto by_number = [&](DiskTestCursor& c, std::vector<int64_t>& ids) {
    const int64_t count = std::min<int64_t>(c.GetRecordCount(), static_cast<int64_t>(bound));
    for (int64_t n = 1; n <= count; ++n) {
      c.SetRecNo(n);
      ids.push_back(c.GetRecordBuffer(grmCurrent) == grrOK ? c.GetInt("ID").value_or(-1) : -1);
    }
  };
  const std::vector<int64_t> order = CutKeyOrder(Rows, false), backward = CutKeyOrder(Rows, true);
  read("index order", true, order, [&](DiskTestCursor& c, auto& ids) { steps(c, ids, false); });
  read("index order backward", true, backward, [&](DiskTestCursor& c, auto& ids) { steps(c, ids, true); });
  for (const bool back : {false, true}) {
    read(back ? "range from 'a' backward" : "range from 'a'", true, back ? backward : order,
         [&](DiskTestCursor& c, auto& ids) {
           CutKeyBuffer from(c, "a");
           c.ApplyRange(from.get(), nullptr, 1, 0, false, false);
           steps(c, ids, back);
         });
  }
  read("range from 'a', counted, by row numbers", true, order, [&](DiskTestCursor& c, auto& ids) {
    CutKeyBuffer from(c, "a");
    c.ApplyRange(from.get(), nullptr, 1, 0, false, false);
    by_number(c, ids);
  });
  read("range from 'a', counted, in steps", true, order, [&](DiskTestCursor& c, auto& ids) {
    CutKeyBuffer from(c, "a");
    c.ApplyRange(from.get(), nullptr, 1, 0, false, false);
    c.GetRecordCount();
    steps(c, ids, false);
  });
  read("by row numbers", true, order, [&](DiskTestCursor& c, auto& ids) { by_number(c, ids); });
  read("filtered in steps", true, order, [&](DiskTestCursor& c, auto& ids) {
    c.ActivateFilters("ID > 0", false, false);
    steps(c, ids, false);
  });
  read("filtered, counted, by row numbers", true, order, [&](DiskTestCursor& c, auto& ids) {
    c.ActivateFilters("ID > 0", false, false);
    by_number(c, ids);
  });
  read("filtered, counted, in steps backward", true, backward, [&](DiskTestCursor& c, auto& ids) {
    c.ActivateFilters("ID > 0", false, false);
    c.GetRecordCount();
    steps(c, ids, true);
  });
  for (const std::string& value : Lookups) {
    std::vector<int64_t> found;
    for (const CutKeyRow& r : Rows)
      if (r.S == value) found.push_back(r.Id);
    read("FindKey " + value, false, found, [&](DiskTestCursor& c, auto& ids) {
      CutKeyBuffer key(c, value);
      c.FKeyBuffer = key.get();
      c.FKeyFieldCount = 1;
      if (c.FindKey(scEqual) && c.GetRecordBuffer(grmCurrent) == grrOK) ids.push_back(c.GetInt("ID").value_or(-1));
    });
    // The first rows of a range that starts at the value.
    std::vector<int64_t> first_rows = CutKeyOrder(Rows, false, value);
    first_rows.resize(std::min<size_t>(first_rows.size(), 4));
    read("range from " + value, false, first_rows, [&](DiskTestCursor& c, auto& ids) {
      CutKeyBuffer from(c, value);
      c.ApplyRange(from.get(), nullptr, 1, 0, false, false);
      c.InternalFirst();
      while (ids.size() < 4 && c.GetRecordBuffer(grmNext) == grrOK) ids.push_back(c.GetInt("ID").value_or(-1));
    });
    // The rows whose S meets Keep, in the order of S (Backward: the other way).
    const auto rows_where = [&](bool Backward, auto&& Keep) {
      std::vector<int64_t> ids;
      for (const int64_t id : Backward ? backward : order)
        for (const CutKeyRow& r : Rows)
          if (r.Id == id && Keep(r.S)) ids.push_back(id);
      return ids;
    };
    read("range to " + value, false, rows_where(false, [&](const std::string& s) { return s <= value; }),
         [&](DiskTestCursor& c, auto& ids) {
           CutKeyBuffer to(c, value);
           c.ApplyRange(nullptr, to.get(), 0, 1, false, false);
           steps(c, ids, false);
         });
    const std::vector<int64_t> below = rows_where(false, [&](const std::string& s) { return s < value; });
    read("range below " + value + ", counted", false, {static_cast<int64_t>(below.size())},
         [&](DiskTestCursor& c, auto& ids) {
           CutKeyBuffer to(c, value);
           c.ApplyRange(nullptr, to.get(), 0, 1, false, true);
           ids.push_back(c.GetRecordCount());
         });
    std::vector<int64_t> last_rows = rows_where(true, [&](const std::string& s) { return s < value; });
    last_rows.resize(std::min<size_t>(last_rows.size(), 4));
    read("range below " + value + ", its last rows backward", false, last_rows, [&](DiskTestCursor& c, auto& ids) {
      CutKeyBuffer to(c, value);
      c.ApplyRange(nullptr, to.get(), 0, 1, false, true);
      c.InternalLast();
      while (ids.size() < 4 && c.GetRecordBuffer(grmPrior) == grrOK) ids.push_back(c.GetInt("ID").value_or(-1));
    });
    read("range above " + value + " backward", false, rows_where(true, [&](const std::string& s) { return s > value; }),
         [&](DiskTestCursor& c, auto& ids) {
           CutKeyBuffer from(c, value);
           c.ApplyRange(from.get(), nullptr, 1, 0, true, false);
           steps(c, ids, true);
         });
    read("range of " + value + " alone", false, rows_where(false, [&](const std::string& s) { return s == value; }),
         [&](DiskTestCursor& c, auto& ids) {
           CutKeyBuffer from(c, value), to(c, value);
           c.ApplyRange(from.get(), to.get(), 1, 1, false, false);
           steps(c, ids, false);
         });
  }
  return reads;
}

// The reads of ReadThroughCutKeyIndex in a child that the alarm ends: a read that never ends
// fails the test (nothing then).
std::optional<std::vector<CutKeyRead>> ReadThroughCutKeyIndexWithin(const std::string& Path, bool MultiUser,
                                                                    const std::vector<CutKeyRow>& Rows,
                                                                    const std::vector<std::string>& Lookups) {
  const std::optional<std::string> text = testing::InChildWithin(60, [&] {
    std::string out;
    for (const CutKeyRead& r : ReadThroughCutKeyIndex(Path, MultiUser, Rows, Lookups))
      out += r.Name + "\t" + (r.Whole ? "1" : "0") + "\t" + std::to_string(r.Code) + "\t" + JoinIds(r.Ids) + "\t" +
             JoinIds(r.Expected) + "\t" + r.Message + "\n";
    return out;
  });
  if (!text) return std::nullopt;
  std::vector<CutKeyRead> reads;
  std::istringstream in(*text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string item; std::getline(fields, item, '\t');) f.push_back(item);
    f.resize(6);
    reads.push_back({f[0], f[1] == "1", std::stoi(f[2]), f[5], SplitIds(f[3]), SplitIds(f[4])});
  }
  return reads;
}

// A sound file gives every read its rows. A damaged one never gives a row twice; each read ends
// in the damage error that names T and IX_S, or gives the rows a sound index gives (only a read
// that does not pass the damaged entries may); a read over every row passes them, and ends in the
// error.
void ExpectCutKeyReads(const std::optional<std::vector<CutKeyRead>>& Reads, bool Damaged) {
  ASSERT_TRUE(Reads.has_value()) << "a read did not end (or the reading process died)";
  ASSERT_FALSE(Reads->empty());
  for (const CutKeyRead& r : *Reads) {
    SCOPED_TRACE(r.Name);
    const std::set<int64_t> distinct(r.Ids.begin(), r.Ids.end());
    EXPECT_EQ(distinct.size(), r.Ids.size()) << "a row twice: " << JoinIds(r.Ids);
    if (!Damaged || r.Code == 0) {
      EXPECT_EQ(r.Code, 0) << r.Message;
      EXPECT_FALSE(Damaged && r.Whole) << "a read over every row passed the damaged entries";
      EXPECT_EQ(r.Ids, r.Expected);
      continue;
    }
    EXPECT_EQ(r.Code, 30521) << r.Message;
    EXPECT_NE(r.Message.find("Table 'T' is damaged: "), std::string::npos) << r.Message;
    EXPECT_NE(r.Message.find("index 'IX_S'"), std::string::npos) << r.Message;
  }
}

// The shared files: in cut-key-repeated-reference.orv IX_S's third entry of the run of 30 × 'a'
// refers to the first entry's record, in cut-key-range-end-redirected.orv its second entry to the
// third entry's record (the twin is sound). Before, a read of the first in index order gave
// 1 2 1 4, and one through the range S > 'a' went 1 2 1 2 ... for ever: each step found its place
// again from the values of the record it stood on, and the record of the damaged entry led back
// to the first entry. Ranges of the second that end among the run (S < 30 × 'a' + '3', counted
// too) gave row 1 alone: their end, placed by the record of the damaged entry, left row 2 out.
TEST_F(DamagedFilesTest, ReadsThroughTheCutKeyIndexOfTheSharedFilesEndOrGiveTheirRows) {
  const std::string a30(30, 'a');
  const std::vector<CutKeyRow> rows = {{1, a30 + "1"}, {2, a30 + "2"}, {3, a30 + "3"}, {4, "b"}};
  const std::vector<std::string> lookups = {a30 + "1", a30 + "2", a30 + "3", "b", a30};
  struct File {
    const char* name;
    const char* check;  // what the file check reports of a damaged file
  };
  const File files[] = {{"cut-key-undamaged.orv", nullptr},
                        {"cut-key-repeated-reference.orv", "record (11,2) is not found under its values"},
                        {"cut-key-range-end-redirected.orv", "table T index IX_S: Index integrity error"}};
  for (const File& file : files) {
    const bool damaged = file.check != nullptr;
    for (const bool multi_user : {false, true}) {
      SCOPED_TRACE(::testing::Message() << file.name << (multi_user ? ", multi-user" : ""));
      CopyShared(file.name);
      ExpectCutKeyReads(ReadThroughCutKeyIndexWithin(path, multi_user, rows, lookups), damaged);
      DiskTable t(path, multi_user, 4096, false);
      const DatabaseCheckReport report = CheckDatabase(*t.db);
      EXPECT_EQ(report.Ok(), !damaged) << report.Text();
      if (damaged) EXPECT_NE(report.Text().find(file.check), std::string::npos) << report.Text();
    }
  }
  // The read the shared file names ends in the error, in index order both ways.
  CopyShared("cut-key-repeated-reference.orv");
  const auto reads = ReadThroughCutKeyIndexWithin(path, false, rows, {});
  ASSERT_TRUE(reads.has_value());
  for (const CutKeyRead& r : *reads)
    if (r.Name.rfind("index order", 0) == 0)
      EXPECT_NE(r.Message.find("Table 'T' is damaged: the entries of index 'IX_S' are out of order"), std::string::npos)
          << r.Name << ": " << r.Message;
  // The reads the other file names end in the error: the entries on both sides of the range's end
  // are checked as those at its start are, and two of them lead to row 3.
  CopyShared("cut-key-range-end-redirected.orv");
  const auto ends = ReadThroughCutKeyIndexWithin(path, false, rows, {a30 + "2", a30 + "3"});
  ASSERT_TRUE(ends.has_value());
  for (const std::string& name : {"range to " + a30 + "2", "range below " + a30 + "3, counted"}) {
    const auto r = std::find_if(ends->begin(), ends->end(), [&](const CutKeyRead& x) { return x.Name == name; });
    ASSERT_NE(r, ends->end()) << name;
    EXPECT_EQ(r->Code, 30521) << name << ": " << JoinIds(r->Ids);
    EXPECT_NE(r->Message.find("Table 'T' is damaged: two entries of index 'IX_S' lead to one record"),
              std::string::npos)
        << name << ": " << r->Message;
  }
}

// A table made here whose IX_S spans several index pages, all entries but two keeping the same 20
// characters (so that only the records order them), damaged with one write of entry references
// computed from the tree: a reference repeated across a page boundary and within a page, and two
// references exchanged within a page and across a boundary. Every read ends or gives its rows
// (the boundary cases single-user and multi-user), and the file check reports the table; the
// sound file reads whole.
TEST_F(DamagedFilesTest, ReadsThroughACutKeyIndexOverSeveralPagesEndOrGiveTheirRows) {
  const std::string common(20, 'k');
  std::vector<CutKeyRow> rows;
  constexpr int32_t kLong = 420;
  for (int32_t id = 1; id <= kLong; ++id) {
    // Values in another order than the IDs, so that entries and records differ in order.
    const int32_t n = (id * 263) % 1009;
    rows.push_back({id, common + std::string(4 - std::to_string(n).size(), '0') + std::to_string(n)});
  }
  rows.push_back({kLong + 1, "a"});
  rows.push_back({kLong + 2, "z"});
  struct Entry {
    int32_t Page;
    int64_t ReferenceAt;  // file offset of the entry's record reference
    std::vector<uint8_t> Reference;
    int64_t Id;  // the row it leads to
  };
  std::vector<Entry> entries;
  {
    DiskTable t(path);
    TORVFieldDefs fields;
    TORVIndexDefs indexes;
    testing::AddField(fields, "ID", aftInteger);
    testing::AddField(fields, "S", aftString, 60);
    testing::AddIndexDef(indexes, "IX_S", {"S"});
    DiskTestCursor& c = t.Create("T", fields, indexes);
    t.session->StartTransaction();
    for (const CutKeyRow& r : rows) {
      c.BeginInsert();
      c.Set("ID", r.Id);
      c.SetText("S", r.S);
      c.InternalPost(true);
      ASSERT_EQ(c.FErrorCode, 0);
    }
    t.session->Commit(true);
    TORVBaseIndexManager& manager = *c.Disk()->FIndexManager;
    const TORVIndexDef& def = *manager.FIndexDefs.GetIndexDef(0);
    auto* index = static_cast<TORVBTreeRecordIndex*>(manager.OpenIndex(def.ObjectID));
    ASSERT_TRUE(index->KeyRef()->CutsValues());
    TORVBTreePage tree(manager.GetPageManager(*index), index->KeyRef());
    TORVKeyPath at;
    const int32_t session = c.GetSessionID();
    for (bool ok = index->GetFirstPosition(session, at); ok; ok = index->GetNextPosition(session, at)) {
      TORVBTreePageRef leaf = tree.GetIndexPage(session, at.Last().PageNo);
      const uint8_t* reference = leaf->GetPReference(at.Last().EntryNo);
      TORVNavigationInfo nav;
      std::vector<uint8_t> record(static_cast<size_t>(c.Disk()->GetMemoryRecordBufferSize()));
      nav.GetRecordMode = grmCurrent;
      nav.RecordID = TORVPageItemID::ReadFrom(reference);
      nav.RecordBuffer = record.data();
      static_cast<IORVKeyTable*>(c.Disk())->GetRecordBuffer(c.GetSessionID(), nav);
      ASSERT_EQ(nav.GetRecordResult, grrOK);
      const TORVFieldDef& id_field = *c.Disk()->FFieldManager->FFieldDefs.GetFieldDefByName("ID");
      entries.push_back({at.Last().PageNo,
                         PageOffset(at.Last().PageNo) + page_header::Size + (reference - leaf->GetPageData()),
                         std::vector<uint8_t>(reference, reference + TORVPageItemID::StoredSize),
                         static_cast<int32_t>(LoadLE32(record.data() + id_field.MemoryOffset))});
    }
  }
  ASSERT_EQ(entries.size(), rows.size());
  std::vector<int64_t> in_order;
  for (const Entry& e : entries) in_order.push_back(e.Id);
  ASSERT_EQ(in_order, CutKeyOrder(rows, false)) << "the tree orders the records by their whole values";
  // The first entry of the second and of the third page.
  std::vector<size_t> page_starts;
  for (size_t i = 1; i < entries.size(); ++i)
    if (entries[i].Page != entries[i - 1].Page) page_starts.push_back(i);
  ASSERT_GE(page_starts.size(), 2u) << "IX_S spans more than two leaves";
  const size_t second = page_starts[0], third = page_starts[1];
  const size_t inside = (second + third) / 2;  // inside the second page, away from its ends
  const std::vector<uint8_t> sound = ReadAll(path);
  struct Case {
    const char* what;
    std::vector<std::pair<size_t, size_t>> writes;  // entry that takes the reference of entry
    bool multi_user_too;  // read multi-user as well (where contradictions are read again)
  };
  const Case cases[] = {
      {"a reference repeated across a page boundary", {{second, second - 1}}, true},
      {"a reference repeated within a page", {{inside, inside - 2}}, false},
      {"two references exchanged within a page", {{inside, inside + 1}, {inside + 1, inside}}, false},
      {"two references exchanged across a page boundary", {{third - 1, third}, {third, third - 1}}, true},
  };
  for (const Case& k : cases) {
    // The values around the damaged entries, a spread of the others, and the short ones.
    std::vector<std::string> lookups = {"a", "z"};
    for (const auto& [to, from] : k.writes)
      for (size_t i = std::max<size_t>(std::min(to, from), 2) - 2; i <= std::max(to, from) + 2; ++i)
        for (const CutKeyRow& r : rows)
          if (r.Id == entries[i].Id) lookups.push_back(r.S);
    for (size_t i = 0; i < entries.size(); i += 137) lookups.push_back(rows[static_cast<size_t>(entries[i].Id - 1)].S);
    for (const bool multi_user : {false, true}) {
      if (multi_user && !k.multi_user_too) continue;
      SCOPED_TRACE(::testing::Message() << k.what << (multi_user ? ", multi-user" : ""));
      WriteAll(path, sound);
      for (const auto& [to, from] : k.writes) Patch(entries[to].ReferenceAt, entries[from].Reference);
      ExpectCutKeyReads(ReadThroughCutKeyIndexWithin(path, multi_user, rows, lookups), true);
      DiskTable t(path, multi_user, 4096, false);
      const DatabaseCheckReport report = CheckDatabase(*t.db);
      EXPECT_FALSE(report.Ok());
      EXPECT_NE(report.Text().find("table T"), std::string::npos) << report.Text();
    }
  }
  WriteAll(path, sound);
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "sound, multi-user" : "sound");
    ExpectCutKeyReads(ReadThroughCutKeyIndexWithin(path, multi_user, rows, {"a", "z", rows[7].S, rows[300].S}), false);
  }
}

// An index on a cut text and an integer (IX_SK on S, K) whose entry of row 2 keeps K = 25 where
// the record holds 20, the text of the entry ("abc", shorter than its cut) being the record's:
// the entry is compared with its record in every part, the part after the cut text included, so
// a lookup of ("abc", 25) and a read in index order end in the damage error instead of giving row
// 2 for a key it does not hold. The lookups the damage does not touch find their rows.
TEST_F(DamagedFilesTest, AnEntryHoldingAnotherValueAfterACutTextEndsInTheDamageError) {
  int64_t k_at = -1;  // file offset of row 2's K in its entry
  {
    DiskTable t(path);
    TORVFieldDefs fields;
    TORVIndexDefs indexes;
    testing::AddField(fields, "ID", aftInteger);
    testing::AddField(fields, "S", aftString, 60);
    testing::AddField(fields, "K", aftInteger);
    testing::AddIndexDef(indexes, "IX_SK", {"S", "K"});
    DiskTestCursor& c = t.Create("P", fields, indexes);
    for (const auto& [id, s, k] : {std::tuple{1, "abc", 10}, std::tuple{2, "abc", 20}, std::tuple{3, "abd", 30}}) {
      c.BeginInsert();
      c.Set("ID", id);
      c.SetText("S", std::string(s));
      c.Set("K", k);
      c.InternalPost(true);
      ASSERT_EQ(c.FErrorCode, 0);
    }
    TORVBaseIndexManager& manager = *c.Disk()->FIndexManager;
    const TORVIndexDef& def = *manager.FIndexDefs.GetIndexDef(0);
    auto* index = static_cast<TORVBTreeRecordIndex*>(manager.OpenIndex(def.ObjectID));
    ASSERT_TRUE(index->KeyRef()->CutsValues());
    TORVBTreePage tree(manager.GetPageManager(*index), index->KeyRef());
    TORVBTreePageRef root = tree.GetIndexPage(c.GetSessionID(), def.RootPageNo);
    ASSERT_TRUE(root->GetIsLeaf());
    ASSERT_EQ(root->GetEntryCount(), 3);
    const uint8_t* k = root->GetPKey(1) + index->KeyRef()->Parts[1].OffsetInShortKeyBuffer + 1;
    ASSERT_EQ(LoadLE32(k), 20u);
    k_at = PageOffset(def.RootPageNo) + page_header::Size + (k - root->GetPageData());
  }
  Patch(k_at, LE(25));
  const auto find = [](DiskTestCursor& c, const std::string& s, int64_t k) -> std::optional<int64_t> {
    c.SetIndexName("IX_SK");
    void* key = c.AllocateKeyRecordBuffer();
    c.InternalInitKeyBuffer(key);
    TORVVariant text, number;
    text.SetDataAsAnsiString(s);
    number.SetDataAsSignedInt64(k);
    c.SetFieldValue(text, c.FVisibleFieldDefs->GetDefNumberByName("S"), false, key);
    c.SetFieldValue(number, c.FVisibleFieldDefs->GetDefNumberByName("K"), false, key);
    c.FKeyBuffer = key;
    c.FKeyFieldCount = 2;
    std::optional<int64_t> id;
    try {
      if (c.FindKey(scEqual) && c.GetRecordBuffer(grmCurrent) == grrOK) id = c.GetInt("ID");
    } catch (...) {
      c.FKeyBuffer = nullptr;
      MemoryManager().FreeMem(key);
      throw;
    }
    c.FKeyBuffer = nullptr;
    MemoryManager().FreeMem(key);
    return id;
  };
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    DiskTable t(path, multi_user, 4096, false);
    DiskTestCursor& c = t.Open("P");
    std::string message;
    EXPECT_EQ(CodeOf([&] {
                try {
                  find(c, "abc", 25);
                } catch (const EORVException& e) {
                  message = e.what();
                  throw;
                }
              }),
              30521);
    EXPECT_NE(message.find("Table 'P' is damaged: an entry of index 'IX_SK' leads to a record with other values"),
              std::string::npos)
        << message;
    EXPECT_EQ(find(c, "abc", 10), 1);
    EXPECT_EQ(find(c, "abd", 30), 3);
    for (const bool backward : {false, true}) {
      const ScanResult r = Scan(t, "P", "IX_SK", backward);
      EXPECT_EQ(r.Code, 30521) << r.Message;
    }
  }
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
