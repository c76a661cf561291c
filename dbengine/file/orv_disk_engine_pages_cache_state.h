#pragma once
// Which tables each session currently works on under a table lock that keeps other processes
// from changing them (an ltS or ltRW lock), and under which table state it loaded their
// most-updated data. While a session works on such a table, a cached page it last checked under
// the same table state cannot have been changed by another process, so the page manager hands
// it out without reading its State from the file.
//
// The disk tables report their locks, the load of the most-updated data and the bracket of
// each operation on a table; the page manager asks GetWorkTableState. It is used under the
// callers' locks and has none of its own.
//
// A work table's state vouches for the pages of that table only. While a session works on table
// W, the operations of other tables may run inside that work (a nested query over another table
// evaluated for W's rows reads that table's record page index, its records and its indexes);
// their pages are none of W's and another process may have changed them whatever W's state.
// So the disk tables also report which table's operation runs (entering with their table lock,
// leaving with it), and the work table's state answers only while W's own operation is the
// innermost one.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "dbengine/file/orv_disk_engine_page_manager.h"

namespace orv {

class TORVDTPCTableInfo {
 public:
  explicit TORVDTPCTableInfo(int32_t aTableID) : TableID(aTableID) {}

  // Forgets the load: a new lock period begins.
  void Clear() {
    IsMostUpdatedLoaded = false;
    TableState = -1;
  }
  bool IsTableLockedFromModification() const { return TableSLockCount + TableRWLockCount > 0; }
  void TableIsSLocked() { Locked(TableSLockCount); }
  void TableIsSUnlocked() { Unlocked(TableSLockCount); }
  void TableIsRWLocked() { Locked(TableRWLockCount); }
  void TableIsRWUnlocked() { Unlocked(TableRWLockCount); }

  int32_t TableID;
  int32_t TableSLockCount = 0;
  int32_t TableRWLockCount = 0;
  bool IsMostUpdatedLoaded = false;
  int32_t TableState = -1;

 private:
  void Locked(int32_t& Count);
  void Unlocked(int32_t& Count);
};

class TORVDTPCSessionInfo {
 public:
  // The table's info, made on first use.
  TORVDTPCTableInfo& GetTableInfo(int32_t TableID);
  void BeginWorkWithTable(int32_t TableID) { FWorkTableIDs.push_back(TableID); }
  // Removes the first occurrence.
  void EndWorkWithTable(int32_t TableID);
  // The state of the innermost work table; True when it is locked against changes with its
  // most-updated data loaded. False (state untouched) without a work table.
  bool GetWorkTableState(int32_t& WorkTableState, int32_t* WorkTableID = nullptr);
  const std::vector<int32_t>& WorkTableIDs() const { return FWorkTableIDs; }
  int32_t TableInfoCount() const { return static_cast<int32_t>(FTableInfo.size()); }

 private:
  std::vector<std::unique_ptr<TORVDTPCTableInfo>> FTableInfo;
  std::vector<int32_t> FWorkTableIDs;
};

class TORVDiskTablePagesCacheManager : public TORVWorkTableStateSource {
 public:
  void TableIsSLocked(int32_t SessionID, int32_t TableID);
  void TableIsSUnlocked(int32_t SessionID, int32_t TableID);
  void TableIsRWLocked(int32_t SessionID, int32_t TableID);
  void TableIsRWUnlocked(int32_t SessionID, int32_t TableID);
  bool GetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID);
  // Records the load and its table state, unless a load was already recorded in this lock
  // period.
  void SetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID, int32_t TableState);
  void BeginWorkWithTable(int32_t SessionID, int32_t TableID);
  void EndWorkWithTable(int32_t SessionID, int32_t TableID);
  // The work table's state, when the session's innermost work table is locked against changes
  // with its most-updated data loaded and its operation is the innermost one running.
  bool GetWorkTableState(int32_t SessionID, int32_t& WorkTableState, int32_t& WorkTableID) override;
  bool GetWorkTableState(int32_t SessionID, int32_t& WorkTableState) {
    int32_t table = -1;
    return GetWorkTableState(SessionID, WorkTableState, table);
  }
  // The session's info; the infos of every session id from -2 up to it exist afterwards. A
  // session id below -2: 30517.
  TORVDTPCSessionInfo& GetSessionInfo(int32_t SessionID);
  int32_t SessionInfoCount() const { return static_cast<int32_t>(FSessionInfo.size()); }

  // An operation of table TableID begins (Owner: the table object, which leaves under the same
  // name; a table whose id is set during the operation keeps the id it entered with until it
  // leaves), and ends. Operations nest; one that ends out of order takes its own entry out.
  void EnterTable(const void* Owner, int32_t TableID) noexcept;
  void LeaveTable(const void* Owner) noexcept;

  // The structure of table TableID (its metadata as stored) was loaded: True when it differs
  // from what the last load found. The table's state moves with its record changes only, so
  // after another process dropped an index and made another one, perhaps on the pages the
  // dropped one freed, the pages checked under the table's state before are no longer
  // vouched for by it (the caller lets go of those marks). False on the first load.
  bool StructureChanged(int32_t TableID, const std::vector<uint8_t>& Metadata);
  // The table is gone (dropped here): its structure is no longer kept.
  void ForgetStructure(int32_t TableID) { FStructures.erase(TableID); }

 private:
  std::vector<std::unique_ptr<TORVDTPCSessionInfo>> FSessionInfo;  // entry SessionID + 2
  struct TableInUse {
    const void* Owner;
    int32_t TableID;
  };
  std::vector<TableInUse> FTablesInUse;  // innermost last
  // Operations entered that could not be noted (no memory for the entry).
  int32_t FUnnotedTables = 0;
  // Each table's metadata as last loaded, by table id.
  std::map<int32_t, std::vector<uint8_t>> FStructures;
};

}  // namespace orv
