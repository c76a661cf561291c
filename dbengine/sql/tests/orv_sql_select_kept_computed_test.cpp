// A prepared SELECT of one table whose select list computes columns (arithmetic with a
// parameter, string concatenation, CASE, functions, aliases) keeps its plan between runs and
// computes every value again for each run's parameters and rows: every run gives SQLite's rows
// for the same statement and values, on both stores, with rows changed and the table altered
// between runs; the result's column names, types and sizes are those of a fresh statement, and
// a parameter bound with another type is planned again.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/orv_sql_processor.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "platform/data/field.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace select_kept_computed_test {

// Engine text ||| SQLite text (one text when both spell it alike); parameters :ID and :K. Kept:
// whether the plan is kept between runs (a select list naming a table column after a computed
// one is planned afresh at each run, and must give the same rows all the same).
struct KeptComputedShape {
  const char* Text;
  bool Kept;
};

const KeptComputedShape kComputedShapes[] = {
    {"SELECT ID, W * 2 + :K AS X FROM PA WHERE ID = :ID", true},
    {"SELECT ID, NAME || '-' || NAME AS TWICE, W - :K FROM PA WHERE ID >= :ID AND NAME IS NOT NULL", true},
    {"SELECT ID, CASE WHEN W > :K THEN 'big' WHEN W IS NULL THEN 'none' ELSE 'small' END AS SZ FROM PA "
     "WHERE ID = :ID",
     true},
    {"SELECT ID, UPPER(NAME) AS U, COALESCE(W, :K) AS D, ABS(W - :K) AS A FROM PA WHERE ID <= :ID", true},
    {"SELECT W + ID AS S, :K AS KK FROM PA WHERE ID = :ID", true},
    {"SELECT CASE WHEN W > :K THEN 'big' ELSE 'small' END AS SZ, ID FROM PA WHERE ID = :ID", false},
};

struct KeptComputedValues {
  std::optional<int64_t> Id, K;
};

const KeptComputedValues kKeptComputedRuns[] = {
    {1, 10}, {3, -4}, {2, std::nullopt}, {std::nullopt, 5}, {4, 0}, {6, 7}, {3, 100}, {5, 2},
};

class SelectKeptComputed : public DifferentialStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    DifferentialStoreTest::SetUp();
    OpenStore(GetParam());
    Both("CREATE TABLE PA (ID INTEGER, W INTEGER, NAME VARCHAR(10), PRIMARY KEY (ID))");
    Fill();
  }

  // The table's rows of the start, on both sides.
  void Fill() {
    Both("DELETE FROM PA");
    for (int i = 1; i <= 6; ++i)
      Both("INSERT INTO PA VALUES (" + std::to_string(i) + ", " +
           (i == 4 ? std::string("NULL") : std::to_string(i * 7 % 5)) + ", 'n" + std::to_string(i) + "')");
  }


  static void Bind(TORVQuery& Q, const char* Name, const std::optional<int64_t>& V) {
    platform::data::TParam* p = Q.Params().FindParam(Name);
    ASSERT_NE(p, nullptr) << Name;
    if (V) {
      p->SetAsLargeInt(*V);
    } else {
      p->SetDataType(platform::data::ftLargeint);
      p->Clear();
    }
  }

  static Rows OpenRows(TORVQuery& Q, const KeptComputedValues& V) {
    Bind(Q, "ID", V.Id);
    Bind(Q, "K", V.K);
    Q.Open();
    Rows rows = QueryRows(Q);
    Q.Close();
    return rows;
  }

  static Rows PeerRows(sqlite3_stmt* St, const KeptComputedValues& V) {
    sqlite3_reset(St);
    SqliteBindOptional(St, ":ID", V.Id);
    SqliteBindOptional(St, ":K", V.K);
    return SqliteStepRows(St);
  }

  // Names, types and sizes of an open query's columns.
  static std::string ColumnsText(TORVQuery& Q) {
    std::string s;
    for (int i = 0; i < Q.FieldCount(); ++i) {
      platform::data::TField* f = Q.Fields()[i];
      // An unnamed computed column has a name made for each statement.
      const std::string column = f->FieldName().rfind("Expr{", 0) == 0 ? std::string("Expr") : f->FieldName();
      s += column + ":" + std::to_string(static_cast<int>(f->DataType())) + ":" + std::to_string(f->Size()) +
           ";";
    }
    return s;
  }

  std::string ColumnsOfFresh(const std::string& Sql, const KeptComputedValues& V) {
    auto q = PreparedQuery(Sql);
    Bind(*q, "ID", V.Id);
    Bind(*q, "K", V.K);
    q->Open();
    std::string s = ColumnsText(*q);
    q->Close();
    return s;
  }
};

