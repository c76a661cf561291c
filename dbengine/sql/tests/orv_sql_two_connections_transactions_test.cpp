// Two connections of one process on one database take turns at transactions: the database
// components of two sessions on MEMORY, on a single-user file and on a multi-user file, their
// transactions begun and ended by the components and by START TRANSACTION, COMMIT and ROLLBACK
// through query components.
//
// On a single-user file every connection of the process changes the file's pages as one
// session, and a second connection's StartTransaction was accepted: its ROLLBACK took back the
// first one's rows and the first one's COMMIT then answered success (row 2 lost, and the next
// row took its ID again), its COMMIT made the first one's rows stay through that one's
// ROLLBACK, and a change of the other connection outside a transaction committed the first
// one's changes so far. Now the connections share one transaction there, as the sessions of
// MEMORY do: a second one is refused (30655, on MEMORY 30651), and only its own connection's
// COMMIT or ROLLBACK ends it (the other's is refused with 20229, as one without a transaction
// is). On a multi-user file each connection's transaction is its own.
//
// A change the other connection made meanwhile (an INSERT, UPDATE, DELETE, TRUNCATE, a prepared
// statement's run) answered success and belonged to the running transaction, whose ROLLBACK then
// took it back without a word to the connection that made it (the next row took its ID again).
// Now such a change is refused at once with 30656 and changes nothing; on a multi-user file it
// is made and stays.
//
// The walk takes seeded random turns (begin, change by statement or table component, a refused
// change, commit, roll back, reconnect) and checks after each what every connection reads
// against a model of the rules: a change answered done stays done unless its own connection's
// transaction is rolled back, and no refused call changes anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_errors.h"
#include "dbengine/access/orv_main_session.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/access_test_support.h"
#include "dbengine/sql/orv_expressions.h"
#include "dbengine/sql/orv_query.h"
#include "dbengine/sql/tests/sql_peer_support.h"
#include "dbengine/sql/tests/sql_test_support.h"
#include "dbengine/storage/orv_except.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace two_connections_transactions_test {

constexpr const char* kSessions[] = {"S1", "S2"};
constexpr const char* kAlready = "Database is already within a transaction";
// A change of a connection beside the transaction another connection of the process runs on
// MEMORY or a single-user file.
constexpr const char* kOthersTransaction = "30656";

// What a call answers: "ok", the code of an engine error's cause, a cursor's error code (-8 a
// constraint, -13 a table locked), or another error's text.
template <class F>
std::string Outcome(F&& Call) {
  try {
    Call();
    return "ok";
  } catch (const EORVException& e) {
    return std::to_string(CauseOf(e));
  } catch (const EORVEngineError& e) {
    return std::to_string(e.ErrorCode());
  } catch (const std::exception& e) {
    return e.what();
  }
}

