// The live preview hand-off and the capture start: the camera window hands every preview frame
// to the main window, which shows it with its focus aids; the capture and zero buttons start
// the exposure series of the active page, whose combined image comes back through the
// capture finish (hr_main_capture.cpp).
#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <algorithm>

#include "analysis/myimage_filters.h"
#include "app/hr_main.h"
#include "app/settings.h"
#include "app/hr_main_preview.h"
#include "app/language.h"
#include "capture/motiondetect.h"
#include "capture/preview.h"
#include "platform/base/clock.h"
#include "platform/base/numeric.h"
#include "platform/image/canvas.h"

namespace app {

using platform::Bitmap;

namespace {

// A colour written as 0x00BBGGRR.
QColor Bgr(uint32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Sets the widget's Window role, and turns on automatic background filling, because without it Qt
// does not paint the palette's background behind a plain widget such as the sharpness panel.
void Fill(QWidget* w, const QColor& color) {
  QPalette p = w->palette();
  p.setColor(QPalette::Window, color);
  w->setPalette(p);
  w->setAutoFillBackground(true);
}

// Text colour through the WindowText role, the role a QLabel draws its text with; the rest of the
// label's palette stays as it is.
void TextColor(QLabel* label, const QColor& color) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, color);
  label->setPalette(p);
}

// Whole-number text of a value, for example 12.6 shown as "13".
QString Decimal(double v) { return QString::number(platform::Round(v)); }

}  // namespace

// The red one also covers any ct255 above 100000, whatever brf is. Yellow needs ct255 of exactly 0
// with brf from 20 up to below 35. Any other pair is green, for example ct255 = 5 with brf = 10.
uint32_t ExposureColor(uint32_t ct255, double brf) {
  if (ct255 > 100000 || (ct255 == 0 && brf < 20)) return 0x0000FF;  // red
  if (ct255 == 0 && brf < 35) return 0x00FFFF;                      // yellow
  return 0x008000;                                                  // green
}

// d is the per-mille sharpness loss computed in PreviewImage. The thresholds run 150, 100, 60 and
// 30, each strictly above. For example, a reference of 2000 and a current 1700 give d = 150, which
// lands in the second band, not the first. A negative d, sharper than the reference, takes the
// last colour.
uint32_t SharpnessLossColor(int64_t d) {
  if (d > 150) return 0x0000FF;
  if (d > 100) return 0x3280FF;
  if (d > 60) return 0x32FFFF;
  if (d > 30) return 0x32FF80;
  return 0x32FF32;
}

void THRMainFrm::SetLinks(const MainWindowLinks& links) {
  // A settings window let go of stops serving this window's results first.
  if (links_.FrmSettings && links_.FrmSettings != links.FrmSettings) links_.FrmSettings->SetMainWindow(nullptr);
  // Replaced only after the old settings window was detached above, since its pointer is lost
  // here. Passing the same settings window again does not detach it.
  links_ = links;
  if (links_.FrmPreview) links_.FrmPreview->SetHost(this, this);
  if (links_.FrmSettings) links_.FrmSettings->SetMainWindow(this);
}

void THRMainFrm::ConnectCaptureControls() {
  // Every handler runs inside Guarded. The ITBar and GainBar sliders share ITBarChange, so either
  // one resends both values to the camera.
  auto on = [this](auto* sender, auto signal, void (THRMainFrm::*handler)()) {
    connect(sender, signal, this, [this, handler] { Guarded([this, handler] { (this->*handler)(); }); });
  };
  on(Refreshbtn, &QToolButton::clicked, &THRMainFrm::RefreshbtnClick);
  on(Preview1, &QAction::triggered, &THRMainFrm::RefreshbtnClick);
  on(Capturebtn, &QToolButton::clicked, &THRMainFrm::CapturebtnClick);
  on(Capture1, &QAction::triggered, &THRMainFrm::CapturebtnClick);
  on(ZeroTRBtn, &QToolButton::clicked, &THRMainFrm::ZeroTRBtnClick);
  on(Zerobtn, &QPushButton::clicked, &THRMainFrm::ZerobtnClick);
  on(ITBar, &QSlider::valueChanged, &THRMainFrm::ITBarChange);
  on(GainBar, &QSlider::valueChanged, &THRMainFrm::ITBarChange);
  on(BRBar, &QScrollBar::valueChanged, &THRMainFrm::BRBarChange);
  on(SaveSharpness, &QAction::triggered, &THRMainFrm::SaveSharpnessClick);
  on(ClearSharpness, &QAction::triggered, &THRMainFrm::ClearSharpnessClick);
  on(CrystalImg, &TImage::clicked, &THRMainFrm::CrystalImgClick);
  connect(CrystalImg, &TImage::mousePressed, this,
          [this](QMouseEvent* e) { Guarded([this, e] { CrystalImgMouseDown(e); }); });
  // Hooked only when the motion detector already exists at wiring time.
  if (st.motion) st.motion->onGetImage = [this](Bitmap& bmp) { motionGetImage(bmp); };
}

