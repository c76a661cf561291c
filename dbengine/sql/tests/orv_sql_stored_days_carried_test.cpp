// Stored dates and times out of the calendar carried by the copies of a table: the shared files
// stored-days-out-of-calendar/ hold values no statement writes, set by hand (copies of them are
// worked on here). In day-0-with-a-time.orv, table DD's row 1 holds a TIMESTAMP of day 0 with
// 36,000,000 ms, which read as 0001-01-01 14:00:00 (the time taken as that of a day before
// 1899-12-30) with the check silent on it, and which the compaction, orvtool copy and ALTER
// TABLE refused ("Invalid date value"). In out-of-calendar.orv, table TP's row 1 holds a
// TIMESTAMP without a date of 90,000,000 ms (more than a day) and row 2 a DATE of day
// -2147483648, which the compaction, orvtool copy and ALTER TABLE replaced by NULL without a word.
// Each such value holds no date or time: it reads as NULL wherever the table is read, the check
// names it, the compaction, orvtool copy (into the file and into another) and ALTER TABLE (a
// column added, then dropped) carry its bytes as they are and answer as for any other value,
// after which the check names the same values; the repair alone writes NULL there, names each
// and keeps the damaged file. What the files hold comes from the independent reader
// read_table.py (struct and datetime alone), the stored words of each date and time compared
// byte for byte. What an outsider may check is left in test-output/sql/stored_days_carried/.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/sql/tests/stored_tables.h"
#include "dbengine/sql/tests/tool_result.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace stored_days_carried_test {

using namespace stored_tables;

const std::string kShared = std::string(QUIRVEL_SHARED_TESTDATA) + "/stored-days-out-of-calendar";
const std::string kOutput = std::string(QUIRVEL_TEST_OUTPUT) + "/stored_days_carried";

std::vector<uint8_t> Bytes(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A copy of a shared file, which the engine may write.
std::string CopyOf(const std::string& From, const std::string& To) {
  std::filesystem::copy_file(From, To, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(To, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  return To;
}

// A file left for an outsider.
void Keep(const std::string& File, const std::string& Name) {
  std::filesystem::create_directories(kOutput);
  std::filesystem::copy_file(File, kOutput + "/" + Name, std::filesystem::copy_options::overwrite_existing);
}

// The rows of Table as the independent reader finds them: Words, each date and time as the words
// it stores, a line a row without its place ("1|738886|36000500|0 36000000"), by ID, the values of
// the fields Left (a column added on purpose) left out; Ids, the row's ID of each record's place.
struct StoredRows {
  std::vector<std::string> Fields, Words;
  std::map<std::string, std::string> Ids;
};

StoredRows ReadWords(const std::string& File, const std::string& Table, const std::vector<std::string>& Left = {}) {
  const StoredTable t = ReadStored(File, Table, true);
  StoredRows read;
  read.Fields = t.Fields;
  std::vector<std::pair<long long, std::string>> rows;
  for (const StoredRow& row : t.Rows) {
    std::string line;
    for (size_t i = 0; i < row.Values.size(); ++i)
      if (std::find(Left.begin(), Left.end(), t.Fields[i]) == Left.end()) line += (i ? "|" : "") + row.Values[i];
    rows.emplace_back(std::stoll(row.Values.at(0)), line);
    read.Ids[row.Place] = row.Values.at(0);
  }
  std::sort(rows.begin(), rows.end());
  for (const auto& row : rows) read.Words.push_back(row.second);
  return read;
}

// What the check's report or the repair's log names in Table, a line "ID FIELD holds …" a value
// (the record's place turned into its row's ID by Ids), sorted: "table DD record (11,0): field TS
// holds a date of day 0, …; it reads as NULL".
std::vector<std::string> NamedByRow(const std::string& Text, const std::map<std::string, std::string>& Ids,
                                    const std::string& Table) {
  std::vector<std::string> named;
  for (const std::string& line : LinesOf(Text)) {
    if (line.find("able " + Table + " record (") == std::string::npos &&
        line.find("able '" + Table + "': record (") == std::string::npos)
      continue;
    const size_t place = line.find('(');
    const size_t field = line.find(": field ");
    const size_t end = line.find(';', field);
    if (field == std::string::npos || end == std::string::npos) {
      named.push_back("? " + line);
      continue;
    }
    const std::string at = line.substr(place, line.find(')', place) - place + 1);
    const auto id = Ids.find(at);
    named.push_back((id != Ids.end() ? id->second : "? " + at) + " " + line.substr(field + 8, end - field - 8));
  }
  std::sort(named.begin(), named.end());
  return named;
}

// A shared file, its table, the values out of the calendar its README gives (as the check names
// them, by row) and the words its rows store.
struct Shared {
  std::string Name, Table;
  std::vector<std::string> Named;
  std::vector<std::string> Words;
};

std::vector<Shared> SharedFiles() {
  return {
      {"day-0-with-a-time",
       "DD",
       {"1 TS holds a date of day 0, outside 0001-01-01 to 9999-12-31"},
       {"1|738886|36000500|0 36000000", "2|730179|86399000|3652059 86399000", "3|NULL|36000500|738886 36000500"}},
      {"out-of-calendar",
       "TP",
       {"1 TS holds a time of 90000000 ms, outside a day",
        "2 D holds a date of day -2147483648, outside 0001-01-01 to 9999-12-31"},
       {"1|730519|-2147483648 90000000|a", "2|-2147483648|730520 14706789|b"}},
  };
}

class StoredDaysCarried : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kShared + "/day-0-with-a-time.orv"))
      GTEST_SKIP() << "the shared files " << kShared << " are missing";
  }

  // File read in every way, each value out of the calendar as NULL (Expected: the rows as read),
  // and checked: the check names the values of S, and nothing else, in Table (whose records' IDs
  // by place are Ids).
  void ExpectReadAndNamed(const Shared& S, const std::string& File, const std::string& Table,
                          const std::map<std::string, std::string>& Ids, const std::vector<std::string>& Expected,
                          const std::string& Step) {
    SCOPED_TRACE(S.Name + " " + Step);
    const ToolResult dump = OrvTool({"dump", File, Table});
    EXPECT_EQ(dump.code, 0) << dump.err;
    EXPECT_EQ(dump.out, Joined(Expected));
    for (const bool multi_user : {false, true})
      InProcess([&] {
        auto database = OpenDatabaseFile("K", File, multi_user);
        EXPECT_EQ(Joined(Query("K", "SELECT * FROM " + Table + " ORDER BY ID")), Joined(Expected));
        EXPECT_EQ(Joined(Query("K", "SELECT COUNT(*), COUNT(D), COUNT(TS) FROM " + Table)),
                  S.Table == "DD" ? "3\t2\t2\n" : "2\t1\t1\n");
        database->Close();
      });
    const ToolResult check = OrvTool({"check", File});
    EXPECT_EQ(check.code, 2) << check.out << check.err;
    EXPECT_EQ(Joined(NamedByRow(check.out, Ids, Table)), Joined(S.Named)) << check.out;
  }

  ScratchDir dir;
};

