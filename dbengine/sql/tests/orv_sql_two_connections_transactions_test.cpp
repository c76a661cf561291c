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
// MEMORY do: a second one is refused (30655, on MEMORY 30651), every change any of them makes
// belongs to the one running, and only its own connection's COMMIT or ROLLBACK ends it (the
// other's is refused with 20229, as one without a transaction is). On a multi-user file each
// connection's transaction is its own.
//
// The walk takes seeded random turns (begin, change, a refused change, commit, roll back,
// reconnect) and checks after each what every connection reads against a model of the rules:
// no committed change is lost, and no refused call changes anything.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_errors.h"
#include "dbengine/access/orv_main_session.h"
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
    // The first connection's change belongs to the second one's transaction.
    EXPECT_EQ(Sql(0, "INSERT INTO TY (K) VALUES (3)"), "ok");
    EXPECT_EQ(Sql(0, "SELECT ID, K FROM TY"), "1|10;2|2;3|3");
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

// ---- The walk --------------------------------------------------------------------------------

// The rows of the tables T1 and T2 (K -> V) as the rules make them: on MEMORY and a single-user
// file one transaction the connections share (owner: the connection that began it), on a
// multi-user file each connection's own, over its own table.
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
  template <class F>
  void Change(int C, int T, F&& Do) {
    if (Shared) {
      Do(Working[T]);
      if (Owner < 0) Committed[T] = Working[T];
    } else {
      Do(InTransaction[C] ? Pending[C] : Committed[T]);
    }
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
    switch (pick(10)) {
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
        const int v = pick(100);
        what = "INSERT INTO " + table + " VALUES (" + std::to_string(next_k) + ", " + std::to_string(v) + ")";
        model.Change(c, t, [&](Model::Rows& r) { r[next_k] = v; });
        ++next_k;
        expected = "ok";
        got = Sql(c, what);
        break;
      }
      case 5:
        what = "UPDATE " + table + " SET V = V + 1 WHERE K = " + std::to_string(k);
        model.Change(c, t, [&](Model::Rows& r) {
          if (r.count(k)) ++r[k];
        });
        expected = "ok";
        got = Sql(c, what);
        break;
      case 6:
        what = "DELETE FROM " + table + " WHERE K = " + std::to_string(k);
        model.Change(c, t, [&](Model::Rows& r) { r.erase(k); });
        expected = "ok";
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
      default:
        what = "reconnect";
        model.Leave(c);
        Reconnect(c);
        expected = got = "ok";
        break;
    }
    done += "S" + std::to_string(c + 1) + ": " + what + (by_sql ? " (sql)" : "") + " -> " + got + "\n";
    ASSERT_EQ(got, expected) << done;
    for (int reader = 0; reader < 2; ++reader)
      for (int read = 0; read < 2; ++read)
        ASSERT_EQ(Sql(reader, std::string("SELECT K, V FROM ") + (read == 0 ? "T1" : "T2") + " ORDER BY K"),
                  Model::Text(model.View(reader, read)))
            << "S" << reader + 1 << " reading T" << read + 1 << " after\n"
            << done;
  }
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
