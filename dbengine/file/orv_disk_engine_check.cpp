#include "dbengine/file/orv_disk_engine_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <sstream>

#include "dbengine/file/orv_disk_engine_database.h"
#include "dbengine/file/orv_disk_engine_free_space.h"
#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/file/orv_disk_engine_locks.h"
#include "dbengine/file/orv_disk_engine_page_manager.h"
#include "dbengine/file/orv_disk_engine_records.h"
#include "dbengine/file/orv_disk_engine_table.h"
#include "dbengine/storage/orv_base_engine_scoped.h"
#include "dbengine/storage/orv_btree_page.h"
#include "dbengine/storage/orv_btree_record_index.h"
#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_converts.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_field_default.h"
#include "dbengine/storage/orv_local_engine_blob_stream.h"
#include "dbengine/storage/orv_str_utils.h"
#include "dbengine/storage/orv_values_out_of_calendar.h"
#include "platform/base/datetime.h"

namespace orv {

namespace {

constexpr int32_t kSession = SYSTEM_SESSION_ID;

// The damage of the locks file that starts at StartPageNo, as the reads of its table name it;
// what keeps it from being walked at all is named so too.
std::string LocksFileDamage(TORVDiskPageManager& PageManager, int32_t StartPageNo) {
  try {
    TORVTableLocksFile locks(PageManager);
    locks.OpenFile(StartPageNo, true);
    return locks.Damage();
  } catch (const std::exception& e) {
    return std::string("its locks file cannot be read: ") + e.what();
  }
}

struct PageIndexEntry {
  int32_t PageNo;
  uint16_t Value;
};

void CollectEntries(const TORVBTreePageIndex& Index, int32_t PageNo, int32_t Depth, std::set<int32_t>& Met,
                    std::vector<PageIndexEntry>& Entries) {
  if (Depth >= TORVKeyPath::MaxLevels || !Met.insert(PageNo).second) return;
  TORVBTreePageRef page;
  try {
    page = Index.GetIndexPage(kSession, PageNo);
  } catch (const std::exception&) {
    return;
  }
  for (int32_t i = 0; i < page->GetEntryCount(); ++i) {
    if (page->GetIsLeaf())
      Entries.push_back({static_cast<int32_t>(LoadLE32(page->GetPKey(i))), LoadLE16(page->GetPReference(i))});
    else
      CollectEntries(Index, static_cast<int32_t>(LoadLE32(page->GetPReference(i))), Depth + 1, Met, Entries);
  }
}

// The entries of a page index as its tree holds them, in order: from the root down through every
// node's children, never along the leaves' links, so that a link that leads elsewhere neither
// hides pages nor names them twice. A page the tree names twice is read once, one that cannot be
// read is passed over (the check reports both).
std::vector<PageIndexEntry> EntriesOfTree(const TORVBTreePageIndex& Index) {
  std::vector<PageIndexEntry> entries;
  std::set<int32_t> met;
  if (Index.RootPageNo() != -1) CollectEntries(Index, Index.RootPageNo(), 0, met, entries);
  return entries;
}

// Each value of a memory record buffer (as stored) its type cannot hold, named with its field: a
// date or time out of the calendar (no reading of it gives a date or time the calendar and the
// clock have), which every read of the record gives as NULL. Values of other types read as some
// value whatever their bytes.
std::vector<std::string> RecordValuesOutOfCalendar(const TORVFieldDefs& Defs, const uint8_t* Buffer) {
  std::vector<std::string> values;
  for (int32_t f = 0; f < Defs.GetCount(); ++f) {
    const TORVFieldDef* def = Defs.GetDef(f);
    // The inline test first: the check passes every value of every record here.
    if (CheckNullFlag(f, Buffer) || !IsStoredValueOutOfCalendar(def->BaseFieldType, Buffer + def->MemoryOffset))
        [[likely]]
      continue;
    const std::string what = StoredValueOutOfCalendarText(def->BaseFieldType, Buffer + def->MemoryOffset);
    if (!what.empty()) values.push_back("field " + def->Name + " holds " + what);
  }
  return values;
}

std::string Joined(const std::vector<std::string>& Parts, const char* Between) {
  std::string text;
  for (const std::string& part : Parts) text += (text.empty() ? "" : Between) + part;
  return text;
}

std::string RecordName(const TORVPageItemID& Id) {
  return "record (" + std::to_string(Id.PageNo) + "," + std::to_string(Id.PageItemNo) + ")";
}

class Checker {
 public:
  explicit Checker(TORVDiskDatabaseData& Database)
      : db_(Database), pm_(*Database.GetDiskPageManager()), fsm_(*pm_.FreeSpaceManager()) {}

  // Within -1: the pages the header claims; else only the first Within pages, which the file
  // holds (the header's page counts are then not checked).
  DatabaseCheckReport Run(int32_t Within) {
    pm_.LoadDBHeader();
    total_ = pm_.GetPageCount();
    if (Within >= 0) total_ = std::min(total_, Within);
    report_.PageCount = total_;
    // A file that ends before the pages its header claims lost them: reading every claimed
    // page would only report each one missing, at the cost of reading and remembering them all.
    if (!CheckHeader(Within < 0)) return std::move(report_);
    CheckMaps();
    CheckSystemFiles();
    for (const TORVTableListItem& item : db_.GetTableListFile()->Items()) CheckTable(item);
    CountUsage();
    return std::move(report_);
  }

 private:
  void Error(const std::string& Text) { report_.Errors.push_back(Text); }

  // The damage error a read of table TableName gives, under Name.
  void TableDamaged(const std::string& Name, const std::string& TableName, const std::string& What) {
    try {
      RaiseTableDamaged(TableName, What);
    } catch (const std::exception& e) {
      Error(Name + ": " + e.what());
    }
  }

