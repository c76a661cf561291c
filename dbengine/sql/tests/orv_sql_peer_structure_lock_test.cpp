// Structure changes of a table that another connection uses, on a multi-user database file. The
// other connection is a process of its own or another session of this process (a handle and a
// page cache of its own).
//
// An index goes only while no other connection uses its table: a DROP INDEX (or the table
// component's DeleteIndex and DeleteAllIndexes) beside another connection's open transaction
// that changed the table is refused with 20228 and changes nothing, however that transaction
// ends afterwards (COMMIT, ROLLBACK, after a statement that failed), and goes through once it
// ended. A restructure (ALTER TABLE ADD, DROP, MODIFY; the table component's RestructureTable)
// holds the table from its first row copied to the moment the new table takes its name: another
// connection that reads it, changes it or runs a transaction on it meanwhile gets a clear error
// or waits, never a part of the rows or none, and what it commits is never lost. The tables
// answer what SQLite answers for the same statements, and the file check finds the file sound.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_session.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/sql/tests/sql_peer_support.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/clock.h"
#include "platform/files/fault_file.h"
#include "platform/ui/scripted_ui.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace peer_structure_lock_test {

// "INSERT INTO <Table> VALUES (1, ...), ..., (Rows, ...)" with the values Row gives.
std::string InsertRows(const std::string& Table, int Rows, const std::function<std::string(int)>& Row) {
  std::string sql = "INSERT INTO " + Table + " VALUES ";
  for (int k = 1; k <= Rows; ++k) sql += (k > 1 ? ", (" : "(") + Row(k) + ")";
  return sql;
}

// Everything the other connection runs, by number (the forked process gets the same list).
enum Statement : int32_t {
  kDropIA,
  kCreateB,
  kStart,
  kFillB,
  kCommit,
  kRollback,
  kIndexB,
  kCountBAbove100,
  kCountAThroughIA,
  kCountA,
  kSumW,
  kUpdateSome,
  kDeleteOne,
  kCountB,
  kUpdateBefore,
  kUpdateAfter,
  kCountXNull,
  kRaiseAllW,
  kCountC,
  kCreateIndexW,
  kAlterAdd,
  kRenameColumn,
  kRenameTable,
  kTruncate,
  kDropA,
  kStatementCount
};

const std::vector<std::string>& OtherStatements() {
  static const std::vector<std::string> statements = [] {
    std::vector<std::string> s(kStatementCount);
    s[kDropIA] = "DROP INDEX A.IA";
    s[kCreateB] = "CREATE TABLE B (K INTEGER, W INTEGER)";
    s[kStart] = "START TRANSACTION";
    s[kFillB] = InsertRows("B", 400, [](int k) { return std::to_string(k) + ", " + std::to_string(k % 250); });
    s[kCommit] = "COMMIT";
    s[kRollback] = "ROLLBACK";
    s[kIndexB] = "CREATE INDEX IBB ON B (W)";
    s[kCountBAbove100] = "SELECT COUNT(*) FROM B WHERE W > 100";
    s[kCountAThroughIA] = "SELECT COUNT(*) FROM A WHERE W > 1000";
    s[kCountA] = "SELECT COUNT(*) FROM A";
    s[kSumW] = "SELECT SUM(W) FROM A";
    s[kUpdateSome] = "UPDATE A SET W = W + 1000 WHERE K <= 50";
    s[kDeleteOne] = "DELETE FROM A WHERE K = 3";
    s[kCountB] = "SELECT COUNT(*) FROM B";
    s[kUpdateBefore] = "UPDATE A SET W = W + 7 WHERE K <= 20";
    s[kUpdateAfter] = "UPDATE A SET G = 99 WHERE K BETWEEN 100 AND 109";
    s[kCountXNull] = "SELECT COUNT(*) FROM A WHERE X IS NULL";
    s[kRaiseAllW] = "UPDATE A SET W = W + 1";
    s[kCountC] = "SELECT COUNT(*) FROM C";
    s[kCreateIndexW] = "CREATE INDEX IW ON A (W)";
    s[kAlterAdd] = "ALTER TABLE A ADD (X INTEGER)";
    s[kRenameColumn] = "ALTER TABLE A RENAME COLUMN S TO T";
    s[kRenameTable] = "RENAME TABLE A TO Z";
    s[kTruncate] = "TRUNCATE TABLE A";
    s[kDropA] = "DROP TABLE A";
    return s;
  }();
  return statements;
}

