/*
 * Tracks, for each session and table, how many S and RW locks are held and whether the
 * most-updated data was loaded, and under which table state. It also keeps each session's stack of
 * work tables and one shared stack of running table operations, and GetWorkTableState combines
 * these. Session infos sit in a vector indexed from MIN_SESSION_ID, and table infos are made on
 * first lookup. A recorded load lasts only while at least one lock is held. Each table's last
 * metadata is also kept, so that structure changes can be detected.
 */
#include "dbengine/file/orv_disk_engine_pages_cache_state.h"

#include <algorithm>
#include <iterator>

#include "dbengine/storage/orv_except.h"

namespace orv {

// ---- Table info ---------------------------------------------------------------------------

// A load and its state never outlive the lock period in which they were recorded.
void TORVDTPCTableInfo::Locked(int32_t& Count) {
  // Clears only when neither an S nor an RW lock was held, so the first lock starts a fresh
  // period. A second lock keeps the load recorded under the first.
  if (!IsTableLockedFromModification()) Clear();
  ++Count;
}

void TORVDTPCTableInfo::Unlocked(int32_t& Count) {
  // An unlock without a matching lock leaves the count at zero instead of going negative.
  if (Count > 0) --Count;
  // When the last lock of either kind goes, the load is forgotten.
  if (!IsTableLockedFromModification()) Clear();
}

// ---- Session info -------------------------------------------------------------------------

TORVDTPCTableInfo& TORVDTPCSessionInfo::GetTableInfo(int32_t TableID) {
  for (const auto& info : FTableInfo)
    if (info->TableID == TableID) return *info;
  // Each info is held by unique_ptr, so references returned earlier stay valid when the vector
  // grows.
  FTableInfo.push_back(std::make_unique<TORVDTPCTableInfo>(TableID));
  return *FTableInfo.back();
}

void TORVDTPCSessionInfo::EndWorkWithTable(int32_t TableID) {
  // Only one entry is removed, so nested work on the same table keeps its other entries. An id
  // that is not in the list is ignored.
  if (auto it = std::find(FWorkTableIDs.begin(), FWorkTableIDs.end(), TableID); it != FWorkTableIDs.end())
    FWorkTableIDs.erase(it);
}

bool TORVDTPCSessionInfo::GetWorkTableState(int32_t& WorkTableState, int32_t* WorkTableID) {
  if (FWorkTableIDs.empty()) return false;
  // The innermost work table is the last one pushed. Its info may be created here with a cleared
  // state, which yields false.
  const TORVDTPCTableInfo& info = GetTableInfo(FWorkTableIDs.back());
  WorkTableState = info.TableState;
  if (WorkTableID) *WorkTableID = info.TableID;
  return info.IsTableLockedFromModification() && info.IsMostUpdatedLoaded;
}

// ---- Manager ------------------------------------------------------------------------------

TORVDTPCSessionInfo& TORVDiskTablePagesCacheManager::GetSessionInfo(int32_t SessionID) {
  if (SessionID < MIN_SESSION_ID) throw EORVException(30517, "Invalid Session ID: %d", {SessionID});
  // Session S lives at index S - MIN_SESSION_ID. With a lowest id of -2, session 3 needs 6 entries
  // and sits at index 5.
  const auto needed = static_cast<size_t>(SessionID - MIN_SESSION_ID + 1);
  while (FSessionInfo.size() < needed) FSessionInfo.push_back(std::make_unique<TORVDTPCSessionInfo>());
  return *FSessionInfo[static_cast<size_t>(SessionID - MIN_SESSION_ID)];
}

void TORVDiskTablePagesCacheManager::TableIsSLocked(int32_t SessionID, int32_t TableID) {
  GetSessionInfo(SessionID).GetTableInfo(TableID).TableIsSLocked();
}

void TORVDiskTablePagesCacheManager::TableIsSUnlocked(int32_t SessionID, int32_t TableID) {
  GetSessionInfo(SessionID).GetTableInfo(TableID).TableIsSUnlocked();
}

void TORVDiskTablePagesCacheManager::TableIsRWLocked(int32_t SessionID, int32_t TableID) {
  GetSessionInfo(SessionID).GetTableInfo(TableID).TableIsRWLocked();
}

void TORVDiskTablePagesCacheManager::TableIsRWUnlocked(int32_t SessionID, int32_t TableID) {
  GetSessionInfo(SessionID).GetTableInfo(TableID).TableIsRWUnlocked();
}

bool TORVDiskTablePagesCacheManager::GetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID) {
  return GetSessionInfo(SessionID).GetTableInfo(TableID).IsMostUpdatedLoaded;
}

void TORVDiskTablePagesCacheManager::SetIsMostUpdatedLoaded(int32_t SessionID, int32_t TableID, int32_t TableState) {
  TORVDTPCTableInfo& info = GetSessionInfo(SessionID).GetTableInfo(TableID);
  // The first load in a lock period wins. Its state stays until Clear runs.
  if (info.IsMostUpdatedLoaded) return;
  info.IsMostUpdatedLoaded = true;
  info.TableState = TableState;
}

void TORVDiskTablePagesCacheManager::BeginWorkWithTable(int32_t SessionID, int32_t TableID) {
  GetSessionInfo(SessionID).BeginWorkWithTable(TableID);
}

void TORVDiskTablePagesCacheManager::EndWorkWithTable(int32_t SessionID, int32_t TableID) {
  GetSessionInfo(SessionID).EndWorkWithTable(TableID);
}

bool TORVDiskTablePagesCacheManager::GetWorkTableState(int32_t SessionID, int32_t& WorkTableState,
                                                       int32_t& WorkTableID) {
  if (!GetSessionInfo(SessionID).GetWorkTableState(WorkTableState, &WorkTableID)) return false;
  // An operation that could not be noted may be running inside the work.
  if (FUnnotedTables > 0) return false;
  // Without reports of running operations (the tables always report theirs) the work list
  // alone answers.
  return FTablesInUse.empty() || FTablesInUse.back().TableID == WorkTableID;
}

void TORVDiskTablePagesCacheManager::EnterTable(const void* Owner, int32_t TableID) noexcept {
  try {
    // push_back may throw on allocation. Because the method is noexcept, the failure is counted
    // instead.
    FTablesInUse.push_back({Owner, TableID});
  } catch (...) {
    ++FUnnotedTables;
  }
}

void TORVDiskTablePagesCacheManager::LeaveTable(const void* Owner) noexcept {
  // The search starts from the innermost entry, so an operation that ends out of order removes its
  // own latest entry. std::next(it).base() is the forward iterator to that same element.
  for (auto it = FTablesInUse.rbegin(); it != FTablesInUse.rend(); ++it) {
    if (it->Owner != Owner) continue;
    FTablesInUse.erase(std::next(it).base());
    return;
  }
  // Not noted when it entered (or it entered before this manager was made).
  if (FUnnotedTables > 0) --FUnnotedTables;
}

bool TORVDiskTablePagesCacheManager::StructureChanged(int32_t TableID, const std::vector<uint8_t>& Metadata) {
  // On the first load the metadata is stored and false is returned. Equal metadata returns false
  // without copying. Different metadata is stored and returns true.
  const auto [it, first] = FStructures.try_emplace(TableID);
  if (!first && it->second == Metadata) return false;
  it->second = Metadata;
  return !first;
}

}  // namespace orv
