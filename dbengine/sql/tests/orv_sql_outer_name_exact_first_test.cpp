// A qualifier inside a nested query names the table of the nearest query that has a table of that
// exact name (its alias, or the name of a table without one), even where a query nearer to it
// reaches another table by that name under an alias. Each row of the table below runs on a
// database file opened multi-user and single-user and on MEMORY tables against SQLite, compared
// as multisets; an UPDATE or DELETE compares the rows it changed and then the rows left.
// B.K two levels down in SELECT ... FROM B WHERE EXISTS (SELECT * FROM B T WHERE EXISTS (SELECT
// * FROM C WHERE C.I < B.K)) was once read from the middle query's B T: the middle query was
// taken for uncorrelated (run once, for no outer row at all), and where it was run for each
// outer row the name still bound to T. Rows were kept or dropped at random (found by the random
// differential as a DELETE that deleted 2 rows where SQLite deleted 1).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::outer_name_exact_first_test {

using testing::Store;

using NameCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER)",
    "CREATE TABLE B (I INTEGER, K INTEGER)",
    "CREATE TABLE C (I INTEGER, K INTEGER)",
    "INSERT INTO A VALUES (1, 4), (4, 4), (1, NULL), (1, 1), (5, 2), (1, 3)",
    "INSERT INTO B VALUES (3, 4), (4, 4), (3, 1)",
    "INSERT INTO C VALUES (1, 1), (1, 4), (2, 1), (4, 4), (2, 2), (3, 3), (4, 1)",
};

// SQLite's UPDATE may read rows it changed already: it selects the rowids first.
std::string Update(const std::string& Table, const std::string& Set, const std::string& Where) {
  return "UPDATE " + Table + " SET " + Set + " WHERE " + Where + " ||| CREATE TEMP TABLE SEL AS SELECT rowid AS R FROM " +
         Table + " WHERE " + Where + "; UPDATE " + Table + " SET " + Set +
         " WHERE rowid IN (SELECT R FROM SEL); DROP TABLE SEL";
}

const std::vector<NameCase>& Cases() {
  static const std::vector<NameCase> cases = {
      {"MiddleQueryHasTheTableUnderAnAlias",
       {"SELECT B.I, B.K FROM B WHERE EXISTS (SELECT * FROM B T WHERE EXISTS (SELECT * FROM C WHERE C.I < B.K))",
        "SELECT B.I, B.K FROM B WHERE EXISTS (SELECT * FROM B T WHERE EXISTS (SELECT * FROM C WHERE T.K < B.K))",
        "SELECT B.I, B.K FROM B WHERE EXISTS (SELECT * FROM B T WHERE EXISTS "
        "(SELECT * FROM C WHERE C.I = B.I AND T.K < B.K))",
        "SELECT B.I FROM B WHERE 2 <= (SELECT COUNT(*) FROM B T, C WHERE T.I = C.I AND EXISTS "
        "(SELECT * FROM A WHERE A.K = B.K AND A.I = C.I))",
        // Three levels down, the table under an alias one level up.
        "SELECT B.I, B.K FROM B WHERE EXISTS (SELECT * FROM C WHERE EXISTS (SELECT * FROM B T WHERE EXISTS "
        "(SELECT * FROM A WHERE A.I = C.K AND A.K < B.K)))"}},
      {"InnermostQueryHasTheTableUnderAnAlias",
       {"SELECT B.I, B.K FROM B WHERE EXISTS (SELECT * FROM B T WHERE T.K <= B.I AND EXISTS "
        "(SELECT * FROM B z JOIN C A ON A.K = z.I WHERE A.K = B.K))"}},
      {"SelectLists",
       {"SELECT B.I, (SELECT COUNT(*) FROM B T WHERE EXISTS (SELECT * FROM C WHERE C.I = B.I AND T.K < B.K)) FROM B",
        "SELECT B.I, (SELECT MAX(T.K + (SELECT MAX(C.K) + B.I FROM C)) FROM B T) FROM B",
        "SELECT B.I, (SELECT MAX((SELECT MAX(C.K) + B.I FROM C WHERE C.I = T.I)) FROM B T) FROM B"}},
      {"OuterTableJoinedSecond",
       // The outer condition waits for the join that brings B in.
       {"SELECT A.I, B.K FROM A JOIN B ON A.I = B.I WHERE EXISTS (SELECT * FROM B T WHERE EXISTS "
        "(SELECT * FROM C WHERE C.I = B.K AND T.K < B.K))",
        "SELECT A.I, B.I FROM A, B WHERE A.K = B.K AND EXISTS (SELECT * FROM B T WHERE EXISTS "
        "(SELECT * FROM C WHERE C.I + 2 < B.I AND C.K = A.I))",
        "SELECT A.I, B.I FROM A, B WHERE A.I < B.I AND EXISTS (SELECT * FROM B T WHERE EXISTS "
        "(SELECT * FROM C WHERE C.I > B.K))"}},
      {"OuterTableInAnotherPartOfTheFrom",
       // The condition of the outermost query is tried at each of its tables alone: A.K names C A,
       // so the nested queries read it only where C is joined, never through A y's own name. Two
       // levels down, a grouped select list reading A.I beside the table A K was refused with
       // 30144, and A.K + 0 was read from y.
       {"SELECT y.I, A.I FROM A y, C A WHERE EXISTS (SELECT * FROM B x WHERE EXISTS "
        "(SELECT A.I + 1 FROM A K GROUP BY K.K))",
        "SELECT y.I, A.I FROM A y, C A WHERE EXISTS (SELECT * FROM B x WHERE EXISTS "
        "(SELECT CASE WHEN A.I IS NULL THEN 1 ELSE K.K END FROM A K GROUP BY K.K))",
        "SELECT y.I, A.I FROM A y, C A WHERE EXISTS (SELECT * FROM B x WHERE 2 IN (SELECT A.K + 0 FROM B K))",
        "SELECT y.I, A.I FROM A y, C A WHERE EXISTS (SELECT * FROM B x WHERE 2 IN "
        "(SELECT A.K + 0 FROM B K GROUP BY K.K))",
        "SELECT y.I, A.I FROM A y JOIN C A ON A.I <= y.K WHERE EXISTS (SELECT * FROM B x WHERE 1 IN "
        "(SELECT A.K FROM A K GROUP BY K.I))"}},
      {"Changes",
       {"DELETE FROM B WHERE EXISTS (SELECT * FROM B T WHERE EXISTS (SELECT * FROM C WHERE C.I < B.K))",
        "SELECT * FROM B",
        "INSERT INTO B VALUES (3, 4), (4, 4), (3, 1)",
        "DELETE FROM B WHERE EXISTS (SELECT * FROM B T WHERE T.K <= B.I AND EXISTS "
        "(SELECT * FROM B z JOIN C A ON A.K = z.I WHERE A.K = B.K))",
        "SELECT * FROM B",
        Update("C", "K = K + 10", "EXISTS (SELECT * FROM C T WHERE EXISTS (SELECT * FROM B WHERE B.I = C.I AND T.K < C.K))"),
        "SELECT * FROM C"}},
  };
  return cases;
}

class OuterNameExactFirst : public testing::CaseOnStoreTest {};

TEST_P(OuterNameExactFirst, AgreesWithSqlite) {
  ExpectAgreement(kSetup, OpenCase(Cases()).Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, OuterNameExactFirst, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::outer_name_exact_first_test
