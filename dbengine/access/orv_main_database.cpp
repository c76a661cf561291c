/*
 * Implements the database component's life with its session and its file. Setters that are called
 * while loading only store their values, and Loaded acts on them afterwards. Open checks the name
 * and the session, borrows a shared storage session or builds its own one from the properties, and
 * connects it. While connecting it retries with new passwords and may repair or convert the file.
 * Close releases the datasets and the storage session again. The information, transaction and file
 * operations check the name and the session first, then whether the database is open or closed,
 * before they reach the storage session.
 */
#include "dbengine/access/orv_main_database.h"

#include <algorithm>

#include "dbengine/access/orv_local_engine_session.h"
#include "dbengine/access/orv_main_names.h"
#include "dbengine/access/orv_password_dialog.h"
#include "dbengine/file/orv_disk_engine_layout.h"
#include "dbengine/storage/orv_design_mode.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/cp1252.h"
#include "platform/base/number_format.h"
#include "platform/data/database_error.h"

namespace orv {

namespace {

using platform::data::DatabaseError;
using platform::data::FormatText;
using platform::ui::ModalResult;
using platform::ui::MsgButtons;
using platform::ui::MsgKind;

// The engine's version as the components report it.
constexpr double EngineVersion = 7.9;

// Where a failed conversion sends the operator; no vendor address.
constexpr char SupportContact[] = "your QUIRVEL support";

}  // namespace

// An owner that is a session is joined, and any other owner or none leaves the database in the
// default session. Design mode follows a designing owner. The session already lists this database
// when NotifyInserted runs.
TORVDatabase::TORVDatabase(TORVComponent* AOwner) : TORVComponent(AOwner) {
  auto* owner_session = dynamic_cast<TORVSession*>(AOwner);
  FSession = owner_session ? owner_session : ORVEngine().DefaultSession();
  FSessionName = FSession->SessionName();
  FSession->AddDatabase(this);
  if (!IsDesignMode() && AOwner && AOwner->Designing()) SetDesignMode(true);
  NotifyInserted();
}

// MarkDestroying comes first, so that Destroying() is already true during Close. The pointers and
// the borrowed dataset list are then cleared whether Close raised or not, and the session is left
// last.
TORVDatabase::~TORVDatabase() {
  MarkDestroying();
  try {
    Close();
  } catch (...) {
    // A destructor never raises: the storage session is gone whatever its disconnect did.
  }
  FOwnedHandle.reset();
  FHandle = nullptr;
  FDataSets.clear();
  if (FSession) FSession->RemoveDatabase(this);
}

// A connection asked for during loading (FStreamedConnected) is made only now, when every property
// has its stored value. StartDisconnected suppresses both the open and the session lookup. Without
// a connection the session name is still resolved, but need not exist.
void TORVDatabase::Loaded() {
  TORVComponent::Loaded();
  if (ORVEngine().StartDisconnected) return;
  if (FStreamedConnected)
    Open();
  else
    CheckSessionName(false);
}

// Only the removal of this database's own session matters. When that session is the default one,
// the database only detaches, and AttachedSession raises 30548 from then on. Any other session's
// removal closes the database and resolves an empty session name through SetSessionName.
void TORVDatabase::Notification(TORVComponent* AComponent, TOperation Operation) {
  TORVComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent || AComponent != FSession) return;
  if (FSession->IsDefault()) {
    // Only the engine's shut-down takes the default session away.
    FSession->RemoveDatabase(this);
    FSession = nullptr;
    return;
  }
  Close();
  SetSessionName("");
}

// Moves to Session without any name check, leaving the previous session first; joining the same
// session again does nothing.
void TORVDatabase::JoinAutoSession(TORVSession& Session) {
  if (FSession == &Session) return;
  if (FSession) FSession->RemoveDatabase(this);
  FSession = &Session;
  FSessionName = Session.SessionName();
  Session.AddDatabase(this);
}

TORVSession& TORVDatabase::AttachedSession() {
  if (!FSession) throw EORVException(30548, "Database '%s' has no session: its session was freed", {FDatabaseName});
  return *FSession;
}

// ---- Properties ---------------------------------------------------------------------------

std::string TORVDatabase::CurrentVersion() const {
  const platform::FormatSettings point{'.', ','};
  return platform::FloatToStrF(EngineVersion, platform::TFloatFormat::ffFixed, 15, 2, point) + " ";
}

