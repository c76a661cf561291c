// A parameter bound to NULL, of any type, is the NULL of the type it was bound with written in,
// CAST(NULL AS <type>), wherever it is an operand: of an operator (+, -, *, /, ||, a negation),
// a numeric function, EXTRACT, a CAST, a CASE or a COALESCE, in the select list, WHERE and SET,
// on every run of a kept statement, also one run before with a value of that type and again
// after it. (Alone beside a comparison a NULL text, date, time or timestamp is the empty text,
// as the tests of empty bounds have it.) Over E (ID, D, D2, TS, S) = (1, 2024-01-02, 2024-01-10,
// 2024-01-02 10:00:00, 'ab'):
//   - On the right of a sum a NULL DATE, TIME or TIMESTAMP counted as nothing: D + :a bound to a
//     NULL DATE gave 2024-01-02 (a NULL TIME 2024-01-02 00:00:00), TS + :a 2024-01-02 10:00:00,
//     (D2 - D) + :a 0001-01-08, 1 + :a 0001-01-01, WHERE D + :a IS NULL found no row and UPDATE E
//     SET D2 = D + :a stored D: the parameter was joined to them as the empty text. Elsewhere it
//     was refused: (D2 - D) * :a at parse (30064), ABS(:a - D) 20262, CAST(:a - D AS INTEGER)
//     30077, CAST(D + :a AS INTEGER) 30051; a NULL BOOLEAN in :a + 1 at parse too. Each is NULL,
//     as with the NULL of its type written in.
//   - The sweep: each statement below, prepared once, runs with :a bound to the NULL of every
//     type in turn (every integer width, DOUBLE, CURRENCY, BCD, BOOLEAN, text, wide text, DATE,
//     TIME, TIMESTAMP), each NULL followed by a run with the INTEGER 2; each run answers as the
//     statement with CAST(NULL AS <type>), or CAST(2 AS INTEGER), written in (the same rows or
//     the same refusal).
// Both on MEMORY, a single-user and a multi-user file; the sweep's runs are left in
// test-output/sql/null_parameter_operand/<store>.txt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dbengine/sql/orv_expressions_functions.h"
#include "dbengine/sql/tests/prepared_agreement_support.h"
#include "dbengine/sql/tests/random_prepared_queries.h"

