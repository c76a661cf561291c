// Stored dates and times at the extremes of their stored fields. A DATE keeps its day as a signed
// 32-bit number (0001-01-01 is 1), a TIME the milliseconds of its day in 32 bits, a TIMESTAMP a
// day and the milliseconds of it. Every stored value no day of the calendar or time of the clock
// names reads as NULL and is named by the check, whatever its number, but for a TIMESTAMP of day
// -2147483648, the least the field holds: that number is a date-time without a date, the form a
// time put into a TIMESTAMP column takes, and the value is that time on 1899-12-30 (below every
// day), as the shared file timestamp-day-int32-min.orv (table DD, whose row 1 holds one) shows; a
// DATE of that day, and a TIMESTAMP of it whose time is more than a day, are out.
//
// A table of stored values (0, -1, each end of the calendar and one past it, both extremes of the
// field) for DATE, TIME and TIMESTAMP is written into the records of files made here, one used
// single-user and one multi-user, with an index on each column made over them; SQL answers as
// SQLite does over the rows an independent reader (read_table.py: struct and datetime alone)
// finds, with NULL in place of each value out of the calendar (and a time without a date below
// every day, as the engine orders it); the table component walks, finds
// and ranges through each index; the check names each such value and nothing else, the repair
// carries every row over with NULL there; the rows are changed and deleted through the indexes.
// What an outsider may check is left in test-output/sql/stored_day_extremes/.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cmake/test_tools.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tools/orv_tsv.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/sql/tests/stored_tables.h"
#include "dbengine/sql/tests/tool_result.h"
#include "dbengine/storage/orv_converts.h"
#include "platform/base/byte_order.h"
#include "platform/base/clock.h"
#include "platform/base/datetime.h"
#include "platform/data/field.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace stored_day_extremes_test {

using namespace stored_tables;

using platform::data::Variant;

const std::string kSharedFile = std::string(QUIRVEL_SHARED_TESTDATA) + "/timestamp-day-int32-min.orv";
const std::string kOutput = std::string(QUIRVEL_TEST_OUTPUT) + "/stored_day_extremes";

constexpr int32_t kMin = INT32_MIN, kMax = INT32_MAX;
constexpr int32_t kDayMs = platform::kMSecsPerDay;
// 0001-01-01 and 9999-12-31 as the engine counts days, which Python's date.toordinal confirms
// (TheEndsOfTheCalendarAreTheOrdinalsPythonGives).
constexpr int32_t kFirstDay = 1, kLastDay = 3652059;

void SaveText(const std::string& Name, const std::string& Text) {
  std::filesystem::create_directories(kOutput);
  std::ofstream(kOutput + "/" + Name, std::ios::binary) << Text;
}

void SaveFile(const std::string& From, const std::string& Name) {
  std::filesystem::create_directories(kOutput);
  std::filesystem::copy_file(From, kOutput + "/" + Name, std::filesystem::copy_options::overwrite_existing);
}

// The lines of Text that contain Marker, sorted.
std::vector<std::string> LinesWith(const std::string& Text, const std::string& Marker) {
  std::vector<std::string> found;
  for (const std::string& line : LinesOf(Text))
    if (line.find(Marker) != std::string::npos) found.push_back(line);
  std::sort(found.begin(), found.end());
  return found;
}

// The words From (a value the engine wrote) replaced by To in a file: each From must stand once.
void PatchOnce(std::vector<uint8_t>& Bytes, const std::vector<uint32_t>& From, const std::vector<uint32_t>& To) {
  std::vector<uint8_t> from(4 * From.size()), to(4 * To.size());
  for (size_t w = 0; w < From.size(); ++w) platform::StoreLE32(from.data() + 4 * w, From[w]);
  for (size_t w = 0; w < To.size(); ++w) platform::StoreLE32(to.data() + 4 * w, To[w]);
  std::vector<size_t> places;
  for (auto it = Bytes.begin(); (it = std::search(it, Bytes.end(), from.begin(), from.end())) != Bytes.end(); ++it)
    places.push_back(static_cast<size_t>(it - Bytes.begin()));
  ASSERT_EQ(places.size(), 1u) << "the value " << From[0] << " stands " << places.size() << " times";
  std::copy(to.begin(), to.end(), Bytes.begin() + static_cast<std::ptrdiff_t>(places[0]));
}

// Where a stored value of a date or time column stands: in the calendar; a TIMESTAMP's time without
// a date, in the calendar below every day; out of it, and kept by an index on the column below
// every day (beside the NULL keys and the times without a date) or above every value; or out of
// it by a time of more than a day, kept beside its day (a TIMESTAMP's).
enum class Stands { In, NoDate, Below, Above, Beside };

// A stored value of a row of X: the words of its field (DATE: the day; TIME: the milliseconds;
// TIMESTAMP: the day and the time), and where it stands (which the independent reader confirms
// for what is in the calendar and what is not).
struct StoredValue {
  const char* Field;  // D, TM or TS
  int32_t Word;
  int32_t Time;  // TS only
  Stands Where;
};

