// Two processes on one database file for the SQL tests: this process and a forked peer that
// acts only when asked over a pipe (an operation and its argument, answered with one number),
// with the file's real byte-range locks. Operation 0 ends the peer and 1 opens its database;
// each test numbers its own operations after them.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "dbengine/access/orv_main_session.h"
#include "dbengine/access/tests/access_test_support.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/orv_relational_algebra.h"
#include "dbengine/sql/orv_sql_dml.h"

namespace orv::testing {

// A statement run through the query component on "Archive": the rows it changed.
inline int32_t RunStatement(const std::string& Sql) {
  TORVQuery q;
  q.SetDatabaseName("Archive");
  q.SetSQL(Sql);
  q.ExecSQL();
  return q.RowsAffected();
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
  // A Serve that runs statements when asked: operation Op with argument i runs Statements[i]
  // and answers the rows it changed, -2 when it failed (its error goes to the peer's log); any
  // other operation ends it.
  int ServeStatements(Peer& Self, int32_t Op, std::span<const char* const> Statements) {
    if (Self.Receive() != kPeerOpen || Self.Receive() < 0) return 0;
    engine.Startup();
    {
      auto d = OpenDatabase();
      Self.Send(0);
      for (;;) {
        const int32_t op = Self.Receive();
        const int32_t arg = Self.Receive();
        if (op != Op || arg < 0 || arg >= static_cast<int32_t>(Statements.size())) break;
        int32_t rows = -2;
        try {
          rows = RunStatement(Statements[static_cast<size_t>(arg)]);
        } catch (const std::exception& e) {
          std::fprintf(stderr, "peer: %s\n", e.what());
        }
        Self.Send(rows);
      }
    }
    engine.Shutdown();
    return 0;
  }

  TORVScopedExpressionEngine expressions;
  std::unique_ptr<OtherSessionConnection> other_session;
  sqlite3* sqlite = nullptr;
};

}  // namespace orv::testing
