// The operator's path on a fresh home folder with the simulated microscope camera, through the
// main window's commands with the program's twelve windows and the camera streaming at its own
// pace: a zero reference taken straight after the start (the camera starts by itself, the
// stage takes the sample away, the series runs with its gauge moving and puts the sample back),
// then a series of the plate and the plate measurement, which must give the plate the camera
// looks at. Pictures of the three stages go to test-output/app.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <set>

#include "analysis/analyze.h"
#include "analysis/myimage_series.h"
#include "app/about.h"
#include "app/home_path.h"
#include "app/hr_main.h"
#include "app/language.h"
#include "app/program.h"
#include "app/tests/app_test_support.h"
#include "capture/camera_setup.h"
#include "capture/preview.h"
#include "capture/vcap.h"
#include "platform/ini/profile.h"
#include "platform/ui/scripted_ui.h"

namespace app {
namespace {

using test::PumpUntil;

void SavePicture(QWidget& w, const std::string& name) {
  const std::string dir = QUIRVEL_TEST_OUTPUT;
  std::filesystem::create_directories(dir);
  EXPECT_TRUE(w.grab().save(QString::fromStdString(dir + "/" + name), "PNG")) << name;
}

// Share of the sampled pixels of a gray picture darker than half its brightest level.
double DarkShare(const platform::Bitmap& b) {
  int brightest = 0;
  for (int y = 0; y < b.Height(); y += 4)
    for (int x = 0; x < b.Width(); x += 4) brightest = std::max<int>(brightest, b.ScanLine(y)[3 * x]);
  int dark = 0, all = 0;
  for (int y = 0; y < b.Height(); y += 4) {
    for (int x = 0; x < b.Width(); x += 4) {
      ++all;
      dark += b.ScanLine(y)[3 * x] * 2 < brightest;
    }
  }
  return static_cast<double>(dark) / all;
}

class CapturePathTest : public ::testing::Test {
 protected:
  CapturePathTest() {
    test::App();
    analysis::Analysis().Reset();
    HRMain().Reset();
    CreateLanguage();
    capture::ClearDevicesList();
  }
  ~CapturePathTest() override { capture::ClearDevicesList(); }