// 36,000,500 ms is 10:00:00.500; before 1899-12-30 a TIMESTAMP's time is stored negated.
const std::vector<StoredValue> kValues = {
    {"D", kMin, 0, Stands::Below},
    {"D", -1, 0, Stands::Below},
    {"D", 0, 0, Stands::Below},
    {"D", kFirstDay, 0, Stands::In},
    {"D", kLastDay, 0, Stands::In},
    {"D", kLastDay + 1, 0, Stands::Above},
    {"D", kMax, 0, Stands::Above},
    {"TM", kMin, 0, Stands::Below},
    {"TM", -1, 0, Stands::Below},
    {"TM", 0, 0, Stands::In},
    {"TM", kDayMs - 1, 0, Stands::In},
    {"TM", kDayMs, 0, Stands::Above},
    {"TM", kMax, 0, Stands::Above},
    {"TS", kMin, 36000500, Stands::NoDate},  // as in the shared file
    {"TS", kMin, 0, Stands::NoDate},
    {"TS", kMin, -36000500, Stands::NoDate},  // the sign of a time before 1899-12-30
    {"TS", -1, 36000500, Stands::Below},
    {"TS", 0, 0, Stands::Below},
    {"TS", kFirstDay, -36000500, Stands::In},  // 0001-01-01 10:00:00.500
    {"TS", kLastDay, kDayMs - 1, Stands::In},  // 9999-12-31 23:59:59.999
    {"TS", kLastDay + 1, 0, Stands::Above},
    {"TS", kMax, 36000500, Stands::Above},
    {"TS", kMax, -36000500, Stands::Above},  // the day before it as read: still past the calendar
    {"TS", 730000, kMin, Stands::Beside},    // 1999-09-03 with the extremes of the time
    {"TS", 730000, kMax, Stands::Beside},
    {"TS", kMin, kMax, Stands::Below},
    {"TS", kMax, kMin, Stands::Above},
};
const int kRows = static_cast<int>(kValues.size()) + 2;  // and a row of NULLs, a row of plain values

// What the check and the repair say such a value holds.
std::string HoldsText(const StoredValue& V) {
  const auto day = [](int32_t Day) {
    return "a date of day " + std::to_string(Day) + ", outside 0001-01-01 to 9999-12-31";
  };
  const auto time = [](int32_t Ms) { return "a time of " + std::to_string(Ms) + " ms, outside a day"; };
  if (std::string(V.Field) == "D") return day(V.Word);
  if (std::string(V.Field) == "TM") return time(V.Word);
  return V.Time < -kDayMs || V.Time > kDayMs ? time(V.Time) : day(V.Word);
}

// The values each row is written with before its value of kValues replaces one: days and times
// that stand nowhere else in the file (a DATE of 1500-06-22 and on, a TIME of 05:00:01 and on, a
// TIMESTAMP of 2100-01-01 10:00:00 and on).
constexpr int32_t kDateSeed = 547671, kTimeSeed = 18001000, kStampSeed = 766645, kStampTime = 36000000;

std::string DateLiteral(int32_t Day) { return "DATE '" + DateToEngineText(ORVDateToDate(Day)) + "'"; }
std::string TimeLiteral(int32_t Ms) { return "TIME '" + TimeToEngineText(ORVTimeToTime(Ms)) + "'"; }
std::string StampLiteral(int32_t Day, int32_t Ms) {
  return "TIMESTAMP '" + DateToEngineText(ORVDateToDate(Day)) + " " + TimeToEngineText(ORVTimeToTime(Ms)) + "'";
}

// X (ID, D DATE, TM TIME, TS TIMESTAMP) made in File, row k holding value k of kValues in its
// record; indexes on each column are made over the values as stored.
void MakeX(const std::string& File, bool MultiUser) {
  ASSERT_EQ(OrvTool({"create", File}).code, 0);
  InProcess([&] {
    auto database = OpenDatabaseFile("X", File, MultiUser);
    Exec("X", "CREATE TABLE X (ID INTEGER, D DATE, TM TIME, TS TIMESTAMP)");
    std::string values;
    for (int k = 0; k < static_cast<int>(kValues.size()); ++k)
      values += (k ? ", (" : "(") + std::to_string(k + 1) + ", " + DateLiteral(kDateSeed + k) + ", " +
                TimeLiteral(kTimeSeed + 1000 * k) + ", " + StampLiteral(kStampSeed + k, kStampTime) + ")";
    values += ", (" + std::to_string(kRows - 1) + ", NULL, NULL, NULL)";
    values += ", (" + std::to_string(kRows) + ", DATE '2024-02-29', TIME '12:00:00', TIMESTAMP '2024-02-29 12:00:00')";
    Exec("X", "INSERT INTO X VALUES " + values);
    database->Close();
  });
  std::vector<uint8_t> bytes = ReadAll(File);
  for (int k = 0; k < static_cast<int>(kValues.size()); ++k) {
    const StoredValue& v = kValues[static_cast<size_t>(k)];
    const std::string field = v.Field;
    SCOPED_TRACE(k + 1);
    if (field == "D") PatchOnce(bytes, {static_cast<uint32_t>(kDateSeed + k)}, {static_cast<uint32_t>(v.Word)});
    if (field == "TM")
      PatchOnce(bytes, {static_cast<uint32_t>(kTimeSeed + 1000 * k)}, {static_cast<uint32_t>(v.Word)});
    if (field == "TS")
      PatchOnce(bytes, {static_cast<uint32_t>(kStampSeed + k), static_cast<uint32_t>(kStampTime)},
                {static_cast<uint32_t>(v.Word), static_cast<uint32_t>(v.Time)});
  }
  WriteAll(File, bytes);
  InProcess([&] {
    auto database = OpenDatabaseFile("X", File, MultiUser);
    Exec("X", "CREATE UNIQUE INDEX X_ID ON X (ID)");
    Exec("X", "CREATE INDEX X_D ON X (D)");
    Exec("X", "CREATE INDEX X_TM ON X (TM)");
    Exec("X", "CREATE INDEX X_TS ON X (TS)");
    Exec("X", "CREATE INDEX X_TSD ON X (TS DESC, D)");
    database->Close();
  });
}

