#pragma once
// Files seen through an overlay held in memory: a File of an overlay reads the bytes of the file
// on the disk with every change made through the overlay laid over them, and no change ever
// reaches the disk. Writes, size changes and space allocations are kept in memory, syncs do
// nothing; a removal or a folder sync through the overlay does nothing either, and second names
// and renames are refused (EROFS). Opening a file, its share modes and its byte-range locks are
// the file's own, as for any File: a handle of the overlay holds the file on the disk as any
// other opener does, so that nobody changes it underneath.
//
// A name the disk does not hold is made in memory by OpenOrCreate and Create (its handle is a
// temporary file of its own that is never written); Create of a name the disk holds empties it
// in memory only. All the Files of one overlay share what was changed under each name, as the
// handles of one file on the disk share its bytes; the first File of a name takes the file's
// length on the disk when it opens it. The overlay's table of names may be reached from several
// threads; the calls on the Files of one name are the caller's to keep apart (as the engine
// keeps apart the calls on its file object, whose position they share).
//
// This is how the repair of a damaged database reads it: the engine's open, which may put a
// journal back, give pages back or count a session, and the mends the repair makes before it
// copies a table, all go into memory, and the damaged file stays as it was found. A file read
// and never changed costs a read what a plain File's read costs, but for a test.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/files/file.h"

namespace platform {

// What was changed under each name through the files of one overlay (OverlayFactory's files
// share one).
class FileOverlay {
 public:
  // Changes are kept in blocks of this many bytes.
  static constexpr int64_t kBlockSize = 4096;

 private:
  friend class OverlayFile;
  struct Content {
    int64_t size = 0;
    // The bytes of the file on the disk that still show below this offset (a size change down
    // hides the rest, for good); at most size.
    int64_t disk_end = 0;
    // Blocks of kBlockSize bytes written through the overlay, by their index; the bytes of a
    // block beyond size are zero.
    std::map<int64_t, std::unique_ptr<uint8_t[]>> blocks;
  };
  std::mutex mutex_;
  std::map<std::string, Content> files_;
};

class OverlayFile : public File {
 public:
  explicit OverlayFile(std::shared_ptr<FileOverlay> overlay) : overlay_(std::move(overlay)) {}

  int Open(const std::string& path, FileAccess access, FileShare share) override;
  int OpenOrCreate(const std::string& path, FileShare share) override;
  int Create(const std::string& path) override;
  IoResult WriteAt(const void* buffer, size_t count, int64_t position) override;
  int GetSize(int64_t& size) override;
  int SetSize(int64_t size) override;
  int Allocate(int64_t offset, int64_t length) override;
  int Sync() override;
  int RemovePath(const std::string& path) override;
  int SyncFolder(const std::string& path) override;
  int LinkPath(const std::string& existing, const std::string& name) override;
  int RenamePath(const std::string& from, const std::string& to) override;

 protected:
  // Reads see the overlay: the bytes written through it, the file's below disk_end, zeros up
  // to size.
  ssize_t RawPread(void* buffer, size_t count, int64_t position) override;
  // Nothing written through this handle reaches the file, whatever calls it.
  ssize_t RawPwrite(const void* buffer, size_t count, int64_t position) override;

 private:
  // Binds the handle to the content under Name (taken from the file on the disk the first time
  // the overlay meets the name; Empty empties it).
  void Bind(const std::string& Name, bool Empty);
  // Opens a temporary handle that stands for the name, whose content lives in memory only.
  int MakeInMemory(const std::string& path, bool Empty);

  std::shared_ptr<FileOverlay> overlay_;
  FileOverlay::Content* content_ = nullptr;  // of the name this handle was last opened under
};

// A factory whose files all see the disk through one overlay.
FileFactory OverlayFactory(std::shared_ptr<FileOverlay> overlay);

}  // namespace platform
