// The line reader of the TCP layer: the fixed buffer on its own, and Connection::ReadLine over
// a socket pair with the stream cut into reads of every size.
#include "platform/net/line_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/net/tcp_server.h"
#include "platform/net/tests/socket_pair.h"

namespace platform::net {
namespace {

// Marks where the buffer refused a line: no line can hold an LF.
const std::string R = "\n(refused)";

// Puts bytes into the buffer the way a connection receives them, `piece` at a time, taking
// every whole line after each piece, and R where the buffer refused a line.
std::vector<std::string> Split(LineBuffer& buffer, const std::string& bytes, size_t piece) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < bytes.size()) {
    const std::span<char> space = buffer.Space(piece);
    EXPECT_GT(space.size(), 0u);
    const size_t n = std::min(space.size(), bytes.size() - at);
    std::memcpy(space.data(), bytes.data() + at, n);
    buffer.Commit(n);
    at += n;
    EXPECT_LE(buffer.Size(), LineBuffer::kCapacity);
    try {
      while (std::optional<std::string> line = buffer.TakeLine()) lines.push_back(*line);
    } catch (const ENetError& e) {
      EXPECT_EQ(e.kind(), ENetError::Kind::LineTooLong);
      EXPECT_EQ(buffer.Size(), 0u);
      lines.push_back(R);
    }
  }
  return lines;
}

TEST(LineBuffer, LinesLimitsAndPieces) {
  const std::string limit(kMaxLineLength, 'x');
  struct Case {
    std::string bytes;
    std::vector<std::string> lines;
    size_t held;  // bytes left unfinished
  };
  const Case cases[] = {
      {"GetData\n", {"GetData"}, 0},
      {"GetData\r\n", {"GetData"}, 0},
      {"\n\r\n", {"", ""}, 0},
      {"a\rb\r\n", {"a\rb"}, 0},  // only the CR right before the LF goes
      {"x\r\r\n", {"x\r"}, 0},
      {"one\ntwo\r\nthr", {"one", "two"}, 3},
      {std::string("a\0b\n", 4), {std::string("a\0b", 3)}, 0},  // NULs are bytes like any other
      {"\r", {}, 1},
      {limit + "\n", {limit}, 0},
      {limit + "\r\n", {limit}, 0},
      {limit + "\r", {}, kMaxLineLength + 1},  // may still end with its LF
      {limit + "y\n", {R}, 0},
      {limit + "yz", {R}, 0},                // full without a line end: refused at once
      {limit + "yz" + "GetData\n", {R, "GetData"}, 0},  // what follows is read afresh
      // 1 MB without a line end: refused each time the buffer is full, never more held.
      {std::string(1 << 20, 'L'), std::vector<std::string>(15, R), (size_t{1} << 20) - 15 * LineBuffer::kCapacity},
  };
  for (const Case& c : cases) {
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{4096}, LineBuffer::kCapacity}) {
      if (c.bytes.size() > 100000 && piece < 4096) continue;  // the same cuts, only slower
      SCOPED_TRACE(c.bytes.substr(0, 12) + " in pieces of " + std::to_string(piece));
      LineBuffer buffer;
      EXPECT_EQ(Split(buffer, c.bytes, piece), c.lines);
      EXPECT_EQ(buffer.Size(), c.held);
    }
  }
}

TEST(LineBuffer, ManyShortLinesInOneReadAndTheStorageGivenBack) {
  std::string bytes;
  std::vector<std::string> expected;
  for (int i = 0; i < 5000; ++i) {
    expected.push_back("GetData " + std::to_string(i));
    bytes += expected.back() + (i % 2 ? "\r\n" : "\n");
  }
  bytes += "unfinished";
  LineBuffer buffer;
  std::vector<std::string> lines = Split(buffer, bytes, LineBuffer::kCapacity);
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(buffer.Size(), 10u);
  buffer.Release();
  EXPECT_EQ(buffer.Size(), 0u);
  EXPECT_EQ(buffer.TakeLine(), std::nullopt);
  // Usable again after the release.
  EXPECT_EQ(Split(buffer, "again\n", 3), std::vector<std::string>{"again"});
}

// ReadLine over a real socket: the same lines whatever the size of the reads, the unfinished
// last line dropped at the end of the stream, an over-long line ends the connection.
TEST(ConnectionReadLine, TheSameLinesHoweverTheStreamIsCut) {
  std::mt19937 rng(7);
  std::string noise(200000, '\0');
  for (char& c : noise) c = static_cast<char>(rng() % 5 == 0 ? '\n' : rng() % 3 == 0 ? '\r' : rng());
  const std::string texts[] = {
      "Networkname:N\r\nGetData\nUser:u\r\r\nget\n\nGetDa",
      std::string("Get\0Data\r\n\r\r\n", 13),
      noise,
      std::string(kMaxLineLength, 'a') + "\r\nGetData\n" + std::string(kMaxLineLength + 1, 'b') + "\nnever read\n",
  };
  for (const std::string& text : texts) {
    // What the buffer on its own makes of it, in one piece.
    LineBuffer reference;
    std::vector<std::string> expected = Split(reference, text, LineBuffer::kCapacity);
    // A refusal ends the connection: nothing after it is read.
    const auto refusal = std::find(expected.begin(), expected.end(), R);
    const bool refused = refusal != expected.end();
    expected.erase(refusal, expected.end());
    for (const size_t piece : {size_t{1}, size_t{2}, size_t{5}, size_t{64}, LineBuffer::kCapacity}) {
      if (text.size() > 100000 && piece < 64) continue;
      SCOPED_TRACE(std::to_string(text.size()) + " bytes in reads of " + std::to_string(piece));
      test_support::SocketPairFeed feed(piece);
      feed.SendAndClose(text);
      std::vector<std::string> lines;
      try {
        for (;;) lines.push_back(feed.connection().ReadLine());
      } catch (const ENetError& e) {
        EXPECT_EQ(e.kind(), refused ? ENetError::Kind::LineTooLong : ENetError::Kind::Closed) << e.what();
      }
      EXPECT_EQ(lines, expected);
      EXPECT_FALSE(feed.connection().Connected());
    }
  }
}

}  // namespace
}  // namespace platform::net