namespace orv::null_parameter_operand_test {
namespace {

using platform::data::TFieldType;
using testing::Bound;
using testing::BoundNull;
using testing::BoundValue;
using testing::Rows;
using testing::RowsText;
using testing::Sorted;
using namespace platform::data;

const char* const kTable = "CREATE TABLE E (ID INTEGER, D DATE, D2 DATE, TS TIMESTAMP, S VARCHAR(3))";
const char* const kRow = "INSERT INTO E VALUES (1, '2024-01-02', '2024-01-10', '2024-01-02 10:00:00', 'ab')";

// A type a parameter is bound with, and a value of it (a number's decimal text, a date's ISO
// text, a BOOLEAN's 0 or 1).
struct TypeCase {
  TFieldType Type;
  const char* Value;
};

const std::vector<TypeCase>& Types() {
  static const std::vector<TypeCase> types = {
      {ftShortint, "-5"},     {ftSmallint, "8"},      {ftInteger, "3"},
      {ftLargeint, "3652058"}, {ftByte, "1"},         {ftWord, "5"},
      {ftLongWord, "3"},      {ftFloat, "2.5"},       {ftCurrency, "2.5"},
      {ftBCD, "2.5"},         {ftBoolean, "1"},       {ftString, "2024-01-10"},
      {ftWideString, "ab"},   {ftDate, "2024-01-10"}, {ftTime, "10:00:00"},
      {ftDateTime, "2024-01-10 10:00:00"},
  };
  return types;
}

// The value written in, in the type it was bound with; a NULL as CAST(NULL AS <type>).
std::string TypedLiteral(const BoundValue& V) {
  if (!V.Text) return testing::prepared_gen::NullOfType(V.Type);
  const std::string& t = *V.Text;
  if (const testing::prepared_gen::IntWidth* w = testing::prepared_gen::WidthOf(V.Type))
    return "CAST(" + t + " AS " + w->SqlName + ")";
  switch (V.Type) {
    case ftFloat:
    case ftBCD: return "CAST(" + t + " AS DOUBLE)";
    case ftCurrency: return "CAST(" + t + " AS CURRENCY)";
    case ftDate: return "CAST('" + t + "' AS DATE)";
    case ftTime: return "CAST('" + t + "' AS TIME)";
    case ftDateTime: return "CAST('" + t + "' AS TIMESTAMP)";
    default: return testing::prepared_gen::Literal(V);
  }
}

std::string WrittenIn(const std::string& Sql, const BoundValue& V) {
  return testing::prepared_gen::WrittenIn(Sql, {{V.Name, V}}, TypedLiteral);
}

// A refusal without the place in the statement it names (the text written in is longer, and
// names the value where the prepared one names "Param<n>").
std::string RefusalText(const std::string& Message) {
  std::string s = std::regex_replace(Message, std::regex(" at line [0-9]+, column [0-9]+"), "");
  return std::regex_replace(s, std::regex("'[^']*' found"), "a token found");
}

class NullParameterOnStore : public testing::PreparedOnStoreTest {
 protected:
  void SetUp() override {
    PreparedOnStoreTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Both(kTable));
    ASSERT_NO_FATAL_FAILURE(Both(kRow));
  }
  static std::string Answer(const std::function<Rows()>& Run) {
    try {
      return RowsText(Sorted(Run()));
    } catch (const std::exception& e) {
      return "refused: " + RefusalText(e.what());
    }
  }
  // The rows of a query, or for a change the rows of E it left (E is put back afterwards).
  std::string Run(const std::function<void()>& Change, const std::function<Rows()>& Query) {
    if (!Change) return Answer(Query);
    const std::string answer = Answer([&] {
      Change();
      return Ours("SELECT ID, D, D2, TS, S FROM E");
    });
    Ours("DELETE FROM E");
    Ours(kRow);
    return answer;
  }
  // One run of the kept statement Q with :a bound to V (RAND drawing from the same seed at
  // every run).
  std::string KeptRun(TORVQuery& Q, const BoundValue& V) {
    SetRandSeed(7);
    testing::BindOurs(Q, V);
    if (!testing::ReturnsRows(Q.SQL())) return Run([&] { Q.ExecSQL(); }, {});
    return Run({}, [&] {
      Q.Open();
      Rows rows = QueryRows(Q);
      Q.Close();
      return rows;
    });
  }
  // The statement with V written in.
  std::string WrittenInRun(const std::string& Sql, const BoundValue& V) {
    SetRandSeed(7);
    const std::string written = WrittenIn(Sql, V);
    if (!testing::ReturnsRows(Sql)) return Run([&] { Ours(written); }, {});
    return Run({}, [&] { return Ours(written); });
  }
};

// ---- The faults --------------------------------------------------------------------------------

struct FaultCase {
  const char* Sql;
  TFieldType Type;
  const char* Answer;  // with :a NULL
};

TEST_P(NullParameterOnStore, NullDateTimeOrTimestampIsTheNullOfItsType) {
  const std::vector<FaultCase> cases = {
      {"SELECT ID, D + :a FROM E", ftDate, "1|NULL\n"},
      {"SELECT ID, D + :a FROM E", ftTime, "1|NULL\n"},
      {"SELECT ID, TS + :a FROM E", ftDateTime, "1|NULL\n"},
      {"SELECT ID, (D2 - D) + :a FROM E", ftDate, "1|NULL\n"},
      {"SELECT ID, 1 + :a FROM E", ftDate, "1|NULL\n"},
      {"SELECT ID FROM E WHERE D + :a IS NULL", ftDate, "1\n"},
      {"SELECT ID, (D2 - D) * :a FROM E", ftDate, "1|NULL\n"},
      {"SELECT ID, ABS(:a - D) FROM E", ftDate, "1|NULL\n"},
      {"SELECT ID, CAST(:a - D AS INTEGER) FROM E", ftDate, "1|NULL\n"},
      {"SELECT ID, CAST(D + :a AS INTEGER) FROM E", ftDate, "1|NULL\n"},
      {"SELECT ID, :a + 1 FROM E", ftBoolean, "1|NULL\n"},
  };
  const auto value_of = [](TFieldType Type) {
    for (const TypeCase& t : Types())
      if (t.Type == Type) return Bound("a", Type, t.Value);
    return BoundNull("a", Type);
  };
  for (const FaultCase& c : cases) {
    auto q = PreparedQuery(c.Sql);
    const BoundValue null = BoundNull("a", c.Type), value = value_of(c.Type);
    const std::string written = WrittenInRun(c.Sql, null);
    EXPECT_EQ(written, c.Answer) << WrittenIn(c.Sql, null);
    // NULL, NULL again on the kept statement, a value, and NULL after the value.
    for (const BoundValue& v : {null, null, value, null}) {
      const std::string got = KeptRun(*q, v);
      EXPECT_EQ(got, WrittenInRun(c.Sql, v)) << c.Sql << " with " << testing::BoundText({v});
      if (!v.Text) EXPECT_EQ(got, c.Answer) << c.Sql << " with " << testing::BoundText({v});
    }
  }
  // A change stores the NULL: D2 = D + :a, where it stored D.
  auto update = PreparedQuery("UPDATE E SET D2 = D + :a");
  const std::string stored_null = "1|'2024-01-02'|NULL|'2024-01-02 10:00:00'|'ab'\n";
  EXPECT_EQ(KeptRun(*update, BoundNull("a", ftDate)), stored_null);
  EXPECT_EQ(KeptRun(*update, Bound("a", ftInteger, "3")), "1|'2024-01-02'|'2024-01-05'|'2024-01-02 10:00:00'|'ab'\n");
  EXPECT_EQ(KeptRun(*update, BoundNull("a", ftDate)), stored_null);
}

// ---- Every operand place, the NULL of every type ----------------------------------------------

// Each :a is an operand: of +, -, *, / and || on either side (both sides in one statement) of a
// date, a timestamp, a number, a count of days and a text; of a negation; of every numeric
// function and EXTRACT; of a CAST to every type; of CASE and COALESCE; inside a comparison's
// operand, in WHERE, HAVING and SET. A function stands alone: one that refuses a NULL would hide
// what another beside it answers.
std::vector<std::string> Statements() {
  std::vector<std::string> out;
  const auto item = [&](const std::string& Expr) { out.push_back("SELECT ID, " + Expr + " FROM E"); };
  const auto both_sides = [&](const char* Op, std::initializer_list<const char*> Others) {
    for (const char* other : Others)
      item(std::string(other) + " " + Op + " :a, :a " + Op + " " + other);
  };
  both_sides("+", {"D", "TS", "1", "(D2 - D)", "'x'"});
  both_sides("-", {"D", "TS", "1", "(D2 - D)", "'x'"});
  both_sides("*", {"2", "(D2 - D)"});
  both_sides("/", {"2", "(D2 - D)"});
  both_sides("||", {"'x'", "D", "1"});
  item("-:a, (:a)");
  // In parentheses, nested too, an operand as without them.
  item("((:a)) + D, D - (((:a))), -(:a)");
  for (const char* f : {"ABS", "ACOS", "ASIN", "ATAN", "CEIL", "COS", "EXP", "FLOOR", "LOG", "RAND", "ROUND",
                        "SIGN", "SIN", "SQR", "SQRT"})
    item(std::string(f) + "(:a)");
  item("ABS(:a - D)");
  item("POWER(:a, 2)");
  item("POWER(2, :a)");
  item("ROUND(:a, 1)");
  item("ROUND(2.5, :a)");
  item("EXTRACT(YEAR FROM :a)");
  // (A CAST of a NULL refuses none of them, so they share a statement.)
  std::string casts;
  for (const char* type : {"SHORTINT", "SMALLINT", "INTEGER", "LARGEINT", "BYTE", "WORD", "CARDINAL", "DOUBLE",
                           "CURRENCY", "BOOLEAN", "VARCHAR(20)", "WIDEVARCHAR(20)", "DATE", "TIME", "TIMESTAMP"})
    casts += std::string(casts.empty() ? "" : ", ") + "CAST(:a AS " + type + ")";
  item(casts);
  item("CAST(:a - D AS INTEGER)");
  item("CAST(D + :a AS INTEGER)");
  item("COALESCE(:a, D), CASE WHEN ID > 0 THEN :a ELSE D END");
  item("CASE WHEN ID > 0 THEN :a END + (D2 - D)");
  out.push_back("SELECT ID FROM E WHERE D + :a IS NULL");
  out.push_back("SELECT ID FROM E WHERE :a - D > 5");
  out.push_back("SELECT ID FROM E WHERE :a + 1 = 2 OR ID = 1");
  out.push_back("SELECT ID FROM E WHERE ((:a)) + 1 = 2 OR (:a) - D > 5");
  out.push_back("SELECT ID FROM E GROUP BY ID HAVING MAX(D2 - D) + :a > 0");
  out.push_back("UPDATE E SET D2 = D + :a");
  return out;
}

// Each statement is prepared once and run with the NULL of every type in turn, each NULL
// followed by a run with a value and that run by the NULL of the next type, so that the kept
// statement goes from a NULL to a value and back; each run against the statement with
// CAST(NULL AS <type>), or the value, written in.
class NullParameterSweep : public NullParameterOnStore {};

TEST_P(NullParameterSweep, EveryOperandPlaceAnswersAsTheNullOfItsTypeWrittenIn) {
  const std::string out_dir = std::string(QUIRVEL_TEST_OUTPUT) + "/null_parameter_operand";
  std::filesystem::create_directories(out_dir);
  std::ofstream log(out_dir + "/" + testing::StoreName(GetParam()) + ".txt");
  int runs = 0;
  for (const std::string& sql : Statements()) {
    log << "\n" << sql << "\n";
    auto q = PreparedQuery(sql);
    // The NULL of each type, each followed by a run with a value on the same kept statement (the
    // values of every type are the prepared-values sweep's).
    for (const TypeCase& t : Types()) {
      for (const BoundValue& v : {BoundNull("a", t.Type), Bound("a", ftInteger, "2")}) {
        const std::string got = KeptRun(*q, v);
        EXPECT_EQ(got, WrittenInRun(sql, v)) << testing::StoreName(GetParam()) << ": " << sql << " with "
                                             << testing::BoundText({v}) << "\nwritten in: " << WrittenIn(sql, v);
        log << "  " << testing::BoundText({v}) << ": " << (got.empty() ? "no row\n" : got)
            << (got.ends_with('\n') || got.empty() ? "" : "\n");
        ++runs;
      }
    }
  }
  RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Stores, NullParameterOnStore, testing::AllStores(), testing::StoreParamName);
INSTANTIATE_TEST_SUITE_P(Stores, NullParameterSweep, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::null_parameter_operand_test
