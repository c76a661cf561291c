#include "dbengine/file/orv_disk_engine_records.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "dbengine/file/orv_disk_engine_free_space.h"
#include "dbengine/file/orv_disk_engine_internal_files.h"
#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/file/orv_disk_engine_page_manager.h"
#include "dbengine/file/orv_disk_engine_table.h"
#include "dbengine/storage/orv_base_engine_fields.h"
#include "dbengine/storage/orv_compression_streams.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_memory.h"
#include "platform/base/byte_order.h"

namespace orv {

uint8_t* TORVSmallRecordPage::Data() const {
  if (FCopy) return FCopy;
  uint8_t* data = LPage ? LPage->GetPageData() : nullptr;
  if (!data) throw EORVException(30565, "Page has no buffer");
  return data;
}

TORVPage& TORVSmallRecordPage::WritablePage() const {
  if (!LPage) throw EORVException(30565, "Page has no buffer");
  return *LPage;
}

namespace {

int32_t BitmapSize(int32_t MaxRecordsOnPage) { return (MaxRecordsOnPage + 7) / 8; }

}  // namespace

// ==== Record page ===============================================================================

TORVSmallRecordPage::TORVSmallRecordPage(TORVPage* Page, int32_t RecordBufferSize, int32_t MaxRecordsOnPage)
    : LPage(Page),
      FRecordBufferSize(RecordBufferSize),
      FMaxRecordsOnPage(MaxRecordsOnPage),
      FRecordDataOffset(BitmapSize(MaxRecordsOnPage)) {
  const int64_t end = FRecordDataOffset + static_cast<int64_t>(MaxRecordsOnPage) * RecordBufferSize;
  if (MaxRecordsOnPage < 0 || RecordBufferSize < 0 || end > Page->GetPageDataSize())
    throw EORVException(20140, "Invalid number of records on page");
}

TORVSmallRecordPage::TORVSmallRecordPage(const uint8_t* Data, int32_t DataSize, int32_t PageNo,
                                         int32_t RecordBufferSize, int32_t MaxRecordsOnPage)
    : LPage(nullptr),
      FCopy(const_cast<uint8_t*>(Data)),
      FPageNo(PageNo),
      FRecordBufferSize(RecordBufferSize),
      FMaxRecordsOnPage(MaxRecordsOnPage),
      FRecordDataOffset(BitmapSize(MaxRecordsOnPage)) {
  const int64_t end = FRecordDataOffset + static_cast<int64_t>(MaxRecordsOnPage) * RecordBufferSize;
  if (!Data || MaxRecordsOnPage < 0 || RecordBufferSize < 0 || end > DataSize)
    throw EORVException(20140, "Invalid number of records on page");
}

uint8_t* TORVSmallRecordPage::Slot(int32_t SlotNo) const {
  return Data() + FRecordDataOffset + static_cast<int64_t>(SlotNo) * FRecordBufferSize;
}

bool TORVSmallRecordPage::IsSlotUsed(int32_t SlotNo) const {
  if (!ValidSlot(SlotNo)) return false;
  return (Data()[SlotNo / 8] & (1u << (SlotNo % 8))) != 0;
}

bool TORVSmallRecordPage::FindUnusedRecordSlot(int32_t& SlotNo) const {
  const uint8_t* bitmap = Data();
  for (int32_t byte = 0; byte < FRecordDataOffset; ++byte) {
    if (bitmap[byte] == 0xFF) continue;
    for (int32_t bit = 0; bit < 8; ++bit) {
      const int32_t slot = byte * 8 + bit;
      if (slot >= FMaxRecordsOnPage) return false;
      if ((bitmap[byte] & (1u << bit)) == 0) {
        SlotNo = slot;
        return true;
      }
    }
  }
  return false;
}

int64_t TORVSmallRecordPage::GetRecordCount() const {
  // Eight bytes of the bitmap at a time, then a byte at a time; bits beyond the last slot count
  // for nothing.
  const uint8_t* bitmap = Data();
  int64_t count = 0;
  const int32_t whole = FMaxRecordsOnPage / 8;
  int32_t byte = 0;
  for (; byte + 8 <= whole; byte += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bitmap + byte, sizeof word);
    count += std::popcount(word);
  }
  for (; byte < whole; ++byte) count += std::popcount(static_cast<uint32_t>(bitmap[byte]));
  if (const int32_t rest = FMaxRecordsOnPage % 8)
    count += std::popcount(static_cast<uint32_t>(bitmap[whole] & ((1u << rest) - 1)));
  return count;
}

void TORVSmallRecordPage::AddRecord(const void* RecordBuffer, TORVPageItemID& RecordID) {
  int32_t slot = 0;
  if (!FindUnusedRecordSlot(slot)) throw EORVException(20141, "Cannot add record to page. Page is full");
  TORVPage& page = WritablePage();
  std::memcpy(Slot(slot), RecordBuffer, static_cast<size_t>(FRecordBufferSize));
  Data()[slot / 8] |= static_cast<uint8_t>(1u << (slot % 8));
  page.FIsDirty = true;
  RecordID = {page.FPageNo, static_cast<uint16_t>(slot)};
}

bool TORVSmallRecordPage::UpdateRecord(const void* RecordBuffer, const TORVPageItemID& RecordID) {
  if (!IsSlotUsed(RecordID.PageItemNo)) return false;
  TORVPage& page = WritablePage();
  std::memcpy(Slot(RecordID.PageItemNo), RecordBuffer, static_cast<size_t>(FRecordBufferSize));
  page.FIsDirty = true;
  return true;
}

bool TORVSmallRecordPage::DeleteRecord(const TORVPageItemID& RecordID) {
  if (!IsSlotUsed(RecordID.PageItemNo)) return false;
  TORVPage& page = WritablePage();
  Data()[RecordID.PageItemNo / 8] &= static_cast<uint8_t>(~(1u << (RecordID.PageItemNo % 8)));
  page.FIsDirty = true;
  return true;
}

const uint8_t* TORVSmallRecordPage::RecordData(const TORVPageItemID& RecordID) const {
  return IsSlotUsed(RecordID.PageItemNo) ? Slot(RecordID.PageItemNo) : nullptr;
}

bool TORVSmallRecordPage::GetRecordBuffer(const TORVPageItemID& RecordID, void* RecordBuffer) const {
  if (!IsSlotUsed(RecordID.PageItemNo)) return false;
  std::memcpy(RecordBuffer, Slot(RecordID.PageItemNo), static_cast<size_t>(FRecordBufferSize));
  return true;
}

