// Maintenance of a database file: compact, repair, new password, new settings. Each copies the
// database table by table into a new file made with the wanted settings and, when the whole
// copy succeeded, puts the new file in the old one's place.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/file/orv_disk_engine_check.h"
#include "dbengine/file/orv_disk_engine_journal.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_field_default.h"
#include "dbengine/storage/orv_types.h"
#include "platform/base/clock.h"
#include "platform/base/scope_exit.h"
#include "platform/files/file.h"
#include "platform/files/overlay_file.h"

namespace orv {

namespace {

// Bytes the caller may still write in the folder of Path; -1 when the system cannot tell.
int64_t FreeBytesFor(const std::string& Path) {
  std::filesystem::path folder = std::filesystem::path(Path).parent_path();
  if (folder.empty()) folder = ".";
  struct statvfs st;
  if (::statvfs(folder.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

void DeleteCopy(const std::string& FileName) { (void)platform::DeleteFile(FileName); }

[[noreturn]] void OperationFailed(const char* Operation, const std::string& Log) {
  throw EORVException(30456, "Operation %s failed: %s", {std::string(Operation), Log});
}

// Runs a copy into CopyFileName; the copy is deleted when it fails or raises.
template <class F>
bool CopyOrDelete(const std::string& CopyFileName, F&& Body) {
  bool ok = false;
  try {
    ok = Body();
  } catch (...) {
    DeleteCopy(CopyFileName);
    throw;
  }
  if (!ok) DeleteCopy(CopyFileName);
  return ok;
}

const char* const kReplaceRefused = "The database file is in use by another process and was not replaced";

// The names a copy may take: "<file>.tmp" and "<file>.tmp-2" to "<file>.tmp-999".
constexpr int kCopyNames = 1000;

// How long a copy that is to take the file's place waits for the other connections to let go of
// the file, and the pause between two looks: as long as a change of a table's structure waits
// for its table (50 tries, 50 to 100 ms apart).
constexpr uint32_t kFileAloneWaitMs = 4000;
constexpr uint32_t kFileAlonePauseMs = 50;

// Whether another handle (of this process or another) has the file open: an exclusive open of
// it is refused. A file that cannot be opened at all is left to the open that follows.
bool OpenElsewhere(const std::string& FileName) {
  platform::File probe;
  const int error = probe.Open(FileName, platform::FileAccess::ReadOnly, platform::FileShare::Exclusive);
  if (error == 0) probe.Close();
  return error == EBUSY;
}

// The name the old file is kept under by a copy that left part of it behind: "<file>.damaged",
// and "<file>.damaged-2" and on when that is taken.
std::string KeptFileName(const std::string& FileName, int N) {
  return FileName + ".damaged" + (N == 1 ? std::string() : "-" + std::to_string(N));
}

// Lines of the log end with a line break; a text that does not (a problem with a table) gets one
// before the next line.
void AppendLine(std::string& Log, const std::string& Line) {
  if (!Log.empty() && Log.back() != '\n') Log += "\r\n";
  Log += Line + "\r\n";
}

// The repair's way with a record page index that names a page that is none of its table's
// record pages (Damage): the index is made anew from the table's record pages, which the log
// says, and the records the check names damaged are those of the index made anew. Where it cannot
// be made anew, the log says why, and the copy reads what the index leads to.
[[gnu::noinline]] std::vector<TORVDamagedRecord> WithRecordPageIndexMadeAnew(TORVDiskDatabaseData& Disk,
                                                                            const std::string& TableName,
                                                                            const std::string& Damage,
                                                                            std::string& Log) {
  try {
    RebuildRecordPageIndexOfTable(Disk, TableName);
    AppendLine(Log, "Table '" + TableName + "': " + Damage +
                        "; the index was made anew from the table's record pages.");
  } catch (const std::exception& e) {
    AppendLine(Log, "Table '" + TableName + "': " + Damage + "; the index could not be made anew: " + e.what());
  }
  return DamagedRecordsOfTable(Disk, TableName);
}

}  // namespace

// ---- progress display ---------------------------------------------------------------------

void TORVDatabase::InternalBefore(const TORVNotifyEvent& Handler, const char* Text, bool Visible) {
  if (Handler) {
    Handler(*this);
    return;
  }
  if (FSilentMode) return;
  frmWait = platform::ui::Services().CreateProgressForm();
  if (!frmWait) return;
  frmWait->SetPosition(0);
  frmWait->Show(Text);
  if (Visible) {
    frmWait->MakeVisible();
    frmWait->ProcessMessages();
  }
}

void TORVDatabase::InternalProgress(const TORVProgressEvent& Handler, int PercentDone, bool& Continue,
                                    bool Visible) {
  if (Handler) {
    Handler(*this, PercentDone, Continue);
    return;
  }
  if (FSilentMode || !frmWait) return;
  if (Visible) frmWait->MakeVisible();
  frmWait->SetPosition(PercentDone);
  frmWait->ProcessMessages();
  Continue = !frmWait->Terminated();
}

void TORVDatabase::InternalAfter(const TORVNotifyEvent& Handler) {
  if (Handler) {
    Handler(*this);
    return;
  }
  if (FSilentMode || !frmWait) return;
  frmWait->Close();
  frmWait.reset();
}

std::string TORVDatabase::FreshCopyFileName(const char* Operation) const {
  const std::string first = FDatabaseFileName + ".tmp";
  std::string name = first;
  for (int n = 2; platform::NameTaken(name); ++n) {
    if (n == kCopyNames)
      OperationFailed(Operation, "no name is left for its copy: '" + first + "' and '" + first + "-2' to '" + first +
                                     "-" + std::to_string(kCopyNames - 1) +
                                     "' are all taken (copies earlier repairs or compactions left, which are not "
                                     "written over); the file was not changed");
    name = first + "-" + std::to_string(n);
  }
  return name;
}

void TORVDatabase::DropNamesOfAStoppedRepair() {
  const std::string journal = TORVRollbackJournal::JournalName(FDatabaseFileName);
  // A repair stopped after it gave the file its kept name and before the copy took the file's
  // name left that name as a second name of the file itself: it keeps nothing of its own.
  // The kept journal made in those steps (a copy of the file's journal, which keeps its own
  // name to the end) goes too. A repair of an earlier build took the journal's own name away
  // before the copy took the file's: where no journal has that name, the kept journal takes it
  // back (the next open puts it back into the file where it belongs there, and empties it
  // where it does not). Only while the file is held with no sharing: a repair that puts its copy
  // in place holds it so, and its names are not those of a stopped one.
  if (!platform::FileExists(KeptFileName(FDatabaseFileName, 1))) return;
  platform::File hold;
  if (hold.Open(FDatabaseFileName, platform::FileAccess::ReadOnly, platform::FileShare::Exclusive) != 0) return;
  for (int n = 1; n < 1000 && platform::FileExists(KeptFileName(FDatabaseFileName, n)); ++n) {
    const std::string kept = KeptFileName(FDatabaseFileName, n);
    if (!platform::SameFile(kept, FDatabaseFileName)) continue;
    const std::string kept_journal = TORVRollbackJournal::JournalName(kept);
    if (platform::FileExists(kept_journal)) {
      if (!platform::NameTaken(journal))
        (void)::rename(kept_journal.c_str(), journal.c_str());
      else
        (void)::unlink(kept_journal.c_str());
    }
    (void)::unlink(kept.c_str());
  }
}

bool TORVDatabase::PutCopyInPlace(const std::string& CopyFileName, std::string& Log) {
  FKeptDatabaseFileName.clear();
  const auto layer = [&] {
    return FileFactory ? FileFactory(FDatabaseFileName) : platform::MakePlainFile(FDatabaseFileName);
  };
  DropNamesOfAStoppedRepair();
  // A journal beside the old file belongs to it: it keeps its name until the copy has taken the
  // file's (the file's name never leads to the old file without its journal, which may hold a
  // commit the next open puts back) and goes right after, whatever the copy left behind. In
  // that moment it lies beside the copy, which is made one the journal can never be put back
  // into: the copy's commit counter is moved on where the journal's header would match the
  // copy's (a file made anew has the same header fields but for that counter), and the next
  // open of the copy empties such a journal instead of applying it.
  const std::string journal = TORVRollbackJournal::JournalName(FDatabaseFileName);
  const bool with_journal = platform::FileLength(journal) > 0;
  if (with_journal && TORVRollbackJournal::KeepApart(journal, CopyFileName) != 0) {
    DeleteCopy(CopyFileName);
    return false;
  }
  const std::string companion = with_journal ? journal : std::string();
  if (FCopyShortfalls.empty() && FRepairMends.empty()) {
    if (platform::ReplaceFileKeeping(CopyFileName, FDatabaseFileName, {}, *layer(), companion) == 0) return true;
    DeleteCopy(CopyFileName);
    return false;
  }
  // The copy lacks part of what the old file holds, which may still be got out of it: the old
  // file keeps a name no file has (never replacing a file), its journal a copy beside it, then
  // the copy takes its name.
  std::string kept;
  int error = EEXIST;
  for (int n = 1; error == EEXIST && n < 1000; ++n) {
    kept = KeptFileName(FDatabaseFileName, n);
    error = platform::ReplaceFileKeeping(CopyFileName, FDatabaseFileName, kept, *layer(), companion,
                                         with_journal ? TORVRollbackJournal::JournalName(kept) : std::string());
  }
  if (error != 0) {
    DeleteCopy(CopyFileName);
    return false;
  }
  FKeptDatabaseFileName = kept;
  AppendLine(Log, "The damaged database file is kept as '" + kept + "'.");
  if (with_journal)
    AppendLine(Log, "Its journal is kept beside it as '" + TORVRollbackJournal::JournalName(kept) + "'.");
  return true;
}

void TORVDatabase::NoteCopyShortfall(TORVDatabase& NewDatabase, const std::string& TableName, int64_t Held,
                                     bool Carried, bool Clean, int64_t Damaged, int64_t Named, int64_t ReadAsNull,
                                     std::string& Log) {
  int64_t kept = -1;
  try {
    if (NewDatabase.TableExists(TableName)) {
      TORVTable copy;
      copy.SetDatabaseName(NewDatabase.DatabaseName());
      if (!FSessionName.empty()) copy.SetSessionName(FSessionName);
      copy.SetTableName(TableName);
      copy.Open();
      kept = copy.RecordCount();
      copy.Close();
    }
  } catch (const std::exception&) {
    kept = -1;
  }
  // Without a count of the old file's records a copy that ran to its end is taken as whole; one
  // that logged a problem with a record (a value it could not read, copied as NULL) is not, nor
  // one that left records out as damaged or carried over values out of the calendar as NULL.
  const bool all = kept >= 0 && (Held >= 0 ? kept >= Held : Carried);
  const bool whole = all && Clean && Damaged == 0 && ReadAsNull == 0;
  if (whole && Named == 0) return;
  FCopyShortfalls.push_back({TableName, Held, kept, Named, !whole});
  const std::string left = Damaged > 0 ? " could not be read or were damaged and were left out."
                                       : " could not be read and were left out.";
  std::string line;
  if (whole) {
    line = "Table '" + TableName + "' was carried over with " + (Held >= 0 ? "all " : "") + "its " +
           std::to_string(kept) + " records; " + std::to_string(Named) + " of them " +
           (Named == 1 ? "disagrees" : "disagree") + " with an index of the damaged file and " +
           (Named == 1 ? "was carried over as it reads." : "were carried over as they read.");
  } else if (all && Damaged > 0) {
    line = "Table '" + TableName + "' was carried over with " + std::to_string(kept) + " records; " +
           std::to_string(Damaged) + " records that were damaged were left out.";
  } else if (all && Clean && ReadAsNull > 0) {
    line = "Table '" + TableName + "' was carried over with " + (Held >= 0 ? "all " : "") + "its " +
           std::to_string(kept) + " records; " + std::to_string(ReadAsNull) +
           (ReadAsNull == 1 ? " of them holds" : " of them hold") +
           " dates or times out of the calendar, carried over as NULL.";
  } else if (all) {
    line = "Table '" + TableName + "' was carried over with " + (Held >= 0 ? "all " : "") + "its " +
           std::to_string(kept) + " records, but not every value of them could be read.";
  } else if (kept < 0) {
    line = "Table '" + TableName + "' was left out of the copy" +
           (Held >= 0 ? ": none of its " + std::to_string(Held) + " records was carried over." : ".");
  } else if (Held >= 0) {
    line = "Table '" + TableName + "' was carried over in part: " + std::to_string(kept) + " of its " +
           std::to_string(Held) + " records; " + std::to_string(Held - kept) + left;
  } else {
    line = "Table '" + TableName + "' was carried over in part: the copy holds " + std::to_string(kept) +
           " of its records.";
  }
  // What the damaged file's index held for them may be what was written: it is kept.
  if (Named > 0 && kept >= 0 && !whole)
    line += " " + std::to_string(Named) + (Named == 1 ? " record that disagrees" : " records that disagree") +
            " with an index of the damaged file " + (Named == 1 ? "was" : "were") + " carried over as " +
            (Named == 1 ? "it reads" : "they read") + ".";
  AppendLine(Log, line);
}

int64_t TORVDatabase::CarryOverAfterTheOthers(const std::string& TableName,
                                              const std::map<std::pair<int32_t, uint16_t>, TORVRecordVerdict>& Records,
                                              TORVDatabase& NewDatabase, std::string& Log) {
  TORVTable reader;
  reader.SetDatabaseName(FDatabaseName);
  if (!FSessionName.empty()) reader.SetSessionName(FSessionName);
  reader.SetTableName(TableName);
  reader.SetOnFilterRecord([&Records](platform::data::TDataSet& Reader, bool& Accept) {
    const TORVPageItemID id = static_cast<TORVDataSet&>(Reader).ActiveRecordID();
    Accept = Records.count({id.PageNo, id.PageItemNo}) != 0;
  });
  reader.SetFiltered(true);
  TORVTable copy;
  copy.SetDatabaseName(NewDatabase.DatabaseName());
  if (!FSessionName.empty()) copy.SetSessionName(FSessionName);
  copy.SetTableName(TableName);
  int64_t named = 0;
  try {
    reader.Open();
    copy.Open();
  } catch (const std::exception& e) {
    AppendLine(Log, "Table '" + TableName + "': the records named above could not be carried over: " + e.what());
    return 0;
  }
  for (reader.First(); !reader.Eof(); reader.Next()) {
    const TORVPageItemID id = reader.ActiveRecordID();
    const std::string record =
        "Table '" + TableName + "': record (" + std::to_string(id.PageNo) + "," + std::to_string(id.PageItemNo) + ")";
    copy.Append();
    for (int32_t k = 0; k < reader.FieldCount(); ++k) {
      platform::data::TField& source = *reader.Fields()[k];
      platform::data::TField* target = copy.FindField(source.FieldName());
      if (!target) continue;
      try {
        AssignField(source, *target);
      } catch (const std::exception& e) {
        AppendLine(Log, record + ": its field '" + source.FieldName() + "' was carried over as NULL: " + e.what());
        target->Clear();
      }
    }
    try {
      copy.Post();
    } catch (const std::exception& e) {
      // A unique index of the new file holds its values already, say: the record stays in the
      // damaged file only.
      try {
        copy.Cancel();
      } catch (...) {
      }
      AppendLine(Log, record + " was left out: the repaired file refused it: " + e.what());
      continue;
    }
    const auto verdict = Records.find({id.PageNo, id.PageItemNo});
    if (verdict != Records.end() && verdict->second == TORVRecordVerdict::CarriedOverNamed) ++named;
  }
  copy.Close();
  reader.Close();
  return named;
}

// ---- the copy -------------------------------------------------------------------------------

void TORVDatabase::WaitForFileAlone(const char* Operation, uint32_t Since) {
  // A pause of half to the whole of twice the base, so that two waiting processes do not meet
  // again in step.
  thread_local std::minstd_rand random{std::random_device{}()};
  while (OpenElsewhere(FDatabaseFileName)) {
    const uint32_t waited = platform::GetTickCount() - Since;
    if (waited >= kFileAloneWaitMs)
      OperationFailed(Operation, "the database file '" + FDatabaseFileName +
                                     "' is open in another connection, which did not let go of it within " +
                                     std::to_string((waited + 500) / 1000) +
                                     " s; the operation needs the file to itself and changed nothing");
    platform::Sleep(kFileAlonePauseMs + static_cast<uint32_t>(random() % kFileAlonePauseMs));
  }
}

bool TORVDatabase::HeldAlone() const {
  TORVLocalSession* local = LocalHandle();
  TORVDiskDatabaseData* disk = local ? local->DiskDatabaseData() : nullptr;
  return disk && disk->GetDiskPageManager() && disk->GetDiskPageManager()->Exclusive() && !disk->FReadOnly;
}

bool TORVDatabase::InternalCopyDatabase(const std::string& NewDatabaseFileName, std::string& Log, bool IgnoreErrors,
                                        const std::string& NewPassword, TORVCryptoAlgorithm NewCryptoAlgorithm,
                                        int32_t NewPageSize, int32_t NewPageCountInExtent,
                                        int32_t NewMaxConnections, const TORVNotifyEvent& BeforeEvent,
                                        const TORVProgressEvent& ProgressEvent, const TORVNotifyEvent& AfterEvent) {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  bool result = false;
  const bool exclusive = FExclusive;
  const bool silent = FSilentMode;
  Log.clear();
  FCopyShortfalls.clear();
  FRepairMends.clear();
  if (BeforeEvent) BeforeEvent(*this);
  // The After event closes what the Before event showed, also when the copy cannot start.
  platform::ScopeExit after([&] {
    FExclusive = exclusive;
    FSilentMode = silent;
    if (AfterEvent) AfterEvent(*this);
  });

  const int64_t needed = platform::FileLength(FDatabaseFileName);
  const int64_t available = FreeBytesFor(NewDatabaseFileName);
  if (needed > 0 && available >= 0 && available < needed)
    throw EORVException(20303,
                        "There is not enough free space on drive to perform required operation with the database "
                        "file.");

  // A copy that is to take the file's place reads the file while no one else has it open (what
  // another connection commits meanwhile would be lost with the old file), and is made only
  // once it can: the others are waited for a bounded time, never without end.
  const uint32_t waitStart = platform::GetTickCount();
  if (FCopyTakesPlaceOf) WaitForFileAlone(FCopyTakesPlaceOf, waitStart);

  auto newDb = std::make_unique<TORVDatabase>(nullptr);
  newDb->SetDatabaseFileName(NewDatabaseFileName);
  newDb->SetDatabaseName(GetTemporaryName("TempDatabase"));
  newDb->SetSessionName(FSessionName);
  newDb->SetPassword(NewPassword);
  newDb->SetCryptoAlgorithm(NewCryptoAlgorithm);
  newDb->SetPageSize(NewPageSize);
  newDb->SetPageCountInExtent(NewPageCountInExtent);
  newDb->SetMaxConnections(NewMaxConnections);
  newDb->FileFactory = FileFactory;
  try {
    newDb->CreateDatabase();
    newDb->Open();
  } catch (const std::exception& e) {
    const std::string text = std::string("Create database error: '") + e.what() + "'";
    Log += text;
    if (!IgnoreErrors) throw EORVException(30449, text);
    return false;
  }

  FExclusive = true;
  FSilentMode = true;
  try {
    Open();
    // An exclusive open beside another connection is granted for reading beside it: one that
    // opened the file since the wait above is waited for in turn, within the same bound. (A
    // file that cannot be written is opened for reading too, with no one to wait for.)
    while (FCopyTakesPlaceOf && !HeldAlone()) {
      Close();
      const bool elsewhere = OpenElsewhere(FDatabaseFileName);
      if (elsewhere) WaitForFileAlone(FCopyTakesPlaceOf, waitStart);
      Open();
      if (!elsewhere) break;
    }
  } catch (...) {
    FSilentMode = silent;
    throw;
  }
  FSilentMode = silent;
  LocalHandle()->SetSuppressDBHeaderErrors(true);

  bool cont = true;
  bool completed = false;
  {
    platform::ScopeExit closeThis([&] {
      if (FHandle) LocalHandle()->SetSuppressDBHeaderErrors(false);
      Close();
    });
    std::vector<std::string> tables;
    GetTablesList(tables);
    const int32_t n = static_cast<int32_t>(tables.size());
    completed = true;
    TORVDiskDatabaseData* disk = IgnoreErrors ? LocalHandle()->DiskDatabaseData() : nullptr;
    for (int32_t i = 0; i < n; ++i) {
      auto table = std::make_unique<TORVTable>();
      // A copy that goes on past errors tells afterwards whether it carried the table over whole:
      // against what the old file holds before the table is validated and repaired below.
      const int64_t held = disk ? RecordsHeldByTable(*disk, tables[static_cast<size_t>(i)]) : -1;
      bool carried = false;
      size_t logged = Log.size();
      int64_t damaged = 0;     // left out as damaged
      int64_t named = 0;       // carried over, named, and the old file kept for them
      int64_t read_null = 0;   // carried over with NULL for values out of the calendar
      try {
        table->SetTableName(tables[static_cast<size_t>(i)]);
        table->SetDatabaseName(FDatabaseName);
        if (!FSessionName.empty()) table->SetSessionName(FSessionName);
        // The repair carries a date or time out of the calendar as it reads, NULL, and names it
        // (below); the other copies carry it as stored.
        table->SetCopiesValuesOutOfCalendarAsRead(IgnoreErrors);
        if (IgnoreErrors) table->ValidateAndRepairMostUpdatedAndRecordPageIndex();
        // Records the file check names damaged are named in the log. One that holds dates or
        // times out of the calendar is carried over as every read gives it, with NULL in their
        // place. One that disagrees with an index is carried over as it reads, after every other
        // record: where the new file's unique index then refuses one, it is the one that
        // disagreed with the old file's index, not a sound record holding the same values. Both
        // stay in the old file, which is kept.
        std::set<std::pair<int32_t, uint16_t>> apart;
        std::map<std::pair<int32_t, uint16_t>, TORVRecordVerdict> carriedLast;
        // What the record page index names that is none of the table's record pages: the copy,
        // which reads the table through it, would read that page for the table's and miss the
        // record page it held the entry of. It is made anew from the table's record pages.
        std::string index_damage;
        if (disk) {
          std::vector<TORVDamagedRecord> damaged_records =
              DamagedRecordsOfTable(*disk, tables[static_cast<size_t>(i)], &index_damage);
          if (!index_damage.empty()) [[unlikely]]
            damaged_records = WithRecordPageIndexMadeAnew(*disk, tables[static_cast<size_t>(i)], index_damage, Log);
          for (const TORVDamagedRecord& r : damaged_records) {
            const std::string named_line = "Table '" + tables[static_cast<size_t>(i)] + "': " + r.Why;
            if (r.ValuesReadAsNull > 0) {
              ++read_null;
              AppendLine(Log, named_line + "; it was carried over with " +
                                  (r.ValuesReadAsNull > 1 ? "NULL in their places." : "NULL in its place."));
              continue;
            }
            const std::pair<int32_t, uint16_t> id{r.ID.PageNo, r.ID.PageItemNo};
            apart.insert(id);
            std::string done = "; it is damaged and was left out.";
            if (r.Verdict == TORVRecordVerdict::LeftOut) {
              ++damaged;
            } else {
              carriedLast.emplace(id, r.Verdict);
              done = r.Verdict == TORVRecordVerdict::CarriedOverShownWhole
                         ? "; the index entry was damaged, and the record was carried over as it reads."
                         : "; the index entry and the record disagree, and the record was carried over as it "
                           "reads.";
            }
            AppendLine(Log, named_line + done);
          }
          // A locks file whose chain does not hold (every read refuses the table for it) holds no
          // rows: the copy's is made anew, and nothing is lost.
          const std::string locks = LocksFileDamageOfTable(*disk, tables[static_cast<size_t>(i)]);
          if (!locks.empty())
            AppendLine(Log, "Table '" + tables[static_cast<size_t>(i)] + "': " + locks +
                                "; it holds no rows, and the copy's is made anew.");
          logged = Log.size();
        }
        if (!apart.empty()) {
          // The copy reads through a component of its own, which is the one asked.
          table->SetOnFilterRecord([apart](platform::data::TDataSet& Reader, bool& Accept) {
            const TORVPageItemID id = static_cast<TORVDataSet&>(Reader).ActiveRecordID();
            Accept = apart.count({id.PageNo, id.PageItemNo}) == 0;
          });
          table->SetFiltered(true);
        }
        table->Open();
        if (disk) {
          // A default the column cannot hold (an older build stored DEFAULT 0 of a DATE) is no
          // default; the copy keeps it as the table stores it, and nothing of the rows is lost.
          // The open table holds the definitions as read.
          const TORVFieldDefs& defs = table->ORVFieldDefs();
          for (int32_t f = 0; f < defs.GetCount(); ++f)
            if (const std::string why = StoredDefaultRefusal(*defs.GetDef(f)); !why.empty())
              AppendLine(Log, "Table '" + tables[static_cast<size_t>(i)] + "': field " + defs.GetDef(f)->Name +
                                  ": its default, " + why +
                                  ", is a value the column cannot hold; it is no default (a row that leaves the "
                                  "column out gets NULL there) and was carried over as the table stores it.");
          logged = Log.size();
        }
        table->Close();
        table->OnCopyProgress = [&](platform::data::TDataSet&, int PercentDone, bool& Continue) {
          if (ProgressEvent) ProgressEvent(*this, PercentDone, Continue);
        };
        table->BeforeCopy = [](platform::data::TDataSet&) {};
        table->AfterCopy = [](platform::data::TDataSet&) {};
        carried = table->CopyTable(table->TableName(), Log, cont, NewDatabaseFileName, NewPassword, IgnoreErrors,
                                   false, true, i * 100 / n, (i + 1) * 100 / n);
        if (carried && cont && !carriedLast.empty())
          named = CarryOverAfterTheOthers(tables[static_cast<size_t>(i)], carriedLast, *newDb, Log);
      } catch (const std::exception& e) {
        const std::string text =
            "Problem occured while copying table '" + tables[static_cast<size_t>(i)] + "': '" + e.what() + "'";
        Log += text;
        if (!IgnoreErrors) throw EORVException(20199, text);
      }
      table.reset();
      if (IgnoreErrors && cont)
        NoteCopyShortfall(*newDb, tables[static_cast<size_t>(i)], held, carried, Log.size() == logged, damaged,
                          named, read_null, Log);
      if (!cont) {
        completed = false;
        break;
      }
    }
  }
  if (completed) {
    if (ProgressEvent) ProgressEvent(*this, 100, cont);
    newDb->Close();
    newDb->TruncateDatabase();
    result = IgnoreErrors || Log.empty();
  }
  return result;
}

// ---- the operations ---------------------------------------------------------------------------

bool TORVDatabase::CompactDatabase(const std::string& NewDatabaseFileName) {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckInactive();
  Open();
  Close();
  std::string log;
  const bool ok = CopyOrDelete(NewDatabaseFileName, [&] {
    return InternalCopyDatabase(
        NewDatabaseFileName, log, false, FPassword, FCryptoAlgorithm, FPageSize, FPageCountInExtent, FMaxConnections,
        [this](TORVDatabase&) { InternalBefore(BeforeCompact, "Compacting Database...", false); },
        [this](TORVDatabase&, int p, bool& c) { InternalProgress(OnCompactProgress, p, c, false); },
        [this](TORVDatabase&) { InternalAfter(AfterCompact); });
  });
  if (!ok) OperationFailed("CompactDatabase", log);
  return true;
}

bool TORVDatabase::CompactDatabase() {
  const std::string copy = FreshCopyFileName("CompactDatabase");
  FCopyTakesPlaceOf = "CompactDatabase";
  platform::ScopeExit placed([&] { FCopyTakesPlaceOf = nullptr; });
  if (!CompactDatabase(copy)) return false;
  std::string log;
  if (!PutCopyInPlace(copy, log)) OperationFailed("CompactDatabase", kReplaceRefused);
  return true;
}

bool TORVDatabase::RepairDatabase(const std::string& NewDatabaseFileName, std::string& Log) {
  // A repair's copy is made to take the file's place: it needs the file to itself.
  FCopyTakesPlaceOf = "RepairDatabase";
  platform::ScopeExit placed([&] { FCopyTakesPlaceOf = nullptr; });
  // What the file holds is the evidence of what was there, kept beside the repaired file when
  // the copy is not whole: the repair reads the file and its journal through an overlay in
  // memory, which takes all the engine writes while it opens the file (a journal applied, pages
  // given back, a session counted) and the mends the repair makes before it copies a table (its
  // record count and record page index). Nothing of it reaches the disk; the overlay goes with
  // the repair.
  DropNamesOfAStoppedRepair();
  const bool journal_held_commit = TORVRollbackJournal::HoldsUnfinishedCommitOf(
      TORVRollbackJournal::JournalName(FDatabaseFileName), FDatabaseFileName);
  FReadingFactory = platform::OverlayFactory(std::make_shared<platform::FileOverlay>());
  platform::ScopeExit direct([&] { FReadingFactory = nullptr; });
  // A file whose header says a commit was left unfinished that no journal can put back, which
  // every other open refuses, is read as it is found; the repair is what such a file asks for,
  // and its opens do not ask for one again.
  const bool as_found = FOpenAsFound, no_request = FNoRequestAutoRepair;
  FOpenAsFound = FNoRequestAutoRepair = true;
  platform::ScopeExit restoreAsFound([&] {
    FOpenAsFound = as_found;
    FNoRequestAutoRepair = no_request;
  });
  const int32_t asked = FMaxConnections;
  // The repair has the file to itself (its copy opens it exclusively): it connects as the only
  // user, which needs no free place in the session list, so that a list no multi-user open
  // accepts (20094) does not stop the repair that mends it.
  const bool multiUser = FMultiUser;
  FMultiUser = false;
  platform::ScopeExit restoreMultiUser([&] { FMultiUser = multiUser; });
  Open();
  // A session list whose count lets no session connect (or that its pages cannot hold) would
  // pass to the copy, which then could not even be made: the copy takes the count the file
  // uses where that is one, else the one this component was given, and the repair says so.
  std::string sessions;
  // Why no journal can put back a commit the header says was left unfinished; empty when the
  // header says none was (or a journal put it back).
  std::string lost_commit;
  int32_t connections = FMaxConnections;
  try {
    if (TORVDiskDatabaseData* disk = LocalHandle() ? LocalHandle()->DiskDatabaseData() : nullptr) {
      sessions = SessionListDamage(*disk);
      TORVDiskPageManager* pm = disk->GetDiskPageManager();
      if (pm && pm->UnfinishedCommitLost()) lost_commit = pm->LostCommitJournal();
    }
  } catch (...) {
    Close();
    throw;
  }
  Close();
  if (!sessions.empty() && connections < 1) connections = asked >= 1 ? asked : 500;
  const bool copied = InternalCopyDatabase(
      NewDatabaseFileName, Log, true, FPassword, FCryptoAlgorithm, FPageSize, FPageCountInExtent, connections,
      [this](TORVDatabase&) { InternalBefore(BeforeRepair, "Repairing Database...", true); },
      [this](TORVDatabase&, int p, bool& c) { InternalProgress(OnRepairProgress, p, c, true); },
      [this](TORVDatabase&) { InternalAfter(AfterRepair); });
  if (copied && !sessions.empty()) {
    FRepairMends.push_back("the session list was damaged (" + sessions + "); the repaired file lets " +
                           std::to_string(connections) + " sessions connect");
    AppendLine(Log, "The session list of the database file was damaged (" + sessions +
                        "); the repaired file lets " + std::to_string(connections) + " sessions connect.");
  }
  // The file holds part of a commit that was never answered done, which nothing can take out:
  // the copy holds what the file holds, and the file is kept as found, with its journal.
  if (copied && !lost_commit.empty()) {
    FRepairMends.push_back("a commit was left unfinished in the database file and no journal could undo it (" +
                           lost_commit + "); the repaired file may hold part of it");
    AppendLine(Log, "The header of the database file says a commit was left unfinished, and no journal can undo it (" +
                        lost_commit + "): the copy was read as the file holds it and may hold part of that commit, "
                        "which was never answered done.");
  }
  // A journal that holds a commit left unfinished was put back as every open puts it back, in
  // the overlay only: the copy holds the rows as they were committed. What the commit had
  // written is no data (it was never answered done), so the journal is no reason to keep the
  // old file; it goes with the old file either way (PutCopyInPlace).
  if (copied && journal_held_commit)
    AppendLine(Log, "The journal '" + TORVRollbackJournal::JournalName(FDatabaseFileName) +
                        "' of the database file held a commit that was left unfinished: the copy was read as an "
                        "open reads the file, with that commit put back, and holds the rows as they were "
                        "committed.");
  return copied;
}

std::string TORVDatabase::RepairDatabase() {
  std::string result;
  FRepairReplacedFile = false;
  const std::string copy = FreshCopyFileName("RepairDatabase");
  // A copy an earlier repair left is not written over: this one is made beside it.
  if (copy != FDatabaseFileName + ".tmp")
    AppendLine(result, "The file '" + FDatabaseFileName + ".tmp' that an earlier repair or compaction left is kept as "
                       "it is; this repair's copy is made as '" + copy + "'.");
  std::string log;
  if (!CopyOrDelete(copy, [&] { return RepairDatabase(copy, log); })) {
    result += log;
    if (result.empty()) result = "Unknown error";
    return result;
  }
  result += log;
  if (!PutCopyInPlace(copy, result)) OperationFailed("RepairDatabase", kReplaceRefused);
  FRepairReplacedFile = true;
  return result;
}

std::string TORVDatabase::ChangePassword(const std::string& NewPassword, TORVCryptoAlgorithm NewCryptoAlgorithm) {
  std::string result;
  const std::string copy = FreshCopyFileName("ChangePassword");
  FCopyTakesPlaceOf = "ChangePassword";
  platform::ScopeExit placed([&] { FCopyTakesPlaceOf = nullptr; });
  const bool ok = CopyOrDelete(copy, [&] {
    return InternalCopyDatabase(
        copy, result, false, NewPassword, NewCryptoAlgorithm, FPageSize, FPageCountInExtent, FMaxConnections,
        [this](TORVDatabase&) { InternalBefore(BeforeChangePassword, "Changing Database Password...", false); },
        [this](TORVDatabase&, int p, bool& c) { InternalProgress(OnChangePasswordProgress, p, c, false); },
        [this](TORVDatabase&) { InternalAfter(AfterChangePassword); });
  });
  if (!ok) return result;
  if (!PutCopyInPlace(copy, result)) OperationFailed("ChangePassword", kReplaceRefused);
  FPassword = NewPassword;
  FCryptoAlgorithm = NewCryptoAlgorithm;
  return result;
}

std::string TORVDatabase::ChangePassword(const std::string& NewPassword) {
  return ChangePassword(NewPassword, FCryptoAlgorithm);
}

bool TORVDatabase::ChangeDatabaseSettings(std::string& Log, bool IgnoreErrors, const std::string& NewPassword,
                                          TORVCryptoAlgorithm NewCryptoAlgorithm, int32_t NewPageSize,
                                          int32_t NewPageCountInExtent, int32_t NewMaxConnections) {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  if (NewMaxConnections <= 0) throw EORVException(20274, "MaxConnections value must be positive ( >= 0)");
  Open();
  Close();
  const std::string copy = FreshCopyFileName("ChangeDatabaseSettings");
  FCopyTakesPlaceOf = "ChangeDatabaseSettings";
  platform::ScopeExit placed([&] { FCopyTakesPlaceOf = nullptr; });
  const bool ok = CopyOrDelete(copy, [&] {
    return InternalCopyDatabase(
        copy, Log, IgnoreErrors, NewPassword, NewCryptoAlgorithm, NewPageSize, NewPageCountInExtent,
        NewMaxConnections,
        [this](TORVDatabase&) {
          InternalBefore(BeforeChangeDatabaseSettings, "Changing Database Settings...", false);
        },
        [this](TORVDatabase&, int p, bool& c) { InternalProgress(OnChangeDatabaseSettingsProgress, p, c, false); },
        [this](TORVDatabase&) { InternalAfter(AfterChangeDatabaseSettings); });
  });
  if (!ok) return false;
  if (!PutCopyInPlace(copy, Log)) {
    Log += kReplaceRefused;
    return false;
  }
  FPassword = NewPassword;
  FCryptoAlgorithm = NewCryptoAlgorithm;
  return true;
}

}  // namespace orv
