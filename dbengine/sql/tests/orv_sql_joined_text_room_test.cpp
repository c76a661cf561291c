// A text joined with a value (by + or ||) has room for the whole of both, the room coming from
// what is joined, in every place and on every run of a kept statement:
//   - A typed constant beside a text ('ab' + CAST(12345 AS LARGEINT), 'ab' || CAST(12345 AS
//     LARGEINT), 'ab' + CAST('2024-01-02' AS DATE), 'x' + CAST('2024-01-02 10:00:00' AS
//     TIMESTAMP)) was refused "Buffer size exceeded" (20056): the CAST kept its own type and the
//     result counted none of its text, where a column of the same type counted its longest text.
//   - A kept SELECT ID, TS + :a FROM E run with :a the text '007' and then '2024-01-02 12:00:00'
//     was refused 20056 at the second run, whose longer text no longer fitted the result column
//     the first run made (a fresh prepare answers 2024-01-02 10:00:002024-01-02 12:00:00).
//   - A chain that starts with a text (S + I + 1, S || a TIMESTAMP || a CARDINAL) turned into
//     arithmetic on a row whose S is NULL: the NULL took the next operand's value, and the one
//     after it was added to that (4 for '31', a date moved, or "Invalid date value").
// The table joins texts (a literal, a VARCHAR(3) column, a wide literal, a parameter) with
// typed constants of every type, the longest text of each type among them, on either side, and
// compares with SQLite's || of the same texts, each typed value as the engine writes it (a date
// as YYYY-MM-DD, a timestamp's milliseconds where it has some); kept statements in every place
// (select list, WHERE, ORDER BY, GROUP BY, HAVING, SET, INSERT, nested queries, CASE and
// COALESCE branches) run with a parameter's text from 3 characters up to 4096 and back, each
// run against SQLite and against a fresh prepare; chains of a text and values of every type over
// a row whose text is NULL, against SQLite's || of their texts. On MEMORY, a single-user and a
// multi-user file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/orv_sql_processor.h"
#include "dbengine/sql/tests/prepared_agreement_support.h"

