// Damaged database files: every read ends in a clear error that names what is wrong, never in
// rows that are silently wrong, and a size or count read from the file is checked against what
// the file can hold before anything is allocated for it (the errors below are the ones raised
// before the allocation, so they show that it did not happen).
//
// The two files of tests/data/damaged-orv are the shared ground truth (README.md there); the
// others are made here from a sound file with one stored value changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/file/tests/disk_cursor.h"
#include "dbengine/file/tests/disk_rows.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/storage/orv_btree_page.h"
#include "dbengine/storage/orv_btree_record_index.h"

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

// In physical order, or in the order of the index named.
ScanResult Scan(DiskTable& t, const std::string& name, const std::string& index = "") {
  ScanResult r;
  try {
    DiskTestCursor& c = t.Open(name);
    if (!index.empty()) c.SetIndexName(index);
    c.InternalFirst();
    for (TORVGetRecordResult read = c.GetRecordBuffer(grmNext); read == grrOK; read = c.GetRecordBuffer(grmNext))
      ++r.Rows;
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
};

// The shared files: the damaged table ends in its error, naming the table where the error is
// the scan's; the sound table of the same file reads whole; the file check agrees.
TEST_F(DamagedFilesTest, TheSharedDamagedFilesEndInTheirErrors) {
  struct Case {
    const char* file;
    const char* damaged_table;
    int32_t code;
    const char* message;  // a part of the error's text
    const char* sound_table;
    int64_t sound_rows;
  };
  const Case cases[] = {
      // T2's metadata claims 1.5 GB: refused for what its stored bytes can hold.
      {"metadata-size-blowup.orv", "T2", 20189, "more than", "T1", 60},
      // A record page of T1 holds 36 records, its index entry and the table say 60.
      {"silent-scan-pagecount.orv", "T1", 30521, "Table 'T1' is damaged: record page 15 holds 36 records", "T2", 300},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    CopyShared(k.file);
    DiskTable t(path, false, 4096, false);
    const ScanResult damaged = Scan(t, k.damaged_table);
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
    const char* index = "";  // the scan's order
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
      // The primary key's first entry leads to the second record: in key order that record
      // would come twice and the first not at all.
      {"index entry reference", first_entry_reference, second_entry_reference, 30521,
       "an entry of index 'PK_ROWS' leads to a record with other values", "PK_ROWS"},
  };
  // Single-user, and multi-user, where a contradiction is read again under the file-header
  // lock before it counts (another process's commit could have come between two reads).
  for (const bool multi_user : {false, true}) {
    for (const Case& k : cases) {
      // An index entry is checked in single-user files only.
      if (multi_user && *k.index) continue;
      SCOPED_TRACE(::testing::Message() << k.what << (multi_user ? ", multi-user" : ""));
      WriteAll(path, sound);
      Patch(k.offset, k.bytes);
      DiskTable t(path, multi_user, 4096, false);
      const ScanResult r = Scan(t, "ROWS", k.index);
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
// instead of reading (and remembering) every claimed page.
TEST_F(DamagedFilesTest, TheFileCheckStopsWhenTheFileEndsBeforeItsClaimedPages) {
  MakeRows(5);
  const int64_t length = static_cast<int64_t>(ReadAll(path).size());
  for (const uint32_t claimed : {65536u, 1u << 20}) {
    SCOPED_TRACE(claimed);
    std::vector<uint8_t> b = ReadAll(path);
    const std::vector<uint8_t> count = LE(claimed);
    std::copy(count.begin(), count.end(), b.begin() + 30);  // TotalPageCount in the file header
    WriteAll(path, b);
    DiskTable t(path, false, 4096, false);
    const DatabaseCheckReport report = CheckDatabase(*t.db);
    ASSERT_FALSE(report.Errors.empty());
    EXPECT_NE(report.Errors.back().find("the file ends before its last page"), std::string::npos) << report.Text();
    EXPECT_NE(report.Errors.back().find(std::to_string(claimed) + " pages claimed"), std::string::npos);
    EXPECT_EQ(report.ReachedPages, 0) << report.Text();
    EXPECT_TRUE(report.Tables.empty());
    EXPECT_EQ(static_cast<int64_t>(ReadAll(path).size()), length);
  }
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
