// A process that opens a database file single-user while another process holds it single-user
// reads the file beside that writer. Real processes (fork), the file's real byte-range locks and
// the real clock: the reader's cursors see every commit of the writer (rows added and deleted, a
// table emptied and filled up to the state it had, read in physical order and through the
// primary index); a read takes the file's read hold, which the writer's commits wait for while
// the writer's own reads do not; a table the writer changed in its structure or dropped under an
// open cursor ends that cursor's reads with a clear error; and a commit the writer left
// unfinished when it died is never read: the reader reports it until a writable open puts the
// file back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbengine/file/orv_disk_engine_table.h"
#include "dbengine/file/tests/disk_cursor.h"
#include "dbengine/file/tests/disk_rows.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "platform/files/fault_file.h"

namespace orv {
// Named rather than anonymous: the batched build puts several test files in one unit.
namespace beside_writer_test {

using testing::CodeOf;
using testing::CommitCutOff;
using testing::DiskTable;
using testing::DiskTestCursor;
using testing::InsertRowsRow;
using testing::Peer;
using testing::RowsIds;

enum WriterOp : int32_t {
  kQuit = 0,
  kInsert,    // row Arg of ROWS: the cursor's result code
  kDelete,    // deletes row Arg: the cursor's result code, 1 when there is no such row
  kRead,      // reads every row of ROWS: how many there are
  kAddIndex,  // adds an index on NAME to ROWS: 0
  kDrop,      // drops ROWS: 0
  kCreate,    // makes ROWS again, rows 1 to Arg: 0
  kCutOff,    // a transaction of the rows Arg to Arg + 19 whose commit dies in its page writes: 1, then the
              // process ends without closing anything
  kRefill,    // empties ROWS and puts the rows Arg + 1 to Arg + 8 into it: 0
};

// Deletes the row of ROWS whose ID is Id; the cursor's result code, 1 when there is none.
int32_t DeleteRowsRow(DiskTestCursor& Cursor, int32_t Id) {
  Cursor.InternalFirst();
  while (Cursor.GetRecordBuffer(grmNext) == grrOK) {
    if (Cursor.GetInt("ID") != Id) continue;
    Cursor.InternalDelete();
    return Cursor.FErrorCode;
  }
  return 1;
}

// The IDs through the primary index, each row checked against its ID.
std::vector<int32_t> IndexedIds(DiskTestCursor& Cursor) {
  Cursor.SetIndexName("PK_ROWS");
  std::vector<int32_t> ids = RowsIds(Cursor);
  Cursor.SetIndexName("");
  return ids;
}

std::vector<int32_t> Sorted(std::vector<int32_t> Ids) {
  std::sort(Ids.begin(), Ids.end());
  return Ids;
}

int ServeWriter(Peer& Self, const std::string& Path) {
  auto plan = std::make_shared<platform::FaultPlan>();
  DiskTable t(Path, false, 4096, false, platform::FaultInjectingFactory(plan));
  Self.Send(t.db->FReadOnly ? 0 : 1);
  DiskTestCursor* rows = &t.Open("ROWS");
  for (;;) {
    const int32_t op = Self.Receive();
    const int32_t arg = Self.Receive();
    if (op <= kQuit || arg < 0) return 0;
    int32_t answer = 0;
    switch (op) {
      case kInsert: answer = InsertRowsRow(*rows, arg); break;
      case kDelete: answer = DeleteRowsRow(*rows, arg); break;
      case kRead: answer = static_cast<int32_t>(RowsIds(*rows).size()); break;
      case kAddIndex: {
        TORVIndexDefs defs;
        rows->AddIndex(*testing::AddIndexDef(defs, "BY_NAME", {"NAME"}));
        break;
      }
      case kDrop: {
        rows->CloseTable();
        DiskTestCursor dropper(*t.session, "ROWS");
        dropper.DeleteTable();
        break;
      }
      case kCreate:
        rows = &testing::CreateRows(t);
        for (int32_t id = 1; id <= arg; ++id) answer |= InsertRowsRow(*rows, id);
        break;
      case kRefill: {
        rows->CloseTable();
        DiskTestCursor emptier(*t.session, "ROWS");
        emptier.EmptyTable();
        rows = &t.Open("ROWS");
        for (int32_t id = arg + 1; id <= arg + 8; ++id) answer |= InsertRowsRow(*rows, id);
        break;
      }
      case kCutOff:
        CommitCutOff(t, *rows, *plan, arg);
        Self.Send(1);
        ::_exit(0);
      default: answer = -1;
    }
    Self.Send(answer);
  }
}

class BesideWriterTest : public ::testing::Test {
 protected:
  void TearDown() override {
    reader.reset();
    StopWriter();
  }