namespace orv::joined_text_room_test {
namespace {

using platform::data::ftString;
using testing::Bound;
using testing::BoundValue;
using testing::Rows;
using testing::RowsText;
using testing::Sorted;

const std::vector<std::string> kSetup = {
    "CREATE TABLE E (ID INTEGER, D DATE, D2 DATE, TS TIMESTAMP, S VARCHAR(3))",
    "INSERT INTO E VALUES (1, '2024-01-02', '2024-01-10', '2024-01-02 10:00:00', 'ab')",
    "CREATE TABLE W (ID INTEGER, TS TIMESTAMP, S VARCHAR(1500))",
    "INSERT INTO W VALUES (1, '2024-01-02 10:00:00', 'w')",
};

// A typed constant: the engine's text of it and the text it becomes joined to a text (SQLite's
// operand).
struct Typed {
  const char* Ours;
  const char* Text;
};

const std::vector<Typed>& TypedConstants() {
  static const std::vector<Typed> constants = {
      {"CAST(-128 AS SHORTINT)", "-128"},
      {"CAST(-32768 AS SMALLINT)", "-32768"},
      {"CAST(-2147483648 AS INTEGER)", "-2147483648"},
      {"CAST(-9223372036854775808 AS LARGEINT)", "-9223372036854775808"},
      {"CAST(12345 AS LARGEINT)", "12345"},
      {"CAST(255 AS BYTE)", "255"},
      {"CAST(65535 AS WORD)", "65535"},
      {"CAST(4294967295 AS CARDINAL)", "4294967295"},
      {"CAST(-1234567.125 AS SINGLE)", "-1234567.125"},
      {"CAST(-1234567.125 AS FLOAT)", "-1234567.125"},
      {"CAST(-1234567.125 AS DOUBLE)", "-1234567.125"},
      {"CAST(-1234567.125 AS EXTENDED)", "-1234567.125"},
      {"CAST(-1234567.125 AS CURRENCY)", "-1234567.125"},
      // (A BOOLEAN is written True or False, as a BOOLEAN column joined with a text is.)
      {"CAST(TRUE AS BOOLEAN)", "True"},
      {"CAST(FALSE AS BOOLEAN)", "False"},
      {"CAST('2024-01-02' AS DATE)", "2024-01-02"},
      {"CAST('23:59:59.999' AS TIME)", "23:59:59.999"},
      {"CAST('2024-01-02 10:00:00' AS TIMESTAMP)", "2024-01-02 10:00:00"},
      {"CAST('9999-12-31 23:59:59.999' AS TIMESTAMP)", "9999-12-31 23:59:59.999"},
      {"CAST('abcdef' AS VARCHAR(6))", "abcdef"},
      {"CAST('abcdef' AS CHAR(6))", "abcdef"},
      {"CAST('жжжжжж' AS WIDEVARCHAR(6))", "жжжжжж"},
      {"CAST('abcdef' AS MEMO)", "abcdef"},
  };
  return constants;
}

std::string Quoted(const std::string& Text) { return "'" + Text + "'"; }

class JoinedTextOnStore : public testing::PreparedOnStoreTest {
 protected:
  void SetUp() override {
    PreparedOnStoreTest::SetUp();
    for (const std::string& sql : kSetup) ASSERT_NO_FATAL_FAILURE(Both(sql));
  }
  static std::string Answer(const std::function<Rows()>& Run) {
    try {
      return RowsText(Sorted(Run()));
    } catch (const std::exception& e) {
      return std::string("refused: ") + e.what();
    }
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
};

// ---- The faults --------------------------------------------------------------------------------

TEST_P(JoinedTextOnStore, TextBesideATypedConstantHoldsBoth) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"SELECT 'ab' + CAST(12345 AS LARGEINT) FROM E", "'ab12345'\n"},
      {"SELECT 'ab' || CAST(12345 AS LARGEINT) FROM E", "'ab12345'\n"},
      {"SELECT 'ab' + CAST('2024-01-02' AS DATE) FROM E", "'ab2024-01-02'\n"},
      {"SELECT 'x' + CAST('2024-01-02 10:00:00' AS TIMESTAMP) FROM E", "'x2024-01-02 10:00:00'\n"},
  };
  for (const auto& [sql, answer] : cases) EXPECT_EQ(Answer([&] { return Ours(sql); }), answer) << sql;
}

TEST_P(JoinedTextOnStore, KeptStatementMakesRoomForALongerTextOnALaterRun) {
  const std::string sql = "SELECT ID, TS + :a FROM E";
  auto q = PreparedQuery(sql);
  const auto run = [&](const std::string& Text) {
    return Answer([&] {
      testing::BindOurs(*q, Bound("a", ftString, Text));
      q->Open();
      Rows rows = QueryRows(*q);
      q->Close();
      return rows;
    });
  };
  EXPECT_EQ(run("007"), "1|'2024-01-02 10:00:00007'\n");
  const BoundValue later = Bound("a", ftString, "2024-01-02 12:00:00");
  EXPECT_EQ(FreshRun(sql, {later}), "1|'2024-01-02 10:00:002024-01-02 12:00:00'\n");
  EXPECT_EQ(run(*later.Text), "1|'2024-01-02 10:00:002024-01-02 12:00:00'\n");
  EXPECT_EQ(run("007"), "1|'2024-01-02 10:00:00007'\n");
}