// The table component's DeleteIndex("IA") (Which 0) or DeleteAllIndexes (1) on table A: 0, or
// the engine's code negated.
int32_t DropIndexesOn(const std::string& Session, const std::string& Database, int32_t Which) {
  try {
    TORVTable t;
    if (!Session.empty()) t.SetSessionName(Session);
    t.SetDatabaseName(Database);
    t.SetTableName("A");
    if (Which == 0) {
      t.DeleteIndex("IA");
    } else {
      t.DeleteAllIndexes();
    }
    return 0;
  } catch (const EORVException& e) {
    return -e.NativeError();
  } catch (...) {
    return -1;
  }
}

// A clock that sleeps for real, ten times as long as asked (a wait of the other process, about
// 40 s so, outlasts what this one still has to do on a slow disk), and runs Hook at its first
// pause.
struct RealPauseClock : platform::ManualClock {
  void Sleep(uint32_t Ms) override {
    if (Ms > 0 && Hook) std::exchange(Hook, nullptr)();
    std::this_thread::sleep_for(std::chrono::milliseconds(10 * Ms));
    ManualClock::Sleep(Ms);
  }
  std::function<void()> Hook;
};

enum class Other { Process, Session };

// What the forked other connection is asked to do.
enum Op : int32_t { kRun = 2, kDropIndexes, kRunWaiting };

class PeerStructureLock : public SqlPeerTest, public ::testing::WithParamInterface<Other> {
 protected:
  int Serve(Peer& Self) override {
    return ServeOperations(Self, [&](int32_t op, int32_t arg) {
      if (op == kDropIndexes) {
        Self.Send(DropIndexesOn("", "Archive", arg));
        return true;
      }
      if ((op != kRun && op != kRunWaiting) || arg < 0 || arg >= kStatementCount) return false;
      const std::string& sql = OtherStatements()[static_cast<size_t>(arg)];
      if (op == kRun) {
        Self.Send(RunOn("", "Archive", sql));
        return true;
      }
      // Answers 1 once the statement pauses in a wait (0 when it never does), then its result.
      RealPauseClock real;
      bool paused = false;
      real.Hook = [&] {
        paused = true;
        Self.Send(1);
      };
      int32_t result = 0;
      {
        platform::ScopedClock scoped(real);
        result = RunOn("", "Archive", sql);
      }
      if (!paused) Self.Send(0);
      Self.Send(result);
      return true;
    });
  }

  void SetUp() override {
    OpenSqlite();
    MakeFile([](TORVDatabase&) { return true; });
    StartBesideOther(GetParam() == Other::Session);
  }

  // The other connection runs statement S.
  int32_t OtherRuns(Statement S) {
    if (GetParam() == Other::Process) return Ask(kRun, S);
    return RunOn(OtherSessionConnection::kSession, OtherSessionConnection::kDatabase,
                 OtherStatements()[static_cast<size_t>(S)]);
  }
  int32_t OtherDropsIndexes(int32_t Which) {
    if (GetParam() == Other::Process) return Ask(kDropIndexes, Which);
    return DropIndexesOn(OtherSessionConnection::kSession, OtherSessionConnection::kDatabase, Which);
  }
  // The other connection runs S and SQLite does too; S must succeed.
  void OtherAndSqliteRun(Statement S) {
    const std::string& sql = OtherStatements()[static_cast<size_t>(S)];
    EXPECT_GE(OtherRuns(S), 0) << sql;
    SqliteExec(S == kStart ? "BEGIN" : sql);
  }

