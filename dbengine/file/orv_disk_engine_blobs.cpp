/*
 * Stores and caches variable-length field values (BLOBs) on database pages, in one of two page
 * layouts chosen by compressed size. A small value shares a page with others as a header plus its
 * bytes, found by a per-page id, and a B-tree index tracks each page's allocated space; a large
 * value spans data pages listed by page number and is referenced with id 0xFFFF. Each field in a
 * record buffer holds a page reference followed by a 32-bit cache id that keys the manager's map
 * of in-memory copies. Reads fill a cache entry, edits mark it Modified, and writes store the
 * entry, put the new reference into the buffer and drop the entry. StoreModifiedBlobs,
 * DeleteReplacedBlobs, ReleaseWrittenBlobs and UndoBlobWrites split such a write into steps that
 * can be finished or undone.
 */
#include "dbengine/file/orv_disk_engine_blobs.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>

#include "dbengine/file/orv_disk_engine_free_space.h"
#include "dbengine/file/orv_disk_engine_internal_files.h"
#include "dbengine/file/orv_disk_engine_page_manager.h"
#include "dbengine/file/orv_disk_engine_records.h"
#include "dbengine/storage/orv_base_engine_fields.h"
#include "dbengine/storage/orv_compression_blob.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_local_engine_blob_stream.h"
#include "dbengine/storage/orv_memory.h"

