// Whole-table operations of the table component: copying the table (within its database, into
// the process-wide "MEMORY" database or into another database file) and restructuring it while
// keeping its data. Both copy the records with the dataset's record copier.
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/orv_main_names.h"
#include "platform/base/scope_exit.h"
#include "dbengine/storage/orv_except.h"
#include "dbengine/storage/orv_types.h"
#include "platform/data/field.h"
#include "platform/data/same_text.h"
#include "platform/ui/ui_services.h"

namespace orv {

using namespace platform::data;

// ---- progress display ---------------------------------------------------------------------

bool TORVTable::ShowsProgressForm() const {
  TORVDatabase* db = Database();
  return !(db && db->SilentMode()) && !Temporary();
}

void TORVTable::DoBeforeProgress(const TORVDataSetNotifyEvent& Handler, TDataSet& Sender, const char* Message,
                                 bool ProcessMessages) {
  if (Handler) {
    Handler(Sender);
    return;
  }
  if (!ShowsProgressForm()) return;
  FProgressForm = platform::ui::Services().CreateProgressForm();
  if (!FProgressForm) return;
  FProgressForm->SetPosition(0);
  FProgressForm->Show(Message);
  if (ProcessMessages) FProgressForm->ProcessMessages();
}

void TORVTable::DoProgress(const TORVDataSetProgressEvent& Handler, TDataSet& Sender, int PercentDone,
                           bool& Continue) {
  if (Handler) {
    Handler(Sender, PercentDone, Continue);
    return;
  }
  if (!ShowsProgressForm() || !FProgressForm) return;
  FProgressForm->SetPosition(PercentDone);
  FProgressForm->ProcessMessages();
  Continue = !FProgressForm->Terminated();
}

void TORVTable::DoAfterProgress(const TORVDataSetNotifyEvent& Handler, TDataSet& Sender) {
  if (Handler) {
    Handler(Sender);
    return;
  }
  if (!FProgressForm) return;
  FProgressForm->Close();
  FProgressForm.reset();
}

// ---- CopyTable ----------------------------------------------------------------------------

namespace {

// The same file under two names (links, "..", relative paths) counts as the same file.
bool SameFile(const std::string& A, const std::string& B) {
  if (A.empty() || B.empty()) return false;
  std::error_code ec1, ec2;
  const auto a = std::filesystem::weakly_canonical(A, ec1);
  const auto b = std::filesystem::weakly_canonical(B, ec2);
  if (ec1 || ec2) return A == B;
  return a == b;
}

// A restructure replaces the table by its copy only when the copy holds each of the table's
// records once: as many as the table holds. Otherwise 10499, with both counts.
void CheckWholeCopy(TDataSet& Source, TDataSet& Copy, const std::string& TableName, std::string& Log) {
  const int64_t held = Source.RecordCount();
  const int64_t copied = Copy.RecordCount();
  if (copied == held) return;
  const std::string line = "Error restructuring table \"" + TableName + "\". Its copy holds " + std::to_string(copied) +
                           " records where it holds " + std::to_string(held) +
                           ": the table keeps its structure and its records.\r\n";
  Log += line;
  throw EORVException(10499, line);
}

// A table component for table Name beside Table: on its database, store and session, with its
// design mode.
std::unique_ptr<TORVTable> TableBeside(TORVTable& Table, const std::string& Name) {
  auto t = std::make_unique<TORVTable>();
  t->SetDatabaseName(Table.DatabaseName());
  if (Table.InMemory()) t->SetInMemory(true);
  if (Table.Temporary()) t->SetTemporary(true);
  if (!Table.SessionName().empty()) t->SetSessionName(Table.SessionName());
  t->SetIgnoreDesignMode(Table.IgnoreDesignMode());
  t->SetTableName(Name);
  return t;
}

// Puts Table on the record Reader stands on (past its last record when Reader is at its end),
// when Table is open and browsing; a record Table does not show leaves it where it is.
void StandOnRecordOf(TORVTable& Table, TDataSet& Reader) {
  if (!Table.Active() || Table.State() != dsBrowse) return;
  try {
    if (Reader.Eof()) {
      Table.Last();
      Table.Next();
    } else if (Reader.BookmarkAvailable()) {
      Table.GotoBookmark(Reader.GetBookmark());
    }
  } catch (...) {
  }
}

}  // namespace

bool TORVTable::CopyTable(const std::string& NewTableName, std::string& Log, bool& Continue,
                          const std::string& DestDatabaseFileName, const std::string& DestDatabasePassword,
                          bool IgnoreErrors, bool OverwriteExistingTable, bool CopyIndexes, int32_t MinProgress,
                          int32_t MaxProgress) {
  const bool wasActive = Active();
  TBookmark bookmark;
  if (wasActive) {
    if (BookmarkAvailable()) bookmark = GetBookmark();
    Close();
  }
  std::unique_ptr<TORVDatabase> destDb;
  std::unique_ptr<TORVTable> newTable;
  bool before = false;
  platform::ScopeExit finish([&] {
    newTable.reset();
    if (before) DoAfterProgress(AfterCopy, *this);
    // Open as before, on the record it stood on when that is still there (a progress handler may
    // have closed it or deleted that record).
    try {
      if (wasActive) {
        if (!Active()) Open();
        if (!bookmark.empty()) GotoBookmark(bookmark);
      } else {
        Close();
      }
    } catch (...) {
    }
    if (destDb) destDb->Close();
    destDb.reset();
  });
  Open();

  // The destination database.
  std::string destName;
  std::string destFile;  // what the messages name
  bool memory = false;
  if (DestDatabaseFileName.empty()) {
    TORVDatabase* own = Database();
    destName = DatabaseName();
    destFile = own ? own->DatabaseFileName() : DatabaseName();
    if (InMemory()) {
      destFile = "MEMORY";
      memory = true;
    }
    if (SameText(NewTableName, TableName()))
      throw EORVException(30447, "Cannot copy table '%s.%s' into it self", {destFile, TableName()});
  } else if (DestDatabaseFileName == "MEMORY") {
    memory = true;
    destName = "MEMORY";
    destFile = "MEMORY";
    if (InMemory() && SameText(NewTableName, TableName()))
      throw EORVException(30447, "Cannot copy table '%s.%s' into it self", {destFile, TableName()});
  } else {
    destFile = DestDatabaseFileName;
    TORVDatabase* own = Database();
    if (own && !InMemory() && SameFile(own->DatabaseFileName(), DestDatabaseFileName) &&
        SameText(NewTableName, TableName()))
      throw EORVException(30447, "Cannot copy table '%s.%s' into it self", {destFile, TableName()});
    destDb = std::make_unique<TORVDatabase>(nullptr);
    destDb->SetDatabaseName(GetTemporaryName("TempDb"));
    if (!SessionName().empty()) destDb->SetSessionName(SessionName());
    destDb->SetDatabaseFileName(DestDatabaseFileName);
    destDb->SetPassword(DestDatabasePassword);
    if (Database()) destDb->FileFactory = Database()->FileFactory;
    try {
      destDb->Open();
    } catch (const std::exception& e) {
      destDb.reset();
      if (!IgnoreErrors) throw;
      Log += "Cannot open database '" + DestDatabaseFileName + "' due to error: " + e.what() + "\r\n";
      return false;
    }
    destName = destDb->DatabaseName();
  }

  for (int i = 0; i < FieldDefs().Count(); ++i)
    if (!FindField(FieldDefs()[i]->Name()))
      throw EORVException(20297, "Cannot copy table \"%s\". Field object for field \"%s\" is not created.",
                          {TableName(), FieldDefs()[i]->Name()});

  before = true;
  DoBeforeProgress(BeforeCopy, *this, "Copy Table...", true);

  newTable = std::make_unique<TORVTable>();
  newTable->SetDatabaseName(destName);
  if (!SessionName().empty()) newTable->SetSessionName(SessionName());
  if (DestDatabaseFileName.empty()) {
    if (InMemory()) newTable->SetInMemory(true);
    if (Temporary()) newTable->SetTemporary(true);
  }
  newTable->SetTableName(NewTableName);
  newTable->AdvFieldDefs().Assign(RestructureFieldDefs());
  if (CopyIndexes) newTable->AdvIndexDefs().Assign(RestructureIndexDefs(), true);

  if (newTable->Exists()) {
    if (OverwriteExistingTable) {
      newTable->DeleteTable();
    } else {
      const int32_t code = memory ? 10515 : 30448;
      if (!IgnoreErrors) throw EORVException(code, "Table '%s.%s' already exists", {destFile, NewTableName});
      Log += "Table '" + destFile + "." + NewTableName + "' already exists";
      return false;
    }
  }
  try {
    newTable->CreateTable();
  } catch (const std::exception& e) {
    if (!IgnoreErrors)
      throw EORVException(30450, "Create table '%s.%s' error: '%s'", {destFile, NewTableName, std::string(e.what())});
    Log += "Create table '" + destFile + "." + NewTableName + "' error: '" + e.what() + "'";
    return false;
  }

  newTable->Open();
  {
    platform::ScopeExit closeNew([&] { newTable->Close(); });
    // The rows are read by a table component of the copy's own, in this component's order: the
    // progress handler gets this component, standing on the record the copy takes next, and
    // whatever it does with it (moving it, closing it, deleting, changing or adding records
    // through it) leaves the copy's reading where it was.
    std::unique_ptr<TORVTable> reader = TableBeside(*this, TableName());
    if (!IndexFieldNames().empty())
      reader->SetIndexFieldNames(IndexFieldNames());
    else if (!IndexName().empty())
      reader->SetIndexName(IndexName());
    // A filtered component copies the records it shows, as it did when it was read itself.
    if (Filtered()) {
      reader->SetFilterText(Filter());
      reader->SetFilterOptions(FilterOptions());
      reader->SetOnFilterRecord(OnFilterRecord());
      reader->SetFiltered(true);
    }
    reader->Open();
    platform::ScopeExit closeReader([&] { reader->Close(); });
    // A detail component copies the records of its master's row: the reader takes the range
    // the master link gives this component now (a range set by SetRange went with the close and
    // open above). It keeps that range while the master moves during the copy.
    if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
      reader->SetLinkRanges(FMasterLink.Fields());
      reader->ApplyRange();
    }
    CopyRecordsWhole(
        *reader, *newTable, Log, Continue, IgnoreErrors,
        [this](TDataSet& Reader, int PercentDone, bool& Cont) {
          if (OnCopyProgress) StandOnRecordOf(*this, Reader);
          DoProgress(OnCopyProgress, *this, PercentDone, Cont);
        },
        MinProgress, MaxProgress);
  }
  return true;
}

