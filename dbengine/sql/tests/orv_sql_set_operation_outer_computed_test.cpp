// A set operation (UNION, UNION ALL, INTERSECT, EXCEPT) inside a nested query that names a column
// of the query around it, where that column is computed by a correlated scalar subquery of a
// derived table (d.N in FROM (SELECT (SELECT b.I FROM C b WHERE b.I = a.K) AS N FROM C a) d), in
// WHERE, ON, HAVING, a select list, IN and the WHERE of UPDATE and DELETE. Each case runs on a
// database file opened multi-user and single-user and on MEMORY tables against SQLite, compared
// as multisets; an UPDATE or DELETE compares the rows it changed and then the rows left.
// A set operation runs its inputs as it is built, to learn their columns; built while the query
// around was planned (to learn where the nested query's condition applies), it read d.N over no
// row, computing N by a nested query that could not find a.K then, and the statement was refused
// with the clause's "not applicable" code: 30144 from WHERE, 20270 from ON, 20244 from HAVING
// (found by a random differential against SQLite). Without the set operation, or with N a plain
// column, it answered.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::set_operation_outer_computed_test {

using testing::Store;

using SetCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(5))",
    "CREATE TABLE E (I INTEGER, K INTEGER)",
    "INSERT INTO C VALUES (1, 1, 'a'), (2, 3, 'b'), (3, NULL, NULL), (4, 2, 'a')",
    "INSERT INTO E VALUES (1, 0), (2, 0), (3, 0), (5, 0)",
};

// The derived table d: N is 1, 3, NULL and 2, each computed by a correlated scalar subquery.
const std::string kD = "(SELECT (SELECT b.I FROM C b WHERE b.I = a.K) AS N FROM C a) d";
const std::string kP = "SELECT d.N FROM " + kD;

const std::vector<SetCase>& Cases() {
  static const std::vector<SetCase> cases = {
      {"Where",
       {kP + " WHERE EXISTS (SELECT 1 FROM C x UNION SELECT 1 FROM C c WHERE d.N = 1)",
        kP + " WHERE EXISTS (SELECT 1 FROM C x WHERE x.I > 9 UNION SELECT 1 FROM C c WHERE d.N = c.K)",
        kP + " WHERE EXISTS (SELECT x.I FROM C x WHERE x.I > 9 UNION ALL SELECT c.I + 0 FROM C c WHERE c.I = d.N * 2)",
        kP + " WHERE EXISTS (SELECT c.I FROM C c WHERE c.I > 1 INTERSECT SELECT d.N FROM C e)",
        kP + " WHERE EXISTS (SELECT d.N FROM C e EXCEPT SELECT c.I FROM C c WHERE c.I < 3)",
        kP + " WHERE d.N IN (SELECT c.I FROM C c WHERE c.I > 3 UNION SELECT d.N FROM C c WHERE d.N < 3)"}},
      {"On",
       {"SELECT d.N, e.I FROM " + kD + " JOIN C e ON EXISTS (SELECT 1 FROM C x UNION SELECT d.N FROM C c)",
        "SELECT d.N, e.I FROM " + kD +
            " JOIN C e ON EXISTS (SELECT 1 FROM C x WHERE x.I > 9 UNION SELECT d.N FROM C c WHERE d.N = e.K)",
        "SELECT d.N, e.I FROM " + kD +
            " LEFT JOIN C e ON EXISTS (SELECT 1 FROM C x WHERE x.I > 9 UNION SELECT d.N FROM C c WHERE d.N = e.K)"}},
      {"Having",
       {kP + " GROUP BY d.N HAVING EXISTS (SELECT 1 FROM C x UNION SELECT d.N FROM C c)",
        kP + " GROUP BY d.N HAVING EXISTS (SELECT 1 FROM C x WHERE x.I > 9 UNION SELECT d.N FROM C c WHERE d.N > 1)"}},
      {"SelectList",
       {"SELECT d.N, (SELECT c.I FROM C c WHERE c.I > 9 UNION SELECT d.N + 10 FROM C c WHERE c.I = 1) FROM " + kD,
        "SELECT d.N, (SELECT COUNT(*) FROM (SELECT c.I + 0 FROM C c WHERE c.I <= d.N UNION SELECT c.K FROM C c "
        "WHERE c.K = d.N) z) FROM " +
            kD}},
      {"Changes",
       {"DELETE FROM E WHERE E.I IN (SELECT d.N FROM " + kD +
            " WHERE EXISTS (SELECT 1 FROM C x WHERE x.I > 9 UNION SELECT 1 FROM C c WHERE c.K = d.N + 1))",
        "SELECT * FROM E",
        "UPDATE E SET K = 7 WHERE EXISTS (SELECT 1 FROM " + kD +
            " WHERE d.N = E.I AND EXISTS (SELECT 1 FROM C x WHERE x.I > 9 UNION SELECT d.N FROM C c WHERE d.N > 2))",
        "SELECT * FROM E"}},
  };
  return cases;
}

class SetOperationOverOuterComputed : public testing::CaseOnStoreTest {};

TEST_P(SetOperationOverOuterComputed, AgreesWithSqlite) {
  ExpectAgreement(kSetup, OpenCase(Cases()).Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, SetOperationOverOuterComputed, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::set_operation_outer_computed_test