// A date, time or timestamp parameter before a text joins with it as the CAST of its value
// written in does (:a + 'x' as CAST('2024-01-10' AS DATE) + 'x'), where the parse refused it
// (30184) after + (after ||, or with the text first, it was read).
TEST_P(JoinedTextOnStore, ADateTimeParameterBeforeATextJoinsAsItsCastWrittenIn) {
  using platform::data::ftDate;
  using platform::data::ftDateTime;
  using platform::data::ftTime;
  const std::vector<std::tuple<platform::data::TFieldType, std::string, std::string>> values = {
      {ftDate, "2024-01-10", "DATE"},
      {ftTime, "10:00:00", "TIME"},
      {ftDateTime, "2024-01-10 10:00:00", "TIMESTAMP"},
  };
  const std::vector<std::string> statements = {
      "SELECT :a + 'x' FROM E",
      "SELECT :a + '5' FROM E",
      "SELECT :a + S FROM E",
      "SELECT :a + 'x' + S FROM E",
      "SELECT :a || 'x' FROM E",
      "SELECT ID FROM E WHERE :a + 'x' = CAST(:a AS VARCHAR(30)) + 'x'",
      "SELECT ID, :a + 'x' FROM E ORDER BY 2",
  };
  for (const auto& [type, text, sql_type] : values)
    for (const std::string& sql : statements) {
      std::string written = sql;
      for (size_t at; (at = written.find(":a")) != std::string::npos;)
        written.replace(at, 2, "CAST('" + text + "' AS " + sql_type + ")");
      const std::string want = Answer([&] { return Ours(written); });
      EXPECT_EQ(want.rfind("refused", 0), std::string::npos) << written << ": " << want;
      EXPECT_EQ(FreshRun(sql, {Bound("a", type, text)}), want) << sql << " with " << sql_type << " " << text;
    }
}

// ---- Every type, either side, against SQLite ---------------------------------------------------

TEST_P(JoinedTextOnStore, TextsJoinedWithTypedConstantsAgreeWithSqlite) {
  // The text's side: a literal, a column, a wide literal.
  const std::vector<std::pair<std::string, std::string>> texts = {{"'ab'", "'ab'"}, {"S", "S"}, {"'ж'", "'ж'"}};
  for (const Typed& t : TypedConstants()) {
    for (const auto& [ours_text, their_text] : texts) {
      const std::string value = Quoted(t.Text);
      for (const char* op : {"+", "||"}) {
        const std::vector<testing::Spelling> checks = {
            {"SELECT ID, " + ours_text + " " + op + " " + t.Ours + " FROM E",
             "SELECT ID, " + their_text + " || " + value + " FROM E"},
            {"SELECT ID, " + std::string(t.Ours) + " " + op + " " + ours_text + " FROM E",
             "SELECT ID, " + value + " || " + their_text + " FROM E"},
        };
        for (const testing::Spelling& c : checks) {
          const std::string problem = Compare(c);
          EXPECT_TRUE(problem.empty()) << c.Ours << "\n" << problem;
        }
      }
    }
  }
}

// ---- Every place, a kept statement's text growing ---------------------------------------------

