// Data-changing statements of two processes on one database file, with the file's real
// byte-range locks. The other process is forked before this one starts its engine and acts
// only when asked over a pipe. Under the manual clock an UPDATE that finds the table locked
// gives up after its tries without taking time; inside a transaction the statement takes no
// table lock of its own. Under the real clock the processes really wait for each other.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dbengine/access/orv_local_engine_cursor.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/sql/orv_sql_dml.h"
#include "dbengine/sql/tests/sql_peer_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace sql_processes_test {

enum ProcessesPeerOp : int32_t {
  kQuit = 0,
  kOpen,     // opens the database and a cursor on T: 0
  kLockS,    // takes the shared table lock in one try: 1 when it got it
  kUnlockS,  // lets go of it: 1
  kHoldS,    // takes the shared lock, answers 1, holds it Arg ms of real time, answers 2, lets go
  kUpdates,  // runs Arg times "UPDATE T SET V = V + 1" under the real clock: the updates that went through
  kEdit,     // begins an edit of row ID = Arg, keeping its record lock: 0
  kCancel,   // cancels that edit: 0
  kRaceU,    // makes table U<Arg> unless it is there and puts the row ID = 2 into it: 1
  kTryUpdate,  // runs "UPDATE T SET V = V + 1" once under the manual clock: 0, or its native error
};

// "CREATE TABLE U<No> (ID INTEGER)", taking a table of the name that is already there, then the
// row ID = Id in it; under the real clock, so that each waits for the other's tables lock.
void MakeUAndPutRow(int32_t No, int32_t Id) {
  platform::ScopedClock real(platform::SystemClock());
  const std::string table = "U" + std::to_string(No);
  try {
    RunStatement("CREATE TABLE " + table + " (ID INTEGER)");
  } catch (const EORVException& e) {
    if (e.NativeError() != 30247) throw;
  }
  RunStatement("INSERT INTO " + table + " VALUES (" + std::to_string(Id) + ")");
}

int64_t SumOfV() {
  TORVQuery q;
  q.SetDatabaseName("Archive");
  q.SetSQL("SELECT SUM(V) FROM T");
  q.Open();
  const int64_t sum = q.Fields()[0]->AsLargeInt();
  q.Close();
  return sum;
}

class SqlProcesses : public SqlPeerTest {
 protected:
  int Serve(Peer& Self) override {
    if (Self.Receive() != kOpen || Self.Receive() < 0) return 0;
    engine.Startup();
    {
      auto d = OpenDatabase();
      TORVLocalCursor c;
      c.FSession = d->Handle();
      c.FTableName = "T";
      c.OpenTableByFieldDefs(nullptr, nullptr, nullptr);
      TORVSQLTargetTable editor;
      Self.Send(0);
      for (;;) {
        const int32_t op = Self.Receive();
        const int32_t arg = Self.Receive();
        if (op <= kQuit || arg < 0) break;
        switch (op) {
          case kLockS: Self.Send(c.LockTable(ltS, 1, 0, false) ? 1 : 0); break;
          case kUnlockS: Self.Send(c.UnlockTable(ltS, false) ? 1 : 0); break;
          case kHoldS: {
            const bool locked = c.LockTable(ltS, 1, 0, false);
            Self.Send(locked ? 1 : 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(arg));
            Self.Send(2);
            if (locked) c.UnlockTable(ltS, false);
            break;
          }
          case kUpdates: {
            platform::ScopedClock real(platform::SystemClock());
            int32_t done = 0;
            for (int32_t i = 0; i < arg; ++i) done += RunStatement("UPDATE T SET V = V + 1") == 3 ? 1 : 0;
            Self.Send(done);
            break;
          }
          case kEdit:
            BeginEditOfRow(d->Handle(), editor, arg);
            Self.Send(0);
            break;
          case kCancel:
            editor.Close();
            Self.Send(0);
            break;
          case kRaceU:
            MakeUAndPutRow(arg, 2);
            Self.Send(1);
            break;
          case kTryUpdate: {
            int32_t error = 0;
            try {
              RunStatement("UPDATE T SET V = V + 1");
            } catch (const EORVException& e) {
              error = e.NativeError();
            }
            Self.Send(error);
            break;
          }
          default: Self.Send(-1);
        }
      }
      c.CloseTable();
    }
    engine.Shutdown();
    return 0;
  }
};

