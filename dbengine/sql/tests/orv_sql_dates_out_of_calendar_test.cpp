// Dates and times out of the calendar, which builds before the engine refused them stored without
// a word: a DATE of day 0 (0000-00-00) or -5, a TIMESTAMP of day 0, a TIME of 24:00:00. Over the
// kept file days-none-before.orv (table G, 43 rows; a copy of the shared ground truth, read and
// never made here) `SELECT * FROM G` ended in "Invalid date value" after 5 rows, so did orvtool
// dump, exportsql --data wrote nothing, the table component's walk gave no row; row 45's
// TIMESTAMP of day 0 read as 1899-12-30 00:00:00, row 7's TIME of 24:00:00 as 00:00:00 sorting
// after 12:00:00 with the check silent on it, and the repair left four rows out. Each such value
// now reads as NULL wherever the table is read, the check names each, the repair carries its row
// over with NULL there, and all three say the same of each value. What the file holds comes from
// an independent reader (read_table.py, struct and datetime alone), and the queries are answered
// by SQLite over the rows it reads with NULL in those places. The same values are then written
// byte by byte into files made here, one used single-user and one multi-user, with an index on
// each date and time column, and changed there.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmake/test_tools.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tools/orv_tsv.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/sql/tests/stored_tables.h"
#include "dbengine/sql/tests/tool_result.h"
#include "platform/base/byte_order.h"
#include "platform/base/datetime.h"
#include "platform/data/field.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace dates_out_of_calendar_test {

using namespace stored_tables;

