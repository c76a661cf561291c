// The report command with the report builder and the archive rows recorded by doubles, the
// calibration page, and the menu commands that reach the archive, the manual and the camera
// window.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "analysis/analyze_grid.h"
#include "analysis/mymath.h"
#include "app/report_access.h"
#include "app/tests/main_window_fixture.h"
#include "archive/create_pdf_parameter.h"
#include "archive/report_context.h"
#include "cmake/test_tools.h"
#include "platform/base/clock.h"

namespace app {
namespace {

using analysis::TMessung;
using platform::ui::ModalResult;

// A report builder double: each CreatePDF call appends the kind index, the show flag and a copy of
// HRMain().MyMess taken at that moment, then returns a fixed file name. Tests use the copy to see
// which measurement the command had put in place before it asked for the report, such as the
// statistic's mean.
class RecordingReports : public ReportAccess {
 public:
  std::string CreatePDF(int Index, bool Show) override {
    calls.push_back({Index, Show, HRMain().MyMess});
    return "report.pdf";
  }
  struct Call {
    int kind;
    bool show;
    TMessung mess;
  };
  std::vector<Call> calls;
};

// An archive double: each of the four Add calls appends one row naming its table (the LAMS call
// writes "MASK"), with the date, the file name and a copy of the measurement it was given. Only
// the bitmap's width is kept, which is enough to tell which picture was passed.
class RecordingRows : public archive::ReportArchive {
 public:
  struct Row {
    std::string table;
    platform::TDateTime dt;
    int width;
    TMessung mess;
    std::string fn;
  };
  void AddLAMSMessung(platform::TDateTime DT, const platform::Bitmap& b, const TMessung& m,
                      const std::string& fn) override {
    rows.push_back({"MASK", DT, b.Width(), m, fn});
  }
  void AddPLATEMessung(platform::TDateTime DT, const platform::Bitmap& b, const TMessung& m,
                       const std::string& fn) override {
    rows.push_back({"PLATE", DT, b.Width(), m, fn});
  }
  void AddSPLATEMessung(platform::TDateTime DT, const platform::Bitmap& b, const TMessung& m,
                        const std::string& fn) override {
    rows.push_back({"SPLATE", DT, b.Width(), m, fn});
  }
  void AddFILMMessung(platform::TDateTime DT, const platform::Bitmap& b, const TMessung& m,
                      const std::string& fn) override {
    rows.push_back({"FILM", DT, b.Width(), m, fn});
  }
  std::vector<Row> rows;
};

// Each test gets a main window that has already run its first activation, with the report dialog
// and both doubles linked in. Tests that need the real links missing call Link again.
class CommandTest : public test::MainWindowTest {
 protected:
  CommandTest() {
    Create();
    Activate();
    Link(&reports, &rows);
    archive.log.clear();  // the first activation opened the archive
  }
  // Starts from the window's current links so the others are kept; only the dialog, the report
  // builder and the row archive are replaced. Passing null for r or a leaves the command without
  // that service.
  void Link(ReportAccess* r, archive::ReportArchive* a) {
    MainWindowLinks links = frm->Links();
    links.PDFParam = &dialog;
    links.Reports = r;
    links.Rows = a;
    frm->SetLinks(links);
  }
  // The next report dialog: its box as the operator leaves it, and the button pressed.
  void Answer(ModalResult result, std::optional<bool> show = std::nullopt) {
    // Queues one answer for the next modal window. The box is read before it is changed, so
    // box_on_open shows what the command preset from SHOWPDF; without show the box is left as it
    // opened. The returned result is the button pressed: Ok reports, Yes archives only, Cancel
    // does nothing.
    ui.QueueModal([this, result, show](platform::ui::ModalWindow&) {
      box_on_open.push_back(dialog.ShowPDFbx->isChecked());
      if (show) dialog.ShowPDFbx->setChecked(*show);
      return result;
    });
  }
  // The page is made visible before it is selected, because pages such as the calibration page can
  // be hidden.
  void OnPage(QWidget* page) {
    SetPageVisible(page, true);
    frm->Analyzepages->setCurrentWidget(page);
  }
  std::string Text(const QLabel* l) const { return S(l->text()); }

