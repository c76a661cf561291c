#pragma once
// The engine's dataset: the data layer's TDataSet over a cursor of the engine. Records live in
// the cursor's record buffers (null flags, fields in the engine's memory form, the 7-byte
// bookmark with the record id and its flag, then the calculated fields); the data layer's
// bookmark is the 6-byte record id followed by a zero byte. Every record operation of the
// cursor leaves a result code, which Check turns into an EORVEngineError right after the call,
// so that the data layer's post, edit and delete error events receive it.
//
// Date and time fields reach the data layer in its native forms: a date is an Int32 day count
// from 0001-01-01, a time an Int32 count of milliseconds (rounded half to even), a date-time a
// double count of milliseconds from 0001-01-01, a time stamp the 16-byte SQL time stamp.
//
// The dataset keeps its database component open while any of its database flags is set
// (SetDBFlag): dbfOpened while the cursor is open, the others while a table operation runs.
// The table and query components derive from it and make the cursor (CreateHandle).
#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/access/orv_main_adv_defs.h"
#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_database.h"
#include "dbengine/storage/orv_base_cursor.h"
#include "platform/data/database_error.h"
#include "platform/data/dataset.h"
#include "platform/data/index_defs.h"
#include "platform/data/params.h"
#include "platform/data/variant.h"

