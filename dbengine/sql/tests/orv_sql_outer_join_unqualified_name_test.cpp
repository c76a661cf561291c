// An unqualified name that several FROM items have binds to the first of them, also where an
// outer join joins them: WHERE, HAVING, GROUP BY, the ON of a later join, a nested query reading
// the row of the query around, and the WHERE of UPDATE and DELETE. Over an outer join the name
// was counted once for each input, so it named no column there: SELECT y.K FROM B LEFT JOIN C y
// ON y.I = B.K WHERE I = 4 was refused with 30144 "Search condition is not applicable" (RIGHT
// and FULL JOIN alike), and GROUP BY I over any join grouped by every column named I. A
// condition tried at a later item alone (an OR with a column of it, a nested query there) read
// that item's column: WHERE I = 3 OR y.S = 'zz' compared y.I. SQLite refuses the name as
// ambiguous and is asked with it qualified by the first item. Each case runs on a database file
// opened multi-user and single-user and on MEMORY tables, compared as multisets; each leaves
// what it saw in test-output/sql/outer_join_unqualified_name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/agreement_report.h"

namespace orv::outer_join_unqualified_name_test {

using NameCase = testing::AgreementCase;

const std::vector<std::string>& kSetup = testing::kThreeTablesIKS;

const std::vector<NameCase>& Cases() {
  static const std::vector<NameCase> cases = {
      {"WhereOverOuterJoins",
       {"SELECT y.K FROM B LEFT JOIN C y ON y.I = B.K WHERE I = 4 ||| "
        "SELECT y.K FROM B LEFT JOIN C y ON y.I = B.K WHERE B.I = 4",
        "SELECT y.K FROM B RIGHT JOIN C y ON y.I = B.K WHERE I = 4 ||| "
        "SELECT y.K FROM B RIGHT JOIN C y ON y.I = B.K WHERE B.I = 4",
        "SELECT y.K, y.I FROM B FULL JOIN C y ON y.I = B.K WHERE I IS NULL ||| "
        "SELECT y.K, y.I FROM B FULL JOIN C y ON y.I = B.K WHERE B.I IS NULL",
        "SELECT B.S, y.S FROM B LEFT JOIN C y ON y.I = B.K WHERE S > 'a' AND I < 4 ||| "
        "SELECT B.S, y.S FROM B LEFT JOIN C y ON y.I = B.K WHERE B.S > 'a' AND B.I < 4",
        "SELECT y.K FROM C y LEFT JOIN B ON y.I = B.K WHERE I = 4 ||| "
        "SELECT y.K FROM C y LEFT JOIN B ON y.I = B.K WHERE y.I = 4",
        // The first of three items, two of them joined after a comma.
        "SELECT A.K, y.K FROM A, B LEFT JOIN C y ON y.I = B.K WHERE I = 2 ||| "
        "SELECT A.K, y.K FROM A, B LEFT JOIN C y ON y.I = B.K WHERE A.I = 2",
        "SELECT y.K FROM B LEFT JOIN C y ON y.I = B.K LEFT JOIN A z ON z.K = y.K WHERE I + 0 = 1 ||| "
        "SELECT y.K FROM B LEFT JOIN C y ON y.I = B.K LEFT JOIN A z ON z.K = y.K WHERE B.I + 0 = 1"}},
      {"ConditionAtALaterItem",
       {"SELECT y.K, B.I, y.I FROM B JOIN C y ON y.I = B.K WHERE I = 3 OR y.S = 'zz' ||| "
        "SELECT y.K, B.I, y.I FROM B JOIN C y ON y.I = B.K WHERE B.I = 3 OR y.S = 'zz'",
        "SELECT B.K, y.K FROM B, C y WHERE y.I = B.K AND (I = 3 OR y.S = 'zz') ||| "
        "SELECT B.K, y.K FROM B, C y WHERE y.I = B.K AND (B.I = 3 OR y.S = 'zz')",
        "SELECT B.K, y.K FROM B LEFT JOIN C y ON y.I = B.K, A z WHERE z.K = I + 1 ||| "
        "SELECT B.K, y.K FROM B LEFT JOIN C y ON y.I = B.K, A z WHERE z.K = B.I + 1"}},
      {"OnOfALaterJoin",
       {"SELECT y.K, B.I, y.I FROM B LEFT JOIN C y ON y.I = B.K JOIN A z ON z.K = I + 0 ||| "
        "SELECT y.K, B.I, y.I FROM B LEFT JOIN C y ON y.I = B.K JOIN A z ON z.K = B.I + 0",
        "SELECT y.K, z.I FROM B LEFT JOIN C y ON y.I = B.K LEFT JOIN A z ON z.K = I + 0 AND S IS NULL ||| "
        "SELECT y.K, z.I FROM B LEFT JOIN C y ON y.I = B.K LEFT JOIN A z ON z.K = B.I + 0 AND B.S IS NULL",
        "SELECT y.K, z.I FROM B FULL JOIN C y ON y.I = B.K JOIN A z ON z.I < I ||| "
        "SELECT y.K, z.I FROM B FULL JOIN C y ON y.I = B.K JOIN A z ON z.I < B.I"}},
      {"GroupByAndHaving",
       {"SELECT I, COUNT(*) FROM B LEFT JOIN C y ON y.I = B.K GROUP BY I ||| "
        "SELECT B.I, COUNT(*) FROM B LEFT JOIN C y ON y.I = B.K GROUP BY B.I",
        "SELECT I, COUNT(*) FROM B JOIN C y ON y.I = B.K GROUP BY I ||| "
        "SELECT B.I, COUNT(*) FROM B JOIN C y ON y.I = B.K GROUP BY B.I",
        "SELECT I, COUNT(*) FROM B, C y WHERE y.I = B.K GROUP BY I ||| "
        "SELECT B.I, COUNT(*) FROM B, C y WHERE y.I = B.K GROUP BY B.I",
        "SELECT B.K, COUNT(y.K) FROM B LEFT JOIN C y ON y.I = B.K GROUP BY B.K HAVING MAX(I) > 1 ||| "
        "SELECT B.K, COUNT(y.K) FROM B LEFT JOIN C y ON y.I = B.K GROUP BY B.K HAVING MAX(B.I) > 1",
        "SELECT COUNT(*) FROM B RIGHT JOIN C y ON y.I = B.K GROUP BY y.K HAVING COUNT(I) > 0 ||| "
        "SELECT COUNT(*) FROM B RIGHT JOIN C y ON y.I = B.K GROUP BY y.K HAVING COUNT(B.I) > 0",
        "SELECT I, SUM(y.K) FROM B FULL JOIN C y ON y.I = B.K WHERE S IS NOT NULL GROUP BY I HAVING I > 1 ||| "
        "SELECT B.I, SUM(y.K) FROM B FULL JOIN C y ON y.I = B.K WHERE B.S IS NOT NULL GROUP BY B.I HAVING B.I > 1"}},
      {"NestedQueries",
       // A nested query reads the row of the query around.
       {"SELECT B.I, y.I FROM B LEFT JOIN C y ON y.I = B.K WHERE EXISTS "
        "(SELECT 1 FROM (SELECT A.K AS Q FROM A) d WHERE d.Q = I + 0) ||| "
        "SELECT B.I, y.I FROM B LEFT JOIN C y ON y.I = B.K WHERE EXISTS "
        "(SELECT 1 FROM (SELECT A.K AS Q FROM A) d WHERE d.Q = B.I + 0)",
        "SELECT B.I, y.I FROM B JOIN C y ON y.I = B.K WHERE y.S = 'zz' OR EXISTS "
        "(SELECT 1 FROM (SELECT A.K AS Q FROM A) d WHERE d.Q = I + 0) ||| "
        "SELECT B.I, y.I FROM B JOIN C y ON y.I = B.K WHERE y.S = 'zz' OR EXISTS "
        "(SELECT 1 FROM (SELECT A.K AS Q FROM A) d WHERE d.Q = B.I + 0)",
        "SELECT B.K, (SELECT COUNT(*) FROM (SELECT A.K AS Q FROM A) d WHERE d.Q = I) FROM B RIGHT JOIN C y "
        "ON y.I = B.K ||| "
        "SELECT B.K, (SELECT COUNT(*) FROM (SELECT A.K AS Q FROM A) d WHERE d.Q = B.I) FROM B RIGHT JOIN C y "
        "ON y.I = B.K",
        // A nested query's own outer join binds the name to its own first item.
        "SELECT A.K FROM A WHERE A.K IN (SELECT y.K FROM B LEFT JOIN C y ON y.I = B.K WHERE I = 4) ||| "
        "SELECT A.K FROM A WHERE A.K IN (SELECT y.K FROM B LEFT JOIN C y ON y.I = B.K WHERE B.I = 4)",
        "SELECT A.I, (SELECT MAX(y.K) FROM B FULL JOIN C y ON y.I = B.K WHERE I < A.K) FROM A ||| "
        "SELECT A.I, (SELECT MAX(y.K) FROM B FULL JOIN C y ON y.I = B.K WHERE B.I < A.K) FROM A"}},
      {"ChangedRows",
       {"DELETE FROM A WHERE A.K IN (SELECT y.K FROM B LEFT JOIN C y ON y.I = B.K WHERE I = 4) ||| "
        "DELETE FROM A WHERE A.K IN (SELECT y.K FROM B LEFT JOIN C y ON y.I = B.K WHERE B.I = 4)",
        "SELECT * FROM A",
        "UPDATE C SET S = 'z' WHERE EXISTS (SELECT 1 FROM B RIGHT JOIN A x ON x.I = B.K WHERE I = C.I) ||| "
        "UPDATE C SET S = 'z' WHERE EXISTS (SELECT 1 FROM B RIGHT JOIN A x ON x.I = B.K WHERE B.I = C.I)",
        "SELECT * FROM C",
        // Grouped by the first item's column, not by every column of the name.
        "DELETE FROM A WHERE A.I IN (SELECT I FROM B LEFT JOIN C y ON y.I = B.K GROUP BY I HAVING COUNT(*) = 2) ||| "
        "DELETE FROM A WHERE A.I IN (SELECT B.I FROM B LEFT JOIN C y ON y.I = B.K GROUP BY B.I HAVING COUNT(*) = 2)",
        "SELECT * FROM A",
        "UPDATE C SET K = 7 WHERE C.I IN (SELECT I FROM B JOIN C y ON y.I = B.K GROUP BY I HAVING COUNT(*) = 2) ||| "
        "UPDATE C SET K = 7 WHERE C.I IN (SELECT B.I FROM B JOIN C y ON y.I = B.K GROUP BY B.I HAVING COUNT(*) = 2)",
        "SELECT * FROM C"}},
  };
  return cases;
}

class OuterJoinUnqualifiedName : public testing::ReportedCaseOnStoreTest {};

TEST_P(OuterJoinUnqualifiedName, AgreesWithSqlite) {
  const NameCase& c = OpenCase(Cases());
  ExpectAgreementReported("outer_join_unqualified_name", c.Name, kSetup, c.Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, OuterJoinUnqualifiedName, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::outer_join_unqualified_name_test
