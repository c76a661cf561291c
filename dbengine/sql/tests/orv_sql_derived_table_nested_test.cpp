// Nested queries and aggregates over derived tables, against SQLite on a database file opened
// multi-user and single-user and on MEMORY tables (compared as multisets; an UPDATE or DELETE
// compares the rows it changed and then the rows left). SQLite has no ALL, ANY or SOME: the
// NOT EXISTS and EXISTS forms stand in for them on its side ("engine ||| sqlite").
//
// - WHERE removes the rows of the FROM before they are grouped. A derived table takes no
//   condition that holds a nested query (nor any, when it is no table): such a part was left
//   for the operators above the grouping, where it removed the one row of an aggregate without
//   GROUP BY (no row instead of COUNT 0, 20249 for the scalar subquery that expects it) or
//   counted rows it should have removed.
// - A nested query's answer is searched in its first shown column. Its result table may hold
//   more columns than it shows (a join's columns), stored under names of their own: B.I of
//   FROM D, T B is stored as I_1 beside D's I and shown as I. ALL, ANY and SOME, IN over a
//   correlated query and IN over texts searched the column stored under the shown name, D's I.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::derived_table_nested_test {

using testing::Store;

using NestedCase = testing::AgreementCaseWithSetup;

const std::vector<std::string> kAggregateTables = {
    "CREATE TABLE T (I INTEGER, K INTEGER)",
    "CREATE TABLE U (I INTEGER, K INTEGER)",
    "INSERT INTO T VALUES (2, 2), (4, 3)",
    "INSERT INTO U VALUES (3, 3)",
};

// More rows per group than one, a NULL group and a second table to join.
const std::vector<std::string> kGroupTables = {
    "CREATE TABLE T (I INTEGER, K INTEGER)",
    "CREATE TABLE U (I INTEGER, K INTEGER)",
    "INSERT INTO T VALUES (2, 2), (4, 3), (6, 3), (8, 2), (9, NULL)",
    "INSERT INTO U VALUES (3, 3), (5, 2)",
};

const std::vector<std::string> kQuantifiedTables = {
    "CREATE TABLE T (I INTEGER, K INTEGER)",
    "CREATE TABLE V (I INTEGER, K INTEGER)",
    "INSERT INTO T VALUES (2, 1), (3, 2), (5, 3)",
    "INSERT INTO V VALUES (1, 2), (3, 3)",
};

// With texts: IN over a result of texts is searched through an index on the result.
const std::vector<std::string> kQuantifiedTexts = {
    "CREATE TABLE T (I INTEGER, K INTEGER, S VARCHAR(10))",
    "CREATE TABLE V (I INTEGER, K INTEGER, S VARCHAR(10))",
    "INSERT INTO T VALUES (2, 1, 'b'), (3, 2, 'c'), (5, 3, 'e'), (4, 2, 'd')",
    "INSERT INTO V VALUES (1, 2, 'x'), (3, 3, 'y'), (0, 1, 'z')",
};

const std::vector<std::string> kReusedNameTables = {
    "CREATE TABLE T (I INTEGER, K INTEGER, J INTEGER)",
    "CREATE TABLE U (I INTEGER, K INTEGER, M INTEGER)",
    "INSERT INTO T VALUES (3, 2, 5), (1, 1, 2), (1, NULL, 1), (1, 2, 2), (1, NULL, 2), (5, 3, 1), (3, 4, 2), "
    "(5, 4, NULL)",
    "INSERT INTO U VALUES (2, 3, 2), (5, 4, 2), (2, 3, 2), (2, 4, 2), (3, 3, 1)",
};

// x op ALL (SELECT c FROM f WHERE w) and x op ANY (...), SOME (...), with SQLite's forms.
std::string All(const std::string& X, const std::string& Op, const std::string& Column, const std::string& From,
                const std::string& Where) {
  const std::string sqlite_op = Op == "<>" ? "!=" : Op;
  return "SELECT T.I FROM T WHERE " + X + " " + Op + " ALL (SELECT " + Column + " FROM " + From + " WHERE " + Where +
         ") ||| SELECT T.I FROM T WHERE NOT EXISTS (SELECT * FROM " + From + " WHERE " + Where + " AND NOT (" + X +
         " " + sqlite_op + " " + Column + "))";
}

