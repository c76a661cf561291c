#include "app/tcp_command_reader.h"

#include <sys/stat.h>

#include "analysis/myimage_filters.h"
#include "platform/base/cp1252.h"
#include "platform/image/bmp_codec.h"

namespace app {
namespace {

constexpr const char* kStreamFile = "QUIRVELSTREAM.bmp";

bool StartsWith(const std::string& line, std::string_view prefix) { return line.compare(0, prefix.size(), prefix) == 0; }

void AppendLine(std::vector<uint8_t>& reply, const std::string& text) {
  reply.insert(reply.end(), text.begin(), text.end());
  reply.push_back('\r');
  reply.push_back('\n');
}

// The bitmap file of a picture; an empty picture is no bytes at all.
std::vector<uint8_t> BitmapFile(const platform::Bitmap& picture) {
  return picture.Empty() ? std::vector<uint8_t>() : platform::EncodeBmp(picture);
}

// A folder name, or a text that names one, as the log shows it: any peer may send it, so
// control characters (a NUL among them) become "?", and what goes beyond `most` bytes is cut off.
std::string ShownFolder(const std::string& folder, size_t most = 200) {
  size_t cut = folder.size();
  if (cut > most) {
    cut = most;
    while (cut > 0 && (static_cast<uint8_t>(folder[cut]) & 0xC0) == 0x80) --cut;
  }
  std::string shown = folder.substr(0, cut);
  for (char& c : shown) {
    if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return cut < folder.size() ? shown + "..." : shown;
}

// `why` may name the folder again (a system error names the file it could not write): it is
// shown the same way.
[[noreturn]] void NotSaved(const std::string& folder, const std::string& why) {
  throw ESaveFailed("Not saved into \"" + ShownFolder(folder) + "\": " + ShownFolder(why, 400));
}

}  // namespace

std::string TcpCommandReader::ClientText(std::string_view text) {
  std::string bytes = platform::Utf8ToCp1252(text);
  if (bytes.size() > 255) bytes.resize(255);
  return platform::Cp1252ToUtf8(bytes);
}

// Any peer on the network may send the name: only an existing folder given from the root,
// without a way up out of it, is written into.
std::string TcpCommandReader::FolderRefusal(const std::string& folder) {
  if (folder.empty()) return "no folder named";
  if (folder.find('\0') != std::string::npos) return "not a folder name";
  if (folder.front() != '/') return "not an absolute folder";
  size_t start = 0;
  while (start <= folder.size()) {
    size_t end = folder.find('/', start);
    if (end == std::string::npos) end = folder.size();
    if (folder.compare(start, end - start, "..") == 0) return "the folder has a \"..\" part";
    start = end + 1;
  }
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "no such folder";
  return {};
}

void TcpCommandReader::TCPIPCopyImage(std::vector<uint8_t>& reply, const std::string& s,
                                      std::span<const uint8_t> bmp) {
  AppendLine(reply, "IMAGE:[" + s + "]" + std::to_string(bmp.size()));
  reply.insert(reply.end(), bmp.begin(), bmp.end());
}

std::string TcpCommandReader::StreamPath(const std::string& folder) {
  const std::string refusal = FolderRefusal(folder);
  if (!refusal.empty()) NotSaved(folder, refusal);
  std::string target = folder;
  while (target.size() > 1 && target.back() == '/') target.pop_back();
  if (target != "/") target += '/';
  return target + kStreamFile;
}

void TcpCommandReader::SaveStream(const std::string& folder, const std::string& path, std::span<const uint8_t> bmp) {
  try {
    host_.WriteFile(path, bmp);
  } catch (const std::exception& e) {
    NotSaved(folder, e.what());
  }
}

void TcpCommandReader::Answer(const std::string& line, std::vector<uint8_t>& reply) {
  const auto saved_line = [&] { AppendLine(reply, "SaveMessOK:[" + host_.MeasurementLine() + "]"); };
  // The folder of the three save commands starts at the tenth character. A refused folder
  // fails the command before it does anything.
  const std::string folder = line.size() > 9 ? line.substr(9) : std::string();
  const bool save = StartsWith(line, "SaveImg") || StartsWith(line, "SaveGraph") || StartsWith(line, "SaveMess");
  const std::string path = save ? StreamPath(folder) : std::string();

  if (StartsWith(line, "Networkname:")) {
    host_.SetClientName(ClientName::Networkname, ClientText(std::string_view(line).substr(12)));
  } else if (StartsWith(line, "User:")) {
    host_.SetClientName(ClientName::User, ClientText(std::string_view(line).substr(5)));
  } else if (StartsWith(line, "LocalUser:")) {
    host_.SetClientName(ClientName::LocalUser, ClientText(std::string_view(line).substr(10)));
  } else if (StartsWith(line, "GetData")) {
    AppendLine(reply, "DATA:[" + host_.MeasurementLine() + "]");
  } else if (StartsWith(line, "GetImg") || StartsWith(line, "SaveImg")) {
    // The display image smoothed twice becomes the shown picture.
    platform::Bitmap picture = host_.DisplayImage();
    analysis::DrawSharp(picture);
    analysis::DrawSharp(picture);
    const std::vector<uint8_t> bytes = BitmapFile(picture);
    host_.ShowAnalysisPicture(std::move(picture));
    if (save) SaveStream(folder, path, bytes);
    TCPIPCopyImage(reply, host_.MeasurementLine(), bytes);
    if (save) saved_line();
  } else if (StartsWith(line, "GetGraph") || StartsWith(line, "SaveGraph")) {
    const std::vector<uint8_t> bytes = BitmapFile(host_.GraphPicture());
    if (save) SaveStream(folder, path, bytes);
    TCPIPCopyImage(reply, host_.MeasurementLine(), bytes);
  } else if (StartsWith(line, "GetMess")) {
    const std::vector<uint8_t> bytes = BitmapFile(host_.AnalysisPicture());
    TCPIPCopyImage(reply, host_.MeasurementLine(), bytes);
    saved_line();
  } else if (save) {  // "SaveMess"
    SaveStream(folder, path, BitmapFile(host_.AnalysisPicture()));
    saved_line();
  }
}

}  // namespace app
