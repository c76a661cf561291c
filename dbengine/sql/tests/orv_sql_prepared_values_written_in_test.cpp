// A kept (prepared) statement answers every run as the same statement written afresh with its
// values: a parameter bound to a value answers as that value written in, in the type it was
// bound with (an integer of any width as CAST(n AS <width>), a DOUBLE as CAST(x AS DOUBLE), a
// DATE, TIME or TIMESTAMP as the CAST of its text to its type, a text as the quoted text). Over
// E (ID, D, D2, M) = (1, 2024-01-02, 2024-01-02, 2024-01-02 10:00:00), (2, 2024-01-02,
// 2024-01-10, 2024-01-02 10:00:00), (3, 2024-01-10, 2024-01-02, 2024-01-10 10:00:00), whose
// counts D2 - D are 0, 8 and -8:
//   - A DATE parameter is a date: bound SetAsDate(2024-01-10) it showed 2024-01-10 00:00:00 (a
//     TIMESTAMP), `CAST(:a - D AS INTEGER)` and `WHERE :a - D > 5` were refused "Invalid date
//     value", `CAST(D2 - :a AS INTEGER)` 30123, and one after another term (`MAX(D2 - D) +
//     MIN(D - D2) + :a`, a nested query's `MAX(x.D2 - x.D) + :a`) was joined to it as a text.
//     SQLite's julianday gives the answers.
//   - A DATE parameter in parentheses is the date it is without them: under a minus,
//     `CAST(-(:a) + D2 AS INTEGER)` (refused 30160), `CAST(D2 + -(:a) AS INTEGER)` (30640), `WHERE
//     ID > 1 AND -(:a) > 0` (30069) and `HAVING MAX(-(:a)) IS NULL` (30102) were refused at parse,
//     where `D2 + -:a` and the value written in answer (8 for :a 2024-01-02).
//   - A run one of whose rows could not be read (a count of -8 shown as a date) leaves nothing
//     behind: a client that binds a new value and opens the query again gets the rows of that
//     value, as a fresh prepare does (it was shown the refused run's rows again).
//   - A COALESCE or CASE of parameters takes its type as the values written in do:
//     `COALESCE(:a, :b) + (D2 - D)` with :a AsInteger(8) and :b the text '2024-01-02' is
//     0001-01-16, as `COALESCE(CAST(8 AS INTEGER), '2024-01-02') + (D2 - D)` is (the 8 was made
//     the text '8' and joined to the count shown as a date: 80001-01-08).
//   - Every shape below, prepared once, runs with each parameter bound in turn with every type
//     (integers of every width, DOUBLE, text, DATE, TIME, TIMESTAMP, BOOLEAN, NULLs), a run
//     that is refused followed by one that is not, each run against the statement with the
//     values written in (its rows, or its refusal). A NULL is written in as the NULL of its
//     type, CAST(NULL AS <type>), but where it stands alone beside a comparison: a NULL text,
//     date, time or timestamp is the empty text there.
// On MEMORY, a single-user and a multi-user file; the sweep's runs are left in
// test-output/sql/prepared_values_written_in/<store>.txt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "dbengine/sql/tests/prepared_agreement_support.h"
#include "dbengine/sql/tests/random_prepared_queries.h"
#include "platform/base/datetime.h"