namespace orv {

// Every accessor of the page view goes through here, so a view over a missing page or an unloaded
// buffer raises 30565 before any byte is touched.
uint8_t* TORVSmallBlobPage::Data() const {
  uint8_t* data = LPage ? LPage->GetPageData() : nullptr;
  if (!data) throw EORVException(30565, "Page has no buffer");
  return data;
}

namespace {

// Layout of a large BLOB's first page: the 22-byte header at 0, the page-list link at 22 and data
// from 32. A small-BLOB page starts with a 2-byte entry count, then header-plus-data entries
// packed back to back.
constexpr int32_t kHeaderSize = TORVDiskBLOBHeader::StoredSize;  // 22
constexpr int32_t kLinkOffset = kHeaderSize;                      // 22
constexpr int32_t kLargeDataOffset = kLinkOffset + TORVPageListLink::StoredSize;  // 32
// Item id of a large-BLOB reference, also the reason GetNewBlobID never hands out 0xFFFF.
constexpr uint16_t kLargeBlobID = 0xFFFF;
constexpr uint16_t kAmbiguousBlobID = 255;
// The cache id lies in the record buffer right after the stored reference of the field.
constexpr int32_t kCacheIdOffset = TORVPageItemID::StoredSize;

// Cache ids of every manager of the process come from one counter, so that no id is given out
// twice while the process lives (a stale copy of a record buffer then never finds another
// value's entry).
std::atomic<uint32_t> g_next_cache_id{1};

// Zero is skipped even after the counter wraps, because a cache id of 0 in a record buffer means
// "no cache entry".
uint32_t NewCacheId() {
  uint32_t id = g_next_cache_id.fetch_add(1);
  while (id == 0) id = g_next_cache_id.fetch_add(1);
  return id;
}

// PageNo 0 marks a value never stored and -1 a value whose stored copy was deleted
// (kDeletedReference); neither names a page.
bool IsStoredReference(const TORVPageItemID& Reference) { return Reference.PageNo != 0 && Reference.PageNo != -1; }

// Written into a record buffer after its stored value is deleted and nothing replaces it, so that
// no later call deletes that value again.
const TORVPageItemID kDeletedReference{-1, kLargeBlobID};

}  // namespace

// The entry owns BlobData, which comes from the engine's memory manager, not from new.
TORVDiskBLOBCache::~TORVDiskBLOBCache() {
  if (BlobData) MemoryManager().FreeMem(BlobData);
}

// ==== Small-BLOB page ===========================================================================

uint16_t TORVSmallBlobPage::GetBlobCount() const { return LoadLE16(Data()); }

void TORVSmallBlobPage::SetBlobCount(uint16_t Value) { StoreLE16(Data(), Value); }

// Walks Index entries from offset 2, checking that each header and its declared data stay inside
// the page, and returns where entry Index begins. Example: entries of 100 and 50 data bytes give
// offset 2 + 122 + 72 = 196 for index 2, which is also where a new entry would go. A corrupt size
// raises 30562 instead of running past the page.
int32_t TORVSmallBlobPage::BlobHeaderOffset(int32_t Index) const {
  const uint8_t* data = Data();
  const int64_t size = LPage->GetPageDataSize();
  int64_t offset = 2;
  for (int32_t i = 0; i < Index; ++i) {
    if (offset + kHeaderSize > size) throw EORVException(30562, "Invalid blob page. PageNo=%d", {LPage->FPageNo});
    const int64_t stored = TORVDiskBLOBHeader::ReadFrom(data + offset).CompressedSize;
    if (stored < 0 || stored > size - offset - kHeaderSize)
      throw EORVException(30562, "Invalid blob page. PageNo=%d", {LPage->FPageNo});
    offset += kHeaderSize + stored;
  }
  if (offset > size) throw EORVException(30562, "Invalid blob page. PageNo=%d", {LPage->FPageNo});
  return static_cast<int32_t>(offset);
}

// Lets readers test a page without exceptions: true only when all GetBlobCount entries lie inside
// the page.
bool TORVSmallBlobPage::EntriesFit() const {
  try {
    BlobHeaderOffset(GetBlobCount());
    return true;
  } catch (const EORVException&) {
    return false;
  }
}

// Returns -1 both for an absent id and for a page whose entries do not fit, so readers treat a
// damaged page as "not found" rather than failing.
int32_t TORVSmallBlobPage::FindBlob(uint16_t BlobID) const {
  if (!EntriesFit()) return -1;
  const int32_t count = GetBlobCount();
  int32_t offset = 2;
  for (int32_t i = 0; i < count; ++i) {
    const TORVDiskBLOBHeader header = TORVDiskBLOBHeader::ReadFrom(Data() + offset);
    if (header.BlobID == BlobID) return i;
    offset += kHeaderSize + static_cast<int32_t>(header.CompressedSize);
  }
  return -1;
}

// Starts at the entry count and steps forward until it hits an id not used on the page, skipping
// 255 and wrapping from 65534 to 0. Example: ids {0,1,2} give 3; a count of 255 starts at 256. If
// every id is taken, or the count itself is 65535, it raises 20172.
uint16_t TORVSmallBlobPage::GetNewBlobID() const {
  const int32_t count = GetBlobCount();
  std::vector<uint16_t> taken;
  taken.reserve(static_cast<size_t>(count));
  int32_t offset = 2;
  for (int32_t i = 0; i < count; ++i) {
    const TORVDiskBLOBHeader header = TORVDiskBLOBHeader::ReadFrom(Data() + offset);
    taken.push_back(header.BlobID);
    offset += kHeaderSize + static_cast<int32_t>(header.CompressedSize);
  }
  // 255 is never given out: a reference of 255 could otherwise be taken for a large BLOB.
  const auto next = [](uint32_t c) -> uint32_t {
    c = c >= 65534 ? 0 : c + 1;
    return c == kAmbiguousBlobID ? c + 1 : c;
  };
  uint32_t candidate = static_cast<uint32_t>(count);
  if (candidate == kAmbiguousBlobID) candidate = next(candidate);
  for (int32_t tries = 0; tries <= 65535; ++tries) {
    if (candidate == kLargeBlobID) break;
    if (std::find(taken.begin(), taken.end(), static_cast<uint16_t>(candidate)) == taken.end())
      return static_cast<uint16_t>(candidate);
    candidate = next(candidate);
  }
  throw EORVException(20172, "Invalid blob field ID");
}

// Appends the entry at the current end of the entries without checking free space;
// InternalWriteSmallBlob checks that offset plus 22 plus the data size fits before calling.
void TORVSmallBlobPage::AddBlob(const TORVDiskBLOBCache& BlobCache, TORVPageItemID& PageItemID) {
  const uint16_t count = GetBlobCount();
  const int32_t offset = BlobHeaderOffset(count);
  TORVDiskBLOBHeader header;
  header.BlobID = GetNewBlobID();
  header.NumBlocks = BlobCache.NumBlocks;
  header.CompressedSize = BlobCache.CompressedSize;
  header.UncompressedSize = BlobCache.UncompressedSize;
  uint8_t* at = Data() + offset;
  header.WriteTo(at);
  if (BlobCache.CompressedSize > 0)
    std::memcpy(at + kHeaderSize, BlobCache.BlobData, static_cast<size_t>(BlobCache.CompressedSize));
  SetBlobCount(static_cast<uint16_t>(count + 1));
  LPage->FIsDirty = true;
  PageItemID = {LPage->FPageNo, header.BlobID};
}

// Closes the gap by shifting every byte after the entry down to the page's data end, so later
// entries stay contiguous. BlobSize returns header plus data bytes, the amount the page index must
// release.
void TORVSmallBlobPage::DeleteBlob(const TORVPageItemID& PageItemID, int32_t& BlobSize) {
  const int32_t index = FindBlob(PageItemID.PageItemNo);
  if (index < 0) throw EORVException(20171, "Cannot find blob field");
  uint8_t* data = Data();
  const int32_t offset = BlobHeaderOffset(index);
  BlobSize = kHeaderSize + static_cast<int32_t>(TORVDiskBLOBHeader::ReadFrom(data + offset).CompressedSize);
  std::memmove(data + offset, data + offset + BlobSize,
               static_cast<size_t>(LPage->GetPageDataSize() - offset - BlobSize));
  SetBlobCount(static_cast<uint16_t>(GetBlobCount() - 1));
  LPage->FIsDirty = true;
}

// Any data already in the cache entry is freed before the copy; a zero-size value leaves BlobData
// null. Returns false, changing nothing, when the id is absent.
bool TORVSmallBlobPage::ReadBlob(TORVDiskBLOBCache& BlobCache, const TORVPageItemID& PageItemID) const {
  const int32_t index = FindBlob(PageItemID.PageItemNo);
  if (index < 0) return false;
  const TORVDiskBLOBHeader header = TORVDiskBLOBHeader::ReadFrom(BlobHeader(index));
  BlobCache.NumBlocks = header.NumBlocks;
  BlobCache.UncompressedSize = header.UncompressedSize;
  BlobCache.Modified = false;
  if (BlobCache.BlobData) MemoryManager().FreeAndNillMem(reinterpret_cast<void*&>(BlobCache.BlobData));
  BlobCache.CompressedSize = header.CompressedSize;
  if (header.CompressedSize > 0) {
    BlobCache.BlobData = static_cast<uint8_t*>(MemoryManager().GetMem(header.CompressedSize));
    std::memcpy(BlobCache.BlobData, BlobData(index), static_cast<size_t>(header.CompressedSize));
  }
  return true;
}

// ==== BLOB manager ==============================================================================

TORVDiskBlobManager::TORVDiskBlobManager(TORVDiskPageManager* PageManager, TORVBaseFieldManager* FieldManager,
                                         TORVDiskRecordManager* RecordManager)
    : LPageManager(PageManager),
      LFieldManager(FieldManager),
      LRecordManager(RecordManager),
      FBlobPageIndex(std::make_unique<TORVBTreeBlobPageIndex>(PageManager)) {}

TORVDiskBlobManager::~TORVDiskBlobManager() = default;

// All caches are freed first, so the manager is left empty even when the leftover entries then
// raise 20150.
void TORVDiskBlobManager::Close() {
  const bool left = !FBlobCacheList.empty();
  FreeAllBlobCaches();
  if (left) throw EORVException(20150, "Blob cache not released");
}

void TORVDiskBlobManager::FreeAllBlobCaches() { FBlobCacheList.clear(); }

void TORVDiskBlobManager::CreateBlobPageIndex() { FBlobPageIndex->CreateIndex(SYSTEM_SESSION_ID); }

// The only metadata is the root page number of the page index, read and written as one int32 with
// its own error code each way.
void TORVDiskBlobManager::LoadMetadata(platform::TStream& Stream) {
  FBlobPageIndex->OpenIndex(LoadInt32FromStream(Stream, 30563));
}

void TORVDiskBlobManager::SaveMetadata(platform::TStream& Stream) const {
  SaveInt32ToStream(FBlobPageIndex->RootPageNo(), Stream, 30564);
}

bool TORVDiskBlobManager::BlobFieldsPresent() const {
  const TORVFieldDefs& defs = LFieldManager->FFieldDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (IsBLOBFieldType(defs.GetDef(i)->BaseFieldType)) return true;
  return false;
}

// Visits every record with grmNext from the first position and deletes the stored values of its
// BLOB fields before emptying the page index. The buffer is at least as large as either record
// buffer format, and at least 1 byte.
void TORVDiskBlobManager::Empty(int32_t SessionID) {
  if (!BlobFieldsPresent()) return;
  const int64_t size = std::max<int64_t>(
      {LRecordManager->FRecordBufferSize, LFieldManager->FFieldDefs.GetMemoryRecordBufferSize(), 1});
  struct Buffer {
    void* p;
    ~Buffer() { MemoryManager().FreeMem(p); }
  } buffer{MemoryManager().AllocMem(size)};
  TORVNavigationInfo nav;
  nav.GetRecordMode = grmNext;
  nav.RecordBuffer = buffer.p;
  nav.FirstPosition = true;
  for (;;) {
    LRecordManager->GetRecordBuffer(SessionID, nav);
    if (nav.GetRecordResult != grrOK) break;
    DeleteBlobs(SessionID, buffer.p);
    nav.GetRecordMode = grmNext;
  }
  FBlobPageIndex->EmptyIndex(SessionID);
}

// Empty runs first so that no value's pages outlive the dropped index.
void TORVDiskBlobManager::Delete(int32_t SessionID) {
  if (!BlobFieldsPresent()) return;
  Empty(SessionID);
  FBlobPageIndex->DropIndex(SessionID);
}

// ---- Cache ---------------------------------------------------------------------------------------

uint8_t* TORVDiskBlobManager::FieldPointer(const void* RecordBuffer, int32_t FieldNo) const {
  const TORVFieldDef* def = LFieldManager->FFieldDefs.GetDef(FieldNo);
  return static_cast<uint8_t*>(const_cast<void*>(RecordBuffer)) + def->MemoryOffset;
}

// An entry is returned only when its FieldNo matches, so a cache id copied into another field, or
// left over from a freed entry, gives no entry.
void TORVDiskBlobManager::GetBlobInfo(const void* RecordBuffer, int32_t FieldNo, TORVPageItemID& PageItemID,
                                      TORVDiskBLOBCache*& BlobCache) const {
  const uint8_t* p = FieldPointer(RecordBuffer, FieldNo);
  PageItemID = TORVPageItemID::ReadFrom(p);
  BlobCache = nullptr;
  const uint32_t id = LoadLE32(p + kCacheIdOffset);
  if (id == 0) return;
  const auto it = FBlobCacheList.find(id);
  if (it != FBlobCacheList.end() && it->second->FieldNo == FieldNo) BlobCache = it->second.get();
}

void TORVDiskBlobManager::SetBlobInfo(void* RecordBuffer, int32_t FieldNo, const TORVPageItemID& PageItemID) const {
  PageItemID.WriteTo(FieldPointer(RecordBuffer, FieldNo));
}

// Overwrites the cache id in the buffer without looking at the old one; callers either found no
// entry or freed it first, or the old entry stays in the map until Close.
TORVDiskBLOBCache* TORVDiskBlobManager::CreateBlobCache(void* RecordBuffer, int32_t FieldNo) {
  const uint32_t id = NewCacheId();
  auto entry = std::make_unique<TORVDiskBLOBCache>();
  entry->FieldNo = FieldNo;
  TORVDiskBLOBCache* result = entry.get();
  FBlobCacheList.emplace(id, std::move(entry));
  StoreLE32(FieldPointer(RecordBuffer, FieldNo) + kCacheIdOffset, id);
  return result;
}

// A Modified entry survives unless ForceClear is set, so unsaved edits are not lost by a routine
// release. A stale id, one with no entry or an entry of another field, is set to 0 in the buffer.
void TORVDiskBlobManager::FreeBlobCache(void* RecordBuffer, int32_t FieldNo, bool ForceClear) {
  uint8_t* p = FieldPointer(RecordBuffer, FieldNo);
  const uint32_t id = LoadLE32(p + kCacheIdOffset);
  if (id == 0) return;
  const auto it = FBlobCacheList.find(id);
  if (it == FBlobCacheList.end() || it->second->FieldNo != FieldNo) {
    // Not an entry (any more): the buffer is told so.
    StoreLE32(p + kCacheIdOffset, 0);
    return;
  }
  if (it->second->Modified && !ForceClear) return;
  FBlobCacheList.erase(it);
  StoreLE32(p + kCacheIdOffset, 0);
}

void TORVDiskBlobManager::ClearBlobInRecordBuffer(void* RecordBuffer, int32_t FieldNo, bool ForceClear) {
  if (!RecordBuffer) return;
  FreeBlobCache(RecordBuffer, FieldNo, ForceClear);
}

// ---- Reading and writing fields ----------------------------------------------------------------------

bool TORVDiskBlobManager::ReadBlob(int32_t SessionID, void* RecordBuffer, int32_t FieldNo) {
  TORVPageItemID reference;
  TORVDiskBLOBCache* entry = nullptr;
  GetBlobInfo(RecordBuffer, FieldNo, reference, entry);
  if (entry) return true;
  if (!IsStoredReference(reference)) return false;
  entry = CreateBlobCache(RecordBuffer, FieldNo);
  bool found = false;
  try {
    found = InternalReadBlob(SessionID, *entry, reference);
  } catch (...) {
    FreeBlobCache(RecordBuffer, FieldNo, true);
    throw;
  }
  if (!found) FreeBlobCache(RecordBuffer, FieldNo, true);
  return found;
}

// The old stored copy is deleted before the new one is written. A value with an uncompressed size
// of 0 stores nothing and leaves the deleted marker, or the old unstored reference, in the buffer.
// The final non-forced free drops the entry, since Modified was just cleared.
void TORVDiskBlobManager::WriteBlob(int32_t SessionID, void* RecordBuffer, int32_t FieldNo) {
  TORVPageItemID reference;
  TORVDiskBLOBCache* entry = nullptr;
  GetBlobInfo(RecordBuffer, FieldNo, reference, entry);
  if (!entry || !entry->Modified) return;
  if (IsStoredReference(reference)) {
    DeleteStoredBlob(SessionID, reference);
    reference = kDeletedReference;
  }
  if (entry->UncompressedSize > 0)
    reference = IsSmallBlob(entry->CompressedSize) ? InternalWriteSmallBlob(SessionID, *entry)
                                                   : InternalWriteLargeBlob(SessionID, *entry);
  SetBlobInfo(RecordBuffer, FieldNo, reference);
  entry->Modified = false;
  FreeBlobCache(RecordBuffer, FieldNo, false);
}

// Clears Modified so that a later non-forced release discards the entry; the entry itself stays in
// the map.
void TORVDiskBlobManager::DeleteBlob(int32_t SessionID, void* RecordBuffer, int32_t FieldNo) {
  TORVPageItemID reference;
  TORVDiskBLOBCache* entry = nullptr;
  GetBlobInfo(RecordBuffer, FieldNo, reference, entry);
  if (!CheckNullFlag(FieldNo, RecordBuffer) && IsStoredReference(reference)) DeleteStoredBlob(SessionID, reference);
  if (entry) entry->Modified = false;
}

void TORVDiskBlobManager::WriteBlobs(int32_t SessionID, void* RecordBuffer) {
  const TORVFieldDefs& defs = LFieldManager->FFieldDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (IsBLOBFieldType(defs.GetDef(i)->BaseFieldType)) WriteBlob(SessionID, RecordBuffer, i);
}

void TORVDiskBlobManager::DeleteBlobs(int32_t SessionID, void* RecordBuffer) {
  const TORVFieldDefs& defs = LFieldManager->FFieldDefs;
  for (int32_t i = 0; i < defs.GetCount(); ++i)
    if (IsBLOBFieldType(defs.GetDef(i)->BaseFieldType)) DeleteBlob(SessionID, RecordBuffer, i);
}

// Writes each modified value to new pages but deletes no old copy: each TORVBlobWrite keeps the
// old reference, the new one and whether pages were written. On any failure the writes done so far
// are undone and the buffer gets its old references back before the exception goes on.
TORVBlobWrites TORVDiskBlobManager::StoreModifiedBlobs(int32_t SessionID, void* RecordBuffer) {
  TORVBlobWrites writes;
  const TORVFieldDefs& defs = LFieldManager->FFieldDefs;
  try {
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      if (!IsBLOBFieldType(defs.GetDef(i)->BaseFieldType)) continue;
      TORVPageItemID reference;
      TORVDiskBLOBCache* entry = nullptr;
      GetBlobInfo(RecordBuffer, i, reference, entry);
      if (!entry || !entry->Modified) continue;
      TORVBlobWrite w;
      w.FieldNo = i;
      w.OldReference = reference;
      // An emptied value whose old copy is stored gets the deleted marker; the old copy itself is
      // left for DeleteReplacedBlobs.
      w.NewReference = IsStoredReference(reference) ? kDeletedReference : reference;
      if (entry->UncompressedSize > 0) {
        w.NewReference = IsSmallBlob(entry->CompressedSize) ? InternalWriteSmallBlob(SessionID, *entry)
                                                            : InternalWriteLargeBlob(SessionID, *entry);
        w.Stored = true;
      }
      writes.push_back(w);
      SetBlobInfo(RecordBuffer, i, w.NewReference);
    }
  } catch (...) {
    UndoBlobWrites(SessionID, RecordBuffer, writes, true);
    throw;
  }
  return writes;
}