void TORVSmallRecordPage::GetFirstRecordID(TORVPageItemID& RecordID) const {
  RecordID.PageNo = PageNo();
  for (int32_t i = 0; i < FMaxRecordsOnPage; ++i) {
    if (IsSlotUsed(i)) {
      RecordID.PageItemNo = static_cast<uint16_t>(i);
      return;
    }
  }
  throw EORVException(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                      {PageNo(), static_cast<int32_t>(GetRecordCount())});
}

void TORVSmallRecordPage::GetLastRecordID(TORVPageItemID& RecordID) const {
  RecordID.PageNo = PageNo();
  for (int32_t i = FMaxRecordsOnPage - 1; i >= 0; --i) {
    if (IsSlotUsed(i)) {
      RecordID.PageItemNo = static_cast<uint16_t>(i);
      return;
    }
  }
  throw EORVException(20144, "Record not found");
}

bool TORVSmallRecordPage::GetNextRecordID(TORVPageItemID& RecordID) const {
  // A byte of the bitmap at a time: this is every step of a scan.
  const uint8_t* bitmap = Data();
  int32_t i = RecordID.PageItemNo + 1;
  while (i < FMaxRecordsOnPage) {
    const uint32_t bits = bitmap[i / 8] >> (i % 8);
    if (bits == 0) {
      i = (i / 8 + 1) * 8;
      continue;
    }
    i += std::countr_zero(bits);
    if (i >= FMaxRecordsOnPage) return false;
    RecordID.PageItemNo = static_cast<uint16_t>(i);
    return true;
  }
  return false;
}

bool TORVSmallRecordPage::GetPriorRecordID(TORVPageItemID& RecordID) const {
  for (int32_t i = std::min<int32_t>(RecordID.PageItemNo, FMaxRecordsOnPage) - 1; i >= 0; --i) {
    if (IsSlotUsed(i)) {
      RecordID.PageItemNo = static_cast<uint16_t>(i);
      return true;
    }
  }
  return false;
}

void TORVSmallRecordPage::GetRecordID(int32_t RecNoOnPage, TORVPageItemID& RecordID) const {
  RecordID.PageNo = PageNo();
  int32_t seen = 0;
  for (int32_t i = 0; i < FMaxRecordsOnPage; ++i) {
    if (!IsSlotUsed(i)) continue;
    if (seen == RecNoOnPage) {
      RecordID.PageItemNo = static_cast<uint16_t>(i);
      return;
    }
    ++seen;
  }
  throw EORVException(20146, "Record not found");
}

void TORVSmallRecordPage::GetRecNoOnPage(const TORVPageItemID& RecordID, int32_t& RecNoOnPage) const {
  RecNoOnPage = 0;
  for (int32_t i = 0; i < std::min<int32_t>(RecordID.PageItemNo, FMaxRecordsOnPage); ++i)
    if (IsSlotUsed(i)) ++RecNoOnPage;
}

// ==== Record manager ============================================================================

// A page of the cache held for one step, given back on every path.
struct TORVDiskRecordManager::HeldRecordPage {
  HeldRecordPage(TORVDiskRecordManager& Manager, TORVPage* Page)
      : held(*Manager.LPageManager, Page),
        view(Page, Manager.FDiskRecordBufferSize, Manager.FMaxRecordsOnPage) {}
  TORVHeldPage held;
  TORVSmallRecordPage view;
};

TORVDiskRecordManager::TORVDiskRecordManager(TORVDiskPageManager* PageManager, TORVDiskTableData* TableData,
                                             TORVBaseFieldManager* FieldManager)
    : FRecordPageIndex(std::make_unique<TORVBTreeRecordPageIndex>(PageManager)),
      LPageManager(PageManager),
      LFieldManager(FieldManager),
      LTableData(TableData) {}

TORVDiskRecordManager::~TORVDiskRecordManager() {
  if (FTempDiskRecordBuffer) MemoryManager().FreeMem(FTempDiskRecordBuffer);
}

int32_t TORVDiskRecordManager::TableID() const { return LTableData ? LTableData->FTableID : -1; }

void TORVDiskRecordManager::Init(int32_t RecordBufferSize, int32_t DiskRecordBufferSize) {
  FRecordBufferSize = RecordBufferSize;
  FDiskRecordBufferSize = DiskRecordBufferSize;
  if (FTempDiskRecordBuffer) MemoryManager().FreeAndNillMem(FTempDiskRecordBuffer);
  const int32_t data_size = LPageManager->PageDataSize();
  const double per_page = std::trunc((static_cast<double>(data_size) - 1) / (DiskRecordBufferSize + 0.125));
  FMaxRecordsOnPage = per_page > 0 ? static_cast<int32_t>(per_page) : 0;
  // Refused before its buffer is made: the stored definitions of a damaged file can claim a
  // record of gigabytes.
  if (FMaxRecordsOnPage <= 0)
    throw EORVException(20174,
                        "Cannot create table. Record is too large to fit in current database page. Please increase "
                        "page size of database file or decrease record size");
  FTempDiskRecordBuffer = MemoryManager().AllocMem(std::max(DiskRecordBufferSize, 1));
  FRecordPageIndex->FMaxRecordsOnPage = FMaxRecordsOnPage;
  FRecordCount = 0;
  FTableState = 0;
  ++FChanges;
  FFieldCopies.clear();
  FMemoryGaps.clear();
  FHasBlobFields = false;
  FReadKind = ReadKind::Conversion;
  FOutOfCalendarFields.Clear();
  if (LFieldManager) {
    const TORVFieldDefs& defs = LFieldManager->FFieldDefs;
    FOutOfCalendarFields.Assign(defs);
    FNullFlagsSize = LFieldManager->NullFlagsSize();
    FMemoryRecordSize = defs.GetMemoryRecordBufferSize();
    // The null flags lead both forms; fields stored side by side in both are copied in one go.
    const auto add = [this](int32_t DiskOffset, int32_t MemoryOffset, int32_t Size) {
      if (!FFieldCopies.empty()) {
        FieldCopy& last = FFieldCopies.back();
        if (last.DiskOffset + last.Size == DiskOffset && last.MemoryOffset + last.Size == MemoryOffset) {
          last.Size += Size;
          return;
        }
      }
      FFieldCopies.push_back({DiskOffset, MemoryOffset, Size});
    };
    if (FNullFlagsSize > 0) add(0, 0, FNullFlagsSize);
    for (int32_t i = 0; i < defs.GetCount(); ++i) {
      const TORVFieldDef* f = defs.GetDef(i);
      if (IsBLOBFieldType(f->BaseFieldType)) FHasBlobFields = true;
      add(f->DiskOffset, f->MemoryOffset, f->DiskDataSize);
    }
    // What no copy fills is cleared: the memory form's gaps (a field's room beyond its stored
    // size, padding), found once.
    std::vector<bool> covered(static_cast<size_t>(std::max(FMemoryRecordSize, 0)), false);
    bool fits = true;
    for (const FieldCopy& c : FFieldCopies) {
      if (c.MemoryOffset < 0 || c.Size < 0 || c.MemoryOffset + c.Size > FMemoryRecordSize) fits = false;
      for (int32_t k = 0; fits && k < c.Size; ++k) covered[static_cast<size_t>(c.MemoryOffset + k)] = true;
    }
    for (int32_t k = 0; fits && k < FMemoryRecordSize; ++k) {
      if (covered[static_cast<size_t>(k)]) continue;
      if (!FMemoryGaps.empty() && FMemoryGaps.back().MemoryOffset + FMemoryGaps.back().Size == k)
        ++FMemoryGaps.back().Size;
      else
        FMemoryGaps.push_back({0, k, 1});
    }
    if (fits) FReadKind = FOutOfCalendarFields.Empty() ? ReadKind::Copies : ReadKind::CopiesHidingOutOfCalendar;
  }
}

