// Who writes a file opened single-user. The writer's place is the session bytes that the
// single-user connect takes: a dead writer's locks go with it, and a reader takes none, so the
// next process that opens the file single-user takes the place, puts back a commit the dead
// writer left unfinished and writes, while a reader that stayed open all along reads the file
// put back and then the new writer's commits; a second live opener is still only a reader. A
// commit stopped at any write or sync of it is never read: a process that opens the file after
// it answers 30531 or the last finished commit, and the next writer puts that commit back.
// Real processes (fork), real kill -9 (from outside, or at a chosen write or sync through the
// fault file layer), the file's real byte-range locks and the real clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_table.h"
#include "dbengine/file/tests/commit_stops.h"
#include "dbengine/file/tests/disk_cursor.h"
#include "dbengine/file/tests/disk_rows.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "platform/files/fault_file.h"

namespace orv {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace writer_place_test {

using testing::CodeOf;
using testing::CommitCutOff;
using testing::CommitShape;
using testing::DiskTable;
using testing::DiskTestCursor;
using testing::HeaderOf;
using testing::Ids;
using testing::InsertRowsRow;
using testing::Peer;
using testing::Range;
using testing::ReadRows;
using testing::RowsIds;
using testing::Shows;
using testing::StoppedWriter;
using testing::StoredHeader;

enum WriterOp : int32_t {
  kQuit = 0,
  kInsert,  // row Arg, committed: the cursor's result code
  kCount,   // how many rows ROWS has, each checked against its ID (-1 when one is not whole)
  kOpenTx,  // the rows Arg to Arg + 19 in a transaction left open: 0
  kCutOff,  // the process dies (kill -9) in the commit of a transaction of the rows Arg to Arg + 19,
            // at its first write of pages, after a first commit of the rows Arg + 100000 on
};

// A process holding the file single-user (or trying to): it tells whether it got the writer's
// place (1) or reads beside another writer (0), then serves the test (an operation that raises
// answers the engine error's code).
int ServeWriter(Peer& Self, const std::string& Path) {
  auto plan = std::make_shared<platform::FaultPlan>();
  DiskTable t(Path, false, 4096, false, platform::FaultInjectingFactory(plan));
  const bool writer = !t.db->FReadOnly && !t.db->GetDiskPageManager()->BesideWriter() && t.db->SingleUserConnected();
  Self.Send(writer ? 1 : 0);
  DiskTestCursor& rows = t.Open("ROWS");
  for (;;) {
    const int32_t op = Self.Receive();
    const int32_t arg = Self.Receive();
    if (op <= kQuit || arg < 0) return 0;
    int32_t answer = 0;
    const int32_t code = CodeOf([&] {
      switch (op) {
        case kInsert: answer = InsertRowsRow(rows, arg); break;
        case kCount: {
          const std::vector<int32_t> ids = RowsIds(rows);
          answer = std::count(ids.begin(), ids.end(), -1) ? -1 : static_cast<int32_t>(ids.size());
          break;
        }
        case kOpenTx:
          t.session->StartTransaction();
          for (int32_t id = arg; id < arg + 20; ++id) answer |= InsertRowsRow(rows, id);
          break;
        case kCutOff:
          plan->kill = true;
          CommitCutOff(t, rows, *plan, arg);
          ::_exit(1);  // not reached: the process died in the commit
        default: answer = -1;
      }
    });
    Self.Send(code != 0 ? code : answer);
  }
}

class WriterPlaceTest : public ::testing::Test {
 protected:
  // ROWS with the rows Rows (images of Unit bytes a step), written by this process alone.
  void MakeFile(const Ids& Rows, int32_t Unit = 3000) {
    DiskTable t(path);
    DiskTestCursor& c = testing::CreateRows(t);
    t.session->StartTransaction();
    for (int32_t id : Rows) ASSERT_EQ(InsertRowsRow(c, id, Unit), 0);
    t.session->Commit(true);
  }
  std::unique_ptr<Peer> StartWriter() {
    return std::make_unique<Peer>([this](Peer& Self) { return ServeWriter(Self, path); });
  }
  // A writer dies (kill -9) in the commit of rows 100200 to 100219, leaving it unfinished.
  void KillAWriterInItsCommit() {
    auto a = StartWriter();
    ASSERT_EQ(a->Receive(), 1);
    a->Send(kCutOff);
    a->Send(200);
    ASSERT_EQ(a->Wait(), 100);
  }
  static int32_t Ask(Peer& Writer, int32_t Op, int32_t Arg = 0) {
    Writer.Send(Op);
    Writer.Send(Arg);
    return Writer.Receive();
  }
  static int Quit(Peer& Writer) {
    Writer.Send(kQuit);
    Writer.Send(0);
    return Writer.Wait();
  }
  // A process's view of the file opened single-user, or opened for reading only.
  std::unique_ptr<DiskTable> Open(bool ReadOnly = false) {
    return std::make_unique<DiskTable>(path, false, 4096, false, platform::FileFactory{}, TORVPassword{}, ReadOnly);
  }
  static bool ReadsBesideWriter(DiskTable& T) {
    return T.db->FReadOnly && T.db->GetDiskPageManager()->BesideWriter() && !T.db->SingleUserConnected();
  }

