/*
 * Tests that build the whole program, with its twelve windows, in a copied home folder behind a
 * scripted UI. Most tests use a fixture that resets the shared analysis and main-window state
 * before each program is built. The tests cover the object names and links of the windows, a start
 * and close with the shipped folder, and the start-up report written to an inherited pipe. They
 * also cover the exit code when the English language file is missing, both scripted and under a
 * real event loop, and the archive's compact command.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTabWidget>
#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QMenu>
#include <QToolButton>
#include <fcntl.h>
#include <unistd.h>

#include <QThread>
#include <cstdio>
#include <filesystem>

#include "analysis/my_fft.h"

#include "app/about.h"
#include "app/fft_from.h"
#include "app/frm_connect.h"
#include "app/frm_help.h"
#include "app/home_path.h"
#include "app/hr_main.h"
#include "app/language.h"
#include "app/my_message.h"
#include "app/program.h"
#include "app/qt_ui.h"
#include "app/settings.h"
#include "app/tests/app_test_support.h"
#include "archive/cal_rep.h"
#include "archive/create_pdf_parameter.h"
#include "archive/hr_db.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/access/orv_main_database.h"
#include "archive/db_grid.h"
#include "capture/preview.h"
#include "capture/sv_driver.h"
#include "cmake/test_tools.h"
#include "platform/image/bmp_codec.h"
#include "platform/ui/scripted_ui.h"

namespace app {
namespace {

// Members are built before the constructor body runs, so the scripted UI, its services scope, the
// home copy and the launcher already exist when the resets and CreateLanguage run.
class ProgramTest : public ::testing::Test {
 protected:
  ProgramTest() {
    test::App();
    analysis::Analysis().Reset();
    HRMain().Reset();
    CreateLanguage();
  }
  platform::ui::ScriptedUi ui;
  platform::ui::ScopedServices scoped{ui};
  test::BuiltHome home;
  ScopedProgramFolder folder{home.Path()};
  // The lambda accepts any argument list and returns true without starting anything itself.
  ScopedLauncher no_programs{[](const std::vector<std::string>&) { return true; }};
};

TEST_F(ProgramTest, TwelveWindowsInTheirOrderAndTheMainWindowLinked) {
  Program program;
  const QObject* windows[] = {program.HRMainFrm.get(), program.FrmConnect.get(),  program.FrmSettings.get(),
                              program.AboutFrm.get(),  program.HRDBFrm.get(),     program.CalRepFrm.get(),
                              program.MyMessageFrm.get(), program.PDFParam.get(), program.FrmPreview.get(),
                              program.SVDriverFrm.get(), program.FFTForm.get(),   program.FrmHelp.get()};
  const char* names[] = {"HRMainFrm", "FrmConnect", "FrmSettings", "AboutFrm", "HRDBFrm", "CalRepFrm",
                         "MyMessageFrm", "PDFParam", "FrmPreview", "SVDriverFrm", "FFTForm", "FrmHelp"};
  // Both arrays have twelve entries in the same order, so index i pairs each window with its
  // expected object name.
  for (int i = 0; i < 12; ++i) {
    ASSERT_NE(windows[i], nullptr) << i;
    EXPECT_EQ(windows[i]->objectName().toStdString(), names[i]);
  }
  // The global HRMainFrm pointer must be the program's own main window, not a second instance.
  EXPECT_EQ(HRMainFrm, program.HRMainFrm.get());
  const MainWindowLinks& links = program.HRMainFrm->Links();
  EXPECT_EQ(links.FrmConnect, program.FrmConnect.get());
  EXPECT_EQ(links.FrmSettings, program.FrmSettings.get());
  EXPECT_EQ(links.AboutFrm, program.AboutFrm.get());
  EXPECT_EQ(links.FrmPreview, program.FrmPreview.get());
  EXPECT_NE(links.Archive, nullptr);
  EXPECT_EQ(program.MyMessageFrm->size(), QSize(452, 171));
  EXPECT_EQ(program.SVDriverFrm->windowTitle().toStdString(), "Select QUIRVEL Video Driver");
}

TEST_F(ProgramTest, StartsWithTheShippedHomeFolderAndClosesCleanly) {
  {
    Program program;
    THRMainFrm& frm = *program.HRMainFrm;
    frm.show();
    test::Pump();
    ui.ProcessPending();
    // Pumping Qt events and then the scripted UI's pending work lets the first activation finish;
    // FirstActivate false proves that it ran.
    ASSERT_FALSE(frm.st.FirstActivate);
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_FALSE(ui.TerminatedWith().has_value());
    EXPECT_EQ(frm.windowTitle().toStdString(), "QUIRVEL Dudiv Adavuzed sn0000 v" + BuildVersion());
    EXPECT_EQ(Caption(frm.File1).toStdString(), "&File");
    // The start picture and the zero reference of the home folder.
    const QImage shown = frm.AnalyseImage->Image();
    EXPECT_EQ(shown, BitmapToImage(platform::LoadBmp(home / "defaultimage.bmp")));
    EXPECT_EQ(frm.ZeroTRBtn->text().toStdString(), FileDateText(home / "background.zph"));
    // The brand logo is drawn (not the white of a missing file).
    const QImage logo = frm.VOSKALogo->Picture();
    // The scan stops at the first pixel that is not white, so a drawn logo ends it early and a
    // blank one visits every pixel.
    bool drawn = false;
    for (int y = 0; y < logo.height() && !drawn; ++y) {
      for (int x = 0; x < logo.width() && !drawn; ++x) drawn = logo.pixelColor(x, y) != QColor(Qt::white);
    }
    EXPECT_TRUE(drawn);
    // The archive window was given the database file.
    EXPECT_EQ(program.HRDBFrm->DatabaseFileName(), home / "DATABASE/QUIRVEL.orv");
    // Close1Click must end the run through the UI services with exit code 0, not destroy the
    // window directly.
    frm.Close1Click();
    EXPECT_EQ(ui.TerminatedWith(), 0);
  }
  // The inner block has destroyed the Program, and with it the global main-window pointer has to
  // be cleared.
  EXPECT_EQ(HRMainFrm, nullptr);
}

// Once the window shows with its first activation done, the start-up report goes to the
// descriptor the environment names ("shown" and the resident memory in kB) and the descriptor
// is closed; the work images' preparation has started (a later use of them waits for it).
TEST_F(ProgramTest, StartUpReportWhenTheWindowShows) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The write end's descriptor number goes into the environment so that the program knows where to
  // send its report.
  setenv("QUIRVEL_START_REPORT_FD", std::to_string(fds[1]).c_str(), 1);
  {
    Program program;
    bool ready = false;
    program.HRMainFrm->show();
    // The callback runs only once the window is shown; AfterStart is called from there, and ready
    // ends the polling loop below.
    WhenShown(*program.HRMainFrm, [&] {
      EXPECT_FALSE(program.HRMainFrm->st.FirstActivate);
      AfterStart();
      ready = true;
    });
    // The loop keeps pumping both event queues every 5 ms until the callback sets ready or the
    // hang limit passes.
    const quirvel::testing::Deadline deadline(quirvel::testing::kHangLimit);
    while (!ready && !deadline.Passed()) {
      test::Pump();
      ui.ProcessPending();
      QThread::msleep(5);
    }
    EXPECT_TRUE(ready);
  }
  unsetenv("QUIRVEL_START_REPORT_FD");
  // Reading at most 63 bytes into a zeroed 64-byte buffer leaves the text null-terminated for
  // sscanf.
  char buf[64] = {};
  const ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
  ::close(fds[0]);
  ASSERT_GT(n, 0);
  long kb = 0;
  EXPECT_EQ(std::sscanf(buf, "shown %ld\n", &kb), 1) << buf;
  EXPECT_GT(kb, 1000);
  // F_GETFD on a closed descriptor fails with -1, which shows the report closed the write end.
  EXPECT_EQ(::fcntl(fds[1], F_GETFD), -1);  // closed by the report
  // Waits for the FFT preparation that the start began, so that no background work outlives this
  // test.
  analysis::WaitForFFTPreparation();
}

TEST_F(ProgramTest, WithoutTheEnglishLanguageFileTheProgramEndsWithCodeOne) {
  std::filesystem::remove(home / "LANGUAGE/English.txt");
  Program program;
  program.HRMainFrm->show();
  test::Pump();
  ui.ProcessPending();
  EXPECT_EQ(ui.TerminatedWith(), 1);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Language file " + home.Path() + "/LANGUAGE/English.txt not found!");
}

// No fixture: a real QtUiServices and QApplication::exec are used, so the message box is modal and
// must be answered by a timer.
TEST(ProgramRun, MissingLanguageFileEndsTheEventLoopWithCodeOne) {
  test::App();
  analysis::Analysis().Reset();
  CreateLanguage();
  QtUiServices ui;
  platform::ui::ScopedServices scoped(ui);
  test::BuiltHome home;
  std::filesystem::remove(home / "LANGUAGE/English.txt");
  ScopedProgramFolder folder(home.Path());
  std::vector<std::string> shown;
  // Plays the operator: reads and closes whatever message box comes up.
  QTimer operator_;
  // Every 20 ms the timer looks for a modal message box, records its text and accepts it, which
  // lets exec go on.
  QObject::connect(&operator_, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown.push_back(box->text().toStdString());
      box->accept();
    }
  });
  operator_.start(20);
  // If the program never ends the loop, exec returns 99, the exit-code check fails and the suite
  // continues.
  QTimer::singleShot(30000, [] { QCoreApplication::exit(99); });  // never hang the suite
  Program program;
  program.HRMainFrm->show();
  EXPECT_EQ(QApplication::exec(), 1);
  EXPECT_EQ(ui.ExitCode(), 1);
  EXPECT_EQ(shown, std::vector<std::string>{"Language file " + home.Path() + "/LANGUAGE/English.txt not found!"});
  // The failing language check ends the start before the first activation completes, so the flag
  // is still set.
  EXPECT_TRUE(program.HRMainFrm->st.FirstActivate);
}

// The archive window's compact command: the administrator's code and the number of
// connections asked for, the archive file rewritten and open again afterwards.
TEST_F(ProgramTest, TheCompactCommandAsksCodeAndNumberAndTheArchiveStaysOpen) {
  Program program;
  program.HRMainFrm->show();
  test::Pump();
  ui.ProcessPending();
  archive::THRDBFrm& db = *program.HRDBFrm;
  db.show();
  db.DBPages->setCurrentWidget(db.PLATE);
  test::Pump();
  ASSERT_TRUE(db.Connected());
  // Three plate records with numbers 46000 to 46002 give the rewritten archive content that must
  // survive the compaction.
  for (int i = 0; i < 3; ++i) db.Data.AddPLATEMessung(46000 + i, platform::Bitmap(32, 24), {}, "");
  const int32_t connections = db.Data.HRDatabase().MaxConnections();
  // One connection is the result expected later, so a start value of 1 would hide the change.
  ASSERT_NE(connections, 1);

  // Refused silently: a code in capitals, a cancelled code, a cancelled or empty number.
  for (const std::vector<std::optional<std::string>>& answers :
       std::vector<std::vector<std::optional<std::string>>>{
           {"MOPU7KZAW"}, {std::nullopt}, {"mopu7kzaw", std::nullopt}, {"mopu7kzaw", ""}}) {
    // Each answer feeds one prompt; the cases take 1, 1, 2 and 2 prompts, and refused cases show
    // no message and leave the archive open and unchanged.
    for (const auto& a : answers) ui.QueueInput(a);
    db.CompressDB->click();
    EXPECT_TRUE(ui.Messages().empty());
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.Data.HRDatabase().MaxConnections(), connections);
  }

  ui.QueueInput("mopu7kzaw");
  ui.QueueInput("501");  // out of range: one connection
  db.CompressDB->click();
  // Six prompts from the refused cases plus the code and the number here make eight.
  ASSERT_EQ(ui.Inputs().size(), 8u);
  EXPECT_EQ(ui.Inputs().back().caption, "Number of Connections: ");
  EXPECT_EQ(ui.Inputs().back().proposed, "10");
  EXPECT_TRUE(ui.Messages().empty()) << ui.Messages().at(0).text;
  // The busy cursor set during the compaction must be removed again.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  ASSERT_TRUE(db.Connected());
  EXPECT_EQ(db.Data.HRDatabase().MaxConnections(), 1);
  EXPECT_EQ(db.Data.HRDatabase().PageSize(), 8192);
  test::Pump();
  // After the rewrite the plate grid has to list the three records again once events are pumped.
  EXPECT_EQ(db.DBPlateGrid->Model().Grid().RowCount(), 3);
  // Stores go on into the rewritten file.
  db.Data.AddPLATEMessung(46003, platform::Bitmap(32, 24), {}, "");
  EXPECT_EQ(db.Data.PLATETAB().RecordCount(), 4);
}

}  // namespace
}  // namespace app
