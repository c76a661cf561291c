// The expression object: its entry points (Locate, filters, the any-record condition, default
// values), evaluation and binding, the tree edits of planning, and filters evaluated by the
// table layer over a table.
#include "dbengine/sql/orv_expressions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "dbengine/sql/tests/expr_sexpr.h"
#include "dbengine/sql/tests/filter_table.h"
#include "dbengine/storage/tests/expect_code.h"
#include "platform/base/clock.h"

namespace orv {
namespace {

using testing::FilterCell;
using testing::FilterTable;
using testing::SExpr;
using testing::Stamp;
using testing::TestCursor;
using Ids = std::vector<int64_t>;

// Name, Age, Born (a date-time), with NULLs in every column.
struct People : ::testing::Test {
  // Rows get ids 1 to 5 in the order they are inserted, and the tests name rows by these ids. Row
  // 3 has no Name, and row 4 has neither Age nor Born, so every column holds a NULL somewhere.
  People() {
    table.Insert({std::string("Smith"), int64_t{42}, Stamp{45000.0}});
    table.Insert({std::string("Jones"), int64_t{30}, Stamp{45000.5}});
    table.Insert({std::monostate{}, int64_t{5}, Stamp{44000.0}});
    table.Insert({std::string("smithers"), std::monostate{}, std::monostate{}});
    table.Insert({std::string("Brown"), int64_t{5}, Stamp{45001.0}});
  }
  // Fields is a semicolon-separated list with one key per name. The result is the id of the first
  // matching row, or nullopt when no row matches.
  std::optional<int64_t> Locate(const std::string& Fields, const std::vector<TORVVarValue>& Keys,
                                bool CaseInsensitive = false, bool PartialKey = false) {
    return table.Locate(Fields, Keys, CaseInsensitive, PartialKey);
  }

