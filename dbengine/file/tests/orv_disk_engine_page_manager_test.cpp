#include "dbengine/file/orv_disk_engine_page_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <set>

#include "dbengine/file/orv_disk_engine_encryption.h"
#include "dbengine/file/orv_disk_engine_free_space.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "dbengine/storage/orv_compression.h"
#include "platform/base/clock.h"
#include "platform/files/fault_file.h"

namespace orv {
namespace {

using testing::CodeOf;
using testing::InChild;
using testing::PythonLockHolder;
using testing::LE16;
using testing::LE32;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WriteAll;
using testing::kSession;

class PageManagerTest : public testing::DiskFileTest {
 protected:
  std::unique_ptr<TORVDiskPageManager> Create(uint16_t page_size = 4096, uint16_t extent = 8,
                                              const TORVPassword& password = {}, platform::FileFactory factory = {}) {
    return testing::CreateDatabase(path, page_size, extent, password, std::move(factory));
  }
  std::unique_ptr<TORVDiskPageManager> Open(bool& repair, const TORVPassword& password = {}, bool multi_user = false,
                                            platform::FileFactory factory = {}, bool read_only = false,
                                            bool as_found = false) {
    return testing::OpenDatabase(path, repair, password, multi_user, std::move(factory), read_only, as_found);
  }
  std::unique_ptr<TORVDiskPageManager> Open(const TORVPassword& password = {}, bool multi_user = false) {
    bool repair = false;
    auto pm = Open(repair, password, multi_user);
    EXPECT_FALSE(repair);
    return pm;
  }

  // A new page of the session whose data is Fill, Fill + 1, ... (mod 251).
  static int32_t AddFilled(TORVDiskPageManager& pm, int32_t session, int fill) {
    TORVPage* page = pm.AddPage(session, ptTableRecord);
    Fill(*page, fill);
    const int32_t no = page->FPageNo;
    pm.PutPage(page);
    return no;
  }
  static void Fill(TORVPage& page, int fill) {
    for (int32_t i = 0; i < page.GetPageDataSize(); ++i) page.GetPageData()[i] = static_cast<uint8_t>((fill + i) % 251);
  }
  static void Change(TORVDiskPageManager& pm, int32_t session, int32_t page_no, int fill) {
    TORVPage* page = pm.GetPage(session, page_no, ptTableRecord, true);
    Fill(*page, fill);
    page->FIsDirty = true;
    pm.PutPage(page);
  }
  static bool HoldsFill(TORVDiskPageManager& pm, int32_t session, int32_t page_no, int fill) {
    TORVPage* page = pm.GetPage(session, page_no, ptTableRecord, true);
    bool same = true;
    for (int32_t i = 0; i < page->GetPageDataSize() && same; ++i)
      same = page->GetPageData()[i] == static_cast<uint8_t>((fill + i) % 251);
    pm.PutPage(page);
    return same;
  }

  // A closed database with one committed page filled from Fill; its number.
  int32_t CreateWithPage(int fill) {
    auto pm = Create();
    const int32_t no = AddFilled(*pm, kSession, fill);
    pm->ApplyChanges(kSession);
    return no;
  }

  std::vector<uint8_t> Bytes() const { return ReadAll(path); }
  void PatchHeader(size_t offset, std::initializer_list<uint8_t> bytes) {
    std::vector<uint8_t> b = Bytes();
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(offset));
    WriteAll(path, b);
  }

};

TEST_F(PageManagerTest, ANewFileHasThePreambleAndGrowsWithItsFirstPages) {
  {
    auto pm = Create();
    pm->CloseDatabase();
  }
  std::vector<uint8_t> b = Bytes();
  ASSERT_EQ(b.size(), 380u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 16), "ORVETA00DATABASE");
  EXPECT_EQ(LE16(b, 16), 76);
  const std::vector<uint8_t> version = {0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0x1F, 0x40};
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 18, b.begin() + 26), version);
  EXPECT_EQ(LE16(b, 26), 4096);
  EXPECT_EQ(LE16(b, 28), 8);
  EXPECT_EQ(LE32(b, 30), 0u);
  EXPECT_EQ(LE32(b, 34), 0xFFFFFFFFu);
  EXPECT_EQ(b[42], 2);
  EXPECT_EQ(b[43], 0);
  EXPECT_EQ(LE16(b, 76), 280);
  EXPECT_EQ(LE16(b, 356), 20);
  EXPECT_EQ(LE32(b, 376), 0u);

  // The system directory, sessions file and table list of a new database, committed at once.
  auto pm = Open();
  EXPECT_EQ(pm->GetPageCount(), 0);
  EXPECT_EQ(AddFilled(*pm, SYSTEM_SESSION_ID, 1), 2);
  EXPECT_EQ(AddFilled(*pm, SYSTEM_SESSION_ID, 2), 3);
  EXPECT_EQ(AddFilled(*pm, SYSTEM_SESSION_ID, 3), 4);
  pm->ApplyChanges(SYSTEM_SESSION_ID);
  EXPECT_EQ(pm->GetPageCount(), 6);
  pm->CloseDatabase();
  b = Bytes();
  ASSERT_EQ(b.size(), 380u + 6 * 4096);
  EXPECT_EQ(LE32(b, 30), 6u);  // TotalPageCount
  EXPECT_EQ(LE32(b, 34), 4u);  // LastUsedPageNo
  EXPECT_EQ(LE32(b, 38), 1u);  // State
  EXPECT_EQ(b[42], 2);
  EXPECT_EQ(LE16(b, 380 + 8), ptPFS);
  EXPECT_EQ(b[380 + 40], 0x1F);
  EXPECT_EQ(LE16(b, 380 + 4096 + 8), ptEAM);
  EXPECT_EQ(b[380 + 4096 + 40], 0x01);
  EXPECT_EQ(std::string(b.begin() + 380 + 2 * 4096, b.begin() + 380 + 2 * 4096 + 4), "ORVP");
  EXPECT_EQ(LE16(b, 380 + 2 * 4096 + 8), ptTableRecord);
  EXPECT_EQ(b[380 + 2 * 4096 + 40], 1);
  EXPECT_FALSE(platform::FileExists(pm->JournalFileName()));  // an empty journal is removed
}

