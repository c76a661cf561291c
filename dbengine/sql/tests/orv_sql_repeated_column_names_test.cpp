// A select list may show one column more than once, under an alias or under its own name. The
// copy without an alias is shown under the column's own name unless an earlier result column
// already shows that name (I, I: I, I_1); an alias given to an earlier copy takes nothing from it
// (I AS I0, I: I0, I). Each row of the table below runs on a database file opened multi-user and
// single-user and on MEMORY tables against SQLite, compared as multisets; an UPDATE or DELETE
// compares the rows it changed and then the rows left. Such a derived table once showed the
// plain copy under its unique form (I_1), so that the query around found no column I (10305 in
// its select list, 30144 or 30197 from WHERE, 20270 from ON, 20244 from HAVING, 'Invalid field
// for GROUP BY', and inside a scalar subquery 20249).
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

const std::vector<RepeatCase>& Cases() {
  static const std::vector<RepeatCase> cases = {
      // The plain copy after one, two or three aliased ones, between them, before them; over a
      // stored table (whose projection names the columns), a join, an expression.
      {"DerivedTableSelectList",
       {"SELECT x.I FROM (SELECT T.I AS I0, T.I FROM B T) x",
        "SELECT x.I, x.I0 FROM (SELECT T.I AS I0, T.I FROM B T) x",
        "SELECT * FROM (SELECT T.I AS I0, T.I FROM B T) x",
        "SELECT I FROM (SELECT T.I AS I0, T.I FROM B T) x",
        "SELECT x.I, x.I0, x.I1 FROM (SELECT T.I AS I0, T.I AS I1, T.I FROM B T) x",
        "SELECT x.I, x.I2 FROM (SELECT T.I AS I0, T.I, T.I AS I2 FROM B T) x",
        "SELECT x.K, x.K0, x.K2 FROM (SELECT C.K AS K0, C.K, C.K AS K2 FROM C) x",
        "SELECT x.I, x.I0 FROM (SELECT T.I, T.I AS I0 FROM B T) x",
        "SELECT x.I, x.I0 FROM (SELECT T.I, T.I AS I0, T.I FROM B T) x",
        "SELECT x.I, x.K FROM (SELECT T.I AS I0, T.K AS K0, T.I, T.K FROM B T) x",
        "SELECT x.I * 2, x.I0 + x.I FROM (SELECT T.I AS I0, T.I FROM B T) x",
        "SELECT x.I, x.J FROM (SELECT T.I AS I0, T.I, T.I * 2 AS J FROM B T) x",
        "SELECT x.I FROM (SELECT T.I + 0 AS I0, T.I FROM B T) x",
        "SELECT x.I, x.I0 FROM (SELECT T.I AS I0, T.I FROM B T, C U WHERE T.I = U.I) x",
        "SELECT x.I, x.I0 FROM (SELECT T.I AS I0, T.I FROM B T JOIN C U ON T.I = U.K) x",
        "SELECT x.I, x.K FROM (SELECT T.I AS I0, T.I, U.K FROM B T LEFT JOIN C U ON T.I = U.I) x",
        "SELECT y.I FROM (SELECT DISTINCT A.I AS I0, A.I FROM A) y",
        "SELECT y.K, y.N FROM (SELECT A.K AS K0, A.K, COUNT(*) AS N FROM A GROUP BY A.K) y",
        "SELECT y.I FROM (SELECT TOP 2 T.I AS I0, T.I FROM B T ORDER BY T.I) y ||| "
        "SELECT y.I FROM (SELECT T.I AS I0, T.I FROM B T ORDER BY T.I LIMIT 2) y",
        "SELECT y.I FROM (SELECT T.I AS I0, T.I FROM B T UNION SELECT C.K, C.I FROM C) y",
        "SELECT z.I, z.J FROM (SELECT y.I AS J, y.I FROM (SELECT T.I AS I0, T.I FROM B T) y) z",
        "SELECT z.I FROM (SELECT y.I0 AS J, y.I FROM (SELECT T.I AS I0, T.I FROM B T) y) z",
        // "*" beside an aliased copy, and a qualifier that reaches the aliased table by its name.
        "SELECT x.I, x.K, x.I0 FROM (SELECT T.I AS I0, T.* FROM B T) x",
        "SELECT x.I, x.K FROM (SELECT T.*, T.I AS I0 FROM B T) x WHERE x.I0 > 1",
        "SELECT x.I FROM (SELECT T.I AS I0, B.I FROM B T) x WHERE x.I > 1 ||| "
        "SELECT x.I FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I > 1"}},
      // The plain copy is named in every clause of the query around.
      {"DerivedTableInEveryClause",
       {"SELECT x.I FROM (SELECT T.I AS I0, T.I, T.K FROM B T) x WHERE x.I0 <= 3",
        "SELECT x.I0 FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I > 1",
        "SELECT x.I0 FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE I > 1",
        "SELECT B.K FROM B B JOIN (SELECT DISTINCT A.I AS I0, A.I FROM A) y ON y.I = B.I",
        "SELECT SUM(B.K), MIN(y.K0) FROM A B JOIN (SELECT C.K AS K0, C.K, C.K AS K2 FROM C) y ON B.K = y.K0 "
        "WHERE y.K > 5",
        "SELECT SUM(B.K), MIN(y.K0) FROM A B JOIN (SELECT C.K AS K0, C.K, C.K AS K2 FROM C) y ON B.K = y.K",
        "SELECT A.I, y.I FROM A LEFT JOIN (SELECT T.I AS I0, T.I FROM B T) y ON y.I = A.K",
        "SELECT A.I, y.I FROM A, (SELECT T.I AS I0, T.I FROM B T) y WHERE y.I = A.K",
        "SELECT x.I, COUNT(*) FROM (SELECT T.I AS I0, T.I FROM A T) x GROUP BY x.I",
        "SELECT x.K, SUM(x.I) FROM (SELECT T.K AS K0, T.K, T.I FROM A T) x GROUP BY x.K HAVING MAX(x.K) > 1",
        "SELECT x.I0, COUNT(*) FROM (SELECT T.I AS I0, T.I FROM A T) x GROUP BY x.I0 HAVING MIN(x.I) > 1",
        "SELECT x.I FROM (SELECT T.I AS I0, T.I FROM B T) x ORDER BY x.I DESC",
        "SELECT MAX(x.I), MIN(x.I0), COUNT(x.I) FROM (SELECT T.I AS I0, T.I FROM B T) x",
        "SELECT DISTINCT x.I FROM (SELECT T.I AS I0, T.I FROM A T) x WHERE x.I IS NOT NULL"}},
      // Nested queries over such a derived table: EXISTS, IN, scalar in the select list and WHERE.
      {"DerivedTableInNestedQueries",
       {"SELECT A.I FROM A WHERE EXISTS (SELECT * FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I = A.I)",
        "SELECT A.I FROM A WHERE A.K IN (SELECT x.I FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I0 > 1)",
        "SELECT A.I FROM A WHERE A.I NOT IN (SELECT x.I FROM (SELECT T.I AS I0, T.I FROM B T) x)",
        "SELECT A.I, (SELECT MAX(x.I) FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I <= A.K) FROM A",
        "SELECT A.I FROM A WHERE 1 = (SELECT COUNT(*) FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I = A.K)",
        "SELECT A.I FROM A WHERE A.I > (SELECT MIN(x.K) FROM (SELECT C.K AS K0, C.K FROM C) x WHERE x.K > A.K)",
        "SELECT A.I FROM A WHERE EXISTS (SELECT * FROM B JOIN (SELECT C.K AS K0, C.K FROM C) y ON y.K = B.I "
        "WHERE y.K0 = A.K)"}},
      // An alias that is the name of another column shows that name first: the plain column of
      // that name comes after it (SQLite reads the first of two columns one name).
      {"AliasNamedLikeAnotherColumn",
       {"SELECT x.I FROM (SELECT T.K AS I, T.I FROM B T) x", "SELECT * FROM (SELECT T.K AS I, T.I FROM B T) x",
        "SELECT x.I FROM (SELECT T.I, T.K AS I FROM B T) x",
        "SELECT x.K FROM (SELECT T.I AS K, T.K AS K0, T.K FROM A T) x",
        "SELECT x.I, x.K FROM (SELECT T.K AS I, T.I AS K, T.I FROM A T) x"}},
      // INSERT ... SELECT, UPDATE and DELETE reading such a derived table.
      {"Changes",
       {"INSERT INTO D SELECT x.I, x.I0 FROM (SELECT T.I AS I0, T.I FROM B T) x", "SELECT * FROM D",
        "INSERT INTO D SELECT T.I AS I0, T.I FROM B T WHERE T.I > 1", "SELECT * FROM D",
        "INSERT INTO D (K, I) SELECT * FROM (SELECT T.K AS K0, T.K FROM C T) x WHERE x.K > 1", "SELECT * FROM D",
        "UPDATE A SET K = 9 WHERE A.I IN (SELECT x.I FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I0 > 1)",
        "SELECT * FROM A",
        "UPDATE A SET K = (SELECT MAX(x.I) FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I < A.I)",
        "SELECT * FROM A",
        "DELETE FROM A WHERE EXISTS (SELECT * FROM (SELECT T.I AS I0, T.I FROM B T) x WHERE x.I = A.K)",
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

// The names the query component shows: SQLite's, except that a name an earlier result column
// shows already takes its unique form (where SQLite shows I, I). A live request of one table,
// named by the table's projection, once refused K AS I, I with 10424 (Duplicate field name I).
class RepeatedColumnShownNames : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  std::string NamesOf(const std::string& Sql, bool Live = false) {
    TORVQuery q;
    q.SetDatabaseName(name);
    q.SetSQL(Sql);
    q.SetRequestLive(Live);
    q.Open();
    std::string names;
    for (int i = 0; i < q.FieldCount(); ++i) names += (i ? "," : "") + q.Fields()[i]->FieldName();
    return names;
  }
};

TEST_P(RepeatedColumnShownNames, PlainCopyKeepsItsNameUnlessAnEarlierColumnShowsIt) {
  OpenStore(GetParam());
  for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT T.I AS I0, T.I FROM B T", "I0,I"},
      {"SELECT T.I, T.I FROM B T", "I,I_1"},
      {"SELECT T.I, T.I AS I0 FROM B T", "I,I0"},
      {"SELECT T.I AS I0, T.I, T.I FROM B T", "I0,I,I_1"},
      {"SELECT T.I AS I0, T.I, T.I AS I2 FROM B T", "I0,I,I2"},
      {"SELECT T.I AS I0, T.I AS I1, T.I FROM B T", "I0,I1,I"},
      {"SELECT T.I, T.I AS I0, T.I FROM B T", "I,I0,I_1"},
      {"SELECT T.I, T.I, T.I FROM B T", "I,I_1,I_2"},
      {"SELECT T.I AS I_1, T.I, T.I FROM B T", "I_1,I,I_2"},
      {"SELECT T.K AS I, T.I FROM B T", "I,I_1"},
      {"SELECT T.I AS I0, T.I, T.K FROM B T WHERE T.K > 1", "I0,I,K"},
      {"SELECT DISTINCT T.I AS I0, T.I FROM B T", "I0,I"},
      {"SELECT TOP 2 T.I AS I0, T.I FROM B T ORDER BY 2", "I0,I"},
      {"SELECT T.I AS I0, T.I FROM B T ORDER BY T.I DESC", "I0,I"},
      {"SELECT T.I AS I0, T.I FROM B T, C U WHERE T.I = U.I", "I0,I"},
      {"SELECT T.I AS I0, T.I, U.I FROM B T, C U WHERE T.I = U.I", "I0,I,I_1"},
      {"SELECT A.I AS I0, A.I, COUNT(*) AS N FROM A GROUP BY A.I", "I0,I,N"},
      {"SELECT * FROM (SELECT T.I AS I0, T.I FROM B T) x", "I0,I"},
      {"SELECT * FROM (SELECT T.I, T.I FROM B T) x", "I,I_1"},
      {"SELECT x.I_1 FROM (SELECT T.I, T.I FROM B T) x", "I_1"},
      {"SELECT x.I, x.I0 FROM (SELECT T.I AS I0, T.I FROM B T) x", "I,I0"},
      {"SELECT * FROM (SELECT T.I AS I0, T.I, T.I FROM B T) x", "I0,I,I_1"},
      {"SELECT * FROM (SELECT T.I, T.I, T.I FROM B T) x", "I,I_1,I_2"},
      {"SELECT x.I_2, x.I FROM (SELECT T.I, T.I, T.I FROM B T) x", "I_2,I"},
      // A "*" item shows each column under its name unless an earlier result column shows it.
      {"SELECT T.I AS I0, T.* FROM B T", "I0,I,K"},
      {"SELECT T.*, T.I AS I0, T.I FROM B T", "I,K,I0,I_1"},
      {"SELECT T.K AS I, T.* FROM B T", "I,I_1,K"},
      {"SELECT * FROM (SELECT T.I AS I0, T.* FROM B T) x", "I0,I,K"},
      {"SELECT T.I AS I0, B.I FROM B T", "I0,I"},
      {"SELECT B.I, T.I FROM B T", "I,I_1"},
  };
  for (const auto& [sql, names] : cases) {
    std::string shown;
    ASSERT_NO_THROW(shown = NamesOf(sql)) << sql;
    EXPECT_EQ(shown, names) << sql;
    // A live request may show the table itself, named by its projection: the same names.
    ASSERT_NO_THROW(shown = NamesOf(sql, true)) << sql << " (live)";
    EXPECT_EQ(shown, names) << sql << " (live)";
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, RepeatedColumnShownNames, testing::AllStores(), testing::StoreParamName);

}  // namespace orv::repeated_column_names_test
