#pragma once
// The commands of the TCP result server, without a socket or a window: each line a client
// sends (the connection cuts its bytes into lines) is looked up in the command table, and the
// reply bytes come back. What a reply needs from the program (the measurement line, the
// pictures, the client's names, the picture file) comes through TcpCommandHost, so the
// settings window, the tests and the fuzzer drive the same code.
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
// no ".." part. A save that is refused or cannot be written is a failed save: the command
// throws ESaveFailed saying why, before any of its reply, and the server ends the connection
// (a client waiting for a reply sees the connection close rather than wait for ever).
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/image/bitmap.h"

namespace app {

// A save command's folder was refused or its file could not be written; the text says why.
class ESaveFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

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
  // Replaces the file at `path` (a checked folder + "/QUIRVELSTREAM.bmp") with `bytes`;
  // throws when it cannot be written.
  virtual void WriteFile(const std::string& path, std::span<const uint8_t> bytes) = 0;
};

class TcpCommandReader {
 public:
  explicit TcpCommandReader(TcpCommandHost& host) : host_(host) {}

  // The reply bytes of one line (without its line end), appended to `reply`. A command that
  // fails (no display image, a failed save) throws and appends nothing.
  void Answer(const std::string& line, std::vector<uint8_t>& reply);

  // Appends one picture reply: "IMAGE:[" + s + "]" + n and CR LF, then the n bytes of bmp.
  static void TCPIPCopyImage(std::vector<uint8_t>& reply, const std::string& s, std::span<const uint8_t> bmp);
  // Why a folder a client names for QUIRVELSTREAM.bmp is refused; empty when it is accepted.
  static std::string FolderRefusal(const std::string& folder);
  // A client's name as kept: Windows-1252, at most 255 characters, returned as UTF-8.
  static std::string ClientText(std::string_view text);

 private:
  // The file the picture of a save command goes to; throws ESaveFailed when the folder is
  // refused.
  static std::string StreamPath(const std::string& folder);
  // Writes the picture file; throws ESaveFailed when it cannot be written.
  void SaveStream(const std::string& folder, const std::string& path, std::span<const uint8_t> bmp);

  TcpCommandHost& host_;
};

}  // namespace app