  archive::TPDFParam dialog;
  RecordingReports reports;
  RecordingRows rows;
  // One entry per answered report dialog, in the order the dialogs opened.
  std::vector<bool> box_on_open;
};

// ---- the report command ----

TEST_F(CommandTest, ReportOfTheActivePage) {
  // A missing SHOWPDF ticks the box; OK on a page without a report writes the box's state and
  // nothing else.
  {
    // Drops every line that starts with SHOWPDF, so the key reads as absent and the dialog must
    // fall back to its default.
    std::istringstream in(test::ReadText(home / "QUIRVEL.INI"));
    std::string kept, line;
    while (std::getline(in, line)) {
      if (line.rfind("SHOWPDF", 0) != 0) kept += line + "\n";
    }
    test::WriteText(home / "QUIRVEL.INI", kept);
  }
  ASSERT_EQ(IniValue("QUIRVEL", "SHOWPDF"), "<none>");
  // On each page the box is cleared and OK pressed, which writes "0". The key is then set back to
  // "1", so the second dialog opens ticked from the ini rather than from the missing key, giving
  // two ticked openings.
  for (QWidget* page : {frm->Camera, frm->CALIBRATION}) {
    OnPage(page);
    Answer(ModalResult::Ok, false);
    frm->Reportbtn->click();
    EXPECT_EQ(IniValue("QUIRVEL", "SHOWPDF"), "0");
    SetIni("QUIRVEL", "SHOWPDF", "1");
  }
  EXPECT_EQ(box_on_open, (std::vector<bool>{true, true}));
  EXPECT_EQ(ui.ModalWindows(), (std::vector<std::string>{"TPDFParam", "TPDFParam"}));
  EXPECT_TRUE(reports.calls.empty());
  EXPECT_TRUE(rows.rows.empty());

  // OK on an analysis page: the page's kind, shown as the box says.
  const std::pair<QWidget*, int> kinds[] = {
      {frm->LAMS, 1}, {frm->Plate, 2}, {frm->STRUCTURE, 3}, {frm->FILM, 4}};
  for (auto [page, kind] : kinds) {
    OnPage(page);
    // The box is cleared only on the structure page, kind 3. That writes SHOWPDF 0 before the film
    // page's dialog opens, and the film report writes it back to 1.
    Answer(ModalResult::Ok, kind != 3);
    frm->Reportbtn->click();
    ASSERT_FALSE(reports.calls.empty());
    EXPECT_EQ(reports.calls.back().kind, kind);
    EXPECT_EQ(reports.calls.back().show, kind != 3);
  }
  EXPECT_EQ(reports.calls.size(), 4u);
  EXPECT_EQ(IniValue("QUIRVEL", "SHOWPDF"), "1");
  EXPECT_EQ(box_on_open.back(), false);  // the film report found SHOWPDF 0 from the structure one

  // Cancel does nothing.
  Answer(ModalResult::Cancel, true);
  frm->Reportbtn->click();
  EXPECT_EQ(reports.calls.size(), 4u);
  EXPECT_EQ(IniValue("QUIRVEL", "SHOWPDF"), "1");
  EXPECT_TRUE(rows.rows.empty());
  EXPECT_TRUE(ui.Messages().empty());
}

// aType is set to a film measurement on purpose: the rows must still go to the table of the
// selected page, so the table follows the page and not the measurement's type.
TEST_F(CommandTest, ArchiveOnlyAppendsTheRowOfThePage) {
  HRMain().MyMess.aType = analysis::MT_FILMDOT;
  HRMain().MyMess.DotArea = 42.5;
  SetIni("QUIRVEL", "SHOWPDF", "1");
  const std::pair<QWidget*, const char*> tables[] = {
      {frm->FILM, "FILM"}, {frm->LAMS, "MASK"}, {frm->Plate, "PLATE"}, {frm->STRUCTURE, "SPLATE"}};
  for (auto [page, table] : tables) {
    OnPage(page);
    Answer(ModalResult::Yes, false);
    // Taken just before the click. The row's date must not be earlier, with a small tolerance for
    // rounding.
    const double before = platform::GetClock().Now();
    frm->Reportbtn->click();
    ASSERT_FALSE(rows.rows.empty());
    const RecordingRows::Row& row = rows.rows.back();
    EXPECT_EQ(row.table, table);
    EXPECT_EQ(row.fn, "");
    EXPECT_EQ(row.mess.DotArea, 42.5);
    EXPECT_EQ(row.width, frm->st.ibmp->Width());
    EXPECT_GE(row.dt, before - 1e-6);
    // The box is not taken back: SHOWPDF stays.
    EXPECT_EQ(IniValue("QUIRVEL", "SHOWPDF"), "1");
  }
  EXPECT_EQ(rows.rows.size(), 4u);
  // Pages without a table append nothing.
  OnPage(frm->Camera);
  // Yes on the camera page appends no row and asks for no report.
  Answer(ModalResult::Yes);
  frm->Reportbtn->click();
  EXPECT_EQ(rows.rows.size(), 4u);
  EXPECT_TRUE(reports.calls.empty());
}

TEST_F(CommandTest, WithoutReportBuilderOrArchiveTheCommandSaysWhatIsMissing) {
  // With both links null, OK must name the missing report builder and Yes the missing archive. The
  // two messages come in the order of the clicks, and only the archive message is checked to be an
  // error.
  Link(nullptr, nullptr);
  OnPage(frm->Plate);
  Answer(ModalResult::Ok);
  frm->Reportbtn->click();
  Answer(ModalResult::Yes);
  frm->Reportbtn->click();
  const auto messages = ui.Messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_NE(messages[0].text.find("report builder"), std::string::npos) << messages[0].text;
  EXPECT_NE(messages[1].text.find("measurement archive"), std::string::npos) << messages[1].text;
  EXPECT_EQ(messages[1].kind, platform::ui::MsgKind::Error);
}

TEST_F(CommandTest, StatisticsReportShowsTheMeanAndEndsCollection) {
  // A plate statistic of two, collecting.
  TMessung a;
  // Two plate measurements of 10 and 20, so the statistic's mean is 15. The plus button starts
  // collecting with the current MyMess as the first entry, and AddStatistic adds the second.
  a.aType = analysis::MT_PLATEDOT;
  a.DotArea = 10;
  TMessung b = a;
  b.DotArea = 20;
  HRMain().MyMess = a;
  frm->StatPPlusbtn->click();
  ASSERT_TRUE(frm->st.StatActive);
  HRMain().MyMess = b;
  frm->AddStatistic();
  ASSERT_EQ(HRMain().StatCount, 2);

  // Restarted with its new button: the report still shows the mean computed before.
  frm->NewPStatbtn->click();
  ASSERT_EQ(HRMain().StatCount, 0);
  // Although the new button reset the count to 0, the report still gets the mean 15. The report
  // command also ends collecting: the active flag clears and the plus button is released.
  Answer(ModalResult::Ok, true);
  frm->StatPPDFbtn->click();
  ASSERT_EQ(reports.calls.size(), 1u);
  EXPECT_EQ(reports.calls[0].kind, 6);
  EXPECT_TRUE(reports.calls[0].show);
  EXPECT_EQ(reports.calls[0].mess.DotArea, 15);
  EXPECT_EQ(reports.calls[0].mess.aType, analysis::MT_PLATEDOT);
  EXPECT_EQ(HRMain().MyMess.DotArea, 15);
  EXPECT_FALSE(frm->st.StatActive);
  EXPECT_FALSE(frm->StatPPlusbtn->isChecked());
  EXPECT_EQ(IniValue("QUIRVEL", "SHOWPDF"), "1");

  // The other two tabs give kinds 5 and 7; "archive only" does nothing for a statistic.
  Answer(ModalResult::Ok, false);
  frm->StatPDFbtn->click();
  Answer(ModalResult::Ok, false);
  frm->StatSPDFbtn->click();
  Answer(ModalResult::Yes);
  frm->StatSPDFbtn->click();
  ASSERT_EQ(reports.calls.size(), 3u);
  EXPECT_EQ(reports.calls[1].kind, 5);
  EXPECT_EQ(reports.calls[2].kind, 7);
  EXPECT_FALSE(reports.calls[2].show);
  EXPECT_TRUE(rows.rows.empty());
}

// ---- the calibration page ----

TEST_F(CommandTest, CalibrationPasswordOpensTheServiceControls) {
  // The service controls open only for the exact typed text. A change of case, a trailing space,
  // all capitals or a cancelled prompt all leave them hidden.
  SetIni("QUIRVELCAL", "REFLCM", "60.00");
  frm->st.SerialNo = "4711";
  analysis::Analysis().PixelperInch = 43000;
  struct Case {
    std::optional<std::string> typed;
    bool service;
  };
  for (const Case& c : {Case{"Korw5TD", true}, Case{"korw5td", false}, Case{"Korw5TD ", false},
                        Case{std::nullopt, false}, Case{"KORW5TD", false}}) {
    // The page is hidden and another page selected before each try, so every case shows that the
    // command itself opens the calibration page.
    SetPageVisible(frm->CALIBRATION, false);
    frm->Analyzepages->setCurrentWidget(frm->LAMS);
    ui.QueueInput(c.typed);
    frm->Calibrate1->trigger();
    const std::string typed = c.typed.value_or("<cancel>");
    EXPECT_EQ(frm->Calibbtn->isVisibleTo(frm->CALIBRATION), c.service) << typed;
    EXPECT_EQ(frm->CreateINI->isVisibleTo(frm->CALIBRATION), c.service) << typed;
    EXPECT_EQ(frm->BrandPanel->isVisibleTo(frm->CALIBRATION), c.service) << typed;
    EXPECT_EQ(frm->SerialEdit->isEnabled(), c.service) << typed;
    // The page opens in every case.
    EXPECT_TRUE(PageVisible(frm->CALIBRATION)) << typed;
    EXPECT_EQ(frm->Analyzepages->currentWidget(), frm->CALIBRATION) << typed;
  }
  const auto inputs = ui.Inputs();
  ASSERT_FALSE(inputs.empty());
  EXPECT_EQ(inputs[0].caption, "Password: ");
  EXPECT_EQ(inputs[0].prompt, "Insert Password: ");
  EXPECT_EQ(inputs[0].proposed, "");
  // The page's fields are filled from the state, not from the prompt: the serial from st.SerialNo,
  // the reference ruling from the ini's REFLCM, and the scale with two decimals.
  EXPECT_EQ(S(frm->SerialEdit->text()), "4711");
  EXPECT_EQ(S(frm->ScreenEdit->text()), "60.00");
  EXPECT_EQ(S(frm->CalDotAreaEdit->text()), "9.5");
  EXPECT_EQ(Text(frm->PPIValLabel), "43000.00");

  // Leaving the page hides it and opens the LAMS page.
  frm->Cancelbtn->click();
  EXPECT_FALSE(PageVisible(frm->CALIBRATION));
  EXPECT_EQ(frm->Analyzepages->currentWidget(), frm->LAMS);
}

TEST_F(CommandTest, PixelScaleCorrection) {
  analysis::AnalyzeState& a = analysis::Analysis();
  a.PixelperInch = 43000;
  analysis::TSortedDotList* l = analysis::NewSortedDotList(true);
  // A period of 338 px at 43000 pixels per inch gives 43000 / (338 · 2.54) = 50.086 L/cm, shown as
  // 50.09.
  l->distance = 338;
  l->area = 338 * 338 * 0.1;
  a.GAlternative = a.ActAlternative = l;
  // The measured ruling as the presentation shows it.
  frm->ShowCalAlternative(l);
  ASSERT_EQ(Text(frm->CalLCMREs), "50.09");
  frm->ScreenEdit->setText("50.00");
  frm->Calibbtn->click();
  // The correction uses the displayed 50.09 rather than the unrounded value: 50.00 · 43000 / 50.09
  // = 42922.74.
  EXPECT_EQ(analysis::SetVal(a.PixelperInch, 2), "42922.74");
  EXPECT_NEAR(a.PixelperInch, 50.0 * 43000 / 50.09, 1e-9);
  EXPECT_EQ(Text(frm->PPIValLabel), "42922.74");
  EXPECT_EQ(Text(frm->CalLCMREs), "50.00");

  // No correction: a measured ruling of 30 or below, a period of 100 px or less, no population,
  // and a reference that is no ruling above 0 (which would make the scale 0 or negative).
  struct Case {
    std::string measured, reference;
    double distance;
    bool population;
    bool message;
  };
  // None of these cases changes the scale or either label. A measured ruling of 30 or below, a 100
  // px period or no population pass silently. A reference of 0, a negative number, text or an
  // empty field each give exactly one message.
  for (const Case& c : {Case{"30.00", "50.00", 338, true, false}, Case{"29.99", "50.00", 338, true, false},
                        Case{"50.09", "50.00", 100, true, false}, Case{"50.09", "50.00", 338, false, false},
                        Case{"50.09", "0", 338, true, true}, Case{"50.09", "-50.00", 338, true, true},
                        Case{"50.09", "fifty", 338, true, true}, Case{"50.09", "", 338, true, true}}) {
    // Records are cleared for each case so the message count belongs to that case alone.
    ui.ClearRecords();
    a.PixelperInch = 43000;
    l->distance = c.distance;
    a.ActAlternative = c.population ? l : nullptr;
    frm->CalLCMREs->setText(Q(c.measured));
    frm->ScreenEdit->setText(Q(c.reference));
    frm->PPIValLabel->setText("43000.00");
    frm->Calibbtn->click();
    const std::string what = c.measured + " / " + c.reference + " / " + std::to_string(c.distance);
    EXPECT_EQ(a.PixelperInch, 43000) << what;
    EXPECT_EQ(Text(frm->CalLCMREs), c.measured) << what;
    EXPECT_EQ(Text(frm->PPIValLabel), "43000.00") << what;
    EXPECT_EQ(ui.Messages().size(), c.message ? 1u : 0u) << what;
  }
}

TEST_F(CommandTest, CertificateAsksTheReportBuilderForKindZeroShown) {
  // The certificate button asks for kind 0, shown, without any report dialog answer being queued.
  frm->CALPDFbtn->click();
  ASSERT_EQ(reports.calls.size(), 1u);
  EXPECT_EQ(reports.calls[0].kind, 0);
  EXPECT_TRUE(reports.calls[0].show);
}

// A rendered calibration target of 120 L/cm measured through the page's button.
TEST_F(CommandTest, CalibrationTargetOfKnownRuling) {
  const double ppi = 43000;
  // 43000 · 10 / (25.4 · 120) = 141.08 pixels per line, written with ten significant digits so the
  // rendered target keeps the ruling exactly.
  const double period = ppi * 10 / (25.4 * 120);  // pixels per line at 120 L/cm
  std::ostringstream args;
  args.precision(10);
  args << "python3 '" << QUIRVEL_TEST_DATA << "/measure_images.py' halftone '" << (home / "target.qvr") << "' 3 "
       << period << " 0 0.1 dark";
  const quirvel::testing::ToolResult r = quirvel::testing::RunTool(args.str());
  // The rendering tool's output is printed if it fails, so a broken tool is not mistaken for a
  // measuring fault.
  ASSERT_EQ(r.exit_code, 0) << r.output;
  ui.QueueOpenFile(home / "target.qvr");
  frm->Loadbtn->click();
  ASSERT_TRUE(frm->st.ImgCaptured);
  ASSERT_DOUBLE_EQ(analysis::Analysis().PixelperInch, ppi);
  // The password prompt is cancelled: the calibration page opens without service controls, and its
  // target button still measures.
  ui.QueueInput(std::nullopt);
  frm->Calibrate1->trigger();
  frm->CalTargetbtn->click();
  EXPECT_TRUE(ui.Messages().empty());
  EXPECT_EQ(frm->st.MESSTYPE, analysis::MT_CALDOT);
  EXPECT_EQ(HRMain().MyMess.aType, analysis::MT_CALDOT);
  EXPECT_EQ(frm->MainProgress->value(), 100);
  const double ruling = analysis::GetVal(Text(frm->CalLCMREs));
  EXPECT_NEAR(ruling, 120.0, 0.6) << Text(frm->CalLCMREs);
  EXPECT_NEAR(analysis::GetVal(Text(frm->CalDotArea)), 10, 1.5) << Text(frm->CalDotArea);
  EXPECT_NEAR(HRMain().MyMess.LCM, 120.0, 0.6);
}

// ---- the menu ----

TEST_F(CommandTest, CreateDatabaseCopiesTheTemplateAndNeverOverwrites) {
  // A template QUIRVEL.GEN and an existing archive in the home folder's DATABASE folder, with the
  // ini and the archive double both pointing at the old archive.
  std::filesystem::create_directories(home / "DATABASE");
  test::WriteText(home / "DATABASE/QUIRVEL.GEN", "template bytes");
  test::WriteText(home / "DATABASE/old.orv", "an archive with measurements");
  SetIni("QUIRVEL", "DATABASE", home / "DATABASE/old.orv");
  archive.file = home / "DATABASE/old.orv";

  // Onto an existing file: nothing changes; the archive goes on with its database.
  ui.QueueSaveFile(home / "DATABASE/old.orv");
  // Choosing the existing file copies nothing. The archive is disconnected and reopened on the
  // same file, and one message names the file.
  frm->CreateDatabase1->trigger();
  EXPECT_EQ(test::ReadText(home / "DATABASE/old.orv"), "an archive with measurements");
  EXPECT_EQ(IniValue("QUIRVEL", "DATABASE"), home / "DATABASE/old.orv");
  EXPECT_EQ(archive.log, (std::vector<std::string>{"disconnect", "open"}));
  EXPECT_EQ(archive.file, home / "DATABASE/old.orv");
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_NE(ui.Messages()[0].text.find("old.orv"), std::string::npos);
  const auto dialogs = ui.SaveDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].filter, "QUIRVEL Database|*.orv");
  EXPECT_EQ(dialogs[0].default_ext, ".orv");
  EXPECT_EQ(dialogs[0].initial_dir, home / "DATABASE");
  EXPECT_EQ(dialogs[0].title, S(Caption(frm->CreateDatabase1)));

