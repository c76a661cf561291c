// Disk tables under several processes: writers killed at a random moment, and writers inserting
// into one table at the same time. Real processes (fork), real byte-range locks, the real clock.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <map>
#include <optional>
#include <random>
#include <set>

#include "cmake/test_tools.h"
#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_table.h"
#include "dbengine/file/tests/disk_cursor.h"
#include "dbengine/file/tests/disk_rows.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "platform/base/scope_exit.h"

namespace orv {
namespace {

using testing::DiskTable;
using testing::DiskTestCursor;
using testing::InsertRowsRow;
using testing::RowsIds;

// A forked child writing to the test through a pipe; the test may kill it.
class Child {
 public:
  template <class F>
  explicit Child(F&& Body) {
    int fds[2];
    if (::pipe(fds) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      out_ = fds[1];
      int code = 99;
      try {
        code = Body(*this);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "child %d: %s\n", static_cast<int>(::getpid()), e.what());
        code = 98;
      } catch (...) {
        code = 98;
      }
      ::_exit(code);
    }
    ::close(fds[1]);
    in_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      Wait();
    }
    if (in_ >= 0) ::close(in_);
  }
  void Send(int32_t Value) const {
    if (::write(out_, &Value, sizeof Value) != sizeof Value) ::_exit(97);
  }
  // Everything the child sent until it ended (the pipe closed).
  std::vector<int32_t> ReceiveAll() const {
    std::vector<int32_t> values;
    int32_t v = 0;
    while (::read(in_, &v, sizeof v) == sizeof v) values.push_back(v);
    return values;
  }
  int32_t Receive() const {
    int32_t v = -1;
    return ::read(in_, &v, sizeof v) == sizeof v ? v : -1;
  }
  // The next value the child sent; nullopt once it has ended.
  std::optional<int32_t> Next() const {
    int32_t v = 0;
    if (::read(in_, &v, sizeof v) != sizeof v) return std::nullopt;
    return v;
  }
  // Whether a value (or the child's end) arrived within Ms milliseconds; it is left to Next.
  bool Ready(int Ms) const {
    pollfd fd{in_, POLLIN, 0};
    return ::poll(&fd, 1, Ms) > 0;
  }
  void Kill() const { ::kill(pid_, SIGKILL); }
  // The exit status; 100 when the child died of a signal.
  int Wait() {
    if (pid_ <= 0) return status_;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int status_ = -1;
};

class DiskProcessesTest : public ::testing::Test {
 protected:
  testing::ScratchDir dir;
  std::string path = dir.File("db.orv");
};

constexpr int32_t kUnit = 1500;  // images of 1500 and 3000 bytes (small) and 4500 (large)

// The IDs of transaction Tx of round Round: 1 to 3 rows.
std::vector<int32_t> TxIds(int32_t Round, int32_t Tx) {
  std::vector<int32_t> ids;
  for (int32_t j = 0; j <= Tx % 3; ++j) ids.push_back(Round * 100000 + Tx * 4 + j + 1);
  return ids;
}
bool TxCommits(int32_t Tx) { return Tx % 4 != 3; }

// A writer running transactions of inserts with BLOBs, committing three of four and rolling
// back the fourth, is killed at a random moment, 50 times. It reports each commit before it
// starts (-n-1) and once it returned (n+1). Each time the file reopens with every returned
// commit's rows there, the commit in flight wholly there or wholly absent, nothing rolled back
// or never committed, every row whole, and the database check passes (leaked pages allowed:
// the writer had taken them when it died).
//
// The kill comes a random 0 to 30 ms after a random one of the writer's first eight messages:
// so the kills meet the writer before its first commit, amid its commits and between them,
// however slow a busy disk makes each commit's syncs. Only a writer that hangs meets the
// deadline.
TEST_F(DiskProcessesTest, AWriterKilledAtAnyMomentLosesNoCommitAndLeavesNoHalfOne) {
  {
    DiskTable t(path);
    testing::CreateRows(t);
  }
  std::mt19937 random(20261211);
  std::set<int32_t> expected;
  int32_t in_flight_kept = 0, in_flight_dropped = 0;
  for (int32_t round = 1; round <= 50; ++round) {
    SCOPED_TRACE(round);
    Child writer([&](Child& self) {
      DiskTable t(path, false, 4096, false);
      DiskTestCursor& c = t.Open("ROWS");
      self.Send(0);  // open: the kill may come
      for (int32_t tx = 0; tx < 2000; ++tx) {
        t.session->StartTransaction();
        for (int32_t id : TxIds(round, tx))
          if (InsertRowsRow(c, id, kUnit) != 0) return 1;
        if (TxCommits(tx)) {
          self.Send(-tx - 1);
          t.session->Commit(true);
          self.Send(tx + 1);
        } else {
          t.session->Rollback();
        }
      }
      return 0;
    });
    // The kill comes once the writer has the table open (opening takes longer on a busy
    // machine) and has sent the messages drawn (then by turns a commit started and returned),
    // after the pause drawn.
    const size_t messages = std::uniform_int_distribution<size_t>(1, 8)(random);
    const int pause_ms = std::uniform_int_distribution<int>(0, 30)(random);
    std::vector<int32_t> sent;
    bool ended = false;
    const quirvel::testing::Deadline deadline(quirvel::testing::kHangLimit);
    while (sent.size() < messages && !ended && !deadline.Passed()) {
      if (!writer.Ready(100)) continue;
      const std::optional<int32_t> v = writer.Next();
      ended = !v;
      if (v) sent.push_back(*v);
    }
    if (!ended) ::usleep(static_cast<useconds_t>(pause_ms * 1000));
    writer.Kill();
    EXPECT_EQ(writer.Wait(), 100) << "the writer ended before the kill";
    ASSERT_TRUE(ended || sent.size() >= messages) << "the writer sent " << sent.size() << " of " << messages
                                                  << " messages in " << quirvel::testing::kHangLimit.count() << " s";
    ASSERT_TRUE(!sent.empty() && sent.front() == 0) << "the writer could not open the table";
    for (int32_t v : writer.ReceiveAll()) sent.push_back(v);
    std::set<int32_t> committed;
    int32_t started = -1;
    for (int32_t v : sent) {
      if (v < 0) started = -v - 1;
      if (v > 0) committed.insert(v - 1);
    }
    for (int32_t tx : committed)
      for (int32_t id : TxIds(round, tx)) expected.insert(id);
    DiskTable t(path, false, 4096, false);
    DiskTestCursor& c = t.Open("ROWS");
    std::vector<int32_t> ids = RowsIds(c, kUnit);
    std::sort(ids.begin(), ids.end());
    ASSERT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "a row twice";
    std::set<int32_t> found(ids.begin(), ids.end());
    ASSERT_EQ(found.count(-1), 0u) << "a row not whole";
    if (started >= 0 && !committed.count(started)) {
      // The commit in flight: all of it or none of it.
      const std::vector<int32_t> flight = TxIds(round, started);
      const auto there = std::count_if(flight.begin(), flight.end(), [&](int32_t id) { return found.count(id); });
      ASSERT_TRUE(there == 0 || there == static_cast<long>(flight.size())) << there << " of " << flight.size();
      if (there) {
        expected.insert(flight.begin(), flight.end());
        ++in_flight_kept;
      } else {
        ++in_flight_dropped;
      }
    }
    ASSERT_EQ(found, expected);
    const DatabaseCheckReport report = CheckDatabase(*t.db);
    ASSERT_TRUE(report.Ok()) << report.Text();
  }
  // The kills met the writer in different places (not all before its first commit).
  EXPECT_GT(expected.size(), 20u);
  std::printf("kill test: %zu rows committed, commits in flight kept %d, dropped %d\n", expected.size(), in_flight_kept,
              in_flight_dropped);
}

// Four processes insert into one table of one file at once, each its own IDs and all of them
// the same shared IDs. Every insert reported done is there exactly once, a shared ID went in
// once, nothing reported failed is there, and a lock that was never had is reported as a
// failure (then nothing of that row may be there either).
TEST_F(DiskProcessesTest, FourProcessesInsertIntoOneTableAtOnce) {
  {
    DiskTable t(path, true);
    testing::CreateRows(t);
  }
  constexpr int32_t kOwn = 25, kShared = 10;
  std::vector<std::unique_ptr<Child>> writers;
  for (int32_t p = 1; p <= 4; ++p) {
    writers.push_back(std::make_unique<Child>([&, p](Child& self) {
      DiskTable t(path, true, 4096, false);
      DiskTestCursor& c = t.Open("ROWS");
      for (int32_t i = 0; i < kOwn + kShared; ++i) {
        // Own IDs and shared ones interleaved, the shared ones in another order per process.
        const int32_t id = i % 2 == 0 && i / 2 < kShared ? 1 + (i / 2 + p * 3) % kShared : p * 1000 + i;
        const int32_t code = InsertRowsRow(c, id, 300);
        if (code != 0) c.InternalCancel(true);
        self.Send(code == 0 ? id : -id);
        if (code != 0 && code != -8) self.Send(-1000000 + code);
      }
      return 0;
    }));
  }
  std::map<int32_t, int32_t> done;  // ID -> processes that reported it inserted
  std::set<int32_t> failed;
  std::vector<int32_t> lock_failures;
  for (auto& w : writers) {
    EXPECT_EQ(w->Wait(), 0);
    for (int32_t v : w->ReceiveAll()) {
      if (v <= -1000000)
        lock_failures.push_back(v + 1000000);
      else if (v > 0)
        ++done[v];
      else
        failed.insert(-v);
    }
  }
  EXPECT_TRUE(lock_failures.empty()) << lock_failures.size() << " inserts failed on their locks";
  for (int32_t id = 1; id <= kShared; ++id) EXPECT_EQ(done[id], 1) << "shared ID " << id;
  DiskTable t(path, true, 4096, false);
  DiskTestCursor& c = t.Open("ROWS");
  std::vector<int32_t> ids = RowsIds(c, 300);
  std::sort(ids.begin(), ids.end());
  std::vector<int32_t> reported;
  for (const auto& [id, n] : done) {
    EXPECT_EQ(n, 1) << id;
    reported.push_back(id);
  }
  EXPECT_EQ(ids, reported);
  EXPECT_EQ(static_cast<int32_t>(ids.size()), 4 * kOwn + kShared);
  const DatabaseCheckReport report = CheckDatabase(*t.db);
  EXPECT_TRUE(report.Ok()) << report.Text();
  EXPECT_EQ(report.LeakedPages, 0) << report.Text();
}

// A transaction of many rows with images: hundreds of new pages, taken from the free space by
// a process that, writing its file alone, keeps the maps of what it takes in memory until it
// commits. The rows are Base + 1 ... Base + Count.
constexpr int32_t kBigTxRows = 600;
constexpr int32_t kBigUnit = 1500;

int32_t InsertRowRange(DiskTestCursor& Cursor, int32_t Base, int32_t Count) {
  for (int32_t id = Base + 1; id <= Base + Count; ++id)
    if (const int32_t code = InsertRowsRow(Cursor, id, kBigUnit); code != 0) return code;
  return 0;
}

std::vector<int32_t> RangeIds(int32_t Base, int32_t Count) {
  std::vector<int32_t> ids;
  for (int32_t id = Base + 1; id <= Base + Count; ++id) ids.push_back(id);
  return ids;
}

std::vector<int32_t> SortedRowsIds(DiskTestCursor& Cursor) {
  std::vector<int32_t> ids = RowsIds(Cursor, kBigUnit);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// A single-user writer dies (kill -9) in a transaction that took many new pages: amid its
// inserts, and at a moment of its commit. The file reopens with the committed rows and either
// none or all of the transaction's, the check passes, and the next transaction of many pages
// goes in whole and leaves the check passing with no page reached twice.
TEST_F(DiskProcessesTest, AWriterKilledInATransactionOfManyNewPagesLeavesTheFileAsBefore) {
  {
    DiskTable t(path, false, 4096, true);
    DiskTestCursor& c = testing::CreateRows(t);
    t.session->StartTransaction();
    ASSERT_EQ(InsertRowRange(c, 0, 100), 0);
    t.session->Commit(true);
  }
  const std::vector<int32_t> base = RangeIds(0, 100);
  const std::vector<uint8_t> base_file = testing::ReadAll(path);
  std::vector<int32_t> with_tx = base;
  for (int32_t id : RangeIds(1000, kBigTxRows)) with_tx.push_back(id);
  std::mt19937 random(57);
  constexpr int32_t kManyPagesTaken = 1, kCommitStarts = 3, kCommitReturned = 2;
  struct Case {
    const char* name;
    int32_t kill_after;  // the message after which the kill comes
    int max_delay_ms;
  };
  for (const Case k : {Case{"amid the inserts", kManyPagesTaken, 0}, Case{"amid the commit", kCommitStarts, 0},
                       Case{"amid the commit", kCommitStarts, 5}, Case{"amid the commit", kCommitStarts, 30}}) {
    SCOPED_TRACE(std::string(k.name) + " +" + std::to_string(k.max_delay_ms) + " ms");
    testing::WriteAll(path, base_file);
    ::unlink((path + "-journal").c_str());
    Child writer([&](Child& self) {
      DiskTable t(path, false, 4096, false);
      DiskTestCursor& c = t.Open("ROWS");
      t.session->StartTransaction();
      if (InsertRowRange(c, 1000, kBigTxRows / 2) != 0) return 1;
      self.Send(kManyPagesTaken);
      if (InsertRowRange(c, 1000 + kBigTxRows / 2, kBigTxRows / 2) != 0) return 1;
      self.Send(kCommitStarts);
      t.session->Commit(true);
      self.Send(kCommitReturned);
      return 0;
    });
    for (int32_t v = 0; v != k.kill_after && v != -1;) v = writer.Receive();
    if (k.max_delay_ms > 0)
      ::usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, k.max_delay_ms)(random) * 1000));
    writer.Kill();
    writer.Wait();
    bool returned = false;
    for (int32_t v : writer.ReceiveAll()) returned = returned || v == kCommitReturned;