// Deletes old copies only where the reference actually changed, so a write that stored nothing new
// and kept the same reference loses nothing.
void TORVDiskBlobManager::DeleteReplacedBlobs(int32_t SessionID, const TORVBlobWrites& Writes) {
  for (const TORVBlobWrite& w : Writes)
    if (IsStoredReference(w.OldReference) && !(w.OldReference == w.NewReference))
      DeleteStoredBlob(SessionID, w.OldReference);
}

// Clears Modified and drops each written field's entry, keeping the references now in the buffer.
void TORVDiskBlobManager::ReleaseWrittenBlobs(void* RecordBuffer, const TORVBlobWrites& Writes) {
  for (const TORVBlobWrite& w : Writes) {
    TORVPageItemID reference;
    TORVDiskBLOBCache* entry = nullptr;
    GetBlobInfo(RecordBuffer, w.FieldNo, reference, entry);
    if (entry) entry->Modified = false;
    FreeBlobCache(RecordBuffer, w.FieldNo, false);
  }
}

// Undoes in reverse order of writing and puts OldReference back in each field. Cache entries keep
// Modified, so the same edits can be written again.
void TORVDiskBlobManager::UndoBlobWrites(int32_t SessionID, void* RecordBuffer, const TORVBlobWrites& Writes,
                                         bool DeleteStored) {
  for (auto it = Writes.rbegin(); it != Writes.rend(); ++it) {
    if (DeleteStored && it->Stored) {
      try {
        DeleteStoredBlob(SessionID, it->NewReference);
      } catch (...) {
        // Left among the session's uncommitted changes, which the caller drops when it can.
      }
    }
    SetBlobInfo(RecordBuffer, it->FieldNo, it->OldReference);
  }
}

