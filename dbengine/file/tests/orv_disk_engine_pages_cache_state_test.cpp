#include "dbengine/file/orv_disk_engine_pages_cache_state.h"

#include <gtest/gtest.h>

#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/file/tests/disk_rows.h"
#include "dbengine/file/tests/disk_session.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "platform/files/fault_file.h"

namespace orv {
namespace {

using testing::CodeOf;
using testing::DiskSession;

TEST(TablePagesCacheState, ALoadLastsAsLongAsTheLocksOfItsPeriod) {
  TORVDiskTablePagesCacheManager m;
  m.TableIsSLocked(4, 7);
  m.SetIsMostUpdatedLoaded(4, 7, 11);
  m.SetIsMostUpdatedLoaded(4, 7, 12);  // the first state of the period stays
  m.TableIsSLocked(4, 7);
  m.TableIsSUnlocked(4, 7);
  const TORVDTPCTableInfo& info = m.GetSessionInfo(4).GetTableInfo(7);
  EXPECT_EQ(info.TableSLockCount, 1);
  EXPECT_TRUE(m.GetIsMostUpdatedLoaded(4, 7));
  EXPECT_EQ(info.TableState, 11);
  // An ltRW lock keeps the period open when the last ltS goes.
  m.TableIsRWLocked(4, 7);
  m.TableIsSUnlocked(4, 7);
  EXPECT_TRUE(m.GetIsMostUpdatedLoaded(4, 7));
  m.TableIsRWUnlocked(4, 7);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(4, 7));
  EXPECT_EQ(info.TableState, -1);
  m.TableIsSUnlocked(4, 7);  // nothing to release: stays at 0
  EXPECT_EQ(info.TableSLockCount, 0);
  // A new period starts clean even if a load was recorded without a lock.
  m.SetIsMostUpdatedLoaded(4, 8, 5);
  m.TableIsRWLocked(4, 8);
  EXPECT_FALSE(m.GetIsMostUpdatedLoaded(4, 8));
}

TEST(TablePagesCacheState, TheInnermostWorkTableAnswers) {
  TORVDiskTablePagesCacheManager m;
  int32_t state = 99;
  EXPECT_FALSE(m.GetWorkTableState(4, state));
  EXPECT_EQ(state, 99);
  for (int32_t table : {7, 9}) {
    m.TableIsSLocked(4, table);
    m.SetIsMostUpdatedLoaded(4, table, table * 10);
  }
  m.BeginWorkWithTable(4, 7);
  m.BeginWorkWithTable(4, 9);
  EXPECT_TRUE(m.GetWorkTableState(4, state));
  EXPECT_EQ(state, 90);
  m.EndWorkWithTable(4, 9);
  EXPECT_TRUE(m.GetWorkTableState(4, state));
  EXPECT_EQ(state, 70);
  m.TableIsSUnlocked(4, 7);
  EXPECT_FALSE(m.GetWorkTableState(4, state));  // no longer locked
  EXPECT_FALSE(m.GetWorkTableState(5, state));  // another session works on nothing
}

TEST(TablePagesCacheState, SessionInfosGrowToTheSessionAsked) {
  TORVDiskTablePagesCacheManager m;
  m.GetSessionInfo(10);
  EXPECT_EQ(m.SessionInfoCount(), 13);  // -2 .. 10
  m.GetSessionInfo(SYSTEM_SESSION_ID);
  EXPECT_EQ(m.SessionInfoCount(), 13);
  EXPECT_EQ(CodeOf([&] { m.GetSessionInfo(-3); }), 30517);
}

// A new database file with Count record pages, opened multi-user through the fault file layer
// (which counts the reads) by one connected session.
struct CachedPages {
  explicit CachedPages(int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) {
      TORVPage* added = pm.AddPage(id, ptTableRecord);
      pages.push_back(added->FPageNo);
      pm.PutPage(added);
    }
    pm.ApplyChanges(id);
  }
  // The reads of the file that a get of page No makes.
  int64_t ReadsOfAGet(int32_t No) {
    const int64_t before = plan->reads;
    pm.PutPage(pm.GetPage(id, No, ptTableRecord, true));
    return plan->reads - before;
  }
  static std::string Made(const testing::ScratchDir& Dir) {
    const std::string path = Dir.File("db.orv");
    testing::DiskDatabase(path)->CreateDatabase();
    return path;
  }
  static TORVDiskDatabaseData& Named(TORVDiskDatabaseData& Db, const std::string& Path) {
    Db.FDatabaseName = Path;
    return Db;
  }

