// IN, NOT IN and the quantified comparisons search the first result column of the nested query.
// Its result table may hold more columns than it shows: a correlated condition on a joined
// table keeps that table's column in the rows the join makes (B1.I beside D1.I), and the
// stored columns are named after their source, the first of two equal names unchanged. The
// search once named the column as the result shows it, I, and found the stored column of that
// name first: the value under test was looked for among B1.I, equal to it by the condition, not
// among D1.I. NOT IN then dropped the rows whose nested query gives other values or none. An
// alias that is the name of another stored column (R AS S beside S) misled it the same way.
// Each case runs on a database file opened multi-user and single-user and on MEMORY tables
// against SQLite, compared as multisets; SQLite is asked the dialect's question in its words
// (IN finds a NULL in a result that holds one; a quantified comparison is two-valued).
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/dialect_spelling.h"
#include "dbengine/sql/tests/sql_differential_support.h"

namespace orv::subquery_result_column_test {

using testing::SqliteInSubquery;
using testing::SqliteQuantified;
using testing::Store;

struct ResultColumnCase {
  const char* Name;
  std::vector<std::string> Setup;   // run on both sides, each must succeed
  std::vector<std::string> Checks;  // "engine ||| sqlite", in order
};

// "Head Value Op (SELECT Column [AS Alias] FROM From WHERE Where)" with Op one of IN, NOT IN,
// = ANY, <> ALL, < ALL, >= ANY ..., and the same question in SQLite's words.
std::string Ask(const std::string& Head, const std::string& Value, const std::string& Op, const std::string& Column,
                const std::string& From, const std::string& Where, const std::string& Alias = {}) {
  const std::string ours = Head + " " + Value + " " + Op + " (SELECT " + Column +
                           (Alias.empty() ? "" : " AS " + Alias) + " FROM " + From + " WHERE " + Where + ")";
  std::string theirs;
  if (Op == "IN" || Op == "NOT IN") {
    theirs = (Op == "IN" ? "" : "NOT ") + SqliteInSubquery(Value, Column, From, Where);
  } else {
    const size_t space = Op.find(' ');
    theirs = SqliteQuantified(Value, Op.substr(0, space), Op.substr(space + 1) == "ALL", Column, From, Where);
  }
  return ours + " ||| " + Head + " " + theirs;
}

// The issue's rows: for T's rows (2, 4) the nested query of the first check gives no row.
const std::vector<std::string> kTV = {
    "CREATE TABLE T (I INTEGER, K INTEGER, J INTEGER)",
    "CREATE TABLE V (I INTEGER, K INTEGER, N INTEGER)",
    "INSERT INTO T VALUES (3, 4, 1), (2, 4, 1), (1, 2, 5), (3, 3, NULL), (3, 4, 1), (2, 4, 5)",
    "INSERT INTO V VALUES (3, 3, NULL), (1, 4, 2), (4, NULL, 1), (2, 3, 1)",
};

std::vector<std::string> With(std::vector<std::string> Setup, const std::vector<std::string>& More) {
  Setup.insert(Setup.end(), More.begin(), More.end());
  return Setup;
}

const std::string kHead = "SELECT T.I, T.K FROM T WHERE";
const std::string kJoinOn = "T B1 JOIN V D1 ON D1.K = B1.K";
const std::string kComma = "T B1, V D1";
const std::string kOfP = "SELECT P.ID FROM P WHERE";

// The family over one pair of tables: every form of the search, the nested query joined by
// JOIN ... ON and by a comma list, correlated on both of its tables and on one.
std::vector<std::string> Family() {
  std::vector<std::string> checks;
  for (const char* op : {"NOT IN", "IN", "= ANY", "<> ALL", "< ALL", ">= ANY"}) {
    checks.push_back(Ask(kHead, "T.I", op, "D1.I", kJoinOn, "D1.N = T.I AND B1.I = T.I"));
    checks.push_back(Ask(kHead, "T.I", op, "D1.I", kComma, "D1.K = B1.K AND D1.N = T.I AND B1.I = T.I"));
    checks.push_back(Ask(kHead, "T.I", op, "D1.I", kJoinOn, "B1.I = T.I"));
    checks.push_back(Ask(kHead, "T.J", op, "D1.I", kJoinOn, "D1.N = T.J AND B1.I = T.I"));
  }
  // The column searched is the left table's, shown under a name the right one has too.
  checks.push_back(Ask(kHead, "T.K", "NOT IN", "B1.K", "V D1 JOIN T B1 ON B1.I = D1.I", "D1.K = T.K"));
  checks.push_back(Ask(kHead, "T.K", "IN", "B1.K", "V D1 JOIN T B1 ON B1.I = D1.I", "D1.K = T.K AND B1.J = T.J"));
  // The searched column under an alias that is the name of the other stored column.
  checks.push_back(Ask(kHead, "T.I", "NOT IN", "D1.I", kJoinOn, "D1.N = T.I AND B1.I = T.I", "I"));
  checks.push_back(Ask(kHead, "T.K", "IN", "D1.I", kJoinOn, "B1.K = T.K", "K"));
  checks.push_back(Ask(kHead, "T.K", "<> ALL", "D1.I", kJoinOn, "B1.K = T.K", "K"));
  return checks;
}

const std::vector<ResultColumnCase>& Cases() {
  static const std::vector<std::string> indexed =
      With(kTV, {"CREATE INDEX TI ON T (I)", "CREATE INDEX VK ON V (K)", "CREATE INDEX VN ON V (N)"});
  static const std::vector<std::string> three =
      With(kTV, {"CREATE TABLE U (I INTEGER, K INTEGER, M INTEGER)",
                 "INSERT INTO U VALUES (1, 4, 1), (2, 2, 2), (3, 4, NULL), (4, 3, 1)"});
  static const std::vector<ResultColumnCase> cases = {
      {"IssueStatements",
       kTV,
       {// The issue's statement: both rows (2, 4) were missing.
        Ask(kHead, "T.I", "NOT IN", "D1.I", kJoinOn, "D1.N = T.I AND B1.I = T.I"),
        // Its NOT EXISTS form answered right already.
        "SELECT T.I, T.K FROM T WHERE NOT EXISTS (SELECT D1.I FROM T B1 JOIN V D1 ON D1.K = B1.K "
        "WHERE D1.N = T.I AND B1.I = T.I AND D1.I = T.I)"}},
      {"OnePairOfTables", kTV, Family()},
      {"OnePairOfTablesIndexed", indexed, Family()},
      {"ThreeTables",
       three,
       {Ask(kHead, "T.I", "NOT IN", "D1.I", "T B1 JOIN V D1 ON D1.K = B1.K JOIN U E1 ON E1.K = D1.K",
            "E1.I = T.I AND B1.I = T.I"),
        Ask(kHead, "T.I", "IN", "E1.I", "T B1 JOIN V D1 ON D1.K = B1.K JOIN U E1 ON E1.K = D1.K",
            "D1.N = T.J AND B1.I = T.I"),
        Ask(kHead, "T.I", "<> ALL", "E1.I", "T B1, V D1, U E1", "D1.K = B1.K AND E1.K = D1.K AND B1.I = T.I"),
        Ask(kHead, "T.K", "= ANY", "E1.K", "U E1 JOIN T B1 ON B1.I = E1.I JOIN V D1 ON D1.I = B1.I",
            "B1.K = T.K AND D1.K = T.K"),
        Ask(kHead, "T.I", "NOT IN", "E1.I", "T B1, V D1, U E1", "E1.M = D1.N AND D1.K = T.K AND B1.I = T.I")}},
      {// One table, uncorrelated or not: an alias that is the name of another stored column of
       // the nested query (R AS S beside the stored S) sent the search to that column.
       "AliasNamesAnotherStoredColumn",
       {"CREATE TABLE P (ID INTEGER, S VARCHAR(5), N INTEGER)",
        "CREATE TABLE Q (ID INTEGER, S VARCHAR(5), R VARCHAR(5), N INTEGER, M INTEGER)",
        "INSERT INTO P VALUES (1, 'a', 1), (2, 'b', 2), (3, NULL, 3), (4, 'd', NULL)",
        "INSERT INTO Q VALUES (1, 'b', 'a', 2, 1), (2, 'x', 'd', 3, 2), (3, 'y', NULL, 1, 3)"},
       {Ask(kOfP, "P.S", "IN", "Q.R", "Q", "Q.S <> 'b'", "S"),
        Ask(kOfP, "P.S", "NOT IN", "Q.R", "Q", "Q.S <> 'b'", "S"),
        Ask(kOfP, "P.S", "IN", "Q.R", "Q", "Q.ID <> P.ID", "S"),
        Ask(kOfP, "P.S", "<> ALL", "Q.R", "Q", "Q.ID > 1", "S"),
        Ask(kOfP, "P.N", "IN", "Q.M", "Q", "Q.S <> 'b'", "N"),
        Ask(kOfP, "P.N", "NOT IN", "Q.M", "Q", "Q.ID <> P.ID", "N"),
        Ask(kOfP, "P.N", "= ANY", "Q.M", "Q", "Q.S <> 'b'", "N"),
        Ask(kOfP, "P.N", "< ALL", "Q.M", "Q", "Q.S <> 'b'", "N")}},
      {"InChanges",
       three,
       {Ask("DELETE FROM U WHERE", "U.I", "NOT IN", "D1.I", kJoinOn, "D1.N = U.I AND B1.I = U.I"),
        "SELECT * FROM U",
        Ask("UPDATE T SET J = 9 WHERE", "T.I", "NOT IN", "D1.I", kJoinOn, "D1.N = T.I AND B1.I = T.I"),
        "SELECT * FROM T"}},
  };
  return cases;
}

class SubqueryResultColumn : public testing::DifferentialStoreTest,
                             public ::testing::WithParamInterface<std::tuple<size_t, Store>> {};

TEST_P(SubqueryResultColumn, AgreesWithSqlite) {
  const ResultColumnCase& c = Cases()[std::get<0>(GetParam())];
  OpenStore(std::get<1>(GetParam()));
  ExpectAgreement(c.Setup, c.Checks);
}

INSTANTIATE_TEST_SUITE_P(Stores, SubqueryResultColumn, testing::CasesOnAllStores(Cases().size()),
                         testing::CaseOnStoreName(&Cases));

}  // namespace orv::subquery_result_column_test
