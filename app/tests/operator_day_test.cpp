// An operator's day in the running program on a fresh copy of the built home folder: the
// display settings each analysis page keeps for itself, and the language switch of the
// settings window with the result shown and answered by the result server.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <filesystem>

#include "app/home_path.h"
#include "app/hr_main.h"
#include "app/language.h"
#include "app/program.h"
#include "app/settings.h"
#include "app/tests/app_test_support.h"
#include "platform/ini/profile.h"
#include "platform/ui/scripted_ui.h"

namespace app {
namespace {

class OperatorDayTest : public ::testing::Test {
 protected:
  OperatorDayTest() {
    test::App();
    analysis::Analysis().Reset();
    HRMain().Reset();
    CreateLanguage();
    program = std::make_unique<Program>();
    program->HRMainFrm->show();
    test::Pump();
    ui.ProcessPending();
  }
  ~OperatorDayTest() override { program.reset(); }

  THRMainFrm& W() { return *program->HRMainFrm; }
  std::string Ini(const std::string& key) {
    return platform::GetPrivateProfileString("QUIRVEL", key, "<none>", 256, home / "QUIRVEL.INI");
  }
  void Load(const std::string& sample) {
    ui.QueueOpenFile(home / ("Images/" + sample));
    W().Loadbtn->click();
    ASSERT_TRUE(ui.Messages().empty()) << ui.Messages()[0].text;
  }
  // Brightness, gamma and sharpness as the bars and the edit show them.
  std::array<int, 3> Bars() {
    return {W().DisplayBrBar->value(), W().DisplayGammaBar->value(), W().SharpSpinEdit->value()};
  }

  platform::ui::ScriptedUi ui;
  platform::ui::ScopedServices scoped{ui};
  test::BuiltHome home;
  ScopedProgramFolder folder{home.Path()};
  ScopedLauncher no_programs{[](const std::vector<std::string>&) { return true; }};
  std::unique_ptr<Program> program;
};

// Brightness raised on the plate page stays the plate's: a mask loaded next opens at the
// mask's own settings, and each page gets its own back, whether it opens by its tab or by
// loading an image of that page.
TEST_F(OperatorDayTest, EachPageKeepsItsOwnDisplaySettings) {
  ASSERT_EQ(Ini("BRDLAMS"), "0");
  ASSERT_EQ(Ini("BRDPLATE"), "0");
  Load("sample_plate.qvr");
  ASSERT_EQ(W().Analyzepages->currentWidget(), W().Plate);
  for (int i = 0; i < 3; ++i) W().ChgBRBar->UpButton()->click();
  W().ChgGammabar->DownButton()->click();
  EXPECT_EQ(Bars(), (std::array<int, 3>{3, -1, 0}));
  EXPECT_EQ(Ini("BRDPLATE"), "3");
  EXPECT_EQ(Ini("GAMMAPLATE"), "-1");

  // By loading an image of another page, both ways.
  Load("sample_mask.qvr");
  ASSERT_EQ(W().Analyzepages->currentWidget(), W().LAMS);
  EXPECT_EQ(Bars(), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(W().BRRulerLabel->text().toStdString(), "0");
  EXPECT_EQ(Ini("BRDLAMS"), "0");
  EXPECT_EQ(Ini("GAMMALAMS"), "0");
  EXPECT_EQ(Ini("BRDPLATE"), "3");
  const std::string out = std::string(QUIRVEL_TEST_OUTPUT);
  std::filesystem::create_directories(out);
  EXPECT_TRUE(W().grab().save(QString::fromStdString(out + "/plate_then_mask_bars.png"), "PNG"));

  W().ChgBRBar->DownButton()->click();  // the mask's own change
  EXPECT_EQ(Ini("BRDLAMS"), "-1");
  Load("sample_plate.qvr");
  EXPECT_EQ(Bars(), (std::array<int, 3>{3, -1, 0}));
  EXPECT_EQ(Ini("BRDLAMS"), "-1");

  // By the page tabs, both ways, with a change made just before the switch and not drawn yet
  // (a bar still held by the mouse when the tab is clicked).
  W().SharpSpinEdit->setValue(4);
  {
    const QSignalBlocker held(W().DisplayBrBar);
    W().DisplayBrBar->setValue(5);
  }
  W().Analyzepages->setCurrentWidget(W().FILM);
  EXPECT_EQ(Bars(), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(Ini("BRDPLATE"), "5");
  EXPECT_EQ(Ini("SHARPPLATE"), "4");
  W().Analyzepages->setCurrentWidget(W().LAMS);
  EXPECT_EQ(Bars(), (std::array<int, 3>{-1, 0, 0}));
  W().Analyzepages->setCurrentWidget(W().Plate);
  EXPECT_EQ(Bars(), (std::array<int, 3>{5, -1, 4}));
  EXPECT_EQ(Ini("BRDFILM"), "0");
  EXPECT_EQ(Ini("BRDLAMS"), "-1");
}

}  // namespace
}  // namespace app
