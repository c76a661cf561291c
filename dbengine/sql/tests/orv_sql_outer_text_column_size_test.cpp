// A text column of a query two or more levels out, shown by a nested query in the select list of
// a nested query of the query it belongs to. That query tests its rows in its table's cursor, and
// the nested query reads the column from there while it runs; where it is described beforehand
// it reads the same column from the query's operator. The cursor's field gave the bytes a value
// takes in the record (the terminator included, twice that for a wide text), the operator's
// column the size declared: the column a nested query showed was made one character (or one wide
// character) larger than the column the query around it had made for it, and the first value
// copied refused with 20056 "Buffer size exceeded". SELECT x.S FROM C x WHERE EXISTS (SELECT
// (SELECT x.S FROM A WHERE A.I = 4) AS V FROM B) failed so; with x.I, or with the query as a
// scalar subquery of the select list, it answered. Each row of the table below runs on a database
// file opened multi-user and single-user and on MEMORY tables against SQLite, compared as
// multisets; a change is followed by the rows it left.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::outer_text_column_size_test {

using testing::Store;

using SizeCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE B (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE L (I INTEGER, S VARCHAR(200), M MEMO, W WIDEVARCHAR(4))",
    "INSERT INTO A VALUES (3, 3, 'ca'), (4, 1, 'ab')",
    "INSERT INTO B VALUES (1, 1, 'ab')",
    "INSERT INTO C VALUES (5, 4, 'c'), (2, 2, 'abc')",
    "INSERT INTO L VALUES (1, 'a text of the kind a note holds, well over forty characters long', "
    "'a memo text, longer than any of the short columns', 'wxyz'), (2, 'b', 'm', 'w')",
};

// x op ALL (SELECT (SELECT v ...) FROM B) and x op ANY (...) over B's one row, in SQLite's forms.
std::string All(const std::string& Op, const std::string& Value) {
  return "SELECT x.S FROM C x WHERE x.S " + Op + " ALL (SELECT (" + Value + ") FROM B) ||| " +
         "SELECT x.S FROM C x WHERE NOT EXISTS (SELECT * FROM B WHERE NOT (x.S " + Op + " (" + Value + ")))";
}

std::string Any(const std::string& Op, const std::string& Value) {
  return "SELECT x.S FROM C x WHERE x.S " + Op + " ANY (SELECT (" + Value + ") FROM B) ||| " +
         "SELECT x.S FROM C x WHERE EXISTS (SELECT * FROM B WHERE x.S " + Op + " (" + Value + "))";
}

