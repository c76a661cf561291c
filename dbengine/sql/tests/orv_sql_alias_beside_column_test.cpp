// A select-list alias stands in for a name only where no table the name can reach has it: a
// qualified name that names a column of a table of the query, or of a query around it, is that
// column, in WHERE, ON and HAVING alike, in nested queries, derived tables and the WHERE of DELETE
// and UPDATE. An unqualified name is the column where the query's own tables have it, and the
// alias before a column of a query around (so SQLite resolves it). Each case runs on a database
// file opened multi-user and single-user and on MEMORY tables against SQLite, compared as
// multisets; a DELETE or UPDATE compares the rows it changed and then the rows left.
// HAVING replaced every alias whatever the tables had, and a nested query replaced a qualified
// name of a query around: SELECT b.S AS K FROM B b GROUP BY b.S HAVING MAX(b.K) = 1 kept no row
// (it read MAX(b.S)), SUM DISTINCT (c.I) beside c.S AS I was refused with 30132 "Not numeric
// argument", and c.I >= d.N beside d.M AS N inside a nested query compared c.I with d.M.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::alias_beside_column_test {

using testing::Store;

using AliasCase = testing::AgreementCaseWithSetup;

const std::vector<std::string> kTables = {
    "CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(10))",
    "CREATE TABLE B (I INTEGER, K INTEGER, S VARCHAR(10))",
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(10))",
    "CREATE TABLE E (X INTEGER, Y INTEGER)",
};

std::vector<std::string> With(std::vector<std::string> Rows) {
  std::vector<std::string> setup = kTables;
  setup.insert(setup.end(), Rows.begin(), Rows.end());
  return setup;
}

// Rows for the families: groups of one and of several rows, NULLs, repeated values.
const std::vector<std::string> kRows = {
    "INSERT INTO A VALUES (NULL, 3, 'ca'), (2, 4, 'ab'), (2, 4, 'ab'), (5, 1, NULL), (3, NULL, 'ca')",
    "INSERT INTO B VALUES (4, 1, NULL), (1, 1, 'a'), (2, 3, 'a'), (2, NULL, 'b')",
    "INSERT INTO C VALUES (1, 1, 'ab'), (1, 2, 'ab'), (5, 1, 'a'), (3, 4, 'ca')",
    "INSERT INTO E VALUES (5, 6), (3, NULL)",
};

