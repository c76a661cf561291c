// Changes of a table's structure beside another connection's or session's use of the table, as
// one table of cases. The rows are the structure changes: CREATE INDEX, DROP INDEX (and the
// table component's DeleteAllIndexes), ALTER TABLE ADD, DROP and MODIFY, RENAME COLUMN, RENAME
// TABLE, TRUNCATE and DROP TABLE, each through SQL and through the table component. The columns
// are the ways the other uses the table:
//   - its open transaction changed the table's rows by INSERT, UPDATE, DELETE or TRUNCATE, and
//     ends by COMMIT, ROLLBACK or a failed statement and COMMIT, before the change or while it
//     waits (a process or a session);
//   - its open transaction filled a table it made, without committed rows, and commits or rolls
//     back while the change waits (a process or a session);
//   - another structure change waits for the same transaction (a third process), and gets the
//     table first;
//   - its transaction commits after the change's open loaded the table and before that open
//     tries the table's lock (a process or a session);
//   - on MEMORY, where the sessions share one transaction, another session's transaction is open;
//   - it changes the table's rows or its structure from inside a restructure's copy (a process,
//     a session, a session on MEMORY).
// Each case ends one of two ways: the change is refused with the code the README names and
// nothing changes, or it waits and then works on every committed row (on the structure the table
// has once the change holds it). Every table then answers what SQLite answers for the same steps
// (one SQLite connection stands for the connections), and on a file the file check passes. The
// waits are driven by the engine's clock: a refusal takes no real time, and the other connection
// acts at the change's first pause.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_engine.h"
#include "dbengine/access/orv_main_session.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/file/orv_disk_engine_table.h"
#include "dbengine/sql/tests/sql_peer_support.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/clock.h"
#include "platform/base/scope_exit.h"
#include "platform/ui/scripted_ui.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace peer_structure_cases_test {

// ---- The structure changes (the rows) ------------------------------------------------------------

enum class Change { CreateIndex, DropIndex, DropAllIndexes, AlterAdd, AlterDrop, AlterModify, RenameColumn,
                    RenameTable, Truncate, DropTable };

struct ChangeSpec {
  Change Kind;
  const char* Name;
  // The statement; nullptr where only the table component makes the change.
  const char* Sql;
  // The code the statement wraps the table component's error in (0: passed on as it is).
  int32_t SqlWrapper;
  // The same change in SQLite (nullptr: nothing there to change).
  const char* Sqlite;
  // The cause of the refusal while another connection's transaction holds the table.
  int32_t HeldCode;
  // Inside the connection's own transaction, which the change would be part of: the code of the
  // refusal, or 0 where it goes through as part of the transaction (TRUNCATE, which a ROLLBACK
  // takes back whole). Beside another session's transaction on MEMORY a TRUNCATE, a change of
  // rows, is refused as every change of rows is there (30656).
  int32_t InTransactionCode;
};

const ChangeSpec kChanges[] = {
    {Change::CreateIndex, "CREATE INDEX", "CREATE INDEX IK ON A (K)", 0, "CREATE INDEX IK ON A (K)", 20228, 20175},
    {Change::DropIndex, "DROP INDEX", "DROP INDEX A.IA", 0, "DROP INDEX IA", 20228, 20177},
    {Change::DropAllIndexes, "DeleteAllIndexes", nullptr, 0, "DROP INDEX IA", 20228, 20178},
    {Change::AlterAdd, "ALTER TABLE ADD", "ALTER TABLE A ADD (X INTEGER)", 30265, "ALTER TABLE A ADD COLUMN X INTEGER",
     20208, 20180},
    {Change::AlterDrop, "ALTER TABLE DROP", "ALTER TABLE A DROP (S)", 30265, "ALTER TABLE A DROP COLUMN S", 20208,
     20180},
    {Change::AlterModify, "ALTER TABLE MODIFY", "ALTER TABLE A MODIFY (S VARCHAR(30))", 30265, nullptr, 20208, 20180},
    {Change::RenameColumn, "RENAME COLUMN", "ALTER TABLE A RENAME COLUMN S TO T", 30265,
     "ALTER TABLE A RENAME COLUMN S TO T", 20208, 20179},
    {Change::RenameTable, "RENAME TABLE", "RENAME TABLE A TO Z", 30265, "ALTER TABLE A RENAME TO Z", 20208, 20181},
    {Change::Truncate, "TRUNCATE", "TRUNCATE TABLE A", 30491, "DELETE FROM A", 20208, 0},
    {Change::DropTable, "DROP TABLE", "DROP TABLE A", 30250, "DROP TABLE A", 20208, 20183},
};

bool Restructures(Change C) { return C == Change::AlterAdd || C == Change::AlterDrop || C == Change::AlterModify; }
// The index changes keep the table open while they wait for it exclusively.
bool HoldsTableWhileWaiting(Change C) {
  return C == Change::CreateIndex || C == Change::DropIndex || C == Change::DropAllIndexes;
}

enum class Form { Sql, Component };

// A row of the table: a change and the form it is made in.
struct Row {
  const ChangeSpec* Spec;
  Form How;
  std::string Name() const { return std::string(Spec->Name) + (How == Form::Sql ? " (SQL)" : " (table component)"); }
};

std::vector<Row> Rows(bool RestructuresOnly = false) {
  std::vector<Row> rows;
  for (const ChangeSpec& c : kChanges) {
    if (RestructuresOnly && !Restructures(c.Kind)) continue;
    if (c.Sql) rows.push_back({&c, Form::Sql});
    rows.push_back({&c, Form::Component});
  }
  return rows;
}

// What a change answered: 0 when it was made, else the code of its cause negated; Wrapper the
// code of the error raised (the statement's own, for SQL).
struct Outcome {
  int32_t Result = 0;
  int32_t Wrapper = 0;
};

// Gives table component T (not open) the new structure of a restructure of kind Kind, made from
// the structure read now.
void GiveNewStructure(TORVTable& T, Change Kind) {
  T.Open();
  T.Close();
  TORVAdvFieldDefs& r = T.RestructureFieldDefs();
  if (Kind == Change::AlterAdd) r.Add("X", aftInteger, 0, false);
  if (Kind == Change::AlterDrop) r.DeleteFieldDef("S");
  if (Kind == Change::AlterModify) r.Find("S")->Size = 30;
}

