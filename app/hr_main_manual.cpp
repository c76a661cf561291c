// Manual measurement on the analysis image: the ruler (press, drag, release), the editing of
// the shown population by clicks (Ctrl adds, Shift removes, manual mode toggles), the line
// measurement of line mode, the manual selection, line and burl commands, and the fixed
// screens the operator types in place of the measured ones.
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QSlider>
#include <QToolButton>
#include <cmath>

#include "analysis/analyze_drivers_film.h"
#include "analysis/analyze_drivers_manual.h"
#include "analysis/analyze_grid.h"
#include "analysis/analyze_threshold.h"
#include "analysis/myimage.h"
#include "analysis/myimage_gray.h"
#include "analysis/mymath.h"
#include "app/hr_main.h"
#include "app/hr_main_host.h"
#include "platform/base/numeric.h"
#include "platform/ui/ui_services.h"

namespace app {

namespace {

// Marks "no start point" and "no drawn mark"; because both coordinates are negative, MouseUp
// ignores any release that follows a reset to this value.
constexpr platform::TPoint kNone{-1, -1};

}  // namespace

// ---- the analysis image ----

namespace {

// While the camera window streams into the display the image is no ruler.
bool VideoRunning(const MainWindowLinks& links) { return links.FrmPreview && links.FrmPreview->VideoStatus != 0; }

}  // namespace

// Redraws the active alternative in the view of the current page; for pages other than LAMS, Plate
// and FILM nothing is drawn.
void THRMainFrm::ShowPageAlternative() {
  analysis::AnalyzeState& a = analysis::Analysis();
  const analysis::TMessung& mess = HRMain().MyMess;
  const QWidget* page = Analyzepages->currentWidget();
  if (page == LAMS) {
    ShowMaskAlternative(a.ActAlternative, analysis::DisplayMode(*host_, "DiameterRB", "SizeRB"), false);
    for (QWidget* p : {LAMSDotAreaPanel, LAMSDotDetailspanel, LAMSSRPanel}) ShowPanel(p, true);
  } else if (page == Plate) {
    ShowAlternative(a.ActAlternative, mess.aType == analysis::MT_PLATESDOT);
    ShowPanel(PDotAreaPanel, true);
  } else if (page == FILM) {
    ShowFilmAlternative(a.ActAlternative, mess.aType == analysis::MT_FILMDOT, false);
  }
}

// The mark at OldMark is drawn first, before the click is examined, just as the move, leave and
// release handlers do.
void THRMainFrm::AnalyseImageMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y) {
  if (VideoRunning(links_)) return;
  {
    platform::Canvas c = AnalyseCanvas();
    DrawMark(c, st.OldMark.X, st.OldMark.Y, true);
    AnalyseImage->update();
  }
  if (button != Qt::LeftButton) {
    // Any other button takes the overlays away: the page's display bars and the plain image.
    SetDisplayBarPosition();
    // A right click also cancels any ruler that was started, so the following release does
    // nothing.
    st.StartPos = st.OldMark = kNone;
    DrawZoomed(*st.dbmp);
    return;
  }
  const bool ctrl = shift.testFlag(Qt::ControlModifier);
  const bool shifted = shift.testFlag(Qt::ShiftModifier);
  // A Ctrl or Shift click, or any click while manual mode is on, edits the population instead of
  // starting a ruler.
  if (ctrl || shifted || st.ManOn) {
    platform::TPoint p{X, Y};
    // Editing works in image pixels: at ZoomOn 2, a click at window (300, 120) edits image point
    // (150, 60); below zoom 2 the window point is used as it is.
    if (st.ZoomOn >= 2) p = {platform::Round(double(X) / st.ZoomOn), platform::Round(double(Y) / st.ZoomOn)};
    analysis::EditAlternative(analysis::Analysis(), p, ctrl, shifted, st.ManOn);
    ShowPageAlternative();
    st.MESSTYPE = HRMain().MyMess.aType;
    // Clearing StartPos here makes the release of this click return early, so the edit never also
    // measures a ruler.
    st.StartPos = st.OldMark = kNone;
    return;
  }
  // A plain left press starts the ruler at window coordinates; the conversion to image pixels
  // happens on release.
  st.StartPos = {X, Y};
  platform::Canvas c = AnalyseCanvas();
  DrawMark(c, X, Y, true);
  AnalyseImage->update();
}

void THRMainFrm::AnalyseImageMouseMove(int X, int Y) {
  if (VideoRunning(links_)) return;
  platform::Canvas c = AnalyseCanvas();
  DrawMark(c, st.OldMark.X, st.OldMark.Y, true);
  DrawMark(c, X, Y, true);
  AnalyseImage->update();
  // Panels 1 and 2 show window coordinates, not divided by the zoom.
  StatusBar1->SetPanelText(1, QString::number(X));
  StatusBar1->SetPanelText(2, QString::number(Y));
}