const std::vector<SizeCase>& Cases() {
  static const std::vector<SizeCase> cases = {
      {"ExistsSelectList",
       {"SELECT x.S FROM C x WHERE EXISTS (SELECT (SELECT x.S FROM A WHERE A.I = 4) AS V FROM B)",
        "SELECT x.S FROM C x WHERE EXISTS (SELECT (SELECT MIN(x.S || A.S) FROM A) AS V FROM B)",
        "SELECT x.S FROM C x WHERE EXISTS (SELECT (SELECT x.I FROM A WHERE A.I = 4) AS V FROM B)",
        "SELECT x.S, (SELECT (SELECT x.S FROM A WHERE A.I = 4) FROM B WHERE B.I = 1) FROM C x",
        "SELECT x.I FROM C x WHERE EXISTS (SELECT (SELECT x.S FROM A WHERE A.I = 4) AS V, B.S FROM B WHERE B.K = 1)"}},
      {"InAnyAll",
       {"SELECT x.S FROM C x WHERE x.S IN (SELECT (SELECT x.S FROM A WHERE A.I = 4) FROM B)",
        "SELECT x.S FROM C x WHERE 'abc' IN (SELECT (SELECT x.S FROM A WHERE A.I = 4) FROM B)",
        "SELECT x.S FROM C x WHERE x.S NOT IN (SELECT (SELECT x.S || 'z' FROM A WHERE A.I = 4) FROM B)",
        Any("=", "SELECT x.S FROM A WHERE A.I = 4"), Any("<", "SELECT x.S || 'a' FROM A WHERE A.I = 4"),
        All(">=", "SELECT x.S FROM A WHERE A.I = 4"), All("<>", "SELECT MAX(A.S) FROM A WHERE A.S < x.S")}},
      {"DerivedTable",
       {"SELECT x.S FROM C x WHERE EXISTS (SELECT * FROM (SELECT (SELECT x.S FROM A WHERE A.I = 4) AS V FROM B) d)",
        "SELECT x.S FROM C x WHERE EXISTS (SELECT * FROM (SELECT (SELECT x.S FROM A WHERE A.I = 4) AS V FROM B) d "
        "WHERE d.V = 'abc')",
        "SELECT x.I FROM C x WHERE EXISTS (SELECT d.V FROM (SELECT x.S || B.S AS V FROM B) d WHERE d.V = 'cab')",
        "SELECT x.I, (SELECT MAX(d.V) FROM (SELECT (SELECT x.S FROM A WHERE A.I = 4) AS V FROM B) d) FROM C x"}},
      {"Having",
       // The query in the middle groups: its HAVING or its select list shows the column.
       {"SELECT x.S FROM C x WHERE EXISTS (SELECT B.K FROM B GROUP BY B.K HAVING EXISTS "
        "(SELECT (SELECT x.S FROM A WHERE A.I = 4) AS V FROM A y))",
        "SELECT x.S FROM C x WHERE EXISTS (SELECT B.K FROM B GROUP BY B.K HAVING 'abc' IN "
        "(SELECT (SELECT x.S FROM A WHERE A.I = 4) FROM A y))",
        "SELECT x.S FROM C x WHERE EXISTS (SELECT B.K, (SELECT x.S FROM A WHERE A.I = 4) AS V FROM B GROUP BY B.K)",
        "SELECT x.S FROM C x WHERE EXISTS (SELECT B.K, MAX((SELECT x.S FROM A WHERE A.I = 4)) AS V FROM B "
        "GROUP BY B.K HAVING MAX(B.S) < 'b')"}},
      {"ConcatenationAndCase",
       {"SELECT x.S FROM C x WHERE EXISTS (SELECT (SELECT x.S || A.S FROM A WHERE A.I = 4) AS V FROM B)",
        "SELECT x.S FROM C x WHERE 'abcab' IN (SELECT (SELECT x.S || A.S FROM A WHERE A.I = 4) FROM B)",
        "SELECT x.S FROM C x WHERE EXISTS (SELECT (SELECT CASE WHEN A.I = 4 THEN x.S ELSE A.S END FROM A "
        "WHERE A.I = 4) AS V FROM B)",
        "SELECT x.S FROM C x WHERE 'c' IN (SELECT (SELECT CASE WHEN A.K = 1 THEN x.S ELSE A.S END FROM A "
        "WHERE A.I = 4) FROM B)"}},
      {"ThreeLevelsOut",
       {"SELECT x.S FROM C x WHERE EXISTS (SELECT * FROM B WHERE EXISTS "
        "(SELECT (SELECT x.S FROM A WHERE A.I = 4) AS V FROM B y))",
        "SELECT x.S FROM C x WHERE EXISTS (SELECT * FROM B WHERE EXISTS "
        "(SELECT (SELECT (SELECT x.S FROM A WHERE A.I = 4) FROM B z) AS V FROM B y))",
        "SELECT x.S FROM C x WHERE EXISTS (SELECT * FROM B WHERE 'abc' IN "
        "(SELECT (SELECT x.S FROM A WHERE A.I = 4) FROM B y))"}},
      {"LongerTexts",
       {"SELECT x.I FROM L x WHERE EXISTS (SELECT (SELECT x.S FROM A WHERE A.I = 4) AS V FROM B)",
        "SELECT x.I FROM L x WHERE 'b' IN (SELECT (SELECT x.S FROM A WHERE A.I = 4) FROM B)",
        "SELECT x.I FROM L x WHERE EXISTS (SELECT (SELECT UPPER(x.S) FROM A WHERE A.I = 4) AS V FROM B)",
        "SELECT x.I FROM L x WHERE EXISTS (SELECT (SELECT x.M FROM A WHERE A.I = 4) AS V FROM B)",
        "SELECT x.I FROM L x WHERE EXISTS (SELECT (SELECT x.W FROM A WHERE A.I = 4) AS V FROM B)",
        "SELECT x.I FROM L x WHERE x.W IN (SELECT (SELECT x.W FROM A WHERE A.I = 4) FROM B)",
        "SELECT x.I FROM L x WHERE EXISTS (SELECT (SELECT x.S || x.W FROM A WHERE A.I = 4) AS V FROM B)",
        "SELECT x.I, (SELECT (SELECT x.W || x.S FROM A WHERE A.I = 4) FROM B) FROM L x"}},
      {"UpdateAndDelete",
       {"UPDATE C SET K = 9 WHERE EXISTS (SELECT (SELECT C.S FROM A WHERE A.I = 4) AS V FROM B)",
        "SELECT * FROM C",
        "UPDATE C SET K = 7 WHERE 'abc' IN (SELECT (SELECT C.S FROM A WHERE A.I = 4) FROM B)",
        "SELECT * FROM C",
        "UPDATE C SET S = (SELECT (SELECT C.S FROM A WHERE A.I = 4) FROM B)",
        "SELECT * FROM C",
        "UPDATE C SET K = (SELECT COUNT(*) FROM B WHERE 'abc' IN (SELECT (SELECT C.S FROM A WHERE A.I = 4) FROM B y))",
        "SELECT * FROM C",
        "UPDATE C SET I = (SELECT COUNT(*) FROM B WHERE EXISTS (SELECT (SELECT C.S FROM A WHERE A.I = 4) AS V FROM B y))",
        "SELECT * FROM C",
        "DELETE FROM C WHERE 'abc' IN (SELECT (SELECT C.S FROM A WHERE A.I = 4) FROM B)",
        "SELECT * FROM C",
        "DELETE FROM C WHERE EXISTS (SELECT * FROM B WHERE EXISTS (SELECT (SELECT C.S FROM A WHERE A.I = 4) AS V "
        "FROM B y))",
        "SELECT * FROM C"}},
  };
  return cases;
}

class OuterTextColumnSize : public testing::CaseOnStoreTest {};

TEST_P(OuterTextColumnSize, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, OuterTextColumnSize, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::outer_text_column_size_test
