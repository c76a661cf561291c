/*
 * Keeps intermediate tables in memory and spills them to temporary files. The record manager
 * appends fixed-size records into a slot cache until a limit is reached. After that it writes each
 * record to a record file through a staging page, one record behind. The page manager sends each
 * page number either to a memory page store or to a page file. The table data builds a fresh page
 * manager before CreateManagers, so the old index and record managers must be dropped first. It
 * appends BLOB values to one stream and stores each value's offset in the record.
 */
#include "dbengine/storage/orv_temp_engine.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "dbengine/storage/orv_base_engine_fields.h"
#include "dbengine/storage/orv_base_engine_indexes.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_local_engine_blob_stream.h"
#include "dbengine/storage/orv_stream_errors.h"

namespace orv {

namespace {

using Guard = TORVLockGuard<TORVTableData>;

// Size of every page the page manager places in its file; page n sits at n * kTempPageSize.
constexpr int32_t kTempPageSize = 4096;
constexpr int32_t kDescriptorSize = TORVPartialTemporaryBLOBDescriptor::StoredSize;

// A tenth of the free memory, in units of Size.
int32_t TenthOfFreeMemory(TORVMemoryManager& Memory, int64_t Size) {
  // Sizes of zero or less give 0 and avoid a division by zero. The record manager calls this in
  // its member initializers, before its body rejects such sizes. For example, 1 GiB free with Size
  // 4096 gives 107374182 / 4096 = 26214.
  if (Size <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(Memory.GetFreeMemorySize() / 10 / Size, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ==== Records =====================================================================================

TORVTemporaryRecordManager::TORVTemporaryRecordManager(int32_t RecordBufferSize, int32_t RecordsPerPage,
                                                       int32_t AllocRecordsBy, bool DisableTempFiles,
                                                       TORVMemoryManager& Memory)
    : FMemory(Memory),
      FCache(Memory, RecordBufferSize),
      FRecordsPerPage(std::max(RecordsPerPage, 1)),
      FMaxCachedRecordCount(TenthOfFreeMemory(Memory, RecordBufferSize)),
      FAllocRecordsBy(std::max(AllocRecordsBy, 1)),
      FDisableTempFiles(DisableTempFiles) {
  // Any size of zero or less lands here, negative ones included.
  if (RecordBufferSize <= 0) throw EORVException(10124, "Invalid record size = 0");
  FRecordBufferSize = RecordBufferSize;
  // The write page's size is a 32-bit number: records of some hundred megabytes each (a text
  // column or CAST of that size) go fewer to a page, at least one, instead of a size that wraps
  // and a page smaller than the records copied into it.
  if (static_cast<int64_t>(FRecordsPerPage) * RecordBufferSize > std::numeric_limits<int32_t>::max())
    FRecordsPerPage = std::numeric_limits<int32_t>::max() / RecordBufferSize;
  // For example, 10 records of 300,000,000 bytes would need 3e9 bytes, which is past the int32
  // limit. FRecordsPerPage drops to 2147483647 / 300000000 = 7. Because RecordBufferSize itself
  // fits in int32, the quotient is at least 1.
  FPageSize = FRecordsPerPage * RecordBufferSize;
  FTempPage = static_cast<uint8_t*>(FMemory.GetMem(FPageSize));
}

// Empty drops the record file and the cache before the staging page goes back to FMemory.
TORVTemporaryRecordManager::~TORVTemporaryRecordManager() {
  try {
    Empty(SYSTEM_SESSION_ID);
    FMemory.FreeAndNillMem(FTempPage);
  } catch (...) {
    // A destructor never raises.
  }
}

// The uint32 cast keeps a PageNo with its top bit set from sign-extending over PageItemNo. For
// example, PageNo 5 and PageItemNo 1 give 0x100000005.
int64_t TORVTemporaryRecordManager::RecordNoOf(const TORVPageItemID& RecordID) {
  return static_cast<int64_t>(static_cast<uint32_t>(RecordID.PageNo)) |
         (static_cast<int64_t>(RecordID.PageItemNo) << 32);
}

// Only 48 bits survive: the low 32 go to PageNo and the next 16 go to PageItemNo, so 0x100000005
// gives back PageNo 5 and PageItemNo 1.
TORVPageItemID TORVTemporaryRecordManager::RecordIDOf(int64_t RecordNo) {
  return {static_cast<int32_t>(static_cast<uint32_t>(RecordNo & 0xFFFFFFFF)),
          static_cast<uint16_t>((RecordNo >> 32) & 0xFFFF)};
}

// The cache limit set at construction stays as it is, and so does the staging page buffer, so the
// manager can be filled again.
void TORVTemporaryRecordManager::Empty(int32_t) {
  FRecordCount = 0;
  FTempPageRecordCount = 0;
  FCachedRecordCount = 0;
  FAllocatedRecordCount = 0;
  // Bitmaps and temporary indexes built over the old records must see that they are gone.
  ++FTableState;
  // Releasing the stream closes the record file, and a temporary file disappears when it is
  // closed.
  FTempPageFile.reset();
  FCache.Clear();
}

// Any exception, such as a failed reserve or a failed file write, becomes a false result, and so
// does a slot count past int32.
bool TORVTemporaryRecordManager::AddRecord(int32_t, const void* RecordBuffer, TORVPageItemID& RecordID) {
  try {
    bool to_cache = true;
    // The cache is full, so it either grows by FAllocRecordsBy or, once it has reached the limit,
    // the record goes to the file.
    if (FCachedRecordCount >= FAllocatedRecordCount) {
      if (FDisableTempFiles || FAllocatedRecordCount < FMaxCachedRecordCount) {
        int64_t count = static_cast<int64_t>(FAllocatedRecordCount) + FAllocRecordsBy;
        // The cap keeps the cache from reaching past the limit. For example, with AllocRecordsBy
        // 1000 and a limit of 2500, the cache grows to 1000, 2000 and then 2500, and record 2500
        // goes to file offset 0. With temp files disabled there is no cap.
        if (!FDisableTempFiles) count = std::min<int64_t>(count, FMaxCachedRecordCount);
        if (count > std::numeric_limits<int32_t>::max()) return false;
        // Blocks that stay where they are: the statement that reads the table finds its pages
        // where this fill wrote them.
        FCache.Reserve(count);
        FAllocatedRecordCount = static_cast<int32_t>(count);
      } else {
        // The file is only made on the first record past the cache. With a limit of 0 that is the
        // very first record.
        if (!FTempPageFile) FTempPageFile = TORVFileStream::CreateTemporaryFile();
        // This writes the record waiting from the previous call and resets the count to 0. The new
        // record is then copied to slot 0, so at most one record waits at any time.
        SaveTempPage();
        std::memcpy(FTempPage + static_cast<int64_t>(FTempPageRecordCount) * FRecordBufferSize, RecordBuffer,
                    static_cast<size_t>(FRecordBufferSize));
        ++FTempPageRecordCount;
        to_cache = false;
      }
    }
    if (to_cache) {
      std::memcpy(FCache.Slot(FRecordCount), RecordBuffer, static_cast<size_t>(FRecordBufferSize));
      ++FCachedRecordCount;
    }
    // The id is taken before the increment, so it holds the 0-based insertion number.
    RecordID = RecordIDOf(FRecordCount);
    ++FRecordCount;
    ++FTableState;
    return true;
  } catch (...) {
    return false;
  }
}

// The file offset is derived from the counters. Take the call from AddRecord for record n:
// FRecordCount is still n and one record, n - 1, is waiting. The offset is then (n - 1 - limit) *
// size, which is where ReadRecord looks for record n - 1.
void TORVTemporaryRecordManager::SaveTempPage() {
  if (FTempPageRecordCount == 0) return;
  if (FTempPageRecordCount > FRecordsPerPage)
    throw EORVException(10126, "Invalid record count = %d. Limit is %d", {FTempPageRecordCount, FRecordsPerPage});
  if (!FTempPageFile) throw EORVException(10128, "Cannot set stream position to %d. Position = %d, Size = %d", {0, 0, 0});
  // ReadRecord calls this after all adds, when FRecordCount is the total count, and the same
  // formula still points at the last record.
  const int64_t position = (FRecordCount - FMaxCachedRecordCount - FTempPageRecordCount) * FRecordBufferSize;
  SetStreamPosition(*FTempPageFile, position, 10128);
  const int32_t bytes = FTempPageRecordCount * FRecordBufferSize;
  if (FTempPageFile->Write(FTempPage, bytes) != bytes) throw EORVException(10125, "Error writing to stream");
  FTempPageRecordCount = 0;
}

// A number below the limit must be one of the FCachedRecordCount filled slots, otherwise 10127.
// Numbers at or past the limit are read from the file.
bool TORVTemporaryRecordManager::ReadRecord(void* RecordBuffer, int64_t RecordNo) {
  if (FDisableTempFiles || RecordNo < FMaxCachedRecordCount) {
    if (!RecordBuffer || RecordNo < 0 || RecordNo >= FCachedRecordCount)
      throw EORVException(10127, "Error retrieving record");
    std::memcpy(RecordBuffer, FCache.Slot(RecordNo), static_cast<size_t>(FRecordBufferSize));
    return true;
  }
  // The last record added may still be waiting in the staging page, so it is written before the
  // file is read.
  SaveTempPage();
  const int64_t position = (RecordNo - FMaxCachedRecordCount) * FRecordBufferSize;
  if (!FTempPageFile)
    throw EORVException(10129, "Cannot set stream position to %d. Position = %d, Size = %d", {position, 0, 0});
  SetStreamPosition(*FTempPageFile, position, 10129);
  const int32_t got = FTempPageFile->Read(RecordBuffer, FRecordBufferSize);
  if (got != FRecordBufferSize)
    throw EORVException(10130, kCannotRead, {position, FTempPageFile->GetSize(), FRecordBufferSize, got});
  return true;
}

// Moves the record number in nav.RecordID by the mode and the first/last flags, then copies that
// record into nav.RecordBuffer. Read failures leave as exceptions from ReadRecord.
void TORVTemporaryRecordManager::GetRecordBuffer(int32_t, TORVNavigationInfo& NavigationInfo) {
  TORVNavigationInfo& nav = NavigationInfo;
  int64_t n = RecordNoOf(nav.RecordID);
  // An empty table answers EOF for every mode and leaves the position flags as they are.
  if (FRecordCount == 0) {
    nav.GetRecordResult = grrEOF;
    return;
  }
  TORVGetRecordResult result = grrOK;
  // From before the first record only Next moves, to record 0, and it clears the flag. Prior gives
  // BOF and any other mode gives an error.
  if (nav.FirstPosition) {
    if (nav.GetRecordMode == grmNext) {
      n = 0;
      nav.FirstPosition = false;
    } else {
      result = nav.GetRecordMode == grmPrior ? grrBOF : grrError;
    }
  } else if (nav.LastPosition) {
    if (nav.GetRecordMode == grmPrior) {
      n = FRecordCount - 1;
      nav.LastPosition = false;
    } else {
      result = nav.GetRecordMode == grmNext ? grrEOF : grrError;
    }
  } else {
    // Hitting the end gives EOF or BOF and leaves n where it was. RecordID is still written back
    // below, so the cursor stays on the last or first record.
    switch (nav.GetRecordMode) {
      case grmCurrent:
        if (n >= FRecordCount) result = grrError;
        break;
      case grmNext:
        if (n >= FRecordCount - 1)
          result = grrEOF;
        else
          ++n;
        break;
      case grmPrior:
        if (n < 1)
          result = grrBOF;
        else
          --n;
        break;
    }
  }
  // Only an OK result reads; with EOF, BOF or an error the buffer keeps its old contents.
  if (result == grrOK && !ReadRecord(nav.RecordBuffer, n)) result = grrError;
  nav.GetRecordResult = result;
  nav.RecordID = RecordIDOf(n);
}

// Ids compare by record number, which is insertion order.
int32_t TORVTemporaryRecordManager::CompareRecordID(const TORVPageItemID& RecordID1, const TORVPageItemID& RecordID2) {
  const int64_t a = RecordNoOf(RecordID1);
  const int64_t b = RecordNoOf(RecordID2);
  return a == b ? 0 : (a > b ? 1 : -1);
}

// The number is exact here: record n answers n + 1.
int64_t TORVTemporaryRecordManager::GetApproximateRecNo(int32_t, const TORVPageItemID& RecordID) {
  const int64_t n = RecordNoOf(RecordID);
  return n < FRecordCount ? n + 1 : -1;
}

// ==== Pages =======================================================================================

TORVTemporaryPageManager::TORVTemporaryPageManager(bool DisableTempFiles, TORVMemoryManager& Memory)
    : TORVPageManager(Memory),
      FMaxMemoryPageCount(TenthOfFreeMemory(Memory, kTempPageSize)),
      FMemoryPageManager(std::make_unique<TORVMemoryPageManager>(Memory)),
      FDisableTempFiles(DisableTempFiles) {
  SetPageGeometry(kTempPageSize, 0);
  FPageCount = 0;
}

TORVTemporaryPageManager::~TORVTemporaryPageManager() {
  // Cached memory pages borrow the memory store's buffers: they go before it.
  try {
    Close();
  } catch (...) {
    // Pages never applied go with the manager.
  }
}

// The range check comes first, because the map only covers numbers below its BitCount.
bool TORVTemporaryPageManager::IsAllocated(int32_t PageNo) const {
  return PageNo >= 0 && PageNo < FAllocatedPageMap.BitCount() && FAllocatedPageMap.GetBit(PageNo);
}

void TORVTemporaryPageManager::MakePageFile() {
  if (!FTempPageFile) FTempPageFile = TORVFileStream::CreateTemporaryFile();
}

void TORVTemporaryPageManager::InternalAddPage(TORVPage& Page) {
  // FAllocatedPageCount is one past the highest number ever given out, and removals never lower
  // it. So once it reaches the limit, every later page goes to the file, even if memory pages have
  // been removed.
  if (!FDisableTempFiles && FAllocatedPageCount >= FMaxMemoryPageCount) {
    MakePageFile();
    // File pages take fresh numbers at the end, and a removed file page's number is never reused.
    const int32_t no = FAllocatedPageCount;
    FAllocatedPageMap.SetSize(no + 1);
    FAllocatedPageCount = no + 1;
    FAllocatedPageMap.SetBit(no, true);
    ++FPageCount;
    // The file grows by half again of what it needs, not page by page.
    const int64_t needed = static_cast<int64_t>(FAllocatedPageCount) * kTempPageSize;
    // For example, with a limit of 100 the first file page is 100. It needs 101 * 4096 = 413696
    // bytes, so the file becomes 620544 bytes. Page 150 still fits, and page 151 grows the file
    // again.
    if (FTempPageFile->GetSize() < needed) FTempPageFile->SetSize(needed * 3 / 2);
    Page.FPageNo = no;
    // File pages need a 4096-byte buffer that they own, because reads and writes move exactly
    // kTempPageSize bytes through it.
    if (!Page.FPageBuffer || !Page.FOwnBuffer || Page.GetBufferSize() != kTempPageSize) Page.AllocPageBuffer();
    return;
  }
  // The memory store chooses the page number, and the map grows to cover it.
  FMemoryPageManager->InternalAddPage(Page);
  const int32_t no = Page.FPageNo;
  if (no >= FAllocatedPageCount) {
    FAllocatedPageCount = no + 1;
    FAllocatedPageMap.SetSize(FAllocatedPageCount);
  }
  FAllocatedPageMap.SetBit(no, true);
  ++FPageCount;
}

void TORVTemporaryPageManager::InternalRemovePage(int32_t PageNo) {
  // Unknown or already removed numbers are ignored, so removing a page twice changes nothing.
  if (!IsAllocated(PageNo)) return;
  --FPageCount;
  FAllocatedPageMap.SetBit(PageNo, false);
  // A file page's space stays in the file.
  if (IsMemoryPage(PageNo)) FMemoryPageManager->InternalRemovePage(PageNo);
}

bool TORVTemporaryPageManager::InternalReadPage(TORVPage& Page) {
  if (!IsAllocated(Page.FPageNo)) throw EORVException(10396, "Page allocation not released");
  if (IsMemoryPage(Page.FPageNo)) return FMemoryPageManager->InternalReadPage(Page);
  if (!FTempPageFile) throw EORVException(30482, "Invalid pointer");
  // Unlike InternalAddPage, a larger owned buffer is kept here.
  if (!Page.FPageBuffer || !Page.FOwnBuffer || Page.GetBufferSize() < kTempPageSize) Page.AllocPageBuffer();
  // A failed seek or a short read reports false instead of raising.
  if (FTempPageFile->Seek(static_cast<int64_t>(Page.FPageNo) * kTempPageSize, soBeginning) < 0) return false;
  return FTempPageFile->Read(Page.FPageBuffer, kTempPageSize) == kTempPageSize;
}

// InternalAddPage has already made the file for file pages; MakePageFile here only covers a page
// that has none.
void TORVTemporaryPageManager::InternalWritePage(TORVPage& Page) {
  if (!IsAllocated(Page.FPageNo)) throw EORVException(10397, "Page allocation not released");
  if (IsMemoryPage(Page.FPageNo)) {
    FMemoryPageManager->InternalWritePage(Page);
    return;
  }
  MakePageFile();
  const int64_t position = static_cast<int64_t>(Page.FPageNo) * kTempPageSize;
  // The seek must land exactly on the page's offset; a short seek or a short write both raise
  // 10125.
  if (FTempPageFile->Seek(position, soBeginning) != position ||
      FTempPageFile->Write(Page.FPageBuffer, kTempPageSize) != kTempPageSize)
    throw EORVException(10125, "Error writing to stream");
}

// ==== Tables ======================================================================================

TORVTemporaryTableData::TORVTemporaryTableData(TORVDatabaseData* aDatabaseData, int32_t RecordsPerPage,
                                               int32_t AllocRecordsBy, TORVMemoryManager& Memory)
    : TORVInProcessTableData(aDatabaseData),
      FMemory(Memory),
      FRecordsPerPage(RecordsPerPage),
      FAllocRecordsBy(AllocRecordsBy) {}

// The page manager goes last, after the indexes and BLOB stream that are built over it.
TORVTemporaryTableData::~TORVTemporaryTableData() {
  try {
    TORVTableData::EmptyTable(nullptr);
    if (FRecordManager) FRecordManager->Empty(SYSTEM_SESSION_ID);
  } catch (...) {
    // A destructor never raises; what is left goes with the page manager below.
  }
  ReleaseIndexes();
  DeleteBLOBFile();
  FTemporaryPageManager.reset();
}

// The static_cast depends on FRecordManager having been made by CreateRecordManager below.
TORVTemporaryRecordManager& TORVTemporaryTableData::Records() const {
  if (!FRecordManager) throw EORVException(10133, "Nil pointer occured");
  return static_cast<TORVTemporaryRecordManager&>(*FRecordManager);
}

// The size comes from the table's fields, so this must run after the field definitions are known.
// FDisableTempFiles must be set before it.
void TORVTemporaryTableData::CreateRecordManager() {
  FRecordManager.reset();
  FRecordManager = std::make_unique<TORVTemporaryRecordManager>(GetRecordBufferSize(), FRecordsPerPage,
                                                                FAllocRecordsBy, FDisableTempFiles, FMemory);
}

void TORVTemporaryTableData::CreateTable(TORVCursor* Cursor, TORVFieldDefs& FieldDefs, TORVIndexDefs& IndexDefs,
                                         TORVConstraintDefs& ConstraintDefs) {
  Guard guard(*this);
  if (FieldDefs.GetCount() == 0) throw EORVException(10132, "Error creating table - no fields were specified");
  // This must come before the page manager is built and before CreateManagers, because both read
  // the flag.
  if (Cursor) FDisableTempFiles = Cursor->FDisableTempFiles;
  // The indexes and records of a table made before go with the page manager they live in.
  FIndexManager.reset();
  FRecordManager.reset();
  DeleteBLOBFile();
  FTemporaryPageManager = std::make_unique<TORVTemporaryPageManager>(FDisableTempFiles, FMemory);
  FPageManager = FTemporaryPageManager.get();
  CreateManagers(Cursor, FieldDefs, IndexDefs, ConstraintDefs);
  CreateBLOBFile();
  BuildIndexes(Cursor);
}

// The BLOB stream is dropped before the records are, and a fresh one is made after ApplyChanges,
// so old offsets never point into the new stream.
void TORVTemporaryTableData::EmptyTable(TORVCursor*) {
  Guard guard(*this);
  DeleteBLOBFile();
  TORVTableData::EmptyTable(nullptr);
  if (FRecordManager) FRecordManager->Empty(SYSTEM_SESSION_ID);
  ApplyChanges(SYSTEM_SESSION_ID, false);
  // An emptied table is filled again like a new one, BLOB values included.
  CreateBLOBFile();
}

// Every record number below FRecordCount holds a record, because records are never deleted.
int64_t TORVTemporaryTableData::GetBitmapRecordCount(int32_t) { return FRecordManager ? FRecordManager->FRecordCount : 0; }

int64_t TORVTemporaryTableData::GetBitmapRecNoByRecordID(const TORVPageItemID& RecordID) {
  return TORVTemporaryRecordManager::RecordNoOf(RecordID);
}

TORVPageItemID TORVTemporaryTableData::GetRecordIDByBitmapRecNo(int64_t RecordNo) {
  // The mask keeps the 48 bits that a record id can hold.
  return TORVTemporaryRecordManager::RecordIDOf(RecordNo & 0xFFFFFFFFFFFF);
}

bool TORVTemporaryTableData::InsertRecord(TORVCursor* Cursor) {
  Guard guard(*this);
  if (!FRecordManager) throw EORVException(10134, "Nil pointer occured");
  if (!Cursor->FCurrentRecordBuffer) throw EORVException(10135, "Nil pointer occured");
  return RunInsertRecord(*Cursor, TORVRecordOperationSteps{});
}

void TORVTemporaryTableData::InternalSetRecNo(TORVCursor* Cursor, int64_t RecNo) {
  if (!FRecordManager) throw EORVException(10136, "Nil pointer occured");
  // RecNo is 1-based, so RecNo 5 gives record 4. Values below 2, including 0 and negative ones,
  // give record 0.
  Cursor->CurrentRecordID = TORVTemporaryRecordManager::RecordIDOf(RecNo < 2 ? 0 : RecNo - 1);
}

int64_t TORVTemporaryTableData::InternalGetRecNo(TORVCursor* Cursor) {
  if (!FRecordManager) throw EORVException(10137, "Nil pointer occured");
  // This adds 1 to the 0-based record number to give a 1-based RecNo, the inverse of
  // InternalSetRecNo.
  return TORVTemporaryRecordManager::RecordNoOf(Cursor->CurrentRecordID) + 1;
}

int64_t TORVTemporaryTableData::InternalGetRecordCount(TORVCursor*) {
  if (!FRecordManager) throw EORVException(10133, "Nil pointer occured");
  return FRecordManager->FRecordCount;
}

// ---- BLOB values -----------------------------------------------------------------------------------

void TORVTemporaryTableData::CreateBLOBFile() {
  // Tables without BLOB fields get no stream, and every BLOB method then raises its nil-pointer
  // error.
  if (!FFieldManager || !FFieldManager->BlobFieldsPresent()) return;
  DeleteBLOBFile();
  if (FDisableTempFiles)
    FBLOBFile = std::make_unique<TORVMemoryStream>(nullptr, 1048576);
  else
    FBLOBFile = std::make_unique<TORVTemporaryStream>(false);
}

void TORVTemporaryTableData::DeleteBLOBFile() { FBLOBFile.reset(); }

// The field's bytes in the record hold a little-endian Int64, the entry's offset in FBLOBFile.
int64_t TORVTemporaryTableData::BLOBOffsetOf(const void* RecordBuffer, int32_t FieldNo) const {
  const TORVFieldDef* f = FFieldManager->FFieldDefs.GetDef(FieldNo);
  return static_cast<int64_t>(LoadLE64(static_cast<const uint8_t*>(RecordBuffer) + f->MemoryOffset));
}

// Writing an offset also marks the field as not null.
void TORVTemporaryTableData::SetBLOBOffset(void* RecordBuffer, int32_t FieldNo, int64_t Offset) const {
  const TORVFieldDef* f = FFieldManager->FFieldDefs.GetDef(FieldNo);
  StoreLE64(static_cast<uint8_t*>(RecordBuffer) + f->MemoryOffset, static_cast<uint64_t>(Offset));
  SetNullFlag(false, FieldNo, RecordBuffer);
}

void TORVTemporaryTableData::WriteBLOBFieldToRecordBuffer(TORVCursor* Cursor, int32_t FieldNo,
                                                          TORVStream* BLOBStream) {
  Guard guard(*this);
  if (!FBLOBFile) throw EORVException(10144, "Nil pointer occured");
  // An unmodified stream leaves the record's old offset in place.
  if (!BLOBStream || !BLOBStream->Modified()) return;
  void* record = Cursor->FCurrentRecordBuffer;
  if (!record) throw EORVException(10135, "Nil pointer occured");
  // An empty value only sets the null flag and appends nothing.
  if (BLOBStream->GetSize() == 0) {
    SetNullFlag(true, FieldNo, record);
    return;
  }
  // Only local BLOB streams carry the compressed form that can be copied here.
  auto* local = dynamic_cast<TORVLocalBLOBStream*>(BLOBStream);
  if (!local) throw EORVException(10144, "Nil pointer occured");
  TORVCompressedBLOBStream& compressed = local->TemporaryStream();
  TStream& data = *compressed.CompressedStream();
  TORVPartialTemporaryBLOBDescriptor descriptor;
  descriptor.NumBlocks = static_cast<int32_t>(compressed.BLOBDescriptor().NumBlocks);
  descriptor.UncompressedSize = compressed.BLOBDescriptor().UncompressedSize;
  descriptor.CompressedSize = compressed.GetCompressedSize();
  // New entries always go at the end of the stream, so the offset stored is the size before the
  // append. The entry that the record pointed to before stays in the stream.
  SetStreamPosition(*FBLOBFile, FBLOBFile->GetSize(), 10422);
  const int64_t offset = FBLOBFile->GetPosition();
  uint8_t raw[kDescriptorSize];
  descriptor.WriteTo(raw);
  SaveDataToStream(raw, kDescriptorSize, *FBLOBFile, 10145);
  if (descriptor.CompressedSize > 0) {
    // The compressed stream is rewound so that CopyFrom takes its bytes from the first one.
    data.Seek(0, soBeginning);
    if (FBLOBFile->CopyFrom(data, descriptor.CompressedSize) != descriptor.CompressedSize)
      throw EORVException(10145,
                          "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
                          {offset + kDescriptorSize, FBLOBFile->GetSize(), descriptor.CompressedSize, 0});
  }
  SetBLOBOffset(record, FieldNo, offset);
}

TORVStream* TORVTemporaryTableData::InternalCreateBlobStream(TORVCursor* Cursor, bool ToInsert, int32_t FieldNo,
                                                             TORVBLOBOpenMode OpenMode) {
  Guard guard(*this);
  if (!FBLOBFile) throw EORVException(10140, "Nil pointer occured");
  const TORVFieldDef* def = FFieldManager->FFieldDefs.GetDef(FieldNo);
  TORVBLOBDescriptor descriptor;
  descriptor.BlockSize = def->BLOBBlockSize;
  descriptor.CompressionAlgorithm = def->BLOBCompressionAlgorithm;
  descriptor.CompressionMode = def->BLOBCompressionMode;
  const void* record = Cursor ? Cursor->FCurrentRecordBuffer : nullptr;
  std::function<void(TORVStream&)> fill;
  // A stored value is only loaded when the field is read or modified, not for an insert, bomWrite,
  // a missing record or a null field. In those cases fill stays empty.
  if (!ToInsert && OpenMode != bomWrite && record && !CheckNullFlag(FieldNo, record)) {
    const int64_t offset = BLOBOffsetOf(record, FieldNo);
    SetStreamPosition(*FBLOBFile, offset, 10141);
    uint8_t raw[kDescriptorSize];
    LoadDataFromStream(raw, kDescriptorSize, *FBLOBFile, 10142);
    const auto stored = TORVPartialTemporaryBLOBDescriptor::ReadFrom(raw);
    const int64_t start = offset + kDescriptorSize;
    // The stored size must fit in the bytes after the descriptor before any of them is read.
    if (stored.CompressedSize < 0 || stored.CompressedSize > FBLOBFile->GetSize() - start)
      throw EORVException(10142, kCannotRead, {start, FBLOBFile->GetSize(), stored.CompressedSize, 0});
    descriptor.NumBlocks = stored.NumBlocks;
    descriptor.UncompressedSize = stored.UncompressedSize;
    // The lambda holds this table and reads from FBLOBFile when it runs.
    fill = [this, start, stored](TORVStream& s) {
      s.LoadFromStreamWithPosition(*FBLOBFile, start, stored.CompressedSize);
    };
  }
  // release hands the stream to the caller, which owns it from then on.
  return CreateLocalBLOBStream(Cursor, OpenMode, FieldNo, descriptor, FDisableTempFiles, fill).release();
}

void TORVTemporaryTableData::GetDirectBlobData(TORVCursor*, int32_t FieldNo, void* RecordBuffer,
                                               TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) {
  Guard guard(*this);
  // The outputs are cleared first, so a null field returns a zeroed descriptor and no data.
  BLOBDescriptor = TORVPartialTemporaryBLOBDescriptor{};
  pBlobData = nullptr;
  if (!RecordBuffer || CheckNullFlag(FieldNo, RecordBuffer)) return;
  if (!FBLOBFile) throw EORVException(10506, "Nil pointer occured");
  // The stream's position is restored at the end, so a caller in the middle of the stream finds it
  // where it was.
  const int64_t kept = FBLOBFile->GetPosition();
  SetStreamPosition(*FBLOBFile, BLOBOffsetOf(RecordBuffer, FieldNo), 10509);
  uint8_t raw[kDescriptorSize];
  LoadDataFromStream(raw, kDescriptorSize, *FBLOBFile, 10510);
  BLOBDescriptor = TORVPartialTemporaryBLOBDescriptor::ReadFrom(raw);
  const int64_t at = FBLOBFile->GetPosition();
  // LoadDataFromStream takes an int32 count, so sizes past int32 are refused along with sizes past
  // the stream's end.
  if (BLOBDescriptor.CompressedSize < 0 || BLOBDescriptor.CompressedSize > FBLOBFile->GetSize() - at ||
      BLOBDescriptor.CompressedSize > std::numeric_limits<int32_t>::max())
    throw EORVException(10510, kCannotRead, {at, FBLOBFile->GetSize(), BLOBDescriptor.CompressedSize, 0});
  if (BLOBDescriptor.CompressedSize > 0) {
    // The buffer comes from FMemory and belongs to the caller, who hands it back through
    // FreeDirectBlobData. If the load fails, it is freed here before the exception goes on.
    pBlobData = FMemory.GetMem(BLOBDescriptor.CompressedSize);
    try {
      LoadDataFromStream(pBlobData, static_cast<int32_t>(BLOBDescriptor.CompressedSize), *FBLOBFile, 10510);
    } catch (...) {
      FMemory.FreeAndNillMem(pBlobData);
      throw;
    }
  }
  FBLOBFile->Seek(kept, soBeginning);
}

void TORVTemporaryTableData::SetDirectBlobData(TORVCursor* Cursor, int32_t FieldNo, void* RecordBuffer,
                                               TORVPartialTemporaryBLOBDescriptor& BLOBDescriptor, void*& pBlobData) {
  Guard guard(*this);
  if (!FBLOBFile) throw EORVException(10506, "Nil pointer occured");
  // An explicit RecordBuffer wins over the cursor's current record.
  void* record = RecordBuffer ? RecordBuffer : (Cursor ? Cursor->FCurrentRecordBuffer : nullptr);
  if (!record) throw EORVException(10506, "Nil pointer occured");
  // The uncompressed size decides whether the field is null, not the compressed size.
  if (BLOBDescriptor.UncompressedSize == 0) {
    SetNullFlag(true, FieldNo, record);
    return;
  }
  // A non-empty compressed size needs data, and it must fit the int32 count of SaveDataToStream.
  if (BLOBDescriptor.CompressedSize < 0 || BLOBDescriptor.CompressedSize > std::numeric_limits<int32_t>::max() ||
      (BLOBDescriptor.CompressedSize > 0 && !pBlobData))
    throw EORVException(10506, "Nil pointer occured");
  // Like WriteBLOBFieldToRecordBuffer, this appends the descriptor and data at the end and stores
  // the old size as the offset.
  SetStreamPosition(*FBLOBFile, FBLOBFile->GetSize(), 10507);
  const int64_t offset = FBLOBFile->GetPosition();
  uint8_t raw[kDescriptorSize];
  BLOBDescriptor.WriteTo(raw);
  SaveDataToStream(raw, kDescriptorSize, *FBLOBFile, 10508);
  SaveDataToStream(pBlobData, static_cast<int32_t>(BLOBDescriptor.CompressedSize), *FBLOBFile, 10508);
  SetBLOBOffset(record, FieldNo, offset);
}

void TORVTemporaryTableData::FreeDirectBlobData(TORVCursor*, int32_t, void*, TORVPartialTemporaryBLOBDescriptor&,
                                                void*& pBlobData) {
  // Only a buffer from GetDirectBlobData goes back to FMemory; a null pointer is left alone.
  if (pBlobData) FMemory.FreeAndNillMem(pBlobData);
}

// ==== Database ====================================================================================

TORVTemporaryDatabaseData::TORVTemporaryDatabaseData(TORVMemoryManager& Memory) : FMemory(Memory) {
  FDatabaseName = "TEMP";
}

TORVTemporaryDatabaseData::~TORVTemporaryDatabaseData() {
  while (!FTableDataList.empty()) DeleteTableData(FTableDataList.front().get());
}

TORVTableData* TORVTemporaryDatabaseData::CreateTableData(TORVCursor* Cursor) {
  // Every temporary table uses 10 records per staging page and grows its record cache 1000 slots
  // at a time.
  auto table = std::make_unique<TORVTemporaryTableData>(this, 10, 1000, FMemory);
  table->FTableName = Cursor->FTableName;
  return AddTableData(std::move(table));
}

int32_t TORVTemporaryDatabaseData::GetNewObjectId() {
  TORVLockGuard<TORVDatabaseData> guard(*this);
  // The counter is read and advanced under the database lock, so each call gets its own id; the
  // first is 1.
  return ++FLastObjectID;
}

}  // namespace orv