  // Members are built in the order they are declared, so the scoped engine exists before the table
  // is built and outlives it.
  TORVScopedExpressionEngine engine;
  // Name holds up to 20 characters, so 'smithers' is stored whole.
  FilterTable table{{{"Name", {aftString, 20}}, {"Age", {aftInteger, 0}}, {"Born", {aftDateTime, 0}}}};
};

TORVVarValue Text(const char* s) { return TORVVarValue::Ansi(s); }
TORVVarValue Number(int64_t v) { return TORVVarValue::Int(varInteger, v); }

// ---- Locate ---------------------------------------------------------------------------------------

TEST_F(People, LocateBuildsTwoValuedEqualitiesJoinedByAnd) {
  // Jones is the only row with Age 30, so the AND of both equalities locates row 2.
  TORVExpression e;
  e.ParseForLocate(&table.cursor(), "Name; Age", {Text("Jones"), Number(30)}, false, false);
  EXPECT_EQ(SExpr(e.Root()), "(AND (=[2v] NAME 'Jones') (=[2v] AGE 30))");
  EXPECT_EQ(table.Locate(e), 2);
  e.ParseForLocate(&table.cursor(), "Age", {Number(5)}, false, false);
  EXPECT_EQ(SExpr(e.Root()), "(=[2v] AGE 5)") << "one name, one value";
  // Age 5 matches rows 3 and 5, and Locate returns the first of them.
  EXPECT_EQ(table.Locate(e), 3);

  // The names and the keys are paired one to one, so two names with one key is an error.
  ExpectCode(30112, [&] { e.ParseForLocate(&table.cursor(), "Name;Age", {Text("Jones")}, false, false); },
             "Count of FieldNames (2) not equal counts of KeyValues (1) - Native error: 30112");
  // An unknown field name is rejected while the tree is built.
  ExpectCode(30115, [&] { e.ParseForLocate(&table.cursor(), "Nobody", {Number(1)}, false, false); });
}

TEST_F(People, LocateKeys) {
  // A number for a date-time field is a day number: the chart hands over the X of its point.
  TORVExpression e;
  // Row 1's Born is day 45000 at midnight, so the integer key is read as that day.
  e.ParseForLocate(&table.cursor(), "Born", {Number(45000)}, false, false);
  EXPECT_EQ(SExpr(e.Root()), "(=[2v] BORN TIMESTAMP'2023-03-15')");
  EXPECT_EQ(table.Locate(e), 1);
  // 45000.5 is noon of that same day, which is row 2's Born.
  EXPECT_EQ(Locate("Born", {TORVVarValue::Float(varDouble, 45000.5)}), 2) << "an exact date-time";
  EXPECT_EQ(Locate("Born", {TORVVarValue::Float(varDate, 45001.0)}), 5);
  // No row was born on day 45002.
  EXPECT_EQ(Locate("Born", {Number(45002)}), std::nullopt);
  // A NULL key finds a NULL field (two-valued: NULL equals NULL); an empty text is NULL.
  EXPECT_EQ(Locate("Name", {TORVVarValue::Null()}), 3);
  // Row 3 has the only NULL Name, so the empty text reaches it the same way the NULL key does.
  EXPECT_EQ(Locate("Name", {Text("")}), 3);
  EXPECT_EQ(Locate("Age", {TORVVarValue::Null()}), 4);
  // Partial keys compare the beginning; case-insensitive keys ignore case.
  EXPECT_EQ(Locate("Name", {Text("Sm")}, false, true), 1);
  EXPECT_EQ(Locate("Name", {Text("Sm")}), std::nullopt);
  EXPECT_EQ(Locate("Name", {Text("SMITHERS")}, true), 4);
  // The prefix 'smi' matches only smithers, and the NULL key matches that row's NULL Age.
  EXPECT_EQ(Locate("Name;Age", {Text("smi"), TORVVarValue::Null()}, false, true), 4);
}

// A TIME column searched with a date-time key: the variant form of a time is a date-time of day
// 0 (1899-12-30), and such a key (a number below 1 too: a fraction of a day) finds its time of
// day; a date-time of any other day, a timestamp or a date, equals no time, as = has it.
TEST(LocateInATimeColumn, FindsTheTimeOfDayZeroKeysOnly) {
  TORVScopedExpressionEngine engine;
  FilterTable table{{{"Tm", {aftTime, 0}}}};
  // 0.4375 of a day is 10:30. The rows are 1 for 10:30, 2 for midnight and 3 for NULL.
  table.Insert({Stamp{0.4375}});
  table.Insert({Stamp{0.0}});
  table.Insert({std::monostate{}});
  // Each key is paired with the row id it should locate, or with nullopt.
  const struct {
    TORVVarValue Key;
    std::optional<int64_t> Row;
  } cases[] = {
      {TORVVarValue::Float(varDate, 0.4375), 1},      {TORVVarValue::Float(varDate, 0.0), 2},
      {TORVVarValue::Float(varDouble, 0.4375), 1},    {Number(0), 2},
      {TORVVarValue::Float(varDate, 0.5), std::nullopt},
      {TORVVarValue::Float(varDate, 45351.4375), std::nullopt},  // 2024-02-29 10:30
      {TORVVarValue::Float(varDate, 45352.0), std::nullopt},     // 2024-03-01
      {TORVVarValue::Float(varDouble, 45351.4375), std::nullopt}, {Number(1), std::nullopt},
      {TORVVarValue::Null(), 3},
  };
  // The case index is printed so that a failure names its key.
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(table.Locate("Tm", {cases[i].Key}), cases[i].Row) << i;
  // = of the TIME column with such a date-time finds no row either.
  for (double days : {45351.4375, 45352.0, 1.0}) {
    // Each day number is wrapped as a date-time variant. Even 1.0, which is midnight of day 1,
    // does not match the midnight row.
    TORVVariant stamp(bftDateTime);
    stamp.SetDataAsTDateTime(days);
    TORVExpression e;
    e.ParseForIsAnyRecordMatchCondition(&table.cursor(), "Tm", doEQ, stamp);
    EXPECT_EQ(table.Locate(e), std::nullopt) << days;
  }
}

TEST_F(People, AnyRecordCondition) {
  // The helper builds a 32-bit integer value for the operator and reports whether any row
  // satisfies field op value.
  const auto any = [&](const char* field, TORVDataOperator op, int64_t v) {
    TORVVariant value(bftSignedInt32);
    value.SetDataAsSignedInt32(static_cast<int32_t>(v));
    TORVExpression e;
    e.ParseForIsAnyRecordMatchCondition(&table.cursor(), field, op, value);
    return table.Locate(e).has_value();
  };
  // The largest Age is 42, so > 41 holds for row 1 and > 42 holds for no row.
  EXPECT_TRUE(any("Age", doGT, 41));
  EXPECT_FALSE(any("Age", doGT, 42));
  EXPECT_TRUE(any("Age", doLT, 5)) << "two-valued: a NULL sorts below every value";
  // Rows 2, 3 and 5 have an Age other than 42.
  EXPECT_TRUE(any("Age", doNE, 42));
  TORVExpression e;
  TORVVariant five(bftSignedInt32);
  five.SetDataAsSignedInt32(5);
  // LIKE is not accepted for this kind of condition.
  ExpectCode(30117, [&] { e.ParseForIsAnyRecordMatchCondition(&table.cursor(), "Age", doLIKE, five); });
}

// A stored date-time against a date-time value of its own type is compared on the record's bytes:
// the day and the time of day both count, every operator, and a NULL sorts below every value
// (two-valued), as the general comparison has it. The answers come from the rows' day numbers.
TEST_F(People, DateTimeAgainstDateTimeValue) {
  // These are the Born values of rows 1 to 5 in order. Row 4 has none.
  const std::vector<std::optional<double>> born = {45000.0, 45000.5, 44000.0, std::nullopt, 45001.0};
  const TORVDataOperator ops[] = {doEQ, doNE, doGT, doGE, doLT, doLE};
  // The values hit row values exactly, fall between them, and lie below and above every row.
  for (double v : {45000.0, 45000.5, 45000.25, 44000.0, 43999.0, 45001.0, 45002.0}) {
    for (TORVDataOperator op : ops) {
      bool expected = false;
      for (const auto& b : born) {
        const double x = b ? *b : -1e300;  // a NULL below every value
        const bool hit = op == doEQ   ? x == v
                         : op == doNE ? x != v
                         : op == doGT ? x > v
                         : op == doGE ? x >= v
                         : op == doLT ? x < v
                                      : x <= v;
        // The condition asks whether any row matches, so the expected answer is the OR over all
        // rows.
        expected = expected || hit;
      }
      TORVVariant value(bftDateTime);
      value.SetDataAsTDateTime(v);
      TORVExpression e;
      e.ParseForIsAnyRecordMatchCondition(&table.cursor(), "Born", op, value);
      EXPECT_EQ(table.Locate(e).has_value(), expected) << GetOperatorName(op) << " " << v;
    }
    // Equality finds the row itself, the time of day included.
    std::optional<int64_t> row;
    // The expected row is the first whose Born equals v exactly. For example, 45000.5 gives row 2,
    // and 45000.25 gives no row.
    for (size_t i = 0; i < born.size() && !row; ++i)
      if (born[i] == v) row = static_cast<int64_t>(i) + 1;
    EXPECT_EQ(Locate("Born", {TORVVarValue::Float(varDate, v)}), row) << v;
  }
}

// ---- Filters --------------------------------------------------------------------------------------

TEST_F(People, FiltersOverTheTable) {
  // Rows 3 and 5 are the two rows with Age 5.
  EXPECT_EQ(table.Visible("Age = 5"), (Ids{3, 5}));
  EXPECT_EQ(table.Visible("Age <> 5"), (Ids{1, 2})) << "three-valued: a NULL Age is not <> 5";
  EXPECT_EQ(table.Visible("Age = NULL"), Ids{}) << "= NULL is never True";
  EXPECT_EQ(table.Visible("Age IS NULL"), Ids{4});
  // A text field against a text constant is two-valued: NULL is unequal to and below 'abc'.
  EXPECT_EQ(table.Visible("Name <> 'Smith'"), (Ids{2, 3, 4, 5}));
  // Brown sorts below 'C', and row 3's NULL Name sorts below every text.
  EXPECT_EQ(table.Visible("Name < 'C'"), (Ids{3, 5}));
  // An empty text is NULL, so only row 3 has Name = ''.
  EXPECT_EQ(table.Visible("Name = ''"), Ids{3});
  EXPECT_EQ(table.Visible("Name <> ''"), (Ids{1, 2, 4, 5}));
  EXPECT_EQ(table.Visible("Name LIKE 'Sm%'"), Ids{1});
  // Ignoring case, 'sm%' matches both Smith and smithers.
  EXPECT_EQ(table.Visible("Name LIKE 'sm%'", true), (Ids{1, 4}));
  EXPECT_EQ(table.Visible("Name LIKE '%'"), (Ids{1, 2, 3, 4, 5})) << "% matches a NULL text";
  EXPECT_EQ(table.Visible("Name LIKE 'S_i%'"), Ids{1});
  EXPECT_EQ(table.Visible("Name LIKE 'Sm_%'"), Ids{1}) << "an underscore stays a wildcard";
  // Without partial keys the star is an ordinary character. With them the star ends a
  // case-sensitive prefix 'Sm', which only Smith has.
  EXPECT_EQ(table.Visible("Name = 'Sm*'"), Ids{});
  EXPECT_EQ(table.Visible("Name = 'Sm*'", false, true), Ids{1});
  // Rows 1 and 2 both fall on day 45000, one at midnight and one at noon. Row 5 falls on the next
  // day.
  EXPECT_EQ(table.Visible("Born >= '2023-03-15' AND Born < '2023-03-16'"), (Ids{1, 2}));
  // BETWEEN keeps rows 2, 3 and 5, and NOT Name IS NULL then drops row 3.
  EXPECT_EQ(table.Visible("Age BETWEEN 5 AND 30 AND NOT Name IS NULL"), (Ids{2, 5}));
  // IN picks rows 1 and 2, and the pattern adds Brown.
  EXPECT_EQ(table.Visible("Age IN (30, 42) OR Name LIKE '%ow%'"), (Ids{1, 2, 5}));
  // Age + 1 > 6 keeps rows 1 and 2. Of their upper-cased names, only JONES ends in S.
  EXPECT_EQ(table.Visible("Age + 1 > 6 AND UPPER(Name) LIKE '%S'"), Ids{2});
  // Age = 5 is true only for rows 3 and 5. Row 4's unknown result is also not true, so it is kept.
  EXPECT_EQ(table.Visible("(Age = 5) IS NOT TRUE"), (Ids{1, 2, 4}));
  // A complete condition followed by one more word: the word is not read.
  EXPECT_EQ(table.Visible("Age = 42 garbage"), Ids{1});
}

TEST_F(People, ABadFilterIsAnErrorAndLeavesNoFilter) {
  TestCursor& c = table.cursor();
  // A filter with no condition in it, whether empty or only a comment, raises the same code.
  ExpectCode(30119, [&] { c.ActivateFilters("", false, false); });
  ExpectCode(30119, [&] { c.ActivateFilters(" /* nothing */ ", false, false); });
  ExpectCode(30115, [&] { c.ActivateFilters("Nobody = 1", false, false); });
  ExpectCode(30066, [&] { c.ActivateFilters("= 1", false, false); });
  ExpectCode(30059, [&] { c.ActivateFilters("(Age = 1", false, false); });
  // A parameter marker cannot be used in a filter.
  ExpectCode(30358, [&] { c.ActivateFilters("Age = :p", false, false); });
  // After all these failures no filter is active, and a scan still returns all five rows.
  EXPECT_EQ(c.FFilterExpression, nullptr);
  EXPECT_EQ(table.Scan().size(), 5u);
}

// The archive window's filter: a date-time range in quoted texts, job and plate patterns and
// one of two measurement types. A job LIKE '%' matches rows without a job.
TEST(ArchiveFilter, CountsTheRowsOfTheRangeJobPlateAndTypes) {
  TORVScopedExpressionEngine engine;
  FilterTable table{{{"DateTime", {aftDateTime, 0}},
                     {"JOBID", {aftString, 40}},
                     {"Plate", {aftString, 40}},
                     {"Algorithm", {aftString, 40}}}};
  const char* algorithms[] = {"DOTAREA", "LINEWIDTH", "SCREEN"};
  int64_t expected = 0;
  // Days 45000 to 45029 (2023-03-15 to 2023-04-13), four rows a day at 6:00, 12:00, 18:00, 23:59:59.
  for (int day = 0; day < 30; ++day) {
    for (int k = 0; k < 4; ++k) {
      // k = 0 to 2 gives 6:00, 12:00 and 18:00. k = 3 gives one second before midnight.
      const double time = k == 3 ? (86399.0 / 86400.0) : 0.25 * (k + 1);
      // n numbers the 120 rows in order and drives each pattern below.
      const int n = day * 4 + k;
      // Every fifth row has a NULL job, and the others cycle through J0 to J6.
      const std::string job = n % 5 == 0 ? std::string() : "J" + std::to_string(n % 7);
      // Plates cycle through p0 to p12. The prefix p1 matches p1, p10, p11 and p12.
      const std::string plate = "p" + std::to_string(n % 13);
      const std::string algorithm = algorithms[n % 3];
      table.Insert({Stamp{45000 + day + time}, job.empty() ? FilterCell{} : FilterCell{job}, plate, algorithm});
      // Days 5 to 20 are 2023-03-20 to 2023-04-04. The 23:59:59 row of the last day still passes
      // the <= bound.
      const bool in_range = day >= 5 && day <= 20;
      const bool plate_p1 = plate.rfind("p1", 0) == 0;
      // The job pattern plays no part in the count, because LIKE '%' also matches the rows whose
      // job is NULL.
      if (in_range && plate_p1 && (algorithm == "DOTAREA" || algorithm == "SCREEN")) ++expected;
    }
  }
  const std::string filter =
      "DateTime >= \"2023-03-20 00:00:00\" AND DateTime <= \"2023-04-04 23:59:59\" AND JOBID LIKE \"%\" AND "
      "Plate LIKE \"p1%\" AND (Algorithm = \"DOTAREA\" OR Algorithm = \"SCREEN\")";
  EXPECT_EQ(static_cast<int64_t>(table.Visible(filter).size()), expected);
  // This keeps the test from passing with an almost empty expected count.
  EXPECT_GT(expected, 10);
}

// ---- Evaluation and shape -------------------------------------------------------------------------

TEST_F(People, GetValueAndGetResult) {
  TORVExpression e;
  e.ParseForFilter(&table.cursor(), "Age > 3", false, false);
  // Positioning on row 4 puts its record in the cursor's buffer, and the expression is then bound
  // to that buffer.
  ASSERT_EQ(Locate("ID", {Number(4)}), 4);  // its Age is NULL
  e.AssignCursorBuffer(table.cursor().FCurrentRecordBuffer, false);
  EXPECT_FALSE(e.GetResult()) << "a comparison with NULL is False, never NULL";

  TORVExpression arithmetic;
  arithmetic.ParseForFilter(&table.cursor(), "Age + 1", false, false);
  arithmetic.AssignCursorBuffer(table.cursor().FCurrentRecordBuffer, false);
  // With NULL logic, NULL + 1 stays NULL.
  EXPECT_TRUE(arithmetic.GetValue(true)->IsNull());
  const TORVVariant* v = arithmetic.GetValue(false);
  EXPECT_EQ(v->DataType(), bftLogical) << "without NULL logic a NULL becomes False";
  EXPECT_FALSE(v->GetDataAsBoolean());

  TORVExpression empty;
  // An expression with no tree gives no value, and asking it for a result raises 30110.
  EXPECT_EQ(empty.GetValue(false), nullptr);
  ExpectCode(30110, [&] { empty.GetResult(); });
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_EQ(empty.GetDataType(), aftUnknown);
}

TEST_F(People, ShapeQueries) {
  // The cursor is set before parsing so that column names resolve against the table and typed
  // field nodes are produced.
  const auto parse = [&](const char* text) {
    auto e = std::make_unique<TORVExpression>();
    TORVLexer lexer(text, nullptr, false);
    lexer.GetNextCommand();
    e->LCursor = &table.cursor();
    e->ParseForValueExpression(nullptr, &lexer);
    return e;
  };
  std::string t, f;
  auto field = parse("T.Age");
  EXPECT_TRUE(field->IsField());
  EXPECT_TRUE(field->IsFieldsExpression());
  // GetFieldInfo splits a qualified name into its table part and its field part.
  field->GetFieldInfo(t, f);
  EXPECT_EQ(t + "." + f, "T.Age");
  EXPECT_EQ(field->GetDataType(), aftInteger);
  auto sum = parse("Age + 1");
  EXPECT_FALSE(sum->IsField());
  EXPECT_TRUE(sum->IsFieldsExpression());
  // A sum is built from fields but is not a single field, so asking for its field name fails.
  ExpectCode(30198, [&] { sum->GetFieldInfo(t, f); });
  auto nested = parse("(Age + 1) * 2");
  EXPECT_FALSE(nested->IsFieldsExpression());
  // GROUP BY is allowed when each column the expression reads is in the list. AGE is in the first
  // list but not in the second.
  EXPECT_TRUE(nested->CanBeUsedInGroupBy("NAME; AGE"));
  EXPECT_FALSE(nested->CanBeUsedInGroupBy("NAME"));
  EXPECT_FALSE(nested->IsAggregated());
  auto count = parse("COUNT(*)");
  EXPECT_TRUE(count->IsAggregated());
  EXPECT_TRUE(count->IsAggregatedCountAll());
}

TEST(TORVExpression, SqlEntryPointsNeedATokenAndLeaveTheLexerAfterTheirPart) {
  // The boolean parse stops at the first token it cannot use, so ORDER is left as the current
  // token for the caller.
  TORVLexer lexer("a = 1 ORDER BY a", nullptr, false);
  lexer.GetNextCommand();
  TORVExpression e;
  e.ParseForBooleanExpression(nullptr, &lexer);
  EXPECT_EQ(SExpr(e.Root()), "(= a 1)");
  TToken t;
  ASSERT_TRUE(lexer.GetCurrentToken(t));
  EXPECT_EQ(t.Text, "ORDER");

  TORVLexer done("a", nullptr, false);
  done.GetNextCommand();
  // The only token has been consumed, so each entry point finds nothing to start from and raises
  // its own code.
  done.GetNextToken(t);
  ExpectCode(30118, [&] { e.ParseForBooleanExpression(nullptr, &done); });
  ExpectCode(30136, [&] { e.ParseForValueExpression(nullptr, &done); });
  ExpectCode(30497, [&] { e.ParseForRowSubqueryExpression(nullptr, &done); });

  TORVLexer values("VALUES (1, 2)", nullptr, false);
  values.GetNextCommand();
  // The value and row-subquery parses only decline VALUES and leave the expression empty.
  e.ParseForValueExpression(nullptr, &values);
  EXPECT_TRUE(e.IsEmpty()) << "no value expression starts at VALUES: no tree, no error";
  e.ParseForRowSubqueryExpression(nullptr, &values);
  EXPECT_TRUE(e.IsEmpty());
}

TEST(TORVExpression, TokenSteps) {
  TORVLexer lexer("a , 5", nullptr, false);
  lexer.GetNextCommand();
  TORVExpression e;
  e.LLex = &lexer;
  ASSERT_TRUE(e.GetCurrentToken());
  int32_t saved = 0;
  // The saved state marks the position at 'a' so that it can be returned to after the failed and
  // exhausting reads.
  e.SaveState(saved);
  ExpectCode(30064, [&] { e.GetNextToken(TTokenTypes{tktInt}, true); },
             "Unexpected token ',' found at line 1, column 3 - Native error: 30064");
  // The failed read had reached ',', so this read lands on 5.
  EXPECT_TRUE(e.GetNextToken(TTokenTypes{tktInt}, true));
  EXPECT_EQ(e.Token.Text, "5");
  // At the end of the text the read reports false unless it is told to raise, in which case it
  // raises 30063.
  EXPECT_FALSE(e.GetNextToken(TTokenTypes(), false));
  ExpectCode(30063, [&] { e.GetNextToken(TTokenTypes(), true); });
  e.RestoreState(saved);
  EXPECT_EQ(e.Token.Text, "a");
}

// ---- Default values -------------------------------------------------------------------------------

TEST(DefaultValues, WhatCountsAsAnExpression) {
  const auto non_constant = [](const char* text) {
    // The text goes in as a varchar variant, which is the form a stored default takes.
    TORVVariant v(bftVarchar);
    v.SetDataAsAnsiString(text);
    return IsNonConstantExpression(v);
  };
  EXPECT_TRUE(non_constant("NOW"));
  EXPECT_TRUE(non_constant("CURRENT_DATE + 1"));
  EXPECT_FALSE(non_constant("12")) << "evaluates to its own text";
  EXPECT_FALSE(non_constant("Name")) << "a column";
  EXPECT_FALSE(non_constant("Name || 'x'")) << "refers to a column";
  EXPECT_FALSE(non_constant("UPPER(Name) || 'x'")) << "needs a record to be evaluated";
  EXPECT_TRUE(non_constant("'abc'")) << "the text without its quotes differs";
  EXPECT_FALSE(non_constant("1 2 3")) << "more than one token left over";
  EXPECT_FALSE(non_constant("(SELECT 1)"));
  EXPECT_FALSE(non_constant("'unterminated"));
  EXPECT_FALSE(IsNonConstantExpression(TORVVariant(bftVarchar))) << "NULL";
  TORVVariant number(bftSignedInt32);
  number.SetDataAsSignedInt32(5);
  // A value that is not text is never treated as an expression.
  EXPECT_FALSE(IsNonConstantExpression(number));

  TORVExpression e;
  EXPECT_TRUE(e.ParseForDefaultValueExpression("NOW"));
  EXPECT_TRUE(e.ParseForDefaultValueExpression("1 2")) << "one token the parse cannot use may remain";
  EXPECT_FALSE(e.ParseForDefaultValueExpression("1 +")) << "but not an operator that lost its operand";
  EXPECT_FALSE(e.ParseForDefaultValueExpression("1; 2"));
  EXPECT_FALSE(e.ParseForDefaultValueExpression(""));
  EXPECT_FALSE(e.ParseForDefaultValueExpression("ABS("));
}

TEST(DefaultValues, TheTableLayerEvaluatesThemOnInsert) {
  TORVScopedExpressionEngine engine;
  // The clock is read before the table exists, so NOW at insert time is at or after this moment.
  const double before = platform::GetClock().Now();
  FilterTable table{{{"Created", {aftDateTime, 0}}, {"Count", {aftInteger, 0}}, {"Label", {aftString, 10}}},
                    {{"Created", "NOW"}, {"Count", "12"}, {"Label", "'abc'"}}};
  // Only NOW keeps a default expression. The constant 12 gets no expression object.
  EXPECT_NE(table.fixture.Table().FFieldManager->FFieldDefs.GetDef(1)->DefaultValueExpr, nullptr);
  EXPECT_EQ(table.fixture.Table().FFieldManager->FFieldDefs.GetDef(2)->DefaultValueExpr, nullptr);
  // An empty row leaves every column to its default.
  table.Insert({});
  TestCursor& c = table.cursor();
  c.InternalFirst();
  ASSERT_EQ(c.GetRecordBuffer(grmNext), grrOK);
  TORVVariant created;
  c.GetFieldValue(created, 1, true);
  // The tolerance is five seconds, written as a fraction of a day.
  EXPECT_NEAR(created.GetDataAsTDateTime(), before, 5.0 / 86400);
  EXPECT_EQ(c.GetInt("Count"), 12);
  // The quoted default is stored without its quotes.
  EXPECT_EQ(c.GetText("Label"), "abc");
}

// ---- Tree edits -----------------------------------------------------------------------------------

TEST_F(People, TreeEditsOfPlanning) {
  TORVExpression a;
  // Nested ANDs are flattened into one AND of five conjuncts. Only the text comparison is marked
  // two-valued.
  a.ParseForFilter(&table.cursor(), "Age = 1 AND (Name = 'x' AND (Age = 2 AND Age = 3)) AND Age = 4", false, false);
  EXPECT_EQ(SExpr(a.Root()),
            "(AND (= Age 1) (=[2v] Name 'x') (= Age 2) (= Age 3) (= Age 4))");

  TORVExpression b;
  b.ParseForFilter(&table.cursor(), "Age = 5 OR Age = 6", false, false);
  TORVExpression c;
  // The move takes b's tree and leaves b empty. Moving d's AND afterwards adds its children flat,
  // while the OR stays a single child.
  c.AddAndMoveNodesFromExpression(b);
  EXPECT_EQ(b.Root(), nullptr);
  TORVExpression d;
  d.ParseForFilter(&table.cursor(), "Age = 7 AND Age = 8", false, false);
  c.AddAndMoveNodesFromExpression(d);
  EXPECT_EQ(SExpr(c.Root()), "(AND (OR (= Age 5) (= Age 6)) (= Age 7) (= Age 8))");

  // Nodes taken out for an index scan come back with AddNode, each to the place it stood at; a
  // root AND left without children leaves nothing to evaluate.
  TORVScanSearchConditionArray conditions;
  TORVScanSearchCondition condition;
  condition.IndexID = 1;
  condition.Condition = scEqual;
  // One condition lists every child of c's root, each paired with c as its parent expression.
  for (int32_t i = 0; i < c.Root()->ChildCount(); ++i) {
    condition.ParentExpressions.push_back(&c);
    condition.ParentExpressionNodes.push_back(c.Root()->Child(i));
  }
  conditions.AddCondition(condition);
  std::vector<TORVExpressionNode*> taken = condition.ParentExpressionNodes;
  // Removal clears each child's slot but keeps the slot, so the root AND remains with null
  // children only.
  c.RemoveExtractedNodes(conditions, 0, -1);
  for (int32_t i = 0; i < c.Root()->ChildCount(); ++i) EXPECT_EQ(c.Root()->Child(i), nullptr);
  EXPECT_TRUE(c.IsEmpty());
  // Each node goes back into the slot it left, so the original order returns.
  for (TORVExpressionNode* n : taken) c.AddNode(n);
  EXPECT_FALSE(c.IsEmpty());
  EXPECT_EQ(SExpr(c.Root()), "(AND (OR (= Age 5) (= Age 6)) (= Age 7) (= Age 8))");
  // A conjunct taken from the middle comes back before the ones written after it: the guard
  // Age = 7 stays ahead of Age = 8.
  TORVScanSearchConditionArray middle;
  TORVScanSearchCondition seven;
  seven.IndexID = 1;
  seven.Condition = scEqual;
  seven.ParentExpressions.push_back(&c);
  // Child 1 is Age = 7, the conjunct in the middle of the three.
  seven.ParentExpressionNodes.push_back(c.Root()->Child(1));
  middle.AddCondition(seven);
  c.RemoveExtractedNodes(middle, 0, -1);
  // Age = 8 keeps slot 2 while slot 1 is empty, because the slots are not compacted.
  EXPECT_EQ(SExpr(c.Root()->Child(2)), "(= Age 8)");
  c.AddNode(seven.ParentExpressionNodes[0]);
  EXPECT_EQ(SExpr(c.Root()), "(AND (OR (= Age 5) (= Age 6)) (= Age 7) (= Age 8))");

  TORVExpression single;
  single.ParseForFilter(&table.cursor(), "Age = 9", false, false);
  TORVScanSearchConditionArray root_only;
  // When the removed node is the root itself, the expression is left with no tree at all.
  TORVScanSearchCondition whole;
  whole.IndexID = 1;
  whole.ParentExpressions.push_back(&single);
  whole.ParentExpressionNodes.push_back(single.Root());
  root_only.AddCondition(whole);
  TORVExpressionNode* root = single.Root();
  single.RemoveExtractedNodes(root_only, 0, -1);
  EXPECT_TRUE(single.IsEmpty());
  // The root comes back as a bare comparison, with no AND around it.
  single.AddNode(root);
  EXPECT_EQ(SExpr(single.Root()), "(= Age 9)");
}

}  // namespace
}  // namespace orv