// During loading the value is only remembered for Loaded. Afterwards a value equal to the current
// state does nothing, so repeated sets neither reopen nor close.
void TORVDatabase::SetConnected(bool Value) {
  if (Loading()) {
    FStreamedConnected = Value;
    return;
  }
  if (Value == Connected()) return;
  if (Value)
    Open();
  else
    Close();
}

// Loading skips both checks. Later a change needs the database closed, and ValidateName may raise
// on a duplicate or delete an unreferenced temporary database of that name before this one takes
// it.
void TORVDatabase::SetDatabaseName(const std::string& Value) {
  if (Loading()) {
    FDatabaseName = Value;
    return;
  }
  if (Value == FDatabaseName) return;
  CheckInactive();
  ValidateName(Value);
  FDatabaseName = Value;
}

// A new file name closes the database, and its datasets, rather than raising as a new DatabaseName
// does while open.
void TORVDatabase::SetDatabaseFileName(const std::string& Value) {
  if (Loading()) {
    FDatabaseFileName = Value;
    return;
  }
  if (Value == FDatabaseFileName) return;
  SetConnected(false);
  FDatabaseFileName = Value;
}

// CheckInactive runs before the equality test, so even setting the same name raises while open.
// During destruction the name is only stored and the session is not changed.
void TORVDatabase::SetSessionName(const std::string& Value) {
  if (Loading()) {
    FSessionName = Value;
    return;
  }
  CheckInactive();
  if (Value == FSessionName) return;
  FSessionName = Value;
  if (!Destroying()) CheckSessionName(false);
}

void TORVDatabase::SetKeepConnection(bool Value) {
  if (Value == FKeepConnection) return;
  FKeepConnection = Value;
  // Turning KeepConnection off closes at once when no reference holds the database (FRefCount 0).
  if (!Value && FRefCount == 0) Close();
}

bool TORVDatabase::Exists() const { return platform::FileExists(FDatabaseFileName); }

bool TORVDatabase::InTransaction() const { return FHandle && FHandle->FInTransaction; }

void TORVDatabase::AddDataSet(IORVDatabaseDataSet* DataSet) {
  // Null and already listed datasets are ignored, so each dataset is listed at most once.
  if (DataSet && std::find(FDataSets.begin(), FDataSets.end(), DataSet) == FDataSets.end())
    FDataSets.push_back(DataSet);
}

void TORVDatabase::RemoveDataSet(IORVDatabaseDataSet* DataSet) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), DataSet), FDataSets.end());
}

void TORVDatabase::CloseDataSets() {
  // Each dataset leaves the list when it disconnects; one that does not is taken out here, so
  // that the loops always end.
  auto disconnect = [this](IORVDatabaseDataSet* ds) {
    ds->Disconnect();
    RemoveDataSet(ds);
  };
  // The search for a query starts again after every disconnect, because Disconnect changes the
  // list. When no query remains, the other datasets go from the back.
  for (;;) {
    auto query = std::find_if(FDataSets.begin(), FDataSets.end(), [](auto* ds) { return ds->IsQuery(); });
    if (query == FDataSets.end()) break;
    disconnect(*query);
  }
  while (!FDataSets.empty()) disconnect(FDataSets.back());
}

// ---- Checks -------------------------------------------------------------------------------

void TORVDatabase::CheckDatabaseName() {
  // A temporary database may have no name.
  if (FDatabaseName.empty() && !FTemporary) DatabaseError("Database name missing", Name());
}

void TORVDatabase::CheckActive() {
  if (!FHandle) DatabaseError("Cannot perform this operation on a closed database", Name());
}

void TORVDatabase::CheckInactive() {
  if (FHandle) DatabaseError("Cannot perform this operation on an open database", Name());
}

void TORVDatabase::CheckConnected() {
  // The same test and message as CheckInactive.
  if (FHandle) DatabaseError("Cannot perform this operation on an open database", Name());
}

void TORVDatabase::ValidateName(const std::string& Name) {
  if (Name.empty() || !FSession) return;
  std::lock_guard<std::recursive_mutex> lock(ORVEngine().SessionLock());
  TORVDatabase* other = FSession->FindDatabase(Name);
  // An empty name or a detached database is not checked, and two databases that both share handles
  // may carry the same name. Any other database of that name raises, unless it is temporary and
  // unreferenced.
  if (!other || other == this || (other->FHandleShared && FHandleShared)) return;
  if (!other->FTemporary || other->FRefCount != 0)
    DatabaseError(FormatText("Duplicate database name '%s'", {Name}), this->Name());
  // An unreferenced temporary database of that name gives way.
  delete other;
}