namespace orv::prepared_values_written_in_test {
namespace {

using platform::data::TFieldType;
using testing::Bound;
using testing::BoundNull;
using testing::BoundValue;
using testing::Rows;
using testing::RowsText;
using testing::Sorted;
using namespace platform::data;

const char* const kTable = "CREATE TABLE E (ID INTEGER, D DATE, D2 DATE, M TIMESTAMP)";
const char* const kRows =
    "INSERT INTO E VALUES (1, '2024-01-02', '2024-01-02', '2024-01-02 10:00:00'), (2, '2024-01-02', '2024-01-10', "
    "'2024-01-02 10:00:00'), (3, '2024-01-10', '2024-01-02', '2024-01-10 10:00:00')";

BoundValue Date(const char* Name, const char* Text) { return Bound(Name, ftDate, Text); }

// ---- A date, time or timestamp parameter against SQLite --------------------------------------

struct TypedCase {
  const char* Name;
  const char* Sql;  // engine ||| SQLite
  std::vector<std::vector<BoundValue>> Runs;
};

// Each statement runs prepared with several values; SQLite takes the date as its text.
const std::vector<TypedCase>& TypedCases() {
  static const std::vector<TypedCase> cases = {
      {"DateShownAsADate",
       "SELECT ID, :a FROM E WHERE ID = 1 ||| SELECT ID, date(:a) FROM E WHERE ID = 1",
       {{Date("a", "2024-01-10")}, {Date("a", "0001-01-01")}, {Date("a", "9999-12-31")}}},
      {"DateMovedByANumber",
       "SELECT ID, :a + 1, :a - 1 FROM E WHERE ID = 1 ||| "
       "SELECT ID, date(:a, '+1 day'), date(:a, '-1 day') FROM E WHERE ID = 1",
       {{Date("a", "2024-01-10")}, {Date("a", "2024-02-28")}, {Date("a", "2023-12-31")}}},
      {"DateLessADateIsACount",
       "SELECT ID, CAST(:a - D AS INTEGER), CAST(D2 - :a AS INTEGER) FROM E ||| "
       "SELECT ID, CAST(julianday(:a) - julianday(D) AS INTEGER), CAST(julianday(D2) - julianday(:a) AS INTEGER) "
       "FROM E",
       {{Date("a", "2024-01-10")}, {Date("a", "2024-01-02")}, {Date("a", "0001-01-01")}}},
      {"CountComparedWithANumber",
       "SELECT ID FROM E WHERE :a - D > 5 ||| SELECT ID FROM E WHERE julianday(:a) - julianday(D) > 5",
       {{Date("a", "2024-01-10")}, {Date("a", "2024-01-02")}, {Date("a", "2024-01-20")}}},
      {"DateAfterCountsOfAggregates",
       "SELECT MAX(D2 - D) + MIN(D - D2) + :a, MAX(D2 - D) + :a FROM E ||| "
       "SELECT date(julianday(:a) + MAX(julianday(D2) - julianday(D)) + MIN(julianday(D) - julianday(D2))), "
       "date(julianday(:a) + MAX(julianday(D2) - julianday(D))) FROM E",
       {{Date("a", "2024-01-10")}, {Date("a", "2000-02-25")}}},
      {"DateInFunctions",
       "SELECT ID, EXTRACT(YEAR FROM :a), EXTRACT(DAY FROM :a), :a || 'x' FROM E WHERE ID = 1 ||| "
       "SELECT ID, CAST(strftime('%Y', :a) AS INTEGER), CAST(strftime('%d', :a) AS INTEGER), date(:a) || 'x' FROM E "
       "WHERE ID = 1",
       {{Date("a", "2024-01-10")}, {Date("a", "0001-12-31")}}},
      {"DateInANestedQuery",
       "SELECT ID, (SELECT MAX(x.D2 - x.D) + :a FROM E x) FROM E ||| "
       "SELECT ID, (SELECT date(MAX(julianday(x.D2) - julianday(x.D)) + julianday(:a)) FROM E x) FROM E",
       {{Date("a", "2024-01-10")}, {Date("a", "1999-12-30")}}},
      {"TimestampMovedByACount",
       "SELECT ID, :a + (D2 - D), :a - (D2 - D) FROM E ||| "
       "SELECT ID, datetime(julianday(:a) + julianday(D2) - julianday(D)), "
       "datetime(julianday(:a) - julianday(D2) + julianday(D)) FROM E",
       {{Bound("a", ftDateTime, "2024-01-02 10:00:00")}, {Bound("a", ftDateTime, "1900-03-01 23:59:59")}}},
      {"TimestampComparedWithAColumn",
       "SELECT ID FROM E WHERE M < :a ||| SELECT ID FROM E WHERE M < :a",
       {{Bound("a", ftDateTime, "2024-01-05 00:00:00")}, {Bound("a", ftDateTime, "2024-01-02 10:00:00")}}},
      // Under a minus in parentheses, nested too, as without them (refused at parse: 30160,
      // 30640, 30069, 30102).
      {"DateUnderAMinusInParentheses",
       "SELECT ID, CAST(-(:a) + D2 AS INTEGER), CAST(D2 + -(((:a))) AS INTEGER), CAST(D2 + -:a AS INTEGER) FROM E "
       "||| SELECT ID, CAST(julianday(D2) - julianday(:a) AS INTEGER), CAST(julianday(D2) - julianday(:a) AS "
       "INTEGER), CAST(julianday(D2) - julianday(:a) AS INTEGER) FROM E",
       {{Date("a", "2024-01-02")}, {BoundNull("a", ftDate)}, {Date("a", "2024-01-10")}, {BoundNull("a", ftDate)}}},
      {"NegatedDateInParenthesesCompared",
       "SELECT ID FROM E WHERE ID > 1 AND -(:a) > 0 OR (:a) - D > 5 ||| "
       "SELECT ID FROM E WHERE ID > 1 AND -julianday(:a) > 0 OR julianday(:a) - julianday(D) > 5",
       {{Date("a", "2024-01-02")}, {Date("a", "2024-01-10")}, {BoundNull("a", ftDate)}, {Date("a", "2024-01-10")}}},
      {"NegatedDateInParenthesesAggregated",
       "SELECT ID FROM E GROUP BY ID HAVING MAX(-(:a)) IS NULL OR MIN((:a) + 1) - MAX(D) > 5 ||| "
       "SELECT ID FROM E GROUP BY ID HAVING MAX(-julianday(:a)) IS NULL OR julianday(MIN(date(:a, '+1 day'))) - "
       "julianday(MAX(D)) > 5",
       {{Date("a", "2024-01-02")}, {BoundNull("a", ftDate)}, {Date("a", "2024-01-10")}, {Date("a", "2024-01-02")}}},
      {"TimeShownAndMoved",
       "SELECT ID, :a, :a + 1000 FROM E WHERE ID = 1 ||| SELECT ID, time(:a), time(:a, '+1 seconds') FROM E WHERE "
       "ID = 1",
       {{Bound("a", ftTime, "10:00:00")}, {Bound("a", ftTime, "23:59:58")}}},
  };
  return cases;
}

class DateTimeParameter : public testing::PreparedAgreementTest {};

TEST_P(DateTimeParameter, AnswersAsItsTypeWrittenIn) {
  const TypedCase& the = OpenCase(TypedCases());
  ASSERT_NO_FATAL_FAILURE(Both(kTable));
  ASSERT_NO_FATAL_FAILURE(Both(kRows));
  ExpectRunsAgree(the.Sql, the.Runs);
}

INSTANTIATE_TEST_SUITE_P(Cases, DateTimeParameter, testing::CasesOnAllStores(TypedCases().size()),
                         testing::CaseOnStoreName(&TypedCases));

// ---- Written in ------------------------------------------------------------------------------

// The value as the dialect writes it in the type it was bound with; a NULL as the NULL of that
// type, or (Compared: the parameter stands alone beside a comparison) the empty text for a NULL
// text, date, time or timestamp.
std::string TypedLiteral(const BoundValue& V, bool Compared = false) {
  if (!V.Text)
    return Compared && testing::prepared_gen::NullIsEmptyText(V.Type) ? "''" : testing::prepared_gen::NullOfType(V.Type);
  const std::string& t = *V.Text;
  if (const testing::prepared_gen::IntWidth* w = testing::prepared_gen::WidthOf(V.Type))
    return "CAST(" + t + " AS " + w->SqlName + ")";
  switch (V.Type) {
    case ftFloat: return "CAST(" + t + " AS DOUBLE)";
    case ftDate: return "CAST('" + t + "' AS DATE)";
    case ftTime: return "CAST('" + t + "' AS TIME)";
    case ftDateTime: return "CAST('" + t + "' AS TIMESTAMP)";
    default: return testing::prepared_gen::Literal(V);
  }
}

// Text with each :name replaced by its value written in its type (Compared: as TypedLiteral).
std::string WrittenIn(const std::string& Text, const std::vector<BoundValue>& Values, bool Compared = false) {
  std::map<std::string, BoundValue> named;
  for (const BoundValue& v : Values) named.insert_or_assign(v.Name, v);
  return testing::prepared_gen::WrittenIn(Text, named,
                                          [Compared](const BoundValue& V) { return TypedLiteral(V, Compared); });
}

// A refusal's text without the place in the statement it names: the statement written in is
// longer than the prepared one, whose parameter token reads "Param<n>" where the value's text
// stands written in. The empty text written in is a wide text, a NULL text parameter an 8-bit
// one: both are the text type.
std::string RefusalText(const std::string& Message) {
  std::string s = std::regex_replace(Message, std::regex(" at line [0-9]+, column [0-9]+"), "");
  s = std::regex_replace(s, std::regex("but '[^']*' found"), "but a token found");
  return std::regex_replace(s, std::regex("'WIDESTRING'"), "'STRING'");
}

class WrittenInOnStore : public testing::PreparedOnStoreTest {
 protected:
  void SetUp() override {
    PreparedOnStoreTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(Both(kTable));
    ASSERT_NO_FATAL_FAILURE(Both(kRows));
  }
  // What a run answered: its rows, or its refusal.
  static std::string Answer(const std::function<Rows()>& Run) {
    try {
      return RowsText(Sorted(Run()));
    } catch (const std::exception& e) {
      return "refused: " + RefusalText(e.what());
    }
  }
  // One run of a prepared query as a client runs it: bind, open, read every row, close. A read
  // that is refused leaves the query open: the client never reaches its Close.
  static std::string ClientRun(TORVQuery& Q, const std::vector<BoundValue>& Values) {
    return Answer([&] {
      for (const BoundValue& v : Values) testing::BindOurs(Q, v);
      Q.Open();
      Rows rows = QueryRows(Q);
      Q.Close();
      return rows;
    });
  }
  // The statement prepared for this run alone.
  std::string FreshRun(const std::string& Sql, const std::vector<BoundValue>& Values) {
    return Answer([&] {
      auto q = PreparedQuery(Sql);
      for (const BoundValue& v : Values) testing::BindOurs(*q, v);
      q->Open();
      return QueryRows(*q);
    });
  }
  // The statement with its values written in.
  std::string WrittenInRun(const std::string& Sql, const std::vector<BoundValue>& Values) {
    return Answer([&] { return Ours(WrittenIn(Sql, Values)); });
  }
};

// A DATE parameter's value with a time of day is the day alone, as the date written in.
TEST_P(WrittenInOnStore, DateParameterIsItsDayAlone) {
  auto q = PreparedQuery("SELECT ID, :a, CAST(:a - D AS INTEGER) FROM E WHERE ID = 2");
  q->ParamByName("a")->SetAsDate(platform::EncodeDate(2024, 1, 10) + 0.75);
  q->Open();
  EXPECT_EQ(RowsText(QueryRows(*q)), "2|'2024-01-10'|8\n");
  q->Close();
  // Before 1899-12-30 the fraction counts down: -1.25 is 1899-12-29 06:00, the day 1899-12-29.
  q->ParamByName("a")->SetAsDate(-1.25);
  q->Open();
  EXPECT_EQ(RowsText(QueryRows(*q)), "2|'1899-12-29'|-45294\n");
}

// A date, time or timestamp parameter bound to NULL is NULL in arithmetic, as the NULL of its
// type written in is (the empty text it is in a comparison is no operand of a sum).
TEST_P(WrittenInOnStore, NullDateParameterIsNullInArithmetic) {
  const std::vector<std::pair<TFieldType, const char*>> types = {
      {ftDate, "DATE"}, {ftTime, "TIME"}, {ftDateTime, "TIMESTAMP"}};
  for (const auto& [type, name] : types) {
    auto q = PreparedQuery("SELECT ID, :d + 1, :d - D FROM E WHERE ID = 1");
    const std::string got = ClientRun(*q, {BoundNull("d", type)});
    const std::string null = std::string("CAST(NULL AS ") + name + ")";
    EXPECT_EQ(got, Answer([&] { return Ours("SELECT ID, " + null + " + 1, " + null + " - D FROM E WHERE ID = 1"); }))
        << name;
    EXPECT_EQ(got, "1|NULL|NULL\n") << name;
  }
}

// ---- A refused run leaves nothing behind -----------------------------------------------------

struct RefusedCase {
  const char* Sql;
  std::vector<std::vector<BoundValue>> Runs;  // a refused run among them
};

// Each statement runs as a client runs it, a value whose run is refused among values whose runs
// answer; every run answers as the statement prepared for it alone and as its values written
// in. The refusal comes where a row is read (a count below 1 shown as a date) or as the
// statement runs (a date moved past the calendar).
TEST_P(WrittenInOnStore, ARefusedRunLeavesNothingBehind) {
  const auto i = [](const char* v) { return std::vector<BoundValue>{Bound("a", ftInteger, v)}; };
  const auto t = [](const char* v) { return std::vector<BoundValue>{Bound("a", ftString, v)}; };
  const std::vector<RefusedCase> cases = {
      {"SELECT ID, D2 - D FROM E WHERE ID = :a", {i("2"), i("3"), i("2"), i("1"), i("3"), i("2")}},
      {"SELECT ID, CAST(:a AS DATE) - D FROM E WHERE ID = 2", {t("2024-01-10"), t("2024-01-01"), t("2024-01-10")}},
      {"SELECT ID, (SELECT MAX(x.D2 - x.D) + :a FROM E x) FROM E", {i("3652058"), i("1")}},
      {"SELECT ID, MAX(D2 - D) + MIN(D - D2) + :a FROM E GROUP BY ID", {i("-5"), i("5")}},
      {"SELECT ID, :a - D FROM E WHERE ID = 3", {{Date("a", "2024-01-01")}, {Date("a", "2024-01-20")}}},
      {"SELECT ID, D + :a FROM E WHERE ID = 1", {i("3652059"), i("1"), i("3652059"), i("2")}},
  };
  for (const RefusedCase& c : cases) {
    for (const bool live : {false, true}) {
      auto q = PreparedQuery(c.Sql);
      q->SetRequestLive(live);
      bool refused = false;
      for (size_t r = 0; r < c.Runs.size(); ++r) {
        const std::string got = ClientRun(*q, c.Runs[r]);
        refused = refused || got.starts_with("refused");
        EXPECT_EQ(got, FreshRun(c.Sql, c.Runs[r]))
            << c.Sql << (live ? " (live)" : "") << "\nrun " << r << " with " << testing::BoundText(c.Runs[r]);
        EXPECT_EQ(got, WrittenInRun(c.Sql, c.Runs[r])) << c.Sql << "\nrun " << r;
      }
      EXPECT_TRUE(refused) << c.Sql << ": a run must be refused";
      EXPECT_FALSE(ClientRun(*q, c.Runs.back()).starts_with("refused")) << c.Sql;
    }
  }
}

// ---- CASE and COALESCE of parameters -------------------------------------------------------

// A COALESCE or a CASE of an integer parameter of any width and a text parameter gives the
// integer where it is chosen, as the integer cast to its width written in does: never the text
// of the number, joined to what follows it. Bound to NULL it is the NULL of its type written in.
TEST_P(WrittenInOnStore, CaseAndCoalesceOfParametersTakeTheirTypesAsWrittenIn) {
  const std::string coalesce = "SELECT ID, COALESCE(:a, :b) + (D2 - D) FROM E WHERE ID = 2";
  const BoundValue text = Bound("b", ftString, "2024-01-02");
  auto q = PreparedQuery(coalesce);
  EXPECT_EQ(ClientRun(*q, {Bound("a", ftInteger, "8"), text}), "2|'0001-01-16'\n");
  EXPECT_EQ(WrittenInRun(coalesce, {Bound("a", ftInteger, "8"), text}), "2|'0001-01-16'\n");
  // A LARGEINT chosen moves the count past the 32 bits of a day number: refused as written in,
  // never joined as text (a buffer too small for it) nor cut to its low 32 bits.
  const BoundValue beyond = Bound("a", ftLargeint, "1099511627776");
  EXPECT_EQ(ClientRun(*q, {beyond, text}), "refused: Invalid date value");
  EXPECT_EQ(WrittenInRun(coalesce, {beyond, text}), "refused: Invalid date value");
  EXPECT_EQ(ClientRun(*q, {Bound("a", ftInteger, "8"), text}), "2|'0001-01-16'\n");
  const std::vector<std::string> statements = {
      coalesce,
      "SELECT ID, COALESCE(:a, :b) FROM E",
      "SELECT ID, CASE WHEN ID > 1 THEN :a ELSE :b END + (D2 - D) FROM E WHERE ID = 2",
      "SELECT ID, CASE WHEN ID > 1 THEN :a ELSE :b END FROM E",
      "SELECT ID, COALESCE(:b, :a) FROM E",
  };
  std::vector<std::vector<BoundValue>> runs;
  for (const testing::prepared_gen::IntWidth& w : testing::prepared_gen::IntWidths())
    runs.push_back({Bound("a", w.Type, "8"), text});
  runs.push_back({Bound("a", ftLargeint, "1099511627776"), text});
  runs.push_back({Bound("a", ftFloat, "2.5"), text});
  runs.push_back({BoundNull("a", ftInteger), text});
  runs.push_back({Bound("a", ftInteger, "3"), BoundNull("b", ftString)});
  for (const std::string& sql : statements) {
    auto kept = PreparedQuery(sql);
    for (const auto& run : runs) {
      const std::string got = ClientRun(*kept, run);
      EXPECT_EQ(got, WrittenInRun(sql, run)) << sql << " with " << testing::BoundText(run);
      // The number's text joined to what follows: '8' and '0001-01-08' as '80001-01-08'.
      if (run[0].Text) EXPECT_EQ(got.find(*run[0].Text + "0001-"), std::string::npos) << sql << " joined as text";
    }
  }
}

// ---- Every shape, every type ---------------------------------------------------------------

// Each statement names :a, some :b as well; each is prepared once and run with every value
// below bound to one parameter, the other at its usual value, every run followed by one with
// the usual values. A NULL is the NULL of its type written in, but beside a comparison, where a
// NULL text, date, time or timestamp is the empty text (the statements marked so).
TEST_P(WrittenInOnStore, EveryShapeAnswersAsItsValuesWrittenInForEveryType) {
  const std::vector<std::string> compared = {
      "SELECT ID, D2 - D FROM E WHERE ID = :a",
      "SELECT ID FROM E WHERE D < :a",
      "SELECT ID FROM E WHERE D2 - D BETWEEN :a AND :b",
  };
  const std::vector<std::string> shapes = {
      "SELECT ID, :a FROM E WHERE ID = 1",
      "SELECT ID, :a + 1 FROM E WHERE ID = 1",
      "SELECT ID, CAST(:a - D AS INTEGER) FROM E",
      "SELECT ID FROM E WHERE :a - D > 5",
      "SELECT ID, CAST(D2 - :a AS INTEGER) FROM E",
      "SELECT ID, D2 - D FROM E WHERE ID = :a",
      "SELECT ID, CAST(:a AS DATE) - D FROM E WHERE ID = 2",
      "SELECT ID, (SELECT MAX(x.D2 - x.D) + :a FROM E x) FROM E",
      "SELECT ID, MAX(D2 - D) + MIN(D - D2) + :a FROM E GROUP BY ID",
      "SELECT ID FROM E GROUP BY ID HAVING MAX(D2 - D) + :a > 0",
      "SELECT ID, :a + (D2 - D) FROM E",
      "SELECT ID, M - :a FROM E WHERE ID = 3",
      "SELECT ID FROM E WHERE D < :a",
      "SELECT ID FROM E WHERE D2 - D BETWEEN :a AND :b",
      "SELECT ID, COALESCE(:a, :b) + (D2 - D) FROM E WHERE ID = 2",
      "SELECT ID, CASE WHEN ID > 1 THEN :a ELSE :b END FROM E",
      "SELECT ID, COALESCE(:a, D) FROM E",
      // In parentheses, nested too, under a minus and as an operand.
      "SELECT ID, CAST(-(:a) + D2 AS INTEGER), CAST(D2 + -(((:a))) AS INTEGER) FROM E",
      "SELECT ID, (:a) + 1, CAST(((:a)) - D AS INTEGER) FROM E",
      "SELECT ID FROM E WHERE ID > 1 AND -(:a) > 0",
      "SELECT ID FROM E GROUP BY ID HAVING MAX(-(:a)) IS NULL",
  };
  std::vector<BoundValue> values = {
      Bound("", ftShortint, "-5"),
      Bound("", ftSmallint, "8"),
      Bound("", ftInteger, "3"),
      Bound("", ftLargeint, "3652058"),
      Bound("", ftLargeint, "1099511627776"),
      Bound("", ftByte, "1"),
      Bound("", ftWord, "5"),
      Bound("", ftLongWord, "3"),
      Bound("", ftFloat, "2.5"),
      Bound("", ftFloat, "8"),
      Bound("", ftString, "2024-01-10"),
      Bound("", ftString, "2"),
      Bound("", ftString, "abc"),
      Bound("", ftDate, "2024-01-10"),
      Bound("", ftDate, "0001-01-01"),
      Bound("", ftTime, "10:00:00"),
      Bound("", ftDateTime, "2024-01-10 10:00:00"),
  };
  // The NULL of every type a parameter is bound with.
  for (const TFieldType type : {ftShortint, ftSmallint, ftInteger, ftLargeint, ftByte, ftWord, ftLongWord, ftFloat,
                                ftCurrency, ftBCD, ftBoolean, ftString, ftWideString, ftDate, ftTime, ftDateTime})
    values.push_back(BoundNull("", type));
  const std::map<std::string, BoundValue> usual = {{"a", Bound("a", ftInteger, "2")},
                                                   {"b", Bound("b", ftString, "2024-01-02")}};
  const std::string out_dir = std::string(QUIRVEL_TEST_OUTPUT) + "/prepared_values_written_in";
  std::filesystem::create_directories(out_dir);
  std::ofstream log(out_dir + "/" + testing::StoreName(GetParam()) + ".txt");
  int runs = 0;
  for (const std::string& sql : shapes) {
    log << "\n" << sql << "\n";
    auto q = PreparedQuery(sql);
    std::vector<std::string> names = {"a"};
    if (sql.find(":b") != std::string::npos) names.push_back("b");
    const auto run = [&](const std::vector<BoundValue>& Values) {
      const std::string got = ClientRun(*q, Values);
      const std::string written =
          WrittenIn(sql, Values, std::find(compared.begin(), compared.end(), sql) != compared.end());
      EXPECT_EQ(got, Answer([&] { return Ours(written); }))
          << testing::StoreName(GetParam()) << ": " << sql << " with " << testing::BoundText(Values)
          << "\nwritten in: " << written;
      log << "  " << testing::BoundText(Values) << ": " << (got.empty() ? "no row\n" : got)
          << (got.ends_with('\n') || got.empty() ? "" : "\n");
      ++runs;
    };
    for (const std::string& swept : names) {
      for (BoundValue v : values) {
        v.Name = swept;
        std::vector<BoundValue> bound;
        for (const std::string& n : names) bound.push_back(n == swept ? v : usual.at(n));
        run(bound);
        std::vector<BoundValue> again;
        for (const std::string& n : names) again.push_back(usual.at(n));
        run(again);
      }
    }
  }
  RecordProperty("runs", runs);
}

INSTANTIATE_TEST_SUITE_P(Stores, WrittenInOnStore, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::prepared_values_written_in_test
