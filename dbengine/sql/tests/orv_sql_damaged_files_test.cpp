// Statements and the table component over damaged database files: the shared files (copies of
// the database file tests' ground truth) and a file made here with one stored value changed. A
// statement or a lookup that reaches a record through an index entry the record does not answer
// ends in the damage error that names the table and the index, with orvsql's result 1, never in
// that record; the rows the damage does not touch read as they are.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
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


// ---- The index of cut texts of the shared files ---------------------------------------------
//
// T (ID INTEGER, S VARCHAR(60)) with rows (1, 30 × 'a' + '1'), (2, 30 × 'a' + '2'),
// (3, 30 × 'a' + '3'), (4, 'b'); the index IX_S keeps the first 20 characters of S. In
// cut-key-repeated-reference.orv the third entry of the run of 'a's leads to the first entry's
// record; in cut-key-range-end-redirected.orv the second entry (row 2's) leads to row 3's record,
// so that no entry leads to row 2: a read through IX_S whose rows hold row 2 can only end in the
// error. Each statement or read runs in a child that the alarm ends, so that one that would never
// end fails instead of holding up the run.

const std::string kCutKeyRunOfA(30, 'a');
const char* const kCutKeyDamagedFiles[] = {"cut-key-repeated-reference.orv", "cut-key-range-end-redirected.orv"};