void TORVDiskRecordManager::CreateRecordPageIndex() { FRecordPageIndex->CreateIndex(SYSTEM_SESSION_ID); }

void TORVDiskRecordManager::LoadMetadata(platform::TStream& Stream) {
  FRecordPageIndex->OpenIndex(LoadInt32FromStream(Stream, 30560));
}

void TORVDiskRecordManager::SaveMetadata(platform::TStream& Stream) const {
  SaveInt32ToStream(FRecordPageIndex->RootPageNo(), Stream, 30561);
}

void TORVDiskRecordManager::LoadMostUpdated(const uint8_t* Buf, int32_t Size, int32_t& Offset) {
  if (Offset < 0 || Offset + 8 > Size) throw EORVException(20164, "Invalid table header data");
  const int32_t state = static_cast<int32_t>(platform::LoadLE32(Buf + Offset));
  const int64_t count = static_cast<int64_t>(platform::LoadLE32(Buf + Offset + 4));
  if (state != FTableState || count != FRecordCount) ++FChanges;
  FTableState = state;
  FRecordCount = count;
  Offset += 8;
}

void TORVDiskRecordManager::SaveMostUpdated(uint8_t* Buf, int32_t Size, int32_t& Offset) const {
  if (Offset < 0 || Offset + 8 > Size) throw EORVException(20164, "Invalid table header data");
  platform::StoreLE32(Buf + Offset, static_cast<uint32_t>(FTableState));
  platform::StoreLE32(Buf + Offset + 4, static_cast<uint32_t>(FRecordCount));
  Offset += 8;
}

void TORVDiskRecordManager::Empty(int32_t SessionID) {
  ++FChanges;
  if (FRecordPageIndex->RootPageNo() != -1) {
    TORVBTreePageIndex::OrderedWalk walk(*FRecordPageIndex, SessionID, true);
    for (bool ok = walk.First(); ok; ok = walk.Next()) LPageManager->RemovePage(SessionID, walk.PageNo);
  }
  FRecordPageIndex->EmptyIndex(SessionID);
  FTableState = 0;
  FRecordCount = 0;
}

void TORVDiskRecordManager::Delete(int32_t SessionID) {
  Empty(SessionID);
  FRecordPageIndex->DropIndex(SessionID);
}

bool TORVDiskRecordManager::IsRecordPageValid(const TORVPage& Page) const {
  return IsRecordPageHeaderValid(Page.GetPageHeader());
}

bool TORVDiskRecordManager::IsRecordPageHeaderValid(const uint8_t* Header) const {
  const TORVDatabaseFreeSpaceManager* fsm = LPageManager->FreeSpaceManager();
  if (fsm && fsm->GetSuppressDBHeaderErrors()) return true;
  if (LPageManager->GetDbHeader()->Version < ORVMinimumDatabaseVersion) return true;
  if (!Header) return false;
  return static_cast<int32_t>(platform::LoadLE32(Header + page_header::State)) <= LAST_VALID_PAGE_STATE &&
         platform::LoadLE16(Header + page_header::PageType) == ptTableRecord &&
         static_cast<int32_t>(platform::LoadLE32(Header + page_header::ObjectID)) == TableID();
}

bool TORVDiskRecordManager::HeaderNamesRecordPageOfTable(const TORVPage& Page) const {
  return Page.GetHeaderPageType() == ptTableRecord &&
         static_cast<int32_t>(platform::LoadLE32(Page.GetPageHeader() + page_header::ObjectID)) == TableID();
}

bool TORVDiskRecordManager::CrossChecks() const {
  const TORVDatabaseFreeSpaceManager* fsm = LPageManager->FreeSpaceManager();
  if (fsm && fsm->GetSuppressDBHeaderErrors()) return false;
  return LPageManager->GetDbHeader()->Version >= ORVMinimumDatabaseVersion;
}

void TORVDiskRecordManager::Damaged(const std::string& What) const {
  RaiseTableDamaged(LTableData ? LTableData->FTableName : std::string(), What);
}

int32_t TORVDiskRecordManager::IndexedCount(int32_t SessionID, int32_t PageNo) {
  TORVKeyPath position;
  if (!FRecordPageIndex->GetPosition(SessionID, PageNo, position)) return -1;
  return FRecordPageIndex->GetPageValue(SessionID, position);
}

void TORVDiskRecordManager::CheckAgainstIndex(int32_t SessionID, int32_t PageNo, int64_t OnPage, int32_t Indexed) {
  if (OnPage == Indexed || !CrossChecks()) return;
  const auto still_wrong = [&] {
    const int32_t indexed = IndexedCount(SessionID, PageNo);
    if (indexed < 0 || !CanBeRecordPage(PageNo)) return indexed >= 0;
    HeldRecordPage held(*this, LPageManager->GetPage(SessionID, PageNo, ptAnyPage, true));
    return !IsRecordPageValid(*held.held.Get()) || held.view.GetRecordCount() != indexed;
  };
  if (!LPageManager->ConfirmDamage(still_wrong)) return;
  Damaged("record page " + std::to_string(PageNo) + " holds " + std::to_string(OnPage) +
          " records, its entry in the record page index says " + std::to_string(Indexed));
}