  static bool Failed(const std::string& Outcome) { return Outcome.rfind("error", 0) == 0; }
  // This connection and SQLite run Sql; it must succeed here.
  void BothRun(const std::string& Sql) {
    EXPECT_FALSE(Failed(OurRun(Sql))) << Sql << ": " << OurRun("SELECT COUNT(*) FROM A");
    SqliteExec(Sql);
  }
  // Sql in a transaction of its own, here and in SQLite.
  void InOneTransaction(const std::string& Sql) {
    EXPECT_FALSE(Failed(OurRun("START TRANSACTION")));
    SqliteExec("BEGIN");
    BothRun(Sql);
    BothRun("COMMIT");
  }
  void Check(const std::vector<std::string>& Statements) {
    for (const std::string& sql : Statements) EXPECT_EQ(FirstDifference(OurRun(sql), SqliteRun(sql)), "") << sql;
  }
  // The other connection's first value of a SELECT against SQLite's.
  void OtherChecks(Statement S) {
    const std::string& sql = OtherStatements()[static_cast<size_t>(S)];
    EXPECT_EQ(std::to_string(OtherRuns(S)) + "\n", SqliteRun(sql)) << "the other connection: " << sql;
  }
  std::vector<std::string> Tables() {
    std::vector<std::string> tables;
    db->GetTablesList(tables);
    return tables;
  }
};

// ---- An index dropped beside another connection's transaction ----------------------------------

// This connection's change of A in its transaction: the first one, before the other connection
// tries to drop IA, and the second one after.
struct Change {
  const char* Name;
  const char* First;
  const char* Second;
};
const Change kChanges[] = {
    {"Update", "UPDATE A SET W = W + 100 WHERE K BETWEEN 5 AND 300", "UPDATE A SET W = W - 50 WHERE K BETWEEN 5 AND 300"},
    {"Insert", "INSERT INTO A VALUES (401, 4010, 's401'), (402, 4020, 's402')",
     "INSERT INTO A VALUES (403, 4030, 's403')"},
    {"Delete", "DELETE FROM A WHERE K BETWEEN 5 AND 30", "DELETE FROM A WHERE W > 3900"},
};
// How the transaction ends.
enum class End { Commit, Rollback, FailedStatementThenCommit };
const End kEnds[] = {End::Commit, End::Rollback, End::FailedStatementThenCommit};
const char* EndName(End E) {
  return E == End::Commit ? "COMMIT" : E == End::Rollback ? "ROLLBACK" : "a failed statement, then COMMIT";
}

class DropIndexBesideTransaction : public PeerStructureLock {
 protected:
  // A anew (400 rows, index IA on W, index IS on S), B gone, here and in SQLite.
  void MakeA() {
    for (const char* sql : {"DROP TABLE IF EXISTS A", "DROP TABLE IF EXISTS B",
                            "CREATE TABLE A (K INTEGER NOT NULL, W INTEGER, S VARCHAR(10))"})
      BothRun(sql);
    InOneTransaction(InsertRows("A", 400, [](int k) {
      return std::to_string(k) + ", " + std::to_string(10 * k) + ", 's" + std::to_string(k) + "'";
    }));
    ASSERT_FALSE(Failed(OurRun("CREATE INDEX IA ON A (W)")));
    ASSERT_FALSE(Failed(OurRun("CREATE INDEX IS ON A (S)")));
  }
  // This connection's transaction changed A: the end of it, here and in SQLite.
  void EndTransaction(End E) {
    if (E == End::FailedStatementThenCommit) {
      EXPECT_TRUE(Failed(OurRun("UPDATE A SET K = NULL WHERE K = 1")));
    }
    const char* last = E == End::Rollback ? "ROLLBACK" : "COMMIT";
    EXPECT_FALSE(Failed(OurRun(last))) << last;
    SqliteExec(last);
  }
  void CheckTables() {
    Check({"SELECT K, W, S FROM A", "SELECT COUNT(*) FROM A WHERE W > 1000", "SELECT K FROM A WHERE S = 's7'",
           "SELECT K, W FROM B", "SELECT COUNT(*) FROM B WHERE W > 100"});
    OtherChecks(kCountBAbove100);
    OtherChecks(kCountAThroughIA);
  }
};

