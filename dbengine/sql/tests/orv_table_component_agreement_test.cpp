// The table component's order, refresh and nearest search held against the same question asked
// in SQL over the same rows and indexes, on the three stores, each with and without a filter and
// a range:
// - IndexFieldNames "A" orders by A ascending: a descending index over A, made before the
//   ascending one, is not taken; with the descending index alone the component answers as it
//   does where no index serves the columns.
// - Refresh of a filtered component whose current row another statement deleted, where the
//   filter's column has an index of its own, shows the rows left (it answered 10387 "Cannot find
//   record position in index"); Next and Prior from such a row skip no row of an equal key.
// - FindNearest and GotoNearest past the last key stand on the last row the view shows (they
//   stood on the first one under a filter or a range).
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "platform/data/database_error.h"

namespace orv::table_component_agreement_test {
namespace {

using platform::data::Variant;
using testing::Cell;
using testing::Rows;
using testing::Store;

// The view a component shows and the same view in SQL: the component's filter text and range
// over the index's first column (none when empty), and the WHERE that asks SQL for the same rows.
struct View {
  const char* Name;
  std::string Filter;
  std::optional<std::pair<Variant, Variant>> Range;
  std::string Where;  // "" or "WHERE ..."
};

class TableComponentAgreement : public testing::DifferentialStoreTest,
                                public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    DifferentialStoreTest::SetUp();
    OpenStore(GetParam());
  }
  void TearDown() override {
    table.reset();
    DifferentialStoreTest::TearDown();
  }

  void Run(const std::string& Sql) { ASSERT_NO_THROW(Ours(Sql)) << Sql; }

  // A component over Table in the order of the columns named, showing View; open.
  TORVTable& OpenTable(const std::string& Table, const std::string& IndexFieldNames, const View& V) {
    table = std::make_unique<TORVTable>();
    table->SetDatabaseName(name);
    table->SetTableName(Table);
    table->SetIndexFieldNames(IndexFieldNames);
    if (!V.Filter.empty()) {
      table->SetFilterText(V.Filter);
      table->SetFiltered(true);
    }
    table->Open();
    if (V.Range) table->SetRange({V.Range->first}, {V.Range->second});
    return *table;
  }

  // The IDs the component shows from its first row on.
  static std::vector<int64_t> Walk(TORVTable& T) {
    std::vector<int64_t> ids;
    for (T.First(); !T.Eof(); T.Next()) ids.push_back(T.FieldByName("ID")->AsLargeInt());
    return ids;
  }
  static std::vector<int64_t> WalkBack(TORVTable& T) {
    std::vector<int64_t> ids;
    for (T.Last(); !T.Bof(); T.Prior()) ids.push_back(T.FieldByName("ID")->AsLargeInt());
    return ids;
  }
  // The IDs of a SQL query's rows (its first column), in their order.
  std::vector<int64_t> SqlIds(const std::string& Sql) {
    std::vector<int64_t> ids;
    for (const auto& row : Ours(Sql)) ids.push_back(std::get<int64_t>(row.at(0)));
    return ids;
  }

  std::unique_ptr<TORVTable> table;
};

std::string Text(const std::vector<int64_t>& Ids) {
  std::string s;
  for (int64_t id : Ids) s += (s.empty() ? "" : ",") + std::to_string(id);
  return s;
}

// ---- IndexFieldNames over a descending index -------------------------------------------------

const std::vector<View>& OrderViews() {
  static const std::vector<View> views = {
      {"all", "", std::nullopt, ""},
      {"filter", "S <> 'b'", std::nullopt, "WHERE S <> 'b'"},
      {"range", "", std::make_pair(Variant(2), Variant(3)), "WHERE A >= 2 AND A <= 3"},
      {"filter and range", "ID >= 1", std::make_pair(Variant(1), Variant(2)), "WHERE ID >= 1 AND A >= 1 AND A <= 2"},
  };
  return views;
}