class TwoConnections : public EngineTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const std::string file = dir.Path() + "/two.orv";
    if (OnFile(GetParam())) CreateFile(file);
    for (const char* name : kSessions) {
      auto session = std::make_unique<TORVSession>();
      session->SetSessionName(name);
      session->Open();
      if (OnFile(GetParam())) {
        auto db = std::make_unique<TORVDatabase>(nullptr);
        db->SetDatabaseName("Archive");
        db->SetDatabaseFileName(file);
        db->SetSessionName(name);
        db->SetMultiUser(GetParam() == Store::MultiUserFile);
        db->SetSilentMode(true);
        db->Open();
        databases.push_back(db.get());
        owned.push_back(std::move(db));
      } else {
        databases.push_back(session->OpenDatabase("MEMORY"));
      }
      sessions.push_back(std::move(session));
    }
  }
  void TearDown() override {
    if (!OnFile(GetParam()))
      for (size_t i = 0; i < databases.size(); ++i) sessions[i]->CloseDatabase(databases[i]);
    owned.clear();
    sessions.clear();
    EngineTest::TearDown();
  }

  bool Shared() const { return GetParam() != Store::MultiUserFile; }
  // The code a second transaction beside another connection's is refused with.
  std::string OtherTransactionCode() const { return GetParam() == Store::Memory ? "30651" : "30655"; }

  // A statement on connection C: a SELECT's rows ("K|V;..."), else "ok" or the refusal.
  std::string Sql(int C, const std::string& Text) {
    TORVQuery q;
    q.SetSessionName(kSessions[C]);
    q.SetDatabaseName(OnFile(GetParam()) ? "Archive" : "MEMORY");
    q.SetSQL(Text);
    std::string rows;
    const bool select = Text.rfind("SELECT", 0) == 0;
    const std::string outcome = Outcome([&] {
      if (!select) {
        q.ExecSQL();
        return;
      }
      q.Open();
      rows = DatasetRowsText(q);
      q.Close();
    });
    return outcome == "ok" && select ? rows : outcome;
  }
  // Connection C posts the row (K, V) into Table through a table component; a refused post
  // leaves the component in its insert state with the row, which is then cancelled.
  std::string Post(int C, const std::string& Table, int K, int V) {
    TORVTable t;
    t.SetSessionName(kSessions[C]);
    t.SetDatabaseName(OnFile(GetParam()) ? "Archive" : "MEMORY");
    t.SetTableName(Table);
    t.Open();
    t.Append();
    t.FieldByName("K")->SetAsInteger(K);
    t.FieldByName("V")->SetAsInteger(V);
    const std::string outcome = Outcome([&] { t.Post(); });
    if (outcome != "ok") {
      EXPECT_EQ(t.State(), platform::data::dsInsert);
      EXPECT_EQ(t.FieldByName("K")->AsInteger(), K);
      t.Cancel();
    }
    t.Close();
    return outcome;
  }
  std::string Start(int C) { return Outcome([&] { databases[C]->StartTransaction(); }); }
  std::string Commit(int C) { return Outcome([&] { databases[C]->Commit(true); }); }
  std::string Rollback(int C) { return Outcome([&] { databases[C]->Rollback(); }); }
  void Reconnect(int C) {
    databases[C]->Close();
    databases[C]->Open();
  }

  TORVScopedExpressionEngine expressions;
  std::vector<std::unique_ptr<TORVSession>> sessions;
  std::vector<std::unique_ptr<TORVDatabase>> owned;
  std::vector<TORVDatabase*> databases;
};

// The steps through the database components, and an UPDATE taken the same way: a second
// connection's transaction calls neither end nor keep the first one's.
TEST_P(TwoConnections, NoConnectionEndsAnothersTransaction) {
  ASSERT_EQ(Sql(0, "CREATE TABLE TY (ID AUTOINC, K INTEGER)"), "ok");
  ASSERT_EQ(Sql(0, "INSERT INTO TY (K) VALUES (1)"), "ok");
  ASSERT_EQ(Start(0), "ok");
  ASSERT_EQ(Sql(0, "INSERT INTO TY (K) VALUES (2)"), "ok");
  EXPECT_EQ(Start(1), Shared() ? OtherTransactionCode() : "ok");
  EXPECT_EQ(databases[1]->InTransaction(), !Shared());
  EXPECT_TRUE(databases[0]->InTransaction());
  EXPECT_EQ(Rollback(1), Shared() ? "20229" : "ok");
  EXPECT_EQ(Commit(1), "20229");
  EXPECT_TRUE(databases[0]->InTransaction());
  // What the first connection's transaction holds, seen by itself (and on the stores whose
  // connections share it, by the other).
  EXPECT_EQ(Sql(0, "SELECT ID, K FROM TY"), "1|1;2|2");
  EXPECT_EQ(Sql(1, "SELECT ID, K FROM TY"), Shared() ? "1|1;2|2" : "1|1");
  EXPECT_EQ(Commit(0), "ok");
  EXPECT_EQ(Sql(1, "SELECT ID, K FROM TY"), "1|1;2|2");
  ASSERT_EQ(Sql(1, "INSERT INTO TY (K) VALUES (3)"), "ok");
  EXPECT_EQ(Sql(0, "SELECT ID, K FROM TY"), "1|1;2|2;3|3");

  // The other order: the second connection's COMMIT keeps nothing of the first one's, whose
  // ROLLBACK takes its row back and gives its ID back.
  ASSERT_EQ(Start(0), "ok");
  ASSERT_EQ(Sql(0, "INSERT INTO TY (K) VALUES (4)"), "ok");
  if (!Shared()) ASSERT_EQ(Start(1), "ok");
  EXPECT_EQ(Commit(1), Shared() ? "20229" : "ok");
  EXPECT_EQ(Rollback(0), "ok");
  ASSERT_EQ(Sql(1, "INSERT INTO TY (K) VALUES (5)"), "ok");
  EXPECT_EQ(Sql(0, "SELECT ID, K FROM TY"), "1|1;2|2;3|3;4|5");

  // An UPDATE: kept by the COMMIT of its own connection, whatever the other one calls between.
  ASSERT_EQ(Start(0), "ok");
  ASSERT_EQ(Sql(0, "UPDATE TY SET K = 20 WHERE ID = 2"), "ok");
  EXPECT_EQ(Start(1), Shared() ? OtherTransactionCode() : "ok");
  EXPECT_EQ(Rollback(1), Shared() ? "20229" : "ok");
  EXPECT_EQ(Commit(0), "ok");
  EXPECT_EQ(Sql(1, "SELECT ID, K FROM TY"), "1|1;2|20;3|3;4|5");
  // ... and taken back by its ROLLBACK, whatever the other one calls between.
  ASSERT_EQ(Start(0), "ok");
  ASSERT_EQ(Sql(0, "UPDATE TY SET K = 30 WHERE ID = 3"), "ok");
  if (!Shared()) ASSERT_EQ(Start(1), "ok");
  EXPECT_EQ(Commit(1), Shared() ? "20229" : "ok");
  EXPECT_EQ(Rollback(0), "ok");
  EXPECT_EQ(Sql(1, "SELECT ID, K FROM TY"), "1|1;2|20;3|3;4|5");
}

