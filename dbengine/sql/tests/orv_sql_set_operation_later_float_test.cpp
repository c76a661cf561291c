// EXCEPT and INTERSECT compare a later branch's floats as the first branch's integers. A set
// operation's column takes the first branch's type (2.5 from a later branch shows 2 under an
// INTEGER first column), and UNION folded the rows so; EXCEPT and INTERSECT compared the rows
// as their branches gave them, so that over T (I, F) = (2, 2.5), (3, 1.0) SELECT I FROM T EXCEPT
// SELECT F FROM T answered 2, 3 where 2.5 is 2 and the answer 3, and INTERSECT answered no row
// where it is 2. A query around a derived table read such a column as the float too: over
// C (I, F) = (1, 1.5), (2, 2.5) and B the same with (2, 0.5), the derived table (SELECT I, I AS A
// FROM C UNION SELECT I, F FROM B) showed A as 1, 0 and 2, yet WHERE A >= 1.25 answered 1 and 2
// (the 1 that was 1.5 passed). So with other types: a timestamp under a date showed its date
// but was compared, by EXCEPT, INTERSECT and the query around, as the timestamp. Each row of
// the table below runs on a database file opened multi-user and single-user and on MEMORY
// tables against SQLite, where the later branch's float is CAST to INTEGER (truncated toward 0,
// as the dialect does), a timestamp is date(M) or time(M), a LARGEINT wraps as SMALLINT.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::set_operation_later_float_test {

using SetCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE T (I INTEGER, K SMALLINT, F FLOAT, G DOUBLE, S VARCHAR(4))",
    "INSERT INTO T VALUES (2, 1, 2.5, -0.5, 'a'), (3, 0, 1.0, 3.75, 'b'), (NULL, -2, NULL, -2.25, 'a'), "
    "(-1, NULL, -1.5, 0.25, NULL), (0, 3, 0.75, 3.0, 'c')",
    "CREATE TABLE C (I INTEGER, F FLOAT)",
    "INSERT INTO C VALUES (1, 1.5), (2, 2.5)",
    "CREATE TABLE B (I INTEGER, F FLOAT)",
    "INSERT INTO B VALUES (1, 1.5), (2, 0.5)",
    "CREATE TABLE U (I INTEGER, W SMALLINT, L LARGEINT, B BOOLEAN, D DATE, T TIME, M TIMESTAMP)",
    "INSERT INTO U VALUES (1, 300, 70000, TRUE, '2024-03-01', '10:00:00', '2024-03-01 10:00:00'), (2, -5, 5, FALSE, "
    "'2024-03-02', '00:00:01', '2024-03-01 00:00:00'), (3, NULL, -70000, NULL, NULL, NULL, '2024-03-02 23:59:59'), "
    "(4, 7, NULL, TRUE, '2024-03-03', '23:59:59', NULL)",
};

// A LARGEINT in SQLite's words as the SMALLINT it wraps to.
std::string Wrapped16(const std::string& X) { return "(((" + X + ") % 65536) + 98304) % 65536 - 32768"; }