// ShowEmpty already marks the statistic's last entry as not the shown result; only then is the
// result record emptied.
void THRMainFrm::ClearResultDisplay() {
  ShowEmpty();
  HRMain().MyMess = analysis::TMessung();
}

// ---- preview start ----

void THRMainFrm::RefreshbtnClick() {
  // Centres the picture horizontally. For example, a widget 1280 wide in a 640-wide viewport gives
  // (1280 - 640 + 20) / 2 = 330.
  SetDisplayBarPosition();
  QScrollBar* h = ScrollBox1->horizontalScrollBar();
  const int range = ScrollBox1->widget() ? ScrollBox1->widget()->width() : 0;
  h->setValue((range - ScrollBox1->viewport()->width() + 20) / 2);

  st.MESSTYPE = analysis::MT_NONE;
  st.Maxsharp = 0;
  VarDiffLabel->setVisible(false);
  Varianzlabel->setVisible(false);

  const ini::IniFile ini = Ini();
  // Set without the bar's own handler: it would write back the value just read.
  const QSignalBlocker quiet(BRBar);
  BRBar->setValue(ini.ReadInt(ini::BRBAR));
  ini::Page page;
  if (ActiveAnalysisPage(page)) {
    // The reference is per page. Only a stored, positive reference brings back that page's own
    // brightness, otherwise the common BRBAR value read above stays.
    st.SharpRef = ini.ReadInt(ini::kMain, ini::SharpRefKey(page), 0);
    if (st.SharpRef > 0) BRBar->setValue(ini.ReadInt(ini::kMain, ini::BrKey(page), 0));
  }

  HRMain().MyMess = analysis::TMessung();
  MainProgress->setValue(0);
  // A silver frame of the analysis image size stands until the first preview frame is drawn over
  // it.
  Bitmap blank(analysis::ImWidth, analysis::ImHeight);
  {
    platform::Canvas c(blank);
    c.Brush().Color = 0xC0C0C0;  // silver
    c.Pen().Color = platform::clBlack;
    c.Rectangle(0, 0, blank.Width(), blank.Height());
  }
  AnalyseImage->SetPicture(std::move(blank));

  analysis::LoadCal(st.cf_inifile, capture::GGain);

  capture::TFrmPreview* preview = links_.FrmPreview;
  if (preview) {
    // The live picture shows the sample, also right after a zero reference.
    preview->SetSampleInPlace(true);
    int32_t camera_shutter = 0, camera_gain = 0;
    PreviewCameraSettings(camera_shutter, camera_gain);
    preview->Refresh(camera_shutter, camera_gain, true, false);
    preview->VideoStatus = 1;
  }

  // Density mode, the zoom and the manual selection start afresh, so no mark or start point
  // survives from the previous image.
  st.ZoomOn = 1;
  st.isDens = false;
  st.densbmp.reset();
  Densitybtn->setChecked(false);
  st.OldMark = {-1, -1};
  st.StartPos = {-1, -1};
  st.ManOn = false;
  ManPlatebtn->setChecked(false);
  ManMaskbtn->setChecked(false);

  Fill(SharpPanel, palette().color(QPalette::Button));
  SharpPanel->setVisible(true);
  BRBar->setVisible(true);
  BRBarLabel->setVisible(true);
  BRShape->setVisible(true);

  ClearResultDisplay();
  // From here on, each measurement command returns at once until a capture sets this again.
  st.ImgCaptured = false;
  // Makes the next preview frame initialise the motion detector instead of being fed to it.
  st.initmotion = true;
  if (analysis::Analysis().ShowSharp) CrystalImgClick();
}

void THRMainFrm::PreviewCameraSettings(int32_t& shutter, int32_t& gain) {
  ini::Page page;
  if (ActiveAnalysisPage(page) || IsActivePage(CALIBRATION)) {
    const ini::IniFile ini = Ini();
    // The brightness bar shortens the preview shutter. For example, PREVIT 10 with the bar at 3
    // gives 7.
    shutter = ini.ReadInt(ini::PREVIT) - BRBar->value();
    gain = ini.ReadInt(ini::PREVGAIN);
  } else {
    shutter = ITBar->value();
    gain = capture::GGain;
  }
}

