// A text a nested query gives for one value (a scalar subquery, a row subquery of SET) goes into
// a column as its characters. The nested query keeps its result in a column as wide as the
// expression it shows ('c' || A.S over VARCHAR(4): 5 characters, a VARCHAR(200) column: 200),
// and the value read from there carried that whole width: UPDATE C SET S = (SELECT 'c' || A.S
// FROM A WHERE A.I = 3) refused 'cca' for C's VARCHAR(4) with 20056 "Buffer size exceeded", as
// did INSERT ... VALUES and a text from a wider column, or a text of a query two levels out
// concatenated inside it. Each row of the table below runs on a database file opened multi-user
// and single-user and on MEMORY tables against SQLite, compared as multisets; a change is
// followed by the rows it left. A text that does not fit is still refused (SQLite keeps it).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/tests/expect_code.h"

namespace orv::nested_text_into_narrower_column_test {

using testing::Store;

using TextCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE B (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE L (I INTEGER, S VARCHAR(200), W WIDEVARCHAR(4))",
    "INSERT INTO A VALUES (3, 3, 'ca'), (4, 1, 'ab')",
    "INSERT INTO B VALUES (1, 1, 'ab')",
    "INSERT INTO C VALUES (5, 4, 'c'), (2, 2, 'abc')",
    "INSERT INTO L VALUES (1, 'a text of the kind a note holds, well over forty characters long', 'wxyz'), "
    "(2, 'b', 'w')",
};

const std::vector<TextCase>& Cases() {
  static const std::vector<TextCase> cases = {
      {"UpdateSet",
       {"UPDATE C SET S = (SELECT 'c' || A.S FROM A WHERE A.I = 3) WHERE C.I = 5",
        "SELECT * FROM C",
        "UPDATE C SET S = (SELECT L.S FROM L WHERE L.I = 2) WHERE C.I = 2",
        "SELECT * FROM C",
        "UPDATE C SET S = (SELECT MAX(L.S) || 'x' FROM L WHERE L.I = 2)",
        "SELECT * FROM C",
        "UPDATE C SET S = CASE WHEN C.I = 5 THEN (SELECT A.S || 'b' FROM A WHERE A.I = 4) ELSE C.S END",
        "SELECT * FROM C"}},
      {"UpdateSetOuterTextTwoLevelsOut",
       {"UPDATE C SET S = (SELECT (SELECT C.S || 'z' FROM A WHERE A.I = 4) FROM B)",
        "SELECT * FROM C",
        "UPDATE C SET K = 6 WHERE 'cacz' = (SELECT (SELECT A.S || C.S FROM A WHERE A.I = 3) FROM B)",
        "SELECT * FROM C"}},
      {"UpdateSetRow",
       {"UPDATE C SET (S, K) = (SELECT 'c' || A.S, A.K FROM A WHERE A.I = 3) WHERE C.I = 5",
        "SELECT * FROM C",
        "UPDATE C SET (K, S) = (SELECT L.I, L.S FROM L WHERE L.I = 2) WHERE C.I = 2",
        "SELECT * FROM C"}},
      {"InsertValues",
       {"INSERT INTO C VALUES (7, 1, (SELECT 'c' || A.S FROM A WHERE A.I = 3))",
        "INSERT INTO C VALUES (8, (SELECT COUNT(*) FROM A), (SELECT L.S FROM L WHERE L.I = 2))",
        "SELECT * FROM C"}},
      {"WideColumn",
       {"UPDATE L SET W = (SELECT 'x' || A.S FROM A WHERE A.I = 3) WHERE L.I = 2",
        "SELECT * FROM L",
        "UPDATE L SET W = (SELECT y.W || 'v' FROM L y WHERE y.I = 2) WHERE L.I = 1",
        "SELECT * FROM L",
        "UPDATE C SET S = (SELECT L.W || 'q' FROM L WHERE L.I = 2) WHERE C.I = 5",
        "SELECT * FROM C"}},
  };
  return cases;
}

class NestedTextIntoNarrowerColumn : public testing::CaseOnStoreTest {};

TEST_P(NestedTextIntoNarrowerColumn, AgreesWithSqlite) { ExpectAgreement(kSetup, OpenCase(Cases()).Checks); }

INSTANTIATE_TEST_SUITE_P(Stores, NestedTextIntoNarrowerColumn, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// What does not fit is refused, whatever the nested query's column holds, and the row is kept.
class NestedTextTooLong : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(NestedTextTooLong, IsRefusedAndTheRowKept) {
  OpenStore(GetParam());
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  for (const char* refused : {
           "UPDATE C SET S = (SELECT 'abc' || A.S FROM A WHERE A.I = 4) WHERE C.I = 5",
           "UPDATE C SET S = (SELECT L.S FROM L WHERE L.I = 1) WHERE C.I = 5",
           "UPDATE C SET (S, K) = (SELECT L.S, L.I FROM L WHERE L.I = 1) WHERE C.I = 5",
           "INSERT INTO C VALUES (7, 1, (SELECT A.S || A.S || 'x' FROM A WHERE A.I = 4))",
           "UPDATE L SET W = (SELECT L.S FROM L WHERE L.I = 1) WHERE L.I = 2",
       }) {
    SCOPED_TRACE(refused);
    ExpectCode(20056, [&] { Ours(refused); });
  }
  // SQLite ran none of them: the rows are the ones the setup left.
  for (const char* rows : {"SELECT * FROM C", "SELECT * FROM L"}) EXPECT_EQ(Compare({rows, rows}), "") << rows;
}

INSTANTIATE_TEST_SUITE_P(Stores, NestedTextTooLong, testing::AllStores(), testing::StoreParamName);

}  // namespace orv::nested_text_into_narrower_column_test
