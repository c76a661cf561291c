// MEMO and BLOB columns in SQL statements, on a database file and on MEMORY tables, against
// SQLite (a TEXT column there, a BLOB column for a BLOB). A memo is a text of any length: it is
// compared, matched, aggregated, computed with and copied wherever a text is, also where the
// statement does not show the column (a condition on it, a nested query's WHERE) and where an
// operator's result table carries it (MIN and MAX, a nested query's value, derived tables, set
// operations). Some texts span pages, and a NULL memo meets every shape. A text made from a
// memo stays a memo, so no text is cut to a column's size. Where the dialect answers otherwise
// on purpose, SQLite is asked the dialect's question (dialect_spelling.h); where it refuses a
// shape (an order, a group, DISTINCT or a join over a BLOB column; a BLOB as an operand of a
// comparison, a text function or arithmetic), the refusal names the column.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "dbengine/sql/tests/dialect_spelling.h"
#include "dbengine/sql/tests/sql_differential_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv {
namespace {

using testing::SqliteInSubquery;
using testing::SqliteQuantified;
using testing::Store;

// The question in the engine's words and in SQLite's.
std::string MemoSpelled(const std::string& Ours, const std::string& Theirs) { return Ours + " ||| " + Theirs; }

// Two memos longer than a page: one ends in "end", one is all "y".
const std::string kLongX = std::string(9000, 'x') + "end";
const std::string kLongY(5000, 'y');

// T3 (I, K, M, S): lower-case memos (the engine's text order and SQLite's byte order agree on
// them), one NULL, two that span pages; T1: keys of T3, each with a row there (a nested query on
// one side of a comparison must give one row).
const std::vector<std::string> kMemoRows = {
    "INSERT INTO T3 VALUES (1, 1, 'a', 'p'), (2, 1, 'b', 'q'), (3, 2, 'c', 'r'), (4, 2, 'd', NULL), "
    "(5, 3, NULL, 's'), (6, 3, '" + kLongX + "', 't'), (7, 3, '" + kLongY + "', 'u')",
    "INSERT INTO T1 VALUES (1), (3), (5), (6)",
};

struct MemoCase {
  const char* Name;
  std::vector<std::string> Checks;  // "engine ||| sqlite" where the spellings differ
};

const std::vector<MemoCase>& MemoCases() {
  static const std::vector<MemoCase> cases = {
      // The column is not in the select list: the condition reads it from the record under
      // test, which the cursor does not show.
      {"ConditionsOnAMemoTheSelectListLeavesOut",
       {"SELECT N.I FROM T3 N WHERE N.M = 'c'", "SELECT I FROM T3 WHERE M LIKE 'c%'",
        "SELECT I FROM T3 WHERE M LIKE '%end'", "SELECT I FROM T3 WHERE M IN ('a', 'd')",
        "SELECT I FROM T3 WHERE M > 'b'", "SELECT I FROM T3 WHERE M IS NULL",
        MemoSpelled("SELECT I FROM T3 WHERE M <> 'b'", "SELECT I FROM T3 WHERE M <> 'b' OR M IS NULL"),
        "SELECT I FROM T3 WHERE UPPER(M) LIKE 'C%'", "SELECT I, S FROM T3 WHERE M = 'c' OR S = 'p'",
        "SELECT S FROM T3 WHERE I > 2 AND M LIKE 'y%'",
        "SELECT I FROM T1 WHERE I IN (SELECT N.I FROM T3 N WHERE N.M = 'c')",
        "SELECT I FROM T1 A WHERE EXISTS (SELECT * FROM T3 N WHERE N.I = A.I AND N.M LIKE 'x%')",
        "SELECT I FROM T1 A WHERE NOT EXISTS (SELECT * FROM T3 N WHERE N.I = A.I AND N.M > 'b')"}},
      {"AggregatesOfAMemo",
       {"SELECT MAX(N.M) FROM T3 N", "SELECT MIN(M), COUNT(M), COUNT(*) FROM T3",
        "SELECT K, MAX(M), MIN(M), COUNT(M) FROM T3 GROUP BY K",
        "SELECT K, COUNT(*) FROM T3 GROUP BY K HAVING MAX(M) > 'c'", "SELECT LENGTH(MAX(M)) FROM T3",
        "SELECT MAX(M) FROM T3 WHERE I > 10", "SELECT MAX(M) FROM T3 WHERE I = 5",
        "SELECT A.I, MAX(B.M) FROM T1 A JOIN T3 B ON B.I <= A.I GROUP BY A.I"}},
      // The nested query's result table holds the memo; its value goes on as a text.
      {"NestedQueriesGivingAMemo",
       {"SELECT A.I FROM T1 A WHERE (SELECT N.M FROM T3 N WHERE N.I = A.I) LIKE 'c%'",
        "SELECT A.I FROM T1 A WHERE (SELECT N.M FROM T3 N WHERE N.I = A.I) = 'c'",
        "SELECT A.I, (SELECT N.M FROM T3 N WHERE N.I = A.I) FROM T1 A",
        MemoSpelled("SELECT A.I, LENGTH((SELECT N.M FROM T3 N WHERE N.I = A.I)) FROM T1 A",
             "SELECT A.I, COALESCE(LENGTH((SELECT N.M FROM T3 N WHERE N.I = A.I)), 0) FROM T1 A"),
        "SELECT A.I, (SELECT MAX(N.M) FROM T3 N WHERE N.K = A.I) FROM T1 A",
        "SELECT I FROM T3 WHERE M = (SELECT M FROM T3 WHERE I = 2)",
        MemoSpelled("SELECT I FROM T3 WHERE M IN (SELECT M FROM T3 WHERE I < 3)",
             "SELECT I FROM T3 WHERE " + SqliteInSubquery("M", "M", "T3", "I < 3")),
        MemoSpelled("SELECT I FROM T3 WHERE M NOT IN (SELECT M FROM T3 WHERE I < 3)",
             "SELECT I FROM T3 WHERE NOT " + SqliteInSubquery("M", "M", "T3", "I < 3")),
        MemoSpelled("SELECT I FROM T3 N WHERE M IN (SELECT X.M FROM T3 X WHERE X.I = N.I)",
             "SELECT I FROM T3 N WHERE " + SqliteInSubquery("M", "X.M", "T3 X", "X.I = N.I")),
        MemoSpelled("SELECT I FROM T3 O WHERE O.M = ANY (SELECT M FROM T3 WHERE I > 5)",
             "SELECT I FROM T3 O WHERE " + SqliteQuantified("O.M", "=", false, "Q.M", "T3 Q", "Q.I > 5")),
        MemoSpelled("SELECT I FROM T3 O WHERE O.M > ALL (SELECT M FROM T3 WHERE I < 4)",
             "SELECT I FROM T3 O WHERE " + SqliteQuantified("O.M", ">", true, "Q.M", "T3 Q", "Q.I < 4"))}},
      // A text made from a memo is a memo: none is cut, the longest included.
      {"ExpressionsOverAMemo",
       {"SELECT I, CASE WHEN M = 'b' THEN 'x' ELSE M END FROM T3",
        "SELECT I, CASE M WHEN 'a' THEN 1 WHEN 'b' THEN 2 ELSE 3 END FROM T3",
        MemoSpelled("SELECT I, M || '!' FROM T3", "SELECT I, COALESCE(M, '') || '!' FROM T3"),
        MemoSpelled("SELECT I, M || S FROM T3", "SELECT I, COALESCE(M, '') || COALESCE(S, '') FROM T3"),
        MemoSpelled("SELECT I, LENGTH(M || M) FROM T3", "SELECT I, COALESCE(LENGTH(M || M), 0) FROM T3"),
        "SELECT I, UPPER(M), LOWER(UPPER(M)), TRIM(M) FROM T3",
        MemoSpelled("SELECT I, SUBSTRING(M FROM 1 FOR 2) FROM T3", "SELECT I, substr(M, 1, 2) FROM T3"),
        MemoSpelled("SELECT I, LENGTH(M) FROM T3", "SELECT I, COALESCE(LENGTH(M), 0) FROM T3"),
        "SELECT I, COALESCE(M, S) FROM T3", "SELECT I FROM T3 WHERE M || S = 'ap'",
        MemoSpelled("SELECT I, CAST(M AS VARCHAR(3)) AS C FROM T3 ORDER BY C",
             "SELECT I, substr(M, 1, 3) AS C FROM T3 ORDER BY C"),
        MemoSpelled("SELECT I, CAST(I AS MEMO) FROM T3", "SELECT I, CAST(I AS TEXT) FROM T3")}},
      {"MemosThroughJoinsDerivedTablesSetOperationsAndTop",
       {"SELECT A.I, B.M FROM T1 A, T3 B WHERE A.I = B.I",
        MemoSpelled("SELECT A.I, B.M FROM T1 A JOIN T3 B ON A.I = B.I WHERE B.M <> 'c'",
             "SELECT A.I, B.M FROM T1 A JOIN T3 B ON A.I = B.I WHERE B.M <> 'c' OR B.M IS NULL"),
        "SELECT B.I, A.I, B.M FROM T3 B LEFT JOIN T1 A ON A.I = B.I",
        "SELECT A.I, B.M FROM T3 B RIGHT JOIN T1 A ON A.I = B.I + 1",
        "SELECT X.M FROM (SELECT I, M FROM T3 WHERE I > 2) X", "SELECT X.I FROM (SELECT I, M FROM T3) X WHERE X.M = 'd'",
        "SELECT X.I, UPPER(X.M) FROM (SELECT I, M FROM T3) X WHERE X.I < 4",
        "SELECT M FROM T3 UNION ALL SELECT S FROM T3", "SELECT S FROM T3 UNION ALL SELECT M FROM T3",
        MemoSpelled("SELECT TOP 2 I, M FROM T3", "SELECT I, M FROM T3 LIMIT 2"),
        MemoSpelled("SELECT TOP 3 I, M FROM T3 ORDER BY I DESC", "SELECT I, M FROM T3 ORDER BY I DESC LIMIT 3"),
        MemoSpelled("SELECT TOP 2 M FROM T3 WHERE M > 'c'", "SELECT M FROM T3 WHERE M > 'c' LIMIT 2")}},
      // INSERT ... SELECT and UPDATE ... SET read memos (a nested query's included) and write
      // them; a memo goes into a text column as its text and a text or a number into a memo.
      {"DataChangesThatReadAMemo",
       {MemoSpelled("CREATE TABLE C2 (I INTEGER, M MEMO, S VARCHAR(20))", "CREATE TABLE C2 (I INTEGER, M TEXT, S VARCHAR(20))"),
        MemoSpelled("INSERT INTO C2 SELECT I, M || '+', M FROM T3 WHERE I < 6",
             "INSERT INTO C2 SELECT I, COALESCE(M, '') || '+', M FROM T3 WHERE I < 6"),
        "INSERT INTO C2 (I, M) SELECT I + 10, M FROM T3 WHERE I > 5",
        "INSERT INTO C2 (I, M) SELECT I + 20, S FROM T3 WHERE I < 3", "INSERT INTO C2 (I, M) VALUES (30, 5)",
        "SELECT * FROM C2", "UPDATE C2 SET M = (SELECT N.M FROM T3 N WHERE N.I = C2.I + 1) WHERE I < 6",
        "SELECT * FROM C2", "UPDATE C2 SET S = M, M = UPPER(M) WHERE I < 3",
        "UPDATE C2 SET M = M || 'z' WHERE I > 10 AND I < 20", "SELECT I, M, S FROM C2"}},
  };
  return cases;
}

class MemoColumns : public testing::DifferentialStoreTest,
                    public ::testing::WithParamInterface<std::tuple<size_t, Store>> {
 protected:
  void MakeTables() {
    for (const char* type : {"MEMO", "TEXT"}) {
      const std::string memo = std::string("CREATE TABLE T3 (I INTEGER, K INTEGER, M ") + type + ", S VARCHAR(8))";
      if (std::string(type) == "MEMO") {
        ASSERT_NO_THROW(Ours(memo));
        ASSERT_NO_THROW(Ours("CREATE TABLE T1 (I INTEGER)"));
      } else {
        Exec(memo);
        Exec("CREATE TABLE T1 (I INTEGER)");
      }
    }
    for (const std::string& sql : kMemoRows) ASSERT_NO_FATAL_FAILURE(Both(sql));
  }
};

TEST_P(MemoColumns, AgreeWithSqlite) {
  const MemoCase& c = MemoCases()[std::get<0>(GetParam())];
  OpenStore(std::get<1>(GetParam()));
  ASSERT_NO_FATAL_FAILURE(MakeTables());
  ExpectAgreement({}, c.Checks, true);
}

INSTANTIATE_TEST_SUITE_P(Stores, MemoColumns,
                         ::testing::Combine(::testing::Range<size_t>(0, MemoCases().size()),
                                            testing::AllStores()),
                         [](const ::testing::TestParamInfo<std::tuple<size_t, Store>>& param) {
                           return std::string(MemoCases()[std::get<0>(param.param)].Name) + "_" +
                                  testing::StoreName(std::get<1>(param.param));
                         });

// ---- BLOB columns ------------------------------------------------------------------------------

// A BLOB's bytes as SQLite's upper-case hex (the engine's side reads a BLOB column as such);
// NULL stays NULL.
std::string SqliteHex(const std::string& Column) {
  return "CASE WHEN " + Column + " IS NULL THEN NULL ELSE hex(" + Column + ") END";
}

class BlobColumns : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {
 protected:
  // TB (I, B): "abc", the bytes 00 01 02 repeated past a page, NULL.
  void MakeTable() {
    std::string base64, hex;
    for (int i = 0; i < 2000; ++i) {
      base64 += "AAEC";
      hex += "000102";
    }
    ASSERT_NO_THROW(Ours("CREATE TABLE TB (I INTEGER, B BLOB)"));
    ASSERT_NO_THROW(Ours("INSERT INTO TB VALUES (1, MIMETOBIN('YWJj')), (2, MIMETOBIN('" + base64 + "')), (3, NULL)"));
    Exec("CREATE TABLE TB (I INTEGER, B BLOB)");
    Exec("INSERT INTO TB VALUES (1, X'616263'), (2, X'" + hex + "'), (3, NULL)");
  }
};

// Where a BLOB is read as it is: the select list, a nested query's value, CASE's branches,
// derived tables, joins on other columns, UNION ALL, TOP, IS NULL, COUNT, and copies.
TEST_P(BlobColumns, AreReadWholeWhereTheDialectTakesThem) {
  OpenStore(GetParam());
  ASSERT_NO_FATAL_FAILURE(MakeTable());
  ExpectAgreement({},
                  {MemoSpelled("SELECT I, B FROM TB", "SELECT I, " + SqliteHex("B") + " FROM TB"),
                   "SELECT I FROM TB WHERE B IS NULL", "SELECT COUNT(B), COUNT(*) FROM TB",
                   MemoSpelled("SELECT A.I, (SELECT C.B FROM TB C WHERE C.I = A.I) FROM TB A",
                        "SELECT A.I, " + SqliteHex("(SELECT C.B FROM TB C WHERE C.I = A.I)") + " FROM TB A"),
                   MemoSpelled("SELECT I, CASE WHEN I < 3 THEN B END FROM TB",
                        "SELECT I, " + SqliteHex("CASE WHEN I < 3 THEN B END") + " FROM TB"),
                   MemoSpelled("SELECT X.I, X.B FROM (SELECT I, B FROM TB WHERE I > 1) X",
                        "SELECT X.I, " + SqliteHex("X.B") + " FROM (SELECT I, B FROM TB WHERE I > 1) X"),
                   MemoSpelled("SELECT A.I, C.B FROM TB A JOIN TB C ON A.I = C.I + 1",
                        "SELECT A.I, " + SqliteHex("C.B") + " FROM TB A JOIN TB C ON A.I = C.I + 1"),
                   MemoSpelled("SELECT I, B FROM TB UNION ALL SELECT I, B FROM TB WHERE I < 3",
                        "SELECT I, " + SqliteHex("B") + " FROM TB UNION ALL SELECT I, " + SqliteHex("B") + " FROM TB WHERE I < 3"),
                   MemoSpelled("SELECT TOP 2 I, B FROM TB ORDER BY I DESC",
                        "SELECT I, " + SqliteHex("B") + " FROM TB ORDER BY I DESC LIMIT 2"),
                   "CREATE TABLE TC (I INTEGER, B BLOB)", "INSERT INTO TC SELECT I + 10, B FROM TB",
                   "UPDATE TC SET B = (SELECT TB.B FROM TB WHERE TB.I = TC.I - 9)",
                   MemoSpelled("SELECT I, B FROM TC", "SELECT I, " + SqliteHex("B") + " FROM TC")},
                  true);
}

// ---- Refusals --------------------------------------------------------------------------------

struct BlobRefusal {
  const char* Sql;
  int32_t Code;
  const char* Named;  // what the message must name, in quotes
};

// No index holds a BLOB value (a memo's included): an order, a group, DISTINCT, a join or a
// set operation that compares rows over one is refused (20295), however the operators below
// renamed the column. A BLOB's bytes have no order and no text: as an operand of a comparison,
// a match, a text function, a conversion or arithmetic it is refused (30670).
const std::vector<BlobRefusal>& BlobRefusalCases() {
  static const std::vector<BlobRefusal> refusals = {
      {"SELECT I, M FROM T3 ORDER BY M", 20295, "M"},
      {"SELECT M AS X FROM T3 ORDER BY X", 20295, "M"},
      {"SELECT TOP 2 I FROM T3 ORDER BY M", 20295, "M"},
      {"SELECT DISTINCT M FROM T3", 20295, "M"},
      {"SELECT M, COUNT(*) FROM T3 GROUP BY M", 20295, "M"},
      {"SELECT N.M, MAX(N.I) FROM T3 N GROUP BY N.M", 20295, "M"},
      {"SELECT M, COUNT(*) FROM (SELECT M FROM T3) X GROUP BY M", 20295, "M"},
      {"SELECT A.I FROM T3 A JOIN T3 B ON A.M = B.M", 20295, "M"},
      {"SELECT A.I FROM T3 A, T3 B WHERE A.M = B.M", 20295, "M"},
      {"SELECT A.I FROM T3 A, T3 B WHERE A.I = B.I ORDER BY B.M", 20295, "M"},
      {"SELECT X.M FROM (SELECT M FROM T3) X ORDER BY X.M", 20295, "M"},
      {"SELECT M FROM T3 UNION SELECT M FROM T3", 20295, "M"},
      {"SELECT M FROM T3 INTERSECT SELECT S FROM T3", 20295, "M"},
      {"SELECT M FROM T3 EXCEPT SELECT M FROM T3 WHERE I = 1", 20295, "M"},
      {"SELECT I FROM TB ORDER BY B", 20295, "B"},
      {"SELECT DISTINCT B FROM TB", 20295, "B"},
      {"SELECT B, COUNT(*) FROM TB GROUP BY B", 20295, "B"},
      {"SELECT I FROM TB WHERE B = 'abc'", 30670, "B"},
      {"SELECT I FROM TB X WHERE X.B LIKE 'a%'", 30670, "X.B"},
      {"SELECT I FROM TB WHERE B LIKE '%c'", 30670, "LIKE"},
      {"SELECT I FROM TB WHERE B IN ('abc')", 30670, "B"},
      {"SELECT I FROM TB WHERE B IN (SELECT B FROM TB)", 30670, "B"},
      {"SELECT MAX(B) FROM TB", 30670, "MAX"},
      {"SELECT MIN(B) FROM TB GROUP BY I", 30670, "B"},
      {"SELECT B || 'x' FROM TB", 30670, "B"},
      {"SELECT UPPER(B) FROM TB", 30670, "UPPER"},
      {"SELECT LENGTH(B) FROM TB", 30670, "B"},
      {"SELECT CAST(B AS VARCHAR(3)) FROM TB", 30670, "CAST"},
      {"SELECT CASE B WHEN 'a' THEN 1 END FROM TB", 30670, "B"},
      {"SELECT I FROM TB A WHERE EXISTS (SELECT * FROM TB C WHERE C.B = A.B)", 30670, "C.B"},
  };
  return refusals;
}

class BlobRefusals : public testing::DifferentialStoreTest, public ::testing::WithParamInterface<Store> {};

TEST_P(BlobRefusals, NameTheColumn) {
  OpenStore(GetParam());
  ASSERT_NO_THROW(Ours("CREATE TABLE T3 (I INTEGER, M MEMO, S VARCHAR(8))"));
  ASSERT_NO_THROW(Ours("INSERT INTO T3 VALUES (1, 'a', 'p'), (2, 'b', 'q'), (3, NULL, NULL)"));
  ASSERT_NO_THROW(Ours("CREATE TABLE TB (I INTEGER, B BLOB)"));
  ASSERT_NO_THROW(Ours("INSERT INTO TB VALUES (1, MIMETOBIN('YWJj')), (2, NULL)"));
  for (const BlobRefusal& r : BlobRefusalCases()) {
    SCOPED_TRACE(r.Sql);
    try {
      Ours(r.Sql);
      ADD_FAILURE() << "not refused";
    } catch (const EORVException& e) {
      EXPECT_EQ(e.NativeError(), r.Code) << e.what();
      EXPECT_NE(std::string(e.what()).find(std::string("'") + r.Named + "'"), std::string::npos) << e.what();
    }
  }
  // The tables are as they were: a refused statement leaves nothing behind.
  EXPECT_EQ(Ours("SELECT COUNT(*) FROM T3").at(0).at(0), testing::Cell(int64_t{3}));
}

INSTANTIATE_TEST_SUITE_P(Stores, BlobColumns, testing::AllStores(), testing::StoreParamName);
INSTANTIATE_TEST_SUITE_P(Stores, BlobRefusals, testing::AllStores(), testing::StoreParamName);

}  // namespace
}  // namespace orv