TEST_F(PageManagerTest, EncryptedPagesArePlainInTheCacheAndCarryTheirPlainCRC) {
  TORVPassword password{"s3cret", craTwofish_128};
  int32_t no = 0, direct = 0;
  {
    auto pm = Create(4096, 8, password);
    no = AddFilled(*pm, kSession, 7);
    // A page whose bytes are reached in place (a sessions or locks file) stays plain.
    TORVPage* page = pm->AddPage(kSession, ptTableLocksFile);
    page->FEncryptionEnabled = false;
    Fill(*page, 3);
    direct = page->FPageNo;
    pm->PutPage(page);
    pm->ApplyChanges(kSession);
    TORVPage* cached = pm->GetPage(kSession, no, ptTableRecord, false);
    EXPECT_EQ(cached->GetPageData()[0], 7);
    EXPECT_EQ(cached->GetPageData()[100], 107);
    pm->PutPage(cached);
  }
  std::vector<uint8_t> b = Bytes();
  EXPECT_EQ(b[43], 0xFF);
  EXPECT_EQ(b[76 + 2], craTwofish_128);
  // The control block deciphers to its stored CRC with the password.
  std::vector<uint8_t> block(b.begin() + 76 + 4, b.begin() + 76 + 4 + 256);
  ASSERT_TRUE(ORVInternalDecryptBuffer(craTwofish_128, block.data(), 256, "s3cret"));
  EXPECT_EQ(CRC32(0, block.data(), 256), LE32(b, 76 + 260));

  const size_t page = 380 + static_cast<size_t>(no) * 4096;
  std::vector<uint8_t> plain(4056);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>((7 + i) % 251);
  std::vector<uint8_t> stored(b.begin() + static_cast<std::ptrdiff_t>(page) + 40,
                              b.begin() + static_cast<std::ptrdiff_t>(page) + 4096);
  EXPECT_NE(stored, plain);
  EXPECT_EQ(LE32(b, page + 14), CRC32(0, plain.data(), 4056));
  EXPECT_EQ(b[page + 20], craTwofish_128);
  ASSERT_TRUE(ORVInternalDecryptBuffer(craTwofish_128, stored.data(), 4056, "s3cret"));
  EXPECT_EQ(stored, plain);
  const size_t plain_page = 380 + static_cast<size_t>(direct) * 4096;
  EXPECT_EQ(b[plain_page + 40], 3);
  EXPECT_EQ(b[plain_page + 40 + 4055], static_cast<uint8_t>((3 + 4055) % 251));
  EXPECT_EQ(LE32(b, plain_page + 14), 0u);
  // The maps stay plain.
  EXPECT_EQ(b[380 + 40], 0x0F);
  EXPECT_EQ(b[380 + 4096 + 40], 0x01);

  // The algorithm stored in the file wins; a wrong password is refused before anything else.
  bool repair = false;
  EXPECT_EQ(CodeOf([&] { Open(repair, TORVPassword{"wrong", craTwofish_128}); }), 30445);
  auto pm = Open(TORVPassword{"s3cret", craRijndael_128});
  EXPECT_EQ(pm->GetPassword()->CryptoAlgorithm, craTwofish_128);
  EXPECT_TRUE(HoldsFill(*pm, kSession, no, 7));
  // A damaged enciphered page fails its CRC.
  pm->CloseDatabase();
  b[page + 500] ^= 1;
  WriteAll(path, b);
  pm = Open(TORVPassword{"s3cret", craTwofish_128});
  EXPECT_EQ(CodeOf([&] { pm->GetPage(kSession, no, ptTableRecord, false); }), 30446);
}

// The page cache of a file is sized by its byte limit: pages that fit are read from the file
// once and then served from memory, however often a scan comes back to them; beyond the limit
// the oldest leave and a second scan reads them again. Reads are counted at the file.
TEST_F(PageManagerTest, TheCacheHoldsWhatItsLimitAllows) {
  constexpr int kPages = 1500;  // more than a page manager's default of 1000, about 6 MB
  std::vector<int32_t> pages;
  {
    auto pm = Create(4096, 8);
    EXPECT_EQ(pm->CacheLimit(), TORVDiskPageManager::kDefaultCacheLimit);
    EXPECT_GT(pm->CacheCapacity(), 4 * 1024 * 1024 / 4096) << "the default holds well over 4 MB";
    for (int i = 0; i < kPages; ++i) pages.push_back(AddFilled(*pm, kSession, i));
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
  }
  struct Case {
    int64_t limit;
    bool second_scan_reads;
  };
  for (const Case c : {Case{TORVDiskPageManager::kDefaultCacheLimit, false}, Case{1000 * 4096, true}}) {
    SCOPED_TRACE(c.limit);
    auto plan = std::make_shared<platform::FaultPlan>();
    bool repair = false;
    auto pm = Open(repair, {}, false, platform::FaultInjectingFactory(plan));
    pm->SetCacheLimit(c.limit);
    EXPECT_EQ(pm->CacheCapacity(), std::max<int64_t>(1000, c.limit / 4096));
    const auto scan = [&] {
      plan->ResetCounters();
      bool same = true;
      for (int i = 0; i < kPages; ++i) same = HoldsFill(*pm, kSession, pages[static_cast<size_t>(i)], i) && same;
      EXPECT_TRUE(same);
      return plan->reads;
    };
    EXPECT_GT(scan(), 0);
    EXPECT_LE(pm->SharedPages().Count(), pm->CacheCapacity());
    if (c.second_scan_reads)
      EXPECT_GT(scan(), 0);
    else
      EXPECT_EQ(scan(), 0);
  }
}

TEST_F(PageManagerTest, AFailedEncipheredWriteLeavesTheCachedPagePlain) {
  auto plan = std::make_shared<platform::FaultPlan>();
  auto pm = Create(4096, 8, TORVPassword{"pw", craRijndael_128}, platform::FaultInjectingFactory(plan));
  const int32_t no = AddFilled(*pm, kSession, 9);
  // The allocation's map and counts, kept in memory by a file written by one process, go first.
  pm->WriteUnwrittenFreeSpace();
  // The writes of this commit: journal, header (state 1), the page, header (state 2).
  // Each failing write is tried once more on the same handle: both attempts fail.
  plan->fail_write = plan->writes + 3;
  plan->fail_count = 2;
  EXPECT_EQ(CodeOf([&] { pm->ApplyChanges(kSession); }), 10469);
  const TORVSessionPageInfo* info = pm->SessionInfo(kSession);
  ASSERT_EQ(info->DirtyPages->Count(), 1);
  EXPECT_EQ(info->DirtyPages->PageAt(0)->GetPageData()[10], 19);
  pm->ApplyChanges(kSession);  // the disk works again
  pm->CloseDatabase();
  auto reopened = Open(TORVPassword{"pw", craRijndael_128});
  EXPECT_TRUE(HoldsFill(*reopened, kSession, no, 9));
}

