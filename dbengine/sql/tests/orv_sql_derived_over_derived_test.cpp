// A derived table whose query reads a derived table in turn: the inner one's WHERE holds a
// nested query over its own FROM, the outer one names the inner by its alias in its WHERE and
// select list. Each row of the table below runs on a database file opened multi-user and
// single-user and on MEMORY tables against SQLite, compared as multisets; an UPDATE or DELETE
// compares the rows it changed and then the rows left.
// The outer query's conditions and select list were put on the inner table's operator, which
// then took the outer table's alias in place of the inner one's: T.I in SELECT * FROM (SELECT
// T.I FROM (SELECT B.I FROM B WHERE EXISTS (SELECT ... C.K = B.K)) T WHERE T.I = 4) Z was
// refused with 30197 "Field 'T.I' not found", and inside IN (SELECT Z.I ...) the condition on
// T held for every row (found by the random differential).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::derived_over_derived_test {

using testing::Store;

using ChainCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER)",
    "CREATE TABLE B (I INTEGER, K INTEGER)",
    "CREATE TABLE C (I INTEGER, K INTEGER)",
    "INSERT INTO A VALUES (5, NULL), (1, 3), (4, 3), (4, 1), (2, 2)",
    "INSERT INTO B VALUES (4, 2), (2, 3), (5, NULL), (1, NULL), (1, 2), (4, 3), (1, 3), (1, 1)",
    "INSERT INTO C VALUES (2, 3), (3, 2), (3, 1)",
};

const std::vector<ChainCase>& Cases() {
  static const std::vector<ChainCase> cases = {
      {"AtTheTop",
       {"SELECT * FROM (SELECT T.I FROM (SELECT B.I FROM B WHERE EXISTS (SELECT C.I FROM C WHERE C.K = B.K)) T "
        "WHERE T.I = 4) Z",
        "SELECT * FROM (SELECT T.I FROM (SELECT B.I FROM B WHERE B.I IN (SELECT C.I FROM C WHERE C.K = B.K)) T "
        "WHERE T.I = 4) Z",
        "SELECT * FROM (SELECT * FROM (SELECT B.I FROM B WHERE B.K > (SELECT MIN(C.K) FROM C WHERE C.I = B.I)) T "
        "WHERE T.I > 0) Z",
        "SELECT Z.X FROM (SELECT T.J AS X FROM (SELECT B.I AS J, B.K FROM B WHERE EXISTS (SELECT C.I FROM C "
        "WHERE C.K = B.K)) T WHERE T.K > 1) Z WHERE Z.X < 5",
        "SELECT * FROM (SELECT DISTINCT T.I FROM (SELECT B.I FROM B WHERE EXISTS (SELECT C.I FROM C "
        "WHERE C.K = B.K)) T WHERE T.I > 1) Z",
        "SELECT COUNT(*) FROM (SELECT T.I FROM (SELECT B.I FROM B WHERE EXISTS (SELECT C.I FROM C "
        "WHERE C.K = B.K)) T WHERE T.I = 4) Z",
        // The outer alias the same as the inner one, or as the inner query's table.
        "SELECT * FROM (SELECT T.I FROM (SELECT B.I FROM B WHERE EXISTS (SELECT C.I FROM C WHERE C.K = B.K)) T "
        "WHERE T.I = 4) T",
        "SELECT * FROM (SELECT T.I FROM (SELECT B.I FROM B WHERE EXISTS (SELECT C.I FROM C WHERE C.K = B.K)) T "
        "WHERE T.I = 4) B",
        // Three derived tables deep, and a nested query at the middle one.
        "SELECT * FROM (SELECT Y.I FROM (SELECT T.I FROM (SELECT B.I FROM B WHERE EXISTS (SELECT C.I FROM C "
        "WHERE C.K = B.K)) T WHERE T.I > 1) Y WHERE Y.I < 5) Z WHERE Z.I <> 2",
        "SELECT * FROM (SELECT Y.I FROM (SELECT T.I, T.K FROM (SELECT B.I, B.K FROM B WHERE EXISTS (SELECT C.I "
        "FROM C WHERE C.K = B.K)) T WHERE T.I > 1) Y WHERE EXISTS (SELECT * FROM C WHERE C.K = Y.K)) Z"}},
      {"BesideATable",
       {"SELECT * FROM (SELECT T.I FROM (SELECT B.I FROM B WHERE EXISTS (SELECT C.I FROM C WHERE C.K = B.K)) T "
        "WHERE T.I = 4) Z, A WHERE A.I = Z.I",
        "SELECT COUNT(*) FROM B A, C y LEFT JOIN (SELECT T.I FROM (SELECT B.I FROM B WHERE EXISTS (SELECT C.I "
        "FROM C LEFT JOIN B x ON x.I = C.I AND x.I = 5 WHERE C.K = B.K)) T WHERE T.I = 3) B ON B.I = y.I "
        "WHERE y.I = A.I OR B.I = y.I"}},
      {"InANestedQuery",
       {"SELECT A.I FROM A WHERE A.I IN (SELECT Z.I FROM (SELECT T.I FROM (SELECT B.I FROM B WHERE EXISTS "
        "(SELECT C.I FROM C WHERE C.K = B.K)) T WHERE T.I > 1) Z)",
        "SELECT A.I, (SELECT COUNT(*) FROM (SELECT T.I FROM (SELECT B.I FROM B WHERE EXISTS (SELECT C.I FROM C "
        "WHERE C.K = B.K)) T WHERE T.I = A.I) Z) FROM A",
        "SELECT A.I FROM A WHERE NOT EXISTS (SELECT * FROM (SELECT T.I FROM (SELECT B.I, B.K FROM B WHERE EXISTS "
        "(SELECT * FROM C WHERE C.K = B.K AND C.I <> A.I)) T WHERE T.I = A.I) Z)"}},
      {"Changes",
       {"UPDATE A SET K = 9 WHERE A.I IN (SELECT Z.I FROM (SELECT T.I FROM (SELECT B.I FROM B WHERE EXISTS "
        "(SELECT C.I FROM C WHERE C.K = B.K)) T WHERE T.I > 1) Z)",
        "SELECT * FROM A",
        "DELETE FROM B WHERE EXISTS (SELECT * FROM (SELECT T.I FROM (SELECT C.I FROM C WHERE C.K IN (SELECT A.I "
        "FROM A WHERE A.K = C.K)) T WHERE T.I > 2) Z WHERE Z.I = B.K)",
        "SELECT * FROM B"}},
  };
  return cases;
}

class DerivedOverDerived : public testing::CaseOnStoreTest {};

TEST_P(DerivedOverDerived, AgreesWithSqlite) {
  ExpectAgreement(kSetup, OpenCase(Cases()).Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, DerivedOverDerived, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::derived_over_derived_test
