// An autoincrement column of every width holds every value of its width and gives each back as
// itself, however it is read: through SQL (the query's fields), the table component's field
// (AsLargeInt, AsString, AsVariant, AsFloat, and AsInteger where 32 bits hold the value),
// `orvtool dump`'s rows and `exportsql`'s INSERTs; and every such value can be set through the
// component, whose field refuses only what the column does not hold, naming the column's range.
// An AUTOINCSHORTINT of -128 read as 128 and an AUTOINCSMALLINT of -32768 as 32768 (the field
// took the column's one or two bytes without their sign), and an AUTOINCCARDINAL above
// 2147483647 read as a negative number and could not be set through the component (it was
// shown through a 32-bit signed AutoInc field). The rows go in by SQL and by the component, on
// each store, and what SQLite keeps of the same integers is the answer; the export script is
// run in SQLite too.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tools/orv_tool.h"
#include "dbengine/sql/tests/prepared_agreement_support.h"
#include "platform/data/field.h"
#include "platform/data/variant.h"

namespace orv::autoinc_widths_test {
namespace {

using platform::data::TField;
using platform::data::Variant;

struct Width {
  const char* Type;
  int64_t Min;
  int64_t Max;
  // Values inside the range besides its ends and the ones next to them: where a narrower
  // width's range ends, and -1 (every bit set) for a signed width.
  std::vector<int64_t> Inner;
};

const std::vector<Width>& Widths() {
  static const std::vector<Width> widths = {
      {"AUTOINCSHORTINT", INT8_MIN, INT8_MAX, {-1, 0}},
      {"AUTOINCSMALLINT", INT16_MIN, INT16_MAX, {-129, -1, 128}},
      {"AUTOINC", INT32_MIN, INT32_MAX, {-32769, -1, 65536}},
      {"AUTOINCINTEGER", INT32_MIN, INT32_MAX, {-1, 32768}},
      {"AUTOINCLARGEINT", INT64_MIN, INT64_MAX, {-2147483649, -1, 2147483648, 4294967296}},
      {"AUTOINCBYTE", 0, UINT8_MAX, {128}},
      {"AUTOINCWORD", 0, UINT16_MAX, {255, 32768}},
      {"AUTOINCCARDINAL", 0, UINT32_MAX, {65536, 2147483647, 2147483648}},
  };
  return widths;
}

std::vector<int64_t> Values(const Width& W) {
  std::vector<int64_t> values = {W.Min, W.Min + 1};
  values.insert(values.end(), W.Inner.begin(), W.Inner.end());
  values.insert(values.end(), {W.Max - 1, W.Max});
  return values;
}

// A number as a literal; LARGEINT's least value as the negation of a number beyond it is
// computed instead.
std::string Literal(int64_t V) {
  return V == INT64_MIN ? std::string("(-9223372036854775807 - 1)") : std::to_string(V);
}

bool FitsInt32(int64_t V) { return V >= INT32_MIN && V <= INT32_MAX; }

// The ways a value is set into the component's field, taken in turn.
enum class Setter { LargeInt, String, Variant, Integer, Float };
const char* SetterName(Setter S) {
  switch (S) {
    case Setter::LargeInt: return "SetAsLargeInt";
    case Setter::String: return "SetAsString";
    case Setter::Variant: return "SetAsVariant";
    case Setter::Integer: return "SetAsInteger";
    default: return "SetAsFloat";
  }
}
// A setter that can carry V: AsInteger 32 bits, AsFloat an integer a double holds exactly.
Setter SetterFor(size_t I, int64_t V) {
  const Setter s = static_cast<Setter>(I % 5);
  if (s == Setter::Integer && !FitsInt32(V)) return Setter::LargeInt;
  if (s == Setter::Float && (V > (int64_t{1} << 53) || V < -(int64_t{1} << 53))) return Setter::String;
  return s;
}
void Set(TField& F, Setter S, int64_t V) {
  switch (S) {
    case Setter::LargeInt: F.SetAsLargeInt(V); break;
    case Setter::String: F.SetAsString(std::to_string(V)); break;
    case Setter::Variant: F.SetAsVariant(Variant(static_cast<long long>(V))); break;
    case Setter::Integer: F.SetAsInteger(static_cast<int32_t>(V)); break;
    case Setter::Float: F.SetAsFloat(static_cast<double>(V)); break;
  }
}

class AutoincWidths : public testing::PreparedOnStoreTest {
 protected:
  void TearDown() override {
    table.reset();
    PreparedOnStoreTest::TearDown();
  }
  std::unique_ptr<TORVTable> Component(const std::string& Name) {
    auto t = std::make_unique<TORVTable>();
    t->SetDatabaseName(name);
    t->SetTableName(Name);
    return t;
  }
  // The component's rows as K -> ID, read every way the field gives the value; each way must
  // agree with AsLargeInt, whose value is returned.
  std::map<int64_t, int64_t> ComponentRows(const std::string& Table) {
    std::map<int64_t, int64_t> rows;
    for (table->First(); !table->Eof(); table->Next()) {
      TField* id = table->FieldByName("ID");
      const int64_t k = table->FieldByName("K")->AsLargeInt();
      const int64_t v = id->AsLargeInt();
      const std::string at = Table + " row K = " + std::to_string(k) + ", ID " + std::to_string(v);
      EXPECT_EQ(id->AsString(), std::to_string(v)) << at;
      EXPECT_EQ(id->AsVariant().AsInt64(), v) << at;
      EXPECT_EQ(id->AsFloat(), static_cast<double>(v)) << at;
      if (FitsInt32(v)) {
        EXPECT_EQ(id->AsInteger(), v) << at;
      } else {
        EXPECT_ANY_THROW(id->AsInteger()) << at << ": AsInteger of a value 32 bits do not hold";
      }
      rows[k] = v;
    }
    return rows;
  }
  static std::map<int64_t, int64_t> AsMap(const testing::Rows& Rows) {
    std::map<int64_t, int64_t> map;
    for (const auto& r : Rows)
      if (r.size() == 2 && std::holds_alternative<int64_t>(r[0]) && std::holds_alternative<int64_t>(r[1]))
        map[std::get<int64_t>(r[0])] = std::get<int64_t>(r[1]);
    return map;
  }
  static std::string MapText(const std::map<int64_t, int64_t>& Map) {
    std::string text;
    for (const auto& [k, v] : Map) text += "K " + std::to_string(k) + ": " + std::to_string(v) + "\n";
    return text;
  }
  // The script exportsql writes of Table's rows, run in a SQLite database of its own over a
  // table of the same name: its rows as K -> ID. The script is left in the test output.
  std::map<int64_t, int64_t> ExportedRows(const std::string& Table) {
    auto exporter = Component(Table);
    exporter->ExportToSqlOptions().Structure = false;
    exporter->ExportToSqlOptions().Data = true;
    exporter->ExportToSqlOptions().FieldNamesInInserts = true;
    const std::string script = exporter->ExportToSQL();
    const std::string folder = std::string(QUIRVEL_TEST_OUTPUT) + "/autoinc_widths";
    std::filesystem::create_directories(folder);
    std::ofstream(folder + "/" + testing::StoreName(store) + "_" + Table + ".sql", std::ios::binary) << script;
    sqlite3* other = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &other), SQLITE_OK);
    char* error = nullptr;
    const std::string run = "CREATE TABLE " + Table + " (ID INTEGER, K INTEGER);\n" + script;
    EXPECT_EQ(sqlite3_exec(other, run.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << "\n" << script;
    sqlite3_free(error);
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(other, ("SELECT K, ID FROM " + Table).c_str(), -1, &st, nullptr), SQLITE_OK);
    const std::map<int64_t, int64_t> rows = AsMap(testing::SqliteStepRows(st));
    sqlite3_finalize(st);
    sqlite3_close(other);
    return rows;
  }
  // The rows orvtool dump writes, as K -> ID (ID is the first column, K the second).
  std::map<int64_t, int64_t> DumpedRows() {
    std::ostringstream out;
    tools::DumpRows(*table, out);
    std::map<int64_t, int64_t> rows;
    std::istringstream in(out.str());
    std::string line;
    while (std::getline(in, line)) {
      const size_t tab = line.find('\t');
      if (tab == std::string::npos) {
        ADD_FAILURE() << "a dumped row without a tab: " << line;
        continue;
      }
      rows[std::stoll(line.substr(tab + 1))] = std::stoll(line.substr(0, tab));
    }
    return rows;
  }