TEST_P(TableComponentAgreement, IndexFieldNamesTakesAnAscendingIndexOnly) {
  Run("CREATE TABLE V (ID INTEGER, A INTEGER, S VARCHAR(10))");
  Run("INSERT INTO V VALUES (1, 1, 'a'), (2, 3, 'b'), (3, 2, 'c'), (4, 2, 'D')");
  Run("CREATE INDEX V_D ON V (A DESC)");
  Run("CREATE INDEX V_SA ON V (S NOCASE, A)");
  // With only indexes that order A descending (or S without case), "A" (and "S") have none.
  for (const char* fields : {"A", "S"}) {
    table = std::make_unique<TORVTable>();
    table->SetDatabaseName(name);
    table->SetTableName("V");
    table->SetIndexFieldNames(fields);
    EXPECT_THROW(
        {
          try {
            table->Open();
          } catch (const platform::data::EDatabaseError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("No index for fields '") + fields + "'");
            throw;
          }
        },
        platform::data::EDatabaseError)
        << fields;
  }
  Run("CREATE INDEX V_A ON V (A, ID)");
  Run("CREATE INDEX V_S ON V (S)");
  for (const View& v : OrderViews()) {
    SCOPED_TRACE(v.Name);
    TORVTable& t = OpenTable("V", "A", v);
    EXPECT_EQ(t.IndexFieldNames(), "A");
    const std::vector<int64_t> expected = SqlIds("SELECT ID FROM V " + v.Where + " ORDER BY A, ID");
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Text(Walk(t)), Text(expected));
    EXPECT_EQ(Text(WalkBack(t)), Text(SqlIds("SELECT ID FROM V " + v.Where + " ORDER BY A DESC, ID DESC")));
  }
  // "S" with case: the ascending index with case, not the one without it made before.
  TORVTable& t = OpenTable("V", "S", OrderViews()[0]);
  EXPECT_EQ(Text(Walk(t)), Text(SqlIds("SELECT ID FROM V ORDER BY S")));
}

// ---- Refresh after another statement deleted the current row ---------------------------------

struct RefreshCase {
  const char* Name;
  bool IndexOnS;  // the filter's column has an index of its own
  View Shown;
};

TEST_P(TableComponentAgreement, RefreshAfterTheCurrentRowWasDeletedShowsTheRowsLeft) {
  const std::vector<RefreshCase> cases = {
      {"filter", false, {"filter", "S = 'AB'", std::nullopt, "WHERE S = 'AB'"}},
      {"filter, index on S", true, {"filter", "S = 'AB'", std::nullopt, "WHERE S = 'AB'"}},
      {"filter and range, index on S", true,
       {"filter and range", "S = 'AB'", std::make_pair(Variant(1), Variant(9)), "WHERE S = 'AB' AND A BETWEEN 1 AND 9"}},
      {"range, index on S", true, {"range", "", std::make_pair(Variant(1), Variant(9)), "WHERE A BETWEEN 1 AND 9"}},
      {"no view, index on S", true, {"all", "", std::nullopt, ""}},
  };
  for (const RefreshCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run("CREATE TABLE V (ID INTEGER, A INTEGER, S VARCHAR(10))");
    Run("INSERT INTO V VALUES (1, 1, 'AB'), (2, 4, 'AB'), (3, 12, 'AB'), (4, 2, 'XY')");
    Run("CREATE INDEX V_A ON V (A)");
    if (c.IndexOnS) Run("CREATE INDEX V_S ON V (S)");
    {
      TORVTable& t = OpenTable("V", "A", c.Shown);
      t.Last();
      ASSERT_EQ(t.FieldByName("ID")->AsLargeInt(), c.Shown.Range ? 2 : 3);
      const int64_t deleted = t.FieldByName("ID")->AsLargeInt();
      Run("DELETE FROM V WHERE ID = " + std::to_string(deleted));
      ASSERT_NO_THROW(t.Refresh());
      const std::vector<int64_t> left = SqlIds("SELECT ID FROM V " + c.Shown.Where + " ORDER BY A DESC");
      ASSERT_FALSE(left.empty());
      // The row it stands on is the last one left; the walks show every row left.
      EXPECT_EQ(t.FieldByName("ID")->AsLargeInt(), left.front());
      EXPECT_EQ(Text(Walk(t)), Text(SqlIds("SELECT ID FROM V " + c.Shown.Where + " ORDER BY A")));
      EXPECT_EQ(Text(WalkBack(t)), Text(left));
      table.reset();
    }
    Run("DROP TABLE V");
  }
}