void THRMainFrm::AnalyseImageMouseLeave() {
  platform::Canvas c = AnalyseCanvas();
  DrawMark(c, st.OldMark.X, st.OldMark.Y, true);
  AnalyseImage->update();
  // After the pointer leaves, no mark is recorded, so the next handler's draw at OldMark uses
  // kNone.
  st.OldMark = kNone;
}

void THRMainFrm::AnalyseImageMouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int X, int Y) {
  // A press at x = 0 or y = 0 leaves StartPos non-positive as well, so that release is ignored
  // too.
  if (button != Qt::LeftButton || VideoRunning(links_) || st.StartPos.X <= 0 || st.StartPos.Y <= 0) return;
  {
    platform::Canvas c = AnalyseCanvas();
    DrawMark(c, st.OldMark.X, st.OldMark.Y, true);
    AnalyseImage->update();
  }
  // A release with Ctrl or Shift held measures nothing; it only reaches the reset at the end.
  if (!shift.testFlag(Qt::ControlModifier) && !shift.testFlag(Qt::ShiftModifier)) {
    analysis::AnalyzeState& a = analysis::Analysis();
    // In line mode the drag goes to CalcLine as end point and start point, then the line-width
    // panel of the active page is shown; the result is also added to statistics when they are
    // running.
    if (st.LineOn) {
      analysis::TDriverContext ctx = DriverContext();
      const platform::TPoint start = st.StartPos;
      analysis::CalcLine(ctx, {X, Y}, start);
      st.OldMark = st.StartPos = kNone;
      const QWidget* page = Analyzepages->currentWidget();
      if (page == LAMS) ShowPanel(LamsLineWidthPanel, true);
      if (page == Plate) ShowPanel(PLinePanel, true);
      if (page == FILM) ShowPanel(FilmLineWidthPanel, true);
      if (st.StatActive) AddStatistic();
    } else {
      platform::Canvas c = AnalyseCanvas();
      c.Pen().Mode = platform::TCanvasPenMode::pmCopy;
      c.Pen().Color = 0xFFFF00;  // aqua
      c.Pen().Width = 1;
      c.MoveTo(st.StartPos.X, st.StartPos.Y);
      c.LineTo(X, Y);
      // Both points are divided by the zoom, so L is in image pixels: at zoom 2, a drag from (100,
      // 100) to (160, 180) spans a 100-pixel distance on screen and gives L = 50.
      const double zoom = st.ZoomOn >= 2 ? st.ZoomOn : 1;
      const double L = analysis::Abstand(st.StartPos.X / zoom, st.StartPos.Y / zoom, X / zoom, Y / zoom);
      // With L = 50 and PixelperInch 25400, SUnits 1 gives 50 × 1000 / 25400 ≈ 1.97 mil; any other
      // unit gives 50 × 1000 × 25.4 / 25400 = 50 µm.
      const std::string text = a.SUnits == 1 ? analysis::SetVal(L * 1000 / a.PixelperInch, a.Digits) + " mil"
                                             : analysis::SetVal(L * 1000 * 25.4 / a.PixelperInch, a.Digits) + " \u00B5m";
      StatusBar1->SetPanelText(0, Q(text));
      c.Font().Color = platform::clRed;
      c.Font().Height = 0;
      c.Font().Size = 12;
      c.Font().Style = 0;
      c.Font().Align = platform::TCanvasTextAlign::taLeft;
      c.Font().Opaque = false;
      // The label is placed at the midpoint of the ruler in window coordinates.
      c.TextOut((X + st.StartPos.X) / 2, (Y + st.StartPos.Y) / 2, text);
      AnalyseImage->update();
      // Panel 3 shows the length in image pixels, with "p" appended.
      StatusBar1->SetPanelText(3, Q(analysis::MFTStr(L, platform::TFloatFormat::ffFixed, 3, 2) + "p"));
    }
  }
  st.StartPos = st.OldMark = kNone;
}

// ---- manual selection, line modes, burls ----

void THRMainFrm::ManMaskbtnClick() {
  // The three manual-selection handlers differ only in the page they pass.
  analysis::TDriverContext c = DriverContext();
  analysis::ManualSelectionClick(c, analysis::TAnalysisPage::Mask);
}

void THRMainFrm::ManPlatebtnClick() {
  analysis::TDriverContext c = DriverContext();
  analysis::ManualSelectionClick(c, analysis::TAnalysisPage::Plate);
}