TEST_P(JoinedTextOnStore, KeptStatementsInEveryPlaceAgreeOnEveryRun) {
  // :t || X in every place, X a typed constant; SQLite's X is its text.
  const std::vector<Typed> joined = {
      {"CAST(-9223372036854775808 AS LARGEINT)", "-9223372036854775808"},
      {"TS", "2024-01-02 10:00:00"},
  };
  // Texts from 3 characters up to the longest a text becomes (4096) and back; into a column,
  // up to the column's size.
  const auto texts = [](std::initializer_list<size_t> Lengths) {
    std::vector<std::vector<BoundValue>> runs;
    for (const size_t length : Lengths)
      runs.push_back({Bound("t", ftString, std::string(length, static_cast<char>('a' + length % 26)))});
    return runs;
  };
  const std::vector<std::vector<BoundValue>> runs = texts({3, 19, 255, 4096, 60});
  const std::vector<std::vector<BoundValue>> stored = texts({3, 19, 1000, 60});
  for (const Typed& x : joined) {
    const std::string ours = std::string(":t || ") + x.Ours, sum = std::string(":t + ") + x.Ours;
    const std::string theirs = ":t || " + (std::string(x.Ours) == "TS" ? std::string("TS") : Quoted(x.Text));
    const std::vector<std::pair<std::string, std::string>> statements = {
        {"SELECT ID, " + ours + " FROM E", "SELECT ID, " + theirs + " FROM E"},
        {"SELECT ID, " + sum + " FROM E", "SELECT ID, " + theirs + " FROM E"},
        {"SELECT ID, " + std::string(x.Ours) + " + :t FROM E",
         "SELECT ID, " + (std::string(x.Ours) == "TS" ? std::string("TS") : Quoted(x.Text)) + " || :t FROM E"},
        {"SELECT ID FROM E WHERE " + ours + " = " + ours, "SELECT ID FROM E WHERE " + theirs + " = " + theirs},
        {"SELECT ID, " + ours + " AS J FROM E ORDER BY J", "SELECT ID, " + theirs + " AS J FROM E ORDER BY J"},
        {"SELECT " + ours + " AS J, COUNT(*) FROM E GROUP BY J", "SELECT " + theirs + " AS J, COUNT(*) FROM E GROUP BY J"},
        {"SELECT ID, MAX(" + ours + ") FROM E GROUP BY ID HAVING MAX(" + ours + ") <> 'q'",
         "SELECT ID, MAX(" + theirs + ") FROM E GROUP BY ID HAVING MAX(" + theirs + ") <> 'q'"},
        {"SELECT ID, (SELECT " + ours + " FROM E x) FROM E", "SELECT ID, (SELECT " + theirs + " FROM E x) FROM E"},
        {"SELECT J FROM (SELECT " + ours + " AS J FROM E) D", "SELECT J FROM (SELECT " + theirs + " AS J FROM E) D"},
        {"SELECT ID, CASE WHEN ID > 0 THEN " + ours + " ELSE 'q' END FROM E",
         "SELECT ID, CASE WHEN ID > 0 THEN " + theirs + " ELSE 'q' END FROM E"},
        {"SELECT ID, COALESCE(NULL, " + ours + ") FROM E", "SELECT ID, COALESCE(NULL, " + theirs + ") FROM E"},
        {"SELECT ID, CASE WHEN ID > 5 THEN :t ELSE " + std::string(x.Ours) + " END FROM E",
         "SELECT ID, CASE WHEN ID > 5 THEN :t ELSE " +
             (std::string(x.Ours) == "TS" ? std::string("TS") : Quoted(x.Text)) + " END FROM E"},
    };
    for (const auto& [a, b] : statements) {
      auto kept = Prepare(a + " ||| " + b);
      for (const auto& run : runs) {
        // Against SQLite, and run again as it is against a fresh prepare.
        const std::string problem = PreparedRun(*kept, run);
        EXPECT_TRUE(problem.empty()) << a << "\nwith a text of " << run[0].Text->size() << "\n" << problem;
        const std::string again = Answer([&] {
          kept->Ours->Open();
          Rows rows = QueryRows(*kept->Ours);
          kept->Ours->Close();
          return rows;
        });
        EXPECT_EQ(again, FreshRun(a, run)) << a << "\nwith a text of " << run[0].Text->size();
      }
    }
    // A change: SET and VALUES of a text column wide enough for every run.
    ExpectRunsAgree("UPDATE W SET S = " + ours + " ||| UPDATE W SET S = " + theirs, stored, "SELECT ID, S FROM W");
    ExpectRunsAgree("INSERT INTO W (ID, S) SELECT 2, " + ours + " FROM E ||| INSERT INTO W (ID, S) SELECT 2, " +
                        theirs + " FROM E",
                    stored, "SELECT ID, S FROM W");
    if (std::string(x.Ours) != "TS")
      ExpectRunsAgree("INSERT INTO W (ID, S) VALUES (3, " + ours + ") ||| INSERT INTO W (ID, S) VALUES (3, " + theirs +
                          ")",
                      stored, "SELECT ID, S FROM W");
    ASSERT_NO_FATAL_FAILURE(Both("DELETE FROM W WHERE ID > 1"));
  }
}