// A statement and what SQLite is asked for the same rows, where the dialects differ.
class StoredDayExtremes : public ::testing::Test {
 protected:

  ScratchDir dir;
  SqliteMirror sqlite;
};

// The calendar's ends as Python's datetime counts them are the day numbers the engine writes for
// DATE '0001-01-01' and DATE '9999-12-31', the ends of what it takes; 1899-12-30 is day 693594.
TEST_F(StoredDayExtremes, TheEndsOfTheCalendarAreTheOrdinalsPythonGives) {
  const auto r = quirvel::testing::RunTool(
      "python3 -c 'import datetime as d; print(d.date(1,1,1).toordinal(), d.date(9999,12,31).toordinal(), "
      "d.date(1899,12,30).toordinal())'",
      false);
  ASSERT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(LinesOf(r.output), (std::vector<std::string>{"1 3652059 693594"}));
  EXPECT_EQ(kFirstDay, FirstCalendarDay);
  EXPECT_EQ(kLastDay, LastCalendarDay);
  EXPECT_EQ(platform::kDateDelta, 693594);
}

// The shared file: row 1's TIMESTAMP of day -2147483648 with 10:00:00.500 is a time without a
// date, the form a time put into a TIMESTAMP column takes: it reads as 1899-12-30 10:00:00.500
// wherever DD is read (SELECT, a CAST to a text, ORDER BY with and without an index on TS, below
// every day, the table component), CAST to DATE refuses it as a date it has none, on the file
// opened single-user and multi-user; the check passes it and the repair carries it over byte for
// byte.
TEST_F(StoredDayExtremes, TheSharedFilesTimestampOfTheLeastDayIsATimeWithoutADate) {
  if (!std::filesystem::exists(kSharedFile)) GTEST_SKIP() << "the shared file " << kSharedFile << " is missing";
  const std::string file = dir.File("dd.orv");
  std::filesystem::copy_file(kSharedFile, file);
  std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  const StoredTable stored = ReadStored(file, "DD");
  ASSERT_EQ(stored.Fields, (std::vector<std::string>{"ID", "D", "TM", "TS"}));
  ASSERT_EQ(stored.Rows.size(), 3u);
  EXPECT_EQ(stored.Rows[0].Values[3], "1899-12-30 10:00:00.500 (no date, 36000500 ms)");
  ASSERT_EQ(StoredOutOfCalendar(stored), std::vector<std::string>{});
  const std::vector<std::string> rows = {"1\t2024-01-01\t10:00:00.500\t1899-12-30 10:00:00.500",
                                         "2\t2000-02-29\t23:59:59\t9999-12-31 23:59:59",
                                         "3\t\\N\t10:00:00.500\t2024-01-01 10:00:00.500"};
  EXPECT_EQ(Joined(ReadLines(stored)), Joined(rows));

  const ToolResult check = OrvTool({"check", file});
  SaveText("dd-check.txt", check.out + check.err);
  EXPECT_EQ(check.code, 0) << check.out << check.err;
  EXPECT_EQ(LinesWith(check.out, "field"), std::vector<std::string>{}) << check.out;

  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    InProcess([&] {
      auto database = OpenDatabaseFile("DD", file, multi_user);
      EXPECT_EQ(Joined(Query("DD", "SELECT * FROM DD")), Joined(rows));
      EXPECT_EQ(Joined(Query("DD", "SELECT ID, CAST(TS AS DATE), CAST(TS AS VARCHAR(30)) FROM DD WHERE ID = 2")),
                Joined({"2\t9999-12-31\t9999-12-31 23:59:59"}));
      EXPECT_EQ(Joined(Query("DD", "SELECT ID, CAST(TS AS VARCHAR(30)), CAST(TS AS TIME) FROM DD WHERE ID = 1")),
                Joined({"1\t10:00:00.500\t10:00:00.500"}));
      // Its DATE is the day number of no date, NULL, and so are its year, month and day.
      EXPECT_EQ(Joined(Query("DD", "SELECT ID, CAST(TS AS DATE), EXTRACT(YEAR FROM TS) FROM DD WHERE ID = 1")),
                Joined({"1\t\\N\t\\N"}));
      EXPECT_EQ(Joined(Query("DD", "SELECT ID FROM DD WHERE TS IS NULL")), "");
      EXPECT_EQ(Joined(Query("DD", "SELECT ID FROM DD WHERE TS = TM")), Joined({"1"}));
      EXPECT_EQ(Joined(Query("DD", "SELECT ID FROM DD WHERE TS = CAST('1899-12-30 10:00:00.500' AS TIMESTAMP)")), "");
      EXPECT_EQ(Joined(Query("DD", "SELECT ID FROM DD ORDER BY TS DESC")), Joined({"2", "3", "1"}));
      EXPECT_EQ(Joined(Query("DD", "SELECT COUNT(TS), MIN(TS) FROM DD")), Joined({"3\t1899-12-30 10:00:00.500"}));
      TORVTable table;
      table.SetDatabaseName("DD");
      table.SetTableName("DD");
      table.Open();
      ASSERT_FALSE(table.Eof());
      EXPECT_FALSE(table.FieldByName("TS")->IsNull());
      EXPECT_EQ(DateTimeToEngineText(table.FieldByName("TS")->AsDateTime()), "1899-12-30 10:00:00.500");
      table.Close();
      database->Close();
    });
  }
  // With an index on TS, made over the value as stored: below every day.
  const std::string indexed = dir.File("dd-indexed.orv");
  std::filesystem::copy_file(file, indexed);
  InProcess([&] {
    auto database = OpenDatabaseFile("DD", indexed, false);
    Exec("DD", "CREATE INDEX DD_TS ON DD (TS)");
    EXPECT_EQ(Joined(Query("DD", "SELECT ID FROM DD ORDER BY TS")), Joined({"1", "3", "2"}));
    EXPECT_EQ(Joined(Query("DD", "SELECT ID FROM DD WHERE TS >= TIMESTAMP '0001-01-01 00:00:00' ORDER BY TS")),
              Joined({"3", "2"}));
    EXPECT_EQ(Joined(Query("DD", "SELECT ID FROM DD WHERE TS = TM")), Joined({"1"}));
    database->Close();
  });
  EXPECT_EQ(OrvTool({"check", indexed}).code, 0);

  const ToolResult repair = OrvTool({"repair", file});
  SaveText("dd-repair.txt", repair.out + repair.err);
  EXPECT_EQ(repair.code, 0) << repair.out << repair.err;
  EXPECT_EQ(LinesWith(repair.out, "Table 'DD': record"), std::vector<std::string>{}) << repair.out;
  EXPECT_EQ(OrvTool({"check", file}).code, 0);
  const StoredTable repaired = ReadStored(file, "DD");
  ASSERT_EQ(repaired.Rows.size(), stored.Rows.size());
  for (size_t i = 0; i < stored.Rows.size(); ++i) EXPECT_EQ(repaired.Rows[i].Values, stored.Rows[i].Values);
}