// ---- Streams and direct copies ---------------------------------------------------------------------

void TORVDiskBlobManager::CopyBlobFromRecordBufferToStream(int32_t SessionID, void* RecordBuffer, int32_t FieldNo,
                                                           TORVBLOBDescriptor& BLOBDescriptor,
                                                           platform::TStream& Stream) {
  // A null field gives an empty descriptor and writes nothing to the stream.
  if (CheckNullFlag(FieldNo, RecordBuffer)) {
    BLOBDescriptor.NumBlocks = 0;
    BLOBDescriptor.UncompressedSize = 0;
    return;
  }
  if (!ReadBlob(SessionID, RecordBuffer, FieldNo)) throw EORVException(20162, "Cannot read BLOB field value");
  TORVPageItemID reference;
  TORVDiskBLOBCache* entry = nullptr;
  GetBlobInfo(RecordBuffer, FieldNo, reference, entry);
  if (!entry) throw EORVException(20161, "Pointer is nil");
  int64_t done = 0;
  while (done < entry->CompressedSize) {
    // SaveDataToStream takes an int32 count, so the data goes out in pieces of at most 1 GiB; a 3
    // GiB value takes three calls.
    const auto chunk = static_cast<int32_t>(std::min<int64_t>(entry->CompressedSize - done, 1 << 30));
    SaveDataToStream(entry->BlobData + done, chunk, Stream, 20161);
    done += chunk;
  }
  BLOBDescriptor.NumBlocks = entry->NumBlocks;
  BLOBDescriptor.UncompressedSize = entry->UncompressedSize;
}