  std::unique_ptr<TORVTable> table;
};

TEST_P(AutoincWidths, EveryValueOfTheWidthReadsAndSetsAsItself) {
  for (const Width& w : Widths()) {
    const std::string t = std::string("T_") + w.Type;
    SCOPED_TRACE(t);
    ASSERT_NO_FATAL_FAILURE(Both("CREATE TABLE " + t + " (ID " + w.Type + ", K INTEGER)"));
    const std::vector<int64_t> values = Values(w);
    // Each value by SQL (K = 2i) and by the component (K = 2i + 1), and in SQLite.
    for (size_t i = 0; i < values.size(); ++i)
      ASSERT_NO_FATAL_FAILURE(Both("INSERT INTO " + t + " (ID, K) VALUES (" + Literal(values[i]) + ", " +
                                   std::to_string(2 * i) + ")"));
    table = Component(t);
    table->Open();
    for (size_t i = 0; i < values.size(); ++i) {
      const Setter s = SetterFor(i, values[i]);
      const std::string what = std::string(SetterName(s)) + "(" + std::to_string(values[i]) + ")";
      table->Append();
      EXPECT_NO_THROW(Set(*table->FieldByName("ID"), s, values[i])) << what;
      // The field holds what was set before the row is posted.
      EXPECT_EQ(table->FieldByName("ID")->AsLargeInt(), values[i]) << what;
      table->FieldByName("K")->SetAsLargeInt(static_cast<int64_t>(2 * i + 1));
      EXPECT_NO_THROW(table->Post()) << what;
      if (table->State() != platform::data::dsBrowse) table->Cancel();
      Exec("INSERT INTO " + t + " (ID, K) VALUES (" + Literal(values[i]) + ", " + std::to_string(2 * i + 1) + ")");
    }
    // A value just beyond either end is refused by the field with the column's range.
    std::vector<int64_t> beyond_ends;
    if (w.Min != INT64_MIN) beyond_ends.push_back(w.Min - 1);
    if (w.Max != INT64_MAX) beyond_ends.push_back(w.Max + 1);
    for (const int64_t beyond : beyond_ends) {
      table->Append();
      std::string refusal;
      try {
        table->FieldByName("ID")->SetAsLargeInt(beyond);
      } catch (const std::exception& e) {
        refusal = e.what();
      }
      EXPECT_EQ(refusal, std::to_string(beyond) + " is not a valid value for field 'ID'. The allowed range is " +
                             std::to_string(w.Min) + " to " + std::to_string(w.Max));
      table->Cancel();
    }
    const std::map<int64_t, int64_t> expected = AsMap(Sqlite("SELECT K, ID FROM " + t));
    ASSERT_EQ(expected.size(), 2 * values.size());
    // SQL through the query's fields, the values compared and ordered by the engine.
    EXPECT_EQ(MapText(AsMap(Ours("SELECT K, ID FROM " + t))), MapText(expected));
    const std::string problem = Compare(testing::Spell("SELECT ID, K FROM " + t + " ORDER BY ID, K"), true);
    EXPECT_TRUE(problem.empty()) << problem;
    for (const int64_t v : {w.Min, w.Max}) {
      const std::string where = " FROM " + t + " WHERE ID = " + Literal(v);
      const std::string same = Compare(testing::Spell("SELECT K, ID, ID / 2, CAST(ID AS VARCHAR(20))" + where));
      EXPECT_TRUE(same.empty()) << same;
    }
    // The component, orvtool dump, exportsql.
    EXPECT_EQ(MapText(ComponentRows(t)), MapText(expected));
    EXPECT_EQ(MapText(DumpedRows()), MapText(expected));
    table->Close();
    EXPECT_EQ(MapText(ExportedRows(t)), MapText(expected));
    table.reset();
  }
}

// A row the component posts without a value takes the counter's next one, a NOT NULL column
// too: the field of an autoincrement asks for no value, whatever its width shows it as.
TEST_P(AutoincWidths, ARowWithoutAValueTakesTheNext) {
  for (const Width& w : Widths()) {
    const std::string t = std::string("N_") + w.Type;
    SCOPED_TRACE(t);
    ASSERT_NO_FATAL_FAILURE(Both("CREATE TABLE " + t + " (ID " + w.Type + " NOT NULL, K INTEGER)"));
    table = Component(t);
    table->Open();
    EXPECT_FALSE(table->FieldByName("ID")->Required());
    for (int k = 1; k <= 2; ++k) {
      table->Append();
      table->FieldByName("K")->SetAsInteger(k);
      EXPECT_NO_THROW(table->Post());
      if (table->State() != platform::data::dsBrowse) table->Cancel();
    }
    Ours("INSERT INTO " + t + " (K) VALUES (3)");
    Exec("INSERT INTO " + t + " VALUES (1, 1), (2, 2), (3, 3)");
    EXPECT_EQ(MapText(ComponentRows(t)), MapText(AsMap(Sqlite("SELECT K, ID FROM " + t))));
    table.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, AutoincWidths, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::autoinc_widths_test
