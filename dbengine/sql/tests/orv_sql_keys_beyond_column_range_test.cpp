// A search key beyond its column's range never finds the row of the value it would wrap to.
// Through the table component, FindKey([300]), FindNearest([300]) and SetRange([300], [300])
// over an index on a SHORTINT or BYTE column found the row of 44 (300 cut to 8 bits), and
// 4294967301 found a CARDINAL's row of 5: the key went into the key buffer cut to the column's
// width. Now a key the column does not hold is refused with the column's range ("300 is not a
// valid value for field 'H'. The allowed range is -128 to 127"), the component staying where it
// was, while a key at an end of the range finds its row; Locate of such a key finds nothing.
// And SQL compares a column with a constant or a parameter beyond the column's range as the
// numbers compare, with an index on the column or without one, as SQLite answers (its columns
// hold any integer).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/prepared_agreement_support.h"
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

}  // namespace
}  // namespace orv::keys_beyond_column_range_test
