// Where a name inside a nested query binds: every table of the nested query's own FROM answers
// before any query around it, whichever place the table has in that FROM (first, joined later
// by JOIN ... ON or in a comma list); only a name none of them has is read from the query
// around, and from the nearest one that has it. Each row of the table below runs on a database
// file opened multi-user and single-user and on MEMORY tables against SQLite, compared as
// multisets; an UPDATE or DELETE compares the rows it changed and then the rows left.
// The nested query's conditions are handed to its tables one by one: a condition on a table
// joined later was once tried at the first table alone, taken there for a condition on the
// query around (whose table had a column of that name, or the same alias) and answered with
// the outer row's value. A qualifier binds by the same levels: the nearest query with a table
// that answers to it by its alias (or by its name, having no alias), whichever part of that
// query's FROM the condition is tried at.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::subquery_binding_test {

using testing::Rows;
using testing::Sorted;
using testing::Store;

using BindingCase = testing::AgreementCaseWithSetup;

// T and V have the same columns: every name of V is also one of T.
const std::vector<std::string> kTV = {
    "CREATE TABLE T (I INTEGER NOT NULL, K INTEGER)",
    "CREATE TABLE V (I INTEGER NOT NULL, K INTEGER)",
    "INSERT INTO T VALUES (1, 2), (2, 3), (3, 4)",
    "INSERT INTO V VALUES (7, 3), (8, 9)",
};

// T itself inside the nested query, under an alias, joined after U.
const std::vector<std::string> kTU = {
    "CREATE TABLE T (I INTEGER NOT NULL, K INTEGER)",
    "CREATE TABLE U (I INTEGER NOT NULL, K INTEGER)",
    "INSERT INTO T VALUES (30, 4), (1, 4), (2, 5)",
    "INSERT INTO U VALUES (500, 4), (501, 5)",
};

// A, B and C have the same columns; the queries below call B (or C) A, beside A under an alias.
const std::vector<std::string> kABC = {
    "CREATE TABLE A (I INTEGER, K INTEGER)",
    "CREATE TABLE B (I INTEGER, K INTEGER)",
    "CREATE TABLE C (I INTEGER, K INTEGER)",
    "INSERT INTO A VALUES (1, 2), (2, NULL), (3, 3), (4, 1)",
    "INSERT INTO B VALUES (1, 1), (2, 2), (3, 3)",
    "INSERT INTO C VALUES (1, 3), (2, 1), (5, 4)",
};

std::vector<std::string> With(std::vector<std::string> Setup, const std::vector<std::string>& More) {
  Setup.insert(Setup.end(), More.begin(), More.end());
  return Setup;
}

