#pragma once
// The database component: names, opens, creates and maintains one database. While open it
// holds a storage session (a TORVLocalSession) connected to the shared database data object
// of its file; datasets find it by its DatabaseName within its session.
//
// Texts are UTF-8 (file names, the password as typed); the password reaches the engine as
// Windows-1252 bytes, the form the file's key is made from.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dbengine/access/orv_component.h"
#include "dbengine/access/orv_main_session.h"
#include "dbengine/file/orv_security.h"
#include "platform/files/file.h"
#include "platform/ui/ui_services.h"

namespace orv {

class TORVBaseSession;
class TORVLocalSession;
class TORVDatabase;
enum class TORVRecordVerdict : uint8_t;

// A dataset attached to a database component; the dataset components add and remove
// themselves.
class IORVDatabaseDataSet {
 public:
  virtual ~IORVDatabaseDataSet() = default;
  // Closes the dataset and lets go of the database.
  virtual void Disconnect() = 0;
  // Query datasets are closed before the others.
  virtual bool IsQuery() const = 0;
};

using TORVNotifyEvent = std::function<void(TORVDatabase& Sender)>;
// Continue True: a new password has been set and opening is to be tried again.
using TORVPasswordEvent = std::function<void(TORVDatabase& Sender, bool& Continue)>;
// Continue False stops the operation.
using TORVProgressEvent = std::function<void(TORVDatabase& Sender, int PercentDone, bool& Continue)>;
using TORVOnNeedRepairEvent = std::function<void(TORVDatabase& Sender, bool& DoRepair)>;

// A table that a maintenance copy which went on past errors (a repair) did not carry over whole:
// left out (Kept -1), with fewer records than the old file held, or with every record and values
// it could not read (Kept not below Held; the log names them); or carried over with records that
// disagree with an index of the old file (Named), which may hold what was written.
struct TORVCopyShortfall {
  std::string TableName;
  // The records the old file held by its own account (RecordsHeldByTable); -1 when the table
  // could not even be loaded there.
  int64_t Held = -1;
  // The records the copy holds; -1 when the copy lacks the table.
  int64_t Kept = -1;
  // Records carried over as they read that disagree with an index of the old file, nothing
  // showing that the record (rather than the index entry) holds what was written.
  int64_t Named = 0;
  // Whether records or values were left behind (false: the table came over whole, only with
  // Named records).
  bool LeftBehind = true;
};

class TORVDatabase : public TORVComponent, public IORVSessionMember {
 public:
  // Joins AOwner when that is a session, else the default session (the running engine's;
  // none: 30540), with the defaults of a new database.
  explicit TORVDatabase(TORVComponent* AOwner = nullptr);
  // Closes (errors are dropped) and leaves its session.
  ~TORVDatabase() override;

  // ---- connection ----
  bool Connected() const { return FHandle != nullptr; }
  void SetConnected(bool Value);
  // Opens the file through a storage session, asking for a password while it does not fit
  // and offering the repair or conversion of a file that needs it (Algorithms of the open).
  void Open();
  // Closes the attached datasets, then lets go of the storage session (a borrowed one is
  // only forgotten). Databases that borrowed this one's storage session are closed first.
  void Close();
  void CloseDataSets();