TEST_F(PageManagerTest, OpenChecksTheHeader) {
  CreateWithPage(1);
  const std::vector<uint8_t> good = Bytes();
  struct Case {
    const char* what;
    size_t offset;
    std::vector<uint8_t> bytes;
    int32_t code;  // 0: opens
    bool repair;
  };
  const Case cases[] = {
      // No journal can put that commit back: the file is refused, and opens only as found.
      {"commit cut off", 42, {1}, 30533, true},
      {"old version 2.5", 18, {0, 0, 0, 0, 0, 0, 4, 0x40}, 0, true},
      {"signature", 3, {'X'}, 10470, false},
      {"page size 40", 26, {40, 0}, 20237, false},
      {"page size 0", 26, {0, 0}, 20237, false},
      {"page size 511", 26, {0xFF, 0x01}, 20237, false},
      {"no pages per extent", 28, {0, 0}, 20237, false},
      {"maps beyond 2^31 pages", 26, {0xFF, 0xFF, 0xFF, 0xFF}, 20237, false},
      {"negative page count", 30, {0xFF, 0xFF, 0xFF, 0xFF}, 20237, false},
      {"crypto header size", 76, {0x17, 0x01}, 20237, false},
      {"locked-byte area size", 356, {0, 0}, 20237, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    std::copy(c.bytes.begin(), c.bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(c.offset));
    WriteAll(path, b);
    bool repair = false;
    std::unique_ptr<TORVDiskPageManager> pm;
    EXPECT_EQ(CodeOf([&] { pm = Open(repair); }), c.code) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(repair, c.repair) << c.what;
    }
    if (c.code == 30533) {
      EXPECT_EQ(Bytes(), b) << c.what;
      EXPECT_EQ(CodeOf([&] { pm = Open(repair, {}, false, {}, false, true); }), 0) << c.what;
      EXPECT_EQ(repair, c.repair) << c.what;
      EXPECT_TRUE(pm->UnfinishedCommitLost()) << c.what;
    }
  }
  // A file that ends before its last page needs the repair.
  std::vector<uint8_t> shortened(good.begin(), good.end() - 4096);
  WriteAll(path, shortened);
  bool repair = false;
  Open(repair);
  EXPECT_TRUE(repair);

  // Bytes before the database move every offset.
  std::vector<uint8_t> prefixed(20, 0xAB);
  prefixed.insert(prefixed.end(), good.begin(), good.end());
  WriteAll(path, prefixed);
  auto pm = Open();
  EXPECT_EQ(pm->OffsetToDBHeader(), 20);
  EXPECT_EQ(pm->OffsetToLockedBytes(), 376);
  EXPECT_EQ(pm->OffsetToFirstPage(), 400);
  EXPECT_TRUE(HoldsFill(*pm, kSession, 2, 1));
  EXPECT_EQ(pm->GetNextObjectID(5, 100), 1);
  pm->CloseDatabase();
  EXPECT_EQ(LE32(ReadAll(path), 396), 1u);
}

TEST_F(PageManagerTest, CommitsMoveTheStateOnlyWhenTheyWrite) {
  auto pm = Create();
  pm->ApplyChanges(kSession);  // a session that never touched the manager
  const int32_t no = AddFilled(*pm, kSession, 1);
  pm->ApplyChanges(kSession);
  EXPECT_EQ(pm->GetDbHeader()->State, 1);
  const std::vector<uint8_t> before = Bytes();
  pm->ApplyChanges(kSession);  // nothing changed
  EXPECT_EQ(Bytes(), before);

  // A page stamp at the end of its range starts again at 0.
  TORVPage* page = pm->GetPage(kSession, no, ptTableRecord, false);
  page->SetHeaderState(LAST_VALID_PAGE_STATE - 1);
  page->FIsDirty = true;
  pm->PutPage(page);
  pm->ApplyChanges(kSession);
  EXPECT_EQ(LE32(Bytes(), 380 + static_cast<size_t>(no) * 4096 + 4), 0u);
  EXPECT_EQ(pm->GetDbHeader()->State, 2);

  // Pages still held keep a commit from starting.
  AddFilled(*pm, kSession, 5);
  page = pm->GetPage(kSession, no, ptTableRecord, false);
  page->FIsDirty = true;
  const std::vector<uint8_t> held = Bytes();
  EXPECT_EQ(CodeOf([&] { pm->ApplyChanges(kSession); }), 20152);
  EXPECT_EQ(Bytes(), held);
  pm->PutPage(page);
  pm->ApplyChanges(kSession);
  EXPECT_EQ(CodeOf([&] { pm->GetPage(kSession, 1, ptEAM, false); }), 30434);
  EXPECT_EQ(CodeOf([&] { pm->RemovePage(kSession, 0); }), 30434);
}

TEST_F(PageManagerTest, ObjectNumbers) {
  {
    auto pm = Create();
    EXPECT_EQ(pm->GetNextObjectID(5, 100), 1);
    EXPECT_EQ(pm->GetNextObjectID(5, 100), 2);
  }
  bool repair = false;
  auto pm = Open(repair, {}, false, {}, true);
  EXPECT_TRUE(pm->ReadOnly());
  for (int i = 0; i < 20; ++i) EXPECT_GE(pm->GetNextObjectID(5, 100), 3);
  pm->CloseDatabase();
  EXPECT_EQ(LE32(Bytes(), 376), 2u);
  EXPECT_EQ(CodeOf([&] { pm->GetNextObjectID(5, 100); }), 30399);
}