  platform::ScopedClock real{platform::SystemClock()};
  testing::ScratchDir dir;
  std::string path = dir.File("db.orv");
};

// A writer A dies (kill -9) between commits, in a transaction outside its commit, inside its
// commit while that waits for a statement of B, and inside its commit in its first write of
// pages, while a reader B has the file open. The next process
// C that opens the file single-user is its writer, with B still open: it finds the rows of
// every commit A finished and none of the one it died in, and writes; B, once the commit A left
// unfinished is put back, reads what C reads and C's commits. A process D that opens the file
// single-user beside the live writer C is still only a reader.
TEST_F(WriterPlaceTest, ADeadWritersPlaceGoesToTheNextSingleUserOpenerWhileAReaderStays) {
  enum Death { kBetweenCommits, kInATransaction, kWaitingInItsCommit, kInItsCommit };
  const char* const names[] = {"between commits", "in a transaction", "waiting in its commit", "in its commit"};
  for (const Death death : {kBetweenCommits, kInATransaction, kWaitingInItsCommit, kInItsCommit}) {
    SCOPED_TRACE(names[death]);
    MakeFile(Range(1, 5));
    Ids expected = Range(1, 5);
    auto a = StartWriter();
    ASSERT_EQ(a->Receive(), 1) << "the first single-user opener writes";
    auto b = Open();
    ASSERT_TRUE(ReadsBesideWriter(*b));
    DiskTestCursor& bc = b->Open("ROWS");
    ASSERT_EQ(Ask(*a, kInsert, 6), 0);
    expected.insert(6);
    ASSERT_TRUE(Shows(ReadRows(bc), expected));

    switch (death) {
      case kBetweenCommits: a->Kill(); break;
      case kInATransaction:
        ASSERT_EQ(Ask(*a, kOpenTx, 100), 0);
        a->Kill();
        break;
      case kWaitingInItsCommit:
        // B's statement holds the file; A's commit of row 100 waits for it and is killed.
        ASSERT_TRUE(bc.LockTable(ltS, 1, 0, true));
        a->Send(kInsert);
        a->Send(100);
        EXPECT_FALSE(a->Ready(300)) << "the commit went through a read hold";
        a->Kill();
        ASSERT_TRUE(bc.UnlockTable(ltS, false));
        break;
      case kInItsCommit:
        a->Send(kCutOff);
        a->Send(200);
        for (const int32_t id : Range(100200, 100219)) expected.insert(id);
        break;
    }
    EXPECT_EQ(a->Wait(), 100) << "A died of the kill";
    a.reset();
    if (death == kInItsCommit) {
      EXPECT_EQ(ReadRows(bc).code, 30531) << "the unfinished commit is not read";
    } else {
      EXPECT_TRUE(Shows(ReadRows(bc), expected));
    }

    auto c = StartWriter();
    ASSERT_EQ(c->Receive(), 1) << "C took the dead writer's place though B has the file open";
    EXPECT_EQ(Ask(*c, kCount), static_cast<int32_t>(expected.size()));
    ASSERT_EQ(Ask(*c, kInsert, 7), 0);
    expected.insert(7);
    EXPECT_TRUE(Shows(ReadRows(bc), expected)) << "B reads the file put back and C's commit";
    EXPECT_TRUE(Shows(ReadRows(b->Open("ROWS")), expected)) << "a cursor B opens now";

    auto d = Open();
    EXPECT_TRUE(ReadsBesideWriter(*d)) << "a second live single-user opener does not write";
    DiskTestCursor& dc = d->Open("ROWS");
    EXPECT_EQ(CodeOf([&] { InsertRowsRow(dc, 5000); }), 30520);
    ASSERT_EQ(Ask(*c, kInsert, 8), 0);
    expected.insert(8);
    EXPECT_TRUE(Shows(ReadRows(dc), expected));
    EXPECT_TRUE(Shows(ReadRows(bc), expected));
    EXPECT_EQ(Quit(*c), 0);
    d.reset();
    b.reset();

    auto last = Open();
    ASSERT_FALSE(last->db->FReadOnly);
    EXPECT_TRUE(Shows(ReadRows(last->Open("ROWS")), expected));
    const DatabaseCheckReport report = CheckDatabase(*last->db);
    EXPECT_TRUE(report.Ok()) << report.Text();
  }
}

// The writer dies (kill -9) while a reader stays, and two processes open the file single-user
// at the same moment: one of them writes, the other reads beside it, round after round.
TEST_F(WriterPlaceTest, TwoProcessesTakingADeadWritersPlaceAtOnceNeverBothWrite) {
  MakeFile(Range(1, 3));
  Ids expected = Range(1, 3);
  auto reader = Open(true);
  ASSERT_TRUE(ReadsBesideWriter(*reader));
  DiskTestCursor& rc = reader->Open("ROWS");
  std::unique_ptr<Peer> writer = StartWriter();
  ASSERT_EQ(writer->Receive(), 1);
  for (int32_t round = 1; round <= 5; ++round) {
    SCOPED_TRACE(round);
    writer->Kill();
    ASSERT_EQ(writer->Wait(), 100);
    auto c = StartWriter(), d = StartWriter();
    const int32_t c_writes = c->Receive(), d_writes = d->Receive();
    ASSERT_EQ(c_writes + d_writes, 1) << "exactly one of them writes";
    std::unique_ptr<Peer>& won = c_writes ? c : d;
    std::unique_ptr<Peer>& lost = c_writes ? d : c;
    ASSERT_EQ(Ask(*won, kInsert, 100 + round), 0);
    expected.insert(100 + round);
    EXPECT_EQ(Ask(*lost, kCount), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(Ask(*lost, kInsert, 200 + round), 30520);
    EXPECT_TRUE(Shows(ReadRows(rc), expected));
    EXPECT_EQ(Quit(*lost), 0);
    writer = std::move(won);
  }
  EXPECT_EQ(Quit(*writer), 0);
}

// A process that opens a file read-only never takes the writer's place, so a process that may
// write still gets it; and it reads the file as a reader beside that writer.
TEST_F(WriterPlaceTest, AReadOnlyOpenerKeepsNoWriterOut) {
  MakeFile(Range(1, 4));
  auto reader = Open(true);
  ASSERT_TRUE(ReadsBesideWriter(*reader));
  DiskTestCursor& rc = reader->Open("ROWS");
  EXPECT_TRUE(Shows(ReadRows(rc), Range(1, 4)));
  auto writer = StartWriter();
  ASSERT_EQ(writer->Receive(), 1);
  ASSERT_EQ(Ask(*writer, kInsert, 5), 0);
  EXPECT_TRUE(Shows(ReadRows(rc), Range(1, 5)));
  EXPECT_EQ(Quit(*writer), 0);
}

// A writer died in its commit. A process that opens the file read-only, single-user or
// multi-user, cannot put that commit back and never reads it: 30531, until a process that may
// write opens the file; then it reads the file put back.
TEST_F(WriterPlaceTest, AReadOnlyOpenerNeverReadsAnUnfinishedCommit) {
  MakeFile(Range(1, 5));
  ASSERT_NO_FATAL_FAILURE(KillAWriterInItsCommit());
  Ids expected = Range(1, 5);
  for (const int32_t id : Range(100200, 100219)) expected.insert(id);
  const auto open_read_only = [&](bool MultiUser) {
    return std::make_unique<DiskTable>(path, MultiUser, 4096, false, platform::FileFactory{}, TORVPassword{}, true);
  };
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    EXPECT_EQ(CodeOf([&] { open_read_only(multi_user)->Open("ROWS"); }), 30531);
  }
  auto single = open_read_only(false);
  ASSERT_TRUE(ReadsBesideWriter(*single));
  {
    auto writer = StartWriter();
    ASSERT_EQ(writer->Receive(), 1);
    EXPECT_EQ(Quit(*writer), 0);
  }
  EXPECT_TRUE(Shows(ReadRows(single->Open("ROWS")), expected));
  EXPECT_TRUE(Shows(ReadRows(open_read_only(true)->Open("ROWS")), expected));
}

// A writer died in its commit (its pages written, the header saying the commit started) while
// a reader B has the file open beside it; then the journal loses a byte, is cut in half, or is
// gone, so that nothing can put that commit back. B, open all along, answers 30533 (the file
// needs repair), and so does every process that opens the file now, single-user or read-only:
// none takes the dead writer's place, puts anything back or removes the journal, and the file
// and the journal stay as they were. Before, the next single-user opener emptied the damaged
// journal and wrote on, and B read the rows of the commit that never finished.
TEST_F(WriterPlaceTest, ACommitWhoseJournalWasDamagedOrIsGoneIsReadByNoOne) {
  const std::string journal = path + "-journal";
  for (const char* fate : {"one byte changed", "cut in half", "gone"}) {
    SCOPED_TRACE(fate);
    std::filesystem::remove(path);
    std::filesystem::remove(journal);
    MakeFile(Range(1, 5));
    auto a = StartWriter();
    ASSERT_EQ(a->Receive(), 1);
    auto b = Open();
    ASSERT_TRUE(ReadsBesideWriter(*b));
    DiskTestCursor& bc = b->Open("ROWS");
    ASSERT_TRUE(Shows(ReadRows(bc), Range(1, 5)));
    a->Send(kCutOff);
    a->Send(200);
    ASSERT_EQ(a->Wait(), 100);
    ASSERT_EQ(HeaderOf(path).marker, 1);
    std::vector<uint8_t> left = testing::ReadAll(journal);
    ASSERT_GT(left.size(), 200u);
    if (fate[0] == 'o') left[left.size() / 3] ^= 0x40;
    if (fate[0] == 'c') left.resize(left.size() / 2);
    std::filesystem::remove(journal);
    if (fate[0] != 'g') testing::WriteAll(journal, left);
    const std::vector<uint8_t> file = testing::ReadAll(path);

    EXPECT_EQ(ReadRows(bc).code, 30533) << "the reader open all along";
    EXPECT_EQ(CodeOf([&] { b->Open("ROWS"); }), 30533) << "a cursor it opens now";
    for (const bool read_only : {false, true})
      EXPECT_EQ(CodeOf([&] { Open(read_only); }), 30533) << (read_only ? "read-only" : "single-user") << " now";
    EXPECT_TRUE(testing::ReadAll(path) == file) << "the file was changed";
    EXPECT_EQ(platform::FileExists(journal), fate[0] != 'g');
    if (fate[0] != 'g') {
      EXPECT_TRUE(testing::ReadAll(journal) == left) << "the journal was changed";
    }
  }
}

// A dead writer left a commit unfinished, and the next writer C dies (kill -9) at each write and
// each sync of putting it back, one after another. A reader R that opened the file read-only
// before answers 30531 until the commit is wholly put back, never a file half put back; the next
// single-user opener puts it back again, whatever C left, and writes; R then reads that.
TEST_F(WriterPlaceTest, AWriterKilledPuttingBackADeadWritersCommitLeavesItToTheNext) {
  MakeFile(Range(1, 5));
  ASSERT_NO_FATAL_FAILURE(KillAWriterInItsCommit());
  const Ids expected = [] {
    Ids ids = Range(1, 5);
    for (const int32_t id : Range(100200, 100219)) ids.insert(id);
    return ids;
  }();
  const std::string journal = path + "-journal";
  const std::vector<uint8_t> left = testing::ReadAll(path), left_journal = testing::ReadAll(journal);
  ASSERT_EQ(HeaderOf(path).marker, 1);
  ASSERT_FALSE(left_journal.empty());

  // What the putting back takes: it is all the writes and syncs of a process that opens the file.
  int32_t writes = 0, syncs = 0;
  {
    Peer counter([&](Peer& Self) {
      auto plan = std::make_shared<platform::FaultPlan>();
      DiskTable t(path, false, 4096, false, platform::FaultInjectingFactory(plan));
      Self.Send(static_cast<int32_t>(plan->writes));
      Self.Send(static_cast<int32_t>(plan->syncs));
      return 0;
    });
    writes = counter.Receive();
    syncs = counter.Receive();
    ASSERT_EQ(counter.Wait(), 0);
  }
  ASSERT_GE(writes, 2) << "pages, then the header";
  ASSERT_GE(syncs, 1);

  int32_t reported = 0;
  for (const bool at_sync : {false, true}) {
    for (int32_t k = 1; k <= (at_sync ? syncs : writes); ++k) {
      SCOPED_TRACE(::testing::Message() << "killed at " << (at_sync ? "sync " : "write ") << k);
      testing::WriteAll(path, left);
      testing::WriteAll(journal, left_journal);
      auto reader = Open(true);
      ASSERT_TRUE(ReadsBesideWriter(*reader));
      EXPECT_EQ(CodeOf([&] { reader->Open("ROWS"); }), 30531);
      Peer c([&](Peer&) {
        auto plan = std::make_shared<platform::FaultPlan>();
        (at_sync ? plan->fail_sync : plan->fail_write) = k;
        plan->short_write = true;
        plan->kill = true;
        DiskTable t(path, false, 4096, false, platform::FaultInjectingFactory(plan));
        return 1;  // not reached
      });
      ASSERT_EQ(c.Wait(), 100);
      // Put back wholly (its header last), or not: the stored header says which.
      if (HeaderOf(path).marker == 1) {
        ++reported;
        EXPECT_EQ(CodeOf([&] { reader->Open("ROWS"); }), 30531);
      } else {
        EXPECT_TRUE(Shows(ReadRows(reader->Open("ROWS")), expected));
      }
      auto next = StartWriter();
      ASSERT_EQ(next->Receive(), 1);
      EXPECT_EQ(Ask(*next, kCount), static_cast<int32_t>(expected.size()));
      ASSERT_EQ(Ask(*next, kInsert, 9), 0);
      Ids with_next = expected;
      with_next.insert(9);
      EXPECT_TRUE(Shows(ReadRows(reader->Open("ROWS")), with_next));
      EXPECT_EQ(Quit(*next), 0);
    }
  }
  EXPECT_EQ(reported, writes) << "killed before its header was written, the commit is still reported";
}

// A writer is stopped (kill -9) at each write and at each sync of a commit, one after another.
// After each stop the reader B, open beside the writer all along, and a reader that opens the
// file read-only now answer 30531 while the stored header says a commit was started and not
// finished, and otherwise show the last finished commit (the one before, or this one once its
// finished header is stored): never a row of the unfinished commit, never a count of it. The
// next single-user opener (B still open) puts the unfinished commit back and finds the file
// sound; B then reads what it reads.
TEST_F(WriterPlaceTest, ACommitStoppedAtAnyWriteOrSyncIsNeverRead) {
  const Ids blob_rows = Range(1, 24);
  const std::vector<int32_t> all_blob_rows(blob_rows.begin(), blob_rows.end());
  const CommitShape shapes[] = {
      {"many new rows and two deleted", 20, 0, 120, {2, 17}, false},
      {"rows of many BLOB pages deleted", 24, 40000, 0, all_blob_rows, true},
  };
  for (const CommitShape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    MakeFile(shape.Before(), shape.unit);
    const std::vector<uint8_t> base = testing::ReadAll(path);
    const uint32_t base_state = HeaderOf(path).state;
    const std::string journal = path + "-journal";
    ::unlink(journal.c_str());

    // The commit gone through once: its writes and syncs.
    testing::CommitWrites made;
    {
      Peer dry([&](Peer& Self) { return StoppedWriter(Self, path, false, shape, {}); });
      ASSERT_EQ(dry.Receive(), 1);
      dry.Send(1);
      made = testing::ReceiveCommitWrites(dry);
      ASSERT_EQ(dry.Wait(), 0);
      auto check = Open();
      EXPECT_TRUE(Shows(ReadRows(check->Open("ROWS"), shape.unit), shape.After()));
    }
    ASSERT_FALSE(made.journal.empty());
    // With journal_only: the journal's writes, the header's "commit started" and the first page.
    if (shape.journal_only) ASSERT_GE(made.journal.size(), 2u) << "the journal takes several writes";
    const std::vector<testing::CommitStop> stops = testing::StopsOf(shape, made);

    int32_t unfinished = 0, before = 0, after = 0;
    for (const testing::CommitStop& stop : stops) {
      SCOPED_TRACE(::testing::Message() << "stopped at " << (stop.AtSync ? "sync " : "write ") << stop.Number
                                        << " of " << (stop.AtSync ? made.syncs : made.writes));
      testing::WriteAll(path, base);
      ::unlink(journal.c_str());
      Peer a([&](Peer& Self) { return StoppedWriter(Self, path, false, shape, stop); });
      ASSERT_EQ(a.Receive(), 1);
      auto b = Open();
      ASSERT_TRUE(ReadsBesideWriter(*b));
      DiskTestCursor& bc = b->Open("ROWS");
      ASSERT_TRUE(Shows(ReadRows(bc, shape.unit), shape.Before()));
      a.Send(1);
      ASSERT_EQ(a.Wait(), 100) << "the writer died at the stop";

      // What the stored header says: a commit started and not finished, or the last finished one.
      const StoredHeader header = HeaderOf(path);
      const bool started = header.marker == 1;
      ASSERT_TRUE(started || header.state == base_state || header.state == base_state + 1) << header.state;
      const Ids finished = header.state == base_state + 1 ? shape.After() : shape.Before();
      const auto expect = [&](const testing::RowsAnswer& Got, const char* Who) {
        if (started)
          EXPECT_EQ(Got.code, 30531) << Who;
        else
          EXPECT_TRUE(Shows(Got, finished)) << Who;
      };
      expect(ReadRows(bc, shape.unit), "the reader open all along");
      {
        auto reader = Open(true);
        ASSERT_TRUE(ReadsBesideWriter(*reader));
        DiskTestCursor* rc = nullptr;
        testing::RowsAnswer got;
        got.code = CodeOf([&] { rc = &reader->Open("ROWS"); });
        if (rc) got = ReadRows(*rc, shape.unit);
        expect(got, "a reader opening now");
      }
      started ? ++unfinished : header.state == base_state ? ++before : ++after;

      auto next = Open();
      ASSERT_TRUE(next->db->SingleUserConnected()) << "the next single-user opener writes";
      const Ids put_back = started ? shape.Before() : finished;
      EXPECT_TRUE(Shows(ReadRows(next->Open("ROWS"), shape.unit), put_back));
      EXPECT_EQ(HeaderOf(path).marker, 2);
      EXPECT_TRUE(Shows(ReadRows(bc, shape.unit), put_back)) << "the reader open all along";
      const DatabaseCheckReport report = CheckDatabase(*next->db);
      EXPECT_TRUE(report.Ok()) << report.Text();
    }
    std::printf("%s: %zu stops; commit unfinished %d, the one before %d, this one finished %d\n", shape.name,
                stops.size(), unfinished, before, after);
    EXPECT_GT(unfinished, 0);
    EXPECT_GT(before, 0);
    if (!shape.journal_only) EXPECT_GT(after, 0);
  }
}

}  // namespace writer_place_test
}  // namespace orv