// ---- A chain that starts with a text, over a row whose text is NULL ---------------------------

// The texts Parts joined from the left in SQLite's words, a NULL the empty text, the empty text
// NULL.
std::string SqliteJoined(const std::vector<std::string>& Parts) {
  std::string joined;
  for (const std::string& part : Parts) joined += (joined.empty() ? "" : " || ") + ("COALESCE(" + part + ", '')");
  return "NULLIF(" + joined + ", '')";
}

// A chain of + that starts with a text joins every operand to the text, read from the left, on
// every row: the chain is a text by the statement, never arithmetic where a row's text is NULL.
// Over T below, row 1 answered S + I + 1 with 4 (the NULL took I's value and 1 was added to it),
// S + D + 5 with 2024-01-07, S + C + W with NULL, and S + D + C and S || a TIMESTAMP || a CARDINAL
// were refused "Invalid date value" (a date or a timestamp moved by 4294967295 days).
TEST_P(JoinedTextOnStore, AChainStartingWithATextJoinsOnARowWhoseTextIsNull) {
  for (const char* sql : {"CREATE TABLE T (ID INTEGER, S VARCHAR(3), I INTEGER, D DATE, C CARDINAL, W WORD)",
                          "INSERT INTO T VALUES (1, NULL, 3, '2024-01-02', 4294967295, NULL), (2, 'ab', 3, "
                          "'2024-01-02', 4294967295, NULL)"})
    ASSERT_NO_FATAL_FAILURE(Both(sql));
  const std::string stamp = "CAST('2024-01-02 10:00:00' AS TIMESTAMP)", cardinal = "CAST(4294967295 AS CARDINAL)";
  const std::vector<testing::Spelling> checks = {
      {"SELECT ID, S + I + 1, LENGTH(S + I + 1), S || I || 1 FROM T",
       "SELECT ID, " + SqliteJoined({"S", "I", "1"}) + ", length(" + SqliteJoined({"S", "I", "1"}) + "), " +
           SqliteJoined({"S", "I", "1"}) + " FROM T"},
      {"SELECT ID, S + D + 5, S + D + C, S + C + W, S + W + C FROM T",
       "SELECT ID, " + SqliteJoined({"S", "D", "5"}) + ", " + SqliteJoined({"S", "D", "C"}) + ", " +
           SqliteJoined({"S", "C", "W"}) + ", " + SqliteJoined({"S", "W", "C"}) + " FROM T"},
      {"SELECT ID, S || " + stamp + " || " + cardinal + ", S + " + stamp + " + " + cardinal + " FROM T",
       "SELECT ID, " + SqliteJoined({"S", "'2024-01-02 10:00:00'", "'4294967295'"}) + ", " +
           SqliteJoined({"S", "'2024-01-02 10:00:00'", "'4294967295'"}) + " FROM T"},
      // A chain in parentheses is a text the next + joins to.
      {"SELECT ID, (S + I) + 1, (S + D) + 5 FROM T",
       "SELECT ID, " + SqliteJoined({"S", "I", "1"}) + ", " + SqliteJoined({"S", "D", "5"}) + " FROM T"},
      {"SELECT ID FROM T WHERE S + I + 1 = '31' OR S + D + C = 'ab2024-01-024294967295'",
       "SELECT ID FROM T WHERE " + SqliteJoined({"S", "I", "1"}) + " = '31' OR " + SqliteJoined({"S", "D", "C"}) +
           " = 'ab2024-01-024294967295'"},
      {"SELECT S + I + 1 AS J, COUNT(*) FROM T GROUP BY J",
       "SELECT " + SqliteJoined({"S", "I", "1"}) + " AS J, COUNT(*) FROM T GROUP BY J"},
      // Numbers joined are a number, a NULL among them the empty text as well (W || I || 1 was 4).
      {"SELECT ID, W || I || 1, W || 2 || 3 FROM T",
       "SELECT ID, CAST(" + SqliteJoined({"W", "I", "1"}) + " AS INTEGER), CAST(" + SqliteJoined({"W", "2", "3"}) +
           " AS INTEGER) FROM T"},
  };
  for (const testing::Spelling& c : checks) {
    const std::string problem = Compare(c);
    EXPECT_TRUE(problem.empty()) << c.Ours << "\n" << problem;
  }
}