void THRMainFrm::ManFilmbtnClick() {
  analysis::TDriverContext c = DriverContext();
  analysis::ManualSelectionClick(c, analysis::TAnalysisPage::Film);
}

void THRMainFrm::LineBtnClick() {
  analysis::TDriverContext c = DriverContext();
  analysis::LineModeClick(c, analysis::TAnalysisPage::Mask);
}

void THRMainFrm::FLinebtnClick() {
  analysis::TDriverContext c = DriverContext();
  analysis::LineModeClick(c, analysis::TAnalysisPage::Plate);
}

void THRMainFrm::BurlDotbtnClick() {
  // Does nothing until an image has been captured or loaded.
  if (!st.ImgCaptured) return;
  TWaitCursor wait;
  st.ManOn = false;
  ManPlatebtn->setChecked(false);
  ManMaskbtn->setChecked(false);
  MainProgress->setValue(0);
  analysis::AnalyzeState& a = analysis::Analysis();
  PlateConversion();
  *st.rbmp = *st.dbmp;
  // The density image is built from ibmp into rbmp with the fixed values 150 and 50, and its
  // histogram is drawn before the thresholds are computed.
  analysis::GetDens16bmpAndHist(st.aHist, *st.ibmp, *st.rbmp, 150, 50);
  DrawHist();
  analysis::ClearResult(a);
  uint8_t contrast = 0;
  int32_t proc = 0;
  // T is the value that the local thresholds stored in a.ThImage are compared against in the loop
  // below.
  const int32_t T = analysis::GetLocalTH(a, *st.rbmp, 200, 0, 255, contrast, proc, false, 256, 6);
  // The local thresholds are drawn towards the mean by the square root of their distance
  // from it, and raised by the operator's contrast bar.
  const int32_t bar = PlateTHBar->value();
  for (int x = 0; x < analysis::ImWidth; ++x) {
    for (int y = 0; y < analysis::ImHeight; ++y) {
      const double d = double(T) - a.ThImage[x][y];
      const double s = d > 0 ? std::sqrt(d) : -std::sqrt(-d);
      // With bar 10: for T 120 and a local value of 111, d = 9 and s = 3, giving 18; for a local
      // value of 136, d = -16 and s = -4, giving 11. Results are clamped to fit the 16-bit array.
      a.ThImage[x][y] = static_cast<uint16_t>(std::clamp(platform::Round(s + 5 + bar), 0, 65535));
    }
  }
  // C keeps the density image as it was before BinLocalTh; InvImg then combines the binarized rbmp
  // with C, and BurlDots works on C with the same bar value.
  platform::Bitmap C = *st.rbmp;
  analysis::BinLocalTh(a, *st.rbmp);
  analysis::InvImg(*st.rbmp, C);
  analysis::TDriverContext ctx = DriverContext();
  int32_t count = 0;
  analysis::TSortedDotList* pop = analysis::BurlDots(ctx, C, bar, count);
  MainProgress->setValue(80);
  // The list is cut after its first population, so both the active and the global alternative hold
  // only the burls found here.
  pop->next = nullptr;
  a.GAlternative = a.ActAlternative = pop;
  ShowAlternative(pop, HRMain().MyMess.aType == analysis::MT_PLATESDOT);
  MainProgress->setValue(100);
  ShowPanel(PDotAreaPanel, true);
  SetType(st, analysis::MT_NXBURL);
}

// ---- fixed screens ----

void THRMainFrm::FixScreen(double& period, QToolButton* button, QLabel* ruling, QLabel* unit) {
  // Works as a toggle: a fixed period is cleared, and no period opens the input dialog.
  if (period != 0) {
    button->setChecked(false);
    period = 0;
  } else {
    button->setChecked(true);
    // The dialog opens with the ruling currently shown and uses the unit label's text as its
    // prompt.
    std::string answer = S(ruling->text());
    if (platform::ui::Services().InputQuery("QUIRVEL", S(unit->text()), answer)) {
      const analysis::AnalyzeState& a = analysis::Analysis();
      const double q = analysis::GetVal(answer);
      // With PixelperInch 25400, an entered ruling of 150 and LUnits 1, the period is 25400 / 150
      // ≈ 169.3 pixels.
      const double fixed = a.PixelperInch / (q * a.LUnits);
      // A ruling that is no positive number (or one so small that no period results) fixes
      // nothing.
      if (q > 0 && std::isfinite(fixed)) {
        period = fixed;
      } else {
        button->setChecked(false);
        period = 0;
      }
    }
  }
  button->update();
}