// Only a TORVLocalBLOBStream can be taken, because its compressed temporary stream is the source.
// Any cached edit of the field is thrown away, forced, before the new entry is made.
void TORVDiskBlobManager::CopyBlobFromStreamToRecordBuffer(void* RecordBuffer, int32_t FieldNo, TORVStream& Stream) {
  if (!Stream.Modified()) return;
  auto* local = dynamic_cast<TORVLocalBLOBStream*>(&Stream);
  if (!local) throw EORVException(20161, "Pointer is nil");
  FreeBlobCache(RecordBuffer, FieldNo, true);
  TORVDiskBLOBCache* entry = CreateBlobCache(RecordBuffer, FieldNo);
  TORVCompressedBLOBStream& compressed = local->TemporaryStream();
  entry->NumBlocks = static_cast<int32_t>(compressed.BLOBDescriptor().NumBlocks);
  entry->UncompressedSize = compressed.BLOBDescriptor().UncompressedSize;
  entry->Modified = true;
  platform::TStream& data = *compressed.CompressedStream();
  const int64_t size = data.GetSize();
  if (size > 0) {
    entry->BlobData = static_cast<uint8_t*>(MemoryManager().GetMem(size));
    entry->CompressedSize = size;
    data.Seek(0, platform::soBeginning);
    int64_t done = 0;
    while (done < size) {
      const auto chunk = static_cast<int32_t>(std::min<int64_t>(size - done, 1 << 30));
      LoadDataFromStream(entry->BlobData + done, chunk, data, 20161);
      done += chunk;
    }
  }
  // The field becomes null when the stream is empty, otherwise not null.
  SetNullFlag(Stream.GetSize() == 0, FieldNo, RecordBuffer);
}

// pBlobData points into the cache entry, so it is valid only until that entry is freed or
// replaced.
void TORVDiskBlobManager::GetDirectBlobInfoFromRecordBuffer(int32_t SessionID, void* RecordBuffer, int32_t FieldNo,
                                                            TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                                            void*& pBlobData) {
  BLOBDescriptor = TORVPartialTemporaryBLOBDescriptor{};
  pBlobData = nullptr;
  if (CheckNullFlag(FieldNo, RecordBuffer)) return;
  if (!ReadBlob(SessionID, RecordBuffer, FieldNo)) throw EORVException(20291, "Cannot read BLOB field value");
  TORVPageItemID reference;
  TORVDiskBLOBCache* entry = nullptr;
  GetBlobInfo(RecordBuffer, FieldNo, reference, entry);
  if (!entry) throw EORVException(20291, "Cannot read BLOB field value");
  BLOBDescriptor.NumBlocks = entry->NumBlocks;
  BLOBDescriptor.UncompressedSize = entry->UncompressedSize;
  BLOBDescriptor.CompressedSize = entry->CompressedSize;
  pBlobData = entry->BlobData;
}