TEST_F(SqlProcesses, UpdateGivesUpOnALockedTableAndATransactionTakesNoTableLock) {
  StartBoth(3);
  // The other process reads T under a shared lock: an UPDATE's ltRW is refused 1125 times,
  // 80 ms apart, and the statement ends with 20223, changing nothing.
  ASSERT_EQ(Ask(kLockS), 1);
  int32_t code = 0;
  const std::vector<uint32_t> pauses = PausesDuring([&] {
    try {
      RunStatement("UPDATE T SET V = V + 1");
    } catch (const EORVException& e) {
      code = e.NativeError();
    }
  });
  EXPECT_EQ(code, 20223);
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 80u), 1125);
  EXPECT_EQ(SumOfV(), 0);
  EXPECT_NE(DatabaseErrorOf([] { RunStatement("DELETE FROM T WHERE ID = 1"); }), "");
  code = 0;
  try {
    RunStatement("INSERT INTO T SELECT ID + 10, V FROM T");
  } catch (const EORVException& e) {
    code = e.NativeError();
  }
  EXPECT_EQ(code, 20224);

  // Inside a transaction the statement leaves isolation to it: no table lock of its own, so
  // the shared reader does not stop it, and nothing is waited for.
  EXPECT_TRUE(PausesDuring([&] {
                RunStatement("START TRANSACTION");
                EXPECT_EQ(RunStatement("UPDATE T SET V = V + 1 WHERE ID >= 2"), 2);
                EXPECT_EQ(RunStatement("DELETE FROM T WHERE ID = 1"), 1);
              }).empty());
  // The commit itself needs the reader gone.
  EXPECT_EQ(Ask(kUnlockS), 1);
  RunStatement("COMMIT");
  EXPECT_EQ(SumOfV(), 2);
  EXPECT_EQ(RunStatement("UPDATE T SET V = 0"), 2);
}

// A statement refused inside a transaction keeps the table lock it took for its rows' changes
// until the transaction ends, though it changed no row: the other process's UPDATE waits out
// its tries (1,125 pauses of 80 ms, about 90 s of the real clock) and ends with 20223. A
// transaction that only read the table keeps nothing from it.
TEST_F(SqlProcesses, AStatementRefusedInsideATransactionHoldsItsTableUntilTheTransactionEnds) {
  StartBoth(3);
  RunStatement("START TRANSACTION");
  EXPECT_EQ(SumOfV(), 0);
  EXPECT_EQ(Ask(kTryUpdate), 0) << "a read inside a transaction kept the table";
  int32_t code = 0;
  try {
    RunStatement("UPDATE T SET V = 99999999999");
  } catch (const EORVException& e) {
    code = e.NativeError();
  }
  EXPECT_EQ(code, 30680);
  EXPECT_EQ(Ask(kTryUpdate), 20223);
  RunStatement("ROLLBACK");
  EXPECT_EQ(SumOfV(), 3) << "the other process's first UPDATE stays, its refused one changed nothing";
  EXPECT_EQ(Ask(kTryUpdate), 0);
  EXPECT_EQ(SumOfV(), 6);
}