// Makes the change on a connection (Session, Database); Progress, when given, gets the copy's
// progress of a restructure.
Outcome MakeChange(const Row& R, const std::string& Session, const std::string& Database,
                   const std::function<void(int)>& Progress = {}) {
  Outcome out;
  try {
    if (R.How == Form::Sql) {
      std::optional<HookedUi> hooked;
      std::optional<platform::ui::ScopedServices> services;
      TORVDatabase* shown = nullptr;
      if (Progress) {
        hooked.emplace();
        hooked->Hook = Progress;
        services.emplace(*hooked);
        // The copy of an ALTER TABLE reports to the default display of a database component that
        // is not silent.
        TORVSession* session = Session.empty() ? ORVDefaultSession() : ORVEngine().Sessions().FindSession(Session);
        shown = session->OpenDatabase(Database);
        if (!shown->SilentMode()) shown = nullptr;
        if (shown) shown->SetSilentMode(false);
      }
      platform::ScopeExit silent([&] {
        if (shown) shown->SetSilentMode(true);
      });
      TORVQuery q;
      if (!Session.empty()) q.SetSessionName(Session);
      q.SetDatabaseName(Database);
      q.SetSQL(R.Spec->Sql);
      q.ExecSQL();
      return out;
    }
    TORVTable t;
    if (!Session.empty()) t.SetSessionName(Session);
    t.SetDatabaseName(Database);
    t.SetTableName("A");
    std::string log;
    switch (R.Spec->Kind) {
      case Change::CreateIndex: t.AddIndex("IK", "K", {}); break;
      case Change::DropIndex: t.DeleteIndex("IA"); break;
      case Change::DropAllIndexes: t.DeleteAllIndexes(); break;
      case Change::AlterAdd:
      case Change::AlterDrop:
      case Change::AlterModify: {
        GiveNewStructure(t, R.Spec->Kind);
        if (Progress) t.OnRestructureProgress = [&](platform::data::TDataSet&, int Percent, bool&) { Progress(Percent); };
        if (!t.RestructureTable(log)) {
          ADD_FAILURE() << "RestructureTable: " << log;
          out.Result = out.Wrapper = -1;
        }
        break;
      }
      case Change::RenameColumn: t.RenameField("S", "T"); break;
      case Change::RenameTable: t.RenameTable("Z"); break;
      case Change::Truncate: t.EmptyTable(); break;
      case Change::DropTable: t.DeleteTable(); break;
    }
  } catch (const EORVException& e) {
    out.Result = -CauseOf(e);
    out.Wrapper = e.NativeError();
  } catch (const std::exception& e) {
    ADD_FAILURE() << R.Name() << ": " << e.what();
    out.Result = out.Wrapper = -1;
  }
  return out;
}

// ---- What the other connection runs ---------------------------------------------------------------

const char* const kMakeA = "CREATE TABLE A (K INTEGER NOT NULL, W INTEGER, S VARCHAR(12), M MEMO)";
const char* const kIndexA = "CREATE INDEX IA ON A (W)";
const char* const kFailingStatement = "INSERT INTO A (K) VALUES (NULL)";

// How the other connection uses the table in its transaction.
struct Use {
  const char* Name;
  const char* Sql;  // nullptr: the transaction changes nothing
};
const Use kUses[] = {
    {"INSERT", "INSERT INTO A VALUES (101, 1010, 's101', 'memo 101'), (102, 1020, 's102', NULL)"},
    {"UPDATE", "UPDATE A SET W = W + 1000 WHERE K <= 5"},
    {"DELETE", "DELETE FROM A WHERE K > 15"},
    {"TRUNCATE", "TRUNCATE TABLE A"},
};
const char* const kFillMadeTable =
    "INSERT INTO A VALUES (398, 42, 'x', 'memo x'), (906, -16, 'y', NULL), (286, -17, 'z', 'memo z')";
const char* const kOtherChange = "ALTER TABLE A ADD (G INTEGER)";
const char* const kOtherChangeSqlite = "ALTER TABLE A ADD COLUMN G INTEGER";
// What another connection tries from inside a restructure's copy, and the cause of its refusal:
// the table is held.
struct Attempt {
  const char* Sql;
  int32_t Cause;
};
const Attempt kFromCopy[] = {{"UPDATE A SET W = 999 WHERE K = 1", 20209},
                             {"DELETE FROM A WHERE K <= 3", 20209},
                             {"INSERT INTO A VALUES (500, 5000, 's500', 'memo 500')", 20209},
                             {"SELECT COUNT(*) FROM A", 20209},
                             {"TRUNCATE TABLE A", 20208},
                             {"CREATE INDEX IW ON A (W)", 20209},
                             {kOtherChange, 20208}};

// How a transaction ends.
enum class End { Commit, Rollback, FailedStatementThenCommit };
const char* EndName(End E) {
  return E == End::Commit ? "COMMIT" : E == End::Rollback ? "ROLLBACK" : "a failed statement, then COMMIT";
}

// Every statement the other connection may run: a forked process finds it by its number.
const std::vector<std::string>& OtherStatements() {
  static const std::vector<std::string> statements = [] {
    std::vector<std::string> s{"START TRANSACTION", "COMMIT", "ROLLBACK", kFailingStatement, kMakeA, kIndexA,
                               "DROP TABLE IF EXISTS A", "DROP TABLE IF EXISTS Z", kFillMadeTable, kOtherChange,
                               "SELECT COUNT(*) FROM A", "SELECT COUNT(*) FROM Z", "DELETE FROM A WHERE K = 2",
                               "UPDATE B SET V = V + 1"};
    for (const Use& u : kUses) s.push_back(u.Sql);
    for (const Attempt& a : kFromCopy) s.push_back(a.Sql);
    return s;
  }();
  return statements;
}
int32_t NumberOf(const std::string& Sql) {
  const std::vector<std::string>& s = OtherStatements();
  const auto it = std::find(s.begin(), s.end(), Sql);
  if (it == s.end()) ADD_FAILURE() << "not among the other connection's statements: " << Sql;
  return static_cast<int32_t>(it - s.begin());
}


// What a forked connection is asked.
enum Op : int32_t {
  kRun = 2,
  // Runs a statement; at its first pause it answers 1 and waits to be told to go on (0 when it
  // never pauses); then it answers the statement's result.
  kRunHeldAtFirstPause,
  // Makes the change of the row of this number in Rows(): answers its result, then the code of
  // the error it raised.
  kMakeChange,
};

// The other connection; None where a case has none (the holder's own column).
enum class Other { Process, Session, None };

// ---- The fixture ---------------------------------------------------------------------------------------

class StructureCases : public SqlPeerTest {
 protected:
  int Serve(Peer& Self) override {
    return ServeOperations(Self, [&](int32_t op, int32_t arg) {
      if (op == kMakeChange) {
        const std::vector<Row> rows = Rows();
        if (arg < 0 || arg >= static_cast<int32_t>(rows.size())) return false;
        const Outcome outcome = MakeChange(rows[static_cast<size_t>(arg)], "", "Archive");
        Self.Send(outcome.Result);
        Self.Send(outcome.Wrapper);
        return true;
      }
      if ((op != kRun && op != kRunHeldAtFirstPause) || arg < 0 ||
          arg >= static_cast<int32_t>(OtherStatements().size()))
        return false;
      const std::string& sql = OtherStatements()[static_cast<size_t>(arg)];
      if (op == kRun) {
        Self.Send(RunOn("", "Archive", sql));
        return true;
      }
      HookClock held;
      bool paused = false;
      held.Hook = [&] {
        paused = true;
        Self.Send(1);
        Self.Receive();
      };
      int32_t result = 0;
      {
        platform::ScopedClock scoped(held);
        result = RunOn("", "Archive", sql);
      }
      if (!paused) Self.Send(0);
      Self.Send(result);
      return true;
    });
  }

  // The file, empty; the other connection (a forked process, or another session of this one)
  // and, with Third, a second forked process; this process's engine.
  void StartFile(Other O, bool Third = false) {
    OpenSqlite();
    MakeFile([](TORVDatabase&) { return true; });
    other_kind = O;
    if (Third) third = std::make_unique<Peer>([this](Peer& Self) { return Serve(Self); });
    StartBesideOther(O == Other::Session);
    if (third) {
      third->Send(kPeerOpen);
      third->Send(0);
      ASSERT_EQ(third->Receive(), 0);
    }
  }
  void TearDown() override {
    single_user.reset();
    if (third) {
      third->Send(0);
      third->Send(0);
      EXPECT_EQ(third->Wait(), 0) << "the third process failed";
      third.reset();
    }
    SqlPeerTest::TearDown();
  }