// Copies the caller's bytes into a new Modified entry; a positive size with no data pointer raises
// 20291.
void TORVDiskBlobManager::SetDirectBlobInfoFromRecordBuffer(void* RecordBuffer, int32_t FieldNo,
                                                            const TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor,
                                                            const void* pBlobData) {
  FreeBlobCache(RecordBuffer, FieldNo, true);
  TORVDiskBLOBCache* entry = CreateBlobCache(RecordBuffer, FieldNo);
  entry->NumBlocks = BLOBDescriptor.NumBlocks;
  entry->UncompressedSize = BLOBDescriptor.UncompressedSize;
  entry->Modified = true;
  if (BLOBDescriptor.CompressedSize > 0) {
    if (!pBlobData) throw EORVException(20291, "Cannot read BLOB field value");
    entry->BlobData = static_cast<uint8_t*>(MemoryManager().GetMem(BLOBDescriptor.CompressedSize));
    entry->CompressedSize = BLOBDescriptor.CompressedSize;
    std::memcpy(entry->BlobData, pBlobData, static_cast<size_t>(BLOBDescriptor.CompressedSize));
  }
  SetNullFlag(BLOBDescriptor.CompressedSize == 0, FieldNo, RecordBuffer);
}

// ---- Pages -----------------------------------------------------------------------------------------------

bool TORVDiskBlobManager::IsSmallBlob(int64_t CompressedSize) const {
  // 24 is the page's 2-byte count plus the 22-byte header. With a page data size of 4096, up to
  // 4071 compressed bytes are stored small and 4072 are stored large.
  return CompressedSize + 24 < LPageManager->PageDataSize();
}

// Rejects page 0, negative numbers and the free-space manager's own pages before any page is
// fetched. The page count is asked for only when the header's total is too low.
bool TORVDiskBlobManager::PageInFile(int32_t PageNo) {
  const TORVDatabaseFreeSpaceManager* fsm = LPageManager->FreeSpaceManager();
  if (PageNo <= 0 || (fsm && fsm->IsPagePfsOrEam(PageNo))) return false;
  // Another process may have grown the file since this one last looked.
  if (PageNo < LPageManager->GetDbHeader()->TotalPageCount) return true;
  return PageNo < LPageManager->GetPageCount();
}

// With a null BlobCache this only tests whether the reference names an existing small entry.
bool TORVDiskBlobManager::FindSmallBlob(int32_t SessionID, const TORVPageItemID& Reference,
                                        TORVDiskBLOBCache* BlobCache) {
  TORVHeldPage page(*LPageManager, LPageManager->GetPage(SessionID, Reference.PageNo, ptAnyPage, true));
  if (page->GetHeaderPageType() != ptTableBlob) return false;
  TORVSmallBlobPage view(page.Get());
  if (view.FindBlob(Reference.PageItemNo) < 0) return false;
  return !BlobCache || view.ReadBlob(*BlobCache, Reference);
}

// Follows and checks a large BLOB's page list without trusting it: the size must be too big for a
// small BLOB, the list length must match the size, pages must lie in the file, and no page may
// repeat. Any failed check returns false rather than throwing.
bool TORVDiskBlobManager::ReadLargeBlobPages(int32_t SessionID, int32_t FirstPageNo, bool CheckPageTypes,
                                             std::vector<int32_t>& DataPages, std::vector<int32_t>& ListPages,
                                             TORVDiskBLOBHeader* Header) {
  DataPages.clear();
  ListPages.clear();
  const int32_t d = LPageManager->PageDataSize();
  if (!PageInFile(FirstPageNo)) return false;
  TORVDiskBLOBHeader header;
  TORVPageListLink link;
  {
    TORVHeldPage first(*LPageManager, LPageManager->GetPage(SessionID, FirstPageNo, ptAnyPage, true));
    if (first->GetHeaderPageType() != ptTableBlob) return false;
    header = TORVDiskBLOBHeader::ReadFrom(first.Data());
    link = TORVPageListLink::ReadFrom(first.Data() + kLinkOffset);
  }
  // As many data pages as the size needs, and a list where it can lie.
  if (header.CompressedSize < 0 || header.CompressedSize + 24 < d) return false;
  // Data pages the size needs: the first page holds d - 32 bytes, every later one d. Example with
  // d = 4096 and 10000 bytes: rest 5936, pages 1 + 2 = 3.
  const int64_t rest = header.CompressedSize - (d - kLargeDataOffset);
  const int64_t pages = rest <= 0 ? 1 : 1 + (rest + d - 1) / d;
  if (link.ItemCount != pages || link.StartOffset > d || !PageInFile(link.StartPageNo)) return false;
  std::set<int32_t> seen;
  int32_t page_no = link.StartPageNo;
  int32_t offset = link.StartOffset;
  int32_t left = link.ItemCount;
  while (left > 0) {
    // The seen set stops a NextPageNo chain that loops back on itself.
    if (!PageInFile(page_no) || !seen.insert(page_no).second) return false;
    TORVHeldPage page(*LPageManager, LPageManager->GetPage(SessionID, page_no, ptAnyPage, true));
    if (page->GetHeaderPageType() != ptTableBlob) return false;
    ListPages.push_back(page_no);
    // A list page holds (d - offset) / 4 page numbers from its offset; the first may start
    // mid-page, every later one at 0. Example: offset 1000 on a 4096-byte page leaves room for 774
    // numbers.
    const int32_t here = std::min(left, (d - offset) / 4);
    for (int32_t i = 0; i < here; ++i)
      DataPages.push_back(static_cast<int32_t>(LoadLE32(page.Data() + offset + 4 * i)));
    left -= here;
    page_no = page.NextPageNo();
    offset = 0;
  }
  // The first data page must be the page the reference names, and each data page may appear only
  // once.
  if (DataPages.empty() || DataPages.front() != FirstPageNo) return false;
  std::set<int32_t> data(DataPages.begin(), DataPages.end());
  if (data.size() != DataPages.size()) return false;
  for (int32_t p : DataPages)
    if (!PageInFile(p)) return false;
  // A list page is never a data page, except the last data page holding the list's start.
  for (size_t i = 0; i < ListPages.size(); ++i)
    if (data.count(ListPages[i]) && !(i == 0 && ListPages[i] == DataPages.back())) return false;
  // Checking every data page's type costs a page read each; callers ask for it only for id 255,
  // where the reference could also name a small entry.
  if (CheckPageTypes) {
    for (int32_t p : DataPages) {
      TORVHeldPage page(*LPageManager, LPageManager->GetPage(SessionID, p, ptAnyPage, true));
      if (page->GetHeaderPageType() != ptTableBlob) return false;
    }
  }
  if (Header) *Header = header;
  return true;
}