  testing::ScratchDir dir;
  std::string path = Made(dir);
  std::shared_ptr<platform::FaultPlan> plan = std::make_shared<platform::FaultPlan>();
  TORVDiskDatabaseData db{platform::FaultInjectingFactory(plan)};
  DiskSession s{Named(db, path)};
  int32_t id = s.Connect();
  TORVDiskPageManager& pm = *db.GetDiskPageManager();
  TORVDiskTablePagesCacheManager& cache = *db.GetTablePagesCacheManager();
  std::vector<int32_t> pages;
};

TEST(TablePagesCacheState, ASessionWorkingUnderItsTableLockSkipsStateReads) {
  CachedPages f(1);
  ASSERT_EQ(f.pm.GetTablePagesCacheManager(), f.db.GetTablePagesCacheManager());
  const auto reads_of_a_get = [&] { return f.ReadsOfAGet(f.pages[0]); };
  TORVDiskTablePagesCacheManager& cache = f.cache;
  const int32_t id = f.id;
  EXPECT_EQ(reads_of_a_get(), 1);  // its State
  cache.TableIsSLocked(id, 7);
  cache.SetIsMostUpdatedLoaded(id, 7, 42);
  cache.BeginWorkWithTable(id, 7);
  EXPECT_EQ(reads_of_a_get(), 1);  // checked once under the table state, remembered
  EXPECT_EQ(reads_of_a_get(), 0);
  EXPECT_EQ(reads_of_a_get(), 0);
  cache.EndWorkWithTable(id, 7);
  EXPECT_EQ(reads_of_a_get(), 1);
  cache.TableIsSUnlocked(id, 7);
}

// A session works on table 7 under its lock; inside that work another table's operation runs
// (a nested query over table 9 evaluated for table 7's rows). Table 7's state vouches for table
// 7's pages only: while table 9's operation runs every page it gets is checked against the file,
// and what it checks is not remembered under table 7's state, for another process may have
// changed table 9 whatever table 7's state.
TEST(TablePagesCacheState, TheWorkTablesStateVouchesOnlyForItsOwnOperation) {
  CachedPages f(2);
  const auto reads_of_a_get = [&](int32_t No) { return f.ReadsOfAGet(No); };
  const std::vector<int32_t>& pages = f.pages;
  const int32_t id = f.id;
  const int32_t own = pages[0], other = pages[1];
  TORVDiskTablePagesCacheManager& cache = f.cache;
  const int table7 = 0, table9 = 0, table9_again = 0;
  cache.TableIsSLocked(id, 7);
  cache.SetIsMostUpdatedLoaded(id, 7, 42);
  cache.EnterTable(&table7, 7);
  cache.BeginWorkWithTable(id, 7);
  EXPECT_EQ(reads_of_a_get(own), 1);
  EXPECT_EQ(reads_of_a_get(own), 0);

  cache.EnterTable(&table9, 9);
  EXPECT_EQ(reads_of_a_get(own), 1);
  EXPECT_EQ(reads_of_a_get(other), 1);
  EXPECT_EQ(reads_of_a_get(other), 1);
  cache.LeaveTable(&table9);
  EXPECT_EQ(reads_of_a_get(own), 0) << "table 7's own operation again";
  EXPECT_EQ(reads_of_a_get(other), 1) << "checked inside table 9's operation only";
  EXPECT_EQ(reads_of_a_get(other), 0);

  // Table 9 working under a lock of its own inside: its state vouches for its operation.
  cache.TableIsSLocked(id, 9);
  cache.SetIsMostUpdatedLoaded(id, 9, 5);
  cache.EnterTable(&table9, 9);
  cache.BeginWorkWithTable(id, 9);
  EXPECT_EQ(reads_of_a_get(other), 1) << "remembered under table 7's state, not table 9's";
  EXPECT_EQ(reads_of_a_get(other), 0);
  // Table 7's operation nested in turn inside table 9's work: table 9's state does not answer.
  cache.EnterTable(&table7, 7);
  EXPECT_EQ(reads_of_a_get(other), 1);
  cache.LeaveTable(&table7);
  cache.EndWorkWithTable(id, 9);
  cache.LeaveTable(&table9);
  cache.TableIsSUnlocked(id, 9);

  // Operations that end out of order take their own entries out.
  cache.EnterTable(&table9, 9);
  cache.EnterTable(&table9_again, 9);
  cache.LeaveTable(&table9);
  EXPECT_EQ(reads_of_a_get(own), 1) << "table 9's second operation still runs";
  cache.LeaveTable(&table9_again);
  EXPECT_EQ(reads_of_a_get(own), 0);
  cache.LeaveTable(&table9);  // never entered again: nothing to take out
  EXPECT_EQ(reads_of_a_get(own), 0);
  cache.EndWorkWithTable(id, 7);
  cache.LeaveTable(&table7);
  cache.TableIsSUnlocked(id, 7);
}