void THRMainFrm::FixLAMSScreenbtnClick() {
  // Each fix handler then redraws its page's population so the new period takes effect; the mask
  // page also shows MaskValues and sets the progress bar to 100.
  FixScreen(st.GLScreen, FixLAMSScreenbtn, LCMResult, LCMlabelMask);
  analysis::AnalyzeState& a = analysis::Analysis();
  ShowMaskAlternative(a.ActAlternative, analysis::DisplayMode(*host_, "DiameterRB", "SizeRB"), false);
  MainProgress->setValue(100);
  SetPageVisible(MaskValues, true);
  for (QWidget* p : {LAMSDotAreaPanel, LAMSDotDetailspanel, LAMSSRPanel}) ShowPanel(p, true);
  st.MESSTYPE = HRMain().MyMess.aType;
}

void THRMainFrm::FixScreenbtnClick() {
  FixScreen(st.GScreen, FixScreenbtn, PlateLCMResult, LCMLabelPlate);
  ShowAlternative(analysis::Analysis().ActAlternative, HRMain().MyMess.aType == analysis::MT_PLATESDOT);
  ShowPanel(PDotAreaPanel, true);
  st.MESSTYPE = HRMain().MyMess.aType;
}

void THRMainFrm::FixFScreenbtnClick() {
  FixScreen(st.GFScreen, FixFScreenbtn, FilmLCMResult, LCMLabelFilm);
  ShowFilmAlternative(analysis::Analysis().ActAlternative, HRMain().MyMess.aType == analysis::MT_FILMDOT, false);
  ShowPanel(FilmDotAreaPanel, true);
  st.MESSTYPE = HRMain().MyMess.aType;
}

// ---- wiring ----

void THRMainFrm::ConnectManualControls() {
  // Wraps OnEvent so every button, action and slider here connects to a THRMainFrm handler that
  // takes no arguments.
  auto on = [this](auto* sender, auto signal, void (THRMainFrm::*handler)()) { OnEvent(sender, signal, handler); };
  on(ManMaskbtn, &QToolButton::clicked, &THRMainFrm::ManMaskbtnClick);
  on(ManPlatebtn, &QToolButton::clicked, &THRMainFrm::ManPlatebtnClick);
  on(ManFilmbtn, &QToolButton::clicked, &THRMainFrm::ManFilmbtnClick);
  on(LineBtn, &QToolButton::clicked, &THRMainFrm::LineBtnClick);
  on(FLinebtn, &QToolButton::clicked, &THRMainFrm::FLinebtnClick);
  on(BurlDotbtn, &QToolButton::clicked, &THRMainFrm::BurlDotbtnClick);
  on(FixLAMSScreenbtn, &QToolButton::clicked, &THRMainFrm::FixLAMSScreenbtnClick);
  on(FixScreenbtn, &QToolButton::clicked, &THRMainFrm::FixScreenbtnClick);
  on(FixFScreenbtn, &QToolButton::clicked, &THRMainFrm::FixFScreenbtnClick);
  on(StructureStreifen, &QToolButton::clicked, &THRMainFrm::StructureStreifenClick);
  on(StructAutoLine, &QToolButton::clicked, &THRMainFrm::StructAutoLineClick);
  on(FFT1, &QAction::triggered, &THRMainFrm::FFT1Click);
  on(FFTAmplitude, &QSlider::valueChanged, &THRMainFrm::FFTAmplitudeChange);

  // The event position in the image widget, as an integer point; the handlers receive plain
  // coordinates in that widget's space.
  const auto point = [](const QMouseEvent* e) { return e->position().toPoint(); };
  connect(AnalyseImage, &TImage::mousePressed, this, [this, point](QMouseEvent* e) {
    const QPoint p = point(e);
    // Button and modifiers are read from the event and passed on with the point, so the handler
    // can tell Ctrl and Shift clicks from plain ones.
    Guarded([&] { AnalyseImageMouseDown(e->button(), e->modifiers(), p.x(), p.y()); });
  });
  connect(AnalyseImage, &TImage::mouseMoved, this, [this, point](QMouseEvent* e) {
    const QPoint p = point(e);
    Guarded([&] { AnalyseImageMouseMove(p.x(), p.y()); });
  });
  connect(AnalyseImage, &TImage::mouseReleased, this, [this, point](QMouseEvent* e) {
    const QPoint p = point(e);
    Guarded([&] { AnalyseImageMouseUp(e->button(), e->modifiers(), p.x(), p.y()); });
  });
  // The leave signal carries no event and no point, so OldMark is reset without a position.
  connect(AnalyseImage, &TImage::mouseLeft, this, [this] { Guarded([this] { AnalyseImageMouseLeave(); }); });
}

}  // namespace app
