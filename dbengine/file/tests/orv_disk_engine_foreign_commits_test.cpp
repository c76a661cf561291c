// The page manager's count of commits made by someone else: what a process may keep of the file
// (a table's metadata, the table list) is valid while the count stays. Another process's commit
// moves it, as does a commit through a second page manager of this process; this manager's own
// commits never do, and the single-user writer is the only one writing the file, so it does not
// read it; a file read beside that writer does.
#include <gtest/gtest.h>

#include "dbengine/file/orv_disk_engine_page_manager.h"
#include "dbengine/file/tests/disk_test_util.h"

namespace orv {
namespace {

using testing::kSession;

class ForeignCommitsTest : public testing::DiskFileTest {
 protected:
  std::unique_ptr<TORVDiskPageManager> OpenMultiUser() {
    bool repair = false;
    auto pm = testing::OpenDatabase(path, repair, {}, true, {}, false);
    EXPECT_FALSE(repair);
    return pm;
  }
  // A commit of one new page through Pm.
  static void CommitAPage(TORVDiskPageManager& Pm) {
    TORVPage* page = Pm.AddPage(kSession, ptTableRecord);
    page->GetPageData()[0] = 42;
    page->FIsDirty = true;
    Pm.PutPage(page);
    Pm.ApplyChanges(kSession);
  }
};

TEST_F(ForeignCommitsTest, OnlyCommitsOfOthersMoveTheCount) {
  {
    auto pm = testing::CreateDatabase(path, 4096, 8, {}, {});
    CommitAPage(*pm);
  }
  auto mine = OpenMultiUser();
  const uint64_t start = mine->ForeignCommitCount();
  EXPECT_EQ(mine->ForeignCommitCount(), start) << "asking again changes nothing";
  CommitAPage(*mine);
  CommitAPage(*mine);
  EXPECT_EQ(mine->ForeignCommitCount(), start) << "own commits";

  // Another process commits twice: seen once when asked (it tells that something changed).
  ASSERT_EQ(testing::InChild([&] {
              auto writer = OpenMultiUser();
              CommitAPage(*writer);
              CommitAPage(*writer);
              return 0;
            }),
            0);
  const uint64_t after_other = mine->ForeignCommitCount();
  EXPECT_GT(after_other, start);
  EXPECT_EQ(mine->ForeignCommitCount(), after_other);

  // A commit of our own after it: the count stays where the other's left it.
  CommitAPage(*mine);
  EXPECT_EQ(mine->ForeignCommitCount(), after_other);

  // A second page manager of this process is another writer like any other.
  {
    auto second = OpenMultiUser();
    CommitAPage(*second);
  }
  EXPECT_GT(mine->ForeignCommitCount(), after_other);
}

// A file read beside the page manager that holds it single-user: that writer's commits move
// the count as another process's do, and nothing can be changed through the reader.
TEST_F(ForeignCommitsTest, BesideASingleUserWriterTheCountIsRead) {
  testing::CreateDatabase(path, 4096, 8, {}, {}).reset();
  bool repair = false;
  auto writer = testing::OpenDatabase(path, repair);
  CommitAPage(*writer);
  auto reader = testing::OpenDatabase(path, repair, {}, false, {}, true);
  reader->ShareWithWriter();
  const uint64_t start = reader->ForeignCommitCount();
  CommitAPage(*writer);
  const uint64_t after = reader->ForeignCommitCount();
  EXPECT_GT(after, start);
  EXPECT_EQ(testing::CodeOf([&] { CommitAPage(*reader); }), 30520);
  EXPECT_EQ(reader->ForeignCommitCount(), after);
}

TEST_F(ForeignCommitsTest, SingleUserReadsNothing) {
  auto pm = testing::CreateDatabase(path, 4096, 8, {}, {});
  const uint64_t start = pm->ForeignCommitCount();
  CommitAPage(*pm);
  EXPECT_EQ(pm->ForeignCommitCount(), start);
}

}  // namespace
}  // namespace orv