// Another process changed a table's structure while the table's state stayed (an index dropped
// and another made on its pages): the load that finds the new structure says so, and the pages
// checked under that table's state are checked against the file again at their next use, in
// every session; pages checked under another table keep their marks.
TEST(TablePagesCacheState, AChangedStructureTakesBackTheMarksOfItsTableOnly) {
  CachedPages f(2);
  TORVDiskTablePagesCacheManager& cache = f.cache;
  const std::vector<int32_t>& pages = f.pages;
  const int32_t id = f.id;
  const auto work = [&](int32_t Table, int32_t No) {
    cache.TableIsSLocked(id, Table);
    cache.SetIsMostUpdatedLoaded(id, Table, 42);
    cache.BeginWorkWithTable(id, Table);
    const int64_t reads = f.ReadsOfAGet(No);
    cache.EndWorkWithTable(id, Table);
    cache.TableIsSUnlocked(id, Table);
    return reads;
  };
  EXPECT_EQ(work(7, pages[0]), 1);
  EXPECT_EQ(work(9, pages[1]), 1);
  EXPECT_EQ(work(7, pages[0]), 0) << "checked under table 7's state 42 before";

  EXPECT_FALSE(cache.StructureChanged(7, {1, 2, 3})) << "the first load";
  EXPECT_FALSE(cache.StructureChanged(7, {1, 2, 3}));
  EXPECT_FALSE(cache.StructureChanged(9, {1, 2, 3})) << "another table's first load";
  ASSERT_TRUE(cache.StructureChanged(7, {1, 2, 4}));
  EXPECT_FALSE(cache.StructureChanged(7, {1, 2, 4}));
  f.pm.ForgetTableStates(7);
  EXPECT_EQ(work(7, pages[0]), 1) << "the same state, but another structure";
  EXPECT_EQ(work(7, pages[0]), 0);
  EXPECT_EQ(work(9, pages[1]), 0);

  cache.ForgetStructure(7);
  EXPECT_FALSE(cache.StructureChanged(7, {5})) << "a table dropped here is loaded as for the first time";
}

// What a read of a multi-user table asks the file: while nobody else commits, one read, the
// header's commit counter with its commit marker (which tells that no commit is left half
// done), and nothing of the table, whose counters and pages are as cached; after another
// connection's commit, once, also the State of the table's counters page, which says whether the
// commit changed this table.
TEST(TablePagesCacheState, AMultiUserReadAsksTheFileOnceWhileNobodyElseCommits) {
  testing::ScratchDir dir;
  const std::string path = dir.File("db.orv");
  {
    testing::DiskTable t(path, true);
    testing::DiskTestCursor& rows = testing::CreateRows(t);
    for (int32_t id = 1; id <= 50; ++id) ASSERT_EQ(testing::InsertRowsRow(rows, id, 0), 0);
    testing::CreateRows(t, "OTHER");
  }
  auto plan = std::make_shared<platform::FaultPlan>();
  testing::DiskTable reader(path, true, 4096, false, platform::FaultInjectingFactory(plan));
  testing::DiskTable other(path, true, 4096, false);
  testing::DiskTestCursor& elsewhere = other.Open("OTHER");
  testing::DiskTestCursor& c = reader.Open("ROWS");
  const auto reads_of_next = [&] {
    const int64_t before = plan->reads;
    EXPECT_EQ(c.GetRecordBuffer(grmNext), grrOK);
    return plan->reads - before;
  };
  c.InternalFirst();
  reads_of_next();
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(reads_of_next(), 1);
  ASSERT_EQ(testing::InsertRowsRow(elsewhere, 1000, 0), 0);  // another connection commits
  EXPECT_EQ(reads_of_next(), 2) << "the header, then the State of the counters page";
  EXPECT_EQ(reads_of_next(), 1);
  EXPECT_EQ(reads_of_next(), 1);
}

}  // namespace
}  // namespace orv
