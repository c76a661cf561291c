#pragma once
// Commits stopped at a chosen write or sync, and what a connection reads of the ROWS table
// afterwards: the tests of writers that die (kill -9) or stand still inside a commit while
// other connections have the file open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dbengine/file/tests/disk_cursor.h"
#include "dbengine/file/tests/disk_rows.h"
#include "dbengine/file/tests/disk_test_util.h"
#include "platform/files/fault_file.h"

namespace orv::testing {

using Ids = std::set<int32_t>;

inline Ids Range(int32_t From, int32_t To) {
  Ids ids;
  for (int32_t id = From; id <= To; ++id) ids.insert(id);
  return ids;
}

// What the cursor reads of ROWS: the IDs (each row checked against its ID, -1 for one that is
// not whole) in physical order and through the primary index, and the stored count; or the
// engine error that stopped the read.
struct RowsAnswer {
  int32_t code = 0;
  std::vector<int32_t> ids, indexed;
  int64_t count = -1;
};

inline RowsAnswer ReadRows(DiskTestCursor& Cursor, int32_t Unit = 3000) {
  RowsAnswer a;
  a.code = CodeOf([&] {
    a.ids = RowsIds(Cursor, Unit);
    Cursor.SetIndexName("PK_ROWS");
    a.indexed = RowsIds(Cursor, Unit);
    Cursor.SetIndexName("");
    a.count = Cursor.GetRecordCount();
  });
  std::sort(a.ids.begin(), a.ids.end());
  return a;
}

// The answer is exactly the rows Expected, read whole in both orders and counted right.
inline ::testing::AssertionResult Shows(const RowsAnswer& A, const Ids& Expected) {
  const std::vector<int32_t> all(Expected.begin(), Expected.end());
  if (A.code != 0) return ::testing::AssertionFailure() << "error " << A.code;
  if (A.ids != all) return ::testing::AssertionFailure() << A.ids.size() << " rows in physical order";
  if (A.indexed != all) return ::testing::AssertionFailure() << A.indexed.size() << " rows through the index";
  if (A.count != static_cast<int64_t>(all.size())) return ::testing::AssertionFailure() << "count " << A.count;
  return ::testing::AssertionSuccess();
}

// The header fields of the file as stored, read past the engine: the commit counter and the
// commit marker (2 finished, 1 started).
struct StoredHeader {
  uint32_t state = 0;
  int marker = 0;
};
inline StoredHeader HeaderOf(const std::string& Path) {
  const std::vector<uint8_t> bytes = ReadAll(Path);
  if (bytes.size() < 76) return {};
  return {LE32(bytes, 38), bytes[42]};
}

// The transaction of a commit that is stopped: the file holds the rows 1 to BaseRows (images of
// Unit bytes a step); the transaction inserts the rows 1001 to 1000 + Inserted and deletes the
// rows Deleted.
struct CommitShape {
  const char* name;
  int32_t base_rows;
  int32_t unit;
  int32_t inserted;
  std::vector<int32_t> deleted;
  // Stopped only at the writes of its journal and at the two writes after them (a commit whose
  // journal takes several writes, and whose other writes are many alike).
  bool journal_only;

