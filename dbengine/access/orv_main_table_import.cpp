// Whole-table exchange with other datasets: import from and export to any dataset of the data
// layer, and batch moves of records from another engine dataset into this table.
#include <memory>
#include <string>
#include <vector>

#include "dbengine/access/orv_main_names.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/cp1252.h"
#include "platform/base/numeric.h"
#include "platform/base/scope_exit.h"
#include "platform/data/field.h"
#include "platform/data/index_defs.h"
#include "platform/data/same_text.h"

namespace orv {

using namespace platform::data;

// ---- ImportTable ------------------------------------------------------------------------------

std::string TORVTable::CopyUnderTableDataLock(TORVCursor& Cursor, TDataSet& Source, TDataSet& Destination,
                                              const TORVDataSetNotifyEvent& Before,
                                              const TORVDataSetProgressEvent& Progress,
                                              const TORVDataSetNotifyEvent& After, const char* Message) {
  // Copy errors are gathered in this string and returned rather than thrown, because
  // CopyRecordsWhole is called with IgnoreErrors true; ImportTable and ExportTable turn a
  // non-empty result into one failure line of their own.
  std::string copyLog;
  Cursor.LockTableData();
  // The progress handler may close this component (an export's source): its cursor then stays
  // open in held.Kept until the lock is let go through it.
  THeldHandle held{&Cursor, nullptr};
  // FHeldHandle points at a local, and the scope exit clears it before `held` goes out of scope,
  // so it never outlives this call.
  FHeldHandle = &held;
  // The exit runs on return and on a throw, in this order: the after-progress step, clearing
  // FHeldHandle, unlocking through Cursor, and only then dropping Kept, so the cursor the lock was
  // taken through still exists when it is unlocked.
  platform::ScopeExit unlock([&] {
    DoAfterProgress(After, *this);
    FHeldHandle = nullptr;
    Cursor.UnlockTableData();
    held.Kept.reset();
  });
  // Messages are not processed here; the after-progress step runs in the scope exit, so a progress
  // form opened now is closed even if the copy throws.
  DoBeforeProgress(Before, *this, Message, false);
  bool cont = true;
  // The handler gets whichever dataset the copier passes as Sender, and it has the whole 0 to 100
  // range, since no other step shares the progress bar.
  CopyRecordsWhole(
      Source, Destination, copyLog, cont, true,
      [&](TDataSet& Sender, int PercentDone, bool& Cont) { DoProgress(Progress, Sender, PercentDone, Cont); }, 0,
      100);
  return copyLog;
}

bool TORVTable::ImportTable(TDataSet& SourceTable, std::string& Log, const TIndexDefs* aIndexDefs) {
  SetFiltered(false);
  // Success is judged by whether Log grew: any line added below, even one for a skipped index,
  // makes the result false.
  const std::string logBefore = Log;
  CheckInactive();
  // All four definition lists are emptied, so the new table takes its structure only from the
  // source.
  IndexDefs().Clear();
  AdvIndexDefs().Clear();
  FieldDefs().Clear();
  AdvFieldDefs().Clear();
  // An engine dataset gives its advanced field and index definitions. Any other dataset gives only
  // plain field definitions, and its indexes come only from aIndexDefs.
  if (auto* engine = dynamic_cast<TORVDataSet*>(&SourceTable)) {
    engine->FieldDefs().Update();
    engine->IndexDefs().Update();
    AdvFieldDefs().Assign(engine->AdvFieldDefs());
    AdvIndexDefs().Assign(engine->AdvIndexDefs(), true);
  } else {
    SourceTable.FieldDefs().Update();
    FieldDefs().Assign(SourceTable.FieldDefs());
    if (aIndexDefs) {
      for (int i = 0; i < aIndexDefs->Count(); ++i) {
        const TIndexDef& def = *(*aIndexDefs)[i];
        if (def.Fields().empty()) {
          Log += "Cannot import index '" + def.Name() + "'. Index type is not supported, index skipped";
          continue;
        }
        TIndexDef* copy = IndexDefs().Add(def.Name(), def.Fields(), def.Options());
        copy->SetDescFields(def.DescFields());
      }
      // Only the first unnamed index gets the name, because of the break. For example, with names
      // "", "byCity", "", only index 0 is renamed.
      for (int i = 0; i < IndexDefs().Count(); ++i) {
        if (IndexDefs()[i]->Name().empty()) {
          IndexDefs()[i]->SetName("idxPrimaryKey");
          break;
        }
      }
    }
  }
  // A failed create returns false at once, with the table left closed and no rows copied.
  try {
    CreateTable();
  } catch (const std::exception& e) {
    Log += std::string("Error importing table. Cannot create table due to error: ") + e.what() + "\r\n";
    return false;
  }
  Open();
  // This table is the destination, and the copy runs under the table data lock of this component's
  // own cursor.
  const std::string copyLog = CopyUnderTableDataLock(Cursor(10259), SourceTable, *this, BeforeImport,
                                                     OnImportProgress, AfterImport, "Import Table...");
  if (!copyLog.empty()) Log += "Error importing table. Cannot copy data due to error: " + copyLog + "\r\n";
  Close();
  return Log == logBefore;
}

bool TORVTable::ImportTable(TDataSet& SourceTable) {
  std::string log;
  return ImportTable(SourceTable, log, nullptr);
}

// ---- ExportTable ------------------------------------------------------------------------------

bool TORVTable::ExportTable(TDataSet& DestinationTable, const std::function<void()>& CreateTablePointer,
                            std::string& Log) {
  // As in ImportTable, the result is true only when nothing was added to Log.
  const std::string logBefore = Log;
  DestinationTable.Close();
  const bool wasActive = Active();
  TBookmark bookmark;
  if (wasActive && BookmarkAvailable()) bookmark = GetBookmark();
  // This component is reopened so the copy reads it from a fresh open. The restore below returns
  // to the saved record when it was active and closes it otherwise, on every return path,
  // including the early failures.
  Close();
  Open();
  platform::ScopeExit restore([&] {
    if (wasActive) {
      if (!bookmark.empty()) GotoBookmark(bookmark);
    } else {
      Close();
    }
  });
  // This cursor is the one CopyUnderTableDataLock locks and keeps, so the copy can continue if a
  // progress handler closes this component.
  TORVCursor& cursor = Cursor(10262);
  if (auto* engine = dynamic_cast<TORVDataSet*>(&DestinationTable)) {
    engine->AdvFieldDefs().Assign(AdvFieldDefs());
  } else {
    DestinationTable.FieldDefs().Assign(FieldDefs());
  }
  try {
    // When no creator is given, the destination must already exist, since it is opened next.
    if (CreateTablePointer) CreateTablePointer();
  } catch (const std::exception& e) {
    Log += std::string("Error exporting table. Cannot create table due to error: ") + e.what() + "\r\n";
    return false;
  }
  try {
    DestinationTable.Open();
    // The required flag is cleared on both the definitions and the field objects, so that rows
    // with empty values are not refused by the destination.
    for (int i = 0; i < DestinationTable.FieldDefs().Count(); ++i) DestinationTable.FieldDefs()[i]->SetRequired(false);
    for (int i = 0; i < DestinationTable.FieldCount(); ++i) DestinationTable.Fields()[i]->SetRequired(false);
  } catch (const std::exception& e) {
    Log += std::string("Error exporting table. Cannot open destination table due to error: ") + e.what() + "\r\n";
    return false;
  }
  const std::string copyLog = CopyUnderTableDataLock(cursor, *this, DestinationTable, BeforeExport,
                                                     OnExportProgress, AfterExport, "Export Table...");
  if (!copyLog.empty()) Log += "Error exporting table. Cannot copy data due to error: " + copyLog + "\r\n";
  return Log == logBefore;
}

bool TORVTable::ExportTable(TDataSet& DestinationTable, const std::function<void()>& CreateTablePointer) {
  std::string log;
  return ExportTable(DestinationTable, CreateTablePointer, log);
}

// ---- BatchMove --------------------------------------------------------------------------------

namespace {

// Every field of From whose name Into has is assigned to Into's field of that name.
void AssignByName(TDataSet& From, TDataSet& Into) {
  // Fields of From that Into lacks are ignored. Fields of Into that From lacks are not assigned
  // and keep whatever value they had.
  for (int i = 0; i < From.FieldCount(); ++i) {
    TField* source = From.Fields()[i];
    if (TField* target = Into.FindField(source->FieldName())) AssignField(*source, *target);
  }
}

}  // namespace

// The index, master source, controls and bookmarks of both datasets are saved here. The finish
// scope restores them and deletes any index made only for this move.
void TORVTable::BatchMove(TORVDataSet& Source, TORVBatchMoveType MoveType,
                          const std::string& DstTableIndexNameToIdentifyEqualRecords) {
  DisableControls();
  Source.DisableControls();
  TBookmark sourceBookmark, ownBookmark;
  if (Source.Active() && Source.BookmarkAvailable()) sourceBookmark = Source.GetBookmark();
  if (Active() && BookmarkAvailable()) ownBookmark = GetBookmark();
  const std::string oldIndexName = IndexName();
  const std::string oldIndexFieldNames = IndexFieldNames();
  TDataSource* oldMaster = MasterSource();
  auto* sourceTable = dynamic_cast<TORVTable*>(&Source);
  const std::string oldSourceIndexName = sourceTable ? sourceTable->IndexName() : std::string();
  const std::string oldSourceIndexFieldNames = sourceTable ? sourceTable->IndexFieldNames() : std::string();
  std::vector<std::string> createdHere, createdInSource;
  bool before = false;

  // The finish scope runs on every exit. The own bookmark is used only if it is still valid,
  // because deletes or a recreated table may have removed that record. Errors while deleting the
  // temporary indexes are swallowed.
  platform::ScopeExit finish([&] {
    if (before) DoAfterProgress(AfterBatchMove, Source);
    if (!oldIndexFieldNames.empty()) {
      SetIndexFieldNames(oldIndexFieldNames);
    } else {
      SetIndexName(oldIndexName);
    }
    if (oldMaster) SetMasterSource(oldMaster);
    if (sourceTable && !createdInSource.empty()) {
      if (!oldSourceIndexFieldNames.empty()) {
        sourceTable->SetIndexFieldNames(oldSourceIndexFieldNames);
      } else {
        sourceTable->SetIndexName(oldSourceIndexName);
      }
    }
    try {
      for (const std::string& name : createdHere) DeleteIndex(name);
      if (sourceTable)
        for (const std::string& name : createdInSource) sourceTable->DeleteIndex(name);
    } catch (...) {
    }
    EnableControls();
    Source.EnableControls();
    if (!sourceBookmark.empty()) Source.GotoBookmark(sourceBookmark);
    if (!ownBookmark.empty() && Active() && BookmarkValid(ownBookmark)) GotoBookmark(ownBookmark);
  });

  SetMasterSource(nullptr);
  SetIndexFieldNames("");
  Source.Open();
  // The table is built from Source's plain definitions. The advanced definitions are cleared so
  // that they do not take precedence.
  if (!Exists() || MoveType == bmtCopy) {
    Close();
    Source.FieldDefs().Update();
    Source.IndexDefs().Update();
    FieldDefs().Assign(Source.FieldDefs());
    IndexDefs().Assign(Source.IndexDefs());
    AdvFieldDefs().Clear();
    AdvIndexDefs().Clear();
    CreateTable();
  }
  Open();
  Source.First();

  // The index that identifies equal records.
  if (MoveType != bmtCopy) {
    // The index used for matching is chosen in this order: the one named by the caller, then the
    // first primary index, then an ascending, case-sensitive index over every Source field the
    // table also has, which is found or created.
    std::string matching = DstTableIndexNameToIdentifyEqualRecords;
    if (matching.empty()) {
      // Marking the list not updated makes Update read the index list again rather than reuse a
      // stale copy.
      IndexDefs().SetUpdated(false);
      IndexDefs().Update();
      for (int i = 0; i < IndexDefs().Count() && matching.empty(); ++i)
        if (IndexDefs()[i]->Options().Contains(ixPrimary)) matching = IndexDefs()[i]->Name();
    }
    if (matching.empty()) {
      std::vector<std::string> fields, asc, cases;
      for (int i = 0; i < Source.FieldCount(); ++i) {
        const std::string& name = Source.Fields()[i]->FieldName();
        if (!FindField(name)) continue;
        fields.push_back(EngineName(name, TORVNameKind::Field));
        asc.push_back("ASC");
        cases.push_back("CASE");
      }
      bool created = false;
      matching = platform::Cp1252ToUtf8(FindOrCreateIndex(fields, asc, cases, created));
      if (created) createdHere.push_back(matching);
    }
    SetIndexName(matching);
  }

  // For example, Source has 40 records and the table has 60, so count is 100. Since i starts at 1
  // and is reported before each record, the first report is 1%. A count of zero reports 100.
  int64_t count = Source.RecordCount();
  if (MoveType == bmtSynchronize) count += RecordCount();
  int64_t i = 1;
  bool cont = true;
  before = true;
  DoBeforeProgress(BeforeBatchMove, Source, "Batch Moving...", false);
  auto report = [&] {
    const int percent = count > 0 ? platform::Round(static_cast<double>(i) / static_cast<double>(count) * 100) : 100;
    DoProgress(OnBatchMoveProgress, Source, percent, cont);
    return cont;
  };

  while (!Source.Eof()) {
    if (!report()) break;
    bool found = false;
    if (MoveType != bmtCopy) {
      // Each index field is set from Source's field of the same name. Index fields that Source
      // lacks are left as SetKey leaves them.
      SetKey();
      for (int k = 0; k < IndexFieldCount(); ++k) {
        TField* keyField = GetIndexField(k);
        if (TField* from = Source.FindField(keyField->FieldName())) AssignField(*from, *keyField);
      }
      found = GotoKey();
    }
    // A record found under bmtDelete is deleted. A record found under bmtAppendUpdate, bmtUpdate
    // or bmtSynchronize is overwritten. A record not found is inserted unless the type is
    // bmtDelete or bmtUpdate. bmtCopy never searches, so it always inserts. A record found under
    // any other type is left alone.
    const bool update = found && (MoveType == bmtAppendUpdate || MoveType == bmtUpdate || MoveType == bmtSynchronize);
    const bool insert = !found && MoveType != bmtDelete && MoveType != bmtUpdate;
    if (found && MoveType == bmtDelete) {
      Delete();
    } else if (update) {
      Edit();
      AssignByName(Source, *this);
      Post();
    } else if (insert) {
      // Only insert failures are caught. Errors from Delete or from the edit propagate, and the
      // finish scope still restores the state.
      try {
        Insert();
        AssignByName(Source, *this);
        Post();
      } catch (...) {
        // A record that cannot be inserted is skipped.
        try {
          Cancel();
        } catch (...) {
        }
      }
    }
    Source.Next();
    ++i;
  }

  // The second pass deletes the table's records that Source lacks, and it runs only if the first
  // pass was not stopped.
  if (MoveType == bmtSynchronize && cont) {
    // The count is taken again after the inserts, while i keeps running. For example, with 40
    // source records i is now 41; if the table now holds 60, the total is 100 and the next report
    // is 41%.
    count = Source.RecordCount() + RecordCount();
    First();
    std::vector<std::string> keyFields, asc, cases;
    std::string fieldList;
    for (int k = 0; k < IndexFieldCount(); ++k) {
      const std::string name = GetIndexField(k)->FieldName();
      keyFields.push_back(EngineName(name, TORVNameKind::Field));
      fieldList += (k ? ";" : "") + name;
    }
    IndexDefs().Update();
    const TIndexDef* current = IndexDefs().Find(IndexName());
    for (const std::string& name : keyFields) {
      const std::string utf8 = platform::Cp1252ToUtf8(name);
      auto listed = [&](const std::string& list) {
        std::vector<std::string> names;
        GetNamesList(names, list);
        for (const std::string& n : names)
          if (platform::data::SameText(n, utf8)) return true;
        return false;
      };
      // Source keys are compared the same way as the matching index: a field is DESC or NO_CASE
      // where that index lists it as descending or case-insensitive.
      asc.push_back(current && listed(current->DescFields()) ? "DESC" : "ASC");
      cases.push_back(current && listed(current->CaseInsFields()) ? "NO_CASE" : "CASE");
    }
    // A table source gets an index on the key fields, made if needed and deleted afterwards. Any
    // other source is searched with Locate on the key values.
    if (sourceTable) {
      bool created = false;
      const std::string index = platform::Cp1252ToUtf8(sourceTable->FindOrCreateIndex(keyFields, asc, cases, created));
      if (created) createdInSource.push_back(index);
      sourceTable->SetIndexName(index);
    }
    while (!Eof()) {
      if (!report()) break;
      bool found;
      if (sourceTable) {
        sourceTable->SetKey();
        for (int k = 0; k < sourceTable->IndexFieldCount(); ++k) {
          TField* keyField = sourceTable->GetIndexField(k);
          if (TField* from = FindField(keyField->FieldName())) AssignField(*from, *keyField);
        }
        found = sourceTable->GotoKey();
      } else {
        found = Source.Locate(fieldList, FieldValues(fieldList), {});
      }
      // Delete leaves the cursor on the following record, so only a kept record needs Next. i
      // advances either way.
      if (found) {
        Next();
      } else {
        Delete();
      }
      ++i;
    }
  }
}

}  // namespace orv