// Id 0xFFFF is read only as a large BLOB; any other id is tried as a small entry first, and only
// 255 falls through to the large layout. On success the entry's data and sizes are replaced and
// Modified is cleared.
bool TORVDiskBlobManager::InternalReadBlob(int32_t SessionID, TORVDiskBLOBCache& BlobCache,
                                           const TORVPageItemID& Reference) {
  if (!IsStoredReference(Reference)) return false;
  if (Reference.PageItemNo != kLargeBlobID) {
    if (FindSmallBlob(SessionID, Reference, &BlobCache)) return true;
    // Only 255 may also name a large BLOB (files of older writers gave small BLOBs that id).
    if (Reference.PageItemNo != kAmbiguousBlobID) return false;
  }
  std::vector<int32_t> data_pages, list_pages;
  TORVDiskBLOBHeader header;
  if (!ReadLargeBlobPages(SessionID, Reference.PageNo, Reference.PageItemNo == kAmbiguousBlobID, data_pages,
                          list_pages, &header))
    return false;
  const int32_t d = LPageManager->PageDataSize();
  // At least 1 byte is allocated so that the buffer pointer is never null even for a size of 0.
  auto* data = static_cast<uint8_t*>(MemoryManager().GetMem(std::max<int64_t>(header.CompressedSize, 1)));
  try {
    int64_t done = 0;
    for (size_t i = 0; i < data_pages.size() && done < header.CompressedSize; ++i) {
      TORVHeldPage page(*LPageManager, LPageManager->GetPage(SessionID, data_pages[i], ptTableBlob, true));
      // The first data page also carries the header and the list link, so its data starts at 32;
      // later pages are filled from 0.
      const int32_t offset = i == 0 ? kLargeDataOffset : 0;
      const int64_t n = std::min<int64_t>(header.CompressedSize - done, d - offset);
      std::memcpy(data + done, page.Data() + offset, static_cast<size_t>(n));
      done += n;
    }
  } catch (...) {
    MemoryManager().FreeMem(data);
    throw;
  }
  if (BlobCache.BlobData) MemoryManager().FreeMem(BlobCache.BlobData);
  BlobCache.BlobData = data;
  BlobCache.CompressedSize = header.CompressedSize;
  BlobCache.NumBlocks = header.NumBlocks;
  BlobCache.UncompressedSize = header.UncompressedSize;
  BlobCache.Modified = false;
  return true;
}

// Takes a page the index reports as having room, or adds a new page. If anything fails after that,
// the added entry and a newly added page are removed again before the exception goes on, and
// failures during that cleanup are ignored.
TORVPageItemID TORVDiskBlobManager::InternalWriteSmallBlob(int32_t SessionID, const TORVDiskBLOBCache& BlobCache) {
  const int32_t d = LPageManager->PageDataSize();
  const auto blob_size = static_cast<int32_t>(BlobCache.CompressedSize + kHeaderSize);
  int32_t page_no = -1;
  TORVPage* page = nullptr;
  bool new_page = false;
  if (FBlobPageIndex->FindPageForNewBlob(SessionID, blob_size, page_no)) {
    page = LPageManager->GetPage(SessionID, page_no, ptTableBlob, true);
  } else {
    page = LPageManager->AddPage(SessionID, ptTableBlob);
    page_no = page->FPageNo;
    new_page = true;
  }
  TORVPageItemID reference;
  bool added = false;
  try {
    {
      TORVHeldPage held(*LPageManager, page);
      TORVSmallBlobPage view(page);
      // Space is measured from the page itself, so a page whose real contents disagree with the
      // index raises 20290 with both figures rather than writing past the page.
      const int32_t free_offset = view.BlobHeaderOffset(view.GetBlobCount());
      if (free_offset + blob_size > d)
        throw EORVException(20290,
                            "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, "
                            "PageDataSize=%d, SizeInBlobPageIndex=%d",
                            {static_cast<int32_t>(view.GetBlobCount()), free_offset, blob_size, d,
                             FBlobPageIndex->GetBlobPageAllocatedSpace(SessionID, page_no)});
      view.AddBlob(BlobCache, reference);
      added = true;
    }
    // The index is updated after the page is changed and released; if it fails, the catch block
    // removes the entry from the page again.
    FBlobPageIndex->AddBlob(SessionID, blob_size, page_no);
  } catch (...) {
    try {
      if (added) {
        TORVHeldPage held(*LPageManager, LPageManager->GetPage(SessionID, page_no, ptTableBlob, true));
        int32_t size = 0;
        TORVSmallBlobPage(held.Get()).DeleteBlob(reference, size);
      }
      if (new_page) LPageManager->RemovePage(SessionID, page_no);
    } catch (...) {
    }
    throw;
  }
  return reference;
}