TEST_F(PageManagerTest, ObjectNumbersAreUniqueAcrossProcesses) {
  // Real pauses: the two processes really wait for each other.
  platform::ScopedClock real(platform::SystemClock());
  Create()->CloseDatabase();
  constexpr int kCalls = 1000;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    children[c] = ::fork();
    if (children[c] == 0) {
      int code = 0;
      try {
        auto pm = Open(TORVPassword{}, true);
        std::vector<uint8_t> ids;
        for (int i = 0; i < kCalls; ++i) {
          const int32_t id = pm->GetNextObjectID(5, 100);
          for (int k = 0; k < 4; ++k) ids.push_back(static_cast<uint8_t>(id >> (8 * k)));
        }
        WriteAll(dir.File("ids" + std::to_string(c)), ids);
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<uint32_t> all;
  for (int c = 0; c < 2; ++c) {
    const std::vector<uint8_t> ids = ReadAll(dir.File("ids" + std::to_string(c)));
    ASSERT_EQ(ids.size(), 4u * kCalls);
    for (size_t i = 0; i < ids.size(); i += 4) all.insert(LE32(ids, i));
  }
  EXPECT_EQ(all.size(), 2u * kCalls);
  EXPECT_EQ(*all.begin(), 1u);
  EXPECT_EQ(*all.rbegin(), 2u * kCalls);
  EXPECT_EQ(LE32(Bytes(), 376), 2u * kCalls);
}

TEST_F(PageManagerTest, AHeaderLockHeldElsewhereStopsACommit) {
  auto pm = Create();
  pm->CloseDatabase();
  pm = Open(TORVPassword{}, true);
  AddFilled(*pm, kSession, 3);
  PythonLockHolder holder(path, 360);
  ASSERT_TRUE(holder.Ready());
  const uint32_t before = clock.TickCount();
  EXPECT_EQ(CodeOf([&] { pm->ApplyChanges(kSession); }), 20213);
  EXPECT_EQ(clock.TickCount() - before, 4500u * 20u);  // the standard wait, on the test clock
  EXPECT_EQ(CodeOf([&] { pm->GetPageCount(); }), 20236);
  EXPECT_TRUE(pm->DatabaseFile().IsByteLocked(360));
  holder.Release();
  pm->ApplyChanges(kSession);
  EXPECT_EQ(pm->GetDbHeader()->State, 1);
}

// A database with five committed pages; the commit under test changes two, adds two and
// releases one.
class CommitFaultTest : public PageManagerTest {
 protected:
  void SetUp() override {
    auto pm = Create();
    for (int i = 0; i < 5; ++i) pages.push_back(AddFilled(*pm, kSession, 10 + i));
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
    baseline = Bytes();
  }

  // Opens the baseline, prepares the commit and returns the bytes of the file just before it.
  std::vector<uint8_t> Prepare(std::unique_ptr<TORVDiskPageManager>& pm, platform::FileFactory factory) {
    WriteAll(path, baseline);
    ::unlink((path + "-journal").c_str());
    bool repair = false;
    pm = Open(repair, {}, false, std::move(factory));
    Change(*pm, kSession, pages[0], 50);
    Change(*pm, kSession, pages[3], 53);
    added = {AddFilled(*pm, kSession, 60), AddFilled(*pm, kSession, 61)};
    pm->RemovePage(kSession, pages[4]);
    // The allocations' maps and counts, which a file written by one process keeps in memory
    // until the commit takes the header lock, are what the file holds before the commit.
    pm->WriteUnwrittenFreeSpace();
    return Bytes();
  }

  // The file's bytes without the pages the commit adds: those were taken from the free space
  // for this commit alone, nothing committed refers to them, and a commit put back leaves in
  // them whatever it wrote. Every other byte must be as it was.
  std::vector<uint8_t> WithoutAddedPages(std::vector<uint8_t> Bytes) const {
    for (int32_t p : added) {
      const size_t at = static_cast<size_t>(ORVOffsetToFirstPage) + static_cast<size_t>(p) * 4096;
      if (at < Bytes.size()) std::fill(Bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       Bytes.begin() + static_cast<std::ptrdiff_t>(std::min(Bytes.size(), at + 4096)), 0);
    }
    return Bytes;
  }

  std::vector<int32_t> pages;
  std::vector<int32_t> added;
  std::vector<uint8_t> baseline;
};

TEST_F(CommitFaultTest, EveryFailingWriteOrSyncLeavesTheFileAsBefore) {
  // How many writes and syncs a commit makes when nothing fails.
  auto plan = std::make_shared<platform::FaultPlan>();
  std::unique_ptr<TORVDiskPageManager> pm;
  Prepare(pm, platform::FaultInjectingFactory(plan));
  const int64_t writes0 = plan->writes, syncs0 = plan->syncs;
  pm->ApplyChanges(kSession);
  const int64_t writes = plan->writes - writes0, syncs = plan->syncs - syncs0;
  EXPECT_GE(writes, 8);  // journal, header, 4 pages, the release's state and maps, header
  // journal, the "commit started" header, pages, the finished header, the emptied journal
  EXPECT_EQ(syncs, 5);
  // The emptied journal's sync comes after the commit is complete: its failure fails nothing
  // (the journal's commit counter is behind the file's), so the faults stop before it.
  const int64_t commit_syncs = syncs - 1;
  pm.reset();

  for (const bool sync_fault : {false, true}) {
    for (int64_t k = 1; k <= (sync_fault ? commit_syncs : writes); ++k) {
      for (const bool sticky : {true, false}) {
        SCOPED_TRACE(::testing::Message() << (sync_fault ? "sync " : "write ") << k << (sticky ? " dying" : ""));
        plan = std::make_shared<platform::FaultPlan>();
        const std::vector<uint8_t> before = Prepare(pm, platform::FaultInjectingFactory(plan));
        plan->sticky = sticky;
        plan->fail_count = 2;  // the failing call and its retry
        (sync_fault ? plan->fail_sync : plan->fail_write) = (sync_fault ? plan->syncs : plan->writes) + k;
        EXPECT_NE(CodeOf([&] { pm->ApplyChanges(kSession); }), 0);
        if (!sticky) {
          // Put back at once by the failing process itself; its session can roll back.
          EXPECT_EQ(WithoutAddedPages(Bytes()), WithoutAddedPages(before));
          pm->CancelChanges(kSession);
          pm.reset();
          continue;
        }
        pm.reset();  // the process ends here: nothing more reaches the file
        const std::vector<uint8_t> left = Bytes();
        const bool journal = platform::FileLength(path + "-journal") > 0;
        // Only the last sync fails after the commit is complete on the file: the caller hears
        // of the failure, and the file holds the whole commit.
        const bool complete = sync_fault && k == commit_syncs;
        const bool touched = WithoutAddedPages(left) != WithoutAddedPages(before) && !complete;
        if (touched) {
          EXPECT_TRUE(journal);
        }

        // Without the journal, a file left mid-commit needs repair: its open refuses it and
        // changes nothing; one the commit left untouched opens as it was.
        const std::vector<uint8_t> journal_bytes = ReadAll(path + "-journal");
        ::unlink((path + "-journal").c_str());
        bool repair = false;
        EXPECT_EQ(CodeOf([&] { Open(repair)->CloseDatabase(); }), touched ? 30533 : 0);
        if (touched) {
          EXPECT_EQ(Bytes(), left);
        } else {
          EXPECT_FALSE(repair);
        }

        // With it, the next opener puts the file back as it was before the commit.
        WriteAll(path, left);
        if (journal) WriteAll(path + "-journal", journal_bytes);
        auto reopened = Open(repair);
        EXPECT_FALSE(repair);
        if (complete) {
          EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[0], 50));
          EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[3], 53));
          EXPECT_FALSE(reopened->FreeSpaceManager()->GetPageUsageFromPFS(pages[4]));
          continue;
        }
        EXPECT_EQ(WithoutAddedPages(Bytes()), WithoutAddedPages(before));
        EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[0], 10));
        EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[4], 14));
        EXPECT_TRUE(reopened->FreeSpaceManager()->GetPageUsageFromPFS(pages[4]));
      }
    }
  }
}

