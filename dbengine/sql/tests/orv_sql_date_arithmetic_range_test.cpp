// A date, a timestamp or a time computed outside what a calendar and a clock hold is refused
// with the value layer's own texts, "Invalid date value" and "Invalid time value", and the
// statement changes nothing. Over H = (1, '0001-01-01 06:00:00', '0001-01-01'), M - 1 and D - 1
// answered 1899-12-30 00:00:00 and 0000-00-00 (a day 0 no calendar holds), an UPDATE stored
// them (EXTRACT(YEAR) then gave 0 and CAST(M AS VARCHAR(30)) was refused 30051), and
// 9999-12-31 + 1 went past the last day alike. A number beside a timestamp is a span of days,
// so a negative fraction counts back: M - 1.5 of 2024-01-02 06:00:00 is 2023-12-31 18:00:00 (it
// was 2024-01-02 18:00:00, the fraction read as a time of day counted up). A time moved to
// exactly a whole day (23:59:59 and a second) was kept as 24:00:00, shown as 00:00:00 but
// ordered after 12:00:00 and not equal to midnight: it is refused as what lies beyond. Each case runs on a
// database file opened multi-user and single-user and on MEMORY tables against SQLite, whose
// dates reach beyond both ends: there the result is computed as a Julian day and the refusal
// spelled as one SQLite gives (abs() of the LARGEINT minimum).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/agreement_report.h"