// ---- preview frames ----

void THRMainFrm::PreviewImage(Bitmap& abmp) {
  // The camera window calls this for each frame; the body runs inside Guarded.
  Guarded([this, &abmp] {
    // Calibration shows the variance sharpness next to its difference from the best seen since the
    // last reset. For example, 480 against a maximum of 500 shows "480  -20". Red cross hairs mark
    // the centre of the 640 × 512 drawing.
    if (IsActivePage(CALIBRATION)) {
      uint32_t br = 0, contrast = 0, count = 0;
      st.ActSharp = analysis::GetVarianz(abmp, *st.dbmp, 3, 8, 50, 220, br, contrast, count);
      st.Maxsharp = std::max(st.Maxsharp, st.ActSharp);
      Sharplabel->setText(Decimal(st.ActSharp) + "  " + Decimal(st.ActSharp - st.Maxsharp));
      BRLabel->setText(QString::number(br));
      platform::Canvas c = AnalyseCanvas();
      c.StretchDraw({0, 0, 640, 512}, abmp);
      c.Pen().Color = platform::clRed;
      c.Pen().Width = 1;
      c.MoveTo(320, 0);
      c.LineTo(320, 512);
      c.MoveTo(0, 256);
      c.LineTo(640, 256);
      AnalyseImage->update();
      return;
    }

    // The first frame after RefreshbtnClick initialises the detector, and later frames are fed to
    // it. st.ismoving, read below, is set by motionGetImage.
    if (st.motion) {
      if (st.initmotion) {
        st.motion->initialize(abmp);
        st.motion->setDetectionSecs(1);
        st.initmotion = false;
      } else {
        st.motion->feedFrame(abmp);
        st.motion->getImage(abmp, false);
      }
    }

    double rs = 0, ri = 0, brf = 0;
    uint32_t ct = 0, ct255 = 0;
    st.ActSharp = analysis::GetCombinedSharpness(abmp, {50, 50, 50 + 1180, 50 + 924}, 0, rs, ri, brf, ct, ct255);
    BRBarLabel->setText(QString::number(BRBar->value()));

    BRShape->SetBrushColor(Bgr(ExposureColor(ct255, brf)));

    // While the sample moves, the label is only greyed and keeps its last value.
    if (st.ismoving) {
      TextColor(Varianzlabel, Qt::gray);
    } else {
      TextColor(Varianzlabel, Qt::black);
      // SharpRef is not zero here, so the division is defined. The loss is shown negated, so a
      // loss reads as a negative number. With the label hidden, d stays 0 and the panel keeps its
      // colour.
      if (st.SharpRef != 0) {
        int64_t d = 0;
        if (!Varianzlabel->isHidden()) {
          d = platform::Round((st.SharpRef - st.ActSharp) * 1000 / st.SharpRef);
          Fill(SharpPanel, Bgr(SharpnessLossColor(d)));
          SharpPanel->repaint();
        }
        Varianzlabel->setText(QString::number(-d));
        VarDiffLabel->setVisible(false);
      } else {
        // Without a reference, the sharpness and its gap to the running maximum are shown divided
        // by 10. For example, 4870 against 5000 shows "487" and "-13".
        st.Maxsharp = std::max(st.Maxsharp, st.ActSharp);
        Varianzlabel->setText(Decimal(st.ActSharp / 10));
        VarDiffLabel->setText(Decimal((st.ActSharp - st.Maxsharp) / 10));
        VarDiffLabel->setVisible(!Varianzlabel->isHidden());
        Fill(SharpPanel, palette().color(QPalette::Button));
      }
    }

    Bitmap* shown = AnalyseImage->BitmapPicture();
    // A frame of the shown size and pixel format is copied over the picture; any other frame is
    // drawn onto the canvas.
    if (shown && shown->Width() == abmp.Width() && shown->Height() == abmp.Height() &&
        shown->GetPixelFormat() == abmp.GetPixelFormat()) {
      *shown = abmp;  // the same size: drawn over in place
    } else {
      AnalyseCanvas().Draw(0, 0, abmp);
    }
    // A lime line marks the horizontal centre of the picture.
    platform::Canvas c = AnalyseCanvas();
    c.Pen().Color = platform::clLime;
    c.Pen().Width = 3;
    const int x = AnalyseImage->width() / 2;
    c.MoveTo(x, 0);
    c.LineTo(x, AnalyseImage->height());
    AnalyseImage->update();
  });
}

