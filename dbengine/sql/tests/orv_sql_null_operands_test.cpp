// NULL operands in SQL statements, against SQLite on a database file and on MEMORY tables. The
// dialect answers otherwise than SQLite here, and SQLite is asked the dialect's question: a
// comparison is never unknown (three-valued it is False for a NULL operand, <> included;
// two-valued, a column against a text constant, a NULL sorts below every text), IN with a
// subquery and the quantified comparisons search the result two-valued, a NULL in a
// concatenation is the empty text, and a simple CASE matches a NULL with a NULL; LIKE reads a
// NULL value as the empty text, and IN with a list, BETWEEN and NOT keep a NULL operand unknown.
// Set operations and DISTINCT take NULLs for equal. Each group of checks runs over the same
// small tables, with and without an index on the compared columns (an index scan must not bring
// back the NULL keys it passes over, nor lose the ones a two-valued comparison keeps).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/tests/dialect_spelling.h"
#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv {
namespace {

using testing::SqliteBetween;
using testing::SqliteInSubquery;
using testing::SqliteQuantified;
using testing::SqliteThreeValued;
using testing::Store;

struct NullCase {
  const char* Name;
  std::vector<std::string> Checks;  // "engine ||| sqlite" where the spellings differ
};

// NULL in every column of some rows; texts without an empty one (the engine stores an empty
// text as NULL, SQLite does not).
const std::vector<std::string> kNullOperandTables = {
    "CREATE TABLE T (I INTEGER, S VARCHAR(8), D DOUBLE)",
    "CREATE TABLE U (K INTEGER, S VARCHAR(8))",
    "INSERT INTO T VALUES (1, 'a', 1.5), (2, 'b', NULL), (3, NULL, 2.5), (NULL, 'c', 3.5), (NULL, NULL, NULL), "
    "(2, 'b', NULL), (4, 'd', 0.5)",
    "INSERT INTO U VALUES (1, 'a'), (NULL, 'b'), (3, NULL), (NULL, NULL)",
};

const std::vector<std::string> kNullOperandIndexes = {"CREATE INDEX TI ON T (I)", "CREATE INDEX TS ON T (S)",
                                                      "CREATE INDEX UK ON U (K)"};

std::string Both(const std::string& Ours, const std::string& Theirs) { return Ours + " ||| " + Theirs; }

// "I op ALL|ANY (SELECT K FROM U [WHERE Where])" in WHERE (negated with Not), and the same
// question written out for SQLite, which has no quantified comparison.
std::string NullQuantified(const std::string& Op, bool All, const std::string& Where, bool Not) {
  const std::string from = "FROM U" + (Where.empty() ? std::string() : " WHERE " + Where);
  const std::string negated = Not ? "NOT " : "";
  return Both("SELECT I FROM T WHERE " + negated + "(I " + Op + (All ? " ALL" : " ANY") + " (SELECT K " + from + "))",
              "SELECT I FROM T WHERE " + negated + "(" + SqliteQuantified("I", Op, All, "K", "U", Where) + ")");
}

// "SELECT Columns FROM T WHERE Value [NOT] IN (SELECT Column FROM U [WHERE Where])", negated as
// NOT IN or as NOT (... IN ...) by Form ("IN", "NOT IN", "NOT ()"), and the same for SQLite.
std::string InSubqueryCheck(const std::string& Columns, const std::string& Value, const std::string& Column,
                            const std::string& Where, const std::string& Form) {
  const std::string subquery = "(SELECT " + Column + " FROM U" + (Where.empty() ? "" : " WHERE " + Where) + ")";
  const std::string select = "SELECT " + Columns + " FROM T WHERE ";
  const std::string ours = Form == "IN"       ? Value + " IN " + subquery
                           : Form == "NOT IN" ? Value + " NOT IN " + subquery
                                              : "NOT (" + Value + " IN " + subquery + ")";
  return Both(select + ours, select + (Form == "IN" ? "" : "NOT ") + SqliteInSubquery(Value, Column, "U", Where));
}

std::vector<std::string> NullQuantifiedChecks() {
  std::vector<std::string> checks;
  for (const char* op : {"=", "<>", "<", "<=", ">=", ">"})
    for (bool all : {true, false})
      for (const char* where : {"", "K IS NOT NULL", "K > 100", "K IS NULL"})
        for (bool negated : {false, true}) checks.push_back(NullQuantified(op, all, where, negated));
  return checks;
}

const std::vector<NullCase>& NullOperandCases() {
  static const std::vector<NullCase> cases = {
      {"TwoValuedComparisonsOfTexts",
       {"SELECT I, S FROM T WHERE S = 'b'",
        Both("SELECT I, S FROM T WHERE S <> 'b'", "SELECT I, S FROM T WHERE S <> 'b' OR S IS NULL"),
        Both("SELECT I, S FROM T WHERE S < 'b'", "SELECT I, S FROM T WHERE S < 'b' OR S IS NULL"),
        Both("SELECT I, S FROM T WHERE S <= 'b'", "SELECT I, S FROM T WHERE S <= 'b' OR S IS NULL"),
        "SELECT I, S FROM T WHERE S > 'a'", "SELECT I, S FROM T WHERE S >= 'b'",
        Both("SELECT I, S FROM T WHERE 'b' <> S", "SELECT I, S FROM T WHERE 'b' <> S OR S IS NULL"),
        Both("SELECT I, S FROM T WHERE 'b' > S", "SELECT I, S FROM T WHERE 'b' > S OR S IS NULL")}},
      {"NotOverABooleanComparison",
       {Both("SELECT I, S FROM T WHERE NOT (S = 'b')", "SELECT I, S FROM T WHERE NOT " + SqliteThreeValued("S = 'b'")),
        Both("SELECT I, S FROM T WHERE NOT (S <> 'b')", "SELECT I, S FROM T WHERE NOT (S <> 'b' OR S IS NULL)"),
        Both("SELECT I, S FROM T WHERE NOT (S < 'b')", "SELECT I, S FROM T WHERE NOT (S < 'b' OR S IS NULL)"),
        Both("SELECT I FROM T WHERE NOT (I > 1)", "SELECT I FROM T WHERE NOT " + SqliteThreeValued("I > 1")),
        Both("SELECT I FROM T WHERE NOT (I <> 2)", "SELECT I FROM T WHERE NOT " + SqliteThreeValued("I <> 2")),
        Both("SELECT I FROM T WHERE NOT (I = 2 OR S = 'a')",
             "SELECT I FROM T WHERE NOT (" + SqliteThreeValued("I = 2") + " OR " + SqliteThreeValued("S = 'a'") + ")"),
        Both("SELECT I FROM T WHERE NOT (I = 2 AND S = 'b')",
             "SELECT I FROM T WHERE NOT (" + SqliteThreeValued("I = 2") + " AND " + SqliteThreeValued("S = 'b'") + ")"),
        Both("SELECT I, D FROM T WHERE NOT (D >= 2)", "SELECT I, D FROM T WHERE NOT " + SqliteThreeValued("D >= 2")),
        Both("SELECT I FROM T WHERE NOT (I = D)", "SELECT I FROM T WHERE NOT " + SqliteThreeValued("I = D"))}},
      {"ComparisonsWithTheWordNull",
       {"SELECT I FROM T WHERE I = NULL", "SELECT I FROM T WHERE I <> NULL",
        Both("SELECT I FROM T WHERE NOT (I = NULL)", "SELECT I FROM T WHERE NOT " + SqliteThreeValued("I = NULL")),
        Both("SELECT I FROM T WHERE NOT (I <> NULL)", "SELECT I FROM T WHERE NOT " + SqliteThreeValued("I <> NULL")),
        Both("SELECT I, S FROM T WHERE NOT (S > NULL)",
             "SELECT I, S FROM T WHERE NOT " + SqliteThreeValued("S > NULL"))}},
      {"ComparisonsAsValues",
       {// A predicate stands in a select list only inside CASE: 1 true, 2 false, 3 unknown.
        Both("SELECT I, CASE WHEN S <> 'b' THEN 1 WHEN NOT (S <> 'b') THEN 2 ELSE 3 END FROM T",
             "SELECT I, CASE WHEN S <> 'b' OR S IS NULL THEN 1 WHEN NOT (S <> 'b' OR S IS NULL) THEN 2 ELSE 3 END "
             "FROM T"),
        Both("SELECT I, CASE WHEN I > 1 THEN 1 WHEN NOT (I > 1) THEN 2 ELSE 3 END FROM T",
             "SELECT I, CASE WHEN I > 1 THEN 1 WHEN NOT " + SqliteThreeValued("I > 1") + " THEN 2 ELSE 3 END FROM T"),
        Both("SELECT I, CASE WHEN S LIKE 'b%' THEN 1 WHEN NOT (S LIKE 'b%') THEN 2 ELSE 3 END FROM T",
             "SELECT I, CASE WHEN COALESCE(S, '') LIKE 'b%' THEN 1 WHEN NOT (COALESCE(S, '') LIKE 'b%') THEN 2 "
             "ELSE 3 END FROM T"),
        Both("SELECT I, CASE WHEN I IN (1, NULL) THEN 1 WHEN NOT (I IN (1, NULL)) THEN 2 ELSE 3 END FROM T",
             "SELECT I, CASE WHEN I IN (1) THEN 1 WHEN NOT (I IN (1)) THEN 2 ELSE 3 END FROM T"),
        // A simple CASE compares two-valued: a NULL input takes the NULL branch.
        Both("SELECT I, CASE S WHEN 'b' THEN 1 WHEN NULL THEN 2 ELSE 3 END FROM T",
             "SELECT I, CASE WHEN S = 'b' THEN 1 WHEN S IS NULL THEN 2 ELSE 3 END FROM T"),
        Both("SELECT I, CASE I WHEN NULL THEN 'none' WHEN 2 THEN 'two' ELSE 'other' END FROM T",
             "SELECT I, CASE WHEN I IS NULL THEN 'none' WHEN I = 2 THEN 'two' ELSE 'other' END FROM T"),
        "SELECT I, CASE I WHEN 2 THEN 'two' ELSE 'other' END FROM T"}},
      {"LikeReadsANullValueAsTheEmptyText",
       {"SELECT I, S FROM T WHERE S LIKE 'b%'",
        Both("SELECT I, S FROM T WHERE S NOT LIKE 'b%'", "SELECT I, S FROM T WHERE COALESCE(S, '') NOT LIKE 'b%'"),
        Both("SELECT I, S FROM T WHERE S LIKE '%'", "SELECT I, S FROM T WHERE COALESCE(S, '') LIKE '%'"),
        Both("SELECT I, S FROM T WHERE S NOT LIKE '%'", "SELECT I, S FROM T WHERE COALESCE(S, '') NOT LIKE '%'"),
        Both("SELECT I, S FROM T WHERE NOT (S LIKE '%')", "SELECT I, S FROM T WHERE NOT (COALESCE(S, '') LIKE '%')"),
        Both("SELECT I, S FROM T WHERE S NOT LIKE '_'", "SELECT I, S FROM T WHERE COALESCE(S, '') NOT LIKE '_'"),
        Both("SELECT I, S FROM T WHERE S NOT LIKE '%b'", "SELECT I, S FROM T WHERE COALESCE(S, '') NOT LIKE '%b'"),
        Both("SELECT I, S FROM T WHERE NOT (S LIKE 'a%' OR S LIKE 'c%')",
             "SELECT I, S FROM T WHERE NOT (COALESCE(S, '') LIKE 'a%' OR COALESCE(S, '') LIKE 'c%')"),
        // A NULL pattern leaves the answer unknown.
        "SELECT I, S FROM T WHERE NOT (S LIKE NULL)"}},
      {"InLists",
       {// A NULL element matches nothing; a NULL value is unknown, and NOT keeps it so.
        Both("SELECT I FROM T WHERE I IN (1, NULL)", "SELECT I FROM T WHERE I IN (1)"),
        Both("SELECT I FROM T WHERE I NOT IN (1, NULL)", "SELECT I FROM T WHERE I NOT IN (1)"),
        "SELECT I FROM T WHERE I NOT IN (1, 3)",
        Both("SELECT I FROM T WHERE NOT (I IN (1, NULL))", "SELECT I FROM T WHERE NOT (I IN (1))"),
        "SELECT I, S FROM T WHERE S NOT IN ('a', 'c')",
        Both("SELECT I, S FROM T WHERE S NOT IN ('a', NULL)", "SELECT I, S FROM T WHERE S NOT IN ('a')"),
        Both("SELECT I, S FROM T WHERE S IN ('a', NULL) OR I = 4", "SELECT I, S FROM T WHERE S IN ('a') OR I = 4")}},
      {"InSubqueriesSearchTwoValued",
       {// The subquery's column holds NULLs: a NULL value is found among them.
        InSubqueryCheck("I", "I", "K", "", "IN"), InSubqueryCheck("I", "I", "K", "", "NOT IN"),
        InSubqueryCheck("I", "I", "K", "", "NOT ()"),
        // Without NULLs in the subquery a NULL value is not found.
        InSubqueryCheck("I", "I", "K", "K IS NOT NULL", "NOT IN"),
        InSubqueryCheck("I", "I", "K", "K IS NOT NULL", "NOT ()"),
        // An empty subquery: NOT IN holds for every row, NULL included.
        InSubqueryCheck("I", "I", "K", "K > 100", "NOT IN"), InSubqueryCheck("I", "I", "K", "K > 100", "NOT ()"),
        // Texts.
        InSubqueryCheck("I, S", "S", "S", "", "IN"), InSubqueryCheck("I, S", "S", "S", "", "NOT IN"),
        InSubqueryCheck("I, S", "S", "S", "S IS NOT NULL", "NOT IN"),
        // Correlated: the NULLs the inner query finds depend on the outer row.
        InSubqueryCheck("I", "I", "K", "U.S = T.S OR U.S IS NULL", "NOT IN"),
        InSubqueryCheck("I", "I", "K", "U.K >= T.I", "NOT ()"),
        Both("SELECT I, CASE WHEN I IN (SELECT K FROM U) THEN 1 WHEN I NOT IN (SELECT K FROM U) THEN 2 ELSE 3 END "
             "FROM T",
             "SELECT I, CASE WHEN " + SqliteInSubquery("I", "K", "U") + " THEN 1 WHEN NOT " +
                 SqliteInSubquery("I", "K", "U") + " THEN 2 ELSE 3 END FROM T")}},
      {"QuantifiedComparisonsSearchTwoValued", NullQuantifiedChecks()},
      {"Between",
       {"SELECT I FROM T WHERE I BETWEEN 1 AND 2", "SELECT I FROM T WHERE I NOT BETWEEN 1 AND 2",
        Both("SELECT I FROM T WHERE I NOT BETWEEN NULL AND 2",
             "SELECT I FROM T WHERE NOT " + SqliteBetween("I", "NULL", "2")),
        Both("SELECT I FROM T WHERE I NOT BETWEEN 2 AND NULL",
             "SELECT I FROM T WHERE NOT " + SqliteBetween("I", "2", "NULL")),
        "SELECT I FROM T WHERE I BETWEEN NULL AND 2",
        Both("SELECT I FROM T WHERE NOT (I BETWEEN 2 AND NULL)",
             "SELECT I FROM T WHERE NOT " + SqliteBetween("I", "2", "NULL")),
        "SELECT I, S FROM T WHERE S NOT BETWEEN 'a' AND 'b'", "SELECT I FROM T WHERE NOT (I NOT BETWEEN 1 AND 2)"}},
      {"ConcatenationReadsANullAsTheEmptyText",
       {Both("SELECT I, I || 'x' FROM T", "SELECT I, COALESCE(I, '') || 'x' FROM T"),
        Both("SELECT I, S || 'x' FROM T", "SELECT I, COALESCE(S, '') || 'x' FROM T"),
        Both("SELECT I, NULL || 'x' FROM T", "SELECT I, 'x' FROM T"),
        Both("SELECT I, 'x' || NULL FROM T", "SELECT I, 'x' FROM T"),
        Both("SELECT I, 'x' || I || 'y' FROM T", "SELECT I, 'x' || COALESCE(I, '') || 'y' FROM T"),
        Both("SELECT I, 'p' || S || I FROM T", "SELECT I, 'p' || COALESCE(S, '') || COALESCE(I, '') FROM T"),
        Both("SELECT I, D || 'x' FROM T WHERE I > 0", "SELECT I, COALESCE(D, '') || 'x' FROM T WHERE I > 0"),
        // The word NULL opening a condition is an operand of the concatenation.
        Both("SELECT I FROM T WHERE NULL || 'y' IS NULL", "SELECT I FROM T WHERE 'y' IS NULL"),
        Both("SELECT I FROM T WHERE 'p' || I = 'p'", "SELECT I FROM T WHERE I IS NULL"),
        // A NULL text beside a number is a text still: '3' >= '20' (the number 3 is not).
        Both("SELECT I FROM T WHERE S || I >= S || 20",
             "SELECT I FROM T WHERE NULLIF(COALESCE(S, '') || COALESCE(I, ''), '') >= COALESCE(S, '') || '20'"),
        Both("SELECT I FROM T WHERE S || D > S || 10",
             "SELECT I FROM T WHERE NULLIF(COALESCE(S, '') || COALESCE(D, ''), '') > COALESCE(S, '') || '10'"),
        Both("SELECT I, S || I, S || D FROM T", "SELECT I, NULLIF(COALESCE(S, '') || COALESCE(I, ''), ''), "
                                                 "NULLIF(COALESCE(S, '') || COALESCE(D, ''), '') FROM T")}},
      {"SetOperationsTakeNullsForEqual",
       {"SELECT S FROM T INTERSECT SELECT S FROM U", "SELECT I, S FROM T INTERSECT SELECT K, S FROM U",
        "SELECT S FROM T EXCEPT SELECT S FROM U", "SELECT I, S FROM T EXCEPT SELECT K, S FROM U",
        "SELECT K, S FROM U EXCEPT SELECT I, S FROM T", "SELECT K, S FROM U INTERSECT SELECT I, S FROM T",
        "SELECT I, S FROM T UNION SELECT K, S FROM U", "SELECT I, S FROM T UNION ALL SELECT K, S FROM U",
        "SELECT S FROM T INTERSECT SELECT S FROM T", "SELECT I, D FROM T INTERSECT SELECT I, D FROM T",
        "SELECT I, S, D FROM T INTERSECT SELECT I, S, D FROM T WHERE D IS NULL",
        "SELECT I, S, D FROM T EXCEPT SELECT I, S, D FROM T WHERE I IS NULL",
        "SELECT DISTINCT I, S FROM T", "SELECT DISTINCT S FROM T", "SELECT DISTINCT I, D FROM T"}},
      {"ChangesPickTheSameRows",
       {Both("UPDATE T SET D = 9 WHERE S <> 'b'", "UPDATE T SET D = 9 WHERE S <> 'b' OR S IS NULL"),
        "SELECT I, S, D FROM T",
        Both("UPDATE T SET D = 8 WHERE NOT (I > 2)", "UPDATE T SET D = 8 WHERE NOT " + SqliteThreeValued("I > 2")),
        "SELECT I, D FROM T",
        Both("DELETE FROM T WHERE I NOT IN (SELECT K FROM U WHERE K IS NOT NULL)",
             "DELETE FROM T WHERE NOT " + SqliteInSubquery("I", "K", "U", "K IS NOT NULL")),
        "SELECT I FROM T",
        Both("DELETE FROM T WHERE NOT (S LIKE 'a%')", "DELETE FROM T WHERE NOT (COALESCE(S, '') LIKE 'a%')"),
        "SELECT I, S FROM T"}},
      {"JoinsNeverPairNulls",
       {"SELECT T.I, U.K FROM T JOIN U ON T.I = U.K", "SELECT T.S, U.S FROM T JOIN U ON T.S = U.S",
        "SELECT T.I, U.K FROM T LEFT JOIN U ON T.I = U.K", "SELECT T.I, U.K FROM T, U WHERE T.I = U.K",
        "SELECT T.I, U.K FROM T JOIN U ON T.I <> U.K"}},
  };
  return cases;
}

class NullOperands : public testing::DifferentialStoreTest,
                     public ::testing::WithParamInterface<std::tuple<size_t, Store, bool>> {};

TEST_P(NullOperands, AgreeWithSqlite) {
  const NullCase& c = NullOperandCases()[std::get<0>(GetParam())];
  OpenStore(std::get<1>(GetParam()));
  for (const std::string& sql : kNullOperandTables) ASSERT_NO_FATAL_FAILURE(Both(sql));
  if (std::get<2>(GetParam()))
    for (const std::string& sql : kNullOperandIndexes) ASSERT_NO_FATAL_FAILURE(Both(sql));
  for (const std::string& line : c.Checks) {
    const testing::Spelling sql = testing::Spell(line);
    const std::string problem = Compare(sql);
    EXPECT_TRUE(problem.empty()) << sql.Ours << "\n" << problem;
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, NullOperands,
                         ::testing::Combine(::testing::Range<size_t>(0, NullOperandCases().size()),
                                            testing::AllStores(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, Store, bool>>& param) {
                           return std::string(NullOperandCases()[std::get<0>(param.param)].Name) + "_" +
                                  testing::StoreName(std::get<1>(param.param)) +
                                  (std::get<2>(param.param) ? "_Indexed" : "");
                         });

// The engine's own answers where SQLite has none to compare with: a NULL text in a
// concatenation is the empty text the engine stores as NULL, and an empty text literal is NULL.
class NullTextsAsEmpty : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(NullTextsAsEmpty, ConcatenationKeepsTheOtherTexts) {
  OpenStore(GetParam());
  for (const std::string& sql : kNullOperandTables) ASSERT_NO_FATAL_FAILURE(Both(sql));
  EXPECT_EQ(testing::RowsText(Ours("SELECT I, 'x' || S || 'y' FROM T WHERE I = 3")), "3|'xy'\n");
  EXPECT_EQ(testing::RowsText(Ours("SELECT I, S || '' FROM T WHERE I = 1")), "1|'a'\n");
  // = '' and <> '' ask whether the text is NULL.
  EXPECT_EQ(testing::RowsText(Ours("SELECT I FROM T WHERE S = '' AND I IS NOT NULL")), "3\n");
  EXPECT_EQ(testing::RowsText(Ours("SELECT COUNT(*) FROM T WHERE S <> ''")), "5\n");
}

INSTANTIATE_TEST_SUITE_P(Stores, NullTextsAsEmpty, testing::AllStores(), testing::StoreParamName);

// The dialect's NULL rules as the engine's own answers, with the rows each condition must select
// worked out from the rules: one table (a NULL in each column of some rows), every condition asked
// as the WHERE of a statement and, where a table's filter can say it (no subquery), as the filter
// of a table component over the same table, with and without indexes on the compared columns
// (a range of an index that reaches the NULL keys must keep them where the comparison is
// two-valued, and pass over them where it is three-valued). Both must select exactly the rows
// given.
struct NullRule {
  const char* Condition;
  std::vector<int64_t> Ids;
  bool AsFilter;  // a table component's filter can hold it
};

// ID NAME  AGE
//  1 abc   5
//  2 abd   7
//  3 NULL  5
//  4 ab    NULL
//  5 NULL  NULL
//  6 xyz   3
const std::vector<NullRule>& DialectNullRules() {
  static const std::vector<NullRule> rules = {
      // A column against a text constant is two-valued: a NULL sorts below every text.
      {"Name <> 'abc'", {2, 3, 4, 5, 6}, true},
      {"Name < 'abc'", {3, 4, 5}, true},
      {"Name <= 'ab'", {3, 4, 5}, true},
      {"Name >= 'abd'", {2, 6}, true},
      {"Name = 'abc'", {1}, true},
      {"NOT (Name = 'abc')", {2, 3, 4, 5, 6}, true},
      {"NOT (Name < 'abc')", {1, 2, 6}, true},
      {"'abc' <> Name", {2, 3, 4, 5, 6}, true},
      // An empty text is stored as NULL: = '' and <> '' ask whether the column is NULL.
      {"Name = ''", {3, 5}, true},
      {"Name <> ''", {1, 2, 4, 6}, true},
      // A number against a number is three-valued, and False for a NULL, <> included.
      {"Age <> 5", {2, 6}, true},
      {"Age < 6", {1, 3, 6}, true},
      {"NOT (Age = 5)", {2, 4, 5, 6}, true},
      {"NOT (Age <> 5)", {1, 3, 4, 5}, true},
      {"NOT (Age < 6)", {2, 4, 5}, true},
      {"Age = NULL", {}, true},
      {"NOT (Age = NULL)", {1, 2, 3, 4, 5, 6}, true},
      // AND and OR over Booleans; NOT over a Boolean.
      {"NOT (Age > 4 AND Name = 'abc')", {2, 3, 4, 5, 6}, true},
      {"Age IS NULL OR Name <> 'abd'", {1, 3, 4, 5, 6}, true},
      {"NOT (Age = 7 OR Name = 'xyz')", {1, 3, 4, 5}, true},
      // LIKE reads a NULL value as the empty text; a pattern up to one final % is a two-valued
      // comparison of the beginning.
      {"Name LIKE '%'", {1, 2, 3, 4, 5, 6}, true},
      {"Name LIKE 'ab%'", {1, 2, 4}, true},
      {"Name NOT LIKE 'ab%'", {3, 5, 6}, true},
      {"Name LIKE 'a_c'", {1}, true},
      {"Name NOT LIKE 'a_c'", {2, 3, 4, 5, 6}, true},
      {"NOT (Name LIKE '%b%')", {3, 5, 6}, true},
      // IN with a list: a NULL value is unknown, NOT keeps it so; a NULL element matches nothing.
      {"Age IN (5, NULL)", {1, 3}, true},
      {"Age NOT IN (5, NULL)", {2, 6}, true},
      {"NOT (Age IN (7, NULL))", {1, 3, 6}, true},
      {"Name NOT IN ('abc')", {2, 4, 6}, true},
      // BETWEEN with a NULL anywhere is unknown, NOT keeps it so.
      {"Age BETWEEN 4 AND 7", {1, 2, 3}, true},
      {"Age NOT BETWEEN 4 AND 7", {6}, true},
      {"Age NOT BETWEEN NULL AND 7", {}, true},
      {"NOT (Age BETWEEN 6 AND NULL)", {}, true},
      // A concatenation reads a NULL of any type as the empty text.
      {"'p' || Age = 'p'", {4, 5}, true},
      {"Name || 'x' = 'x'", {3, 5}, true},
      {"'p' || Name || Age = 'pabc5'", {1}, true},
      // A simple CASE compares two-valued: a NULL input matches a NULL WHEN value.
      {"CASE Age WHEN NULL THEN 'none' WHEN 5 THEN 'five' ELSE 'other' END = 'none'", {4, 5}, true},
      {"CASE Name WHEN 'abc' THEN 1 WHEN NULL THEN 2 ELSE 3 END = 2", {3, 5}, true},
      {"CASE WHEN Name <> 'abc' THEN 1 ELSE 0 END = 1", {2, 3, 4, 5, 6}, true},
      // IN with a subquery searches its result two-valued: a NULL is in a result that holds one.
      {"Age IN (SELECT Age FROM P WHERE Name IS NULL)", {1, 3, 4, 5}, false},
      {"Age NOT IN (SELECT Age FROM P WHERE ID < 3)", {4, 5, 6}, false},
      {"Name IN (SELECT Name FROM P WHERE ID > 4)", {3, 5, 6}, false},
      // Quantified comparisons compare each row two-valued (NULL below every value, NULL = NULL).
      {"Age > ALL (SELECT Age FROM P WHERE ID > 2)", {2}, false},
      {"Age = ANY (SELECT Age FROM P WHERE ID > 3)", {4, 5, 6}, false},
      {"Age < ANY (SELECT Age FROM P WHERE ID = 6)", {4, 5}, false},
      {"Name <> ALL (SELECT Name FROM P WHERE ID > 4)", {1, 2, 4}, false},
      {"NOT (Age >= ALL (SELECT Age FROM P WHERE ID < 3))", {1, 3, 4, 5, 6}, false},
  };
  return rules;
}

class NullRules : public testing::DifferentialStoreTest,
                  public ::testing::WithParamInterface<std::tuple<Store, bool>> {
 protected:
  void SetUp() override {
    DifferentialStoreTest::SetUp();
    OpenStore(std::get<0>(GetParam()));
    ASSERT_NO_THROW(Ours("CREATE TABLE P (ID INTEGER, Name VARCHAR(8), Age INTEGER)"));
    if (std::get<1>(GetParam())) {
      ASSERT_NO_THROW(Ours("CREATE INDEX PN ON P (Name)"));
      ASSERT_NO_THROW(Ours("CREATE INDEX PA ON P (Age)"));
    }
    ASSERT_NO_THROW(Ours("INSERT INTO P VALUES (1, 'abc', 5), (2, 'abd', 7), (3, NULL, 5), (4, 'ab', NULL), "
                         "(5, NULL, NULL), (6, 'xyz', 3)"));
  }

  std::vector<int64_t> StatementIds(const std::string& Condition) {
    std::vector<int64_t> ids;
    for (const std::vector<testing::Cell>& row : Ours("SELECT ID FROM P WHERE " + Condition))
      ids.push_back(std::get<int64_t>(row.at(0)));
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::vector<int64_t> FilterIds(const std::string& Condition) {
    TORVTable table;
    table.SetDatabaseName(name);
    table.SetTableName("P");
    table.SetFilterText(Condition);
    table.SetFiltered(true);
    table.Open();
    std::vector<int64_t> ids;
    for (table.First(); !table.Eof(); table.Next()) ids.push_back(table.FieldByName("ID")->AsInteger());
    table.Close();
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  static std::string IdsText(const std::vector<int64_t>& Ids) {
    std::string text;
    for (int64_t id : Ids) text += (text.empty() ? "" : " ") + std::to_string(id);
    return text;
  }
};

TEST_P(NullRules, StatementAndFilterSelectTheRowsTheRulesGive) {
  std::filesystem::create_directories(QUIRVEL_TEST_OUTPUT);
  std::ofstream report(std::string(QUIRVEL_TEST_OUTPUT) + "/null_rules_" + testing::StoreName(std::get<0>(GetParam())) +
                       (std::get<1>(GetParam()) ? "_indexed" : "") + ".txt");
  report << "condition\tstatement rows\tfilter rows\n";
  for (const NullRule& rule : DialectNullRules()) {
    SCOPED_TRACE(rule.Condition);
    std::vector<int64_t> statement, filter;
    ASSERT_NO_THROW(statement = StatementIds(rule.Condition));
    EXPECT_EQ(statement, rule.Ids) << "as a statement's WHERE";
    if (rule.AsFilter) {
      ASSERT_NO_THROW(filter = FilterIds(rule.Condition));
      EXPECT_EQ(filter, rule.Ids) << "as a table's filter";
    }
    report << rule.Condition << "\t" << IdsText(statement) << "\t" << (rule.AsFilter ? IdsText(filter) : "-")
           << "\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, NullRules,
                         ::testing::Combine(testing::AllStores(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<Store, bool>>& param) {
                           return testing::StoreName(std::get<0>(param.param)) +
                                  (std::get<1>(param.param) ? "_Indexed" : "");
                         });

}  // namespace
}  // namespace orv