  // What the walk of a table's locks file met, as a read of the table walks it (Damage): every
  // read of the table refuses it with these words.
  void LocksFile(const std::string& Damage, const std::string& Name, const std::string& TableName) {
    if (!Damage.empty()) TableDamaged(Name, TableName, Damage);
  }

  // The walk every read takes through a page index, from its first entry along the leaves'
  // links, held against the order its tree holds (Entries): the first step that leads elsewhere
  // is reported, a step back with the text the reads give for it.
  void CheckLinks(TORVBTreePageIndex& Index, const std::vector<PageIndexEntry>& Entries, const std::string& Name,
                  const std::string& TableName, const std::string& IndexName) {
    const std::string what = "its " + IndexName;
    size_t k = 0;
    int32_t from = -1;
    try {
      TORVKeyPath position;
      for (bool ok = Index.GetFirstPosition(kSession, position); ok; ok = Index.GetNextPosition(kSession, position)) {
        const int32_t p = Index.GetPageNo(kSession, position);
        if (k > 0 && p <= from) {
          TableDamaged(Name, TableName, what + " leads from page " + std::to_string(from) + " to page " + std::to_string(p));
          return;
        }
        if (k >= Entries.size() || Entries[k].PageNo != p) {
          TableDamaged(Name, TableName,
                       what + (k == 0 ? " starts at page " + std::to_string(p)
                                      : " leads from page " + std::to_string(from) + " to page " + std::to_string(p)) +
                           (k < Entries.size() ? ", where it holds page " + std::to_string(Entries[k].PageNo)
                                               : ", past the last page it holds"));
          return;
        }
        from = p;
        ++k;
      }
      if (k < Entries.size())
        TableDamaged(Name, TableName,
                     what + (k == 0 ? std::string(" leads to no page") : " ends at page " + std::to_string(from)) +
                         ", before page " + std::to_string(Entries[k].PageNo) + " that it holds");
    } catch (const EORVException& e) {
      // A step from a record page that leads nowhere (a link to no page or outside the file) is
      // refused by the reads in these words.
      if (k > 0 && IndexName == "record page index")
        TableDamaged(Name, TableName, RecordPageIndexStepFailure(from, e));
      else
        Error(Name + " " + IndexName + ": " + e.what());
    } catch (const std::exception& e) {
      Error(Name + " " + IndexName + ": " + e.what());
    }
  }

  // A page index's tree, its integrity and its links; its entries in the tree's order.
  std::vector<PageIndexEntry> CheckPageIndex(TORVBTreePageIndex& Index, const std::string& Name,
                                             const std::string& TableName, const std::string& IndexName) {
    {
      TORVBTreePageRef root = Index.GetIndexPage(kSession, Index.RootPageNo());
      Tree(*root, Index.RootPageNo(), Name + " " + IndexName);
    }
    // The tree's faults are reported, and what it holds is checked all the same.
    try {
      Index.CheckIntegrity(kSession);
    } catch (const std::exception& e) {
      Error(Name + " " + IndexName + ": " + e.what());
    }
    std::vector<PageIndexEntry> entries = EntriesOfTree(Index);
    CheckLinks(Index, entries, Name, TableName, IndexName);
    return entries;
  }

  // A page reached from a structure; What names the structure for the messages.
  bool Reach(int32_t PageNo, const std::string& What) {
    if (PageNo < 0 || PageNo >= total_) {
      Error(What + ": page " + std::to_string(PageNo) + " lies outside the file");
      return false;
    }
    const auto [it, fresh] = reached_.emplace(PageNo, What);
    if (!fresh) {
      Error(What + ": page " + std::to_string(PageNo) + " is also reached as " + it->second);
      return false;
    }
    return true;
  }

  TORVDiskPageHeader RawHeader(int32_t PageNo) {
    uint8_t bytes[TORVDiskPageHeader::StoredSize];
    pm_.ReadPageRegion(bytes, PageNo, 0, sizeof bytes);
    return TORVDiskPageHeader::ReadFrom(bytes);
  }

  // False when the file is too short for its pages: nothing beyond the header is checked then.
  // The page counts are checked only with Counts.
  bool CheckHeader(bool Counts) {
    const TORVDBHeader& h = *pm_.GetDbHeader();
    if (std::memcmp(h.Signature.data(), ORVDatabaseSignature, ORVDatabaseSignatureSize) != 0)
      Error("header: no database signature");
    if (h.Version < ORVMinimumDatabaseVersion) Error("header: version below 2.99");
    if (h.WriteChangesState != WriteChangesFinished)
      Error(std::string("header: a commit was left unfinished") +
            (pm_.UnfinishedCommitLost() ? ", and no journal can undo it: " + pm_.LostCommitJournal() : std::string()));
    if (!Counts) return true;
    const int64_t needed = pm_.OffsetToFirstPage() + static_cast<int64_t>(total_) * pm_.PageSize();
    if (h.LastUsedPageNo >= total_) Error("header: the last used page lies beyond the pages");
    if (pm_.DatabaseFile().GetSize() < needed) {
      Error("header: the file ends before its last page (" + std::to_string(pm_.DatabaseFile().GetSize()) +
            " bytes, " + std::to_string(total_) + " pages claimed)");
      return false;
    }
    return true;
  }

  void CheckMaps() {
    for (int32_t p = 0; p < total_; ++p) {
      if (!fsm_.IsPagePfsOrEam(p)) continue;
      const bool pfs = fsm_.PfsPageNoForPageNo(p) == p;
      const std::string what = pfs ? "PFS page" : "EAM page";
      if (!Reach(p, what)) continue;
      try {
        const uint16_t type = RawHeader(p).PageType;
        if (type != (pfs ? ptPFS : ptEAM)) Error(what + " " + std::to_string(p) + " has page type " + std::to_string(type));
      } catch (const std::exception& e) {
        Error(what + " " + std::to_string(p) + ": " + e.what());
      }
    }
  }

