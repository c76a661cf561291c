// An UPDATE or DELETE of a multi-user file finds its rows first and changes them after; another
// process's transaction that commits in between (while the statement waits for the table) may
// have deleted a row found and inserted another one, which takes the deleted row's place. The
// statement changes what it reads at a found row's place only when its WHERE still selects it:
// never a row the WHERE leaves out. Whatever it changes then is what SQLite changes when the
// other transaction commits before the statement, and the file check passes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/sql/tests/sql_peer_support.h"
#include "platform/base/clock.h"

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
};
enum : int32_t { kStart, kDelete5, kInsert500, kDelete3, kInsert3, kCommit };
constexpr int32_t kRun = 2;

// A clock whose pauses take no time; Hook runs at the first one.
struct HookClock : platform::ManualClock {
  void Sleep(uint32_t Ms) override {
    if (Ms > 0 && Hook) std::exchange(Hook, nullptr)();
    ManualClock::Sleep(Ms);
  }
  std::function<void()> Hook;
};

class ChangeBesideCommit : public SqlPeerTest {
 protected:
  int Serve(Peer& Self) override { return ServeStatements(Self, kRun, kOtherStatements); }
  void OtherAndSqlite(int32_t Statement) {
    EXPECT_GE(Ask(kRun, Statement), 0) << kOtherStatements[Statement];
    const std::string sql = kOtherStatements[Statement];
    SqliteExec(sql == "START TRANSACTION" ? "BEGIN" : sql);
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
    HookClock clock;
    bool waited = false;
    clock.Hook = [&] {
      waited = true;
      OtherAndSqlite(kCommit);
    };
    std::string changed;
    {
      platform::ScopedClock scoped(clock);
      changed = OurRun(c.Sql);
    }
    EXPECT_TRUE(waited) << "the statement waited for the other transaction";
    if (c.InTransaction) EXPECT_EQ(OurRun("COMMIT"), "0 rows");
    EXPECT_EQ(changed, SqliteRun(c.Sql));
    for (const char* sql : {"SELECT K, W FROM T", "SELECT K FROM T WHERE W > 0"})
      EXPECT_EQ(FirstDifference(OurRun(sql), SqliteRun(sql)), "") << sql;
  }
  FileCheckPasses();
}

}  // namespace change_beside_commit_test
}  // namespace orv::testing
