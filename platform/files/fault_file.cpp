/*
 * Wraps each File call with faults drawn from a shared FaultPlan. Every counted call first bumps
 * its plan counter, then fails when the plan is sticky and already tripped. Writes and syncs may
 * next stop the process or run the hook, then fail when Hits matches the call number; otherwise
 * the change is recorded and passed to File. All files from FaultInjectingFactory share one plan,
 * so counters and events interleave across them.
 */
#include "platform/files/fault_file.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace platform {

// A read counts as watched only when it lies wholly inside the window. With watch_offset 100 and
// watch_count 4, a 4-byte read at 100 counts; an 8-byte read at 98 does not.
IoResult FaultInjectingFile::ReadAt(void* buffer, size_t count, int64_t position) {
  ++plan_->reads;
  if (plan_->watch_count > 0 && position >= plan_->watch_offset &&
      position + static_cast<int64_t>(count) <= plan_->watch_offset + plan_->watch_count &&
      Path() == plan_->watch_path)
    ++plan_->watched_reads;
  return File::ReadAt(buffer, count, position);
}

// Without record_bytes, a 300-byte write keeps only its first kHeadBytes (128) bytes in head.
void FaultInjectingFile::Record(FileEvent::Kind kind, const std::string& path, int64_t offset, int64_t count,
                                const void* data) {
  if (!plan_->record) return;
  FileEvent e;
  e.kind = kind;
  e.path = path;
  e.offset = offset;
  e.count = count;
  if (data && count > 0) {
    const auto* p = static_cast<const uint8_t*>(data);
    const size_t kept = plan_->record_bytes ? static_cast<size_t>(count)
                                            : std::min<size_t>(static_cast<size_t>(count), FileEvent::kHeadBytes);
    e.head.assign(p, p + kept);
  }
  plan_->events.push_back(std::move(e));
}

int FaultInjectingFile::OpenOrCreate(const std::string& path, FileShare share) {
  const int error = File::OpenOrCreate(path, share);
  // Created() is true only when the open made the file, so opening an existing file records
  // nothing.
  if (error == 0 && Created()) Record(FileEvent::Create, path);
  return error;
}

// The counter advances even for a dead plan, and a dead plan fails without calling Die again. With
// fail_path 3 and fail_count 2, operations 3 and 4 fail.
bool FaultInjectingFile::PathFails() {
  const int64_t n = ++plan_->paths;
  if (Dead()) return true;
  if (!Hits(n, plan_->fail_path)) return false;
  plan_->tripped = true;
  Die();
  return true;
}

int FaultInjectingFile::RemovePath(const std::string& path) {
  if (PathFails()) return plan_->error;
  const int error = File::RemovePath(path);
  if (error == 0) Record(FileEvent::Remove, path);
  return error;
}

int FaultInjectingFile::SyncFolder(const std::string& path) {
  if (PathFails()) return plan_->error;
  const int error = File::SyncFolder(path);
  if (error == 0) Record(FileEvent::SyncFolder, path);
  return error;
}

int FaultInjectingFile::LinkPath(const std::string& existing, const std::string& name) {
  if (PathFails()) return plan_->error;
  const int error = File::LinkPath(existing, name);
  if (error == 0) {
    Record(FileEvent::Link, name);
    // back() is the Link event Record has just appended; without record nothing was appended.
    if (plan_->record) plan_->events.back().target = existing;
  }
  return error;
}

int FaultInjectingFile::RenamePath(const std::string& from, const std::string& to) {
  if (PathFails()) return plan_->error;
  const int error = File::RenamePath(from, to);
  if (error == 0) {
    Record(FileEvent::Rename, from);
    if (plan_->record) plan_->events.back().target = to;
  }
  return error;
}

IoResult FaultInjectingFile::WriteAt(const void* buffer, size_t count, int64_t position) {
  // Refused calls are numbered too, so call numbers match the caller's order.
  const int64_t n = ++plan_->writes;
  if (Dead()) return {0, plan_->error};
  // The stop comes before the fault check, so a continued process runs this same call on.
  if (n == plan_->stop_write || (plan_->stop_each && plan_->stopped)) Stop();
  if (Hits(n, plan_->fail_write)) {
    plan_->tripped = true;
    if (plan_->short_write) {
      // For count 9 this stores 4 bytes, then kills when the plan says so. The failing write is
      // never recorded.
      IoResult part = File::WriteAt(buffer, count / 2, position);
      Die();
      if (part.error == 0) return {part.count, 0};
      return part;
    }
    Die();
    return {0, plan_->error};
  }
  // Recorded before the real write, so a write that then fails still appears.
  Record(FileEvent::Write, Path(), position, static_cast<int64_t>(count), buffer);
  return File::WriteAt(buffer, count, position);
}

int FaultInjectingFile::SetSize(int64_t size) {
  if (Dead()) return plan_->error;
  Record(FileEvent::SetSize, Path(), size);
  return File::SetSize(size);
}

int FaultInjectingFile::Allocate(int64_t offset, int64_t length) {
  const int64_t n = ++plan_->allocates;
  if (Dead()) return plan_->error;
  if (Hits(n, plan_->fail_allocate)) {
    plan_->tripped = true;
    // Always ENOSPC, not plan error, and no Die; with sticky, later calls still fail through
    // Dead().
    return ENOSPC;
  }
  const int error = File::Allocate(offset, length);
  if (error == 0) Record(FileEvent::Allocate, Path(), offset, length);
  return error;
}

int FaultInjectingFile::Sync() {
  const int64_t n = ++plan_->syncs;
  if (Dead()) return plan_->error;
  if (n == plan_->stop_sync || (plan_->stop_each && plan_->stopped)) Stop();
  // exchange empties hook, so it runs at most once even if the count reaches hook_sync again after
  // ResetCounters.
  if (n == plan_->hook_sync && plan_->hook) std::exchange(plan_->hook, nullptr)();
  if (Hits(n, plan_->fail_sync)) {
    plan_->tripped = true;
    Die();
    return plan_->error;
  }
  Record(FileEvent::Sync, Path());
  return File::Sync();
}

void FaultInjectingFile::Die() const {
  // Without kill this returns, and the caller reports the fault as an error.
  if (!plan_->kill) return;
  ::raise(SIGKILL);
  // Not reached: SIGKILL can be neither caught nor blocked.
  ::_exit(137);
}

void FaultInjectingFile::Stop() {
  plan_->stopped = true;
  ::raise(SIGSTOP);
}

bool FaultInjectingFile::IsDisconnected() {
  if (plan_->disconnects > 0) {
    --plan_->disconnects;
    return true;
  }
  return File::IsDisconnected();
}

FileFactory FaultInjectingFactory(std::shared_ptr<FaultPlan> plan) {
  // Each file holds the shared plan; the path is ignored.
  return [plan](const std::string&) -> std::unique_ptr<File> { return std::make_unique<FaultInjectingFile>(plan); };
}

}  // namespace platform
