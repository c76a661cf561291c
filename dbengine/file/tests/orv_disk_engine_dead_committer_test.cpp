// A multi-user writer whose commit stops at one of its writes or syncs, while other multi-user
// connections that opened the file before stay open. Killed there (kill -9), its table locks
// and its file-header lock go with it, and the pages it wrote are in the file: the next
// statement of a connection that may only read answers 30531 or shows the last finished
// commit, never a row of the unfinished one; a connection that may write puts the unfinished
// commit back and reads the last finished one; two that find it at once put it back once. Left
// standing there alive, its commit is no dead one: readers wait for it and then read it.
// Real processes (fork), real kill -9 and stops at a chosen write or sync through the fault
// file layer, the file's real byte-range locks and the real clock.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/file/tests/commit_stops.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/clock.h"

namespace orv {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace dead_committer_test {

using testing::CodeOf;
using testing::CommitShape;
using testing::CommitStop;
using testing::DiskTable;
using testing::DiskTestCursor;
using testing::HeaderOf;
using testing::Ids;
using testing::Peer;
using testing::Range;
using testing::ReadRows;
using testing::RowsAnswer;
using testing::Shows;
using testing::StoredHeader;

// 30 new rows with images of up to 4500 bytes (none for every fourth), and two rows deleted, in
// one commit.
const CommitShape kShape{"new rows and two deleted", 20, 1500, 30, {2, 17}, false};
// OTHER, a table no commit of the tests touches: rows 1 to 5.
const Ids kOtherRows = Range(1, 5);

class DeadCommitterTest : public ::testing::Test {
 protected:
  // ROWS with the rows before the commit of kShape and OTHER, committed; the bytes of the file.
  std::vector<uint8_t> MakeFile() {
    {
      DiskTable t(path, true);
      DiskTestCursor& rows = testing::CreateRows(t);
      for (int32_t id : kShape.Before()) EXPECT_EQ(testing::InsertRowsRow(rows, id, kShape.unit), 0);
      DiskTestCursor& other = testing::CreateRows(t, "OTHER");
      for (int32_t id : kOtherRows) EXPECT_EQ(testing::InsertRowsRow(other, id, kShape.unit), 0);
    }
    return testing::ReadAll(path);
  }
  // A fresh start from File: no journal beside it.
  void Restore(const std::vector<uint8_t>& File) {
    testing::WriteAll(path, File);
    ::unlink(journal.c_str());
  }
  // A multi-user connection, opened for reading only or for writing.
  std::unique_ptr<DiskTable> Connect(bool ReadOnly) {
    auto t = std::make_unique<DiskTable>(path, true, 4096, false, platform::FileFactory{}, TORVPassword{}, ReadOnly);
    EXPECT_EQ(t->db->FReadOnly, ReadOnly);
    return t;
  }
  // The writes and syncs of the commit of kShape, from a commit that goes through.
  testing::CommitWrites LearnCommit(const std::vector<uint8_t>& File) {
    Restore(File);
    Peer dry([&](Peer& Self) { return testing::StoppedWriter(Self, path, true, kShape, {}); });
    EXPECT_EQ(dry.Receive(), 1);
    dry.Send(1);
    const testing::CommitWrites made = testing::ReceiveCommitWrites(dry);
    EXPECT_EQ(dry.Wait(), 0);
    EXPECT_TRUE(Shows(ReadRows(Connect(true)->Open("ROWS"), kShape.unit), kShape.After()));
    Restore(File);
    return made;
  }
  // The engine error of a cursor that Connection opens on Table now and of its first read.
  static int32_t OpenAndRead(DiskTable& Connection, const std::string& Table) {
    DiskTestCursor* c = nullptr;
    const int32_t code = CodeOf([&] { c = &Connection.Open(Table); });
    return c ? ReadRows(*c, kShape.unit).code : code;
  }
  // What a connection in a process of its own is asked to read, and what it answers: 2 when it
  // shows the table with the commit of kShape, 1 without it, 0 otherwise, or the engine error
  // negated. Asked to quit, it answers how many writes it made to the files since it opened.
  enum Ask : int32_t { kQuit = 0, kReadOther, kReadRows };
  std::function<int(Peer&)> ReadingConnection(bool ReadOnly) {
    return [this, ReadOnly](Peer& Self) {
      auto plan = std::make_shared<platform::FaultPlan>();
      DiskTable t(path, true, 4096, false, platform::FaultInjectingFactory(plan), TORVPassword{}, ReadOnly);
      DiskTestCursor& rows = t.Open("ROWS");
      DiskTestCursor& other = t.Open("OTHER");
      const int64_t writes = plan->writes;
      Self.Send(1);
      for (int32_t ask = Self.Receive(); ask > kQuit; ask = Self.Receive()) {
        const RowsAnswer got = ReadRows(ask == kReadOther ? other : rows, kShape.unit);
        if (got.code != 0) {
          Self.Send(-got.code);
        } else {
          const Ids& before = ask == kReadOther ? kOtherRows : kShape.Before();
          const Ids& after = ask == kReadOther ? kOtherRows : kShape.After();
          Self.Send(Shows(got, after) ? 2 : Shows(got, before) ? 1 : 0);
        }
      }
      Self.Send(static_cast<int32_t>(plan->writes - writes));
      return 0;
    };
  }
  std::unique_ptr<Peer> StartWriter(CommitStop Stop) {
    auto writer = std::make_unique<Peer>([this, Stop](Peer& Self) {
      return testing::StoppedWriter(Self, path, true, kShape, Stop);
    });
    EXPECT_EQ(writer->Receive(), 1) << "the writer has the file open for writing";
    return writer;
  }

