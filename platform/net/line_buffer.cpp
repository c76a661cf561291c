#include "platform/net/line_buffer.h"

#include <algorithm>
#include <cstring>

namespace platform::net {

ENetError::ENetError(Kind kind, const std::string& what) : std::runtime_error(what), kind_(kind) {}

std::span<char> LineBuffer::Space(size_t most) {
  if (!data_) data_.reset(new char[kCapacity]);
  // What is held moves to the front: one move per receive, never one per line taken.
  if (start_ > 0) {
    std::memmove(data_.get(), data_.get() + start_, end_ - start_);
    end_ -= start_;
    start_ = 0;
  }
  return {data_.get() + end_, std::min(std::max<size_t>(most, 1), kCapacity - end_)};
}

void LineBuffer::Commit(size_t count) { end_ += std::min(count, kCapacity - end_); }

std::optional<std::string> LineBuffer::TakeLine() {
  if (start_ == end_) return std::nullopt;
  const char* held = data_.get() + start_;
  const size_t size = end_ - start_;
  const void* lf = size > scanned_ ? std::memchr(held + scanned_, '\n', size - scanned_) : nullptr;
  if (!lf) {
    scanned_ = size;
    // One byte beyond the longest line may still be the CR of its line end; two cannot.
    if (size <= kMaxLineLength + 1) return std::nullopt;
  } else {
    const size_t at = static_cast<size_t>(static_cast<const char*>(lf) - held);
    size_t length = at;
    if (length > 0 && held[length - 1] == '\r') --length;
    if (length <= kMaxLineLength) {
      std::string line(held, length);
      start_ += at + 1;
      scanned_ = 0;
      if (start_ == end_) start_ = end_ = 0;
      return line;
    }
  }
  Clear();
  throw ENetError(ENetError::Kind::LineTooLong, "line longer than " + std::to_string(kMaxLineLength) + " bytes");
}

}  // namespace platform::net