void THRMainFrm::motionGetImage(Bitmap& bmp) {
  platform::Canvas c(bmp);
  c.Font().Opaque = true;
  c.Font().Background = platform::clBlack;
  c.Font().Style = 1;  // bold
  // Cleared on each call, so it stays true only while the detector still reports motion.
  st.ismoving = false;
  if (st.motion && st.motion->HasMotion()) {
    c.Font().Color = platform::clRed;
    c.TextOut(5, 5, "Sample is moving");
    st.ismoving = true;
  }
  c.Font().Color = platform::clWhite;
}

// RefreshbtnClick blocks this handler while it sets the bar. Moving the bar sends the new shutter
// to the camera, stores the position and restarts the running maximum, because sharpness at
// another brightness is not comparable.
void THRMainFrm::BRBarChange() {
  const ini::IniFile ini = Ini();
  if (links_.FrmPreview) {
    links_.FrmPreview->SetShutterSpeed(ini.ReadInt(ini::PREVIT) - BRBar->value(), ini.ReadInt(ini::PREVGAIN), true,
                                       false);
  }
  WriteIni(ini::kCal, ini::BRBAR.key, std::to_string(BRBar->value()));
  st.Maxsharp = 0;
  BRBarLabel->setText(QString::number(BRBar->value()));
}

// ---- sharpness reference ----

void THRMainFrm::SaveSharpnessClick() {
  if (st.SharpRef != 0) return;  // a stored reference is cleared first
  // The reference is the best sharpness seen, stored per analysis page together with the spin
  // value and the brightness.
  st.SharpRef = st.Maxsharp;
  ini::Page page;
  if (ActiveAnalysisPage(page)) {
    WriteIni(ini::kMain, ini::SharpRefKey(page), std::to_string(platform::Round(st.SharpRef)));
    WriteIni(ini::kMain, ini::SharpKey(page), std::to_string(SharpSpinEdit->value()));
    WriteIni(ini::kMain, ini::BrKey(page), std::to_string(BRBar->value()));
  }
  // The refresh reads the stored reference back and hides the sharpness label, which is why the
  // label is shown again only after it.
  RefreshbtnClick();
  Varianzlabel->setVisible(true);
}

// With the reference at 0, SaveSharpnessClick accepts a new one.
void THRMainFrm::ClearSharpnessClick() {
  ini::Page page;
  if (ActiveAnalysisPage(page)) WriteIni(ini::kMain, ini::SharpRefKey(page), "0");
  st.SharpRef = 0;
}

void THRMainFrm::CrystalImgClick() { Varianzlabel->setVisible(true); }

void THRMainFrm::CrystalImgMouseDown(QMouseEvent* event) {
  // A right click opens the sharpness menu at the cursor.
  if (event->button() == Qt::RightButton) SharpMenu->popup(event->globalPosition().toPoint());
}

// ---- capture start ----

void THRMainFrm::CapturebtnClick() {
  // A new capture drops the shown result and density mode. The brightness controls stay hidden
  // until a refresh shows them again.
  st.MESSTYPE = analysis::MT_NONE;
  HRMain().MyMess = analysis::TMessung();
  st.isZeroImg = false;
  st.isDens = false;
  st.densbmp.reset();
  Densitybtn->setChecked(false);
  for (QWidget* w : {SharpPanel, static_cast<QWidget*>(BRBar), static_cast<QWidget*>(BRBarLabel),
                     static_cast<QWidget*>(BRShape)}) {
    w->setVisible(false);
  }
  ClearResultDisplay();
  SetDisplayBarPosition();
  // The start of the series, kept for timing its length.
  st.StartTime = platform::GetTickCount();
  // A capture is of the sample, also after a zero reference whose series did not finish.
  if (links_.FrmPreview) links_.FrmPreview->SetSampleInPlace(true);
  StartCapture();
}

