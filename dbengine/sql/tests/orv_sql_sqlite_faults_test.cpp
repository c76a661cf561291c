// Statements on which the engine once crashed, lost rows, refused valid SQL or bound a name to
// the wrong table, found by comparing random statements with SQLite. Each is a row of the table
// below and runs on each store (a database file opened multi-user and single-user, MEMORY)
// against SQLite, compared as multisets.
// Where the engine answers otherwise on purpose (an error naming a BLOB column, error
// positions) the expected answer is written out.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/nested_queries.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv {
namespace {

using testing::Store;
using orv::testing::NestedCorrelated;
using orv::testing::NestedIn;

using FaultCase = testing::AgreementCaseWithSetup;

// (id, id mod 10) for id From..To.
std::string Values(int From, int To) {
  std::string s;
  for (int i = From; i <= To; ++i) s += (i > From ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i % 10) + ")";
  return s;
}

// Scalar subqueries nested n deep in the select list (IN and EXISTS chains: nested_queries.h).
std::string NestedScalar(int n) {
  std::string q = "MAX(I)";
  for (int i = 0; i < n; ++i) q = "(SELECT " + q + " FROM T)";
  return "SELECT I, " + q + " FROM T";
}


// Three small tables whose columns and keys overlap, for the join shapes.
const std::vector<std::string> kABC = {
    "CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(8))",
    "CREATE TABLE B (I INTEGER, K INTEGER, S VARCHAR(8))",
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(8))",
    "INSERT INTO A VALUES (1, 1, 'a'), (2, 2, 'b'), (3, 1, 'a'), (2, 3, 'c'), (4, NULL, 'd')",
    "INSERT INTO B VALUES (1, 1, 'a'), (2, 2, 'a'), (3, 1, 'b'), (3, 3, 'b'), (5, 2, NULL)",
    "INSERT INTO C VALUES (1, 1, 'x'), (2, 2, 'y'), (2, 3, 'y'), (3, 3, 'z')",
};

// ---- UPDATE and DELETE whose WHERE reads the table they change ---------------------------------
//
// A correlated subquery over the changed table: the WHERE selects on the table as it was before
// the statement, whatever the statement changed in the rows it reached before (on a multi-user
// file each row found is read again before it changes, and its WHERE once saw the statement's
// own changes: DELETE ... WHERE EXISTS (... B.K = T.K - 1) deleted every second row of a chain).
// Each statement below skipped rows on a multi-user file that way, before only a record that
// differs from the one found had its WHERE evaluated again. The rows: a chain of K (1 to 5, 8
// and 9, 5 twice), groups of G of two rows (and one of one row), NULLs in K and G.
const char* const kSelfReadRows =
    "INSERT INTO T VALUES (1, 1, 1, 'a'), (2, 2, 1, 'b'), (3, 3, 2, 'c'), (4, 4, 2, 'd'), (5, 5, 3, 'e'), "
    "(6, 5, 3, 'f'), (7, NULL, 4, 'g'), (8, 9, 4, 'h'), (9, 8, NULL, 'i'), (10, 12, 5, 'j')";

// Set: the SET of an UPDATE, or null for a DELETE.
struct SelfReadChange {
  const char* Set;
  const char* Where;
};

const SelfReadChange kSelfReadChanges[] = {
    {nullptr, "EXISTS (SELECT * FROM T B WHERE B.K = T.K - 1)"},
    {nullptr, "NOT EXISTS (SELECT B.G FROM T B WHERE B.G = T.G GROUP BY B.G HAVING COUNT(*) = 1)"},
    {nullptr, "(SELECT COUNT(*) FROM T B WHERE B.G = T.G) = 2"},
    {nullptr, "K = (SELECT MAX(B.K) FROM T B WHERE B.G = T.G AND B.I <> T.I)"},
    {nullptr, "K - 1 <= (SELECT MIN(B.K) FROM T B WHERE B.G = T.G AND B.I <> T.I)"},
    {"K = K + 100", "EXISTS (SELECT * FROM T B WHERE B.K = T.K - 1)"},
    {"K = K + 1", "NOT EXISTS (SELECT * FROM T B WHERE B.K = T.K + 1)"},
    {"G = G + 10", "(SELECT COUNT(*) FROM T B WHERE B.G = T.G) = 2"},
    {"K = K + 5", "K + 1 >= (SELECT MAX(B.K) FROM T B WHERE B.G = T.G)"},
    {"K = K - 5", "K - 1 <= (SELECT MIN(B.K) FROM T B WHERE B.G = T.G)"},
};

// The statement, and SQLite's words for it. SQLite's DELETE selects its rows before it deletes
// one. Its UPDATE whose subquery reads a column the UPDATE sets reads rows it has changed
// already: the rows are selected first into a temporary table, and that UPDATE changes them.
std::string SelfReadStatement(const SelfReadChange& C) {
  if (!C.Set) return std::string("DELETE FROM T WHERE ") + C.Where;
  return std::string("UPDATE T SET ") + C.Set + " WHERE " + C.Where +
         " ||| CREATE TEMP TABLE SEL AS SELECT rowid AS R FROM T WHERE " + C.Where + "; UPDATE T SET " + C.Set +
         " WHERE rowid IN (SELECT R FROM SEL); DROP TABLE SEL";
}