  // A new name: a copy of the template, which becomes the archive.
  archive.log.clear();
  ui.ClearRecords();
  ui.QueueSaveFile(home / "DATABASE/new.orv");
  // A new name gets a byte copy of the template. The ini key, the archive's file and status panel
  // 6 all switch to the new name, and the log shows the file set between disconnecting and
  // opening.
  frm->CreateDatabase1->trigger();
  EXPECT_EQ(test::ReadText(home / "DATABASE/new.orv"), "template bytes");
  EXPECT_EQ(IniValue("QUIRVEL", "DATABASE"), home / "DATABASE/new.orv");
  EXPECT_EQ(archive.log,
            (std::vector<std::string>{"disconnect", "file " + (home / "DATABASE/new.orv"), "open"}));
  EXPECT_EQ(S(frm->StatusBar1->PanelText(6)), "new.orv");
  EXPECT_TRUE(ui.Messages().empty());

  // Without the template nothing is created and the message names the template.
  std::filesystem::remove(home / "DATABASE/QUIRVEL.GEN");
  ui.QueueSaveFile(home / "DATABASE/third.orv");
  // Without the template nothing is created, one message names the template, and the ini keeps the
  // previous archive.
  frm->CreateDatabase1->trigger();
  EXPECT_FALSE(std::filesystem::exists(home / "DATABASE/third.orv"));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_NE(ui.Messages()[0].text.find("QUIRVEL.GEN"), std::string::npos) << ui.Messages()[0].text;
  EXPECT_EQ(IniValue("QUIRVEL", "DATABASE"), home / "DATABASE/new.orv");

