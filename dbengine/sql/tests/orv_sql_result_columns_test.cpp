// Result columns that share a name, or whose alias is the name of another column: ORDER BY by
// position or by alias sorts by that result column itself, TOP and DISTINCT keep both columns
// under their unique names (I, I_1), and a computed item named like a table column is neither
// refused nor confused with that column. Each row of the table below runs on a database file
// and on MEMORY against SQLite (which spells TOP n, m as LIMIT n OFFSET m - 1); a statement with
// an ORDER BY (always one that leaves no ties) is compared row by row in order.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_except.h"
#include "platform/data/field.h"

namespace orv {
namespace {

using testing::Store;

struct ResultColumnsCase {
  const char* Name;
  std::vector<std::string> Setup;   // run on both sides, each must succeed
  std::vector<std::string> Checks;  // "engine ||| sqlite" where the spellings differ
};

const std::vector<std::string> kTwoRows = {"CREATE TABLE T (I INTEGER, K INTEGER)",
                                           "INSERT INTO T VALUES (1, 20), (2, 10)"};
const std::vector<std::string> kThreeRows = {"CREATE TABLE T (I INTEGER, K INTEGER)",
                                             "INSERT INTO T VALUES (1, 3), (2, 2), (3, 1)"};

// T and P share their column names; P2 receives rows.
const std::vector<std::string> kDerived = {
    "CREATE TABLE T (I INTEGER, K INTEGER)", "CREATE TABLE P (I INTEGER, K INTEGER)",
    "CREATE TABLE P2 (I INTEGER, K INTEGER)", "INSERT INTO T VALUES (1, 10), (2, 20), (3, 5), (4, 30)",
    "INSERT INTO P VALUES (1, 7), (5, 8), (10, 3)"};

const std::vector<ResultColumnsCase>& ResultColumnsCases() {
  static const std::vector<ResultColumnsCase> cases = {
      {"DuplicateNamesUnderTop",
       kTwoRows,
       {"SELECT TOP 1 A.I, B.I FROM T A, T B ||| SELECT A.I, B.I FROM T A, T B LIMIT 1",
        "SELECT TOP 3 A.I, B.I FROM T A, T B ORDER BY 2 DESC, 1 ||| "
        "SELECT A.I, B.I FROM T A, T B ORDER BY 2 DESC, 1 LIMIT 3",
        "SELECT TOP 2, 2 A.I, B.I FROM T A, T B ORDER BY 2, 1 ||| "
        "SELECT A.I, B.I FROM T A, T B ORDER BY 2, 1 LIMIT 2 OFFSET 1",
        "SELECT DISTINCT TOP 3 A.K, B.K FROM T A, T B ORDER BY 1 DESC, 2 ||| "
        "SELECT DISTINCT A.K, B.K FROM T A, T B ORDER BY 1 DESC, 2 LIMIT 3",
        "SELECT TOP 1 A.I, B.I FROM T A JOIN T B ON A.I < B.I ||| SELECT A.I, B.I FROM T A JOIN T B ON A.I < B.I LIMIT 1",
        "SELECT TOP 3 I, I, K FROM T ORDER BY 3 ||| SELECT I, I, K FROM T ORDER BY 3 LIMIT 3",
        "SELECT * FROM (SELECT TOP 1 A.I, B.I FROM T A, T B ORDER BY 2 DESC, 1) S ||| "
        "SELECT * FROM (SELECT A.I, B.I FROM T A, T B ORDER BY 2 DESC, 1 LIMIT 1) S",
        "SELECT TOP 1 A.I, B.I FROM T A, T B UNION ALL SELECT I, K FROM T ||| "
        "SELECT * FROM (SELECT A.I, B.I FROM T A, T B LIMIT 1) UNION ALL SELECT I, K FROM T"}},
      {"OrderByPositionOfARepeatedName",
       kTwoRows,
       {"SELECT A.I, B.I FROM T A JOIN T B ON A.I <> B.I ORDER BY 2",
        "SELECT A.I, B.I FROM T A, T B ORDER BY 2 DESC, 1 DESC",
        "SELECT A.I, B.I, A.K FROM T A JOIN T B ON A.K <> B.K ORDER BY 2, 3",
        "SELECT DISTINCT A.K, B.K FROM T A, T B ORDER BY 2 DESC, 1",
        "SELECT I, I FROM T ORDER BY 2 DESC",
        "SELECT T.I, I, K FROM T ORDER BY 2 DESC",
        "SELECT I, T.I FROM T ORDER BY 1",
        "SELECT A.K, B.K, COUNT(*) FROM T A, T B GROUP BY A.K, B.K ORDER BY 2 DESC, 1",
        "SELECT A.I, B.I FROM T A, T B UNION SELECT K, I FROM T ORDER BY 2, 1"}},
      {"TopOrderedByAnAliasThatNamesAnotherColumn",
       kThreeRows,
       {"SELECT TOP 2 K AS I FROM T ORDER BY 1 ||| SELECT K AS I FROM T ORDER BY 1 LIMIT 2",
        "SELECT TOP 2 K AS I FROM T ORDER BY I DESC ||| SELECT K AS I FROM T ORDER BY I DESC LIMIT 2",
        "SELECT DISTINCT TOP 2 K AS I FROM T ORDER BY 1 ||| SELECT DISTINCT K AS I FROM T ORDER BY 1 LIMIT 2",
        "SELECT K AS I FROM T ORDER BY 1", "SELECT K AS I FROM T ORDER BY I DESC",
        "SELECT TOP 2 K AS I, I AS K FROM T ORDER BY I ||| SELECT K AS I, I AS K FROM T ORDER BY I LIMIT 2",
        "SELECT K AS I, I AS K FROM T ORDER BY 2 DESC",
        "SELECT TOP 1 K AS I, COUNT(*) AS K FROM T GROUP BY K ORDER BY K DESC, I ||| "
        "SELECT K AS I, COUNT(*) AS K FROM T GROUP BY K ORDER BY K DESC, I LIMIT 1",
        "SELECT K AS I FROM T UNION SELECT I + 10 FROM T ORDER BY 1 DESC"}},
      {"TopOrderedByAColumnOfAJoinNamedLikeAnother",
       {"CREATE TABLE T2 (K INTEGER, S VARCHAR(4))", "CREATE TABLE U (K INTEGER, S VARCHAR(4))",
        "INSERT INTO T2 VALUES (1, 'b'), (2, 'a')", "INSERT INTO U VALUES (1, 'x'), (2, 'y')"},
       {"SELECT TOP 5 U.S FROM T2 JOIN U ON T2.K = U.K ORDER BY 1 ||| "
        "SELECT U.S FROM T2 JOIN U ON T2.K = U.K ORDER BY 1 LIMIT 5",
        "SELECT TOP 5 U.S FROM T2 JOIN U ON T2.K = U.K ORDER BY S DESC ||| "
        "SELECT U.S FROM T2 JOIN U ON T2.K = U.K ORDER BY U.S DESC LIMIT 5",
        "SELECT TOP 1 T2.S, U.S FROM T2 JOIN U ON T2.K = U.K ORDER BY 2 ||| "
        "SELECT T2.S, U.S FROM T2 JOIN U ON T2.K = U.K ORDER BY 2 LIMIT 1",
        "SELECT U.S FROM T2 JOIN U ON T2.K = U.K ORDER BY 1"}},
      {"OrderByAnAliasOverAnIndexedColumn",
       {"CREATE TABLE T (I INTEGER, K INTEGER)", "CREATE INDEX T_I ON T (I)", "INSERT INTO T VALUES (1, 3), (2, 2), (3, 1)"},
       {"SELECT K AS I FROM T ORDER BY 1", "SELECT K AS I FROM T ORDER BY I",
        "SELECT TOP 1 K AS I FROM T ORDER BY I ||| SELECT K AS I FROM T ORDER BY I LIMIT 1",
        "SELECT K AS I, I AS K FROM T ORDER BY K DESC"}},
      {"ComputedItemNamedLikeATableColumn",
       kThreeRows,
       {"SELECT I * -1 AS K FROM T ORDER BY 1", "SELECT I + 0 AS K FROM T ORDER BY K",
        "SELECT I * -1 AS K FROM T ORDER BY T.K",
        "SELECT TOP 2 I * -1 AS K FROM T ORDER BY K ||| SELECT I * -1 AS K FROM T ORDER BY K LIMIT 2",
        "SELECT I + 0 AS K, K AS I FROM T ORDER BY K", "SELECT I * 10 AS K, K FROM T ORDER BY 2",
        "SELECT I, SUM(K) AS I FROM T GROUP BY I ORDER BY 2", "SELECT I * -1 AS K FROM T"}},
      {"DistinctComputedItemNamedLikeATableColumn",
       {"CREATE TABLE T (I INTEGER, K INTEGER)", "INSERT INTO T VALUES (1, 5), (2, 5), (3, 1)"},
       {"SELECT DISTINCT I * -1 AS K FROM T", "SELECT DISTINCT I * -1 AS K FROM T ORDER BY K DESC",
        "SELECT DISTINCT TOP 2 I * -1 AS K FROM T ORDER BY 1 ||| SELECT DISTINCT I * -1 AS K FROM T ORDER BY 1 LIMIT 2"}},
      {"AliasesThatSwapColumnNames",
       kThreeRows,
       {"SELECT K AS I, I AS K FROM T", "SELECT I AS K, K AS I FROM T", "SELECT I AS K, K AS I FROM T ORDER BY K",
        "SELECT I, K AS I FROM T", "SELECT T.I, I FROM T", "SELECT DISTINCT K AS I, I AS K FROM T"}},
      // A derived table is known by its result columns, under the names it shows them by: an
      // alias that is the name of another column of its table names the aliased column, in the
      // select list, in WHERE (also where the condition is evaluated inside the derived table),
      // in joins, grouping, ordering and nested queries of the query around it.
      {"DerivedTableColumnsByTheirShownNames",
       kDerived,
       {"SELECT S.I FROM (SELECT K AS I FROM T) S", "SELECT I FROM (SELECT K AS I FROM T) S",
        "SELECT S.I FROM (SELECT K AS I, I AS K FROM T) S", "SELECT S.K, I FROM (SELECT K AS I, I AS K FROM T) S",
        "SELECT * FROM (SELECT K AS I FROM T) S WHERE I > 5", "SELECT * FROM (SELECT K AS I FROM T) S WHERE S.I < 10",
        "SELECT * FROM (SELECT K AS I, I AS K FROM T) S WHERE S.K > 1 AND I < 20",
        "SELECT S.I FROM (SELECT K AS I FROM T WHERE I > 1) S WHERE I > 5",
        "SELECT S.I * 2 AS X FROM (SELECT K AS I FROM T) S WHERE S.I + 0 > 5",
        "SELECT S.I FROM (SELECT K AS I FROM T) S ORDER BY I DESC", "SELECT S.K FROM (SELECT K AS I, I AS K FROM T) S ORDER BY S.I",
        "SELECT COUNT(*), MAX(S.I), MIN(S.K) FROM (SELECT K AS I, I AS K FROM T) S",
        "SELECT S.I, COUNT(*) FROM (SELECT K AS I, I AS K FROM T) S GROUP BY S.I",
        "SELECT DISTINCT S.I FROM (SELECT K AS I FROM T) S WHERE S.I > 5",
        "SELECT TOP 2 S.I FROM (SELECT K AS I FROM T) S ORDER BY S.I ||| SELECT S.I FROM (SELECT K AS I FROM T) S ORDER BY S.I LIMIT 2",
        "SELECT Q.K FROM (SELECT S.I AS K FROM (SELECT K AS I FROM T) S) Q",
        "SELECT Q.K FROM (SELECT S.I AS K FROM (SELECT K AS I FROM T) S WHERE S.I > 5) Q WHERE Q.K < 20"}},
      {"DerivedTableColumnsInJoinsAndNestedQueries",
       kDerived,
       {"SELECT S.I, P.K FROM (SELECT K AS I FROM T) S, P WHERE S.I = P.I",
        "SELECT S.I, P.K FROM (SELECT K AS I FROM T) S JOIN P ON S.I = P.I",
        "SELECT S.I, P.K FROM P LEFT JOIN (SELECT K AS I FROM T) S ON S.I = P.I",
        "SELECT S.I, P.K FROM (SELECT K AS I, I AS K FROM T) S JOIN P ON S.K = P.K",
        "SELECT S.I, R.I FROM (SELECT K AS I FROM T) S, (SELECT I + 4 AS I FROM P) R WHERE S.I = R.I",
        "SELECT S.I FROM (SELECT K AS I FROM T) S WHERE EXISTS (SELECT * FROM P WHERE P.I = S.I)",
        "SELECT S.I FROM (SELECT K AS I FROM T) S WHERE S.I IN (SELECT P.I FROM P)",
        "SELECT S.I, (SELECT COUNT(*) FROM P WHERE P.I = S.I) FROM (SELECT K AS I FROM T) S",
        "SELECT I FROM T WHERE K IN (SELECT S.I FROM (SELECT K AS I FROM T) S WHERE S.I > 5)",
        "SELECT S.I FROM (SELECT K AS I FROM T) S UNION ALL SELECT I FROM P",
        "SELECT I FROM P UNION SELECT S.I FROM (SELECT K AS I, I AS K FROM T) S WHERE S.K < 3",
        "SELECT S.I, P.K FROM (SELECT K AS I FROM T) S NATURAL JOIN P",
        "SELECT S.I, P.K FROM (SELECT K AS I, I AS K FROM T) S NATURAL JOIN P",
        "SELECT P.K FROM (SELECT K AS I FROM T) S JOIN P USING (I)",
        "SELECT I FROM P WHERE EXISTS (SELECT * FROM (SELECT K AS I FROM T) S WHERE S.I = P.I * 2)",
        "SELECT I FROM P WHERE I * 2 IN (SELECT S.I FROM (SELECT K AS I, I AS K FROM T) S WHERE S.K > 1)",
        "SELECT T.I FROM (SELECT K AS I FROM T) T WHERE T.I > 5", "SELECT I FROM (SELECT K AS I FROM T) WHERE I > 5",
        "SELECT Q.I, Q.K FROM (SELECT K AS I, I AS K FROM T WHERE EXISTS (SELECT * FROM P WHERE P.I = T.I)) Q "
        "WHERE Q.K > 1",
        "SELECT * FROM T A WHERE EXISTS (SELECT * FROM (SELECT K AS I, I AS K FROM T WHERE K > A.I) Q WHERE Q.K = A.I)"}},
      // The derived table computes, groups, limits, removes duplicates or unites its rows.
      {"DerivedTablesOfEveryShape",
       kDerived,
       {"SELECT * FROM (SELECT I + 1 AS I, K FROM P) S", "SELECT S.I, S.K FROM (SELECT I + 1 AS I, K FROM P) S",
        "SELECT * FROM (SELECT I + 1 AS I, K FROM P) S WHERE I > 2",
        "SELECT * FROM (SELECT K, I + 1 AS I FROM P) S WHERE S.I > 2 ORDER BY S.I",
        "SELECT * FROM (SELECT I + 1 AS K, I FROM P) S WHERE K > 2",
        "SELECT S.I FROM (SELECT K AS I, COUNT(*) AS K FROM T GROUP BY K) S WHERE S.K = 1",
        "SELECT S.K FROM (SELECT K AS I, COUNT(*) AS K FROM T GROUP BY K) S WHERE S.I > 5",
        "SELECT S.I FROM (SELECT TOP 2 K AS I, I AS K FROM T ORDER BY K) S ||| "
        "SELECT S.I FROM (SELECT K AS I, I AS K FROM T ORDER BY K LIMIT 2) S",
        "SELECT S.I FROM (SELECT TOP 2 K AS I, I AS K FROM T ORDER BY K) S WHERE S.I > 5 ||| "
        "SELECT S.I FROM (SELECT K AS I, I AS K FROM T ORDER BY K LIMIT 2) S WHERE S.I > 5",
        "SELECT S.I FROM (SELECT TOP 2 K AS I, I AS K FROM T ORDER BY K) S WHERE S.I < 8 ||| "
        "SELECT S.I FROM (SELECT K AS I, I AS K FROM T ORDER BY K LIMIT 2) S WHERE S.I < 8",
        "SELECT * FROM (SELECT TOP 2 * FROM T ORDER BY I) S WHERE K < 8 ||| "
        "SELECT * FROM (SELECT * FROM T ORDER BY I LIMIT 2) S WHERE K < 8",
        "SELECT * FROM (SELECT TOP 3 I, K FROM T) S WHERE I > 1 ||| SELECT * FROM (SELECT I, K FROM T LIMIT 3) S WHERE I > 1",
        "SELECT S.I FROM (SELECT DISTINCT K AS I, I AS K FROM T) S WHERE S.I > 5",
        "SELECT S.I FROM (SELECT K AS I FROM T UNION SELECT I FROM P) S WHERE S.I > 4",
        "SELECT S.I FROM (SELECT K AS I FROM T UNION ALL SELECT K FROM P) S WHERE I < 10",
        "SELECT S.I FROM (SELECT A.K AS I FROM T A JOIN P B ON A.K = B.I) S WHERE S.I > 5",
        "SELECT S.I FROM (SELECT A.K AS I FROM T A, P B WHERE A.I = B.K) S",
        // "*" over a derived table shows its columns in its own order, also beside another table.
        "SELECT S.* FROM (SELECT I + 1 AS I, K FROM P) S", "SELECT * FROM (SELECT I + 1 AS I, K FROM P) S, T",
        "SELECT S.*, P.* FROM (SELECT K AS I, I AS K FROM T) S JOIN P ON S.K = P.K",
        "SELECT * FROM P, (SELECT K AS I, I AS K FROM T) S WHERE S.K = P.K"}},
      {"DataChangesReadingADerivedTable",
       kDerived,
       {"INSERT INTO P2 SELECT S.I, S.K FROM (SELECT K AS I, I AS K FROM T) S", "SELECT * FROM P2",
        "INSERT INTO P2 SELECT * FROM (SELECT K AS I, I AS K FROM T) S WHERE I > 5", "SELECT * FROM P2",
        "INSERT INTO P2 (K, I) SELECT * FROM (SELECT I + 1 AS I, K FROM P) S WHERE S.I > 2", "SELECT * FROM P2",
        "UPDATE P2 SET K = (SELECT MAX(S.I) FROM (SELECT K AS I, I AS K FROM T) S WHERE S.K <= P2.I)",
        "SELECT * FROM P2", "DELETE FROM P2 WHERE I IN (SELECT S.I FROM (SELECT K AS I FROM T) S WHERE S.I > 10)",
        "SELECT * FROM P2"}},
      // A "*" item beside other items: every item is a result column, and names that clash
      // take their unique forms.
      {"StarItemsBesideRepeatedColumns",
       kDerived,
       {"SELECT I, T.* FROM T", "SELECT T.*, I FROM T", "SELECT T.*, T.* FROM T", "SELECT T.*, K, I FROM T",
        "SELECT K AS I, T.* FROM T", "SELECT A.*, A.I FROM T A", "SELECT A.*, B.* FROM T A, P B WHERE A.K = B.I",
        "SELECT A.I, A.*, B.I FROM T A, P B WHERE A.K = B.I", "SELECT DISTINCT T.*, I FROM T",
        "SELECT TOP 2 T.*, I FROM T ORDER BY 3 DESC ||| SELECT T.*, I FROM T ORDER BY 3 DESC LIMIT 2",
        "SELECT I, T.* FROM T ORDER BY 3 DESC", "SELECT T.*, I FROM T WHERE K > 5",
        "SELECT * FROM (SELECT T.*, I FROM T) S", "SELECT * FROM (SELECT I, T.* FROM T) S WHERE S.K > 5",
        "SELECT T.*, I FROM T UNION ALL SELECT I, K, K FROM P", "SELECT T.*, I + 1 FROM T",
        "SELECT I, T.*, T.*, T.I FROM T", "SELECT DISTINCT T.I, T.*, T.* FROM T", "SELECT T.*, I FROM T WHERE I > 2",
        "SELECT T.*, T.*, K FROM T ORDER BY 5 DESC"}},
      // GROUP BY a name that is a column of the table and the alias of a computed item groups by
      // the column; the item is computed from the groups.
      {"GroupByAColumnThatAnItemIsAliasedTo",
       kDerived,
       {"SELECT K + 1 AS K, COUNT(*) FROM T GROUP BY K", "SELECT K * 2 AS K FROM T GROUP BY K",
        "SELECT I + 1 AS I, COUNT(*) FROM P GROUP BY I", "SELECT K + 1 AS K, COUNT(*) FROM T GROUP BY K ORDER BY K DESC",
        "SELECT K + 1 AS K, COUNT(*) AS N FROM T GROUP BY K HAVING COUNT(*) > 0",
        "SELECT K - 1 AS K, I + 0 AS J, COUNT(*) FROM T GROUP BY K, J",
        // Grouping a derived table by a column it shows under another column's name.
        "SELECT S.I + 1 AS X, COUNT(*) FROM (SELECT K AS I FROM T) S GROUP BY X",
        "SELECT S.I + 1 AS I, COUNT(*) FROM (SELECT K AS I FROM T) S GROUP BY I",
        "SELECT S.K * 2 AS K, COUNT(*) FROM (SELECT K AS I, I AS K FROM T) S GROUP BY K",
        "SELECT K, SUM(I) FROM (SELECT K AS I, I AS K FROM T) S GROUP BY K ORDER BY K"}},
  };
  return cases;
}

class ResultColumns : public testing::DifferentialStoreTest,
                      public ::testing::WithParamInterface<std::tuple<size_t, Store>> {};

TEST_P(ResultColumns, AgreeWithSqlite) {
  const ResultColumnsCase& c = ResultColumnsCases()[std::get<0>(GetParam())];
  OpenStore(std::get<1>(GetParam()));
  ExpectAgreement(c.Setup, c.Checks, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, ResultColumns,
                         ::testing::Combine(::testing::Range<size_t>(0, ResultColumnsCases().size()),
                                            testing::AllStores()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, Store>>& param) {
                           return std::string(ResultColumnsCases()[std::get<0>(param.param)].Name) + "_" +
                                  testing::StoreName(std::get<1>(param.param));
                         });

// The names the query component shows: a name that two result columns share is shown once as
// it is and then in its unique form, the same with TOP as without.
class ResultColumnNames : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(ResultColumnNames, ClashingNamesTakeTheirUniqueForm) {
  OpenStore(GetParam());
  for (const std::string& sql : kTwoRows) Both(sql);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT TOP 1 A.I, B.I FROM T A, T B", "I,I_1"},
      {"SELECT A.I, B.I FROM T A, T B", "I,I_1"},
      {"SELECT TOP 2 A.I, B.I, C.I FROM T A, T B, T C ORDER BY 2, 1, 3", "I,I_1,I_2"},
      {"SELECT DISTINCT TOP 1 A.K, B.K FROM T A, T B", "K,K_1"},
      {"SELECT T.I, I FROM T", "I,I_1"},
      {"SELECT I, SUM(K) AS I FROM T GROUP BY I", "I,I_1"},
      {"SELECT I * -1 AS K FROM T ORDER BY 1", "K"},
      {"SELECT TOP 2 K AS I FROM T ORDER BY 1", "I"},
      {"SELECT K AS I, I AS K FROM T", "I,K"},
      {"SELECT I, T.* FROM T", "I,I_1,K"},
      {"SELECT T.*, I FROM T", "I,K,I_1"},
      {"SELECT T.*, T.* FROM T", "I,K,I_1,K_1"},
      {"SELECT T.*, I AS X FROM T", "I,K,X"},
      {"SELECT I, T.*, T.* FROM T", "I,I_1,K,I_2,K_1"},
      {"SELECT * FROM (SELECT K AS I, I AS K FROM T) S", "I,K"},
      {"SELECT S.K, S.I FROM (SELECT K AS I, I AS K FROM T) S", "K,I"},
      {"SELECT * FROM (SELECT I, T.* FROM T) S", "I,I_1,K"},
      {"SELECT K + 1 AS K, COUNT(*) AS N FROM T GROUP BY K", "K,N"},
  };
  for (const auto& [sql, names] : cases) {
    std::string shown;
    ASSERT_NO_THROW(shown = OurColumnNames(sql)) << sql;
    EXPECT_EQ(shown, names) << sql;
  }
}

// A live request (an editable result where the query allows one) gives the same rows: a
// derived table, or a "*" item beside others, is never the table itself.
TEST_P(ResultColumnNames, LiveRequestsGiveTheRowsOfACopy) {
  OpenStore(GetParam());
  for (const std::string& sql : kDerived) Both(sql);
  for (const char* sql : {"SELECT * FROM (SELECT K AS I, I AS K FROM T) S WHERE S.K > 1",
                          "SELECT * FROM (SELECT I + 1 AS I, K FROM P) S", "SELECT S.I FROM (SELECT K AS I FROM T) S",
                          "SELECT I, T.* FROM T", "SELECT T.*, I FROM T WHERE K > 5", "SELECT T.* FROM T WHERE K > 5",
                          "SELECT K AS I FROM T WHERE I > 1"}) {
    TORVQuery q;
    q.SetDatabaseName(name);
    q.SetSQL(sql);
    q.SetRequestLive(true);
    testing::Rows ours;
    ASSERT_NO_THROW({
      q.Open();
      ours = QueryRows(q);
    }) << sql;
    EXPECT_TRUE(testing::SameRows(testing::Sorted(ours), testing::Sorted(Sqlite(sql))))
        << sql << "\nengine:\n" << testing::RowsText(testing::Sorted(ours)) << "sqlite:\n"
        << testing::RowsText(testing::Sorted(Sqlite(sql)));
  }
}

// What stays refused names what the statement wrote: an item that GROUP BY cannot compute from
// the groups, by its alias (never by the unique form that keeps it apart from the column K); a
// derived table's column, known only by the name it shows and under the derived table's alias
// (SQLite refuses those too, while it answers the grouped ones with a value of any row).
TEST_P(ResultColumnNames, RefusalsNameWhatTheStatementWrote) {
  OpenStore(GetParam());
  for (const std::string& sql : kDerived) Both(sql);
  struct Refusal {
    const char* Sql;
    int32_t Code;
    const char* Text;
    bool SqliteRefuses;
  };
  for (const Refusal& r : {Refusal{"SELECT I + 1 AS K, COUNT(*) FROM T GROUP BY K", 20269, "Name=\"K\"", false},
                           Refusal{"SELECT K - 1 AS K, I AS J FROM T GROUP BY K", 10342, "Field name = 'I'", false},
                           Refusal{"SELECT T.K FROM (SELECT K FROM T) S", 10305, "Cannot find field K", true},
                           Refusal{"SELECT K FROM (SELECT K AS I FROM T) S", 10305, "Cannot find field K", true},
                           Refusal{"SELECT S.X FROM (SELECT K AS I FROM T) S", 10305, "Cannot find field X", true}}) {
    std::string message;
    int32_t code = 0;
    try {
      Ours(r.Sql);
    } catch (const EORVException& e) {
      code = e.NativeError();
      message = e.what();
    }
    EXPECT_EQ(code, r.Code) << r.Sql << ": " << message;
    EXPECT_NE(message.find(r.Text), std::string::npos) << r.Sql << ": " << message;
    EXPECT_EQ(message.find("_1"), std::string::npos) << r.Sql << ": " << message;
    if (r.SqliteRefuses) EXPECT_NE(sqlite3_exec(db, r.Sql, nullptr, nullptr, nullptr), SQLITE_OK) << r.Sql;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ResultColumnNames, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv
