// An INSERT ... VALUES into a multi-user file whose values read the target through nested
// queries, while another process's transaction holds the table: the statement waits for the
// table before it computes a value, and computes every value over the table as it has it once
// the other transaction has committed, without the rows the statement inserts itself. What it
// writes is then what SQLite writes when the other transaction commits before it, and the file
// check passes. Each value was computed as its row went in: over the table as it was before the
// other transaction committed, and over the statement's own rows before it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "dbengine/sql/tests/sql_peer_support.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace insert_values_beside_commit_test {

// What the other process runs, by number: rows of T (I, K, A, B) change in B, or one goes and
// another comes.
const char* const kOtherStatements[] = {
    "START TRANSACTION",
    "UPDATE T SET B = B + 7 WHERE I IN (3, 5)",
    "INSERT INTO T VALUES (7, 7, 0, 0)",
    "DELETE FROM T WHERE I = 2",
    "COMMIT",
};
enum : int32_t { kStart, kChangeB, kInsert7, kDelete2, kCommit };
constexpr int32_t kRun = 2;

// Rows reading T through every form of nested query, two rows reading what the other adds,
// changes and deletes, and a row of its own.
const char* const kInserts[] = {
    "INSERT INTO T VALUES (10, (SELECT COUNT(*) FROM T), (SELECT SUM(B) FROM T), 0), "
    "(11, (SELECT MAX(K) FROM T), (SELECT COUNT(*) FROM T x WHERE x.I >= 10), (SELECT MAX(I) FROM T))",
    "INSERT INTO T (I, K, A, B) VALUES (12, CASE WHEN EXISTS (SELECT * FROM T WHERE I = 7) THEN 1 ELSE 0 END, "
    "CASE WHEN 2 IN (SELECT I FROM T) THEN 1 ELSE 0 END, 0), "
    "(13, (SELECT SUM(d.A) FROM (SELECT I AS A FROM T) d), (SELECT COUNT(*) FROM T WHERE B > 0), 0)",
    "INSERT INTO T VALUES ((SELECT MAX(I) FROM T) + 1, (SELECT COUNT(*) FROM T WHERE B > 0), 0, 0)",
};

class InsertValuesBesideCommit : public SqlPeerTest {
 protected:
  int Serve(Peer& Self) override { return ServeStatements(Self, kRun, kOtherStatements); }
  void OtherAndSqlite(int32_t Statement) { OtherAndSqliteRun(kRun, kOtherStatements, Statement); }
};

// T holds I = K = 1 .. 6, A = B = 0. The other transaction changes B of two rows, or inserts a
// row and deletes another, and holds the table; the statement waits, and the other transaction
// commits at its first pause. With and without an index on K, on its own and inside a
// transaction.
TEST_F(InsertValuesBesideCommit, ValuesReadTheCommittedTableWithoutTheStatementsRows) {
  OpenSqlite();
  MakeFile([](TORVDatabase&) { return true; });
  StartBesideOther(false);
  const std::string rows = "SELECT I, K, A, B FROM T";
  const std::vector<std::vector<int32_t>> changes = {{kChangeB}, {kInsert7, kDelete2}};
  for (const bool indexed : {false, true}) {
    RemakeTableIKAB(indexed);
    for (const char* sql : kInserts) {
      for (const std::vector<int32_t>& change : changes) {
        for (const bool in_transaction : {false, true}) {
          SCOPED_TRACE(std::string(sql) + " beside " + kOtherStatements[change[0]] + (indexed ? ", K indexed" : "") +
                       (in_transaction ? ", in a transaction" : ", on its own"));
          RefillInOneCommit("T", "INSERT INTO T VALUES (1, 1, 0, 0), (2, 2, 0, 0), (3, 3, 0, 0), (4, 4, 0, 0), "
                                 "(5, 5, 0, 0), (6, 6, 0, 0)");
          OtherAndSqlite(kStart);
          for (const int32_t s : change) OtherAndSqlite(s);
          if (in_transaction) EXPECT_EQ(OurRun("START TRANSACTION"), "0 rows");
          bool waited = false;
          const std::string inserted = RunPausedBy(sql, [&] { OtherAndSqlite(kCommit); }, waited);
          EXPECT_TRUE(waited) << "the statement waited for the other transaction";
          if (!waited) OtherAndSqlite(kCommit);
          if (in_transaction) EXPECT_EQ(OurRun("COMMIT"), "0 rows");
          EXPECT_EQ(inserted, SqliteRun(sql));
          EXPECT_EQ(FirstDifference(OurRun(rows), SqliteRun(rows)), "");
        }
      }
    }
  }
  FileCheckPasses();
}

}  // namespace insert_values_beside_commit_test
}  // namespace orv::testing
