// An UPDATE or DELETE of a multi-user file finds its rows first and changes them after; another
// process's transaction that commits in between (while the statement waits for the table) may
// have deleted a row found and inserted another one, which takes the deleted row's place, or
// changed a row found. The statement changes what it reads at a found row's place only when its
// WHERE still selects it: never a row the WHERE leaves out. Which rows those are is settled
// before the statement changes any, so that a WHERE that reads the changed table through a
// correlated subquery never sees the statement's own changes. Whatever the statement changes
// then is what SQLite changes when the other transaction commits before the statement, and the
// file check passes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/tests/sql_peer_support.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace change_beside_commit_test {

// What the other process runs, by number.
const char* const kOtherStatements[] = {
    "START TRANSACTION",
    // The row K = 5 goes, and a row outside the range takes its place; K = 3 goes and comes back.
    "DELETE FROM T WHERE K = 5",
    "INSERT INTO T (K, W) VALUES (500, 0)",
    "DELETE FROM T WHERE K = 3",
    "INSERT INTO T (K, W) VALUES (3, 0)",
    "COMMIT",
    // Rows 3 and 5 of T (I, K, A, B) change in a column that a WHERE may leave unread.
    "UPDATE T SET B = B + 7 WHERE I IN (3, 5)",
    "UPDATE T SET A = A + 7 WHERE I IN (3, 5)",
};
enum : int32_t { kStart, kDelete5, kInsert500, kDelete3, kInsert3, kCommit, kChangeB, kChangeA };
constexpr int32_t kRun = 2;


class ChangeBesideCommit : public SqlPeerTest {
 protected:
  int Serve(Peer& Self) override { return ServeStatements(Self, kRun, kOtherStatements); }
  void OtherAndSqlite(int32_t Statement) { OtherAndSqliteRun(kRun, kOtherStatements, Statement); }
  // Runs Sql here; at its first pause (it waits for the other transaction) the other
  // transaction commits. Waited: whether it paused.
  std::string RunWhileOtherCommits(const std::string& Sql, bool& Waited) {
    return RunPausedBy(Sql, [&] { OtherAndSqlite(kCommit); }, Waited);
  }
};

TEST_F(ChangeBesideCommit, AStatementChangesNoRowItsWhereLeavesOut) {
  OpenSqlite();
  MakeFile([](TORVDatabase&) { return true; });
  StartBesideOther(false);
  struct Case {
    const char* Sql;
    bool InTransaction;
  };
  const Case cases[] = {{"UPDATE T SET W = W + 100 WHERE K BETWEEN 1 AND 10", false},
                        {"UPDATE T SET W = W + 100 WHERE K BETWEEN 1 AND 10", true},
                        {"DELETE FROM T WHERE K BETWEEN 1 AND 10", false},
                        {"DELETE FROM T WHERE K BETWEEN 1 AND 10", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Sql) + (c.InTransaction ? " in a transaction" : " on its own"));
    std::string fill = "INSERT INTO T (K, W) VALUES (1, 0)";
    for (int k = 2; k <= 20; ++k) fill += ", (" + std::to_string(k) + ", 0)";
    for (const std::string& sql : {std::string("DROP TABLE IF EXISTS T"), std::string("CREATE TABLE T (K INTEGER, W INTEGER)"), fill}) {
      EXPECT_EQ(OurRun(sql).rfind("error", 0), std::string::npos) << sql;
      SqliteExec(sql);
    }
    // The other transaction deletes and inserts, and holds the table's change lock.
    for (const int32_t s : {kStart, kDelete5, kInsert500, kDelete3, kInsert3}) OtherAndSqlite(s);
    if (c.InTransaction) EXPECT_EQ(OurRun("START TRANSACTION"), "0 rows");
    // The statement finds its rows, waits for the table and, at its first pause, the other
    // transaction commits.
    bool waited = false;
    const std::string changed = RunWhileOtherCommits(c.Sql, waited);
    EXPECT_TRUE(waited) << "the statement waited for the other transaction";
    if (c.InTransaction) EXPECT_EQ(OurRun("COMMIT"), "0 rows");
    EXPECT_EQ(changed, SqliteRun(c.Sql));
    for (const char* sql : {"SELECT K, W FROM T", "SELECT K FROM T WHERE W > 0"})
      EXPECT_EQ(FirstDifference(OurRun(sql), SqliteRun(sql)), "") << sql;
  }
  FileCheckPasses();
}

const char* const kRecheckRows =
    "INSERT INTO T VALUES (1, 1, 0, 0), (2, 2, 0, 0), (3, 3, 0, 0), (4, 4, 0, 0), (5, 5, 0, 0), (6, 6, 0, 0)";

