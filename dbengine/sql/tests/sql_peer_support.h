// Two processes on one database file for the SQL tests: this process and a forked peer that
// acts only when asked over a pipe (an operation and its argument, answered with one number),
// with the file's real byte-range locks. Operation 0 ends the peer and 1 opens its database;
// each test numbers its own operations after them.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_session.h"
#include "dbengine/access/tests/access_test_support.h"
#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/sql/orv_sql_dml.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/clock.h"
#include "platform/ui/scripted_ui.h"

namespace orv::testing {

// A statement run through the query component on "Archive": the rows it changed.
inline int32_t RunStatement(const std::string& Sql) {
  TORVQuery q;
  q.SetDatabaseName("Archive");
  q.SetSQL(Sql);
  q.ExecSQL();
  return q.RowsAffected();
}

// The code of the error that caused an engine error: the first one its message names (an error
// that opening a table in a statement raised comes inside the statement's 10303, a structure
// change's inside the statement's own code).
inline int32_t CauseOf(const EORVException& E) {
  const std::string text = E.what();
  const size_t at = text.find("Native error: ");
  return at == std::string::npos ? E.NativeError() : std::atoi(text.c_str() + at + 14);
}

// A statement on a connection: a SELECT answers its first value, any other statement the rows it
// changed; an engine error answers the code of its cause negated (-1 for any other error).
inline int32_t RunOn(const std::string& Session, const std::string& Database, const std::string& Sql) {
  try {
    TORVQuery q;
    if (!Session.empty()) q.SetSessionName(Session);
    q.SetDatabaseName(Database);
    q.SetSQL(Sql);
    if (Sql.rfind("SELECT", 0) != 0) {
      q.ExecSQL();
      return q.RowsAffected();
    }
    q.Open();
    q.First();
    return q.Eof() || q.Fields()[0]->IsNull() ? -1 : q.Fields()[0]->AsInteger();
  } catch (const EORVException& e) {
    return -CauseOf(e);
  } catch (...) {
    return -1;
  }
}

// "INSERT INTO T VALUES (1, 0), ..., (Rows, 0)".
inline std::string InsertRows(int32_t Rows) {
  std::string sql = "INSERT INTO T VALUES ";
  for (int32_t i = 1; i <= Rows; ++i) sql += (i > 1 ? ", (" : "(") + std::to_string(i) + ", 0)";
  return sql;
}

// Begins an edit of the row of table T whose first column is Id; the editor keeps its record
// lock until it is closed.
inline void BeginEditOfRow(TORVBaseSession* Session, TORVSQLTargetTable& Editor, int64_t Id) {
  TORVAODataset rows(Session, nullptr);
  rows.Open("T", true);
  TORVVariant id(bftUnknown);
  for (rows.First(); !rows.Eof(); rows.Next()) {
    rows.GetFieldValue(id, 0, true);
    if (id.GetDataAsSignedInt64() == Id) break;
  }
  Editor.Open(Session, "T");
  Editor.GotoBookmark(rows.GetBookmark());
  Editor.Edit();
}

// Progress forms whose every position goes to a hook as well: the default display of a copy
// (an ALTER TABLE's, for a database component that is not silent).
class HookedUi : public platform::ui::ScriptedUi {
 public:
  std::unique_ptr<platform::ui::ProgressForm> CreateProgressForm() override {
    return std::make_unique<Form>(ScriptedUi::CreateProgressForm(), Hook);
  }
  std::function<void(int)> Hook;

 private:
  class Form : public platform::ui::ProgressForm {
   public:
    Form(std::unique_ptr<platform::ui::ProgressForm> Inner, std::function<void(int)>& Hook)
        : inner_(std::move(Inner)), hook_(Hook) {}
    void Show(const std::string& Text) override { inner_->Show(Text); }
    void SetPosition(int Percent) override {
      inner_->SetPosition(Percent);
      if (hook_) hook_(Percent);
    }
    int Position() const override { return inner_->Position(); }
    void MakeVisible() override { inner_->MakeVisible(); }
    bool Terminated() const override { return inner_->Terminated(); }
    void ProcessMessages() override { inner_->ProcessMessages(); }
    void Close() override { inner_->Close(); }

   private:
    std::unique_ptr<platform::ui::ProgressForm> inner_;
    std::function<void(int)>& hook_;
  };
};

// Another connection of this process to the file at Path: a session of its own ("OTHER")
// whose database component "OTHERFILE" opens the file multi-user, with a handle and a page cache
// of its own.
class OtherSessionConnection {
 public:
  static constexpr const char* kSession = "OTHER";
  static constexpr const char* kDatabase = "OTHERFILE";

