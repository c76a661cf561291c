// Timestamps before 1899-12-30 with a time of day. Such a value is stored with the time's sign
// kept (1899-12-29 06:00 is day 693593 with time -21,600,000, 18:00 the same day with
// -64,800,000), and the values were ordered and compared by that stored time: ORDER BY TS gave
// 18:00 before 06:00, TS < TIMESTAMP '1899-12-29 12:00:00' found 18:00 and missed 06:00 (with an
// index too), MAX took the earlier time, and a TIME taken from such a value (CAST(TS AS TIME))
// kept the negative time: it showed 06:00:00 but did not equal TIME '06:00:00', sorted before
// midnight and counted apart in COUNT DISTINCT. They order by the moment they name now, in
// comparisons, sorting, grouping, arithmetic and every index (MEMORY, temporary, disk), and
// the table component's ranges and finds. Dates far back (year 1, 1000), dates before
// 1899-12-30 without a time and times a second from midnight are among the rows. SQLite keeps
// a timestamp as its ISO text, whose order is the moments' order. Every case runs on a
// database file opened multi-user and single-user and on MEMORY tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_converts.h"

namespace orv::timestamps_before_1900_test {
namespace {

using TimestampCase = testing::AgreementCase;

// (ID, TS), every TS once.
const std::vector<std::pair<int, const char*>> kRows = {
    {1, "1899-12-29 06:00:00"},  {2, "1899-12-29 18:00:00"},  {3, "1899-12-30 01:00:00"},
    {4, "1899-12-29 00:00:00"},  {5, "1899-12-28 23:59:59"},  {6, "1899-12-29 00:00:01"},
    {7, "1899-12-29 23:59:59"},  {8, "1899-12-30 00:00:00"},  {9, "1899-12-30 23:59:59"},
    {10, "0001-01-01 00:00:00"}, {11, "0001-01-01 12:00:00"}, {12, "1000-06-15 08:30:00"},
    {13, "1000-06-15 20:15:00"}, {14, "1000-06-14 23:00:00"}, {15, "2024-02-29 12:00:00"},
    {16, "1899-12-31 06:00:00"}, {17, "1800-01-01 00:00:00"}, {18, "1899-01-01 12:00:00"},
    {19, "0001-01-01 23:59:59"},
};

std::vector<std::string> TableSetup() {
  std::string insert = "INSERT INTO T VALUES ";
  for (const auto& [id, ts] : kRows) insert += std::string(id > 1 ? ", " : "") + "(" + std::to_string(id) + ", '" + ts + "')";
  return {"CREATE TABLE T (ID INTEGER, TS TIMESTAMP)", "CREATE TABLE U (ID INTEGER, TM TIME)", insert};
}

// What each index case reads again: order, ranges, extremes, grouping.
const std::vector<std::string> kReads = {
    "SELECT ID, TS FROM T ORDER BY TS, ID",
    "SELECT ID FROM T ORDER BY TS DESC, ID",
    "SELECT ID FROM T WHERE TS < TIMESTAMP '1899-12-29 12:00:00' ORDER BY ID ||| SELECT ID FROM T WHERE TS < "
    "'1899-12-29 12:00:00' ORDER BY ID",
    "SELECT ID FROM T WHERE TS > TIMESTAMP '1899-12-29 12:00:00' AND TS <= TIMESTAMP '1899-12-30 00:00:00' ORDER BY ID "
    "||| SELECT ID FROM T WHERE TS > '1899-12-29 12:00:00' AND TS <= '1899-12-30 00:00:00' ORDER BY ID",
    "SELECT ID FROM T WHERE TS BETWEEN '1899-12-29 00:00:00' AND '1899-12-29 12:00:00' ORDER BY ID",
    "SELECT ID FROM T WHERE TS >= TIMESTAMP '1000-06-15 08:30:00' AND TS < TIMESTAMP '1000-06-15 20:15:00' ORDER BY ID "
    "||| SELECT ID FROM T WHERE TS >= '1000-06-15 08:30:00' AND TS < '1000-06-15 20:15:00' ORDER BY ID",
    "SELECT ID FROM T WHERE TS = TIMESTAMP '1899-12-29 18:00:00' ||| SELECT ID FROM T WHERE TS = '1899-12-29 18:00:00'",
    "SELECT ID FROM T WHERE TS <= TIMESTAMP '0001-01-01 12:00:00' ORDER BY ID ||| SELECT ID FROM T WHERE TS <= "
    "'0001-01-01 12:00:00' ORDER BY ID",
    "SELECT MAX(TS), MIN(TS) FROM T WHERE TS < TIMESTAMP '1899-12-30 06:00:00' AND TS > TIMESTAMP '1899-01-01 "
    "00:00:00' ||| SELECT MAX(TS), MIN(TS) FROM T WHERE TS < '1899-12-30 06:00:00' AND TS > '1899-01-01 00:00:00'",
    "SELECT MAX(TS), MIN(TS) FROM T WHERE TS < TIMESTAMP '1000-06-16 00:00:00' ||| SELECT MAX(TS), MIN(TS) FROM T "
    "WHERE TS < '1000-06-16 00:00:00'",
};

const std::vector<TimestampCase>& Cases() {
  static const std::vector<TimestampCase> cases = [] {
    std::vector<TimestampCase> c = {
        {"Compared", kReads},
        {"Indexed", {"CREATE INDEX T_TS ON T (TS)"}},
        {"IndexedDescending", {"CREATE INDEX T_TD ON T (TS DESC)"}},
        {"Grouped",
         {"SELECT COUNT DISTINCT (TS) FROM T ||| SELECT COUNT(DISTINCT TS) FROM T",
          "SELECT TS, COUNT(*) FROM T WHERE TS < TIMESTAMP '1899-12-30 00:00:00' GROUP BY TS ||| SELECT TS, COUNT(*) "
          "FROM T WHERE TS < '1899-12-30 00:00:00' GROUP BY TS",
          "SELECT DISTINCT CAST(TS AS DATE) FROM T ||| SELECT DISTINCT date(TS) FROM T"}},
        {"TimeOfDay",
         {"SELECT ID, CAST(TS AS TIME) FROM T ||| SELECT ID, time(TS) FROM T",
          "SELECT ID FROM T WHERE CAST(TS AS TIME) = TIME '06:00:00' ||| SELECT ID FROM T WHERE time(TS) = '06:00:00'",
          "SELECT ID FROM T WHERE CAST(TS AS TIME) < TIME '01:00:00' ||| SELECT ID FROM T WHERE time(TS) < '01:00:00'",
          "SELECT ID, CAST(TS AS DATE) FROM T ||| SELECT ID, date(TS) FROM T",
          "INSERT INTO U SELECT ID, CAST(TS AS TIME) FROM T ||| INSERT INTO U SELECT ID, time(TS) FROM T",
          "SELECT ID, TM FROM U ORDER BY TM, ID",
          "SELECT ID FROM U WHERE TM = TIME '06:00:00' ||| SELECT ID FROM U WHERE TM = '06:00:00'",
          "SELECT ID FROM U WHERE TM < TIME '01:00:00' ||| SELECT ID FROM U WHERE TM < '01:00:00'",
          "SELECT COUNT DISTINCT (TM) FROM U ||| SELECT COUNT(DISTINCT TM) FROM U"}},
        {"DaysAdded",
         {"SELECT ID, TS + 1 FROM T ||| SELECT ID, datetime(TS, '+1 day') FROM T",
          "SELECT ID, TS - 1 FROM T WHERE TS >= TIMESTAMP '0001-01-02 00:00:00' ||| SELECT ID, datetime(TS, '-1 day') "
          "FROM T WHERE TS >= '0001-01-02 00:00:00'",
          "SELECT ID FROM T WHERE TS + 1 < TIMESTAMP '1899-12-30 12:00:00' AND TS > TIMESTAMP '1899-12-28 12:00:00' "
          "ORDER BY ID ||| SELECT ID FROM T WHERE datetime(TS, '+1 day') < '1899-12-30 12:00:00' AND TS > '1899-12-28 "
          "12:00:00' ORDER BY ID"}},
    };
    // The index cases read everything again through their index.
    for (TimestampCase& x : c)
      if (std::string(x.Name).rfind("Indexed", 0) == 0) x.Checks.insert(x.Checks.end(), kReads.begin(), kReads.end());
    return c;
  }();
  return cases;
}

class TimestampsBefore1900 : public testing::CaseOnStoreTest {};

TEST_P(TimestampsBefore1900, AgreeWithSqlite) { ExpectAgreement(TableSetup(), OpenCase(Cases()).Checks, true); }

INSTANTIATE_TEST_SUITE_P(Stores, TimestampsBefore1900, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// The table component over the index on TS: its ranges, FindKey and FindNearest (with and
// without KeyExclusive) find the rows SQLite's comparisons of the same texts find.
class TimestampsBefore1900Component : public testing::DifferentialStoreTest,
                                      public ::testing::WithParamInterface<testing::Store> {
 protected:
  static platform::data::Variant At(const std::string& Text) {
    TDateTime value = 0;
    EXPECT_TRUE(ISOTimeStampStrToDateTime(Text, value)) << Text;
    return platform::data::Variant::FromDate(value);
  }
  std::string SqliteIds(const std::string& Where, const std::string& Tail = "") {
    std::string ids;
    for (const auto& row : Sqlite("SELECT ID FROM T WHERE " + Where + " ORDER BY TS" + Tail))
      ids += testing::CellText(row[0]) + " ";
    return ids;
  }
  static std::string Ids(TORVTable& Table) {
    std::string ids;
    for (Table.First(); !Table.Eof(); Table.Next()) ids += Table.FieldByName("ID")->AsString() + " ";
    return ids;
  }
};

TEST_P(TimestampsBefore1900Component, RangesAndFindsFollowTheMoments) {
  OpenStore(GetParam());
  for (const std::string& sql : TableSetup()) ASSERT_NO_FATAL_FAILURE(Both(sql));
  ASSERT_NO_FATAL_FAILURE(Both("CREATE INDEX T_TS ON T (TS)"));
  TORVTable table;
  table.SetDatabaseName(name);
  table.SetTableName("T");
  table.SetIndexName("T_TS");
  table.Open();
  EXPECT_EQ(Ids(table), SqliteIds("TS IS NOT NULL"));
  const std::pair<const char*, const char*> kRanges[] = {
      {"1899-12-29 00:00:00", "1899-12-29 12:00:00"}, {"1899-12-29 06:00:00", "1899-12-30 00:00:00"},
      {"1899-12-28 00:00:00", "1899-12-29 00:00:00"}, {"1000-06-15 00:00:00", "1000-06-15 12:00:00"},
      {"0001-01-01 06:00:00", "0001-01-01 23:59:59"}, {"1899-12-29 18:00:00", "1899-12-31 06:00:00"},
  };
  for (const auto& [lo, hi] : kRanges) {
    table.SetRange({At(lo)}, {At(hi)});
    EXPECT_EQ(Ids(table), SqliteIds(std::string("TS >= '") + lo + "' AND TS <= '" + hi + "'")) << lo << " .. " << hi;
  }
  table.CancelRange();
  for (const auto& [id, ts] : kRows) {
    EXPECT_TRUE(table.FindKey({At(ts)})) << ts;
    EXPECT_EQ(table.FieldByName("ID")->AsInteger(), id) << ts;
  }
  EXPECT_FALSE(table.FindKey({At("1899-12-29 12:00:00")}));
  const char* kNear[] = {"1899-12-29 12:00:00", "1899-12-29 00:00:00", "1899-12-28 23:59:58", "1000-06-15 12:00:00",
                         "0001-01-01 00:00:01", "1899-12-29 23:59:58"};
  for (const char* at : kNear) {
    for (const bool exclusive : {false, true}) {
      table.SetKey();
      table.FieldByName("TS")->SetAsDateTime(At(at).AsDateTime());
      table.SetKeyExclusive(exclusive);
      table.GotoNearest();
      EXPECT_EQ(table.FieldByName("ID")->AsString() + " ",
                SqliteIds(std::string("TS ") + (exclusive ? ">" : ">=") + " '" + at + "'", " LIMIT 1"))
          << at << (exclusive ? " exclusive" : "");
    }
  }
  table.Close();
}

INSTANTIATE_TEST_SUITE_P(Stores, TimestampsBefore1900Component, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::timestamps_before_1900_test
