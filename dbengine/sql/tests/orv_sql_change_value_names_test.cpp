// The names in the values of UPDATE's SET and INSERT's VALUES, and in the WHERE of UPDATE and
// DELETE, resolve as in a query: a qualifier is the target's name or its alias, a FROM item of a
// nested query or one of a query around it. A name that nothing reachable has is refused before
// anything changes, as SQLite refuses it ("no such column"). Each row of the tables below runs on
// a database file opened multi-user and single-user and on MEMORY tables, beside SQLite.
// SET's values were once bound to the target's cursor by column name alone: UPDATE A SET K = Q.I
// set K to A.I, and a nested query's name that its own FROM lacked (x.I over a derived table x
// without I) read the target's column of that name. A VALUES row with a name was refused only
// when its turn came, after the rows before it had gone in. An aggregate in a value is refused
// too (30654): it has no group there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::change_value_names_test {

using testing::Store;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER, N INTEGER)",
    "CREATE TABLE B (I INTEGER, K INTEGER)",
    "CREATE TABLE C (I INTEGER, K INTEGER)",
    "INSERT INTO A VALUES (1, 2, 10), (2, NULL, 20), (3, 3, 30), (4, 1, NULL)",
    "INSERT INTO B VALUES (1, 1), (2, 2), (3, 3)",
    "INSERT INTO C VALUES (1, 3), (2, 1), (5, 4)",
};

// A statement the engine refuses with Code (and SQLite refuses too); the tables stay as they were.
struct Refusal {
  std::string Sql;
  int32_t Code;
};

struct RefusedCase {
  const char* Name;
  std::vector<Refusal> Statements;
};

const std::vector<RefusedCase>& RefusedCases() {
  static const std::vector<RefusedCase> cases = {
      {"SetQualifier",
       {{"UPDATE A SET K = Q.I", 30197},
        {"UPDATE A SET K = B.I", 30197},  // a table of the database, not of the statement
        {"UPDATE A SET K = A.Q", 30197},
        {"UPDATE A AS x SET K = Q.I + x.I", 30197},
        {"UPDATE A SET N = 1, K = CASE WHEN I > 2 THEN Q.K ELSE 0 END", 30197},
        {"UPDATE A SET K = Q.I WHERE A.I > 100", 30197},  // refused also when no row is found
        {"UPDATE A SET K = Q", 30115}}},
      {"SetNestedQuery",
       {{"UPDATE A SET K = (SELECT MAX(x.I) FROM (SELECT T.K FROM B T) x)", 30197},
        {"UPDATE A SET K = (SELECT MAX(Q.I) FROM B)", 30197},
        {"UPDATE A AS x SET K = (SELECT MAX(B.I) FROM B WHERE B.K = Q.I)", 30144},
        {"UPDATE A SET K = (SELECT COUNT(*) FROM B WHERE EXISTS (SELECT * FROM C WHERE C.I = Q.I))", 30144},
        {"UPDATE A SET K = (SELECT MAX(B.I) FROM B WHERE B.K = Q.I) WHERE A.I > 100", 30144},
        {"UPDATE A SET (I, K) = (SELECT B.I, B.K FROM B WHERE B.I = Q.I)", 30144}}},
      {"Where",
       {{"UPDATE A SET K = 0 WHERE A.I = Q.I", 30144},
        {"UPDATE A SET K = 0 WHERE 1 = (SELECT MAX(x.I) FROM (SELECT T.K FROM B T) x)", 30144},
        {"DELETE FROM A WHERE Q.I = 1", 30144},
        {"DELETE FROM A WHERE EXISTS (SELECT * FROM B WHERE B.I = Q.I)", 30144},
        {"DELETE FROM A WHERE A.I IN (SELECT x.I FROM (SELECT T.K FROM B T) x)", 30144}}},
      // A row with a name after rows without one: the earlier rows do not go in either.
      {"InsertValues",
       {{"INSERT INTO A VALUES (7, 7, 7), (Q.I, 1, 1)", 30197},
        {"INSERT INTO A VALUES (7, 7, 7), (I, 1, 1)", 30115},
        {"INSERT INTO A (I, K) VALUES (7, 7), (8, A.K)", 30197},
        {"INSERT INTO A VALUES (7, 7, 7), ((SELECT MAX(A.I) FROM B), 1, 1)", 30197}}},
      // A value stands for one row: an aggregate there has no group (SET K = COUNT(*) wrote 0,
      // MAX(I) a NULL, and VALUES (MAX(1), ...) a NULL).
      {"Aggregates",
       {{"UPDATE A SET K = MAX(I)", 30654},
        {"UPDATE A SET K = COUNT(*)", 30654},
        {"UPDATE A SET N = 1, K = 1 + SUM(I) WHERE A.I > 100", 30654},
        {"INSERT INTO A VALUES (7, 7, 7), (MAX(1), 2, 3)", 30654},
        {"INSERT INTO A (I, K) VALUES (COUNT(*), 1)", 30654}}},
      {"InsertSelect",
       {{"INSERT INTO A SELECT Q.I, 1, 1 FROM B", 10305},
        {"INSERT INTO A SELECT B.I, (SELECT MAX(x.I) FROM (SELECT T.K FROM C T) x), 1 FROM B", 30197}}},
  };
  return cases;
}