// Writes header, data and page list on new pages only, so an old copy stays intact. Every page
// added is recorded in allocated, and all of them are removed if any step throws.
TORVPageItemID TORVDiskBlobManager::InternalWriteLargeBlob(int32_t SessionID, const TORVDiskBLOBCache& BlobCache) {
  const int32_t d = LPageManager->PageDataSize();
  std::vector<int32_t> allocated;
  const auto new_page = [&]() {
    TORVPage* page = LPageManager->AddPage(SessionID, ptTableBlob);
    allocated.push_back(page->FPageNo);
    return page;
  };
  try {
    std::vector<int32_t> data_pages;
    int64_t done = 0;
    int32_t offset = kLargeDataOffset;
    // BlobID 0 in the header: large BLOBs are named by the 0xFFFF reference id, not by this field.
    const int32_t first_no = [&] {
      TORVHeldPage first(*LPageManager, new_page());
      TORVDiskBLOBHeader header;
      header.BlobID = 0;
      header.NumBlocks = BlobCache.NumBlocks;
      header.CompressedSize = BlobCache.CompressedSize;
      header.UncompressedSize = BlobCache.UncompressedSize;
      header.WriteTo(first.Data());
      return first->FPageNo;
    }();
    int32_t page_no = first_no;
    for (;;) {
      // Only the first pass reuses the first page; every later pass adds a page.
      TORVHeldPage page(*LPageManager, page_no == first_no && data_pages.empty()
                                           ? LPageManager->GetPage(SessionID, first_no, ptTableBlob, true)
                                           : new_page());
      page_no = page->FPageNo;
      data_pages.push_back(page_no);
      // The first page takes d - 32 bytes and each later one up to d. Example with d = 4096 and
      // 10000 bytes: 4064, 4096, then 1840, leaving offset 1840 on the third page.
      const int64_t n = std::min<int64_t>(BlobCache.CompressedSize - done, d - offset);
      if (n > 0) std::memcpy(page.Data() + offset, BlobCache.BlobData + done, static_cast<size_t>(n));
      page.MarkDirty();
      done += n;
      offset += static_cast<int32_t>(n);
      if (done >= BlobCache.CompressedSize) break;
      offset = 0;
    }
    // The list: behind the last byte, or on a page of its own when the last page is full.
    TORVPageListLink link;
    link.ItemCount = static_cast<int32_t>(data_pages.size());
    int32_t list_page = page_no;
    // When the data ends exactly at the end of a page, the list starts on a fresh page at offset
    // 0; otherwise it follows the last data byte on that page.
    if (offset >= d) {
      TORVHeldPage fresh(*LPageManager, new_page());
      list_page = fresh->FPageNo;
      offset = 0;
    }
    link.StartPageNo = list_page;
    link.StartOffset = static_cast<uint16_t>(offset);
    size_t next_entry = 0;
    for (;;) {
      TORVHeldPage page(*LPageManager, LPageManager->GetPage(SessionID, list_page, ptTableBlob, true));
      // Fills the current list page with as many 4-byte page numbers as fit, then chains a new
      // page through NextPageNo, the same layout ReadLargeBlobPages walks.
      const int32_t here = std::min<int32_t>(static_cast<int32_t>(data_pages.size() - next_entry), (d - offset) / 4);
      for (int32_t i = 0; i < here; ++i)
        StoreLE32(page.Data() + offset + 4 * i, static_cast<uint32_t>(data_pages[next_entry + static_cast<size_t>(i)]));
      next_entry += static_cast<size_t>(here);
      page.MarkDirty();
      if (next_entry >= data_pages.size()) break;
      TORVHeldPage more(*LPageManager, new_page());
      page.SetNextPageNo(more->FPageNo);
      list_page = more->FPageNo;
      offset = 0;
    }
    // The link is written last, after the list it points to is complete.
    TORVHeldPage first(*LPageManager, LPageManager->GetPage(SessionID, first_no, ptTableBlob, true));
    link.WriteTo(first.Data() + kLinkOffset);
    first.MarkDirty();
    return {first_no, kLargeBlobID};
  } catch (...) {
    // Nothing of a BLOB that was not stored whole stays behind for a later commit.
    for (int32_t p : allocated) {
      // Removal failures are ignored so that the original exception, not a cleanup error, reaches
      // the caller.
      try {
        LPageManager->RemovePage(SessionID, p);
      } catch (...) {
      }
    }
    throw;
  }
}

// Tries the small layout for every id except 0xFFFF, then the large layout for 0xFFFF and 255; a
// reference found by neither raises 20171. Unstored references are ignored.
void TORVDiskBlobManager::DeleteStoredBlob(int32_t SessionID, const TORVPageItemID& Reference) {
  if (!IsStoredReference(Reference)) return;
  if (Reference.PageItemNo != kLargeBlobID && FindSmallBlob(SessionID, Reference, nullptr)) {
    int32_t size = 0;
    bool empty = false;
    {
      TORVHeldPage page(*LPageManager, LPageManager->GetPage(SessionID, Reference.PageNo, ptTableBlob, true));
      TORVSmallBlobPage view(page.Get());
      view.DeleteBlob(Reference, size);
      empty = view.GetBlobCount() == 0;
    }
    // A page left with no entries is given back to the page manager; the index is still told of
    // the freed bytes.
    if (empty) LPageManager->RemovePage(SessionID, Reference.PageNo);
    FBlobPageIndex->DeleteBlob(SessionID, size, Reference.PageNo);
    return;
  }
  std::vector<int32_t> data_pages, list_pages;
  if ((Reference.PageItemNo == kLargeBlobID || Reference.PageItemNo == kAmbiguousBlobID) &&
      ReadLargeBlobPages(SessionID, Reference.PageNo, Reference.PageItemNo == kAmbiguousBlobID, data_pages,
                         list_pages)) {
    for (int32_t p : data_pages) LPageManager->RemovePage(SessionID, p);
    // The first list page can be the last data page, which was already removed above, so it is
    // skipped here to avoid removing it twice.
    for (size_t i = 0; i < list_pages.size(); ++i)
      if (!(i == 0 && list_pages[i] == data_pages.back())) LPageManager->RemovePage(SessionID, list_pages[i]);
    return;
  }
  throw EORVException(20171, "Cannot find blob field");
}

}  // namespace orv