  platform::ui::ScriptedUi ui;
  platform::ui::ScopedServices scoped{ui};
  test::BuiltHome home;
  ScopedProgramFolder folder{home.Path()};
  ScopedLauncher no_programs{[](const std::vector<std::string>&) { return true; }};
};

TEST_F(CapturePathTest, ZeroReferenceSeriesAndPlateMeasurementOnAFreshHome) {
  const std::string ini = home / "QUIRVEL.INI";
  // As shipped: the simulated camera with its sensor noise.
  ASSERT_TRUE(platform::WritePrivateProfileString("CAMERA", "SIMULATED", "Ocuvant USB-C", ini));
  ASSERT_TRUE(platform::WritePrivateProfileString("CAMERA", "NOISE", "2", ini));
  ASSERT_FALSE(std::filesystem::exists(home / "BGPLATE.zph"));
  capture::TCameraSetup cameras(ini);
  ASSERT_EQ(cameras.SimulatedDevices().size(), 1u);
  platform::video::SimulatedCamera& cam = *cameras.SimulatedDevices()[0];
  // The plate the camera looks at: dark dots covering this share of every screen cell, so the
  // printing area the plate page reports is the rest.
  const platform::video::SimulatedScene& scene = cam.Config().scene;
  const double known_area = 100 * (1 - scene.dotArea);
  {
    Program program;
    THRMainFrm& frm = *program.HRMainFrm;
    capture::TFrmPreview& preview = *program.FrmPreview;
    frm.resize(1280, 960);
    frm.show();
    ASSERT_TRUE(PumpUntil([&] { ui.ProcessPending(); return !frm.st.FirstActivate; }, 30000));
    ActivatePage(frm.Plate);
    int frames = 0;
    bool empty_field_kept = false, sample_kept_in_zero = false;
    auto inner = preview.gCap->OnBitmapGrabbed;
    // What counts is what the zero reference keeps: the first frame of each shutter step is
    // dropped by design, and may be one the camera took before the stage had moved.
    preview.gCap->OnBitmapGrabbed = [&](capture::TCapturedBitmap& bmp) {
      ++frames;
      const bool zero = preview.VideoStatus >= 5 && frm.st.isZeroImg;
      const int32_t kept_before = preview.bmpcount;
      const bool empty_field = DarkShare(bmp) == 0;
      inner(bmp);
      if (zero && preview.bmpcount > kept_before) (empty_field ? empty_field_kept : sample_kept_in_zero) = true;
    };

    // The zero reference straight after the start, without a live preview before it.
    ui.QueueMessageResult(platform::ui::ModalResult::Yes);
    frm.ZeroTRBtn->click();
    ASSERT_EQ(ui.Messages().size(), 1u);
    EXPECT_EQ(ui.Messages()[0].text,
              "Capture a new zero reference image?\rRemove the sample from the microscope first.");
    ui.ClearRecords();
    EXPECT_TRUE(preview.CameraRuns());
    EXPECT_FALSE(cam.Settings().sampleInPlace);
    const int zero_steps = capture::PreviewModule().NUMIMG;
    std::set<int> gauge;
    ASSERT_TRUE(PumpUntil(
        [&] {
          gauge.insert(frm.MainProgress->value());
          return preview.VideoStatus == 0 && frm.st.ImgCaptured;
        },
        120000))
        << "the zero reference did not finish";
    const int zero_frames = frames;
    EXPECT_EQ(zero_steps, analysis::Analysis().Imgseq[1][1] - analysis::Analysis().Imgseq[1][0] + 1);
    // The gauge went up step by step while the frames came, then stood full.
    EXPECT_GE(gauge.size(), 6u);
    EXPECT_EQ(frm.MainProgress->value(), 100);
    EXPECT_TRUE(empty_field_kept);
    EXPECT_FALSE(sample_kept_in_zero);
    // Back under the objective; the zero reference is the empty field, every page's file.
    EXPECT_TRUE(cam.Settings().sampleInPlace);
    EXPECT_TRUE(ui.Messages().empty()) << ui.Messages()[0].text;
    for (const char* name : {"BGLAMS.zph", "BGPLATE.zph", "BGFILM.zph", "BGSTRUCTURE.zph", "background.zph"}) {
      EXPECT_TRUE(std::filesystem::exists(home / name)) << name;
    }
    EXPECT_GE(frm.st.avgbr, 8000u);
    EXPECT_EQ(DarkShare(*frm.st.dbmp), 0);
    SavePicture(frm, "zero_reference_field.png");

    // The live picture shows the sample again.
    frm.Refreshbtn->click();
    const int before_live = frames;
    ASSERT_TRUE(PumpUntil([&] { return frames >= before_live + 3; }, 20000));
    ASSERT_NE(frm.AnalyseImage->BitmapPicture(), nullptr);
    const double live_dark = DarkShare(*frm.AnalyseImage->BitmapPicture());
    EXPECT_GT(live_dark, scene.dotArea / 2);

    // A series of the plate: as many frames as the zero reference took.
    frames = 0;
    frm.Capturebtn->click();
    ASSERT_TRUE(PumpUntil([&] { return preview.VideoStatus == 0 && frm.st.ImgCaptured; }, 120000))
        << "the series did not finish";
    EXPECT_EQ(frames, zero_frames);
    EXPECT_TRUE(ui.Messages().empty()) << ui.Messages()[0].text;
    SavePicture(frm, "series_finished.png");

    // F4 on the plate page.
    frm.Analyze1->trigger();
    ASSERT_EQ(frm.st.MESSTYPE, analysis::MT_PLATEDOT);
    const analysis::TMessung& m = HRMain().MyMess;
    EXPECT_NEAR(m.DotArea, known_area, 1.0);
    const double ruling = analysis::Analysis().PixelperInch / (scene.screenPeriod * 2.54);
    EXPECT_NEAR(m.LCM, ruling, 0.01 * ruling);
    EXPECT_NEAR(m.Alpha, scene.screenAngle, 0.5);
    EXPECT_NE(frm.PlateDotAreaRes->text().toStdString().find('%'), std::string::npos);
    EXPECT_EQ(frm.PlateDotAreaRes->text().toStdString().find("---"), std::string::npos);
    SavePicture(frm, "series_measurement.png");
    preview.gCap->StopPreview();
  }
}

}  // namespace
}  // namespace app