// A commit of many pages: its journal is larger than one write of it, and its pages lie in
// long runs (the first 200, read back together) and alone (every other one of the next 200).
// A failure at any write of the journal or of the pages leaves a file that its journal puts
// back page by page, and a journal write that fails leaves the file untouched.
TEST_F(PageManagerTest, ACommitOfManyPagesIsPutBackWholeFromItsJournal) {
  constexpr int kPages = 400;
  std::vector<int32_t> pages;
  {
    auto pm = Create();
    for (int i = 0; i < kPages; ++i) pages.push_back(AddFilled(*pm, kSession, i));
    pm->ApplyChanges(kSession);
    pm->CloseDatabase();
  }
  const std::vector<uint8_t> baseline = Bytes();
  const auto changed = [](int i) { return i < 200 || i % 2 == 1; };
  const auto prepare = [&](std::unique_ptr<TORVDiskPageManager>& pm, platform::FileFactory factory) {
    WriteAll(path, baseline);
    ::unlink((path + "-journal").c_str());
    bool repair = false;
    pm = Open(repair, {}, false, std::move(factory));
    for (int i = 0; i < kPages; ++i)
      if (changed(i)) Change(*pm, kSession, pages[static_cast<size_t>(i)], i + 100);
  };
  auto plan = std::make_shared<platform::FaultPlan>();
  std::unique_ptr<TORVDiskPageManager> pm;
  prepare(pm, platform::FaultInjectingFactory(plan));
  const int64_t writes0 = plan->writes;
  plan->record = true;
  pm->ApplyChanges(kSession);
  plan->record = false;
  const int64_t writes = plan->writes - writes0;
  for (int i = 0; i < kPages; ++i)
    EXPECT_TRUE(HoldsFill(*pm, kSession, pages[static_cast<size_t>(i)], changed(i) ? i + 100 : i)) << i;
  pm.reset();
  // The journal's writes, the header, 300 pages (neighbours in one write) and the header again.
  int64_t page_bytes = 0;
  for (const platform::FileEvent& e : plan->events)
    if (e.kind == platform::FileEvent::Write && e.path == path && e.offset >= ORVOffsetToFirstPage) page_bytes += e.count;
  ASSERT_EQ(page_bytes, 300 * 4096);
  ASSERT_GT(writes, 6);

  // The first writes are the journal's; then come the header and the pages.
  for (const int64_t k : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{4}, writes / 2, writes - 1}) {
    for (const bool dying : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "write " << k << (dying ? " dying" : ""));
      plan = std::make_shared<platform::FaultPlan>();
      prepare(pm, platform::FaultInjectingFactory(plan));
      const std::vector<uint8_t> before = Bytes();
      plan->sticky = dying;
      plan->fail_count = 2;
      plan->fail_write = plan->writes + k;
      EXPECT_NE(CodeOf([&] { pm->ApplyChanges(kSession); }), 0);
      if (!dying) {
        EXPECT_EQ(Bytes(), before);
        pm->CancelChanges(kSession);
        pm.reset();
        continue;
      }
      pm.reset();
      bool repair = false;
      auto reopened = Open(repair);
      EXPECT_FALSE(repair);
      EXPECT_EQ(Bytes(), before);
      for (int i = 0; i < kPages; ++i)
        EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[static_cast<size_t>(i)], i)) << i;
    }
  }
}

// The journal written region by region holds what it announced, or raises and is refused.
TEST_F(PageManagerTest, AJournalWrittenByRegionsHoldsExactlyWhatItsHeadAnnounced) {
  const std::string db = dir.File("regions.orv");
  std::vector<uint8_t> page(4096);
  for (size_t i = 0; i < page.size(); ++i) page[i] = static_cast<uint8_t>(i * 7);
  struct Case {
    const char* name;
    int32_t announced;
    int32_t added;
    bool written;
  };
  for (const Case& c : {Case{"as announced, over several blocks", 600, 600, true},
                        Case{"none", 0, 0, true},
                        Case{"one short", 3, 2, false},
                        Case{"one short after a block went out", 600, 599, false},
                        Case{"one too many", 2, 3, false}}) {
    SCOPED_TRACE(c.name);
    TORVRollbackJournal journal(nullptr);
    journal.Bind(db, false);
    const int32_t code = CodeOf([&] {
      journal.Begin(380, 7, 12345, c.announced);
      for (int32_t i = 0; i < c.added; ++i) {
        page[0] = static_cast<uint8_t>(i);
        journal.Add(i, 380 + int64_t{4096} * i, page.data(), page.size());
      }
      journal.Finish();
    });
    EXPECT_EQ(code, c.written ? 0 : 30511);
    TORVJournalContent content;
    ASSERT_EQ(journal.Read(content), c.written);
    if (!c.written) continue;
    EXPECT_EQ(content.HeaderOffset, 380);
    EXPECT_EQ(content.HeaderState, 7);
    EXPECT_EQ(content.FileLength, 12345);
    ASSERT_EQ(content.Regions.size(), static_cast<size_t>(c.announced));
    for (int32_t i = 0; i < c.announced; ++i) {
      const TORVJournalRegion& r = content.Regions[static_cast<size_t>(i)];
      EXPECT_EQ(r.PageNo, i);
      EXPECT_EQ(r.Offset, 380 + int64_t{4096} * i);
      page[0] = static_cast<uint8_t>(i);
      EXPECT_EQ(r.Data, page);
    }
    journal.Clear();
  }
}

// One journal written again and again: a region as large as a journal allows follows a small one
// (the buffer grows after the small one went out), and later journals of the same object hold
// only their own bytes, whatever the larger buffer kept of an earlier one.
TEST_F(PageManagerTest, AJournalWrittenAgainHoldsOnlyItsOwnRegionsWhateverTheirSizes) {
  const std::string db = dir.File("regrown.orv");
  TORVRollbackJournal journal(nullptr);
  journal.Bind(db, false);
  const auto pattern = [](size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13);
    return bytes;
  };
  const std::vector<std::vector<std::vector<uint8_t>>> commits = {
      {pattern(100, 1), pattern(size_t{1} << 20, 2), pattern(4096, 3)},
      {pattern(4096, 4)},
      {pattern(size_t{1} << 20, 5), pattern(size_t{1} << 20, 6)},
      {pattern(7, 7)}};
  for (size_t c = 0; c < commits.size(); ++c) {
    SCOPED_TRACE(c);
    journal.Begin(380, static_cast<int32_t>(c), 4096 * 9, static_cast<int32_t>(commits[c].size()));
    for (size_t r = 0; r < commits[c].size(); ++r)
      journal.Add(static_cast<int32_t>(r), 380 + static_cast<int64_t>(r), commits[c][r].data(), commits[c][r].size());
    journal.Finish();
    TORVJournalContent content;
    ASSERT_TRUE(journal.Read(content));
    EXPECT_EQ(content.HeaderState, static_cast<int32_t>(c));
    ASSERT_EQ(content.Regions.size(), commits[c].size());
    for (size_t r = 0; r < commits[c].size(); ++r) EXPECT_EQ(content.Regions[r].Data, commits[c][r]) << r;
    // Exactly the announced bytes: the head, each region with its head and check, nothing after.
    size_t expected = 0;
    for (const auto& region : commits[c]) expected += 16 + region.size() + 4;
    EXPECT_EQ(platform::FileLength(db + "-journal") - static_cast<int64_t>(expected), 36) << "journal head";
  }
  journal.Clear();
}