  platform::ScopedClock real{platform::SystemClock()};
  testing::ScratchDir dir;
  std::string path = dir.File("db.orv");
  std::string journal = path + "-journal";
};

// The writer is killed at each write and at each sync of its commit, one after another. A
// read-only connection and a read-write one, both open with a cursor on ROWS since before the
// commit, read after each kill, the read-only one first: while the stored header says a commit
// was started and not finished the read-only one answers 30531 (a cursor it opens now too), and
// otherwise it shows the last finished commit; the read-write one shows the last finished commit,
// having put the unfinished one back (the stored marker says finished again); the read-only one
// then reads that as well, and the file check passes.
TEST_F(DeadCommitterTest, ACommitKilledAtAnyWriteOrSyncIsNeverReadByTheConnectionsOpenBefore) {
  const std::vector<uint8_t> base = MakeFile();
  const uint32_t base_state = HeaderOf(path).state;
  const testing::CommitWrites made = LearnCommit(base);
  const std::vector<CommitStop> stops = testing::StopsOf(kShape, made);
  ASSERT_FALSE(made.journal.empty());

  int32_t unfinished = 0, before = 0, after = 0;
  for (const CommitStop& stop : stops) {
    SCOPED_TRACE(::testing::Message() << "killed at " << (stop.AtSync ? "sync " : "write ") << stop.Number << " of "
                                      << (stop.AtSync ? made.syncs : made.writes));
    Restore(base);
    auto writer = StartWriter(stop);
    auto ro = Connect(true), rw = Connect(false);
    DiskTestCursor& roc = ro->Open("ROWS");
    DiskTestCursor& rwc = rw->Open("ROWS");
    ASSERT_TRUE(Shows(ReadRows(roc, kShape.unit), kShape.Before()));
    ASSERT_TRUE(Shows(ReadRows(rwc, kShape.unit), kShape.Before()));
    writer->Send(1);
    ASSERT_EQ(writer->Wait(), 100) << "the writer died at the stop";

    const StoredHeader header = HeaderOf(path);
    const bool started = header.marker == 1;
    ASSERT_TRUE(started || header.state == base_state || header.state == base_state + 1) << header.state;
    const Ids finished = header.state == base_state + 1 ? kShape.After() : kShape.Before();
    started ? ++unfinished : header.state == base_state ? ++before : ++after;

    const RowsAnswer first = ReadRows(roc, kShape.unit);
    if (started) {
      EXPECT_EQ(first.code, 30531) << "the read-only connection";
      EXPECT_EQ(OpenAndRead(*ro, "ROWS"), 30531) << "a cursor the read-only connection opens now";
      EXPECT_EQ(OpenAndRead(*ro, "OTHER"), 30531) << "a table the commit did not touch";
    } else {
      EXPECT_TRUE(Shows(first, finished)) << "the read-only connection";
    }
    EXPECT_TRUE(Shows(ReadRows(rwc, kShape.unit), finished)) << "the read-write connection";
    EXPECT_EQ(HeaderOf(path).marker, 2) << "put back";
    EXPECT_TRUE(Shows(ReadRows(roc, kShape.unit), finished)) << "the read-only connection after the put back";
    EXPECT_TRUE(Shows(ReadRows(ro->Open("OTHER"), kShape.unit), kOtherRows));
    const DatabaseCheckReport report = CheckDatabase(*rw->db);
    EXPECT_TRUE(report.Ok()) << report.Text();
  }
  std::printf("%zu stops; commit unfinished %d, the one before %d, this one finished %d\n", stops.size(), unfinished,
              before, after);
  EXPECT_GT(unfinished, 0);
  EXPECT_GT(before, 0);
  EXPECT_GT(after, 0);
}

// The writer is killed at its last write of pages (every page on the disk, the header still
// saying "commit started"). A read-write connection open with a cursor on ROWS since before
// changes a row before it reads anything: an insert, and a delete of the row its cursor was on
// before the commit. It puts the commit back first: the file holds the rows before the commit
// with that change alone (nothing of the dead commit comes back with the change), the stored
// count agrees, a read-only connection open all along reads the same, and the file check passes.
TEST_F(DeadCommitterTest, AChangeAfterADeadCommitPutsItBackFirst) {
  const std::vector<uint8_t> base = MakeFile();
  const testing::CommitWrites made = LearnCommit(base);
  ASSERT_EQ(made.header.size(), 2u);
  const CommitStop last_page{false, made.header.back() - 1};
  for (const bool insert : {true, false}) {
    SCOPED_TRACE(insert ? "insert" : "delete");
    Restore(base);
    auto writer = StartWriter(last_page);
    auto ro = Connect(true), rw = Connect(false);
    DiskTestCursor& roc = ro->Open("ROWS");
    DiskTestCursor& rwc = rw->Open("ROWS");
    ASSERT_TRUE(Shows(ReadRows(roc, kShape.unit), kShape.Before()));
    ASSERT_EQ(testing::FindKeyOf(rwc, "PK_ROWS", "ID", 3), 3);
    writer->Send(1);
    ASSERT_EQ(writer->Wait(), 100);
    ASSERT_EQ(HeaderOf(path).marker, 1);

    Ids expected = kShape.Before();
    if (insert) {
      EXPECT_EQ(testing::InsertRowsRow(rwc, 5000, kShape.unit), 0);
      expected.insert(5000);
    } else {
      rwc.InternalDelete();
      EXPECT_EQ(rwc.FErrorCode, 0);
      expected.erase(3);
    }
    EXPECT_EQ(HeaderOf(path).marker, 2);
    EXPECT_TRUE(Shows(ReadRows(rwc, kShape.unit), expected)) << "the read-write connection";
    EXPECT_TRUE(Shows(ReadRows(roc, kShape.unit), expected)) << "the read-only connection";
    const DatabaseCheckReport report = CheckDatabase(*rw->db);
    EXPECT_TRUE(report.Ok()) << report.Text();
  }
}

// The writer is killed at its first write of pages (its "commit started" on the disk), while two
// connections in other processes, open with a cursor on ROWS since before, wait; then both read
// at once. Where one may write, exactly one of them puts the commit back (the only one that
// writes the file) and both show the rows before the commit; a read-only one that comes first
// answers 30531. Round after round, the file check passing at the end.
TEST_F(DeadCommitterTest, TwoConnectionsFindingADeadCommitAtOncePutItBackOnce) {
  const std::vector<uint8_t> base = MakeFile();
  const testing::CommitWrites made = LearnCommit(base);
  // The first write after the header's "commit started": the first page.
  const CommitStop first_page{false, made.header.front() + 1};
  enum Reply : int32_t { kRestored = 1, kBefore = 2 };
  const auto connection = [&](bool ReadOnly) {
    return [this, ReadOnly](Peer& Self) {
      auto plan = std::make_shared<platform::FaultPlan>();
      DiskTable t(path, true, 4096, false, platform::FaultInjectingFactory(plan), TORVPassword{}, ReadOnly);
      DiskTestCursor& c = t.Open("ROWS");
      Self.Send(Shows(ReadRows(c, kShape.unit), kShape.Before()) ? 1 : 0);
      if (Self.Receive() != 1) return 2;
      const int64_t writes = plan->writes;
      const RowsAnswer got = ReadRows(c, kShape.unit);
      Self.Send(got.code);
      Self.Send((plan->writes > writes ? kRestored : 0) | (Shows(got, kShape.Before()) ? kBefore : 0));
      return 0;
    };
  };
  for (const bool one_read_only : {false, true}) {
    for (int32_t round = 1; round <= 2; ++round) {
      SCOPED_TRACE(::testing::Message() << (one_read_only ? "read-only and read-write" : "two read-write")
                                        << ", round " << round);
      Restore(base);
      auto writer = StartWriter({false, first_page.Number});
      Peer a(connection(one_read_only)), b(connection(false));
      ASSERT_EQ(a.Receive(), 1);
      ASSERT_EQ(b.Receive(), 1);
      writer->Send(1);
      ASSERT_EQ(writer->Wait(), 100);
      ASSERT_EQ(HeaderOf(path).marker, 1) << "the commit was started";
      a.Send(1);
      b.Send(1);
      const int32_t a_code = a.Receive(), a_got = a.Receive();
      const int32_t b_code = b.Receive(), b_got = b.Receive();
      EXPECT_EQ(a.Wait(), 0);
      EXPECT_EQ(b.Wait(), 0);
      EXPECT_EQ(b_code, 0);
      EXPECT_EQ(b_got & kBefore, kBefore);
      if (one_read_only) {
        EXPECT_TRUE(a_code == 30531 || (a_code == 0 && a_got == kBefore)) << a_code << " " << a_got;
        EXPECT_EQ(b_got & kRestored, kRestored) << "the read-write connection put the commit back";
      } else {
        EXPECT_EQ(a_code, 0);
        EXPECT_EQ(a_got & kBefore, kBefore);
        EXPECT_EQ((a_got & kRestored) + (b_got & kRestored), kRestored) << "put back once";
      }
      EXPECT_EQ(HeaderOf(path).marker, 2);
    }
  }
  auto last = Connect(false);
  EXPECT_TRUE(Shows(ReadRows(last->Open("ROWS"), kShape.unit), kShape.Before()));
  const DatabaseCheckReport report = CheckDatabase(*last->db);
  EXPECT_TRUE(report.Ok()) << report.Text();
}

// The writer is killed at its last write of pages (the header saying "commit started"), and
// then its journal loses a byte, is cut in half, or is gone: nothing can put that commit back,
// which no crash alone leaves (the journal is whole on the disk before the header says the
// commit started). The read-only and the read-write connection open with a cursor on ROWS
// since before, one that connects now, a change by the read-write one and a read of a table
// the commit did not touch all answer 30533 (the file needs repair), and none of them changes
// the file or the journal: before, the read-write connection emptied the damaged journal and,
// like the read-only one, read the rows of the commit that never finished.
TEST_F(DeadCommitterTest, ACommitWhoseJournalWasDamagedOrIsGoneIsReadByNoConnection) {
  const std::vector<uint8_t> base = MakeFile();
  const testing::CommitWrites made = LearnCommit(base);
  ASSERT_EQ(made.header.size(), 2u);
  const CommitStop last_page{false, made.header.back() - 1};
  for (const char* fate : {"one byte changed", "cut in half", "gone"}) {
    SCOPED_TRACE(fate);
    Restore(base);
    auto writer = StartWriter(last_page);
    auto ro = Connect(true), rw = Connect(false);
    DiskTestCursor& roc = ro->Open("ROWS");
    DiskTestCursor& rwc = rw->Open("ROWS");
    ASSERT_TRUE(Shows(ReadRows(roc, kShape.unit), kShape.Before()));
    ASSERT_TRUE(Shows(ReadRows(rwc, kShape.unit), kShape.Before()));
    writer->Send(1);
    ASSERT_EQ(writer->Wait(), 100);
    ASSERT_EQ(HeaderOf(path).marker, 1);
    std::vector<uint8_t> left = testing::ReadAll(journal);
    ASSERT_GT(left.size(), 200u);
    if (fate[0] == 'o') left[left.size() / 3] ^= 0x40;
    if (fate[0] == 'c') left.resize(left.size() / 2);
    ::unlink(journal.c_str());
    if (fate[0] != 'g') testing::WriteAll(journal, left);
    const std::vector<uint8_t> file = testing::ReadAll(path);

    EXPECT_EQ(ReadRows(roc, kShape.unit).code, 30533) << "the read-only connection";
    EXPECT_EQ(ReadRows(rwc, kShape.unit).code, 30533) << "the read-write connection";
    // (A post reports what stopped it as a refusal of the record, with the engine's text.)
    EXPECT_EQ(testing::InsertRowsRow(rwc, 5000, kShape.unit), ORV_ERR_CONSTRAINT_VIOLATED) << "a change";
    EXPECT_NE(rwc.FErrorMessage.find("Native error: 30533"), std::string::npos) << rwc.FErrorMessage;
    EXPECT_EQ(OpenAndRead(*rw, "OTHER"), 30533) << "a table the commit did not touch";
    for (const bool read_only : {false, true})
      EXPECT_EQ(CodeOf([&] { Connect(read_only); }), 30533) << (read_only ? "read-only" : "read-write") << " now";
    EXPECT_TRUE(testing::ReadAll(path) == file) << "the file was changed";
    EXPECT_EQ(platform::FileExists(journal), fate[0] != 'g');
    if (fate[0] != 'g') {
      EXPECT_TRUE(testing::ReadAll(journal) == left) << "the journal was changed";
    }
  }
}

// The writer is killed at its last write of pages (the header saying "commit started"), while
// a read-write connection open since before has a transaction on OTHER under way: rows inserted
// (their images on new pages), a row changed and a row with an image deleted. Then the journal
// loses a byte, is cut in half, emptied, gone, or is the whole journal of another commit (one
// of the file a commit further on): nothing can put the dead commit back. The transaction's
// commit is refused (30533) before anything is written, and so is each change the connection
// tries afterwards on its own (an insert that takes pages, a change, a delete); its rollback
// writes nothing either, and ends the transaction with the cursor open. After each the file and
// the journal are byte for byte as they were. Before, with the journal gone or emptied the commit
// was answered done and wrote into the file, with the journal damaged or cut the rollback marked
// the new pages deleted in the file, and the rollback was refused (30533) while the cursor was
// open, the transaction left open.
TEST_F(DeadCommitterTest, AChangeOfAConnectionOpenBeforeADeadCommitNoJournalCanUndoWritesNothing) {
  const std::vector<uint8_t> base = MakeFile();
  const testing::CommitWrites made = LearnCommit(base);
  ASSERT_EQ(made.header.size(), 2u);
  const CommitStop last_page{false, made.header.back() - 1};
  // The whole journal of another commit: the writer killed at its header's "started" on the file
  // one commit further on.
  std::vector<uint8_t> other;
  {
    Restore(base);
    {
      auto rw = Connect(false);
      ASSERT_EQ(testing::InsertRowsRow(rw->Open("OTHER"), 6, kShape.unit), 0);
    }
    auto writer = StartWriter({false, made.header.front()});
    writer->Send(1);
    ASSERT_EQ(writer->Wait(), 100);
    other = testing::ReadAll(journal);
    ASSERT_GT(other.size(), 200u);
  }
  for (const char* fate : {"one byte changed", "cut in half", "emptied", "gone", "of another commit"}) {
    SCOPED_TRACE(fate);
    Restore(base);
    auto writer = StartWriter(last_page);
    auto rw = Connect(false);
    DiskTestCursor& c = rw->Open("OTHER");
    rw->session->StartTransaction();
    for (int32_t id = 101; id <= 110; ++id) ASSERT_EQ(testing::InsertRowsRow(c, id, kShape.unit), 0);
    ASSERT_EQ(testing::FindKeyOf(c, "PK_ROWS", "ID", 2), 2);
    c.BeginEdit();
    c.SetText("NAME", std::string("changed"));
    c.InternalPost(false);
    ASSERT_EQ(c.FErrorCode, 0);
    ASSERT_EQ(testing::FindKeyOf(c, "PK_ROWS", "ID", 3), 3);
    c.InternalDelete();
    ASSERT_EQ(c.FErrorCode, 0);
    writer->Send(1);
    ASSERT_EQ(writer->Wait(), 100);
    ASSERT_EQ(HeaderOf(path).marker, 1);
    std::vector<uint8_t> left = testing::ReadAll(journal);
    ASSERT_GT(left.size(), 200u);
    if (fate[0] == 'o' && fate[1] == 'n') left[left.size() / 3] ^= 0x40;
    if (fate[0] == 'c') left.resize(left.size() / 2);
    if (fate[0] == 'e') left.clear();
    if (fate[0] == 'o' && fate[1] == 'f') left = other;
    ::unlink(journal.c_str());
    if (fate[0] != 'g') testing::WriteAll(journal, left);
    const std::vector<uint8_t> file = testing::ReadAll(path);
    const auto untouched = [&] {
      return testing::ReadAll(path) == file && platform::FileExists(journal) == (fate[0] != 'g') &&
             (fate[0] == 'g' || testing::ReadAll(journal) == left);
    };

    EXPECT_EQ(CodeOf([&] { rw->session->Commit(true); }), 30533) << "the commit";
    EXPECT_TRUE(untouched()) << "the refused commit changed the file or the journal";
    // The rollback forgets the transaction's pages (those it took stay taken in the file) and
    // ends it; the table's counters, which the file refuses to read as every read, are read at
    // the cursor's next use.
    EXPECT_EQ(CodeOf([&] { rw->session->Rollback(); }), 0) << "the rollback";
    EXPECT_FALSE(rw->session->FInTransaction) << "the rollback left the transaction open";
    EXPECT_TRUE(untouched()) << "the rollback changed the file or the journal";
    // Each change afterwards, on its own: refused where it reads the table or where it writes.
    const auto refused = [&](const char* What, const std::function<int32_t()>& Change) {
      int32_t result = 0;
      const int32_t code = CodeOf([&] { result = Change(); });
      EXPECT_TRUE(code == 30533 || (code == 0 && result != 0)) << What << ": " << code << " " << result;
      EXPECT_TRUE(untouched()) << "the refused " << What << " changed the file or the journal";
    };
    refused("insert", [&] { return testing::InsertRowsRow(c, 120, kShape.unit); });
    refused("change", [&] {
      if (testing::FindKeyOf(c, "PK_ROWS", "ID", 4) != 4) return -100;
      c.BeginEdit();
      c.SetText("NAME", std::string("changed after"));
      c.InternalPost(false);
      return c.FErrorCode;
    });
    refused("delete", [&] {
      if (testing::FindKeyOf(c, "PK_ROWS", "ID", 5) != 5) return -100;
      c.InternalDelete();
      return c.FErrorCode;
    });
  }
}

// A read-only connection reads OTHER under a shared lock of its session taken before the
// writer's commit of ROWS was killed at its first page ("commit started" stored). The reads
// under that lock ask the file for no commit counter and go on showing OTHER: the lock kept
// every commit of OTHER out since the counter was read when it was taken, and the dead commit
// wrote nothing of OTHER. The first lock taken afterwards, on either table, reads the counter
// with the marker and answers 30531; once a read-write connection put the commit back, the
// read-only one reads both tables as they were before the commit.
TEST_F(DeadCommitterTest, ReadsUnderALockHeldSinceBeforeADeadCommitOfAnotherTableGoOn) {
  const std::vector<uint8_t> base = MakeFile();
  const testing::CommitWrites made = LearnCommit(base);
  Restore(base);
  auto writer = StartWriter({false, made.header.front() + 1});
  auto plan = std::make_shared<platform::FaultPlan>();
  plan->watch_path = path;
  // The commit counter, with the commit marker after it.
  plan->watch_offset = db_header::State;
  plan->watch_count = db_header::WriteChangesState + 1 - db_header::State;
  DiskTable ro(path, true, 4096, false, platform::FaultInjectingFactory(plan), TORVPassword{}, true);
  DiskTestCursor& other = ro.Open("OTHER");
  DiskTestCursor& rows = ro.Open("ROWS");
  ASSERT_TRUE(other.LockTable(ltS, 1, 0, true));
  ASSERT_TRUE(Shows(ReadRows(other, kShape.unit), kOtherRows));
  writer->Send(1);
  ASSERT_EQ(writer->Wait(), 100) << "the writer died at the stop";
  ASSERT_EQ(HeaderOf(path).marker, 1);

  const int64_t counter_reads = plan->watched_reads;
  EXPECT_TRUE(Shows(ReadRows(other, kShape.unit), kOtherRows)) << "OTHER under the lock held since before";
  EXPECT_EQ(plan->watched_reads, counter_reads) << "reads under a lock held since its counter was read";
  EXPECT_EQ(ReadRows(rows, kShape.unit).code, 30531) << "ROWS, its lock taken now";
  EXPECT_TRUE(other.UnlockTable(ltS, false));
  EXPECT_EQ(ReadRows(other, kShape.unit).code, 30531) << "OTHER, its lock taken now";

  auto rw = Connect(false);
  EXPECT_TRUE(Shows(ReadRows(rw->Open("ROWS"), kShape.unit), kShape.Before())) << "the read-write connection";
  EXPECT_EQ(HeaderOf(path).marker, 2) << "put back";
  EXPECT_TRUE(Shows(ReadRows(rows, kShape.unit), kShape.Before()));
  EXPECT_TRUE(Shows(ReadRows(other, kShape.unit), kOtherRows));
  const DatabaseCheckReport report = CheckDatabase(*rw->db);
  EXPECT_TRUE(report.Ok()) << report.Text();
}

// The writer stands still inside its commit, alive: at its first write of pages (holding the
// file-header lock, "commit started" on the disk) and at its last sync (the commit finished on
// the disk, its table lock still held). Connections in other processes, open since before,
// read OTHER, which the commit does not touch, and ROWS: with "commit started" stored their reads
// wait for the commit (a read-only one never answers 30531, a read-write one puts nothing back);
// continued, the commit finishes and every read shows it. Killed in its stand instead, the
// commit is a dead one: the read-only connection then answers 30531, and the read-write one puts
// it back (the only one of them that writes) and reads the rows before.
TEST_F(DeadCommitterTest, AReaderWaitsForALiveCommitAndNeverTakesItForADeadOne) {
  const std::vector<uint8_t> base = MakeFile();
  const testing::CommitWrites made = LearnCommit(base);
  struct Case {
    const char* name;
    CommitStop stop;
    bool started;  // the stand leaves "commit started" stored
    bool kill;
  };
  const Case cases[] = {
      {"at its first page", {false, made.header.front() + 1, true}, true, false},
      {"at its last sync", {true, made.syncs, true}, false, false},
      {"killed at its first page", {false, made.header.front() + 1, true}, true, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Restore(base);
    auto writer = StartWriter(k.stop);
    Peer ro(ReadingConnection(true)), rw(ReadingConnection(false));
    ASSERT_EQ(ro.Receive(), 1);
    ASSERT_EQ(rw.Receive(), 1);
    writer->Send(1);
    ASSERT_TRUE(writer->WaitStopped()) << "the writer stands in its commit";
    ASSERT_EQ(HeaderOf(path).marker, k.started ? 1 : 2);

    ro.Send(kReadOther);
    if (!k.started) {
      // Nothing stored is unfinished: a table the commit does not touch is read at once.
      EXPECT_EQ(ro.Receive(), 2);
      rw.Send(kReadOther);
      EXPECT_EQ(rw.Receive(), 2);
    } else {
      EXPECT_FALSE(ro.Ready(300)) << "the read-only connection did not wait for the commit";
      // Killed, the read-only connection alone asks: nobody puts the commit back before it.
      if (!k.kill) {
        rw.Send(kReadOther);
        EXPECT_FALSE(rw.Ready(300)) << "the read-write connection did not wait for the commit";
      }
    }
    if (!k.kill) {
      writer->Continue();
      (void)testing::ReceiveCommitWrites(*writer);
      EXPECT_EQ(writer->Wait(), 0) << "the commit went through";
      if (k.started) {
        EXPECT_EQ(ro.Receive(), 2) << "OTHER, once the commit finished";
        EXPECT_EQ(rw.Receive(), 2) << "OTHER, once the commit finished";
      }
      for (Peer* p : {&ro, &rw}) {
        p->Send(kReadRows);
        EXPECT_EQ(p->Receive(), 2) << "ROWS with the commit";
      }
    } else {
      writer->Kill();
      EXPECT_EQ(writer->Wait(), 100);
      EXPECT_EQ(ro.Receive(), -30531) << "the read-only connection, the commit dead";
      rw.Send(kReadOther);
      EXPECT_EQ(rw.Receive(), 2) << "OTHER, the commit put back";
      for (Peer* p : {&rw, &ro}) {
        p->Send(kReadRows);
        EXPECT_EQ(p->Receive(), 1) << "ROWS before the commit";
      }
    }
    ro.Send(kQuit);
    rw.Send(kQuit);
    EXPECT_EQ(ro.Receive(), 0) << "writes of the read-only connection";
    if (k.kill)
      EXPECT_GT(rw.Receive(), 0) << "the read-write connection put the dead commit back";
    else
      EXPECT_EQ(rw.Receive(), 0) << "the read-write connection put nothing back";
    EXPECT_EQ(ro.Wait(), 0);
    EXPECT_EQ(rw.Wait(), 0);
    EXPECT_EQ(HeaderOf(path).marker, 2);
  }
  auto last = Connect(false);
  const DatabaseCheckReport report = CheckDatabase(*last->db);
  EXPECT_TRUE(report.Ok()) << report.Text();
}

// The writer stands alive inside its commit, holding the file-header lock: before its first
// write of the journal, and before its header's "started" (the journal whole on the disk, the
// header still saying the last commit finished). A multi-user connection that opens the file
// for reading only meanwhile, in a process of its own, waits for the lock: it reads no file
// half committed. Continued, the commit finishes and the opener reads it. Killed in its stand
// instead, the writer leaves a header that says the last commit finished beside a journal of
// its counter, at the second stand a whole one that holds a commit that never began to change
// the file: the opener reads the rows before that commit, writes nothing, and leaves the file
// and the journal byte for byte, as a read-write connection then finds the file sound. Before,
// at the second stand the opener answered 30531 ("waits to be undone") for as long as no
// writer came.
TEST_F(DeadCommitterTest, AReaderOpeningBesideACommitThatNeverStartedReadsTheFileAsItIs) {
  const std::vector<uint8_t> base = MakeFile();
  const testing::CommitWrites made = LearnCommit(base);
  ASSERT_FALSE(made.journal.empty());
  ASSERT_EQ(made.header.size(), 2u);
  ASSERT_LT(made.journal.back(), made.header.front());
  enum Reply : int32_t { kShowsBefore = 1, kShowsAfter = 2 };
  for (const bool kill : {false, true}) {
    for (const int32_t at : {made.journal.front(), made.header.front()}) {
      SCOPED_TRACE(::testing::Message() << (kill ? "killed" : "continued") << " at write " << at);
      Restore(base);
      auto writer = StartWriter({false, at, true});
      writer->Send(1);
      ASSERT_TRUE(writer->WaitStopped()) << "the writer stands in its commit";
      ASSERT_EQ(HeaderOf(path).marker, 2);
      Peer opener([this](Peer& Self) {
        auto plan = std::make_shared<platform::FaultPlan>();
        Self.Send(1);
        int32_t shows = 0;
        const int32_t code = CodeOf([&] {
          DiskTable t(path, true, 4096, false, platform::FaultInjectingFactory(plan), TORVPassword{}, true);
          const RowsAnswer got = ReadRows(t.Open("ROWS"), kShape.unit);
          if (got.code != 0) throw EORVException(got.code, "read");
          shows = Shows(got, kShape.After()) ? kShowsAfter : Shows(got, kShape.Before()) ? kShowsBefore : 0;
        });
        Self.Send(code);
        Self.Send(shows);
        Self.Send(static_cast<int32_t>(plan->writes));
        return 0;
      });
      ASSERT_EQ(opener.Receive(), 1);
      EXPECT_FALSE(opener.Ready(300)) << "the opener did not wait for the live commit";
      if (kill) {
        writer->Kill();
        EXPECT_EQ(writer->Wait(), 100);
      } else {
        writer->Continue();
        (void)testing::ReceiveCommitWrites(*writer);
        EXPECT_EQ(writer->Wait(), 0) << "the commit went through";
      }
      const std::vector<uint8_t> file = testing::ReadAll(path), left = testing::ReadAll(journal);
      const int32_t code = opener.Receive(), shows = opener.Receive(), writes = opener.Receive();
      EXPECT_EQ(opener.Wait(), 0);
      EXPECT_EQ(code, 0);
      EXPECT_EQ(shows, kill ? kShowsBefore : kShowsAfter);
      EXPECT_EQ(writes, 0) << "writes of the read-only opener";
      EXPECT_TRUE(testing::ReadAll(path) == file) << "the file was changed";
      EXPECT_TRUE(testing::ReadAll(journal) == left) << "the journal was changed";
      if (kill && at == made.header.front()) {
        EXPECT_GT(left.size(), 200u) << "a whole journal lies beside the file";
      }
      auto rw = Connect(false);
      EXPECT_TRUE(Shows(ReadRows(rw->Open("ROWS"), kShape.unit), kill ? kShape.Before() : kShape.After()));
      const DatabaseCheckReport report = CheckDatabase(*rw->db);
      EXPECT_TRUE(report.Ok()) << report.Text();
    }
  }
}

// The writer stands still before each write and each sync of its commit in turn, alive, and is
// continued after each. At every stand a read-only and a read-write connection in other
// processes, open since before, are asked to read OTHER, which the commit does not touch: while
// the stored header says "commit started" they wait (the read-only one never answers 30531, the
// read-write one puts nothing back), and otherwise they read it at once. Once the commit went
// through both show ROWS with it, and neither wrote anything to the file.
TEST_F(DeadCommitterTest, AReaderWaitsAtEveryWriteAndSyncOfALiveCommit) {
  const std::vector<uint8_t> base = MakeFile();
  const testing::CommitWrites made = LearnCommit(base);
  auto writer = StartWriter({false, 1, true, true});
  Peer ro(ReadingConnection(true)), rw(ReadingConnection(false));
  ASSERT_EQ(ro.Receive(), 1);
  ASSERT_EQ(rw.Receive(), 1);
  writer->Send(1);
  bool asked = false;
  int32_t waited = 0, read = 0;
  for (int32_t stand = 1; stand <= made.writes + made.syncs; ++stand) {
    SCOPED_TRACE(::testing::Message() << "stand " << stand << " of " << made.writes + made.syncs);
    ASSERT_TRUE(writer->WaitStopped()) << "the writer stands before its next write or sync";
    if (!asked) {
      ro.Send(kReadOther);
      rw.Send(kReadOther);
      asked = true;
    }
    if (HeaderOf(path).marker == 1) {
      // Both ask at once: one wait covers both.
      EXPECT_FALSE(ro.Ready(100)) << "the read-only connection did not wait for the commit";
      EXPECT_FALSE(rw.Ready(0)) << "the read-write connection did not wait for the commit";
      ++waited;
    } else {
      EXPECT_EQ(ro.Receive(), 2) << "the read-only connection";
      EXPECT_EQ(rw.Receive(), 2) << "the read-write connection";
      asked = false;
      ++read;
    }
    writer->Continue();
  }
  const testing::CommitWrites again = testing::ReceiveCommitWrites(*writer);
  EXPECT_EQ(again.writes, made.writes);
  EXPECT_EQ(again.syncs, made.syncs);
  EXPECT_EQ(writer->Wait(), 0) << "the commit went through";
  if (asked) {
    EXPECT_EQ(ro.Receive(), 2);
    EXPECT_EQ(rw.Receive(), 2);
  }
  for (Peer* p : {&ro, &rw}) {
    p->Send(kReadRows);
    EXPECT_EQ(p->Receive(), 2) << "ROWS with the commit";
    p->Send(kQuit);
    EXPECT_EQ(p->Receive(), 0) << "writes to the file";
    EXPECT_EQ(p->Wait(), 0);
  }
  EXPECT_EQ(HeaderOf(path).marker, 2);
  std::printf("%d stands: readers waited at %d, read at once at %d\n", made.writes + made.syncs, waited, read);
  EXPECT_GT(waited, 0);
  EXPECT_GT(read, 0);
  auto last = Connect(false);
  const DatabaseCheckReport report = CheckDatabase(*last->db);
  EXPECT_TRUE(report.Ok()) << report.Text();
}

}  // namespace dead_committer_test
}  // namespace orv
