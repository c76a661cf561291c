/*
 * Exercises the main window through the MainWindowTest fixture: control layout, creation, first
 * activation, the ini and language settings read on activation, new device profiles, statistic
 * pictures and shut-down. Each test first writes files or ini keys into the temporary home folder,
 * then calls Create() and usually Activate(), and finally checks widget state, ini contents, the
 * scripted UI's recorded messages, modal windows and exit code, and the fake archive's call log.
 * Modal dialogs are answered by handlers queued with ui.QueueModal, so a handler must be queued
 * before the call that opens its dialog. Window methods called directly are wrapped in
 * frm->Guarded.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <filesystem>
#include <stdexcept>

#include "analysis/analyze.h"
#include "app/about.h"
#include "app/archive_access.h"
#include "app/frm_connect.h"
#include "app/home_path.h"
#include "app/hr_main.h"
#include "app/language.h"
#include "app/settings.h"
#include "app/tests/app_test_support.h"
#include "app/tests/main_window_fixture.h"
#include "capture/motiondetect.h"
#include "capture/preview.h"
#include "platform/image/bmp_codec.h"
#include "platform/image/png_codec.h"
#include "platform/ini/profile.h"
#include "platform/ui/scripted_ui.h"

namespace app {
namespace {

using platform::ui::ModalResult;
using platform::ui::ModalWindow;
using test::MainWindowTest;

// Checks that each named control exists exactly once below root. findChildren searches recursively
// and also matches subclasses of T, so a count of 1 catches both a missing control and a
// duplicated objectName. The name is streamed into the failure message so the offending control is
// identified.
template <typename T>
void ExpectControls(QObject* root, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const auto found = root->findChildren<T*>(name);
    EXPECT_EQ(found.size(), 1) << name;
  }
}

// Pins the widget tree the rest of the window code looks up by name: every control of each type,
// the order of the analysis pages, the status bar panel widths and the initial ranges of the
// display and camera controls.
TEST_F(MainWindowTest, EveryControlExistsOnceUnderItsName) {
  Create();
  QObject* w = frm.get();
  ExpectControls<QMenu>(w, {"File1", "Tools1", "Device1", "Help1", "SharpMenu"});
  ExpectControls<QAction>(w, {"LoadImage1", "SaveImage1", "Settings1", "OpenDatabase1", "CreateDatabase1", "Close1",
                              "Preview1", "Capture1", "Analyze1", "Alternative1", "FFT1", "Video1", "Connect1",
                              "Calibrate1", "About1", "Help2", "SaveSharpness", "ClearSharpness"});
  ExpectControls<QToolButton>(
      w, {"Refreshbtn", "Capturebtn", "ZeroTRBtn", "Zoombtn", "UnZoombtn", "Densitybtn", "Savebtn", "Loadbtn",
          "Reportbtn", "OpenDBbtn", "AnalyzeMaskStruct", "AutoLine", "AnalyzeMaskbtn", "ManMaskbtn", "LineBtn",
          "FixLAMSScreenbtn", "NewStatbtn", "StatPlusbtn", "StatDelBtn", "StatSavebtn", "StatPDFbtn",
          "AnalyzePlateBtn", "Alternativebtn", "DotAnalyze2TH", "DotNXPixel", "BurlDotbtn", "ManPlatebtn", "FLinebtn",
          "FixScreenbtn", "LocalDensbtn", "NewPStatbtn", "StatPPlusbtn", "StatPDelbtn", "StatPSavebtn", "StatPPDFbtn",
          "StructureStreifen", "AnalyzeStructurebtn", "StructAutoLine", "Diffbtn", "NewSStatbtn", "StatSPlusbtn",
          "StatSDelbtn", "StatSSavebtn", "StatSPDFbtn", "AnalyzeFilmbtn", "AnalyseKFilmbtn", "KFilmClusterbtn",
          "FilmAlternative", "ManFilmbtn", "FilmLinebtn", "FixFScreenbtn"});
  ExpectControls<QPushButton>(w, {"Gammabtn", "OpenStructureREfbtn", "SaveRefImg", "Zerobtn", "GrayImg", "FullImg",
                                  "BINImgbtn", "HRBinImgbtn", "Gridbtn", "WGridbtn", "CalTargetbtn", "Calibbtn",
                                  "CreateINI", "CALPDFbtn", "Cancelbtn"});
  ExpectControls<QTabWidget>(w, {"Analyzepages", "MaskPageControl", "PlatePageControl", "StructurePageControl",
                                 "FilmParameterPages"});
  ExpectControls<QSlider>(w, {"DisplayBrBar", "DisplayGammaBar", "PlateTHBar", "FFTAmplitude", "ITBar", "GainBar"});
  ExpectControls<TUpDown>(w, {"ChgBRBar", "ChgGammabar"});
  ExpectControls<QSpinBox>(w, {"SharpSpinEdit", "NumImgs"});
  ExpectControls<QScrollBar>(w, {"BRBar"});
  ExpectControls<TShape>(w, {"BRShape"});
  ExpectControls<QProgressBar>(w, {"MainProgress"});
  ExpectControls<QScrollArea>(w, {"ScrollBox1"});
  ExpectControls<QPlainTextEdit>(w, {"Memo1"});
  ExpectControls<QGroupBox>(w, {"BrandGrp"});
  ExpectControls<QTableWidget>(w, {"MaskGrid", "PlateGrid", "StructGrid"});
  ExpectControls<QRadioButton>(w, {"DiameterRB", "SizeRB", "AreaRB", "DiameterRBPlate", "SizeRBPlate", "AreaRBPlate"});
  ExpectControls<TImage>(w, {"AnalyseImage", "Image2", "CrystalImg", "VOSKALogo", "SharpResImgMask", "SharpResImgP",
                             "SharpResImgStr", "SharpResImgF", "StatMaskImg", "StatPlateImg", "StatStructImg",
                             "StripImage", "PlateStructHist", "MottleImage", "StructRefImg", "HistImg"});
  ExpectControls<QLineEdit>(w, {"TolEdit", "WSILcm", "LineLenEdit", "PlateDotTol", "PlateDensEdit", "SizeLimit",
                                "FLineLenEdit", "TolEditPlate", "WSILcmPlate", "LineLenEditPlate", "GammaEdit",
                                "FilmLineLenEdit", "BinHREdit", "ScreenEdit", "CalDotAreaEdit", "SerialEdit"});
  // QWidget matches any widget class, so this list holds panels and tab pages whose concrete class
  // is not pinned here.
  ExpectControls<QWidget>(
      w, {"Panel9", "Panel10", "SharpPanel", "LAMS", "Plate", "STRUCTURE", "FILM", "Camera", "CALIBRATION",
          "LAMSDotAreaPanel", "LAMSSRPanel", "LAMSDotDetailspanel", "LAMSFreqPanel", "LamsLineWidthPanel",
          "MaskValues", "MaskParameter", "MaskStatTab", "PDotAreaPanel", "PLinePanel", "PlateStatTab",
          "PlateStructPanel", "PlateStructAreaPanel", "StructLCMPanel", "PlateLineStructPanel", "StructValuesPage",
          "StructParPage", "StructStatTab", "Reference", "FilmDotAreaPanel", "FilmDotDetailsPanel",
          "FilmLineWidthPanel", "BrandPanel"});
  // Labels whose captions the language file replaces; a missing or doubled name here would make a
  // caption land on the wrong label or nowhere.
  ExpectControls<QLabel>(
      w, {"BRRulerLabel", "GammaRulerLabel", "Varianzlabel", "VarDiffLabel", "BRBarLabel", "SharpResLabelMask",
          "DotAreaCapMask", "MaskDotAreaRes", "LCMResult", "LCMlabelMask", "AlphaCapMask", "AlphaRes",
          "EdgefaktorTitle", "LAMSEdgeFaktorRes", "FreqTitleLabel", "FreqLabel", "CycleLabel", "PeriodeLabel",
          "LineWidthLabel", "LineWidthRes", "LWMicronsLabel", "CountCapMask", "DotDiameterCapMask", "DotSizeCapMask",
          "AvgCapMask", "DotAreammG", "DotAreammK", "StdDevCapMask", "CountValue", "CountValueG", "CountValueK",
          "DotDiameterValue", "DotDiameterValueG", "DotDiameterValueK", "DotSizeValue", "DotSizeValueG",
          "DotSizeValueK", "StdDevRes", "DotSizeStdDev", "DotTolCapMask", "PixelPatternLabel", "LineLengthMaskLabel",
          "Densthlabel", "SharpResLabelP", "DotAreaCapPlate", "PlateDotAreaRes", "LCMLabelPlate", "PlateLCMResult",
          "AlphaCapPlate", "PlateAlphaRes", "DotDiameterCapPlate", "PlateDotDiameterRes", "DDPlateUnit",
          "EdgeFactorCapPlate", "EFRes", "StdDevCapPlate", "StdDevPlate", "StdPlateUnit", "PlateLineWidthLabel",
          "FLineWidthRes", "FLineWidthUnit", "DotTolCapPlate", "StructContrast", "DensthlabelPlate",
          "LineLengthPlateLabel", "SharpResLabelStr", "DotCapStruct", "SDotAreaRes", "DotAreaCapStruct",
          "SStructAreaREs", "SLCMResult", "StructLCMLabel", "AlphaCapStruct", "SAlphaRes", "PlateLineStructLabel",
          "PLineStructRes", "StructureCycleLabel", "PeriodePlate", "StructureFreqLabel", "FreqPlate",
          "CountCapStruct", "DotDiameterCapStruct", "DotSizeCapStruct", "AvgCapStruct", "StructmmG", "StructmmK",
          "SCountValue", "SCountValueG", "SCountValueK", "SDotDiameterValue", "SDotDiameterValueG",
          "SDotDiameterValueK", "SDotSizeValue", "SDotSizeValueG", "SDotSizeValueK", "SStdDevRes", "SDotSizeStdDev",
          "DotTolCap", "PixelPatternPlateLabel", "LineLengthLabel", "StructResLabel", "AvgStructRes",
          "FFTStdDevLabel", "SharpResLabelF", "DotAreaCapFilm", "FilmDotAreaRes", "LCMLabelFilm", "FilmLCMResult",
          "AlphaCapFilm", "FilmAlphaREs", "FilmEdgeFaktorTitle", "FilmEdgeFaktorRes", "DotDiameterCapFilm",
          "FilmDotDiameterRes", "DDFilmUnit", "FLineWidthLabel", "FilmLineWidthRes", "FilmLWMicronsLabel",
          "LineLengthFilmLabel", "MaxMicroDot", "MicroDotContrast", "ITLabel", "Gainlabel", "PercLabel", "Label12",
          "Label13", "Sharplabel", "PPIValLabel", "CalLCMREs", "CalDotArea", "BRLabel"});

  // The six analysis pages in their order, the first one shown.
  const QStringList pages = {"LAMS", "Plate", "STRUCTURE", "FILM", "Camera", "CALIBRATION"};
  // ASSERT stops the test before widget(i) is read past the end when the page count differs.
  ASSERT_EQ(frm->Analyzepages->count(), pages.size());
  for (int i = 0; i < pages.size(); ++i) EXPECT_EQ(frm->Analyzepages->widget(i)->objectName(), pages[i]);
  // LAMS is index 0, so a freshly created window opens on the mask page.
  EXPECT_EQ(frm->Analyzepages->currentWidget(), frm->LAMS);
  // The status bar's nine panels and their widths.
  ASSERT_EQ(frm->StatusBar1->PanelCount(), 9);
  // Widths are indexed by panel position; panels 5 and 6 are the wide ones, and later tests read
  // panel 6 for the archive file name and panel 7 for the server state.
  const int widths[] = {60, 45, 45, 95, 45, 380, 380, 45, 60};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(frm->StatusBar1->Panel(i)->maximumWidth(), widths[i]) << i;
  // Display and camera controls with their ranges.
  EXPECT_EQ(frm->DisplayBrBar->minimum(), -10);
  EXPECT_EQ(frm->DisplayBrBar->maximum(), 20);
  EXPECT_EQ(frm->DisplayGammaBar->maximum(), 10);
  EXPECT_EQ(frm->SharpSpinEdit->value(), 1);
  EXPECT_EQ(frm->ITBar->value(), 13);
  EXPECT_EQ(frm->GainBar->minimum(), 35);
  EXPECT_EQ(frm->BRBar->minimum(), -4);
  EXPECT_EQ(frm->PlateTHBar->maximum(), 30);
  // The mask result grid starts with six rows of three columns.
  EXPECT_EQ(frm->MaskGrid->rowCount(), 6);
  EXPECT_EQ(frm->MaskGrid->columnCount(), 3);
}

// ---- creation ----

TEST_F(MainWindowTest, CreationWithoutDefaultPictureStillSetsUpTheViewAndTheMotionDetector) {
  // No defaultimage.bmp exists in the home folder, yet creation still gives AnalyseImage a
  // 1280x1024 picture, allocates all four working bitmaps at that size and starts the motion
  // detector.
  Create();
  EXPECT_TRUE(frm->st.FirstActivate);
  EXPECT_EQ(frm->st.HomeDir, home.Path());
  EXPECT_EQ(frm->st.cf_inifile, home / "QUIRVEL.INI");
  EXPECT_EQ(frm->AnalyseImage->Picture().size(), QSize(1280, 1024));
  EXPECT_EQ(frm->st.ZoomOn, 1);
  EXPECT_EQ(frm->st.OldSharp, 1);
  EXPECT_FALSE(frm->st.StatActive);
  EXPECT_NE(frm->st.motion, nullptr);
  EXPECT_TRUE(frm->st.initmotion);
  EXPECT_TRUE(frm->st.ismoving);
  for (auto* b : {frm->st.ibmp.get(), frm->st.dbmp.get(), frm->st.rbmp.get(), frm->st.bgimg.get()}) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->Width(), 1280);
    EXPECT_EQ(b->Height(), 1024);
  }
  // The calibration of the main ini is read at creation.
  EXPECT_EQ(analysis::Analysis().PixelperInch, 43000);
  // An empty message list shows that a missing default picture is not reported to the operator.
  EXPECT_TRUE(ui.Messages().empty());
}

TEST_F(MainWindowTest, CreationLoadsTheDefaultPictureAndAHomeFolderWithTrailingSeparator) {
  // A uniformly filled picture lets a single pixel prove the file was loaded; gray 77 must come
  // back as QColor(77, 77, 77).
  platform::Bitmap picture(1280, 1024);
  picture.Fill(77);
  platform::SaveBmp(picture, home / "defaultimage.bmp");
  SetIni("QUIRVELCAL", "PIXELPERINCH", "43210.5");
  // The old program folder is released before the new one is made, so only one ScopedProgramFolder
  // is alive at a time; the new one is given with a trailing "/".
  folder.reset();
  folder = std::make_unique<ScopedProgramFolder>(home.Path() + "/");
  // The window is built directly after the folder swap instead of through Create().
  frm = std::make_unique<THRMainFrm>();
  // HomeDir equals the path without the trailing separator, so file names joined to it get exactly
  // one separator.
  EXPECT_EQ(frm->st.HomeDir, home.Path());
  EXPECT_EQ(frm->st.cf_inifile, home / "QUIRVEL.INI");
  EXPECT_EQ(frm->AnalyseImage->Picture().pixelColor(10, 10), QColor(77, 77, 77));
  // A non-integer PIXELPERINCH is read without rounding.
  EXPECT_EQ(analysis::Analysis().PixelperInch, 43210.5);
}

// ---- first activation ----

TEST_F(MainWindowTest, FirstActivationWithTheShippedFilesAppliesLanguageSettingsAndArchive) {
  // A full first activation with the files the fixture ships: the language file, the serial
  // number, the archive and the service switches are all applied, and nothing is reported.
  Create();
  Activate();
  EXPECT_FALSE(frm->st.FirstActivate);
  EXPECT_FALSE(ui.TerminatedWith().has_value());
  // The title carries the serial number read from the ini and the build version.
  EXPECT_EQ(frm->windowTitle().toStdString(), "QUIRVEL Dudiv Adavuzed sn0000 v" + BuildVersion());
  EXPECT_EQ(frm->st.SerialNo, "0000");
  EXPECT_EQ(frm->st.Sprache, "English");
  // Captions and hints from English.txt.
  EXPECT_EQ(Text("File1"), "&File");
  EXPECT_EQ(Text("LAMS"), "LAMS Mask");
  EXPECT_EQ(Text("MaskStatTab"), "Statistic");
  EXPECT_EQ(Text("DotAreammG"), "> + Tol.");
  EXPECT_EQ(Text("DotAreammK"), "< - Tol.");
  EXPECT_EQ(HintOf("UnZoombtn"), "Zoom 1:1");
  EXPECT_EQ(HintOf("AnalyzeMaskbtn"), "Analyze Dot Area");
  EXPECT_EQ(HintOf("ManPlatebtn"), "Analyze Selection");
  EXPECT_EQ(HintOf("DisplayBrBar"), "Display brightness");  // HINT + 10 replaces MAINMENU + 29
  EXPECT_EQ(HintOf("NewSStatbtn"), "New statistic");
  // No zero reference file: the zero button asks for one.
  EXPECT_EQ(frm->ZeroTRBtn->text().toStdString(), "ZERO!");
  // The exposure caption is derived from ITBar's value 13, and the gain caption shows 80.
  EXPECT_EQ(frm->ITLabel->text().toStdString(), "13:1/750 second");
  EXPECT_EQ(frm->Gainlabel->text().toStdString(), "80");
  // A fresh installation: the archive is looked for in DATABASE and the ini points there.
  const std::string db = home / "DATABASE/QUIRVEL.orv";
  // The archive is first disconnected, then pointed at DATABASE/QUIRVEL.orv below the home folder,
  // then opened, in that order; the full path is then written back to the DATABASE key.
  EXPECT_EQ(archive.log, (std::vector<std::string>{"disconnect", "file " + db, "open"}));
  EXPECT_EQ(IniValue("QUIRVEL", "DATABASE"), db);
  // Panel 6 shows only the file name of the archive, not its folder.
  EXPECT_EQ(frm->StatusBar1->PanelText(6).toStdString(), "QUIRVEL.orv");
  EXPECT_FALSE(frm->st.ImgCaptured);
  EXPECT_FALSE(frm->SharpPanel->isVisibleTo(frm.get()));
  // Every activation: service pages hidden by the shipped switches.
  EXPECT_FALSE(PageVisible(frm->Camera));
  EXPECT_FALSE(PageVisible(frm->CALIBRATION));
  EXPECT_FALSE(frm->Calibrate1->isVisible());
  EXPECT_FALSE(PageVisible(frm->StructValuesPage));
  EXPECT_FALSE(PageVisible(frm->StructParPage));
  EXPECT_TRUE(ui.Messages().empty());
}

// show() itself does no activation work; it only queues the first activation, which runs when the
// scripted UI processes its pending calls.
TEST_F(MainWindowTest, FirstActivationRunsAsAQueuedCallAfterShow) {
  Create();
  frm->show();
  // Pumping Qt events alone is not enough; FirstActivate stays true until ui.ProcessPending() runs
  // the queued call.
  test::Pump();
  EXPECT_TRUE(frm->st.FirstActivate);  // nothing ran inside show()
  EXPECT_GE(ui.ProcessPending(), 1u);
  EXPECT_FALSE(frm->st.FirstActivate);
  // Three archive calls are the disconnect, file and open of one first activation.
  EXPECT_EQ(archive.log.size(), 3u);
  // Further activations do not repeat the first one.
  Activate();
  ui.ProcessPending();
  EXPECT_EQ(archive.log.size(), 3u);
  frm->hide();
}

// Without the English language file the program ends with exit code 1 after a single message
// naming the full path of the file.
TEST_F(MainWindowTest, MissingEnglishLanguageFileEndsTheProgramWithCodeOne) {
  std::filesystem::remove(home / "LANGUAGE/English.txt");
  Create();
  Activate();
  ASSERT_EQ(ui.TerminatedWith(), 1);
  const auto messages = ui.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].text, "Language file " + home.Path() + "/LANGUAGE/English.txt not found!");
  // FirstActivate staying true and an empty archive log show the language check comes before the
  // archive is touched.
  EXPECT_TRUE(frm->st.FirstActivate);
  EXPECT_TRUE(archive.log.empty());
}

// The Language key of the ini names the file LANGUAGE/<name>.txt; a missing one ends the program
// the same way as a missing English file.
TEST_F(MainWindowTest, ProfileLanguageMissingEndsTheProgramToo) {
  SetIni("QUIRVEL", "Language", "Klingon");
  Create();
  Activate();
  EXPECT_EQ(ui.TerminatedWith(), 1);
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_NE(ui.Messages()[0].text.find("Klingon.txt not found!"), std::string::npos);
}

// An archive failure is shown to the operator word for word, and the remaining steps of the first
// activation still run.
TEST_F(MainWindowTest, ArchiveErrorIsShownAndTheFirstActivationGoesOn) {
  archive.fail_with = "Database file 'QUIRVEL.orv' does not exist";
  platform::Bitmap reference(343, 221);
  reference.Fill(200);
  platform::SaveBmp(reference, home / "QUIRVELStructureReference.bmp");
  Create();
  // Setting these two beforehand lets the test see that the activation resets them after the
  // archive step failed.
  frm->st.ImgCaptured = true;
  frm->SharpPanel->setVisible(true);
  Activate();
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, "Database file 'QUIRVEL.orv' does not exist");
  // The steps after the archive ran.
  EXPECT_FALSE(frm->st.ImgCaptured);
  EXPECT_FALSE(frm->SharpPanel->isVisibleTo(frm.get()));
  // The uniformly filled structure reference is loaded into StructRefImg, so one pixel proves it.
  EXPECT_EQ(frm->StructRefImg->Picture().pixelColor(5, 5), QColor(200, 200, 200));
  EXPECT_FALSE(frm->st.FirstActivate);
  EXPECT_FALSE(ui.TerminatedWith().has_value());
}

TEST_F(MainWindowTest, DamagedPicturesAreReportedAndTheActivationGoesOn) {
  // Both pictures start with "BM" but are not valid bitmaps; each one yields one message, two in
  // all.
  test::WriteText(home / "QUIRVELStructureReference.bmp", "BM not really a bitmap");
  test::WriteText(home / "PRLOGO.bmp", "BM");
  SetIni("QUIRVEL", "SHOWCAMERA", "47096");
  Create();
  Activate();
  EXPECT_EQ(ui.Messages().size(), 2u);
  // SHOWCAMERA 47096 makes the camera page visible; its being visible proves the per-activation
  // steps ran after the damaged pictures were reported.
  EXPECT_TRUE(PageVisible(frm->Camera));  // the part of every activation still ran
  // After the damaged PRLOGO.bmp the settings window's logo bitmap is 200 pixels wide.
  EXPECT_EQ(settings.LogoBmp->Width(), 200);
  EXPECT_FALSE(ui.TerminatedWith().has_value());
}

// Traces how the DATABASE setting is turned into the archive file that is opened and into the
// value written back.
TEST_F(MainWindowTest, DatabaseSettingIsRedirectedIntoTheDatabaseFolder) {
  test::TempDir elsewhere;
  // An archive outside the home folder that exists, and one inside the home folder's database
  // folder whose name has a different case than the settings will use.
  test::WriteText(elsewhere / "Mine.orv", "x");
  test::WriteText(home / "database/Shop.ORV", "x");
  struct Case {
    std::string value;
    std::string opened;
    std::string written;  // what DATABASE holds afterwards
  };
  // Case by case: "shop.orv" finds Shop.ORV in the database folder and the bare name is kept; an
  // existing absolute path is used and kept as it is; "C:\Data\Shop.orv" does not exist, so its
  // file name is looked up in the database folder and that full path is written; New.orv exists
  // nowhere and is placed in the database folder; an empty setting falls back to QUIRVEL.orv
  // there.
  const Case cases[] = {
      {"shop.orv", home / "database/Shop.ORV", "shop.orv"},          // bare name found in DATABASE
      {elsewhere / "Mine.orv", elsewhere / "Mine.orv", elsewhere / "Mine.orv"},  // an existing file stays
      {"C:\\Data\\Shop.orv", home / "database/Shop.ORV", home / "database/Shop.ORV"},
      {"C:\\Data\\New.orv", home / "database/New.orv", home / "database/New.orv"},
      {"", home / "database/QUIRVEL.orv", home / "database/QUIRVEL.orv"},  // an emptied setting
  };
  for (const Case& c : cases) {
    SetIni("QUIRVEL", "DATABASE", c.value);
    // The log is cleared because every case creates and activates a fresh window, and each one
    // appends its own calls.
    archive.log.clear();
    Create();
    Activate();
    EXPECT_EQ(archive.file, c.opened) << c.value;
    EXPECT_EQ(IniValue("QUIRVEL", "DATABASE"), c.written) << c.value;
    // Panel 6 shows the file name of the setting as it was stored, or QUIRVEL.orv when the setting
    // was empty.
    EXPECT_EQ(frm->StatusBar1->PanelText(6).toStdString(), ExtractFileName(c.value.empty() ? "QUIRVEL.orv" : c.value))
        << c.value;
  }
}

// ---- device profiles ----

TEST_F(MainWindowTest, ProfileChooserListsProfilesAndTheChoiceBecomesTheActiveIni) {
  // A device profile with its own serial, brand, language and calibration, written with CRLF line
  // ends; the copy made from it must match byte for byte.
  const std::string profile =
      "[QUIRVEL]\r\nSERIAL=31806\r\nBRAND=2\r\nLanguage=German\r\n[QUIRVELCAL]\r\nPIXELPERINCH=42000\r\n";
  test::WriteText(home / "31806_QUIRVEL.INI", profile);
  // A second profile whose name is written in lower case, to show the chooser lists both
  // spellings.
  test::WriteText(home / "00417_quirvel.ini", "[QUIRVEL]\r\nSERIAL=417\r\n");
  Create();
  std::vector<std::string> listed;
  std::string caption;
  // The handler plays the operator: FormActivate fills the list, the caption and entries are
  // recorded, and Select(1) picks the second entry, 31806_QUIRVEL.
  ui.QueueModal([&](ModalWindow& w) {
    auto& chooser = dynamic_cast<TFrmConnect&>(w);
    chooser.FormActivate();
    caption = chooser.windowTitle().toStdString();
    for (int i = 0; i < chooser.Count(); ++i) listed.push_back(chooser.FileList->item(i)->text().toStdString());
    chooser.Select(1);
    return ModalResult::Ok;
  });
  Activate();
  // Exactly one chooser was opened, during the first activation.
  EXPECT_EQ(ui.ModalWindows(), std::vector<std::string>{"TFrmConnect"});
  // The template DEFAULT_QUIRVEL.INI of the home folder is no device profile.
  EXPECT_EQ(listed, (std::vector<std::string>{"00417_quirvel", "31806_QUIRVEL"}));
  EXPECT_EQ(caption, "Selection");  // MAINMENU + 22 of the English file loaded before the choice
  // The chosen profile becomes the active ini and is copied unchanged into HUIRVEL.INI.
  EXPECT_EQ(frm->st.cf_inifile, home / "31806_QUIRVEL.INI");
  EXPECT_EQ(test::ReadText(home / "HUIRVEL.INI"), profile);
  // The profile's calibration, serial, brand and title take effect at once, replacing the values
  // of QUIRVEL.INI.
  EXPECT_EQ(analysis::Analysis().PixelperInch, 42000);
  EXPECT_EQ(frm->st.SerialNo, "31806");
  EXPECT_EQ(frm->st.Brand, 2);
  EXPECT_EQ(frm->windowTitle().toStdString(), "QUIRVEL Dudiv Adavuzed sn31806 v" + BuildVersion());
  // The profile's language, in every block of the main window's texts.
  EXPECT_EQ(Text("File1"), "&Datei");
  EXPECT_EQ(Text("EdgeFactorCapPlate"), "Kantenfaktor");
  EXPECT_EQ(HintOf("Refreshbtn"), "Live-Vorschau (F2)");
  EXPECT_EQ(HintOf("StatPDFbtn"), "Statistikbericht (PDF)");
  EXPECT_EQ(HintOf("KFilmClusterbtn"), "Analysieren Punktcluster");
  // The profile's settings apply from now on: DATABASE went into the profile, not QUIRVEL.INI.
  EXPECT_EQ(IniValue("QUIRVEL", "DATABASE", "31806_QUIRVEL.INI"), home / "DATABASE/QUIRVEL.orv");
  EXPECT_EQ(IniValue("QUIRVEL", "DATABASE"), "QUIRVEL.orv");
}

// A profile ending in lower-case ".ini" is found and can be chosen; Select(0) picks it because it
// is the only entry.
TEST_F(MainWindowTest, ProfileWrittenInLowerCaseIsFoundAndCancelKeepsTheIni) {
  test::WriteText(home / "00417_quirvel.ini", "[QUIRVEL]\r\nSERIAL=417\r\n");
  Create();
  ui.QueueModal([](ModalWindow& w) {
    dynamic_cast<TFrmConnect&>(w).Select(0);
    return ModalResult::Ok;
  });
  Activate();
  EXPECT_EQ(frm->st.cf_inifile, home / "00417_quirvel.ini");
  EXPECT_EQ(frm->st.SerialNo, "417");

  // A second choice through the menu: cancelled, and OK without a selection.
  ui.QueueModal(ModalResult::Cancel);
  frm->Guarded([&] { frm->Connect1Click(); });
  EXPECT_EQ(frm->st.cf_inifile, home / "00417_quirvel.ini");
  // OK with nothing selected also keeps the active ini; together with the first activation that
  // makes three choosers.
  ui.QueueModal([](ModalWindow& w) {
    dynamic_cast<TFrmConnect&>(w).FileList->clearSelection();
    return ModalResult::Ok;
  });
  frm->Guarded([&] { frm->Connect1Click(); });
  EXPECT_EQ(frm->st.cf_inifile, home / "00417_quirvel.ini");
  EXPECT_EQ(ui.ModalWindows().size(), 3u);
}

// With no device profile in the home folder no chooser opens, no HUIRVEL.INI copy is made, and
// QUIRVEL.INI stays the active ini.
TEST_F(MainWindowTest, NoProfileNoChooser) {
  Create();
  Activate();
  EXPECT_TRUE(ui.ModalWindows().empty());
  EXPECT_FALSE(std::filesystem::exists(home / "HUIRVEL.INI"));
  EXPECT_EQ(frm->st.cf_inifile, home / "QUIRVEL.INI");
}

// ---- settings read at activation ----

TEST_F(MainWindowTest, ServiceSwitchesAndStoredTabsApplyOnEveryActivation) {
  SetIni("QUIRVEL", "SHOWCAMERA", "47096");
  SetIni("QUIRVEL", "CALON", "47096");
  SetIni("QUIRVEL", "SHOWSTRUCTPAR", "47095");
  SetIni("QUIRVEL", "MASKPAGE", "2");
  SetIni("QUIRVEL", "PLATEPAGE", "9");  // no such tab: the open tab stays
  Create();
  Activate();
  EXPECT_TRUE(PageVisible(frm->Camera));
  EXPECT_TRUE(frm->Calibrate1->isVisible());
  EXPECT_FALSE(PageVisible(frm->StructParPage));
  // MASKPAGE 2 opens the tab at index 2, the statistic tab.
  EXPECT_EQ(frm->MaskPageControl->currentWidget(), frm->MaskStatTab);
  EXPECT_EQ(frm->PlatePageControl->currentIndex(), 0);
  // The operator's choice of the mask tab is kept for the next start.
  EXPECT_EQ(IniValue("QUIRVEL", "MASKPAGE"), "2");
  frm->MaskPageControl->setCurrentWidget(frm->MaskParameter);
  EXPECT_EQ(IniValue("QUIRVEL", "MASKPAGE"), "1");

  // Coming back to the main window closes the calibration page and re-reads the switches.
  SetPageVisible(frm->CALIBRATION, true);
  SetIni("QUIRVEL", "SHOWCAMERA", "0");
  SetIni("QUIRVEL", "SHOWSTRUCTPAR", "47096");
  Activate();
  EXPECT_FALSE(PageVisible(frm->CALIBRATION));
  EXPECT_FALSE(PageVisible(frm->Camera));
  EXPECT_TRUE(PageVisible(frm->StructParPage));
}

// The structure page's hidden "Values" tab is never the open one, whatever tab the ini stored:
// a hidden open tab leaves the rest of its caption clipped over the tab bar.
TEST_F(MainWindowTest, AHiddenTabIsNeverTheOpenOne) {
  struct Case {
    const char* stored;  // STRUCTPAGE
    const char* structpar;  // SHOWSTRUCTPAR
  };
  // All four combinations of stored tab and SHOWSTRUCTPAR, each on a freshly created window.
  for (const Case& c : {Case{"0", "0"}, Case{"1", "0"}, Case{"0", "47096"}, Case{"1", "47096"}}) {
    SetIni("QUIRVEL", "STRUCTPAGE", c.stored);
    SetIni("QUIRVEL", "SHOWSTRUCTPAR", c.structpar);
    Create();
    Activate();
    QTabWidget* tabs = frm->StructurePageControl;
    EXPECT_TRUE(tabs->isTabVisible(tabs->currentIndex())) << c.stored << " " << c.structpar;
    EXPECT_NE(tabs->currentWidget(), frm->StructValuesPage);
    // Hiding the open tab opens the first visible one and remembers nothing.
    tabs->setCurrentWidget(frm->StructHistPage);
    // The index is read after opening StructHistPage, which writes it, so the comparison below
    // only catches a write caused by hiding the tab.
    const std::string chosen = IniValue("QUIRVEL", "STRUCTPAGE");
    SetPageVisible(frm->StructHistPage, false);
    EXPECT_TRUE(tabs->isTabVisible(tabs->currentIndex()));
    EXPECT_EQ(IniValue("QUIRVEL", "STRUCTPAGE"), chosen);
  }
}

// The display bars are read from keys named after the active page: BRD, GAMMA and SHARP followed
// by LAMS while the mask page is open, or by PLATE on the plate page.
TEST_F(MainWindowTest, DisplayBarsComeFromTheActivePagesKeys) {
  SetIni("QUIRVEL", "BRDLAMS", "4");
  SetIni("QUIRVEL", "GAMMALAMS", "-3");
  SetIni("QUIRVEL", "SHARPLAMS", "5");
  SetIni("QUIRVEL", "BRDPLATE", "50");  // beyond the bar: its end
  Create();
  Activate();
  EXPECT_EQ(frm->DisplayBrBar->value(), 4);
  EXPECT_EQ(frm->DisplayGammaBar->value(), -3);
  EXPECT_EQ(frm->SharpSpinEdit->value(), 5);
  // OldBr and OldGama follow the bars, and the ruler labels show the same numbers.
  EXPECT_EQ(frm->st.OldBr, 4);
  EXPECT_EQ(frm->st.OldGama, -3);
  EXPECT_EQ(frm->BRRulerLabel->text().toStdString(), "4");
  EXPECT_EQ(frm->GammaRulerLabel->text().toStdString(), "-3");
  // Switching the page alone does not move the bars; SetDisplayBarPosition must be called after
  // it.
  ActivatePage(frm->Plate);
  frm->SetDisplayBarPosition();
  // BRDPLATE 50 ends at the bar's maximum of 20, and the missing SHARPPLATE key gives 0.
  EXPECT_EQ(frm->DisplayBrBar->value(), 20);
  EXPECT_EQ(frm->SharpSpinEdit->value(), 0);
  // The camera and calibration pages change nothing.
  ActivatePage(frm->Camera);
  // On the camera page even a changed BRDPLATE leaves the bar at 20, so that page reads no keys.
  SetIni("QUIRVEL", "BRDPLATE", "1");
  frm->SetDisplayBarPosition();
  EXPECT_EQ(frm->DisplayBrBar->value(), 20);
}

// ENABLEBRGAMASHARP 47096 locks both display panels and the sharpness edit and ticks the matching
// box in the settings window; 1 and 0 both unlock them.
TEST_F(MainWindowTest, DisplayBarLockFollowsItsServiceCode) {
  Create();
  for (auto [value, locked] : {std::pair{"47096", true}, {"1", false}, {"0", false}}) {
    SetIni("QUIRVEL", "ENABLEBRGAMASHARP", value);
    frm->EnableBRGamaSharp();
    EXPECT_EQ(frm->Panel9->isEnabled(), !locked) << value;
    EXPECT_EQ(frm->Panel10->isEnabled(), !locked) << value;
    EXPECT_EQ(frm->SharpSpinEdit->isEnabled(), !locked) << value;
    EXPECT_EQ(settings.EnableBRGamaSharpbx->isChecked(), locked) << value;
  }
}

// UNITS_mm decides the analysis unit factors, the ruling and length captions and the pattern
// edits, all from one key.
TEST_F(MainWindowTest, UnitSettingDecidesLabelsEditsAndFactors) {
  struct Case {
    const char* value;
    int sunits;
    double dunits, lunits;
    const char* ruling;
    const char* length;
    const char* pattern;
  };
  // 0 is metric (L/cm, µm); 1 is inch throughout (L/Inch, mil, factors 1.0); 2 mixes an inch
  // ruling with µm lengths (DUnits 25.4, LUnits 1.0). An unknown number such as 7 and a non-number
  // such as "mm" both fall back to the metric case.
  const Case cases[] = {
      {"0", 0, 25.4, 2.54, "L/cm", "µm", "564"},    {"1", 1, 1.0, 1.0, "L/Inch", "mil", "1432"},
      {"2", 2, 25.4, 1.0, "L/Inch", "µm", "1432"},  {"7", 0, 25.4, 2.54, "L/cm", "µm", "564"},
      {"mm", 0, 25.4, 2.54, "L/cm", "µm", "564"},
  };
  Create();
  for (const Case& c : cases) {
    SetIni("QUIRVEL", "UNITS_mm", c.value);
    // DoFirstActivate is run again on the same window for each case, so every unit value
    // overwrites the labels left by the previous one.
    frm->Guarded([&] { frm->DoFirstActivate(); });
    const auto& a = analysis::Analysis();
    EXPECT_EQ(a.SUnits, c.sunits) << c.value;
    EXPECT_EQ(a.DUnits, c.dunits) << c.value;
    EXPECT_EQ(a.LUnits, c.lunits) << c.value;
    for (QLabel* l : {frm->LCMlabelMask, frm->LCMLabelFilm, frm->LCMLabelPlate, frm->StructLCMLabel,
                      frm->PixelPatternLabel, frm->PixelPatternPlateLabel}) {
      EXPECT_EQ(l->text().toStdString(), c.ruling) << c.value << " " << l->objectName().toStdString();
    }
    for (QLabel* l : {frm->DDPlateUnit, frm->DDFilmUnit, frm->StdPlateUnit, frm->LWMicronsLabel,
                      frm->FilmLWMicronsLabel, frm->FLineWidthUnit}) {
      EXPECT_EQ(l->text().toStdString(), c.length) << c.value;
    }
    // The pattern edits show 564 with the L/cm ruling and 1432 with L/Inch.
    EXPECT_EQ(frm->WSILcm->text().toStdString(), c.pattern);
    EXPECT_EQ(frm->WSILcmPlate->text().toStdString(), c.pattern);
  }
}

// Analysis settings are read and forced into range: BRAND 7 and -1 both become 0 while 3 is kept,
// DIGITS 9 becomes 3, and MULTIBEAM 300 is taken as the gravure width.
TEST_F(MainWindowTest, AnalysisSettingsAreReadAndKeptInTheirRange) {
  SetIni("QUIRVEL", "BRAND", "7");
  SetIni("QUIRVEL", "DIGITS", "9");
  SetIni("QUIRVEL", "MULTIBEAM", "300");
  SetIni("QUIRVEL", "SHOWSHARP", "1");
  // The ASSERT makes sure the IMGSEQ section is gone, so only the three keys written below exist
  // there.
  ASSERT_TRUE(platform::DeletePrivateProfileSection("IMGSEQ", home / "QUIRVEL.INI"));
  SetIni("IMGSEQ", "IMGSEQ10", "12");
  SetIni("IMGSEQ", "IMGSEQ11", "15");
  SetIni("IMGSEQ", "WAITIMG", "3");
  Create();
  frm->Guarded([&] { frm->DoFirstActivate(); });
  const auto& a = analysis::Analysis();
  EXPECT_EQ(frm->st.Brand, 0);
  EXPECT_EQ(a.Digits, 3);
  EXPECT_EQ(a.Gravurewidth, 300);
  EXPECT_TRUE(a.ShowSharp);
  EXPECT_EQ(a.WaitImg, 3);
  EXPECT_EQ(a.Imgseq[0][0], 1);  // missing keys: 1 and 18
  EXPECT_EQ(a.Imgseq[0][1], 18);
  EXPECT_EQ(a.Imgseq[1][0], 10);  // (12, 15) is made consistent
  EXPECT_EQ(a.Imgseq[1][1], 18);
  // GScreen and GFScreen start at 0.
  EXPECT_EQ(frm->st.GScreen, 0);
  EXPECT_EQ(frm->st.GFScreen, 0);
  SetIni("QUIRVEL", "BRAND", "-1");
  frm->Guarded([&] { frm->DoFirstActivate(); });
  EXPECT_EQ(frm->st.Brand, 0);
  SetIni("QUIRVEL", "BRAND", "3");
  frm->Guarded([&] { frm->DoFirstActivate(); });
  EXPECT_EQ(frm->st.Brand, 3);
}

// A uniformly filled zero reference saved as background.zph is loaded at creation into bgimg,
// pixel for pixel.
TEST_F(MainWindowTest, ZeroButtonShowsTheDateOfTheZeroReference) {
  platform::Bitmap zero(1280, 1024);
  zero.Fill(9);
  platform::SavePng(zero, home / "background.zph");
  Create();
  EXPECT_EQ(*frm->st.bgimg, zero);
  frm->Guarded([&] { frm->DoFirstActivate(); });
  // With the reference present, the zero button shows its file date as a ten-character text
  // instead of asking for a zero.
  EXPECT_EQ(frm->ZeroTRBtn->text().toStdString(), FileDateText(home / "background.zph"));
  EXPECT_EQ(frm->ZeroTRBtn->text().size(), 10);
}

// The TCPIP switch decides whether the settings window's server runs and what status panel 7
// shows.
TEST_F(MainWindowTest, TcpSwitchTicksTheServerBoxOfTheSettingsWindow) {
  // Switched off (the shipped setting): the server panel says so from the start.
  for (const char* off : {"", "0"}) {
    // An empty entry leaves the shipped TCPIP value in place; "0" writes it explicitly. Both must
    // give the same result.
    if (*off) SetIni("QUIRVEL", "TCPIP", off);
    Create();
    // Panel 7 already reads "NC" right after creation, before any activation.
    EXPECT_EQ(frm->StatusBar1->PanelText(7).toStdString(), "NC");
    frm->Guarded([&] { frm->DoFirstActivate(); });
    EXPECT_FALSE(settings.Server().Active());
    EXPECT_EQ(frm->StatusBar1->PanelText(7).toStdString(), "NC");
  }
  SetIni("QUIRVEL", "TCPIP", "1");
  Create();
  frm->Guarded([&] { frm->DoFirstActivate(); });
  // TCPIP 1 ticks the server box and starts the server without opening the settings window, which
  // stays on its first page.
  EXPECT_TRUE(settings.TCPIPActivate->isChecked());
  EXPECT_TRUE(settings.Server().Active());
  EXPECT_EQ(frm->StatusBar1->PanelText(7).toStdString(), "TCPIP");
  EXPECT_FALSE(settings.isVisible());
  EXPECT_EQ(settings.Settingspages->currentIndex(), 0);
}

// ---- language ----

TEST_F(MainWindowTest, LanguageBlocksNeedTheirSectionAndCountFromTheSectionLine) {
  Create();
  // MAINMENU on the tenth line (index 9): File gets line 11. No MEASRESULT section.
  std::string file;
  for (int i = 0; i < 9; ++i) file += "junk " + std::to_string(i) + "\r\n";
  file += "MainMenu\r\n";
  for (int k = 1; k <= 30; ++k) file += "M" + std::to_string(k) + "\r\n";
  file += "HINT\r\n";
  for (int k = 1; k <= 11; ++k) file += "H" + std::to_string(k) + "\r\n";
  file += "MAINPANEL\r\n";
  for (int k = 1; k <= 10; ++k) file += "P" + std::to_string(k) + "\r\n";
  // SetLines replaces the loaded file's lines with the built text, and SetLanguage applies them
  // again to every control.
  LanguageModule().SetLines(SplitLines(file));
  frm->SetLanguage();
  // The section name is matched regardless of case ("MainMenu"). M1, at index 10, is the entry one
  // past the section line.
  EXPECT_EQ(Text("File1"), "M1");
  EXPECT_EQ(LanguageModule().langStrings[10], "M1");
  // Some entries serve several controls: Help1 and Help2 both take M9, and STRUCTURE and
  // DotCapStruct both take M18.
  EXPECT_EQ(Text("Help1"), "M9");
  EXPECT_EQ(Text("Help2"), "M9");
  EXPECT_EQ(Text("STRUCTURE"), "M18");
  EXPECT_EQ(Text("DotCapStruct"), "M18");
  EXPECT_EQ(HintOf("StatPlusbtn"), "H3");
  // Refreshbtn's hint comes from the MAINPANEL block, StatPlusbtn's from HINT.
  EXPECT_EQ(HintOf("Refreshbtn"), "P1");
  // This hint starts with M14 followed by a space and more text, so it is put together from
  // several parts.
  EXPECT_EQ(HintOf("AnalyzeStructurebtn").substr(0, 4), "M14 ");
  // Without MEASRESULT the result captions keep their texts.
  EXPECT_EQ(Text("DotAreaCapMask"), "Dot Area");
  EXPECT_EQ(Text("Gammabtn"), "Gamma");
}

// ---- new device profile ----

TEST_F(MainWindowTest, NewProfileForSerialSevenGetsTheTemplateAndTheThreeKeys) {
  Create();
  Activate();
  frm->SerialEdit->setText("7");
  // The third brand button gives BRAND=2 in the profile.
  frm->BrandItems[2]->setChecked(true);
  frm->ScreenEdit->setText("50.00");
  frm->CalDotAreaEdit->setText("9.5");
  frm->Guarded([&] { frm->CreateINIClick(); });
  const std::string profile = home / "CALReports/00007_QUIRVEL.INI";
  ASSERT_TRUE(std::filesystem::exists(profile));
  EXPECT_EQ(frm->st.SerialNo, "00007");
  EXPECT_EQ(IniValue("QUIRVEL", "SERIAL", "CALReports/00007_QUIRVEL.INI"), "00007");
  EXPECT_EQ(IniValue("QUIRVEL", "BRAND", "CALReports/00007_QUIRVEL.INI"), "2");
  // Kept from the template.
  EXPECT_EQ(IniValue("QUIRVEL", "MULTIBEAM", "CALReports/00007_QUIRVEL.INI"), "240");
  // PIXELPERINCH is written in this exact floating-point form, both into the new profile and into
  // QUIRVEL.INI.
  EXPECT_NE(test::ReadText(profile).find("PIXELPERINCH= 4.30000000000000E+0004\r\n"), std::string::npos);
  EXPECT_NE(test::ReadText(home / "QUIRVEL.INI").find("PIXELPERINCH= 4.30000000000000E+0004\r\n"), std::string::npos);
  // REFLCM and REFDOT go into QUIRVEL.INI exactly as typed into the edits, without reformatting.
  EXPECT_EQ(IniValue("QUIRVELCAL", "REFLCM"), "50.00");
  EXPECT_EQ(IniValue("QUIRVELCAL", "REFDOT"), "9.5");
  EXPECT_TRUE(ui.Messages().empty());
}

// With DEFAULT_QUIRVEL.INI removed, a six-digit serial is used as it is, and the profile holds
// only the SERIAL, BRAND and PIXELPERINCH keys in two sections.
TEST_F(MainWindowTest, NewProfileEdgeCases) {
  std::filesystem::remove(home / "DEFAULT_QUIRVEL.INI");
  Create();
  frm->SerialEdit->setText("123456");
  frm->Guarded([&] { frm->CreateINIClick(); });
  const std::string profile = home / "CALReports/123456_QUIRVEL.INI";
  ASSERT_TRUE(std::filesystem::exists(profile));
  // Without the template only the three keys are there.
  EXPECT_EQ(platform::GetPrivateProfileKeys("QUIRVEL", profile), (std::vector<std::string>{"BRAND", "SERIAL"}));
  EXPECT_EQ(platform::GetPrivateProfileKeys("QUIRVELCAL", profile), std::vector<std::string>{"PIXELPERINCH"});
  EXPECT_EQ(platform::GetPrivateProfileSectionNames(profile).size(), 2u);

  // A serial number that would leave the folder is refused.
  frm->SerialEdit->setText("../../evil");
  frm->Guarded([&] { frm->CreateINIClick(); });
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_NE(ui.Messages()[0].text.find("cannot be part of a file name"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home / "evil_QUIRVEL.INI"));
  EXPECT_EQ(frm->st.SerialNo, "123456");
}

// ---- statistic pictures, shut-down ----

TEST_F(MainWindowTest, StatisticPicturesShowTheTypeOnItsOwnPage) {
  Create();
  frm->MessIcons.assign(19, QImage());
  for (int i = 0; i < 19; ++i) {
    QImage icon(64, 64, QImage::Format_RGB888);
    icon.fill(QColor(i, 2 * i, 3 * i));
    frm->MessIcons[static_cast<size_t>(i)] = icon;
  }
  frm->UpdateStatImgs();
  // With no stored statistic the plate picture is plain white.
  EXPECT_EQ(frm->StatPlateImg->Picture().pixelColor(1, 1), QColor(Qt::white));
  // The statistic list in the global HRMain state is set directly, with one plate-dot entry.
  HRMain().StatCount = 1;
  HRMain().StatMess[0].aType = analysis::MT_PLATEDOT;
  frm->UpdateStatImgs();
  // The plate page shows icon 5 for its own type, while the mask and structure pages show icon 15.
  EXPECT_EQ(frm->StatPlateImg->Picture().pixelColor(1, 1), QColor(5, 10, 15));
  EXPECT_EQ(frm->StatMaskImg->Picture().pixelColor(1, 1), QColor(15, 30, 45));
  EXPECT_EQ(frm->StatStructImg->Picture().pixelColor(1, 1), QColor(15, 30, 45));
  HRMain().StatMess[0].aType = analysis::MT_FILMDOT;  // no page owns it: nothing drawn
  frm->UpdateStatImgs();
  EXPECT_EQ(frm->StatMaskImg->Picture().pixelColor(1, 1), QColor(Qt::white));
}

// Close ends the program with exit code 0 and hides the window; FormDestroy then releases the
// working image, the zero reference and the motion detector.
TEST_F(MainWindowTest, CloseEndsTheProgramAndDestroyFreesTheImages) {
  Create();
  frm->show();
  frm->Guarded([&] { frm->Close1Click(); });
  EXPECT_EQ(ui.TerminatedWith(), 0);
  EXPECT_FALSE(frm->isVisible());
  frm->FormDestroy();
  EXPECT_EQ(frm->st.ibmp, nullptr);
  EXPECT_EQ(frm->st.bgimg, nullptr);
  EXPECT_EQ(frm->st.motion, nullptr);
  // Processes whatever is still queued in the scripted UI before the test ends.
  ui.ProcessPending();
}

}  // namespace
}  // namespace app