// The same through START TRANSACTION, COMMIT and ROLLBACK of query components. Where the
// connections share the transaction, the other connection's changes belong to it as well: the
// ROLLBACK takes them back, and a change of the table list waits for its end.
TEST_P(TwoConnections, TheStatementsOfTwoConnections) {
  ASSERT_EQ(Sql(0, "CREATE TABLE TY (ID AUTOINC, K INTEGER)"), "ok");
  ASSERT_EQ(Sql(0, "INSERT INTO TY (K) VALUES (1)"), "ok");
  ASSERT_EQ(Sql(0, "START TRANSACTION"), "ok");
  ASSERT_EQ(Sql(0, "INSERT INTO TY (K) VALUES (2)"), "ok");
  EXPECT_EQ(Sql(1, "START TRANSACTION"), Shared() ? OtherTransactionCode() : "ok");
  EXPECT_EQ(Sql(1, "ROLLBACK"), Shared() ? "20229" : "ok");
  EXPECT_EQ(Sql(1, "COMMIT"), "20229");
  EXPECT_EQ(Sql(0, "START TRANSACTION"), kAlready);
  EXPECT_EQ(Sql(0, "COMMIT"), "ok");
  EXPECT_EQ(Sql(1, "SELECT ID, K FROM TY"), "1|1;2|2");

  ASSERT_EQ(Sql(1, "START TRANSACTION"), "ok");
  ASSERT_EQ(Sql(1, "UPDATE TY SET K = 10 WHERE ID = 1"), "ok");
  if (Shared()) {
    // The first connection's change would belong to the second one's transaction, whose
    // ROLLBACK would take it back: it is refused, and the second one's own change shows.
    EXPECT_EQ(Sql(0, "INSERT INTO TY (K) VALUES (3)"), kOthersTransaction);
    EXPECT_EQ(Sql(0, "SELECT ID, K FROM TY"), "1|10;2|2");
    // A change of the table list or of a table's structure, which no ROLLBACK takes back whole,
    // is refused from either connection until the transaction ends.
    EXPECT_EQ(Sql(0, "CREATE TABLE TZ (I INTEGER)"), "20182");
    EXPECT_EQ(Sql(1, "CREATE TABLE TZ (I INTEGER)"), "20182");
    EXPECT_EQ(Sql(0, "DROP TABLE TY"), "20183");
    EXPECT_EQ(Sql(0, "CREATE INDEX TYK ON TY (K)"), "20175");
  } else {
    // A change of the table the other connection's transaction holds is refused.
    EXPECT_EQ(Sql(0, "INSERT INTO TY (K) VALUES (3)"), "-13");
    EXPECT_EQ(Sql(0, "SELECT ID, K FROM TY"), "1|1;2|2");
  }
  EXPECT_EQ(Sql(0, "ROLLBACK"), "20229");
  EXPECT_EQ(Sql(1, "ROLLBACK"), "ok");
  EXPECT_EQ(Sql(0, "SELECT ID, K FROM TY"), "1|1;2|2");
  EXPECT_EQ(Sql(0, "INSERT INTO TY (K) VALUES (3)"), "ok");
  EXPECT_EQ(Sql(1, "SELECT ID, K FROM TY"), "1|1;2|2;3|3");
}