// The other connection's DROP INDEX of A's index, while this connection's transaction holds a
// change of A, is refused with 20228 and leaves the index; the other connection then makes a
// table of its own with an index (on pages a dropped index would have freed). However this
// connection's transaction ends, every table answers as SQLite does, and the DROP goes through
// afterwards.
TEST_P(DropIndexBesideTransaction, IsRefusedUntilTheTransactionEnded) {
  for (const Change& change : kChanges) {
    for (const End end : kEnds) {
      SCOPED_TRACE(std::string(change.Name) + ", the transaction ends with " + EndName(end));
      MakeA();
      EXPECT_FALSE(Failed(OurRun("START TRANSACTION")));
      SqliteExec("BEGIN");
      BothRun(change.First);
      EXPECT_EQ(OtherRuns(kDropIA), -20228);
      for (const Statement s : {kCreateB, kStart, kFillB, kCommit, kIndexB})
        EXPECT_GE(OtherRuns(s), 0) << OtherStatements()[s];
      BothRun(change.Second);
      EndTransaction(end);
      // SQLite, one connection, takes the other connection's table once the transaction ended.
      for (const Statement s : {kCreateB, kFillB}) SqliteExec(OtherStatements()[s]);
      CheckTables();
      EXPECT_EQ(OtherRuns(kDropIA), 0);
      CheckTables();
    }
  }
  FileCheckPasses();
}

// The table component's DeleteIndex and DeleteAllIndexes wait for the table as AddIndex does:
// refused with 20228 beside the open transaction, done after it.
TEST_P(DropIndexBesideTransaction, TheTableComponentsDeleteIndexAndDeleteAllIndexesToo) {
  for (const End end : kEnds) {
    SCOPED_TRACE(std::string("the transaction ends with ") + EndName(end));
    MakeA();
    EXPECT_FALSE(Failed(OurRun("START TRANSACTION")));
    SqliteExec("BEGIN");
    BothRun(kChanges[0].First);
    EXPECT_EQ(OtherDropsIndexes(0), -20228);
    EXPECT_EQ(OtherDropsIndexes(1), -20228);
    BothRun(kChanges[0].Second);
    EndTransaction(end);
    Check({"SELECT K, W, S FROM A", "SELECT COUNT(*) FROM A WHERE W > 1000", "SELECT K FROM A WHERE S = 's7'"});
    EXPECT_EQ(OtherDropsIndexes(0), 0);
    Check({"SELECT COUNT(*) FROM A WHERE W > 1000", "SELECT K FROM A WHERE S = 's7'"});
    EXPECT_EQ(OtherDropsIndexes(1), 0);
    Check({"SELECT K, W, S FROM A", "SELECT K FROM A WHERE S = 's7'"});
  }
  FileCheckPasses();
}

// Every other change of A's structure is refused beside the open transaction as well, with the
// code of a table another connection holds (the SQL statements wrap it), and changes nothing.
TEST_P(DropIndexBesideTransaction, EveryOtherStructureChangeIsRefusedToo) {
  struct Refused {
    Statement S;
    int32_t Cause;
  };
  const Refused refused[] = {{kCreateIndexW, 20228}, {kAlterAdd, 20208},    {kRenameColumn, 20208},
                             {kRenameTable, 20208},  {kTruncate, 20208},    {kDropA, 20208}};
  for (const End end : kEnds) {
    SCOPED_TRACE(std::string("the transaction ends with ") + EndName(end));
    MakeA();
    EXPECT_FALSE(Failed(OurRun("START TRANSACTION")));
    SqliteExec("BEGIN");
    BothRun(kChanges[2].First);
    for (const Refused& r : refused) EXPECT_EQ(OtherRuns(r.S), -r.Cause) << OtherStatements()[r.S];
    BothRun(kChanges[2].Second);
    EndTransaction(end);
    Check({"SELECT K, W, S FROM A", "SELECT COUNT(*) FROM A WHERE W > 1000", "SELECT K FROM A WHERE S = 's7'"});
    std::vector<std::string> tables = Tables();
    EXPECT_EQ(tables, std::vector<std::string>{"A"});
  }
  FileCheckPasses();
}

INSTANTIATE_TEST_SUITE_P(Connections, DropIndexBesideTransaction, ::testing::Values(Other::Process, Other::Session),
                         [](const ::testing::TestParamInfo<Other>& Info) {
                           return Info.param == Other::Process ? "OtherProcess" : "OtherSession";
                         });

// ---- A restructure beside another connection ---------------------------------------------------