  // A cancelled dialog reopens what was open.
  archive.log.clear();
  // A cancelled dialog still disconnects the archive first, then opens it again.
  ui.QueueSaveFile(std::nullopt);
  frm->CreateDatabase1->trigger();
  EXPECT_EQ(archive.log, (std::vector<std::string>{"disconnect", "open"}));
}

TEST_F(CommandTest, OpenDatabaseChoosesAnotherOrReopens) {
  SetIni("QUIRVEL", "DATABASE", "/data/archives/shop.orv");
  ui.QueueOpenFile(home / "other.orv");
  // The open dialog starts in the folder of the ini's DATABASE key, with its file name proposed.
  // The chosen file becomes the key, the archive's file and status panel 6.
  frm->OpenDatabase1->trigger();
  EXPECT_EQ(archive.log, (std::vector<std::string>{"disconnect", "file " + (home / "other.orv"), "open"}));
  EXPECT_EQ(IniValue("QUIRVEL", "DATABASE"), home / "other.orv");
  EXPECT_EQ(S(frm->StatusBar1->PanelText(6)), "other.orv");
  const auto dialogs = ui.OpenDialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].file_name, "shop.orv");
  EXPECT_EQ(dialogs[0].initial_dir, "/data/archives");
  EXPECT_EQ(dialogs[0].filter, "QUIRVEL Database|*.orv");

  // Cancelled: the database of before is opened again; an engine error is shown.
  archive.log.clear();
  // Set before a cancel so that the reopening fails: the engine's text must reach the operator as
  // a message.
  archive.fail_with = "The file other.orv is locked";
  ui.QueueOpenFile(std::nullopt);
  frm->OpenDatabase1->trigger();
  EXPECT_EQ(archive.log, (std::vector<std::string>{"disconnect", "open"}));
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_NE(ui.Messages()[0].text.find("locked"), std::string::npos);

  // A key without a folder starts in the home folder's DATABASE.
  archive.fail_with.clear();
  // A key with no folder part makes the dialog start in the home folder's DATABASE.
  SetIni("QUIRVEL", "DATABASE", "plain.orv");
  ui.QueueOpenFile(std::nullopt);
  frm->OpenDatabase1->trigger();
  EXPECT_EQ(ui.OpenDialogs().back().initial_dir, home / "DATABASE");
}