// Each statement over the rows above (or only the UPDATEs), on its own or in a transaction that
// ends in End; then the rows left (and inside the transaction the rows it sees), and the rows
// set up again.
FaultCase SelfReadCase(const char* Name, bool Indexed, const char* End, bool UpdatesOnly = false) {
  FaultCase c{Name, {"CREATE TABLE T (I INTEGER NOT NULL, K INTEGER, G INTEGER, S VARCHAR(20))"}, {}};
  if (Indexed) {
    c.Setup.push_back("CREATE INDEX TK ON T (K)");
    c.Setup.push_back("CREATE INDEX TG ON T (G)");
  }
  c.Setup.push_back(kSelfReadRows);
  const std::string rows = "SELECT I, K, G, S FROM T";
  for (const SelfReadChange& change : kSelfReadChanges) {
    if (UpdatesOnly && !change.Set) continue;
    if (End) c.Checks.push_back("START TRANSACTION ||| BEGIN");
    c.Checks.push_back(SelfReadStatement(change));
    c.Checks.push_back(rows);
    if (End) {
      c.Checks.push_back(End);
      c.Checks.push_back(rows);
    }
    c.Checks.push_back("DELETE FROM T");
    c.Checks.push_back(kSelfReadRows);
  }
  return c;
}

std::vector<FaultCase> SelfReadCases() {
  return {SelfReadCase("ChangesWhoseWhereReadsTheirTable", false, nullptr),
          SelfReadCase("ChangesWhoseWhereReadsTheirTable_Indexed", true, nullptr),
          SelfReadCase("ChangesWhoseWhereReadsTheirTable_Committed", false, "COMMIT"),
          SelfReadCase("ChangesWhoseWhereReadsTheirTable_Indexed_Committed", true, "COMMIT"),
          SelfReadCase("ChangesWhoseWhereReadsTheirTable_Indexed_RolledBack", true, "ROLLBACK")};
}

// The cases below, and those of the changes above.
std::vector<FaultCase> WithSelfReadCases(std::vector<FaultCase> Listed) {
  for (FaultCase& c : SelfReadCases()) Listed.push_back(std::move(c));
  return Listed;
}

