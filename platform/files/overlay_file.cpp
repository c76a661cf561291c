#include "platform/files/overlay_file.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr int64_t B = FileOverlay::kBlockSize;

}  // namespace

void OverlayFile::Bind(const std::string& Name, bool Empty) {
  const std::lock_guard<std::mutex> lock(overlay_->mutex_);
  const auto [it, inserted] = overlay_->files_.try_emplace(Name);
  FileOverlay::Content& c = it->second;
  if (inserted || Empty) {
    // The first look at the name: the file as the disk holds it (a new one holds nothing).
    int64_t size = 0;
    if (Empty || File::GetSize(size) != 0) size = 0;
    c.size = c.disk_end = size;
    c.blocks.clear();
  }
  content_ = &c;
}

int OverlayFile::Open(const std::string& path, FileAccess access, FileShare share) {
  const int error = File::Open(path, access, share);
  if (error == 0) Bind(path, false);
  return error;
}

int OverlayFile::MakeInMemory(const std::string& path, bool Empty) {
  if (const int error = CreateTemporary()) return error;
  Bind(path, Empty);
  return 0;
}

int OverlayFile::OpenOrCreate(const std::string& path, FileShare share) {
  if (IsOpen()) return EBUSY;
  // A file on the disk is opened as it is (its locks and share marks are the disk's); a name
  // the disk does not hold is made in memory, or found there again.
  if (FileExists(path)) return Open(path, FileAccess::ReadWrite, share);
  return MakeInMemory(path, false);
}

int OverlayFile::Create(const std::string& path) {
  if (IsOpen()) return EBUSY;
  if (!FileExists(path)) return MakeInMemory(path, true);
  // Held as a creation holds it, and emptied in memory only.
  if (const int error = Open(path, FileAccess::ReadWrite, FileShare::Exclusive)) return error;
  Bind(path, true);
  return 0;
}

ssize_t OverlayFile::RawPread(void* buffer, size_t count, int64_t position) {
  const FileOverlay::Content* c = content_;
  const int64_t end = position + static_cast<int64_t>(count);
  // Nothing written, and all of it on the disk: the file's own read.
  if (c == nullptr || (c->blocks.empty() && end <= c->disk_end))
    return ::pread(Descriptor(), buffer, count, static_cast<off_t>(position));
  if (position >= c->size) return 0;
  // One piece at a time (the caller asks again for the rest): a block written, the file's
  // bytes up to the next block written, or the zeros beyond the file's bytes.
  const int64_t index = position / B;
  const auto it = c->blocks.lower_bound(index);
  int64_t stop = std::min(end, c->size);
  if (it != c->blocks.end() && it->first == index) {
    stop = std::min(stop, (index + 1) * B);
    std::memcpy(buffer, it->second.get() + (position - index * B), static_cast<size_t>(stop - position));
    return stop - position;
  }
  if (it != c->blocks.end()) stop = std::min(stop, it->first * B);
  if (position < c->disk_end)
    return ::pread(Descriptor(), buffer, static_cast<size_t>(std::min(stop, c->disk_end) - position),
                   static_cast<off_t>(position));
  std::memset(buffer, 0, static_cast<size_t>(stop - position));
  return stop - position;
}

IoResult OverlayFile::WriteAt(const void* buffer, size_t count, int64_t position) {
  if (!IsOpen() || !content_) return {0, EBADF};
  if (position < 0) return {0, EINVAL};
  FileOverlay::Content& c = *content_;
  const auto* p = static_cast<const uint8_t*>(buffer);
  const int64_t end = position + static_cast<int64_t>(count);
  for (int64_t at = position; at < end;) {
    const int64_t index = at / B;
    auto it = c.blocks.find(index);
    if (it == c.blocks.end()) {
      // A block written for the first time starts as the file reads there.
      auto block = std::make_unique<uint8_t[]>(static_cast<size_t>(B));
      const int64_t known = std::clamp<int64_t>(c.size - index * B, 0, B);
      if (known > 0) {
        const IoResult r = ReadAt(block.get(), static_cast<size_t>(known), index * B);
        if (!r.Complete(static_cast<size_t>(known)))
          return {static_cast<size_t>(at - position), r.error != 0 ? r.error : EIO};
      }
      it = c.blocks.emplace(index, std::move(block)).first;
    }
    const int64_t stop = std::min(end, (index + 1) * B);
    std::memcpy(it->second.get() + (at - index * B), p + (at - position), static_cast<size_t>(stop - at));
    at = stop;
  }
  c.size = std::max(c.size, end);
  return {count, 0};
}

int OverlayFile::GetSize(int64_t& size) {
  if (!IsOpen() || !content_) return EBADF;
  size = content_->size;
  return 0;
}

int OverlayFile::SetSize(int64_t size) {
  if (!IsOpen() || !content_) return EBADF;
  if (size < 0) return EINVAL;
  FileOverlay::Content& c = *content_;
  if (size < c.size) {
    // What lies beyond is gone: grown again, the file holds zeros there.
    c.disk_end = std::min(c.disk_end, size);
    c.blocks.erase(c.blocks.lower_bound((size + B - 1) / B), c.blocks.end());
    if (size % B != 0) {
      const auto it = c.blocks.find(size / B);
      if (it != c.blocks.end()) std::memset(it->second.get() + size % B, 0, static_cast<size_t>(B - size % B));
    }
  }
  c.size = size;
  return 0;
}

int OverlayFile::Allocate(int64_t offset, int64_t length) {
  if (!IsOpen() || !content_) return EBADF;
  if (offset < 0 || length < 0) return EINVAL;
  if (length > 0) content_->size = std::max(content_->size, offset + length);
  return 0;
}

int OverlayFile::Sync() { return IsOpen() ? 0 : EBADF; }

int OverlayFile::RemovePath(const std::string&) { return 0; }

int OverlayFile::SyncFolder(const std::string&) { return 0; }

int OverlayFile::LinkPath(const std::string&, const std::string&) { return EROFS; }

int OverlayFile::RenamePath(const std::string&, const std::string&) { return EROFS; }

ssize_t OverlayFile::RawPwrite(const void*, size_t, int64_t) {
  errno = EROFS;
  return -1;
}

FileFactory OverlayFactory(std::shared_ptr<FileOverlay> overlay) {
  return [overlay](const std::string&) { return std::make_unique<OverlayFile>(overlay); };
}

}  // namespace platform
