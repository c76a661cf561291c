// The result server's commands from a client's bytes: any bytes, in any pieces, give replies
// that are whole lines and whole pictures, each one the answer to a line that starts with a
// command; a picture file is only ever asked for inside an existing folder given from the root
// with no ".." part (the host here writes nothing); an over-long line is refused, never held.
//
// Input: one byte of choices (bit 0: a display image is there; bits 1..7: the size of the
// pieces the rest arrives in, 1..128 bytes), then the bytes the client sends.
#include <sys/stat.h>

#include <stdexcept>

#include "app/tcp_command_reader.h"
#include "platform/base/cp1252.h"
#include "fuzz/fuzz_support.h"
#include "platform/net/tcp_server.h"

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
  void Log(const std::string&) override {}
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
  const size_t piece = 1 + (choices >> 1);
  const std::span<const uint8_t> bytes = in.Rest();
  Host host((choices & 1) != 0);
  app::TcpCommandReader reader(host);
  for (size_t at = 0; at < bytes.size(); at += piece) {
    std::vector<uint8_t> reply;
    try {
      reader.Feed(bytes.subspan(at, std::min(piece, bytes.size() - at)), reply);
    } catch (const platform::net::ENetError& e) {
      FUZZ_CHECK(e.kind() == platform::net::ENetError::Kind::LineTooLong);
      FUZZ_CHECK(reader.Pending() == 0);
    } catch (const std::runtime_error&) {
      FUZZ_CHECK(!(choices & 1));  // only the missing display image fails a command here
    }
    CheckReplies(reply);
    FUZZ_CHECK(reader.Pending() <= platform::net::kMaxLineLength + 1);
  }
  return 0;
}