  // This connection, and the other one.
  Outcome Change(const Row& R, const std::function<void(int)>& Progress = {}) {
    return MakeChange(R, here_session, here_database, Progress);
  }
  int32_t Here(const std::string& Sql) { return RunOn(here_session, here_database, Sql); }
  int32_t There(const std::string& Sql) {
    if (other_kind == Other::Process) return Ask(kRun, NumberOf(Sql));
    return RunOn(OtherSessionConnection::kSession, other_database, Sql);
  }
  // The other connection makes the change of row R of Rows() (of this number there).
  Outcome ThereChange(const std::vector<Row>& Rows, size_t R) {
    if (other_kind == Other::Session) return MakeChange(Rows[R], OtherSessionConnection::kSession, other_database);
    Outcome out;
    out.Result = Ask(kMakeChange, static_cast<int32_t>(R));
    out.Wrapper = other->Receive();
    return out;
  }
  // The other connection runs Sql, which must succeed, and SQLite too.
  void ThereAndSqlite(const std::string& Sql) {
    EXPECT_GE(There(Sql), 0) << "the other connection: " << Sql;
    SqliteExec(ForSqlite(Sql));
  }
  void HereAndSqlite(const std::string& Sql) {
    EXPECT_GE(Here(Sql), 0) << Sql;
    SqliteExec(ForSqlite(Sql));
  }
  // SQLite's words for what it says otherwise.
  static std::string ForSqlite(const std::string& Sql) {
    if (Sql == "START TRANSACTION") return "BEGIN";
    if (Sql.rfind("TRUNCATE TABLE ", 0) == 0) return "DELETE FROM " + Sql.substr(15);
    return Sql;
  }
  // The other connection ends its transaction, and SQLite's.
  void ThereEnds(End E) {
    if (E == End::FailedStatementThenCommit) EXPECT_LT(There(kFailingStatement), 0) << kFailingStatement;
    ThereAndSqlite(E == End::Rollback ? "ROLLBACK" : "COMMIT");
  }

  // A of 20 rows (a MEMO value in every other one) with index IA on W, made by this connection,
  // here and in SQLite.
  void MakeA() {
    for (const char* sql : {"DROP TABLE IF EXISTS A", "DROP TABLE IF EXISTS Z"}) HereAndSqlite(sql);
    HereAndSqlite(kMakeA);
    std::string insert = "INSERT INTO A VALUES ";
    for (int k = 1; k <= 20; ++k)
      insert += (k > 1 ? ", (" : "(") + std::to_string(k) + ", " + std::to_string(10 * k) + ", 's" +
                std::to_string(k) + "', " + (k % 2 ? "NULL" : "'memo " + std::to_string(k) + "'") + ")";
    HereAndSqlite("START TRANSACTION");
    HereAndSqlite(insert);
    HereAndSqlite("COMMIT");
    HereAndSqlite(kIndexA);
  }

  // Every restructure of A, in both forms; at half of its copy the other connection tries each
  // of kFromCopy, which must be refused, and then what More tries. The restructure is made.
  void RestructuresWithAttemptsFromTheCopy(const std::function<void()>& More) {
    RestructuresWithAttemptsFromInsideTheCopy([&] {
      for (const Attempt& a : kFromCopy) EXPECT_EQ(There(a.Sql), -a.Cause) << a.Sql;
      More();
    });
  }
  // Every restructure of A made here, in both forms; at half of its copy Attempts runs. The
  // restructure is made, and every table is as SQLite has it.
  void RestructuresWithAttemptsFromInsideTheCopy(const std::function<void()>& Attempts) {
    for (const Row& row : Rows(true)) {
      SCOPED_TRACE(row.Name());
      MakeA();
      bool ran = false;
      const Outcome outcome = Change(row, [&](int Percent) {
        if (ran || Percent < 50) return;
        ran = true;
        Attempts();
      });
      EXPECT_TRUE(ran) << "the copy reported its progress";
      Made(row, outcome);
      CheckTables();
    }
  }

  // A without rows, with index IA on W, made by the other connection, there and in SQLite.
  void MakeEmptyAThere() {
    for (const char* sql : {"DROP TABLE IF EXISTS A", "DROP TABLE IF EXISTS Z", kMakeA, kIndexA}) ThereAndSqlite(sql);
  }

  // The change was made: SQLite makes it too.
  void Made(const Row& R, const Outcome& O) {
    EXPECT_EQ(O.Result, 0) << R.Name() << " was refused (" << O.Wrapper << ")";
    if (O.Result == 0 && R.Spec->Sqlite) SqliteExec(R.Spec->Sqlite);
  }
  // The change was refused with Cause (in the statement's own code for SQL).
  static void Refused(const Row& R, const Outcome& O, int32_t Cause) {
    EXPECT_EQ(O.Result, -Cause) << R.Name();
    if (R.How == Form::Sql && R.Spec->SqlWrapper != 0 && Cause != R.Spec->SqlWrapper)
      EXPECT_EQ(O.Wrapper, R.Spec->SqlWrapper) << R.Name();
  }

