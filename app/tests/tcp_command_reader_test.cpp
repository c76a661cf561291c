// The result server's commands without a window: a recording host stands in for the program,
// and its picture file goes into a real folder. Lines come one by one, or as a client's bytes
// through a connection over a socket pair, cut into lines by the server's own line reader.
#include "app/tcp_command_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>

#include "platform/base/cp1252.h"
#include "platform/base/text_file.h"
#include "platform/image/bmp_codec.h"
#include "platform/net/tcp_server.h"
#include "platform/net/tests/socket_pair.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using platform::Bitmap;

// A gray picture of one value, with an optional bright pixel in its middle.
Bitmap Gray(int w, int h, uint8_t value, bool spot = false) {
  Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < 3 * w; ++x) b.ScanLine(y)[x] = value;
  if (spot)
    for (int c = 0; c < 3; ++c) b.ScanLine(h / 2)[3 * (w / 2) + c] = 255;
  return b;
}

// The program as the commands see it; every call is recorded. The measurement line counts up
// so that a test can tell it was fetched anew for each reply line.
class RecordingHost : public TcpCommandHost {
 public:
  std::string MeasurementLine() override { return "A\t" + std::to_string(++lines_fetched); }
  Bitmap DisplayImage() override {
    if (!display) throw std::runtime_error("no display image");
    return *display;
  }
  void ShowAnalysisPicture(Bitmap picture) override { analysis = std::move(picture); }
  Bitmap AnalysisPicture() override { return analysis; }
  Bitmap GraphPicture() override { return graph; }
  void SetClientName(ClientName which, const std::string& text) override {
    names.push_back(std::to_string(static_cast<int>(which)) + "=" + text);
  }
  void WriteFile(const std::string& path, std::span<const uint8_t> bytes) override {
    written.push_back(path);
    platform::ReplaceFile(path, bytes);
  }

  std::optional<Bitmap> display = Gray(8, 6, 100);
  Bitmap analysis = Gray(5, 4, 30);
  Bitmap graph;  // none yet
  int lines_fetched = 0;
  std::vector<std::string> names, written;
};