// What a commit puts on the disk, in order, as the file layer records it: the journal and, the
// first time, its name (a folder sync) before the database file is touched; the "commit
// started" header synced before any page; the pages synced before the finished header; the
// journal emptied after that header is synced, and the emptying synced. A power cut between any
// two of these leaves a file that its journal or its header's state explains. Two commits in a
// row (the second finds the journal made by the first), then the close removes the empty
// journal and syncs its folder.
TEST_F(CommitFaultTest, ACommitReachesTheDiskInAnOrderThatSurvivesAPowerCut) {
  auto plan = std::make_shared<platform::FaultPlan>();
  std::unique_ptr<TORVDiskPageManager> pm;
  Prepare(pm, platform::FaultInjectingFactory(plan));
  const std::string journal = path + "-journal";
  const auto order = [&] {
    std::string text;
    for (const platform::FileEvent& e : plan->events) {
      const bool j = e.path == journal;
      EXPECT_TRUE(j || e.path == path || e.kind == platform::FileEvent::SyncFolder) << e.path;
      const std::string file = j ? "(journal)" : "(db)";
      switch (e.kind) {
        case platform::FileEvent::Create: text += "create" + file; break;
        case platform::FileEvent::SetSize: text += "size" + file; break;
        case platform::FileEvent::Allocate: text += "allocate" + file; break;
        case platform::FileEvent::Sync: text += "sync" + file; break;
        case platform::FileEvent::Remove: text += "remove" + file; break;
        case platform::FileEvent::Link: text += "link" + file; break;
        case platform::FileEvent::Rename: text += "rename" + file; break;
        case platform::FileEvent::SyncFolder:
          EXPECT_EQ(e.path, journal);  // the folder is named by the file whose name changed
          text += "folder-sync";
          break;
        case platform::FileEvent::Write:
          if (j) {
            text += "write(journal)";
          } else if (e.offset == 0 && e.count == TORVDBHeader::StoredSize) {
            const uint8_t state = e.head.at(db_header::WriteChangesState);
            text += state == WriteChangesStarted ? "header(started)"
                    : state == WriteChangesFinished ? "header(finished)"
                                                    : "header(?)";
          } else {
            text += e.offset >= ORVOffsetToFirstPage ? "page" : "write(db)";
          }
          break;
      }
      text += " ";
    }
    return text;
  };
  const std::string pages_and_end =
      "header\\(started\\) sync\\(db\\) (page |write\\(db\\) )+sync\\(db\\) "
      "header\\(finished\\) sync\\(db\\) size\\(journal\\) sync\\(journal\\) ";
  const std::regex first_commit("create\\(journal\\) (size\\(journal\\) )?write\\(journal\\) sync\\(journal\\) "
                                "folder-sync " + pages_and_end);
  // A file written by one process keeps the maps and counts of its allocations in memory: the
  // commit writes them first (they mark pages that nothing committed refers to yet).
  const std::regex next_commit("(page |header\\(finished\\) )*size\\(journal\\) write\\(journal\\) "
                               "sync\\(journal\\) " + pages_and_end);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round == 1) {
      Change(*pm, kSession, pages[1], 71);
      AddFilled(*pm, kSession, 72);
    }
    plan->events.clear();
    plan->record = true;
    pm->ApplyChanges(kSession);
    plan->record = false;
    const std::string text = order();
    EXPECT_TRUE(std::regex_match(text, round == 0 ? first_commit : next_commit)) << text;
    EXPECT_EQ(platform::FileLength(journal), 0);
  }
  plan->events.clear();
  plan->record = true;
  pm->CloseDatabase();
  EXPECT_EQ(order(), "remove(journal) folder-sync ");
  EXPECT_FALSE(platform::FileExists(journal));
  pm.reset();
  bool repair = true;
  auto reopened = Open(repair);
  EXPECT_FALSE(repair);
  EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[0], 50));
  EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[1], 71));
}

// The journal holds the before-images of the pages that existed before the commit, never of the
// pages the commit adds: a table filled in one transaction writes its pages once, not twice. A
// commit of 40 new pages and one changed page writes well under two pages' worth of journal,
// and put back halfway it still gives the changed page its old content.
TEST_F(CommitFaultTest, NewPagesOfACommitAreNotCopiedToTheJournal) {
  auto plan = std::make_shared<platform::FaultPlan>();
  std::unique_ptr<TORVDiskPageManager> pm;
  Prepare(pm, platform::FaultInjectingFactory(plan));
  for (int i = 0; i < 40; ++i) added.push_back(AddFilled(*pm, kSession, 100 + i));
  const std::string journal = path + "-journal";
  pm->WriteUnwrittenFreeSpace();
  plan->events.clear();
  plan->record = true;
  pm->ApplyChanges(kSession);
  plan->record = false;
  int64_t journal_bytes = 0, page_writes = 0, writes = 0, last_run_write = 0;
  for (const platform::FileEvent& e : plan->events) {
    if (e.kind != platform::FileEvent::Write) continue;
    ++writes;
    if (e.path == journal) journal_bytes += e.count;
    // A run of pages may go in one write; a page's state alone is a write of its own.
    if (e.path == path && e.offset >= ORVOffsetToFirstPage) page_writes += std::max<int64_t>(1, e.count / 4096);
    if (e.path == path && e.offset >= ORVOffsetToFirstPage && e.count > 4096) last_run_write = writes;
  }
  ASSERT_GT(last_run_write, 0) << "no run of pages in one write";
  EXPECT_GE(page_writes, 44);  // 42 new pages, 2 changed, the release
  // Before-images: the two changed pages, the released page and its maps, and the header.
  EXPECT_LT(journal_bytes, 8 * 4096) << "the journal copied the new pages";
  pm.reset();
  auto reopened = Open();
  EXPECT_TRUE(HoldsFill(*reopened, kSession, added.back(), 139));
  EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[0], 50));

  // The same commit failing amid its page writes: everything that existed is put back.
  reopened.reset();
  plan = std::make_shared<platform::FaultPlan>();
  Prepare(pm, platform::FaultInjectingFactory(plan));
  for (int i = 0; i < 40; ++i) added.push_back(AddFilled(*pm, kSession, 100 + i));
  pm->WriteUnwrittenFreeSpace();
  const std::vector<uint8_t> before_commit = Bytes();
  plan->fail_count = 2;
  plan->fail_write = plan->writes + last_run_write;  // past the journal and the header, amid the pages
  EXPECT_NE(CodeOf([&] { pm->ApplyChanges(kSession); }), 0);
  EXPECT_EQ(WithoutAddedPages(Bytes()), WithoutAddedPages(before_commit));
  pm->CancelChanges(kSession);
  pm.reset();
  reopened = Open();
  EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[0], 10));
  EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[3], 13));
  EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[4], 14));
}