  // The tables here, sorted; their rows, a read through index IA, the indexes of each; what the
  // other connection counts: as SQLite has them. On a file, the file check passes.
  void CheckTables() {
    std::vector<std::string> ours;
    for (const char* t : {"A", "Z"})
      if (Here(std::string("SELECT COUNT(*) FROM ") + t) >= -1) ours.push_back(t);
    const std::string theirs = SqliteRun("SELECT name FROM sqlite_master WHERE type = 'table' AND name IN ('A', 'Z')");
    EXPECT_EQ(SortedLines(ours), theirs) << "the tables";
    for (const std::string& t : ours) {
      for (const std::string& sql : {"SELECT * FROM " + t, "SELECT K, W FROM " + t + " WHERE W > 50"})
        EXPECT_EQ(FirstDifference(RowsHere(sql), SqliteRun(sql)), "") << sql;
      EXPECT_EQ(IndexesHere(t), SqliteRun("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = '" + t +
                                          "'"))
          << "the indexes of " << t;
      const std::string count = "SELECT COUNT(*) FROM " + t;
      if (other_kind != Other::None)
        EXPECT_EQ(std::to_string(There(count)) + "\n", SqliteRun(count)) << "the other connection: " << count;
    }
    if (here_database == "Archive") FileCheckPasses();
    if (single_user && here_database == single_user->DatabaseName()) FileCheckPasses(single_user.get());
  }
  // A query of this connection with Sql.
  void AimHere(TORVQuery& Query, const std::string& Sql) const {
    if (!here_session.empty()) Query.SetSessionName(here_session);
    Query.SetDatabaseName(here_database);
    Query.SetSQL(Sql);
  }
  std::string RowsHere(const std::string& Sql) {
    try {
      TORVQuery q;
      AimHere(q, Sql);
      q.Open();
      return SortedRowLines(q);
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }
  std::string IndexesHere(const std::string& Table) {
    TORVTable t;
    if (!here_session.empty()) t.SetSessionName(here_session);
    t.SetDatabaseName(here_database);
    t.SetTableName(Table);
    t.IndexDefs().Update();
    std::vector<std::string> names;
    for (int32_t i = 0; i < t.AdvIndexDefs().GetCount(); ++i) names.push_back(t.AdvIndexDefs()[i]->Name);
    return SortedLines(names);
  }

  Other other_kind = Other::Process;
  std::string here_session;
  std::string here_database = "Archive";
  std::string other_database = OtherSessionConnection::kDatabase;
  std::unique_ptr<Peer> third;
  // A second file, opened single-user, where a case runs on one.
  std::unique_ptr<TORVDatabase> single_user;
};

const char* OtherName(const ::testing::TestParamInfo<Other>& Info) {
  return Info.param == Other::Process ? "OtherProcess" : "OtherSession";
}

// ---- Beside another connection's open transaction that changed the table -------------------------------

// The other connection's transaction changed A by INSERT, UPDATE, DELETE or TRUNCATE, or filled
// A, which it made and which has no committed rows: every change of A's structure is refused with
// the code of a held table and changes nothing, however the transaction then ends; afterwards it
// goes through, on every row committed.
class BesideTransaction : public StructureCases, public ::testing::WithParamInterface<Other> {};

TEST_P(BesideTransaction, EveryChangeIsRefusedUntilTheTransactionEnded) {
  StartFile(GetParam());
  const std::vector<Row> rows = Rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t u = 0; u <= std::size(kUses); ++u) {
      const Row& row = rows[r];
      const End end = static_cast<End>((r + u) % 3);
      const bool made_there = u == std::size(kUses);
      SCOPED_TRACE(row.Name() + " beside a transaction that " +
                   (made_there ? std::string("filled a table it made") : std::string("ran ") + kUses[u].Name) +
                   " and ends with " + EndName(end));
      if (made_there) {
        MakeEmptyAThere();
        ThereAndSqlite("START TRANSACTION");
        ThereAndSqlite(kFillMadeTable);
      } else {
        MakeA();
        ThereAndSqlite("START TRANSACTION");
        ThereAndSqlite(kUses[u].Sql);
      }
      Refused(row, Change(row), row.Spec->HeldCode);
      ThereEnds(end);
      CheckTables();
      Made(row, Change(row));
      CheckTables();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Connections, BesideTransaction, ::testing::Values(Other::Process, Other::Session), OtherName);

// ---- A table without committed rows, whose transaction ends while the change waits --------------------

// The other connection (a process, or a session of this process) made A and filled it in a
// transaction: A has no committed rows. The change waits for the transaction; at its first pause
// the transaction ends (COMMIT, ROLLBACK, a failed statement and COMMIT), and the change then
// works on every row committed: an index made holds every row, a restructure copies them all.
// (The other session ends its transaction on this thread, from inside the change's pause.)
class BesideTableWithoutCommittedRows : public StructureCases, public ::testing::WithParamInterface<Other> {
 protected:
  // The change, which must wait: at its first pause the other connection's transaction ends
  // with E (and SQLite's).
  Outcome ChangeWhileThereEnds(const Row& R, End E) {
    HookClock clock;
    bool waited = false;
    clock.Hook = [&] {
      waited = true;
      ThereEnds(E);
    };
    Outcome outcome;
    {
      platform::ScopedClock scoped(clock);
      outcome = Change(R);
    }
    EXPECT_TRUE(waited) << "the change waited for the transaction";
    if (!waited) ThereAndSqlite("ROLLBACK");
    return outcome;
  }
};

TEST_P(BesideTableWithoutCommittedRows, TheChangeWaitsAndWorksOnEveryCommittedRow) {
  StartFile(GetParam());
  for (const Row& row : Rows()) {
    for (const End end : {End::Commit, End::Rollback, End::FailedStatementThenCommit}) {
      SCOPED_TRACE(row.Name() + ", the transaction ends with " + EndName(end));
      MakeEmptyAThere();
      for (const char* sql : {"START TRANSACTION", kFillMadeTable}) ThereAndSqlite(sql);
      Made(row, ChangeWhileThereEnds(row, end));
      CheckTables();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Connections, BesideTableWithoutCommittedRows, ::testing::Values(Other::Process, Other::Session),
                         OtherName);

// ---- A transaction that changed the table's rows, and ends while the change waits --------------------

// The other connection's transaction changed A, a table of committed rows with index IA, by
// INSERT, UPDATE, DELETE or TRUNCATE. Every change waits for it; at the change's first pause the
// transaction ends (COMMIT, ROLLBACK, a failed statement and COMMIT), and the change then works
// on every row committed: an index made holds every row, a restructure copies them all, a
// TRUNCATE empties the table of the rows the COMMIT left, a renamed table or column keeps them.
// Each change meets each end, and the uses take turns.
class BesideTransactionThatEnds : public BesideTableWithoutCommittedRows {};

TEST_P(BesideTransactionThatEnds, TheChangeWaitsAndWorksOnEveryCommittedRow) {
  StartFile(GetParam());
  const std::vector<Row> rows = Rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    for (const End end : {End::Commit, End::Rollback, End::FailedStatementThenCommit}) {
      const Row& row = rows[r];
      const Use& use = kUses[(r + static_cast<size_t>(end)) % std::size(kUses)];
      SCOPED_TRACE(row.Name() + " beside a transaction that ran " + use.Name + " and ends with " + EndName(end));
      MakeA();
      for (const char* sql : {"START TRANSACTION", use.Sql}) ThereAndSqlite(sql);
      Made(row, ChangeWhileThereEnds(row, end));
      CheckTables();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Connections, BesideTransactionThatEnds, ::testing::Values(Other::Process, Other::Session),
                         OtherName);

// ---- Another structure change waiting for the same transaction -----------------------------------------

// The other process's transaction changed A; the change waits for it, and so does a third
// process's ALTER TABLE A ADD (G INTEGER). At the change's first pause the transaction commits
// and the third process's ALTER goes first. The change then works on the table the ALTER left:
// both are kept. Only two kinds of change are refused: an index change that kept the table open
// while it waited keeps the ALTER out (20208), and the table component's RestructureTable,
// whose new structure was made from the one read before the ALTER, does nothing (30566).
class BesideWaitingChange : public StructureCases {};

TEST_F(BesideWaitingChange, TheChangeThatWaitedLongerWorksOnTheTableTheOtherLeft) {
  StartFile(Other::Process, true);
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.Name());
    MakeA();
    ThereAndSqlite("START TRANSACTION");
    ThereAndSqlite(kUses[1].Sql);
    int32_t third_result = 1;
    HookClock clock;
    bool waited = false;
    clock.Hook = [&] {
      waited = true;
      third->Send(kRunHeldAtFirstPause);
      third->Send(NumberOf(kOtherChange));
      EXPECT_EQ(third->Receive(), 1) << "the third process's ALTER waited for the transaction";
      ThereAndSqlite("COMMIT");
      third->Send(0);
      third_result = third->Receive();
    };
    Outcome outcome;
    {
      platform::ScopedClock scoped(clock);
      outcome = Change(row);
    }
    EXPECT_TRUE(waited) << "the change waited for the transaction";
    if (HoldsTableWhileWaiting(row.Spec->Kind)) {
      EXPECT_EQ(third_result, -20208) << "the third process's ALTER";
    } else {
      EXPECT_EQ(third_result, 0) << "the third process's ALTER";
      SqliteExec(kOtherChangeSqlite);
    }
    if (Restructures(row.Spec->Kind) && row.How == Form::Component) {
      Refused(row, outcome, 30566);
    } else {
      Made(row, outcome);
    }
    CheckTables();
  }
}

// ---- From inside a restructure's copy ----------------------------------------------------------------

// The other connection reads A, changes its rows, empties it, indexes it, alters it and runs a
// transaction on it from inside the copy of a restructure (at half of it): each is refused with
// the error of a held table, and nothing of it is lost or half done. On a file the other
// connection's waits take no time; afterwards every row is there as SQLite has it.
class FromInsideTheCopy : public StructureCases, public ::testing::WithParamInterface<Other> {};

TEST_P(FromInsideTheCopy, AnotherConnectionsChangeIsRefused) {
  StartFile(GetParam());
  RestructuresWithAttemptsFromTheCopy([&] {
    EXPECT_EQ(There("START TRANSACTION"), 0);
    EXPECT_EQ(There("DELETE FROM A WHERE K = 2"), -20209);
    EXPECT_EQ(There("ROLLBACK"), 0);
  });
}

// ---- Another connection's structure change from inside a restructure's copy ---------------------------

// The cause of the refusal of another connection's structure change from inside a restructure's
// copy: the table is held. A change that opens the table first as a statement does (CREATE and
// DROP INDEX, DeleteAllIndexes, the statements RENAME COLUMN and RENAME TABLE, and
// RestructureTable, whose caller reads the structure first) meets the refusal of that open,
// 20209; one that opens it exclusively (ALTER TABLE, TRUNCATE, DROP TABLE, RenameField,
// RenameTable) 20208. On MEMORY, where the sessions share the table, DROP TABLE and RenameTable
// meet the restructure itself before any hold: 30653 "Cannot change table 'A' while it is being
// restructured".
int32_t FromCopyCause(const Row& R, bool Memory) {
  const bool sql = R.How == Form::Sql;
  switch (R.Spec->Kind) {
    case Change::CreateIndex:
    case Change::DropIndex:
    case Change::DropAllIndexes: return 20209;
    case Change::AlterAdd:
    case Change::AlterDrop:
    case Change::AlterModify: return sql ? 20208 : 20209;
    case Change::RenameColumn: return sql ? 20209 : 20208;
    case Change::RenameTable: return sql ? 20209 : Memory ? 30653 : 20208;
    case Change::Truncate: return 20208;
    case Change::DropTable: return Memory ? 30653 : 20208;
  }
  return 0;
}

// Every structure change of A (each row of the table, in both forms) that the other connection
// tries from inside the copy of each restructure is refused with the cause of a held table and
// changes nothing; the restructure then holds every row, and the file check passes.
TEST_P(FromInsideTheCopy, AnotherConnectionsStructureChangeIsRefused) {
  StartFile(GetParam());
  const std::vector<Row> rows = Rows();
  RestructuresWithAttemptsFromTheCopy([&] {
    for (size_t r = 0; r < rows.size(); ++r) Refused(rows[r], ThereChange(rows, r), FromCopyCause(rows[r], false));
  });
}

INSTANTIATE_TEST_SUITE_P(Connections, FromInsideTheCopy, ::testing::Values(Other::Process, Other::Session), OtherName);

// ---- A commit between an open's load of the table and its lock ------------------------------------------

// The other connection made A and filled it in a transaction: A has no committed rows. The
// change's first open of A loads it; before that open tries A's lock (the engine's test hook
// between the two), the transaction commits. The lock is then free, and the change works on
// every row committed, not on a table taken as empty: an index made holds them, a restructure
// copies them, a TRUNCATE or DROP TABLE leaves no page of them behind. (The changes that open A
// exclusively meet the commit in that open; the index changes, the table component's
// RestructureTable and the statements RENAME COLUMN and RENAME TABLE in an open that reads A
// first.) The open reads A's counters again once it holds the lock, and so does each read of
// the rows under it: a restructure copies A's rows while either does.
class CommitBetweenLoadAndLock : public StructureCases, public ::testing::WithParamInterface<Other> {};

TEST_P(CommitBetweenLoadAndLock, TheChangeWorksOnTheRowsCommittedMeanwhile) {
  StartFile(GetParam());
  for (const Row& row : Rows()) {
    SCOPED_TRACE(row.Name());
    MakeEmptyAThere();
    for (const char* sql : {"START TRANSACTION", kFillMadeTable}) ThereAndSqlite(sql);
    bool committed = false;
    TORVDiskTableData::AfterLoadBeforeLockForTest = [&] {
      if (std::exchange(committed, true)) return;
      ThereAndSqlite("COMMIT");
    };
    Outcome outcome;
    {
      // The hook reads this loop's locals: it goes with the change, whatever the change raises.
      const platform::ScopeExit unhook([] { TORVDiskTableData::AfterLoadBeforeLockForTest = nullptr; });
      outcome = Change(row);
    }
    EXPECT_TRUE(committed) << "the change's open loaded A";
    if (!committed) ThereAndSqlite("ROLLBACK");
    Made(row, outcome);
    CheckTables();
  }
}

INSTANTIATE_TEST_SUITE_P(Connections, CommitBetweenLoadAndLock, ::testing::Values(Other::Process, Other::Session),
                         OtherName);

// ---- MEMORY: two sessions of this process ----------------------------------------------------------------

// Two sessions of this process on MEMORY: this one (the default session) and "OTHER".
class MemorySessions : public StructureCases {
 protected:
  void SetUp() override {
    OpenSqlite();
    engine.Startup();
    other_kind = Other::Session;
    here_database = other_database = "MEMORY";
    session = std::make_unique<TORVSession>();
    session->SetSessionName(OtherSessionConnection::kSession);
    session->Open();
  }
  void TearDown() override {
    session.reset();
    StructureCases::TearDown();
  }
  std::unique_ptr<TORVSession> session;
};

// All sessions of the process share MEMORY's one transaction, which only the session that began
// it changes. A change of a table's structure, which no ROLLBACK takes back whole (a
// restructure's copy would be taken back, the new table's name not), is refused then as inside
// the session's own transaction; a TRUNCATE, which would belong to the other session's
// transaction and be taken back by its ROLLBACK, is refused as every change of rows is there
// (30656). The transaction changed A, another table or nothing, and ends every way; afterwards
// the change goes through, and no row committed before is lost.
TEST_F(MemorySessions, AChangeBesideAnotherSessionsTransactionIsRefusedOrPartOfIt) {
  const char* const uses[] = {nullptr, kUses[0].Sql, kUses[1].Sql, kUses[2].Sql, kUses[3].Sql, "UPDATE B SET V = V + 1"};
  const std::vector<Row> rows = Rows();
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t u = 0; u < std::size(uses); ++u) {
      const Row& row = rows[r];
      const End end = static_cast<End>((r + u) % 3);
      SCOPED_TRACE(row.Name() + " beside a transaction that ran " + (uses[u] ? uses[u] : "nothing") +
                   " and ends with " + EndName(end));
      MakeA();
      for (const char* sql : {"DROP TABLE IF EXISTS B", "CREATE TABLE B (V INTEGER)", "INSERT INTO B VALUES (1)"})
        HereAndSqlite(sql);
      ThereAndSqlite("START TRANSACTION");
      if (uses[u]) ThereAndSqlite(uses[u]);
      const Outcome first = Change(row);
      Refused(row, first, row.Spec->Kind == Change::Truncate ? 30656 : row.Spec->InTransactionCode);
      ThereEnds(end);
      CheckTables();
      Made(row, Change(row));
      CheckTables();
    }
  }
}

