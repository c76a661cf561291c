// The TCP result server of the settings window: other programs register their names, fetch
// the measurement line and the pictures of the main window, and may have a picture stored as
// QUIRVELSTREAM.bmp in a folder they name.
//
// The handlers run on the connections' threads. The client table changes only under
// ContextLock; everything of the windows (log, grid, status panel, measurement line, pictures)
// is read or changed on the GUI thread through Connection::RunOnGuiThread, which also lets the
// server stop while a handler waits. The commands themselves are TcpCommandReader's; pictures
// are encoded, files written and bytes sent on the connection's own thread.
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "app/hr_main.h"
#include "app/settings.h"
#include "app/tcp_command_reader.h"
#include "platform/base/cp1252.h"
#include "platform/base/scope_exit.h"
#include "platform/base/text_file.h"
#include "platform/net/tcp_server.h"

namespace app {

using platform::net::Connection;

// A picture as it is shown: the control's bitmap, or its toolkit picture (converted on the
// connection's thread). It has the linkage of SettingsCommandHost, the settings window's friend
// that holds one, rather than a file-local one.
struct ShownPicture {
  platform::Bitmap bitmap;
  QImage image;
  static ShownPicture Of(const TImage& control) {
    ShownPicture p;
    if (const platform::Bitmap* b = control.BitmapPicture()) {
      p.bitmap = *b;
    } else {
      p.image = control.Image();
    }
    return p;
  }
  platform::Bitmap Bitmap() && { return image.isNull() ? std::move(bitmap) : ImageToBitmap(image); }
};

// What the command reader asks of the program for one served connection: every read or change
// of window state runs on the GUI thread through the connection; files are written on the
// connection's thread.
class SettingsCommandHost final : public TcpCommandHost {
 public:
  SettingsCommandHost(TFrmSettings& settings, Connection& c) : settings_(settings), c_(c) {}

  std::string MeasurementLine() override {
    std::string m;
    c_.RunOnGuiThread([&] { m = Main().GetMessString(); });
    return m;
  }
  platform::Bitmap DisplayImage() override {
    platform::Bitmap picture;
    c_.RunOnGuiThread([&] {
      if (!Main().st.dbmp) throw std::runtime_error("no display image");
      picture = *Main().st.dbmp;
    });
    return picture;
  }
  void ShowAnalysisPicture(platform::Bitmap picture) override {
    c_.RunOnGuiThread([&] { Main().AnalyseImage->SetPicture(std::move(picture)); });
  }
  platform::Bitmap AnalysisPicture() override { return Shown(&THRMainFrm::AnalyseImage); }
  platform::Bitmap GraphPicture() override { return Shown(&THRMainFrm::StripImage); }
  void SetClientName(ClientName which, const std::string& text) override { settings_.SetClientText(c_, which, text); }
  // A new file renamed over the name: a client reading it never sees half a picture, and a
  // link of that name is replaced instead of written through. A failed write ends the
  // connection (no reply follows), with the reason in the log.
  void WriteFile(const std::string& path, std::span<const uint8_t> bytes) override { platform::ReplaceFile(path, bytes); }

 private:
  THRMainFrm& Main() {
    if (!settings_.main_) throw std::runtime_error("the main window is not there");
    return *settings_.main_;
  }
  platform::Bitmap Shown(TImage* THRMainFrm::*control) {
    ShownPicture shown;
    c_.RunOnGuiThread([&] { shown = ShownPicture::Of(*(Main().*control)); });
    return std::move(shown).Bitmap();
  }