const std::vector<FaultCase>& Cases() {
  static const std::vector<FaultCase> cases = WithSelfReadCases({
      {"SetOperationOverAJoinWithAnEquality",
       {"CREATE TABLE T1 (I INTEGER)"},
       {"SELECT A.I FROM T1 A JOIN T1 B ON A.I = B.I UNION ALL SELECT I FROM T1",
        "SELECT A.I FROM T1 A JOIN T1 B ON A.I = B.I UNION SELECT I FROM T1",
        "SELECT A.I FROM T1 A JOIN T1 B ON A.I = B.I INTERSECT SELECT I FROM T1",
        "SELECT A.I FROM T1 A JOIN T1 B ON A.I = B.I EXCEPT SELECT I FROM T1",
        "INSERT INTO T1 VALUES (1), (2), (2), (3)",
        "SELECT A.I FROM T1 A JOIN T1 B ON A.I = B.I UNION ALL SELECT I FROM T1",
        "SELECT I FROM T1 UNION SELECT A.I FROM T1 A JOIN T1 B ON A.I = B.I",
        "SELECT A.I FROM T1 A JOIN T1 B ON A.I = B.I INTERSECT SELECT I FROM T1 WHERE I > 1",
        "SELECT A.I FROM T1 A, T1 B WHERE A.I = B.I EXCEPT SELECT I FROM T1 WHERE I = 2"}},
      {"CorrelatedSubqueryReadsEveryTableOfAThreeTableFrom",
       kABC,
       {"SELECT A.I, (SELECT COUNT(*) FROM C WHERE C.K = A.K) FROM A JOIN B ON A.I = B.I JOIN C X ON B.I = X.I",
        "SELECT A.I, (SELECT COUNT(*) FROM C WHERE C.K = B.K) FROM A JOIN B ON A.I = B.I JOIN C X ON B.I = X.I",
        "SELECT A.I, (SELECT COUNT(*) FROM C WHERE C.K = X.K) FROM A JOIN B ON A.I = B.I JOIN C X ON B.I = X.I",
        "SELECT A.I, (SELECT MAX(C.I) FROM C WHERE C.K = B.K) FROM A, B, C X WHERE A.I = B.I AND B.I = X.I",
        "SELECT A.I FROM A LEFT JOIN B ON A.I = B.I LEFT JOIN C X ON B.I = X.I "
        "WHERE EXISTS (SELECT * FROM C WHERE C.K = A.K)",
        "SELECT A.I FROM A LEFT JOIN B ON A.I = B.I LEFT JOIN C X ON B.I = X.I "
        "WHERE EXISTS (SELECT * FROM C WHERE C.K = B.K)",
        "SELECT A.I, B.I FROM A LEFT JOIN B ON A.I = B.I LEFT JOIN C X ON B.I = X.I "
        "WHERE NOT EXISTS (SELECT * FROM C WHERE C.K = X.K)"}},
      {"CorrelatedSubqueryOverTwoTablesOfItsOwn",
       {"CREATE TABLE t (id INTEGER, g INTEGER)", "CREATE TABLE u (id INTEGER)",
        "INSERT INTO t VALUES (1, 1), (2, 2), (3, 3), (4, 4)", "INSERT INTO u VALUES (3)"},
       {// u.id is the nested query's own column, never the outer row's id.
        "SELECT x.id FROM t x WHERE EXISTS (SELECT * FROM t b, u WHERE u.id = x.id + 1)",
        "SELECT x.id FROM t x WHERE EXISTS (SELECT * FROM u, t b WHERE u.id = x.id AND b.id = 1)",
        "SELECT x.id FROM t x WHERE EXISTS (SELECT * FROM t b, u WHERE u.id = x.id AND b.id = x.g)",
        "SELECT x.id, (SELECT COUNT(*) FROM t b, u WHERE u.id = x.id) FROM t x"}},
      {"CountOverAJoinThatReadsNoColumn",
       kABC,
       {"SELECT COUNT(*) FROM A x, B y WHERE y.I = 5", "SELECT COUNT(*) FROM A x, B y",
        "SELECT COUNT(*) FROM A x JOIN B y ON x.I = y.I JOIN C z ON y.K = z.K"}},
      {"OneColumnInTwoJoinEqualities",
       kABC,
       {"SELECT A.I, A.K, B.I FROM A JOIN B ON A.I = B.K AND A.K = B.K",
        "SELECT A.I, A.K, B.I FROM A, B WHERE A.I = B.K AND A.K = B.K",
        "SELECT A.I, A.K, B.I FROM A LEFT JOIN B ON A.I = B.K AND A.K = B.K",
        "SELECT A.I, B.I FROM A JOIN B ON A.S = B.S AND A.S = B.S"}},
      {"DistinctWithAComputedItemOverThreeTables",
       {"CREATE TABLE T (I INTEGER, S VARCHAR(5))", "CREATE TABLE U (K INTEGER)",
        "INSERT INTO T VALUES (1, 'b'), (1, 'ba'), (2, 'c')", "INSERT INTO U VALUES (1), (2)"},
       {"SELECT DISTINCT A.S, B.S || 'y' FROM T A JOIN T B ON A.I = B.I JOIN U C ON B.I = C.K",
        "SELECT DISTINCT A.S FROM T A JOIN T B ON A.I = B.I JOIN U C ON B.I = C.K",
        "SELECT DISTINCT A.I + C.K FROM T A JOIN T B ON A.I = B.I JOIN U C ON B.I = C.K"}},
      {"HavingWithoutGroupByKeepsItsGroup",
       {"CREATE TABLE T (I INTEGER)", "INSERT INTO T VALUES (1), (2), (NULL)"},
       {"SELECT COUNT(*) FROM T HAVING COUNT(*) > 1", "SELECT COUNT(*) FROM T HAVING COUNT(*) > 5",
        "SELECT * FROM (SELECT COUNT(*) AS N FROM T HAVING COUNT(*) > 1) X",
        "SELECT COUNT(*) FROM T HAVING COUNT(I) = 2", "SELECT COUNT(I) FROM T HAVING COUNT(I) > 1",
        "SELECT COUNT(*), COUNT(*) FROM T"}},
      {"AliasedTableNameBindsToTheEnclosingQuery",
       {"CREATE TABLE t (id INTEGER, g INTEGER)", "INSERT INTO t VALUES " + Values(1, 200)},
       {"SELECT id FROM t WHERE NOT EXISTS (SELECT id FROM t b WHERE b.g = t.g AND b.id > t.id)",
        "DELETE FROM t WHERE NOT EXISTS (SELECT id FROM t b WHERE b.g = t.g AND b.id > t.id)",
        "SELECT id, g FROM t"}},
      {"AliasedTableNameReachesItsTableWhereNoEnclosingOneHasIt",
       {"CREATE TABLE t (id INTEGER, g INTEGER)", "CREATE TABLE u (id INTEGER)",
        "INSERT INTO t VALUES " + Values(1, 20), "INSERT INTO u VALUES (3), (7), (30)"},
       {// t is not in the outer query: t.id is the inner table's own column under its alias
        // (SQLite knows the table by its alias only).
        "SELECT id FROM u WHERE EXISTS (SELECT * FROM t b WHERE t.id = u.id) ||| "
        "SELECT id FROM u WHERE EXISTS (SELECT * FROM t b WHERE b.id = u.id)",
        "SELECT b.id FROM t b WHERE t.g = 3 ||| SELECT b.id FROM t b WHERE b.g = 3",
        // Both in one FROM: the unaliased table answers to its name, the other to its alias.
        "SELECT t.id, b.id FROM t JOIN t b ON t.id = b.g WHERE t.id < 4",
        "SELECT t.id, b.id FROM t, t b WHERE b.g = t.id AND b.id > 10",
        "SELECT t.id FROM t WHERE EXISTS (SELECT * FROM t b, u WHERE u.id = t.id AND b.id = t.g)"}},
      // SQLite's parser stops near depth 12; every level adds nothing to the answer, so depth 30
      // is compared with SQLite's depth 10 (and depth 10 with depth 10).
      {"NestedSubqueriesThirtyDeep",
       {"CREATE TABLE T (I INTEGER)", "INSERT INTO T VALUES (1), (2)"},
       {NestedIn(10), NestedIn(30) + " ||| " + NestedIn(10), NestedScalar(10),
        NestedScalar(30) + " ||| " + NestedScalar(10), NestedCorrelated(10),
        NestedCorrelated(30) + " ||| " + NestedCorrelated(10)}},
      // A nested query whose derived table reads the outer row is correlated, whichever of its
      // derived tables that is.
      {"CorrelatedDerivedTableBesideAnother",
       {"CREATE TABLE T (I INTEGER, K INTEGER)", "CREATE TABLE U (I INTEGER)", "INSERT INTO T VALUES (1, 1), (2, 2), (3, 3)",
        "INSERT INTO U VALUES (1), (3)"},
       {"SELECT I FROM T WHERE EXISTS (SELECT * FROM (SELECT I FROM U WHERE U.I = T.I) X, (SELECT I FROM U) Y)",
        "SELECT I FROM T WHERE EXISTS (SELECT * FROM (SELECT I FROM U) Y, (SELECT I FROM U WHERE U.I = T.I) X)"}},
      {"SetOperationsKeepBlobByteAndGuidColumns",
       {"CREATE TABLE T (I INTEGER, B BLOB, Y BYTES(4), G GUID)",
        "INSERT INTO T (I, B) VALUES (1, 'x'), (2, 'yy'), (2, 'yy')"},
       {"SELECT I, B, Y, G FROM T UNION ALL SELECT I, B, Y, G FROM T WHERE I = 1 ||| "
        "SELECT I, hex(B), Y, G FROM T UNION ALL SELECT I, hex(B), Y, G FROM T WHERE I = 1",
        "SELECT I, Y, G FROM T INTERSECT SELECT I, Y, G FROM T WHERE I = 1",
        "SELECT I, Y, G FROM T EXCEPT SELECT I, Y, G FROM T WHERE I = 1",
        "SELECT I, Y, G FROM T UNION SELECT I, Y, G FROM T WHERE I = 1"}},
      // An equality of WHERE between the two sides of an inner join that an outer join pads
      // with NULLs stays in WHERE: as the inner join's pair it removed rows before the padding,
      // and the padded row stood where WHERE removes it.
      {"WhereEqualityBelowAnOuterJoinStaysInWhere",
       {"CREATE TABLE T (I INTEGER, K INTEGER)", "CREATE TABLE U (K INTEGER)", "INSERT INTO T VALUES (1, 1)",
        "INSERT INTO U VALUES (5)"},
       {"SELECT A.I, B.I, C.K FROM T A JOIN T B ON A.I = B.I RIGHT JOIN U C ON A.I = C.K WHERE A.K = B.K",
        "SELECT A.I, B.I, C.K FROM T A JOIN T B ON A.I = B.I FULL JOIN U C ON A.I = C.K WHERE A.K = B.K",
        "SELECT A.I, B.I, C.K FROM U C LEFT JOIN (T A JOIN T B ON A.I = B.I) ON A.I = C.K WHERE A.K = B.K",
        "SELECT COUNT(*) FROM T A JOIN T B ON A.I = B.I RIGHT JOIN U C ON A.I = C.K WHERE A.K = B.K"}},
      {"WhereConditionsAroundOuterJoinsOfInnerJoins",
       {"CREATE TABLE T (I INTEGER, K INTEGER)", "CREATE TABLE U (K INTEGER)", "CREATE TABLE V (I INTEGER, K INTEGER)",
        "INSERT INTO T VALUES (1, 1), (2, 2), (3, NULL), (4, 5)", "INSERT INTO U VALUES (5), (1), (2), (7)",
        "INSERT INTO V VALUES (1, 2), (2, 2), (5, 1)"},
       {"SELECT A.I, B.I, C.K FROM T A JOIN V B ON A.I = B.I RIGHT JOIN U C ON A.K = C.K WHERE A.I = B.K",
        "SELECT A.I, B.I, C.K FROM T A JOIN T B ON A.I = B.I RIGHT JOIN U C ON A.I = C.K WHERE A.K = B.K AND C.K > 1",
        "SELECT A.I, B.I, C.K FROM U C LEFT JOIN (T A JOIN V B ON A.I = B.I) ON A.I = C.K WHERE A.K = B.K",
        // The join nested to the right without parentheses (SQLite needs them).
        "SELECT A.I, B.I, C.K FROM U C LEFT JOIN T A JOIN T B ON A.I = B.I ON A.I = C.K WHERE A.K = B.K ||| "
        "SELECT A.I, B.I, C.K FROM U C LEFT JOIN (T A JOIN T B ON A.I = B.I) ON A.I = C.K WHERE A.K = B.K",
        "SELECT A.I, B.I, C.K FROM (T A JOIN T B ON A.I = B.I) FULL JOIN (U C JOIN V D ON C.K = D.I) ON A.I = C.K "
        "WHERE A.K = B.K",
        "SELECT A.I, B.I, C.K FROM (T A JOIN T B ON A.I = B.I) FULL JOIN (U C JOIN V D ON C.K = D.I) ON A.I = C.K "
        "WHERE C.K = D.K",
        // Where no outer join pads them the equalities still join: on the kept side, above the
        // outer join, and in FROM lists.
        "SELECT A.I, B.I, C.K FROM T A JOIN V B ON A.I = B.I LEFT JOIN U C ON A.K = C.K WHERE A.K = B.K",
        "SELECT A.I, B.I, C.K FROM T A LEFT JOIN V B ON A.I = B.I JOIN U C ON B.K = C.K WHERE A.K = B.K",
        "SELECT A.I, B.I, C.K FROM T A LEFT JOIN V B ON A.I = B.I, U C WHERE B.K = C.K",
        "SELECT A.I, C.K, D.I FROM T A LEFT JOIN U C ON A.I = C.K LEFT JOIN V D ON C.K = D.I WHERE C.K = D.I",
        "SELECT A.I, B.I FROM T A FULL JOIN V B ON A.I = B.I WHERE A.K = 1 OR B.K = 1",
        "SELECT Q.I, C.K FROM U C LEFT JOIN (SELECT A.I, B.K FROM T A, T B WHERE A.I = B.I) Q ON Q.I = C.K "
        "WHERE Q.K = Q.I"}},
      // A correlated nested query in the WHERE of a derived table over one table: the derived
      // table's name no longer hides the table's own alias from it.
      {"CorrelatedQueryInTheWhereOfADerivedTable",
       {"CREATE TABLE T (I INTEGER, K INTEGER)", "CREATE TABLE U (K INTEGER)", "INSERT INTO T VALUES (1, 1), (2, NULL)",
        "INSERT INTO U VALUES (1), (2)"},
       {"SELECT Q.X FROM (SELECT A.I AS X FROM T A WHERE EXISTS (SELECT * FROM T E WHERE E.I = A.K)) Q",
        "SELECT Q.X FROM (SELECT A.I AS X FROM T A WHERE NOT EXISTS (SELECT * FROM T E WHERE E.I = A.K)) Q",
        "SELECT Q.X FROM (SELECT A.I AS X FROM T A WHERE A.I IN (SELECT E.K FROM T E WHERE E.I = A.K)) Q",
        "SELECT Q.X FROM (SELECT A.I AS X FROM T A WHERE (SELECT COUNT(*) FROM T E WHERE E.I = A.K) = 1) Q",
        "SELECT * FROM (SELECT * FROM T A WHERE EXISTS (SELECT * FROM T E WHERE E.I = A.K)) Q",
        "SELECT Q.I FROM (SELECT * FROM T WHERE EXISTS (SELECT * FROM T E WHERE E.I = T.K)) Q",
        "SELECT Q.X, U.K FROM U LEFT JOIN (SELECT A.I AS X FROM T A WHERE EXISTS (SELECT * FROM T E WHERE E.I = A.K)) Q "
        "ON Q.X = U.K",
        "SELECT R.X FROM (SELECT Q.X FROM (SELECT A.I AS X FROM T A WHERE EXISTS (SELECT * FROM T E WHERE E.I = A.K)) Q) R",
        "SELECT I FROM T WHERE I IN (SELECT Q.X FROM (SELECT A.I AS X FROM T A WHERE EXISTS "
        "(SELECT * FROM T E WHERE E.I = A.K)) Q)"}},
      // A nested query reads a column of any query around it, not only of the next one out;
      // the nearest query that has a column of that name owns it.
      {"NestedQueryNamesAQueryTwoOrMoreLevelsOut",
       {"CREATE TABLE T (I INTEGER, K INTEGER)", "CREATE TABLE U (K INTEGER, I INTEGER)", "CREATE TABLE V (X INTEGER)",
        "INSERT INTO T VALUES (1, 1), (2, NULL), (3, 2), (4, 9), (5, 2)",
        "INSERT INTO U VALUES (5, 1), (1, 3), (2, 2), (7, NULL)", "INSERT INTO V VALUES (1), (2), (3)"},
       {"SELECT I FROM T A WHERE EXISTS (SELECT * FROM T B WHERE B.K = A.K AND EXISTS "
        "(SELECT * FROM T C WHERE C.I = A.I + 1))",
        "SELECT I FROM T A WHERE NOT EXISTS (SELECT * FROM T B WHERE B.K = A.K AND B.I IN "
        "(SELECT C.I FROM T C WHERE C.I < A.I))",
        "SELECT I FROM T A WHERE A.I IN (SELECT B.K FROM T B WHERE EXISTS (SELECT * FROM U C WHERE C.K = A.I + B.I))",
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM T B WHERE B.I > A.I AND "
        "(SELECT COUNT(*) FROM T C WHERE C.K = A.K OR C.K = B.K) > 1)",
        "SELECT I, (SELECT COUNT(*) FROM T B WHERE EXISTS (SELECT * FROM U C WHERE C.K = A.I AND C.K > B.I)) FROM T A",
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM U B WHERE EXISTS (SELECT * FROM V C WHERE C.X = I))",
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM V B WHERE EXISTS (SELECT * FROM V C WHERE C.X = I))",
        "SELECT A.I FROM T A WHERE EXISTS (SELECT * FROM V B WHERE B.X = A.I AND EXISTS (SELECT * FROM V C WHERE "
        "C.X = B.X AND EXISTS (SELECT * FROM V D WHERE D.X = C.X AND D.X = A.K)))",
        "SELECT A.I, X.K FROM T A JOIN U X ON A.I = X.K WHERE EXISTS (SELECT * FROM T B WHERE EXISTS "
        "(SELECT * FROM T C WHERE C.I = X.K AND C.K = A.K))",
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM V B JOIN U D ON B.X = D.I WHERE EXISTS "
        "(SELECT * FROM T C WHERE C.I = A.I AND C.K = D.K))",
        "SELECT Q.X FROM (SELECT A.I AS X FROM T A WHERE EXISTS (SELECT * FROM T B WHERE EXISTS "
        "(SELECT * FROM T C WHERE C.I = A.K + B.I))) Q",
        "SELECT A.K, COUNT(*) FROM T A WHERE EXISTS (SELECT * FROM T B WHERE EXISTS "
        "(SELECT * FROM T C WHERE C.I = A.I + 1 AND C.K = B.K)) GROUP BY A.K",
        "DELETE FROM U WHERE EXISTS (SELECT * FROM T B WHERE EXISTS (SELECT * FROM T C WHERE C.I = U.K AND C.K = B.I))",
        "UPDATE T SET K = 0 WHERE EXISTS (SELECT * FROM U B WHERE EXISTS (SELECT * FROM U C WHERE C.K = T.I + B.K))",
        "SELECT I, K FROM T", "SELECT K, I FROM U"}},
      {"NestedQueryTwoLevelsDownBindsNamesAsTheQueriesAroundIt",
       {"CREATE TABLE T (I INTEGER, K INTEGER)", "CREATE TABLE t2 (id INTEGER, g INTEGER)", "CREATE TABLE u (id INTEGER)",
        "INSERT INTO T VALUES (1, 1), (2, NULL), (3, 2), (4, 9), (5, 2)",
        "INSERT INTO t2 VALUES (1, 1), (2, 1), (3, 2), (4, 2), (5, 3)", "INSERT INTO u VALUES (3), (4)"},
       {// t2 is known by its alias b inside: t2.g is the outermost query's column.
        "SELECT id FROM t2 WHERE EXISTS (SELECT * FROM u WHERE EXISTS "
        "(SELECT * FROM t2 b WHERE b.g = t2.g AND b.id = u.id))",
        "SELECT id FROM t2 WHERE EXISTS (SELECT * FROM u WHERE NOT EXISTS "
        "(SELECT * FROM t2 b WHERE b.g = t2.g AND b.id > t2.id AND b.id <> u.id))",
        // An alias of a query in between hides the same alias further out.
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM T B WHERE EXISTS (SELECT * FROM T A WHERE A.I = B.K))",
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM T B WHERE B.I = A.I AND EXISTS "
        "(SELECT * FROM T B WHERE B.I = A.K))",
        // Derived tables inside the nested queries read the queries around them.
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM (SELECT * FROM T B WHERE B.K = A.K AND B.I > A.I) Q)",
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM u B WHERE EXISTS "
        "(SELECT * FROM (SELECT * FROM T C WHERE C.K = A.K AND C.I = B.id) Q))"}},
      // A condition of a nested query that the nested query evaluates at an operator (a join,
      // a derived table, a grouping's HAVING) reads the outer record under test, not the one
      // the outer table read last.
      {"CorrelatedConditionAtAnOperatorReadsTheOuterRecordUnderTest",
       {"CREATE TABLE T (I INTEGER, K INTEGER)", "INSERT INTO T VALUES (1, 1), (2, NULL), (3, 2), (4, 9), (5, 2)"},
       {"SELECT I FROM T A WHERE EXISTS (SELECT * FROM T B, T C WHERE B.I = C.I AND B.K + C.K = A.I)",
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM T B LEFT JOIN T C ON B.I = C.K WHERE C.I = A.I)",
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM (SELECT I + 1 AS X FROM T) B WHERE B.X = A.I)",
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM (SELECT I + 1 AS X FROM T) B WHERE B.X = A.I + A.K)",
        "SELECT I FROM T A WHERE EXISTS (SELECT B.K FROM T B GROUP BY B.K HAVING COUNT(*) > A.I - 3)",
        "SELECT I FROM T A WHERE EXISTS (SELECT B.K FROM T B GROUP BY B.K HAVING COUNT(*) = A.I)",
        "SELECT I FROM T A WHERE EXISTS (SELECT B.K FROM T B GROUP BY B.K HAVING MAX(B.I) = A.I)",
        "SELECT I, (SELECT COUNT(*) FROM T B, T C WHERE B.I = C.I AND B.K + C.K = A.I) FROM T A",
        // HAVING reads an outer column that the outer query does not show.
        "SELECT A.I FROM T A LEFT JOIN T C ON A.I = C.K WHERE NOT EXISTS "
        "(SELECT B.K FROM T B GROUP BY B.K HAVING COUNT(*) = A.K - 1)",
        "SELECT A.I FROM T A, T C WHERE A.I = C.I AND EXISTS "
        "(SELECT B.K FROM T B WHERE B.I >= C.I GROUP BY B.K HAVING COUNT(*) = A.K - 1)"}},
      // The select list of a nested query reads columns of the queries around it, from the
      // outer record under test: where the outer query tests its rows in its cursor (a table's
      // record filter), at an operator, and two levels out.
      {"NestedSelectListReadsTheOuterRecordUnderTest",
       {"CREATE TABLE T (I INTEGER, K INTEGER)", "CREATE TABLE P (I INTEGER, K INTEGER)",
        "INSERT INTO T VALUES (1, 1), (2, NULL), (3, 2), (4, 9), (5, 2)", "INSERT INTO P VALUES (1, 7), (2, 8), (9, 3)"},
       {"SELECT I, (SELECT A.K + E.I FROM T E WHERE E.I = A.I) FROM T A",
        "SELECT I, (SELECT A.K FROM P E WHERE E.I = 1) FROM T A",
        "SELECT I, (SELECT MAX(A.K + E.I) FROM P E) FROM T A",
        "SELECT I FROM T A WHERE 1 IN (SELECT (SELECT COUNT(*) FROM T C WHERE C.I = A.K) FROM T B)",
        "SELECT I FROM T A WHERE 0 IN (SELECT (SELECT COUNT(*) FROM T C WHERE C.I = A.K + B.I) FROM T B)",
        "SELECT I FROM T A WHERE 10 IN (SELECT A.K + E.K FROM P E)",
        "SELECT I FROM T A WHERE A.I IN (SELECT A.K + 1 FROM P E WHERE E.I = A.I)",
        "SELECT I FROM T A WHERE K = (SELECT A.I - 1 FROM P E WHERE E.I = 1)",
        "SELECT I FROM T A WHERE EXISTS (SELECT A.K FROM P E WHERE E.I = A.I)",
        "SELECT A.I, (SELECT B.K - E.K FROM P E WHERE E.I = A.I) FROM T A JOIN T B ON A.I = B.I",
        "SELECT A.I FROM T A, P B WHERE A.I = B.I AND 8 IN (SELECT A.K + B.K - E.I + 1 FROM P E)",
        "SELECT I, (SELECT A.K FROM P E WHERE E.I = A.I) FROM T A UNION ALL SELECT I, K FROM P",
        "SELECT S.X FROM (SELECT (SELECT A.K FROM P E WHERE E.I = A.I) AS X FROM T A) S",
        "SELECT I FROM T A WHERE EXISTS (SELECT * FROM P B WHERE B.I IN (SELECT A.K + C.I FROM P C))",
        "SELECT I, (SELECT A.K + COUNT(*) FROM P E WHERE E.I = 1 GROUP BY E.I) FROM T A",
        "SELECT I FROM T A WHERE 2 IN (SELECT COUNT(*) + A.I FROM P E GROUP BY E.K)",
        "UPDATE P SET K = (SELECT MAX(P.K + T.I) FROM T) WHERE I > 1", "SELECT * FROM P"}},
      {"CeilAndFloorWithinTheIntegerRange",
       {"CREATE TABLE T (D DOUBLE)", "INSERT INTO T VALUES (2.5), (-2.5), (2147483646.5), (-2147483647.5)"},
       {"SELECT CEIL(D), FLOOR(D) FROM T"}},
  });
  return cases;
}