void THRMainFrm::StartCapture() {
  st.ManOn = false;
  st.LineOn = false;
  for (QToolButton* b : {ManPlatebtn, ManMaskbtn, LineBtn, FLinebtn}) b->setChecked(false);
  // The gain of the whole series comes from the gain slider.
  capture::GGain = GainBar->value();

  const analysis::AnalyzeState& a = analysis::Analysis();
  int32_t von = 0, bis = 0;
  ini::Page page;
  if (ActiveAnalysisPage(page)) {
    von = a.Imgseq[static_cast<size_t>(page)][0];
    bis = a.Imgseq[static_cast<size_t>(page)][1];
  } else if (IsActivePage(CALIBRATION)) {
    von = 1;
    bis = 18;
  } else if (IsActivePage(Camera)) {
    // A series of n exposures around the slider position, kept within 0..18. For example, it = 10
    // and n = 6 give 7..13, while it = 18 and n = 6 give 15..18, only four steps. Pages not named
    // here leave 0..0.
    const int32_t it = ITBar->value();
    const int32_t n = NumImgs->value();
    if (n > 1) {
      von = std::max(0, it - n / 3 - 1);
      bis = std::min(18, von + n);
    } else {
      von = bis = it;
    }
  }
  capture::TFrmPreview* preview = links_.FrmPreview;
  if (preview && !preview->CameraRuns()) {
    // A series needs the camera's pictures: a capture without a live preview before it starts
    // the camera as the preview would (a series started on a camera that does not run would
    // wait for pictures for ever).
    int32_t shutter = 0, gain = 0;
    PreviewCameraSettings(shutter, gain);
    if (!preview->StartCamera(shutter, gain, true, false)) {
      preview->SetSampleInPlace(true);
      st.isZeroImg = false;
      MainProgress->setValue(0);
      return;
    }
  }
  // The zero question asked the operator to take the sample away; a microscope whose stage the
  // program moves (the simulated one) shows the empty field from now on. The capture finish
  // puts the sample back.
  if (preview && st.isZeroImg) preview->SetSampleInPlace(false);
  // The shutter starts at the series' first step before the series runs.
  if (preview) preview->SetShutterGain(von, capture::GGain);
  st.ZoomOn = 1;
  MainProgress->setValue(0);
  if (preview) preview->StartCapture(von, bis, a.WaitImg);
}

// Only a Yes answer goes on. Unlike CapturebtnClick, this keeps the result labels and density
// mode, and only empties the record and marks the series as a zero image.
void THRMainFrm::ZeroTRBtnClick() {
  const auto answer = platform::ui::Services().MessageBox(GetMessageString(5), "QUIRVEL",
                                                          platform::ui::MsgButtons::YesNo,
                                                          platform::ui::MsgKind::Question);
  if (answer != platform::ui::ModalResult::Yes) return;
  st.MESSTYPE = analysis::MT_NONE;
  HRMain().MyMess = analysis::TMessung();
  st.isZeroImg = true;
  for (QWidget* w : {SharpPanel, static_cast<QWidget*>(BRBar), static_cast<QWidget*>(BRBarLabel),
                     static_cast<QWidget*>(BRShape)}) {
    w->setVisible(false);
  }
  st.StartTime = platform::GetTickCount();
  StartCapture();
}

// A single exposure at fixed settings with the sample taken out of the field; nothing is done
// without a camera window.
void THRMainFrm::ZerobtnClick() {
  capture::TFrmPreview* preview = links_.FrmPreview;
  if (!preview) return;
  preview->Refresh(15, 80, false, false);
  preview->SetSampleInPlace(false);
  preview->VideoStatus = 1;
  preview->StartCapture(15, 15, 2);
}

void THRMainFrm::ITBarChange() {
  if (links_.FrmPreview) links_.FrmPreview->SetShutterGain(ITBar->value(), GainBar->value());
  // ITStrings is indexed by the slider value, so the slider's range must stay within that table.
  ITLabel->setText(QString::number(ITBar->value()) + ":" + ITStrings[static_cast<size_t>(ITBar->value())]);
  Gainlabel->setText(QString::number(GainBar->value()));
}

// ---- what the camera window asks ----

void THRMainFrm::SetCaptureRange(uint32_t maxbr, uint32_t minbr, uint32_t avgbr) {
  // Kept in the shared state for the capture finish and the later gray conversions.
  st.maxbr = maxbr;
  st.minbr = minbr;
  st.avgbr = avgbr;
}

void THRMainFrm::CaptureFinish() {
  // The combined image arrives here; Capture runs inside Guarded.
  Guarded([this] { Capture(); });
}

void THRMainFrm::ClearLog() { Memo1->clear(); }

void THRMainFrm::AppendLog(const std::string& line) { Memo1->appendPlainText(Q(line)); }

void THRMainFrm::SetGauge(int32_t position) { MainProgress->setValue(position); }

// The colour arrives as 0x00BBGGRR and sets the Highlight role, the colour the bar's filled part
// is drawn with.
void THRMainFrm::SetGaugeColor(uint32_t color) {
  QPalette p = MainProgress->palette();
  p.setColor(QPalette::Highlight, Bgr(color));
  MainProgress->setPalette(p);
}

int32_t THRMainFrm::GainBarPosition() { return GainBar->value(); }

std::string THRMainFrm::MessageText(int32_t offset) { return GetMessageString(offset); }

}  // namespace app