using ValidCase = testing::AgreementCase;

const std::vector<ValidCase>& ValidCases() {
  static const std::vector<ValidCase> cases = {
      {"SetTargetNames",
       {"UPDATE A SET K = I + 1", "SELECT * FROM A",
        "UPDATE A SET K = A.I * 2, N = A.K WHERE A.I > 1", "SELECT * FROM A",
        "UPDATE A AS x SET K = x.I + 10 WHERE x.K IS NOT NULL", "SELECT * FROM A",
        // The table's own name reaches it under an alias, as in a query (SQLite knows the alias alone).
        "UPDATE A AS x SET K = A.I + x.N ||| UPDATE A AS x SET K = x.I + x.N", "SELECT * FROM A",
        "UPDATE A SET I = K, K = I", "SELECT * FROM A"}},
      {"SetNestedQueryReadsTheRow",
       {"UPDATE A SET K = (SELECT MAX(B.K) FROM B WHERE B.I <= A.I)", "SELECT * FROM A",
        "UPDATE A AS x SET K = (SELECT COUNT(*) FROM B WHERE B.I < x.I)", "SELECT * FROM A",
        "UPDATE A AS x SET K = (SELECT COUNT(*) FROM B WHERE B.I < A.I) ||| "
        "UPDATE A AS x SET K = (SELECT COUNT(*) FROM B WHERE B.I < x.I)",
        "SELECT * FROM A",
        // N is the target's alone: unqualified, it reaches the row.
        "UPDATE A SET K = (SELECT COUNT(*) FROM B WHERE B.I <= N / 10)", "SELECT * FROM A",
        // Two levels down.
        "UPDATE A SET K = (SELECT COUNT(*) FROM B WHERE EXISTS (SELECT * FROM C WHERE C.I = B.I AND C.K >= A.I))",
        "SELECT * FROM A",
        "UPDATE A SET (K, N) = (SELECT B.K, B.I FROM B WHERE B.I = A.I)", "SELECT * FROM A"}},
      {"SetNestedQueryOwnNames",
       {"UPDATE A SET K = (SELECT MAX(x.I) FROM (SELECT T.I FROM B T) x)", "SELECT * FROM A",
        "UPDATE A SET K = (SELECT COUNT(*) FROM A E WHERE E.I < A.I)", "SELECT * FROM A",
        // A name of the nested query's own FROM comes before the target's alias or name.
        "UPDATE A AS x SET K = (SELECT MAX(x.K) FROM B x WHERE x.I <= 2)", "SELECT * FROM A",
        "UPDATE A SET N = (SELECT MAX(A.K) FROM C A)", "SELECT * FROM A",
        "UPDATE A SET K = (SELECT MAX(B.I) FROM B WHERE B.K = I)", "SELECT * FROM A"}},
      {"WhereAndValues",
       {"UPDATE A AS x SET K = (SELECT MAX(B.I) FROM B WHERE B.K <= x.I) WHERE x.I IN (SELECT C.K FROM C)",
        "SELECT * FROM A",
        "DELETE FROM A AS x WHERE x.I > 3", "SELECT * FROM A",
        "DELETE FROM A WHERE EXISTS (SELECT * FROM C WHERE C.K = A.I)", "SELECT * FROM A",
        "INSERT INTO A VALUES (9, (SELECT MAX(B.I) FROM B), 1)", "SELECT * FROM A",
        "INSERT INTO A SELECT B.I, B.K, (SELECT COUNT(*) FROM C WHERE C.I = B.I) FROM B", "SELECT * FROM A"}},
  };
  return cases;
}

class RefusedNames : public testing::CaseOnStoreTest {};

TEST_P(RefusedNames, ChangeNothing) {
  const RefusedCase& c = OpenCase(RefusedCases());
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  for (const Refusal& refusal : c.Statements) {
    SCOPED_TRACE(refusal.Sql);
    int32_t code = 0;
    try {
      Ours(refusal.Sql);
    } catch (const EORVException& e) {
      code = e.NativeError();
    }
    EXPECT_EQ(code, refusal.Code);
    EXPECT_NE(sqlite3_exec(db, refusal.Sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << "SQLite accepts it";
    for (const char* table : {"SELECT * FROM A", "SELECT * FROM B", "SELECT * FROM C"}) {
      const std::string problem = Compare(testing::Spell(table));
      EXPECT_TRUE(problem.empty()) << table << "\n" << problem;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, RefusedNames, testing::CasesOnAllStores(RefusedCases().size()),
                         testing::CaseOnStoreName(&RefusedCases));

class ReachableNames : public testing::CaseOnStoreTest {};

TEST_P(ReachableNames, AgreeWithSqlite) {
  ExpectAgreement(kSetup, OpenCase(ValidCases()).Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, ReachableNames, testing::CasesOnAllStores(ValidCases().size()),
                         testing::CaseOnStoreName(&ValidCases));

}  // namespace orv::change_value_names_test