// A DELETE or an UPDATE whose WHERE reads T again through a correlated subquery that the
// statement's own deletes, or its changes of K or A, would turn, had they counted; and whether
// the other transaction changes A beside it as well as B (never for a WHERE that reads A). The
// first and the fourth are the example as it was met.
struct RecheckShape {
  const char* Sql;
  bool BesideA;
};
const RecheckShape kRecheckShapes[] = {
    {"DELETE FROM T WHERE EXISTS (SELECT * FROM T B WHERE B.K = T.K - 1)", true},
    {"DELETE FROM T WHERE (SELECT COUNT(*) FROM T B WHERE B.K < T.K) = T.K - 1", false},
    {"DELETE FROM T WHERE (SELECT MIN(B.K) FROM T B WHERE B.K >= T.K - 1) < T.K", false},
    {"UPDATE T SET K = K + 100 WHERE EXISTS (SELECT * FROM T B WHERE B.K = T.K - 1)", true},
    {"UPDATE T SET K = K + 100 WHERE NOT EXISTS (SELECT * FROM T B WHERE B.K = T.K + 99)", false},
    {"UPDATE T SET K = K + 100 WHERE (SELECT COUNT(*) FROM T B WHERE B.K < T.K) = T.K - 1", false},
    {"UPDATE T SET K = K + 100 WHERE (SELECT MIN(B.K) FROM T B WHERE B.K >= T.K - 1) < T.K", false},
    {"UPDATE T SET A = A + 1 WHERE NOT EXISTS (SELECT * FROM T B WHERE B.K = T.K - 1 AND B.A > 0)", false},
    {"UPDATE T SET A = A + 1 WHERE (SELECT COUNT(*) FROM T B WHERE B.K < T.K AND B.A = 0) = T.K - 1", false},
};

// T (I, K, A, B) holds K = 1 .. 6 (I = K, A = B = 0). The other transaction changes rows 3 and 5
// in a column the WHERE does not read (B; A too beside the example) and holds the table's
// change lock; the statement finds its rows, waits, and the other transaction commits at its
// first pause. Rows 3 and 5 are no longer the records found, and the statement changes them as
// SQLite does when the other transaction commits before it (the WHERE selects them before and
// after that commit): its own changes of the rows before them never count. With and without an
// index on K, the statement on its own and inside a transaction. SQLite's UPDATE whose subquery
// reads a column it sets reads rows it has changed already: there the rows are selected first
// into a temporary table, and that UPDATE changes them.
TEST_F(ChangeBesideCommit, AStatementsOwnChangesNeverCountInItsWhereAtARowAnotherChanged) {
  OpenSqlite();
  MakeFile([](TORVDatabase&) { return true; });
  StartBesideOther(false);
  const std::string rows = "SELECT I, K, A, B FROM T";
  for (const bool indexed : {false, true}) {
    RemakeTableIKAB(indexed);
    for (const RecheckShape& shape : kRecheckShapes) {
      const std::string sql = shape.Sql;
      const bool update = sql.rfind("UPDATE T SET ", 0) == 0;
      const size_t where = sql.find(" WHERE ");
      for (const int32_t change : {kChangeB, kChangeA}) {
        if (change == kChangeA && !shape.BesideA) continue;
        for (const bool in_transaction : {false, true}) {
          SCOPED_TRACE(sql + " beside " + kOtherStatements[change] + (indexed ? ", K indexed" : "") +
                       (in_transaction ? ", in a transaction" : ", on its own"));
          RefillInOneCommit("T", kRecheckRows);  // the rows as they began
          for (const int32_t s : {static_cast<int32_t>(kStart), change}) OtherAndSqlite(s);
          if (in_transaction) EXPECT_EQ(OurRun("START TRANSACTION"), "0 rows");
          bool waited = false;
          const std::string changed = RunWhileOtherCommits(sql, waited);
          EXPECT_TRUE(waited) << "the statement waited for the other transaction";
          if (!waited) OtherAndSqlite(kCommit);
          if (in_transaction) EXPECT_EQ(OurRun("COMMIT"), "0 rows");
          std::string expected;
          if (update) {
            SqliteExec("CREATE TEMP TABLE SEL AS SELECT rowid AS R FROM T" + sql.substr(where));
            SqliteExec(sql.substr(0, where) + " WHERE rowid IN (SELECT R FROM SEL)");
            expected = std::to_string(sqlite3_changes(sqlite)) + " rows";
            SqliteExec("DROP TABLE SEL");
          } else {
            expected = SqliteRun(sql);
          }
          EXPECT_EQ(changed, expected);
          EXPECT_EQ(FirstDifference(OurRun(rows), SqliteRun(rows)), "");
          // The example as it was met: rows 2 to 6 go, or move their K.
          if (&shape == &kRecheckShapes[0]) {
            EXPECT_EQ(changed, "5 rows");
            EXPECT_EQ(OurRun(rows), "1|1|0|0\n");
          }
          if (&shape == &kRecheckShapes[3]) EXPECT_EQ(changed, "5 rows");
        }
      }
    }
  }
  FileCheckPasses();
}

}  // namespace change_beside_commit_test
}  // namespace orv::testing