namespace orv::date_arithmetic_range_test {

const std::vector<std::string> kSetup = {
    "CREATE TABLE H (ID INTEGER, M TIMESTAMP, D DATE, T TIME)",
    "CREATE TABLE H2 (ID INTEGER, M TIMESTAMP, D DATE, T TIME)",
    "INSERT INTO H VALUES (1, '0001-01-01 06:00:00', '0001-01-01', '00:00:01'), (2, '9999-12-31 23:00:00', "
    "'9999-12-31', '23:59:59'), (3, '2024-01-02 06:00:00', '2024-01-02', '12:00:00')",
};

// A Julian day Jd within 0001-01-01 00:00:00 ... 9999-12-31 23:59:59.999 as Format (date or
// datetime) gives it, else SQLite's refusal "integer overflow".
std::string InRange(const std::string& Jd, const std::string& Format) {
  return "CASE WHEN " + Jd + " >= 1721425.5 AND " + Jd + " < 5373484.5 THEN " + Format + "(" + Jd +
         ") ELSE abs(-9223372036854775807 - 1) END";
}
// D + N days (a float cut toward 0, as the dialect makes it a number of days), M + X days.
std::string DatePlus(const std::string& N) { return InRange("(julianday(D) + CAST(" + N + " AS INTEGER))", "date"); }
std::string StampPlus(const std::string& X) { return InRange("(julianday(M) + " + X + ")", "datetime"); }
// T + N milliseconds, within the day's 0 ... 86399999 (a whole day is past every time of day).
std::string TimePlus(const std::string& N) {
  const std::string ms = "((CAST(substr(T, 1, 2) AS INTEGER) * 3600 + CAST(substr(T, 4, 2) AS INTEGER) * 60 + "
                         "CAST(substr(T, 7, 2) AS INTEGER)) * 1000 + " + N + ")";
  return "CASE WHEN " + ms + " BETWEEN 0 AND 86399999 THEN time(" + ms +
         " / 1000, 'unixepoch') ELSE abs(-9223372036854775807 - 1) END";
}

// A check both sides refuse.
const std::string kRefused = "REFUSED ";

const std::vector<testing::AgreementCase>& Cases() {
  static const std::vector<testing::AgreementCase> cases = {
      {"SelectList",
       {"SELECT ID, M + 1, M - 1, M + 1.5, M - 1.5, M - 0.25, 1.5 + M FROM H WHERE ID = 3 ||| SELECT ID, " +
            StampPlus("1") + ", " + StampPlus("-1") + ", " + StampPlus("1.5") + ", " + StampPlus("-1.5") + ", " +
            StampPlus("-0.25") + ", " + StampPlus("1.5") + " FROM H WHERE ID = 3",
        "SELECT ID, D + 1, D - 1, D + 1.5, D - 1.5 FROM H WHERE ID = 3 ||| SELECT ID, " + DatePlus("1") + ", " +
            DatePlus("-1") + ", " + DatePlus("1.5") + ", " + DatePlus("-1.5") + " FROM H WHERE ID = 3",
        // The ends themselves are reached.
        "SELECT ID, M - 0.25, D - 0.5, D + 0 FROM H WHERE ID = 1 ||| SELECT ID, " + StampPlus("-0.25") + ", " +
            DatePlus("-0.5") + ", D FROM H WHERE ID = 1",
        "SELECT ID, M + 0.04, D + 0.5 FROM H WHERE ID = 2 ||| SELECT ID, " + StampPlus("0.04") + ", " +
            DatePlus("0.5") + " FROM H WHERE ID = 2",
        "SELECT ID, T + 1000, T - 1000 FROM H WHERE ID <> 2 ||| SELECT ID, " + TimePlus("1000") + ", " +
            TimePlus("-1000") + " FROM H WHERE ID <> 2",
        kRefused + "SELECT ID, M - 1 FROM H ||| SELECT ID, " + StampPlus("-1") + " FROM H",
        kRefused + "SELECT ID, M + 1 FROM H WHERE ID > 1 ||| SELECT ID, " + StampPlus("1") + " FROM H WHERE ID > 1",
        kRefused + "SELECT ID, D - 1 FROM H ||| SELECT ID, " + DatePlus("-1") + " FROM H",
        kRefused + "SELECT ID, D + 1 FROM H WHERE ID > 1 ||| SELECT ID, " + DatePlus("1") + " FROM H WHERE ID > 1",
        kRefused + "SELECT ID, M - 0.3 FROM H ||| SELECT ID, " + StampPlus("-0.3") + " FROM H",
        kRefused + "SELECT ID, M + 0.05 FROM H ||| SELECT ID, " + StampPlus("0.05") + " FROM H",
        kRefused + "SELECT ID, D - 1.5 FROM H ||| SELECT ID, " + DatePlus("-1.5") + " FROM H",
        kRefused + "SELECT ID, T - 2000 FROM H ||| SELECT ID, " + TimePlus("-2000") + " FROM H",
        // 23:59:59 and a second: exactly a whole day.
        kRefused + "SELECT ID, T + 1000 FROM H WHERE ID = 2 ||| SELECT ID, " + TimePlus("1000") + " FROM H WHERE ID = 2",
        kRefused + "SELECT ID FROM H WHERE T + 1000 > T ||| SELECT ID FROM H WHERE " + TimePlus("1000") + " > T",
        kRefused + "SELECT ID, T + 1001000 FROM H ||| SELECT ID, " + TimePlus("1001000") + " FROM H"}},
      {"WhereAndAggregates",
       {"SELECT ID FROM H WHERE ID > 1 AND D - 1 < D ||| SELECT ID FROM H WHERE ID > 1 AND " + DatePlus("-1") + " < D",
        kRefused + "SELECT ID FROM H WHERE D - 1 < D ||| SELECT ID FROM H WHERE " + DatePlus("-1") + " < D",
        kRefused + "SELECT ID FROM H WHERE M + 1 > M ||| SELECT ID FROM H WHERE " + StampPlus("1") + " > M",
        kRefused + "SELECT MAX(D + 1) FROM H ||| SELECT MAX(" + DatePlus("1") + ") FROM H",
        kRefused + "SELECT ID, COUNT(*) FROM H GROUP BY ID HAVING MIN(M - 1) IS NOT NULL ||| SELECT ID, COUNT(*) FROM H "
                   "GROUP BY ID HAVING MIN(" + StampPlus("-1") + ") IS NOT NULL"}},
      // A change refused so changes no row.
      {"Changes",
       {kRefused + "UPDATE H SET M = M - 1, D = D - 1 ||| UPDATE H SET M = " + StampPlus("-1") + ", D = " +
            DatePlus("-1"),
        kRefused + "UPDATE H SET D = D + 1 WHERE ID >= 2 ||| UPDATE H SET D = " + DatePlus("1") + " WHERE ID >= 2",
        kRefused + "UPDATE H SET T = T + 1000 WHERE ID = 2 ||| UPDATE H SET T = " + TimePlus("1000") + " WHERE ID = 2",
        "SELECT * FROM H", "SELECT EXTRACT(YEAR FROM D), CAST(M AS VARCHAR(30)) FROM H ||| SELECT "
                           "CAST(strftime('%Y', D) AS INTEGER), M FROM H",
        "UPDATE H SET D = D + 1, M = M - 1.5 WHERE ID = 3 ||| UPDATE H SET D = " + DatePlus("1") + ", M = " +
            StampPlus("-1.5") + " WHERE ID = 3",
        "SELECT * FROM H",
        kRefused + "INSERT INTO H2 (ID, D) VALUES (9, (SELECT MIN(D) FROM H) - 1) ||| INSERT INTO H2 (ID, D) VALUES (9, "
                   "abs(-9223372036854775807 - 1))",
        kRefused + "INSERT INTO H2 (ID, M) VALUES (9, (SELECT MAX(M) FROM H) + 0.5) ||| INSERT INTO H2 (ID, M) "
                   "VALUES (9, abs(-9223372036854775807 - 1))",
        kRefused + "INSERT INTO H2 SELECT ID, M - 1, D, T FROM H ||| INSERT INTO H2 SELECT ID, " + StampPlus("-1") +
            ", D, T FROM H",
        "SELECT * FROM H2",
        "INSERT INTO H2 SELECT ID, M - 1, D - 1, T FROM H WHERE ID > 1 ||| INSERT INTO H2 SELECT ID, " +
            StampPlus("-1") + ", " + DatePlus("-1") + ", T FROM H WHERE ID > 1",
        "SELECT * FROM H2"}},
  };
  return cases;
}

class DateArithmeticRange : public testing::ReportedCaseOnStoreTest {};

// Each case's statements and answers: test-output/sql/date_arithmetic_range/<case>_<store>.txt.
TEST_P(DateArithmeticRange, AgreesWithSqlite) {
  const std::string name = Cases()[std::get<0>(GetParam())].Name;
  ExpectAgreementOrRefusalReported(
      "date_arithmetic_range", name, kSetup, OpenCase(Cases()).Checks, kRefused,
      [](const testing::Spelling& Sql) {
        return Sql.Ours.find("T - ") != std::string::npos || Sql.Ours.find("T + ") != std::string::npos
                   ? std::string("Invalid time value")
                   : std::string("Invalid date value");
      },
      "integer overflow");
}

INSTANTIATE_TEST_SUITE_P(Stores, DateArithmeticRange, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::date_arithmetic_range_test
