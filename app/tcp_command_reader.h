#pragma once
// The commands of the TCP result server, without a socket or a window: the bytes a client
// sends are cut into lines, each line is looked up in the command table, and the reply bytes
// come back. What a reply needs from the program (the measurement line, the pictures, the
// client's names, the log, the picture file) comes through TcpCommandHost, so the settings
// window, the tests and the fuzzer drive the same code.
//
// Commands are recognised at the very start of a line, case-sensitive, in this order; the
// first match wins and anything else gets no reply:
//
//   Networkname:<name>  User:<name>  LocalUser:<name>   the client's names (no reply)
//   GetData      "DATA:[" m "]"
//   GetImg       the display image smoothed twice becomes the shown analysis picture; its
//                picture reply
//   SaveImg      as GetImg, the picture also saved into the folder; then "SaveMessOK:[" m "]"
//   GetGraph     picture reply of the stripe graph
//   SaveGraph    the stripe graph saved into the folder; its picture reply
//   GetMess      picture reply of the analysis picture as shown, then "SaveMessOK:[" m "]"
//   SaveMess     the analysis picture saved into the folder; "SaveMessOK:[" m "]"
//
// m is the measurement line at the moment its reply line is built. A picture reply is the
// line "IMAGE:[" m "]" n followed by the n bytes of the picture as a bitmap file (n = 0 and no
// bytes for an empty picture). Reply lines end with CR LF. The folder of the save commands is
// the line from its 10th character on; it must be an existing folder given from the root with
// no ".." part, else nothing is written, the refusal is logged and the save command's
// "SaveMessOK" line is left out (the graph's picture reply still goes).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/bitmap.h"

namespace app {

// Which of its names a registration command sets.
enum class ClientName { Networkname, User, LocalUser };

// What the commands read and change in the program. The window's implementation hands every
// read or change of window state to the GUI thread; picture encoding and file writing stay on
// the caller's thread.
class TcpCommandHost {
 public:
  virtual ~TcpCommandHost() = default;
  // The measurement line as the main window shows it now.
  virtual std::string MeasurementLine() = 0;
  // A copy of the display image; throws when there is none.
  virtual platform::Bitmap DisplayImage() = 0;
  // The picture becomes the one the analysis image shows.
  virtual void ShowAnalysisPicture(platform::Bitmap picture) = 0;
  // The analysis image's and the stripe graph's pictures as shown (empty when none).
  virtual platform::Bitmap AnalysisPicture() = 0;
  virtual platform::Bitmap GraphPicture() = 0;
  // The client's name of that kind: at most 255 characters of Windows-1252, as UTF-8.
  virtual void SetClientName(ClientName which, const std::string& text) = 0;
  // A line for the operator's log.
  virtual void Log(const std::string& line) = 0;
  // Replaces the file at `path` (a checked folder + "/QUIRVELSTREAM.bmp") with `bytes`;
  // throws when it cannot be written (the connection then ends without a reply).
  virtual void WriteFile(const std::string& path, std::span<const uint8_t> bytes) = 0;
};

class TcpCommandReader {
 public:
  explicit TcpCommandReader(TcpCommandHost& host) : host_(host) {}

  // Takes received bytes and appends to `reply` the reply bytes of every line they complete.
  // A line ends with LF; a CR right before the LF is dropped. An unfinished line waits for the
  // next bytes. A line longer than platform::net::kMaxLineLength throws ENetError LineTooLong
  // and drops what was held; an exception from a command leaves the replies of the lines
  // before it in `reply` and the lines after it unread (held).
  void Feed(std::span<const uint8_t> bytes, std::vector<uint8_t>& reply);
  // Bytes of an unfinished line held until its LF arrives.
  size_t Pending() const { return pending_.size(); }

  // The reply bytes of one line (without its line end), appended to `reply`.
  void Answer(const std::string& line, std::vector<uint8_t>& reply);

  // Appends one picture reply: "IMAGE:[" + s + "]" + n and CR LF, then the n bytes of bmp.
  static void TCPIPCopyImage(std::vector<uint8_t>& reply, const std::string& s, std::span<const uint8_t> bmp);
  // Why a folder a client names for QUIRVELSTREAM.bmp is refused; empty when it is accepted.
  static std::string FolderRefusal(const std::string& folder);
  // A client's name as kept: Windows-1252, at most 255 characters, returned as UTF-8.
  static std::string ClientText(std::string_view text);

 private:
  // Saves the picture file into the folder; false (logged, nothing written) when refused.
  bool SaveStream(const std::string& folder, std::span<const uint8_t> bmp);
  void Drop() {
    pending_.clear();
    scanned_ = 0;
  }

  TcpCommandHost& host_;
  std::string pending_;  // received, not yet answered
  size_t scanned_ = 0;   // bytes at the start of pending_ known to hold no LF
};

}  // namespace app