// A journal found beside the file (its maker may have died before syncing its name) has its
// folder synced before the database file is touched, as a new one has; and a failing sync of
// the emptied journal after a complete commit fails nothing: the commit is on the disk, and the
// journal left with content belongs to no unfinished commit.
TEST_F(CommitFaultTest, AFoundJournalIsSyncedByNameAndItsEmptyingCannotFailACommit) {
  const std::string journal = path + "-journal";
  for (const bool failing_emptying : {false, true}) {
    SCOPED_TRACE(failing_emptying ? "the emptying's sync fails" : "a journal found");
    auto plan = std::make_shared<platform::FaultPlan>();
    std::unique_ptr<TORVDiskPageManager> pm;
    Prepare(pm, platform::FaultInjectingFactory(plan));
    WriteAll(journal, {});
    plan->record = true;
    if (failing_emptying) plan->fail_sync = plan->syncs + 5;
    EXPECT_EQ(CodeOf([&] { pm->ApplyChanges(kSession); }), 0);
    plan->record = false;
    std::vector<platform::FileEvent::Kind> kinds;
    for (const platform::FileEvent& e : plan->events) kinds.push_back(e.kind);
    const auto folder = std::find(kinds.begin(), kinds.end(), platform::FileEvent::SyncFolder);
    const auto first_db_write = std::find_if(plan->events.begin(), plan->events.end(), [&](const platform::FileEvent& e) {
      return e.kind == platform::FileEvent::Write && e.path == path;
    });
    ASSERT_NE(folder, kinds.end());
    EXPECT_LT(folder - kinds.begin(), first_db_write - plan->events.begin());
    EXPECT_EQ(std::count(kinds.begin(), kinds.end(), platform::FileEvent::Create), 0);
    EXPECT_EQ(failing_emptying, plan->tripped);
    pm.reset();
    bool repair = true;
    auto reopened = Open(repair);
    EXPECT_FALSE(repair);
    EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[0], 50));
    EXPECT_TRUE(HoldsFill(*reopened, kSession, pages[3], 53));
  }
}

// A file that cannot be written refuses a change before anything of it is done: no journal
// appears, no byte of the file changes, and the error says why. Opened read-only on request
// and a file without write permission alike.
TEST_F(PageManagerTest, AReadOnlyFileRefusesAChangeUpFront) {
  const int32_t page = CreateWithPage(5);
  const std::vector<uint8_t> before = Bytes();
  for (const bool no_permission : {false, true}) {
    SCOPED_TRACE(no_permission ? "no write permission" : "opened read-only");
    if (no_permission) ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    bool repair = false;
    auto pm = Open(repair, {}, false, {}, !no_permission);
    ASSERT_TRUE(pm->ReadOnly());
    EXPECT_TRUE(HoldsFill(*pm, kSession, page, 5));
    // A changed page stays in the session; its commit is refused.
    Change(*pm, kSession, page, 9);
    try {
      pm->ApplyChanges(kSession);
      ADD_FAILURE() << "a change of a read-only file was committed";
    } catch (const EORVException& e) {
      EXPECT_EQ(e.NativeError(), 30520);
      EXPECT_NE(std::string(e.what()).find("open read-only"), std::string::npos) << e.what();
    }
    // A new page is refused before the maps are touched; so is a release.
    EXPECT_EQ(CodeOf([&] { pm->AddPage(kSession, ptTableRecord); }), 30520);
    pm->CancelChanges(kSession);
    EXPECT_EQ(CodeOf([&] { pm->RemovePage(kSession, page); pm->ApplyChanges(kSession); }), 30520);
    pm->CancelChanges(kSession);
    pm.reset();
    EXPECT_FALSE(platform::FileExists(path + "-journal"));
    EXPECT_EQ(Bytes(), before);
  }
  ::chmod(path.c_str(), 0644);
}

TEST_F(CommitFaultTest, TheNextHeaderLockRestoresACommitOfADeadProcess) {
  auto plan = std::make_shared<platform::FaultPlan>();
  std::unique_ptr<TORVDiskPageManager> dying;
  const std::vector<uint8_t> before = Prepare(dying, platform::FaultInjectingFactory(plan));
  bool repair = false;
  auto other = Open(repair, {}, true);  // a second handle, open all along
  plan->sticky = true;
  plan->fail_write = plan->writes + 5;
  EXPECT_NE(CodeOf([&] { dying->ApplyChanges(kSession); }), 0);
  EXPECT_NE(Bytes(), before);
  EXPECT_EQ(ReadAll(path)[42], WriteChangesStarted);
  // An allocation takes the header lock and finds the journal first.
  const int32_t fresh = AddFilled(*other, 2, 70);
  EXPECT_EQ(ReadAll(path)[42], WriteChangesFinished);
  EXPECT_TRUE(HoldsFill(*other, 2, pages[0], 10));
  EXPECT_TRUE(HoldsFill(*other, 2, pages[3], 13));
  EXPECT_TRUE(HoldsFill(*other, 2, pages[4], 14));
  other->ApplyChanges(2);
  EXPECT_TRUE(HoldsFill(*other, 2, fresh, 70));
}

TEST_F(CommitFaultTest, AReaderOfAnUnfinishedCommitIsToldToRepair) {
  auto plan = std::make_shared<platform::FaultPlan>();
  std::unique_ptr<TORVDiskPageManager> dying;
  Prepare(dying, platform::FaultInjectingFactory(plan));
  plan->sticky = true;
  plan->fail_write = plan->writes + 4;
  EXPECT_NE(CodeOf([&] { dying->ApplyChanges(kSession); }), 0);
  dying.reset();
  bool repair = false;
  Open(repair, {}, false, {}, true)->CloseDatabase();
  EXPECT_TRUE(repair);
  EXPECT_GT(platform::FileLength(path + "-journal"), 0);  // left for a writer
}

