// A power cut between two syncs of a database file: of the changes made since the last sync, the
// disk may have kept any, in any order. The writer grows the file (a size change) and then writes
// the header that counts the new pages in place, outside the commit and with no sync between;
// it shortens the file after writing the header that counts fewer pages. A disk that keeps the
// in-place header write and loses the size change leaves a file that ends before the pages its
// header claims, although every page it lacks is one that no commit finished. Such a file opens
// with its last commit and gives the missing pages back; a file that lacks pages that committed
// data refers to still needs the repair.
//
// The disks are rebuilt from a recording of the file layer (every change, with its bytes) of a
// writer that inserts rows in transactions; the rows each disk must hold are the ones the writer
// saw committed before the last sync that disk kept. The two files of tests/data/power-cut are
// the shared ground truth (README.md there).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/file/tests/disk_cursor.h"
#include "dbengine/file/tests/disk_rows.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "platform/files/fault_file.h"

namespace orv {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace power_cut_test {

using testing::DiskTable;
using testing::DiskTestCursor;
using testing::LE32;
using testing::ReadAll;
using testing::WriteAll;
using platform::FileEvent;

// The IDs of ROWS, sorted, each row checked against its ID (-1 for a row that is not).
std::vector<int32_t> SortedRowIds(DiskTable& Table, int32_t Unit) {
  std::vector<int32_t> ids = testing::RowsIds(Table.Open("ROWS"), Unit);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// What a writer did, as the file layer recorded it: the files when the recording began, every
// change since, and the rows committed by each commit.
struct Recording {
  std::string database;
  std::string journal;
  std::vector<uint8_t> database_bytes;
  std::vector<uint8_t> journal_bytes;
  bool journal_exists = false;
  std::vector<FileEvent> events;
  struct Commit {
    size_t first_event = 0;  // the commit's changes are events [first_event, end_event)
    size_t end_event = 0;
    std::vector<int32_t> rows;  // the IDs of ROWS once it had committed, sorted
  };
  std::vector<Commit> commits;
  std::vector<int32_t> rows_before;  // the IDs of ROWS when the recording began, sorted

  bool InDatabase(size_t i) const { return events[i].path == database; }
  bool IsSync(size_t i) const { return InDatabase(i) && events[i].kind == FileEvent::Sync; }
  bool IsSizeChange(size_t i) const {
    return InDatabase(i) && (events[i].kind == FileEvent::SetSize || events[i].kind == FileEvent::Allocate);
  }
  // An in-place write of the file header (the engine writes it whole, at the start of the file).
  bool IsHeaderWrite(size_t i) const {
    return InDatabase(i) && events[i].kind == FileEvent::Write && events[i].offset == 0 &&
           events[i].count == TORVDBHeader::StoredSize;
  }
  // The rows committed when the disk held everything up to the sync of the database file at
  // event Sync (-1: the start of the recording): those of the last commit that synced its
  // finished header there or before (the first sync after the header write that follows the
  // commit's "commit started" header).
  std::vector<int32_t> RowsDurableAt(int64_t Sync) const {
    std::vector<int32_t> rows = rows_before;
    for (const Commit& c : commits) {
      size_t i = c.first_event;
      while (i < c.end_event && !(IsHeaderWrite(i) && events[i].head[db_header::WriteChangesState] == WriteChangesStarted))
        ++i;
      for (++i; i < c.end_event && !IsHeaderWrite(i); ++i) {
      }
      while (i < c.end_event && !IsSync(i)) ++i;
      if (i < c.end_event && static_cast<int64_t>(i) <= Sync) rows = c.rows;
    }
    return rows;
  }
};

// The files as a disk may hold them after a power cut: the bytes at the start of the recording
// with the recorded changes that Kept names applied in order. The database file grows only by
// its size changes: a write beyond its end as rebuilt needed a size change the disk lost, and is
// lost with it. The journal grows by its writes.
struct Disk {
  std::vector<uint8_t> database;
  std::vector<uint8_t> journal;
  bool journal_exists = false;
};

Disk Rebuild(const Recording& R, const std::function<bool(size_t)>& Kept) {
  Disk disk{R.database_bytes, R.journal_bytes, R.journal_exists};
  for (size_t i = 0; i < R.events.size(); ++i) {
    const FileEvent& e = R.events[i];
    const bool database = e.path == R.database;
    if ((!database && e.path != R.journal) || !Kept(i)) continue;
    std::vector<uint8_t>& file = database ? disk.database : disk.journal;
    switch (e.kind) {
      case FileEvent::Create:
        if (!database) disk.journal_exists = true;
        break;
      case FileEvent::Remove:
        if (!database) disk.journal_exists = false;
        file.clear();
        break;
      case FileEvent::Write: {
        const size_t end = static_cast<size_t>(e.offset) + e.head.size();
        if (end > file.size()) {
          if (database) break;
          file.resize(end);
        }
        std::copy(e.head.begin(), e.head.end(), file.begin() + e.offset);
        break;
      }
      case FileEvent::SetSize:
        file.resize(static_cast<size_t>(e.offset));
        break;
      case FileEvent::Allocate:
        file.resize(std::max(file.size(), static_cast<size_t>(e.offset + e.count)));
        break;
      case FileEvent::Sync:
      case FileEvent::SyncFolder:
      case FileEvent::Link:
      case FileEvent::Rename:
        break;
    }
  }
  return disk;
}

// How a power cut left the changes of a window between two syncs of the database file.
enum class Cut {
  HeaderAheadOfGrowth,   // every change up to the header write that counts the growth, but no size change
  OnlyTheHeader,         // of the database's changes since the sync, only that header write
  GrowthWithoutHeader,   // every change before that header write
  NoSizeChangeBeforeSync,  // every change before the next sync of the database, but no size change
  ShorteningAheadOfHeader,  // every change up to a shortening, but no header write since the sync
};

const char* Name(Cut c) {
  switch (c) {
    case Cut::HeaderAheadOfGrowth: return "header ahead of the growth";
    case Cut::OnlyTheHeader: return "only the header";
    case Cut::GrowthWithoutHeader: return "growth without its header";
    case Cut::NoSizeChangeBeforeSync: return "no size change up to the next sync";
    case Cut::ShorteningAheadOfHeader: return "shortening ahead of its header";
  }
  return "";
}

// One disk to rebuild: the window's last sync of the database before it (-1: none in the
// recording), the event the cut is about (the growth or the shortening), the header write that
// follows a growth and the next sync of the database (the end of the recording when none).
struct Window {
  int64_t sync = -1;
  size_t change = 0;
  size_t header = 0;
  size_t next_sync = 0;
  Cut cut = Cut::HeaderAheadOfGrowth;
};

bool KeptBy(const Recording& R, const Window& W, size_t i) {
  if (static_cast<int64_t>(i) <= W.sync) return true;
  switch (W.cut) {
    case Cut::HeaderAheadOfGrowth: return i <= W.header && !R.IsSizeChange(i);
    case Cut::OnlyTheHeader: return i <= W.header && (i == W.header || !R.InDatabase(i));
    case Cut::GrowthWithoutHeader: return i < W.header;
    case Cut::NoSizeChangeBeforeSync: return i < W.next_sync && !R.IsSizeChange(i);
    case Cut::ShorteningAheadOfHeader: return i <= W.change && !R.IsHeaderWrite(i);
  }
  return false;
}

// The windows of the recording: every growth of the database file followed by the header write
// that counts it, and every shortening, with the cuts that matter for each.
std::vector<Window> WindowsOf(const Recording& R) {
  std::vector<Window> windows;
  std::set<std::pair<int64_t, size_t>> seen;  // several growths may share one header write
  int64_t sync = -1;
  int64_t size = static_cast<int64_t>(R.database_bytes.size());
  for (size_t i = 0; i < R.events.size(); ++i) {
    const FileEvent& e = R.events[i];
    if (R.IsSync(i)) sync = static_cast<int64_t>(i);
    if (!R.IsSizeChange(i)) continue;
    const int64_t new_size = e.kind == FileEvent::SetSize ? e.offset : std::max(size, e.offset + e.count);
    const bool grows = new_size > size, shrinks = new_size < size;
    size = new_size;
    Window w;
    w.sync = sync;
    w.change = i;
    w.next_sync = R.events.size();
    for (size_t j = i + 1; j < R.events.size(); ++j) {
      if (R.IsSync(j)) {
        w.next_sync = j;
        break;
      }
    }
    if (shrinks) {
      w.cut = Cut::ShorteningAheadOfHeader;
      windows.push_back(w);
      continue;
    }
    if (!grows) continue;
    size_t header = i + 1;
    while (header < w.next_sync && !R.IsHeaderWrite(header)) ++header;
    if (header >= w.next_sync) continue;  // no header write counts the growth before the next sync
    w.header = header;
    if (!seen.insert({sync, header}).second) continue;
    for (const Cut c : {Cut::HeaderAheadOfGrowth, Cut::OnlyTheHeader, Cut::GrowthWithoutHeader,
                        Cut::NoSizeChangeBeforeSync}) {
      w.cut = c;
      windows.push_back(w);
    }
  }
  return windows;
}

// A writer whose changes are recorded: its mode, the file's page size and pages per extent,
// the bytes of a row's BLOB per step of its ID (testing::RowImage), the rows of each
// transaction, and the map page that the first growth of the recording makes (rows are
// committed before the recording begins until the next growth reaches it).
struct Writer {
  const char* name;
  bool multi_user;
  uint16_t page_size;
  uint16_t extent;
  int32_t unit;
  int32_t rows;
  int32_t map_page;  // the recording's first growth makes this map page (0: begins at once)
};

class PowerCutTest : public testing::DiskFileTest {
 protected:
  // A writer of ROWS in Path: transactions of inserted rows, one rolled back and one of deleted
  // rows among them, and a last one left open when the writer closes the file; every change of
  // the file layer recorded from the first of them on, the close included.
  Recording RecordWriter(const std::string& Path, const Writer& W) {
    Recording r;
    r.database = Path;
    r.journal = TORVRollbackJournal::JournalName(Path);
    auto plan = std::make_shared<platform::FaultPlan>();
    {
      TORVDiskDatabaseData made;
      made.FDatabaseName = Path;
      made.FPageSize = W.page_size;
      made.FPageCountInExtent = W.extent;
      made.CreateDatabase();
    }
    {
      DiskTable t(Path, W.multi_user, W.page_size, false, platform::FaultInjectingFactory(plan));
      DiskTestCursor& rows = testing::CreateRows(t);
      std::vector<int32_t> committed;
      int32_t next_id = 1;
      const auto insert = [&](int32_t Count) {
        t.session->StartTransaction();
        for (int32_t n = 0; n < Count; ++n) ASSERT_EQ(testing::InsertRowsRow(rows, next_id++, W.unit), 0);
      };
      const auto commit = [&](std::vector<int32_t> Rows) {
        Recording::Commit c;
        c.first_event = plan->events.size();
        t.session->Commit(true);
        c.end_event = plan->events.size();
        std::sort(Rows.begin(), Rows.end());
        c.rows = Rows;
        r.commits.push_back(c);
        committed = Rows;
      };
      const auto inserted = [&](int32_t Count) {
        std::vector<int32_t> ids = committed;
        for (int32_t id = next_id - Count; id < next_id; ++id) ids.push_back(id);
        return ids;
      };
      const auto next_growth_end = [&] {
        const int32_t pages = t.db->GetDiskPageManager()->GetPageCount();
        return pages + std::max<int32_t>(pages / 10, W.extent);
      };
      if (W.map_page > 0) {
        int32_t count = 0;
        for (; next_growth_end() <= W.map_page; ++count) {
          insert(1);
          if (HasFatalFailure()) return r;
        }
        commit(inserted(count));
        r.commits.clear();
      }
      r.rows_before = committed;
      r.database_bytes = ReadAll(Path);
      r.journal_exists = platform::FileExists(r.journal);
      r.journal_bytes = ReadAll(r.journal);
      plan->record = true;
      plan->record_bytes = true;
      for (int k = 0; k < 3; ++k) {
        insert(W.rows);
        commit(inserted(W.rows));
      }
      insert(W.rows + 5);
      t.session->Rollback();
      // The last rows in the file's order, deleted in one transaction.
      t.session->StartTransaction();
      std::vector<int32_t> kept = committed;
      rows.InternalLast();
      for (int n = 0; n < W.rows && rows.GetRecordBuffer(grmPrior) == grrOK; ++n) {
        const auto id = static_cast<int32_t>(rows.GetInt("ID").value_or(-1));
        rows.InternalDelete();
        EXPECT_EQ(rows.FErrorCode, 0);
        kept.erase(std::remove(kept.begin(), kept.end(), id), kept.end());
      }
      commit(kept);
      insert(W.rows);
      commit(inserted(W.rows));
      insert(W.rows);
    }
    plan->record = false;
    r.events = std::move(plan->events);
    return r;
  }

  // Opens the disk as a new process of the writer's mode would after the cut: it must open with
  // no repair flag and hold Rows, and pass the file check; with TakeARow it takes a new row too.
  void ExpectOpensWith(const Disk& D, const Writer& W, const std::vector<int32_t>& Rows, bool TakeARow) {
    const std::string cut = dir.File("cut.orv");
    const std::string journal = TORVRollbackJournal::JournalName(cut);
    WriteAll(cut, D.database);
    ::unlink(journal.c_str());
    if (D.journal_exists) WriteAll(journal, D.journal);
    DiskTable t(cut, W.multi_user, W.page_size, false);
    EXPECT_FALSE(t.session->FRepairNeeded);
    EXPECT_EQ(SortedRowIds(t, W.unit), Rows);
    const DatabaseCheckReport report = CheckDatabase(*t.db);
    EXPECT_TRUE(report.Ok()) << report.Text();
    if (!TakeARow) return;
    EXPECT_EQ(testing::InsertRowsRow(t.Open("ROWS"), 1000000, W.unit), 0);
    std::vector<int32_t> more = Rows;
    more.push_back(1000000);
    EXPECT_EQ(SortedRowIds(t, W.unit), more);
    EXPECT_TRUE(CheckDatabase(*t.db).Ok());
  }
};

// Every growth of a recorded writer, followed by the header write that counts it: the disk that
// kept the header and lost the growth (and the other disks a cut before the next sync may
// leave) opens with the last commit synced before the cut, every row of it there and nothing
// else. So does every shortening that the disk kept without the header written before it. The
// writers: one of each mode, and one whose growth makes a new map page, which goes with the
// growth when the disk loses it (with 512-byte pages and one page per extent, EAM page 1 covers
// pages 0 to 1887, and page 1888 is the next EAM page).
TEST_F(PowerCutTest, EveryDiskACutBetweenTwoSyncsLeavesOpensWithItsLastCommit) {
  const Writer writers[] = {
      {"multi-user writer", true, 4096, 8, 3000, 10, 0},
      {"single-user writer", false, 4096, 8, 3000, 10, 0},
      {"multi-user writer past a map page", true, 512, 1, 20000, 2, 1888},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    const std::string written = dir.File(std::string(writer.name) + ".orv");
    const Recording r = RecordWriter(written, writer);
    if (HasFatalFailure()) return;
    std::vector<Window> windows = WindowsOf(r);
    if (writer.map_page > 0) {
      // Only the first growth that makes the map page: the others are as the first writers'.
      const int64_t map = ORVOffsetToFirstPage + static_cast<int64_t>(writer.map_page) * writer.page_size;
      const auto makes_map = [&](const Window& w) {
        const FileEvent& e = r.events[w.change];
        return e.kind == FileEvent::Allocate && e.offset <= map && map < e.offset + e.count;
      };
      const auto first = std::find_if(windows.begin(), windows.end(), makes_map);
      const size_t change = first == windows.end() ? r.events.size() : first->change;
      std::erase_if(windows, [&](const Window& w) { return w.change != change; });
      EXPECT_EQ(windows.size(), 4u);
    }
    size_t growths = 0, shortenings = 0, short_disks = 0;
    std::set<Cut> taken;
    for (const Window& w : windows) {
      SCOPED_TRACE(::testing::Message() << Name(w.cut) << " at event " << w.change);
      growths += w.cut == Cut::HeaderAheadOfGrowth;
      shortenings += w.cut == Cut::ShorteningAheadOfHeader;
      const Disk disk = Rebuild(r, [&](size_t i) { return KeptBy(r, w, i); });
      if (&writer == writers && w.cut == Cut::HeaderAheadOfGrowth && growths == 1) {
        const std::string folder = std::string(QUIRVEL_TEST_OUTPUT) + "/file";
        std::filesystem::create_directories(folder);
        WriteAll(folder + "/power-cut-header-ahead-of-growth.orv", disk.database);
      }
      const TORVDBHeader header = TORVDBHeader::ReadFrom(disk.database.data());
      if (static_cast<int64_t>(disk.database.size()) <
          ORVOffsetToFirstPage + static_cast<int64_t>(header.TotalPageCount) * header.PageSize)
        ++short_disks;
      // The first disk of each kind also takes a new row (the file is sound to write on).
      ExpectOpensWith(disk, writer, r.RowsDurableAt(w.sync), taken.insert(w.cut).second);
    }
    // The recording grew the file several times and shortened it; most of its cuts left a file
    // shorter than its header claims.
    EXPECT_GE(short_disks, growths);
    if (writer.map_page > 0) continue;
    EXPECT_GE(growths, 4u);
    EXPECT_GE(shortenings, 1u);
  }
}

// How a test opens a file: as a writer of either mode, or as a reader (the file without write
// permission).
enum class Opener { MultiUserWriter, SingleUserWriter, Reader };

const char* Name(Opener o) {
  switch (o) {
    case Opener::MultiUserWriter: return "multi-user writer";
    case Opener::SingleUserWriter: return "single-user writer";
    case Opener::Reader: return "reader";
  }
  return "";
}

// The rows of table Name, counted by a read of every one; -1 when the count the table keeps
// says otherwise.
int64_t CountRows(DiskTable& Table, const std::string& Name) {
  DiskTestCursor& c = Table.Open(Name);
  int64_t rows = 0;
  c.InternalFirst();
  while (c.GetRecordBuffer(grmNext) == grrOK) ++rows;
  return c.GetRecordCount() == rows ? rows : -1;
}

class PowerCutFilesTest : public PowerCutTest {
 protected:
  // Bytes as the file at path, opened by Who afterwards.
  void Put(const std::vector<uint8_t>& Bytes, Opener Who) {
    ::chmod(path.c_str(), 0644);
    WriteAll(path, Bytes);
    ::unlink(TORVRollbackJournal::JournalName(path).c_str());
    if (Who == Opener::Reader) ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  }
  void TearDown() override { ::chmod(path.c_str(), 0644); }
};

// The page count and the last used page the file header holds.
int32_t ClaimedPages(const std::vector<uint8_t>& File) { return static_cast<int32_t>(LE32(File, 30)); }
int32_t LastUsedPage(const std::vector<uint8_t>& File) { return static_cast<int32_t>(LE32(File, 34)); }
int64_t PageOffset(int32_t PageNo) { return ORVOffsetToFirstPage + static_cast<int64_t>(PageNo) * 4096; }

// The shared files of a power cut after a growth (tests/data/power-cut): the file before the
// writing began, and the disk the cut left, whose header counts 124 pages while the file holds
// 113 (it kept the header write and lost the growth before it). Both open with their last
// commit and no repair flag, for a writer of either mode and for a reader. A writer gives the
// 11 missing pages back (the header then counts the 113 pages the file holds, and the file
// check finds nothing wrong); a reader changes nothing.
TEST_F(PowerCutFilesTest, TheSharedFilesOpenWithTheirLastCommit) {
  struct Case {
    const char* file;
    int64_t m_rows, r_rows;
  };
  for (const Case& c : {Case{"before-cut.orv", 34, 3033}, Case{"header-ahead-of-file.orv", 36, 3290}}) {
    const std::vector<uint8_t> shared = ReadAll(std::string(QUIRVEL_TEST_DATA) + "/power-cut/" + c.file);
    ASSERT_EQ(shared.size(), 463228u) << c.file;
    for (const Opener who : {Opener::MultiUserWriter, Opener::SingleUserWriter, Opener::Reader}) {
      SCOPED_TRACE(::testing::Message() << c.file << ", " << Name(who));
      Put(shared, who);
      {
        DiskTable t(path, who == Opener::MultiUserWriter, 4096, false);
        EXPECT_FALSE(t.session->FRepairNeeded);
        EXPECT_EQ(CountRows(t, "M"), c.m_rows);
        EXPECT_EQ(CountRows(t, "R"), c.r_rows);
        if (who != Opener::Reader) {
          const DatabaseCheckReport report = CheckDatabase(*t.db);
          EXPECT_TRUE(report.Ok()) << report.Text();
        }
      }
      const std::vector<uint8_t> after = ReadAll(path);
      if (who == Opener::Reader) {
        EXPECT_EQ(after, shared);
        continue;
      }
      EXPECT_EQ(after.size(), shared.size());
      EXPECT_EQ(ClaimedPages(after), 113);
      EXPECT_LT(LastUsedPage(after), 113);
    }
  }
}

// A file cut below the pages that committed data refers to still needs the repair, and opening
// it changes nothing; a file that lost only pages nothing refers to opens clean with every row.
// The file: rows committed and closed, so that every used page holds committed data (the last
// used page among them) and the pages after it are free.
TEST_F(PowerCutFilesTest, AFileCutBelowItsCommittedPagesStillNeedsTheRepair) {
  std::vector<int32_t> all_rows(40);
  std::iota(all_rows.begin(), all_rows.end(), 1);
  {
    DiskTable t(path);
    DiskTestCursor& rows = testing::CreateRows(t);
    for (int32_t id = 1; id <= 40; ++id) ASSERT_EQ(testing::InsertRowsRow(rows, id), 0);
    const DatabaseCheckReport report = CheckDatabase(*t.db);
    ASSERT_TRUE(report.Ok()) << report.Text();
    ASSERT_EQ(report.LeakedPages, 0) << report.Text();
  }
  const std::vector<uint8_t> whole = ReadAll(path);
  const int32_t last_used = LastUsedPage(whole);
  ASSERT_LT(last_used + 1, ClaimedPages(whole)) << "no free page at the end";
  struct Case {
    const char* what;
    int64_t length;
    bool repair;
  };
  const Case cases[] = {
      {"the last used page cut off", PageOffset(last_used), true},
      {"half of the last used page cut off", PageOffset(last_used) + 2048, true},
      {"the last eight used pages cut off", PageOffset(last_used - 7), true},
      {"only free pages cut off", PageOffset(last_used + 1), false},
      {"free pages and part of one cut off", PageOffset(last_used + 1) + 100, false},
  };
  for (const Case& c : cases) {
    for (const Opener who : {Opener::MultiUserWriter, Opener::SingleUserWriter, Opener::Reader}) {
      SCOPED_TRACE(::testing::Message() << c.what << ", " << Name(who));
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + c.length);
      Put(cut, who);
      {
        DiskTable t(path, who == Opener::MultiUserWriter, 4096, false);
        EXPECT_EQ(t.session->FRepairNeeded, c.repair);
        if (!c.repair) {
          EXPECT_EQ(SortedRowIds(t, 3000), all_rows);
          if (who != Opener::Reader) EXPECT_TRUE(CheckDatabase(*t.db).Ok());
        }
      }
      const std::vector<uint8_t> after = ReadAll(path);
      if (c.repair || who == Opener::Reader) {
        EXPECT_EQ(ClaimedPages(after), ClaimedPages(whole));
        EXPECT_EQ(after.size(), cut.size());
        continue;
      }
      // The header counts the pages the file holds, and the file holds whole pages.
      EXPECT_EQ(ClaimedPages(after), last_used + 1);
      EXPECT_EQ(LastUsedPage(after), last_used);
      EXPECT_EQ(static_cast<int64_t>(after.size()), PageOffset(last_used + 1));
    }
  }
}

}  // namespace power_cut_test
}  // namespace orv
