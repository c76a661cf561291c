// A nested query shows or compares a column of the query around it by that table's own name (A.S)
// while its own FROM, or the FROM of a derived table within it, reads the same table under an
// alias (A x): the name is the column of the query around, which answers to A exactly, not x.S.
// Each case runs on a database file opened multi-user and single-user and on MEMORY tables
// against SQLite, compared as multisets; an UPDATE or DELETE compares the rows it changed and
// then the rows left. IN and the quantified comparisons are two-valued here and spelled for
// SQLite as dialect_spelling.h says.
// A plain column of a nested select list was taken for the inner table's column whenever that
// table answered to the qualifier by its own name: SELECT A.I FROM A WHERE A.I IN (SELECT A.I
// FROM A x WHERE x.K >= 4) answered 2 (right: 4, 2), taken for an uncorrelated query over x.I,
// and the scalar subquery (SELECT MAX(d.C0) FROM (SELECT A.I AS C0 FROM A x) d) gave the largest
// x.I at every row (found by a random differential against SQLite).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/dialect_spelling.h"
#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::outer_name_under_inner_alias_test {

using testing::SqliteInSubquery;
using testing::SqliteQuantified;
using testing::Store;

using NameCase = testing::AgreementCaseWithSetup;

// SELECT <Select> WHERE [NOT] Value IN (SELECT Column FROM From WHERE Where), both spellings.
std::string InCheck(const std::string& Select, bool Not, const std::string& Value, const std::string& Column,
                    const std::string& From, const std::string& Where) {
  const std::string negated = Not ? "NOT " : "";
  return Select + " WHERE " + Value + " " + negated + "IN (SELECT " + Column + " FROM " + From + " WHERE " + Where +
         ") ||| " + Select + " WHERE " + negated + SqliteInSubquery(Value, Column, From, Where);
}

// SELECT <Select> WHERE Value Op ANY|SOME|ALL (SELECT Column FROM From WHERE Where).
std::string QuantifiedCheck(const std::string& Select, const std::string& Value, const std::string& Op,
                            const std::string& Quantifier, const std::string& Column, const std::string& From,
                            const std::string& Where) {
  return Select + " WHERE " + Value + " " + Op + " " + Quantifier + " (SELECT " + Column + " FROM " + From +
         " WHERE " + Where + ") ||| " + Select + " WHERE " +
         SqliteQuantified(Value, Op, Quantifier == "ALL", Column, From, Where);
}

const std::vector<std::string> kTableA = {"CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(5))"};

std::vector<std::string> WithRows(std::vector<std::string> Tables, const std::vector<std::string>& Rows) {
  Tables.insert(Tables.end(), Rows.begin(), Rows.end());
  return Tables;
}