// The restructures, through SQL and through the table component.
enum class Kind { SqlAdd, SqlDrop, SqlModify, TableAdd, TableDrop, TableModify };
const Kind kKinds[] = {Kind::SqlAdd, Kind::SqlDrop, Kind::SqlModify, Kind::TableAdd, Kind::TableDrop, Kind::TableModify};
const char* KindName(Kind K) {
  switch (K) {
    case Kind::SqlAdd: return "ALTER TABLE ADD";
    case Kind::SqlDrop: return "ALTER TABLE DROP";
    case Kind::SqlModify: return "ALTER TABLE MODIFY";
    case Kind::TableAdd: return "RestructureTable adding a column";
    case Kind::TableDrop: return "RestructureTable dropping a column";
    default: return "RestructureTable widening a column";
  }
}
bool Adds(Kind K) { return K == Kind::SqlAdd || K == Kind::TableAdd; }
bool Drops(Kind K) { return K == Kind::SqlDrop || K == Kind::TableDrop; }
bool BySql(Kind K) { return K == Kind::SqlAdd || K == Kind::SqlDrop || K == Kind::SqlModify; }

constexpr int kRowsOfA = 300;

class RestructureBesideOther : public PeerStructureLock {
 protected:
  // A anew (K, G = K mod 7, W = K mod 13, S, and X = 2 K where a column is to be dropped; an
  // index on S) and B (10 rows), here and in SQLite.
  void MakeTables(Kind K) {
    for (const char* sql : {"DROP TABLE IF EXISTS A", "DROP TABLE IF EXISTS B"}) BothRun(sql);
    BothRun(std::string("CREATE TABLE A (K INTEGER NOT NULL, G INTEGER, W INTEGER, S VARCHAR(40)") +
            (Drops(K) ? ", X INTEGER)" : ")"));
    InOneTransaction(InsertRows("A", kRowsOfA, [K](int k) {
      return std::to_string(k) + ", " + std::to_string(k % 7) + ", " + std::to_string(k % 13) + ", 's" +
             std::to_string(k) + "'" + (Drops(K) ? ", " + std::to_string(2 * k) : "");
    }));
    ASSERT_FALSE(Failed(OurRun("CREATE INDEX IS ON A (S)")));
    BothRun("CREATE TABLE B (K INTEGER)");
    BothRun(InsertRows("B", 10, [](int k) { return std::to_string(k); }));
  }

  // This connection restructures A; Inside runs once, from the copy, when it has copied At
  // percent of the rows.
  void Restructure(Kind K, const std::function<void()>& Inside, int At = 40) {
    bool ran = false;
    auto hook = [&](int Percent) {
      if (ran || Percent < At) return;
      ran = true;
      Inside();
    };
    if (BySql(K)) {
      HookedUi hooked;
      hooked.Hook = hook;
      platform::ui::ScopedServices services(hooked);
      // The default progress display is what an ALTER TABLE's copy reports to.
      db->SetSilentMode(false);
      const char* sql = K == Kind::SqlAdd    ? "ALTER TABLE A ADD (X INTEGER)"
                        : K == Kind::SqlDrop ? "ALTER TABLE A DROP (X)"
                                             : "ALTER TABLE A MODIFY (S VARCHAR(60))";
      const std::string outcome = OurRun(sql);
      db->SetSilentMode(true);
      EXPECT_FALSE(Failed(outcome)) << sql << ": " << outcome;
    } else {
      TORVTable t;
      t.SetDatabaseName("Archive");
      t.SetTableName("A");
      t.Open();
      t.Close();
      TORVAdvFieldDefs& r = t.RestructureFieldDefs();
      if (Adds(K)) {
        r.Add("X", aftInteger, 0, false);
      } else if (Drops(K)) {
        r.DeleteFieldDef("X");
      } else {
        r.Find("S")->Size = 60;
      }
      t.OnRestructureProgress = [&](platform::data::TDataSet&, int Percent, bool&) { hook(Percent); };
      std::string log;
      EXPECT_TRUE(t.RestructureTable(log)) << log;
    }
    EXPECT_TRUE(ran) << "the copy reported its progress";
    if (Adds(K)) SqliteExec("ALTER TABLE A ADD COLUMN X INTEGER");
    if (Drops(K)) SqliteExec("ALTER TABLE A DROP COLUMN X");
  }