void TORVDatabase::CheckSessionName(bool Required) {
  TORVSessionList& sessions = ORVEngine().Sessions();
  TORVSession* session = Required ? sessions.GetSessionByName(FSessionName) : sessions.FindSession(FSessionName);
  // Moving to another session validates the name there again. A duplicate clears DatabaseName
  // before the error passes on, so the database never keeps a name its new session refused.
  if (session && session != FSession) {
    if (FSession) FSession->RemoveDatabase(this);
    FSession = session;
    session->AddDatabase(this);
    try {
      ValidateName(FDatabaseName);
    } catch (...) {
      FDatabaseName.clear();
      throw;
    }
  }
  // Activation goes through AttachedSession, so a database with no session raises 30548 here.
  if (Required) AttachedSession().SetActive(true);
}

// ---- Storage session ----------------------------------------------------------------------

TORVLocalSession* TORVDatabase::LocalHandle() const { return dynamic_cast<TORVLocalSession*>(FHandle); }

void TORVDatabase::CreateHandle() {
  // The engine's database names are 8-bit like its other names; one that has no 8-bit form
  // is refused before anything is opened.
  (void)EngineName(FDatabaseName, TORVNameKind::Database);
  // While a repair reads the file, FReadingFactory sends this session's file access through the
  // overlay in memory; otherwise FileFactory is used.
  auto local =
      std::make_unique<TORVLocalSession>(ORVEngine().DBDataList(), FReadingFactory ? FReadingFactory : FileFactory);
  local->FDatabaseName = FDatabaseName;
  local->FDatabaseFileName = FDatabaseFileName;
  local->GetPassword()->Password = platform::Utf8ToCp1252(FPassword);
  local->GetPassword()->CryptoAlgorithm = FCryptoAlgorithm;
  local->FPageSize = static_cast<uint32_t>(FPageSize);
  local->FPageCountInExtent = static_cast<uint32_t>(FPageCountInExtent);
  local->FCacheLimit = FCacheLimit;
  local->FOpenAsFound = FOpenAsFound;
  local->FMaxSessionCount = FMaxConnections;
  local->FReadOnly = FReadOnly;
  local->FExclusive = FExclusive;
  local->FMultiUser = FMultiUser;
  // Only in multi-user mode do connections under different session names get objects of
  // their own; single-user connections of the process share one.
  if (FMultiUser) local->FSessionName = FSessionName;
  // The engine tells this session's own cursors from other sessions' by it (MEMORY's holds).
  local->FSessionHandle = FSession;
  // FAcquiredHandle false marks the new session as owned, so DestroyHandle may free it.
  FAcquiredHandle = false;
  FOwnedHandle = std::move(local);
  FHandle = FOwnedHandle.get();
}

void TORVDatabase::DestroyHandle() {
  // The session is moved out and FHandle cleared before the disconnect, so the component already
  // counts as closed and the object is freed at scope end even when SetConnected(false) raises.
  std::unique_ptr<TORVLocalSession> handle = std::move(FOwnedHandle);
  FHandle = nullptr;
  if (handle) handle->SetConnected(false);
}

// Borrows the storage session another database of this name already holds in the session.
// FAcquiredHandle makes Close only forget it, never free it.
bool TORVDatabase::OpenFromExistingDB() {
  TORVBaseSession* shared = AttachedSession().FindDatabaseHandle(FDatabaseName);
  if (!shared) return false;
  FHandle = shared;
  FAcquiredHandle = true;
  return true;
}

bool TORVDatabase::GetPassword() {
  // An OnPassword handler decides alone, in silent mode too.
  if (OnPassword) {
    bool Continue = false;
    OnPassword(*this, Continue);
    return Continue;
  }
  if (FSilentMode) return false;
  return PasswordDialog(this, "");
}

// NoRequestAutoRepair refuses without asking; otherwise a handler decides, and without one a
// Yes/No box does.
bool TORVDatabase::DoOnNeedRepair() {
  if (FNoRequestAutoRepair) return false;
  if (OnNeedRepair) {
    bool DoRepair = false;
    OnNeedRepair(*this, DoRepair);
    return DoRepair;
  }
  return platform::ui::Services().MessageBox(
             "Database file was not correctly closed last time. Do you want to repair it?", "Confirm",
             MsgButtons::YesNo, MsgKind::Question) == ModalResult::Yes;
}