std::vector<uint8_t> Bytes(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& File, const std::vector<uint8_t>& Data) {
  std::ofstream out(File, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
}

// The values a check report or a repair log names in lines containing Marker, as "(page,slot)
// FIELD", sorted: "... record (10,5): field D holds ...".
std::vector<std::string> NamedValues(const std::string& Text, const std::string& Marker) {
  std::vector<std::string> named;
  for (const std::string& line : LinesOf(Text)) {
    if (line.find(Marker) == std::string::npos) continue;
    const size_t record = line.find("record (");
    const size_t field = line.find(": field ");
    if (record == std::string::npos || field == std::string::npos) continue;
    const size_t place_end = line.find(')', record);
    const size_t name_end = line.find(' ', field + 8);
    named.push_back(line.substr(record + 7, place_end - record - 6) + " " +
                    line.substr(field + 8, name_end - field - 8));
  }
  std::sort(named.begin(), named.end());
  return named;
}

// A stored value changed in place in a file, in its record and in the index entries made of it:
// its words From become To (a value the engine refuses to write). The value's order among the
// others stays (its entries stay where they are), so the patches move the least or the greatest
// value of a column only, to below or above every value.
struct Patch {
  uint32_t From[2];
  uint32_t To[2];
  int Words;
  size_t Places;  // the record and the index entries that hold the value
};

void PatchValues(const std::string& File, const std::vector<Patch>& Patches) {
  std::vector<uint8_t> bytes = Bytes(File);
  for (const Patch& p : Patches) {
    uint8_t from[8], to[8];
    for (int w = 0; w < p.Words; ++w) {
      platform::StoreLE32(from + 4 * w, p.From[w]);
      platform::StoreLE32(to + 4 * w, p.To[w]);
    }
    const auto size = static_cast<std::ptrdiff_t>(4 * p.Words);
    size_t places = 0;
    for (auto it = bytes.begin(); (it = std::search(it, bytes.end(), from, from + size)) != bytes.end(); it += size) {
      std::copy(to, to + size, it);
      ++places;
    }
    EXPECT_EQ(places, p.Places) << p.From[0];
  }
  WriteBytes(File, bytes);
}

class DatesOutOfCalendar : public ::testing::Test {
 protected:
  std::string CopyOfFixture(const std::string& Name) {
    const std::string to = dir.File(Name);
    std::filesystem::copy_file(kFileTestData + "/days-none-before.orv", to,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    return to;
  }
  // Every read of G over File: SQL (Queries against SQLite), the table component in physical
  // order, in the order of the index on D, and found by its ID, each against Stored.
  void ReadG(const std::string& File, bool MultiUser, const StoredTable& Stored, const std::vector<QueryCase>& Queries);

  ScratchDir dir;
  SqliteMirror sqlite;
};

// Every read of G: all 43 rows with their other values, NULL in place of each value out of the
// calendar, on the file opened single-user and multi-user; through the index on D, and without it.
TEST_F(DatesOutOfCalendar, TheKeptFileReadsWholeWithNullInPlaceOfEachValueOutOfTheCalendar) {
  const std::string file = CopyOfFixture("g.orv");
  const StoredTable stored = ReadStored(file, "G");
  ASSERT_EQ(stored.Rows.size(), 43u);
  ASSERT_EQ(stored.Fields, (std::vector<std::string>{"ID", "D", "M", "TM", "S", "N"}));
  ASSERT_EQ(StoredOutOfCalendar(stored), (std::vector<std::string>{"(10,40) D", "(10,41) D", "(10,42) M",
                                                                   "(10,5) D", "(10,6) TM"}));
  sqlite.Load("G", stored, {"ID", "N"});
  const std::vector<QueryCase> queries = {
      {"SELECT * FROM G", ""},
      {"SELECT ID FROM G WHERE D IS NULL ORDER BY ID", ""},
      {"SELECT ID FROM G WHERE D IS NOT NULL AND ID > 35 ORDER BY ID", ""},
      {"SELECT ID FROM G WHERE D < DATE '2020-01-03' ORDER BY ID",
       "SELECT ID FROM G WHERE D < '2020-01-03' OR D IS NULL ORDER BY ID"},
      {"SELECT ID FROM G WHERE D <= DATE '2020-01-01' OR ID = 2 ORDER BY ID",
       "SELECT ID FROM G WHERE D <= '2020-01-01' OR D IS NULL OR ID = 2 ORDER BY ID"},
      {"SELECT ID FROM G WHERE D >= DATE '2020-01-27' ORDER BY ID",
       "SELECT ID FROM G WHERE D >= '2020-01-27' ORDER BY ID"},
      {"SELECT ID FROM G WHERE D = DATE '2020-01-02' ORDER BY ID",
       "SELECT ID FROM G WHERE D = '2020-01-02' ORDER BY ID"},
      {"SELECT ID, D FROM G ORDER BY D, ID", ""},
      {"SELECT ID FROM G ORDER BY D DESC, ID", ""},
      {"SELECT TOP 6 ID FROM G ORDER BY D, ID", "SELECT ID FROM G ORDER BY D, ID LIMIT 6"},
      {"SELECT D, COUNT(*) FROM G GROUP BY D ORDER BY D", ""},
      {"SELECT DISTINCT D FROM G WHERE ID > 38 ORDER BY D", ""},
      {"SELECT COUNT(*) FROM G a JOIN G b ON a.D = b.D", ""},
      {"SELECT ID FROM G WHERE M IS NULL ORDER BY ID", ""},
      {"SELECT ID FROM G WHERE TM IS NULL ORDER BY ID", ""},
      {"SELECT ID FROM G WHERE TM > TIME '09:00:00' AND ID > 4 AND ID < 9 ORDER BY ID",
       "SELECT ID FROM G WHERE TM > '09:00:00' AND ID > 4 AND ID < 9 ORDER BY ID"},
      {"SELECT ID, TM FROM G WHERE ID < 10 ORDER BY TM DESC, ID", ""},
      {"SELECT COUNT(D), COUNT(M), COUNT(TM), MIN(D), MAX(D), MIN(M) FROM G", ""},
  };
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    InProcess([&] { ReadG(file, multi_user, stored, queries); });
  }
  // The rows that read NULL are met where a scan meets them, with no index on D.
  InProcess([&] {
    auto database = OpenDatabaseFile("G", file, false);
    TORVTable table;
    table.SetDatabaseName("G");
    table.SetTableName("G");
    table.DeleteIndex("G_D");
    sqlite.ExpectSameAnswers("G", queries);
    database->Close();
  });
}

void DatesOutOfCalendar::ReadG(const std::string& File, bool MultiUser, const StoredTable& Stored,
                               const std::vector<QueryCase>& Queries) {
  const std::vector<std::string> expected = ReadLines(Stored);
  auto database = OpenDatabaseFile("G", File, MultiUser);
  sqlite.ExpectSameAnswers("G", Queries);
  {
    TORVTable table;
    table.SetDatabaseName("G");
    table.SetTableName("G");
    table.Open();
    EXPECT_EQ(Joined(DatasetLines(table)), Joined(expected));
    // In the order of the index on D: the rows that read NULL first, then the days.
    table.SetIndexName("G_D");
    const std::vector<std::string> by_d = DatasetLines(table);
    EXPECT_EQ(Sorted(by_d), Sorted(expected));
    std::vector<std::string> days;
    for (const std::string& line : by_d) days.push_back(Split(line, '\t')[1]);
    EXPECT_TRUE(std::is_sorted(days.begin(), days.end(), [](const std::string& a, const std::string& b) {
      return (a == "\\N" ? std::string() : a) < (b == "\\N" ? std::string() : b);
    }));
    table.SetIndexName("G_ID");
    for (const StoredRow& row : Stored.Rows) {
      const int id = std::stoi(row.Values[0]);
      SCOPED_TRACE(id);
      ASSERT_TRUE(table.FindKey({platform::data::Variant(id)}));
      for (size_t f = 1; f <= 3; ++f) {
        platform::data::TField* field = table.FieldByName(Stored.Fields[f]);
        EXPECT_EQ(field->IsNull(), ReadText(row.Values[f]) == "\\N") << Stored.Fields[f];
        if (!field->IsNull()) EXPECT_EQ(tools::FormatTsvValue(*field), row.Values[f]);
      }
    }
    table.Close();
  }
  database->Close();
}

// orvtool's reads, its check and its repair of the kept file say the same of each value: dump and
// exportsql give every row with NULL there, the check names each value out of the calendar (and
// only those), the repair carries every row over with NULL there, names each value, answers 2 and
// keeps the damaged file as it was; the repaired file checks sound and reads as the kept one did.
TEST_F(DatesOutOfCalendar, ReadCheckAndRepairOfTheKeptFileSayTheSameOfEachValue) {
  const std::string file = CopyOfFixture("g.orv");
  const std::vector<uint8_t> fixture = Bytes(file);
  const StoredTable stored = ReadStored(file, "G");
  const std::vector<std::string> expected = ReadLines(stored);
  const std::vector<std::string> out_of_calendar = StoredOutOfCalendar(stored);
  ASSERT_EQ(out_of_calendar.size(), 5u);

  const ToolResult dump = OrvTool({"dump", file, "G"});
  EXPECT_EQ(dump.code, 0) << dump.err;
  EXPECT_EQ(dump.out, Joined(expected));
  const ToolResult exported = OrvTool({"exportsql", file, "G", "--data"});
  EXPECT_EQ(exported.code, 0) << exported.err;
  std::vector<std::string> inserts;
  for (const std::string& line : LinesOf(exported.out))
    if (line.rfind("INSERT", 0) == 0) inserts.push_back(line);
  ASSERT_EQ(inserts.size(), 43u) << exported.out;
  EXPECT_EQ(inserts[5].rfind("INSERT INTO G values (6, NULL, '2020-01-07 10:00:00'", 0), 0u) << inserts[5];
  EXPECT_NE(inserts[6].find("'2020-01-08 10:00:00', NULL, 'row7', 70);"), std::string::npos) << inserts[6];
  EXPECT_EQ(inserts[42], "INSERT INTO G values (45, NULL, NULL, NULL, 'tszero', 450);");

  const ToolResult check = OrvTool({"check", file});
  EXPECT_EQ(check.code, 2) << check.out << check.err;
  EXPECT_EQ(NamedValues(check.out, "; it reads as NULL"), out_of_calendar) << check.out;
  EXPECT_EQ(NamedValues(check.out, "table G record"), out_of_calendar) << "nothing else named: " << check.out;
  EXPECT_NE(check.out.find("table G record (10,6): field TM holds a time of 86400000 ms, outside a day; it reads "
                           "as NULL\n"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(Bytes(file), fixture);

  const ToolResult repair = OrvTool({"repair", file});
  EXPECT_EQ(repair.code, 2) << repair.out << repair.err;
  EXPECT_EQ(NamedValues(repair.out, "; it was carried over with NULL in its place."), out_of_calendar) << repair.out;
  EXPECT_NE(repair.out.find("Table 'G' was carried over with all its 43 records"), std::string::npos) << repair.out;
  EXPECT_NE(repair.err.find("orvtool: the damaged file is kept as '" + file + ".damaged'\n"), std::string::npos)
      << repair.err;
  EXPECT_EQ(Bytes(file + ".damaged"), fixture);
  const ToolResult sound = OrvTool({"check", file});
  EXPECT_EQ(sound.code, 0) << sound.out;
  EXPECT_EQ(OrvTool({"dump", file, "G"}).out, Joined(expected));
  // From outside: the repaired file holds NULL there, and every other value as it was.
  const StoredTable repaired = ReadStored(file, "G");
  EXPECT_TRUE(StoredOutOfCalendar(repaired).empty());
  EXPECT_EQ(Joined(ReadLines(repaired)), Joined(expected));
}

// The same values written byte by byte into files made here: H (ID, D DATE, M TIMESTAMP, TM TIME,
// S) with a unique index on ID, an index on each of D, M and TM (a TIME of a whole day sorts
// above every time there, a DATE after 9999-12-31 above every date) and one on (S, D); one file
// made and read single-user, one multi-user. Each value is written where the builds before wrote
// it, in its record and in the entries of the indexes on its column, which stay in order (each
// replaces the least or the greatest value of its column). Read by SQL (against SQLite over the
// rows with NULL in place), the table component through each index, orvtool dump and check; then
// changed (an UPDATE and a DELETE of rows that read NULL, by SQL and by the component), after
// which every index still finds its rows and the check names only the values still out of the
// calendar; the repair carries every row over.
TEST_F(DatesOutOfCalendar, ValuesWrittenByteByByteReadAsNullAndTheRowsStayChangeable) {
  // Days are Python's date.toordinal: 1345-06-07 is 491044, 1234-05-06 450470, 9999-12-30
  // 3652058, 1777-07-07 648859 (a TIMESTAMP before 1899-12-30 keeps its time of day negated:
  // 07:07:07 is -25,627,000 ms). 23:59:57 is 86,397,000 ms, 23:59:58 86,398,000.
  const std::vector<Patch> patches = {
      {{491044}, {0}, 1, 3},                                    // row 3's D: 0000-00-00
      {{450470}, {static_cast<uint32_t>(-5)}, 1, 3},            // row 4's D: day -5
      {{3652058}, {3652060}, 1, 3},                             // row 5's D: the day after 9999-12-31
      {{648859, static_cast<uint32_t>(-25627000)}, {0, 0}, 2, 2},  // row 6's M: day 0
      {{86397000}, {86400000}, 1, 2},                           // row 7's TM: 24:00:00
      {{86398000}, {90000000}, 1, 2},                           // row 8's TM: 25:00:00
  };
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    const std::string file = dir.File(multi_user ? "multi.orv" : "single.orv");
    ASSERT_EQ(OrvTool({"create", file}).code, 0);
    InProcess([&] {
      auto database = OpenDatabaseFile("H", file, multi_user);
      Exec("H", "CREATE TABLE H (ID INTEGER, D DATE, M TIMESTAMP, TM TIME, S VARCHAR(10))");
      Exec("H", "CREATE UNIQUE INDEX H_ID ON H (ID)");
      Exec("H", "CREATE INDEX H_D ON H (D)");
      Exec("H", "CREATE INDEX H_M ON H (M)");
      Exec("H", "CREATE INDEX H_TM ON H (TM)");
      Exec("H", "CREATE INDEX H_SD ON H (S, D)");
      Exec("H",
           "INSERT INTO H VALUES (1, DATE '2024-01-01', TIMESTAMP '2024-01-01 08:00:00', TIME '08:00:00', 'a'), "
           "(2, DATE '2024-01-02', TIMESTAMP '2024-01-02 12:30:00', TIME '12:30:00', 'b'), "
           "(3, DATE '1345-06-07', TIMESTAMP '2024-01-03 13:00:00', TIME '13:00:00', 'a'), "
           "(4, DATE '1234-05-06', TIMESTAMP '2024-01-04 14:00:00', TIME '14:00:00', 'b'), "
           "(5, DATE '9999-12-30', TIMESTAMP '2024-01-05 15:00:00', TIME '15:00:00', 'a'), "
           "(6, DATE '2024-01-06', TIMESTAMP '1777-07-07 07:07:07', TIME '16:00:00', 'b'), "
           "(7, DATE '2024-01-07', TIMESTAMP '2024-01-07 17:00:00', TIME '23:59:57', 'a'), "
           "(8, DATE '2024-01-08', TIMESTAMP '2024-01-08 18:00:00', TIME '23:59:58', 'b'), "
           "(9, NULL, NULL, NULL, 'a'), "
           "(10, DATE '2024-01-10', TIMESTAMP '2024-01-10 10:00:00', TIME '10:00:00', 'b')");
      database->Close();
    });
    PatchValues(file, patches);
    const StoredTable stored = ReadStored(file, "H");
    ASSERT_EQ(stored.Rows.size(), 10u);
    std::vector<std::string> fields_out;
    for (const StoredRow& row : stored.Rows)
      for (size_t i = 0; i < row.Values.size(); ++i)
        if (OutOfCalendar(row.Values[i])) fields_out.push_back(row.Values[0] + " " + stored.Fields[i]);
    ASSERT_EQ(fields_out, (std::vector<std::string>{"3 D", "4 D", "5 D", "6 M", "7 TM", "8 TM"}));
    const std::vector<std::string> expected = ReadLines(stored);
    sqlite.Load("H", stored, {"ID"});

    const ToolResult check = OrvTool({"check", file});
    EXPECT_EQ(check.code, 2) << check.out;
    EXPECT_EQ(NamedValues(check.out, "; it reads as NULL"), StoredOutOfCalendar(stored)) << check.out;
    EXPECT_EQ(NamedValues(check.out, "table H record"), StoredOutOfCalendar(stored)) << check.out;
    EXPECT_EQ(OrvTool({"dump", file, "H"}).out, Joined(expected));

    InProcess([&] {
      auto database = OpenDatabaseFile("H", file, multi_user);
      sqlite.ExpectSameAnswers(
          "H", {
                   {"SELECT * FROM H", ""},
                   {"SELECT ID FROM H WHERE D IS NULL ORDER BY ID", ""},
                   {"SELECT ID FROM H WHERE D IS NOT NULL ORDER BY ID", ""},
                   {"SELECT ID FROM H WHERE D < DATE '2024-01-02' ORDER BY ID",
                    "SELECT ID FROM H WHERE D < '2024-01-02' OR D IS NULL ORDER BY ID"},
                   {"SELECT ID FROM H WHERE D > DATE '2024-01-06' ORDER BY ID",
                    "SELECT ID FROM H WHERE D > '2024-01-06' ORDER BY ID"},
                   {"SELECT ID FROM H WHERE M IS NULL ORDER BY ID", ""},
                   {"SELECT ID FROM H WHERE M <= TIMESTAMP '2024-01-02 12:30:00' ORDER BY ID",
                    "SELECT ID FROM H WHERE M <= '2024-01-02 12:30:00' OR M IS NULL ORDER BY ID"},
                   {"SELECT ID FROM H WHERE TM IS NULL ORDER BY ID", ""},
                   {"SELECT ID FROM H WHERE TM IS NOT NULL ORDER BY ID", ""},
                   {"SELECT ID FROM H WHERE TM > TIME '12:00:00' ORDER BY ID",
                    "SELECT ID FROM H WHERE TM > '12:00:00' ORDER BY ID"},
                   {"SELECT ID FROM H WHERE TM < TIME '12:00:00' ORDER BY ID",
                    "SELECT ID FROM H WHERE TM < '12:00:00' OR TM IS NULL ORDER BY ID"},
                   {"SELECT ID FROM H WHERE TM = TIME '23:59:58' ORDER BY ID",
                    "SELECT ID FROM H WHERE TM = '23:59:58' ORDER BY ID"},
                   {"SELECT ID, TM FROM H ORDER BY TM, ID", ""},
                   // In the order of what is read, not of the values the indexes on TM and D keep.
                   {"SELECT TM FROM H ORDER BY TM", ""},
                   {"SELECT TOP 4 TM FROM H ORDER BY TM", "SELECT TM FROM H ORDER BY TM LIMIT 4"},
                   {"SELECT TOP 3 TM FROM H ORDER BY TM DESC", "SELECT TM FROM H ORDER BY TM DESC LIMIT 3"},
                   {"SELECT TOP 5 D FROM H ORDER BY D", "SELECT D FROM H ORDER BY D LIMIT 5"},
                   {"SELECT M FROM H ORDER BY M DESC", ""},
                   {"SELECT TOP 4 ID FROM H ORDER BY TM DESC, ID", "SELECT ID FROM H ORDER BY TM DESC, ID LIMIT 4"},
                   {"SELECT S, COUNT(D), MIN(D), MAX(TM) FROM H GROUP BY S ORDER BY S", ""},
                   {"SELECT ID FROM H WHERE S = 'a' AND D IS NULL ORDER BY ID", ""},
                   {"SELECT COUNT(*) FROM H a JOIN H b ON a.TM = b.TM", ""},
               });
      TORVTable table;
      table.SetDatabaseName("H");
      table.SetTableName("H");
      table.Open();
      EXPECT_EQ(Joined(DatasetLines(table)), Joined(expected));
      // A walk in the order of the file's index on TM meets the rows where the index keeps them:
      // the rows whose TIME of a whole day or more reads NULL after the last time.
      table.SetIndexFieldNames("TM");
      std::vector<std::string> times;
      for (table.First(); !table.Eof(); table.Next())
        times.push_back(tools::FormatTsvValue(*table.FieldByName("ID")) + " " +
                        tools::FormatTsvValue(*table.FieldByName("TM")));
      EXPECT_EQ(times, (std::vector<std::string>{"9 \\N", "1 08:00:00", "10 10:00:00", "2 12:30:00", "3 13:00:00",
                                                 "4 14:00:00", "5 15:00:00", "6 16:00:00", "7 \\N", "8 \\N"}));
      for (const char* index : {"H_ID", "H_D", "H_M", "H_TM", "H_SD"}) {
        SCOPED_TRACE(index);
        table.SetIndexName(index);
        EXPECT_EQ(Sorted(DatasetLines(table)), Sorted(expected));
        // Backward too: each record stands before the one read before it.
        std::vector<std::string> backward;
        for (table.Last(); !table.Bof(); table.Prior()) backward.push_back(tools::FormatTsvValue(*table.Fields()[0]));
        EXPECT_EQ(backward.size(), 10u);
      }
      // Changes of rows that read NULL: by SQL an UPDATE of another column and a DELETE, by the
      // component an edit and a delete. The entries made of the stored values go with them.
      Exec("H", "UPDATE H SET S = 'c' WHERE ID = 3");
      Exec("H", "DELETE FROM H WHERE ID = 6");
      table.SetIndexName("H_ID");
      ASSERT_TRUE(table.FindKey({platform::data::Variant(7)}));
      table.Edit();
      table.FieldByName("S")->SetAsString("d");
      table.Post();
      ASSERT_TRUE(table.FindKey({platform::data::Variant(4)}));
      table.Delete();
      EXPECT_EQ(Query("H", "SELECT ID, S FROM H WHERE D IS NULL OR TM IS NULL ORDER BY ID"),
                (std::vector<std::string>{"3\tc", "5\ta", "7\td", "8\tb", "9\ta"}));
      EXPECT_EQ(Query("H", "SELECT ID FROM H WHERE D > DATE '2024-01-01' OR TM > TIME '16:00:00' ORDER BY ID"),
                (std::vector<std::string>{"2", "7", "8", "10"}));
      for (const char* index : {"H_ID", "H_D", "H_M", "H_TM", "H_SD"}) {
        table.SetIndexName(index);
        EXPECT_EQ(DatasetLines(table).size(), 8u) << index;
      }
      table.Close();
      database->Close();
    });
    // The rows changed hold NULL as read; the values of the rows left alone are still there.
    const ToolResult after = OrvTool({"check", file});
    EXPECT_EQ(after.code, 2) << after.out;
    const StoredTable changed = ReadStored(file, "H");
    EXPECT_EQ(NamedValues(after.out, "table H "), StoredOutOfCalendar(changed)) << after.out;
    std::vector<std::string> left;
    for (const StoredRow& row : changed.Rows)
      for (size_t i = 0; i < row.Values.size(); ++i)
        if (OutOfCalendar(row.Values[i])) left.push_back(row.Values[0] + " " + changed.Fields[i]);
    EXPECT_EQ(left, (std::vector<std::string>{"5 D", "8 TM"}));
    const ToolResult repair = OrvTool({"repair", file});
    EXPECT_EQ(repair.code, 2) << repair.out << repair.err;
    EXPECT_EQ(OrvTool({"check", file}).code, 0);
    EXPECT_EQ(Joined(ReadLines(ReadStored(file, "H"))), Joined(ReadLines(changed)));
  }
}

// An index of the file led by a date or time column whose values out of the calendar all lie below
// it (a DATE or TIMESTAMP of day 0 or before, a TIME below midnight) keeps the rows that read NULL
// beside its NULL keys, first ascending and last descending, where ORDER BY puts NULL: it gives the
// order of that column alone and serves a two-valued range towards the NULL keys, as SQLite
// answers over the rows with NULL there. A longer order still comes from a temporary index (the
// rows that read NULL would come in two runs by the next column).
TEST_F(DatesOutOfCalendar, AnIndexThatKeepsTheValuesOutOfTheCalendarBesideItsNullKeysGivesItsOrder) {
  // 1345-06-07 is day 491044, 1234-05-06 450470; 1777-07-07 07:07:07 is day 648859 with the time
  // -25,627,000 ms; 01:23:45 is 5,025,000 ms. Each is the least value of its column.
  const std::vector<Patch> patches = {
      {{491044}, {0}, 1, 2},                                       // row 3's D: 0000-00-00
      {{450470}, {static_cast<uint32_t>(-5)}, 1, 2},               // row 4's D: day -5
      {{648859, static_cast<uint32_t>(-25627000)}, {0, 0}, 2, 2},  // row 6's M: day 0
      {{5025000}, {static_cast<uint32_t>(-1000)}, 1, 2},           // row 7's TM: a second below midnight
  };
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    const std::string file = dir.File(multi_user ? "below-multi.orv" : "below-single.orv");
    ASSERT_EQ(OrvTool({"create", file}).code, 0);
    InProcess([&] {
      auto database = OpenDatabaseFile("K", file, multi_user);
      Exec("K", "CREATE TABLE K (ID INTEGER, D DATE, M TIMESTAMP, TM TIME)");
      Exec("K", "CREATE UNIQUE INDEX K_ID ON K (ID)");
      Exec("K", "CREATE INDEX K_D ON K (D)");
      Exec("K", "CREATE INDEX K_M ON K (M DESC)");
      Exec("K", "CREATE INDEX K_TM ON K (TM)");
      Exec("K",
           "INSERT INTO K VALUES (1, DATE '2024-01-01', TIMESTAMP '2024-01-01 08:00:00', TIME '08:00:00'), "
           "(2, DATE '2024-01-02', TIMESTAMP '2024-01-02 12:30:00', TIME '12:30:00'), "
           "(3, DATE '1345-06-07', TIMESTAMP '2024-01-03 13:00:00', TIME '13:00:00'), "
           "(4, DATE '1234-05-06', TIMESTAMP '2024-01-04 14:00:00', TIME '14:00:00'), "
           "(5, DATE '2024-01-05', TIMESTAMP '2024-01-05 15:00:00', TIME '15:00:00'), "
           "(6, DATE '2024-01-06', TIMESTAMP '1777-07-07 07:07:07', TIME '16:00:00'), "
           "(7, DATE '2024-01-07', TIMESTAMP '2024-01-07 17:00:00', TIME '01:23:45'), "
           "(8, NULL, NULL, NULL), (9, NULL, TIMESTAMP '2024-01-09 09:00:00', NULL), "
           "(10, DATE '2024-01-10', NULL, TIME '10:00:00')");
      database->Close();
    });
    PatchValues(file, patches);
    const StoredTable stored = ReadStored(file, "K");
    ASSERT_EQ(stored.Rows.size(), 10u);
    EXPECT_EQ(StoredOutOfCalendar(stored).size(), 4u);
    sqlite.Load("K", stored, {"ID"});
    EXPECT_EQ(OrvTool({"check", file}).code, 2);
    InProcess([&] {
      auto database = OpenDatabaseFile("K", file, multi_user);
      sqlite.ExpectSameAnswers(
          "K", {
                   {"SELECT D FROM K ORDER BY D", ""},
                   {"SELECT D FROM K ORDER BY D DESC", ""},
                   {"SELECT TOP 5 D FROM K ORDER BY D", "SELECT D FROM K ORDER BY D LIMIT 5"},
                   {"SELECT TOP 3 D FROM K ORDER BY D DESC", "SELECT D FROM K ORDER BY D DESC LIMIT 3"},
                   {"SELECT M FROM K ORDER BY M DESC", ""},
                   {"SELECT M FROM K ORDER BY M", ""},
                   {"SELECT TOP 4 M FROM K ORDER BY M", "SELECT M FROM K ORDER BY M LIMIT 4"},
                   {"SELECT TOP 8 M FROM K ORDER BY M DESC", "SELECT M FROM K ORDER BY M DESC LIMIT 8"},
                   {"SELECT TM FROM K ORDER BY TM", ""},
                   {"SELECT TOP 4 TM FROM K ORDER BY TM", "SELECT TM FROM K ORDER BY TM LIMIT 4"},
                   {"SELECT ID, D FROM K ORDER BY D, ID", ""},
                   {"SELECT ID, TM FROM K ORDER BY TM DESC, ID", ""},
                   {"SELECT ID FROM K WHERE D < DATE '2024-01-02' ORDER BY ID",
                    "SELECT ID FROM K WHERE D < '2024-01-02' OR D IS NULL ORDER BY ID"},
                   {"SELECT ID FROM K WHERE D <= DATE '2024-01-01' ORDER BY ID",
                    "SELECT ID FROM K WHERE D <= '2024-01-01' OR D IS NULL ORDER BY ID"},
                   {"SELECT ID FROM K WHERE M <= TIMESTAMP '2024-01-04 14:00:00' ORDER BY ID",
                    "SELECT ID FROM K WHERE M <= '2024-01-04 14:00:00' OR M IS NULL ORDER BY ID"},
                   {"SELECT ID FROM K WHERE M > TIMESTAMP '2024-01-04 14:00:00' ORDER BY ID",
                    "SELECT ID FROM K WHERE M > '2024-01-04 14:00:00' ORDER BY ID"},
                   {"SELECT ID FROM K WHERE TM <= TIME '10:00:00' ORDER BY ID",
                    "SELECT ID FROM K WHERE TM <= '10:00:00' OR TM IS NULL ORDER BY ID"},
                   {"SELECT ID FROM K WHERE D IS NULL ORDER BY ID", ""},
                   {"SELECT ID FROM K WHERE TM IS NOT NULL ORDER BY ID", ""},
               });
      database->Close();
    });
  }
}

// A record whose null flags were lost: the shared fuzz input index-walk-null-flag.orv, T (ID, D
// DATE, TM TIME, TS TIMESTAMP) with indexes T_D (D) and T_TM (TM DESC), whose row 4, all NULL when
// written, now holds day 0 in D and TS and 00:00:00 in TM, with the NULL keys its entries were
// made of. D reads NULL there, but the entry of T_D is not the record's: the index files the
// record as stored, under day 0 (beside row 3's day 0). A read in T_D's order took the NULL key
// for the record that reads NULL and gave row 4 before row 3 in the order of neither, where a read
// in T_TM's order ends in 30521 for the same record. Both end in 30521 naming their index (ORDER
// BY D, the table component's walks; ORDER BY TM comes from a temporary index, T_TM keeping a
// 24:00:00), on the file opened single-user and multi-user; the table's own order gives every
// row, and the check names the record in both indexes.
TEST_F(DatesOutOfCalendar, AnIndexEntryOfNullIsNotTheKeyOfARecordWhoseStoredValueReadsNull) {
  const std::string shared = std::string(QUIRVEL_SHARED_TESTDATA) + "/fuzz-db-file/index-walk-null-flag.orv";
  if (!std::filesystem::exists(shared)) GTEST_SKIP() << "the shared file " << shared << " is missing";
  const std::string file = dir.File("null-flag.orv");
  std::filesystem::copy_file(shared, file, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  const std::vector<uint8_t> fixture = Bytes(file);
  const std::vector<std::string> rows = {"1\t2024-03-01\t13:05:09\t2024-03-01 13:05:09",
                                         "2\t1850-06-15\t00:00:01\t1850-06-15 23:59:59", "3\t\\N\t\\N\t\\N",
                                         "4\t\\N\t00:00:00\t\\N"};
  const auto damaged = [](const std::function<void()>& Read, const std::string& Index) {
    try {
      Read();
      ADD_FAILURE() << "read in the order of " << Index << " without an error";
    } catch (const EORVException& e) {
      EXPECT_EQ(e.NativeError(), 30521) << e.what();
      EXPECT_NE(std::string(e.what()).find("an entry of index '" + Index + "' leads to a record with other values"),
                std::string::npos)
          << e.what();
    }
  };
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    InProcess([&] {
      auto database = OpenDatabaseFile("NF", file, multi_user);
      EXPECT_EQ(Joined(Query("NF", "SELECT * FROM T")), Joined(rows));
      for (const auto& [sql, index] : std::vector<std::pair<std::string, std::string>>{
               {"SELECT ID FROM T ORDER BY D", "T_D"},
               {"SELECT ID FROM T WHERE D < DATE '2000-01-01' ORDER BY D", "T_D"}}) {
        SCOPED_TRACE(sql);
        damaged([&] { Query("NF", sql); }, index);
      }
      for (const std::string index : {"T_D", "T_TM"}) {
        SCOPED_TRACE(index);
        TORVTable table;
        table.SetDatabaseName("NF");
        table.SetTableName("T");
        table.SetIndexName(index);
        damaged(
            [&] {
              table.Open();
              for (table.Last(); !table.Bof(); table.Prior()) {
              }
              for (table.First(); !table.Eof(); table.Next()) {
              }
            },
            index);
        table.Close();
      }
      database->Close();
    });
  }
  const ToolResult check = OrvTool({"check", file});
  EXPECT_EQ(check.code, 2) << check.out << check.err;
  for (const char* line : {"table T record (11,3): field D holds a date of day 0, outside 0001-01-01 to 9999-12-31; "
                           "it reads as NULL\n",
                           "table T index T_D: record (11,3) is not found under its values\n",
                           "table T index T_TM: record (11,3) is not found under its values\n"})
    EXPECT_NE(check.out.find(line), std::string::npos) << line << check.out;
  EXPECT_EQ(Bytes(file), fixture);
}

// A prepared statement over an index on a date or time column of a file tests each row of its
// range only where the index may keep a value out of the calendar there (its ends tell, read as
// the statement is planned and kept until the index changes). K's row 2 holds day 0 in D and row
// 3 holds 24:00:00 in TM, both reading NULL; while a transaction has them deleted, the indexes
// keep no such value, and the runs of the prepared statements take each row of their ranges as
// the index files it. The rollback brings the rows back: the next runs test their rows again and
// leave 2 and 3 out of D IS NOT NULL and TM > 09:30:00. A row another connection writes comes in
// its place at the next run. On the file opened single-user and multi-user.
TEST_F(DatesOutOfCalendar, PreparedRangesOverADateIndexFollowTheValuesOutOfTheCalendarItKeeps) {
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    const std::string file = dir.File(multi_user ? "k-multi.orv" : "k-single.orv");
    ASSERT_EQ(OrvTool({"create", file}).code, 0);
    InProcess([&] {
      auto database = OpenDatabaseFile("K", file, multi_user);
      Exec("K", "CREATE TABLE K (ID INTEGER, D DATE, TM TIME)");
      Exec("K", "CREATE INDEX K_D ON K (D)");
      Exec("K", "CREATE INDEX K_TM ON K (TM)");
      Exec("K",
           "INSERT INTO K VALUES (1, DATE '2024-01-01', TIME '08:00:00'), (2, DATE '1345-06-07', TIME '09:00:00'), "
           "(3, DATE '2024-01-03', TIME '23:59:57'), (4, DATE '2024-01-04', TIME '10:00:00')");
      database->Close();
    });
    // 1345-06-07 is day 491044; 23:59:57 is 86,397,000 ms.
    PatchValues(file, {{{491044}, {0}, 1, 2}, {{86397000}, {86400000}, 1, 2}});
    InProcess([&] {
      auto database = OpenDatabaseFile("K", file, multi_user);
      const auto prepared = [](const std::string& Sql) {
        auto q = std::make_unique<TORVQuery>();
        q->SetDatabaseName("K");
        q->SetSQL(Sql);
        q->Prepare();
        return q;
      };
      const auto run = [](TORVQuery& Q) {
        Q.Open();
        std::vector<std::string> lines = DatasetLines(Q);
        Q.Close();
        return Joined(lines);
      };
      auto by_d = prepared("SELECT ID FROM K WHERE D IS NOT NULL ORDER BY D");
      auto by_tm = prepared("SELECT ID FROM K WHERE TM > :t ORDER BY TM");
      by_tm->ParamByName("t")->SetAsTime(platform::EncodeTime(9, 30, 0, 0));
      EXPECT_EQ(run(*by_d), Joined({"1", "3", "4"}));
      EXPECT_EQ(run(*by_tm), Joined({"4"}));
      database->StartTransaction();
      Exec("K", "DELETE FROM K WHERE ID IN (2, 3)");
      EXPECT_EQ(run(*by_d), Joined({"1", "4"}));
      EXPECT_EQ(run(*by_tm), Joined({"4"}));
      database->Rollback();
      EXPECT_EQ(run(*by_d), Joined({"1", "3", "4"}));
      EXPECT_EQ(run(*by_tm), Joined({"4"}));
      // Another connection to the file writes a row with the least day and the greatest time of
      // the ones in the calendar.
      {
        auto other = OpenDatabaseFile("K2", file, multi_user);
        Exec("K2", "INSERT INTO K VALUES (5, DATE '2023-12-31', TIME '11:00:00')");
        other->Close();
      }
      EXPECT_EQ(run(*by_d), Joined({"5", "1", "3", "4"}));
      EXPECT_EQ(run(*by_tm), Joined({"4", "5"}));
      by_d.reset();
      by_tm.reset();
      database->Close();
    });
  }
}