// Every type after a text whose row holds NULL: S op X op Y over N = (1, NULL), (2, 'ab'), X a
// typed constant of every type (and a NULL WORD), Y one that a NULL before X let X be added to (a
// CARDINAL at its maximum, a DOUBLE, X itself, a NULL WORD), op + and || alike.
TEST_P(JoinedTextOnStore, ChainsOfEveryTypeAfterANullTextAgreeWithSqlite) {
  for (const char* sql : {"CREATE TABLE N (ID INTEGER, S VARCHAR(3))", "INSERT INTO N VALUES (1, NULL), (2, 'ab')"})
    ASSERT_NO_FATAL_FAILURE(Both(sql));
  const Typed null_word = {"CAST(NULL AS WORD)", ""};
  std::vector<Typed> firsts = TypedConstants();
  firsts.push_back(null_word);
  for (const Typed& x : firsts) {
    const std::vector<Typed> seconds = {
        {"CAST(4294967295 AS CARDINAL)", "4294967295"}, {"CAST(-1234567.125 AS DOUBLE)", "-1234567.125"}, x, null_word};
    for (const Typed& y : seconds)
      for (const char* op : {" + ", " || "}) {
        const testing::Spelling c = {
            "SELECT ID, S" + std::string(op) + x.Ours + op + y.Ours + " FROM N",
            "SELECT ID, " + SqliteJoined({"S", Quoted(x.Text), Quoted(y.Text)}) + " FROM N"};
        const std::string problem = Compare(c);
        EXPECT_TRUE(problem.empty()) << c.Ours << "\n" << problem;
      }
  }
}

// A kept chain whose first operand is a parameter: bound to a NULL text it joins as a text does,
// bound to a text, to a number (a sum then) and back, each run answers as the statement prepared
// for that run alone.
TEST_P(JoinedTextOnStore, AKeptChainAnswersAsAFreshOneForEveryBinding) {
  for (const char* sql : {"CREATE TABLE T (ID INTEGER, I INTEGER, D DATE)",
                          "INSERT INTO T VALUES (1, 3, '2024-01-02'), (2, NULL, '2024-01-10')"})
    ASSERT_NO_FATAL_FAILURE(Both(sql));
  using platform::data::ftInteger;
  auto kept = Prepare("SELECT ID, :s + I + 1, :s + D + 5 FROM T ||| SELECT ID, " + SqliteJoined({":s", "I", "1"}) + ", " +
                      SqliteJoined({":s", "D", "5"}) + " FROM T");
  const std::vector<BoundValue> texts = {testing::BoundNull("s", ftString), Bound("s", ftString, "x"),
                                         testing::BoundNull("s", ftString)};
  for (const BoundValue& text : texts) EXPECT_EQ(PreparedRun(*kept, {text}), "") << testing::BoundText({text});
  // Bound to a number the first + is a sum, and the chain a date where D follows.
  const std::string chain = "SELECT ID, :s + I + 1, :s + D + 5 FROM T";
  auto q = PreparedQuery(chain);
  const std::vector<BoundValue> runs = {testing::BoundNull("s", ftString), Bound("s", ftInteger, "5"),
                                        Bound("s", ftString, "x"), testing::BoundNull("s", ftString)};
  for (const BoundValue& run : runs) {
    const std::string answer = Answer([&] {
      testing::BindOurs(*q, run);
      q->Open();
      Rows rows = QueryRows(*q);
      q->Close();
      return rows;
    });
    EXPECT_EQ(answer, FreshRun(chain, {run})) << testing::BoundText({run});
  }
}