TEST_F(CommandTest, ArchiveWindowOnTheTabOfThePage) {
  const std::pair<QWidget*, const char*> tabs[] = {{frm->LAMS, "show MASK"},
                                                   {frm->Plate, "show PLATE"},
                                                   {frm->STRUCTURE, "show STRUCTURE"},
                                                   {frm->FILM, "show keep"}};
  // Each analysis page asks the archive window for its own tab. The film page sends "keep" instead
  // of a table name.
  for (auto [page, shown] : tabs) {
    OnPage(page);
    archive.log.clear();
    frm->OpenDBbtn->click();
    EXPECT_EQ(archive.log, std::vector<std::string>{shown});
  }
}

TEST_F(CommandTest, ManualInTheLanguageOrInEnglish) {
  std::vector<std::string> opened;
  // Records the last argument of each launch, the manual's path, and reports success without
  // starting anything.
  ScopedLauncher launcher([&opened](const std::vector<std::string>& argv) {
    opened.push_back(argv.back());
    return true;
  });
  frm->st.Sprache = "German";
  const std::string german = home / "QUIRVEL Manual German.pdf";
  const std::string english = home / "QUIRVEL Manual English.pdf";
  // Neither manual: the message names the English one.
  frm->Help2->trigger();
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_NE(ui.Messages()[0].text.find(english), std::string::npos) << ui.Messages()[0].text;
  test::WriteText(english, "%PDF-1.4");
  frm->Help2->trigger();
  test::WriteText(german, "%PDF-1.4");
  frm->Help2->trigger();
  EXPECT_EQ(opened, (std::vector<std::string>{english, german}));
}