    DiskTable t(path, false, 4096, false);
    DiskTestCursor& c = t.Open("ROWS");
    const std::vector<int32_t> ids = SortedRowsIds(c);
    if (returned)
      ASSERT_EQ(ids, with_tx);
    else if (k.kill_after == kManyPagesTaken)
      ASSERT_EQ(ids, base);
    else
      ASSERT_TRUE(ids == base || ids == with_tx) << ids.size() << " rows";
    DatabaseCheckReport report = CheckDatabase(*t.db);
    ASSERT_TRUE(report.Ok()) << report.Text();
    // The next transaction of many pages takes what the dead one left.
    t.session->StartTransaction();
    ASSERT_EQ(InsertRowRange(c, 5000, kBigTxRows), 0);
    t.session->Commit(true);
    std::vector<int32_t> expected = ids;
    for (int32_t id : RangeIds(5000, kBigTxRows)) expected.push_back(id);
    ASSERT_EQ(SortedRowsIds(c), expected);
    report = CheckDatabase(*t.db);
    ASSERT_TRUE(report.Ok()) << report.Text();
    std::printf("killed %s: transaction %s, %d pages used, %d leaked\n", k.name, ids == base ? "dropped" : "kept",
                report.UsedPages, report.LeakedPages);
  }
}

// A process writing the file alone (single-user) is in a transaction of many new pages while
// other processes open the file: they see every committed row and none of the uncommitted
// ones, and the file checks out for them; after the commit the next process sees them all.
TEST_F(DiskProcessesTest, OtherProcessesSeeCommittedRowsOnlyWhileATransactionTakesManyPages) {
  DiskTable t(path, false, 4096, true);
  DiskTestCursor& c = testing::CreateRows(t);
  t.session->StartTransaction();
  ASSERT_EQ(InsertRowRange(c, 0, 50), 0);
  t.session->Commit(true);
  const auto seen_by_another_process = [&] {
    Child reader([&](Child& self) {
      DiskTable r(path, false, 4096, false);
      DiskTestCursor& rc = r.Open("ROWS");
      for (int32_t id : SortedRowsIds(rc)) self.Send(id);
      const DatabaseCheckReport report = CheckDatabase(*r.db);
      if (!report.Ok()) std::fprintf(stderr, "%s\n", report.Text().c_str());
      return report.Ok() ? 0 : 2;
    });
    std::vector<int32_t> ids = reader.ReceiveAll();
    EXPECT_EQ(reader.Wait(), 0);
    return ids;
  };
  EXPECT_EQ(seen_by_another_process(), RangeIds(0, 50));
  t.session->StartTransaction();
  ASSERT_EQ(InsertRowRange(c, 50, kBigTxRows), 0);
  EXPECT_EQ(seen_by_another_process(), RangeIds(0, 50));
  t.session->Commit(true);
  EXPECT_EQ(seen_by_another_process(), RangeIds(0, 50 + kBigTxRows));
}