std::string Any(const std::string& X, const std::string& Op, const std::string& Quantifier, const std::string& Column,
                const std::string& From, const std::string& Where) {
  const std::string sqlite_op = Op == "<>" ? "!=" : Op;
  return "SELECT T.I FROM T WHERE " + X + " " + Op + " " + Quantifier + " (SELECT " + Column + " FROM " + From +
         " WHERE " + Where + ") ||| SELECT T.I FROM T WHERE EXISTS (SELECT * FROM " + From + " WHERE " + Where +
         " AND " + X + " " + sqlite_op + " " + Column + ")";
}

// Every comparison operator with ALL, ANY and SOME over a nested query whose FROM joins a
// derived table (first, or joined to a stored table), one whose columns swap names, and over
// two stored tables: the column shown is the second table's.
std::vector<std::string> EveryQuantifiedComparison() {
  static const struct {
    const char* From;
    const char* Where;
  } kFroms[] = {
      {"(SELECT X.I, X.K FROM V X) D, T B", "B.K = D.K AND D.I < 3"},
      {"T B JOIN (SELECT X.I, X.K FROM V X) D ON B.K = D.K", "D.I < 3"},
      {"(SELECT X.K AS I, X.I AS K FROM V X) D, T B", "B.K = D.I"},
      {"V D JOIN T B ON B.K = D.K", "D.I < 3"},
  };
  std::vector<std::string> checks;
  for (const auto& from : kFroms)
    for (const char* op : {"=", "<>", "<", "<=", ">", ">="}) {
      checks.push_back(All("T.I", op, "B.I", from.From, from.Where));
      checks.push_back(Any("T.I", op, "ANY", "B.I", from.From, from.Where));
      checks.push_back(Any("T.I", op, "SOME", "B.I", from.From, from.Where));
    }
  return checks;
}