// While the first connection's transaction runs, the second connection's change of the table, by
// each kind of statement, is refused at once with 30656 where the connections share the
// transaction, and changes nothing: no row, no autoincrement value (the first connection's next
// row takes the ID after the rows there, the second one's LASTAUTOINC stays that of its own last
// row). The first connection's ROLLBACK then takes back its own row only, and the second one's
// change goes through once the transaction has ended. On a multi-user file the change is made
// and stays through the other connection's ROLLBACK.
TEST_P(TwoConnections, AChangeBesideAnotherConnectionsTransactionIsRefused) {
  struct Case {
    const char* Name;
    const char* Sql;  // nullptr: the second connection's prepared INSERT run again with K = 9
    const char* Kept;  // the rows after it where it is made
  };
  const Case cases[] = {
      {"INSERT", "INSERT INTO TA (K) VALUES (9)", "1|1;2|5;3|9"},
      {"INSERT ... VALUES of two rows", "INSERT INTO TA (K) VALUES (9), (10)", "1|1;2|5;3|9;4|10"},
      {"INSERT ... SELECT", "INSERT INTO TA (K) SELECT K + 10 FROM TA", "1|1;2|5;3|11;4|15"},
      {"UPDATE", "UPDATE TA SET K = 10 WHERE K = 1", "1|10;2|5"},
      {"UPDATE of every row", "UPDATE TA SET K = K + 1", "1|2;2|6"},
      {"DELETE", "DELETE FROM TA WHERE K = 1", "2|5"},
      {"DELETE of every row", "DELETE FROM TA", ""},
      {"TRUNCATE", "TRUNCATE TABLE TA", ""},
      {"prepared INSERT", nullptr, "1|1;2|5;3|9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(Sql(0, "CREATE TABLE TA (ID AUTOINC, K INTEGER)"), "ok");
    {
      // The second connection's prepared INSERT, run once before the transaction: it keeps its
      // table open between its runs where the store allows.
      TORVQuery prepared;
      prepared.SetSessionName(kSessions[1]);
      prepared.SetDatabaseName(OnFile(GetParam()) ? "Archive" : "MEMORY");
      prepared.SetSQL("INSERT INTO TA (K) VALUES (:K)");
      prepared.Prepare();
      const auto run_prepared = [&](int K) {
        return Outcome([&] {
          prepared.ParamByName("K")->SetAsInteger(K);
          prepared.ExecSQL();
        });
      };
      ASSERT_EQ(Sql(0, "INSERT INTO TA (K) VALUES (1)"), "ok");
      ASSERT_EQ(run_prepared(5), "ok");
      ASSERT_EQ(Start(0), "ok");
      const std::string refused = c.Sql ? Sql(1, c.Sql) : run_prepared(9);
      EXPECT_EQ(refused, Shared() ? kOthersTransaction : "ok");
      EXPECT_TRUE(databases[0]->InTransaction());
      EXPECT_FALSE(databases[1]->InTransaction());
      const std::string before = Shared() ? "1|1;2|5" : c.Kept;
      EXPECT_EQ(Sql(1, "SELECT ID, K FROM TA"), before);
      EXPECT_EQ(Sql(0, "SELECT ID, K FROM TA"), before);
      if (Shared()) {
        EXPECT_EQ(Sql(1, "SELECT LASTAUTOINC(TA, ID) FROM TA WHERE ID = 1"), "2");
        // The counter did not move: the first connection's row takes the ID after the rows.
        ASSERT_EQ(Sql(0, "INSERT INTO TA (K) VALUES (7)"), "ok");
        EXPECT_EQ(Sql(1, "SELECT ID FROM TA WHERE K = 7"), "3");
      }
      ASSERT_EQ(Rollback(0), "ok");
      EXPECT_EQ(Sql(1, "SELECT ID, K FROM TA"), before);
      if (Shared()) {
        EXPECT_EQ(Sql(1, "SELECT LASTAUTOINC(TA, ID) FROM TA WHERE ID = 1"), "2");
        // The refusal lasted as long as the transaction: the change goes through now.
        EXPECT_EQ(c.Sql ? Sql(1, c.Sql) : run_prepared(9), "ok");
        EXPECT_EQ(Sql(0, "SELECT ID, K FROM TA"), c.Kept);
      }
    }
    ASSERT_EQ(Sql(0, "DROP TABLE TA"), "ok");
  }
}

// Where the second connection's change would change no row (no row found, nothing selected to
// insert), it changes nothing and answers so, refused or not; reads, and changes of the tables of
// other databases (MEMORY beside a file, whose transaction is another), stay as they are.
TEST_P(TwoConnections, BesideAnotherConnectionsTransactionReadsAndOtherDatabasesStayAsTheyAre) {
  ASSERT_EQ(Sql(0, "CREATE TABLE TA (ID AUTOINC, K INTEGER)"), "ok");
  ASSERT_EQ(Sql(0, "INSERT INTO TA (K) VALUES (1), (2), (3)"), "ok");
  ASSERT_EQ(Start(0), "ok");
  EXPECT_EQ(Sql(1, "UPDATE TA SET K = 10 WHERE K = 99"), "ok");
  EXPECT_EQ(Sql(1, "DELETE FROM TA WHERE K = 99"), "ok");
  EXPECT_EQ(Sql(1, "INSERT INTO TA (K) SELECT K FROM TA WHERE K = 99"), "ok");
  // Reads that sort, group and join, with the temporary tables they build.
  EXPECT_EQ(Sql(1, "SELECT DISTINCT K FROM TA ORDER BY K DESC"), "3;2;1");
  EXPECT_EQ(Sql(1, "SELECT COUNT(*), SUM(K) FROM TA"), "3|6");
  EXPECT_EQ(Sql(1, "SELECT a.K FROM TA a JOIN TA b ON a.K = b.K + 1 ORDER BY a.K"), "2;3");
  if (OnFile(GetParam())) {
    // The second connection's MEMORY is no part of the file's transaction.
    EXPECT_EQ(Sql(1, "CREATE TABLE MEMORY M (K INTEGER)"), "ok");
    EXPECT_EQ(Sql(1, "INSERT INTO MEMORY M (K) VALUES (4)"), "ok");
    EXPECT_EQ(Sql(1, "SELECT K FROM MEMORY M"), "4");
  }
  EXPECT_EQ(Sql(1, "UPDATE TA SET K = 10 WHERE K = 1"), Shared() ? kOthersTransaction : "ok");
  ASSERT_EQ(Sql(0, "ROLLBACK"), "ok");
  EXPECT_EQ(Sql(0, "SELECT K FROM TA ORDER BY K"), Shared() ? "1;2;3" : "2;3;10");
  if (OnFile(GetParam())) {
    EXPECT_EQ(Sql(0, "SELECT K FROM MEMORY M"), "4");
    EXPECT_EQ(Sql(1, "DROP TABLE MEMORY M"), "ok");
  }
}

// ---- The walk --------------------------------------------------------------------------------

// The rows of the tables T1 and T2 (K -> V) as the rules make them: on MEMORY and a single-user
// file one transaction the connections share (owner: the connection that began it), in which only
// the owner changes rows (the other connection's change of a row is refused), on a multi-user
// file each connection's own, over its own table.
struct Model {
  using Rows = std::map<int, int>;
  bool Shared = true;
  Rows Committed[2];
  Rows Working[2];  // shared: what every connection reads
  int Owner = -1;
  bool InTransaction[2] = {false, false};  // not shared: each connection's own
  Rows Pending[2];                         // not shared: connection C's table T(C+1) in its transaction

  const Rows& View(int C, int T) const {
    if (Shared) return Working[T];
    return T == C && InTransaction[C] ? Pending[C] : Committed[T];
  }
  // Whether connection C's change of a row is refused: another connection's transaction runs
  // where they share one.
  bool Refused(int C) const { return Shared && Owner >= 0 && Owner != C; }
  // The outcome of connection C's change of table T, which changes a row where Changes; the
  // model moved on where it is made.
  template <class F>
  std::string Change(int C, int T, bool Changes, F&& Do) {
    if (Changes && Refused(C)) return kOthersTransaction;
    if (Shared) {
      Do(Working[T]);
      if (Owner < 0) Committed[T] = Working[T];
    } else {
      Do(InTransaction[C] ? Pending[C] : Committed[T]);
    }
    return "ok";
  }
  // The outcome each call must have, the model moved on where it succeeds.
  std::string Start(int C, const std::string& OtherCode) {
    if (Shared) {
      if (Owner == C) return kAlready;
      if (Owner >= 0) return OtherCode;
      Owner = C;
      return "ok";
    }
    if (InTransaction[C]) return kAlready;
    InTransaction[C] = true;
    Pending[C] = Committed[C];
    return "ok";
  }
  std::string End(int C, bool Keep) {
    if (Shared) {
      if (Owner != C) return "20229";
      for (int t = 0; t < 2; ++t) {
        if (Keep)
          Committed[t] = Working[t];
        else
          Working[t] = Committed[t];
      }
      Owner = -1;
      return "ok";
    }
    if (!InTransaction[C]) return "20229";
    if (Keep) Committed[C] = Pending[C];
    InTransaction[C] = false;
    return "ok";
  }
  // A connection that leaves takes its transaction back.
  void Leave(int C) {
    if ((Shared && Owner == C) || (!Shared && InTransaction[C])) End(C, false);
  }
  static std::string Text(const Rows& R) {
    std::string s;
    for (const auto& [k, v] : R) s += (s.empty() ? "" : ";") + std::to_string(k) + "|" + std::to_string(v);
    return s;
  }
};

TEST_P(TwoConnections, TakingTurnsLosesNoCommittedChange) {
  for (const char* t : {"T1", "T2"}) {
    ASSERT_EQ(Sql(0, std::string("CREATE TABLE ") + t + " (K INTEGER NOT NULL, V INTEGER NOT NULL)"), "ok");
    ASSERT_EQ(Sql(0, std::string("CREATE UNIQUE INDEX ") + t + "K ON " + t + " (K)"), "ok");
  }
  Model model;
  model.Shared = Shared();
  std::mt19937 random(20240127u + static_cast<unsigned>(GetParam()));
  const auto pick = [&](int N) { return static_cast<int>(random() % static_cast<unsigned>(N)); };
  int next_k = 1;
  std::string done;
  for (int step = 0; step < 160; ++step) {
    const int c = pick(2);
    // On a multi-user file a connection changes its own table: the other one's transaction
    // would keep it out of a table it changed (a wait, then -13), which the walk leaves to the
    // test above.
    const int t = Shared() ? pick(2) : c;
    const std::string table = t == 0 ? "T1" : "T2";
    // A key of the table as the connection sees it (or none there).
    const Model::Rows& seen = model.View(c, t);
    int k = next_k + 1000;
    if (!seen.empty() && pick(5) > 0) {
      auto it = seen.begin();
      std::advance(it, pick(static_cast<int>(seen.size())));
      k = it->first;
    }
    const bool by_sql = pick(2) == 0;
    std::string what, expected, got;
    switch (pick(11)) {
      case 0:
      case 1:
        what = "start";
        expected = model.Start(c, OtherTransactionCode());
        got = by_sql ? Sql(c, "START TRANSACTION") : Start(c);
        break;
      case 2:
        what = "commit";
        expected = model.End(c, true);
        got = by_sql ? Sql(c, "COMMIT") : Commit(c);
        break;
      case 3:
        what = "rollback";
        expected = model.End(c, false);
        got = by_sql ? Sql(c, "ROLLBACK") : Rollback(c);
        break;
      case 4: {
        // A row by statement, or by the connection's table component on the table.
        const int v = pick(100);
        what = "INSERT INTO " + table + " VALUES (" + std::to_string(next_k) + ", " + std::to_string(v) + ")";
        expected = model.Change(c, t, true, [&](Model::Rows& r) { r[next_k] = v; });
        got = by_sql ? Sql(c, what) : Post(c, table, next_k, v);
        if (!by_sql) what = "post of (" + std::to_string(next_k) + ", " + std::to_string(v) + ") into " + table;
        ++next_k;
        break;
      }
      case 5:
        // A statement that finds no row changes none, and answers so.
        what = "UPDATE " + table + " SET V = V + 1 WHERE K = " + std::to_string(k);
        expected = model.Change(c, t, seen.count(k) > 0, [&](Model::Rows& r) {
          if (r.count(k)) ++r[k];
        });
        got = Sql(c, what);
        break;
      case 6:
        what = "DELETE FROM " + table + " WHERE K = " + std::to_string(k);
        expected = model.Change(c, t, seen.count(k) > 0, [&](Model::Rows& r) { r.erase(k); });
        got = Sql(c, what);
        break;
      case 7:
      case 8:
        // Refused, and changing nothing: a NULL into a NOT NULL column, or a key the unique
        // index holds already.
        if (!seen.count(k) || pick(2) == 0) {
          what = "INSERT INTO " + table + " VALUES (" + std::to_string(next_k++) + ", NULL)";
        } else {
          what = "INSERT INTO " + table + " VALUES (" + std::to_string(k) + ", 0)";
        }
        got = Sql(c, what);
        expected = got == "ok" ? "refused" : got;
        break;
      case 9: {
        // The same row posted again through the table component: refused by the unique index
        // where the row is there (and changing nothing), else a row as any other.
        const int v = pick(100);
        what = "post of (" + std::to_string(k) + ", " + std::to_string(v) + ") into " + table;
        got = Post(c, table, k, v);
        if (seen.count(k) && !model.Refused(c))
          expected = got == "ok" ? "refused" : got;
        else
          expected = model.Change(c, t, true, [&](Model::Rows& r) { r[k] = v; });
        break;
      }
      default:
        what = "reconnect";
        model.Leave(c);
        Reconnect(c);
        expected = got = "ok";
        break;
    }
    const bool by_component = what.rfind("post of", 0) == 0;
    done += "S" + std::to_string(c + 1) + ": " + what + (by_sql && !by_component ? " (sql)" : "") + " -> " + got + "\n";
    ASSERT_EQ(got, expected) << done;
    for (int reader = 0; reader < 2; ++reader)
      for (int read = 0; read < 2; ++read)
        ASSERT_EQ(Sql(reader, std::string("SELECT K, V FROM ") + (read == 0 ? "T1" : "T2") + " ORDER BY K"),
                  Model::Text(model.View(reader, read)))
            << "S" << reader + 1 << " reading T" << read + 1 << " after\n"
            << done;
  }
  // The steps and their answers, for an outsider to read.
  const std::string folder = std::string(QUIRVEL_TEST_OUTPUT) + "/two_connections_walk";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/" + StoreName(GetParam()) + ".txt") << done;
  // What the walk committed is what a connection opened afresh reads.
  for (int c = 0; c < 2; ++c) {
    model.Leave(c);
    Reconnect(c);
  }
  for (int read = 0; read < 2; ++read)
    EXPECT_EQ(Sql(0, std::string("SELECT K, V FROM ") + (read == 0 ? "T1" : "T2") + " ORDER BY K"),
              Model::Text(model.Committed[read]));
}

INSTANTIATE_TEST_SUITE_P(Stores, TwoConnections, AllStores(), StoreParamName);

}  // namespace two_connections_transactions_test
}  // namespace orv::testing
