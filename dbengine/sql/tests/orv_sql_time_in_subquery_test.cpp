// A TIME searched in a nested query's result: T IN (SELECT T FROM B) found no time at all (only
// a NULL beside a NULL), so NOT IN held for every time and a DELETE ... WHERE T NOT IN (SELECT
// ...) removed rows it had to keep. The result is searched as a table component's Locate
// searches, with the value in its variant form, and the variant form of a time is a date-time of
// day 0, which equalled no time of the column. Each row of the table below runs on a database
// file opened multi-user and single-user and on MEMORY tables against SQLite, where a NULL
// equals a NULL in IN (SELECT ...) as the dialect's two-valued search has it (COALESCE of both
// sides with a text no row holds).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::time_in_subquery_test {

using InCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, T TIME, M TIMESTAMP, D DATE)",
    "CREATE TABLE B (I INTEGER, T TIME, M TIMESTAMP, D DATE)",
    "INSERT INTO A VALUES (1, '00:00:00', '2024-01-01 00:00:00', '2024-01-01'), (2, '12:30:00', '2024-01-01 "
    "12:30:00', '2024-01-02'), (3, NULL, NULL, NULL), (4, '23:59:59', '2024-02-29 23:59:59', '2024-02-29'), (5, "
    "'00:00:01', '2024-03-01 00:00:01', '2024-03-01')",
    "INSERT INTO B VALUES (1, '12:30:00', '2024-01-01 12:30:00', '2024-01-02'), (2, '00:00:00', '2024-01-01 "
    "00:00:00', '2024-01-01'), (3, NULL, NULL, NULL), (4, '00:00:02', '2024-03-01 00:00:02', '2024-03-02')",
};

// X IN (SELECT Y ...) in SQLite's words, a NULL equal to a NULL.
std::string In(const std::string& X, const std::string& Y, const std::string& Rest, bool Not = false) {
  return "COALESCE(" + X + ", 'none')" + (Not ? " NOT" : "") + " IN (SELECT COALESCE(" + Y + ", 'none') " + Rest +
         ")";
}

const std::vector<InCase>& Cases() {
  static const std::vector<InCase> cases = {
      {"Uncorrelated",
       {"SELECT I FROM A WHERE T IN (SELECT T FROM B) ||| SELECT I FROM A WHERE " + In("T", "T", "FROM B"),
        "SELECT I FROM A WHERE T NOT IN (SELECT T FROM B) ||| SELECT I FROM A WHERE " +
            In("T", "T", "FROM B", true),
        "SELECT I FROM A WHERE T NOT IN (SELECT T FROM B WHERE T IS NOT NULL) ||| SELECT I FROM A WHERE " +
            In("T", "T", "FROM B WHERE T IS NOT NULL", true),
        "SELECT I FROM A WHERE M IN (SELECT M FROM B) ||| SELECT I FROM A WHERE " + In("M", "M", "FROM B"),
        "SELECT I FROM A WHERE D IN (SELECT D FROM B) ||| SELECT I FROM A WHERE " + In("D", "D", "FROM B"),
        "SELECT I FROM A WHERE TIME '12:30:00' IN (SELECT T FROM B) ||| SELECT I FROM A WHERE '12:30:00' IN "
        "(SELECT T FROM B)"}},
      {"Correlated",
       {"SELECT I FROM A WHERE T IN (SELECT x.T FROM B x WHERE x.I <> A.I) ||| SELECT I FROM A WHERE " +
            In("T", "x.T", "FROM B x WHERE x.I <> A.I"),
        "SELECT I FROM A WHERE T NOT IN (SELECT x.T FROM B x WHERE x.I >= A.I - 1) ||| SELECT I FROM A WHERE " +
            In("T", "x.T", "FROM B x WHERE x.I >= A.I - 1", true)}},
      {"Changes",
       {"UPDATE A SET I = I + 10 WHERE T IN (SELECT T FROM B WHERE T IS NOT NULL) ||| UPDATE A SET I = I + 10 "
        "WHERE T IN (SELECT T FROM B WHERE T IS NOT NULL)",
        "SELECT * FROM A",
        "DELETE FROM A WHERE T NOT IN (SELECT T FROM B) ||| DELETE FROM A WHERE " + In("T", "T", "FROM B", true),
        "SELECT * FROM A"}},
  };
  return cases;
}

class TimeInSubquery : public testing::CaseOnStoreTest {};

TEST_P(TimeInSubquery, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, TimeInSubquery, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::time_in_subquery_test