const std::vector<NestedCase>& Cases() {
  static const std::vector<NestedCase> cases = {
      // ---- An aggregate over a FROM whose WHERE keeps no row, or some rows -----------------
      {"AggregateOverDerivedTableFilteredByNestedQuery",
       kAggregateTables,
       {// One row: COUNT 0, MAX NULL.
        "SELECT COUNT(*) FROM (SELECT X.I FROM T X) D WHERE 5 < (SELECT MAX(U.K) FROM U)",
        "SELECT COUNT(*), MAX(D.I) FROM (SELECT X.I FROM T X) D WHERE D.I IN (SELECT U.I FROM U WHERE U.I > 100)",
        "SELECT T.I, (SELECT COUNT(*) FROM (SELECT X.I FROM T X) D WHERE 5 < (SELECT MAX(U.K) FROM U)) FROM T",
        "SELECT T.I FROM T WHERE 0 = (SELECT COUNT(*) FROM (SELECT X.I FROM T X) D WHERE 5 < (SELECT MAX(U.K) FROM U))",
        // Every aggregate, over no row and over the rows the condition keeps (not all of them).
        "SELECT COUNT(*), COUNT(D.I), SUM(D.I), MIN(D.I), MAX(D.I) FROM (SELECT X.I FROM T X) D "
        "WHERE D.I NOT IN (SELECT T.I FROM T)",
        "SELECT COUNT(*), COUNT(D.I), SUM(D.I), MIN(D.I), MAX(D.I) FROM (SELECT X.I FROM T X) D "
        "WHERE D.I IN (SELECT U.I - 1 FROM U)",
        "SELECT COUNT(D.I), SUM(D.I), MAX(D.I) FROM (SELECT X.I FROM T X) D "
        "WHERE EXISTS (SELECT * FROM U WHERE U.I = D.I + 100)",
        "SELECT COUNT(D.I), SUM(D.I), MAX(D.I) FROM (SELECT X.I FROM T X) D "
        "WHERE EXISTS (SELECT * FROM U WHERE U.I = D.I + 1)",
        "SELECT COUNT(*) FROM (SELECT X.I FROM T X) D WHERE D.I IN (SELECT U.I - 1 FROM U) HAVING COUNT(*) > 0",
        "SELECT COUNT(*) FROM (SELECT X.I FROM T X) D WHERE D.I < 0 OR D.I IN (SELECT U.I FROM U WHERE U.I > 100)",
        // A derived table inside a derived table.
        "SELECT COUNT(*), MIN(E.I) FROM (SELECT D.I FROM (SELECT X.I FROM T X) D WHERE D.I > 3) E "
        "WHERE E.I IN (SELECT U.I + 1 FROM U)",
        // Scalar subqueries of that kind, correlated, in a select list, WHERE and HAVING.
        "SELECT T.I, (SELECT COUNT(*) FROM (SELECT X.I FROM T X) D WHERE D.I < T.I AND "
        "EXISTS (SELECT * FROM U WHERE U.I > D.I)) FROM T",
        "SELECT T.I FROM T WHERE T.K = (SELECT COUNT(*) FROM (SELECT X.I, X.K FROM T X WHERE X.K > 100) D "
        "WHERE D.I IN (SELECT U.I FROM U))",
        "SELECT T.K, COUNT(*) FROM T GROUP BY T.K "
        "HAVING COUNT(*) > (SELECT COUNT(*) FROM (SELECT X.I FROM U X) D WHERE D.I IN (SELECT T.I FROM T))",
        // Over a join with a derived table the join takes the condition: answered right before.
        "SELECT COUNT(*), MAX(U.K) FROM (SELECT X.I FROM T X) D, U WHERE D.I = U.I AND 5 < (SELECT MAX(U.K) FROM U)",
        "SELECT COUNT(*) FROM (SELECT X.I FROM T X) D JOIN U ON D.I + 1 = U.I "
        "WHERE U.I IN (SELECT T.K FROM T WHERE T.K > 100)",
        // Without a nested query the table takes the condition.
        "SELECT COUNT(*), MAX(D.I) FROM (SELECT X.I FROM T X) D WHERE D.I > 100"}},
      {"AggregateOverGroupedDerivedTable",
       kGroupTables,
       {// A derived table that is no table takes no condition at all.
        "SELECT COUNT(*) FROM (SELECT X.K, COUNT(*) AS C FROM T X GROUP BY X.K) D WHERE D.C > 5",
        "SELECT COUNT(*), SUM(D.C), MIN(D.K) FROM (SELECT X.K, COUNT(*) AS C FROM T X GROUP BY X.K) D WHERE D.C > 1",
        "SELECT COUNT(*), MIN(D.I) FROM (SELECT DISTINCT X.I FROM T X) D WHERE D.I > 100",
        "SELECT COUNT(*), MIN(D.I) FROM (SELECT X.I FROM T X UNION SELECT U.I FROM U) D WHERE D.I > 100",
        // GROUP BY over groups of several rows: the condition removes rows, not groups.
        "SELECT D.K, COUNT(*), SUM(D.I) FROM (SELECT X.I, X.K FROM T X) D WHERE D.I IN (SELECT U.I + 1 FROM U) "
        "GROUP BY D.K",
        "SELECT D.K, COUNT(*), SUM(D.I) FROM (SELECT X.I, X.K FROM T X) D WHERE D.I > (SELECT MIN(U.I) FROM U) "
        "GROUP BY D.K",
        "SELECT D.K, MAX(D.I) FROM (SELECT X.I, X.K FROM T X) D "
        "WHERE EXISTS (SELECT * FROM U WHERE U.K = D.K AND U.I < D.I) GROUP BY D.K",
        "SELECT D.K, COUNT(*) FROM (SELECT X.K, COUNT(*) AS C FROM T X GROUP BY X.K) D WHERE D.C > 1 GROUP BY D.K",
        "SELECT COUNT(*), SUM(U.K) FROM (SELECT X.I, X.K FROM T X) D JOIN U ON U.K = D.K "
        "WHERE D.I NOT IN (SELECT T.I FROM T)",
        "SELECT COUNT(*), SUM(D.I) FROM (SELECT X.I, X.K FROM T X) D LEFT JOIN U ON U.K = D.K "
        "WHERE U.I IN (SELECT 100 FROM T)"}},
      {"ChangesThroughAggregateOverDerivedTable",
       kGroupTables,
       {"UPDATE U SET K = (SELECT COUNT(*) FROM (SELECT X.I FROM T X) D "
        "WHERE D.I > U.I AND D.I IN (SELECT T.I FROM T WHERE T.K = 3))",
        "SELECT * FROM U",
        "DELETE FROM U WHERE 0 = (SELECT COUNT(*) FROM (SELECT X.I FROM T X) D "
        "WHERE D.I IN (SELECT T.I FROM T WHERE T.I = U.I + 4))",
        "SELECT * FROM U",
        "UPDATE T SET K = 7 WHERE 0 = (SELECT COUNT(*) FROM (SELECT X.I FROM U X) D "
        "WHERE 5 < (SELECT MAX(U.K) FROM U))",
        "SELECT * FROM T"}},
      // ---- The answer of a nested query is its first shown column ----------------------------
      {"AllOverJoinWithDerivedTable",
       kQuantifiedTables,
       {"SELECT T.I FROM T WHERE T.I <= ALL (SELECT B.I FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND D.I < 3) "
        "||| SELECT T.I FROM T WHERE NOT EXISTS (SELECT * FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND D.I < 3 AND NOT (T.I <= B.I))",
        "UPDATE T SET K = K + 10 WHERE T.I <= ALL (SELECT B.I FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND D.I < 3) "
        "||| UPDATE T SET K = K + 10 WHERE NOT EXISTS (SELECT * FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND D.I < 3 AND NOT (T.I <= B.I))",
        "SELECT * FROM T"}},
      {"EveryQuantifiedComparisonOverJoin", kQuantifiedTables, EveryQuantifiedComparison()},
      {"InAndQuantifiedOverJoinResult",
       kQuantifiedTexts,
       {// Texts: through an index on the result.
        "SELECT T.S FROM T WHERE T.S IN (SELECT B.S FROM (SELECT X.S, X.K FROM V X) D, T B WHERE B.K = D.K)",
        "SELECT T.S FROM T WHERE T.S NOT IN (SELECT B.S FROM (SELECT X.S, X.K FROM V X) D, T B WHERE B.K = D.K)",
        "SELECT T.S FROM T WHERE T.S = ANY (SELECT B.S FROM (SELECT X.S, X.K FROM V X) D, T B WHERE B.K = D.K) "
        "||| SELECT T.S FROM T WHERE T.S IN (SELECT B.S FROM (SELECT X.S, X.K FROM V X) D, T B WHERE B.K = D.K)",
        "SELECT T.S FROM T WHERE T.S > ALL (SELECT B.S FROM (SELECT X.S, X.K FROM V X) D, T B WHERE B.K = D.K) "
        "||| SELECT T.S FROM T WHERE NOT EXISTS (SELECT * FROM (SELECT X.S, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND NOT (T.S > B.S))",
        // Correlated: searched anew for every outer row.
        "SELECT T.I FROM T WHERE T.I IN (SELECT B.I FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND B.K = T.K)",
        "SELECT T.I FROM T WHERE T.I NOT IN (SELECT B.I FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND D.I < T.I)",
        "SELECT T.S FROM T WHERE T.S IN (SELECT B.S FROM (SELECT X.S, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND B.I <= T.I)",
        "SELECT T.I FROM T WHERE T.I < ALL (SELECT B.I FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND B.I > T.I) "
        "||| SELECT T.I FROM T WHERE NOT EXISTS (SELECT * FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND B.I > T.I AND NOT (T.I < B.I))",
        "SELECT T.I FROM T WHERE T.I >= ANY (SELECT B.I FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND B.I <> T.I) "
        "||| SELECT T.I FROM T WHERE EXISTS (SELECT * FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND B.I <> T.I AND T.I >= B.I)",
        "DELETE FROM T WHERE T.I > ANY (SELECT B.I FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND D.I < 3) "
        "||| DELETE FROM T WHERE EXISTS (SELECT * FROM (SELECT X.I, X.K FROM V X) D, T B "
        "WHERE B.K = D.K AND D.I < 3 AND T.I > B.I)",
        "SELECT * FROM T"}},
      {"AnyInsideNotInWithReusedNames",
       kReusedNameTables,
       {"SELECT T.I FROM T WHERE T.I NOT IN (SELECT D1.I FROM (SELECT X1.I, X1.K AS K, X1.J AS J FROM T X1 "
        "WHERE X1.K >= 1) D1 WHERE D1.I > 1 AND D1.I = ANY (SELECT T.I FROM U D1 JOIN T E2 ON E2.I = D1.I AND "
        "E2.I >= 3 JOIN U T ON T.K = E2.K WHERE T.I <= 4) AND D1.K <> T.I) "
        "||| SELECT T.I FROM T WHERE T.I NOT IN (SELECT D1.I FROM (SELECT X1.I, X1.K AS K, X1.J AS J FROM T X1 "
        "WHERE X1.K >= 1) D1 WHERE D1.I > 1 AND D1.I IN (SELECT T.I FROM U D1 JOIN T E2 ON E2.I = D1.I AND "
        "E2.I >= 3 JOIN U T ON T.K = E2.K WHERE T.I <= 4) AND D1.K <> T.I)",
        "SELECT T.I FROM T WHERE T.I NOT IN (SELECT D1.I FROM (SELECT X1.I, X1.K AS K, X1.J AS J FROM T X1 "
        "WHERE X1.K >= 1) D1 WHERE D1.I > 1 AND D1.I IN (SELECT T.I FROM U D1 JOIN T E2 ON E2.I = D1.I AND "
        "E2.I >= 3 JOIN U T ON T.K = E2.K WHERE T.I <= 4) AND D1.K <> T.I)",
        // The names of one level reused at the next: D1 and T inside name other tables.
        "SELECT T.I FROM T WHERE T.I IN (SELECT D1.I FROM (SELECT X1.I, X1.K AS K, X1.J AS J FROM T X1 "
        "WHERE X1.K >= 1) D1 WHERE D1.I = ANY (SELECT T.I FROM U D1 JOIN T E2 ON E2.I = D1.I JOIN U T ON "
        "T.K = E2.K)) "
        "||| SELECT T.I FROM T WHERE T.I IN (SELECT D1.I FROM (SELECT X1.I, X1.K AS K, X1.J AS J FROM T X1 "
        "WHERE X1.K >= 1) D1 WHERE D1.I IN (SELECT T.I FROM U D1 JOIN T E2 ON E2.I = D1.I JOIN U T ON "
        "T.K = E2.K))",
        "SELECT T.I, T.K FROM T WHERE T.K >= ALL (SELECT T.K FROM U D1 JOIN U T ON T.M = D1.M WHERE T.I > 2) "
        "AND T.K IS NOT NULL "
        "||| SELECT T.I, T.K FROM T WHERE NOT EXISTS (SELECT * FROM U D1 JOIN U T2 ON T2.M = D1.M "
        "WHERE T2.I > 2 AND NOT (T.K >= T2.K)) AND T.K IS NOT NULL",
        "SELECT T.I, T.K FROM T WHERE T.K < SOME (SELECT T.K FROM U D1 JOIN U T ON T.M = D1.M WHERE T.I > 2) "
        "AND T.K IS NOT NULL "
        "||| SELECT T.I, T.K FROM T WHERE EXISTS (SELECT * FROM U D1 JOIN U T2 ON T2.M = D1.M "
        "WHERE T2.I > 2 AND T.K < T2.K) AND T.K IS NOT NULL",
        "SELECT D.I FROM (SELECT T.I, T.K FROM T WHERE T.K <> ALL (SELECT T.I FROM U D JOIN U T ON T.M = D.M) "
        "AND T.K IS NOT NULL) D "
        "||| SELECT D.I FROM (SELECT T.I, T.K FROM T WHERE T.K NOT IN (SELECT T.I FROM U D JOIN U T ON "
        "T.M = D.M) AND T.K IS NOT NULL) D",
        // Two derived tables inside, named as the tables outside are.
        "SELECT T.I FROM T WHERE T.J = ANY (SELECT T.M FROM (SELECT U.I, U.M FROM U) U, (SELECT I, M FROM U) T "
        "WHERE T.I = U.I AND T.I < T.J) "
        "||| SELECT T.I FROM T WHERE EXISTS (SELECT * FROM (SELECT U.I, U.M FROM U) U, (SELECT I, M FROM U) T2 "
        "WHERE T2.I = U.I AND T2.I < T.J AND T.J = T2.M)",
        "DELETE FROM T WHERE T.I NOT IN (SELECT D1.I FROM (SELECT X1.I, X1.K AS K, X1.J AS J FROM T X1 "
        "WHERE X1.K >= 1) D1 WHERE D1.I > 1 AND D1.I = ANY (SELECT T.I FROM U D1 JOIN T E2 ON E2.I = D1.I AND "
        "E2.I >= 3 JOIN U T ON T.K = E2.K WHERE T.I <= 4) AND D1.K <> T.I) "
        "||| DELETE FROM T WHERE T.I NOT IN (SELECT D1.I FROM (SELECT X1.I, X1.K AS K, X1.J AS J FROM T X1 "
        "WHERE X1.K >= 1) D1 WHERE D1.I > 1 AND D1.I IN (SELECT T.I FROM U D1 JOIN T E2 ON E2.I = D1.I AND "
        "E2.I >= 3 JOIN U T ON T.K = E2.K WHERE T.I <= 4) AND D1.K <> T.I)",
        "SELECT * FROM T"}},
  };
  return cases;
}

class DerivedTableNested : public testing::CaseOnStoreTest {};

TEST_P(DerivedTableNested, AgreesWithSqlite) {
  const NestedCase& c = OpenCase(Cases());
  ExpectAgreement(c.Setup, c.Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, DerivedTableNested, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::derived_table_nested_test