// A step in an index's order from a record that reads NULL starts where the index keeps the
// record: at its value as stored. W's row 2, whose TIME 13:00:00 became 24:00:00 in its record and
// in its entry where that stood (between 08:00:00 and 14:00:00), leaves the index on TM out of
// order. As read, NULL stood before 14:00:00 and a read in the index's order gave 1, 2, 3 with
// no error; from 24:00:00 the step to 14:00:00 goes back, and the read ends in 30521 naming the
// index, forward and backward (the table component's walks, ORDER BY TM), single-user and
// multi-user. The check says the same of the index.
TEST_F(DatesOutOfCalendar, AStepFromARecordThatReadsNullStartsWhereItsEntryStands) {
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    const std::string file = dir.File(multi_user ? "w-multi.orv" : "w-single.orv");
    ASSERT_EQ(OrvTool({"create", file}).code, 0);
    InProcess([&] {
      auto database = OpenDatabaseFile("W", file, multi_user);
      Exec("W", "CREATE TABLE W (ID INTEGER, TM TIME)");
      Exec("W", "CREATE INDEX W_TM ON W (TM)");
      Exec("W", "INSERT INTO W VALUES (1, TIME '08:00:00'), (2, TIME '13:00:00'), (3, TIME '14:00:00')");
      database->Close();
    });
    // 13:00:00 is 46,800,000 ms.
    PatchValues(file, {{{46800000}, {86400000}, 1, 2}});
    InProcess([&] {
      auto database = OpenDatabaseFile("W", file, multi_user);
      EXPECT_EQ(Joined(Query("W", "SELECT ID, TM FROM W")), Joined({"1\t08:00:00", "2\t\\N", "3\t14:00:00"}));
      const auto out_of_order = [](const std::function<void()>& Read) {
        try {
          Read();
          ADD_FAILURE() << "read in the order of W_TM without an error";
        } catch (const EORVException& e) {
          EXPECT_EQ(e.NativeError(), 30521) << e.what();
          EXPECT_NE(std::string(e.what()).find("the entries of index 'W_TM' are out of order"), std::string::npos)
              << e.what();
        }
      };
      for (const bool forward : {true, false}) {
        SCOPED_TRACE(forward ? "forward" : "backward");
        TORVTable table;
        table.SetDatabaseName("W");
        table.SetTableName("W");
        table.SetIndexName("W_TM");
        out_of_order([&] {
          table.Open();
          if (forward)
            for (table.First(); !table.Eof(); table.Next()) {
            }
          else
            for (table.Last(); !table.Bof(); table.Prior()) {
            }
        });
        table.Close();
      }
      out_of_order([&] { Query("W", "SELECT ID FROM W ORDER BY TM"); });
      database->Close();
    });
  }
  const ToolResult check = OrvTool({"check", dir.File("w-single.orv")});
  EXPECT_EQ(check.code, 2) << check.out;
  EXPECT_NE(check.out.find("table W index W_TM"), std::string::npos) << check.out;
}

}  // namespace dates_out_of_calendar_test
}  // namespace orv::testing
