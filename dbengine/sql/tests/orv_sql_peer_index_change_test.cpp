// A connection to a multi-user database file read a table through one of its indexes; then
// another connection (a process of its own, or another session of this process with a page
// cache of its own) dropped that index and created another one, on pages the dropped one had
// freed. The first connection's next reads, UPDATE and DELETE go through the new index and
// answer what SQLite answers for the same rows: nothing it kept of the dropped index (its pages
// in the cache, checked once under the table's state) stands for what the file now holds there.
// Its earlier use of the index was a read, a committed transaction that only read or that
// changed rows, a rolled-back UPDATE, a statement that failed inside a transaction (committed
// after) or on its own; the new index is on a column of the
// dropped one's type (INTEGER) or of another (SMALLINT, VARCHAR, DOUBLE).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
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

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace peer_index_change_test {

// The table of every round, made anew by this connection, and the index it reads through.
const char* const kMakeTable[] = {
    "DROP TABLE IF EXISTS T0",
    "CREATE TABLE T0 (I INTEGER NOT NULL, K INTEGER, J SMALLINT, V VARCHAR(12), F DOUBLE, S VARCHAR(12))",
    "INSERT INTO T0 VALUES (397, 1, 5, 'ant', 0.5, 'a'), (112, 50, 60, 'bee', 60.25, 'b'), "
    "(195, 300, 700, 'cow', 700.75, 'c')",
};
const char* const kIndexOnI = "CREATE INDEX IX8 ON T0 (I)";

// The new index the other connection makes, and the values that select through it: Below
// selects two rows (C < Below), Above two others (C > Above); NewKey is a value for an UPDATE
// of the indexed column.
struct NewIndex {
  const char* Name;
  const char* Column;
  const char* Below;
  const char* Above;
  const char* NewKey;
};
const NewIndex kNewIndexes[] = {
    {"Integer", "K", "100", "40", "7"},
    {"Smallint", "J", "100", "40", "7"},
    {"Varchar", "V", "'c'", "'b'", "'dog'"},
    {"Double", "F", "100", "50", "7.5"},
};

// What the other connection runs: IX8's drop and the creates of the new indexes (statement
// 1 + the new index's position), then the drop and create of the second case.
std::vector<std::string> OtherStatements() {
  std::vector<std::string> s{"DROP INDEX T0.IX8"};
  for (const NewIndex& n : kNewIndexes) s.push_back(std::string("CREATE INDEX IX11 ON T0 (") + n.Column + ")");
  s.push_back("DROP INDEX T0.PF");
  s.push_back("CREATE INDEX PX ON T0 (G)");
  return s;
}
constexpr size_t kDropPF = std::size(kNewIndexes) + 1, kCreatePX = kDropPF + 1;

// How this connection used IX8 before the other connection's change, every way a transaction
// ends: its statements in order, whether each must end in an error, and whether SQLite makes
// it too (a change that stays).
struct Step {
  const char* Sql;
  bool Fails = false;
  bool Stays = false;
};
struct EarlierUse {
  const char* Name;
  std::vector<Step> Steps;
};
const EarlierUse kEarlierUses[] = {
    {"Read", {{"SELECT COUNT(*) FROM T0 WHERE I > 22"}}},
    {"ReadOnlyCommit", {{"START TRANSACTION"}, {"SELECT COUNT(*) FROM T0 WHERE I > 22"}, {"COMMIT"}}},
    {"CommittedUpdate",
     {{"START TRANSACTION"}, {"UPDATE T0 SET S = 'r' WHERE I >= 100", false, true}, {"COMMIT"}}},
    {"RolledBackUpdate", {{"START TRANSACTION"}, {"UPDATE T0 SET S = 'r' WHERE I >= 100"}, {"ROLLBACK"}}},
    {"FailedInTransaction", {{"START TRANSACTION"}, {"UPDATE T0 SET I = NULL WHERE I > 22", true}, {"COMMIT"}}},
    {"FailedStatement", {{"UPDATE T0 SET I = NULL WHERE I > 22", true}}},
};

// The one change of a round, after the reads (this connection's own commit would make its later
// statements right whatever it kept).
enum class Change { UpdateThroughIndex, DeleteByScan, UpdateOfIndexedKey };
const Change kChanges[] = {Change::UpdateThroughIndex, Change::DeleteByScan, Change::UpdateOfIndexedKey};

std::string ChangeSql(Change C, const NewIndex& N) {
  switch (C) {
    case Change::UpdateThroughIndex: return std::string("UPDATE T0 SET S = 'u' WHERE ") + N.Column + " < " + N.Below;
    case Change::DeleteByScan: return "DELETE FROM T0 WHERE S = 'b'";
    default: return std::string("UPDATE T0 SET ") + N.Column + " = " + N.NewKey + " WHERE S = 'c'";
  }
}

// Where the other connection is.
enum class Other { Process, Session };

enum Op : int32_t { kRun = 2 };

class PeerIndexChange : public SqlPeerTest, public ::testing::WithParamInterface<Other> {
 protected:
  int Serve(Peer& Self) override {
    const std::vector<std::string> sql = OtherStatements();
    std::vector<const char*> texts;
    for (const std::string& s : sql) texts.push_back(s.c_str());
    return ServeStatements(Self, kRun, texts);
  }

  void SetUp() override {
    OpenSqlite();
    MakeFile([](TORVDatabase&) { return true; });
    StartBesideOther(GetParam() == Other::Session);
  }
  // The other connection runs OtherStatements()[No].
  void OtherRuns(size_t No) {
    const std::string sql = OtherStatements()[No];
    if (GetParam() == Other::Process) {
      ASSERT_EQ(Ask(kRun, static_cast<int32_t>(No)), 0) << sql;
    } else {
      other_session->Run(sql);
    }
  }

  // The table made anew by this connection and in SQLite, with its index Index (made here).
  void MakeTable(const std::vector<std::string>& Table, const char* Index) {
    for (const std::string& sql : Table) {
      ASSERT_EQ(OurRun(sql).rfind("error", 0), std::string::npos) << sql;
      SqliteExec(sql);
    }
    ASSERT_EQ(OurRun(Index).rfind("error", 0), std::string::npos) << Index;
  }
  // This connection's statements, each to end in an error or not as marked.
  void Use(const EarlierUse& U) {
    for (const Step& step : U.Steps) {
      EXPECT_EQ(OurRun(step.Sql).rfind("error", 0) == 0, step.Fails) << step.Sql;
      if (step.Stays) SqliteExec(step.Sql);
    }
  }
  // Each statement on this connection answers what SQLite answers.
  void Check(const std::vector<std::string>& Statements) {
    for (const std::string& sql : Statements) EXPECT_EQ(OurRun(sql), SqliteRun(sql)) << sql;
  }

  // One round: the table made anew with IX8, U's use of IX8, the other connection's drop of
  // IX8 and create of the index New; then reads through the new index and the change C, and
  // the table as it stands.
  void Round(const EarlierUse& U, const NewIndex& New, Change C) {
    SCOPED_TRACE(std::string(U.Name) + ", new index on " + New.Name + ", change " + ChangeSql(C, New));
    MakeTable({std::begin(kMakeTable), std::end(kMakeTable)}, kIndexOnI);
    Use(U);
    OtherRuns(0);
    OtherRuns(static_cast<size_t>(1 + (&New - kNewIndexes)));
    const std::string column = New.Column;
    Check({"SELECT COUNT(*) FROM T0 WHERE " + column + " < " + New.Below,
           "SELECT I, " + column + " FROM T0 WHERE " + column + " > " + New.Above, ChangeSql(C, New),
           "SELECT I, K, J, V, F, S FROM T0", "SELECT I FROM T0 WHERE " + column + " >= " + New.Below});
  }

};

// Every earlier use with every new index; the change after the reads goes round, so that each
// change meets every earlier use and every new index.
TEST_P(PeerIndexChange, ReadsAndChangesThroughTheNewIndexAnswerWhatTheFileHolds) {
  for (size_t n = 0; n < std::size(kNewIndexes); ++n)
    for (size_t u = 0; u < std::size(kEarlierUses); ++u)
      Round(kEarlierUses[u], kNewIndexes[n], kChanges[(n + u) % std::size(kChanges)]);
}

// The dropped index and the new one are both on DOUBLE columns, and this connection's earlier
// change (rolled back) selected its rows by another column: the new index's reads still answer
// the rows the file holds.
TEST_P(PeerIndexChange, AfterARolledBackUpdateBesideTheIndexTheNewIndexOfTheSameTypeReadsRight) {
  MakeTable({"DROP TABLE IF EXISTS T0", "CREATE TABLE T0 (I INTEGER, J SMALLINT, B BOOLEAN, F DOUBLE, G DOUBLE)",
             "INSERT INTO T0 VALUES (1, 1, FALSE, 10.5, 20), (2, 2, FALSE, 30.5, 50), (3, 3, FALSE, 60.5, 60.5), "
             "(4, 4, FALSE, 90.5, 99.25)"},
            "CREATE INDEX PF ON T0 (F)");
  Use({"RolledBackUpdate", {{"START TRANSACTION"}, {"UPDATE T0 SET B = TRUE WHERE T0.J >= 2"}, {"ROLLBACK"}}});
  OtherRuns(kDropPF);
  OtherRuns(kCreatePX);
  Check({"SELECT I, G FROM T0 WHERE G > 55", "SELECT COUNT(*) FROM T0 WHERE G >= 50",
         "UPDATE T0 SET G = G + 1 WHERE G < 55", "SELECT I, G FROM T0 WHERE G >= 21"});
}

INSTANTIATE_TEST_SUITE_P(Connections, PeerIndexChange, ::testing::Values(Other::Process, Other::Session),
                         [](const ::testing::TestParamInfo<Other>& Info) {
                           return Info.param == Other::Process ? "OtherProcess" : "OtherSession";
                         });



// What the other connection does to table T<Arg>: make it (kMakeTable, with IX8 on I); open it
// exclusively and hold it; drop its index IX8 and make IX11 on K through that open table, then
// close it.
enum WaitOp : int32_t { kMake = 2, kHold, kChangeAndClose };
const char* const kMakeTableN[] = {
    "CREATE TABLE T%d (I INTEGER NOT NULL, K INTEGER, S VARCHAR(12))",
    "INSERT INTO T%d VALUES (397, 1, 'a'), (112, 50, 'b'), (195, 300, 'c')",
};
const char* const kIndexOnIN = "CREATE INDEX IX8 ON T%d (I)";

std::string ForTable(const char* Sql, size_t Table) {
  char text[160];
  std::snprintf(text, sizeof text, Sql, static_cast<int>(Table));
  return text;
}

// The other connection's side of the waits: a table component of its own per table.
class HeldTables {
 public:
  explicit HeldTables(std::string Database, std::string Session = {})
      : database_(std::move(Database)), session_(std::move(Session)) {}
  void Do(int32_t Op, int32_t Table) {
    if (Op == kMake) {
      std::vector<std::string> sql;
      for (const char* text : kMakeTableN) sql.push_back(ForTable(text, static_cast<size_t>(Table)));
      sql.push_back(ForTable(kIndexOnIN, static_cast<size_t>(Table)));
      for (const std::string& text : sql) {
        TORVQuery q;
        if (!session_.empty()) q.SetSessionName(session_);
        q.SetDatabaseName(database_);
        q.SetSQL(text);
        q.ExecSQL();
      }
      return;
    }
    auto& t = tables_[Table];
    if (!t) {
      t = std::make_unique<TORVTable>();
      if (!session_.empty()) t->SetSessionName(session_);
      t->SetDatabaseName(database_);
      t->SetTableName("T" + std::to_string(Table));
      t->SetExclusive(true);
    }
    if (Op == kHold) {
      t->Open();
    } else {
      t->DeleteIndex("IX8");
      t->AddIndex("IX11", "K", {});
      t->Close();
    }
  }

 private:
  std::string database_, session_;
  std::map<int32_t, std::unique_ptr<TORVTable>> tables_;
};

// This connection's statement on T<n> that waits for the table while the other connection holds
// it exclusively (the other connection drops IX8 on I and makes IX11 on K meanwhile): on its own,
// or inside a transaction that Begin starts and End ends; one that Fails ends in an error.
struct Waiting {
  const char* Statement;
  const char* End = nullptr;
  bool Fails = false;
};
const Waiting kWaitings[] = {
    {"INSERT INTO T%d VALUES (500, 70, 'd')"},
    {"UPDATE T%d SET K = 60 WHERE S = 'c'"},
    {"DELETE FROM T%d WHERE S = 'b'"},
    {"SELECT COUNT(*) FROM T%d WHERE I > 150"},
    {"INSERT INTO T%d VALUES (501, 80, 'e')", "COMMIT"},
    {"UPDATE T%d SET K = 60 WHERE S = 'c'", "ROLLBACK"},
    {"INSERT INTO T%d VALUES (NULL, 90, 'f')", nullptr, true},
};

class IndexChangeWhileWaiting : public PeerIndexChange {
 protected:
  int Serve(Peer& Self) override {
    std::unique_ptr<HeldTables> tables;
    return ServeOperations(Self, [&](int32_t op, int32_t table) {
      if (op != kMake && op != kHold && op != kChangeAndClose) {
        tables.reset();
        return false;
      }
      if (!tables) tables = std::make_unique<HeldTables>("Archive");
      int32_t answer = 0;
      try {
        tables->Do(op, table);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "peer: %s\n", e.what());
        answer = -2;
      }
      Self.Send(answer);
      return true;
    });
  }
  // The other connection does Op to table T<Table>.
  void OtherDoes(WaitOp Op, size_t Table) {
    if (GetParam() == Other::Process) {
      EXPECT_EQ(Ask(Op, static_cast<int32_t>(Table)), 0);
      return;
    }
    if (!held) held = std::make_unique<HeldTables>(OtherSessionConnection::kDatabase, OtherSessionConnection::kSession);
    EXPECT_EQ(OurOutcome([&] { held->Do(Op, static_cast<int32_t>(Table)); }), "ok");
  }
  static std::string OurOutcome(const std::function<void()>& Body) {
    try {
      Body();
      return "ok";
    } catch (const std::exception& e) {
      return e.what();
    }
  }
  void TearDown() override {
    held.reset();
    PeerIndexChange::TearDown();
  }

  std::unique_ptr<HeldTables> held;
};