void TORVTable::CopyTable(const std::string& NewTableName, const std::string& DestDatabaseFileName,
                          const std::string& DestDatabasePassword) {
  std::string log;
  bool cont = true;
  CopyTable(NewTableName, log, cont, DestDatabaseFileName, DestDatabasePassword, false, false, true, 0, 100);
}

// ---- RestructureTable -----------------------------------------------------------------------

bool TORVTable::RestructureTable(std::string& Log) { return Restructure(Log, nullptr); }

bool TORVTable::RestructureTable(std::string& Log, const RestructureShape& Shape) { return Restructure(Log, &Shape); }

bool TORVTable::Restructure(std::string& Log, const RestructureShape* Shape) {
  CheckInactive();
  // Checked before anything is made: inside a transaction nothing changes.
  if (SessionInTransaction())
    throw EORVException(20180, "Cannot perform '%s' operation on a database in transaction",
                        {std::string("RestructureTable")});
  bool cont = true;
  const std::string tableName = TableName();
  // The structure to give the table, and the one it was made from; opening the table below
  // reads the one it has now into the definitions.
  TORVAdvFieldDefs targetFields;
  TORVAdvIndexDefs targetIndexes;
  TORVAdvFieldDefs readFields;
  TORVAdvIndexDefs readIndexes;
  // A list this component never read is neither compared nor, left empty, given to the table:
  // the table keeps what it has there.
  const bool fieldsRead = FieldDefsWereRead();
  const bool indexesRead = IndexDefsWereRead();
  const bool keepIndexes = !indexesRead && RestructureIndexDefs().GetCount() == 0;
  if (!Shape) {
    targetFields.Assign(RestructureFieldDefs());
    targetIndexes.Assign(RestructureIndexDefs(), false);
    readFields.Assign(FieldDefsRead());
    readIndexes.Assign(IndexDefsRead(), false);
  }

  // The rows are read by a table component of the restructure's own, which holds the table
  // exclusively from here until it has been replaced: no other connection reads it or changes it
  // while its rows are copied (their changes would not reach the copy), and one that has a change
  // of it pending keeps this open out (20208), before anything is made. The new table is built
  // under a name of its own and takes the table's name in one step at the end; until then the
  // table keeps its name and its rows, whatever fails.
  std::unique_ptr<TORVTable> source = TableBeside(*this, tableName);
  source->SetDisableTempFiles(DisableTempFiles());
  source->SetExclusive(true);
  source->Open();
  // This component is open beside it as any other cursor of the process: its progress handler
  // gets it, reads the rows as they are and may move it, change its filter or close it, none of
  // which reaches the copy; its changes of the table are refused (see FRestructuring below).
  // The open may have waited for another connection, which may have changed the structure
  // meanwhile: the new one is made from the structure the table has now.
  auto* holder = dynamic_cast<TORVLocalCursor*>(source->Handle());
  try {
    Open();
    if (!holder) throw EORVException(10311, "Nil pointer occured");
    // Restructured already, from a cursor of this process (a restructure's progress event):
    // this one would copy the rows into a table of its own that the first then replaces.
    if (holder->TableData()) holder->TableData()->CheckNotRestructuredBeside(holder);
    if (Shape) {
      (*Shape)(RestructureFieldDefs(), RestructureIndexDefs());
      targetFields.Assign(RestructureFieldDefs());
      targetIndexes.Assign(RestructureIndexDefs(), false);
    } else if ((fieldsRead && !SameAdvFieldDefs(readFields, AdvFieldDefs())) ||
               (indexesRead && !SameAdvIndexDefs(readIndexes, AdvIndexDefs()))) {
      throw EORVException(30566,
                          "Cannot restructure table '%s': its structure was changed since it was read. Read it "
                          "again",
                          {EngineName(tableName, TORVNameKind::Table)});
    }
    if (!Shape && keepIndexes) targetIndexes.Assign(AdvIndexDefs(), false);
  } catch (...) {
    Close();
    source->Close();
    throw;
  }
  RestructureFieldDefs().Assign(targetFields);
  // The copier finds each column's destination by its object id in these.
  source->RestructureFieldDefs().Assign(targetFields);
  // Until the new table has replaced this one, nothing but the copy changes it: what another
  // cursor of this process (this component among them) changed would not reach the new table
  // (other sessions and processes are kept out by the exclusive open).
  holder->FRestructuring = true;

  std::unique_ptr<TORVTable> dst = TableBeside(*this, GetTemporaryName("NEW_" + tableName + "_"));
  dst->AdvFieldDefs().Assign(targetFields);
  dst->AdvIndexDefs().Assign(targetIndexes, false);
  // Drops the new table (partly built or not wanted) and lets the table go.
  auto giveUp = [&] {
    try {
      holder->FRestructuring = false;
      if (Active()) Close();
    } catch (...) {
    }
    try {
      source->Close();
    } catch (...) {
    }
    try {
      dst->Close();
      if (dst->Exists()) dst->DeleteTable();
    } catch (...) {
      // The first error tells what went wrong; the new table stays under its temporary name.
    }
  };

  const std::string retiredName = GetTemporaryName("OLD_" + tableName + "_");
  TORVAdvFieldDefs newFields;
  TORVAdvIndexDefs newIndexes;
  bool result = false;
  try {
    try {
      dst->CreateTable();
    } catch (const std::exception& e) {
      Log += std::string("Error restructuring table. Cannot create table due to error: ") + e.what() + "\r\n";
      const auto* orv = dynamic_cast<const EORVException*>(&e);
      if (orv && orv->NativeError() == 20182)
        throw EORVException(20180, "Cannot perform '%s' operation on a database in transaction",
                            {std::string("RestructureTable")});
      giveUp();
      return false;
    }
    dst->Open();
    // What the table will have: what this component has read once the restructure is done.
    newFields.Assign(dst->AdvFieldDefs());
    newIndexes.Assign(dst->AdvIndexDefs(), false);
    DoBeforeProgress(BeforeRestructure, *this, "Restructure Table...", false);
    {
      platform::ScopeExit after([&] { DoAfterProgress(AfterRestructure, *this); });
      // The handler gets this component, never the reader of the copy.
      result = InternalCopyRecords(
          *source, *dst, Log, cont, false, true,
          [this](TDataSet&, int PercentDone, bool& Cont) {
            DoProgress(OnRestructureProgress, *this, PercentDone, Cont);
          },
          0, 99);
    }
    if (result) CheckWholeCopy(*source, *dst, tableName, Log);
    dst->Close();
    // The holder is to be the one cursor on the table when it is replaced.
    if (Active()) Close();
    if (result)
      holder->ReplaceTable(EngineName(dst->TableName(), TORVNameKind::Table),
                           EngineName(retiredName, TORVNameKind::Table));
  } catch (...) {
    giveUp();
    throw;
  }
  if (!result) {
    giveUp();
    return false;
  }
  // The table now stored under the retired name is the old one: it goes.
  holder->FRestructuring = false;
  source->Close();
  // The structure this component made is the one it has read now: a further restructure
  // starts from it (a column it added keeps its data by its object id).
  AdvFieldDefs().Assign(newFields);
  TakeFieldDefsRead();
  AdvIndexDefs().Assign(newIndexes, false);
  TakeIndexDefsRead();
  FTableName = retiredName;
  try {
    DeleteTable();
  } catch (const std::exception& e) {
    Log += std::string("Error restructuring table. Cannot delete table due to error: ") + e.what() + "\r\n";
    result = false;
  }
  FTableName = tableName;
  return result;
}

bool TORVTable::RestructureTable() {
  std::string log;
  return RestructureTable(log);
}

}  // namespace orv