void TORVDiskRecordManager::WalkEntered(int32_t SessionID, int32_t FromPageNo, int32_t PageNo, int64_t Records) {
  if (FromPageNo == -1) {
    FWalk = Walk{true, CurrentStamps(SessionID), PageNo, Records};
    return;
  }
  if (!FWalk.Active || FWalk.PageNo != FromPageNo || !StampsHold(FWalk.Seen, SessionID)) {
    FWalk.Active = false;
    return;
  }
  FWalk.PageNo = PageNo;
  FWalk.Records += Records;
}

void TORVDiskRecordManager::WalkEnded(int32_t SessionID, int32_t PageNo) {
  const bool whole = FWalk.Active && FWalk.PageNo == PageNo && StampsHold(FWalk.Seen, SessionID);
  FWalk.Active = false;
  if (!whole || !CrossChecks() || FWalk.Records == FRecordCount) return;
  // In multi-user mode the count is read again while no commit can run: every record change
  // moves the table's state, so a count and state that still hold the walk's stamps mean that
  // no change came between the walk and the count.
  const Walk walk = FWalk;
  const auto still_wrong = [&] {
    if (LTableData) LTableData->LoadMostUpdated(SessionID);
    return StampsHold(walk.Seen, SessionID) && walk.Records != FRecordCount;
  };
  if (!LPageManager->ConfirmDamage(still_wrong)) return;
  Damaged("its record pages hold " + std::to_string(walk.Records) + " records, the table counts " +
          std::to_string(FRecordCount));
}

bool TORVDiskRecordManager::AddRecord(int32_t SessionID, const void* RecordBuffer, TORVPageItemID& RecordID) {
  // What has been done so far, so that a failure takes it back.
  int32_t page_no = -1;
  bool new_page = false;
  int64_t old_count_on_page = 0;
  bool slot_set = false;
  bool counted = false;
  bool indexing = false;
  TORVPageItemID id;
  // The undo is best effort: a store that failed may fail again; whatever it leaves is only in
  // the session's uncommitted changes.
  const auto undo = [&]() noexcept {
    try {
      if (counted) {
        --FRecordCount;
        --FTableState;
      }
      if (indexing) {
        TORVKeyPath position;
        if (FRecordPageIndex->GetPosition(SessionID, page_no, position) &&
            FRecordPageIndex->GetPageValue(SessionID, position) != old_count_on_page)
          FRecordPageIndex->DeleteRecord(SessionID, page_no, static_cast<int32_t>(old_count_on_page));
      }
      if (slot_set) {
        HeldRecordPage held(*this, LPageManager->GetPage(SessionID, page_no, ptTableRecord, true));
        held.view.DeleteRecord(id);
      }
      if (new_page) LPageManager->RemovePage(SessionID, page_no);
    } catch (...) {
    }
  };
  ++FChanges;
  try {
    TORVPage* page = nullptr;
    if (FRecordPageIndex->FindPageForNewRecord(SessionID, page_no)) {
      page = LPageManager->GetPage(SessionID, page_no, ptTableRecord, true);
    } else {
      page = LPageManager->AddPage(SessionID, ptTableRecord);
      new_page = true;
      page_no = page->FPageNo;
      platform::StoreLE32(page->GetPageHeader() + page_header::ObjectID, static_cast<uint32_t>(TableID()));
    }
    {
      HeldRecordPage held(*this, page);
      old_count_on_page = held.view.GetRecordCount();
      LFieldManager->MemRecordBufferToDiskRecordBuffer(RecordBuffer, FTempDiskRecordBuffer);
      held.view.AddRecord(FTempDiskRecordBuffer, id);
      slot_set = true;
      ++FRecordCount;
      ++FTableState;
      counted = true;
    }
    indexing = true;
    FRecordPageIndex->AddRecord(SessionID, page_no, 1);
    RecordID = id;
    return true;
  } catch (const EORVException& e) {
    undo();
    // A file that needs repair refuses the insert as it refuses every read and change of it,
    // naming the damage and the repair: no record the table merely did not take.
    if (TORVDiskPageManager::RefusesLostCommit(e)) throw;
    return false;
  } catch (...) {
    undo();
    return false;
  }
}

bool TORVDiskRecordManager::UpdateRecord(int32_t SessionID, const void* RecordBuffer, const TORVPageItemID& RecordID) {
  ++FChanges;
  HeldRecordPage held(*this, LPageManager->GetPage(SessionID, RecordID.PageNo, ptTableRecord, true));
  LFieldManager->MemRecordBufferToDiskRecordBuffer(RecordBuffer, FTempDiskRecordBuffer);
  if (!held.view.UpdateRecord(FTempDiskRecordBuffer, RecordID)) return false;
  ++FTableState;
  return true;
}

bool TORVDiskRecordManager::DeleteRecord(int32_t SessionID, TORVPageItemID& RecordID) {
  ++FChanges;
  int64_t left = 0;
  {
    HeldRecordPage held(*this, LPageManager->GetPage(SessionID, RecordID.PageNo, ptTableRecord, true));
    if (!held.view.DeleteRecord(RecordID)) return false;
    left = held.view.GetRecordCount();
  }
  --FRecordCount;
  ++FTableState;
  if (left == 0) LPageManager->RemovePage(SessionID, RecordID.PageNo);
  FRecordPageIndex->DeleteRecord(SessionID, RecordID.PageNo, static_cast<int32_t>(left));
  return true;
}

bool TORVDiskRecordManager::CanBeRecordPage(int32_t PageNo) const {
  const TORVDatabaseFreeSpaceManager* fsm = LPageManager->FreeSpaceManager();
  return PageNo > 0 && !(fsm && fsm->IsPagePfsOrEam(PageNo));
}

TORVPage* TORVDiskRecordManager::KeptPageAfterFailedRead(const EORVException& Failure, int32_t SessionID,
                                                         int32_t PageNo) {
  if (Failure.NativeError() != 20299) throw;
  // A page the file no longer holds holds none of the table's records. Should the file hold it
  // (grown again since the read), the page is read once more, and a read that fails then is the
  // file's fault.
  if (!LPageManager->FileHoldsPage(PageNo)) return nullptr;
  return LPageManager->GetPage(SessionID, PageNo, ptAnyPage, true);
}