class SqliteFaults : public testing::CaseOnStoreTest {};

TEST_P(SqliteFaults, AgreeWithSqlite) {
  const FaultCase& c = OpenCase(Cases());
  ExpectAgreement(c.Setup, c.Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, SqliteFaults, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// ---- The stores side by side ------------------------------------------------------------------

// The same statements on a multi-user file, a single-user file and MEMORY at once, in the
// engine's words only: each store answers what the others answer (rows changed, rows selected,
// or the error), with no reference from outside.
class StoresAlike : public testing::DifferentialStoreTest {
 protected:
  void SetUp() override {
    DifferentialStoreTest::SetUp();
    for (const Store s : testing::kFileStores) {
      const std::string file = dir.File(testing::StoreName(s) + ".odb");
      CreateFile(file);
      files.push_back(NewDatabase(testing::StoreName(s), file));
      files.back()->SetMultiUser(s == Store::MultiUserFile);
      files.back()->Open();
    }
  }
  void TearDown() override {
    files.clear();
    DifferentialStoreTest::TearDown();
  }
  std::string Answer(Store S, const std::string& Sql) {
    name = S == Store::Memory ? "MEMORY" : testing::StoreName(S);
    try {
      int32_t changed = -1;
      const testing::Rows rows = Ours(Sql, &changed);
      return testing::ReturnsRows(Sql) ? testing::RowsText(testing::Sorted(rows))
                                       : "changed " + std::to_string(changed);
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  }
  // Runs every line (the engine's words) on the three stores; the answers must be equal.
  void ExpectAlike(const std::vector<std::string>& Lines) {
    for (const std::string& line : Lines) {
      const std::string sql = testing::Spell(line).Ours;
      const std::string single = Answer(Store::SingleUserFile, sql);
      EXPECT_EQ(Answer(Store::MultiUserFile, sql), single) << sql;
      EXPECT_EQ(Answer(Store::Memory, sql), single) << sql;
    }
  }

  std::vector<std::unique_ptr<TORVDatabase>> files;
};

// The UPDATEs whose subquery reads a column they set, where SQLite's own UPDATE answers
// otherwise (it reads rows it has changed already): the single-user file is the reference
// there, as the stores' answers are one another's (SqliteFaults compares each with the rows
// SQLite selects before it changes them).
TEST_F(StoresAlike, UpdatesWhoseWhereReadsWhatTheySet) {
  const FaultCase c = SelfReadCase("UpdatesWhoseWhereReadsWhatTheySet", false, nullptr, true);
  ExpectAlike(c.Setup);
  ExpectAlike(c.Checks);
}

// ---- What the engine answers otherwise on purpose ----------------------------------------------

class SqlRefusals : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  int32_t CodeOf(const std::string& Sql, std::string* Message = nullptr) {
    try {
      Ours(Sql);
    } catch (const EORVException& e) {
      if (Message) *Message = e.what();
      return e.NativeError();
    }
    return 0;
  }
};

TEST_P(SqlRefusals, ComparingSetOperationsNameTheBlobColumnTheyCannotOrder) {
  OpenStore(GetParam());
  Both("CREATE TABLE T (I INTEGER, B BLOB)");
  Both("INSERT INTO T VALUES (1, 'x')");
  for (const char* op : {"UNION", "INTERSECT", "EXCEPT", "INTERSECT ALL", "EXCEPT ALL"}) {
    std::string message;
    EXPECT_EQ(CodeOf(std::string("SELECT I, B FROM T ") + op + " SELECT I, B FROM T", &message), 20295) << op;
    EXPECT_NE(message.find("'B'"), std::string::npos) << message;
  }
}

TEST_P(SqlRefusals, TransactionsRollBackAsInSqliteOnBothStores) {
  OpenStore(GetParam());
  Both("CREATE TABLE T (I INTEGER)");
  Both("INSERT INTO T VALUES (1)");
  for (const char* line : {"START TRANSACTION ||| BEGIN", "INSERT INTO T VALUES (2)", "DELETE FROM T WHERE I = 1",
                           "ROLLBACK", "SELECT I FROM T", "START TRANSACTION ||| BEGIN", "UPDATE T SET I = 5",
                           "COMMIT", "SELECT I FROM T"}) {
    const testing::Spelling sql = testing::Spell(line);
    const std::string problem = Compare(sql);
    EXPECT_TRUE(problem.empty()) << sql.Ours << "\n" << problem;
  }
  EXPECT_EQ(testing::RowsText(Ours("SELECT I FROM T")), "5\n");
  // No transaction runs now: a ROLLBACK says so instead of reporting success.
  EXPECT_EQ(CodeOf("ROLLBACK"), 20229);
  EXPECT_EQ(CodeOf("COMMIT"), 20229);
}

TEST_P(SqlRefusals, ErrorsNameTheirPlaceAndNumber) {
  OpenStore(GetParam());
  Both("CREATE TABLE T (D DOUBLE)");
  Both("INSERT INTO T VALUES (3000000000.5)");
  struct Case {
    std::string Sql;
    int32_t Code;
    std::string Text;
  };
  const std::vector<Case> cases = {
      {"DROP INDEX", 30278, "line 1, column 6"},
      {"DROP  INDEX ix", 30498, "'ix' found at line 1, column 13"},
      {"DROP INDEX\n   ix2", 30498, "'ix2' found at line 2, column 4"},
      {"SELECT CEIL(D) FROM T", 30624, "'CEIL'"},
      {"SELECT FLOOR(-D) FROM T", 30624, "'FLOOR'"},
      {"SELECT ROUND(D * 2) FROM T", 30624, "'ROUND'"},
  };
  for (const Case& c : cases) {
    std::string message;
    EXPECT_EQ(CodeOf(c.Sql, &message), c.Code) << c.Sql;
    EXPECT_NE(message.find(c.Text), std::string::npos) << c.Sql << ": " << message;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SqlRefusals, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv
