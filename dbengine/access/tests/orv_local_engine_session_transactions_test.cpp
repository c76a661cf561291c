// The transactions of two connections of one process on one database, through their database
// and table components: the database components of two sessions on MEMORY, on a single-user
// file and on a multi-user file.
//
// The connections of a process to a single-user file change its pages as one session, and the
// engine started a second connection's transaction there without a look at the first one's:
// table TY (ID AUTOINC, K INTEGER), connection 1 posts (1, 1), starts a transaction and posts
// (2, 2); connection 2's StartTransaction was accepted and its Rollback took row 2 back, and
// connection 1's Commit answered success (the next row took ID 2 again); connection 2's Commit
// followed by connection 1's Rollback kept row 2; an edit was lost the same way. Now the file's
// connections share one transaction, as the sessions of MEMORY do: a second one is refused with
// 30655 (MEMORY: 30651), a Commit or Rollback of the connection without one with 20229, and
// either refusal changes nothing. On a multi-user file each connection's transaction stays its
// own. A post, delete or emptying of the other connection meanwhile is refused with 30656.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_session.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/access_test_support.h"
#include "dbengine/storage/orv_except.h"
#include "platform/data/field.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace session_transactions_test {

enum class Store { Memory, SingleUserFile, MultiUserFile };

std::string StoreName(const ::testing::TestParamInfo<Store>& Info) {
  return Info.param == Store::Memory ? "Memory" : Info.param == Store::SingleUserFile ? "SingleUserFile" : "MultiUserFile";
}

constexpr const char* kSessions[] = {"S1", "S2"};

// What a call answers: "ok", an engine error's code, or another error's text.
template <class F>
std::string Outcome(F&& Call) {
  try {
    Call();
    return "ok";
  } catch (const EORVException& e) {
    return std::to_string(e.NativeError());
  } catch (const std::exception& e) {
    return e.what();
  }
}

