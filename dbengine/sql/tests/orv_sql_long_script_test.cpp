// A long script runs statement by statement and holds the tokens of the running statement
// only. It must still refuse a lexical fault or a missing parameter value anywhere in the
// script before its first statement runs, report a statement's own fault at that statement
// with the earlier ones done, and run again with new parameter values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv {
namespace {

constexpr int32_t kScriptLines = 1500;

class LongScript : public testing::SqlTest {
 protected:
  static std::unique_ptr<TORVQuery> NewQuery(const std::string& Sql) { return testing::NewMemoryQuery(Sql); }
  static std::string Select(const std::string& Sql) {
    auto q = NewQuery(Sql);
    q->Open();
    return testing::DatasetRowsText(*q);
  }
  // One INSERT a line, line i inserting ID i, with line BadLine replaced by Bad.
  static std::string Script(int32_t BadLine, const std::string& Bad) {
    std::string script;
    for (int32_t i = 1; i <= kScriptLines; ++i) {
      script += i == BadLine ? Bad
                             : "INSERT INTO L VALUES (" + std::to_string(i) + ", 'n" + std::to_string(i) + "');";
      script += "\n";
    }
    return script;
  }
  // COUNT(*)|SUM(ID) of the rows of IDs 1..n.
  static std::string RowsUpTo(int64_t n) {
    return std::to_string(n) + "|" + (n == 0 ? std::string("null") : std::to_string(n * (n + 1) / 2));
  }
};

struct LongScriptFault {
  const char* name;
  int32_t line;
  std::string statement;
  int32_t code;
  std::string message;
  int64_t rows_done;  // the rows of IDs 1..rows_done are left in the table
};

TEST_F(LongScript, FaultsAtItsStartMiddleAndEndGiveTheirCodeAndText) {
  const int32_t mid = kScriptLines / 2;
  const int32_t end = kScriptLines;
  const std::vector<LongScriptFault> cases = {
      // Lexical faults and missing values: refused before the first statement runs.
      {"number with a letter at the start", 1, "INSERT INTO L VALUES (1a, 'x');", 30062,
       "Invalid numeric symbol 'a' at line 1, column 24", 0},
      {"unclosed parenthesis in the middle", mid, "INSERT INTO L VALUES (750, 'x';", 30059,
       "Missing symbol ')' at line 750, column 22", 0},
      {"unclosed string and parenthesis at the end", end, "INSERT INTO L VALUES (1500, 'open", 30059,
       "Missing symbol ')' at line 1500, column 22", 0},
      {"unclosed string at the end", end, "INSERT INTO L VALUES (1500, 'x'); SELECT 'open", 30061,
       "Unterminated string at line 1500, column 42", 0},
      {"surplus parenthesis at the end", end, "INSERT INTO L VALUES (1500, 'x'));", 30060,
       "Unexpected symbol ')' found at line 1500, column 33", 0},
      // A statement's own fault: reported at that statement, the ones before it done.
      {"statement cut short at the start", 1, "INSERT INTO L VALUS (1, 'x');", 30213,
       "Unexpected end of SQL command found at line 1, column 15", 0},
      {"missing INTO in the middle", mid, "INSERT L VALUES (750, 'x');", 30206,
       "Token 'INTO' expected, but 'L' found at line 750, column 8", mid - 1},
      {"unknown statement in the middle", mid, "INSERTT INTO L VALUES (750, 'x');", 30154,
       "SQL token expected, but 'INSERTT' found at line 750, column 1", mid - 1},
      {"parameter the query sets to NULL in the middle", mid, "INSERT INTO L VALUES (:NOPE, 'x');", 30330,
       "Orveta Engine Error # -8 Constraint 'C_PK$ID' violated. Value in field 'ID' cannot be null", mid - 1},
      {"duplicate key at the end", end, "INSERT INTO L VALUES (1, 'again');", 30319,
       "Orveta Engine Error # -8 Primary Key constraint 'C_PK$ID' violated. Duplicate found.", end - 1},
  };
  for (const LongScriptFault& c : cases) {
    SCOPED_TRACE(c.name);
    NewQuery("CREATE TABLE L (ID INTEGER PRIMARY KEY, N VARCHAR(10))")->ExecSQL();
    auto q = NewQuery(Script(c.line, c.statement));
    try {
      q->ExecSQL();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      // The engine's own faults come as another class than the statements' ones; both carry
      // the code in their text.
      EXPECT_EQ(std::string(e.what()), c.message + " - Native error: " + std::to_string(c.code));
    }
    EXPECT_EQ(Select("SELECT COUNT(*), SUM(ID) FROM L"), RowsUpTo(c.rows_done));
    q.reset();
    NewQuery("DROP TABLE L")->ExecSQL();
  }
}

// Positional parameters are numbered across the whole script; each run takes the values of
// its own list, and the last statement's result is that run's.
TEST_F(LongScript, PositionalParametersRunTwiceWithNewValues) {
  NewQuery("CREATE TABLE L (ID INTEGER PRIMARY KEY, N VARCHAR(10))")->ExecSQL();
  TORVSQLProcessor processor(query.get());
  std::string script = "/* rows */\n";
  for (int32_t i = 0; i < kScriptLines; ++i) script += "INSERT INTO L VALUES (?, 'p'); -- one row\n";
  script += "SELECT COUNT(*), MAX(ID) FROM L;;\n";
  processor.PrepareStatement(script);
  for (int32_t run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    processor.FSQLParams.Clear();
    for (int32_t i = 0; i < kScriptLines; ++i)
      processor.FSQLParams.AddCreated()->SetDataAsSignedInt32(run * kScriptLines + i + 1);
    TORVCursor* cursor = processor.OpenQuery();
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(processor.FRowsAffected, kScriptLines);
    TORVAODataset* result = processor.GetResultDataset();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->RecordCount(), 1);
    const std::string rows = std::to_string((run + 1) * kScriptLines);
    EXPECT_EQ(Select("SELECT COUNT(*), MAX(ID) FROM L"), rows + "|" + rows);
  }
  // One value short: refused before any statement of the third run.
  processor.FSQLParams.Clear();
  for (int32_t i = 0; i + 1 < kScriptLines; ++i) processor.FSQLParams.AddCreated()->SetDataAsSignedInt32(-i - 1);
  try {
    processor.ExecuteQuery();
    ADD_FAILURE() << "no error";
  } catch (const EORVException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Value for parameter 'Param" + std::to_string(kScriptLines) + "' not found - Native error: 30358");
  }
  EXPECT_EQ(Select("SELECT COUNT(*), MIN(ID) FROM L"), std::to_string(2 * kScriptLines) + "|1");
}

}  // namespace
}  // namespace orv
