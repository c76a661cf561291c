// An integer parameter computes in the width it was bound with, whatever its value: bound with
// AsLargeInt it is a LARGEINT even where the value fits 32 bits (`:p + 1` bound 2147483647 is
// 2147483648, as SQLite and `2147483647 + 1` written in answer), bound with AsSmallInt a
// SMALLINT, and so on for every width a client can bind. The same holds for a detail query
// whose parameter its master's LARGEINT column fills. A value its parameter's width cannot hold
// is refused, and a NULL of every width is the word NULL. On every store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/sql/tests/prepared_agreement_support.h"
#include "dbengine/sql/tests/random_prepared_queries.h"
#include "platform/data/data_source.h"

namespace orv::integer_parameter_width_test {
namespace {

using platform::data::TFieldType;
using testing::Bound;
using testing::BoundNull;
using testing::BoundValue;
using testing::Rows;
using testing::RowsText;
using testing::Sorted;

// N (ID INTEGER, K INTEGER) = (1, 2147483647), the greatest INTEGER, on both sides.
const char* const kTable = "CREATE TABLE N (ID INTEGER, K INTEGER)";
const char* const kRow = "INSERT INTO N VALUES (1, 2147483647)";

// ---- A LARGEINT that fits 32 bits, against SQLite ----------------------------------------------

// A statement and its runs, every value bound with AsLargeInt; SQLite computes in 64 bits.
struct LargeintCase {
  const char* Name;
  const char* Sql;
  std::vector<std::vector<BoundValue>> Runs;
};

BoundValue Large(const char* Name, const char* Value) { return Bound(Name, platform::data::ftLargeint, Value); }

const std::vector<LargeintCase>& LargeintCases() {
  // Each statement goes from a value that fits 32 bits to one that does not and back, so that a
  // kept parse or a kept entry of the first run cannot stand for the others.
  static const std::vector<LargeintCase> cases = {
      {"SumInSelectList", "SELECT ID, :p + 1 FROM N",
       {{Large("p", "2147483647")}, {Large("p", "5000000000")}, {Large("p", "2147483647")}, {Large("p", "-5")}}},
      {"SumInWhere", "SELECT ID FROM N WHERE :p + 1 > 0",
       {{Large("p", "2147483647")}, {Large("p", "-1")}, {Large("p", "2147483647")}}},
      {"Product", "SELECT ID, :p * 2 FROM N", {{Large("p", "1073741824")}, {Large("p", "-1073741825")}}},
      {"AbsOfIntegerMinimum", "SELECT ID, ABS(:p) FROM N",
       {{Large("p", "-2147483648")}, {Large("p", "-5")}, {Large("p", "-2147483648")}}},
      {"NegationOfIntegerMinimum", "SELECT ID, -:p FROM N", {{Large("p", "-2147483648")}, {Large("p", "7")}}},
      {"DifferenceBelowIntegerMinimum", "SELECT ID, :p - 1 FROM N", {{Large("p", "-2147483648")}}},
      {"BesideIntegerColumn", "SELECT ID, K + :p FROM N", {{Large("p", "1")}, {Large("p", "2147483647")}}},
      {"ColumnBelowSum", "SELECT ID FROM N WHERE K < :p + 1",
       {{Large("p", "2147483647")}, {Large("p", "2147483646")}, {Large("p", "2147483647")}}},
      {"ColumnAndParameterInWhere", "SELECT ID FROM N WHERE K + :p > K", {{Large("p", "1")}, {Large("p", "-1")}}},
      {"TwoParameters", "SELECT ID, :p + :q FROM N",
       {{Large("p", "2147483647"), Large("q", "1")}, {Large("q", "2147483647")}}},
  };
  return cases;
}

class LargeintParameter : public testing::PreparedAgreementTest {};

TEST_P(LargeintParameter, ComputesIn64BitsAsSqliteDoes) {
  const LargeintCase& the = OpenCase(LargeintCases());
  ASSERT_NO_FATAL_FAILURE(Both(kTable));
  ASSERT_NO_FATAL_FAILURE(Both(kRow));
  ExpectRunsAgree(the.Sql, the.Runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, LargeintParameter, testing::CasesOnAllStores(LargeintCases().size()),
                         testing::CaseOnStoreName(&LargeintCases));

// ---- Every width, as a value of that type written in -------------------------------------------

using testing::prepared_gen::IntWidth;
using testing::prepared_gen::IntWidths;
using testing::prepared_gen::WidthEdges;

class WidthOnStore : public testing::PreparedOnStoreTest {
 protected:
  // What a text answered: its rows, or its refusal.
  std::string Answer(const std::function<Rows()>& Run) {
    try {
      return RowsText(Sorted(Run()));
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
  }
};

// Each expression, prepared once, runs with every width's edge values in turn (the width
// changing between runs as well as the value) and answers as the value written in, cast to its
// width where that is not the literal's own type: the same number, or the same refusal where
// the width's arithmetic overflows.
// A SMALLINT, a WORD or a BYTE wraps or overflows where a column of its type would.
TEST_P(WidthOnStore, EveryWidthComputesAsItsValueWrittenIn) {
  ASSERT_NO_FATAL_FAILURE(Both(kTable));
  ASSERT_NO_FATAL_FAILURE(Both(kRow));
  const std::vector<std::string> expressions = {":p + 1", ":p - 1", ":p * 2", "-:p",   "ABS(:p)",
                                                ":p + :p", ":p * :p", "K + :p", ":p - K"};
  std::vector<std::string> statements;
  for (const std::string& e : expressions) {
    statements.push_back("SELECT ID, " + e + " FROM N");
    statements.push_back("SELECT ID FROM N WHERE " + e + " > 0");
  }
  // Every run, for an outsider to read: test-output/sql/integer_parameter_width/<store>.txt.
  const std::string out_dir = std::string(QUIRVEL_TEST_OUTPUT) + "/integer_parameter_width";
  std::filesystem::create_directories(out_dir);
  std::ofstream log(out_dir + "/" + testing::StoreName(GetParam()) + ".txt");
  int runs = 0;
  for (const std::string& sql : statements) {
    log << "\n" << sql << "\n";
    TORVQuery q;
    q.SetDatabaseName(name);
    q.SetSQL(sql);
    ASSERT_NO_THROW(q.Prepare()) << sql;
    for (const IntWidth& w : IntWidths()) {
      for (const int64_t v : WidthEdges(w)) {
        const BoundValue value = Bound("p", w.Type, std::to_string(v));
        const std::string written = testing::prepared_gen::WrittenIn(sql, {{"p", value}});
        const std::string expected = Answer([&] { return Ours(written); });
        const std::string got = Answer([&] {
          testing::BindOurs(q, value);
          q.Close();
          q.Open();
          Rows rows = QueryRows(q);
          q.Close();
          return rows;
        });
        EXPECT_EQ(got, expected) << sql << " bound as " << w.SqlName << " " << v << "\nwritten in: " << written;
        log << "  " << w.SqlName << " " << v << ": " << (got.empty() ? "no row" : got) << (got.ends_with('\n') ? "" : "\n");
        ++runs;
      }
    }
  }
  RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Stores, WidthOnStore, testing::AllStores(), testing::StoreParamName);

// ---- Bound from a master's column, values a width cannot hold, NULLs --------------------------

// A detail query's parameter takes the type of the master's column that fills it: a LARGEINT
// column's values that fit 32 bits compute in 64 bits there too.
TEST_P(WidthOnStore, DetailParameterTakesItsMasterColumnsType) {
  ASSERT_NO_FATAL_FAILURE(Both(kTable));
  ASSERT_NO_FATAL_FAILURE(Both("CREATE TABLE M (J INTEGER, L LARGEINT)"));
  ASSERT_NO_FATAL_FAILURE(Both("INSERT INTO M VALUES (1, 2147483647), (2, -2147483648), (3, 5000000000)"));
  ASSERT_NO_FATAL_FAILURE(Both(kRow));
  TORVQuery master;
  master.SetDatabaseName(name);
  master.SetSQL("SELECT J, L FROM M ORDER BY J");
  platform::data::TDataSource source(&master);
  TORVQuery detail;
  detail.SetDatabaseName(name);
  detail.SetSQL("SELECT ID, :L + 1, ABS(:L), -:L FROM N");
  detail.SetDataSource(&source);
  master.Open();
  detail.Open();
  std::vector<std::string> got;
  for (master.First(); !master.Eof(); master.Next()) {
    try {
      got.push_back(RowsText(QueryRows(detail)));
    } catch (const std::exception& e) {
      got.push_back(std::string("refused: ") + e.what());
    }
  }
  // The same sums in SQLite, whose integers are 64-bit.
  std::vector<std::string> expected;
  for (const Rows& row : {Sqlite("SELECT 1, L + 1, ABS(L), -L FROM M WHERE J = 1"),
                          Sqlite("SELECT 1, L + 1, ABS(L), -L FROM M WHERE J = 2"),
                          Sqlite("SELECT 1, L + 1, ABS(L), -L FROM M WHERE J = 3")})
    expected.push_back(RowsText(row));
  EXPECT_EQ(got, expected);
}

// A parameter a client typed and then gave a value its width cannot hold is refused, rather
// than computing cut to the width or in a wider type; a value the width holds, given the same
// way, computes in the width. A NULL of every width answers as the word NULL.
TEST_P(WidthOnStore, ValueOutsideItsWidthIsRefusedAndNullIsTheWordNull) {
  using namespace platform::data;
  ASSERT_NO_FATAL_FAILURE(Both(kTable));
  ASSERT_NO_FATAL_FAILURE(Both(kRow));
  struct Given {
    TFieldType Type;
    Variant Value;
    const char* Answer;  // the row's text, or "refused"
  };
  const std::vector<Given> cases = {
      {ftSmallint, Variant(40000), "refused"},
      {ftSmallint, Variant(-32769), "refused"},
      {ftShortint, Variant(128), "refused"},
      {ftByte, Variant(-1), "refused"},
      {ftWord, Variant(65536), "refused"},
      {ftInteger, Variant(int64_t{5000000000}), "refused"},
      {ftLongWord, Variant(int64_t{4294967296}), "refused"},
      {ftLongWord, Variant(-1), "refused"},
      {ftLargeint, Variant(2147483647), "1|2147483648\n"},
      {ftLargeint, Variant(2.0), "1|3\n"},
      {ftSmallint, Variant(32767), "1|32768\n"},
      {ftInteger, Variant(int64_t{2147483646}), "1|2147483647\n"},
  };
  TORVQuery q;
  q.SetDatabaseName(name);
  q.SetSQL("SELECT ID, :p + 1 FROM N");
  for (const Given& g : cases) {
    q.Params()[0]->SetDataType(g.Type);
    q.Params()[0]->SetValue(g.Value);
    std::string got;
    try {
      q.Close();
      q.Open();
      got = RowsText(QueryRows(q));
    } catch (const std::exception&) {
      got = "refused";
    }
    EXPECT_EQ(got, g.Answer) << FieldTypeName(g.Type) << " given " << VarToStr(g.Value);
  }
  // NULLs, after a value of each width and before the next.
  const std::string null_answer = RowsText(Ours("SELECT ID, NULL + 1 FROM N"));
  for (const IntWidth& w : IntWidths()) {
    q.Params()[0]->SetDataType(w.Type);
    q.Params()[0]->Clear();
    q.Close();
    std::string got;
    try {
      q.Open();
      got = RowsText(QueryRows(q));
    } catch (const std::exception& e) {
      got = std::string("refused: ") + e.what();
    }
    EXPECT_EQ(got, null_answer) << "a NULL " << w.SqlName;
    testing::BindOurs(q, Bound("p", w.Type, "1"));
  }
}

}  // namespace
}  // namespace orv::integer_parameter_width_test