  // ROWS with rows 1 to Rows; the writer process holding the file.
  void StartWriter(int32_t Rows) {
    {
      DiskTable t(path);
      DiskTestCursor& c = testing::CreateRows(t);
      for (int32_t id = 1; id <= Rows; ++id) ASSERT_EQ(InsertRowsRow(c, id), 0);
    }
    for (int32_t id = 1; id <= Rows; ++id) expected.insert(id);
    writer = std::make_unique<Peer>([this](Peer& Self) { return ServeWriter(Self, path); });
    ASSERT_EQ(writer->Receive(), 1) << "the writer holds the file";
  }
  void StopWriter() {
    if (!writer) return;
    writer->Send(kQuit);
    writer->Send(0);
    EXPECT_EQ(writer->Wait(), 0) << "the writer failed";
    writer.reset();
  }
  // This process's view of the file, read-only beside the writer.
  void OpenReader() {
    reader = std::make_unique<DiskTable>(path, false, 4096, false);
    ASSERT_TRUE(reader->db->FReadOnly);
    ASSERT_TRUE(reader->db->GetDiskPageManager()->BesideWriter());
  }
  int32_t Ask(int32_t Op, int32_t Arg = 0) {
    writer->Send(Op);
    writer->Send(Arg);
    return writer->Receive();
  }
  // The reader's cursor shows the rows expected, in physical order and through the index.
  void ExpectRows(DiskTestCursor& Cursor, const std::string& When) {
    SCOPED_TRACE(When);
    const std::vector<int32_t> all(expected.begin(), expected.end());
    EXPECT_EQ(Sorted(RowsIds(Cursor)), all);
    EXPECT_EQ(IndexedIds(Cursor), all);
    EXPECT_EQ(Cursor.GetRecordCount(), static_cast<int64_t>(expected.size()));
  }