// Every value of kValues in the records of X, on a file made and read single-user and one
// multi-user: the independent reader says which are out of the calendar (as kValues does), SQL
// answers as SQLite over the rows it reads with NULL there, through the indexes and the table
// component too; the check names exactly those values, the repair carries every row over with
// NULL there; rows holding them are changed and deleted through the indexes, which find them.
TEST_F(StoredDayExtremes, EachStoredValueOutOfTheCalendarReadsAsNullAndIsNamedAtEveryExtreme) {
  for (const bool multi_user : {false, true}) {
    const std::string mode = multi_user ? "multi" : "single";
    SCOPED_TRACE(mode);
    const std::string file = dir.File(mode + ".orv");
    MakeX(file, multi_user);
    if (::testing::Test::HasFatalFailure()) return;
    SaveFile(file, mode + ".orv");
    const StoredTable stored = ReadStored(file, "X");
    ASSERT_EQ(stored.Fields, (std::vector<std::string>{"ID", "D", "TM", "TS"}));
    ASSERT_EQ(stored.Rows.size(), static_cast<size_t>(kRows));
    // The reader's verdict on each value, and what the check must say of it.
    std::vector<std::string> named;
    std::map<std::string, int> field_no = {{"D", 1}, {"TM", 2}, {"TS", 3}};
    for (size_t k = 0; k < kValues.size(); ++k) {
      const StoredValue& v = kValues[k];
      const std::string& text = stored.Rows[k].Values[static_cast<size_t>(field_no[v.Field])];
      const bool in = v.Where == Stands::In || v.Where == Stands::NoDate;
      EXPECT_EQ(OutOfCalendar(text), !in) << "row " << k + 1 << ": " << text;
      if (!in)
        named.push_back("table X record " + stored.Rows[k].Place + ": field " + v.Field + " holds " + HoldsText(v) +
                        "; it reads as NULL");
    }
    std::sort(named.begin(), named.end());
    // The ends of the calendar and the clock read as Python's datetime names them.
    EXPECT_EQ(stored.Rows[3].Values[1], "0001-01-01");
    EXPECT_EQ(stored.Rows[4].Values[1], "9999-12-31");
    EXPECT_EQ(stored.Rows[9].Values[2], "00:00:00");
    EXPECT_EQ(stored.Rows[10].Values[2], "23:59:59.999");
    EXPECT_EQ(stored.Rows[18].Values[3], "0001-01-01 10:00:00.500");
    EXPECT_EQ(stored.Rows[19].Values[3], "9999-12-31 23:59:59.999");
    EXPECT_EQ(stored.Rows[13].Values[3], "1899-12-30 10:00:00.500 (no date, 36000500 ms)");
    EXPECT_EQ(stored.Rows[14].Values[3], "1899-12-30 00:00:00 (no date, 0 ms)");
    EXPECT_EQ(stored.Rows[15].Values[3], "1899-12-30 10:00:00.500 (no date, -36000500 ms)");
    sqlite.Load("X", stored, {"ID"});

    const ToolResult check = OrvTool({"check", file});
    SaveText(mode + "-check.txt", check.out + check.err);
    EXPECT_EQ(check.code, 2) << check.out << check.err;
    EXPECT_EQ(Joined(LinesWith(check.out, "table X")), Joined(named)) << "nothing else named";
    EXPECT_EQ(OrvTool({"dump", file, "X"}).out, Joined(ReadLines(stored)));

    std::vector<QueryCase> queries = {{"SELECT * FROM X", ""}};
    const std::map<std::string, std::pair<std::string, std::string>> ends = {
        {"D", {"DATE '0001-01-01'", "DATE '9999-12-31'"}},
        {"TM", {"TIME '00:00:00'", "TIME '23:59:59'"}},
        {"TS", {"TIMESTAMP '0001-01-01 00:00:00'", "TIMESTAMP '9999-12-31 23:59:59'"}}};
    for (const auto& [c, lo_hi] : ends) {
      const std::string& lo = lo_hi.first;
      const std::string& hi = lo_hi.second;
      const std::string lo_text = lo.substr(lo.find('\'')), hi_text = hi.substr(hi.find('\''));
      const std::vector<QueryCase> column = {
          {"SELECT ID FROM X WHERE " + c + " IS NULL ORDER BY ID", ""},
          {"SELECT ID FROM X WHERE " + c + " IS NOT NULL ORDER BY ID", ""},
          {"SELECT ID, " + c + " FROM X ORDER BY " + c + ", ID", ""},
          {"SELECT ID FROM X ORDER BY " + c + " DESC, ID", ""},
          {"SELECT " + c + " FROM X ORDER BY " + c, ""},
          {"SELECT " + c + " FROM X ORDER BY " + c + " DESC", ""},
          {"SELECT TOP 3 " + c + " FROM X ORDER BY " + c, "SELECT " + c + " FROM X ORDER BY " + c + " LIMIT 3"},
          {"SELECT TOP 3 " + c + " FROM X ORDER BY " + c + " DESC",
           "SELECT " + c + " FROM X ORDER BY " + c + " DESC LIMIT 3"},
          {"SELECT ID FROM X WHERE " + c + " >= " + lo + " ORDER BY ID",
           "SELECT ID FROM X WHERE " + c + " >= " + lo_text + " ORDER BY ID"},
          {"SELECT ID FROM X WHERE " + c + " <= " + hi + " ORDER BY ID",
           "SELECT ID FROM X WHERE " + c + " <= " + hi_text + " OR " + c + " IS NULL ORDER BY ID"},
          {"SELECT ID FROM X WHERE " + c + " > " + hi + " ORDER BY ID",
           "SELECT ID FROM X WHERE " + c + " > " + hi_text + " ORDER BY ID"},
          {"SELECT ID FROM X WHERE " + c + " BETWEEN " + lo + " AND " + hi + " ORDER BY " + c + ", ID",
           "SELECT ID FROM X WHERE " + c + " BETWEEN " + lo_text + " AND " + hi_text + " ORDER BY " + c + ", ID"},
          {"SELECT COUNT(" + c + "), MIN(" + c + "), MAX(" + c + ") FROM X", ""},
          {"SELECT " + c + ", COUNT(*) FROM X GROUP BY " + c + " ORDER BY " + c, ""},
          {"SELECT COUNT(*) FROM X a JOIN X b ON a." + c + " = b." + c, ""},
      };
      queries.insert(queries.end(), column.begin(), column.end());
    }
    queries.push_back({"SELECT ID FROM X WHERE D = DATE '0001-01-01' OR TS = TIMESTAMP '9999-12-31 23:59:59' OR "
                       "TM = TIME '00:00:00' ORDER BY ID",
                       "SELECT ID FROM X WHERE D = '0001-01-01' OR TS = '9999-12-31 23:59:59' OR TM = '00:00:00' "
                       "ORDER BY ID"});
    // A time without a date has no date: its DATE is NULL (below).
    queries.push_back({"SELECT ID, CAST(TS AS DATE), CAST(D AS VARCHAR(10)) FROM X WHERE ID NOT IN (14, 15, 16) "
                       "ORDER BY ID",
                       "SELECT ID, substr(TS, 1, 10), D FROM X WHERE ID NOT IN (14, 15, 16) ORDER BY ID"});

    InProcess([&] {
      auto database = OpenDatabaseFile("X", file, multi_user);
      sqlite.ExpectSameAnswers("X", queries);
      // A time without a date as a text is its time alone (none at midnight), as a TIME its time
      // of day; its DATE is NULL.
      EXPECT_EQ(Joined(Query("X", "SELECT ID, CAST(TS AS VARCHAR(30)), CAST(TS AS TIME), CAST(TS AS DATE) FROM X "
                                  "WHERE ID IN (14, 15, 16) ORDER BY ID")),
                Joined({"14\t10:00:00.500\t10:00:00.500\t\\N", "15\t\\N\t00:00:00\t\\N",
                        "16\t10:00:00.500\t10:00:00.500\t\\N"}));
      TORVTable table;
      table.SetDatabaseName("X");
      table.SetTableName("X");
      table.Open();
      EXPECT_EQ(Joined(DatasetLines(table)), Joined(ReadLines(stored)));
      for (const auto& [c, index] : std::vector<std::pair<std::string, std::string>>{
               {"D", "X_D"}, {"TM", "X_TM"}, {"TS", "X_TS"}}) {
        SCOPED_TRACE(index);
        // In the index's order: the values in order, and each row that reads NULL where the index
        // keeps it (a NULL before every value).
        table.SetIndexName(index);
        const std::vector<std::string> in_order = DatasetLines(table);
        EXPECT_EQ(Sorted(in_order), Sorted(ReadLines(stored)));
        const auto stands = [&](int Id) {
          // The row of NULLs stands with the values below the calendar; a row whose value of
          // kValues is in another column holds a day or time of the calendar here.
          return Id <= static_cast<int>(kValues.size()) && kValues[static_cast<size_t>(Id - 1)].Field == c
                     ? kValues[static_cast<size_t>(Id - 1)].Where
                 : Id == kRows - 1 ? Stands::Below
                                   : Stands::In;
        };
        std::vector<std::string> values;
        std::optional<size_t> first_value, last_value;  // of the values that name a day or a time
        for (size_t i = 0; i < in_order.size(); ++i) {
          const std::vector<std::string> line = Split(in_order[i], '\t');
          const std::string value = line[static_cast<size_t>(field_no[c])];
          if (value == "\\N") continue;
          values.push_back(value);
          if (stands(std::stoi(line[0])) == Stands::NoDate) continue;
          if (!first_value) first_value = i;
          last_value = i;
        }
        const std::string in_calendar = "FROM X WHERE " + c + " IS NOT NULL ORDER BY " + c;
        EXPECT_EQ(Joined(values), Joined(sqlite.Lines("SELECT " + c + " " + in_calendar)));
        ASSERT_TRUE(first_value && last_value);
        for (size_t i = 0; i < in_order.size(); ++i) {
          const int id = std::stoi(Split(in_order[i], '\t')[0]);
          const Stands where = stands(id);
          if (where == Stands::Below || where == Stands::NoDate) EXPECT_LT(i, *first_value) << "row " << id;
          if (where == Stands::Above) EXPECT_GT(i, *last_value) << "row " << id;
          if (where == Stands::Beside) EXPECT_TRUE(i > *first_value && i < *last_value) << "row " << id;
        }
        // A range over the calendar gives the rows that read a value in it, in order, and the rows
        // the index keeps beside their day among them.
        const Variant from = Variant::FromDate(c == "TM" ? 0.0 : ORVDateToDate(kFirstDay));
        const Variant to = Variant::FromDate(c == "D"    ? ORVDateToDate(kLastDay)
                                             : c == "TM" ? ORVTimeToTime(kDayMs - 1)
                                                         : ORVDateTimeToDateTime({kLastDay, kDayMs - 1}));
        table.SetRange({from}, {to});
        std::vector<std::string> ids, beside;
        for (table.First(); !table.Eof(); table.Next()) {
          const int id = table.FieldByName("ID")->AsInteger();
          if (table.FieldByName(c)->IsNull())
            beside.push_back(std::to_string(id));
          else
            ids.push_back(std::to_string(id));
        }
        // (A time without a date lies below the range, as below every day.)
        EXPECT_EQ(Joined(ids), Joined(sqlite.Lines("SELECT ID FROM X WHERE " + c + " IS NOT NULL" +
                                                    (c == "TS" ? " AND TS >= '0001-01-01'" : "") + " ORDER BY " + c)));
        std::vector<std::string> kept_beside;
        for (size_t k = 0; k < kValues.size(); ++k)
          if (kValues[k].Field == c && kValues[k].Where == Stands::Beside) kept_beside.push_back(std::to_string(k + 1));
        EXPECT_EQ(Joined(Sorted(beside)), Joined(Sorted(kept_beside)));
        table.CancelRange();
      }
      // Each end of the calendar and the clock is found by its key.
      const auto found = [&](const std::string& Index, const Variant& Key) -> std::string {
        table.SetIndexName(Index);
        return table.FindKey({Key}) ? table.FieldByName("ID")->AsString() : "none";
      };
      EXPECT_EQ(found("X_D", Variant::FromDate(ORVDateToDate(kFirstDay))), "4");
      EXPECT_EQ(found("X_D", Variant::FromDate(ORVDateToDate(kLastDay))), "5");
      EXPECT_EQ(found("X_TM", Variant::FromDate(0.0)), "10");
      EXPECT_EQ(found("X_TM", Variant::FromDate(ORVTimeToTime(kDayMs - 1))), "11");
      EXPECT_EQ(found("X_TS", Variant::FromDate(ORVDateTimeToDateTime({kFirstDay, -36000500}))), "19");
      EXPECT_EQ(found("X_TS", Variant::FromDate(ORVDateTimeToDateTime({kLastDay, kDayMs - 1}))), "20");
      // A key of a day out of the calendar is refused, as a value of one is, the extremes of the
      // field included (the least one took its day number past 32 bits on the way, in the table
      // component's conversion of the key).
      for (const char* index : {"X_D", "X_TS"})
        for (const int64_t day : {int64_t{kMin}, int64_t{-1}, int64_t{0}, int64_t{kLastDay + 1}, int64_t{kMax}}) {
          SCOPED_TRACE(std::string(index) + " day " + std::to_string(day));
          table.SetIndexName(index);
          const Variant key = Variant::FromDate(static_cast<double>(day - platform::kDateDelta));
          try {
            table.FindKey({key});
            ADD_FAILURE() << "a key of no day was taken";
          } catch (const platform::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid date value");
          }
          try {
            table.SetRange({key}, {Variant::FromDate(ORVDateToDate(kLastDay))});
            ADD_FAILURE() << "a range from no day was taken";
          } catch (const platform::EConvertError& e) {
            EXPECT_EQ(std::string(e.what()), "Invalid date value");
          }
          table.CancelRange();
        }
      table.Close();
      database->Close();
    });

    // The repair of a copy: every row, NULL in place of each value out of the calendar.
    const std::string copy = dir.File(mode + "-repaired.orv");
    std::filesystem::copy_file(file, copy);
    const ToolResult repair = OrvTool({"repair", copy});
    SaveText(mode + "-repair.txt", repair.out + repair.err);
    EXPECT_EQ(repair.code, 2) << repair.out << repair.err;
    std::vector<std::string> carried;
    for (std::string line : named)
      carried.push_back("Table 'X': " + line.substr(std::string("table X ").size(),
                                                    line.size() - std::string("table X ").size() -
                                                        std::string("; it reads as NULL").size()) +
                        "; it was carried over with NULL in its place.");
    EXPECT_EQ(Joined(LinesWith(repair.out, "Table 'X': record")), Joined(carried)) << repair.out;
    EXPECT_NE(repair.out.find("Table 'X' was carried over with all its " + std::to_string(kRows) + " records; " +
                              std::to_string(named.size()) + " of them hold dates or times out of the calendar"),
              std::string::npos)
        << repair.out;
    EXPECT_EQ(ReadAll(copy + ".damaged"), ReadAll(file));
    EXPECT_EQ(OrvTool({"check", copy}).code, 0);
    const StoredTable repaired = ReadStored(copy, "X");
    EXPECT_TRUE(StoredOutOfCalendar(repaired).empty());
    EXPECT_EQ(Sorted(ReadLines(repaired)), Sorted(ReadLines(stored)));

    // Rows holding the extremes changed and deleted, by SQL and through the table component: the
    // indexes find each under its value as stored, and the check then names only the values still
    // out of the calendar (an UPDATE writes NULL in place of one, as read).
    InProcess([&] {
      auto database = OpenDatabaseFile("X", file, multi_user);
      // D of day -2147483648; TS of that day at 10:00:00.500 and with a time of 2147483647 ms.
      Exec("X", "DELETE FROM X WHERE ID IN (1, 14, 26)");
      // D of day 2147483647, TM of -2147483648 ms, TS of day 2147483647 with -2147483648 ms; TS
      // without a date at midnight (kept as stored).
      Exec("X", "UPDATE X SET TM = TIME '01:02:03' WHERE ID IN (7, 8, 27, 15)");
      TORVTable table;
      table.SetDatabaseName("X");
      table.SetTableName("X");
      table.SetIndexName("X_ID");
      table.Open();
      ASSERT_TRUE(table.FindKey({Variant(13)}));  // TM of 2147483647
      table.Delete();
      ASSERT_TRUE(table.FindKey({Variant(23)}));  // TS of day 2147483647, time negated
      table.Edit();
      table.FieldByName("D")->SetAsDateTime(ORVDateToDate(kLastDay));
      table.Post();
      ASSERT_TRUE(table.FindKey({Variant(16)}));  // TS without a date, its time negated (kept as stored)
      table.Edit();
      table.FieldByName("D")->SetAsDateTime(ORVDateToDate(kLastDay));
      table.Post();
      table.Close();
      database->Close();
    });
    const StoredTable changed = ReadStored(file, "X");
    // The times without a date of the rows changed stand as stored, byte for byte.
    for (const int id : {15, 16}) {
      const auto row = std::find_if(changed.Rows.begin(), changed.Rows.end(),
                                    [&](const StoredRow& r) { return r.Values[0] == std::to_string(id); });
      ASSERT_NE(row, changed.Rows.end());
      EXPECT_EQ(row->Values[3], stored.Rows[static_cast<size_t>(id - 1)].Values[3]) << "row " << id;
    }
    std::vector<std::string> still;
    for (const std::string& line : named) {
      bool kept = true;
      for (const int id : {1, 14, 26, 7, 8, 27, 13, 23})
        if (line.find("record " + stored.Rows[static_cast<size_t>(id - 1)].Place + ":") != std::string::npos) kept = false;
      if (kept) still.push_back(line);
    }
    const ToolResult after = OrvTool({"check", file});
    SaveText(mode + "-check-after-changes.txt", after.out + after.err);
    EXPECT_EQ(after.code, 2) << after.out;
    EXPECT_EQ(Joined(LinesWith(after.out, "table X")), Joined(still)) << after.out;
    EXPECT_EQ(StoredOutOfCalendar(changed).size(), still.size());
    sqlite.Load("X", changed, {"ID"});
    InProcess([&] {
      auto database = OpenDatabaseFile("X", file, multi_user);
      sqlite.ExpectSameAnswers("X", {{"SELECT * FROM X ORDER BY ID", ""},
                              {"SELECT ID, D FROM X ORDER BY D, ID", ""},
                              {"SELECT ID, TM FROM X ORDER BY TM DESC, ID", ""},
                              {"SELECT ID, TS FROM X ORDER BY TS, ID", ""}});
      database->Close();
    });
  }
}