// ---- What a run of a kept statement plans anew ------------------------------------------------

// A kept statement is planned anew only for a run whose text needs more room than its plan made:
// a text bound shorter than the plan's, or as long, runs on the kept plan (the same command
// refills the same result cursor), a longer one is planned anew and holds the whole of its text,
// and the plan made for it is kept for shorter texts again. A computed text that joins no
// parameter never asks; one whose room a parameter's number sets (CAST(... AS VARCHAR(:n))) is
// planned anew when the number grows past the plan's and not when it shrinks.
TEST_P(JoinedTextOnStore, KeptStatementIsPlannedAnewOnlyForALongerText) {
  using platform::data::ftInteger;
  using platform::data::ftWideString;
  struct Run {
    std::vector<BoundValue> Values;
    bool Anew;  // planned anew rather than run on the plan of the run before
  };
  const auto text = [](size_t Length, char C) { return Bound("t", ftString, std::string(Length, C)); };
  const auto wide = [](size_t Length) {
    std::string s;
    for (size_t i = 0; i < Length; ++i) s += "ж";
    return Bound("t", ftWideString, s);
  };
  const auto size = [](int N) { return Bound("n", ftInteger, std::to_string(N)); };
  const std::vector<std::pair<std::string, std::vector<Run>>> cases = {
      {"SELECT ID, S || :t || S FROM E",
       {{{text(5, 'a')}, true},
        {{text(2, 'b')}, false},
        {{text(5, 'c')}, false},
        {{text(9, 'd')}, true},
        {{text(1, 'e')}, false},
        {{text(9, 'f')}, false},
        {{text(12, 'g')}, true}}},
      {"SELECT ID, :t + S FROM E ||| SELECT ID, :t || S FROM E",
       {{{wide(4)}, true}, {{wide(2)}, false}, {{wide(4)}, false}, {{wide(6)}, true}, {{wide(3)}, false}}},
      {"SELECT ID, S || '-' || S FROM E WHERE S <> :t",
       {{{text(2, 'a')}, true}, {{text(9, 'b')}, false}, {{text(1, 'c')}, false}, {{text(30, 'd')}, false}}},
      {"SELECT ID, CAST(:t || S AS VARCHAR(:n)) FROM E ||| SELECT ID, substr(:t || S, 1, :n) FROM E",
       {{{text(5, 'a'), size(4)}, true},
        {{text(5, 'b'), size(2)}, false},
        {{text(3, 'c'), size(4)}, false},
        {{text(5, 'd'), size(7)}, true},
        {{text(5, 'e'), size(6)}, false}}},
  };
  for (const auto& [line, runs] : cases) {
    auto kept = Prepare(line);
    uint64_t stamp = 0;
    const TORVSQLCommand* command = nullptr;
    for (size_t r = 0; r < runs.size(); ++r) {
      const Run& run = runs[r];
      SCOPED_TRACE(kept->Sql.Ours + "\nrun " + std::to_string(r) + " with " + testing::BoundText(run.Values));
      // Against SQLite: the whole of every text.
      const std::string problem = PreparedRun(*kept, run.Values);
      EXPECT_TRUE(problem.empty()) << problem;
      const TORVSQLProcessor& processor = *kept->Ours->StmtHandle();
      const bool anew = processor.ResultCursorStamp() != stamp || processor.LastCommand() != command;
      EXPECT_EQ(anew, run.Anew);
      stamp = processor.ResultCursorStamp();
      command = processor.LastCommand();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, JoinedTextOnStore, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv::joined_text_room_test