class TwoConnectionTransactions : public EngineTest, public ::testing::WithParamInterface<Store> {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const bool on_file = GetParam() != Store::Memory;
    const std::string file = dir.File("two.orv");
    if (on_file) CreateFile(file);
    for (const char* name : kSessions) {
      auto session = std::make_unique<TORVSession>();
      session->SetSessionName(name);
      session->Open();
      if (on_file) {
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
    // TY (ID AUTOINC, K INTEGER), and each connection's table component on it.
    for (int c = 0; c < 2; ++c) {
      auto t = std::make_unique<TORVTable>();
      t->SetName(std::string("TY") + kSessions[c]);
      t->SetSessionName(kSessions[c]);
      t->SetDatabaseName(GetParam() == Store::Memory ? "MEMORY" : "Archive");
      t->SetTableName("TY");
      if (c == 0) {
        t->FieldDefs().Add("ID", platform::data::ftAutoInc);
        t->FieldDefs().Add("K", platform::data::ftInteger);
        t->CreateTable();
      }
      t->Open();
      tables.push_back(std::move(t));
    }
  }
  void TearDown() override {
    tables.clear();
    if (GetParam() == Store::Memory)
      for (size_t i = 0; i < databases.size(); ++i) sessions[i]->CloseDatabase(databases[i]);
    owned.clear();
    sessions.clear();
    EngineTest::TearDown();
  }

  bool Shared() const { return GetParam() != Store::MultiUserFile; }
  std::string OtherTransactionCode() const { return GetParam() == Store::Memory ? "30651" : "30655"; }

  std::string Start(int C) { return Outcome([&] { databases[C]->StartTransaction(); }); }
  std::string Commit(int C) { return Outcome([&] { databases[C]->Commit(true); }); }
  std::string Rollback(int C) { return Outcome([&] { databases[C]->Rollback(); }); }
  // Connection C posts a new row of K; the ID it took.
  int64_t Post(int C, int32_t K) {
    TORVTable& t = *tables[C];
    t.Append();
    t.FieldByName("K")->SetAsInteger(K);
    t.Post();
    return t.FieldByName("ID")->AsLargeInt();
  }
  // Connection C sets K of the row ID.
  void Edit(int C, int64_t ID, int32_t K) {
    TORVTable& t = *tables[C];
    t.Refresh();
    for (t.First(); !t.Eof() && t.FieldByName("ID")->AsLargeInt() != ID;) t.Next();
    ASSERT_FALSE(t.Eof()) << "no row " << ID;
    t.Edit();
    t.FieldByName("K")->SetAsInteger(K);
    t.Post();
  }
  // The rows connection C reads, "ID|K;...".
  std::string Rows(int C) {
    TORVTable& t = *tables[C];
    t.Refresh();
    std::string s;
    for (t.First(); !t.Eof(); t.Next())
      s += (s.empty() ? "" : ";") + t.FieldByName("ID")->AsString() + "|" + t.FieldByName("K")->AsString();
    return s;
  }
  // A refused call changed nothing: connection 1 is still within its transaction, connection 2
  // within none of its own where they share one.
  void ExpectOnlyTheFirstInTransaction() {
    EXPECT_TRUE(databases[0]->InTransaction());
    if (Shared()) EXPECT_FALSE(databases[1]->InTransaction());
  }

  std::vector<std::unique_ptr<TORVSession>> sessions;
  std::vector<std::unique_ptr<TORVDatabase>> owned;
  std::vector<TORVDatabase*> databases;
  std::vector<std::unique_ptr<TORVTable>> tables;
};

TEST_P(TwoConnectionTransactions, TheSecondConnectionNeitherEndsNorKeepsTheFirstOnesRows) {
  EXPECT_EQ(Post(0, 1), 1);
  ASSERT_EQ(Start(0), "ok");
  EXPECT_EQ(Post(0, 2), 2);
  EXPECT_EQ(Start(1), Shared() ? OtherTransactionCode() : "ok");
  ExpectOnlyTheFirstInTransaction();
  EXPECT_EQ(Rollback(1), Shared() ? "20229" : "ok");
  EXPECT_EQ(Commit(1), "20229");
  ExpectOnlyTheFirstInTransaction();
  EXPECT_EQ(Rows(0), "1|1;2|2");
  EXPECT_EQ(Commit(0), "ok");
  EXPECT_FALSE(databases[0]->InTransaction());
  EXPECT_EQ(Rows(1), "1|1;2|2");
  EXPECT_EQ(Post(1, 3), 3);

  // The other order: the second connection's Commit keeps nothing of the first one's, whose
  // Rollback takes its row and the row's ID back.
  ASSERT_EQ(Start(0), "ok");
  EXPECT_EQ(Post(0, 4), 4);
  if (!Shared()) ASSERT_EQ(Start(1), "ok");
  EXPECT_EQ(Commit(1), Shared() ? "20229" : "ok");
  ExpectOnlyTheFirstInTransaction();
  EXPECT_EQ(Rollback(0), "ok");
  EXPECT_EQ(Rows(1), "1|1;2|2;3|3");
  EXPECT_EQ(Post(1, 4), 4);
}

TEST_P(TwoConnectionTransactions, AnEditStaysOrGoesWithItsOwnConnectionsTransaction) {
  EXPECT_EQ(Post(0, 1), 1);
  EXPECT_EQ(Post(0, 2), 2);
  ASSERT_EQ(Start(0), "ok");
  ASSERT_NO_FATAL_FAILURE(Edit(0, 1, 10));
  EXPECT_EQ(Start(1), Shared() ? OtherTransactionCode() : "ok");
  EXPECT_EQ(Rollback(1), Shared() ? "20229" : "ok");
  ExpectOnlyTheFirstInTransaction();
  EXPECT_EQ(Commit(0), "ok");
  EXPECT_EQ(Rows(1), "1|10;2|2");

  ASSERT_EQ(Start(0), "ok");
  ASSERT_NO_FATAL_FAILURE(Edit(0, 2, 20));
  if (!Shared()) ASSERT_EQ(Start(1), "ok");
  EXPECT_EQ(Commit(1), Shared() ? "20229" : "ok");
  EXPECT_EQ(Rollback(0), "ok");
  EXPECT_EQ(Rows(1), "1|10;2|2");
}

// Where the connections share the transaction, what the second one posts, deletes or empties
// meanwhile would belong to it, and the first one's Rollback would take it back after the second
// one was told it was done (its post answered success, and the next row took its ID again). It
// is refused at once with 30656 and changes nothing: no row, no autoincrement value. A refused
// post keeps the component in its insert or edit state with the row, as any refused post does,
// and posts once the transaction has ended; a refused delete keeps the row. On a multi-user file
// each change is made and stays.
TEST_P(TwoConnectionTransactions, TheOtherConnectionsChangesAreRefusedMeanwhile) {
  const std::string refused = Shared() ? "30656" : "ok";
  EXPECT_EQ(Post(0, 1), 1);
  EXPECT_EQ(Post(1, 2), 2);
  ASSERT_EQ(Start(0), "ok");
  // (On a multi-user file a row of the first connection's transaction would keep the second
  // one's changes of the table waiting for its end.)
  if (Shared()) EXPECT_EQ(Post(0, 3), 3);
  TORVTable& other = *tables[1];

  // An appended row.
  other.Refresh();
  other.Append();
  other.FieldByName("K")->SetAsInteger(4);
  EXPECT_EQ(Outcome([&] { other.Post(); }), refused);
  if (Shared()) {
    EXPECT_EQ(other.State(), platform::data::dsInsert);
    EXPECT_EQ(other.FieldByName("K")->AsInteger(), 4);
    EXPECT_EQ(other.LastAutoincValue("ID"), 2);
    other.Cancel();
  }
  // An edited row.
  other.Refresh();
  other.First();
  ASSERT_EQ(other.FieldByName("ID")->AsLargeInt(), 1);
  other.Edit();
  other.FieldByName("K")->SetAsInteger(10);
  EXPECT_EQ(Outcome([&] { other.Post(); }), refused);
  if (Shared()) {
    EXPECT_EQ(other.State(), platform::data::dsEdit);
    EXPECT_EQ(other.FieldByName("K")->AsInteger(), 10);
  }
  // A deleted row, and the table emptied, on a component of their own.
  TORVTable third;
  third.SetSessionName(kSessions[1]);
  third.SetDatabaseName(GetParam() == Store::Memory ? "MEMORY" : "Archive");
  third.SetTableName("TY");
  third.Open();
  third.Last();
  ASSERT_EQ(third.FieldByName("ID")->AsLargeInt(), 3);
  EXPECT_EQ(Outcome([&] { third.Delete(); }), refused);
  third.Close();
  if (Shared()) {
    EXPECT_EQ(Outcome([&] { third.EmptyTable(); }), refused);
    EXPECT_TRUE(databases[0]->InTransaction());
    EXPECT_FALSE(databases[1]->InTransaction());
    EXPECT_EQ(Rows(0), "1|1;2|2;3|3");
  }
  EXPECT_EQ(Rollback(0), "ok");
  if (!Shared()) {
    // Each change was made outside any transaction, and stays.
    EXPECT_EQ(Rows(0), "1|10;2|2");
    return;
  }
  EXPECT_EQ(Rows(0), "1|1;2|2");
  EXPECT_EQ(tables[0]->LastAutoincValue("ID"), 1);
  EXPECT_EQ(other.LastAutoincValue("ID"), 2);
  // The refused edit posts now, and the next row takes the ID after the rows there.
  EXPECT_EQ(Outcome([&] { other.Post(); }), "ok");
  EXPECT_EQ(Post(1, 4), 3);
  EXPECT_EQ(Rows(0), "1|10;2|2;3|4");

  // Through the Commit the same: the first connection's rows stay, the second's were refused.
  ASSERT_EQ(Start(0), "ok");
  EXPECT_EQ(Post(0, 5), 4);
  EXPECT_EQ(Outcome([&] { Post(1, 6); }), "30656");
  tables[1]->Cancel();
  EXPECT_EQ(Commit(0), "ok");
  EXPECT_EQ(Rows(1), "1|10;2|2;3|4;4|5");
  EXPECT_EQ(Post(1, 6), 5);

  // A connection that leaves within its transaction takes it back and lets the other begin one.
  ASSERT_EQ(Start(0), "ok");
  EXPECT_EQ(Post(0, 7), 6);
  tables[0]->Close();
  databases[0]->Close();
  EXPECT_EQ(Rows(1), "1|10;2|2;3|4;4|5;5|6");
  ASSERT_EQ(Start(1), "ok");
  EXPECT_EQ(Post(1, 7), 6);
  EXPECT_EQ(Commit(1), "ok");
  databases[0]->Open();
  tables[0]->Open();
  EXPECT_EQ(Rows(0), "1|10;2|2;3|4;4|5;5|6;6|7");
}

INSTANTIATE_TEST_SUITE_P(Stores, TwoConnectionTransactions,
                         ::testing::Values(Store::Memory, Store::SingleUserFile, Store::MultiUserFile), StoreName);

}  // namespace session_transactions_test
}  // namespace orv::testing