const std::vector<AliasCase>& Cases() {
  static const std::vector<AliasCase> cases = {
      {"HavingAsFiled",
       With({"INSERT INTO A VALUES (NULL, 3, 'ca')", "INSERT INTO B VALUES (4, 1, NULL)",
             "INSERT INTO C VALUES (1, 1, 'ab')"}),
       {"SELECT b.S AS K FROM B b GROUP BY b.S HAVING MAX(b.K) = 1",
        "SELECT a.S AS I FROM A a GROUP BY a.S HAVING MIN(a.I) <> 3",
        "SELECT c.S AS I FROM C c GROUP BY c.S HAVING SUM DISTINCT (c.I) = 1 ||| "
        "SELECT c.S AS I FROM C c GROUP BY c.S HAVING SUM(DISTINCT c.I) = 1",
        "SELECT c.S AS I FROM C c GROUP BY c.S HAVING AVG DISTINCT (c.I) = 1 ||| "
        "SELECT c.S AS I FROM C c GROUP BY c.S HAVING AVG(DISTINCT c.I) = 1",
        "SELECT d.B AS A FROM (SELECT 2 AS A, 3 AS B FROM C c) d GROUP BY d.B HAVING SUM(d.A) = 2"}},
      {"HavingAggregates",
       With(kRows),
       {"SELECT b.S AS K, COUNT(*) FROM B b GROUP BY b.S HAVING MAX(b.K) = 1",
        "SELECT b.S AS K FROM B b GROUP BY b.S HAVING MIN(b.K) > 0",
        "SELECT b.S AS K FROM B b GROUP BY b.S HAVING SUM(b.K) >= 2",
        "SELECT b.S AS K FROM B b GROUP BY b.S HAVING COUNT(b.K) = 2",
        "SELECT b.S AS K FROM B b GROUP BY b.S HAVING AVG(b.K) < 2",
        "SELECT a.S AS I, COUNT(*) FROM A a GROUP BY a.S HAVING SUM DISTINCT (a.I) = 2 ||| "
        "SELECT a.S AS I, COUNT(*) FROM A a GROUP BY a.S HAVING SUM(DISTINCT a.I) = 2",
        "SELECT a.S AS I FROM A a GROUP BY a.S HAVING AVG DISTINCT (a.I) = 2 ||| "
        "SELECT a.S AS I FROM A a GROUP BY a.S HAVING AVG(DISTINCT a.I) = 2",
        "SELECT a.S AS I FROM A a GROUP BY a.S HAVING COUNT DISTINCT (a.I) = 1 ||| "
        "SELECT a.S AS I FROM A a GROUP BY a.S HAVING COUNT(DISTINCT a.I) = 1",
        "SELECT a.S AS K FROM A a GROUP BY a.S HAVING MAX(a.K) - MIN(a.K) = 0 AND MAX(a.I) > 1",
        // Unqualified: the table's column before the alias.
        "SELECT S AS K FROM B GROUP BY S HAVING MAX(K) = 1",
        "SELECT S AS I FROM A GROUP BY S HAVING SUM(I) > 3",
        // A grouped column beside an alias of its name.
        "SELECT S AS K FROM B GROUP BY S, K HAVING K = 3",
        "SELECT b.S AS K, COUNT(*) FROM B b GROUP BY b.S, b.K HAVING b.K = 3 OR b.K IS NULL",
        // A name no table has stays the alias: the column it names.
        "SELECT b.K AS Z, COUNT(*) FROM B b GROUP BY b.K HAVING b.Z > 0 ||| "
        "SELECT b.K AS Z, COUNT(*) FROM B b GROUP BY b.K HAVING b.K > 0",
        "SELECT K AS Z, COUNT(*) FROM B GROUP BY K HAVING Z > 0",
        "SELECT b.S AS Z, b.K AS I FROM B b GROUP BY b.S, b.K HAVING b.Z IS NULL OR MIN(b.I) > 1 ||| "
        "SELECT b.S AS Z, b.K AS I FROM B b GROUP BY b.S, b.K HAVING b.S IS NULL OR MIN(b.I) > 1"}},
      {"DerivedTables",
       With(kRows),
       {"SELECT d.B AS A FROM (SELECT c.I AS A, c.K AS B FROM C c) d GROUP BY d.B HAVING SUM(d.A) = 2",
        "SELECT d.B AS A, COUNT(*) FROM (SELECT c.I AS A, c.K AS B FROM C c) d GROUP BY d.B HAVING MAX(d.A) > 1",
        "SELECT d.B AS A FROM (SELECT c.I AS A, c.K AS B FROM C c) d WHERE d.A = 1",
        "SELECT d.B AS A FROM (SELECT c.I AS A, c.K AS B FROM C c) d JOIN B b ON d.A = b.I",
        // The alias inside the derived table beside its own table's column.
        "SELECT * FROM (SELECT c.S AS I FROM C c GROUP BY c.S HAVING MIN(c.I) = 1) d",
        "SELECT d.I FROM (SELECT c.S AS I, c.K FROM C c WHERE c.I = 1) d WHERE d.K > 1"}},
      {"NestedQueryAsFiled",
       With({"INSERT INTO B VALUES (4, 1, 'a')", "INSERT INTO C VALUES (5, 1, 'a')"}),
       {"SELECT d.N, (SELECT COUNT(*) FROM (SELECT c.S AS C0, d.M AS N FROM C c WHERE c.I >= d.N) e) "
        "FROM (SELECT x.S AS M, 0 AS N FROM B x) d"}},
      {"NestedQueries",
       With(kRows),
       {// WHERE of a nested query naming the outer column an inner alias names.
        "SELECT A.I, A.K FROM A WHERE EXISTS (SELECT A.S AS K FROM C c WHERE c.I >= A.K)",
        "SELECT A.I, A.K FROM A WHERE NOT EXISTS (SELECT A.S AS K FROM C c WHERE c.I >= A.K)",
        "SELECT A.I, A.K FROM A WHERE A.I IN (SELECT c.I AS K FROM C c WHERE c.K < A.K)",
        "SELECT y.I, y.K FROM A y WHERE EXISTS (SELECT y.S AS K, c.S FROM C c WHERE c.K = y.K)",
        // Select lists: the inner item shows the outer column beside one aliased to its name.
        "SELECT A.I, (SELECT MAX(e.N) FROM (SELECT A.S AS K, A.K AS N FROM C c WHERE c.I < A.K) e) FROM A",
        "SELECT A.K, (SELECT COUNT(*) FROM C c WHERE c.I <= A.K AND EXISTS "
        "(SELECT A.I AS K FROM B b WHERE b.K = A.K)) FROM A",
        // Two levels out.
        "SELECT A.I, A.K FROM A WHERE EXISTS (SELECT * FROM B b WHERE EXISTS "
        "(SELECT A.S AS K, b.S AS I FROM C c WHERE c.I >= A.K AND c.K <= b.I))",
        // ON of a nested query.
        "SELECT A.I, A.K FROM A WHERE EXISTS (SELECT A.S AS K FROM B b JOIN C c ON b.I = c.I AND c.K <= A.K)",
        "SELECT A.I, A.K FROM A WHERE EXISTS (SELECT A.S AS K FROM B b LEFT JOIN C c ON b.I = c.I AND c.K < A.K "
        "WHERE c.I IS NOT NULL)",
        // HAVING of a nested query.
        "SELECT A.I, A.K FROM A WHERE EXISTS (SELECT c.S AS K FROM C c GROUP BY c.S HAVING MAX(c.K) = A.K)",
        // Unqualified: the inner alias before the outer column.
        "SELECT A.I FROM A WHERE EXISTS (SELECT e.X AS K FROM E e WHERE K = 5)",
        "SELECT A.I FROM A WHERE EXISTS (SELECT e.X AS K FROM E e WHERE K = 3)"}},
      {"ChangedRows",
       With(kRows),
       {"DELETE FROM A WHERE EXISTS (SELECT A.S AS K FROM C c WHERE c.I >= A.K)",
        "SELECT * FROM A",
        "UPDATE B SET K = K + 10 WHERE EXISTS (SELECT B.S AS I FROM C c WHERE c.I = B.I)",
        "SELECT * FROM B",
        // The value reads the changed row's K, which it does not change.
        "UPDATE C SET I = (SELECT COUNT(*) FROM (SELECT b.S AS C0, C.S AS K FROM B b WHERE b.I >= C.K) e) "
        "WHERE C.I > 0",
        "SELECT * FROM C"}},
  };
  return cases;
}

class AliasBesideColumn : public testing::CaseOnStoreTest {};

TEST_P(AliasBesideColumn, AgreesWithSqlite) {
  const AliasCase& c = OpenCase(Cases());
  ExpectAgreement(c.Setup, c.Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, AliasBesideColumn, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::alias_beside_column_test