bool TORVDiskRecordManager::RecordExists(int32_t SessionID, const TORVPageItemID& RecordID) {
  if (!CanBeRecordPage(RecordID.PageNo)) return false;
  TORVPage* page = nullptr;
  try {
    page = LPageManager->GetPage(SessionID, RecordID.PageNo, ptAnyPage, true);
  } catch (const EORVException& e) {
    page = KeptPageAfterFailedRead(e, SessionID, RecordID.PageNo);
    if (!page) return false;
  }
  HeldRecordPage held(*this, page);
  return IsRecordPageValid(*held.held.Get()) && held.view.IsSlotUsed(RecordID.PageItemNo);
}

void TORVDiskRecordManager::CopyFields(const uint8_t* From, uint8_t* To) const {
  // What the field manager's conversion does, from the slot itself.
  for (const FieldCopy& g : FMemoryGaps) std::memset(To + g.MemoryOffset, 0, static_cast<size_t>(g.Size));
  for (const FieldCopy& c : FFieldCopies) std::memcpy(To + c.MemoryOffset, From + c.DiskOffset, static_cast<size_t>(c.Size));
}

void TORVDiskRecordManager::FillBuffer(TORVNavigationInfo& NavigationInfo, const TORVSmallRecordPage& View,
                                       const TORVPageItemID& RecordID, int32_t NotFoundCode) {
  if (NavigationInfo.RecordBuffer) {
    const uint8_t* from = View.RecordData(RecordID);
    if (!from) throw EORVException(NotFoundCode, "Record not found");
    auto* to = static_cast<uint8_t*>(NavigationInfo.RecordBuffer);
    if (FReadKind == ReadKind::Copies) {
      CopyFields(from, to);
    } else {
      if (FReadKind == ReadKind::CopiesHidingOutOfCalendar)
        CopyFields(from, to);
      else
        LFieldManager->DiskRecordBufferToMemRecordBuffer(from, to);
      // A date or time out of the calendar, which a file written before the engine refused them
      // may hold, reads as NULL: here, where every read of a record passes.
      // The read says whether it did (a layout without such fields never does, and leaves the
      // navigation info's word as it was: False).
      NavigationInfo.SetNullOutOfCalendar = !NavigationInfo.AsStored && FOutOfCalendarFields.HideInRecord(to);
    }
  }
  NavigationInfo.RecordID = RecordID;
  NavigationInfo.GetRecordResult = grrOK;
  NavigationInfo.FirstPosition = false;
  NavigationInfo.LastPosition = false;
}

TORVDiskRecordManager::Stamps TORVDiskRecordManager::CurrentStamps(int32_t SessionID) const {
  return {SessionID, FChanges, LPageManager->ChangeGeneration()};
}

bool TORVDiskRecordManager::StampsHold(const Stamps& Seen, int32_t SessionID) const {
  return Seen.SessionID == SessionID && Seen.Changes == FChanges &&
         Seen.PagesGeneration == LPageManager->ChangeGeneration();
}

bool TORVDiskRecordManager::HasScanPage(int32_t SessionID, int32_t PageNo) const {
  return FScanPage.PageNo == PageNo && StampsHold(FScanPage.Seen, SessionID);
}

TORVSmallRecordPage TORVDiskRecordManager::ScanView() const {
  return TORVSmallRecordPage(FScanPage.Data, LPageManager->PageDataSize(), FScanPage.PageNo, FDiskRecordBufferSize,
                             FMaxRecordsOnPage);
}

void TORVDiskRecordManager::KeepScanPage(int32_t SessionID, const TORVPage& Page) {
  FScanPage.PageNo = -1;
  const uint8_t* data = Page.GetPageData();
  if (!data || Page.GetPageDataSize() != LPageManager->PageDataSize()) return;
  FScanPage.Own.assign(data, data + Page.GetPageDataSize());
  FScanPage.Data = FScanPage.Own.data();
  FScanPage.PageNo = Page.FPageNo;
  FScanPage.Seen = CurrentStamps(SessionID);
}

const uint8_t* TORVDiskRecordManager::RunPage(size_t No) const {
  const size_t offset = static_cast<size_t>(FRun.PageNos[No] - FRun.PageNos.front()) * LPageManager->PageSize();
  return FRun.Bytes.data() + offset;
}

bool TORVDiskRecordManager::LoadRun(int32_t SessionID, int32_t PageNo) {
  // About 256 KiB a read: large enough that the calls cost little against the copying, small
  // enough to stay in the processor's caches while the scan reads it.
  constexpr int64_t kRunBytes = 256 * 1024;
  const int64_t page_size = LPageManager->PageSize();
  const int32_t span = static_cast<int32_t>(std::max<int64_t>(1, kRunBytes / page_size));
  // The scan page may be one of the run's: it goes with the buffer.
  if (FScanPage.Data != FScanPage.Own.data()) FScanPage.PageNo = -1;
  FRun.PageNos.clear();
  FRun.Next = 0;
  FRun.Seen = Stamps{};
  if (!CanBeRecordPage(PageNo) || LPageManager->PageHeaderSize() == 0) return false;
  try {
    FRecordPageIndex->GetRecordPagesFrom(SessionID, PageNo, PageNo + span, static_cast<size_t>(span), FRun.PageNos,
                                         FRun.Counts);
  } catch (const EORVException&) {
    // A link of the index that leads nowhere ends the run at the pages listed before it; the
    // step past them meets it again and says what it is (NextPage).
    FRun.Counts.resize(FRun.PageNos.size());
  }
  // The free-space maps among them are no record pages: the run ends before the first one.
  for (size_t i = 1; i < FRun.PageNos.size(); ++i) {
    if (!CanBeRecordPage(FRun.PageNos[i])) {
      FRun.PageNos.resize(i);
      FRun.Counts.resize(i);
      break;
    }
  }
  bool read = false;
  try {
    read = LPageManager->ReadPagesPastCache(SessionID, FRun.PageNos, FRun.Bytes);
  } catch (...) {
    read = false;
  }
  size_t valid = 0;
  while (read && valid < FRun.PageNos.size() && IsRecordPageHeaderValid(RunPage(valid))) ++valid;
  FRun.PageNos.resize(valid);
  FRun.Counts.resize(valid);
  if (valid == 0) return false;
  FRun.Seen = CurrentStamps(SessionID);
  return true;
}