  // The pages of an internal file, by its chain.
  void Chain(int32_t StartPageNo, uint16_t PageType, const std::string& What) {
    int32_t p = StartPageNo;
    int32_t count = 0;
    while (p != -1) {
      if (!Reach(p, What)) return;
      TORVDiskPageHeader header;
      try {
        header = RawHeader(p);
      } catch (const std::exception& e) {
        Error(What + ": " + e.what());
        return;
      }
      if (header.PageType != PageType) {
        Error(What + ": page " + std::to_string(p) + " has page type " + std::to_string(header.PageType));
        return;
      }
      if (++count > total_) return;
      p = header.NextPageNo;
    }
  }

  void CheckSystemFiles() {
    Chain(ORVFirstPageNoSystemDirectory, ptFileSystemDirectory, "system directory");
    const TORVSystemDirectory& dir = *db_.GetSystemDirectory();
    Chain(dir.GetFileFirstPageNo(dbftActiveSessionsList), ptActiveSessionList, "sessions file");
    try {
      const std::string sessions = SessionListDamage(db_);
      if (!sessions.empty()) Error("sessions file: " + sessions);
    } catch (const std::exception& e) {
      Error(std::string("sessions file: ") + e.what());
    }
    Chain(dir.GetFileFirstPageNo(dbftTablesList), ptTableList, "table list");
    try {
      db_.GetTableListFile()->Load();
    } catch (const std::exception& e) {
      Error(std::string("table list: ") + e.what());
    }
  }

  // Every page of a B-tree, from its root down.
  void Tree(const TORVBTreePage& Template, int32_t Root, const std::string& What) {
    if (Root == -1) return;
    std::vector<int32_t> stack{Root};
    while (!stack.empty()) {
      const int32_t p = stack.back();
      stack.pop_back();
      if (!Reach(p, What)) continue;
      TORVBTreePageRef page = Template.GetIndexPage(kSession, p);
      if (page->GetIsLeaf()) continue;
      for (int32_t i = 0; i < page->GetEntryCount(); ++i)
        stack.push_back(static_cast<int32_t>(LoadLE32(page->GetPReference(i))));
    }
  }

  void CheckTable(const TORVTableListItem& Item) {
    const std::string name = "table " + Item.TableName;
    DatabaseCheckReport::Table summary;
    summary.Name = Item.TableName;
    Chain(Item.MetaDataFilePageNo, ptTableMetaDataFile, name + " metadata");
    Chain(Item.MostUpdatedFilePageNo, ptTableMostUpdatedFile, name + " most-updated file");
    Chain(Item.LocksFilePageNo, ptTableLocksFile, name + " locks file");
    TORVDiskTableData table(&db_);
    table.FTableName = Item.TableName;
    try {
      table.LoadForInspection(kSession);
    } catch (const std::exception& e) {
      Error(name + ": cannot be loaded: " + e.what());
      LocksFile(LocksFileDamage(pm_, Item.LocksFilePageNo), name, Item.TableName);
      report_.Tables.push_back(summary);
      return;
    }
    LocksFile(table.LocksFile()->Damage(), name, Item.TableName);
    if (table.FTableID != Item.TableID) Error(name + ": table id differs from the table list");
    const TORVFieldDefs& defs = table.FFieldManager->FFieldDefs;
    for (int32_t f = 0; f < defs.GetCount(); ++f)
      if (const std::string why = StoredDefaultRefusal(*defs.GetDef(f)); !why.empty())
        report_.Notes.push_back(name + " field " + defs.GetDef(f)->Name + ": its default, " + why +
                                ", is a value the column cannot hold; it is no default (a row that leaves the "
                                "column out gets NULL there)");
    try {
      CheckRecords(table, name, summary);
    } catch (const std::exception& e) {
      Error(name + ": " + e.what());
    }
    report_.Tables.push_back(summary);
  }

  void CheckRecords(TORVDiskTableData& Table, const std::string& Name, DatabaseCheckReport::Table& Summary) {
    TORVDiskRecordManager& records = Table.Records();
    TORVBTreeRecordPageIndex& page_index = records.RecordPageIndex();
    if (page_index.RootPageNo() == -1) throw EORVException(20115, "the record page index has no root");
    const std::vector<PageIndexEntry> entries =
        CheckPageIndex(page_index, Name, Table.FTableName, "record page index");
    const TORVFieldDefs& defs = Table.FFieldManager->FFieldDefs;
    detail::ScratchBuffer disk(std::max(records.DiskRecordBufferSize(), 1));
    detail::ScratchBuffer memory(std::max(defs.GetMemoryRecordBufferSize(), 1));
    std::vector<TORVPageItemID> ids;
    std::vector<std::vector<uint8_t>> buffers;
    int64_t sum = 0;
    for (const PageIndexEntry& entry : entries) {
      const int32_t p = entry.PageNo;
      const int32_t value = entry.Value;
      sum += value;
      // An entry that leads outside the file, or to a page that is none of the table's record
      // pages, is named in the words every read that meets it refuses the table with.
      if (p < 0 || p >= total_) {
        TableDamaged(Name, Table.FTableName, RecordPageIndexPageDamage(p, true));
        continue;
      }
      if (!Reach(p, Name + " record page")) {
        ReachedBefore(records, p, Name, Table.FTableName);
        continue;
      }
      TORVHeldPage page(pm_, pm_.GetPage(kSession, p, 255, true));
      if (!records.IsRecordPageValid(*page.Get())) {
        TableDamaged(Name, Table.FTableName, RecordPageIndexPageDamage(p, false));
        continue;
      }
      TORVSmallRecordPage view(page.Get(), records.DiskRecordBufferSize(), records.MaxRecordsOnPage());
      if (view.GetRecordCount() != value)
        Error(Name + ": record page " + std::to_string(p) + " holds " + std::to_string(view.GetRecordCount()) +
              " records, its index entry says " + std::to_string(value));
      for (int32_t slot = 0; slot < records.MaxRecordsOnPage(); ++slot) {
        if (!view.IsSlotUsed(slot)) continue;
        const TORVPageItemID id{p, static_cast<uint16_t>(slot)};
        view.GetRecordBuffer(id, disk.get());
        Table.FFieldManager->DiskRecordBufferToMemRecordBuffer(disk.get(), memory.get());
        ids.push_back(id);
        const auto* bytes = static_cast<const uint8_t*>(memory.get());
        buffers.emplace_back(bytes, bytes + defs.GetMemoryRecordBufferSize());
        for (const std::string& held : RecordValuesOutOfCalendar(defs, bytes))
          Error(Name + " " + RecordName(id) + ": " + held + "; it reads as NULL");
      }
    }
    if (sum != records.FRecordCount)
      Error(Name + ": the record page index counts " + std::to_string(sum) + " records, the table " +
            std::to_string(records.FRecordCount));
    if (static_cast<int64_t>(ids.size()) != sum)
      Error(Name + ": " + std::to_string(ids.size()) + " records on the pages, " + std::to_string(sum) + " indexed");
    Summary.RecordCount = static_cast<int64_t>(ids.size());
    CheckBlobs(Table, Name, ids, buffers, Summary);
    CheckIndexes(Table, Name, ids, buffers);
  }