// Help with the desktop's opener run for real: a harmless stand-in that runs on past the
// opener's wait, as one does that hands the manual to a viewer. Once it ends, no zombie of it
// is left while the program goes on.
TEST_F(CommandTest, TheManualsOpenerLeavesNoZombieWhenItEnds) {
  // Removes the recording launcher, so Help runs xdg-open itself. The script put first on PATH
  // writes its own process id and sleeps three seconds.
  SetLauncher(nullptr);
  const std::string bin = home / "bin";
  const std::string pid_file = home / "opener.pid";
  test::WriteText(bin + "/xdg-open", "#!/bin/sh\necho $$ > '" + pid_file + "'\nsleep 3\n");
  ::chmod((bin + "/xdg-open").c_str(), 0755);
  const char* old_path = std::getenv("PATH");
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", (bin + ":/usr/bin:/bin").c_str(), 1);
  test::WriteText(home / "QUIRVEL Manual English.pdf", "%PDF-1.4");
  // PATH is restored right after the trigger so later tests find the system's programs again.
  frm->Help2->trigger();
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(ui.Messages().empty());
  const pid_t opener = static_cast<pid_t>(std::atol(test::ReadText(pid_file).c_str()));
  ASSERT_GT(opener, 0);
  // The opener must still be running when Help returns, and then vanish within ten seconds rather
  // than stay a zombie, so the program must reap it.
  EXPECT_NE(quirvel::testing::ProcessState(opener), 'Z');  // still running when Help returns
  EXPECT_TRUE(quirvel::testing::ProcessGoneWithin(opener, std::chrono::seconds(10)))
      << "state " << quirvel::testing::ProcessState(opener);
}

TEST_F(CommandTest, CameraWindowFromItsHiddenItemAndKey) {
  // The camera window's menu item is hidden yet keeps Ctrl+K, and triggering it shows the preview
  // window.
  EXPECT_FALSE(frm->Video1->isVisible());
  EXPECT_EQ(frm->Video1->shortcut(), QKeySequence("Ctrl+K"));
  ASSERT_FALSE(preview.isVisible());
  frm->Video1->trigger();
  EXPECT_TRUE(preview.isVisible());
  preview.hide();
}

}  // namespace
}  // namespace app