  explicit OtherSessionConnection(const std::string& Path) {
    session_ = std::make_unique<TORVSession>();
    session_->SetSessionName(kSession);
    session_->Open();
    db_ = std::make_unique<TORVDatabase>(nullptr);
    db_->SetDatabaseName(kDatabase);
    db_->SetDatabaseFileName(Path);
    db_->SetSessionName(kSession);
    db_->SetMultiUser(true);
    db_->SetSilentMode(true);
    db_->Open();
  }
  ~OtherSessionConnection() {
    db_.reset();
    session_.reset();
  }
  // A statement there: the rows it changed.
  int32_t Run(const std::string& Sql) const {
    TORVQuery q;
    q.SetSessionName(kSession);
    q.SetDatabaseName(kDatabase);
    q.SetSQL(Sql);
    q.ExecSQL();
    return q.RowsAffected();
  }

 private:
  std::unique_ptr<TORVSession> session_;
  std::unique_ptr<TORVDatabase> db_;
};

// A clock whose pauses take no time (the engine's waits go through the clock); Hook, once set,
// runs at the first pause, where a statement waits for another connection.
struct HookClock : platform::ManualClock {
  void Sleep(uint32_t Ms) override {
    if (Ms > 0 && Hook) std::exchange(Hook, nullptr)();
    ManualClock::Sleep(Ms);
  }
  std::function<void()> Hook;
};

class SqlPeerTest : public PeerFileTest {
 protected:
  static constexpr int32_t kPeerOpen = 1;

  void TearDown() override {
    other_session.reset();
    PeerFileTest::TearDown();
    if (sqlite) sqlite3_close(sqlite);
    sqlite = nullptr;
  }
  // SQLite in memory beside the file, for the tests that take its answers as the truth.
  void OpenSqlite() { ASSERT_EQ(sqlite3_open(":memory:", &sqlite), SQLITE_OK); }
  void SqliteExec(const std::string& Sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(sqlite, Sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << Sql << ": " << error;
  }
  // This process's engine and the other connection to the made file: the forked peer serving
  // through Serve (open), or with InThisProcess another session of this process.
  void StartBesideOther(bool InThisProcess) {
    if (!InThisProcess) other = std::make_unique<Peer>([this](Peer& Self) { return Serve(Self); });
    Start();
    if (InThisProcess) {
      other_session = std::make_unique<OtherSessionConnection>(path);
    } else {
      ASSERT_EQ(Ask(kPeerOpen), 0);
    }
  }

  // Table T (ID, V) with rows 1..Rows, V = 0; the other process, serving through Serve; this
  // process's engine.
  void StartBoth(int32_t Rows) {
    MakeFile([Rows](TORVDatabase&) {
      RunStatement("CREATE TABLE T (ID INTEGER, V INTEGER)");
      return RunStatement(InsertRows(Rows)) == Rows;
    });
    other = std::make_unique<Peer>([this](Peer& Self) { return Serve(Self); });
    Start();
    ASSERT_EQ(Ask(kPeerOpen), 0);
  }
  // The other process's side: answers operations until asked to end; its exit status.
  virtual int Serve(Peer& Self) = 0;
  // The other process's loop: its engine and database open when asked, then each operation
  // and its argument go to Answer, which answers it and says whether to go on (it ends at
  // operation 0, and lets go of what it made with the engine then); the engine shuts down at
  // the end.
  int ServeOperations(Peer& Self, const std::function<bool(int32_t Op, int32_t Arg)>& Answer) {
    if (Self.Receive() != kPeerOpen || Self.Receive() < 0) return 0;
    engine.Startup();
    {
      auto d = OpenDatabase();
      Self.Send(0);
      for (;;) {
        const int32_t op = Self.Receive();
        const int32_t arg = Self.Receive();
        if (!Answer(op, arg)) break;
      }
    }
    engine.Shutdown();
    return 0;
  }
  // A Serve that runs statements when asked: operation Op with argument i runs Statements[i]
  // and answers the rows it changed, -2 when it failed (its error goes to the peer's log); any
  // other operation ends it.
  int ServeStatements(Peer& Self, int32_t Op, std::span<const char* const> Statements) {
    return ServeOperations(Self, [&](int32_t op, int32_t arg) {
      if (op != Op || arg < 0 || arg >= static_cast<int32_t>(Statements.size())) return false;
      int32_t rows = -2;
      try {
        rows = RunStatement(Statements[static_cast<size_t>(arg)]);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "peer: %s\n", e.what());
      }
      Self.Send(rows);
      return true;
    });
  }