// The suites of the steps, each a test of CTest's own.
class StoredDaysCarriedByCopies : public StoredDaysCarried {};

// Each value holds what the shared files' README says, as the independent reader finds it; it
// reads as NULL in orvtool dump and SQL, single-user and multi-user (DD's TIMESTAMP of day 0 no
// longer as 0001-01-01 14:00:00), and the check names it and answers 2; neither changes a byte.
TEST_F(StoredDaysCarried, EachValueReadsAsNullAndTheCheckNamesIt) {
  for (const Shared& s : SharedFiles()) {
    const std::string file = CopyOf(kShared + "/" + s.Name + ".orv", dir.File(s.Name + ".orv"));
    const std::vector<uint8_t> bytes = Bytes(file);
    const StoredRows rows = ReadWords(file, s.Table);
    EXPECT_EQ(Joined(rows.Words), Joined(s.Words));
    const StoredTable stored = ReadStored(file, s.Table);
    EXPECT_EQ(StoredOutOfCalendar(stored).size(), s.Named.size());
    const std::vector<std::string> expected = ReadLines(stored);
    EXPECT_EQ(expected.front(), s.Table == "DD" ? "1\t2024-01-01\t10:00:00.500\t\\N" : "1\t2001-02-03\t\\N\ta");
    ExpectReadAndNamed(s, file, s.Table, rows.Ids, expected, "as shared");
    EXPECT_EQ(Bytes(file), bytes);
  }
}

