// An operator's day in the running program on a fresh copy of the built home folder: the
// display settings each analysis page keeps for itself, and the language switch of the
// settings window with the result shown and answered by the result server.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <cmath>
#include <filesystem>

#include "app/home_path.h"
#include "app/hr_main.h"
#include "app/language.h"
#include "app/program.h"
#include "app/settings.h"
#include "app/tests/app_test_support.h"
#include "app/tests/running_program.h"
#include "archive/cal_rep.h"
#include "archive/create_pdf_parameter.h"
#include "archive/db_grid.h"
#include "archive/hr_db.h"
#include "cmake/test_tools.h"
#include "dbengine/access/orv_main_table.h"
#include "dbengine/sql/orv_expressions.h"
#include "platform/base/clock.h"
#include "platform/data/field.h"
#include "platform/ini/profile.h"
#include "platform/ui/scripted_ui.h"

namespace app {
namespace {

class OperatorDayTest : public ::testing::Test, public test::RunningProgram {
 protected:
  OperatorDayTest() { Start(); }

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
  EXPECT_TRUE(test::SaveShot(W(), "plate_then_mask_bars.png"));
  ASSERT_EQ(W().Analyzepages->currentWidget(), W().LAMS);
  EXPECT_EQ(Bars(), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(W().BRRulerLabel->text().toStdString(), "0");
  EXPECT_EQ(Ini("BRDLAMS"), "0");
  EXPECT_EQ(Ini("GAMMALAMS"), "0");
  EXPECT_EQ(Ini("BRDPLATE"), "3");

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

  // The next command after a tab change draws the image with the new page's settings.
  W().UpdateImage();
  const QImage plate_drawn = W().AnalyseImage->Image();
  W().Analyzepages->setCurrentWidget(W().FILM);
  W().SetDisplayBarPosition();
  EXPECT_FALSE(W().AnalyseImage->Image() == plate_drawn) << "still drawn with the plate's settings";
  W().Analyzepages->setCurrentWidget(W().Plate);
  W().SetDisplayBarPosition();
  EXPECT_TRUE(W().AnalyseImage->Image() == plate_drawn) << "not drawn again with the plate's own settings";
}

// Settings, Language, German with a measured plate shown: the window's captions come from the
// German file, and the result stays shown, now in German, with the result server's line the
// same as before.
TEST_F(OperatorDayTest, GermanCaptionsAndTheResultShownAndAnsweredAlike) {
  Load("sample_plate.qvr");
  W().AnalyzePlateBtn->click();
  ASSERT_EQ(W().st.MESSTYPE, analysis::MT_PLATEDOT);
  ASSERT_TRUE(W().PDotAreaPanel->isVisibleTo(&W()));
  const std::string line = W().GetMessString();
  const std::string area = W().PlateDotAreaRes->text().toStdString();

  SwitchLanguage("German");
  EXPECT_TRUE(test::SaveShot(W(), "german_main_window.png"));
  EXPECT_EQ(W().st.Sprache, "German");
  EXPECT_EQ(W().st.MESSTYPE, analysis::MT_PLATEDOT);
  EXPECT_TRUE(W().PDotAreaPanel->isVisibleTo(&W()));
  EXPECT_EQ(W().PlateDotAreaRes->text().toStdString(), area);
  EXPECT_EQ(W().GetMessString(), line);
  // Captions from the file: the display bars, the page's commands, a result caption.
  const std::pair<QObject*, std::string> captions[] = {
      {W().findChild<QLabel*>("BRBarTitle"), "Helligkeit der Anzeige"},
      {W().findChild<QLabel*>("GammaBarTitle"), "Gamma der Anzeige"},
      {W().AnalyzePlateBtn, "Flächendeckung"},
      {W().DotNXPixel, "Pixelpunkte"},
      {W().BurlDotbtn, "Platten-Noppen"},
      {W().ManPlatebtn, "Manuelle Messung"},
      {W().FixScreenbtn, "Rasterweite festlegen"},
      {W().LocalDensbtn, "Struktur"},
      {W().AnalyseKFilmbtn, "Minipunkte"},
      {W().AnalyzeMaskStruct, "Pixelmuster"},
      {W().PlateParameter, "Parameter"},
      {W().DotAreaCapPlate, "Flächendeckung"},
  };
  for (const auto& [control, text] : captions) {
    if (!control) {
      ADD_FAILURE() << "no control for " << text;
      continue;
    }
    EXPECT_EQ(Caption(control).toStdString(), text) << control->objectName().toStdString();
  }

  // A new image replaces the measured one: no result is shown, and a switch back to English
  // brings back no result of the image before.
  Load("sample_mask.qvr");
  ASSERT_EQ(W().st.MESSTYPE, analysis::MT_NONE);
  const std::string none = W().GetMessString();
  const QImage shown = W().AnalyseImage->Image();
  SwitchLanguage("English");
  EXPECT_EQ(W().st.MESSTYPE, analysis::MT_NONE);
  EXPECT_TRUE(W().AnalyseImage->Image() == shown) << "the image before's result is drawn on the new one";
  EXPECT_EQ(W().MaskDotAreaRes->text().toStdString(), "---%");
  EXPECT_EQ(W().GetMessString(), none);
  EXPECT_EQ(Caption(W().AnalyzePlateBtn).toStdString(), "Dot Area");
  EXPECT_EQ(W().findChild<QLabel*>("BRBarTitle")->text().toStdString(), "Display brightness");
}

// The jobs of every row of the table the archive window's grid shows, in its order; the grid
// counts the same rows.
std::vector<std::string> ShownJobs(archive::TDBGrid& grid) {
  const platform::data::DataGridModel& m = grid.Model().Grid();
  std::vector<std::string> jobs;
  platform::data::TDataSet* rows = m.DataSource() ? m.DataSource()->DataSet() : nullptr;
  if (!rows || !rows->Active()) return jobs;
  for (rows->First(); !rows->Eof(); rows->Next()) jobs.push_back(rows->FieldByName("JOBID")->AsString());
  rows->First();
  EXPECT_EQ(m.RecordCount(), static_cast<int>(jobs.size()));
  return jobs;
}

// After the scheduled export, rows stored later by this program and by another program on the
// same archive file, and a report, the archive window shows every row of the table: the
// export's own filter never reaches the window's tables.
TEST_F(OperatorDayTest, TheArchiveWindowShowsEveryRowAfterAnExportAnotherProgramAndAReport) {
  archive::THRDBFrm& db = *program->HRDBFrm;
  ASSERT_TRUE(db.Connected());
  archive::THRDBData& rows = db.Data;
  const platform::TDateTime now = platform::GetClock().Now();
  platform::Bitmap picture(16, 16);
  analysis::TMessung m;
  m.aType = analysis::MT_PLATEDOT;
  std::vector<std::string> expected;
  auto store = [&](const std::string& job, platform::TDateTime at) {
    program->PDFParam->JobIDEdit->setText(QString::fromStdString(job));
    rows.AddPLATEMessung(at, picture, m, "");
    expected.push_back(job);
  };
  for (int i = 1; i <= 10; ++i) store("early-" + std::to_string(i), now - 1 + i / 1440.0);

  // Two exports: the second takes only the rows newer than the first's.
  test::TempDir exports;
  TFrmSettings& settings = *program->FrmSettings;
  settings.DestPathEdit->setText(QString::fromStdString(exports.Path()));
  settings.ApplybtnClick();
  settings.ImmediateBackupbtnClick();
  for (int i = 1; i <= 3; ++i) store("mid-" + std::to_string(i), now - 0.5 + i / 1440.0);
  settings.ImmediateBackupbtnClick();
  ASSERT_TRUE(ui.Messages().empty()) << ui.Messages()[0].text;
  ASSERT_EQ(std::distance(std::filesystem::directory_iterator(exports.Path()), {}), 2);

  // Rows after the export: two of this program, three of another program on the same file.
  for (int i = 1; i <= 2; ++i) store("late-" + std::to_string(i), now + i / 1440.0);
  const auto other = quirvel::testing::RunTool(std::string(QUIRVEL_ARCHIVE_ROW_WRITER) + " '" +
                                               rows.DatabaseFileName() + "' PLATE 3 other " +
                                               std::to_string(now + 0.01));
  ASSERT_EQ(other.exit_code, 0) << other.output;
  for (int i = 1; i <= 3; ++i) expected.push_back("other-" + std::to_string(i));

  W().Analyzepages->setCurrentWidget(W().Plate);
  W().OpenDBbtn->click();
  test::Pump();
  ASSERT_TRUE(db.isVisible());
  ASSERT_EQ(db.DBPages->currentWidget(), db.PLATE);
  EXPECT_EQ(ShownJobs(*db.DBPlateGrid), expected);
  EXPECT_FALSE(db.Data.PLATETAB().Filtered());
  EXPECT_EQ(expected.size(), 18u);

  // A report stores its row, and the window still shows all of them.
  program->PDFParam->JobIDEdit->setText("report");
  program->CalRepFrm->CreatePDF(archive::rkPlate, false);
  test::Pump();
  // Tall enough for the grid to show every row.
  db.resize(1300, 1450);
  test::Pump();
  EXPECT_TRUE(test::SaveShot(db, "archive_after_export.png"));
  std::vector<std::string> shown = ShownJobs(*db.DBPlateGrid);
  ASSERT_EQ(shown.size(), expected.size() + 1);
  // Stored now: between the rows of the exports and the later ones.
  EXPECT_EQ(shown[13], "report");
  shown.erase(shown.begin() + 13);
  EXPECT_EQ(shown, expected);
  // The window's own filter panel still decides: a plot filters, Clear shows all again.
  db.DataPlotbtnClick();
  EXPECT_TRUE(db.Data.PLATETAB().Filtered());
  db.ClearFiltersClick();
  EXPECT_EQ(ShownJobs(*db.DBPlateGrid).size(), expected.size() + 1);
}

// The jobs of the rows the archive window's grid shows, as its view shows them: the model's
// rows, read without moving the table.
std::vector<std::string> GridJobs(archive::TDBGrid& grid) {
  archive::TDBGridModel& m = grid.Model();
  int job = -1;
  for (int c = 0; c < m.columnCount(); ++c)
    if (m.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == "JOBID") job = c;
  std::vector<std::string> jobs;
  if (job < 0) {
    ADD_FAILURE() << "the grid shows no column JOBID";
    return jobs;
  }
  for (int r = 0; r < m.rowCount(); ++r) jobs.push_back(m.data(m.index(r, job), Qt::DisplayRole).toString().toStdString());
  return jobs;
}

// Another program stores rows into the archive file while the archive window is open. The
// window keeps what it read: the rows show neither at once nor after the window was closed and
// opened again, but after the navigation bar's reload button (its last), after Plot (through
// the filter, which they pass), and after a row this program stores into the same table.
TEST_F(OperatorDayTest, RowsAnotherProgramStoresShowAfterReloadPlotOrAStoreOfItsOwn) {
  archive::THRDBFrm& db = *program->HRDBFrm;
  ASSERT_TRUE(db.Connected());
  W().Analyzepages->setCurrentWidget(W().Plate);
  W().OpenDBbtn->click();
  test::Pump();
  ASSERT_TRUE(db.isVisible());
  ASSERT_EQ(db.DBPages->currentWidget(), db.PLATE);
  // Tall enough for the grid to show every row of the test.
  db.resize(1300, 1450);
  test::Pump();
  std::vector<std::string> shown = GridJobs(*db.DBPlateGrid);

  // The other program's rows: yesterday noon and a little later, before the row this program
  // stores at the end and in the plot's date range, of the type the plot's first choice plots
  // (PLATE DOT AREA).
  const platform::TDateTime now = platform::GetClock().Now();
  const platform::TDateTime early = std::floor(now) - 0.5;
  auto other = [&](const std::string& job, int count, platform::TDateTime first) {
    const auto r = quirvel::testing::RunTool(std::string(QUIRVEL_ARCHIVE_ROW_WRITER) + " '" + db.DatabaseFileName() +
                                             "' PLATE " + std::to_string(count) + " " + job + " " +
                                             std::to_string(first));
    EXPECT_EQ(r.exit_code, 0) << r.output;
    test::Pump();
  };

  other("reload", 2, early);
  EXPECT_EQ(GridJobs(*db.DBPlateGrid), shown) << "shown before the table was read again";
  db.Cancelbtn->click();
  test::Pump();
  ASSERT_FALSE(db.isVisible());
  W().OpenDBbtn->click();
  test::Pump();
  ASSERT_TRUE(db.isVisible());
  EXPECT_EQ(GridJobs(*db.DBPlateGrid), shown) << "closing and opening the window read the table again";
  QToolButton* reload = nullptr;
  for (QToolButton* b : db.PLATE->findChildren<QToolButton*>())
    if (b->text() == QString::fromUtf8("\u21BB")) reload = b;
  ASSERT_NE(reload, nullptr);
  reload->click();
  shown.insert(shown.end(), {"reload-1", "reload-2"});
  EXPECT_EQ(GridJobs(*db.DBPlateGrid), shown);

  other("plot", 1, early + 0.01);
  EXPECT_EQ(GridJobs(*db.DBPlateGrid), shown);
  db.DataPlotbtn->click();
  ASSERT_TRUE(db.Data.PLATETAB().Filtered());
  shown.push_back("plot-1");
  EXPECT_EQ(GridJobs(*db.DBPlateGrid), shown);
  db.ClearFilters->click();
  EXPECT_EQ(GridJobs(*db.DBPlateGrid), shown);

  other("before-own", 1, early + 0.02);
  EXPECT_EQ(GridJobs(*db.DBPlateGrid), shown);
  program->PDFParam->JobIDEdit->setText("own");
  analysis::TMessung m;
  m.aType = analysis::MT_PLATEDOT;
  db.Data.AddPLATEMessung(now, platform::Bitmap(16, 16), m, "");
  shown.insert(shown.end(), {"before-own-1", "own"});
  EXPECT_EQ(GridJobs(*db.DBPlateGrid), shown);
  EXPECT_TRUE(test::SaveShot(db, "archive_rows_of_another_program.png"));
}

}  // namespace
}  // namespace app