const std::vector<NameCase>& Cases() {
  static const std::vector<NameCase> cases = {
      {"InAndQuantified",
       WithRows(kTableA, {"INSERT INTO A VALUES (4, NULL, 'ba'), (2, 4, NULL), (3, 2, 'c')"}),
       {InCheck("SELECT A.I FROM A", true, "A.S", "A.S", "A x", "x.K >= A.I"),
        InCheck("SELECT A.I FROM A", false, "A.I", "A.I", "A x", "x.K >= 4"),
        InCheck("SELECT A.I FROM A", false, "A.K", "A.K", "A x", "x.S = 'c'"),
        QuantifiedCheck("SELECT A.I FROM A", "A.I", "=", "ANY", "A.I", "A x", "x.K >= 4"),
        QuantifiedCheck("SELECT A.I FROM A", "A.I", "<=", "SOME", "A.I", "A x", "x.I = 2"),
        QuantifiedCheck("SELECT A.I FROM A", "3", "<>", "ALL", "A.I", "A x", "x.K > 3"),
        // Two levels down, the query between naming another table.
        "SELECT A.I FROM A WHERE EXISTS (SELECT * FROM A y WHERE y.I = 2 AND y.K IN (SELECT A.I FROM A x "
        "WHERE x.K IS NOT NULL))",
        "DELETE FROM A WHERE A.S NOT IN (SELECT DISTINCT A.S FROM A x WHERE x.K >= A.I) ||| DELETE FROM A WHERE NOT " +
            SqliteInSubquery("A.S", "A.S", "A x", "x.K >= A.I"),
        "SELECT * FROM A"}},
      {"DerivedTablesAndScalars",
       WithRows(kTableA, {"INSERT INTO A VALUES (4, 2, 'abc'), (2, 3, NULL)"}),
       {"SELECT A.I, (SELECT MAX(d.C0) FROM (SELECT A.I AS C0 FROM A x) d) FROM A",
        "SELECT A.I FROM A WHERE EXISTS (SELECT 1 FROM (SELECT A.I AS C0 FROM A x) d WHERE d.C0 = 4)",
        "SELECT A.I, (SELECT A.S FROM A x WHERE x.I = 2) FROM A",
        "SELECT A.I, (SELECT COUNT(*) FROM (SELECT DISTINCT A.S AS C0 FROM A x) d WHERE d.C0 IS NULL) FROM A",
        "SELECT A.I FROM A WHERE 4 = (SELECT A.I FROM A x WHERE x.K = 3)"}},
      {"SetOperations",
       {"CREATE TABLE C (I INTEGER, K INTEGER, S VARCHAR(5))", "CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(5))",
        "INSERT INTO C VALUES (4, 1, 'ca'), (3, NULL, 'a')", "INSERT INTO A VALUES (2, NULL, 'b')"},
       {"SELECT C.I, (SELECT COUNT(*) FROM (SELECT C.K AS C0 FROM C x UNION SELECT 9 FROM A y) d) FROM C",
        "SELECT C.I, (SELECT COUNT(*) FROM (SELECT C.K AS C0 FROM C x UNION ALL SELECT y.I FROM A y) d "
        "WHERE d.C0 IS NULL) FROM C",
        "SELECT C.I, (SELECT COUNT(*) FROM (SELECT C.K AS C0 FROM C x EXCEPT SELECT y.K FROM A y) d) FROM C",
        "SELECT C.I FROM C WHERE EXISTS (SELECT C.S FROM C x INTERSECT SELECT y.S FROM C y WHERE y.K IS NULL)",
        "SELECT C.I FROM C WHERE EXISTS (SELECT y.S FROM A y WHERE y.I = 0 UNION SELECT C.S FROM C x "
        "WHERE x.I = 4 EXCEPT SELECT 'ca' FROM A z)"}},
      {"JoinsAndChanges",
       {"CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(5))", "CREATE TABLE B (I INTEGER, K INTEGER, S VARCHAR(5))",
        "INSERT INTO A VALUES (2, 4, 'ab'), (1, 1, 'abc')", "INSERT INTO B VALUES (4, 1, 'b')"},
       {// The condition of the query around names A only inside the nested select list: it waits
        // for the part of the FROM that has A.
        "SELECT A.I, y.I FROM B y, A WHERE 'abc' IN (SELECT A.S FROM A x)",
        "SELECT A.I, y.I FROM B y JOIN A ON y.I > A.I WHERE EXISTS (SELECT 1 FROM (SELECT A.S AS Q FROM A x) d "
        "WHERE d.Q = 'abc')",
        InCheck("SELECT A.I FROM A", false, "A.K", "A.K", "B y LEFT JOIN A x ON x.K = y.I", "y.K = 1"),
        InCheck("SELECT A.I FROM A", false, "A.K", "A.K", "B y JOIN A x ON x.K = y.I", "y.K = 1"),
        InCheck("DELETE FROM A", true, "A.K", "A.K", "B y JOIN A x ON x.K = y.I", "y.K = 1"),
        "SELECT * FROM A",
        "UPDATE A SET S = 'z' WHERE A.I IN (SELECT A.I FROM A x WHERE x.K = 4)",
        "SELECT * FROM A",
        "UPDATE A SET K = (SELECT A.I FROM A x WHERE x.I = 1)",
        "SELECT * FROM A"}},
      // No query around has a table called A: the own name of the aliased table is the inner
      // table's (SQLite knows the alias only).
      {"NoQueryAroundHasTheName",
       WithRows({"CREATE TABLE A (I INTEGER, K INTEGER, S VARCHAR(5))", "CREATE TABLE B (I INTEGER, K INTEGER)"},
                {"INSERT INTO A VALUES (4, 2, 'abc'), (2, 3, NULL)", "INSERT INTO B VALUES (3, 2), (2, 1)"}),
       {"SELECT B.I FROM B WHERE B.I IN (SELECT A.K FROM A x) ||| SELECT B.I FROM B WHERE B.I IN (SELECT x.K FROM A x)",
        "SELECT B.I, (SELECT MAX(A.I) FROM A x WHERE x.K > B.K) FROM B ||| "
        "SELECT B.I, (SELECT MAX(x.I) FROM A x WHERE x.K > B.K) FROM B"}},
  };
  return cases;
}

class OuterNameUnderInnerAlias : public testing::CaseOnStoreTest {};

TEST_P(OuterNameUnderInnerAlias, AgreesWithSqlite) {
  const NameCase& c = OpenCase(Cases());
  ExpectAgreement(c.Setup, c.Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, OuterNameUnderInnerAlias, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::outer_name_under_inner_alias_test