  // A statement's rows in SQLite, sorted, one line each ("a|b": texts bare, numbers as SQLite
  // gives them, NULL as "null"), or the rows it changed ("3 rows").
  std::string SqliteRun(const std::string& Sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(sqlite, Sql.c_str(), -1, &st, nullptr), SQLITE_OK) << Sql;
    const bool select = sqlite3_column_count(st) > 0;
    std::vector<std::string> lines;
    for (const std::vector<Cell>& row : SqliteStepRows(st)) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) {
        const Cell& c = row[i];
        const std::string text = std::holds_alternative<std::monostate>(c) ? std::string("null")
                                 : std::holds_alternative<std::string>(c)  ? std::get<std::string>(c)
                                                                           : CellText(c);
        line += (i ? "|" : "") + text;
      }
      lines.push_back(line);
    }
    sqlite3_finalize(st);
    return select ? SortedLines(lines) : std::to_string(sqlite3_changes(sqlite)) + " rows";
  }
  // The same on this process's "Archive" through a new query component, or the engine's error
  // ("error <code>: <message>").
  static std::string OurRun(const std::string& Sql) {
    try {
      TORVQuery q;
      q.SetDatabaseName("Archive");
      q.SetSQL(Sql);
      if (Sql.rfind("SELECT", 0) != 0) {
        q.ExecSQL();
        return std::to_string(q.RowsAffected()) + " rows";
      }
      q.Open();
      return SortedRowLines(q);
    } catch (const EORVException& e) {
      return "error " + std::to_string(e.NativeError()) + ": " + e.what();
    } catch (const std::exception& e) {
      return std::string("error: ") + e.what();
    }
  }

  // Sql here, as OurRun runs it; AtPause runs at its first pause, where it waits for the other
  // connection. Waited: whether it paused.
  static std::string RunPausedBy(const std::string& Sql, const std::function<void()>& AtPause, bool& Waited) {
    HookClock clock;
    Waited = false;
    clock.Hook = [&] {
      Waited = true;
      AtPause();
    };
    platform::ScopedClock scoped(clock);
    return OurRun(Sql);
  }
  // Sql here, which must not fail, and InSqlite (Sql itself where empty) in SQLite.
  void BothRun(const std::string& Sql, const std::string& InSqlite = {}) {
    EXPECT_EQ(OurRun(Sql).rfind("error", 0), std::string::npos) << Sql;
    SqliteExec(InSqlite.empty() ? Sql : InSqlite);
  }

  // The other connection runs Statements[No] (its answer to Op), and SQLite runs it too (START
  // TRANSACTION as BEGIN).
  void OtherAndSqliteRun(int32_t Op, const char* const* Statements, int32_t No) {
    EXPECT_GE(Ask(Op, No), 0) << Statements[No];
    const std::string sql = Statements[No];
    SqliteExec(sql == "START TRANSACTION" ? "BEGIN" : sql);
  }
  // T (I, K, A, B) made anew here and in SQLite, with an index on K where Indexed.
  void RemakeTableIKAB(bool Indexed) {
    BothRun("DROP TABLE IF EXISTS T");
    BothRun("CREATE TABLE T (I INTEGER, K INTEGER, A INTEGER, B INTEGER)");
    if (Indexed) BothRun("CREATE INDEX T_K ON T (K)");
  }
  // Table's rows become the ones Insert writes, in one commit here; in SQLite too.
  void RefillInOneCommit(const std::string& Table, const std::string& Insert) {
    EXPECT_EQ(OurRun("START TRANSACTION").rfind("error", 0), std::string::npos);
    BothRun("DELETE FROM " + Table);
    BothRun(Insert);
    EXPECT_EQ(OurRun("COMMIT").rfind("error", 0), std::string::npos);
  }

  // "" for equal texts, else the first line where they differ (and what each holds there).
  static std::string FirstDifference(const std::string& Ours, const std::string& Sqlite) {
    if (Ours == Sqlite) return {};
    size_t at = 0;
    while (at < Ours.size() && at < Sqlite.size() && Ours[at] == Sqlite[at]) ++at;
    const size_t line = Ours.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = line == std::string::npos ? 0 : line + 1;
    return "here \"" + Ours.substr(from, Ours.find('\n', from) - from) + "\", SQLite \"" +
           Sqlite.substr(from, Sqlite.find('\n', from) - from) + "\" (" + std::to_string(Ours.size()) + " / " +
           std::to_string(Sqlite.size()) + " characters)";
  }
  // The file check on this process's "Archive" (or on the file of Database) finds nothing that
  // does not hold.
  void FileCheckPasses(const TORVDatabase* Database = nullptr) {
    const auto* local = dynamic_cast<const TORVLocalSession*>((Database ? Database : db.get())->Handle());
    auto* data = local ? dynamic_cast<TORVDiskDatabaseData*>(local->FDatabaseData) : nullptr;
    ASSERT_NE(data, nullptr);
    const DatabaseCheckReport report = CheckDatabase(*data);
    EXPECT_TRUE(report.Ok()) << report.Text();
  }

  TORVScopedExpressionEngine expressions;
  std::unique_ptr<OtherSessionConnection> other_session;
  sqlite3* sqlite = nullptr;
};

}  // namespace orv::testing
