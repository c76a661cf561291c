#pragma once
// The rollback journal of a commit, kept beside the database file as "<file>-journal".
//
// Before a commit changes anything in the database file, the journal receives the file header,
// the file length and the before-image of every region the commit will overwrite, each with a
// CRC, and goes to the disk, its name too (its folder is synced once the journal is opened).
// The commit then writes and syncs the header's "commit started" state, the pages, and the
// header's "finished" state, and empties the journal with a sync. The emptied journal stays for
// the next commit (making and removing it every time would cost two folder syncs a commit);
// the last user of the database removes it, with a sync of its folder. Whoever takes the
// file-header lock next and finds a journal that belongs to the header on disk (same commit
// counter) beside a header that says a commit started writes the images back: a commit cut off
// by a killed process or a power cut then leaves the file as it was before, never half old and
// half new. A journal whose commit finished (the counter moved on), that was itself cut off, or
// whose commit never began to change the file (the header still says the last commit
// finished) puts nothing back, and the next writer empties it.
//
// Layout, little-endian: "ORVJRNL1", Int64 header offset, Int32 commit counter of the header,
// Int64 file length, Int32 region count, UInt32 CRC-32 of these 32 bytes; then per region
// Int32 page number (-1 for the file header), Int64 file offset, Int32 length, the bytes and a
// UInt32 CRC-32 of the region's 16 descriptive bytes and data.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/files/file.h"

namespace orv {

struct TORVJournalRegion {
  int32_t PageNo = -1;
  int64_t Offset = 0;
  std::vector<uint8_t> Data;
};

struct TORVJournalContent {
  int64_t HeaderOffset = 0;
  int32_t HeaderState = 0;
  int64_t FileLength = 0;
  std::vector<TORVJournalRegion> Regions;
};

class TORVRollbackJournal {
 public:
  explicit TORVRollbackJournal(platform::FileFactory Factory);
  ~TORVRollbackJournal();
  TORVRollbackJournal(const TORVRollbackJournal&) = delete;
  TORVRollbackJournal& operator=(const TORVRollbackJournal&) = delete;

  static std::string JournalName(const std::string& DatabaseFileName) { return DatabaseFileName + "-journal"; }

  // Binds to the journal of a database file; nothing is opened or created yet.
  void Bind(const std::string& DatabaseFileName, bool ReadOnly);
  // Closes the journal; an empty journal that nobody else has open is removed.
  void Close();
  const std::string& FileName() const { return FFileName; }

  // Whether a journal with content lies beside the database (cheap: one size query).
  bool HasContent() const;
  // Writes a whole journal and puts it on the disk. Raises 30511 on failure.
  void Write(const TORVJournalContent& Content);
  // The same journal written region by region: Begin with the head's fields and the number of
  // regions to come, exactly that many Add calls, then Finish, which puts it on the disk. The
  // bytes go out through a block buffer kept for the next commit, so that a commit of many
  // pages never holds a copy of its whole journal in memory. Every step raises 30511 on
  // failure; a journal left unfinished never passes the checks of Read.
  void Begin(int64_t HeaderOffset, int32_t HeaderState, int64_t FileLength, int32_t RegionCount);
  void Add(int32_t PageNo, int64_t Offset, const uint8_t* Data, size_t Size);
  void Finish();
  // Reads and checks the journal; false when it is absent, empty, cut off or damaged.
  bool Read(TORVJournalContent& Content);
  // Empties the journal. False when that failed (the content stays, and is harmless once the
  // commit counter of the database moved on).
  bool Clear();
  // Empties the journal at the end of a commit and syncs that, so that the end of the commit is
  // on the disk too. False when that failed (the content stays, and is harmless once the commit
  // counter of the database moved on).
  bool Retire();
  // Removes the journal of a database file that is being created anew. Raises 30513 when a
  // journal exists and cannot be removed.
  static void RemoveStale(const std::string& DatabaseFileName);

  // Whether Content is the journal of an unfinished commit of the database file whose stored
  // header, the TORVDBHeader::StoredSize bytes at Content.HeaderOffset, is StoredHeader: the
  // file header the journal holds is that header but for its page counts and commit marker (which
  // a commit cut off may have changed already), at the same commit counter. A counter moves only
  // when a commit completes: a journal behind it is left from a commit that finished, and no
  // open puts it back. The header fields hold nothing that tells one file from another: a file
  // made anew with the same page geometry whose counter happens to stand where the journal's
  // does is matched too.
  static bool BelongsTo(const TORVJournalContent& Content, const uint8_t* StoredHeader);
  // Whether Content is to be put back into the database file whose stored header is
  // StoredHeader: it belongs there (BelongsTo), and the header says a commit started. Beside a
  // header that says the last commit finished, a journal of the same counter is one whose
  // commit never began to change the file (it is whole on the disk before the header says
  // "started", and the header says "finished" again only with the counter moved on): the file
  // is read as it is, and the journal is not needed for that.
  static bool PutsBack(const TORVJournalContent& Content, const uint8_t* StoredHeader);
  // Whether the journal JournalFileName holds an unfinished commit of the database file
  // DatabaseFileName as the disk holds it: one that the next open of the file that may write
  // puts back (PutsBack), with the journal beside it. Read with plain files; false where either
  // cannot be read.
  static bool HoldsUnfinishedCommitOf(const std::string& JournalFileName, const std::string& DatabaseFileName);
  // Makes sure that the journal JournalFileName can never be put back into NewFileName, a
  // database file no one has open that is to take the name of the journal's file while the
  // journal still lies beside it: where the journal would belong to NewFileName (BelongsTo), the
  // commit counter in NewFileName's header is moved on by one, and that is synced; nothing else
  // of the file changes, and no one has cached what the counter stood at. 0 (also where there is
  // no journal that can be read) or errno.
  static int KeepApart(const std::string& JournalFileName, const std::string& NewFileName);

 private:
  bool EnsureOpen(bool ForWriting);
  // Raises 30511 with the error code.
  [[noreturn]] void RaiseWriteError(int Error) const;
  // Writes the block buffer's bytes at the end of what the journal holds so far.
  void FlushBlock();
  // Makes the block buffer at least Size bytes; its bytes are not cleared (only what Add and
  // Begin write is ever written out), so a small commit touches little of a large buffer.
  void ReserveBlock(size_t Size);

  platform::FileFactory FFactory;
  std::unique_ptr<platform::File> FFile;
  std::string FFileName;
  bool FReadOnly = false;
  bool FFolderSynced = false;  // the folder was synced since the journal was opened
  // The journal being written: bytes not yet written, where they go, regions still expected.
  std::unique_ptr<uint8_t[]> FBlock;
  size_t FBlockSize = 0;
  size_t FBlockUsed = 0;
  int64_t FWritePosition = 0;
  int64_t FRegionsLeft = -1;
};

}  // namespace orv