// Next and Prior from a row another statement deleted go on from its place: rows of the same key
// before and after it are all met, each once.
TEST_P(TableComponentAgreement, StepsFromADeletedRowMeetEveryRowOfAnEqualKey) {
  Run("CREATE TABLE V (ID INTEGER, A INTEGER, S VARCHAR(10))");
  Run("INSERT INTO V VALUES (1, 1, 'AB'), (2, 5, 'AB'), (3, 5, 'AB'), (4, 5, 'AB'), (5, 5, 'AB'), (6, 9, 'AB')");
  Run("CREATE INDEX V_A ON V (A)");
  Run("CREATE INDEX V_S ON V (S)");
  for (const View& v : {View{"all", "", std::nullopt, ""}, View{"filter", "S = 'AB'", std::nullopt, "WHERE S = 'AB'"},
                        View{"range", "", std::make_pair(Variant(1), Variant(9)), "WHERE A BETWEEN 1 AND 9"}}) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(std::string(v.Name) + (forward ? " next" : " prior"));
      Run("DELETE FROM V");
      Run("INSERT INTO V VALUES (1, 1, 'AB'), (2, 5, 'AB'), (3, 5, 'AB'), (4, 5, 'AB'), (5, 5, 'AB'), (6, 9, 'AB')");
      TORVTable& t = OpenTable("V", "A", v);
      // The component's order of the equal keys is its own: the rows met are compared as sets
      // around the deleted one.
      const std::vector<int64_t> order = Walk(t);
      ASSERT_EQ(order.size(), 6u);
      t.First();
      for (int i = 0; i < 2; ++i) t.Next();
      const int64_t deleted = t.FieldByName("ID")->AsLargeInt();
      Run("DELETE FROM V WHERE ID = " + std::to_string(deleted));
      std::vector<int64_t> met;
      if (forward) {
        for (t.Next(); !t.Eof(); t.Next()) met.push_back(t.FieldByName("ID")->AsLargeInt());
        EXPECT_EQ(Text(met), Text({order.begin() + 3, order.end()}));
      } else {
        for (t.Prior(); !t.Bof(); t.Prior()) met.push_back(t.FieldByName("ID")->AsLargeInt());
        EXPECT_EQ(Text(met), Text({order.rbegin() + 4, order.rend()}));
      }
      table.reset();
    }
  }
}

// ---- FindNearest and GotoNearest past the last key -------------------------------------------

TEST_P(TableComponentAgreement, NearestPastTheLastKeyStandsOnTheLastRowShown) {
  Run("CREATE TABLE W (ID INTEGER, S VARCHAR(10))");
  Run("INSERT INTO W VALUES (1, 'a'), (2, 'b'), (3, 'c')");
  Run("CREATE INDEX W_S ON W (S)");
  const std::vector<View> views = {
      {"all", "", std::nullopt, ""},
      {"filter", "S < 'c'", std::nullopt, "WHERE S < 'c'"},
      {"filter every row passes", "ID >= 1", std::nullopt, "WHERE ID >= 1"},
      {"range", "", std::make_pair(Variant("a"), Variant("b")), "WHERE S BETWEEN 'a' AND 'b'"},
      {"filter and range", "ID <> 1", std::make_pair(Variant("a"), Variant("b")),
       "WHERE ID <> 1 AND S BETWEEN 'a' AND 'b'"},
  };
  struct Search {
    const char* Name;
    const char* Key;
    bool Exclusive;
    bool ByGoto;  // SetKey, KeyExclusive and GotoNearest instead of FindNearest
  };
  const Search searches[] = {
      {"FindNearest z", "z", false, false}, {"GotoNearest z", "z", false, true},
      {"GotoNearest b exclusive", "b", true, true}, {"GotoNearest c exclusive", "c", true, true},
      {"FindNearest b", "b", false, false}, {"FindNearest empty", "", false, false},
  };
  for (const View& v : views) {
    for (const Search& s : searches) {
      SCOPED_TRACE(std::string(v.Name) + ", " + s.Name);
      TORVTable& t = OpenTable("W", "S", v);
      if (s.ByGoto) {
        t.SetKey();
        t.FieldByName("S")->SetAsString(s.Key);
        t.SetKeyExclusive(s.Exclusive);
        t.GotoNearest();
      } else {
        t.FindNearest({Variant(std::string(s.Key))});
      }
      // SQL: the first row shown whose key is at or past the key, else the last row shown.
      const std::string shown = "SELECT ID FROM W " + v.Where + std::string(v.Where.empty() ? " WHERE " : " AND ");
      std::vector<int64_t> at = SqlIds(shown + "S " + (s.Exclusive ? ">" : ">=") + " '" + s.Key + "' ORDER BY S");
      if (at.empty()) at = SqlIds("SELECT ID FROM W " + v.Where + " ORDER BY S DESC");
      ASSERT_FALSE(at.empty());
      EXPECT_EQ(t.FieldByName("ID")->AsLargeInt(), at.front());
      EXPECT_FALSE(t.Eof());
      table.reset();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, TableComponentAgreement, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::table_component_agreement_test
