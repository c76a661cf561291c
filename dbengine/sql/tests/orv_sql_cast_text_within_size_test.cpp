// CAST of a text to VARCHAR(n) or CHAR(n) whose text fits n. A column's value read from the
// record is as wide as the column (VARCHAR(8): nine bytes, the terminator included), and the
// cast kept that value as it was unless the text was longer than n: the result column is made
// n characters wide, and the first value that fitted it refused with 20056 "Buffer size
// exceeded" (SELECT CAST(S AS VARCHAR(2)) FROM T over 'ab' and 'cd' failed, over 'abc' it
// answered 'ab'). Each row of the table below runs on a database file opened multi-user and
// single-user and on MEMORY tables against SQLite, where CAST (x AS VARCHAR(n)) is substr(x,
// 1, n); a change is followed by the rows it left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::cast_text_within_size_test {

using CastCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE T (I INTEGER, S VARCHAR(8), C CHAR(6), W WIDEVARCHAR(6))",
    "CREATE TABLE U (I INTEGER, S VARCHAR(3))",
    "INSERT INTO T VALUES (1, 'ab', 'x', 'pq'), (2, 'abc', 'xyz', 'pqr'), (3, NULL, NULL, NULL), (4, 'c', 'xy', 'p'), "
    "(5, 'abcdefgh', 'xyzuvw', 'pqrstu')",
    "INSERT INTO U VALUES (9, 'zz')",
};

const std::vector<CastCase>& Cases() {
  static const std::vector<CastCase> cases = {
      {"SelectList",
       {"SELECT I, CAST(S AS VARCHAR(2)) FROM T ||| SELECT I, substr(S, 1, 2) FROM T",
        "SELECT I, CAST(S AS VARCHAR(3)) FROM T ||| SELECT I, substr(S, 1, 3) FROM T",
        "SELECT I, CAST(S AS CHAR(2)) FROM T ||| SELECT I, substr(S, 1, 2) FROM T",
        "SELECT I, CAST(S AS VARCHAR(8)) FROM T ||| SELECT I, S FROM T",
        "SELECT I, CAST(C AS VARCHAR(3)) FROM T ||| SELECT I, substr(C, 1, 3) FROM T",
        "SELECT I, CAST(W AS WIDEVARCHAR(3)) FROM T ||| SELECT I, substr(W, 1, 3) FROM T",
        "SELECT I, CAST(S AS VARCHAR(2)) || '.' FROM T ||| SELECT I, COALESCE(substr(S, 1, 2), '') || '.' "
        "FROM T",
        "SELECT CAST(UPPER(S) AS VARCHAR(4)) FROM T ||| SELECT substr(upper(S), 1, 4) FROM T"}},
      {"DerivedTableAndGrouping",
       {"SELECT d.V FROM (SELECT CAST(S AS VARCHAR(3)) AS V FROM T) d ||| SELECT d.V FROM (SELECT substr(S, 1, 3) AS V "
        "FROM T) d",
        "SELECT d.V, COUNT(*) FROM (SELECT CAST(S AS VARCHAR(2)) AS V FROM T) d GROUP BY d.V ||| SELECT d.V, COUNT(*) "
        "FROM (SELECT substr(S, 1, 2) AS V FROM T) d GROUP BY d.V",
        "SELECT DISTINCT CAST(S AS VARCHAR(2)) FROM T ||| SELECT DISTINCT substr(S, 1, 2) FROM T",
        "SELECT MAX(CAST(S AS VARCHAR(2))) FROM T ||| SELECT MAX(substr(S, 1, 2)) FROM T"}},
      {"SetOperationsAndNestedQueries",
       {"SELECT CAST(S AS VARCHAR(2)) FROM T UNION SELECT S FROM U ||| SELECT substr(S, 1, 2) FROM T UNION SELECT S "
        "FROM U",
        "SELECT S FROM U UNION ALL SELECT CAST(S AS VARCHAR(3)) FROM T ||| SELECT S FROM U UNION ALL SELECT substr(S, 1, "
        "3) FROM T",
        "SELECT I, (SELECT CAST(MAX(x.S) AS VARCHAR(3)) FROM T x WHERE x.I <= T.I) FROM T ||| SELECT I, (SELECT "
        "substr(MAX(x.S), 1, 3) FROM T x WHERE x.I <= T.I) FROM T",
        "SELECT I FROM T WHERE CAST(S AS VARCHAR(2)) IN (SELECT CAST(x.S AS VARCHAR(2)) FROM T x WHERE x.I = 1) ||| "
        "SELECT I FROM T WHERE substr(S, 1, 2) IN (SELECT substr(x.S, 1, 2) FROM T x WHERE x.I = 1)"}},
      {"Changes",
       {"INSERT INTO U SELECT I, CAST(S AS VARCHAR(3)) FROM T ||| INSERT INTO U SELECT I, substr(S, 1, 3) FROM T",
        "SELECT * FROM U",
        "UPDATE U SET S = CAST((SELECT T.S FROM T WHERE T.I = U.I) AS VARCHAR(2)) ||| UPDATE U SET S = substr((SELECT "
        "T.S FROM T WHERE T.I = U.I), 1, 2)",
        "SELECT * FROM U",
        "INSERT INTO U VALUES (7, CAST('ab' AS CHAR(3))), (8, CAST('abcd' AS VARCHAR(3))) ||| INSERT INTO U VALUES (7, "
        "'ab'), (8, 'abc')",
        "SELECT * FROM U"}},
  };
  return cases;
}

class CastTextWithinSize : public testing::CaseOnStoreTest {};

TEST_P(CastTextWithinSize, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, CastTextWithinSize, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::cast_text_within_size_test