// The other connection holds the table exclusively when this connection's statement opens it;
// while the statement waits for its lock, the other connection drops the index IX8 and makes
// IX11 on the pages IX8 freed, and lets the table go. The statement then runs on the table as it
// now is (its INSERT, UPDATE or DELETE reaches IX11, and none writes to IX8's old pages), its
// result and every read after it through IX11 answer what SQLite answers, and the file check
// finds the file sound. The statement runs on its own, in a transaction that commits or rolls
// back, or fails; the table was made by this connection (kept loaded since) or by the other one
// (loaded by the waiting statement).
TEST_P(IndexChangeWhileWaiting, AStatementThatWaitedForItsTableUsesTheIndexesStoredThen) {
  HookClock hook;
  platform::ScopedClock scoped(hook);
  size_t n = 0;
  for (const bool made_here : {true, false}) {
    for (const Waiting& waiting : kWaitings) {
      const std::string statement = ForTable(waiting.Statement, n);
      SCOPED_TRACE(statement + (waiting.End ? std::string(" in a transaction, then ") + waiting.End : "") +
                   (made_here ? ", table made here" : ", table made by the other connection"));
      std::vector<std::string> make;
      for (const char* text : kMakeTableN) make.push_back(ForTable(text, n));
      if (made_here) {
        MakeTable(make, ForTable(kIndexOnIN, n).c_str());
      } else {
        for (const std::string& sql : make) SqliteExec(sql);
        OtherDoes(kMake, n);
      }
      OtherDoes(kHold, n);
      if (waiting.End) {
        ASSERT_EQ(OurRun("START TRANSACTION").rfind("error", 0), std::string::npos);
        SqliteExec("BEGIN");
      }
      hook.Hook = [&] { OtherDoes(kChangeAndClose, n); };
      if (waiting.Fails) {
        EXPECT_EQ(OurRun(statement).rfind("error", 0), 0u);
      } else {
        EXPECT_EQ(OurRun(statement), SqliteRun(statement));
      }
      EXPECT_EQ(hook.Hook, nullptr) << "the statement waited for its table";
      hook.Hook = nullptr;
      if (waiting.End) {
        EXPECT_EQ(OurRun(waiting.End).rfind("error", 0), std::string::npos);
        SqliteExec(waiting.End);
      }
      Check({ForTable("SELECT COUNT(*) FROM T%d WHERE K < 100", n), ForTable("SELECT I, K FROM T%d WHERE K >= 0", n),
             ForTable("SELECT I, K, S FROM T%d", n), ForTable("SELECT I FROM T%d WHERE I > 150", n)});
      ++n;
    }
  }
  const auto* local = dynamic_cast<const TORVLocalSession*>(db->Handle());
  auto* data = local ? dynamic_cast<TORVDiskDatabaseData*>(local->FDatabaseData) : nullptr;
  ASSERT_NE(data, nullptr);
  const DatabaseCheckReport report = CheckDatabase(*data);
  EXPECT_TRUE(report.Ok()) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Connections, IndexChangeWhileWaiting, ::testing::Values(Other::Process, Other::Session),
                         [](const ::testing::TestParamInfo<Other>& Info) {
                           return Info.param == Other::Process ? "OtherProcess" : "OtherSession";
                         });

}  // namespace peer_index_change_test
}  // namespace orv::testing