const std::vector<BindingCase>& Cases() {
  // X has no column K: an unqualified K of a nested query over X and V is V's.
  static const std::vector<std::string> tvx =
      With(kTV, {"CREATE TABLE X (J INTEGER NOT NULL)", "INSERT INTO X VALUES (7), (8)"});
  static const std::vector<BindingCase> cases = {
      {"LaterItemOfJoinOn",
       kTV,
       {"SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE F.K = 3)",
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE F.K = 2)",
        "SELECT T.I FROM T WHERE NOT EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE F.K = 3)",
        "SELECT I FROM T WHERE K IN (SELECT E.K FROM V E JOIN V F ON F.I = E.I WHERE F.K = 3)",
        "SELECT T.I, (SELECT COUNT(*) FROM V E JOIN V F ON F.I = E.I WHERE F.K = 3) FROM T",
        // Correlated: F's column against the outer row's.
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE F.K = T.K)",
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE F.K = T.K + 1)",
        // The same conditions in ON, or with F named first, answered right before.
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I AND F.K = 3)",
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V F JOIN V E ON F.I = E.I WHERE F.K = 3)"}},
      {"UnqualifiedNameOfLaterItem",
       tvx,
       {"SELECT T.I FROM T WHERE EXISTS (SELECT * FROM X E JOIN V F ON F.I = E.J WHERE K = 3)",
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM X E, V F WHERE F.I = E.J AND K = 9)",
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM X E JOIN V F ON F.I = E.J WHERE K = 2)",
        "SELECT T.I, (SELECT MAX(E.J) FROM X E JOIN V F ON F.I = E.J WHERE K < 5) FROM T",
        // A name only the outer query has is the outer row's.
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM X E JOIN X F ON F.J = E.J WHERE K = 3)"}},
      {"LaterItemOfCommaList",
       kTV,
       {"SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E, V F WHERE F.I = E.I AND F.K = 3)",
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E, V F WHERE F.I = E.I AND F.K = 2)",
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E, V F WHERE F.K = 3)",
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E, V F WHERE F.I = E.I AND F.K = T.K)",
        "SELECT T.I, (SELECT COUNT(*) FROM V E, V F WHERE F.K = 9 AND E.K < F.K) FROM T"}},
      {"SameAliasInsideAndOutside",
       kTV,
       {"SELECT C.I, (SELECT COUNT(*) FROM V B JOIN V C ON C.I = B.I WHERE C.K = 3) FROM T C",
        "SELECT A.K, COUNT(*) FROM T A GROUP BY A.K "
        "HAVING 1 = (SELECT COUNT(*) FROM V B JOIN V A ON A.I = B.I WHERE A.K = 3)",
        "SELECT C.I FROM T C WHERE EXISTS (SELECT * FROM V B JOIN V C ON C.I = B.I WHERE C.K = 3)",
        "SELECT C.I FROM T C WHERE EXISTS (SELECT * FROM V B, V C WHERE C.I = B.I AND C.K = 2)",
        "SELECT C.I, (SELECT MAX(C.I) FROM V B JOIN V C ON C.I = B.I WHERE C.K > 2) FROM T C",
        // Correlated through another alias of the outer query: A inside is V, Z outside is T.
        "SELECT A.I FROM T A JOIN T Z ON Z.I = A.I "
        "WHERE EXISTS (SELECT * FROM V B JOIN V A ON A.I = B.I WHERE A.K = Z.K)",
        "SELECT A.I, (SELECT COUNT(*) FROM V B JOIN V A ON A.I = B.I WHERE A.K <> Z.K) "
        "FROM T A JOIN T Z ON Z.I = A.I"}},
      {"OuterTableInsideUnaliased",
       kTV,
       {"SELECT A.I, (SELECT MAX(T.I) FROM V, T WHERE T.K = V.K AND T.K <= 3 AND T.I = A.I) FROM T A",
        "SELECT A.I FROM T A WHERE EXISTS (SELECT * FROM V, T WHERE T.K = V.K AND T.I = A.I)",
        "SELECT A.I FROM T A WHERE A.K IN (SELECT T.K + 1 FROM V, T WHERE T.K <= 3)"}},
      {"OuterTableBothUnaliasedOutsideAndAliasedInside",
       kTV,
       {// T names the outer table only: inside, T is known as C.
        "SELECT I FROM T WHERE EXISTS (SELECT * FROM V E JOIN T C ON C.I = E.I - 6 WHERE T.K = 2)",
        "SELECT I FROM T WHERE EXISTS (SELECT * FROM V E JOIN T C ON C.I = E.I - 6 WHERE T.K = C.K)",
        "SELECT I FROM T WHERE EXISTS (SELECT * FROM V E JOIN T C ON C.I = E.I - 6 WHERE C.K = 3 AND T.I = C.I)"}},
      {"OuterTableInsideUnderAlias",
       kTU,
       {"SELECT I FROM T WHERE K IN (SELECT B.K FROM U B JOIN T C ON B.K = C.K WHERE C.I < 25)",
        "SELECT I FROM T WHERE K IN (SELECT B.K FROM U B JOIN T C ON B.K = C.K WHERE C.I > 25)",
        "SELECT I FROM T WHERE K IN (SELECT B.K FROM U B, T C WHERE B.K = C.K AND C.I < 2)",
        "SELECT I FROM T WHERE EXISTS (SELECT * FROM U B JOIN T C ON B.K = C.K WHERE C.I < 2 AND B.K = T.K)",
        "SELECT I, (SELECT MIN(C.I) FROM U B JOIN T C ON B.K = C.K WHERE C.I < T.I) FROM T"}},
      {"TwoLevels",
       kTV,
       {// The innermost query's own later table.
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E WHERE EXISTS "
        "(SELECT * FROM V G JOIN V F ON F.I = G.I WHERE F.K = 3))",
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E WHERE EXISTS "
        "(SELECT * FROM V G JOIN V F ON F.I = G.I WHERE F.K = 2))",
        // The middle query's later table, read by the innermost.
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE EXISTS "
        "(SELECT * FROM V G WHERE G.K = F.K AND F.K = 3))",
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE EXISTS "
        "(SELECT * FROM V G WHERE G.K = F.K AND F.K = 2))",
        // ... and the outermost row beside it.
        "SELECT T.I FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE EXISTS "
        "(SELECT * FROM V G WHERE G.K = F.K AND F.K = T.K))",
        // The same alias at all three levels: each level's own.
        "SELECT C.I FROM T C WHERE EXISTS (SELECT * FROM V B JOIN V C ON C.I = B.I WHERE EXISTS "
        "(SELECT * FROM V D JOIN V C ON C.I = D.I WHERE C.K = 9))",
        "SELECT C.I, (SELECT COUNT(*) FROM V B JOIN V C ON C.I = B.I WHERE C.K = 3 AND EXISTS "
        "(SELECT * FROM V D WHERE D.K = C.K)) FROM T C"}},
      // A qualifier that is the alias of one item of a query around (B A) and the own name of
      // another item of that query (A x) names the aliased item, at every level: the exact rule
      // (an alias, or the name of a table without one) holds in every query around before a
      // table's own name under an alias holds in any. The nested query's condition was tried at
      // A x alone, found A.K there by the table's own name and was evaluated with A x's K.
      {"OuterAliasBeforeAnotherItemsTableName",
       kABC,
       {"SELECT x.I FROM A x JOIN B A ON x.I = A.I WHERE NOT EXISTS (SELECT * FROM C WHERE C.I = A.K)",
        "SELECT x.I FROM A x, B A WHERE x.I = A.I AND NOT EXISTS (SELECT * FROM C WHERE C.I = A.K)",
        "SELECT x.I FROM A x, B A WHERE NOT EXISTS (SELECT * FROM C WHERE C.I = A.K)",
        "SELECT x.I FROM A x JOIN B A ON x.I = A.I AND NOT EXISTS (SELECT * FROM C WHERE C.I = A.K)",
        "SELECT x.I FROM A x JOIN B A ON x.I = A.I WHERE x.K IN (SELECT C.I FROM C WHERE C.I = A.K)",
        "SELECT x.I FROM A x JOIN B A ON x.I = A.I WHERE EXISTS (SELECT * FROM C JOIN B ON B.I = C.I AND C.I = A.K)",
        "SELECT x.I FROM A x JOIN B A ON x.I = A.I WHERE EXISTS (SELECT * FROM C WHERE C.I = x.I AND C.K <> A.K)",
        "SELECT x.I FROM A x JOIN B A ON x.I = A.I "
        "WHERE EXISTS (SELECT * FROM C JOIN A y ON y.I = C.I WHERE y.K = A.K)",
        "SELECT x.I, y.I FROM A x JOIN C y ON y.I = x.I JOIN B A ON x.I = A.I "
        "WHERE NOT EXISTS (SELECT * FROM C WHERE C.I = A.K)",
        "SELECT z.I FROM B z JOIN A B ON z.I = B.I WHERE EXISTS (SELECT * FROM C WHERE C.I = B.K)",
        // The nested query's select list reads it.
        "SELECT x.I FROM A x JOIN B A ON x.I = A.I WHERE x.K IN (SELECT A.K FROM C)",
        "SELECT x.I FROM A x JOIN B A ON x.I = A.I WHERE x.K IN (SELECT A.K + 0 FROM C)",
        "SELECT x.I FROM A x, B A WHERE x.I = A.I AND x.K = (SELECT A.K FROM C WHERE C.I = 1)",
        // A derived table as the aliased item, and such a query as a derived table.
        "SELECT x.I FROM A x JOIN (SELECT B.I, B.K FROM B) A ON x.I = A.I "
        "WHERE NOT EXISTS (SELECT * FROM C WHERE C.I = A.K)",
        "SELECT D.I FROM (SELECT x.I, x.K FROM A x JOIN B A ON x.I = A.I "
        "WHERE NOT EXISTS (SELECT * FROM C WHERE C.I = A.K)) D",
        // Answered right before: the alias first, in a select list, in HAVING, in the query itself.
        "SELECT x.I FROM B A JOIN A x ON x.I = A.I WHERE NOT EXISTS (SELECT * FROM C WHERE C.I = A.K)",
        "SELECT x.I, (SELECT COUNT(*) FROM C WHERE C.I = A.K) FROM A x JOIN B A ON x.I = A.I",
        "SELECT A.K, COUNT(*) FROM A x JOIN B A ON x.I = A.I GROUP BY A.K "
        "HAVING NOT EXISTS (SELECT * FROM C WHERE C.I = A.K)",
        "SELECT x.K, A.K FROM A x JOIN B A ON x.I = A.I WHERE A.K = 1"}},
      // The same two or more levels out: a query around that has table A under an alias only
      // does not take A.K from the query around it that calls B A.
      {"OuterAliasTwoLevelsOut",
       kABC,
       {"SELECT A.I FROM B A WHERE EXISTS (SELECT * FROM A x WHERE NOT EXISTS (SELECT * FROM C WHERE C.I = A.K))",
        "SELECT A.I FROM B A "
        "WHERE EXISTS (SELECT * FROM A x WHERE EXISTS (SELECT * FROM C WHERE C.I = A.K AND x.I = C.I))",
        "SELECT A.I FROM B A WHERE EXISTS (SELECT * FROM A x WHERE 1 = (SELECT COUNT(*) FROM C WHERE C.I = A.K))",
        "SELECT A.I, (SELECT COUNT(*) FROM A x WHERE EXISTS (SELECT * FROM C WHERE C.I = A.K)) FROM B A",
        "SELECT A.I, (SELECT COUNT(*) FROM A x WHERE EXISTS (SELECT * FROM B z WHERE z.I = A.K)) FROM C A",
        "SELECT x.I FROM A x JOIN B A ON x.I = A.I "
        "WHERE EXISTS (SELECT * FROM C WHERE NOT EXISTS (SELECT * FROM C Z WHERE Z.I = A.K))",
        "SELECT x.I FROM A x JOIN B A ON x.I = A.I "
        "WHERE EXISTS (SELECT * FROM C Y WHERE Y.K >= 0 AND NOT EXISTS (SELECT * FROM C Z WHERE Z.I = A.K))"}},
      // A derived table called x whose own query calls one of its tables x: inside it x is that
      // table. The operator the derived table's alias was given to answered to it also while
      // the derived query ran, so x.K named two columns there and the nested query was refused
      // (30144).
      {"DerivedTableNamedAsATableInsideIt",
       kABC,
       {"SELECT x.K, x.I FROM (SELECT x.K, x.I FROM A z JOIN B x ON x.I = z.I "
        "WHERE (SELECT COUNT(*) FROM C E WHERE E.K >= x.K) = z.I) x",
        "SELECT x.K, x.I FROM (SELECT x.K, x.I FROM A z JOIN B x ON x.I = z.I "
        "WHERE (SELECT COUNT(*) FROM C E WHERE E.K >= x.K) = z.I) x WHERE x.I IN (SELECT y.K FROM C y)",
        "SELECT x.I FROM (SELECT x.I FROM A z JOIN B x ON x.I = z.I "
        "WHERE EXISTS (SELECT * FROM C WHERE C.I = x.K AND C.K >= z.I)) x",
        "SELECT x.I FROM (SELECT x.I FROM A z, B x WHERE x.I = z.I "
        "AND EXISTS (SELECT * FROM C WHERE C.I = x.K AND C.K >= z.I)) x",
        "SELECT x.N FROM (SELECT x.K, COUNT(*) AS N FROM A z JOIN B x ON x.I = z.I GROUP BY x.K "
        "HAVING EXISTS (SELECT * FROM C WHERE C.I = x.K)) x",
        "SELECT w.I, (SELECT COUNT(*) FROM (SELECT x.I FROM A z JOIN B x ON x.I = z.I "
        "WHERE EXISTS (SELECT * FROM C WHERE C.I = x.K AND C.K >= z.I)) x WHERE x.I <= w.I) FROM C w",
        // Outside, x is the derived table.
        "SELECT x.I, (SELECT COUNT(*) FROM C WHERE C.I = x.K) FROM (SELECT x.I, x.K FROM A z JOIN B x ON x.I = z.I) x",
        "SELECT x.I FROM (SELECT x.I, x.K FROM A z JOIN B x ON x.I = z.I) x "
        "WHERE EXISTS (SELECT * FROM C WHERE C.I = x.K)"}},
      {"DeleteAroundOuterAlias",
       kABC,
       {"DELETE FROM C WHERE EXISTS (SELECT * FROM A x JOIN B A ON x.I = A.I "
        "WHERE NOT EXISTS (SELECT * FROM C Z WHERE Z.I = A.K) AND x.I = C.I)",
        "SELECT * FROM C",
        // The nested query's own A (C under that alias) before the changed table A.
        "DELETE FROM A WHERE A.I NOT IN (SELECT DISTINCT A.I FROM C C JOIN C A ON A.K = C.I)",
        "SELECT * FROM A"}},
      {"UpdateAroundOuterAlias",
       kABC,
       {"UPDATE C SET K = (SELECT COUNT(*) FROM A x JOIN B A ON x.I = A.I "
        "WHERE EXISTS (SELECT * FROM B Z WHERE Z.K = A.K AND A.K = C.I))",
        "SELECT * FROM C"}},
      // B y answers to B by its own name only, the changed table B by the exact rule, two levels out.
      {"UpdateChangedTableTwoLevelsOut",
       kABC,
       {"UPDATE B SET K = (SELECT COUNT(*) FROM A x WHERE EXISTS (SELECT * FROM B y WHERE y.I = x.I AND y.K < B.K))",
        "SELECT * FROM B",
        "UPDATE B SET K = 7 WHERE NOT EXISTS (SELECT * FROM A x JOIN C A ON x.I = A.I "
        "WHERE EXISTS (SELECT * FROM C z WHERE z.I = A.K AND z.K >= B.K))",
        "SELECT * FROM B"}},
      {"DeleteWithSuchSubquery",
       kTV,
       {"DELETE FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE F.K = 2)",
        "SELECT * FROM T",
        "DELETE FROM T WHERE EXISTS (SELECT * FROM V E, V F WHERE F.I = E.I AND F.K = 3 AND E.I = 7)",
        "SELECT * FROM T"}},
      {"DeleteCorrelatedAndTwoLevels",
       kTV,
       {"DELETE FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE F.K = T.K)",
        "SELECT * FROM T",
        "DELETE FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE EXISTS "
        "(SELECT * FROM V G WHERE G.K = F.K AND F.K = 2))",
        "SELECT * FROM T",
        "DELETE FROM T WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE EXISTS "
        "(SELECT * FROM V G WHERE G.K = F.K AND F.K = 9))",
        "SELECT * FROM T"}},
      {"DeleteOuterTableInsideUnderAlias",
       kTU,
       {"DELETE FROM T WHERE K IN (SELECT B.K FROM U B JOIN T C ON B.K = C.K WHERE C.I < 2)",
        "SELECT * FROM T"}},
      {"UpdateWithSuchSubquery",
       kTV,
       {"UPDATE T SET K = K + 10 WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE F.K = 2)",
        "SELECT * FROM T",
        "UPDATE T SET K = K + 10 WHERE EXISTS (SELECT * FROM V E, V F WHERE F.I = E.I AND F.K = 3)",
        "SELECT * FROM T",
        "UPDATE T SET I = I + 100 WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE F.K + 10 = T.K)",
        "SELECT * FROM T",
        "UPDATE T SET K = (SELECT COUNT(*) FROM V E JOIN V F ON F.I = E.I WHERE F.K = 9) WHERE I > 101",
        "SELECT * FROM T"}},
      {"UpdateOuterTableInsideUnderAlias",
       kTU,
       {"UPDATE T SET I = I + 1 WHERE K IN (SELECT B.K FROM U B JOIN T C ON B.K = C.K WHERE C.I < 25)",
        "SELECT * FROM T"}},
  };
  return cases;
}