// Processes take turns writing one file, each a few transactions of many new pages, single-user
// (each opens the file alone) and multi-user (two at once). Every committed row is there once,
// the check passes, and no page is taken without being reached.
TEST_F(DiskProcessesTest, ProcessesTakingTurnsWithTransactionsOfManyPagesKeepEveryRow) {
  for (const bool multi_user : {false, true}) {
    SCOPED_TRACE(multi_user ? "multi-user" : "single-user");
    {
      DiskTable t(path, multi_user, 4096, true);
      testing::CreateRows(t);
    }
    std::vector<int32_t> expected;
    constexpr int32_t kTurns = 3, kTxPerTurn = 2, kRowsPerTx = 150;
    for (int32_t turn = 0; turn < kTurns; ++turn) {
      // Single-user, one writer at a time; multi-user, two at once.
      std::vector<std::unique_ptr<Child>> writers;
      for (int32_t w = 0; w < (multi_user ? 2 : 1); ++w) {
        const int32_t base = (turn * 2 + w + 1) * 10000;
        writers.push_back(std::make_unique<Child>([&, base](Child&) {
          DiskTable t(path, multi_user, 4096, false);
          DiskTestCursor& c = t.Open("ROWS");
          for (int32_t tx = 0; tx < kTxPerTurn; ++tx) {
            t.session->StartTransaction();
            if (InsertRowRange(c, base + tx * kRowsPerTx, kRowsPerTx) != 0) return 1;
            t.session->Commit(true);
          }
          // One more that is rolled back: its pages go back to the free space.
          t.session->StartTransaction();
          if (InsertRowRange(c, base + 5000, kRowsPerTx) != 0) return 1;
          t.session->Rollback();
          return 0;
        }));
        for (int32_t id : RangeIds(base, kTxPerTurn * kRowsPerTx)) expected.push_back(id);
      }
      for (auto& w : writers) EXPECT_EQ(w->Wait(), 0);
    }
    std::sort(expected.begin(), expected.end());
    DiskTable t(path, multi_user, 4096, false);
    DiskTestCursor& c = t.Open("ROWS");
    EXPECT_EQ(SortedRowsIds(c), expected);
    const DatabaseCheckReport report = CheckDatabase(*t.db);
    EXPECT_TRUE(report.Ok()) << report.Text();
    EXPECT_EQ(report.LeakedPages, 0) << report.Text();
  }
}