// The case exactly: X's transaction is open (empty); Y's ALTER TABLE is refused (20180
// inside 30265) and X's ROLLBACK leaves every row.
TEST_F(MemorySessions, ARollbackBesideARefusedAlterKeepsEveryRow) {
  for (const char* sql :
       {"CREATE TABLE T0 (I INTEGER NOT NULL, K INTEGER, S VARCHAR(12))", "INSERT INTO T0 (I, K) VALUES (1, 10), (2, 20), (3, 30)"})
    EXPECT_GE(Here(sql), 0) << sql;
  EXPECT_EQ(There("START TRANSACTION"), 0);
  for (const char* alter : {"ALTER TABLE T0 ADD (H INTEGER)", "ALTER TABLE T0 DROP (S)", "ALTER TABLE T0 MODIFY (S VARCHAR(20))"}) {
    TORVQuery q;
    q.SetDatabaseName("MEMORY");
    q.SetSQL(alter);
    try {
      q.ExecSQL();
      ADD_FAILURE() << alter << " went through";
    } catch (const EORVException& e) {
      EXPECT_EQ(e.NativeError(), 30265) << alter;
      EXPECT_EQ(CauseOf(e), 20180) << alter;
    }
  }
  EXPECT_EQ(There("ROLLBACK"), 0);
  EXPECT_EQ(RowsHere("SELECT I, K, S FROM T0"), "1|10|null\n2|20|null\n3|30|null\n");
}