  // What both connections find in A afterwards, against SQLite.
  void CheckAfter(Kind K) {
    Check({"SELECT K, G, W, S FROM A", "SELECT COUNT(*), SUM(W) FROM A WHERE G = 3",
           "SELECT K FROM A WHERE S >= 's150' AND S < 's160'", "SELECT COUNT(*) FROM B"});
    OtherChecks(kCountA);
    OtherChecks(kSumW);
    if (Adds(K)) {
      Check({"SELECT COUNT(*) FROM A WHERE X IS NULL"});
      OtherChecks(kCountXNull);
    }
    if (Drops(K)) {
      EXPECT_TRUE(Failed(OurRun("SELECT X FROM A")));
      EXPECT_LT(OtherRuns(kCountXNull), 0);
    }
    if (K == Kind::SqlModify || K == Kind::TableModify) {
      // The column takes 50 characters now.
      BothRun("INSERT INTO A VALUES (900, 1, 1, '" + std::string(50, 'm') + "')");
      Check({"SELECT K, S FROM A WHERE K = 900"});
    }
    // Nothing of the restructure is left under other names.
    std::vector<std::string> tables = Tables();
    std::sort(tables.begin(), tables.end());
    EXPECT_EQ(tables, (std::vector<std::string>{"A", "B"}));
  }
};

// From inside the copy the other connection reads A, changes A and runs a transaction on A: each
// ends in the clear error of a table held by another connection (the waits of this test take no
// time), a read of another table goes on; nothing of A changed. Afterwards every row is there
// with the change the other connection committed before the restructure and the one it commits
// after, as SQLite has them.
TEST_P(RestructureBesideOther, AnotherConnectionGetsAClearErrorAndLosesNothing) {
  for (const Kind kind : kKinds) {
    SCOPED_TRACE(KindName(kind));
    MakeTables(kind);
    OtherAndSqliteRun(kUpdateBefore);
    Restructure(kind, [&] {
      EXPECT_EQ(OtherRuns(kCountA), -20209);
      EXPECT_EQ(OtherRuns(kSumW), -20209);
      EXPECT_EQ(OtherRuns(kUpdateSome), -20209);
      EXPECT_EQ(OtherRuns(kStart), 0);
      EXPECT_EQ(OtherRuns(kDeleteOne), -20209);
      EXPECT_EQ(OtherRuns(kRollback), 0);
      EXPECT_EQ(OtherRuns(kCountB), 10);
    });
    CheckAfter(kind);
    OtherAndSqliteRun(kUpdateAfter);
    CheckAfter(kind);
  }
  FileCheckPasses();
}

INSTANTIATE_TEST_SUITE_P(Connections, RestructureBesideOther, ::testing::Values(Other::Process, Other::Session),
                         [](const ::testing::TestParamInfo<Other>& Info) {
                           return Info.param == Other::Process ? "OtherProcess" : "OtherSession";
                         });

// Another process whose statements on A start inside the copy and wait for the table (in real
// time): a read answers every row of the restructured table, and an UPDATE changes the rows of
// the new table, where it stays, in a statement of its own and in a transaction it commits.
class RestructureBesideWaitingProcess : public RestructureBesideOther {};

TEST_P(RestructureBesideWaitingProcess, WaitsAndFindsTheWholeNewTable) {
  for (const Kind kind : {Kind::SqlAdd, Kind::TableModify}) {
    for (const bool update : {false, true}) {
      SCOPED_TRACE(std::string(KindName(kind)) + (update ? ", an UPDATE in a transaction waits" : ", a read waits"));
      MakeTables(kind);
      if (update) EXPECT_EQ(Ask(kRun, kStart), 0);
      // This process waits in real time too, for the other process's short holds of the tables.
      platform::ScopedClock real(platform::SystemClock());
      Restructure(kind, [&] {
        other->Send(kRunWaiting);
        other->Send(update ? kUpdateSome : kCountA);
        EXPECT_EQ(other->Receive(), 1) << "the other process waited for the table";
      }, 80);
      const int32_t result = other->Receive();
      if (update) {
        EXPECT_EQ(result, 50);
        EXPECT_EQ(Ask(kRun, kCommit), 0);
        SqliteExec(OtherStatements()[kUpdateSome]);
      } else {
        EXPECT_EQ(result, kRowsOfA);
      }
      CheckAfter(kind);
    }
  }
  FileCheckPasses();
}

INSTANTIATE_TEST_SUITE_P(Connections, RestructureBesideWaitingProcess, ::testing::Values(Other::Process),
                         [](const ::testing::TestParamInfo<Other>&) { return "OtherProcess"; });

// ---- A table dropped beside a connection that keeps it loaded ----------------------------------

