#pragma once
// The received bytes of one connection until they are read as lines, in a buffer of fixed size:
// a line ends with LF, a CR right before the LF is dropped, and a line longer than
// kMaxLineLength (without its line end) is refused. The buffer never holds more than the
// longest line and its CR LF, so a peer that never sends LF cannot make it grow.
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace platform::net {

class ENetError : public std::runtime_error {
 public:
  enum class Kind {
    Closed,       // the peer closed, or the connection was disconnected; nothing more is read or sent
    LineTooLong,  // a received line exceeded kMaxLineLength; the connection was closed
    Stopped,      // the server stops and the GUI thread will not run the handed-over work
    Socket,       // a socket call failed (the text names the call and the system's reason)
  };
  ENetError(Kind kind, const std::string& what);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

// A received line longer than this (without its LF and a CR before it) ends the connection:
// no command is that long, and a peer that never sends LF must not make us buffer without end.
inline constexpr size_t kMaxLineLength = 64 * 1024;

class LineBuffer {
 public:
  // The longest line and its CR LF.
  static constexpr size_t kCapacity = kMaxLineLength + 2;

  // Where the next received bytes go: at most `most` bytes, never none. The storage is made at
  // the first call. Only while TakeLine finds no whole line: a buffer that held a whole line
  // would not be read from the socket, and one that is full without a line end has been
  // refused by TakeLine.
  std::span<char> Space(size_t most = kCapacity);
  // `count` bytes were written at the start of the last Space().
  void Commit(size_t count);

  // The next line without its line end, or nothing when no whole line is held. A line too long,
  // or a full buffer without a line end, throws ENetError LineTooLong after everything held is
  // dropped.
  std::optional<std::string> TakeLine();

  // Bytes held and not yet taken as lines.
  size_t Size() const { return end_ - start_; }
  // Drops what is held.
  void Clear() { start_ = end_ = scanned_ = 0; }
  // Drops what is held and gives the storage back.
  void Release() {
    Clear();
    data_.reset();
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t start_ = 0;    // first byte held
  size_t end_ = 0;      // one past the last byte held
  size_t scanned_ = 0;  // bytes from start_ known to hold no LF
};

}  // namespace platform::net