TEST_F(SqlProcesses, UpdatesOfBothProcessesWaitForEachOtherAndAllCount) {
  StartBoth(3);
  platform::ScopedClock real(platform::SystemClock());
  // A reader holds the table for 300 ms: the UPDATE waits for it and then goes through. The
  // reader says so just before it lets go, so that its word is there when the UPDATE returns
  // however late this process got to start the UPDATE on a busy machine.
  ASSERT_EQ(Ask(kHoldS, 300), 1);
  EXPECT_EQ(RunStatement("UPDATE T SET V = V + 1"), 3);
  EXPECT_TRUE(other->Ready(0)) << "the UPDATE went through while the reader held the table";
  EXPECT_EQ(other->Receive(), 2);

  // Both processes update every row at the same time; no update is lost.
  other->Send(kUpdates);
  other->Send(15);
  int32_t mine = 0;
  for (int i = 0; i < 15; ++i) mine += RunStatement("UPDATE T SET V = V + 1") == 3 ? 1 : 0;
  EXPECT_EQ(other->Receive(), 15);
  EXPECT_EQ(mine, 15);
  EXPECT_EQ(SumOfV(), 3 * 31);
}

TEST_F(SqlProcesses, UpdateRefusedARowIsTriedAgainAndLeavesNothingHalfDone) {
  StartBoth(3);
  // The other process edits row 2: every attempt of the UPDATE changes row 1, is refused row 2
  // and is cancelled whole; after the fifteenth the refusal passes on.
  ASSERT_EQ(Ask(kEdit, 2), 0);
  std::string error;
  const std::vector<uint32_t> pauses = PausesDuring([&] { error = DatabaseErrorOf([] { RunStatement("UPDATE T SET V = V + 1"); }); });
  EXPECT_NE(error.find("-12"), std::string::npos) << error;
  // 15 attempts, each waiting out the record lock's 15 tries, and 14 pauses between them.
  EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 100u), 15 * 15 + 14);
  ASSERT_EQ(Ask(kCancel), 0);
  EXPECT_EQ(SumOfV(), 0) << "no attempt left its changes behind";
  EXPECT_EQ(RunStatement("UPDATE T SET V = V + 1"), 3);
  EXPECT_EQ(SumOfV(), 3);
}

// Each process changes the rows the other changed just before: a statement's change is made
// on what the file holds, never on a page cached before the other process wrote it, so no
// change of either process is lost, the deleted row's neighbours included.
TEST_F(SqlProcesses, ChangesTakeTurnsWithTheOtherProcessAndNoneIsLost) {
  StartBoth(3);
  EXPECT_EQ(RunStatement("UPDATE T SET V = V + 1"), 3);             // 1 1 1
  Ask(kUpdates, 1);                                                  // 2 2 2
  EXPECT_EQ(RunStatement("DELETE FROM T WHERE ID = 1"), 1);         //   2 2
  Ask(kUpdates, 1);                                                  //   3 3
  EXPECT_EQ(RunStatement("UPDATE T SET V = V + 10 WHERE ID = 3"), 1);  //   3 13
  Ask(kUpdates, 1);                                                  //   4 14
  RunStatement("START TRANSACTION");
  EXPECT_EQ(RunStatement("UPDATE T SET V = V * 2 WHERE ID = 2"), 1);   //   8 14
  RunStatement("COMMIT");
  Ask(kUpdates, 1);                                                  //   9 15
  EXPECT_EQ(RunStatement("DELETE FROM T WHERE V = 15"), 1);         //   9
  EXPECT_EQ(SumOfV(), 9);
}

// Both processes make the same new table at the same moment and put a row into it: whichever
// made it, the table holds both rows (a creation over the other's table would drop its row).
TEST_F(SqlProcesses, TwoProcessesMakingOneTableAtOnceKeepBothRows) {
  StartBoth(1);
  constexpr int32_t kTables = 60;
  for (int32_t i = 0; i < kTables; ++i) {
    other->Send(kRaceU);
    other->Send(i);
    MakeUAndPutRow(i, 1);
    ASSERT_EQ(other->Receive(), 1);
    TORVQuery q;
    q.SetDatabaseName("Archive");
    q.SetSQL("SELECT COUNT(*) FROM U" + std::to_string(i));
    q.Open();
    EXPECT_EQ(q.Fields()[0]->AsInteger(), 2) << "table U" << i;
    q.Close();
  }
}

}  // namespace sql_processes_test
}  // namespace orv::testing