// From inside a restructure's copy (at half of it) the other session's UPDATE, DELETE, INSERT,
// read, TRUNCATE, CREATE INDEX and ALTER of the table are refused at once with the error of a
// held table (a TRUNCATE emptied the old table, and the rows copied before it came back), and it
// cannot begin MEMORY's shared transaction (which the copy's rows would become part of): 30652.
// Nothing is reported done and lost.
TEST_F(MemorySessions, AnotherSessionsChangeFromInsideTheCopyIsRefused) {
  RestructuresWithAttemptsFromTheCopy([&] { EXPECT_EQ(There("START TRANSACTION"), -30652); });
}

// Every structure change of A that the other session tries from inside the copy is refused
// too, with the cause of a held table (see FromCopyCause), and changes nothing.
TEST_F(MemorySessions, AnotherSessionsStructureChangeFromInsideTheCopyIsRefused) {
  const std::vector<Row> rows = Rows();
  RestructuresWithAttemptsFromTheCopy([&] {
    for (size_t r = 0; r < rows.size(); ++r) Refused(rows[r], ThereChange(rows, r), FromCopyCause(rows[r], true));
  });
}

// A cursor of the other session left open on the table through a restructure: its changes during
// the copy are refused (the table is held: -13, "Table is locked"), and the restructure then
// fails with 20017 as before, leaving the table as it was.
TEST_F(MemorySessions, ACursorLeftOpenThroughARestructureChangesNothingAndKeepsTheTable) {
  const Row row{&kChanges[3], Form::Component};
  MakeA();
  TORVTable open;
  open.SetSessionName(OtherSessionConnection::kSession);
  open.SetDatabaseName("MEMORY");
  open.SetTableName("A");
  open.Open();
  bool ran = false;
  std::string refusal;
  const Outcome outcome = Change(row, [&](int Percent) {
    if (ran || Percent < 50) return;
    ran = true;
    open.First();
    refusal = DatabaseErrorOf([&] {
      open.Edit();
      open.FieldByName("W")->SetAsInteger(999);
      open.Post();
    });
    if (open.State() != platform::data::dsBrowse) open.Cancel();
    EXPECT_NE(DatabaseErrorOf([&] { open.Delete(); }), "");
  });
  EXPECT_TRUE(ran);
  EXPECT_NE(refusal.find("Table is locked"), std::string::npos) << refusal;
  EXPECT_EQ(outcome.Result, -20017);
  open.Close();
  CheckTables();
}

// A temporary table (the process-wide TEMP, whose tables are filled and read but not changed)
// is held the same way: another session's INSERT from inside the restructure's copy is refused
// at once, and the restructured table holds every row.
TEST_F(MemorySessions, AnotherSessionsInsertIntoATemporaryTableFromInsideTheCopyIsRefused) {
  const auto temporary = [](const std::string& Session) {
    auto t = std::make_unique<TORVTable>();
    if (!Session.empty()) t->SetSessionName(Session);
    t->SetDatabaseName("MEMORY");
    t->SetTemporary(true);
    t->SetTableName("TT");
    return t;
  };
  std::unique_ptr<TORVTable> made = temporary("");
  made->AdvFieldDefs().Add("K", aftInteger, 0, true);
  made->AdvFieldDefs().Add("S", aftString, 12, false);
  made->CreateTable();
  made->Open();
  for (int k = 1; k <= 40; ++k) {
    made->Append();
    made->FieldByName("K")->SetAsInteger(k);
    made->FieldByName("S")->SetAsString("s" + std::to_string(k));
    made->Post();
  }
  made->Close();
  made->RestructureFieldDefs().Add("X", aftInteger, 0, false);
  bool ran = false;
  std::string refusal;
  made->OnRestructureProgress = [&](platform::data::TDataSet&, int Percent, bool&) {
    if (ran || Percent < 50) return;
    ran = true;
    std::unique_ptr<TORVTable> other = temporary(OtherSessionConnection::kSession);
    try {
      other->Open();
      other->Append();
      other->FieldByName("K")->SetAsInteger(500);
      other->Post();
      refusal = "the other session's insert went through";
    } catch (const EORVException& e) {
      refusal = std::to_string(e.NativeError());
    }
  };
  std::string log;
  EXPECT_TRUE(made->RestructureTable(log)) << log;
  EXPECT_TRUE(ran) << "the copy reported its progress";
  EXPECT_EQ(refusal, "20209");
  made->Open();
  EXPECT_EQ(made->RecordCount(), 40);
  EXPECT_NE(made->FindField("X"), nullptr);
  made->Close();
}

// ---- The holder itself --------------------------------------------------------------------------------

// A guard against others leaves the table's own user answering as with no guard: with no one
// else changing the table, a statement answers the same on a multi-user file, a single-user file
// and MEMORY. Each case of the holder's own column runs on the three stores of this process: the
// file "Archive" opened multi-user, a second file opened single-user, and MEMORY; and beside
// SQLite, which makes the same changes.
class TheHolderItself : public StructureCases {
 protected:
  void SetUp() override {
    OpenSqlite();
    MakeFile([](TORVDatabase&) { return true; });
    Start();
    const std::string file = dir.Path() + "/single.orv";
    {
      TORVDatabase maker(nullptr);
      maker.SetDatabaseName("Maker");
      maker.SetDatabaseFileName(file);
      maker.CreateDatabase();
    }
    single_user = std::make_unique<TORVDatabase>(nullptr);
    single_user->SetDatabaseName("Single");
    single_user->SetDatabaseFileName(file);
    single_user->SetMultiUser(false);
    single_user->SetSilentMode(true);
    single_user->Open();
    other_kind = Other::None;
  }

