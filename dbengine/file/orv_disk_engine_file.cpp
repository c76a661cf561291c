/*
 * Wraps one platform file handle for the storage engine: create, open, close, delete, rename,
 * positioned reads and writes, size, sync and byte-range locks. Nearly every operation makes one
 * attempt and, if it fails, calls ReopenDatabaseFile and repeats the call once before it raises
 * EORVException, whose code the caller may choose. FPosition is a logical position kept by the
 * object: transfers address the handle by offset and afterwards set it to the offset plus the
 * bytes actually moved. FindSignature scans the file for a database header, and free helpers give
 * a retry loop, page type names and the test for critical system errors.
 */
#include "dbengine/file/orv_disk_engine_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "dbengine/storage/orv_const.h"
#include "dbengine/storage/orv_except.h"
#include "platform/base/byte_order.h"
#include "platform/base/clock.h"

namespace orv {

namespace {

// The array also holds a terminating null; only the first kSignatureSize bytes are ever compared.
constexpr char kSignature[] = "ORVETA00DATABASE";
constexpr int64_t kSignatureSize = 16;
// The signed 16-bit little-endian field right after the signature must hold this value. It is also
// the fewest bytes the fast check at offset 0 accepts.
constexpr int64_t kDatabaseHeaderSize = 76;
// Scan blocks start kScanBlockSize - kSignatureSize apart (0, 9984, 19968, ...). A signature at
// 9990, for example, overruns the first block and is tested whole at offset 6 of the second.
constexpr int64_t kScanBlockSize = 10000;

// Reported for a transfer that stopped early without an error of the system: the end of the
// file on reading, a device that stores nothing more on writing.
constexpr int kShortRead = ENODATA;
constexpr int kShortWrite = ENOSPC;

std::string Text(int error) { return platform::ErrorText(error); }

// p must have kSignatureSize + 2 readable bytes: the signature, then the size field.
bool IsDatabaseHeaderAt(const uint8_t* p) {
  return std::memcmp(p, kSignature, kSignatureSize) == 0 &&
         static_cast<int16_t>(platform::LoadLE16(p + kSignatureSize)) == kDatabaseHeaderSize;
}

}  // namespace


// ---- TORVDatabaseFile ---------------------------------------------------------------------

TORVDatabaseFile::TORVDatabaseFile(platform::FileFactory Factory)
    : FFactory(Factory ? std::move(Factory) : platform::FileFactory(platform::MakePlainFile)) {}

// Any close error is dropped here; CloseFile is the path that reports one.
TORVDatabaseFile::~TORVDatabaseFile() {
  if (FFile) FFile->Close();
}

// Every public operation checks the open state first; OperationName only feeds the message.
void TORVDatabaseFile::CheckOpened(const char* OperationName) const {
  if (!FIsOpened) throw EORVException(30376, "Cannot perform this operation (%s) on a closed file", {OperationName});
}

void TORVDatabaseFile::CheckClosed(const char* OperationName) const {
  if (FIsOpened) throw EORVException(30377, "Cannot perform this operation (%s) on a opened file", {OperationName});
}

// Always read-write and exclusive. FFile and the open flag change only after Create succeeds, so a
// failure leaves the object closed, though it keeps the new name and modes.
void TORVDatabaseFile::CreateAndOpenFile(const std::string& FileName) {
  CheckClosed("CreateFile");
  if (FileName.empty()) throw EORVException(30374, "Cannot create file with blank FileName");
  FFileName = FileName;
  FAccessMode = amReadWrite;
  FShareMode = smExclusive;
  auto file = FFactory(FileName);
  // An existing file is emptied in place, and only while nobody else has it open: on this
  // platform its other users would otherwise go on writing into a file that no longer has a
  // name.
  const int error = file->Create(FileName);
  if (error != 0)
    throw EORVException(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                        {FileName, error, Text(error)});
  FFile = std::move(file);
  FPosition = 0;
  FIsOpened = true;
}

// Maps the engine's modes onto the platform's, and throws 30366 or 30367 for an unknown value
// before any handle is made. It returns an open handle and leaves the object's state alone.
std::unique_ptr<platform::File> TORVDatabaseFile::OpenHandle(const std::string& FileName, TORVAccessMode AccessMode,
                                                             TORVShareMode ShareMode) const {
  platform::FileAccess access;
  switch (AccessMode) {
    case amReadOnly:
      access = platform::FileAccess::ReadOnly;
      break;
    case amReadWrite:
      access = platform::FileAccess::ReadWrite;
      break;
    default:
      throw EORVException(30366, "Unknown Access mode: '%d'", {static_cast<int>(AccessMode)});
  }
  platform::FileShare share;
  switch (ShareMode) {
    case smExclusive:
      share = platform::FileShare::Exclusive;
      break;
    case smShareDenyNone:
      share = platform::FileShare::DenyNone;
      break;
    case smShareDenyWrite:
      share = platform::FileShare::DenyWrite;
      break;
    default:
      throw EORVException(30367, "Unknown Share mode: '%d'", {static_cast<int>(ShareMode)});
  }
  auto file = FFactory(FileName);
  const int error = file->Open(FileName, access, share);
  if (error != 0)
    throw EORVException(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s", {FileName, error, Text(error)});
  return file;
}

void TORVDatabaseFile::OpenFile(const std::string& FileName, TORVAccessMode AccessMode, TORVShareMode ShareMode) {
  CheckClosed("OpenFile");
  FFileName = FileName;
  FAccessMode = AccessMode;
  FShareMode = ShareMode;
  // FFile is assigned only if OpenHandle returns, so a failed open leaves the object closed.
  FFile = OpenHandle(FileName, AccessMode, ShareMode);
  FPosition = 0;
  FIsOpened = true;
}

void TORVDatabaseFile::ReopenReadOnly() {
  if (FAccessMode == amReadOnly) return;
  // Closed between accesses (design time): the next access opens it for reading.
  if (!FIsOpened) {
    FAccessMode = amReadOnly;
    return;
  }
  // (A handle that lets nobody else open the file cannot overlap its successor.)
  if (FShareMode == smExclusive) {
    FFile->Close();
    FFile.reset();
    FIsOpened = false;
    FFile = OpenHandle(FFileName, amReadOnly, FShareMode);
    FIsOpened = true;
  } else {
    // The new handle opens before the old one closes, so a failed open leaves the read-write
    // handle in place and the access mode unchanged.
    std::unique_ptr<platform::File> file = OpenHandle(FFileName, amReadOnly, FShareMode);
    FFile->Close();
    FFile = std::move(file);
  }
  FAccessMode = amReadOnly;
}

void TORVDatabaseFile::CloseFile() {
  CheckOpened("CloseFile");
  // The handle is dropped and the object marked closed even when Close reports an error; that
  // error is raised only afterwards.
  const int error = FFile->Close();
  FFile.reset();
  FIsOpened = false;
  if (error != 0)
    throw EORVException(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                        {FFileName, error, Text(error)});
}

void TORVDatabaseFile::DeleteFile(const std::string& FileName) {
  CheckClosed("DeleteFile");
  // An empty FileName deletes the object's own file, which must be closed.
  const std::string& name = FileName.empty() ? FFileName : FileName;
  const int error = platform::DeleteFile(name);
  if (error != 0)
    throw EORVException(30362, "Cannot delete file: '%s' Error code: %d. ErrorMessage: %s", {name, error, Text(error)});
}

void TORVDatabaseFile::RenameFile(const std::string& OldFileName, const std::string& NewFileName) {
  const int error = platform::RenameFile(OldFileName, NewFileName);
  if (error != 0)
    throw EORVException(30378, "Cannot rename file '%s' to '%s' ErrorCode:%d. ErrorMessage: %s",
                        {OldFileName, NewFileName, error, Text(error)});
}

// Design-time opens are counted. Only the first opens the file, with the stored name and modes;
// CloseFileForDesignTime closes it when the count returns to zero and ignores extra closes.
void TORVDatabaseFile::OpenFileForDesignTime() {
  if (DesignOpenCount == 0) OpenFile(FFileName, FAccessMode, FShareMode);
  ++DesignOpenCount;
}

void TORVDatabaseFile::CloseFileForDesignTime() {
  if (DesignOpenCount < 1) return;
  if (--DesignOpenCount == 0) CloseFile();
}

// Only a negative offset is refused. The handle is not touched, since every transfer passes its
// own offset.
bool TORVDatabaseFile::InternalSeek(int64_t Offset) {
  CheckOpened("Seek");
  if (Offset < 0) return false;
  FPosition = Offset;
  return true;
}

void TORVDatabaseFile::Seek(int64_t Offset, int32_t ErrorCode) {
  if (InternalSeek(Offset)) return;
  const int64_t position = GetPosition();
  const int64_t size = GetSize();
  // An ErrorCode of 0 selects 30372.
  throw EORVException(ErrorCode != 0 ? ErrorCode : 30372,
                      "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                      {Offset, FFileName, position, size});
}

void TORVDatabaseFile::SetPosition(int64_t Offset) {
  CheckOpened("SetPosition");
  Seek(Offset, 0);
}

int64_t TORVDatabaseFile::GetPosition() {
  CheckOpened("GetPosition");
  return FPosition;
}

void TORVDatabaseFile::SetSize(int64_t NewSize) {
  CheckOpened("SetSize");
  // Seek refuses a negative size before the handle is touched and moves the logical position to
  // the new end.
  Seek(NewSize, 0);
  int error = FFile->SetSize(NewSize);
  if (error != 0 && ReopenDatabaseFile()) error = FFile->SetSize(NewSize);
  if (error != 0)
    throw EORVException(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, NewSize, error, Text(error)});
}

int64_t TORVDatabaseFile::GetSize() {
  CheckOpened("GetSize");
  int64_t size = 0;
  int error = FFile->GetSize(size);
  if (error != 0 && ReopenDatabaseFile()) error = FFile->GetSize(size);
  if (error != 0)
    throw EORVException(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, error, Text(error)});
  return size;
}

void TORVDatabaseFile::AllocateSpace(int64_t Offset, int64_t Length, int32_t ErrorCode) {
  CheckOpened("AllocateSpace");
  if (Length <= 0) return;
  // The size is taken first, so the end can be put back if the allocation fails partway.
  const int64_t old_size = GetSize();
  int error = FFile->Allocate(Offset, Length);
  if (error != 0 && ReopenDatabaseFile()) error = FFile->Allocate(Offset, Length);
  if (error != 0) {
    // A partly done allocation may have moved the end of the file.
    int64_t size = old_size;
    // Errors from this size check and restore are ignored; the allocation's own error is the one
    // reported.
    if (FFile->GetSize(size) == 0 && size != old_size) FFile->SetSize(old_size);
    throw EORVException(ErrorCode, "Cannot allocate %d bytes at %d in file '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {Length, Offset, FFileName, error, Text(error)});
  }
}

// A negative Count or Position gives EINVAL and nothing is read. For 4096 bytes at 8192 in a
// 10240-byte file: 2048 bytes arrive, FPosition becomes 10240 and Error becomes kShortRead.
bool TORVDatabaseFile::DoRead(void* Buffer, int64_t Count, int64_t Position, int& Error) {
  if (Count < 0 || !InternalSeek(Position)) {
    Error = EINVAL;
    return false;
  }
  const platform::IoResult r = FFile->ReadAt(Buffer, static_cast<size_t>(Count), Position);
  FPosition = Position + static_cast<int64_t>(r.count);
  Error = r.error != 0 ? r.error : (r.count == static_cast<size_t>(Count) ? 0 : kShortRead);
  return Error == 0;
}

bool TORVDatabaseFile::ReadBuffer(void* Buffer, int64_t Count, int64_t Position) {
  CheckOpened("ReadBuffer");
  int error = 0;
  if (DoRead(Buffer, Count, Position, error)) return true;
  // When the handle is not disconnected, ReopenDatabaseFile only reports that it is open, so the
  // read is tried once more on the same handle.
  return ReopenDatabaseFile() && DoRead(Buffer, Count, Position, error);
}

void TORVDatabaseFile::ReadBuffer(void* Buffer, int64_t Count, int64_t Position, int32_t ErrorCode) {
  CheckOpened("ReadBuffer");
  int error = 0;
  if (DoRead(Buffer, Count, Position, error)) return;
  if (ReopenDatabaseFile() && DoRead(Buffer, Count, Position, error)) return;
  RaiseTransfer(ErrorCode, "Read from", Position, Count, error);
}

// No retry and no error: returns the bytes read, which is 0 for a non-positive Count or negative
// Position. FindSignature relies on this to read up to the end of the file.
int64_t TORVDatabaseFile::ReadAvailable(void* Buffer, int64_t Count, int64_t Position) {
  CheckOpened("ReadBuffer");
  if (Count <= 0 || Position < 0) return 0;
  const platform::IoResult r = FFile->ReadAt(Buffer, static_cast<size_t>(Count), Position);
  FPosition = Position + static_cast<int64_t>(r.count);
  return static_cast<int64_t>(r.count);
}

void TORVDatabaseFile::WriteBuffer(const void* Buffer, int64_t Count, int64_t Position, int32_t ErrorCode) {
  CheckOpened("WriteBuffer");
  auto attempt = [&](int& error) {
    // A negative Position throws from Seek with the caller's ErrorCode, so that case is never
    // retried.
    Seek(Position, ErrorCode);
    const platform::IoResult r = FFile->WriteAt(Buffer, static_cast<size_t>(std::max<int64_t>(Count, 0)), Position);
    FPosition = Position + static_cast<int64_t>(r.count);
    // The count stored is compared: a write that stopped early is a failed write.
    error = r.error != 0 ? r.error : (r.count == static_cast<size_t>(std::max<int64_t>(Count, 0)) ? 0 : kShortWrite);
    return error == 0;
  };
  int error = 0;
  if (attempt(error)) return;
  if (ReopenDatabaseFile() && attempt(error)) return;
  RaiseTransfer(ErrorCode, "Write to", Position, Count, error);
}

void TORVDatabaseFile::RaiseTransfer(int32_t ErrorCode, const char* What, int64_t Position, int64_t Count,
                                     int Error) {
  // The message carries both the requested Position and Count and the logical position and size at
  // the time of failure.
  const int64_t position = GetPosition();
  const int64_t size = GetSize();
  throw EORVException(ErrorCode,
                      std::string("Cannot ") + What +
                          " file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. "
                          "ErrorMessage: %s",
                      {FFileName, Position, Count, position, size, Error, Text(Error)});
}

void TORVDatabaseFile::FlushFileBuffers() {
  CheckOpened("FlushFileBuffers");
  int error = FFile->Sync();
  // Same pattern as the other calls: a second try only after ReopenDatabaseFile reports an open
  // handle.
  if (error != 0 && ReopenDatabaseFile()) error = FFile->Sync();
  if (error != 0)
    throw EORVException(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                        {FFileName, error, Text(error)});
}

// The platform answers granted, refused or failed. Only a failure updates FWasCriticalError; a
// refusal returns false and leaves the flag alone.
bool TORVDatabaseFile::DoLock(int64_t Offset, int32_t Count, int& Error) {
  Error = 0;
  const platform::LockResult r = FFile->Lock(Offset, static_cast<uint32_t>(Count), &Error);
  if (r == platform::LockResult::Failed) FWasCriticalError = IsOSCriticalError(Error);
  return r == platform::LockResult::Granted;
}

bool TORVDatabaseFile::DoUnlock(int64_t Offset, int32_t Count, int& Error) {
  Error = 0;
  const bool done = FFile->Unlock(Offset, static_cast<uint32_t>(Count), &Error);
  // EINVAL means the range is not held by this handle, which is not a lost connection, so it is
  // not classified.
  if (!done && Error != EINVAL) FWasCriticalError = IsOSCriticalError(Error);
  return done;
}

bool TORVDatabaseFile::LockByte(int64_t Offset, int32_t Count) {
  CheckOpened("LockByte");
  int error = 0;
  if (DoLock(Offset, Count, error)) return true;
  // A refusal is the answer; only a failing call is worth a second try on a reopened handle.
  // A failure never counts as a granted lock, whatever its cause.
  if (error == EAGAIN || error == EACCES || error == EINVAL) return false;
  if (!ReopenDatabaseFile()) return false;
  // The flag is cleared so that it reflects only the retry on the reopened handle.
  FWasCriticalError = false;
  return DoLock(Offset, Count, error);
}

bool TORVDatabaseFile::UnlockByte(int64_t Offset, int32_t Count) {
  CheckOpened("UnlockByte");
  int error = 0;
  if (DoUnlock(Offset, Count, error)) return true;
  // In design mode any failed unlock is reported as done.
  if (IsDesignMode()) return true;
  if (error == EINVAL) return false;  // not a range this handle holds
  if (!ReopenDatabaseFile()) return false;
  FWasCriticalError = false;
  return DoUnlock(Offset, Count, error);
}

// Asks the handle directly, with no reopen or retry.
bool TORVDatabaseFile::IsByteLocked(int64_t Offset) {
  CheckOpened("IsByteLocked");
  return FFile->IsLocked(Offset, 1);
}

bool TORVDatabaseFile::IsRegionLocked(int64_t Offset, int32_t Count) {
  CheckOpened("IsRegionLocked");
  return FFile->IsLocked(Offset, static_cast<uint32_t>(Count));
}

// Returns false with no handle. A handle that is not disconnected is not reopened; the answer is
// only whether it is open.
bool TORVDatabaseFile::ReopenDatabaseFile() {
  if (!FFile) return false;
  if (!FFile->IsDisconnected()) return FFile->IsOpen();
  // Up to ReopenDatabaseFileRetries tries, with a sleep between tries but none after the last.
  for (int32_t attempt = 1; attempt <= ReopenDatabaseFileRetries; ++attempt) {
    const int error = FFile->Reopen();
    if (FFile->IsOpen()) {
      // The handle is back, but without a lock the engine believes it holds: going on would let
      // two processes into the same protected area.
      if (error != 0)
        throw EORVException(30509, "Cannot take the locks of file '%s' again after reopening it. ErrorCode:%d. "
                                   "ErrorMessage: %s",
                            {FFileName, error, Text(error)});
      return true;
    }
    if (attempt < ReopenDatabaseFileRetries) platform::Sleep(ReopenDatabaseFileDelay);
  }
  return false;
}

bool TORVDatabaseFile::FindSignature(int64_t& Offset) {
  // The Restore guard puts the logical position back on every exit, a throw included, if the file
  // is still open; it writes FPosition directly, so no Seek check runs.
  const int64_t remembered = GetPosition();
  struct Restore {
    TORVDatabaseFile* file;
    int64_t position;
    ~Restore() {
      if (file->IsOpened()) file->FPosition = position;
    }
  } restore{this, remembered};

  uint8_t head[kSignatureSize + kDatabaseHeaderSize];
  // Fast path: a header at the very start of the file.
  if (ReadAvailable(head, sizeof head, 0) >= kDatabaseHeaderSize && IsDatabaseHeaderAt(head)) {
    Offset = 0;
    return true;
  }
  std::vector<uint8_t> block(static_cast<size_t>(kScanBlockSize));
  // The file size is read again each round, and blocks advance by kScanBlockSize - kSignatureSize
  // so consecutive blocks overlap.
  for (int64_t work = 0; work < GetSize(); work += kScanBlockSize - kSignatureSize) {
    const int64_t file_size = GetSize();
    const int64_t got = ReadAvailable(block.data(), kScanBlockSize, work);
    // A signature that runs past the end of the block is tested in the next block, which
    // starts within it; only the HeaderSize field behind it may lie beyond this block.
    for (int64_t o = 0; o + kSignatureSize <= got; ++o) {
      // Later offsets in this block would fit even less, so the scan of the block stops instead of
      // moving on.
      if (work + o + kDatabaseHeaderSize > file_size) break;
      if (block[static_cast<size_t>(o)] != 'O' ||
          std::memcmp(block.data() + o, kSignature, kSignatureSize) != 0)
        continue;
      uint8_t size_field[2];
      // The size field is taken from the block when it lies inside it, otherwise read separately;
      // if those two bytes cannot be read, the candidate is skipped.
      if (o + kSignatureSize + 2 <= got) {
        std::memcpy(size_field, block.data() + o + kSignatureSize, 2);
      } else if (ReadAvailable(size_field, 2, work + o + kSignatureSize) != 2) {
        continue;
      }
      if (static_cast<int16_t>(platform::LoadLE16(size_field)) == kDatabaseHeaderSize) {
        Offset = work + o;
        return true;
      }
    }
    // A short block means the end of the file was reached.
    if (got < kScanBlockSize) break;
  }
  return false;
}

// ---- Free routines ------------------------------------------------------------------------

bool TryUsingTimeOut(const std::function<bool()>& Func, int32_t TryCount, int32_t DelayMS) {
  // A TryCount of 0 or less returns false without calling Func. A sleep follows every failed try,
  // the last one included, so 200 tries of 20 ms can take about 4000 ms; a negative delay counts
  // as 0.
  for (int32_t i = 0; i < TryCount; ++i) {
    if (Func()) return true;
    platform::Sleep(static_cast<uint32_t>(std::max(DelayMS, 0)));
  }
  return false;
}

std::string PageTypeToStr(uint16_t PageType) {
  // ORVPageTypeNames is indexed directly, so only values up to ptLastType are accepted.
  if (PageType > ptLastType) throw EORVException(30382, "Unknown Page Type: (%d)", {PageType});
  return std::string(ORVPageTypeNames[PageType]);
}

void CheckPageType(uint16_t FoundType, uint16_t WantedType, int32_t ErrorCode) {
  if (FoundType == WantedType) return;
  // The found type is named first, so an unknown found type raises 30382 rather than ErrorCode.
  const std::string found = PageTypeToStr(FoundType);
  throw EORVException(ErrorCode, "Wrong page type. Found '%s', but expecting: '%s'", {found, PageTypeToStr(WantedType)});
}

// True for errors that mean the descriptor, device, stale handle, network path or lock table has
// been lost. Refusals such as EAGAIN or EACCES give false. The result feeds FWasCriticalError.
bool IsOSCriticalError(int Error) {
  switch (Error) {
    case EBADF:
    case EIO:
    case ENXIO:
    case ENODEV:
    case ESTALE:
    case ENOLINK:
    case ECOMM:
    case EREMOTEIO:
    case ENETDOWN:
    case ENETUNREACH:
    case ENETRESET:
    case ECONNABORTED:
    case ECONNRESET:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENOTCONN:
    case ENOLCK:
      return true;
    default:
      return false;
  }
}

}  // namespace orv
