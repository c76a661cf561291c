#pragma once
// A File that fails on request, for the tests of everything that must survive a failing disk:
// the n-th write, sync or space allocation fails (optionally storing only part of a write), and
// from then on, when the plan says so, every change fails as if the process had died there, or
// the process really dies there.
// One plan may serve several files (a database and its journal), so that "the n-th write"
// counts across all of them in the order they happen. On request the plan also records every
// change in that order (creations, writes, size changes, space allocations, syncs, removals and
// folder syncs), for the tests of what must reach the disk before what; with all the bytes of
// every write, when asked, so that a test can rebuild the files as a power cut may leave them.
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/file.h"

namespace platform {

struct FileEvent {
  // Allocate: disk space reserved for [offset, offset + count), which grows a file that ended
  // before (a size change, as SetSize is). Link: path became a second name of target; Rename:
  // path took the name target.
  enum Kind : uint8_t { Create, Write, SetSize, Sync, Remove, SyncFolder, Allocate, Link, Rename };
  Kind kind = Write;
  std::string path;
  int64_t offset = 0;  // Write, Allocate: the position; SetSize: the new size
  int64_t count = 0;   // Write: the bytes asked for; Allocate: the length
  // Write: the first bytes written (at most kHeadBytes; all of them when the plan says
  // record_bytes).
  std::vector<uint8_t> head;
  // Link, Rename: the name the path gave or went to.
  std::string target;
  static constexpr size_t kHeadBytes = 128;
};

struct FaultPlan {
  // 1-based numbers of the call that fails; 0: none fails.
  int64_t fail_write = 0;
  int64_t fail_sync = 0;
  int64_t fail_allocate = 0;
  // The path operation of this number fails (removals, folder syncs, second names, renames,
  // counted together).
  int64_t fail_path = 0;
  // How many calls in a row fail from that number on (a caller that retries once needs two).
  int64_t fail_count = 1;
  // The failing write stores the first half of its bytes and reports that count with no error
  // (a full disk, as the system reports it).
  bool short_write = false;
  // After the first fault every write, sync, size change and allocation fails: nothing more
  // reaches the file, as when the process is killed at that point.
  bool sticky = false;
  // The fault is the end of the process: it kills itself (SIGKILL) in the failing call, after
  // the half of a short write and before a sync, so that nothing of its own runs after that
  // change (a kill -9 at a known write or sync).
  bool kill = false;
  int error = EIO;
  // 1-based numbers of the write and of the sync before which the process stops itself
  // (SIGSTOP) instead: it stands there alive, holding its locks, as a process the scheduler
  // left in that call would; continued (SIGCONT), the call goes on as if nothing happened.
  // 0: none.
  int64_t stop_write = 0;
  int64_t stop_sync = 0;
  // With stop_each, a process that stopped once stops again before each later write and sync
  // (one call at a time, continued after each).
  bool stop_each = false;
  // Runs once, on the syncing thread, before the sync of this 1-based number (0: none): the
  // step of another connection that a test places inside a commit of this process.
  int64_t hook_sync = 0;
  std::function<void()> hook;
  // Set at the first stop.
  bool stopped = false;
  // The next this many connection tests report the handle as lost.
  int disconnects = 0;

  // Counters (read them, or reset them between phases of a test).
  int64_t writes = 0;
  int64_t syncs = 0;
  int64_t reads = 0;
  int64_t allocates = 0;
  int64_t paths = 0;
  bool tripped = false;
  // Reads of the file at watch_path that lie inside [watch_offset, watch_offset + watch_count)
  // are counted in watched_reads: how often one field of a file (a header's counter, say) is
  // read on its own.
  std::string watch_path;
  int64_t watch_offset = 0;
  int64_t watch_count = 0;
  int64_t watched_reads = 0;

  // Every change through a file of the plan is appended to events while record is set.
  bool record = false;
  // Writes are recorded with every byte written.
  bool record_bytes = false;
  std::vector<FileEvent> events;

  void ResetCounters() { writes = syncs = reads = allocates = paths = 0; }
};

class FaultInjectingFile : public File {
 public:
  explicit FaultInjectingFile(std::shared_ptr<FaultPlan> plan) : plan_(std::move(plan)) {}

  IoResult ReadAt(void* buffer, size_t count, int64_t position) override;
  IoResult WriteAt(const void* buffer, size_t count, int64_t position) override;
  int SetSize(int64_t size) override;
  int Allocate(int64_t offset, int64_t length) override;
  int Sync() override;
  bool IsDisconnected() override;
  int OpenOrCreate(const std::string& path, FileShare share) override;
  int RemovePath(const std::string& path) override;
  int SyncFolder(const std::string& path) override;
  int LinkPath(const std::string& existing, const std::string& name) override;
  int RenamePath(const std::string& from, const std::string& to) override;

  FaultPlan& Plan() { return *plan_; }

 private:
  bool Dead() const { return plan_->sticky && plan_->tripped; }
  // Ends the process at once when the plan says the fault kills it.
  void Die() const;
  // Stops the process (SIGSTOP) until it is continued.
  void Stop();
  void Record(FileEvent::Kind kind, const std::string& path, int64_t offset = 0, int64_t count = 0,
              const void* data = nullptr);
  // Counts a path operation; true when it is to fail (the process has died there when the plan
  // kills).
  bool PathFails();
  bool Hits(int64_t n, int64_t first) const { return first > 0 && n >= first && n < first + plan_->fail_count; }

  std::shared_ptr<FaultPlan> plan_;
};

// A factory whose files all follow one plan.
FileFactory FaultInjectingFactory(std::shared_ptr<FaultPlan> plan);

}  // namespace platform