const std::vector<SetCase>& Cases() {
  static const std::vector<SetCase> cases = {
      {"Except",
       {"SELECT I FROM T EXCEPT SELECT F FROM T ||| SELECT I FROM T EXCEPT SELECT CAST(F AS INTEGER) FROM T",
        "SELECT K FROM T EXCEPT SELECT G FROM T ||| SELECT K FROM T EXCEPT SELECT CAST(G AS INTEGER) FROM T",
        "SELECT I, S FROM T EXCEPT SELECT F, S FROM T ||| SELECT I, S FROM T EXCEPT SELECT CAST(F AS INTEGER), S FROM T",
        "SELECT I FROM T EXCEPT SELECT F + 1 FROM T ||| SELECT I FROM T EXCEPT SELECT CAST(F + 1 AS INTEGER) FROM T",
        "SELECT I FROM T EXCEPT SELECT G * 2 FROM T WHERE G > 0 ||| SELECT I FROM T EXCEPT SELECT CAST(G * 2 AS INTEGER) "
        "FROM T WHERE G > 0"}},
      {"Intersect",
       {"SELECT I FROM T INTERSECT SELECT F FROM T ||| SELECT I FROM T INTERSECT SELECT CAST(F AS INTEGER) FROM T",
        "SELECT K FROM T INTERSECT SELECT G FROM T ||| SELECT K FROM T INTERSECT SELECT CAST(G AS INTEGER) FROM T",
        "SELECT I, S FROM T INTERSECT SELECT F, S FROM T ||| SELECT I, S FROM T INTERSECT SELECT CAST(F AS INTEGER), S "
        "FROM T",
        // A float first column: the integers are compared as floats, as before.
        "SELECT F FROM T INTERSECT SELECT I FROM T",
        "SELECT G FROM T EXCEPT SELECT K FROM T"}},
      {"NestedAndUnion",
       {"SELECT S FROM T WHERE I IN (SELECT I FROM T EXCEPT SELECT F FROM T) ||| SELECT S FROM T WHERE I IN (SELECT I "
        "FROM T EXCEPT SELECT CAST(F AS INTEGER) FROM T)",
        "SELECT d.I FROM (SELECT I FROM T INTERSECT SELECT G FROM T) d ||| SELECT d.I FROM (SELECT I FROM T INTERSECT "
        "SELECT CAST(G AS INTEGER) FROM T) d",
        "SELECT I FROM T UNION SELECT F FROM T ||| SELECT I FROM T UNION SELECT CAST(F AS INTEGER) FROM T",
        "SELECT I FROM T UNION SELECT F FROM T EXCEPT SELECT G FROM T ||| SELECT I FROM T UNION SELECT CAST(F AS "
        "INTEGER) FROM T EXCEPT SELECT CAST(G AS INTEGER) FROM T"}},
      // The query around a derived table reads the column as the result shows it: a comparison,
      // an expression, IN and a join see the integer, not the later branch's float.
      {"ReadByTheQueryAround",
       {"SELECT A FROM (SELECT I, I AS A FROM C UNION SELECT I, F FROM B) x WHERE A >= 1.25 ||| SELECT A FROM "
        "(SELECT I, I AS A FROM C UNION SELECT I, CAST(F AS INTEGER) FROM B) x WHERE A >= 1.25",
        "SELECT A + 0.25 FROM (SELECT I AS A FROM T UNION ALL SELECT F FROM T) x ||| SELECT A + 0.25 FROM "
        "(SELECT I AS A FROM T UNION ALL SELECT CAST(F AS INTEGER) FROM T) x",
        "SELECT CASE WHEN 1.25 <= A THEN 'y' ELSE 'n' END FROM (SELECT MIN(I) AS I, COUNT(*) AS A FROM C UNION "
        "SELECT I, F FROM B) x ||| SELECT CASE WHEN 1.25 <= A THEN 'y' ELSE 'n' END FROM (SELECT MIN(I) AS I, "
        "COUNT(*) AS A FROM C UNION SELECT I, CAST(F AS INTEGER) FROM B) x",
        "SELECT A FROM (SELECT K AS A FROM T UNION ALL SELECT G FROM T) x WHERE A IN (SELECT G FROM T) ||| SELECT A "
        "FROM (SELECT K AS A FROM T UNION ALL SELECT CAST(G AS INTEGER) FROM T) x WHERE A IN (SELECT G FROM T)",
        "SELECT x.A, T.S FROM (SELECT I AS A FROM T WHERE I > 5 UNION SELECT G FROM T) x JOIN T ON T.K = x.A ||| "
        "SELECT x.A, T.S FROM (SELECT I AS A FROM T WHERE I > 5 UNION SELECT CAST(G AS INTEGER) FROM T) x JOIN T ON "
        "T.K = x.A",
        "SELECT T.S FROM T WHERE T.K > ANY (SELECT A FROM (SELECT I AS A FROM C UNION ALL SELECT F FROM B) x "
        "WHERE x.A < T.G) ||| SELECT T.S FROM T WHERE T.K > (SELECT MIN(A) FROM (SELECT I AS A FROM C UNION ALL "
        "SELECT CAST(F AS INTEGER) FROM B) x WHERE x.A < T.G)",
        "SELECT I FROM T WHERE G > ALL (SELECT A FROM (SELECT I AS A FROM T WHERE I > 5 UNION ALL SELECT G FROM T "
        "WHERE G BETWEEN 0 AND 1) x) ||| SELECT I FROM T WHERE G > (SELECT MAX(A) FROM (SELECT I AS A FROM T WHERE "
        "I > 5 UNION ALL SELECT CAST(G AS INTEGER) FROM T WHERE G BETWEEN 0 AND 1) x)",
        "SELECT S FROM T WHERE I IS NOT NULL AND I IN (SELECT A FROM (SELECT I AS A FROM T UNION SELECT F FROM T) x "
        "EXCEPT SELECT G FROM T) ||| SELECT S FROM T WHERE I IS NOT NULL AND I IN (SELECT A FROM (SELECT I AS A FROM "
        "T UNION SELECT CAST(F AS INTEGER) FROM T) x EXCEPT SELECT CAST(G AS INTEGER) FROM T)"}},
      // Other types: a timestamp under a date is its date, under a time its time of day, a
      // LARGEINT under a SMALLINT wraps, a boolean under an integer is 1 or 0; EXCEPT and
      // INTERSECT compare a timestamp under a date as its date.
      {"OtherLaterTypes",
       {"SELECT D FROM U EXCEPT SELECT M FROM U ||| SELECT D FROM U EXCEPT SELECT date(M) FROM U",
        "SELECT D FROM U INTERSECT SELECT M FROM U ||| SELECT D FROM U INTERSECT SELECT date(M) FROM U",
        "SELECT x.D FROM (SELECT D FROM U UNION ALL SELECT M FROM U) x WHERE x.D = DATE '2024-03-01' ||| SELECT x.D "
        "FROM (SELECT D FROM U UNION ALL SELECT date(M) FROM U) x WHERE x.D = '2024-03-01'",
        "SELECT x.D FROM (SELECT D FROM U UNION SELECT M FROM U) x WHERE x.D IS NOT NULL AND x.D < DATE '2024-03-02' "
        "||| SELECT x.D FROM (SELECT D FROM U UNION SELECT date(M) FROM U) x WHERE x.D < '2024-03-02'",
        "SELECT x.T FROM (SELECT T FROM U UNION ALL SELECT M FROM U) x WHERE x.T = TIME '10:00:00' ||| SELECT x.T "
        "FROM (SELECT T FROM U UNION ALL SELECT time(M) FROM U) x WHERE x.T = '10:00:00'",
        "SELECT x.W FROM (SELECT W FROM U UNION ALL SELECT L FROM U) x WHERE x.W < 5000 ||| SELECT x.W FROM (SELECT "
        "W FROM U UNION ALL SELECT " + Wrapped16("L") + " FROM U) x WHERE x.W < 5000",
        "SELECT x.I + 1 FROM (SELECT I FROM U UNION ALL SELECT B FROM U) x"}},
  };
  return cases;
}

class SetOperationLaterFloat : public testing::CaseOnStoreTest {};

TEST_P(SetOperationLaterFloat, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, SetOperationLaterFloat, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::set_operation_later_float_test