// The other process has A loaded from an earlier statement and takes it up again without the
// table list. Its UPDATE of A starts while this process commits the DROP TABLE of A (from the
// commit's first sync on): it waits for A until the drop is committed, and then ends in the error
// of a table that is not there; it does not change the dropped table's rows and report them
// changed. The pages A freed go to a new table, which both connections read whole, and the file
// check finds the file sound. (Another session of this process cannot run a statement while this
// one is inside its commit: a session is used by one thread at a time.)
class DropTableBesideKeptTable : public PeerStructureLock {};

TEST_P(DropTableBesideKeptTable, AnUpdateThatStartsDuringTheDropsCommitFindsNoTable) {
  auto plan = std::make_shared<platform::FaultPlan>();
  db.reset();
  db = OpenDatabase(true, platform::FaultInjectingFactory(plan));
  for (const std::string& sql :
       {std::string("CREATE TABLE A (K INTEGER, W INTEGER)"),
        InsertRows("A", 100, [](int k) { return std::to_string(k) + ", " + std::to_string(k); })})
    ASSERT_FALSE(Failed(OurRun(sql))) << sql;
  ASSERT_EQ(OtherRuns(kCountA), 100);

  int32_t paused = -1;
  plan->hook_sync = plan->syncs + 1;
  plan->hook = [&] {
    other->Send(kRunWaiting);
    other->Send(kRaiseAllW);
    paused = other->Receive();
  };
  EXPECT_EQ(OurRun("DROP TABLE A"), "0 rows");
  EXPECT_EQ(plan->hook, nullptr) << "the drop committed";
  EXPECT_EQ(paused, 1) << "the other process waited for A";
  const int32_t update = other->Receive();
  // 30396: the table is not listed (not an error of a page the drop freed).
  EXPECT_EQ(update, -30396) << "the UPDATE of the dropped table";
  EXPECT_EQ(OtherRuns(kCountA), -30396);

  for (const std::string& sql :
       {std::string("CREATE TABLE C (K INTEGER, W INTEGER)"),
        InsertRows("C", 200, [](int k) { return std::to_string(k) + ", " + std::to_string(3 * k); }),
        std::string("CREATE INDEX IC ON C (W)")})
    ASSERT_FALSE(Failed(OurRun(sql))) << sql;
  EXPECT_EQ(OtherRuns(kCountC), 200);
  EXPECT_EQ(OurRun("SELECT COUNT(*) FROM C WHERE W > 300"), "100\n");
  FileCheckPasses();
}

// The other process's DROP TABLE of A waits (in real time) for this connection's transaction
// that changed A; meanwhile this connection opens B, a table it had not loaded before (which
// takes the file's tables lock), at once. Once the transaction ends, the drop goes through.
TEST_P(DropTableBesideKeptTable, ADropThatWaitsForItsTableKeepsNoOtherTableFromOpening) {
  for (const std::string& sql :
       {std::string("CREATE TABLE A (K INTEGER, W INTEGER)"),
        InsertRows("A", 100, [](int k) { return std::to_string(k) + ", " + std::to_string(k); })})
    ASSERT_FALSE(Failed(OurRun(sql))) << sql;
  for (const Statement s : {kCreateB, kFillB}) ASSERT_GE(OtherRuns(s), 0) << OtherStatements()[s];
  EXPECT_FALSE(Failed(OurRun("START TRANSACTION")));
  EXPECT_EQ(OurRun("UPDATE A SET W = W + 1 WHERE K <= 10"), "10 rows");
  other->Send(kRunWaiting);
  other->Send(kDropA);
  EXPECT_EQ(other->Receive(), 1) << "the drop waited for A";
  EXPECT_EQ(OurRun("SELECT COUNT(*) FROM B"), "400\n");
  EXPECT_EQ(OurRun("COMMIT"), "0 rows");
  EXPECT_EQ(other->Receive(), 0) << "the drop went through";
  EXPECT_TRUE(Failed(OurRun("SELECT COUNT(*) FROM A")));
  FileCheckPasses();
}

INSTANTIATE_TEST_SUITE_P(Connections, DropTableBesideKeptTable, ::testing::Values(Other::Process),
                         [](const ::testing::TestParamInfo<Other>&) { return "OtherProcess"; });

}  // namespace peer_structure_lock_test
}  // namespace orv::testing
