// What a commit of a database file syncs, as the file layer sees it (each Sync is one
// fdatasync, each folder sync one fsync of the folder), for the one-row change of a table
// component's Post on a file opened single-user and multi-user: five data syncs, in this order:
// the journal once written, the file once its header says "commit started", the file once the
// pages are written, the file once its header says "finished", and the emptied journal. The
// first commit after the journal was made also syncs its folder once (the journal's name), before
// the file is touched; later commits do not. The database component's Commit(true) syncs the file
// once more after a transaction's commit, six in all, and Commit(false) does not; the close of
// the last connection removes the empty journal and syncs its folder. The README and the
// engine benchmark's header say so.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/tests/access_test_support.h"
#include "platform/files/fault_file.h"

namespace orv::testing {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace commit_syncs_test {

class CommitSyncsTest : public EngineTest {
 protected:
  // The syncs and folder syncs recorded since the last call, in order: "journal", "file" or
  // "folder".
  std::vector<std::string> Syncs() {
    std::vector<std::string> syncs;
    for (const platform::FileEvent& e : plan->events) {
      if (e.kind == platform::FileEvent::Sync) syncs.push_back(e.path == path ? "file" : "journal");
      if (e.kind == platform::FileEvent::SyncFolder) syncs.push_back("folder");
    }
    plan->events.clear();
    return syncs;
  }
  void Post(TORVTable& Table, int64_t Id) {
    Table.Append();
    Table.FieldByName("ID")->AssignValue(platform::data::Variant(Id));
    Table.Post();
  }

  std::shared_ptr<platform::FaultPlan> plan = std::make_shared<platform::FaultPlan>();
  std::string path = dir.File("syncs.orv");
};

TEST_F(CommitSyncsTest, ACommitSyncsFiveTimesAndCommitTrueOnceMore) {
  const std::vector<std::string> commit = {"journal", "file", "file", "file", "journal"};
  std::vector<std::string> first = commit;
  first.insert(first.begin() + 1, "folder");
  std::vector<std::string> flushed = commit;
  flushed.push_back("file");
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    std::remove(path.c_str());
    CreateFile(path);
    {
      TORVDatabase maker(nullptr);
      maker.SetDatabaseName("Maker");
      maker.SetDatabaseFileName(path);
      maker.Open();
      TORVTable t;
      t.SetDatabaseName("Maker");
      t.SetTableName("T");
      t.AdvFieldDefs().Add("ID", aftInteger, 0, false);
      t.CreateTable();
    }
    auto db = NewDatabase("Syncs", path);
    db->SetMultiUser(multi_user);
    db->FileFactory = platform::FaultInjectingFactory(plan);
    db->Open();
    TORVTable t;
    t.SetDatabaseName("Syncs");
    t.SetTableName("T");
    t.Open();
    plan->record = true;
    Syncs();
    Post(t, 1);
    EXPECT_EQ(Syncs(), first) << "the first commit, which made the journal";
    Post(t, 2);
    EXPECT_EQ(Syncs(), commit) << "a one-row commit";
    db->StartTransaction();
    Post(t, 3);
    db->Commit(true);
    EXPECT_EQ(Syncs(), flushed) << "Commit(true)";
    db->StartTransaction();
    Post(t, 4);
    db->Commit(false);
    EXPECT_EQ(Syncs(), commit) << "Commit(false)";
    t.Close();
    db->Close();
    EXPECT_EQ(Syncs(), std::vector<std::string>{"folder"}) << "the close, which removed the journal";
    EXPECT_FALSE(platform::NameTaken(path + "-journal"));
    plan->record = false;
  }
}

}  // namespace commit_syncs_test
}  // namespace orv::testing