void TORVDiskRecordManager::FirstOnRunPage(size_t No, TORVNavigationInfo& NavigationInfo) {
  FScanPage.PageNo = FRun.PageNos[No];
  FScanPage.Data = RunPage(No) + LPageManager->PageHeaderSize();
  FScanPage.Seen = FRun.Seen;
  FRun.Next = No + 1;
  const TORVSmallRecordPage view = ScanView();
  FEnteredRecords = view.GetRecordCount();
  CheckAgainstIndex(FRun.Seen.SessionID, FScanPage.PageNo, FEnteredRecords, FRun.Counts[No]);
  TORVPageItemID id;
  view.GetFirstRecordID(id);
  FillBuffer(NavigationInfo, view, id, 20146);
}

bool TORVDiskRecordManager::FirstForward(int32_t SessionID, int32_t PageNo, TORVNavigationInfo& NavigationInfo) {
  if (!LoadRun(SessionID, PageNo)) return FirstOnPage(SessionID, PageNo, false, true, NavigationInfo);
  FirstOnRunPage(0, NavigationInfo);
  return true;
}

bool TORVDiskRecordManager::FirstOnPage(int32_t SessionID, int32_t PageNo, bool Last, bool CheckType,
                                        TORVNavigationInfo& NavigationInfo) {
  if (CrossChecks()) {
    // The page against its entry in the record page index, before anything is read from it: a
    // page of another kind or table, or one holding another count, is damage.
    bool page_valid = false;
    int64_t on_page = 0;
    {
      HeldRecordPage held(*this, LPageManager->GetPage(SessionID, PageNo, ptAnyPage, true));
      page_valid = IsRecordPageValid(*held.held.Get());
      on_page = held.view.GetRecordCount();
    }
    const int32_t indexed = IndexedCount(SessionID, PageNo);
    if (!page_valid) {
      const auto still_wrong = [&] {
        if (IndexedCount(SessionID, PageNo) < 0) return false;
        HeldRecordPage held(*this, LPageManager->GetPage(SessionID, PageNo, ptAnyPage, true));
        return !IsRecordPageValid(*held.held.Get());
      };
      if (indexed >= 0 && LPageManager->ConfirmDamage(still_wrong))
        Damaged(RecordPageIndexPageDamage(PageNo, false));
      return false;
    }
    CheckAgainstIndex(SessionID, PageNo, on_page, indexed);
  }
  HeldRecordPage held(*this, LPageManager->GetPage(SessionID, PageNo, CheckType ? ptTableRecord : ptAnyPage, true));
  const bool valid = IsRecordPageValid(*held.held.Get());
  if (!CheckType && !valid) return false;
  FEnteredRecords = held.view.GetRecordCount();
  if (valid) KeepScanPage(SessionID, *held.held.Get());
  TORVPageItemID id;
  if (Last)
    held.view.GetLastRecordID(id);
  else
    held.view.GetFirstRecordID(id);
  FillBuffer(NavigationInfo, held.view, id, Last ? 20148 : 20146);
  return true;
}

void TORVDiskRecordManager::FromEnd(int32_t SessionID, bool Last, TORVNavigationInfo& NavigationInfo) {
  TORVNavigationInfo& nav = NavigationInfo;
  int32_t page_no = 0;
  const auto first_or_last = [&](int32_t& To) {
    return Last ? FRecordPageIndex->GetLastRecordPage(SessionID, To)
                : FRecordPageIndex->GetFirstRecordPage(SessionID, To);
  };
  const bool found = first_or_last(page_no);
  FWalk.Active = false;
  if (!found) {
    nav.GetRecordResult = grrError;
    return;
  }
  bool entered = false;
  try {
    if (!Last && LoadRun(SessionID, page_no)) {
      FirstOnRunPage(0, nav);
      entered = true;
    } else {
      entered = FirstOnPage(SessionID, page_no, Last, false, nav);
    }
  } catch (const EORVException& e) {
    NotEntered(&e, SessionID, page_no, first_or_last);
  }
  if (!entered) {
    NotEntered(nullptr, SessionID, page_no, first_or_last);
    nav.GetRecordResult = grrError;
  } else if (!Last) {
    WalkEntered(SessionID, -1, page_no, FEnteredRecords);
  }
}

void TORVDiskRecordManager::FromBeside(int32_t SessionID, int32_t PageNo, bool Forward,
                                       TORVNavigationInfo& NavigationInfo) {
  // The page went (its last record deleted by another cursor and the page freed: it may hold
  // nothing of the table now, another table's pages, or lie beyond the file's end; or it is to
  // be freed at the commit of the transaction that emptied it): the step goes on from the
  // record's place in the table's order, which its page number gives, to the first record page
  // after it (the last one before it backward). A walk begun there does not cover the table:
  // it counts nothing.
  TORVNavigationInfo& nav = NavigationInfo;
  FWalk.Active = false;
  const auto beside = [&](int32_t& To) {
    return FRecordPageIndex->GetRecordPageBeside(SessionID, PageNo, Forward, To);
  };
  int32_t page_no = 0;
  if (!beside(page_no)) {
    nav.GetRecordResult = Forward ? grrEOF : grrBOF;
    return;
  }
  bool entered = false;
  try {
    entered = Forward ? FirstForward(SessionID, page_no, nav) : FirstOnPage(SessionID, page_no, true, true, nav);
  } catch (const EORVException& e) {
    NotEntered(&e, SessionID, page_no, beside);
  }
  if (!entered) {
    NotEntered(nullptr, SessionID, page_no, beside);
    nav.GetRecordResult = grrError;
  }
}