class SubqueryBinding : public testing::CaseOnStoreTest {};

TEST_P(SubqueryBinding, AgreesWithSqlite) {
  const BindingCase& c = OpenCase(Cases());
  ExpectAgreement(c.Setup, c.Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, SubqueryBinding, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// A qualifier that names a table by its own name although the table has an alias still reaches
// it (SQLite refuses such a name, so the answers are written out) where no query answers to the
// qualifier by an alias or by the name of a table without one: inside the nested query when its
// own FROM has the table, else in the nearest query around that has it.
class SubqueryBindingTableNames : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(SubqueryBindingTableNames, ReachAnAliasedTable) {
  OpenStore(GetParam());
  for (const std::string& sql : kTV) ASSERT_NO_THROW(Ours(sql)) << sql;
  // T.K is the outer T A's: its rows whose K is 3.
  EXPECT_EQ(Ours("SELECT A.I FROM T A WHERE EXISTS (SELECT * FROM V E JOIN V F ON F.I = E.I WHERE T.K = 3)"),
            (Rows{{int64_t{2}}}));
  // T.I is the nested query's T C (the row (2, 3), which joins V's (7, 3)), never V's I outside.
  EXPECT_EQ(Sorted(Ours("SELECT I FROM V WHERE EXISTS (SELECT * FROM V E JOIN T C ON C.K = E.K WHERE T.I = 2)")),
            (Rows{{int64_t{7}}, {int64_t{8}}}));
  EXPECT_EQ(Ours("SELECT I FROM V WHERE EXISTS (SELECT * FROM V E JOIN T C ON C.K = E.K WHERE T.I = 1)"), Rows{});
  // Both the nested query (T B) and the query around (T A) reach T by its own name only: the
  // nested query's own table, whatever the condition's form (no row of T has I = K; every row
  // has I + 1 = K). The equality of two columns once read the outer row's T.K.
  EXPECT_EQ(Ours("SELECT A.I FROM T A WHERE EXISTS (SELECT * FROM T B WHERE B.I = T.K)"), Rows{});
  EXPECT_EQ(Sorted(Ours("SELECT A.I FROM T A WHERE EXISTS (SELECT * FROM T B WHERE B.I + 1 = T.K)")),
            (Rows{{int64_t{1}}, {int64_t{2}}, {int64_t{3}}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, SubqueryBindingTableNames, testing::AllStores(), testing::StoreParamName);

}  // namespace orv::subquery_binding_test
