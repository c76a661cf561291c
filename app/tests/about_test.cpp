#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "app/about.h"
#include "app/home_path.h"
#include "app/tests/app_test_support.h"
#include "platform/ui/scripted_ui.h"

#include <sys/stat.h>
#include <cstdlib>

namespace app {
namespace {

std::string Record(const std::string& version) {
  return std::string("ELF junk \0\x01", 11) + "\x7FQVFILEVERSION\x7F" + version + std::string(1, '\0') + "more";
}

TEST(VersionInfo, FileVersionOfANamedProgramFile) {
  test::TempDir dir;
  struct Case {
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {Record("3.1.0.0"), "3.1.0.0"},
      {Record("2.10.0.7"), "2.10.0.7"},
      {Record("65535.0.0.1"), "65535.0.0.1"},
      {Record("65536.0.0.1"), "?"},  // not a 16-bit number
      {Record("1.2.3"), "?"},
      {Record("1.2.3.4x"), "?"},
      {"a program without a record", "?"},
      {"", "?"},
      // The first record that reads as a version counts.
      {Record("bad") + Record("4.5.6.7"), "4.5.6.7"},
      // The file is read in blocks of 1 MiB: records cut by a block boundary in the marker
      // and in the digits, and a record after many blocks.
      {std::string((1 << 20) - 18, 'x') + Record("7.8.9.10"), "7.8.9.10"},
      {std::string((1 << 20) - 28, 'x') + Record("7.8.9.11"), "7.8.9.11"},
      {std::string((1 << 20) - 30, 'x') + Record("7.8.9.1") + Record("3.3.3.3"), "7.8.9.1"},
      {std::string(3 << 20, 'x') + Record("1.0.0.2"), "1.0.0.2"},
  };
  int i = 0;
  for (const Case& c : cases) {
    const std::string path = dir / ("prog" + std::to_string(i++));
    test::WriteText(path, c.content);
    EXPECT_EQ(GetVersionInfos(path), c.expected) << path;
  }
  EXPECT_EQ(GetVersionInfos(dir / "missing"), "?");
  EXPECT_EQ(GetVersionInfos(dir.Path()), "?");
}

TEST(VersionInfo, ThisProgramCarriesTheBuildVersion) {
  const std::string version = BuildVersion();
  EXPECT_NE(version, "?");
  EXPECT_EQ(GetVersionInfos(ProgramFile()), version);
}

class LauncherTest : public ::testing::Test {
 protected:
  std::vector<std::vector<std::string>> started;
  ScopedLauncher launcher{[this](const std::vector<std::string>& argv) {
    started.push_back(argv);
    return true;
  }};
};

TEST_F(LauncherTest, SoundsPlayFromTheHomeFolderAndAreSilentWhenMissing) {
  test::TempDir home;
  ScopedProgramFolder folder(home.Path());
  PlayMySound("OK");
  EXPECT_TRUE(started.empty());
  test::WriteText(home / "OK.wav", "RIFF");
  PlayMySound("OK");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].back(), home / "OK.wav");
  // The name is taken as given: "OK.wav" looks for "OK.wav.wav".
  PlayMySound("OK.wav");
  EXPECT_EQ(started.size(), 1u);
}

TEST_F(LauncherTest, LinksOpenThroughTheDesktopOpener) {
  test::App();
  TAboutFrm about;
  about.Label2Click();
  about.Label3Click();
  about.Button1Click();
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0], (std::vector<std::string>{"xdg-open", kMakerWebAddress}));
  EXPECT_EQ(started[1][1], std::string("mailto:") + kMakerSupportMail +
                               "?subject=QUIRVEL%20question&body=insert%20your%20question%20here...");
  EXPECT_EQ(started[2][1], kMakerUpgradePage);
  EXPECT_EQ(about.windowTitle().toStdString(), "About QUIRVEL");
  EXPECT_EQ(about.Label2->text().toStdString(), kMakerWebAddress);
  EXPECT_EQ(about.Button1->text().toStdString(), "Search software upgrade");
}

// The upgrade button says what it opened, or that no update source is reachable when no
// browser can start; it never does nothing without a word.
TEST(AboutUpgrade, SaysWhatItOpensOrThatNothingIsReachable) {
  test::App();
  platform::ui::ScriptedUi ui;
  platform::ui::ScopedServices scoped(ui);
  for (const bool starts : {true, false}) {
    ScopedLauncher launcher{[starts](const std::vector<std::string>&) { return starts; }};
    TAboutFrm about;
    about.Button1->click();
    const std::string status = about.UpgradeLabel->text().toStdString();
    if (starts) {
      EXPECT_NE(status.find(kMakerUpgradePage), std::string::npos) << status;
      EXPECT_TRUE(ui.Messages().empty());
    } else {
      EXPECT_EQ(status, "No update source is reachable.");
      ASSERT_EQ(ui.Messages().size(), 1u);
      EXPECT_NE(ui.Messages()[0].text.find("No update source is reachable"), std::string::npos);
      EXPECT_NE(ui.Messages()[0].text.find(BuildVersion()), std::string::npos) << ui.Messages()[0].text;
    }
    const std::string out = std::string(QUIRVEL_TEST_OUTPUT) + (starts ? "/about_upgrade_opened.png" : "/about_upgrade_unreachable.png");
    std::filesystem::create_directories(QUIRVEL_TEST_OUTPUT);
    EXPECT_TRUE(about.grab().save(QString::fromStdString(out)));
  }
}

// The desktop's opener, run for real from a folder of stand-ins: one that fails at once (no
// program for the target), one that succeeds, one that keeps running (a viewer it waits for),
// and none at all.
TEST(DesktopOpener, AnOpenerThatFailsAtOnceCountsAsNotOpened) {
  test::TempDir dir;
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  struct Case {
    const char* script;  // nullptr: no opener in PATH
    bool opened;
  };
  const Case cases[] = {{"#!/bin/sh\nexit 3\n", false},
                        {"#!/bin/sh\nexit 0\n", true},
                        {"#!/bin/sh\nsleep 2\n", true},
                        {nullptr, false}};
  int i = 0;
  for (const Case& c : cases) {
    const std::string folder = dir / ("bin" + std::to_string(i++));
    std::filesystem::create_directories(folder);
    if (c.script) {
      test::WriteText(folder + "/xdg-open", c.script);
      ::chmod((folder + "/xdg-open").c_str(), 0755);
    }
    ::setenv("PATH", (folder + ":/usr/bin:/bin").c_str(), 1);
    if (!c.script) ::setenv("PATH", folder.c_str(), 1);
    EXPECT_EQ(ShellOpen("/tmp/report.pdf"), c.opened) << (c.script ? c.script : "no opener");
  }
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace app