  // Page PageNo of a table's record page index that was reached before (as a page of the
  // free-space maps, say): where it is none of the table's record pages, what the reads name.
  [[gnu::noinline]] void ReachedBefore(const TORVDiskRecordManager& Records, int32_t PageNo, const std::string& Name,
                                       const std::string& TableName) {
    bool record_page = false;
    if (!fsm_.IsPagePfsOrEam(PageNo)) {
      try {
        TORVHeldPage page(pm_, pm_.GetPage(kSession, PageNo, 255, true));
        record_page = Records.IsRecordPageValid(*page.Get());
      } catch (const std::exception& e) {
        Error(Name + ": page " + std::to_string(PageNo) + ": " + e.what());
        return;
      }
    }
    if (!record_page) TableDamaged(Name, TableName, RecordPageIndexPageDamage(PageNo, false));
  }

  void CheckBlobs(TORVDiskTableData& Table, const std::string& Name, const std::vector<TORVPageItemID>& Ids,
                  const std::vector<std::vector<uint8_t>>& Buffers, DatabaseCheckReport::Table& Summary) {
    TORVDiskBlobManager& blobs = Table.Blobs();
    TORVBTreeBlobPageIndex& index = blobs.BlobPageIndex();
    const TORVFieldDefs& defs = Table.FFieldManager->FFieldDefs;
    // The small-BLOB pages, as the index lists them, with the ids on each.
    std::map<int32_t, std::set<uint16_t>> small;
    if (index.RootPageNo() != -1) {
      for (const PageIndexEntry& entry : CheckPageIndex(index, Name, Table.FTableName, "BLOB page index")) {
        const int32_t p = entry.PageNo;
        const int32_t value = entry.Value;
        if (!Reach(p, Name + " small-BLOB page")) continue;
        TORVHeldPage page(pm_, pm_.GetPage(kSession, p, 255, true));
        TORVSmallBlobPage view(page.Get());
        if (page->GetHeaderPageType() != ptTableBlob || !view.EntriesFit()) {
          Error(Name + ": page " + std::to_string(p) + " is no small-BLOB page");
          continue;
        }
        int32_t bytes = 0;
        std::set<uint16_t>& ids = small[p];
        for (int32_t i = 0; i < view.GetBlobCount(); ++i) {
          const TORVDiskBLOBHeader h = TORVDiskBLOBHeader::ReadFrom(view.BlobHeader(i));
          bytes += TORVDiskBLOBHeader::StoredSize + static_cast<int32_t>(h.CompressedSize);
          if (!ids.insert(h.BlobID).second)
            Error(Name + ": BLOB id " + std::to_string(h.BlobID) + " twice on page " + std::to_string(p));
        }
        if (bytes != value)
          Error(Name + ": small-BLOB page " + std::to_string(p) + " holds " + std::to_string(bytes) +
                " bytes, its index entry says " + std::to_string(value));
      }
    }
    // The BLOB fields, looked up once: a table without them has nothing more to follow.
    std::vector<int32_t> blob_fields;
    for (int32_t f = 0; f < defs.GetCount(); ++f)
      if (IsBLOBFieldType(defs.GetDef(f)->BaseFieldType)) blob_fields.push_back(f);
    for (size_t r = 0; r < Ids.size() && !blob_fields.empty(); ++r) {
      for (const int32_t f : blob_fields) {
        const TORVFieldDef* def = defs.GetDef(f);
        if (CheckNullFlag(f, Buffers[r].data())) continue;
        const TORVPageItemID ref = TORVPageItemID::ReadFrom(Buffers[r].data() + def->MemoryOffset);
        const std::string what = Name + " record (" + std::to_string(Ids[r].PageNo) + "," +
                                 std::to_string(Ids[r].PageItemNo) + ") field " + def->Name;
        if (ref.PageNo == 0 || ref.PageNo == -1) {
          Error(what + ": a value without a stored BLOB");
          continue;
        }
        ++Summary.BlobCount;
        const auto page = small.find(ref.PageNo);
        if (ref.PageItemNo != 0xFFFF && page != small.end() && page->second.count(ref.PageItemNo)) {
          page->second.erase(ref.PageItemNo);  // each small BLOB belongs to one record
          CheckBlobValue(Table, f, Buffers[r], what);
          continue;
        }
        std::vector<int32_t> data_pages, list_pages;
        if (ref.PageItemNo == 0xFFFF || ref.PageItemNo == 255) {
          if (blobs.ReadLargeBlobPages(kSession, ref.PageNo, true, data_pages, list_pages)) {
            for (int32_t p : data_pages) Reach(p, what + " (BLOB data)");
            for (size_t i = 0; i < list_pages.size(); ++i)
              if (!(i == 0 && list_pages[i] == data_pages.back())) Reach(list_pages[i], what + " (BLOB page list)");
            CheckBlobValue(Table, f, Buffers[r], what);
            continue;
          }
        }
        Error(what + ": BLOB (" + std::to_string(ref.PageNo) + "," + std::to_string(ref.PageItemNo) +
              ") cannot be found");
      }
    }
    for (const auto& [p, ids] : small) report_.OrphanBlobs += static_cast<int32_t>(ids.size());
  }