// The conversion cannot be declined: the box only informs, and the result is true unless
// NoRequestAutoRepair is set.
bool TORVDatabase::DoOnNeedConvert() {
  if (FNoRequestAutoRepair) return false;
  platform::ui::Services().MessageBox(
      "Database file you are opening is of old format. It will be converted to the current Orveta Database format "
      "now. It is recommended to make a backup of the database before continuing.",
      "Information", MsgButtons::Ok, MsgKind::Information);
  return true;
}

// ---- Connection ---------------------------------------------------------------------------

void TORVDatabase::ConnectHandle() {
  CreateHandle();
  // The repair a file that needs it is given, once the question was answered yes, and the
  // connection to the repaired file.
  const auto repair_and_connect = [this] {
    // The open session is destroyed before RepairDatabase runs, because maintenance needs the
    // database closed.
    DestroyHandle();
    const bool no_request = FNoRequestAutoRepair;
    // The opening inside the repair must not ask again.
    FNoRequestAutoRepair = true;
    try {
      const std::string log = RepairDatabase();
      if (!log.empty()) platform::ui::Services().MessageBox(log, "Warning", MsgButtons::Ok, MsgKind::Warning);
    } catch (...) {
      // Any failure of the repair is reported as 20238, and its own error is dropped; the flag is
      // restored first.
      FNoRequestAutoRepair = no_request;
      throw EORVException(20238, "Cannot convert database to the new format. Please contact %s with this issue",
                          {SupportContact});
    }
    FNoRequestAutoRepair = no_request;
    // A fresh session is made for the repaired file. If its connect fails, the outer handler
    // destroys it.
    CreateHandle();
    FHandle->SetConnected(true);
  };
  try {
    try {
      FHandle->SetConnected(true);
    } catch (const EORVException& e) {
      // A file that holds a commit left unfinished that no journal can put back is refused
      // before anything of it changed (30533): it is offered the repair as a file that needs
      // it, and stays refused where that is declined.
      if (e.NativeError() != 30533 || FSilentMode || IsDesignMode() || !DoOnNeedRepair()) throw;
      repair_and_connect();
      return;
    }
    TORVDiskDatabaseData* disk = LocalHandle()->DiskDatabaseData();
    // Only a disk file that reports it needs repair is offered one, and never in silent or design
    // mode. A header version below ORVMinimumDatabaseVersion leads to the conversion notice,
    // anything else to the repair question. A declined repair keeps the connection as it is.
    if (disk && FHandle->FRepairNeeded && !FSilentMode && !IsDesignMode()) {
      const double version = disk->GetDiskPageManager()->GetDbHeader()->Version;
      const bool repair = version < ORVMinimumDatabaseVersion ? DoOnNeedConvert() : DoOnNeedRepair();
      if (repair) repair_and_connect();
    }
  } catch (...) {
    try {
      DestroyHandle();
    } catch (...) {
    }
    throw;
  }
}

void TORVDatabase::Open() {
  if (Connected()) return;
  CheckDatabaseName();
  CheckSessionName(true);
  // With HandleShared, a handle that is already open is borrowed, and nothing is checked or read
  // back from it.
  if (FHandleShared && OpenFromExistingDB()) return;
  {
    // The lock keeps the file check, the connect and the read-back of one open together against
    // other opens.
    std::lock_guard<std::recursive_mutex> lock(ORVEngine().SessionLock());
    if (!FTemporary && !platform::FileExists(FDatabaseFileName))
      DatabaseError(FormatText("Database file '%s' does not exist", {FDatabaseFileName}), Name());
    for (;;) {
      try {
        ConnectHandle();
        break;
      } catch (const EORVException& e) {
        // The password does not open the file: ask for another and try again.
        if (e.NativeError() != 30445 || !GetPassword()) throw;
      }
    }
    TORVLocalSession* handle = LocalHandle();
    if (!handle) DatabaseError(FormatText("Database '%s' has no local session after connecting", {FDatabaseName}), Name());
    TORVLocalSession& local = *handle;
    // The connected session's actual settings are copied back, so the properties show what the
    // file uses. ReadOnly is copied only outside the designer.
    if (!Designing()) FReadOnly = local.FReadOnly;
    FCryptoAlgorithm = local.GetPassword()->CryptoAlgorithm;
    FPageSize = static_cast<int32_t>(local.FPageSize);
    FPageCountInExtent = static_cast<int32_t>(local.FPageCountInExtent);
    FMaxConnections = local.FMaxSessionCount;
  }
  AttachedSession().DBNotification(dbOpen, this);
}

