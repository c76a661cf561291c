// DISTINCT over a select list that shows one stored column twice under aliases of its own, by
// two qualifiers of one table: its alias and its own name (x.S AS C0, A.S AS C1 over A x), or
// inside a nested query where A.S names the nested table (SELECT DISTINCT A.S AS C0, x.S AS C1
// FROM A x WHERE x.I < A.K). A table read alone takes DISTINCT as a view of its rows, keyed by
// the names of its result columns; the second link of the column (S_1) is no column of the
// table, and the statement failed with 20043 "Cannot find index field 'S_1'" (in EXISTS, in an
// UPDATE's WHERE, as a derived table). The repeated column adds nothing to what is distinct.
// Each row runs on a database file opened multi-user and single-user and on MEMORY tables
// against SQLite; where SQLite knows the aliased table by its alias only, it is asked with x.S.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::distinct_repeated_column_test {

using DistinctCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(4))",
    "CREATE TABLE B (I INTEGER, K INTEGER, S VARCHAR(4))",
    "INSERT INTO A VALUES (3, NULL, 'b'), (1, 5, 'c'), (2, 5, 'c'), (1, 5, 'c'), (4, 1, NULL)",
    "INSERT INTO B VALUES (1, 2, 'c'), (5, 5, 'b')",
};

const std::vector<DistinctCase>& Cases() {
  static const std::vector<DistinctCase> cases = {
      {"InNestedQueries",
       {"SELECT A.I FROM A WHERE EXISTS (SELECT DISTINCT A.S AS C0, x.S AS C1 FROM A x WHERE x.I < A.K)",
        "SELECT A.I FROM A WHERE NOT EXISTS (SELECT DISTINCT A.S AS C0, x.S AS C1 FROM A x WHERE x.I < A.K)",
        "SELECT o.I FROM A o WHERE EXISTS (SELECT DISTINCT x.S AS C0, A.S AS C1 FROM A x WHERE x.I < o.K) ||| "
        "SELECT o.I FROM A o WHERE EXISTS (SELECT DISTINCT x.S AS C0, x.S AS C1 FROM A x WHERE x.I < o.K)",
        "SELECT o.I, (SELECT COUNT(*) FROM (SELECT DISTINCT x.S AS C0, A.S AS C1 FROM A x) d WHERE d.C1 = o.S) "
        "FROM A o ||| "
        "SELECT o.I, (SELECT COUNT(*) FROM (SELECT DISTINCT x.S AS C0, x.S AS C1 FROM A x) d WHERE d.C1 = o.S) "
        "FROM A o"}},
      {"AsDerivedTable",
       {"SELECT * FROM (SELECT DISTINCT x.S AS C0, A.S AS C1 FROM A x) d ||| "
        "SELECT * FROM (SELECT DISTINCT x.S AS C0, x.S AS C1 FROM A x) d",
        "SELECT d.C1, d.K FROM (SELECT DISTINCT x.S AS C0, x.K, A.S AS C1 FROM A x WHERE x.K > 1) d ||| "
        "SELECT d.C1, d.K FROM (SELECT DISTINCT x.S AS C0, x.K, x.S AS C1 FROM A x WHERE x.K > 1) d",
        "SELECT COUNT(*) FROM (SELECT DISTINCT A.S AS C0, x.S FROM A x) d ||| "
        "SELECT COUNT(*) FROM (SELECT DISTINCT x.S AS C0, x.S FROM A x) d"}},
      {"Changes",
       {"UPDATE A SET K = 9 WHERE EXISTS (SELECT DISTINCT A.S AS C0, x.S AS C1 FROM A x WHERE x.I < A.K)",
        "SELECT * FROM A",
        "DELETE FROM B WHERE EXISTS (SELECT DISTINCT x.S AS C0, A.S AS C1 FROM A x WHERE x.S = B.S) ||| "
        "DELETE FROM B WHERE EXISTS (SELECT DISTINCT x.S AS C0, x.S AS C1 FROM A x WHERE x.S = B.S)",
        "SELECT * FROM B"}},
  };
  return cases;
}

class DistinctRepeatedColumn : public testing::CaseOnStoreTest {};

TEST_P(DistinctRepeatedColumn, AgreesWithSqlite) {
  ExpectAgreement(kSetup, OpenCase(Cases()).Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, DistinctRepeatedColumn, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::distinct_repeated_column_test
