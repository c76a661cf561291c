// The result server's commands from a client's bytes, through the server's own line reader: the
// bytes go into one end of a socket pair and Connection::ReadLine reads them from the other, a
// few at a time, as the connection's thread does. Its lines are exactly those of a plain model
// of the line format, an over-long line is refused where the model says and nothing is held
// beyond the longest line; every reply is whole lines and whole pictures, each one the answer
// to a line that starts with a command; a picture file is only ever asked for inside an existing
// folder given from the root with no ".." part (the host here writes nothing).
//
// Input: one byte of choices (bit 0: a display image is there; bits 1..7: the most bytes one
// read from the socket takes, 1..128), then the bytes the client sends.
#include <sys/stat.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/tcp_command_reader.h"
#include "fuzz/fuzz_support.h"
#include "platform/base/cp1252.h"
#include "platform/net/tcp_server.h"
#include "platform/net/tests/socket_pair.h"

namespace {

platform::Bitmap Picture(int w, int h, uint8_t seed) {
  platform::Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) b.ScanLine(y)[x] = static_cast<uint8_t>(seed + 7 * x + 13 * y);
  return b;
}

class Host : public app::TcpCommandHost {
 public:
  explicit Host(bool display) : display_(display) {}
  std::string MeasurementLine() override { return "A\t1.00\t2 %"; }
  platform::Bitmap DisplayImage() override {
    if (!display_) throw std::runtime_error("no display image");
    return Picture(7, 5, 3);
  }
  void ShowAnalysisPicture(platform::Bitmap picture) override { analysis_ = std::move(picture); }
  platform::Bitmap AnalysisPicture() override { return analysis_; }
  platform::Bitmap GraphPicture() override { return Picture(4, 3, 9); }
  void SetClientName(app::ClientName, const std::string& text) override {
    FUZZ_CHECK(platform::Utf8ToCp1252(text).size() <= 255);
  }
  void WriteFile(const std::string& path, std::span<const uint8_t> bytes) override {
    const std::string suffix = "/QUIRVELSTREAM.bmp";
    FUZZ_CHECK(path.size() >= suffix.size() && path.ends_with(suffix) && path.front() == '/');
    FUZZ_CHECK(path.find("/../") == std::string::npos && path.find('\0') == std::string::npos);
    const std::string folder = path.substr(0, path.size() - suffix.size());
    struct stat st {};
    FUZZ_CHECK(folder.empty() || (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)));
    FUZZ_CHECK(!folder.ends_with("/.."));
    FUZZ_CHECK(bytes.size() > 54 && bytes[0] == 'B' && bytes[1] == 'M');
  }

 private:
  bool display_;
  platform::Bitmap analysis_ = Picture(6, 2, 1);
};

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The line format written out plainly: the lines of the stream in order, and whether the
// server must refuse one (a line over the limit without its line end, or an unfinished line
// that has grown beyond the longest line and its CR) after them.
struct ModelLines {
  std::vector<std::string> lines;
  bool refused = false;
};
ModelLines Model(std::string_view bytes) {
  constexpr size_t kMax = platform::net::kMaxLineLength;
  ModelLines m;
  size_t start = 0;
  for (;;) {
    const size_t lf = bytes.find('\n', start);
    if (lf == std::string_view::npos) {
      m.refused = bytes.size() - start > kMax + 1;
      return m;
    }
    std::string_view line = bytes.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMax) {
      m.refused = true;
      return m;
    }
    m.lines.emplace_back(line);
    start = lf + 1;
  }
}

// Every reply is a run of CR LF lines, a picture's bytes right after its announcing line.
void CheckReplies(const std::vector<uint8_t>& reply) {
  const std::string_view r(reinterpret_cast<const char*>(reply.data()), reply.size());
  size_t at = 0;
  while (at < r.size()) {
    const size_t end = r.find("\r\n", at);
    FUZZ_CHECK(end != std::string_view::npos);
    const std::string_view line = r.substr(at, end - at);
    at = end + 2;
    if (StartsWith(line, "IMAGE:[")) {
      const size_t bracket = line.rfind(']');
      FUZZ_CHECK(bracket != std::string_view::npos);
      size_t n = 0;
      for (char c : line.substr(bracket + 1)) {
        FUZZ_CHECK(c >= '0' && c <= '9');
        n = 10 * n + static_cast<size_t>(c - '0');
      }
      FUZZ_CHECK(n <= r.size() - at);
      FUZZ_CHECK(n == 0 || r.substr(at, 2) == "BM");
      at += n;
    } else {
      FUZZ_CHECK(StartsWith(line, "DATA:[") || StartsWith(line, "SaveMessOK:["));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t choices = in.U8();
  const bool display = (choices & 1) != 0;
  const size_t piece = 1 + (choices >> 1);
  const std::span<const uint8_t> bytes = in.Rest();
  const ModelLines model = Model(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

  platform::net::test_support::SocketPairFeed feed(piece);
  platform::net::Connection& connection = feed.connection();
  feed.SendAndClose(bytes);
  Host host(display);
  app::TcpCommandReader reader(host);
  size_t read = 0;
  for (;;) {
    std::string line;
    try {
      line = connection.ReadLine();
    } catch (const platform::net::ENetError& e) {
      // The stream has ended after the last whole line, or a line was refused where the model
      // refuses one.
      const bool refused = e.kind() == platform::net::ENetError::Kind::LineTooLong;
      FUZZ_CHECK(refused || e.kind() == platform::net::ENetError::Kind::Closed);
      FUZZ_CHECK(read == model.lines.size() && refused == model.refused);
      FUZZ_CHECK(!connection.Connected());
      break;
    }
    FUZZ_CHECK(read < model.lines.size() && line == model.lines[read]);
    FUZZ_CHECK(connection.BufferedBytes() <= platform::net::LineBuffer::kCapacity);
    ++read;
    std::vector<uint8_t> reply;
    try {
      reader.Answer(line, reply);
    } catch (const app::ESaveFailed&) {
      // A refused or failed save ends the connection without a reply.
      FUZZ_CHECK(reply.empty());
      break;
    } catch (const std::runtime_error&) {
      FUZZ_CHECK(!display && reply.empty());  // only the missing display image fails otherwise
      break;
    }
    CheckReplies(reply);
  }
  return 0;
}
