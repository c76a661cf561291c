// Statements and the table component over damaged database files: the shared files (copies of
// the database file tests' ground truth) and a file made here with one stored value changed. A
// statement or a lookup that reaches a record through an index entry the record does not answer
// ends in the damage error that names the table and the index, with orvsql's result 1, never in
// that record; the rows the damage does not touch read as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/tests/tool_result.h"
#include "dbengine/sql/tools/orv_sql_tool.h"
#include "platform/data/field.h"

namespace orv {
namespace {

using Result = testing::ToolResult;

Result RunSql(const std::string& Db, const std::vector<std::string>& Statements, bool Changes = false) {
  std::vector<std::string> args = {"--db", Db};
  if (Changes) args.emplace_back("--changes");
  for (const std::string& s : Statements) {
    args.emplace_back("-e");
    args.push_back(s);
  }
  return testing::OrvSql(args);
}

class DamagedFilesSql : public ::testing::Test {
 protected:
  // A copy of a shared damaged file (opening may change it).
  std::string Copy(const std::string& Name) {
    const std::string to = dir.File(Name);
    std::filesystem::copy_file(std::string(QUIRVEL_TEST_DATA) + "/../../../file/tests/data/damaged-orv/" + Name, to,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return to;
  }
  testing::ScratchDir dir;
};

constexpr const char* kT2K = "Table 'T2' is damaged: an entry of index 'T2K' leads to a record with other values";

// The statements of the files' description and their neighbours, each run alone.
TEST_F(DamagedFilesSql, StatementsThroughADamagedIndexEndInTheDamageError) {
  struct Case {
    const char* file;
    const char* sql;
    int code;
    const char* text;  // the output for result 0, a part of the error for result 1
  };
  const Case cases[] = {
      // The entry of k = 19 leads to the record of k = 1.
      {"silent-index-dump.orv", "SELECT k, v FROM T2 WHERE k = 19", 1, kT2K},
      {"silent-index-dump.orv", "SELECT k, v FROM T2 WHERE k = 20", 0, "20\tv3\n\n"},
      {"silent-index-dump.orv", "SELECT k FROM T2 ORDER BY k", 1, kT2K},
      // A join that looks its partner up through the index.
      {"silent-index-dump.orv", "SELECT T1.id, T2.v FROM T1 JOIN T2 ON T2.k = T1.id WHERE T1.id = 19", 1, kT2K},
      {"silent-index-dump.orv", "SELECT T1.id, T2.v FROM T1 JOIN T2 ON T2.k = T1.id WHERE T1.id = 20", 0,
       "20\tv3\n\n"},
      // The record filed under k = 186 reads k = 46778.
      {"silent-value-record.orv", "SELECT * FROM T2 WHERE k = 186", 1, kT2K},
      {"silent-value-record.orv", "SELECT k, v FROM T2 WHERE k = 185", 0, "185\tv15\n\n"},
      // COUNT(*) answers the count the table keeps; the rows themselves are 60, which a read of
      // them finds.
      {"silent-count-stored.orv", "SELECT COUNT(*) FROM T1", 0, "44\n\n"},
      {"silent-count-stored.orv", "SELECT id FROM T1", 1,
       "Table 'T1' is damaged: its record pages hold 60 records, the table counts 44"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(::testing::Message() << k.file << ": " << k.sql);
    const Result r = RunSql(Copy(k.file), {k.sql});
    EXPECT_EQ(r.code, k.code) << r.err;
    if (k.code == 0) {
      EXPECT_EQ(r.out, k.text);
    } else {
      EXPECT_NE(r.err.find(k.text), std::string::npos) << r.err;
      EXPECT_NE(r.err.find("30521"), std::string::npos) << r.err;
    }
  }
}

// The table component's FindKey and Locate on T2's index T2K (the database opened multi-user,
// as the archive opens it).
TEST_F(DamagedFilesSql, LookupsOfTheTableComponentEndInTheDamageError) {
  TORVEngine engine;
  engine.Startup();
  TORVScopedExpressionEngine expressions;
  {
    TORVDatabase db(nullptr);
    db.SetDatabaseName("Damaged");
    db.SetDatabaseFileName(Copy("silent-index-dump.orv"));
    db.SetMultiUser(true);
    db.SetSilentMode(true);
    db.Open();
    TORVTable t;
    t.SetDatabaseName("Damaged");
    t.SetTableName("T2");
    t.SetIndexName("T2K");
    t.Open();
    const auto error_of = [](auto&& Body) -> std::string {
      try {
        Body();
      } catch (const std::exception& e) {
        return e.what();
      }
      return {};
    };
    ASSERT_TRUE(t.FindKey({platform::data::Variant(20)}));
    EXPECT_EQ(t.FieldByName("v")->AsString(), "v3");
    EXPECT_NE(error_of([&] { t.FindKey({platform::data::Variant(19)}); }).find(kT2K), std::string::npos);
    EXPECT_NE(error_of([&] { t.Locate("k", platform::data::Variant(19), {}); }).find(kT2K), std::string::npos);
    ASSERT_TRUE(t.Locate("k", platform::data::Variant(21), {}));
    EXPECT_EQ(t.FieldByName("v")->AsString(), "v4");
    t.Close();
  }
  engine.Shutdown();
}

// A file made by the engine whose record of ID 7 then reads ID 1007 (one stored byte changed,
// which no checksum of an unencrypted page can show): a lookup of 7 through the primary key
// ends in the damage error, the other keys are found, and a read in physical order, which no
// entry leads, gives the record as it now reads. The damaged file is left in the test output.
TEST_F(DamagedFilesSql, AChangedRecordOfAFileMadeHereIsNotTakenForItsKey) {
  const std::string db = dir.File("made.orv");
  std::vector<std::string> make = {"CREATE TABLE P (ID INTEGER, NAME VARCHAR(12), PRIMARY KEY (ID))"};
  for (int id = 1; id <= 30; ++id)
    make.push_back("INSERT INTO P VALUES (" + std::to_string(id) + ", 'name-" + std::to_string(1000 + id) + "')");
  ASSERT_EQ(RunSql(db, make, true).code, 0);
  ASSERT_EQ(RunSql(db, {"SELECT NAME FROM P WHERE ID = 7"}).out, "name-1007\n\n");
  // The record as stored: ID 7 (little-endian) and its name.
  std::vector<uint8_t> bytes = testing::ReadAll(db);
  const std::string name = "name-1007";
  std::vector<uint8_t> stored = {7, 0, 0, 0};
  stored.insert(stored.end(), name.begin(), name.end());
  const auto at = std::search(bytes.begin(), bytes.end(), stored.begin(), stored.end());
  ASSERT_NE(at, bytes.end());
  ASSERT_EQ(std::search(at + 1, bytes.end(), stored.begin(), stored.end()), bytes.end());
  at[0] = static_cast<uint8_t>(1007 & 0xFF);
  at[1] = static_cast<uint8_t>(1007 >> 8);
  testing::WriteAll(db, bytes);
  std::filesystem::create_directories(QUIRVEL_TEST_OUTPUT);
  std::filesystem::copy_file(db, std::string(QUIRVEL_TEST_OUTPUT) + "/damaged-record-value.orv",
                             std::filesystem::copy_options::overwrite_existing);

  Result r = RunSql(db, {"SELECT NAME FROM P WHERE ID = 7"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Table 'P' is damaged: an entry of index '"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("' leads to a record with other values"), std::string::npos) << r.err;
  EXPECT_EQ(RunSql(db, {"SELECT ID FROM P ORDER BY ID"}).code, 1);
  EXPECT_EQ(RunSql(db, {"SELECT NAME FROM P WHERE ID = 8"}).out, "name-1008\n\n");
  r = RunSql(db, {"SELECT ID FROM P WHERE NAME = 'name-1007'"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "1007\n\n");
  // No entry files the record under what it now reads: a lookup of that finds nothing.
  EXPECT_EQ(RunSql(db, {"SELECT NAME FROM P WHERE ID = 1007"}).out, "\n");
}

}  // namespace
}  // namespace orv