  TFrmSettings& settings_;
  Connection& c_;
};

namespace {

// The most of a received line the log shows: a client may send lines of up to 64 KB, of any
// bytes, and the log keeps its last lines for as long as the program runs.
constexpr size_t kLoggedLineBytes = 256;

// True when `line` is UTF-8 text without control characters: strict UTF-8 (no overlong forms,
// no surrogates, nothing beyond U+10FFFF).
bool PlainText(std::string_view line) {
  for (size_t i = 0; i < line.size();) {
    const std::optional<char32_t> cp = platform::NextUtf8Strict(line, i);
    if (!cp || *cp < 0x20 || (*cp >= 0x7F && *cp <= 0x9F)) return false;
  }
  return true;
}

// "Message: " and a received line as the log shows it. Text is shown as it is; a line with
// bytes that are not text (binary garbage, control characters) shows its printable ASCII and
// every other byte as \xNN, so that the log never draws whatever characters random bytes
// happen to spell. At most kLoggedLineBytes of it, with the line's full length after a cut.
std::string MessageLogLine(const std::string& line) {
  std::string shown;
  size_t used = 0;  // bytes of the line shown
  if (PlainText(line)) {
    used = std::min(line.size(), kLoggedLineBytes);
    while (used < line.size() && (static_cast<uint8_t>(line[used]) & 0xC0) == 0x80) --used;
    shown = line.substr(0, used);
  } else {
    static const char* const kHex = "0123456789ABCDEF";
    for (; used < line.size() && shown.size() < kLoggedLineBytes; ++used) {
      const auto b = static_cast<uint8_t>(line[used]);
      if (b >= 0x20 && b < 0x7F) {
        shown += static_cast<char>(b);
      } else {
        shown += "\\x";
        shown += kHex[b >> 4];
        shown += kHex[b & 15];
      }
    }
  }
  if (used < line.size()) shown += " ... (" + std::to_string(line.size()) + " bytes)";
  return "Message: " + shown;
}

}  // namespace

void TFrmSettings::CreateServer() {
  IdTCPServer1 = std::make_unique<platform::net::TcpServer>();
  IdTCPServer1->events.OnConnect = [this](Connection& c) { IdTCPServer1Connect(c); };
  IdTCPServer1->events.OnDisconnect = [this](Connection& c) { IdTCPServer1Disconnect(c); };
  IdTCPServer1->events.OnExecute = [this](Connection& c) { IdTCPServer1Execute(c); };
  IdTCPServer1->events.OnException = [this](Connection& c, const std::string& what) {
    // The connection ends after this; the operator sees why in the log.
    const std::string line = "Error (" + c.PeerIP() + "): " + what;
    c.RunOnGuiThread([&] { Log(line); });
  };
}

TFrmSettings::ClientTable TFrmSettings::Clients() const {
  std::lock_guard lock(ContextLock);
  return {MyContext, ContextIndex, LastContext};
}

void TFrmSettings::ClearContext(int i, std::shared_ptr<Connection> Context) {
  MyContext[static_cast<size_t>(i)] = TMyContext{std::move(Context), {}, {}, {}, {}};
}

int TFrmSettings::FindContext(const Connection& c, int count) const {
  for (int i = 0; i < count; ++i) {
    if (MyContext[static_cast<size_t>(i)].aContext.get() == &c) return i;
  }
  return -1;
}

void TFrmSettings::Log(const std::string& line) { TCPIPMemo->appendPlainText(QString::fromUtf8(line)); }

void TFrmSettings::IdTCPServer1Connect(Connection& AContext) {
  bool maximum = false;
  {
    std::lock_guard lock(ContextLock);
    // Only a free slot takes a connection. Later ones (the server admits up to ten) are
    // logged and never answered, nor moved into the table when a slot frees.
    if (ContextIndex < static_cast<int32_t>(MyContext.size())) {
      ClearContext(ContextIndex, AContext.shared_from_this());
      MyContext[static_cast<size_t>(ContextIndex)].aIP = AContext.PeerIP();
      ++ContextIndex;
      maximum = ContextIndex == NUMCON;
    }
  }
  AContext.RunOnGuiThread([&] { Log("Connected: " + AContext.PeerIP()); });
  // The box waits for the operator; the connection does not wait for the box. While one is
  // open no other is: clients that come and go must not pile boxes up on the screen.
  if (maximum && !MaxClientsBoxOpen->exchange(true)) {
    // Whether the box is shown, fails, or is never handed over, the next maximum may show it.
    const std::shared_ptr<std::atomic<bool>> open = MaxClientsBoxOpen;
    try {
      platform::ui::Services().Post([open] {
        const platform::ScopeExit closed([&] { *open = false; });
        platform::ui::Services().ShowMessage("Maximum Clients connected!");
      });
    } catch (...) {
      *open = false;
      throw;
    }
  }
  AContext.RunOnGuiThread([&] { RedrawTable(); });
  std::lock_guard lock(ContextLock);
  LastContext = ContextIndex;
}

void TFrmSettings::IdTCPServer1Disconnect(Connection& AContext) {
  {
    std::lock_guard lock(ContextLock);
    // Every slot is searched: a client listed in the last one must leave the table too.
    const int i = FindContext(AContext, static_cast<int>(MyContext.size()));
    if (i >= 0) {
      for (size_t k = static_cast<size_t>(i); k + 1 < MyContext.size(); ++k) MyContext[k] = std::move(MyContext[k + 1]);
      ClearContext(static_cast<int>(MyContext.size()) - 1, nullptr);
      --ContextIndex;
      LastContext = -1;
    }
  }
  AContext.RunOnGuiThread([&] {
    Log("Disconnected: " + AContext.PeerIP());
    RedrawTable();
  });
}

void TFrmSettings::IdTCPServer1Execute(Connection& AContext) {
  const std::string line = AContext.ReadLine();
  AContext.RunOnGuiThread([&] { Log(MessageLogLine(line)); });
  int slot = -1;
  {
    std::lock_guard lock(ContextLock);
    slot = FindContext(AContext, NUMCON);
    LastContext = slot;
  }
  if (slot >= 0) {
    SettingsCommandHost host(*this, AContext);
    std::vector<uint8_t> reply;
    TcpCommandReader(host).Answer(line, reply);
    if (!reply.empty()) AContext.Write(std::span<const uint8_t>(reply));
  }
  AContext.RunOnGuiThread([&] { RedrawTable(); });
}

void TFrmSettings::SetClientText(Connection& c, ClientName which, const std::string& text) {
  std::lock_guard lock(ContextLock);
  // Looked up again: another client's leaving may have moved this one up meanwhile.
  const int i = FindContext(c, NUMCON);
  if (i < 0) return;
  TMyContext& slot = MyContext[static_cast<size_t>(i)];
  switch (which) {
    case ClientName::Networkname: slot.aNetworkname = text; break;
    case ClientName::User: slot.aUser = text; break;
    case ClientName::LocalUser: slot.aLocalUser = text; break;
  }
}

void TFrmSettings::RedrawTable() {
  const ClientTable t = Clients();
  static const char* const kHeads[4] = {"IP-Address", "Network Name", "User Login", "Local User"};
  for (int c = 0; c < 4; ++c) ConnectionsGrid->item(0, c)->setText(kHeads[c]);
  for (size_t i = 0; i < t.MyContext.size(); ++i) {
    const TMyContext& slot = t.MyContext[i];
    const int row = static_cast<int>(i) + 1;
    ConnectionsGrid->item(row, 0)->setText(Q(slot.aIP));
    ConnectionsGrid->item(row, 1)->setText(Q(slot.aNetworkname));
    ConnectionsGrid->item(row, 2)->setText(Q(slot.aUser));
    ConnectionsGrid->item(row, 3)->setText(Q(slot.aLocalUser));
  }
  if (t.LastContext >= 0 && t.LastContext + 1 < ConnectionsGrid->rowCount()) ConnectionsGrid->selectRow(t.LastContext + 1);
  if (!main_) return;
  QString status = "NC";
  if (IdTCPServer1->Active()) {
    status = "TCPIP";
    for (const TMyContext& slot : t.MyContext) {
      if (slot.aContext && slot.aContext->Connected()) status = "TCPIP-con";
    }
  }
  main_->StatusBar1->SetPanelText(7, status);
}

void TFrmSettings::TCPIPActivateClick() {
  auto status = [this](const char* text) {
    if (main_) main_->StatusBar1->SetPanelText(7, text);
  };
  if (!TCPIPActivate->isChecked()) {
    DisconnectAllClients();
    status("NC");
    return;
  }
  try {
    IdTCPServer1->Start();
  } catch (const std::exception& e) {
    // A switch that starts nothing must not look on: the box goes back and the operator
    // learns why. Not thrown: the start-up runs this in the middle of its own work.
    TCPIPActivate->setChecked(false);
    status("NC");
    platform::ui::Services().MessageBox("The TCP result server cannot start: " + std::string(e.what()), "QUIRVEL",
                                        platform::ui::MsgButtons::Ok, platform::ui::MsgKind::Error);
    return;
  }
  status("TCPIP");
}

void TFrmSettings::DisconnectAllClients() {
  if (!IdTCPServer1) return;
  IdTCPServer1->Stop();
  // Every connection's leaving has tidied the table; the grid shows it empty.
  if (platform::ui::Services().IsGuiThread()) RedrawTable();
}

void TFrmSettings::TCPIPTestClick() {
  if (platform::net::isTCPIP()) {
    IPAddressLabel->setText(Q(platform::net::GetIPAddress()));
  } else {
    platform::ui::Services().MessageBox("WARNING: no TCPIP installed!", "QUIRVEL", platform::ui::MsgButtons::Ok,
                                        platform::ui::MsgKind::Warning);
  }
}

}  // namespace app