// A reader in key order and by key in one process while another process changes the table,
// one commit a change (multi-user): rows inserted, deleted and given another key, which moves
// their entries. Each change starts as the reader starts a round, after a pause of 0 to 3 ms,
// so that every one of them comes amid a round, at one of a few moments of it. A commit that
// comes between the reader's read of an entry and of its record is never taken for damage:
// every read ends without an error, keys come in ascending order, and every key found under one
// lock of the table is the key sought. (A lookup and the read of the row it found are two
// reads, each under a lock of its own: between them the other process may delete the row found
// and put a new one into its place, which the second read then rightly shows. Under one shared
// lock of the table held across both, no commit comes between them.) Once the writer is done,
// the reader's next round reads every change it made.
//
// The reader goes on until the writer has made all its changes, however many rounds that takes
// on a busy machine whose disk makes each commit's syncs slow; only a writer that hangs meets
// the deadline.
TEST_F(DiskProcessesTest, ReadsThroughAnIndexNeverTakeAnotherProcesssCommitsForDamage) {
  constexpr int32_t kRows = 40, kChanges = 30;
  {
    DiskTable t(path, true, 4096, true);
    DiskTestCursor& c = testing::CreateRows(t);
    for (int32_t id = 1; id <= kRows; ++id) ASSERT_EQ(InsertRowsRow(c, id, 0), 0);
  }
  // The writer's script: change I inserts a row, deletes one of the first rows or gives the row
  // inserted two changes before another key. The keys the table holds after it.
  const auto deleted = [](int32_t I) { return 1 + (I * 37) % kRows; };
  std::set<int64_t> after;
  for (int32_t id = 1; id <= kRows; ++id) after.insert(id);
  for (int32_t i = 0; i < kChanges; ++i) {
    if (i % 3 == 0) after.insert(10000 + i);
    if (i % 3 == 1) after.erase(deleted(i));
    if (i % 3 == 2 && after.erase(10000 + i - 2)) after.insert(20000 + i);
  }
  // The writer: kOpen once it has the table open, kChanged after each change but the last and
  // kDone after the last; before each change it waits for the reader's word that a round starts.
  constexpr int32_t kOpen = 1, kChanged = 2, kDone = 3;
  testing::Peer writer([&](testing::Peer& Self) {
    DiskTable t(path, true, 4096, false);
    DiskTestCursor& c = t.Open("ROWS");
    Self.Send(kOpen);
    for (int32_t i = 0; i < kChanges; ++i) {
      if (Self.Receive() < 0) return 1;  // the reader starts a round
      // The change meets the round at one of a few moments.
      ::usleep(static_cast<useconds_t>((i * 7) % 4 * 1000));
      bool made = false;
      switch (i % 3) {
        case 0:
          made = InsertRowsRow(c, 10000 + i, 0) == 0;
          break;
        case 1:
          made = testing::FindKeyOf(c, "PK_ROWS", "ID", deleted(i)).has_value();
          if (made) c.InternalDelete();
          break;
        default:
          made = testing::FindKeyOf(c, "PK_ROWS", "ID", 10000 + i - 2).has_value();
          if (made) {
            c.BeginEdit();
            c.Set("ID", 20000 + i);
            c.InternalPost(false);
          }
      }
      if (!made || c.FErrorCode != 0) return 2;  // the change was refused, or its row not found
      Self.Send(i + 1 < kChanges ? kChanged : kDone);
    }
    return 0;
  });
  ASSERT_EQ(writer.Receive(), kOpen);
  DiskTable t(path, true, 4096, false);
  DiskTestCursor& c = t.Open("ROWS");
  // One round: the rows in key order (checked to ascend), and two lookups by key.
  int32_t rounds = 0, found = 0;
  std::string failure;
  const auto read_round = [&] {
    std::vector<int64_t> keys;
    try {
      c.SetIndexName("PK_ROWS");
      c.InternalFirst();
      while (c.GetRecordBuffer(grmNext) == grrOK) {
        const int64_t id = c.GetInt("ID").value_or(-1);
        if (!keys.empty() && id <= keys.back())
          failure = "key " + std::to_string(id) + " after " + std::to_string(keys.back());
        keys.push_back(id);
      }
      for (const int64_t id : {int64_t{1} + rounds % kRows, int64_t{10000} + rounds % kChanges}) {
        testing::FindKeyOf(c, "PK_ROWS", "ID", id);
        if (!c.LockTable(ltS, 2250, 40, true)) {
          failure = "the table lock of a lookup was not granted";
          break;
        }
        const platform::ScopeExit unlock([&c] { c.UnlockTable(ltS, false); });
        const std::optional<int64_t> at = testing::FindKeyOf(c, "PK_ROWS", "ID", id);
        found += at.has_value();
        if (at && *at != id) failure = "looked up " + std::to_string(id) + ", found " + std::to_string(*at);
      }
    } catch (const EORVException& e) {
      failure = e.what();
    }
    return keys;
  };
  int32_t changes = 0;
  bool waiting = true, done = false;  // the writer waits for a round to start its next change
  const quirvel::testing::Deadline deadline(quirvel::testing::kHangLimit);
  while (!done && failure.empty() && !deadline.Passed()) {
    ++rounds;
    // The first round reads the table as it was.
    if (rounds > 1 && waiting) {
      writer.Send(rounds);
      waiting = false;
    }
    read_round();
    // What the writer said during the round.
    while (!done && failure.empty() && writer.Ready(0)) {
      const int32_t said = writer.Receive();
      if (said != kChanged && said != kDone) {
        failure = "the writer ended after " + std::to_string(changes) + " changes, exit status " +
                  std::to_string(writer.Wait());
        break;
      }
      ++changes;
      waiting = said == kChanged;
      done = said == kDone;
    }
  }
  EXPECT_EQ(failure, "");
  if (!done) {
    if (failure.empty())
      ADD_FAILURE() << "the writer did not end its changes in " << quirvel::testing::kHangLimit.count() << " s: it made "
                    << changes << " of " << kChanges << " in " << rounds << " rounds";
    writer.Kill();
    writer.Wait();
    return;
  }
  EXPECT_EQ(writer.Wait(), 0);
  EXPECT_GT(rounds, kChanges);
  EXPECT_GT(found, 0);
  // The round after the last change reads all of them.
  const std::vector<int64_t> keys = read_round();
  EXPECT_EQ(failure, "");
  EXPECT_EQ(keys, std::vector<int64_t>(after.begin(), after.end()));
}

}  // namespace
}  // namespace orv