  static constexpr const char* kStores[] = {"Archive", "Single", "MEMORY"};
  static const char* StoreName(const std::string& Database) {
    return Database == "Archive" ? "a multi-user file" : Database == "Single" ? "a single-user file" : "MEMORY";
  }
  // Body on each store in turn (here_database).
  template <class F>
  void OnEveryStore(F&& Body) {
    for (const char* store : kStores) {
      SCOPED_TRACE(std::string("on ") + StoreName(store));
      here_database = store;
      Body();
    }
  }

  // A table component of this session that has A open: held exclusively, or not.
  std::unique_ptr<TORVTable> OpenA(bool Exclusive) {
    auto t = std::make_unique<TORVTable>();
    if (!here_session.empty()) t->SetSessionName(here_session);
    t->SetDatabaseName(here_database);
    t->SetTableName("A");
    t->SetExclusive(Exclusive);
    t->Open();
    return t;
  }

  // What a statement of this connection answers: a SELECT its rows, any other statement the rows
  // it changed ("3 rows"), an error its text.
  std::string AnswerHere(const std::string& Sql) {
    if (Sql.rfind("SELECT", 0) == 0) return RowsHere(Sql);
    try {
      TORVQuery q;
      AimHere(q, Sql);
      q.ExecSQL();
      return std::to_string(q.RowsAffected()) + " rows";
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }
  // The statement here and in SQLite answers the same.
  void AnswersAsSqlite(const std::string& Sql) {
    EXPECT_EQ(FirstDifference(AnswerHere(Sql), SqliteRun(ForSqlite(Sql))), "") << Sql;
  }
};

// What this connection runs on its own table beside its own hold: reads, changes of rows (a
// correlated subquery over the table among them), a statement that fails.
const char* const kOwnStatements[] = {
    "SELECT COUNT(*) FROM A",
    "SELECT K, W FROM A WHERE W > 100",
    "UPDATE A SET W = W + 1 WHERE K <= 5",
    "INSERT INTO A VALUES (101, 1010, 's101', 'memo 101')",
    "DELETE FROM A WHERE K > 18 AND K < 100",
    "UPDATE A SET S = 'n' WHERE EXISTS (SELECT * FROM A B WHERE B.K = A.K - 1) AND A.K < 8",
    "DELETE FROM A WHERE EXISTS (SELECT * FROM A B WHERE B.K = A.K + 1) AND A.K > 14",
    "SELECT K, W, S FROM A",
};

// This connection holds A, exclusively through a table component or through its transaction's
// lock of a changed table, and runs its own statements on A: each answers what SQLite answers
// (where SQLite has no such guard at all), and the table then holds what SQLite's does.
TEST_F(TheHolderItself, ItsOwnStatementsAnswerAsWithoutItsHold) {
  enum class Hold { ExclusiveOpen, TransactionThenCommit, TransactionThenRollback };
  OnEveryStore([&] {
    for (const Hold hold : {Hold::ExclusiveOpen, Hold::TransactionThenCommit, Hold::TransactionThenRollback}) {
      SCOPED_TRACE(hold == Hold::ExclusiveOpen ? "beside its exclusive open"
                   : hold == Hold::TransactionThenCommit ? "in its transaction, then COMMIT"
                                                          : "in its transaction, then ROLLBACK");
      MakeA();
      std::unique_ptr<TORVTable> holder;
      if (hold == Hold::ExclusiveOpen) {
        holder = OpenA(true);
      } else {
        HereAndSqlite("START TRANSACTION");
        HereAndSqlite(kUses[1].Sql);
      }
      for (const char* sql : kOwnStatements) AnswersAsSqlite(sql);
      EXPECT_NE(AnswerHere(kFailingStatement).find("error"), std::string::npos);
      if (holder) {
        holder->Close();
      } else {
        HereAndSqlite(hold == Hold::TransactionThenCommit ? "COMMIT" : "ROLLBACK");
      }
      CheckTables();
    }
  });
}

// This connection's structure changes of A beside its own open of A: the guards a multi-user
// file adds (table locks against other connections) leave them answering as on a single-user
// file, and MEMORY's exclusive hold (against other sessions) leaves them answering as beside its
// plain open there. Each is made or refused with nothing changed. Inside its own transaction,
// which changed A, each is refused with the code of a change inside a transaction (TRUNCATE
// goes through as part of it), the same on every store.
TEST_F(TheHolderItself, ItsOwnStructureChangesAnswerAsWithoutItsHold) {
  const std::vector<Row> rows = Rows();
  // The answers by store, by row, beside a plain open [0] and an exclusive one [1].
  std::map<std::string, std::vector<std::array<int32_t, 2>>> answers;
  OnEveryStore([&] {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.Name());
      std::array<int32_t, 2> beside{};
      for (const bool exclusive : {false, true}) {
        SCOPED_TRACE(exclusive ? "beside its exclusive open" : "beside its plain open");
        MakeA();
        std::unique_ptr<TORVTable> holder = OpenA(exclusive);
        const Outcome outcome = Change(row);
        holder->Close();
        beside[exclusive] = outcome.Result;
        if (outcome.Result == 0 && row.Spec->Sqlite) SqliteExec(row.Spec->Sqlite);
        CheckTables();
      }
      answers[here_database].push_back(beside);
      if (here_database == "MEMORY") EXPECT_EQ(beside[1], beside[0]) << "beside its exclusive and its plain open";

      MakeA();
      HereAndSqlite("START TRANSACTION");
      HereAndSqlite(kUses[1].Sql);
      const Outcome inside = Change(row);
      if (row.Spec->InTransactionCode == 0) {
        Made(row, inside);
      } else {
        Refused(row, inside, row.Spec->InTransactionCode);
      }
      HereAndSqlite("COMMIT");
      CheckTables();
    }
  });
  for (size_t r = 0; r < rows.size(); ++r)
    for (const size_t open : {0, 1})
      EXPECT_EQ(answers["Archive"][r][open], answers["Single"][r][open])
          << rows[r].Name() << (open ? " beside its exclusive open" : " beside its plain open")
          << ", on a multi-user and on a single-user file";
}

// The table component restructures twice in a row, with nobody else about: the second one
// starts from the structure the first made (a column the first added keeps the values given it
// since). A component that read only the columns (FieldDefs().Update()) of a table with an index
// restructures it and the index stays. What the component read is compared with the table only
// where the table changed since: a change of this connection's SQL in between refuses the
// restructure (30566), and nothing changes.
TEST_F(TheHolderItself, ItsSecondRestructureGoesThrough) {
  enum class Read { OpenAndClose, FieldDefsOnly, FieldAndIndexDefs };
  OnEveryStore([&] {
    for (const Read read : {Read::OpenAndClose, Read::FieldDefsOnly, Read::FieldAndIndexDefs}) {
      SCOPED_TRACE(read == Read::OpenAndClose ? "read by an open" : read == Read::FieldDefsOnly ? "read the columns" : "read the columns and indexes");
      MakeA();
      TORVTable t;
      t.SetDatabaseName(here_database);
      t.SetTableName("A");
      if (read == Read::OpenAndClose) {
        t.Open();
        t.Close();
      } else {
        t.FieldDefs().Update();
        if (read == Read::FieldAndIndexDefs) t.IndexDefs().Update();
      }
      std::string log;
      t.RestructureFieldDefs().Add("X", aftInteger, 0, false);
      EXPECT_TRUE(t.RestructureTable(log)) << log;
      SqliteExec("ALTER TABLE A ADD COLUMN X INTEGER");
      HereAndSqlite("UPDATE A SET X = K * 7 WHERE K < 10");
      t.RestructureFieldDefs().Add("Y", aftInteger, 0, false);
      EXPECT_TRUE(t.RestructureTable(log)) << log;
      SqliteExec("ALTER TABLE A ADD COLUMN Y INTEGER");
      t.RestructureFieldDefs().DeleteFieldDef("S");
      EXPECT_TRUE(t.RestructureTable(log)) << log;
      SqliteExec("ALTER TABLE A DROP COLUMN S");
      CheckTables();

      // This connection's own ALTER after the component's last read.
      EXPECT_EQ(Here("ALTER TABLE A ADD (G INTEGER)"), 0);
      SqliteExec("ALTER TABLE A ADD COLUMN G INTEGER");
      t.RestructureFieldDefs().Add("Z", aftInteger, 0, false);
      try {
        t.RestructureTable(log);
        ADD_FAILURE() << "a restructure made from a structure the table no longer has went through";
      } catch (const EORVException& e) {
        EXPECT_EQ(e.NativeError(), 30566) << e.what();
      }
      CheckTables();
    }
  });
}

