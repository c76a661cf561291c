#include "app/program.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QTimer>

#include "analysis/analyze_drivers_freq.h"
#include "analysis/my_fft.h"
#include "app/about.h"
#include "app/archive_access.h"
#include "app/fft_from.h"
#include "app/frm_connect.h"
#include "app/frm_help.h"
#include "app/home_path.h"
#include "app/hr_main.h"
#include "app/hr_main_report.h"
#include "app/language.h"
#include "app/my_message.h"
#include "app/qt_ui.h"
#include "app/report_access.h"
#include "app/settings.h"
#include "archive/cal_rep.h"
#include "archive/create_pdf_parameter.h"
#include "archive/hr_db.h"
#include "capture/camera_setup.h"
#include "capture/preview.h"
#include "capture/sv_driver.h"
#include "platform/base/resident_memory.h"
#include "platform/fonts/canvas_text_renderer.h"

namespace app {

Program::Program() {
  HRMainFrm = std::make_unique<THRMainFrm>();
  app::HRMainFrm = HRMainFrm.get();
  FrmConnect = std::make_unique<TFrmConnect>(HRMainFrm.get());
  FrmSettings = std::make_unique<TFrmSettings>(HRMainFrm.get());
  AboutFrm = std::make_unique<TAboutFrm>(HRMainFrm.get());
  HRDBFrm = std::make_unique<archive::THRDBFrm>();
  CalRepFrm = std::make_unique<archive::TCalRepFrm>();
  MyMessageFrm = std::make_unique<TMyMessageFrm>();
  PDFParam = std::make_unique<archive::TPDFParam>(HRMainFrm.get());
  FrmPreview = std::make_unique<capture::TFrmPreview>();
  SVDriverFrm = std::make_unique<capture::TSVDriverFrm>(HRMainFrm.get());
  FFTForm = std::make_unique<TFFTForm>();
  FrmHelp = std::make_unique<TFrmHelp>();
  archive_ = std::make_unique<HRDBArchive>(*HRDBFrm);
  // Reports are made from the main window's state as it is when one is asked for.
  report_source_ = std::make_unique<MainWindowReportSource>(*HRMainFrm, FrmSettings.get(), PDFParam.get());
  CalRepFrm->Source = report_source_.get();
  reports_ = std::make_unique<CalRepReports>(*CalRepFrm);

  MainWindowLinks links;
  links.FrmConnect = FrmConnect.get();
  links.FrmSettings = FrmSettings.get();
  links.AboutFrm = AboutFrm.get();
  links.FrmPreview = FrmPreview.get();
  links.Archive = archive_.get();
  links.PDFParam = PDFParam.get();
  links.Reports = reports_.get();
  links.FFTForm = FFTForm.get();
  // Every stored measurement, with a report or without, becomes a row of the archive window's
  // database, with the job texts of the report dialog as they are at that moment.
  archive::THRDBData& rows = HRDBFrm->Data;
  rows.HomeDir = ProgramFolder();
  rows.JobSource = [dialog = PDFParam.get()] { return dialog->Job(); };
  rows.LanguageLine = [](std::string_view section, int offset) {
    return GetLanguageString(IndexOf(section) + offset);
  };
  PDFParam->LanguageLine = rows.LanguageLine;
  // A report is opened in the desktop's viewer; where none can start, the operator is told,
  // as the manual command does, rather than the tick of "Show PDF" doing nothing.
  const auto open_report = [](const std::string& path) {
    if (ShellOpen(path)) return;
    platform::ui::Services().MessageBox("The report " + path + " was written, but it cannot be shown: no PDF viewer could be started.",
                                        "QUIRVEL", platform::ui::MsgButtons::Ok, platform::ui::MsgKind::Error);
  };
  HRDBFrm->OpenDocument = open_report;
  CalRepFrm->Rep.Launcher = open_report;
  HRDBFrm->UploadImage = [main = HRMainFrm.get()](const archive::UploadedImage& up) { main->UploadArchiveImage(up); };
  links.Rows = &rows;
  // The scheduled export reads its BACKUP row and arms its timer each time the archive opens.
  FrmSettings->Archive = &rows;
  FrmSettings->MyMessageFrm = MyMessageFrm.get();
  rows.UpdateExportConfig = [settings = FrmSettings.get()] { settings->UpdateExportConfig(); };
  CalRepFrm->Rep.Archive = &rows;
  // History reports print the archive window's filter, chart and filtered rows.
  CalRepFrm->History = &HRDBFrm->History();
  HRDBFrm->CalRepFrm = CalRepFrm.get();
  HRMainFrm->SetLinks(links);
}

Program::~Program() {
  // The dialogs have the main window as their parent: they go first, then the main window,
  // so that the toolkit never deletes a window a pointer here still owns. The main window lets
  // go of the settings window first (its result server stops), so that it never reaches it gone.
  CalRepFrm->Source = nullptr;
  CalRepFrm->Rep.Archive = nullptr;
  CalRepFrm->History = nullptr;
  HRDBFrm->CalRepFrm = nullptr;
  HRDBFrm->UploadImage = nullptr;
  HRDBFrm->Data.UpdateExportConfig = nullptr;
  FrmSettings->Archive = nullptr;
  FrmSettings->MyMessageFrm = nullptr;
  reports_.reset();
  report_source_.reset();
  MainWindowLinks links = HRMainFrm->Links();
  links.FrmSettings = nullptr;
  HRMainFrm->SetLinks(links);
  archive_.reset();
  FrmHelp.reset();
  FFTForm.reset();
  SVDriverFrm.reset();
  FrmPreview.reset();
  PDFParam.reset();
  MyMessageFrm.reset();
  CalRepFrm.reset();
  HRDBFrm.reset();
  AboutFrm.reset();
  FrmSettings.reset();
  FrmConnect.reset();
  app::HRMainFrm = nullptr;
  HRMainFrm.reset();
}


void KeepImageMemory() {
  // Blocks up to 256 MB come from the heap rather than from mappings of their own, and the
  // heap keeps up to 512 MB of freed memory: a few pictures of the largest zoom.
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  // So no heap ever gives memory back, and threads must not have one each: connections of the
  // result server running at once would each get a heap of their own, and every such heap keeps
  // the most its threads ever freed into it for the rest of the run. The GUI thread's heap and
  // one more are shared by all threads.
  mallopt(M_ARENA_MAX, 2);
}

void WhenShown(THRMainFrm& frm, std::function<void()> ready) {
  auto* poll = new QTimer(&frm);
  poll->setInterval(5);
  QObject::connect(poll, &QTimer::timeout, &frm, [poll, &frm, ready = std::move(ready)] {
    if (!frm.isVisible() || frm.st.FirstActivate) return;
    poll->stop();
    poll->deleteLater();
    ready();
  });
  poll->start();
}

namespace {

void ReportStart() {
  const char* fd_text = std::getenv("QUIRVEL_START_REPORT_FD");
  if (!fd_text || !*fd_text) return;
  char* end = nullptr;
  const long fd = std::strtol(fd_text, &end, 10);
  if (*end != '\0' || fd < 0 || fd > 1 << 20) return;
  const std::string line = "shown " + std::to_string(platform::ResidentKb()) + "\n";
  // A descriptor that is not open (or not writable) just takes no report.
  [[maybe_unused]] const ssize_t written = ::write(static_cast<int>(fd), line.data(), line.size());
  ::close(static_cast<int>(fd));
}

}  // namespace

void AfterStart() {
  ReportStart();
  // The work images of the frequency searches (about 100 MB) become memory now, beside the
  // operator's first steps; a measurement that starts before this is done waits for it.
  analysis::PrepareFFTStateInBackground(analysis::MaxFreqSize);
}

int RunProgram(int argc, char** argv) {
  KeepImageMemory();
  QApplication application(argc, argv);
  QApplication::setApplicationName("QUIRVEL");
  // Closing the main window ends the program (see THRMainFrm::closeEvent), not the last
  // window; every top-level window has its own task-bar entry anyway.
  QApplication::setQuitOnLastWindowClosed(false);
  QtUiServices ui;
  platform::ui::ScopedServices scoped(ui);
  // Overlays and reports draw their text with the same faces.
  platform::InstallCanvasTextRenderer();
  // Real cameras, and the simulated one when the main ini names it ([CAMERA] SIMULATED).
  capture::TCameraSetup cameras(ResolveInFolder(ProgramFolder(), "QUIRVEL.INI"));
  int code = 0;
  {
    Program program;
    program.HRMainFrm->show();
    WhenShown(*program.HRMainFrm, AfterStart);
    code = QApplication::exec();
    // The work images will not be used any more: a preparation still running stops at once
    // instead of making the rest of them memory before the process may end.
    analysis::StopFFTPreparation();
  }
  return ui.ExitCode().value_or(code);
}

}  // namespace app