void TORVDiskRecordManager::GetRecordBuffer(int32_t SessionID, TORVNavigationInfo& NavigationInfo) {
  TORVNavigationInfo& nav = NavigationInfo;
  if (FRecordCount == 0) {
    nav.GetRecordResult = grrEOF;
    return;
  }
  if (nav.FirstPosition) {
    if (nav.GetRecordMode == grmCurrent)
      nav.GetRecordResult = grrError;
    else if (nav.GetRecordMode == grmPrior)
      nav.GetRecordResult = grrBOF;
    else
      FromEnd(SessionID, false, nav);
    return;
  }
  if (nav.LastPosition) {
    if (nav.GetRecordMode == grmCurrent)
      nav.GetRecordResult = grrError;
    else if (nav.GetRecordMode == grmNext)
      nav.GetRecordResult = grrEOF;
    else
      FromEnd(SessionID, true, nav);
    return;
  }
  const TORVPageItemID current = nav.RecordID;
  const bool forward = nav.GetRecordMode == grmNext;
  if (HasScanPage(SessionID, current.PageNo)) {
    const TORVSmallRecordPage view = ScanView();
    TORVPageItemID id = current;
    if (nav.GetRecordMode == grmCurrent) {
      if (!view.IsSlotUsed(current.PageItemNo))
        nav.GetRecordResult = grrError;
      else
        FillBuffer(nav, view, current, 20145);
      return;
    }
    if (forward ? view.GetNextRecordID(id) : view.GetPriorRecordID(id)) {
      FillBuffer(nav, view, id, forward ? 20145 : 20147);
      return;
    }
    NextPage(SessionID, current.PageNo, forward, nav);
    return;
  }
  // A record id that cannot name a page of the file (a cursor's stale position), or names one
  // the file no longer holds (a cursor's record or a bookmark kept while another connection's
  // commit shortened the file), is no page of this table. (An index entry that leads there is
  // the index's damage, which the index's check of the record it read reports.) The file's
  // length is asked for only where the read failed.
  const bool outside = !CanBeRecordPage(current.PageNo);
  if (nav.GetRecordMode == grmCurrent) {
    if (outside) {
      nav.GetRecordResult = grrError;
      return;
    }
    TORVPage* page = nullptr;
    try {
      page = LPageManager->GetPage(SessionID, current.PageNo, ptAnyPage, true);
    } catch (const EORVException& e) {
      page = KeptPageAfterFailedRead(e, SessionID, current.PageNo);
      if (!page) {
        nav.GetRecordResult = grrError;
        return;
      }
    }
    HeldRecordPage held(*this, page);
    if (!IsRecordPageValid(*held.held.Get()) || !held.view.IsSlotUsed(current.PageItemNo)) {
      nav.GetRecordResult = grrError;
      return;
    }
    FillBuffer(nav, held.view, current, 20145);
    return;
  }
  FromPageRead(SessionID, outside, nav);
}

void TORVDiskRecordManager::FromPageRead(int32_t SessionID, bool Outside, TORVNavigationInfo& NavigationInfo) {
  TORVNavigationInfo& nav = NavigationInfo;
  const TORVPageItemID current = nav.RecordID;
  const bool forward = nav.GetRecordMode == grmNext;
  // A page that went goes on beside it (FromBeside).
  bool valid = false;
  if (!Outside) {
    TORVPage* page = nullptr;
    try {
      page = LPageManager->GetPage(SessionID, current.PageNo, ptAnyPage, true);
    } catch (const EORVException& e) {
      page = KeptPageAfterFailedRead(e, SessionID, current.PageNo);
      if (!page) {
        FromBeside(SessionID, current.PageNo, forward, nav);
        return;
      }
    }
    HeldRecordPage held(*this, page);
    valid = IsRecordPageValid(*held.held.Get());
    if (valid) {
      KeepScanPage(SessionID, *held.held.Get());
      TORVPageItemID id = current;
      if (forward ? held.view.GetNextRecordID(id) : held.view.GetPriorRecordID(id)) {
        FillBuffer(nav, held.view, id, forward ? 20145 : 20147);
        return;
      }
    }
  }
  // A page the session emptied within its transaction is still the table's until the commit
  // frees it, but no longer in the record page index: the step goes on as from a page gone.
  if (!valid || IndexedCount(SessionID, current.PageNo) < 0) {
    FromBeside(SessionID, current.PageNo, forward, nav);
    return;
  }
  NextPage(SessionID, current.PageNo, forward, nav);
}

void TORVDiskRecordManager::NextPage(int32_t SessionID, int32_t PageNo, bool Forward, TORVNavigationInfo& NavigationInfo) {
  if (Forward && FRun.Next > 0 && FRun.Next < FRun.PageNos.size() && FRun.PageNos[FRun.Next - 1] == PageNo &&
      StampsHold(FRun.Seen, SessionID)) {
    const int32_t next = FRun.PageNos[FRun.Next];
    FirstOnRunPage(FRun.Next, NavigationInfo);
    WalkEntered(SessionID, PageNo, next, FEnteredRecords);
    return;
  }
  int32_t page_no = 0;
  const auto step = [&](int32_t& To) {
    return Forward ? FRecordPageIndex->GetNextRecordPage(SessionID, PageNo, To)
                   : FRecordPageIndex->GetPriorRecordPage(SessionID, PageNo, To);
  };
  bool more = false;
  try {
    more = step(page_no);
  } catch (const EORVException& e) {
    StepFailed(e, SessionID, PageNo, Forward);
  }
  if (!more) {
    if (Forward) WalkEnded(SessionID, PageNo);
    NavigationInfo.GetRecordResult = Forward ? grrEOF : grrBOF;
    return;
  }
  // The index is ordered by page number: a step that does not move on in its direction (a page
  // that leads to itself or back) would walk pages twice or without end.
  if (Forward ? page_no <= PageNo : page_no >= PageNo) {
    const auto still_wrong = [&] {
      int32_t again = 0;
      return step(again) && (Forward ? again <= PageNo : again >= PageNo);
    };
    if (CrossChecks() && LPageManager->ConfirmDamage(still_wrong))
      Damaged("its record page index leads from page " + std::to_string(PageNo) + " to page " +
              std::to_string(page_no));
    NavigationInfo.GetRecordResult = grrError;
    return;
  }
  bool entered = false;
  try {
    entered = Forward ? FirstForward(SessionID, page_no, NavigationInfo)
                      : FirstOnPage(SessionID, page_no, true, true, NavigationInfo);
  } catch (const EORVException& e) {
    NotEntered(&e, SessionID, page_no, step);
  }
  if (!entered) {
    NotEntered(nullptr, SessionID, page_no, step);
    FWalk.Active = false;
    NavigationInfo.GetRecordResult = grrError;
    return;
  }
  if (Forward) WalkEntered(SessionID, PageNo, page_no, FEnteredRecords);
}

void TORVDiskRecordManager::StepFailed(const EORVException& Failure, int32_t SessionID, int32_t PageNo, bool Forward) {
  // A page the index has no entry of, a link to no page or a page outside the file: the index
  // leads nowhere from PageNo, which a read whose step fails again (no other process's change
  // between) refuses as damage.
  const auto still_wrong = [&] {
    int32_t again = 0;
    try {
      if (Forward)
        FRecordPageIndex->GetNextRecordPage(SessionID, PageNo, again);
      else
        FRecordPageIndex->GetPriorRecordPage(SessionID, PageNo, again);
    } catch (const EORVException&) {
      return true;
    }
    return false;
  };
  if (CrossChecks() && LPageManager->ConfirmDamage(still_wrong))
    Damaged(RecordPageIndexStepFailure(PageNo, Failure));
  throw Failure;
}

