#pragma once
// What the local cursor calls on a table stored in a database file beyond the operations every
// table data has: the table and record locks that guard a change between processes, the
// most-updated values reloaded before an insert, the BLOB caches of record buffers, and the
// release of a table object that no cursor uses any more.
//
// The disk table data implements it next to TORVTableData; the cursor recognises a disk table
// by it. In single-user mode every lock answers True and IsRecordLocked False, except the
// shared lock of a file read beside its single-user writer, which is the file's read hold.
#include <cstdint>

#include "dbengine/storage/orv_types.h"

namespace orv {

class IORVDiskTableData {
 public:
  virtual ~IORVDiskTableData() = default;

  // The table lock in the table's locks file: TryCount tries, Delay ms apart. False when it
  // was not granted.
  virtual bool LockTable(int32_t SessionID, TORVLockType LockType, int32_t TryCount, int32_t Delay,
                         bool AllowXIRWAfterSIRW) = 0;
  virtual bool UnlockTable(int32_t SessionID, TORVLockType LockType, bool IgnoreIfNoLock) = 0;
  // One locked record per session and table.
  virtual bool LockRecord(int32_t SessionID, const TORVPageItemID& RecordID, int32_t TryCount, int32_t Delay) = 0;
  virtual bool UnlockRecord(int32_t SessionID, const TORVPageItemID& RecordID) = 0;
  // Whether another session holds the record's lock.
  virtual bool IsRecordLocked(int32_t SessionID, const TORVPageItemID& RecordID) = 0;
  // Before a change of a row that no statement's open of the table looked at (a table
  // component's edit, post or delete): a multi-user file whose header says a commit was left
  // unfinished that no journal can undo is refused (30533) before any lock or row of the change
  // writes a byte of it, also under a table lock the session took before that writer died.
  // One read of the file; nothing single-user.
  virtual void LookForLostCommit() = 0;
  // Reloads the record count, table state and autoincrement counters other processes moved.
  virtual void LoadMostUpdated(int32_t SessionID) = 0;
  // Lets go of the changed BLOB values an edit wrote into the record buffer (the edit was
  // cancelled), so that the buffer refers to the stored ones again.
  virtual void ClearModifiedBLOBFieldsInRecordBuffer(void* RecordBuffer) = 0;
  // Frees the table object when no cursor has it open (the caller must not use it
  // afterwards); True when it was freed.
  virtual bool FreeIfNoCursorsConnected() = 0;
  // Whether a cursor left open between two statements keeps the table from processes of a
  // multi-user file, and how many commits of other processes the file has seen: a cursor kept
  // open may go on while that count stays the same.
  virtual bool SharedBetweenProcesses() const = 0;
  virtual uint64_t OtherProcessesCommits() = 0;
  // Whether another process may commit to the table while this one reads it (multi-user, or a
  // file read beside the process that holds it single-user): reads then take the shared table
  // lock and reload the most-updated values.
  virtual bool OthersMayCommit() const = 0;
};

}  // namespace orv