  // ---- properties ----
  // "7.90 " whatever the locale: the engine's version with a point and two decimals.
  std::string CurrentVersion() const;
  // Read from a stored description and ignored.
  void SetCurrentVersion(const std::string& Value) { FCurrentVersion = Value; }
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string& Value);
  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value);
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  const std::string& Password() const { return FPassword; }
  void SetPassword(const std::string& Value) { FPassword = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool Value) { FHandleShared = Value; }
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool Value);
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t Value) { FMaxConnections = Value; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool Value) { FMultiUser = Value; }
  const std::string& GetSessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& Value) override;
  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool Value) { FSilentMode = Value; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
  bool NoRequestAutoRepair() const { return FNoRequestAutoRepair; }
  void SetNoRequestAutoRepair(bool Value) { FNoRequestAutoRepair = Value; }
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t Value) { FPageSize = Value; }
  int32_t PageCountInExtent() const { return FPageCountInExtent; }
  void SetPageCountInExtent(int32_t Value) { FPageCountInExtent = Value; }
  // The most memory the file's page cache may take, in bytes (64 MB by default; never more than
  // a quarter of the free memory). The first connection to a file sets it for the process.
  int64_t CacheLimit() const { return FCacheLimit; }
  void SetCacheLimit(int64_t Value) { FCacheLimit = Value; }
  // Whether Open takes a file whose header says a commit was left unfinished that no journal
  // can put back (its journal gone, cut off, damaged or of another commit) as it finds it, to
  // say what it holds: the file check does, and the repair while it reads the file. Every
  // other open refuses such a file with 30533 and changes nothing, its journal included; one
  // that is not silent asks whether to repair it first. False by default.
  bool OpenAsFound() const { return FOpenAsFound; }
  void SetOpenAsFound(bool Value) { FOpenAsFound = Value; }
  TORVCryptoAlgorithm CryptoAlgorithm() const { return FCryptoAlgorithm; }
  void SetCryptoAlgorithm(TORVCryptoAlgorithm Value) { FCryptoAlgorithm = Value; }

  // The file named DatabaseFileName exists.
  bool Exists() const;
  TORVBaseSession* Handle() const { return FHandle; }
  TORVSession* Session() const { return FSession; }
  bool Temporary() const { return FTemporary; }
  int32_t RefCount() const { return FRefCount; }
  bool InTransaction() const;

  int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }
  IORVDatabaseDataSet* DataSets(int32_t Index) const { return FDataSets.at(static_cast<size_t>(Index)); }
  void AddDataSet(IORVDatabaseDataSet* DataSet);
  void RemoveDataSet(IORVDatabaseDataSet* DataSet);

  // ---- information and transactions ----
  // Connects for the call when closed; errors are dropped (List holds what was added).
  void GetTablesList(std::vector<std::string>& List);
  // Connects when closed, and stays connected.
  bool TableExists(const std::string& TableName);
  int32_t GetDBFileConnectionsCount();
  void FlushBuffers();
  // Already in a transaction: "Database is already within a transaction".
  void StartTransaction();
  void Commit(bool DoFlushBuffers);
  void Rollback();

  // ---- file operations (the database must be closed) ----
  void CreateDatabase();
  void DeleteDatabase();
  void RenameDatabase(const std::string& NewDatabaseFileName);
  // Opens exclusively, gives free pages at the end of the file back, closes.
  void TruncateDatabase();
  // Copies the database into a new file and puts it in the old one's place; returns what went
  // wrong while copying (empty when nothing did). Open runs it for a file that needs repair.
  // A repair that could not carry every table over whole (CopyShortfalls), or that changed what
  // it found besides them (RepairMends), keeps the old file beside the repaired one
  // (KeptDatabaseFileName), byte for byte as it found it, and its log names each such table and
  // where the old file is. A repair that made no copy leaves the file as it is:
  // RepairReplacedFile tells.
  virtual std::string RepairDatabase();
  // Whether the last repair of the string form put a repaired copy in the file's place.
  bool RepairReplacedFile() const { return FRepairReplacedFile; }
  // What the last repair changed of what it found besides the tables (a damaged session list
  // given a sound one, a journal with a commit in it applied), one text each; empty when
  // nothing.
  const std::vector<std::string>& RepairMends() const { return FRepairMends; }
  // The name the next maintenance copy is made under: "<file>.tmp", or the first of
  // "<file>.tmp-2", "-3" ... "-999" that no file has, so that a copy an earlier run left (a
  // repair killed before its copy took the file's place) is never written over. When every one
  // is taken, 30456 for Operation (the maintenance operation that asks), saying so.
  std::string FreshCopyFileName(const char* Operation = "RepairDatabase") const;

  // ---- maintenance: the database copied table by table into a new file ----
  // Each needs the database closed and leaves it closed; the old file stays as it was until
  // the whole copy succeeded, and is then replaced in one step while no one else has it open
  // (refused: the copy is deleted and the operation fails).
  bool CompactDatabase(const std::string& NewDatabaseFileName);
  bool CompactDatabase();
  // The copy only: the old file is not touched (the file and its journal are read through an
  // overlay in memory, which takes whatever the engine's open and the repair's mends write).
  // True when the copy ran to its end, also when it left tables or records behind:
  // CopyShortfalls tells, and PutCopyInPlace then keeps the old file.
  bool RepairDatabase(const std::string& NewDatabaseFileName, std::string& Log);
  std::string ChangePassword(const std::string& NewPassword, TORVCryptoAlgorithm NewCryptoAlgorithm);
  std::string ChangePassword(const std::string& NewPassword);
  bool ChangeDatabaseSettings(std::string& Log, bool IgnoreErrors, const std::string& NewPassword,
                              TORVCryptoAlgorithm NewCryptoAlgorithm, int32_t NewPageSize,
                              int32_t NewPageCountInExtent, int32_t NewMaxConnections);
  // Puts CopyFileName, a finished copy of this (closed) database, in the place of its file. When
  // the copy left part of the file behind or the repair changed what it found (CopyShortfalls or
  // RepairMends not empty), or the file's journal holds a commit, the old file is kept beside it
  // under a name of its own ("<file>.damaged", a number after it when that is taken), which
  // KeptDatabaseFileName gives and a line of Log tells, with its journal ("<kept>-journal");
  // else the old file is replaced. At every moment the file's name leads to the old file or to
  // the copy, whatever stops the process or the machine: the kept names are given and on the
  // disk before the copy takes the file's name in one step (see platform::ReplaceFileKeeping).
  // What a repair stopped between those steps left is dropped first
  // (DropNamesOfAStoppedRepair). False while another handle has either file open: nothing
  // changed, and the copy is deleted.
  bool PutCopyInPlace(const std::string& CopyFileName, std::string& Log);
  // The tables the last maintenance copy that went on past errors carried over short, in the
  // order of the table list (empty after a copy that carried everything over).
  const std::vector<TORVCopyShortfall>& CopyShortfalls() const { return FCopyShortfalls; }
  // Where the last PutCopyInPlace kept the old file; empty when it replaced it.
  const std::string& KeptDatabaseFileName() const { return FKeptDatabaseFileName; }
  // The copy behind every maintenance operation.
  bool InternalCopyDatabase(const std::string& NewDatabaseFileName, std::string& Log, bool IgnoreErrors,
                            const std::string& NewPassword, TORVCryptoAlgorithm NewCryptoAlgorithm,
                            int32_t NewPageSize, int32_t NewPageCountInExtent, int32_t NewMaxConnections,
                            const TORVNotifyEvent& BeforeEvent, const TORVProgressEvent& ProgressEvent,
                            const TORVNotifyEvent& AfterEvent);

  // ---- checks (each raises the platform's database error with this component's name) ----
  void CheckDatabaseName();
  void CheckActive();
  void CheckInactive();
  void CheckConnected();
  void ValidateName(const std::string& Name);
  // Finds the session named SessionName (Required: it must exist, 20002, and is activated)
  // and moves this database to it.
  void CheckSessionName(bool Required);

  // Asks for a new password: OnPassword, else nothing when silent, else the password dialog.
  // True: try again.
  bool GetPassword();

  void Notification(TORVComponent* AComponent, TOperation Operation) override;
  void JoinAutoSession(TORVSession& Session) override;

  // ---- events ----
  TORVPasswordEvent OnPassword;
  TORVNotifyEvent BeforeRepair;
  TORVProgressEvent OnRepairProgress;
  TORVNotifyEvent AfterRepair;
  TORVNotifyEvent BeforeCompact;
  TORVProgressEvent OnCompactProgress;
  TORVNotifyEvent AfterCompact;
  TORVNotifyEvent BeforeChangePassword;
  TORVProgressEvent OnChangePasswordProgress;
  TORVNotifyEvent AfterChangePassword;
  TORVOnNeedRepairEvent OnNeedRepair;
  TORVNotifyEvent BeforeChangeDatabaseSettings;
  TORVProgressEvent OnChangeDatabaseSettingsProgress;
  TORVNotifyEvent AfterChangeDatabaseSettings;

  // How the storage sessions reach their files (plain files when empty; tests inject faults).
  // A repair reads the file it repairs through an overlay in memory instead, and reaches its
  // copy and the names of the files through this.
  platform::FileFactory FileFactory;
  // The default progress form while a maintenance operation runs without events of its own.
  std::unique_ptr<platform::ui::ProgressForm> frmWait;

 protected:
  void Loaded() override;
  void CreateHandle();
  // Disconnects and frees an owned storage session; the handle is gone afterwards also when
  // the disconnect raised.
  void DestroyHandle();
  bool OpenFromExistingDB();
  bool DoOnNeedRepair();
  bool DoOnNeedConvert();

 private:
  friend class TORVSession;

  TORVLocalSession* LocalHandle() const;
  // The default progress display of the maintenance operations (Visible: the form is shown at
  // once and on every step, as the repair does).
  void InternalBefore(const TORVNotifyEvent& Handler, const char* Text, bool Visible);
  void InternalProgress(const TORVProgressEvent& Handler, int PercentDone, bool& Continue, bool Visible);
  void InternalAfter(const TORVNotifyEvent& Handler);
  // Records whether table TableName reached the copy NewDatabase whole (with IgnoreErrors, where
  // the copy goes on past a table it cannot carry over): Held is what the old file held by its
  // own account, Carried whether its copy ran to its end, Clean whether it logged no problem,
  // Damaged how many of its records the file check named damaged (left out of the copy), Named
  // how many it carried over that disagree with an index, nothing showing the record whole,
  // ReadAsNull how many it carried over with NULL in place of values out of the calendar. A
  // table left out, carried over with fewer records, without damaged records, with values it
  // could not read or read as NULL, or with such Named records joins CopyShortfalls, with a line
  // in Log.
  void NoteCopyShortfall(TORVDatabase& NewDatabase, const std::string& TableName, int64_t Held, bool Carried,
                         bool Clean, int64_t Damaged, int64_t Named, int64_t ReadAsNull, std::string& Log);
  // Carries the Records of table TableName over into its copy in NewDatabase after the others
  // were copied, each as it reads; one the copy refuses (its unique index holds its values
  // already) or a value that cannot be read is named in Log. The count of those of verdict
  // CarriedOverNamed that went in.
  int64_t CarryOverAfterTheOthers(const std::string& TableName,
                                  const std::map<std::pair<int32_t, uint16_t>, TORVRecordVerdict>& Records,
                                  TORVDatabase& NewDatabase, std::string& Log);
  // Waits until no other connection has the file open, looking every 50 to 100 ms; when the
  // others still have it 4 s after Since (a tick count), raises 30456 for Operation, saying so.
  void WaitForFileAlone(const char* Operation, uint32_t Since);
  // Whether this open database holds its file exclusively (not for reading beside others).
  bool HeldAlone() const;
  // Drops the names a repair stopped before its copy took the file's place left beside the
  // file: a kept name that is only a second name of the file itself, and the kept name of the
  // file's journal, which goes back to the file where the file lost it.
  void DropNamesOfAStoppedRepair();
  // Steps of one attempt to open: storage session made and connected, the repair or conversion
  // offered when the file needs it.
  void ConnectHandle();
  // The session this database belongs to; detached (its session gone): 30548.
  TORVSession& AttachedSession();

  std::string FCurrentVersion;
  std::vector<IORVDatabaseDataSet*> FDataSets;  // borrowed
  bool FKeepConnection = true;
  bool FTemporary = false;
  bool FStreamedConnected = false;
  bool FAcquiredHandle = false;
  bool FHandleShared = false;
  bool FReadOnly = false;
  bool FExclusive = false;
  int32_t FRefCount = 0;
  TORVBaseSession* FHandle = nullptr;  // owned (FOwnedHandle) unless FAcquiredHandle
  std::unique_ptr<TORVLocalSession> FOwnedHandle;
  TORVSession* FSession = nullptr;  // borrowed
  std::string FSessionName;
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  // The operation whose copy is to take the file's place (its name, for the messages), while it
  // runs: its copy needs the file to itself. Null for a copy into a file the caller keeps.
  const char* FCopyTakesPlaceOf = nullptr;
  // Set while a repair reads the file: this component's own connection reaches its files
  // through it (an overlay in memory, so that nothing the engine writes while it opens and
  // reads the file reaches the disk), the copy through FileFactory.
  platform::FileFactory FReadingFactory;
  std::vector<TORVCopyShortfall> FCopyShortfalls;
  std::vector<std::string> FRepairMends;
  bool FRepairReplacedFile = false;
  std::string FKeptDatabaseFileName;
  std::string FPassword;
  TORVCryptoAlgorithm FCryptoAlgorithm = craRijndael_128;
  int32_t FPageSize = 4096;
  int32_t FPageCountInExtent = 8;
  int64_t FCacheLimit = 64LL << 20;  // the disk page manager's default
  bool FNoRequestAutoRepair = false;
  bool FOpenAsFound = false;
  bool FSilentMode = false;
  bool FMultiUser = false;
  int32_t FMaxConnections = 500;
  bool FDisableTempFiles = false;
};

}  // namespace orv