// Every shape prepared once on each side and run with every set of values, rows changed and a
// column added between rounds: each run gives SQLite's rows and a fresh statement's columns,
// and the plan of the first run is the one every later run uses.
TEST_P(SelectKeptComputed, ComputedColumnsFollowEveryRunsValuesAndRows) {
  const std::string changes[] = {
      "UPDATE PA SET W = W + 3 WHERE ID <= 3", "INSERT INTO PA VALUES (7, 9, 'n7')", "UPDATE PA SET NAME = NULL WHERE ID = 2",
      "DELETE FROM PA WHERE ID = 1",           "UPDATE PA SET W = NULL WHERE ID = 5",
  };
  for (const KeptComputedShape& shape : kComputedShapes) {
    const Spelling sql = Spell(shape.Text);
    SCOPED_TRACE(sql.Ours);
    Fill();
    auto ours = PreparedQuery(sql.Ours);
    sqlite3_stmt* theirs = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, sql.Theirs.c_str(), -1, &theirs, nullptr), SQLITE_OK) << sql.Theirs;
    // A run whose values are all given after one whose values were too keeps that run's plan (a
    // NULL bound where a number was, or back, is planned again like any other change of type).
    const TORVSQLCommand* planned = nullptr;
    bool given_before = false;
    for (size_t round = 0; round <= std::size(changes); ++round) {
      for (const KeptComputedValues& v : kKeptComputedRuns) {
        const std::string values = "ID=" + (v.Id ? std::to_string(*v.Id) : "NULL") +
                                   " K=" + (v.K ? std::to_string(*v.K) : "NULL") + " round " + std::to_string(round);
        const Rows mine = OpenRows(*ours, v);
        const Rows peer = PeerRows(theirs, v);
        EXPECT_TRUE(SameRows(Sorted(mine), Sorted(peer)))
            << values << "\nengine:\n" << RowsText(Sorted(mine)) << "sqlite:\n" << RowsText(Sorted(peer));
        const bool given = v.Id && v.K;
        if (shape.Kept && given && given_before)
          EXPECT_EQ(ours->StmtHandle()->LastCommand(), planned) << values << ": the plan is kept between runs";
        planned = ours->StmtHandle()->LastCommand();
        given_before = given;
      }
      ours->Open();
      const std::string kept_columns = ColumnsText(*ours);
      ours->Close();
      EXPECT_EQ(kept_columns, ColumnsOfFresh(sql.Ours, kKeptComputedRuns[std::size(kKeptComputedRuns) - 1]));
      if (round < std::size(changes)) Both(changes[round]);
    }
    sqlite3_finalize(theirs);
  }
  // A new column between runs: the prepared statements read the table as it is now.
  auto ours = PreparedQuery("SELECT ID, W * 2 + :K AS X, UPPER(NAME) AS E FROM PA WHERE ID = :ID");
  for (const KeptComputedValues& v : kKeptComputedRuns) (void)OpenRows(*ours, v);
  ASSERT_NO_THROW(Ours("ALTER TABLE PA ADD (EXTRA INTEGER)"));
  Exec("ALTER TABLE PA ADD COLUMN EXTRA INTEGER");
  Both("UPDATE PA SET W = 40 WHERE ID = 3");
  sqlite3_stmt* theirs = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ID, W * 2 + :K AS X, UPPER(NAME) AS E FROM PA WHERE ID = :ID", -1, &theirs,
                               nullptr),
            SQLITE_OK);
  for (const KeptComputedValues& v : kKeptComputedRuns)
    EXPECT_TRUE(SameRows(OpenRows(*ours, v), PeerRows(theirs, v)));
  sqlite3_finalize(theirs);
}

// A parameter bound with another type is planned for that type, as a fresh statement is.
TEST_P(SelectKeptComputed, ParameterOfAnotherTypeIsPlannedAgain) {
  const std::string sql = "SELECT ID, :K || NAME AS T, W + 1 AS V FROM PA WHERE ID = :ID";
  auto q = PreparedQuery(sql);
  const auto run = [&](TORVQuery& Q, const std::function<void(platform::data::TParam*)>& SetK) {
    Q.ParamByName("ID")->SetAsInteger(3);
    SetK(Q.ParamByName("K"));
    Q.Open();
    std::string s = ColumnsText(Q) + " " + RowsText(QueryRows(Q));
    Q.Close();
    return s;
  };
  const auto as_text = [](platform::data::TParam* p) { p->SetAsString("abcdefghijkl-"); };
  const auto as_number = [](platform::data::TParam* p) { p->SetAsInteger(12); };
  EXPECT_EQ(run(*q, as_number), run(*PreparedQuery(sql), as_number));
  EXPECT_EQ(run(*q, as_number), run(*PreparedQuery(sql), as_number));
  EXPECT_EQ(run(*q, as_text), run(*PreparedQuery(sql), as_text));
  EXPECT_EQ(run(*q, as_text), run(*PreparedQuery(sql), as_text));
  EXPECT_EQ(run(*q, as_number), run(*PreparedQuery(sql), as_number));
}

INSTANTIATE_TEST_SUITE_P(Stores, SelectKeptComputed, AllStores(), StoreParamName);

}  // namespace select_kept_computed_test
}  // namespace orv::testing
