// An UPDATE of a multi-user file whose SET reads the changed table through a nested query
// computes every value over the table as it has it, after another process's transaction that
// committed while the statement waited, and without the statement's own changes: the values of
// a row that other transaction changed (re-checked against the WHERE) and of the rows it left
// alike. What the statement writes is then what SQLite writes when the other transaction commits
// before it and SQLite computes the values first (into a temporary table of rowids and values),
// and the file check passes. Each value was computed as its row changed, over the rows changed
// before it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_peer_support.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace update_values_beside_commit_test {

// What the other process runs, by number: rows 3 and 5 of T (I, K, A, B) change in B or in A.
const char* const kOtherStatements[] = {
    "START TRANSACTION",
    "UPDATE T SET B = B + 7 WHERE I IN (3, 5)",
    "UPDATE T SET A = A + 7 WHERE I IN (3, 5)",
    "COMMIT",
};
enum : int32_t { kStart, kChangeB, kChangeA, kCommit };
constexpr int32_t kRun = 2;

// UPDATE T SET Column = Value [WHERE Where]; the WHERE never reads B or A, which the other
// transaction changes (a row it leaves is not read again, and keeps the WHERE's answer of when
// it was found).
struct Shape {
  const char* Column;
  const char* Value;
  const char* Where;
};
const Shape kShapes[] = {
    {"A", "(SELECT SUM(B.A) + SUM(B.B) FROM T B WHERE B.K < T.K) + 1", ""},
    {"K", "(SELECT COUNT(*) FROM T B WHERE B.K > T.K AND B.B + B.A < 5) + T.K * 10",
     "EXISTS (SELECT * FROM T B WHERE B.K = T.K - 1)"},
    {"B", "CASE WHEN T.K = 1 THEN 100 ELSE (SELECT MAX(B.B) + MAX(B.A) FROM T B) END", "T.K <> 4"},
};

class UpdateValuesBesideCommit : public SqlPeerTest {
 protected:
  int Serve(Peer& Self) override { return ServeStatements(Self, kRun, kOtherStatements); }
  void OtherAndSqlite(int32_t Statement) { OtherAndSqliteRun(kRun, kOtherStatements, Statement); }
};

// T holds K = 1 .. 6 (I = K, A = B = 0). The other transaction changes rows 3 and 5 and holds the
// table's change lock; the statement finds its rows, waits, and the other transaction commits at
// its first pause. With and without an index on K, on its own and inside a transaction.
TEST_F(UpdateValuesBesideCommit, ValuesReadTheCommittedTableWithoutTheStatementsChanges) {
  OpenSqlite();
  MakeFile([](TORVDatabase&) { return true; });
  StartBesideOther(false);
  const std::string rows = "SELECT I, K, A, B FROM T";
  for (const bool indexed : {false, true}) {
    RemakeTableIKAB(indexed);
    for (const Shape& shape : kShapes) {
      const std::string where = *shape.Where ? std::string(" WHERE ") + shape.Where : std::string();
      const std::string sql = std::string("UPDATE T SET ") + shape.Column + " = " + shape.Value + where;
      for (const int32_t change : {kChangeB, kChangeA}) {
        for (const bool in_transaction : {false, true}) {
          SCOPED_TRACE(sql + " beside " + kOtherStatements[change] + (indexed ? ", K indexed" : "") +
                       (in_transaction ? ", in a transaction" : ", on its own"));
          RefillInOneCommit("T", "INSERT INTO T VALUES (1, 1, 0, 0), (2, 2, 0, 0), (3, 3, 0, 0), (4, 4, 0, 0), "
                                 "(5, 5, 0, 0), (6, 6, 0, 0)");
          for (const int32_t s : {static_cast<int32_t>(kStart), change}) OtherAndSqlite(s);
          if (in_transaction) EXPECT_EQ(OurRun("START TRANSACTION"), "0 rows");
          bool waited = false;
          const std::string changed = RunPausedBy(sql, [&] { OtherAndSqlite(kCommit); }, waited);
          EXPECT_TRUE(waited) << "the statement waited for the other transaction";
          if (!waited) OtherAndSqlite(kCommit);
          if (in_transaction) EXPECT_EQ(OurRun("COMMIT"), "0 rows");
          SqliteExec(std::string("CREATE TEMP TABLE SEL AS SELECT rowid AS R, ") + shape.Value + " AS V FROM T" + where);
          SqliteExec(std::string("UPDATE T SET ") + shape.Column +
                     " = (SELECT V FROM SEL WHERE R = T.rowid) WHERE rowid IN (SELECT R FROM SEL)");
          EXPECT_EQ(changed, std::to_string(sqlite3_changes(sqlite)) + " rows");
          SqliteExec("DROP TABLE SEL");
          EXPECT_EQ(FirstDifference(OurRun(rows), SqliteRun(rows)), "");
        }
      }
    }
  }
  FileCheckPasses();
}

}  // namespace update_values_beside_commit_test
}  // namespace orv::testing
