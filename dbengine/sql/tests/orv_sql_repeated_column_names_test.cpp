// A select list may show one column more than once. An item that repeats an earlier plain column
// of the same table, aliased or not, is a computed copy; without an alias of its own it is shown
// as Name_N, N the smallest number from 1 that no item of the list shows as its column or alias
// (I AS I0, I: I0, I_1; I, I, I: I, I_1, I_2; I AS I_1, I, I: I_1, I_2, I_3), where SQLite shows
// the copy as I. Stored report texts and callers read the copy by that name. Each row of the
// table below runs on a database file opened multi-user and single-user and on MEMORY tables
// against SQLite, compared as multisets by position; a query around names the copy I_1 and
// SQLite is asked the same under its name, I. An UPDATE or DELETE compares the rows it changed
// and then the rows left.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"
#include "platform/data/field.h"

namespace orv::repeated_column_names_test {

using testing::Store;

using RepeatCase = testing::AgreementCase;

const std::vector<std::string> kSetup = {
    "CREATE TABLE A (I INTEGER, K INTEGER)",
    "CREATE TABLE B (I INTEGER, K INTEGER)",
    "CREATE TABLE C (I INTEGER, K INTEGER)",
    "CREATE TABLE D (I INTEGER, K INTEGER)",
    "INSERT INTO A VALUES (1, 2), (2, NULL), (3, 3), (4, 1)",
    "INSERT INTO B VALUES (1, 1), (2, 2), (3, 3)",
    "INSERT INTO C VALUES (1, 3), (2, 1), (5, 4)",
};

// A statement that names the copy as the engine shows it (x.I_1, K_1, I_1_1), with SQLite's
// spelling of it: the same statement under SQLite's names (x.I, K, I).
std::string Copy(const std::string& Ours) {
  std::string theirs = Ours;
  for (size_t at = theirs.find("_1"); at != std::string::npos; at = theirs.find("_1")) theirs.erase(at, 2);
  return Ours + " ||| " + theirs;
}

const std::vector<RepeatCase>& Cases() {
  static const std::vector<RepeatCase> cases = {
      // The plain copy after one, two or three aliased ones, between them, before them; over a
      // stored table (whose projection names the columns), a join, an expression.
      {"DerivedTableSelectList",
       {Copy("SELECT x.I_1 FROM (SELECT T.I AS I0, T.I FROM B T) x"),
        Copy("SELECT x.I_1, x.I0 FROM (SELECT T.I AS I0, T.I FROM B T) x"),
        "SELECT * FROM (SELECT T.I AS I0, T.I FROM B T) x",
        Copy("SELECT I_1 FROM (SELECT T.I AS I0, T.I FROM B T) x"),
        Copy("SELECT x.I_1, x.I0, x.I1 FROM (SELECT T.I AS I0, T.I AS I1, T.I FROM B T) x"),
        Copy("SELECT x.I_1, x.I2 FROM (SELECT T.I AS I0, T.I, T.I AS I2 FROM B T) x"),
        Copy("SELECT x.K_1, x.K0, x.K2 FROM (SELECT C.K AS K0, C.K, C.K AS K2 FROM C) x"),
        "SELECT x.I, x.I0 FROM (SELECT T.I, T.I AS I0 FROM B T) x",
        "SELECT x.I, x.I0 FROM (SELECT T.I, T.I AS I0, T.I FROM B T) x",
        Copy("SELECT x.I_1, x.K_1 FROM (SELECT T.I AS I0, T.K AS K0, T.I, T.K FROM B T) x"),
        Copy("SELECT x.I_1 * 2, x.I0 + x.I_1 FROM (SELECT T.I AS I0, T.I FROM B T) x"),
        Copy("SELECT x.I_1, x.J FROM (SELECT T.I AS I0, T.I, T.I * 2 AS J FROM B T) x"),
        "SELECT x.I FROM (SELECT T.I + 0 AS I0, T.I FROM B T) x",
        Copy("SELECT x.I_1, x.I0 FROM (SELECT T.I AS I0, T.I FROM B T, C U WHERE T.I = U.I) x"),
        Copy("SELECT x.I_1, x.I0 FROM (SELECT T.I AS I0, T.I FROM B T JOIN C U ON T.I = U.K) x"),
        Copy("SELECT x.I_1, x.K FROM (SELECT T.I AS I0, T.I, U.K FROM B T LEFT JOIN C U ON T.I = U.I) x"),
        Copy("SELECT y.I_1 FROM (SELECT DISTINCT A.I AS I0, A.I FROM A) y"),
        Copy("SELECT y.K_1, y.N FROM (SELECT A.K AS K0, A.K, COUNT(*) AS N FROM A GROUP BY A.K) y"),
        "SELECT y.I_1 FROM (SELECT TOP 2 T.I AS I0, T.I FROM B T ORDER BY T.I) y ||| "
        "SELECT y.I FROM (SELECT T.I AS I0, T.I FROM B T ORDER BY T.I LIMIT 2) y",
        Copy("SELECT y.I_1 FROM (SELECT T.I AS I0, T.I FROM B T UNION SELECT C.K, C.I FROM C) y"),
        // A copy of a copy: y.I_1 AS J, y.I_1 shows I_1_1.
        Copy("SELECT z.I_1_1, z.J FROM (SELECT y.I_1 AS J, y.I_1 FROM (SELECT T.I AS I0, T.I FROM B T) y) z"),
        Copy("SELECT z.I_1 FROM (SELECT y.I0 AS J, y.I_1 FROM (SELECT T.I AS I0, T.I FROM B T) y) z"),
        // "*" beside an aliased copy, and a qualifier that reaches the aliased table by its name.
        Copy("SELECT x.I_1, x.K, x.I0 FROM (SELECT T.I AS I0, T.* FROM B T) x"),
        "SELECT x.I, x.K FROM (SELECT T.*, T.I AS I0 FROM B T) x WHERE x.I0 > 1",
        "SELECT x.I_1 FROM (SELECT T.I AS I0, B.I FROM B T) x WHERE x.I_1 > 1 ||| "
        "SELECT x.I FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I > 1"}},
      // The plain copy is named in every clause of the query around.
      {"DerivedTableInEveryClause",
       {Copy("SELECT x.I_1 FROM (SELECT T.I AS I0, T.I, T.K FROM B T) x WHERE x.I0 <= 3"),
        Copy("SELECT x.I0 FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I_1 > 1"),
        Copy("SELECT x.I0 FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE I_1 > 1"),
        Copy("SELECT B.K FROM B B JOIN (SELECT DISTINCT A.I AS I0, A.I FROM A) y ON y.I_1 = B.I"),
        Copy("SELECT SUM(B.K), MIN(y.K0) FROM A B JOIN (SELECT C.K AS K0, C.K, C.K AS K2 FROM C) y ON B.K = y.K0 "
             "WHERE y.K_1 > 5"),
        Copy("SELECT SUM(B.K), MIN(y.K0) FROM A B JOIN (SELECT C.K AS K0, C.K, C.K AS K2 FROM C) y ON B.K = y.K_1"),
        Copy("SELECT A.I, y.I_1 FROM A LEFT JOIN (SELECT T.I AS I0, T.I FROM B T) y ON y.I_1 = A.K"),
        Copy("SELECT A.I, y.I_1 FROM A, (SELECT T.I AS I0, T.I FROM B T) y WHERE y.I_1 = A.K"),
        Copy("SELECT x.I_1, COUNT(*) FROM (SELECT T.I AS I0, T.I FROM A T) x GROUP BY x.I_1"),
        Copy("SELECT x.K_1, SUM(x.I) FROM (SELECT T.K AS K0, T.K, T.I FROM A T) x GROUP BY x.K_1 "
             "HAVING MAX(x.K_1) > 1"),
        Copy("SELECT x.I0, COUNT(*) FROM (SELECT T.I AS I0, T.I FROM A T) x GROUP BY x.I0 HAVING MIN(x.I_1) > 1"),
        Copy("SELECT x.I_1 FROM (SELECT T.I AS I0, T.I FROM B T) x ORDER BY x.I_1 DESC"),
        Copy("SELECT MAX(x.I_1), MIN(x.I0), COUNT(x.I_1) FROM (SELECT T.I AS I0, T.I FROM B T) x"),
        Copy("SELECT DISTINCT x.I_1 FROM (SELECT T.I AS I0, T.I FROM A T) x WHERE x.I_1 IS NOT NULL")}},
      // Nested queries over such a derived table: EXISTS, IN, scalar in the select list and WHERE.
      {"DerivedTableInNestedQueries",
       {Copy("SELECT A.I FROM A WHERE EXISTS (SELECT * FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I_1 = A.I)"),
        Copy("SELECT A.I FROM A WHERE A.K IN (SELECT x.I_1 FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I0 > 1)"),
        Copy("SELECT A.I FROM A WHERE A.I NOT IN (SELECT x.I_1 FROM (SELECT T.I AS I0, T.I FROM B T) x)"),
        Copy("SELECT A.I, (SELECT MAX(x.I_1) FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I_1 <= A.K) FROM A"),
        Copy("SELECT A.I FROM A WHERE 1 = (SELECT COUNT(*) FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I_1 = A.K)"),
        Copy("SELECT A.I FROM A WHERE A.I > (SELECT MIN(x.K_1) FROM (SELECT C.K AS K0, C.K FROM C) x "
             "WHERE x.K_1 > A.K)"),
        Copy("SELECT A.I FROM A WHERE EXISTS (SELECT * FROM B JOIN (SELECT C.K AS K0, C.K FROM C) y ON y.K_1 = B.I "
             "WHERE y.K0 = A.K)")}},
      // An alias that is the name of another column shows that name first: the plain column of
      // that name comes after it (SQLite reads the first of two columns one name).
      {"AliasNamedLikeAnotherColumn",
       {"SELECT x.I FROM (SELECT T.K AS I, T.I FROM B T) x", "SELECT * FROM (SELECT T.K AS I, T.I FROM B T) x",
        "SELECT x.I FROM (SELECT T.I, T.K AS I FROM B T) x",
        "SELECT x.K FROM (SELECT T.I AS K, T.K AS K0, T.K FROM A T) x",
        "SELECT x.I, x.K FROM (SELECT T.K AS I, T.I AS K, T.I FROM A T) x"}},
      // INSERT ... SELECT, UPDATE and DELETE reading such a derived table.
      {"Changes",
       {Copy("INSERT INTO D SELECT x.I_1, x.I0 FROM (SELECT T.I AS I0, T.I FROM B T) x"), "SELECT * FROM D",
        "INSERT INTO D SELECT T.I AS I0, T.I FROM B T WHERE T.I > 1", "SELECT * FROM D",
        Copy("INSERT INTO D (K, I) SELECT * FROM (SELECT T.K AS K0, T.K FROM C T) x WHERE x.K_1 > 1"),
        "SELECT * FROM D",
        Copy("UPDATE A SET K = 9 WHERE A.I IN (SELECT x.I_1 FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I0 > 1)"),
        "SELECT * FROM A",
        Copy("UPDATE A SET K = (SELECT MAX(x.I_1) FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I_1 < A.I)"),
        "SELECT * FROM A",
        Copy("DELETE FROM A WHERE EXISTS (SELECT * FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I_1 = A.K)"),
        "SELECT * FROM A"}},
  };
  return cases;
}

class RepeatedColumnNames : public testing::CaseOnStoreTest {};

TEST_P(RepeatedColumnNames, AgreeWithSqlite) {
  ExpectAgreement(kSetup, OpenCase(Cases()).Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, RepeatedColumnNames, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

// The names the query component shows, also for a live request (a table of one FROM item,
// named by its projection where no column is computed). A live request that would show one name
// twice (K AS I, I) is refused with 10424, as the projection cannot name both columns.
class RepeatedColumnShownNames : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(RepeatedColumnShownNames, CopyWithoutAliasIsNamedWithTheFirstFreeNumber) {
  OpenStore(GetParam());
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT T.I AS I0, T.I FROM B T", "I0,I_1"},
      {"SELECT I AS I0, I FROM B", "I0,I_1"},
      {"SELECT T.I, T.I FROM B T", "I,I_1"},
      {"SELECT T.I, T.I AS I0 FROM B T", "I,I0"},
      {"SELECT T.I AS I0, T.I, T.I FROM B T", "I0,I_1,I_2"},
      {"SELECT T.I AS I0, T.I, T.I AS I2 FROM B T", "I0,I_1,I2"},
      {"SELECT T.I AS I0, T.I AS I1, T.I FROM B T", "I0,I1,I_1"},
      {"SELECT T.I, T.I AS I0, T.I FROM B T", "I,I0,I_1"},
      {"SELECT I, I, I FROM B", "I,I_1,I_2"},
      {"SELECT T.I, T.I, T.I FROM B T", "I,I_1,I_2"},
      {"SELECT I AS I_1, I, I FROM B", "I_1,I_2,I_3"},
      {"SELECT T.I AS I_1, T.I, T.I FROM B T", "I_1,I_2,I_3"},
      {"SELECT T.I AS I_1, I FROM B T", "I_1,I_2"},
      {"SELECT T.I, T.I + 1 AS I_1, T.I FROM B T", "I,I_1,I_2"},
      {"SELECT T.I AS I0, T.I, T.K FROM B T WHERE T.K > 1", "I0,I_1,K"},
      {"SELECT DISTINCT T.I AS I0, T.I FROM B T", "I0,I_1"},
      {"SELECT TOP 2 T.I AS I0, T.I FROM B T ORDER BY 2", "I0,I_1"},
      {"SELECT T.I AS I0, T.I FROM B T ORDER BY T.I DESC", "I0,I_1"},
      {"SELECT T.I AS I0, T.I FROM B T, C U WHERE T.I = U.I", "I0,I_1"},
      {"SELECT T.I AS I0, T.I, U.I FROM B T, C U WHERE T.I = U.I", "I0,I_1,I"},
      {"SELECT A.I AS I0, A.I, COUNT(*) AS N FROM A GROUP BY A.I", "I0,I_1,N"},
      {"SELECT * FROM (SELECT T.I AS I0, T.I FROM B T) x", "I0,I_1"},
      {"SELECT * FROM (SELECT T.I, T.I FROM B T) x", "I,I_1"},
      {"SELECT x.I_1 FROM (SELECT T.I AS I0, T.I FROM B T) x", "I_1"},
      {"SELECT x.I_1, x.I0 FROM (SELECT T.I AS I0, T.I FROM B T) x", "I_1,I0"},
      {"SELECT * FROM (SELECT T.I AS I0, T.I, T.I FROM B T) x", "I0,I_1,I_2"},
      {"SELECT * FROM (SELECT T.I, T.I, T.I FROM B T) x", "I,I_1,I_2"},
      {"SELECT x.I_2, x.I FROM (SELECT T.I, T.I, T.I FROM B T) x", "I_2,I"},
      {"SELECT x.I_3, x.I_1 FROM (SELECT T.I AS I_1, T.I, T.I FROM B T) x", "I_3,I_1"},
      // A "*" item shows a column an earlier item shows already as such a copy, and a column
      // of another qualifier (B.I over B T) too.
      {"SELECT T.I AS I0, T.* FROM B T", "I0,I_1,K"},
      {"SELECT T.I AS I_1, T.* FROM B T", "I_1,I_2,K"},
      {"SELECT T.*, T.I FROM B T", "I,K,I_1"},
      {"SELECT T.*, T.I AS I0, T.I FROM B T", "I,K,I0,I_1"},
      {"SELECT * FROM (SELECT T.I AS I0, T.* FROM B T) x", "I0,I_1,K"},
      {"SELECT T.I AS I0, B.I FROM B T", "I0,I_1"},
      {"SELECT B.I, T.I FROM B T", "I,I_1"},
  };
  for (const auto& [sql, names] : cases) {
    std::string shown;
    ASSERT_NO_THROW(shown = OurColumnNames(sql)) << sql;
    EXPECT_EQ(shown, names) << sql;
    ASSERT_NO_THROW(shown = OurColumnNames(sql, true)) << sql << " (live)";
    EXPECT_EQ(shown, names) << sql << " (live)";
  }
  for (const char* sql : {"SELECT K AS I, I FROM B", "SELECT T.K AS I, T.I FROM B T"}) {
    EXPECT_NO_THROW(OurColumnNames(sql)) << sql;
    try {
      OurColumnNames(sql, true);
      ADD_FAILURE() << sql << " (live) was not refused";
    } catch (const EORVException& e) {
      EXPECT_EQ(e.NativeError(), 10424) << sql << " (live): " << e.what();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, RepeatedColumnShownNames, testing::AllStores(), testing::StoreParamName);

}  // namespace orv::repeated_column_names_test