// The compaction, orvtool copy (within the file and into another) and ALTER TABLE ADD, then DROP,
// of a column, the file opened single-user and multi-user: each answers 0 and says nothing, every
// stored date and time goes over byte for byte, those out of the calendar too, and the result
// reads and checks as the shared file did (the same values named, by row).
TEST_F(StoredDaysCarriedByCopies, CompactionCopyAndAlterCarryEveryValueAsStored) {
  for (const Shared& s : SharedFiles()) {
    SCOPED_TRACE(s.Name);
    const std::string shared = kShared + "/" + s.Name + ".orv";
    const std::vector<std::string> expected = ReadLines(ReadStored(shared, s.Table));

    const std::string compacted = CopyOf(shared, dir.File(s.Name + "-compacted.orv"));
    const ToolResult compact = OrvTool({"compact", compacted});
    EXPECT_EQ(compact.code, 0) << compact.out << compact.err;
    EXPECT_EQ(compact.out + compact.err, "");
    Keep(compacted, s.Name + "-compacted.orv");
    const StoredRows rows = ReadWords(compacted, s.Table);
    EXPECT_EQ(Joined(rows.Words), Joined(s.Words));
    ExpectReadAndNamed(s, compacted, s.Table, rows.Ids, expected, "compacted");

    const std::string copied = CopyOf(shared, dir.File(s.Name + "-copied.orv"));
    const std::string other = dir.File(s.Name + "-other.orv");
    ASSERT_EQ(OrvTool({"create", other}).code, 0);
    for (const auto& [into, args] :
         std::vector<std::pair<std::string, std::vector<std::string>>>{{copied, {"copy", copied, s.Table, "C2"}},
                                                                       {other, {"copy", copied, s.Table, "C2", other}}}) {
      const ToolResult copy = OrvTool(args);
      EXPECT_EQ(copy.code, 0) << copy.out << copy.err;
      EXPECT_EQ(copy.out + copy.err, "");
      const StoredRows copies = ReadWords(into, "C2");
      EXPECT_EQ(Joined(copies.Words), Joined(s.Words)) << into;
      ExpectReadAndNamed(s, into, "C2", copies.Ids, expected, into == copied ? "copied within" : "copied into another");
    }
    Keep(copied, s.Name + "-copied.orv");
    Keep(other, s.Name + "-copied-into.orv");

    for (const bool multi_user : {false, true}) {
      const std::string mode = multi_user ? "multi" : "single";
      const std::string altered = CopyOf(shared, dir.File(s.Name + "-altered-" + mode + ".orv"));
      const auto alter = [&](const std::string& Sql) {
        InProcess([&] {
          auto database = OpenDatabaseFile("K", altered, multi_user);
          Exec("K", Sql);
          database->Close();
        });
      };
      alter("ALTER TABLE " + s.Table + " ADD (Q INTEGER)");
      EXPECT_EQ(Joined(ReadWords(altered, s.Table, {"Q"}).Words), Joined(s.Words)) << "ADD " << mode;
      alter("ALTER TABLE " + s.Table + " DROP (Q)");
      const StoredRows altered_rows = ReadWords(altered, s.Table);
      EXPECT_EQ(Joined(altered_rows.Words), Joined(s.Words)) << "DROP " << mode;
      ExpectReadAndNamed(s, altered, s.Table, altered_rows.Ids, expected, "altered " + mode);
      Keep(altered, s.Name + "-altered-" + mode + ".orv");
    }
  }
}

// The repair alone decides: it carries every row over with NULL in place of each value out of the
// calendar, names each in its log (the same values the check names), keeps the damaged file byte
// for byte and answers 2; the repaired file holds every other value byte for byte and checks
// sound.
TEST_F(StoredDaysCarriedByCopies, TheRepairWritesNullThereAndSaysSo) {
  for (const Shared& s : SharedFiles()) {
    SCOPED_TRACE(s.Name);
    const std::string file = CopyOf(kShared + "/" + s.Name + ".orv", dir.File(s.Name + "-repaired.orv"));
    const std::vector<uint8_t> bytes = Bytes(file);
    const StoredRows before = ReadWords(file, s.Table);
    const std::vector<std::string> expected = ReadLines(ReadStored(file, s.Table));
    const ToolResult repair = OrvTool({"repair", file});
    EXPECT_EQ(repair.code, 2) << repair.out << repair.err;
    // The log names the records of the damaged file, which the kept file holds byte for byte.
    EXPECT_EQ(Joined(NamedByRow(repair.out, before.Ids, s.Table)), Joined(s.Named)) << repair.out;
    for (const std::string& line : LinesOf(repair.out))
      if (line.find("': record (") != std::string::npos)
        EXPECT_NE(line.find("; it was carried over with NULL in its place."), std::string::npos) << line;
    EXPECT_EQ(Bytes(file + ".damaged"), bytes);
    Keep(file, s.Name + "-repaired.orv");
    // NULL in place of each named value, every other one as stored.
    std::vector<std::string> words = s.Words;
    for (const std::string& value : s.Named) {
      const std::string id = value.substr(0, value.find(' '));
      const std::string field = value.substr(id.size() + 1, value.find(' ', id.size() + 1) - id.size() - 1);
      const auto column = static_cast<size_t>(std::find(before.Fields.begin(), before.Fields.end(), field) -
                                              before.Fields.begin());
      for (std::string& line : words) {
        std::vector<std::string> cells = Split(line, '|');
        if (cells.at(0) != id) continue;
        cells.at(column) = "NULL";
        line.clear();
        for (size_t i = 0; i < cells.size(); ++i) line += (i ? "|" : "") + cells[i];
      }
    }
    EXPECT_EQ(Joined(ReadWords(file, s.Table).Words), Joined(words));
    const ToolResult check = OrvTool({"check", file});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
    EXPECT_EQ(OrvTool({"dump", file, s.Table}).out, Joined(expected));
  }
}

}  // namespace stored_days_carried_test
}  // namespace orv::testing
