// NULL operands in SQL statements, against SQLite on a database file and on MEMORY tables: a
// comparison, LIKE, IN and BETWEEN with a NULL operand are unknown, NOT keeps them unknown, a
// NULL that is no text makes a concatenation NULL, set operations and DISTINCT take NULLs for
// equal. Each group of checks runs over the same small tables, with and without an index on the
// compared columns (an index scan must not bring back the NULL keys it passes over).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv {
namespace {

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

// "I op ALL|ANY (SELECT K FROM U [WHERE Where])" in WHERE (negated with Not), and the same
// question for SQLite, which has no quantified comparison, written out by the rules of SQL: over
// no rows ALL holds and ANY fails; else a NULL I is unknown; a row that decides, decides; else a
// NULL row leaves it unknown.
std::string NullQuantified(const std::string& Op, bool All, const std::string& Where, bool Not) {
  const std::string from = "FROM U" + (Where.empty() ? std::string() : " WHERE " + Where);
  const std::string also = Where.empty() ? " WHERE " : " WHERE " + Where + " AND ";
  const std::string ours = "SELECT I FROM T WHERE " + std::string(Not ? "NOT " : "") + "(I " + Op +
                           (All ? " ALL" : " ANY") + " (SELECT K " + from + "))";
  const std::string decides = All ? "NOT (I " + Op + " K)" : "I " + Op + " K";
  const std::string theirs = "SELECT I FROM T WHERE " + std::string(Not ? "NOT " : "") +
                             "(CASE WHEN NOT EXISTS (SELECT 1 " + from + ") THEN " + (All ? "1" : "0") +
                             " WHEN I IS NULL THEN NULL WHEN EXISTS (SELECT 1 FROM U" + also + decides + ") THEN " +
                             (All ? "0" : "1") + " WHEN EXISTS (SELECT 1 FROM U" + also + "K IS NULL) THEN NULL ELSE " +
                             (All ? "1" : "0") + " END)";
  return ours + " ||| " + theirs;
}

std::vector<std::string> NullQuantifiedChecks() {
  std::vector<std::string> checks;
  for (const char* op : {"=", "<>", "<", ">=", ">"})
    for (bool all : {true, false})
      for (const char* where : {"", "K IS NOT NULL", "K > 100"})
        for (bool negated : {false, true}) checks.push_back(NullQuantified(op, all, where, negated));
  return checks;
}

const std::vector<NullCase>& NullOperandCases() {
  static const std::vector<NullCase> cases = {
      {"ComparisonsOfTexts",
       {"SELECT I, S FROM T WHERE S = 'b'", "SELECT I, S FROM T WHERE S <> 'b'", "SELECT I, S FROM T WHERE S < 'b'",
        "SELECT I, S FROM T WHERE S <= 'b'", "SELECT I, S FROM T WHERE S > 'a'", "SELECT I, S FROM T WHERE S >= 'b'",
        "SELECT I, S FROM T WHERE 'b' <> S", "SELECT I, S FROM T WHERE 'b' > S"}},
      {"NotOverAnUnknownComparison",
       {"SELECT I, S FROM T WHERE NOT (S = 'b')", "SELECT I, S FROM T WHERE NOT (S <> 'b')",
        "SELECT I, S FROM T WHERE NOT (S < 'b')", "SELECT I FROM T WHERE NOT (I > 1)",
        "SELECT I FROM T WHERE NOT (I = 2 OR S = 'a')", "SELECT I FROM T WHERE NOT (I = 2 AND S = 'b')",
        "SELECT I, D FROM T WHERE NOT (D >= 2)", "SELECT I FROM T WHERE NOT (I = D)"}},
      {"ComparisonsWithTheWordNull",
       {"SELECT I FROM T WHERE I = NULL", "SELECT I FROM T WHERE I <> NULL", "SELECT I FROM T WHERE NOT (I = NULL)",
        "SELECT I FROM T WHERE NOT (I <> NULL)", "SELECT I, S FROM T WHERE NOT (S > NULL)"}},
      {"ComparisonsAsValues",
       {// A predicate stands in a select list only inside CASE: 1 true, 2 false, 3 unknown.
        "SELECT I, CASE WHEN S <> 'b' THEN 1 WHEN NOT (S <> 'b') THEN 2 ELSE 3 END FROM T",
        "SELECT I, CASE WHEN I > 1 THEN 1 WHEN NOT (I > 1) THEN 2 ELSE 3 END FROM T",
        "SELECT I, CASE WHEN S LIKE 'b%' THEN 1 WHEN NOT (S LIKE 'b%') THEN 2 ELSE 3 END FROM T",
        "SELECT I, CASE S WHEN 'b' THEN 1 WHEN NULL THEN 2 ELSE 3 END FROM T",
        "SELECT I, CASE I WHEN 2 THEN 'two' ELSE 'other' END FROM T"}},
      {"Like",
       {"SELECT I, S FROM T WHERE S LIKE 'b%'", "SELECT I, S FROM T WHERE S NOT LIKE 'b%'",
        "SELECT I, S FROM T WHERE S NOT LIKE '%'", "SELECT I, S FROM T WHERE NOT (S LIKE '%')",
        "SELECT I, S FROM T WHERE S NOT LIKE '_'", "SELECT I, S FROM T WHERE NOT (S LIKE 'a%' OR S LIKE 'c%')"}},
      {"InLists",
       {"SELECT I FROM T WHERE I IN (1, NULL)", "SELECT I FROM T WHERE I NOT IN (1, NULL)",
        "SELECT I FROM T WHERE I NOT IN (1, 3)", "SELECT I FROM T WHERE NOT (I IN (1, NULL))",
        "SELECT I, S FROM T WHERE S NOT IN ('a', 'c')", "SELECT I, S FROM T WHERE S NOT IN ('a', NULL)",
        "SELECT I, S FROM T WHERE S IN ('a', NULL) OR I = 4"}},
      {"InSubqueries",
       {// The subquery's column holds NULLs.
        "SELECT I FROM T WHERE I IN (SELECT K FROM U)", "SELECT I FROM T WHERE I NOT IN (SELECT K FROM U)",
        "SELECT I FROM T WHERE NOT (I IN (SELECT K FROM U))",
        // Without NULLs in the subquery only a NULL outer value stays unknown.
        "SELECT I FROM T WHERE I NOT IN (SELECT K FROM U WHERE K IS NOT NULL)",
        "SELECT I FROM T WHERE NOT (I IN (SELECT K FROM U WHERE K IS NOT NULL))",
        // An empty subquery: NOT IN holds for every row, NULL included.
        "SELECT I FROM T WHERE I NOT IN (SELECT K FROM U WHERE K > 100)",
        "SELECT I FROM T WHERE NOT (I IN (SELECT K FROM U WHERE K > 100))",
        "SELECT I, S FROM T WHERE S NOT IN (SELECT S FROM U)",
        "SELECT I, S FROM T WHERE S NOT IN (SELECT S FROM U WHERE S IS NOT NULL)",
        // Correlated: the NULLs the inner query finds depend on the outer row.
        "SELECT I FROM T WHERE I NOT IN (SELECT K FROM U WHERE U.S = T.S OR U.S IS NULL)",
        "SELECT I FROM T WHERE NOT (I IN (SELECT K FROM U WHERE U.K >= T.I))",
        "SELECT I, CASE WHEN I IN (SELECT K FROM U) THEN 1 WHEN I NOT IN (SELECT K FROM U) THEN 2 ELSE 3 END FROM T"}},
      {"QuantifiedComparisons", NullQuantifiedChecks()},
      {"Between",
       {"SELECT I FROM T WHERE I BETWEEN 1 AND 2", "SELECT I FROM T WHERE I NOT BETWEEN 1 AND 2",
        "SELECT I FROM T WHERE I NOT BETWEEN NULL AND 2", "SELECT I FROM T WHERE I NOT BETWEEN 2 AND NULL",
        "SELECT I FROM T WHERE I BETWEEN NULL AND 2", "SELECT I FROM T WHERE NOT (I BETWEEN 2 AND NULL)",
        "SELECT I, S FROM T WHERE S NOT BETWEEN 'a' AND 'b'"}},
      {"ConcatenationWithANullThatIsNoText",
       {"SELECT I, I || 'x' FROM T", "SELECT I, NULL || 'x' FROM T", "SELECT I, 'x' || NULL FROM T",
        "SELECT I, 'x' || I || 'y' FROM T", "SELECT I, D || 'x' FROM T WHERE I > 0",
        // The word NULL opening a condition is an operand of the concatenation.
        "SELECT I FROM T WHERE NULL || 'y' IS NULL"}},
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
       {"UPDATE T SET D = 9 WHERE S <> 'b'", "SELECT I, S, D FROM T", "UPDATE T SET D = 8 WHERE NOT (I > 2)",
        "SELECT I, D FROM T", "DELETE FROM T WHERE I NOT IN (SELECT K FROM U WHERE K IS NOT NULL)", "SELECT I FROM T",
        "DELETE FROM T WHERE NOT (S LIKE 'a%')", "SELECT I, S FROM T"}},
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
                                            ::testing::Values(Store::File, Store::Memory), ::testing::Bool()),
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

INSTANTIATE_TEST_SUITE_P(Stores, NullTextsAsEmpty, ::testing::Values(Store::File, Store::Memory),
                         [](const ::testing::TestParamInfo<Store>& store_info) {
                           return testing::StoreName(store_info.param);
                         });

}  // namespace
}  // namespace orv