  // Reads the value of BLOB field FieldNo of a record (its memory buffer) to its end as every
  // read of the field reads it, the copy of a repair's among them: its stored bytes, with each
  // compressed block decompressed and held to the CRC it was written with. Pages of a BLOB whose
  // links and types hold can still carry other bytes than were written (a page overwritten
  // after its header): the value then cannot be read, and the record is named with the reason.
  // Kept out of the loop over the records, which it would make slower for every table.
  [[gnu::noinline]] void CheckBlobValue(TORVDiskTableData& Table, int32_t FieldNo,
                                        const std::vector<uint8_t>& Record, const std::string& What) {
    const TORVFieldDef* def = Table.FFieldManager->FFieldDefs.GetDef(FieldNo);
    TORVDiskBlobManager& blobs = Table.Blobs();
    // The read keeps the stored bytes in a cache that the record buffer names: a buffer of its
    // own, the cache dropped afterwards.
    blob_record_.assign(Record.begin(), Record.end());
    void* record = blob_record_.data();
    try {
      if (def->BLOBBlockSize == 0) throw EORVException(20149, "Stream block size = 0 is not allowed");
      TORVPartialTemporaryBLOBDescriptor stored;
      void* data = nullptr;
      blobs.GetDirectBlobInfoFromRecordBuffer(kSession, record, FieldNo, stored, data);
      if (stored.UncompressedSize < 0) throw EORVException(20248, "Invalid blob field size");
      TORVBLOBDescriptor descriptor;
      descriptor.BlockSize = def->BLOBBlockSize;
      descriptor.CompressionAlgorithm = def->BLOBCompressionAlgorithm;
      descriptor.CompressionMode = def->BLOBCompressionMode;
      descriptor.NumBlocks = stored.NumBlocks;
      descriptor.UncompressedSize = stored.UncompressedSize;
      const std::unique_ptr<TORVLocalBLOBStream> value =
          CreateLocalBLOBStream(nullptr, bomRead, FieldNo, descriptor, true, [&](TORVStream& Stream) {
            TORVBLOBDescriptor copied;
            blobs.CopyBlobFromRecordBufferToStream(kSession, record, FieldNo, copied, Stream);
          });
      constexpr int32_t kChunk = 1 << 16;
      if (blob_chunk_.size() < kChunk) blob_chunk_.resize(kChunk);
      while (value->Read(blob_chunk_.data(), kChunk) > 0) {
      }
    } catch (const std::exception& e) {
      Error(What + ": its value cannot be read: " + e.what());
    }
    blobs.ClearBlobInRecordBuffer(record, FieldNo, true);
  }

  void CheckIndexes(TORVDiskTableData& Table, const std::string& Name, const std::vector<TORVPageItemID>& Ids,
                    const std::vector<std::vector<uint8_t>>& Buffers) {
    TORVBaseIndexManager& indexes = *Table.FIndexManager;
    for (int32_t i = 0; i < indexes.FIndexDefs.GetCount(); ++i) {
      const TORVIndexDef& def = *indexes.FIndexDefs.GetIndexDef(i);
      if (def.Temporary) continue;
      const std::string what = Name + " index " + def.Name;
      try {
        auto* index = static_cast<TORVBTreeRecordIndex*>(indexes.OpenIndex(def.ObjectID));
        TORVBTreePage tree(indexes.GetPageManager(*index), index->KeyRef());
        Tree(tree, def.RootPageNo, what);
        TORVKeyPath path;
        tree.GetIndexPage(kSession, def.RootPageNo)->CheckIntegrity(kSession, path);
        int64_t entries = 0;
        TORVKeyPath position;
        for (bool ok = index->GetFirstPosition(kSession, position); ok; ok = index->GetNextPosition(kSession, position))
          ++entries;
        if (entries != static_cast<int64_t>(Ids.size()))
          Error(what + ": " + std::to_string(entries) + " entries for " + std::to_string(Ids.size()) + " records");
        for (size_t r = 0; r < Ids.size(); ++r) {
          TORVKeyPath at;
          if (!index->GetIndexPosition(kSession, Ids[r], Buffers[r].data(), &at))
            Error(what + ": record (" + std::to_string(Ids[r].PageNo) + "," + std::to_string(Ids[r].PageItemNo) +
                  ") is not found under its values");
        }
      } catch (const std::exception& e) {
        Error(what + ": " + e.what());
      }
    }
  }

  void CountUsage() {
    for (const auto& [p, what] : reached_) {
      if (p >= total_) continue;
      bool used = false;
      try {
        used = fsm_.GetPageUsageFromPFS(p);
      } catch (const std::exception& e) {
        Error("PFS of page " + std::to_string(p) + ": " + e.what());
        continue;
      }
      if (!used) Error(what + ": page " + std::to_string(p) + " is reached but marked free");
    }
    report_.ReachedPages = static_cast<int32_t>(reached_.size());
    for (int32_t p = 0; p < total_; ++p) {
      bool used = false;
      try {
        used = fsm_.GetPageUsageFromPFS(p);
      } catch (...) {
        continue;
      }
      if (!used) continue;
      ++report_.UsedPages;
      if (!reached_.count(p)) ++report_.LeakedPages;
    }
  }