// What SQLite answers over the same rows, written as orvsql writes a result: the cells of a row
// joined by tabs, a line each, then an empty line.
std::string CutKeyRowsAnswer(const std::string& Sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  const std::string rows = "CREATE TABLE T (ID INTEGER, S VARCHAR(60)); INSERT INTO T VALUES (1, '" + kCutKeyRunOfA +
                           "1'), (2, '" + kCutKeyRunOfA + "2'), (3, '" + kCutKeyRunOfA + "3'), (4, 'b');";
  EXPECT_EQ(sqlite3_exec(db, rows.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  std::string out;
  while (st && sqlite3_step(st) == SQLITE_ROW) {
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
      const unsigned char* cell = sqlite3_column_text(st, i);
      out += (i ? "\t" : "") + std::string(cell ? reinterpret_cast<const char*>(cell) : "");
    }
    out += "\n";
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return out + "\n";
}

// Statements over the shared files, each run alone: over the sound file each answers what SQLite
// answers; over each damaged one each ends in the damage error that names T and IX_S (result 1) or
// answers what SQLite answers. The two statements of the files' description, which read every
// entry of the run through IX_S, end in the error. Every bound (<, <=, >, >=, =) of each value of
// the run, read in the order of S both ways and counted, places a start or an end of its range
// among the entries of the run, whose order only their records tell.
TEST_F(DamagedFilesSql, StatementsThroughACutKeyIndexEndOrAnswerTheirRows) {
  struct Case {
    std::string sql;
    bool whole;  // reads every entry of IX_S: each damaged file ends it in the error
  };
  const std::string a1 = "'" + kCutKeyRunOfA + "1'", a2 = "'" + kCutKeyRunOfA + "2'", a3 = "'" + kCutKeyRunOfA + "3'";
  std::vector<Case> cases = {
      {"SELECT ID FROM T ORDER BY S", true},
      {"SELECT ID FROM T WHERE S > 'a' ORDER BY S", true},
      {"SELECT COUNT(*) FROM T WHERE S > 'a'", false},
      {"SELECT ID FROM T ORDER BY S DESC", false},
      {"SELECT ID FROM T WHERE S = " + a1, false},
      {"SELECT ID FROM T WHERE S = " + a2, false},
      {"SELECT ID FROM T WHERE S = " + a3, false},
      {"SELECT ID FROM T WHERE S = 'b'", false},
      {"SELECT ID FROM T WHERE S > " + a1 + " AND S < " + a3 + " ORDER BY S", false},
      {"SELECT ID FROM T WHERE S >= " + a1 + " AND S <= " + a2 + " ORDER BY S DESC", false},
      {"SELECT ID FROM T WHERE S LIKE 'aaa%' ORDER BY ID", false},
      {"SELECT a.ID, b.ID FROM T a JOIN T b ON b.S = a.S ORDER BY a.ID", false},
      {"SELECT DISTINCT S FROM T ORDER BY S", false},
  };
  for (const char* op : {"<", "<=", ">", ">=", "="}) {
    for (const std::string& value : {a1, a2, a3}) {
      const std::string where = std::string(" FROM T WHERE S ") + op + " " + value;
      cases.push_back({"SELECT ID" + where + " ORDER BY S", false});
      cases.push_back({"SELECT ID" + where + " ORDER BY S DESC", false});
      cases.push_back({"SELECT COUNT(*)" + where, false});
    }
  }
  std::vector<std::string> files = {"cut-key-undamaged.orv"};
  files.insert(files.end(), std::begin(kCutKeyDamagedFiles), std::end(kCutKeyDamagedFiles));
  for (const std::string& file : files) {
    const bool damaged = file != "cut-key-undamaged.orv";
    for (const Case& k : cases) {
      SCOPED_TRACE(::testing::Message() << file << ": " << k.sql);
      const std::string db = Copy(file);
      const std::optional<std::string> run = testing::InChildWithin(60, [&] {
        const Result r = RunSql(db, {k.sql});
        return std::to_string(r.code) + "\n" + (r.code == 0 ? r.out : r.err);
      });
      ASSERT_TRUE(run.has_value()) << "the statement did not end";
      const size_t line = run->find('\n');
      const int code = std::stoi(run->substr(0, line));
      const std::string text = run->substr(line + 1);
      if (code == 0) {
        EXPECT_FALSE(damaged && k.whole) << "answered over the damaged entries: " << text;
        EXPECT_EQ(text, CutKeyRowsAnswer(k.sql));
      } else {
        EXPECT_TRUE(damaged) << text;
        EXPECT_EQ(code, 1);
        EXPECT_NE(text.find("Table 'T' is damaged: "), std::string::npos) << text;
        EXPECT_NE(text.find("index 'IX_S'"), std::string::npos) << text;
        EXPECT_NE(text.find("30521"), std::string::npos) << text;
      }
    }
  }
}

// The table component on IX_S of the shared files (multi-user, as the archive opens a database):
// reads in index order both ways, by row numbers, filtered and counted, ranges of every bound
// (their other side a short text, which the entries keep whole) both ways and counted, FindKey
// and Locate of every value. Over the sound file each gives its rows; over each damaged one each
// ends in the damage error or gives its rows, never a row twice; the reads over every row end in
// the error.
TEST_F(DamagedFilesSql, TheTableComponentOnACutKeyIndexEndsOrGivesTheRows) {
  const std::vector<std::string> values = {kCutKeyRunOfA + "1", kCutKeyRunOfA + "2", kCutKeyRunOfA + "3", "b"};
  // A range of SetRangeStart / SetRangeEnd: its bounds and whether each leaves its value out.
  struct Range {
    std::string low;
    bool low_exclusive;
    std::string high;
    bool high_exclusive;
  };
  struct Read {
    std::string name;
    bool whole;
    std::string expected;  // the IDs a sound index gives, comma-separated (a count: the count)
    std::optional<Range> range = std::nullopt;
  };
  std::vector<Read> reads = {
      {"first to last", true, "1,2,3,4"},     {"last to first", true, "4,3,2,1"},
      {"by row numbers", true, "1,2,3,4"},    {"filtered, first to last", true, "1,2,3,4"},
      {"filtered, counted, by row numbers", true, "1,2,3,4"},
      {"FindKey 1", false, "1"},              {"FindKey 2", false, "2"},
      {"FindKey 3", false, "3"},              {"FindKey 4", false, "4"},
      {"Locate 1", false, "1"},               {"Locate 2", false, "2"},
      {"Locate 3", false, "3"},               {"Locate 4", false, "4"},
  };
  // Each bound of each value of the run; the IDs are those of the rows in the order of S.
  const std::string a1 = values[0], a2 = values[1], a3 = values[2];
  const struct {
    std::string name;
    Range range;
    std::vector<std::string> ids;
  } ranges[] = {
      {"S < 2", {"a", false, a2, true}, {"1"}},
      {"S < 3", {"a", false, a3, true}, {"1", "2"}},
      {"S <= 1", {"a", false, a1, false}, {"1"}},
      {"S <= 2", {"a", false, a2, false}, {"1", "2"}},
      {"S > 1", {a1, true, "c", false}, {"2", "3", "4"}},
      {"S > 2", {a2, true, "c", false}, {"3", "4"}},
      {"S >= 2", {a2, false, "c", false}, {"2", "3", "4"}},
      {"S >= 3", {a3, false, "c", false}, {"3", "4"}},
      {"S = 1", {a1, false, a1, false}, {"1"}},
      {"S = 2", {a2, false, a2, false}, {"2"}},
      {"S = 3", {a3, false, a3, false}, {"3"}},
      {"1 < S < 3", {a1, true, a3, true}, {"2"}},
  };
  const auto join = [](auto first, auto last) {
    std::string text;
    for (; first != last; ++first) text += (text.empty() ? "" : ",") + *first;
    return text;
  };
  for (const auto& r : ranges) {
    reads.push_back({"range " + r.name + ", first to last", false, join(r.ids.begin(), r.ids.end()), r.range});
    reads.push_back({"range " + r.name + ", last to first", false, join(r.ids.rbegin(), r.ids.rend()), r.range});
    reads.push_back({"range " + r.name + ", counted", false, std::to_string(r.ids.size()), r.range});
  }
  std::vector<std::string> files = {"cut-key-undamaged.orv"};
  files.insert(files.end(), std::begin(kCutKeyDamagedFiles), std::end(kCutKeyDamagedFiles));
  for (const std::string& file : files) {
    const bool damaged = file != "cut-key-undamaged.orv";
    const std::string db = Copy(file);
    for (const Read& read : reads) {
      SCOPED_TRACE(::testing::Message() << file << ": " << read.name);
      const std::optional<std::string> run = testing::InChildWithin(60, [&] {
        TORVEngine engine;
        engine.Startup();
        TORVScopedExpressionEngine expressions;
        std::string ids, error;
        {
          TORVDatabase d(nullptr);
          d.SetDatabaseName("CutKey");
          d.SetDatabaseFileName(db);
          d.SetMultiUser(true);
          d.SetSilentMode(true);
          d.Open();
          TORVTable t;
          t.SetDatabaseName("CutKey");
          t.SetTableName("T");
          t.SetIndexName("IX_S");
          const auto id = [&] { ids += (ids.empty() ? "" : ",") + std::to_string(t.FieldByName("ID")->AsInteger()); };
          try {
            t.Open();
            const std::string& n = read.name;
            if (n.find("filtered") != std::string::npos) {
              t.SetFilterText("S > 'a'");
              t.SetFiltered(true);
            }
            if (read.range) {
              t.SetRangeStart();
              t.FieldByName("S")->SetAsString(read.range->low);
              t.SetKeyExclusive(read.range->low_exclusive);
              t.SetRangeEnd();
              t.FieldByName("S")->SetAsString(read.range->high);
              t.SetKeyExclusive(read.range->high_exclusive);
              t.ApplyRange();
            }
            if (n.find("by row numbers") != std::string::npos) {
              const int count = std::min(t.RecordCount(), 8);
              for (int r = 1; r <= count; ++r) {
                t.SetRecNo(r);
                id();
              }
            } else if (n.find("counted") != std::string::npos) {
              ids = std::to_string(t.RecordCount());
            } else if (n.find("first to last") != std::string::npos) {
              for (t.First(); !t.Eof() && ids.size() < 40; t.Next()) id();
            } else if (n.find("last to first") != std::string::npos) {
              for (t.Last(); !t.Bof() && ids.size() < 40; t.Prior()) id();
            } else {
              const std::string& value = values[static_cast<size_t>(n.back() - '1')];
              const bool found = n.rfind("FindKey", 0) == 0 ? t.FindKey({platform::data::Variant(value)})
                                                            : t.Locate("S", platform::data::Variant(value), {});
              if (found) id();
            }
          } catch (const std::exception& e) {
            error = e.what();
          }
          t.Close();
        }
        engine.Shutdown();
        return ids + "\n" + error;
      });
      ASSERT_TRUE(run.has_value()) << "the read did not end";
      const size_t line = run->find('\n');
      const std::string ids = run->substr(0, line), error = run->substr(line + 1);
      std::vector<std::string> seen;
      std::istringstream in(ids);
      for (std::string item; std::getline(in, item, ',');) seen.push_back(item);
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a row twice: " << ids;
      if (error.empty()) {
        EXPECT_FALSE(damaged && read.whole) << "read over the damaged entries: " << ids;
        EXPECT_EQ(ids, read.expected);
      } else {
        EXPECT_TRUE(damaged) << error;
        EXPECT_NE(error.find("Table 'T' is damaged: "), std::string::npos) << error;
        EXPECT_NE(error.find("index 'IX_S'"), std::string::npos) << error;
      }
    }
  }
}

}  // namespace
}  // namespace orv