// Opened as found (the repair reads such a file so, through an overlay), a file left mid-commit
// with no journal keeps its repair mark through a commit.
TEST_F(PageManagerTest, ACommitOnAFileLeftMidCommitKeepsTheRepairMark) {
  CreateWithPage(1);
  PatchHeader(42, {WriteChangesStarted});
  bool repair = false;
  auto pm = Open(repair, {}, false, {}, false, true);
  EXPECT_TRUE(repair);
  AddFilled(*pm, kSession, 2);
  pm->ApplyChanges(kSession);
  EXPECT_EQ(Bytes()[42], WriteChangesStarted);
  EXPECT_EQ(pm->GetDbHeader()->State, 2);
}

TEST_F(PageManagerTest, AFullDiskFailsTheAllocationNotTheCommit) {
  auto plan = std::make_shared<platform::FaultPlan>();
  auto pm = Create(4096, 8, {}, platform::FaultInjectingFactory(plan));
  AddFilled(*pm, kSession, 1);  // grows the file to 6 pages
  for (int i = 0; i < 3; ++i) AddFilled(*pm, kSession, 2 + i);
  pm->ApplyChanges(kSession);
  const std::vector<uint8_t> before = Bytes();
  plan->fail_allocate = plan->allocates + 1;
  plan->fail_count = 2;
  EXPECT_EQ(CodeOf([&] { pm->AddPage(kSession, ptTableRecord); }), 30510);
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(pm->GetPageCount(), 6);
  AddFilled(*pm, kSession, 9);  // the disk has room again
  pm->ApplyChanges(kSession);
  EXPECT_EQ(pm->GetPageCount(), 14);
}

TEST_F(PageManagerTest, OtherProcessesCommitsAreSeenThroughThePageStates) {
  const int32_t no = CreateWithPage(1);
  auto reader = Open(TORVPassword{}, true);
  EXPECT_TRUE(HoldsFill(*reader, kSession, no, 1));
  EXPECT_EQ(InChild([&] {
              auto writer = Open(TORVPassword{}, true);
              Change(*writer, kSession, no, 2);
              writer->ApplyChanges(kSession);
              return 0;
            }),
            0);
  EXPECT_TRUE(HoldsFill(*reader, kSession, no, 2));
}

TEST_F(PageManagerTest, HowASecondOpenerGetsTheFile) {
  Create()->CloseDatabase();
  struct Mode {
    bool exclusive, multi_user;
  };
  auto open = [&](Mode m, bool& read_only) {
    auto pm = std::make_unique<TORVDiskPageManager>();
    bool repair = false, mu = m.multi_user;
    read_only = false;
    pm->OpenDatabase(path, {}, read_only, repair, m.exclusive, mu);
    return pm;
  };
  bool ro1 = false, ro2 = false;
  {
    // Single-user: a second opener may only read.
    auto first = open({false, false}, ro1);
    auto second = open({false, false}, ro2);
    EXPECT_FALSE(ro1);
    EXPECT_TRUE(ro2);
    EXPECT_TRUE(second->ReadOnly());
  }
  {
    auto first = open({false, true}, ro1);
    auto second = open({false, true}, ro2);
    EXPECT_FALSE(ro1);
    EXPECT_FALSE(ro2);
    // Two handles of one process exclude each other like two processes.
    EXPECT_TRUE(first->LockPageByte(0, 100));
    EXPECT_FALSE(second->LockPageByte(0, 100));
    EXPECT_TRUE(second->IsPageByteLocked(0, 100));
    EXPECT_TRUE(second->IsPageRegionLocked(0, 90, 20));
    EXPECT_FALSE(second->IsPageRegionLocked(0, 101, 20));
    EXPECT_TRUE(first->UnlockPageByte(0, 100));
    EXPECT_TRUE(second->LockTables());
    EXPECT_FALSE(first->LockTables());
    EXPECT_TRUE(second->UnlockTables());
  }
  {
    auto first = open({true, false}, ro1);
    EXPECT_TRUE(first->Exclusive());
    EXPECT_EQ(CodeOf([&] { open({false, true}, ro2); }), 30364);
  }
  // A file without write permission opens for reading, single-user.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  auto pm = std::make_unique<TORVDiskPageManager>();
  bool read_only = false, repair = false, mu = true;
  pm->OpenDatabase(path, {}, read_only, repair, false, mu);
  EXPECT_TRUE(read_only);
  EXPECT_FALSE(mu);
}

// What the disk tables will tell: a table locked against changes with state 7.
class FixedWorkTableState : public TORVWorkTableStateSource {
 public:
  bool GetWorkTableState(int32_t, int32_t& TableState, int32_t& TableID) override {
    TableState = 7;
    TableID = table;
    return locked;
  }
  bool locked = true;
  int32_t table = 3;
};

TEST_F(PageManagerTest, PagesSeenUnderALockedTableStateNeedNoCheck) {
  const int32_t no = CreateWithPage(1);
  auto reader = Open(TORVPassword{}, true);
  auto source = std::make_unique<FixedWorkTableState>();
  FixedWorkTableState* state = source.get();
  reader->SetTablePagesCacheManager(std::move(source));
  EXPECT_TRUE(HoldsFill(*reader, kSession, no, 1));
  auto writer = Open(TORVPassword{}, true);
  Change(*writer, kSession, no, 2);
  writer->ApplyChanges(kSession);
  // Same table state: the cached copy is taken as it is.
  EXPECT_TRUE(HoldsFill(*reader, kSession, no, 1));
  // The same state of another table says nothing about the page (a page one table freed may
  // serve another whose counter happens to stand at the same value).
  state->table = 4;
  EXPECT_TRUE(HoldsFill(*reader, kSession, no, 2));
  Change(*writer, kSession, no, 3);
  writer->ApplyChanges(kSession);
  state->table = 3;
  EXPECT_TRUE(HoldsFill(*reader, kSession, no, 3));
  state->locked = false;
  Change(*writer, kSession, no, 4);
  writer->ApplyChanges(kSession);
  EXPECT_TRUE(HoldsFill(*reader, kSession, no, 4));
}

TEST_F(PageManagerTest, DesignModeRefusesAHeaderThatAnotherProgramChanged) {
  Create()->CloseDatabase();
  struct DesignMode {
    DesignMode() { SetDesignMode(true); }
    ~DesignMode() { SetDesignMode(false); }
  } design;
  auto pm = Open();
  EXPECT_FALSE(pm->GetIsOpened());  // open only during each access
  pm->SaveDBHeader(true);
  PatchHeader(38, {5, 0, 0, 0, WriteChangesStarted});
  EXPECT_EQ(CodeOf([&] { pm->SaveDBHeader(true); }), 20196);
  EXPECT_EQ(CodeOf([&] { pm->SaveDBHeader(false); }), 0);
}

}  // namespace
}  // namespace orv