// A fresh folder of its own, removed afterwards.
class TempFolder {
 public:
  TempFolder() : path_(fs::temp_directory_path() / ("quirvel-tcpcmd-" + std::to_string(::getpid()) + "-" +
                                                    std::to_string(counter_++))) {
    fs::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string Path() const { return path_.string(); }

 private:
  static inline int counter_ = 0;
  fs::path path_;
};

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// What the server makes of a client's bytes: the connection cuts them into lines (reading
// `piece` bytes at a time), and each line is answered in turn until the stream ends, or until
// a line or a command fails, which ends the connection.
struct Served {
  std::string replies;
  std::string error;  // what ended the connection early; empty at the end of the stream
};
Served Serve(TcpCommandHost& host, std::string_view bytes, size_t piece = platform::net::LineBuffer::kCapacity) {
  platform::net::test_support::SocketPairFeed feed(piece);
  feed.SendAndClose(bytes);
  TcpCommandReader reader(host);
  Served served;
  try {
    for (;;) {
      std::vector<uint8_t> reply;
      reader.Answer(feed.connection().ReadLine(), reply);
      served.replies.append(reply.begin(), reply.end());
    }
  } catch (const platform::net::ENetError& e) {
    if (e.kind() != platform::net::ENetError::Kind::Closed) served.error = e.what();
  } catch (const std::exception& e) {
    served.error = e.what();
  }
  return served;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

uint32_t Le32(std::string_view b, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

// One picture reply taken off the front of `reply`: the announcing line's text, and the
// picture's width and height read from the bitmap file's own header.
struct PictureReply {
  std::string line;
  std::string file;
  int width = 0, height = 0;
};
PictureReply TakePicture(std::string& reply) {
  PictureReply p;
  const size_t end = reply.find("\r\n");
  if (end == std::string::npos) throw std::runtime_error("no announcing line in: " + reply);
  p.line = reply.substr(0, end);
  const size_t bracket = p.line.rfind(']');
  const size_t n = std::stoul(p.line.substr(bracket + 1));
  p.file = reply.substr(end + 2, n);
  reply.erase(0, end + 2 + n);
  if (n > 0) {
    EXPECT_EQ(p.file.substr(0, 2), "BM");
    EXPECT_EQ(Le32(p.file, 2), n);  // the file's own size field
    p.width = static_cast<int>(Le32(p.file, 18));
    p.height = static_cast<int>(Le32(p.file, 22));
  }
  return p;
}

TEST(TcpCommandReader, EveryCommandAndItsReplyBytes) {
  // Line -> the exact reply; pictures are shown by their announcing line and their size.
  struct Case {
    std::string line;
    std::string reply;  // pictures: "<line>|<width>x<height>" per picture, then plain lines
    std::string names;
  };
  const Case cases[] = {
      {"Networkname:H-7", "", "0=H-7"},
      {"User:", "", "1="},
      {"LocalUser:anna b", "", "2=anna b"},
      {"GetData", "DATA:[A\t1]\r\n", ""},
      {"GetDataX", "DATA:[A\t1]\r\n", ""},
      {"getdata", "", ""},
      {" GetData", "", ""},
      {"", "", ""},
      {"Get", "", ""},
      {"Networkname", "", ""},
      {"GetImg", "IMAGE:[A\t1]|8x6", ""},
      {"GetGraph", "IMAGE:[A\t1]0|0x0", ""},
      {"GetMess", "IMAGE:[A\t1]|5x4+SaveMessOK:[A\t2]\r\n", ""},
      {"GetMessage", "IMAGE:[A\t1]|5x4+SaveMessOK:[A\t2]\r\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    RecordingHost host;
    TcpCommandReader reader(host);
    std::vector<uint8_t> out;
    reader.Answer(c.line, out);
    std::string reply = Text(out);
    const size_t bar = c.reply.find('|');
    if (bar == std::string::npos) {
      EXPECT_EQ(reply, c.reply);
    } else {
      const PictureReply p = TakePicture(reply);
      EXPECT_EQ(p.line, c.reply.substr(0, bar) + (p.file.empty() ? "" : std::to_string(p.file.size())));
      const std::string rest = c.reply.substr(bar + 1);
      const size_t plus = rest.find('+');
      EXPECT_EQ(std::to_string(p.width) + "x" + std::to_string(p.height), rest.substr(0, plus));
      EXPECT_EQ(reply, plus == std::string::npos ? "" : rest.substr(plus + 1));
    }
    std::string names;
    for (const std::string& n : host.names) names += n;
    EXPECT_EQ(names, c.names);
    EXPECT_TRUE(host.written.empty());
  }
}

TEST(TcpCommandReader, GetImgShowsTheDisplayImageSmoothedAndSendsWhatItShows) {
  // A flat picture stays flat under smoothing; a lone bright pixel spreads to its neighbours.
  for (const bool spot : {false, true}) {
    SCOPED_TRACE(spot);
    RecordingHost host;
    host.display = Gray(9, 9, 100, spot);
    TcpCommandReader reader(host);
    std::vector<uint8_t> out;
    reader.Answer("GetImg", out);
    std::string reply = Text(out);
    const PictureReply p = TakePicture(reply);
    EXPECT_EQ(reply, "");
    EXPECT_EQ(p.file, Text(platform::EncodeBmp(host.analysis)));
    const Bitmap& shown = host.analysis;
    ASSERT_EQ(shown.Width(), 9);
    const uint8_t centre = shown.ScanLine(4)[3 * 4];
    if (!spot) {
      EXPECT_EQ(centre, 100);
      EXPECT_EQ(shown.ScanLine(2)[3 * 6], 100);
    } else {
      EXPECT_LT(centre, 255);
      EXPECT_GT(centre, 100);
      EXPECT_GT(shown.ScanLine(4)[3 * 3], 100);  // a neighbour took some of it
    }
  }
}

TEST(TcpCommandReader, SaveCommandsWriteOnlyIntoExistingFoldersFromTheRootWithNoWayUp) {
  TempFolder dir;
  fs::create_directories(dir / "out");
  fs::create_directories(dir / "x");
  std::ofstream(dir / "plain") << "a file";
  const std::string out = dir / "out";
  const std::string file = out + "/QUIRVELSTREAM.bmp";
  struct Case {
    std::string folder;
    std::string written;  // empty: refused
    std::string refusal;
    std::string shown = {};  // the folder as the refusal names it, when not as it was sent
  };
  const Case cases[] = {
      {out, file, ""},
      {out + "/", file, ""},
      {out + "//", file, ""},
      {out + "/.", out + "/./QUIRVELSTREAM.bmp", ""},
      {"", "", "no folder named"},
      {"out", "", "not an absolute folder"},
      {"C:\\Temp", "", "not an absolute folder"},
      {"../x", "", "not an absolute folder"},
      {out + "/../x", "", "the folder has a \"..\" part"},
      {out + "/..", "", "the folder has a \"..\" part"},
      {"/..", "", "the folder has a \"..\" part"},
      {out + "/../../../../../../../../tmp", "", "the folder has a \"..\" part"},
      {out + "/missing", "", "no such folder"},
      {dir / "plain", "", "no such folder"},
      // Named safely for the log: control characters as "?", no more than 200 bytes.
      {out + std::string(1, '\0') + "x\r", "", "not a folder name", out + "?x?"},
      {"/" + std::string(1 << 20, 'a'), "", "no such folder", "/" + std::string(199, 'a') + "..."},  // 1 MB
  };
  // The folder starts at the 10th character, whatever the command's own length.
  const std::vector<std::pair<std::string, std::string>> commands = {
      {"SaveImg: ", "img"}, {"SaveGraph", "graph"}, {"SaveMess ", "mess"}};
  for (const auto& [head, kind] : commands) {
    for (const Case& c : cases) {
      SCOPED_TRACE(kind + " " + c.folder.substr(0, 80));
      fs::remove(file);
      RecordingHost host;
      host.graph = Gray(3, 2, 7);
      const Bitmap shown_before = host.analysis;
      TcpCommandReader reader(host);
      std::vector<uint8_t> bytes;
      if (c.written.empty()) {
        // A refused save is a failed save: nothing written, nothing sent, nothing shown; the
        // server ends the connection with this text in its log.
        try {
          reader.Answer(head + c.folder, bytes);
          ADD_FAILURE() << "not refused";
        } catch (const ESaveFailed& e) {
          EXPECT_EQ(std::string(e.what()),
                    "Not saved into \"" + (c.shown.empty() ? c.folder : c.shown) + "\": " + c.refusal);
        }
        EXPECT_TRUE(host.written.empty());
        EXPECT_TRUE(bytes.empty());
        EXPECT_EQ(host.analysis.Width(), shown_before.Width());
        EXPECT_EQ(host.lines_fetched, 0);
        EXPECT_FALSE(fs::exists(file));
      } else {
        reader.Answer(head + c.folder, bytes);
        std::string reply = Text(bytes);
        EXPECT_EQ(host.written, std::vector<std::string>{c.written});
        // What the file holds is what the client got (or would have got).
        const std::string sent = kind == "mess" ? Text(platform::EncodeBmp(host.analysis)) : TakePicture(reply).file;
        EXPECT_EQ(ReadFile(file), sent);
        // "SaveMessOK" after the picture and the analysis picture's save; the graph has none.
        EXPECT_EQ(reply, kind != "graph" ? "SaveMessOK:[A\t" + std::to_string(host.lines_fetched) + "]\r\n" : "");
      }
      EXPECT_FALSE(fs::exists(dir / "x/QUIRVELSTREAM.bmp"));
    }
  }
}

TEST(TcpCommandReader, AFailedWriteOrAMissingPictureEndsTheCommandWithoutAReply) {
  RecordingHost host;
  TcpCommandReader reader(host);
  std::vector<uint8_t> out;
  // The folder exists but cannot take the file.
  TempFolder dir;
  fs::create_directories(dir / "ro/QUIRVELSTREAM.bmp/inside");  // a folder in the file's place
  try {
    reader.Answer("SaveMess " + dir / "ro", out);
    ADD_FAILURE() << "the failed write was not reported";
  } catch (const ESaveFailed& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("Not saved into \"" + dir / "ro" + "\": ", 0), 0u) << what;
    EXPECT_NE(what.find("QUIRVELSTREAM.bmp"), std::string::npos) << what;  // the writer's reason
  }
  // The writer's reason names the folder too: it reaches the log as cleanly as the folder.
  fs::create_directories(dir / "r\x1B[2Jo/QUIRVELSTREAM.bmp/inside");
  try {
    reader.Answer("SaveMess " + dir / "r\x1B[2Jo", out);
    ADD_FAILURE() << "the failed write was not reported";
  } catch (const ESaveFailed& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.find('\x1B'), std::string::npos) << what;
    EXPECT_NE(what.find("r?[2Jo/QUIRVELSTREAM.bmp"), std::string::npos) << what;
  }
  EXPECT_TRUE(out.empty());
  host.display.reset();
  EXPECT_THROW(reader.Answer("GetImg", out), std::runtime_error);
  EXPECT_TRUE(out.empty());
}

TEST(TcpCommandReader, BytesBecomeLinesHowEverTheyArrive) {
  const std::string stream = "Networkname:N\r\nGetData\nUser:u\r\r\nget\nGetDa";
  // Whole, byte by byte, and in uneven pieces: the same replies; the unfinished line at the end
  // of the stream is dropped, and answered once its end comes.
  for (const size_t piece : {stream.size(), size_t{1}, size_t{3}, size_t{7}}) {
    SCOPED_TRACE(piece);
    RecordingHost host;
    const Served cut = Serve(host, stream, piece);
    EXPECT_EQ(cut.replies, "DATA:[A\t1]\r\n");
    EXPECT_EQ(cut.error, "");
    EXPECT_EQ(host.names, (std::vector<std::string>{"0=N", "1=u\r"}));  // only the CR before the LF goes
    RecordingHost again;
    EXPECT_EQ(Serve(again, stream + "ta\n", piece).replies, "DATA:[A\t1]\r\nDATA:[A\t2]\r\n");
  }
}

TEST(TcpCommandReader, ALineLongerThanTheLimitEndsTheConnectionUnanswered) {
  const size_t limit = platform::net::kMaxLineLength;
  const std::string refused = "line longer than 65536 bytes from local";
  struct Case {
    std::string bytes;
    std::string replies;
    std::string error;
  };
  const Case cases[] = {
      {"GetData" + std::string(limit - 7, 'x') + "\n", "DATA:[A\t1]\r\n", ""},    // exactly the limit
      {"GetData" + std::string(limit - 7, 'x') + "\r\n", "DATA:[A\t1]\r\n", ""},  // and its CR
      {"GetData" + std::string(limit - 6, 'x') + "\nGetData\n", "", refused},     // one byte more
      {std::string(limit + 1, 'x'), "", ""},       // may still end with a CR: dropped at the end
      {std::string(limit + 2, 'x') + "\nGetData\n", "", refused},  // cannot: refused at once
      {"GetData\nUser:" + std::string(1 << 20, 'y') + "\n", "DATA:[A\t1]\r\n", refused},  // a 1 MB line
  };
  for (const Case& c : cases) {
    for (const size_t piece : {size_t{4096}, platform::net::LineBuffer::kCapacity}) {
      SCOPED_TRACE(std::to_string(c.bytes.size()) + " bytes in pieces of " + std::to_string(piece));
      RecordingHost host;
      const Served served = Serve(host, c.bytes, piece);
      EXPECT_EQ(served.replies, c.replies);
      EXPECT_EQ(served.error, c.error);
      EXPECT_TRUE(host.names.empty());
    }
  }
}

TEST(TcpCommandReader, AFailingCommandEndsTheConnectionAfterTheRepliesBeforeIt) {
  RecordingHost host;
  host.display.reset();
  const Served served = Serve(host, "GetData\nGetImg\nGetData\nGet");
  EXPECT_EQ(served.replies, "DATA:[A\t1]\r\n");
  EXPECT_EQ(served.error, "no display image");
  EXPECT_EQ(host.lines_fetched, 1);  // the lines after it are never answered
}

TEST(TcpCommandReader, GarbageNeverCrashesAndGetsAReplyOnlyWhereALineStartsWithACommand) {
  std::mt19937 rng(59);
  for (int round = 0; round < 200; ++round) {
    RecordingHost host;
    std::string bytes(1 + rng() % 4000, '\0');
    for (char& b : bytes) b = static_cast<char>(rng() % 7 == 0 ? '\n' : rng());
    const Served served = Serve(host, bytes, 1 + rng() % 64);
    EXPECT_EQ(served.error, "");
    // Names are cut to 255 characters of Windows-1252, whatever the bytes were.
    for (const std::string& n : host.names) EXPECT_LE(platform::Utf8ToCp1252(n.substr(2)).size(), 255u);
    const std::string& reply = served.replies;
    if (reply.empty()) continue;
    EXPECT_TRUE(reply.starts_with("DATA:[") || reply.starts_with("IMAGE:[") || reply.starts_with("SaveMessOK:["))
        << reply.substr(0, 40);
  }
}

TEST(TcpCommandReader, NamesAreKeptAsAtMost255CharactersOfWindows1252) {
  EXPECT_EQ(TcpCommandReader::ClientText("Müller"), "Müller");
  EXPECT_EQ(TcpCommandReader::ClientText(std::string(300, 'a')), std::string(255, 'a'));
  EXPECT_EQ(TcpCommandReader::ClientText(std::string(200, 'a') + std::string(100, 'x').replace(0, 2, "ä")).size(),
            255u + 1u);  // 255 characters, the one two-byte letter among them
  const std::string kept = TcpCommandReader::ClientText("\xff\xfe bad");
  EXPECT_LE(kept.size(), 16u);
}

}  // namespace
}  // namespace app