// From inside its own restructure's copy (at half of it), this connection changes A: every change
// of its structure (each row of the table, in both forms), of its rows, and its emptying are
// refused (30653 "Cannot change table 'A' while it is being restructured" for the structure and
// the emptying, "Table is locked" for a row), its reads answer the rows as they are, and the
// restructure is made with every row, as SQLite's ALTER makes it.
TEST_F(TheHolderItself, ItsOwnChangeFromInsideItsCopyIsRefused) {
  const std::vector<Row> attempts = Rows();
  OnEveryStore([&] {
    RestructuresWithAttemptsFromInsideTheCopy([&] {
      for (const Row& attempt : attempts) Refused(attempt, MakeChange(attempt, here_session, here_database), 30653);
      for (const char* sql : {"UPDATE A SET W = 999 WHERE K = 1", "DELETE FROM A WHERE K <= 3",
                              "INSERT INTO A VALUES (500, 5000, 's500', 'memo 500')"})
        EXPECT_NE(AnswerHere(sql).find("Table is locked"), std::string::npos) << sql;
      EXPECT_EQ(AnswerHere("SELECT COUNT(*) FROM A"), "20\n");
    });
  });
}

// ---- The restructured component's own moves from inside its copy -------------------------------------

// The table component that restructures A is the Sender of its own progress handler, and the one
// cursor of the process that its hold's guard does not keep out. From inside the copy (at half
// of it) the handler moves it, changes a row through it or closes it; each move answers as on any
// other cursor of this session beside the restructure: a move goes where it says (the component
// stands on A's first row when the copy starts), a change of a row is refused ("Table is
// locked"). Whatever it does, the copy takes every row once: RestructureTable answers true, and A
// holds each row once with its new structure, as SQLite's ALTER makes it.
class TheRestructuredComponent : public TheHolderItself {
 protected:
  struct OwnMove {
    const char* Name;
    std::function<void(TORVTable&)> Do;
    // What the component answers after Do: "K=<k>" where it stands, "inserting", "closed", or
    // "refused: Table is locked" for a change refused with that error.
    const char* Answer;
  };

  static std::string AnswerOf(TORVTable& T, const std::function<void(TORVTable&)>& Do) {
    try {
      Do(T);
    } catch (const std::exception& e) {
      const std::string text = e.what();
      if (T.Active() && T.State() != platform::data::dsBrowse) T.Cancel();
      return text.find("Table is locked") != std::string::npos ? "refused: Table is locked" : "error: " + text;
    }
    if (!T.Active()) return "closed";
    if (T.State() == platform::data::dsInsert) return "inserting";
    return "K=" + T.FieldByName("K")->AsString();
  }

  // Restructures A through a table component of this connection, the change of row R; at half
  // of the copy the handler makes Move on its Sender.
  void RestructureWithOwnMove(const Row& R, const OwnMove& Move) {
    MakeA();
    TORVTable t;
    if (!here_session.empty()) t.SetSessionName(here_session);
    t.SetDatabaseName(here_database);
    t.SetTableName("A");
    GiveNewStructure(t, R.Spec->Kind);
    bool ran = false;
    std::string answer;
    t.OnRestructureProgress = [&](platform::data::TDataSet& Sender, int Percent, bool&) {
      if (ran || Percent < 50) return;
      ran = true;
      EXPECT_EQ(&Sender, &t) << "the handler's Sender";
      answer = AnswerOf(t, Move.Do);
    };
    std::string log;
    bool made = false;
    try {
      made = t.RestructureTable(log);
    } catch (const std::exception& e) {
      log += std::string("raised: ") + e.what();
    }
    EXPECT_TRUE(ran) << "the copy reported its progress";
    EXPECT_TRUE(made) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(answer, Move.Answer) << "what the handler's " << Move.Name << " answered";
    if (made && R.Spec->Sqlite) SqliteExec(R.Spec->Sqlite);
    EXPECT_EQ(Here("SELECT COUNT(*) FROM A"), 20);
    CheckTables();
  }
};

TEST_F(TheRestructuredComponent, ItsOwnMoveFromInsideItsCopyLeavesEveryRowOnce) {
  const auto edit = [](TORVTable& T) {
    T.Edit();
    T.FieldByName("W")->SetAsInteger(999);
    T.Post();
  };
  const auto append = [](TORVTable& T) {
    T.Append();
    T.FieldByName("K")->SetAsInteger(500);
    T.FieldByName("W")->SetAsInteger(5000);
  };
  const OwnMove moves[] = {
      {"First", [](TORVTable& T) { T.First(); }, "K=1"},
      {"Prior", [](TORVTable& T) { T.Prior(); }, "K=1"},
      {"Next", [](TORVTable& T) { T.Next(); }, "K=2"},
      {"Last", [](TORVTable& T) { T.Last(); }, "K=20"},
      {"Last, Prior", [](TORVTable& T) { T.Last(); T.Prior(); }, "K=19"},
      {"Edit/Post", edit, "refused: Table is locked"},
      {"Last, Prior, Edit/Post", [&](TORVTable& T) { T.Last(); T.Prior(); edit(T); }, "refused: Table is locked"},
      {"Delete", [](TORVTable& T) { T.Delete(); }, "refused: Table is locked"},
      {"Append/Post", [&](TORVTable& T) { append(T); T.Post(); }, "refused: Table is locked"},
      {"Append, left unposted", append, "inserting"},
      {"Close", [](TORVTable& T) { T.Close(); }, "closed"},
  };
  // The restructures (ADD, DROP, MODIFY) take turns: each meets every move on one store.
  std::vector<Row> restructures;
  for (const Row& row : Rows(true))
    if (row.How == Form::Component) restructures.push_back(row);
  size_t turn = 0;
  OnEveryStore([&] {
    for (size_t m = 0; m < std::size(moves); ++m) {
      const Row& row = restructures[(m + turn) % restructures.size()];
      SCOPED_TRACE(row.Name() + ", the handler's " + moves[m].Name);
      RestructureWithOwnMove(row, moves[m]);
    }
    ++turn;
  });
}

}  // namespace peer_structure_cases_test
}  // namespace orv::testing