  Ids Before() const { return Range(1, base_rows); }
  Ids After() const {
    Ids ids = Before();
    for (int32_t id : deleted) ids.erase(id);
    for (int32_t id = 1001; id <= 1000 + inserted; ++id) ids.insert(id);
    return ids;
  }
};

// Where a writer's commit is stopped: the Number-th write (or with AtSync sync) of the commit
// (1-based; 0: not stopped). A stop kills the process (kill -9, a write storing half of its
// bytes first), or with Pause leaves it standing before that call, alive, until it is continued.
struct CommitStop {
  bool AtSync = false;
  int32_t Number = 0;
  bool Pause = false;
  // With Pause and Number 1: the process stands before every write and every sync of the
  // commit in turn, continued after each (as many stands as the commit makes writes and syncs).
  bool Each = false;
};

// A process that opens the file (multi-user, or single-user) runs the transaction of Shape once
// the test says so, after it sent whether it may write the file (1) or not (0). Stop says where
// its commit stops; a commit that is not stopped (or one continued after its pause) goes
// through, and the process then sends how many writes and syncs the commit made, which of those
// writes went to the journal and which to the file header.
inline int StoppedWriter(Peer& Self, const std::string& Path, bool MultiUser, const CommitShape& Shape,
                         CommitStop Stop) {
  auto plan = std::make_shared<platform::FaultPlan>();
  DiskTable t(Path, MultiUser, 4096, false, platform::FaultInjectingFactory(plan));
  Self.Send(!t.db->FReadOnly && (MultiUser || t.db->SingleUserConnected()) ? 1 : 0);
  DiskTestCursor& c = t.Open("ROWS");
  if (Self.Receive() != 1) return 2;
  t.session->StartTransaction();
  for (int32_t id = 1001; id <= 1000 + Shape.inserted; ++id)
    if (InsertRowsRow(c, id, Shape.unit) != 0) return 3;
  for (int32_t id : Shape.deleted) {
    if (!FindKeyOf(c, "PK_ROWS", "ID", id)) return 4;
    c.InternalDelete();
    if (c.FErrorCode != 0) return 5;
  }
  const int64_t writes = plan->writes, syncs = plan->syncs;
  if (Stop.Number > 0) {
    const int64_t at = (Stop.AtSync ? syncs : writes) + Stop.Number;
    if (Stop.Pause && Stop.Each) {
      plan->stop_write = writes + 1;
      plan->stop_sync = syncs + 1;
      plan->stop_each = true;
    } else if (Stop.Pause) {
      (Stop.AtSync ? plan->stop_sync : plan->stop_write) = at;
    } else {
      (Stop.AtSync ? plan->fail_sync : plan->fail_write) = at;
      plan->short_write = true;
      plan->kill = true;
    }
  }
  plan->record = true;
  t.session->Commit(true);
  plan->record = false;
  plan->stop_each = false;
  plan->stop_write = plan->stop_sync = 0;
  Self.Send(static_cast<int32_t>(plan->writes - writes));
  Self.Send(static_cast<int32_t>(plan->syncs - syncs));
  std::vector<int32_t> journal, header;
  int32_t n = 0;
  for (const platform::FileEvent& e : plan->events) {
    if (e.kind != platform::FileEvent::Write) continue;
    ++n;
    if (e.path != Path) journal.push_back(n);
    if (e.path == Path && e.offset == 0) header.push_back(n);
  }
  for (const std::vector<int32_t>* list : {&journal, &header}) {
    Self.Send(static_cast<int32_t>(list->size()));
    for (int32_t w : *list) Self.Send(w);
  }
  return 0;
}

// What a commit of Shape makes, learnt by letting one go through: its writes and syncs, and
// which of the writes went to the journal and which to the file header ("commit started", then
// "finished").
struct CommitWrites {
  int32_t writes = 0;
  int32_t syncs = 0;
  std::vector<int32_t> journal;
  std::vector<int32_t> header;
};

// Receives what StoppedWriter sends after a commit that went through.
inline CommitWrites ReceiveCommitWrites(Peer& Writer) {
  CommitWrites w;
  w.writes = Writer.Receive();
  w.syncs = Writer.Receive();
  for (std::vector<int32_t>* list : {&w.journal, &w.header})
    for (int32_t n = Writer.Receive(); n > 0; --n) list->push_back(Writer.Receive());
  return w;
}

// The stops of a commit: every write and every sync, or with the shape's journal_only the
// journal's writes and the two writes after them.
inline std::vector<CommitStop> StopsOf(const CommitShape& Shape, const CommitWrites& W) {
  std::vector<CommitStop> stops;
  if (Shape.journal_only) {
    for (int32_t w : W.journal) stops.push_back({false, w});
    if (!W.journal.empty()) {
      stops.push_back({false, W.journal.back() + 1});
      stops.push_back({false, W.journal.back() + 2});
    }
  } else {
    for (int32_t w = 1; w <= W.writes; ++w) stops.push_back({false, w});
    for (int32_t y = 1; y <= W.syncs; ++y) stops.push_back({true, y});
  }
  return stops;
}

}  // namespace orv::testing