  platform::ScopedClock real{platform::SystemClock()};
  testing::ScratchDir dir;
  std::string path = dir.File("db.orv");
  std::unique_ptr<Peer> writer;
  std::unique_ptr<DiskTable> reader;
  std::set<int32_t> expected;
};

TEST_F(BesideWriterTest, OpenCursorsSeeEveryCommitOfTheWriter) {
  StartWriter(8);
  OpenReader();
  DiskTestCursor& c = reader->Open("ROWS");
  ExpectRows(c, "before any change");
  ASSERT_EQ(Ask(kInsert, 9), 0);
  expected.insert(9);
  ExpectRows(c, "after an insert");
  ASSERT_EQ(Ask(kDelete, 3), 0);
  expected.erase(3);
  ExpectRows(c, "after a delete");
  for (int32_t id = 100; id < 160; ++id) {
    ASSERT_EQ(Ask(kInsert, id), 0);
    expected.insert(id);
  }
  ExpectRows(c, "after inserts over more pages");
  // A cursor opened now, beside the one open all along.
  ExpectRows(reader->Open("ROWS"), "a second cursor");

  // Nothing is written by the reader.
  int32_t code = 0;
  try {
    code = InsertRowsRow(c, 5000);
  } catch (const EORVException& e) {
    code = e.NativeError();
  }
  EXPECT_EQ(code, 30520);
  EXPECT_EQ(Ask(kRead), static_cast<int32_t>(expected.size()));
}

// What a read takes of the file is the read hold: the writer's commit waits for it, the
// writer's reads do not, and the reader's next read sees the commit.
TEST_F(BesideWriterTest, TheWritersCommitsWaitForAReadAndItsReadsDoNot) {
  StartWriter(4);
  OpenReader();
  DiskTestCursor& c = reader->Open("ROWS");
  ASSERT_TRUE(c.LockTable(ltS, 1, 0, true));
  writer->Send(kInsert);
  writer->Send(5);
  EXPECT_FALSE(writer->Ready(400)) << "the commit went through a read hold";
  ExpectRows(c, "the hold stands");
  ASSERT_TRUE(c.UnlockTable(ltS, false));
  EXPECT_EQ(writer->Receive(), 0);
  expected.insert(5);
  ExpectRows(c, "the commit went through");

  ASSERT_TRUE(c.LockTable(ltS, 1, 0, true));
  writer->Send(kRead);
  writer->Send(0);
  EXPECT_TRUE(writer->Ready(60000)) << "the writer's read waited for the reader";
  EXPECT_EQ(writer->Receive(), 5);
  EXPECT_TRUE(c.UnlockTable(ltS, false));
  EXPECT_FALSE(c.UnlockTable(ltS, false)) << "a hold not taken is not given back";
}

// A read hold whose bookkeeping fails (here: a session the cache state refuses, 30517) is given
// back at once, whether it fails as the hold is taken or as it is given back: the writer's next
// commit goes through instead of waiting until the reader closes the table.
TEST_F(BesideWriterTest, AHoldWhoseBookkeepingFailsIsGivenBack) {
  StartWriter(4);
  OpenReader();
  DiskTestCursor& c = reader->Open("ROWS");
  TORVDiskPageManager& pages = *reader->db->GetDiskPageManager();
  constexpr int32_t kRefusedSession = MIN_SESSION_ID - 5;

  EXPECT_EQ(CodeOf([&] { c.Disk()->LockTable(kRefusedSession, ltS, 1, 0, true); }), 30517);
  EXPECT_FALSE(pages.HeaderLockHeld()) << "taking the hold";
  ASSERT_EQ(Ask(kInsert, 5), 0);
  expected.insert(5);

  ASSERT_TRUE(c.LockTable(ltS, 1, 0, true));
  EXPECT_EQ(CodeOf([&] { c.Disk()->UnlockTable(kRefusedSession, ltS, false); }), 30517);
  EXPECT_FALSE(pages.HeaderLockHeld()) << "giving the hold back";
  ASSERT_EQ(Ask(kInsert, 6), 0);
  expected.insert(6);
  ExpectRows(c, "after both commits");
}

// Under a read hold no commit can come: a second read of the rows in index order under the same
// hold takes the commit count, the table's counters and the cached pages as the hold found them
// and reads nothing of the file; once the hold is given back, the writer's commit is seen.
TEST_F(BesideWriterTest, UnderAHoldWhatTheHoldFoundIsNotReadAgain) {
  StartWriter(30);
  auto plan = std::make_shared<platform::FaultPlan>();
  reader = std::make_unique<DiskTable>(path, false, 4096, false, platform::FaultInjectingFactory(plan));
  ASSERT_TRUE(reader->db->GetDiskPageManager()->BesideWriter());
  DiskTestCursor& c = reader->Open("ROWS");
  const std::vector<int32_t> all(expected.begin(), expected.end());
  ASSERT_TRUE(c.LockTable(ltS, 1, 0, true));
  EXPECT_EQ(IndexedIds(c), all);
  plan->ResetCounters();
  EXPECT_EQ(IndexedIds(c), all);
  EXPECT_EQ(c.GetRecordCount(), 30);
  EXPECT_EQ(plan->reads, 0);
  ASSERT_TRUE(c.UnlockTable(ltS, false));
  ASSERT_EQ(Ask(kInsert, 31), 0);
  expected.insert(31);
  ExpectRows(c, "after the writer's commit");
}

// The writer empties the table and fills it with as many other rows as it had: the table's state
// and record count are what the reader saw before, and yet its open cursor, in physical order
// and through the index, reads the new rows, as does a cursor opened afterwards.
TEST_F(BesideWriterTest, ATableEmptiedAndFilledUpAgainIsReadAfresh) {
  StartWriter(8);
  OpenReader();
  DiskTestCursor& c = reader->Open("ROWS");
  ExpectRows(c, "before");
  const int32_t state = c.Disk()->Records().FTableState;
  ASSERT_EQ(Ask(kRefill, 100), 0);
  expected = {101, 102, 103, 104, 105, 106, 107, 108};
  ExpectRows(c, "the cursor open all along");
  EXPECT_EQ(c.Disk()->Records().FTableState, state) << "the state came back to what it was";
  c.CloseTable();
  ExpectRows(reader->Open("ROWS"), "a cursor opened afterwards");
}

// The writer changes the structure of a table a reader's cursor has open, drops it, and makes
// it again: the open cursor's next read says so, and a cursor opened afterwards reads the table
// as it is now.
TEST_F(BesideWriterTest, ATableChangedOrDroppedUnderAnOpenCursorIsReportedNotRead) {
  StartWriter(6);
  OpenReader();
  auto open = [&] { return std::make_unique<DiskTestCursor>(*reader->session, "ROWS"); };
  auto c = open();
  c->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  ExpectRows(*c, "first");

  ASSERT_EQ(Ask(kAddIndex), 0);
  EXPECT_EQ(CodeOf([&] { RowsIds(*c); }), 30530);
  c = open();
  c->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  ExpectRows(*c, "opened again with the new index");
  EXPECT_NE(c->GetIndexDefs()->GetDefByName("BY_NAME"), nullptr);

  ASSERT_EQ(Ask(kDrop), 0);
  EXPECT_EQ(CodeOf([&] { RowsIds(*c); }), 30396);
  EXPECT_EQ(CodeOf([&] { open()->OpenTableByFieldDefs(nullptr, nullptr, nullptr); }), 30396);

  ASSERT_EQ(Ask(kCreate, 3), 0);
  expected = {1, 2, 3};
  c = open();
  c->OpenTableByFieldDefs(nullptr, nullptr, nullptr);
  ExpectRows(*c, "made again");
  ASSERT_EQ(Ask(kDrop), 0);
  ASSERT_EQ(Ask(kCreate, 2), 0);
  EXPECT_EQ(CodeOf([&] { RowsIds(*c); }), 30530) << "dropped and made again under the open cursor";
}

// The writer dies in the middle of a commit's page writes. The reader never reads that half
// commit: it reports it until a process that may write opens the file and puts it back, and
// then reads the rows as they were before the commit.
TEST_F(BesideWriterTest, ACommitTheWriterLeftUnfinishedIsReportedUntilItIsUndone) {
  StartWriter(5);
  OpenReader();
  DiskTestCursor& c = reader->Open("ROWS");
  ExpectRows(c, "before");
  ASSERT_EQ(Ask(kCutOff, 1000), 1);
  EXPECT_EQ(writer->Wait(), 0);
  writer.reset();
  for (int round = 0; round < 2; ++round) EXPECT_EQ(CodeOf([&] { RowsIds(c); }), 30531);
  EXPECT_EQ(CodeOf([&] { reader->Open("ROWS"); }), 30531);

  // The first commit of the same shape went through before.
  for (int32_t id = 101000; id < 101020; ++id) expected.insert(id);
  // (A process that opens it multi-user may write it too; one that opens it single-user takes
  // the dead writer's place, which the writer place tests show.)
  ASSERT_EQ(testing::InChild([&] {
              DiskTable t(path, true, 4096, false);
              return t.db->FReadOnly ? 1 : 0;
            }),
            0);
  ExpectRows(c, "put back by a writable open");
}

}  // namespace beside_writer_test
}  // namespace orv
