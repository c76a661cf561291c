#pragma once
// A connection over one end of a socket pair, for the tests and the fuzzer of the line reader:
// bytes written at the other end reach Connection::ReadLine as they would from a client, read
// at most a given number of bytes at a time, so that lines are cut wherever a test asks. The
// connection belongs to the thread that made the pair.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <thread>

#include "platform/net/tcp_server.h"

namespace platform::net::test_support {

class SocketPairFeed {
 public:
  explicit SocketPairFeed(size_t receive_size = LineBuffer::kCapacity) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) throw std::runtime_error("socketpair failed");
    connection_ = Connection::Open(fds[0]);
    connection_->SetReceiveSize(receive_size);
    peer_ = fds[1];
  }
  ~SocketPairFeed() {
    // A reader that stopped early leaves a blocked writer: its write fails once the
    // connection's end is shut.
    connection_->Disconnect();
    if (writer_.joinable()) writer_.join();
    if (peer_ >= 0) ::close(peer_);
  }
  SocketPairFeed(const SocketPairFeed&) = delete;
  SocketPairFeed& operator=(const SocketPairFeed&) = delete;

  Connection& connection() { return *connection_; }

  // Sends the bytes and then closes the sending side, so that the connection sees the end of
  // the stream after them. What the socket buffers cannot take at once is written by a thread
  // of its own while the connection reads: the bytes must stay until the feed goes. Call once.
  void SendAndClose(std::span<const uint8_t> bytes) {
    const int flags = ::fcntl(peer_, F_GETFL);
    ::fcntl(peer_, F_SETFL, flags | O_NONBLOCK);
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(peer_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done == bytes.size()) {
      ::shutdown(peer_, SHUT_WR);
      return;
    }
    ::fcntl(peer_, F_SETFL, flags);
    writer_ = std::thread([this, rest = bytes.subspan(done)] {
      size_t sent = 0;
      while (sent < rest.size()) {
        const ssize_t n = ::send(peer_, rest.data() + sent, rest.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the connection has gone
        sent += static_cast<size_t>(n);
      }
      ::shutdown(peer_, SHUT_WR);
    });
  }
  void SendAndClose(std::string_view bytes) {
    SendAndClose(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  }

 private:
  std::shared_ptr<Connection> connection_;
  int peer_ = -1;
  std::thread writer_;
};

}  // namespace platform::net::test_support
