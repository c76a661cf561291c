// A search key beyond its column's range never finds the row of the value it would wrap to.
// Through the table component, FindKey([300]), FindNearest([300]) and SetRange([300], [300])
// over an index on a SHORTINT or BYTE column found the row of 44 (300 cut to 8 bits), and
// 4294967301 found a CARDINAL's row of 5: the key went into the key buffer cut to the column's
// width. Now a key the column does not hold is refused with the column's range ("300 is not a
// valid value for field 'H'. The allowed range is -128 to 127"), the component staying where it
// was, while a key at an end of the range finds its row; Locate of such a key finds nothing.
// And SQL compares a column with a constant or a parameter beyond the column's range as the
// numbers compare, with an index on the column or without one, as SQLite answers (its columns
// hold any integer). A detail component's master key beyond its column's range matches no row
// either: the detail is empty, and the master moves and posts unrefused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/prepared_agreement_support.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "platform/data/variant.h"

namespace orv::keys_beyond_column_range_test {
namespace {

using platform::data::Variant;
using testing::Bound;
using testing::BoundValue;

// A column of K, its type's range, and the value a key one beyond the range's end would wrap to
// (a row holds it).
struct Column {
  const char* Name;
  const char* SqlType;
  int64_t Min;
  int64_t Max;
  int64_t Wrapped;  // what Max + 1 + Beyond cuts to
  int64_t Beyond;   // a key beyond the range: Max + 1 + ..., cutting to Wrapped
};

const std::vector<Column>& Columns() {
  static const std::vector<Column> columns = {
      {"H", "SHORTINT", INT8_MIN, INT8_MAX, 44, 300},
      {"S", "SMALLINT", INT16_MIN, INT16_MAX, 4464, 70000},
      {"I", "INTEGER", INT32_MIN, INT32_MAX, 1, 4294967297},
      {"B", "BYTE", 0, UINT8_MAX, 44, 300},
      {"W", "WORD", 0, UINT16_MAX, 1, 65537},
      {"C", "CARDINAL", 0, UINT32_MAX, 5, 4294967301},
  };
  return columns;
}

// K's rows: each column at its least value, at its greatest and at the wrapped value, beside
// a row in the middle.
std::vector<std::string> TableK() {
  std::string ddl = "CREATE TABLE K (ID INTEGER";
  for (const Column& c : Columns()) ddl += std::string(", ") + c.Name + " " + c.SqlType;
  std::vector<std::string> setup = {ddl + ")"};
  const auto row = [&](int Id, const std::function<int64_t(const Column&)>& Value) {
    std::string sql = "INSERT INTO K VALUES (" + std::to_string(Id);
    for (const Column& c : Columns()) sql += ", " + std::to_string(Value(c));
    setup.push_back(sql + ")");
  };
  row(1, [](const Column& c) { return c.Min; });
  row(2, [](const Column& c) { return c.Wrapped; });
  row(3, [](const Column& c) { return c.Max; });
  row(4, [](const Column& c) { return c.Min / 2 + c.Max / 2 + 1; });
  return setup;
}

// ---- SQL: a comparison with a key beyond the range, with and without an index -----------------

class WhereBeyondRange : public testing::PreparedOnStoreTest {};

TEST_P(WhereBeyondRange, ComparesAsTheNumbersDo) {
  for (const std::string& sql : TableK()) ASSERT_NO_FATAL_FAILURE(Both(sql));
  std::vector<std::string> checks;
  for (const Column& c : Columns()) {
    const std::string col = c.Name;
    const std::vector<std::string> keys = {std::to_string(c.Beyond), std::to_string(c.Min - 1),
                                           std::to_string(c.Max + 1),  std::to_string(c.Max),
                                           std::to_string(c.Min),      std::to_string(c.Max) + ".5",
                                           std::to_string(c.Min) + ".5", "-9.5E18", "9.5E18"};
    for (const std::string& key : keys)
      for (const char* op : {"=", "<>", "<", "<=", ">", ">="})
        checks.push_back("SELECT ID FROM K WHERE " + col + " " + op + " " + key);
    checks.push_back("SELECT ID FROM K WHERE " + col + " BETWEEN " + std::to_string(c.Max) + " AND " +
                     std::to_string(c.Beyond));
    checks.push_back("SELECT ID FROM K WHERE " + col + " IN (" + std::to_string(c.Beyond) + ", " +
                     std::to_string(c.Min - 1) + ")");
  }
  const auto agree = [&](const char* When) {
    for (const std::string& sql : checks) {
      const std::string problem = Compare(testing::Spell(sql));
      EXPECT_TRUE(problem.empty()) << When << ": " << sql << "\n" << problem;
    }
  };
  agree("without indexes");
  for (const Column& c : Columns())
    ASSERT_NO_FATAL_FAILURE(Both(std::string("CREATE INDEX K_") + c.Name + " ON K (" + c.Name + ")"));
  agree("with an index on each column");
}

// The same key bound as a parameter of every width that holds it, the statement prepared once
// over the indexed column.
TEST_P(WhereBeyondRange, ParametersCompareAsTheNumbersDo) {
  for (const std::string& sql : TableK()) ASSERT_NO_FATAL_FAILURE(Both(sql));
  for (const Column& c : Columns())
    ASSERT_NO_FATAL_FAILURE(Both(std::string("CREATE INDEX K_") + c.Name + " ON K (" + c.Name + ")"));
  using namespace platform::data;
  for (const Column& c : Columns()) {
    std::vector<std::vector<BoundValue>> runs;
    for (const int64_t v : {c.Beyond, c.Min - 1, c.Max + 1, c.Max, c.Wrapped}) {
      if (v >= INT16_MIN && v <= INT16_MAX) runs.push_back({Bound("p", ftSmallint, std::to_string(v))});
      if (v >= INT32_MIN && v <= INT32_MAX) runs.push_back({Bound("p", ftInteger, std::to_string(v))});
      if (v >= 0 && v <= UINT16_MAX) runs.push_back({Bound("p", ftWord, std::to_string(v))});
      if (v >= 0 && v <= UINT32_MAX) runs.push_back({Bound("p", ftLongWord, std::to_string(v))});
      runs.push_back({Bound("p", ftLargeint, std::to_string(v))});
      runs.push_back({Bound("p", ftFloat, std::to_string(v))});
    }
    for (const char* op : {"=", "<", ">="})
      ExpectRunsAgree(std::string("SELECT ID FROM K WHERE ") + c.Name + " " + op + " :p", runs);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, WhereBeyondRange, testing::AllStores(), testing::StoreParamName);

// ---- The table component's searches -----------------------------------------------------------

class ComponentKeysBeyondRange : public testing::PreparedOnStoreTest {
 protected:
  void SetUp() override {
    PreparedOnStoreTest::SetUp();
    for (const std::string& sql : TableK()) Ours(sql);
    for (const Column& c : Columns()) Ours(std::string("CREATE INDEX K_") + c.Name + " ON K (" + c.Name + ")");
    table = std::make_unique<TORVTable>();
    table->SetDatabaseName(name);
    table->SetTableName("K");
    table->Open();
  }
  void TearDown() override {
    table.reset();
    PreparedOnStoreTest::TearDown();
  }
  int32_t Id() { return table->FieldByName("ID")->AsInteger(); }
  // A search that must be refused with the column's range; the component stays on its row.
  void ExpectRefused(const std::string& What, const Column& C, const std::function<void()>& Search) {
    table->First();
    const int32_t at = Id();
    std::string refusal;
    try {
      Search();
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    EXPECT_NE(refusal.find(std::string(" is not a valid value for field '") + C.Name +
                           "'. The allowed range is " + std::to_string(C.Min) + " to " + std::to_string(C.Max)),
              std::string::npos)
        << What << ": " << (refusal.empty() ? "not refused, on row " + std::to_string(Id()) : refusal);
    EXPECT_EQ(Id(), at) << What << " moved the component";
  }

  std::unique_ptr<TORVTable> table;
};

TEST_P(ComponentKeysBeyondRange, RefusedNeverTheWrappedRow) {
  for (const Column& c : Columns()) {
    table->SetIndexName(std::string("K_") + c.Name);
    for (const int64_t key : {c.Beyond, c.Max + 1, c.Min - 1}) {
      const std::string k = std::string(c.Name) + " = " + std::to_string(key);
      const Variant v(static_cast<long long>(key));
      ExpectRefused("FindKey " + k, c, [&] { table->FindKey({v}); });
      ExpectRefused("FindNearest " + k, c, [&] { table->FindNearest({v}); });
      ExpectRefused("SetRange " + k, c, [&] { table->SetRange({v}, {v}); });
      ExpectRefused("SetRange from the least to " + k, c,
                    [&] { table->SetRange({Variant(static_cast<long long>(c.Min))}, {v}); });
      // No range was applied: every row is still there.
      EXPECT_EQ(table->RecordCount(), 4) << k;
      ExpectRefused("FindKey as a float " + k, c, [&] { table->FindKey({Variant(static_cast<double>(key))}); });
      table->First();
      EXPECT_FALSE(table->Locate(c.Name, v, {})) << "Locate " << k << " found row " << Id();
    }
    // The ends themselves are keys: FindKey finds their rows, a range of one end its row.
    EXPECT_TRUE(table->FindKey({Variant(static_cast<long long>(c.Max))})) << c.Name;
    EXPECT_EQ(Id(), 3) << c.Name;
    EXPECT_TRUE(table->FindKey({Variant(static_cast<long long>(c.Min))})) << c.Name;
    EXPECT_EQ(Id(), 1) << c.Name;
    table->SetRange({Variant(static_cast<long long>(c.Max))}, {Variant(static_cast<long long>(c.Max))});
    EXPECT_EQ(table->RecordCount(), 1) << c.Name;
    EXPECT_EQ(Id(), 3) << c.Name;
    table->CancelRange();
    EXPECT_TRUE(table->Locate(c.Name, Variant(static_cast<long long>(c.Wrapped)), {})) << c.Name;
    EXPECT_EQ(Id(), 2) << c.Name;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, ComponentKeysBeyondRange, testing::AllStores(), testing::StoreParamName);

// ---- The master/detail link --------------------------------------------------------------------

// A detail table component follows its master through a range over its index: a master key its
// column does not hold matches no detail row, as `H = 300` holds for none, and the detail is
// empty; the master's moves, Locate, Edit and Post are never refused for the detail column's
// range. (The master key went into the detail's key as a search key does: the master's Next
// onto 300 was refused with the SHORTINT's range, moved all the same, and the detail kept the
// rows of the row before; a Post of 300 was refused.)

// The detail's columns: K's, and a LARGEINT, whose range every integer master key lies in.
std::vector<Column> DetailColumns() {
  std::vector<Column> columns = Columns();
  columns.push_back({"L", "LARGEINT", INT64_MIN, INT64_MAX, 44, 0});
  return columns;
}

// The keys a master may hold: each detail column's ends, the values just beyond them, its
// wrapping keys, the values they wrap to and a middle value.
std::vector<int64_t> MasterKeys() {
  std::vector<int64_t> keys;
  for (const Column& c : DetailColumns()) {
    for (const int64_t k : {c.Min, c.Max, c.Wrapped, c.Min / 2 + c.Max / 2 + 1}) keys.push_back(k);
    if (c.Min > INT64_MIN) keys.push_back(c.Min - 1);
    if (c.Max < INT64_MAX) keys.insert(keys.end(), {c.Max + 1, c.Beyond});
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The integer types of a master's key column.
const std::vector<Column>& MasterTypes() {
  static const std::vector<Column> types = [] {
    std::vector<Column> t = Columns();
    t.push_back({"L", "LARGEINT", INT64_MIN, INT64_MAX, 0, 0});
    return t;
  }();
  return types;
}

class MasterKeysBeyondRange : public testing::PreparedOnStoreTest {
 protected:
  // D: each detail column at its least value, the wrapped value, its greatest (twice) and a
  // middle value, and a row of NULLs; an index on each column.
  void MakeDetailTable() {
    const std::vector<Column> columns = DetailColumns();
    std::string ddl = "CREATE TABLE D (ID INTEGER";
    for (const Column& c : columns) ddl += std::string(", ") + c.Name + " " + c.SqlType;
    ASSERT_NO_FATAL_FAILURE(Both(ddl + ")"));
    std::string values;
    const auto row = [&](int Id, const std::function<std::string(const Column&)>& Value) {
      values += (values.empty() ? "(" : ", (") + std::to_string(Id);
      for (const Column& c : columns) values += ", " + Value(c);
      values += ")";
    };
    row(1, [&](const Column& c) { return Number(c.Min); });
    row(2, [&](const Column& c) { return Number(c.Wrapped); });
    row(3, [&](const Column& c) { return Number(c.Max); });
    row(4, [&](const Column& c) { return Number(c.Min / 2 + c.Max / 2 + 1); });
    row(5, [](const Column&) { return std::string("NULL"); });
    row(6, [&](const Column& c) { return Number(c.Max); });
    Ours("START TRANSACTION");
    ASSERT_NO_FATAL_FAILURE(Both("INSERT INTO D VALUES " + values));
    Ours("COMMIT");
    for (const Column& c : columns)
      ASSERT_NO_FATAL_FAILURE(Both(std::string("CREATE INDEX D_") + c.Name + " ON D (" + c.Name + ")"));
  }
  // A number as a literal; LARGEINT's least value as the negation of a number beyond it is
  // computed instead.
  static std::string Number(int64_t V) {
    return V == INT64_MIN ? std::string("(-9223372036854775807 - 1)") : std::to_string(V);
  }
  void TearDown() override {
    detail.reset();
    master.reset();
    PreparedOnStoreTest::TearDown();
  }
  std::unique_ptr<TORVTable> Component(const std::string& Table, const std::string& Index = {}) {
    auto t = std::make_unique<TORVTable>();
    t->SetDatabaseName(name);
    t->SetTableName(Table);
    if (!Index.empty()) t->SetIndexName(Index);
    return t;
  }
  // The detail over the index Index of DetailTable, linked to the master's fields Fields; open.
  void OpenDetail(const std::string& Index, const std::string& Fields) {
    detail = Component(DetailTable, Index);
    detail->SetMasterSource(&source);
    detail->SetMasterFields(Fields);
    detail->Open();
  }
  std::string DetailIds() {
    std::vector<int64_t> ids;
    for (detail->First(); !detail->Eof(); detail->Next()) ids.push_back(detail->FieldByName("ID")->AsLargeInt());
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (const int64_t id : ids) text += (text.empty() ? "" : ",") + std::to_string(id);
    return text;
  }
  // SQLite's IDs of the detail table's rows WHERE Condition, in the same form.
  std::string SqliteIds(const std::string& Condition) {
    std::string text;
    for (const auto& row : Sqlite("SELECT ID FROM " + DetailTable + " WHERE " + Condition + " ORDER BY ID"))
      text += (text.empty() ? "" : ",") + std::to_string(std::get<int64_t>(row.at(0)));
    return text;
  }
  // The detail's rows against SQLite's answer, after each of Steps.
  void ExpectDetail(const std::string& Condition, const std::string& What) {
    const std::string expected = SqliteIds(Condition);
    EXPECT_EQ(DetailIds(), expected) << What;
    EXPECT_EQ(detail->RecordCount(), expected.empty() ? 0 : std::count(expected.begin(), expected.end(), ',') + 1)
        << What;
  }

  std::string DetailTable = "D";
  platform::data::TDataSource source;
  std::unique_ptr<TORVTable> master;
  std::unique_ptr<TORVTable> detail;
};

// Every integer type of master key over every integer type of detail column: the master walks
// its keys (inside, at and beyond the column's range, and NULL) and the detail shows the rows
// SQLite finds for `column = key`; a NULL master key shows the rows whose column is NULL.
TEST_P(MasterKeysBeyondRange, TheDetailShowsTheRowsOfItsColumnEqualToTheKey) {
  ASSERT_NO_FATAL_FAILURE(MakeDetailTable());
  // M: a column A_<type> of each master type, a row for each key, which a column holds where its
  // type does (NULL elsewhere).
  std::string ddl = "CREATE TABLE M (N INTEGER";
  for (const Column& m : MasterTypes()) ddl += std::string(", A_") + m.SqlType + " " + m.SqlType;
  ASSERT_NO_FATAL_FAILURE(Both(ddl + ")"));
  std::string values;
  int n = 0;
  for (const int64_t k : MasterKeys()) {
    values += (values.empty() ? "(" : ", (") + std::to_string(++n);
    for (const Column& m : MasterTypes())
      values += ", " + (k < m.Min || k > m.Max ? std::string("NULL") : Number(k));
    values += ")";
  }
  Ours("START TRANSACTION");
  ASSERT_NO_FATAL_FAILURE(Both("INSERT INTO M VALUES " + values));
  Ours("COMMIT");
  master = Component("M");
  master->Open();
  source.SetDataSet(master.get());
  for (const Column& m : MasterTypes()) {
    const std::string field = std::string("A_") + m.SqlType;
    for (const Column& c : DetailColumns()) {
      OpenDetail(std::string("D_") + c.Name, field);
      for (master->First(); !master->Eof();) {
        platform::data::TField* a = master->FieldByName(field);
        const std::string key = a->IsNull() ? "NULL" : std::to_string(a->AsLargeInt());
        SCOPED_TRACE("master " + field + " = " + key + ", detail column " + c.Name + " " + c.SqlType);
        ExpectDetail(a->IsNull() ? std::string(c.Name) + " IS NULL" : std::string(c.Name) + " = " + key, "");
        ASSERT_NO_THROW(master->Next());
      }
      detail.reset();
    }
  }
}

// D's SHORTINT column I8 under MI's LARGEINT A: the master's moves, Locate, Edit and Post, and
// the detail opened, given another index, edited or setting a key while the master stands on a
// key beyond I8's range; then two columns, I8 and the INTEGER J, under A and B, and I8 under a
// DOUBLE.
TEST_P(MasterKeysBeyondRange, TheDetailIsEmptyUnderAKeyItsColumnDoesNotHold) {
  for (const char* sql : {"CREATE TABLE D (ID INTEGER, I8 SHORTINT, J INTEGER)",
                          "INSERT INTO D VALUES (1, 44, 7), (2, 5, 7), (3, 127, -2147483648), (4, -128, 7)",
                          "CREATE INDEX D_I8 ON D (I8)", "CREATE INDEX D_J ON D (J)",
                          "CREATE INDEX D_I8J ON D (I8, J)",
                          "CREATE TABLE MI (N INTEGER, A LARGEINT, B LARGEINT, F DOUBLE)",
                          "INSERT INTO MI VALUES (1, 5, 7, 5), (2, 300, 7, 300), (3, 127, -2147483648, 127), "
                          "(4, 44, 4294967303, 1E19), (5, -129, 7, -129), (6, -128, 7, -128), (7, NULL, 7, NULL)"})
    ASSERT_NO_FATAL_FAILURE(Both(sql));
  master = Component("MI");
  master->Open();
  source.SetDataSet(master.get());
  ASSERT_TRUE(master->Locate("N", Variant(2), {}));
  // Opened under 300.
  OpenDetail("D_I8", "A");
  ExpectDetail("I8 = 300", "opened under 300");
  EXPECT_TRUE(detail->Eof() && detail->Bof());
  master->First();
  ExpectDetail("I8 = 5", "master on 5");
  ASSERT_NO_THROW(master->Next());
  EXPECT_EQ(master->FieldByName("N")->AsInteger(), 2);
  ExpectDetail("I8 = 300", "master's Next onto 300");
  ASSERT_NO_THROW(master->Next());
  ExpectDetail("I8 = 127", "master's Next onto 127");
  ASSERT_TRUE(master->Locate("N", Variant(5), {}));
  ExpectDetail("I8 = -129", "Locate onto -129");
  ASSERT_TRUE(master->Locate("N", Variant(6), {}));
  ExpectDetail("I8 = -128", "Locate onto -128");
  // The master's own Edit of its key to a value beyond I8's range, and Post.
  master->First();
  master->Edit();
  ASSERT_NO_THROW(master->FieldByName("A")->SetAsLargeInt(300));
  ExpectDetail("I8 = 300", "master's key edited to 300");
  ASSERT_NO_THROW(master->Post());
  EXPECT_EQ(Ours("SELECT A FROM MI WHERE N = 1"), (testing::Rows{{testing::Cell(int64_t{300})}}));
  ExpectDetail("I8 = 300", "master's key posted as 300");
  master->Edit();
  master->FieldByName("A")->SetAsLargeInt(44);
  master->Post();
  ExpectDetail("I8 = 44", "master's key posted as 44");
  // The detail edited, or setting a key, when the master moves beyond: the edit is posted, the
  // key kept, and the detail empty.
  ASSERT_TRUE(detail->Locate("ID", Variant(1), {}));
  detail->Edit();
  detail->FieldByName("J")->SetAsInteger(8);
  ASSERT_TRUE(master->Locate("N", Variant(2), {}));
  EXPECT_EQ(detail->State(), platform::data::dsBrowse);
  ExpectDetail("I8 = 300", "master moved beyond while the detail edited");
  EXPECT_EQ(Ours("SELECT J FROM D WHERE ID = 1"), (testing::Rows{{testing::Cell(int64_t{8})}}));
  Exec("UPDATE D SET J = 8 WHERE ID = 1");
  master->First();
  detail->SetKey();
  ASSERT_TRUE(master->Locate("N", Variant(2), {}));
  EXPECT_EQ(detail->State(), platform::data::dsBrowse);
  ExpectDetail("I8 = 300", "master moved beyond while the detail set a key");
  // Another index and back while the master stands beyond: the range follows.
  ASSERT_NO_THROW(detail->SetIndexName("D_J"));
  detail->SetMasterFields("B");
  ExpectDetail("J = 7", "detail over J");
  detail->SetMasterFields("A");
  ASSERT_NO_THROW(detail->SetIndexName("D_I8"));
  ExpectDetail("I8 = 300", "detail back over I8");
  // The link taken away and given again.
  source.SetDataSet(nullptr);
  EXPECT_EQ(detail->RecordCount(), 4);
  source.SetDataSet(master.get());
  ExpectDetail("I8 = 300", "the link given again");
  // A new detail row takes the master's key: one the column does not hold is refused.
  std::string refusal;
  try {
    detail->Append();
  } catch (const std::exception& e) {
    refusal = e.what();
  }
  EXPECT_NE(refusal.find("300 is not a valid value for field 'I8'. The allowed range is -128 to 127"), std::string::npos)
      << refusal;
  detail->Cancel();
  ExpectDetail("I8 = 300", "after the refused Append");
  detail.reset();
  // Two columns: beyond in either part, none; both held, the rows of both.
  OpenDetail("D_I8J", "A;B");
  for (int n = 1; n <= 7; ++n) {
    ASSERT_TRUE(master->Locate("N", Variant(n), {}));
    platform::data::TField* a = master->FieldByName("A");
    const std::string i8 = a->IsNull() ? "I8 IS NULL" : "I8 = " + std::to_string(a->AsLargeInt());
    ExpectDetail(i8 + " AND J = " + std::to_string(master->FieldByName("B")->AsLargeInt()),
                 "two columns, master row " + std::to_string(n));
  }
  detail.reset();
  // A float key: the integer it stands for, beyond LARGEINT's range too.
  OpenDetail("D_I8", "F");
  for (int n = 1; n <= 7; ++n) {
    ASSERT_NO_THROW(master->Locate("N", Variant(n), {}));
    platform::data::TField* f = master->FieldByName("F");
    ExpectDetail(f->IsNull() ? "I8 IS NULL" : "I8 = " + std::to_string(f->AsFloat()),
                 "a float key, master row " + std::to_string(n));
  }
}

// A master key of a text column, a wide text's or a BOOLEAN's is the number the key field reads
// from it: a text the integer it spells, of any length, or the number it reads as, rounded half
// to even; TRUE -1 and FALSE 0. One the detail's integer column does not hold, a text that is no
// number among them, matches no row there, as an integer key beyond does ('300' and 'abc' over
// the SHORTINT I8 were refused when the master moved onto them, and TRUE's -1 over a CARDINAL);
// one it holds links to its rows.
TEST_P(MasterKeysBeyondRange, ATextKeyIsTheNumberItReads) {
  DetailTable = "TI";
  for (const char* sql : {"CREATE TABLE TI (ID INTEGER, I8 SHORTINT, C CARDINAL, L LARGEINT)",
                          "INSERT INTO TI VALUES (1, 44, 5, 5), (2, 5, 127, 127), (3, -128, 300, -128), "
                          "(4, -7, 4294967295, -7), (5, NULL, NULL, NULL), (6, 127, 0, 9223372036854775807), "
                          "(7, -1, 1, -1), (8, 0, 0, 0)",
                          "CREATE INDEX TI_I8 ON TI (I8)", "CREATE INDEX TI_C ON TI (C)", "CREATE INDEX TI_L ON TI (L)"})
    ASSERT_NO_FATAL_FAILURE(Both(sql));
  // Each master text, and the number it stands for as SQLite writes it (none: a text that reads
  // as no number).
  struct Key {
    const char* Text;
    const char* Number;
  };
  const std::vector<Key> keys = {
      {"5", "5"},
      {"300", "300"},
      {"  -007 ", "-7"},
      {"127", "127"},
      {"-129", "-129"},
      {"99999999999999999999", "99999999999999999999"},
      {"$7F", "127"},
      {"-128", "-128"},
      {"4294967295", "4294967295"},
      {"4294967296", "4294967296"},
      {"9223372036854775807", "9223372036854775807"},
      {"-1", "-1"},
      {"1E19", "1E19"},
      {"0x7f", "127"},
      {"-128.5", "-128"},
      {"0.5", "0"},
      {"-0.5", "0"},
      {"abc", nullptr},
      {"12abc", nullptr},
      {"44", "44"},
  };
  ASSERT_NO_FATAL_FAILURE(Ours("CREATE TABLE MI (N INTEGER, T VARCHAR(24), W WIDEVARCHAR(24), B BOOLEAN)"));
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string text = std::string("'") + keys[i].Text + "'";
    Ours("INSERT INTO MI VALUES (" + std::to_string(i + 1) + ", " + text + ", " + text + ", " +
         (i % 2 == 0 ? "TRUE" : "FALSE") + ")");
  }
  Ours("INSERT INTO MI VALUES (" + std::to_string(keys.size() + 1) + ", NULL, NULL, NULL)");
  master = Component("MI");
  master->Open();
  source.SetDataSet(master.get());
  for (const char* field : {"T", "W", "B"}) {
    for (const char* column : {"I8", "C", "L"}) {
      OpenDetail(std::string("TI_") + column, field);
      for (master->First(); !master->Eof();) {
        const int n = master->FieldByName("N")->AsInteger();
        platform::data::TField* key = master->FieldByName(field);
        std::string condition;
        if (key->IsNull())
          condition = std::string(column) + " IS NULL";
        else if (std::string(field) == "B")
          condition = std::string(column) + (key->AsBoolean() ? " = -1" : " = 0");
        else if (const char* number = keys[static_cast<size_t>(n - 1)].Number)
          condition = std::string(column) + " = " + number;
        else
          condition = "0 = 1";
        SCOPED_TRACE(std::string("master ") + field + " of row " + std::to_string(n) + " (" +
                     (key->IsNull() ? "NULL" : key->AsString()) + "), detail column " + column);
        ExpectDetail(condition, "");
        ASSERT_NO_THROW(master->Next());
      }
      detail.reset();
    }
  }
  // The detail opened under '300'; the master's Locate, Edit and Post of its key to '300' and to
  // 'abc', a new detail row under either, which takes the key and is refused, and the moves
  // after them.
  ASSERT_TRUE(master->Locate("N", Variant(2), {}));
  OpenDetail("TI_I8", "T");
  ExpectDetail("I8 = 300", "opened under '300'");
  EXPECT_TRUE(detail->Eof() && detail->Bof());
  ASSERT_TRUE(master->Locate("N", Variant(1), {}));
  ExpectDetail("I8 = 5", "Locate onto '5'");
  struct Unheld {
    const char* Key;
    const char* Refusal;  // of a new detail row, which takes the key
  };
  for (const Unheld& unheld : {Unheld{"300", "300 is not a valid value for field 'I8'. The allowed range is -128 to 127"},
                               Unheld{"abc", "Could not convert variant of type (AnsiString) into type (Int64)"}}) {
    const char* beyond = unheld.Key;
    SCOPED_TRACE(std::string("master's key '") + beyond + "'");
    master->Edit();
    ASSERT_NO_THROW(master->FieldByName("T")->SetAsString(beyond));
    ExpectDetail("0 = 1", "edited");
    ASSERT_NO_THROW(master->Post());
    EXPECT_EQ(Ours("SELECT T FROM MI WHERE N = 1"), (testing::Rows{{testing::Cell(std::string(beyond))}}));
    ExpectDetail("0 = 1", "posted");
    std::string refusal;
    try {
      detail->Append();
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    EXPECT_NE(refusal.find(unheld.Refusal), std::string::npos) << refusal;
    detail->Cancel();
    ExpectDetail("0 = 1", "after the refused Append");
    ASSERT_NO_THROW(master->Next());
    ExpectDetail("I8 = 300", "master's Next onto '300'");
    ASSERT_NO_THROW(master->Prior());
    EXPECT_EQ(master->FieldByName("N")->AsInteger(), 1);
    ExpectDetail("0 = 1", "master's Prior back");
    ASSERT_TRUE(master->Locate("N", Variant(20), {}));
    ExpectDetail("I8 = 44", "Locate onto '44'");
    master->First();
  }
  master->Edit();
  master->FieldByName("T")->SetAsString("127");
  ASSERT_NO_THROW(master->Post());
  ExpectDetail("I8 = 127", "master's key posted as '127'");
  // A new detail row under a key its column holds takes it.
  detail->Append();
  detail->FieldByName("ID")->SetAsInteger(9);
  ASSERT_NO_THROW(detail->Post());
  EXPECT_EQ(Ours("SELECT I8 FROM TI WHERE ID = 9"), (testing::Rows{{testing::Cell(int64_t{127})}}));
}

INSTANTIATE_TEST_SUITE_P(Stores, MasterKeysBeyondRange, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::keys_beyond_column_range_test