void TORVDatabase::Close() {
  if (!Connected()) return;
  // Listeners hear dbClose before any dataset is closed.
  if (FSession) FSession->DBNotification(dbClose, this);
  CloseDataSets();
  // The guard clears FHandle and FRefCount on every exit: the return for a borrowed handle, the
  // normal end, and an exception.
  struct Closed {
    TORVDatabase& db;
    ~Closed() {
      db.FHandle = nullptr;
      db.FRefCount = 0;
    }
  } closed{*this};
  if (FAcquiredHandle) {
    FAcquiredHandle = false;
    return;
  }
  // Those that borrowed this storage session go first: it is freed here.
  if (FSession) {
    // Counts down and checks the bound again on each step, in case closing another database shrank
    // the session's list.
    for (int32_t i = FSession->GetDatabaseCount(); i-- > 0;) {
      if (i >= FSession->GetDatabaseCount()) continue;
      TORVDatabase* other = FSession->GetDatabase(i);
      if (other != this && other->FAcquiredHandle && other->FHandle == FHandle) other->Close();
    }
  }
  DestroyHandle();
}

// ---- Information and transactions ---------------------------------------------------------

void TORVDatabase::GetTablesList(std::vector<std::string>& List) {
  const bool was_connected = Connected();
  try {
    if (!was_connected) Open();
    if (FHandle) FHandle->GetTablesList(List);
  } catch (...) {
    // What was added stays; the caller asked only for what can be listed.
  }
  // Only a connection opened here is closed again, and errors while closing are dropped too.
  if (!was_connected) {
    try {
      Close();
    } catch (...) {
    }
  }
}

bool TORVDatabase::TableExists(const std::string& TableName) {
  // Unlike GetTablesList, the database stays open afterwards, and errors from Open pass on.
  if (!Connected()) Open();
  return FHandle ? FHandle->TableExists(TableName) : false;
}

int32_t TORVDatabase::GetDBFileConnectionsCount() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckActive();
  TORVLocalSession* local = LocalHandle();
  // A handle that is not a local session counts 0 connections.
  return local ? local->GetDBFileConnectionsCount() : 0;
}

void TORVDatabase::FlushBuffers() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckActive();
  FHandle->FlushBuffers();
}

void TORVDatabase::StartTransaction() {
  CheckActive();
  if (InTransaction()) DatabaseError("Database is already within a transaction");
  FHandle->StartTransaction();
}

// Commit and Rollback go straight to the storage session; whether a transaction is running is not
// checked here.
void TORVDatabase::Commit(bool DoFlushBuffers) {
  CheckActive();
  FHandle->Commit(DoFlushBuffers);
}

void TORVDatabase::Rollback() {
  CheckActive();
  FHandle->Rollback();
}

// ---- File operations ----------------------------------------------------------------------

void TORVDatabase::CreateDatabase() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  // A session is made only to create the file and is destroyed afterwards on success and on
  // failure alike, so the component stays closed.
  std::lock_guard<std::recursive_mutex> lock(ORVEngine().SessionLock());
  CreateHandle();
  try {
    FHandle->CreateDatabase();
  } catch (...) {
    try {
      DestroyHandle();
    } catch (...) {
    }
    throw;
  }
  DestroyHandle();
}

void TORVDatabase::DeleteDatabase() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  // The result is not examined: a file that is not there is as good as deleted.
  (void)platform::DeleteFile(FDatabaseFileName);
}

void TORVDatabase::RenameDatabase(const std::string& NewDatabaseFileName) {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  // The property follows the file only when the rename reports 0.
  if (platform::RenameFile(FDatabaseFileName, NewDatabaseFileName) == 0) FDatabaseFileName = NewDatabaseFileName;
}

void TORVDatabase::TruncateDatabase() {
  CheckDatabaseName();
  CheckSessionName(true);
  CheckConnected();
  // Exclusive is forced for this open and set back afterwards: after a best-effort close on
  // failure, and through the Restore guard on success, even if Close raises.
  const bool exclusive = FExclusive;
  FExclusive = true;
  try {
    Open();
    LocalHandle()->TruncateDatabase();
  } catch (...) {
    try {
      Close();
    } catch (...) {
    }
    FExclusive = exclusive;
    throw;
  }
  struct Restore {
    TORVDatabase& db;
    bool exclusive;
    ~Restore() { db.FExclusive = exclusive; }
  } restore{*this, exclusive};
  Close();
}

}  // namespace orv