namespace orv {

class TORVSession;

// The reasons for which a dataset keeps its database component open.
enum TORVDBFlag : int32_t {
  dbfOpened = 0,
  dbfPrepared = 1,
  dbfExecSQL = 2,
  dbfTable = 3,
  dbfFieldList = 4,
  dbfIndexList = 5,
  dbfStoredProc = 6,
  dbfExecProc = 7,
  dbfProcDesc = 8,
  dbfDatabase = 9,
  dbfProvider = 10,
  dbfRepair = 11
};

// The six key buffers of a dataset (TORVKeyIndex): the lookup key, the range being edited,
// the range the cursor applies, and the copy taken when key editing starts.
inline constexpr int kKeyBufferCount = 6;

// The dataset's bookmark: the record id and one zero byte.
inline constexpr int kORVBookmarkSize = 7;

// Progress of a whole-dataset operation; Sender is the dataset whose records are read.
// Continue False stops the operation.
using TORVDataSetProgressEvent =
    std::function<void(platform::data::TDataSet& Sender, int PercentDone, bool& Continue)>;
using TORVDataSetNotifyEvent = std::function<void(platform::data::TDataSet& Sender)>;

// ---- Provider support ------------------------------------------------------------------------

// What a provider asks of the update handler, and what the handler answers.
enum TUpdateKind { ukModify, ukInsert, ukDelete };
enum TUpdateAction { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
using TUpdateRecordEvent =
    std::function<void(platform::data::TDataSet& DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;

// An update that failed, as a provider reports it: the message of the error that ended it,
// an error code, the code of the update error before it, and that error itself.
class EUpdateError : public platform::data::EDatabaseError {
 public:
  EUpdateError(const std::string& Message, const std::string& Context, int32_t ErrorCode, int32_t PreviousError,
               std::exception_ptr OriginalException)
      : EDatabaseError(Message),
        FContext(Context),
        FErrorCode(ErrorCode),
        FPreviousError(PreviousError),
        FOriginalException(std::move(OriginalException)) {}
  const std::string& Context() const { return FContext; }
  int32_t ErrorCode() const { return FErrorCode; }
  int32_t PreviousError() const { return FPreviousError; }
  const std::exception_ptr& OriginalException() const { return FOriginalException; }

 private:
  std::string FContext;
  int32_t FErrorCode;
  int32_t FPreviousError;
  std::exception_ptr FOriginalException;
};

// Runs the statement of PSExecuteStatement. The engine's access layer knows no SQL; the SQL
// layer registers the runner (with its query component) when it starts.
class IORVProviderStatementRunner {
 public:
  virtual ~IORVProviderStatementRunner() = default;
  // The rows the statement changed.
  virtual int32_t ExecuteStatement(const std::string& DatabaseName, const std::string& SessionName, bool InMemory,
                                   const std::string& SQL, const platform::data::TParams* Params) = 0;
};

// Borrowed; nil unregisters. Returns the previous runner.
IORVProviderStatementRunner* SetProviderStatementRunner(IORVProviderStatementRunner* Runner);

class TORVDataSet : public platform::data::TDataSet, public IORVDatabaseDataSet {
 public:
  // AOwner (may be nil) is handed to the session when the dataset opens its database, so that
  // a database component of the same owner that shares its handle is preferred.
  explicit TORVDataSet(TORVComponent* AOwner = nullptr);
  // Closes the dataset (errors are dropped: a destructor never raises).
  ~TORVDataSet() override;

  // ---- properties ----
  // "7.90 " whatever the locale.
  std::string CurrentVersion() const;
  const std::string& DatabaseName() const { return FDatabaseName; }
  // Attached to a database: "Cannot perform this operation on an open database"; "MEMORY" in
  // any letter case sets InMemory.
  void SetDatabaseName(const std::string& Value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);
  bool InMemory() const { return FInMemory; }
  // True also sets DatabaseName to "MEMORY".
  void SetInMemory(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  bool StoreDefs() const { return FStoreDefs; }
  void SetStoreDefs(bool Value) { FStoreDefs = Value; }
  platform::data::TIndexDefs& IndexDefs() { return *FIndexDefs; }
  void SetIndexDefs(const platform::data::TIndexDefs& Value) { FIndexDefs->Assign(Value); }
  TORVAdvFieldDefs& AdvFieldDefs() { return *FAdvFieldDefs; }
  TORVAdvIndexDefs& AdvIndexDefs() { return *FAdvIndexDefs; }
  TORVAdvFieldDefs& RestructureFieldDefs() { return *FRestructureFieldDefs; }
  TORVAdvIndexDefs& RestructureIndexDefs() { return *FRestructureIndexDefs; }
  // The structure the restructure definitions were last read from, kept through a close as
  // those are: a restructure compares it with the table's once it holds the table. Each list
  // counts only once it was read (FieldDefsWereRead, IndexDefsWereRead).
  const TORVAdvFieldDefs& FieldDefsRead() const { return *FFieldDefsRead; }
  const TORVAdvIndexDefs& IndexDefsRead() const { return *FIndexDefsRead; }
  bool FieldDefsWereRead() const { return FFieldDefsWereRead; }
  bool IndexDefsWereRead() const { return FIndexDefsWereRead; }
  TORVFieldDefs& ORVFieldDefs() { return *FORVFieldDefs; }
  TORVIndexDefs& ORVIndexDefs() { return *FORVIndexDefs; }
  TORVConstraintDefs& ORVConstraintDefs() { return *FORVConstraintDefs; }

  // The cursor while the dataset is open; nil otherwise.
  TORVCursor* Handle() const { return FHandle; }
  // The database component while any database flag is set.
  TORVDatabase* Database() const { return FDatabase; }
  // A cursor made elsewhere (the SQL layer's) that the next open takes instead of making one;
  // it stays the caller's.
  void SetExternalHandle(TORVCursor* Cursor) { FExternalHandle = Cursor; }
  bool IgnoreDesignMode() const { return FIgnoreDesignMode; }
  void SetIgnoreDesignMode(bool Value) { FIgnoreDesignMode = Value; }

  // ---- sessions and databases ----
  // The attached database's session, else the session named SessionName, else the default.
  TORVSession* GetDBSession();
  void GetDatabaseNameList(std::vector<std::string>& List);
  TORVDatabase* OpenDatabase();
  void CloseDatabase(TORVDatabase* Database);
  virtual void SetDBFlag(int32_t Flag, bool Value);
  bool DBFlag(int32_t Flag) const { return (FDBFlags >> Flag) & 1u; }

  // Copies every record of SourceDataset into DestinationDataset field by field (by position
  // when the source has a field per definition, else by name; when restructuring two tables,
  // by the columns' object ids). Problems are appended to Log as CR LF terminated lines; True
  // when nothing went wrong. Progress is reported between MinProgress and MaxProgress; after each
  // report the copy goes on from the record it stood on, read again, or from the next one when
  // that record was deleted meanwhile. The copy is whole when it took as many records as the
  // source holds at its end.
  bool InternalCopyRecords(platform::data::TDataSet& SourceDataset, platform::data::TDataSet& DestinationDataset,
                           std::string& Log, bool& Continue, bool IgnoreErrors, bool RestructuringTable,
                           const TORVDataSetProgressEvent& ProgressEvent, int32_t MinProgress, int32_t MaxProgress);
  // The same (never restructuring), for a copy that is to hold the records the source shows at its
  // end: when the source's table had its records changed while they were copied (by the progress
  // handler, another cursor or another process), the copy is held against the records the source
  // shows then, each once and with its values, and a difference is a line in Log (10499 without
  // IgnoreErrors). Nothing changed, nothing is read again. True as InternalCopyRecords answers.
  bool CopyRecordsWhole(platform::data::TDataSet& SourceDataset, platform::data::TDataSet& DestinationDataset,
                        std::string& Log, bool& Continue, bool IgnoreErrors,
                        const TORVDataSetProgressEvent& ProgressEvent, int32_t MinProgress, int32_t MaxProgress);
  // Whether InternalCopyRecords carries a stored date or time out of the calendar as every read
  // gives it, NULL: the repair's way, which names each such value. Every other copy (the
  // compaction, CopyTable, a restructure) carries it as stored.
  bool CopiesValuesOutOfCalendarAsRead() const { return FCopiesValuesOutOfCalendarAsRead; }
  void SetCopiesValuesOutOfCalendarAsRead(bool Value) { FCopiesValuesOutOfCalendarAsRead = Value; }
  // A DATE, TIME, DATETIME or TIMESTAMP value of the record Source stands on, copied into
  // Destination's record byte for byte as it is stored, where both fields store values of one
  // form: read through the data layer on the way, a time without a date (a time put into a
  // TIMESTAMP column) would go in as that time on 1899-12-30. A value out of the calendar, which
  // the read of Source set NULL, goes over as stored too, unchecked (no value the engine writes
  // would be refused on the way in), unless AsRead or unless Destination's reads would not set it
  // NULL (a table of MEMORY): NULL then. SourceStored: Source's record as stored, read at the
  // first such value of the record (empty where it is not to be had), nothing before. False, with
  // nothing done, for any other pair of fields.
  static bool CopyDateTimeAsStored(TORVDataSet& Source, platform::data::TField& SourceField, TORVDataSet& Destination,
                                   platform::data::TField& DestinationField, bool AsRead,
                                   std::optional<std::vector<uint8_t>>& SourceStored);
  // A TIME copied into a DATETIME or TIMESTAMP field, and a DATETIME or TIMESTAMP value without a
  // date into a DATE field, converted as a value put into the column converts (INSERT, UPDATE,
  // CAST): the time goes in as a time without a date, the value without a date as the NULL DATE
  // (read as a date and a time of day on the way, either would be a real 1899-12-30). False,
  // with nothing done, for any other pair of fields and for a NULL.
  static bool CopyDateTimeConverted(TORVDataSet& Source, platform::data::TField& SourceField, TORVDataSet& Destination,
                                    platform::data::TField& DestinationField);

  // ---- provider interface ----
  // What a data provider uses to apply the updates of a client to this dataset and to run
  // statements on its database.
  bool PSIsSQLBased() const { return true; }
  bool PSIsSQLSupported() const { return true; }
  // The character that quotes names in the engine's SQL: the backquote.
  std::string PSGetQuoteChar() const { return "`"; }
  // The cursor's session is in a transaction; False without a cursor.
  bool PSInTransaction() const;
  // Keeps the database component open (dbfProvider) and starts its transaction; when that
  // fails the flag is dropped again and the error passes.
  void PSStartTransaction();
  // Commits (with the buffers flushed) or rolls back the database component's transaction;
  // the database is released in both cases, also when they fail.
  void PSEndTransaction(bool Commit);
  // Runs ASQL (with a copy of AParams, which may be nil) through a new query component on
  // this dataset's database, session and InMemory setting; the result is the number of rows
  // the statement changed. The second form sets ResultSet to nil: no result set is kept.
  // The SQL layer registers the runner (SetProviderStatementRunner); without it, 10602.
  int32_t PSExecuteStatement(const std::string& ASQL, const platform::data::TParams* AParams);
  int32_t PSExecuteStatement(const std::string& ASQL, const platform::data::TParams* AParams,
                             platform::data::TDataSet*& ResultSet);
  // False without an OnUpdateRecord handler; otherwise the handler decides with Delta (the
  // provider's record of the change) and the result is whether it answered uaApplied.
  bool PSUpdateRecord(TUpdateKind UpdateKind, platform::data::TDataSet& Delta);
  // An open dataset is closed and opened again, so that it shows what the updates left.
  void PSReset();
  // The dataset adds no attributes of its own: List stays as the caller filled it.
  void PSGetAttributes(std::vector<std::pair<std::string, platform::data::Variant>>& List) const;
  // E (the error that ended an update) as the update error the provider reports: its
  // message, the context and code of an update error or else code -1, the previous update
  // error's code (0 without Prev), and E itself.
  std::unique_ptr<EUpdateError> PSGetUpdateException(const std::exception_ptr& E, const EUpdateError* Prev) const;
  const TUpdateRecordEvent& OnUpdateRecord() const { return FOnUpdateRecord; }
  void SetOnUpdateRecord(TUpdateRecordEvent Value) { FOnUpdateRecord = std::move(Value); }

  // IORVDatabaseDataSet
  void Disconnect() override { Close(); }
  bool IsQuery() const override { return false; }

  // ---- indexes and keys ----
  void SwitchToIndex(const std::string& IndexName);
  bool IsIndexApplied();
  void GetIndexInfo();
  int32_t IndexFieldCountValue() const { return FIndexFieldCount; }
  const std::vector<uint16_t>& IndexFieldMap() const { return FIndexFieldMap; }
  bool ResetCursorRange();
  void AllocKeyBuffers();
  void FreeKeyBuffers();
  uint8_t* InitKeyBuffer(uint8_t* Buffer);
  uint8_t* GetActiveRecordBuffer();

  // Date and time values between the engine's form (ToNative True: into it) and TDateTime,
  // or the SQL time stamp for time stamp fields.
  void DateTimeConvert(platform::data::TField* Field, const void* Source, void* Dest, bool ToNative);

  // ---- filters ----
  // While open and Filtered, a new filter text or new options refilter at once and move to
  // the first record; otherwise they are only stored. A bad filter text raises the parser's
  // error and leaves the dataset open without a filter expression.
  void SetFilterText(const std::string& Value) override;
  void SetFilterOptions(platform::data::TFilterOptions Value) override;
  void SetFilterData(const std::string& Text, platform::data::TFilterOptions Options);
  // Open: refilters (True) or drops the filter (False) and moves to the first record (True)
  // or refreshes (False, also when nothing changed).
  void SetFiltered(bool Value) override;
  void SetOnFilterRecord(platform::data::TFilterRecordEvent Value) override;
  // The filter text to the cursor (an empty text drops the cursor's filter), and the
  // dataset's record callback when OnFilterRecord is assigned.
  void ActivateFilters();
  // Drops the cursor's filter expression; the record callback stays.
  void DeactivateFilters();
  bool IsOnFilterRecordApplied() const { return Filtered() && static_cast<bool>(OnFilterRecord()); }
  // The record id of the active record (in an OnFilterRecord handler, of the record asked
  // about); PageNo -1 when there is none.
  TORVPageItemID ActiveRecordID();
  // The cursor's record callback: asks OnFilterRecord of the dataset Dataset about Buffer.
  static bool FilterRecord(const void* Buffer, void* Dataset);
  // OnFilterRecord for one record (accepted when it does not apply). An exception of the
  // handler goes to the application's exception handler and does not end the scan; Accept
  // keeps the value it had when the handler raised.
  bool InternalFilterRecord(const void* Buffer);

  // ---- search ----
  // KeyFields: field names separated by ";"; KeyValues one value or an array of them. The
  // first matching record in the current order and view (filter, range, SQL filter).
  bool Locate(const std::string& KeyFields, const platform::data::Variant& KeyValues,
              platform::data::TLocateOptions Options) override;
  // Null when not found; otherwise the value(s) of ResultFields of the record found. The
  // visible current record stays.
  platform::data::Variant Lookup(const std::string& KeyFields, const platform::data::Variant& KeyValues,
                                 const std::string& ResultFields) override;
  // Positions the cursor on the record found and reads it into the temporary buffer; a
  // closed dataset: 10271.
  bool LocateRecord(const std::string& KeyFields, const platform::data::Variant& KeyValues,
                    platform::data::TLocateOptions Options);
  // For tests: called by a search that moves the dataset (Locate, FindFirst..., and the table's
  // GotoKey and GotoNearest) between the search and the read of the record it found, to put
  // another process's commit there.
  std::function<void()> AfterSearchForTest;

  // ---- for the SQL layer ----
  // An already parsed WHERE expression (borrowed) evaluated besides the filter text, with the
  // outer query's operator and cursor for correlated subqueries.
  void SetSQLFilter(IORVExpression* FilterExpr, IORVAO* ParentQueryAO, TORVCursor* ParentCursor);
  // The visible fields become the named ones (under the aliases given); the dataset is
  // reopened over the same cursor so that its fields follow. An unknown name raises the
  // cursor's error and leaves the dataset as it was.
  void ApplyProjection(const std::vector<std::string>& FieldNamesList, const std::vector<std::string>& AliasList);
  // FieldNo counts the visible fields, or the physical ones with DirectAccess; the record is
  // the active record buffer. BLOB values travel through the dataset's BLOB streams; any other
  // value is stored as TORVCursor::StoreFieldValue stores it (refused beyond its column's range).
  void GetFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess);
  void SetFieldValue(TORVVariant& Value, int32_t FieldNo, bool DirectAccess);
  void CopyFieldValue(int32_t SrcFieldNo, bool UseDirectFieldAccess, int32_t DestFieldNo, TORVDataSet* DestDataset);
  bool IsDistinctApplied() const;

  // ---- what the data layer calls ----
  void SetActive(bool Value) override;
  bool GetFieldData(platform::data::TField* Field, void* Buffer) override;
  void SetFieldData(platform::data::TField* Field, void* Buffer) override;
  using TDataSet::GetFieldData;
  using TDataSet::SetFieldData;
  void DataConvert(platform::data::TField* Field, const void* Source, void* Dest, bool ToNative) override;
  std::unique_ptr<platform::TStream> CreateBlobStream(platform::data::TField* Field,
                                                      platform::data::TBlobStreamMode Mode) override;
  // The cursor's stream for the field of the active record (nil when the cursor gives none).
  TORVStream* InternalCreateBlobStream(platform::data::TField* Field, platform::data::TBlobStreamMode Mode);
  void CloseBlob(platform::data::TField* Field) override;
  bool GetCurrentRecord(platform::data::TRecordBuffer Buffer) override;
  bool BookmarkValid(const platform::data::TBookmark& Bookmark) override;
  int CompareBookmarks(const platform::data::TBookmark& Bookmark1,
                       const platform::data::TBookmark& Bookmark2) override;
  void SetRecNo(int Value) override;

 protected:
  // The definitions just read become the restructure definitions and what those were read
  // from.
  void TakeFieldDefsRead();
  void TakeIndexDefsRead();

  // The shared table lock, when it can be had, for as long as the hold lives: around a search
  // and the read of the record it found, so that another process's commit lands before or after
  // both; a no-op where nobody else may commit. End() lets the caller see an unlock that fails;
  // a hold left by an error unlocks quietly, so as not to hide that error.
  class TSharedTableHold {
   public:
    explicit TSharedTableHold(TORVDataSet& DataSet);
    void End() {
      if (FHold) FHold->End();
    }

   private:
    std::optional<TORVScopedTableLock> FHold;  // on the handle whose table is held
  };
  // Reads the record a search found (after the test hook, which stands between the two).
  void ReadFound(platform::data::TResyncMode Mode);

  // ---- slots the table and query components fill ----
  virtual TORVCursor* CreateHandle() { return nullptr; }
  virtual void DestroyHandle();
  virtual void PrepareCursor() {}
  // A dataset whose next cursor may have the very columns of the one it closes (a prepared
  // query that refills the same result table at every run) keeps the column definitions and
  // default fields of this open when it closes, and takes them up again at its next open when
  // ReopensKeptColumns says the new cursor has those columns, instead of reading and
  // converting the definitions and making the fields again. While closed it shows no fields,
  // as always; anything else drops what was kept.
  virtual bool KeepsColumnsOnClose() { return false; }
  virtual bool ReopensKeptColumns() { return false; }

  void OpenWhileOpen() override;
  void OpenCursor(bool InfoQuery) override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  bool IsCursorOpen() override { return FHandle != nullptr; }
  void InternalInitFieldDefs() override;
  platform::data::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(platform::data::TRecordBuffer& Buffer) override;
  int GetRecordSize() override;
  platform::data::TGetResult GetRecord(platform::data::TRecordBuffer Buffer, platform::data::TGetMode GetMode,
                                       bool DoCheck) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalInitRecord(platform::data::TRecordBuffer Buffer) override;
  void InitRecord(platform::data::TRecordBuffer Buffer) override;
  void InternalSetToRecord(platform::data::TRecordBuffer Buffer) override;
  void InternalGotoBookmark(const uint8_t* Bookmark) override;
  void GetBookmarkData(platform::data::TRecordBuffer Buffer, uint8_t* Data) override;
  void SetBookmarkData(platform::data::TRecordBuffer Buffer, const uint8_t* Data) override;
  platform::data::TBookmarkFlag GetBookmarkFlag(platform::data::TRecordBuffer Buffer) override;
  void SetBookmarkFlag(platform::data::TRecordBuffer Buffer, platform::data::TBookmarkFlag Value) override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(platform::data::TRecordBuffer Buffer, bool Append) override;
  void InternalRefresh() override;
  bool GetCanModify() override;
  int GetRecordCount() override;
  int GetRecNo() override;
  bool FindRecord(bool Restart, bool GoForward) override;
  bool GetIsIndexField(platform::data::TField* Field) override;
  void ClearCalcFields(platform::data::TRecordBuffer Buffer) override;

  // The cursor, or EORVException "Nil pointer occured" with Code.
  TORVCursor& Cursor(int32_t Code) const;
  // The record id in a record buffer's bookmark.
  TORVPageItemID BufferRecordID(const uint8_t* Buffer) const;
  uint8_t* KeyBuffer(TORVKeyIndex Index) const { return FKeyBuffers[Index]; }
  // The key header of a key buffer: Modified, Exclusive, FieldCount.
  bool KeyModified(const uint8_t* Buffer) const;
  void SetKeyModified(uint8_t* Buffer, bool Value) const;
  bool KeyExclusiveOf(const uint8_t* Buffer) const;
  void SetKeyExclusiveOf(uint8_t* Buffer, bool Value) const;
  int32_t KeyFieldCountOf(const uint8_t* Buffer) const;
  void SetKeyFieldCountOf(uint8_t* Buffer, int32_t Value) const;
  void FreeEditCopy();
  // Refreshes the dataset once after a BLOB stream could not be opened.
  void RefreshAfterMissingBlob();
  TORVComponent* ComponentOwner() const { return FOwner; }
  // The cursor CreateHandle made (or the external one) becomes the dataset's at once, so that
  // reading the definitions during the rest of the open finds it.
  void AdoptHandle(TORVCursor* Handle);
  // ReadOnly as the engine opened the table, also while the dataset is opening.
  void SetReadOnlyValue(bool Value) { FReadOnly = Value; }

  uint8_t* FKeyBuffer = nullptr;  // borrowed: the key buffer being edited (dsSetKey)
  int32_t FIndexFieldCount = 0;
  std::vector<uint16_t> FIndexFieldMap;  // 1-based field numbers of the index columns
  int32_t FKeySize = 0;
  TORVCursor* FExternalHandle = nullptr;  // borrowed
  // Set while an operation holds a lock through this dataset's cursor Handle (an import's or an
  // export's lock of the table's data): a close of the dataset meanwhile (by a progress handler)
  // hands that cursor, still open, to Kept instead of freeing it, so that the operation lets the
  // lock go through it (the cursor keeps the table's data loaded) and frees it at its end.
  struct THeldHandle {
    TORVCursor* Handle = nullptr;
    std::unique_ptr<TORVCursor> Kept;
  };
  THeldHandle* FHeldHandle = nullptr;

 private:
  void CheckDBSessionName();

  TORVComponent* FOwner;
  std::string FSessionName;
  std::string FDatabaseName;
  bool FInMemory = false;
  bool FReadOnly = false;
  bool FStoreDefs = false;
  uint32_t FDBFlags = 0;
  TORVDatabase* FDatabase = nullptr;  // borrowed
  TORVCursor* FHandle = nullptr;      // owned unless it is the external handle
  bool FOwnsHandle = false;
  uint8_t* FFilterBuffer = nullptr;   // borrowed
  // Borrowed: the record buffer last read or set as the cursor's record (GetRecord,
  // InternalSetToRecord), nil once freed; it holds that record's values while its bookmark
  // still names the cursor's record. The cursor reads it (FOwnerPlaceBuffer) only when it finds
  // that record gone, to go on from its place.
  uint8_t* FPlaceBuffer = nullptr;
  void* FEditRecordBuffer = nullptr;  // owned: the record before the edit
  std::array<uint8_t*, kKeyBufferCount> FKeyBuffers{};  // owned while open
  bool FIsRefreshing = false;
  bool FIgnoreDesignMode = false;
  std::unique_ptr<platform::data::TIndexDefs> FIndexDefs;
  std::unique_ptr<TORVFieldDefs> FORVFieldDefs;
  std::unique_ptr<TORVIndexDefs> FORVIndexDefs;
  std::unique_ptr<TORVAdvIndexDefs> FAdvIndexDefs;
  std::unique_ptr<TORVAdvFieldDefs> FAdvFieldDefs;
  std::unique_ptr<TORVAdvIndexDefs> FRestructureIndexDefs;
  std::unique_ptr<TORVAdvFieldDefs> FRestructureFieldDefs;
  std::unique_ptr<TORVAdvFieldDefs> FFieldDefsRead;
  std::unique_ptr<TORVAdvIndexDefs> FIndexDefsRead;
  bool FFieldDefsWereRead = false;
  bool FIndexDefsWereRead = false;
  std::unique_ptr<TORVConstraintDefs> FORVConstraintDefs;
  // What KeepsColumnsOnClose kept of the last open (see there).
  std::unique_ptr<TORVFieldDefs> FKeptORVFieldDefs;
  std::unique_ptr<TORVAdvFieldDefs> FKeptAdvFieldDefs;
  std::vector<std::unique_ptr<platform::data::TField>> FKeptFields;
  // The definition number each kept field was bound to.
  std::vector<int> FKeptFieldNos;
  bool FHasKeptColumns = false;
  bool FReopenedKeptColumns = false;
  // Whether a value of a record of this open could not be read as its field's type (a DATE
  // that names no day of the calendar, such as a count of days below 1): a query's open after
  // it runs again (OpenWhileOpen). Cleared when the dataset closes.
  bool FValueReadRefused = false;
  bool FCopiesValuesOutOfCalendarAsRead = false;
  TUpdateRecordEvent FOnUpdateRecord;

  // Refuses the read of a DATE value that names no day of the calendar, noting the refusal.
  [[noreturn]] void RefuseDateRead();

  friend class TORVBLOBStream;
};

// Keeps a dataset's database component open for one operation. A flag that was already set
// stays set: it belongs to an operation further out.
class TORVDBFlagGuard {
 public:
  TORVDBFlagGuard(TORVDataSet& DataSet, int32_t Flag) : FDataSet(DataSet), FFlag(Flag), FSet(!DataSet.DBFlag(Flag)) {
    if (FSet) FDataSet.SetDBFlag(FFlag, true);
  }
  ~TORVDBFlagGuard() {
    if (!FSet) return;
    try {
      FDataSet.SetDBFlag(FFlag, false);
    } catch (...) {
      // Closing the database after the operation is best effort; its error must not hide
      // the operation's.
    }
  }
  TORVDBFlagGuard(const TORVDBFlagGuard&) = delete;
  TORVDBFlagGuard& operator=(const TORVDBFlagGuard&) = delete;

 private:
  TORVDataSet& FDataSet;
  int32_t FFlag;
  bool FSet;
};

}  // namespace orv
