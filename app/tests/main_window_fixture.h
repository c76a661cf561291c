/*
 * Gives each main-window test a fresh main window in a temporary home folder, wired to the
 * fixture's own connect, settings, about and preview windows and to a FakeArchive that records
 * each call it gets. The constructor resets the shared analysis and main-window state and sets the
 * result server to loopback. Create must run before Activate, Text or HintOf, since they all use
 * frm.
 */
#pragma once
// The main window with its neighbour windows, a scripted UI and a home folder of its own,
// for the tests of the main window's commands.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/analyze.h"
#include "app/about.h"
#include "app/archive_access.h"
#include "app/frm_connect.h"
#include "app/home_path.h"
#include "app/hr_main.h"
#include "app/language.h"
#include "app/settings.h"
#include "app/tests/app_test_support.h"
#include "capture/preview.h"
#include "platform/net/tcp_server.h"
#include "platform/ini/profile.h"
#include "platform/ui/scripted_ui.h"

namespace app::test {

// The folder of the test data beside the tests.
inline const std::string kData = QUIRVEL_TEST_DATA;

// A 24-bit pixel as 0xBBGGRR.
inline uint32_t Pixel(const platform::Bitmap& b, int x, int y) {
  // Each pixel takes three bytes starting at 3*x. The first byte goes to the high bits, so the
  // bytes 0x10, 0x20, 0x30 give 0x102030.
  const uint8_t* p = b.ScanLine(y) + 3 * x;
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// Every call appends a line to log, so tests can check which calls came and in what order.
// OpenHRDB throws fail_with whenever it is set.
class FakeArchive : public ArchiveAccess {
 public:
  void Disconnect() override { log.push_back("disconnect"); }
  void SetDatabaseFileName(const std::string& path) override {
    log.push_back("file " + path);
    file = path;
  }
  std::string DatabaseFileName() const override { return file; }
  void OpenHRDB() override {
    log.push_back("open");
    if (!fail_with.empty()) throw std::runtime_error(fail_with);
  }
  void ShowArchiveWindow(ArchiveTab tab) override {
    static const char* const names[] = {"MASK", "PLATE", "STRUCTURE", "keep"};
    // The array is indexed by the tab's underlying value, so its entries follow the order of
    // ArchiveTab.
    log.push_back(std::string("show ") + names[static_cast<int>(tab)]);
  }
  std::vector<std::string> log;
  std::string file;
  std::string fail_with;
};

class MainWindowTest : public ::testing::Test {
 protected:
  // The resets run before any window exists, so no state from an earlier test reaches this one.
  MainWindowTest() {
    analysis::Analysis().Reset();
    HRMain().Reset();
    CreateLanguage();
    // The result server of a test listens on loopback on any free port: tests run side by side.
    settings.Server().DefaultPort = 0;
    settings.Server().BindAddress = "127.0.0.1";
  }

  // The old window is destroyed while its program folder still applies. The new folder is set
  // before the new window is built, so the window sees the temporary home.
  void Create() {
    frm.reset();
    folder.reset();
    folder = std::make_unique<ScopedProgramFolder>(home.Path());
    frm = std::make_unique<THRMainFrm>();
    MainWindowLinks links;
    links.FrmConnect = &connect;
    links.FrmSettings = &settings;
    links.AboutFrm = &about;
    links.FrmPreview = &preview;
    links.Archive = &archive;
    frm->SetLinks(links);
  }
  void Activate() {
    frm->Guarded([this] { frm->FormActivate(); });
  }
  void SetIni(const char* section, const std::string& key, const std::string& value,
              const std::string& file = "QUIRVEL.INI") {
    ASSERT_TRUE(platform::WritePrivateProfileString(section, key, value, home / file));
  }
  std::string IniValue(const char* section, const std::string& key, const std::string& file = "QUIRVEL.INI") {
    return platform::GetPrivateProfileString(section, key, "<none>", 256, home / file);
  }
  std::string Text(const char* name) {
    QObject* o = frm->findChild<QObject*>(name);
    EXPECT_NE(o, nullptr) << name;
    return Caption(o).toStdString();
  }
  std::string HintOf(const char* name) {
    QObject* o = frm->findChild<QObject*>(name);
    EXPECT_NE(o, nullptr) << name;
    return Hint(o).toStdString();
  }

  QApplication& qapp = App();  // before the first widget
  platform::ui::ScriptedUi ui;
  platform::ui::ScopedServices scoped{ui};
  TempHome home;
  std::unique_ptr<ScopedProgramFolder> folder;
  TFrmConnect connect;
  TFrmSettings settings;
  TAboutFrm about;
  capture::TFrmPreview preview;
  FakeArchive archive;
  // Members are destroyed in reverse order, so frm goes before the windows and the archive it
  // links to.
  std::unique_ptr<THRMainFrm> frm;
  ScopedLauncher no_programs{[](const std::vector<std::string>&) { return true; }};
};

}  // namespace app::test
