// The repair of a record and an index entry that disagree: the index is made from the records,
// so a record whose every value reads within its type is carried over, and the new file's
// indexes are built from the records. Which of the two was hit the repair cannot tell from them
// alone: it names the record and the index, answers 2 and keeps the damaged file, unless every
// column of that index is held, for that record, by another index that finds it under its
// values, at least as finely (then 0). It leaves out what the new file's unique index refuses,
// and names it. Files and what the tools said are left in test-output/orvtool/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/index_pages.h"
#include "dbengine/access/tests/orv_tool_run.h"
#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/storage/orv_converts.h"
#include "platform/files/file.h"

namespace orv::repair_index_test {
namespace {

using orv::testing::LeafEntries;
using orv::testing::OrvTool;
using orv::testing::ReadAll;
using orv::testing::ScratchDir;
using orv::testing::ToolResult;
using orv::testing::TreesOfTable;
using orv::testing::WriteAll;

std::string OutDir() {
  const std::string dir = std::string(QUIRVEL_TEST_OUTPUT) + "/orvtool";
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<std::string> Rows(const std::string& File, const std::string& Table, const std::string& Index = "") {
  return orv::testing::DumpedLines(File, Table, Index);
}

// The two files of the shared damaged set whose index entry was changed, no record touched:
// every row, as the damaged file reads it (orvtool dump gives all 300 rows, each as written,
// the set's README says), comes over into the repaired file, whose indexes find each of them;
// the repair names the record and the index, answers 2 and keeps the damaged file byte for
// byte. It answered 2 with 299 of 300 rows: that row was only in the kept file.
TEST(RepairIndexDisagreementTest, TheSharedFilesWithADamagedIndexEntryKeepEveryRow) {
  const std::string shared = std::string(QUIRVEL_SHARED_TESTDATA) + "/damaged-orv/";
  struct Case {
    const char* file;
    std::vector<std::string> tables;
    const char* table;  // the one with the damaged index
    const char* index;
    const char* record;
    const char* why;  // what the index holds of it
    const char* row;  // the start of the dump line of the row whose entry was hit
  };
  const Case cases[] = {
      {"index-entry-byte.orv", {"ALPHA", "BRAVO", "CHARLIE"}, "ALPHA", "ALPHA_S", "record (138,4)",
       "its values are not those index ALPHA_S holds for it", "149\t"},
      {"silent-index-dump.orv", {"T1", "T2"}, "T2", "T2K", "record (94,18)", "index T2K holds no entry of it", "19\t"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    if (!platform::FileExists(shared + c.file)) GTEST_SKIP() << "the shared file " << shared + c.file << " is missing";
    const std::string db = dir.File(c.file);
    WriteAll(db, ReadAll(shared + c.file));
    std::map<std::string, std::vector<std::string>> before;
    for (const std::string& t : c.tables) before[t] = Rows(db, t);
    ASSERT_EQ(before[c.table].size(), 300u);
    const std::vector<uint8_t> bytes = ReadAll(db);
    const ToolResult check = OrvTool({"check", db});
    EXPECT_EQ(check.code, 2);
    EXPECT_NE(check.out.find(std::string("table ") + c.table + " index " + c.index + ": " + c.record +
                             " is not found under its values"),
              std::string::npos)
        << check.out;
    const ToolResult repair = OrvTool({"repair", db});
    std::ofstream(OutDir() + "/repair-" + c.file + ".txt")
        << check.out << "\nrepair: status " << repair.code << "\n" << repair.out << repair.err;
    EXPECT_EQ(repair.code, 2) << repair.out << repair.err;
    EXPECT_NE(repair.out.find(std::string("Table '") + c.table + "': " + c.record + ": " + c.why +
                              "; the index entry and the record disagree, and the record was carried over as it "
                              "reads.\r\n"),
              std::string::npos)
        << repair.out;
    EXPECT_NE(repair.out.find(std::string("Table '") + c.table +
                              "' was carried over with all its 300 records; 1 of them disagrees with an index of the "
                              "damaged file and was carried over as it reads."),
              std::string::npos)
        << repair.out;
    EXPECT_EQ(repair.err, std::string("orvtool: table ") + c.table +
                              ": 1 record carried over as it reads disagrees with an index of the damaged file (named "
                              "above)\norvtool: the damaged file is kept as '" + db + ".damaged'\n");
    EXPECT_EQ(ReadAll(db + ".damaged"), bytes);
    for (const std::string& t : c.tables) EXPECT_EQ(Rows(db, t), before[t]) << t;
    // The new index finds the row: a walk in its order gives every row, that one included.
    const std::vector<std::string> by_index = Rows(db, c.table, c.index);
    EXPECT_EQ(by_index, before[c.table]);
    EXPECT_EQ(std::count_if(by_index.begin(), by_index.end(), [&](const std::string& l) { return l.rfind(c.row, 0) == 0; }),
              1);
    const ToolResult sound = OrvTool({"check", db});
    EXPECT_EQ(sound.code, 0) << sound.out;
  }
}

// T (ID INTEGER, S VARCHAR(30)) of 20 rows, S of mixed case ("row-1", "ROW-2", ...), with the
// given indexes (name, fields, options); the record ids of the rows by ID.
std::map<int, TORVPageItemID> MakeIndexedFile(
    const std::string& File, const std::vector<std::tuple<const char*, const char*, platform::data::TIndexOptions>>& Indexes) {
  std::map<int, TORVPageItemID> ids;
  EXPECT_EQ(OrvTool({"create", File}).code, 0);
  tools::TRunningEngine engine;
  TORVDatabase database(nullptr);
  database.SetDatabaseName("made");
  database.SetDatabaseFileName(File);
  database.Open();
  TORVTable table;
  table.SetDatabaseName("made");
  table.SetTableName("T");
  table.AdvFieldDefs().Add("ID", aftInteger, 0, false);
  table.AdvFieldDefs().Add("S", aftString, 30, false);
  for (const auto& [name, fields, options] : Indexes) table.AdvIndexDefs().Add(name, fields, options);
  table.CreateTable();
  table.Open();
  for (int id = 1; id <= 20; ++id) {
    table.Append();
    table.FieldByName("ID")->SetAsInteger(id);
    table.FieldByName("S")->SetAsString((id % 2 ? "row-" : "ROW-") + std::to_string(id));
    table.Post();
  }
  for (table.First(); !table.Eof(); table.Next()) ids[table.FieldByName("ID")->AsInteger()] = table.ActiveRecordID();
  table.Close();
  database.Close();
  return ids;
}

// In index Index of T, the entry that refers to record From refers to record To instead: From
// has no entry there, To two.
void Redirect(const std::string& File, std::vector<uint8_t>& Bytes, const std::string& Index, TORVPageItemID From,
              TORVPageItemID To) {
  bool done = false;
  for (const orv::testing::TreePages& tree : TreesOfTable(File, "T", Bytes, 4096)) {
    if (tree.Name != Index) continue;
    for (int32_t leaf : tree.Leaves)
      for (const orv::testing::LeafEntry& e : LeafEntries(Bytes, leaf, 4096))
        if (e.Record == From && !done) {
          To.WriteTo(&Bytes[e.At + e.KeySize]);
          done = true;
        }
  }
  ASSERT_TRUE(done) << "no entry of " << Index << " refers to the record";
}

// Where one index's entry was sent to another record (so that a record has no entry there):
//  - another index holds the record's column at least as finely (ID ascending and descending; a
//    NOCASE text index and a case-sensitive one beside it): the entry was hit, nothing is lost,
//    the repair answers 0 and replaces the damaged file, naming the record, the index and the
//    index that holds its values;
//  - the only other index of the column ignores case, which the damaged one kept: nothing
//    shows what the record's case was, and the repair answers 2 and keeps the damaged file.
// Each way every row comes over with its values, and the repaired file checks sound.
TEST(RepairIndexDisagreementTest, ZeroOnlyWhereAnotherIndexHoldsTheColumnsOfTheRecordAsFinely) {
  using platform::data::ixCaseInsensitive;
  using platform::data::ixDescending;
  using platform::data::ixUnique;
  using Indexes = std::vector<std::tuple<const char*, const char*, platform::data::TIndexOptions>>;
  struct Case {
    const char* name;
    Indexes indexes;
    const char* damaged;  // the index whose entry is sent elsewhere
    int code;
    const char* holder;  // the index that holds the record's values, when one does
  };
  const Case cases[] = {
      {"id-held-by-descending", {{"T_ID", "ID", {ixUnique}}, {"T_ID2", "ID", {ixDescending}}}, "T_ID", 0, "T_ID2"},
      {"nocase-held-by-case", {{"T_SN", "S", {ixCaseInsensitive}}, {"T_SC", "S", {}}}, "T_SN", 0, "T_SC"},
      {"case-beside-nocase", {{"T_SN", "S", {ixCaseInsensitive}}, {"T_SC", "S", {}}}, "T_SC", 2, nullptr},
      {"only-index", {{"T_ID", "ID", {ixUnique}}, {"T_S", "S", {}}}, "T_ID", 2, nullptr},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string db = dir.File(std::string(c.name) + ".orv");
    const std::map<int, TORVPageItemID> ids = MakeIndexedFile(db, c.indexes);
    const std::vector<std::string> written = Rows(db, "T");
    ASSERT_EQ(written.size(), 20u);
    std::vector<uint8_t> bytes = ReadAll(db);
    Redirect(db, bytes, c.damaged, ids.at(7), ids.at(8));
    WriteAll(db, bytes);
    WriteAll(OutDir() + "/index-entry-" + c.name + ".orv", bytes);
    const std::string record =
        "record (" + std::to_string(ids.at(7).PageNo) + "," + std::to_string(ids.at(7).PageItemNo) + ")";
    const ToolResult check = OrvTool({"check", db});
    EXPECT_EQ(check.code, 2) << check.out;
    EXPECT_NE(check.out.find("index " + std::string(c.damaged) + ": " + record + " is not found under its values"),
              std::string::npos)
        << check.out;
    const ToolResult repair = OrvTool({"repair", db});
    std::ofstream(OutDir() + "/index-entry-" + c.name + ".txt")
        << check.out << "\nrepair: status " << repair.code << "\n" << repair.out << repair.err;
    EXPECT_EQ(repair.code, c.code) << repair.out << repair.err;
    const std::string named = "Table 'T': " + record + ": index " + c.damaged + " holds no entry of it";
    if (c.holder) {
      EXPECT_NE(repair.out.find(named + " (index " + c.holder +
                                " holds the same values for it); the index entry was damaged, and the record was "
                                "carried over as it reads.\r\n"),
                std::string::npos)
          << repair.out;
      EXPECT_FALSE(platform::FileExists(db + ".damaged"));
      EXPECT_EQ(repair.err, "");
    } else {
      EXPECT_NE(repair.out.find(named + "; the index entry and the record disagree, and the record was carried over "
                                        "as it reads.\r\n"),
                std::string::npos)
          << repair.out;
      EXPECT_EQ(ReadAll(db + ".damaged"), bytes);
    }
    EXPECT_EQ(Rows(db, "T"), written);
    EXPECT_EQ(Rows(db, "T", c.damaged), written);
    EXPECT_EQ(OrvTool({"check", db}).code, 0);
  }
}

// A record whose ID was changed (one of its bytes hit) to the ID another row holds under a
// unique index: the index disagrees with it, and it is carried over after every other record,
// so that the new file's unique index refuses it rather than the sound row it now collides
// with. That row comes over with its own values, the hit record is named as left out (it is in
// the kept file), and the repair answers 2. In the table's order the hit record comes first: a
// copy in that order would have kept it and refused the sound row.
TEST(RepairIndexDisagreementTest, TheUniqueIndexOfTheNewFileRefusesTheRecordThatDisagreedNotTheSoundOne) {
  ScratchDir dir;
  const std::string db = dir.File("collision.orv");
  const std::map<int, TORVPageItemID> ids =
      MakeIndexedFile(db, {{"T_ID", "ID", {platform::data::ixUnique}}, {"T_S", "S", {}}});
  const std::vector<std::string> written = Rows(db, "T");
  std::vector<uint8_t> bytes = ReadAll(db);
  ASSERT_EQ(ids.at(16).PageNo, ids.at(17).PageNo);
  ASSERT_LT(ids.at(16).PageItemNo, ids.at(17).PageItemNo);
  // Row 16's ID, the first 16 of its record page after the page header; S keeps "ROW-16".
  const size_t page = orv::testing::PageAt(ids.at(16).PageNo, 4096);
  const uint8_t sixteen[4] = {16, 0, 0, 0};
  const auto at = std::search(bytes.begin() + static_cast<std::ptrdiff_t>(page + 40),
                              bytes.begin() + static_cast<std::ptrdiff_t>(page + 4096), sixteen, sixteen + 4);
  ASSERT_NE(at, bytes.begin() + static_cast<std::ptrdiff_t>(page + 4096));
  *at = 17;
  WriteAll(db, bytes);
  const std::vector<std::string> damaged = Rows(db, "T");
  ASSERT_NE(std::find(damaged.begin(), damaged.end(), "17\tROW-16"), damaged.end()) << "row 16's record reads ID 17";
  bytes = ReadAll(db);
  WriteAll(OutDir() + "/index-entry-collision.orv", bytes);
  const ToolResult check = OrvTool({"check", db});
  EXPECT_EQ(check.code, 2) << check.out;
  const ToolResult repair = OrvTool({"repair", db});
  std::ofstream(OutDir() + "/index-entry-collision.txt")
      << check.out << "\nrepair: status " << repair.code << "\n" << repair.out << repair.err;
  EXPECT_EQ(repair.code, 2) << repair.out << repair.err;
  const std::string record =
      "Table 'T': record (" + std::to_string(ids.at(16).PageNo) + "," + std::to_string(ids.at(16).PageItemNo) + ")";
  EXPECT_NE(repair.out.find(record + ": its values are not those index T_ID holds for it; the index entry and the "
                                     "record disagree, and the record was carried over as it reads.\r\n"),
            std::string::npos)
      << repair.out;
  EXPECT_NE(repair.out.find(record + " was left out: the repaired file refused it: "), std::string::npos)
      << repair.out;
  EXPECT_NE(repair.err.find("orvtool: table T was not carried over whole: 19 records kept of 20\n"), std::string::npos)
      << repair.err;
  EXPECT_EQ(ReadAll(db + ".damaged"), bytes);
  std::vector<std::string> expected = written;
  expected.erase(std::find(expected.begin(), expected.end(), "16\tROW-16"));
  EXPECT_EQ(Rows(db, "T"), expected);
  EXPECT_EQ(OrvTool({"check", db}).code, 0);
}

}  // namespace
}  // namespace orv::repair_index_test
