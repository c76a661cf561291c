// The table component's order, refresh and nearest search held against the same question asked
// in SQL over the same rows and indexes, on the three stores, each with and without a filter and
// a range:
// - IndexFieldNames "A" orders by A ascending: a descending index over A, made before the
//   ascending one, is not taken; with the descending index alone the component answers as it
//   does where no index serves the columns.
// - Refresh of a filtered component whose current row another statement deleted, where the
//   filter's column has an index of its own, shows the rows left (it answered 10387 "Cannot find
//   record position in index"); Next and Prior from such a row skip no row of an equal key.
// - Next, Prior and Refresh without an index, from a row whose page of a file the DELETE emptied
//   and freed, go on from its place in the table's order (Next found no row after it, Prior and
//   Refresh started again from the table's last row).
// - FindNearest and GotoNearest past the last key stand on the last row the view shows (they
//   stood on the first one under a filter or a range).
#include <gtest/gtest.h>

#include <algorithm>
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

// ---- Steps from a row whose page a DELETE emptied ---------------------------------------------

// A component over a table without an index walks the rows in the table's order; a DELETE of
// its current row (and of others) frees the pages it emptied, which may then hold nothing of
// the table, another table's rows or lie beyond the file's end. Next, Prior and Refresh go on
// from the place of the row the component stood on, as where the page keeps other rows: Next
// meets the rows after it, Prior the rows before it, Refresh stands on the row after it (the row
// before it where none follows). Next stopped at once, Prior started again from the last row.
struct EmptiedPageCase {
  const char* Name;
  bool Wide;                      // a page per row (S VARCHAR(4000) left NULL), else rows share pages
  int Rows;
  int StandAt;                    // the position in the component's order it stands on
  std::pair<int, int> Deleted;    // positions (from, to) one DELETE removes
  std::pair<int, int> Later;      // positions a second DELETE removes after the first step ({-1, -1}: none)
  bool OtherTableAfter;           // another table takes pages between the DELETE and the steps
  bool InTransaction = false;     // the DELETEs within a transaction, committed after the steps
};

