// A DATE less a DATE is the difference of their day numbers: a DATE-typed count of days, in
// either order and of any size. It compares with numbers, takes numbers, orders, groups and is
// cast to a number as that count; only where a count that names no day of the calendar must
// become a date (its text, a DATE or TIMESTAMP column, a client reading it as a date, its year)
// is it refused, as any date outside the calendar is. Over E (1, 2024-01-02, 2024-01-02), (2,
// 2024-01-02, 2024-01-10), (3, 2024-01-10, 2024-01-02) `WHERE D2 - D <= 3` was refused "Invalid
// date value" as a whole (the count 0 and -8 were taken for days before 0001-01-01), and so was
// `CAST(D2 - D AS INTEGER)`; an UPDATE that stored such a count kept 0000-00-00. Each case runs
// on a database file opened multi-user and single-user and on MEMORY tables against SQLite,
// whose Julian days give the count; a count read as a date is the day of that number (day 1 is
// 0001-01-01) and SQLite's words refuse where it names none (abs() of the LARGEINT minimum).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/agreement_report.h"
#include "platform/base/number_parse.h"

namespace orv::date_difference_test {

// Equal dates, in order, in reverse order, the calendar's two ends both ways, a NULL.
const std::vector<std::string> kSetup = {
    "CREATE TABLE E (ID INTEGER, D DATE, D2 DATE, T TIMESTAMP)",
    "CREATE TABLE E2 (ID INTEGER, D DATE, M TIMESTAMP, N INTEGER)",
    "INSERT INTO E VALUES (1, '2024-01-02', '2024-01-02', '2024-01-02 10:00:00'), (2, '2024-01-02', '2024-01-10', "
    "'2024-01-10 10:00:00'), (3, '2024-01-10', '2024-01-02', '2024-01-02 23:59:59'), (4, '0001-01-01', "
    "'9999-12-31', '9999-12-31 23:59:59'), (5, '9999-12-31', '0001-01-01', '0001-01-01 00:00:00'), (6, NULL, "
    "'2024-01-01', NULL)",
    "INSERT INTO E2 VALUES (1, '2024-05-06', '2024-05-06 07:08:09', 1)",
};

// The count of days from B to A.
std::string Days(const std::string& A, const std::string& B) {
  return "(julianday(" + A + ") - julianday(" + B + "))";
}
// A count read as a date: the day of that number where it names one, else SQLite's refusal.
std::string AsDate(const std::string& Count) {
  return "CASE WHEN " + Count + " IS NULL THEN NULL WHEN " + Count + " BETWEEN 1 AND 3652059 THEN date(1721424.5 + " +
         Count + ") ELSE abs(-9223372036854775807 - 1) END";
}
const std::string kRefusal = "abs(-9223372036854775807 - 1)";
// The date Date (SQLite's text) moved by Count days: that day where it lies in the calendar
// (0001-01-01 is Julian day 1721425.5, the day after 9999-12-31 5373484.5), else SQLite's refusal.
std::string Moved(const std::string& Date, const std::string& Count) {
  const std::string jd = "(julianday(" + Date + ") + " + Count + ")";
  return "CASE WHEN " + jd + " IS NULL THEN NULL WHEN " + jd + " >= 1721425.5 AND " + jd + " < 5373484.5 THEN date(" +
         jd + ") ELSE " + kRefusal + " END";
}

// The timestamp Stamp (SQLite's text) moved by Count days, as Moved moves a date.
std::string MovedStamp(const std::string& Stamp, const std::string& Count) {
  const std::string jd = "(julianday(" + Stamp + ") + " + Count + ")";
  return "CASE WHEN " + jd + " IS NULL THEN NULL WHEN " + jd + " >= 1721425.5 AND " + jd + " < 5373484.5 THEN datetime(" +
         jd + ") ELSE " + kRefusal + " END";
}

// A check both sides refuse.
const std::string kRefused = "REFUSED ";

// The counts of days of E's rows, from D to D2 and back.
const std::string kDays = Days("D2", "D"), kBack = Days("D", "D2");

const std::vector<testing::AgreementCase>& Cases() {
  static const std::vector<testing::AgreementCase> cases = {
      {"ComparedWithNumbers",
       {"SELECT ID FROM E WHERE D2 - D <= 3 ||| SELECT ID FROM E WHERE COALESCE(" + Days("D2", "D") + " <= 3, 0)",
        "SELECT ID FROM E WHERE D2 - D = 0 ||| SELECT ID FROM E WHERE COALESCE(" + Days("D2", "D") + " = 0, 0)",
        "SELECT ID FROM E WHERE 0 > D2 - D ||| SELECT ID FROM E WHERE COALESCE(0 > " + Days("D2", "D") + ", 0)",
        "SELECT ID FROM E WHERE NOT (D - D2 >= 8) ||| SELECT ID FROM E WHERE NOT COALESCE(" + Days("D", "D2") +
            " >= 8, 0)",
        "SELECT ID FROM E WHERE D2 - D BETWEEN -8 AND 0 ||| SELECT ID FROM E WHERE " + Days("D2", "D") +
            " BETWEEN -8 AND 0",
        "SELECT ID FROM E WHERE D2 - D IN (-3652058, 8) ||| SELECT ID FROM E WHERE " + Days("D2", "D") +
            " IN (-3652058, 8)",
        "SELECT ID FROM E WHERE CAST(T AS DATE) - D < 1 ||| SELECT ID FROM E WHERE COALESCE(" + Days("date(T)", "D") +
            " < 1, 0)",
        "SELECT ID FROM E WHERE D2 - CAST('2024-01-05' AS DATE) > -4 ||| SELECT ID FROM E WHERE COALESCE(" +
            Days("D2", "'2024-01-05'") + " > -4, 0)"}},
      {"CastToNumbers",
       {"SELECT ID, CAST(D2 - D AS INTEGER), CAST(D - D2 AS LARGEINT), CAST(CAST(T AS DATE) - D AS INTEGER) FROM E ||| "
        "SELECT ID, CAST(" + Days("D2", "D") + " AS INTEGER), CAST(" + Days("D", "D2") + " AS INTEGER), CAST(" +
            Days("date(T)", "D") + " AS INTEGER) FROM E",
        "SELECT ID, CAST(D2 - D AS DOUBLE), CAST(D - D AS SMALLINT) FROM E ||| SELECT ID, " + Days("D2", "D") +
            ", CAST(" + Days("D", "D") + " AS INTEGER) FROM E",
        // A count takes numbers as a count, of any size and either sign, also where it is 1 or
        // more (the day of that number) and the number takes it below day 1 or past the last:
        // what the sum is made of says it is a count, not a date.
        "SELECT ID, CAST((D2 - D) + 1 AS INTEGER), CAST(D2 - D - 1 AS INTEGER), CAST(2 + (D - D2) AS INTEGER) FROM E "
        "||| SELECT ID, CAST(" + Days("D2", "D") + " + 1 AS INTEGER), CAST(" + Days("D2", "D") +
            " - 1 AS INTEGER), CAST(2 + " + Days("D", "D2") + " AS INTEGER) FROM E",
        "SELECT ID, CAST(D2 - D - 10 AS INTEGER), CAST((D2 - D) - 10 AS INTEGER), CAST(-10 + (D2 - D) AS INTEGER), "
        "CAST(2 + D - D2 AS INTEGER), CAST(-D + D2 - 3652060 AS INTEGER) FROM E ||| SELECT ID, CAST(" +
            Days("D2", "D") + " - 10 AS INTEGER), CAST(" + Days("D2", "D") + " - 10 AS INTEGER), CAST(-10 + " +
            Days("D2", "D") + " AS INTEGER), CAST(2 + " + Days("D", "D2") + " AS INTEGER), CAST(" + Days("D2", "D") +
            " - 3652060 AS INTEGER) FROM E",
        "SELECT ID FROM E WHERE D2 - D - 10 < 0 ||| SELECT ID FROM E WHERE COALESCE(" + Days("D2", "D") +
            " - 10 < 0, 0)",
        // A date moved out of the calendar is refused as before, also one cast from a count
        // and one that two dates leave in the sum.
        kRefused + "SELECT ID, D - 1 FROM E WHERE ID = 4 ||| SELECT ID, " + kRefusal + " FROM E WHERE ID = 4",
        kRefused + "SELECT ID FROM E WHERE ID = 5 AND D + 1 > D ||| SELECT ID FROM E WHERE ID = 5 AND " + kRefusal +
            " IS NULL",
        kRefused + "SELECT ID FROM E WHERE ID = 2 AND CAST(D2 - D AS DATE) - 10 < D ||| SELECT ID FROM E WHERE ID = 2 "
                   "AND " + kRefusal + " IS NULL",
        kRefused + "SELECT ID FROM E WHERE ID = 5 AND D2 - D + D - 10 < D ||| SELECT ID FROM E WHERE ID = 5 AND " +
            kRefusal + " IS NULL",
        "SELECT SUM(CAST(D2 - D AS INTEGER)), COUNT(D2 - D) FROM E ||| SELECT SUM(CAST(" + Days("D2", "D") +
            " AS INTEGER)), COUNT(" + Days("D2", "D") + ") FROM E"}},
      // A date plus or minus a count is a date moved by that many days, in either order and by a
      // sum of counts too: past either end of the calendar it is refused, wherever it stands (it
      // was answered, the day number past 9999-12-31 or below 0001-01-01 taken for a count), and
      // within the calendar it is that day. Rows 4 and 5 count the whole calendar each way.
      {"MovedByACount",
       {kRefused + "SELECT ID FROM E WHERE CAST('9999-12-30' AS DATE) + (D2 - D) > CAST('9999-12-30' AS DATE) ||| "
                   "SELECT ID FROM E WHERE " + Moved("'9999-12-30'", Days("D2", "D")) + " > '9999-12-30'",
        "SELECT ID, CAST('9999-12-30' AS DATE) + (D2 - D), (D2 - D) + CAST('9999-12-30' AS DATE) FROM E WHERE ID IN "
        "(1, 3, 6) ||| SELECT ID, " + Moved("'9999-12-30'", Days("D2", "D")) + ", " +
            Moved("'9999-12-30'", Days("D2", "D")) + " FROM E WHERE ID IN (1, 3, 6)",
        kRefused + "SELECT ID, CAST('0001-01-02' AS DATE) - (D2 - D) FROM E ||| SELECT ID, " +
            Moved("'0001-01-02'", "-" + Days("D2", "D")) + " FROM E",
        kRefused + "SELECT ID FROM E WHERE ID = 3 OR (D - D2) + CAST('0001-01-02' AS DATE) > D ||| SELECT ID FROM E "
                   "WHERE ID = 3 OR " + Moved("'0001-01-02'", Days("D", "D2")) + " > D",
        "SELECT ID, CAST('0001-01-02' AS DATE) - (D2 - D), (D - D2) + CAST('0001-01-02' AS DATE) FROM E WHERE ID IN (1, "
        "3, 6) ||| SELECT ID, " + Moved("'0001-01-02'", Days("D", "D2")) + ", " + Moved("'0001-01-02'", Days("D", "D2")) +
            " FROM E WHERE ID IN (1, 3, 6)",
        // By a sum of counts, nested or not: 9999-12-23 takes 8 days, not 16.
        "SELECT ID, CAST('9999-12-23' AS DATE) + (D2 - D) FROM E WHERE ID < 4 ||| SELECT ID, " +
            Moved("'9999-12-23'", Days("D2", "D")) + " FROM E WHERE ID < 4",
        kRefused + "SELECT ID, CAST('9999-12-23' AS DATE) + ((D2 - D) + (D2 - D)) FROM E WHERE ID < 4 ||| SELECT ID, " +
            Moved("'9999-12-23'", "2 * " + Days("D2", "D")) + " FROM E WHERE ID < 4",
        kRefused + "SELECT ID, CAST('9999-12-23' AS DATE) + (D2 - D) + (D2 - D) FROM E WHERE ID < 4 ||| SELECT ID, " +
            Moved("'9999-12-23'", "2 * " + Days("D2", "D")) + " FROM E WHERE ID < 4",
        // A column's date moved by a count: the calendar's ends leave it.
        "SELECT ID, D2 + (D2 - D), D - (D2 - D) FROM E WHERE ID < 4 ||| SELECT ID, " + Moved("D2", Days("D2", "D")) +
            ", " + Moved("D", Days("D", "D2")) + " FROM E WHERE ID < 4",
        kRefused + "SELECT ID FROM E WHERE D2 + (D2 - D) IS NOT NULL ||| SELECT ID FROM E WHERE " +
            Moved("D2", Days("D2", "D")) + " IS NOT NULL",
        // Under CAST, in ORDER BY and GROUP BY, under MIN and MAX.
        kRefused + "SELECT ID, CAST(CAST('9999-12-30' AS DATE) + (D2 - D) AS INTEGER) FROM E ||| SELECT ID, " +
            Moved("'9999-12-30'", Days("D2", "D")) + " FROM E",
        kRefused + "SELECT ID, CAST('0001-01-02' AS DATE) + (D - D2) AS C FROM E ORDER BY C ||| SELECT ID, " +
            Moved("'0001-01-02'", Days("D", "D2")) + " AS C FROM E ORDER BY C",
        kRefused + "SELECT CAST('9999-12-30' AS DATE) + (D2 - D) AS C, COUNT(*) FROM E GROUP BY C ||| SELECT " +
            Moved("'9999-12-30'", Days("D2", "D")) + " AS C, COUNT(*) FROM E GROUP BY C",
        kRefused + "SELECT MAX(CAST('9999-12-30' AS DATE) + (D2 - D)) FROM E ||| SELECT MAX(" +
            Moved("'9999-12-30'", Days("D2", "D")) + ") FROM E",
        "SELECT MIN(CAST('9999-12-30' AS DATE) + (D2 - D)), MAX(CAST('0001-01-02' AS DATE) - (D2 - D)) FROM E WHERE ID "
        "IN (1, 3, 6) ||| SELECT MIN(" + Moved("'9999-12-30'", Days("D2", "D")) + "), MAX(" +
            Moved("'0001-01-02'", Days("D", "D2")) + ") FROM E WHERE ID IN (1, 3, 6)",
        // By a count that MIN or MAX of counts, a nested query, a CASE or a COALESCE gives, on
        // either side: a date beside it is moved by it (they were answered, the count and the
        // date summed as two dates).
        kRefused + "SELECT COUNT(*) FROM E HAVING CAST('9999-12-30' AS DATE) + MAX(D2 - D) > CAST('9999-12-30' AS DATE) "
                   "||| SELECT COUNT(*) FROM E HAVING " + Moved("'9999-12-30'", "MAX(" + Days("D2", "D") + ")") +
            " > '9999-12-30'",
        kRefused + "SELECT ID, CAST(CAST('0001-01-02' AS DATE) + (SELECT MIN(D - D2) FROM E WHERE ID < 4) AS INTEGER) "
                   "FROM E WHERE ID = 1 ||| SELECT ID, " +
            Moved("'0001-01-02'", "(SELECT MIN(" + Days("D", "D2") + ") FROM E WHERE ID < 4)") + " FROM E WHERE ID = 1",
        kRefused + "SELECT ID FROM E WHERE ID = 1 AND (SELECT MIN(D - D2) FROM E WHERE ID < 4) + CAST('0001-01-02' AS "
                   "DATE) < D ||| SELECT ID FROM E WHERE ID = 1 AND " +
            Moved("'0001-01-02'", "(SELECT MIN(" + Days("D", "D2") + ") FROM E WHERE ID < 4)") + " < D",
        kRefused + "SELECT ID FROM E WHERE ID < 4 AND CASE WHEN ID > 0 THEN D2 - D END + CAST('9999-12-30' AS DATE) > "
                   "CAST('9999-12-30' AS DATE) ||| SELECT ID FROM E WHERE ID < 4 AND " +
            Moved("'9999-12-30'", "CASE WHEN ID > 0 THEN " + Days("D2", "D") + " END") + " > '9999-12-30'",
        kRefused + "SELECT ID FROM E WHERE CAST('9999-12-30' AS DATE) + COALESCE(D2 - D, 0) > CAST('9999-12-30' AS DATE) "
                   "||| SELECT ID FROM E WHERE " + Moved("'9999-12-30'", "COALESCE(" + Days("D2", "D") + ", 0)") +
            " > '9999-12-30'",
        "SELECT CAST('9999-12-01' AS DATE) + MAX(D2 - D), MIN(D - D2) + CAST('0001-02-01' AS DATE), CAST('9999-12-01' AS "
        "DATE) + (SELECT MAX(D2 - D) FROM E WHERE ID < 4) FROM E WHERE ID < 4 ||| SELECT " +
            Moved("'9999-12-01'", "MAX(" + Days("D2", "D") + ")") + ", " +
            Moved("'0001-02-01'", "MIN(" + Days("D", "D2") + ")") + ", " +
            Moved("'9999-12-01'", "(SELECT MAX(" + Days("D2", "D") + ") FROM E WHERE ID < 4)") + " FROM E WHERE ID < 4",
        // Where the whole sum is a count, a date it moves out of the calendar on the way is no
        // date: two counts, and a date, a count and the date taken back.
        "SELECT ID, CAST((D2 - D) + D2 - D AS INTEGER), CAST(D2 - D + (D2 - D) AS INTEGER), CAST(D2 + (D2 - D) - D2 AS "
        "INTEGER) FROM E ||| SELECT ID, CAST(2 * " + Days("D2", "D") + " AS INTEGER), CAST(2 * " + Days("D2", "D") +
            " AS INTEGER), CAST(" + Days("D2", "D") + " AS INTEGER) FROM E"}},
      // A count stays a count through MIN and MAX, a CASE or a COALESCE of counts, a nested
      // query's column that is one, a sum of counts and a count times or divided by a number,
      // whatever its size, and moves a date or a timestamp by that many days wherever it stands.
      // Rows 4 and 5 span the whole calendar each way, so that every composition meets both
      // ends. (Each statement here that is answered was refused, "Invalid date value" or, for a
      // quotient, 30128: the composed count was taken for a date moved out of the calendar, and
      // a timestamp took no count below 1.)
      {"ComposedCounts",
       {"SELECT CAST(MAX(D2 - D) + MIN(D - D2) AS INTEGER), CAST(MAX(D2 - D) + MIN(D2 - D) AS INTEGER), CAST(MIN(D2 - "
        "D) - MAX(D - D2) AS INTEGER), CAST(MAX(D2 - D) * 2 AS INTEGER) FROM E ||| SELECT CAST(MAX(" + kDays +
            ") + MIN(" + kBack + ") AS INTEGER), CAST(MAX(" + kDays + ") + MIN(" + kDays + ") AS INTEGER), CAST(MIN(" +
            kDays + ") - MAX(" + kBack + ") AS INTEGER), CAST(MAX(" + kDays + ") * 2 AS INTEGER) FROM E",
        "SELECT CAST(MAX(D2 - D) + MIN(D - D2) AS INTEGER), CAST(MAX(D2 - D) - 10 AS INTEGER), CAST(MIN(D - D2) + 1 AS "
        "INTEGER) FROM E WHERE ID < 4 ||| SELECT CAST(MAX(" + kDays + ") + MIN(" + kBack + ") AS INTEGER), CAST(MAX(" +
            kDays + ") - 10 AS INTEGER), CAST(MIN(" + kBack + ") + 1 AS INTEGER) FROM E WHERE ID < 4",
        "SELECT ID FROM E GROUP BY ID HAVING MAX(D2 - D) + MIN(D - D2) > 0 ||| SELECT ID FROM E GROUP BY ID HAVING "
        "MAX(" + kDays + ") + MIN(" + kBack + ") > 0",
        "SELECT ID, CAST(MAX(D2 - D) + MAX(D2 - D) AS INTEGER) FROM E GROUP BY ID HAVING MAX(D2 - D) + MAX(D - D2) = 0 "
        "||| SELECT ID, CAST(MAX(" + kDays + ") + MAX(" + kDays + ") AS INTEGER) FROM E GROUP BY ID HAVING MAX(" +
            kDays + ") + MAX(" + kBack + ") = 0",
        // A nested query's column, on either side, from an aggregate or from a row.
        "SELECT ID, CAST((SELECT MAX(D2 - D) FROM E) + (D - D2) AS INTEGER), CAST((D2 - D) + (SELECT MIN(D2 - D) FROM E "
        "WHERE ID < 4) AS INTEGER), CAST((SELECT D - D2 FROM E WHERE ID = 2) - (D - D2) AS INTEGER) FROM E ||| SELECT "
        "ID, CAST((SELECT MAX(" + kDays + ") FROM E) + " + kBack + " AS INTEGER), CAST(" + kDays + " + (SELECT MIN(" +
            kDays + ") FROM E WHERE ID < 4) AS INTEGER), CAST((SELECT " + kBack + " FROM E WHERE ID = 2) - " + kBack +
            " AS INTEGER) FROM E",
        "SELECT ID FROM E WHERE (SELECT MAX(D2 - D) FROM E WHERE ID < 4) + (D - D2) > 8 ||| SELECT ID FROM E WHERE "
        "(SELECT MAX(" + kDays + ") FROM E WHERE ID < 4) + " + kBack + " > 8",
        // A CASE or a COALESCE whose branches are counts (a NULL or a number beside them).
        "SELECT ID, CAST(CASE WHEN ID > 0 THEN D2 - D END + (D - D2) AS INTEGER), CAST(COALESCE(D2 - D, D - D2) + (D2 - "
        "D) AS INTEGER), CAST(CASE ID WHEN 3 THEN D - D2 ELSE D2 - D END - 10 AS INTEGER), CAST(COALESCE(D2 - D, 0) - 10 "
        "AS INTEGER) FROM E ||| SELECT ID, CAST(CASE WHEN ID > 0 THEN " + kDays + " END + " + kBack +
            " AS INTEGER), CAST(COALESCE(" + kDays + ", " + kBack + ") + " + kDays + " AS INTEGER), CAST(CASE ID WHEN 3 "
            "THEN " + kBack + " ELSE " + kDays + " END - 10 AS INTEGER), CAST(COALESCE(" + kDays +
            ", 0) - 10 AS INTEGER) FROM E",
        // Products and quotients by numbers, also in WHERE and under MAX.
        "SELECT ID, CAST((D2 - D) * 2 AS INTEGER), CAST(2 * (D - D2) AS INTEGER), CAST((D2 - D) / 3 AS INTEGER), "
        "CAST((D2 - D) / -1 AS INTEGER), CAST((D2 - D) * 2 - (D2 - D) AS INTEGER) FROM E ||| SELECT ID, CAST(" + kDays +
            " * 2 AS INTEGER), CAST(2 * " + kBack + " AS INTEGER), CAST(" + kDays + " / 3 AS INTEGER), CAST(" + kDays +
            " / -1 AS INTEGER), CAST(" + kDays + " * 2 - " + kDays + " AS INTEGER) FROM E",
        "SELECT ID FROM E WHERE (D2 - D) * 2 > 10 ||| SELECT ID FROM E WHERE " + kDays + " * 2 > 10",
        // Only past the 32 bits of a day number is a count refused; as a LARGEINT it goes on.
        kRefused + "SELECT ID, CAST((D2 - D) * 1000 AS LARGEINT) FROM E WHERE ID = 4 ||| SELECT ID, " + kRefusal +
            " FROM E WHERE ID = 4",
        "SELECT ID, CAST(D2 - D AS LARGEINT) * 1000 FROM E ||| SELECT ID, CAST(" + kDays + " AS INTEGER) * 1000 FROM E",
        "SELECT CAST(MAX((D2 - D) * 2) AS INTEGER), CAST(MIN((D2 - D) / -1) AS INTEGER) FROM E ||| SELECT CAST(MAX(" +
            kDays + " * 2) AS INTEGER), CAST(MIN(" + kDays + " / -1) AS INTEGER) FROM E",
        // A timestamp moved by a count as a date is, the count on either side.
        "SELECT ID, T + (D2 - D), T - (D2 - D), (D - D2) + T FROM E WHERE ID < 4 ||| SELECT ID, " + MovedStamp("T", kDays) +
            ", " + MovedStamp("T", kBack) + ", " + MovedStamp("T", kBack) + " FROM E WHERE ID < 4",
        "SELECT ID, T - (D2 - D) FROM E ||| SELECT ID, " + MovedStamp("T", kBack) + " FROM E",
        "SELECT ID FROM E WHERE ID < 4 AND T + (D2 - D) > T ||| SELECT ID FROM E WHERE ID < 4 AND " +
            MovedStamp("T", kDays) + " > T",
        // Dates and timestamps moved by composed counts, to the calendar's ends.
        "SELECT ID, D2 + CASE WHEN ID > 0 THEN D - D2 END, D + COALESCE(D2 - D, 0), D - (D - D2) * 1, T - (SELECT "
        "MAX(D2 - D) FROM E WHERE ID < 4) FROM E WHERE ID <> 5 ||| SELECT ID, " + Moved("D2", kBack) + ", " +
            Moved("D", kDays) + ", " + Moved("D", kDays) + ", " + MovedStamp("T", "-8") + " FROM E WHERE ID <> 5",
        "SELECT CAST('0001-01-01' AS DATE) + MAX(D2 - D), CAST('9999-12-31' AS DATE) + MIN(D2 - D), CAST('9999-12-31 "
        "12:00:00' AS TIMESTAMP) + MIN(D2 - D), CAST('0001-01-01 12:00:00' AS TIMESTAMP) + (SELECT MAX(D2 - D) FROM E) "
        "FROM E ||| SELECT " + Moved("'0001-01-01'", "MAX(" + kDays + ")") + ", " +
            Moved("'9999-12-31'", "MIN(" + kDays + ")") + ", " +
            MovedStamp("'9999-12-31 12:00:00'", "MIN(" + kDays + ")") + ", " +
            MovedStamp("'0001-01-01 12:00:00'", "(SELECT MAX(" + kDays + ") FROM E)") + " FROM E",
        // Past either end, a date or a timestamp moved so is refused, wherever it stands.
        kRefused + "SELECT ID, T + (D2 - D) FROM E ||| SELECT ID, " + MovedStamp("T", kDays) + " FROM E",
        kRefused + "SELECT CAST('0001-01-02' AS DATE) + MAX(D2 - D) FROM E ||| SELECT " +
            Moved("'0001-01-02'", "MAX(" + kDays + ")") + " FROM E",
        kRefused + "SELECT CAST('9999-12-31 12:00:00' AS TIMESTAMP) + MAX(D2 - D) FROM E WHERE ID < 4 ||| SELECT " +
            MovedStamp("'9999-12-31 12:00:00'", "MAX(" + kDays + ")") + " FROM E WHERE ID < 4",
        kRefused + "SELECT ID FROM E WHERE T - (D - D2) * 2 > T ||| SELECT ID FROM E WHERE " +
            MovedStamp("T", "2 * " + kDays) + " > T",
        kRefused + "SELECT ID, CAST('9999-12-30' AS DATE) + (D2 - D) / 4 FROM E WHERE ID < 4 ||| SELECT ID, " +
            Moved("'9999-12-30'", "CAST(" + kDays + " / 4 AS INTEGER)") + " FROM E WHERE ID < 4",
        kRefused + "SELECT ID FROM E GROUP BY ID HAVING CAST('0001-01-01' AS DATE) + MIN(D - D2) IS NOT NULL ||| SELECT "
                   "ID FROM E GROUP BY ID HAVING " + Moved("'0001-01-01'", "MIN(" + kBack + ")") + " IS NOT NULL"}},
      // MIN and MAX compare the counts; GROUP BY, DISTINCT, an ordered TOP and a UNION keep them
      // in the tables they fill on the way.
      {"OrderedAndGrouped",
       {"SELECT CAST(MIN(D2 - D) AS INTEGER), CAST(MAX(D2 - D) AS INTEGER), CAST(MIN(D - D2) AS INTEGER) FROM E ||| "
        "SELECT CAST(MIN(" + Days("D2", "D") + ") AS INTEGER), CAST(MAX(" + Days("D2", "D") + ") AS INTEGER), CAST(MIN(" +
            Days("D", "D2") + ") AS INTEGER) FROM E",
        "SELECT CAST(q.C AS INTEGER), COUNT(*) FROM (SELECT D2 - D AS C FROM E) q GROUP BY q.C ||| SELECT CAST(q.C AS "
        "INTEGER), COUNT(*) FROM (SELECT " + Days("D2", "D") + " AS C FROM E) q GROUP BY q.C",
        "SELECT CAST(q.C AS INTEGER) FROM (SELECT DISTINCT D - D2 AS C FROM E) q ||| SELECT CAST(q.C AS INTEGER) FROM "
        "(SELECT DISTINCT " + Days("D", "D2") + " AS C FROM E) q",
        "SELECT CAST(q.C AS INTEGER) FROM (SELECT TOP 3 D2 - D AS C FROM E WHERE D IS NOT NULL ORDER BY 1) q ||| "
        "SELECT CAST(q.C AS INTEGER) FROM (SELECT " + Days("D2", "D") + " AS C FROM E WHERE D IS NOT NULL ORDER BY 1 "
        "LIMIT 3) q",
        "SELECT CAST(q.C AS INTEGER) FROM (SELECT D2 - D AS C FROM E UNION SELECT D - D2 FROM E) q ||| SELECT CAST(q.C "
        "AS INTEGER) FROM (SELECT " + Days("D2", "D") + " AS C FROM E UNION SELECT " + Days("D", "D2") + " FROM E) q",
        "SELECT q.ID, CAST(q.C AS INTEGER) FROM (SELECT ID, D2 - D AS C FROM E) q ORDER BY q.C, q.ID ||| SELECT q.ID, "
        "CAST(q.C AS INTEGER) FROM (SELECT ID, " + Days("D2", "D") + " AS C FROM E) q ORDER BY q.C, q.ID"}},
      // A count that names a day of the calendar reads as that day.
      {"ReadAsADate",
       {"SELECT ID, D2 - D FROM E WHERE ID IN (2, 4, 6) ||| SELECT ID, " + AsDate(Days("D2", "D")) +
            " FROM E WHERE ID IN (2, 4, 6)",
        kRefused + "SELECT ID, D2 - D FROM E ||| SELECT ID, " + AsDate(Days("D2", "D")) + " FROM E",
        kRefused + "SELECT ID, D - D2 FROM E WHERE ID = 2 ||| SELECT ID, " + AsDate(Days("D", "D2")) +
            " FROM E WHERE ID = 2",
        kRefused + "SELECT ID, CAST(D2 - D AS VARCHAR(20)) FROM E ||| SELECT ID, " + AsDate(Days("D2", "D")) + " FROM E",
        kRefused + "SELECT ID, CAST(D2 - D AS TIMESTAMP) FROM E ||| SELECT ID, " + AsDate(Days("D2", "D")) + " FROM E",
        kRefused + "SELECT ID, EXTRACT(YEAR FROM (D - D2)) FROM E WHERE ID = 2 ||| SELECT ID, " +
            AsDate(Days("D", "D2")) + " FROM E WHERE ID = 2",
        kRefused + "SELECT ID, TOSTRING(D - D2, 'yyyy-mm-dd') FROM E WHERE ID = 2 ||| SELECT ID, " +
            AsDate(Days("D", "D2")) + " FROM E WHERE ID = 2",
        kRefused + "SELECT ID FROM E WHERE D2 - D + T > T ||| SELECT ID FROM E WHERE " + kRefusal + " IS NULL"}},
      // Stored into a DATE or TIMESTAMP column it must name a day; a change refused so changes
      // no row.
      {"Stored",
       {kRefused + "UPDATE E SET D = D2 - D ||| UPDATE E SET D = " + kRefusal,
        kRefused + "UPDATE E SET T = D2 - D WHERE ID = 3 ||| UPDATE E SET T = " + kRefusal + " WHERE ID = 3",
        kRefused + "INSERT INTO E2 (ID, D) VALUES (2, (SELECT MIN(D2 - D) FROM E)) ||| INSERT INTO E2 (ID, D) VALUES "
                   "(2, " + kRefusal + ")",
        kRefused + "INSERT INTO E2 (ID, D) SELECT ID, D2 - D FROM E ||| INSERT INTO E2 (ID, D) SELECT ID, " +
            AsDate(Days("D2", "D")) + " FROM E",
        kRefused + "INSERT INTO E2 (ID, M) SELECT ID, D - D2 FROM E WHERE ID = 2 ||| INSERT INTO E2 (ID, M) SELECT ID, " +
            kRefusal + " FROM E WHERE ID = 2",
        kRefused + "INSERT INTO E2 (ID, D) VALUES (3, 0) ||| INSERT INTO E2 (ID, D) VALUES (3, " + kRefusal + ")",
        "SELECT * FROM E", "SELECT * FROM E2",
        // Counts that are numbers go into number columns; one that names a day, into a date.
        "INSERT INTO E2 (ID, N) SELECT ID, D - D2 FROM E ||| INSERT INTO E2 (ID, N) SELECT ID, CAST(" +
            Days("D", "D2") + " AS INTEGER) FROM E",
        "UPDATE E SET D = D2 - D WHERE ID = 2 ||| UPDATE E SET D = date(1721424.5 + " + Days("D2", "D") +
            ") WHERE ID = 2",
        "SELECT * FROM E", "SELECT * FROM E2"}},
  };
  return cases;
}

class DateDifference : public testing::ReportedCaseOnStoreTest {};

// The refusals' texts: a conversion's where one converts the count, else the calendar's.
std::string RefusalText(const testing::Spelling& Sql) {
  if (Sql.Ours.find("D AS VARCHAR") != std::string::npos) return "Cannot cast from 'DATE' to 'STRING'";
  if (Sql.Ours.find("D AS TIMESTAMP") != std::string::npos) return "Cannot cast from 'DATE' to 'DATETIME'";
  return "Invalid date value";
}

// Each case's statements and answers: test-output/sql/date_difference/<case>_<store>.txt.
TEST_P(DateDifference, AgreesWithSqlite) {
  const std::string name = Cases()[std::get<0>(GetParam())].Name;
  ExpectAgreementOrRefusalReported("date_difference", name, kSetup, OpenCase(Cases()).Checks, kRefused, RefusalText,
                                   "integer overflow");
}

INSTANTIATE_TEST_SUITE_P(Stores, DateDifference, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// A client reads a result column of counts through the query component: a count that names a
// day reads as that day, one that names none is refused however it is read, and the rows
// before it read as they are.
class DateDifferenceRead : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<testing::Store> {};

TEST_P(DateDifferenceRead, AClientReadsACountAsADateOnlyWhereItNamesADay) {
  OpenStore(GetParam());
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  TORVQuery q;
  q.SetDatabaseName(name);
  q.SetSQL("SELECT ID, D2 - D AS C FROM E WHERE ID IN (2, 3) ORDER BY ID");
  q.Open();
  platform::data::TField* c = q.Fields()[1];
  ASSERT_EQ(q.Fields()[0]->AsInteger(), 2);
  EXPECT_EQ(c->AsString(), "0001-01-08");
  q.Next();
  ASSERT_EQ(q.Fields()[0]->AsInteger(), 3);
  EXPECT_THROW(c->AsDateTime(), platform::EConvertError);
  EXPECT_THROW(c->AsString(), platform::EConvertError);
  EXPECT_THROW(c->DisplayText(), platform::EConvertError);
  EXPECT_FALSE(c->IsNull());
}

INSTANTIATE_TEST_SUITE_P(Stores, DateDifferenceRead, testing::AllStores(), testing::StoreParamName);

}  // namespace orv::date_difference_test