template <class Step>
void TORVDiskRecordManager::NotEntered(const EORVException* Failure, int32_t SessionID, int32_t PageNo,
                                       const Step& StepAgain) {
  // A read that failed is the index's damage only where the page it asked for is none the file
  // holds as a page (outside the file, or a free-space map); any other failure is raised as it was.
  const bool outside = !LPageManager->FileHoldsPage(PageNo);
  if (Failure && !outside && CanBeRecordPage(PageNo)) throw;
  // A page that another process's commit freed or gave away between the step and the read
  // (multi-user, the header lock not held) is not damage: the step is taken again under the
  // lock, and must lead to the same page, still none of the table's record pages.
  const auto still_wrong = [&] {
    int32_t again = -1;
    if (!StepAgain(again) || again != PageNo) return false;
    if (!LPageManager->FileHoldsPage(PageNo) || !CanBeRecordPage(PageNo)) return true;
    HeldRecordPage held(*this, LPageManager->GetPage(SessionID, PageNo, ptAnyPage, true));
    return !IsRecordPageValid(*held.held.Get());
  };
  if (CrossChecks() && LPageManager->ConfirmDamage(still_wrong))
    Damaged(RecordPageIndexPageDamage(PageNo, outside));
  if (Failure) throw;
}

std::string RecordPageIndexPageDamage(int32_t PageNo, bool Outside) {
  return "page " + std::to_string(PageNo) + " of its record page index " +
         (Outside ? "lies outside the file" : "is no record page of the table");
}

std::string RecordPageIndexStepFailure(int32_t PageNo, const EORVException& Failure) {
  std::string what = Failure.what();
  const size_t suffix = what.rfind(" - Native error: ");
  if (suffix != std::string::npos) what.resize(suffix);
  return "its record page index cannot be followed on from page " + std::to_string(PageNo) + " (error " +
         std::to_string(Failure.NativeError()) + ": " + what + ")";
}

int32_t TORVDiskRecordManager::CompareRecordID(const TORVPageItemID& RecordID1, const TORVPageItemID& RecordID2) {
  if (RecordID1.PageNo != RecordID2.PageNo) return RecordID1.PageNo < RecordID2.PageNo ? -1 : 1;
  if (RecordID1.PageItemNo != RecordID2.PageItemNo) return RecordID1.PageItemNo < RecordID2.PageItemNo ? -1 : 1;
  return 0;
}

int64_t TORVDiskRecordManager::GetApproximateRecNo(int32_t, const TORVPageItemID&) { return FRecordCount / 2; }

void TORVDiskRecordManager::SetRecNo(int32_t SessionID, TORVPageItemID& RecordID, int64_t RecNo) {
  int32_t page_no = 0, on_page = 0;
  FRecordPageIndex->GetRecordByRecNo(SessionID, RecNo - 1, page_no, on_page);
  HeldRecordPage held(*this, LPageManager->GetPage(SessionID, page_no, ptTableRecord, true));
  held.view.GetRecordID(on_page, RecordID);
}

void TORVDiskRecordManager::GetRecNo(int32_t SessionID, const TORVPageItemID& RecordID, int64_t& RecNo) {
  int32_t on_page = 0;
  {
    // A cursor's record: a page that is no longer one of the table's record pages (freed, another
    // table's, or cut off the file) holds no record of it, which then has no number.
    RecNo = -1;
    if (!CanBeRecordPage(RecordID.PageNo)) return;
    TORVPage* page = nullptr;
    try {
      page = LPageManager->GetPage(SessionID, RecordID.PageNo, ptAnyPage, true);
    } catch (const EORVException& e) {
      page = KeptPageAfterFailedRead(e, SessionID, RecordID.PageNo);
      if (!page) return;
    }
    HeldRecordPage held(*this, page);
    if (!IsRecordPageValid(*held.held.Get())) return;
    held.view.GetRecNoOnPage(RecordID, on_page);
  }
  int64_t before = 0;
  FRecordPageIndex->GetRecNoByRecord(SessionID, RecordID.PageNo, on_page, before);
  RecNo = before + 1;
}

void TORVDiskRecordManager::RebuildRecordPageIndex(int32_t SessionID) {
  ++FChanges;
  FRecordPageIndex->CreateIndex(SessionID);
  FRecordCount = 0;
  TORVDatabaseFreeSpaceManager* fsm = LPageManager->FreeSpaceManager();
  const int32_t pages = LPageManager->GetPageCount();
  for (int32_t page_no = 1; page_no < pages; ++page_no) {
    try {
      if (fsm && (fsm->IsPagePfsOrEam(page_no) || !fsm->GetPageUsageFromPFS(page_no))) continue;
      int64_t count = 0;
      {
        HeldRecordPage held(*this, LPageManager->GetPage(SessionID, page_no, ptAnyPage, true));
        const TORVPage& page = *held.held.Get();
        // Pages of other kinds and other tables are skipped before anything else is asked.
        if (!HeaderNamesRecordPageOfTable(page) || !IsRecordPageValid(page)) continue;
        count = held.view.GetRecordCount();
      }
      if (count == 0) continue;
      FRecordPageIndex->AddRecord(SessionID, page_no, static_cast<int32_t>(count));
      FRecordCount += count;
    } catch (...) {
      // A page that cannot be examined is left out.
    }
  }
}

void TORVDiskRecordManager::ValidateRecordPageIndex(int32_t SessionID) {
  FRecordPageIndex->Validate(SessionID, static_cast<int32_t>(FRecordCount));
  // A walk through the table starts on the first page the index names. Where that page holds
  // none of the records its entry names (zeroed, say), no walk can start, and a copy would leave
  // the whole table out; a page further on a walk steps past, going on at the next record it
  // can read by its number.
  TORVBTreePageIndex::OrderedWalk walk(*FRecordPageIndex, SessionID, true);
  if (FRecordPageIndex->RootPageNo() == -1 || !walk.First()) return;
  bool holds = false;
  try {
    HeldRecordPage held(*this, LPageManager->GetPage(SessionID, walk.PageNo, ptAnyPage, true));
    const TORVPage& page = *held.held.Get();
    holds = HeaderNamesRecordPageOfTable(page) && IsRecordPageValid(page) && held.view.GetRecordCount() == walk.Value;
  } catch (const std::exception&) {
    holds = false;
  }
  if (!holds)
    throw EORVException(20292, "Invalid table RecordPageIndex: its first page %d does not hold the %d records of the "
                               "table its entry names",
                        {walk.PageNo, static_cast<int32_t>(walk.Value)});
}

}  // namespace orv