TEST_P(TableComponentAgreement, StepsFromARowWhosePageADeleteEmptiedGoOnFromItsPlace) {
  const std::vector<EmptiedPageCase> cases = {
      {"its own page", true, 6, 1, {1, 1}, {-1, -1}, false},
      {"its own page and its neighbours'", true, 6, 2, {1, 3}, {-1, -1}, false},
      {"a neighbour's page", true, 6, 2, {3, 3}, {-1, -1}, false},
      {"the last page", true, 6, 5, {5, 5}, {-1, -1}, false},
      {"the first page", true, 6, 0, {0, 0}, {-1, -1}, false},
      {"its page then another table's", true, 6, 2, {2, 2}, {-1, -1}, true},
      {"a second DELETE of the rows stepped to", true, 8, 3, {3, 3}, {1, 6}, false},
      {"a second DELETE emptying the rest", true, 6, 2, {2, 2}, {0, 5}, false},
      {"one row of a shared page", false, 600, 300, {300, 300}, {-1, -1}, false},
      {"rows of many shared pages", false, 600, 300, {100, 500}, {-1, -1}, false},
      {"rows of many shared pages then another table's", false, 600, 300, {100, 500}, {-1, -1}, true},
      {"the shared pages at the end", false, 600, 300, {200, 599}, {-1, -1}, false},
      {"a second DELETE over shared pages", false, 600, 300, {250, 350}, {100, 550}, false},
      {"its own page, in a transaction", true, 6, 2, {1, 3}, {0, 4}, false, true},
      {"rows of many shared pages, in a transaction", false, 600, 300, {100, 500}, {50, 550}, false, true},
  };
  for (const EmptiedPageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Run(std::string("CREATE TABLE V (ID INTEGER, A INTEGER, S VARCHAR(") + (c.Wide ? "4000" : "8") + "))");
    std::string values;
    for (int i = 1; i <= c.Rows; ++i)
      values += (i > 1 ? ", (" : "(") + std::to_string(i) + ", " + std::to_string(i) + (c.Wide ? ")" : ", 'r')");
    Run("START TRANSACTION");
    Run(std::string("INSERT INTO V ") + (c.Wide ? "(ID, A) " : "") + "VALUES " + values);
    Run("COMMIT");
    // Three components stand on the same row: one steps forward, one back, one refreshes.
    std::vector<std::unique_ptr<TORVTable>> components;
    for (int i = 0; i < 3; ++i) {
      components.push_back(std::make_unique<TORVTable>());
      components.back()->SetDatabaseName(name);
      components.back()->SetTableName("V");
      components.back()->Open();
    }
    TORVTable& forward = *components[0];
    TORVTable& backward = *components[1];
    TORVTable& refreshed = *components[2];
    const std::vector<int64_t> order = Walk(forward);
    ASSERT_EQ(order.size(), static_cast<size_t>(c.Rows));
    for (TORVTable* t : {&forward, &backward, &refreshed}) {
      t->First();
      for (int i = 0; i < c.StandAt; ++i) t->Next();
      ASSERT_EQ(t->FieldByName("ID")->AsLargeInt(), order[static_cast<size_t>(c.StandAt)]);
    }
    std::vector<bool> left(order.size(), true);
    const auto remove = [&](std::pair<int, int> Positions) {
      std::string ids;
      for (int p = Positions.first; p <= Positions.second; ++p) {
        left[static_cast<size_t>(p)] = false;
        ids += (ids.empty() ? "" : ", ") + std::to_string(order[static_cast<size_t>(p)]);
      }
      Run("DELETE FROM V WHERE ID IN (" + ids + ")");
    };
    // The rows left after the row Id (Forward) or before it, in the order met.
    const auto beside = [&](int64_t Id, bool Forward) {
      const int at = static_cast<int>(std::find(order.begin(), order.end(), Id) - order.begin());
      std::vector<int64_t> ids;
      for (int p = Forward ? at + 1 : at - 1; p >= 0 && p < static_cast<int>(order.size()); p += Forward ? 1 : -1)
        if (left[static_cast<size_t>(p)]) ids.push_back(order[static_cast<size_t>(p)]);
      return ids;
    };
    const int64_t stood_on = order[static_cast<size_t>(c.StandAt)];
    if (c.InTransaction) Run("START TRANSACTION");
    remove(c.Deleted);
    if (c.OtherTableAfter) {
      Run("CREATE TABLE X (ID INTEGER, S VARCHAR(4000))");
      Run("INSERT INTO X (ID, S) VALUES (1, 'x'), (2, 'x'), (3, 'x'), (4, 'x')");
    }
    // Refresh: the row itself where it is left, else the row after it, else the row before it.
    ASSERT_NO_THROW(refreshed.Refresh());
    std::vector<int64_t> expected = beside(stood_on, true);
    if (left[static_cast<size_t>(c.StandAt)]) expected = {stood_on};
    if (expected.empty()) expected = beside(stood_on, false);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(refreshed.FieldByName("ID")->AsLargeInt(), expected.front()) << "Refresh";
    // Next and Prior: each component's first step, a second DELETE (of the rows they stepped to,
    // among others), and the steps on from there.
    std::vector<int64_t> met[2], wanted[2];
    TORVTable* steppers[2] = {&forward, &backward};
    for (int d = 0; d < 2; ++d) {
      wanted[d] = beside(stood_on, d == 0);
      d == 0 ? steppers[d]->Next() : steppers[d]->Prior();
    }
    if (c.Later.first >= 0) {
      for (int d = 0; d < 2; ++d) {
        TORVTable& t = *steppers[d];
        if (d == 0 ? t.Eof() : t.Bof()) continue;
        met[d].push_back(t.FieldByName("ID")->AsLargeInt());
      }
      remove(c.Later);
      for (int d = 0; d < 2; ++d) {
        if (met[d].empty()) continue;
        wanted[d] = {met[d].front()};
        for (int64_t id : beside(met[d].front(), d == 0)) wanted[d].push_back(id);
        d == 0 ? steppers[d]->Next() : steppers[d]->Prior();
      }
    }
    for (int d = 0; d < 2; ++d) {
      TORVTable& t = *steppers[d];
      for (; !(d == 0 ? t.Eof() : t.Bof()) && met[d].size() <= order.size(); d == 0 ? t.Next() : t.Prior())
        met[d].push_back(t.FieldByName("ID")->AsLargeInt());
      EXPECT_EQ(Text(met[d]), Text(wanted[d])) << (d == 0 ? "Next" : "Prior");
    }
    components.clear();
    if (c.InTransaction) Run("COMMIT");
    Run("DROP TABLE V");
    if (c.OtherTableAfter) Run("DROP TABLE X");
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