  TORVDiskDatabaseData& db_;
  TORVDiskPageManager& pm_;
  TORVDatabaseFreeSpaceManager& fsm_;
  int32_t total_ = 0;
  std::map<int32_t, std::string> reached_;
  DatabaseCheckReport report_;
  // Kept from one BLOB value to the next: the record buffer a value is read through, and what
  // its reading goes through.
  std::vector<uint8_t> blob_record_;
  std::vector<uint8_t> blob_chunk_;
};

}  // namespace

std::string DatabaseCheckReport::Text() const {
  std::ostringstream out;
  for (const std::string& e : Errors) out << e << "\n";
  for (const std::string& n : Notes) out << n << "\n";
  out << "pages " << PageCount << ", used " << UsedPages << ", reached " << ReachedPages << ", leaked " << LeakedPages
      << ", orphan BLOBs " << OrphanBlobs << "\n";
  for (const Table& t : Tables) out << t.Name << ": " << t.RecordCount << " records, " << t.BlobCount << " BLOBs\n";
  return out.str();
}

namespace {

DatabaseCheckReport RunDatabaseCheck(TORVDiskDatabaseData& Database, int32_t Within) {
  TORVLockGuard<TORVDatabaseData> guard(Database);
  if (!Database.GetDiskPageManager() || !Database.IsOpened() || !Database.GetDiskPageManager()->FreeSpaceManager())
    throw EORVException(30399, "Error - database file is not opened.");
  return Checker(Database).Run(Within);
}

}  // namespace

DatabaseCheckReport CheckDatabase(TORVDiskDatabaseData& Database) { return RunDatabaseCheck(Database, -1); }

DatabaseCheckReport CheckDatabaseWithin(TORVDiskDatabaseData& Database, int32_t PageCount) {
  return RunDatabaseCheck(Database, std::max(PageCount, 0));
}

namespace {

// Loads the named table's metadata to be read without a session opening it; false where it
// cannot be read.
bool LoadToInspect(TORVDiskTableData& Table, const std::string& TableName) {
  Table.FTableName = TableName;
  try {
    Table.LoadForInspection(kSession);
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace

std::string LocksFileDamageOfTable(TORVDiskDatabaseData& Database, const std::string& TableName) {
  TORVLockGuard<TORVDatabaseData> guard(Database);
  int32_t id = -1, metadata = -1, most_updated = -1, locks = -1;
  try {
    Database.OpenTable(TableName, id, metadata, most_updated, locks);
  } catch (const std::exception&) {
    return {};
  }
  return LocksFileDamage(*Database.GetDiskPageManager(), locks);
}

int64_t RecordsHeldByTable(TORVDiskDatabaseData& Database, const std::string& TableName) {
  TORVLockGuard<TORVDatabaseData> guard(Database);
  TORVDiskTableData table(&Database);
  if (!LoadToInspect(table, TableName)) return -1;
  TORVDiskRecordManager& records = table.Records();
  const int64_t stored = records.FRecordCount;
  int64_t indexed = 0;
  try {
    for (const PageIndexEntry& entry : EntriesOfTree(records.RecordPageIndex())) indexed += entry.Value;
  } catch (const std::exception&) {
    // The stored count is all there is to go by.
  }
  return std::max(stored, indexed);
}

namespace {

// What an entry of a table's record page index names where its page is none of the table's
// record pages, as RebuildRecordPageIndex takes them: outside the file, or a page that cannot be
// read as one (Page nullptr), one whose header says it is of another kind or table, or a record
// page of the table that holds another count (OnPage) than its entry (Indexed) and that the file
// marks free. Empty where the page is such a record page.
[[gnu::noinline]] std::string EntryDamage(TORVDiskPageManager& PageManager, const TORVDiskRecordManager& Records,
                                          int32_t PageNo, const TORVPage* Page, int64_t OnPage, int32_t Indexed) {
  if (!Page) return RecordPageIndexPageDamage(PageNo, !PageManager.FileHoldsPage(PageNo));
  if (!Records.HeaderNamesRecordPageOfTable(*Page)) return RecordPageIndexPageDamage(PageNo, false);
  try {
    TORVDatabaseFreeSpaceManager* fsm = PageManager.FreeSpaceManager();
    if (fsm && !fsm->GetPageUsageFromPFS(PageNo))
      return "page " + std::to_string(PageNo) + " of its record page index is marked free (it holds " +
             std::to_string(OnPage) + " records, its entry says " + std::to_string(Indexed) + ")";
  } catch (const std::exception&) {
    // What the maps say cannot be read: the page is taken as the table's.
  }
  return {};
}

// The records of a loaded table as its record page index's tree leads to them, each read into a
// memory record buffer; pages that are no record pages of the table are passed over, and the
// first of them is named in IndexDamage (where given; EntryDamage).
void ReadTableRecords(TORVDiskPageManager& PageManager, TORVDiskTableData& Table, std::vector<TORVPageItemID>& Ids,
                      std::vector<std::vector<uint8_t>>& Buffers, std::string* IndexDamage) {
  TORVDiskRecordManager& records = Table.Records();
  const TORVFieldDefs& defs = Table.FFieldManager->FFieldDefs;
  detail::ScratchBuffer disk(std::max(records.DiskRecordBufferSize(), 1));
  detail::ScratchBuffer memory(std::max(defs.GetMemoryRecordBufferSize(), 1));
  std::set<int32_t> read;
  // Files older than the pages' owners name none.
  const bool owners = PageManager.GetDbHeader()->Version >= ORVMinimumDatabaseVersion;
  const auto damaged = [&](const PageIndexEntry& Entry, const TORVPage* Page, int64_t OnPage) {
    if (owners && IndexDamage && IndexDamage->empty())
      *IndexDamage = EntryDamage(PageManager, records, Entry.PageNo, Page, OnPage, Entry.Value);
  };
  for (const PageIndexEntry& entry : EntriesOfTree(records.RecordPageIndex())) {
    if (!read.insert(entry.PageNo).second) continue;
    TORVPage* got = nullptr;
    try {
      got = PageManager.GetPage(kSession, entry.PageNo, 255, true);
    } catch (const std::exception&) {
      // Outside the file, or a page that cannot be read as one.
      damaged(entry, nullptr, 0);
      continue;
    }
    try {
      TORVHeldPage page(PageManager, got);
      // (A repair, which suppresses header errors, takes every page as valid: the owner is
      // asked of the header itself.)
      if (owners && !records.HeaderNamesRecordPageOfTable(*page.Get())) [[unlikely]] {
        damaged(entry, page.Get(), 0);
        continue;
      }
      if (!records.IsRecordPageValid(*page.Get())) continue;
      TORVSmallRecordPage view(page.Get(), records.DiskRecordBufferSize(), records.MaxRecordsOnPage());
      const size_t before = Ids.size();
      for (int32_t slot = 0; slot < records.MaxRecordsOnPage(); ++slot) {
        if (!view.IsSlotUsed(slot)) continue;
        const TORVPageItemID id{entry.PageNo, static_cast<uint16_t>(slot)};
        view.GetRecordBuffer(id, disk.get());
        Table.FFieldManager->DiskRecordBufferToMemRecordBuffer(disk.get(), memory.get());
        Ids.push_back(id);
        const auto* bytes = static_cast<const uint8_t*>(memory.get());
        Buffers.emplace_back(bytes, bytes + defs.GetMemoryRecordBufferSize());
      }
      // The records the page holds, against its entry.
      if (Ids.size() - before != entry.Value) [[unlikely]]
        damaged(entry, page.Get(), static_cast<int64_t>(Ids.size() - before));
    } catch (const std::exception&) {
      // A page that cannot be read: its records are not there to be named.
    }
  }
}

}  // namespace

namespace {

// What one index of a table says of the table's records.
struct IndexFindings {
  const TORVIndexDef* Def = nullptr;
  bool Sound = false;               // its tree is sound and could be read through
  std::set<size_t> Disagreeing;     // the records it holds other values for, or no entry of
};

// The bytes of field Column an index entry keeps: a text longer than the column's indexed size
// is cut there.
int32_t KeptBytes(const TORVFieldDefs& Defs, const TORVIndexColumn& Column) {
  const TORVFieldDef* field = Defs.GetFieldDefByName(Column.FieldName);
  return field ? std::min(Column.MaxIndexedSize, field->MemoryDataSize) : Column.MaxIndexedSize;
}

// Whether, for record R, each column of Disagreeing's is held at least as finely by another
// index that finds R under its values; their names join Holders.
bool ColumnsHeldElsewhere(const std::vector<IndexFindings>& Indexes, const IndexFindings& Disagreeing, size_t R,
                          const TORVFieldDefs& Defs, std::set<std::string>& Holders) {
  for (int32_t c = 0; c < Disagreeing.Def->ColumnCount(); ++c) {
    const TORVIndexColumn& column = Disagreeing.Def->Columns(c);
    const std::string* holder = nullptr;
    for (const IndexFindings& other : Indexes) {
      if (&other == &Disagreeing || !other.Sound || other.Disagreeing.count(R)) continue;
      for (int32_t k = 0; k < other.Def->ColumnCount() && !holder; ++k) {
        const TORVIndexColumn& held = other.Def->Columns(k);
        if (SameName(held.FieldName, column.FieldName) && (!held.CaseInsensitive || column.CaseInsensitive) &&
            KeptBytes(Defs, held) >= KeptBytes(Defs, column))
          holder = &other.Def->Name;
      }
      if (holder) break;
    }
    if (!holder) return false;
    Holders.insert(*holder);
  }
  return true;
}

// The records of Table (as read: Ids, Buffers) the check names damaged, with their verdicts:
// those with values out of the calendar (Why, ReadAsNull of them), and those its sound indexes
// disagree with. Apart from
// DamagedRecordsOfTable, whose loop over every record stays as lean as it was.
[[gnu::noinline]] std::vector<TORVDamagedRecord> VerdictsOfRecords(TORVDiskTableData& Table,
                                                                   const std::vector<TORVPageItemID>& Ids,
                                                                   const std::vector<std::vector<uint8_t>>& Buffers,
                                                                   const std::vector<std::string>& Why,
                                                                   const std::vector<int32_t>& ReadAsNull) {
  const TORVFieldDefs& defs = Table.FFieldManager->FFieldDefs;
  // What the indexes hold that a record does not, by record (few, if any).
  std::map<size_t, std::string> disagreement;
  std::vector<IndexFindings> findings;
  TORVBaseIndexManager& indexes = *Table.FIndexManager;
  for (int32_t i = 0; i < indexes.FIndexDefs.GetCount(); ++i) {
    const TORVIndexDef& def = *indexes.FIndexDefs.GetIndexDef(i);
    if (def.Temporary) continue;
    IndexFindings& found = findings.emplace_back();
    found.Def = &def;
    try {
      auto* index = static_cast<TORVBTreeRecordIndex*>(indexes.OpenIndex(def.ObjectID));
      TORVBTreePage tree(indexes.GetPageManager(*index), index->KeyRef());
      TORVKeyPath path;
      // An index whose tree is not sound tells nothing about the records.
      tree.GetIndexPage(kSession, def.RootPageNo)->CheckIntegrity(kSession, path);
      std::vector<size_t> lost;  // records a search under their values does not find
      // The loop over every record reads the vectors' elements through locals the search
      // cannot reach, which stay in registers.
      const size_t count = Ids.size();
      const TORVPageItemID* ids = Ids.data();
      const std::vector<uint8_t>* buffers = Buffers.data();
      const std::string* why = Why.data();
      for (size_t r = 0; r < count; ++r) {
        TORVKeyPath at;
        if (why[r].empty() && !index->GetIndexPosition(kSession, ids[r], buffers[r].data(), &at)) lost.push_back(r);
      }
      std::vector<std::pair<size_t, std::string>> said;
      if (!lost.empty()) {
        // A search can also miss a sound record whose entry stands out of order (an index made
        // under an earlier order): a record disagrees only where no entry names it, or where
        // its entries hold keys other than its values.
        std::map<std::pair<int32_t, uint16_t>, std::vector<TORVKeyCopy>> keys;
        TORVKeyPath position;
        for (bool ok = index->GetFirstPosition(kSession, position); ok;
             ok = index->GetNextPosition(kSession, position)) {
          TORVPageItemID id;
          TORVKeyCopy key;
          index->GetRecordID(kSession, position, id, &key);
          keys[{id.PageNo, id.PageItemNo}].push_back(std::move(key));
        }
        for (size_t r : lost) {
          const auto entries = keys.find({Ids[r].PageNo, Ids[r].PageItemNo});
          if (entries == keys.end()) {
            said.push_back({r, "index " + def.Name + " holds no entry of it"});
            continue;
          }
          bool held = false;
          for (const TORVKeyCopy& key : entries->second)
            held = held || index->IsKeyOfRecord(key.Data(), Buffers[r].data());
          if (!held) said.push_back({r, "its values are not those index " + def.Name + " holds for it"});
        }
      }
      // Only an index read through to its end speaks.
      found.Sound = true;
      for (const auto& [r, text] : said) {
        found.Disagreeing.insert(r);
        std::string& all = disagreement[r];
        all += (all.empty() ? "" : "; ") + text;
      }
    } catch (const std::exception&) {
      // Neither can an index that cannot be read.
    }
  }
  std::vector<TORVDamagedRecord> damaged;
  for (size_t r = 0; r < Ids.size(); ++r) {
    if (!Why[r].empty()) {
      damaged.push_back(
          {Ids[r], RecordName(Ids[r]) + ": " + Why[r], TORVRecordVerdict::CarriedOverNamed, ReadAsNull[r]});
      continue;
    }
    if (disagreement.empty()) continue;
    const auto disagreeing = disagreement.find(r);
    if (disagreeing == disagreement.end()) continue;
    const std::string& said = disagreeing->second;
    // Shown whole where the columns of every disagreeing index are held by others.
    std::set<std::string> holders;
    bool shown = true;
    for (const IndexFindings& found : findings)
      if (found.Disagreeing.count(r)) shown = ColumnsHeldElsewhere(findings, found, r, defs, holders) && shown;
    if (!shown) {
      damaged.push_back({Ids[r], RecordName(Ids[r]) + ": " + said, TORVRecordVerdict::CarriedOverNamed});
      continue;
    }
    std::string names;
    for (const std::string& name : holders) names += (names.empty() ? "" : ", ") + name;
    damaged.push_back({Ids[r],
                       RecordName(Ids[r]) + ": " + said +
                           (holders.size() == 1 ? " (index " + names + " holds the same values for it)"
                                                : " (indexes " + names + " hold the same values for it)"),
                       TORVRecordVerdict::CarriedOverShownWhole});
  }
  return damaged;
}

}  // namespace

std::vector<TORVDamagedRecord> DamagedRecordsOfTable(TORVDiskDatabaseData& Database, const std::string& TableName,
                                                     std::string* RecordPageIndexDamage) {
  TORVLockGuard<TORVDatabaseData> guard(Database);
  TORVDiskTableData table(&Database);
  if (!LoadToInspect(table, TableName)) return {};
  std::vector<TORVPageItemID> ids;
  std::vector<std::vector<uint8_t>> buffers;
  try {
    ReadTableRecords(*Database.GetDiskPageManager(), table, ids, buffers, RecordPageIndexDamage);
  } catch (const std::exception&) {
    return {};
  }
  // A record that holds values out of the calendar reads whole, with NULL in their place: it is
  // carried over so, and named; it is not looked for in the indexes, whose entries hold the
  // values stored.
  std::vector<std::string> why(ids.size());
  std::vector<int32_t> read_as_null(ids.size(), 0);
  const TORVFieldDefs& defs = table.FFieldManager->FFieldDefs;
  for (size_t r = 0; r < ids.size(); ++r) {
    const std::vector<std::string> values = RecordValuesOutOfCalendar(defs, buffers[r].data());
    if (values.empty()) continue;
    read_as_null[r] = static_cast<int32_t>(values.size());
    why[r] = Joined(values, ", ");
  }
  return VerdictsOfRecords(table, ids, buffers, why, read_as_null);
}

void RebuildRecordPageIndexOfTable(TORVDiskDatabaseData& Database, const std::string& TableName) {
  TORVLockGuard<TORVDatabaseData> guard(Database);
  TORVDiskTableData table(&Database);
  table.FTableName = TableName;
  table.LoadForInspection(kSession);
  table.RebuildAndSaveRecordPageIndex(kSession);
}

std::string SessionListDamage(TORVDiskDatabaseData& Database) {
  TORVActiveSessionsFile* sessions = Database.GetActiveSessionsFile();
  if (!sessions) return {};
  const int32_t stored = sessions->StoredMaxSessionCount();
  if (stored < 1)
    return "its header counts " + std::to_string(stored) + " sessions: no connection can be made";
  const int32_t held = sessions->HeldMaxSessionCount();
  if (stored > held)
    return "its header counts " + std::to_string(stored) + " sessions, more than its pages hold (" +
           std::to_string(held) + ")";
  return {};
}

}  // namespace orv