// A time written into a TIMESTAMP column is stored as a time without a date (day -2147483648 and
// its milliseconds), as every build stored it: by INSERT, UPDATE, a CAST, a parameter and a
// column's DEFAULT, each reading back as a SELECT of the same value shows it (that time on
// 1899-12-30), equal to the time and to no TIMESTAMP of 1899-12-30, found so through an index on
// the column, and named by neither the check nor the independent reader. A time of more than a
// day goes in as the time of day it shows. A DATE of day -2147483648 (a count of days, as CAST(-5
// AS DATE) is) is refused there as -5 is, and nothing changes. Single-user and multi-user.
TEST_F(StoredDayExtremes, ATimeWrittenIntoATimestampColumnIsStoredWithoutADate) {
  // Each a time, with the text a SELECT of it as a TIMESTAMP shows and the milliseconds stored.
  const struct {
    std::string Time, Shown;
    int32_t Stored;
  } times[] = {
      {"TIME '10:00:00'", "1899-12-30 10:00:00", 36000000},
      {"CAST(TIME '23:59:59' AS TIMESTAMP)", "1899-12-30 23:59:59", 86399000},
      {"CAST(90000000 AS TIME)", "1899-12-30 01:00:00", 3600000},
      {"CAST(-5 AS TIME)", "1899-12-30 00:00:00.005", -5},
  };
  for (const bool multi_user : {false, true}) {
    const std::string mode = multi_user ? "multi" : "single";
    SCOPED_TRACE(mode);
    const std::string file = dir.File("times-" + mode + ".orv");
    ASSERT_EQ(OrvTool({"create", file}).code, 0);
    InProcess([&] {
      auto database = OpenDatabaseFile("W", file, multi_user);
      Exec("W", "CREATE TABLE W (ID INTEGER, TM TIME, TS TIMESTAMP, TD TIMESTAMP DEFAULT TIME '10:00:00')");
      Exec("W", "CREATE INDEX W_TS ON W (TS)");
      Exec("W", "INSERT INTO W (ID, TM) VALUES (0, TIME '06:30:00')");
      for (size_t i = 0; i < std::size(times); ++i) {
        SCOPED_TRACE(times[i].Time);
        EXPECT_EQ(Joined(Query("W", "SELECT CAST(" + times[i].Time + " AS TIMESTAMP) FROM W WHERE ID = 0")),
                  Joined({times[i].Shown}));
        Exec("W", "INSERT INTO W (ID, TS) VALUES (" + std::to_string(i + 1) + ", " + times[i].Time + ")");
      }
      Exec("W", "UPDATE W SET TS = TM WHERE ID = 0");
      TORVQuery q;
      q.SetDatabaseName("W");
      q.SetSQL("INSERT INTO W (ID, TS) VALUES (9, :t)");
      q.ParamByName("t")->SetAsTime(-0.25);  // 06:00, the time of day it shows
      q.ExecSQL();
      // A refused UPDATE is tried again after pauses, which take no time here.
      platform::ManualClock clock;
      platform::ScopedClock scoped(clock);
      for (const std::string day : {"CAST(-2147483648 AS DATE)", "CAST(-5 AS DATE)"}) {
        SCOPED_TRACE(day);
        for (const std::string& sql : {"INSERT INTO W (ID, TS) VALUES (10, " + day + ")",
                                       "UPDATE W SET TS = " + day + " WHERE ID = 0"}) {
          try {
            Exec("W", sql);
            ADD_FAILURE() << sql << " was taken";
          } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("Invalid date value"), std::string::npos) << e.what();
          }
        }
      }
      const std::vector<std::string> rows = {
          "0\t06:30:00\t1899-12-30 06:30:00\t1899-12-30 10:00:00", "1\t\\N\t1899-12-30 10:00:00\t1899-12-30 10:00:00",
          "2\t\\N\t1899-12-30 23:59:59\t1899-12-30 10:00:00",       "3\t\\N\t1899-12-30 01:00:00\t1899-12-30 10:00:00",
          "4\t\\N\t1899-12-30 00:00:00.005\t1899-12-30 10:00:00",   "9\t\\N\t1899-12-30 06:00:00\t1899-12-30 10:00:00"};
      EXPECT_EQ(Joined(Query("W", "SELECT * FROM W ORDER BY ID")), Joined(rows));
      // Equal to the time, through the index too, and to no TIMESTAMP of 1899-12-30.
      EXPECT_EQ(Joined(Query("W", "SELECT ID FROM W WHERE TS = TIME '10:00:00' OR TS = CAST('06:00:00' AS TIME) "
                                  "ORDER BY ID")),
                Joined({"1", "9"}));
      EXPECT_EQ(Joined(Query("W", "SELECT ID FROM W WHERE TS = TIMESTAMP '1899-12-30 10:00:00' OR TD = TIMESTAMP "
                                  "'1899-12-30 10:00:00' ORDER BY ID")),
                "");
      EXPECT_EQ(Joined(Query("W", "SELECT ID FROM W WHERE TD = TIME '10:00:00' ORDER BY ID")),
                Joined({"0", "1", "2", "3", "4", "9"}));
      EXPECT_EQ(Joined(Query("W", "SELECT ID FROM W ORDER BY TS, ID")), Joined({"4", "3", "9", "0", "1", "2"}));
      database->Close();
    });
    // From outside: each a time without a date, its milliseconds as the table above has them, none
    // out of the calendar, the default too.
    const StoredTable stored = ReadStored(file, "W");
    EXPECT_TRUE(StoredOutOfCalendar(stored).empty()) << Joined(ReadLines(stored));
    const auto no_date = [](const std::string& Shown, int32_t Ms) {
      return Shown + " (no date, " + std::to_string(Ms) + " ms)";
    };
    std::vector<std::string> expected = {"0|06:30:00|" + no_date("1899-12-30 06:30:00", 23400000) + "|" +
                                         no_date("1899-12-30 10:00:00", 36000000)};
    for (size_t i = 0; i < std::size(times); ++i)
      expected.push_back(std::to_string(i + 1) + "|NULL|" + no_date(times[i].Shown, times[i].Stored) + "|" +
                         no_date("1899-12-30 10:00:00", 36000000));
    expected.push_back("9|NULL|" + no_date("1899-12-30 06:00:00", 21600000) + "|" +
                       no_date("1899-12-30 10:00:00", 36000000));
    std::vector<std::string> lines;
    for (const StoredRow& row : stored.Rows) {
      std::string line;
      for (size_t i = 0; i < row.Values.size(); ++i) line += (i ? "|" : "") + row.Values[i];
      lines.push_back(line);
    }
    EXPECT_EQ(Joined(Sorted(lines)), Joined(Sorted(expected)));
    const auto defaults = quirvel::testing::RunTool(
        "python3 '" + kFileTestData + "/read_table.py' '" + file + "' W defaults", false);
    EXPECT_NE(defaults.output.find("W.TD|" + no_date("1899-12-30 10:00:00", 36000000)), std::string::npos)
        << defaults.output;
    const ToolResult check = OrvTool({"check", file});
    EXPECT_EQ(check.code, 0) << check.out << check.err;
  }
}

}  // namespace stored_day_extremes_test
}  // namespace orv::testing
