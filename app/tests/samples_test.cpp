// The sample images of the home folder measure as their description says: each is loaded
// through the window's load command and measured with the dot-area command of the page that
// opens, in a home folder with the shipped settings. The description (Images/samples.txt) is
// written from the screens' construction: the drawn dot area, the period with the camera's
// pixels per inch, and the lattice angle.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTabWidget>
#include <QToolButton>
#include <filesystem>
#include <sstream>

#include "analysis/mymath.h"
#include "app/tests/main_window_fixture.h"
#include "platform/fonts/canvas_text_renderer.h"

namespace app {
namespace {

// One line of the sample description. The area, ruling and angle defaults are sentinels; After
// reports a missing key as -1000.
struct Described {
  std::string file;
  std::string line;
  double area = -1, ruling = -1, angle = -1000;
};

// The number after `key` in a " | "-separated field of the line.
double After(const std::string& line, const std::string& key) {
  // The key is found only as "| key " with a space after it, so it must follow a field separator.
  const size_t at = line.find("| " + key + " ");
  if (at == std::string::npos) return -1000;
  // The number starts after "| ", the key and one space, and ends at the next space. For "| ruling
  // 150 |" the offset is 9, giving "150". Without a following space, npos makes substr take the
  // rest of the line.
  return analysis::GetVal(line.substr(at + key.size() + 3, line.find(' ', at + key.size() + 3) - (at + key.size() + 3)));
}

// Lines without " | " are skipped; the text before the first " | " is the image file name.
std::vector<Described> ReadDescription(const std::string& path) {
  std::vector<Described> out;
  std::istringstream in(test::ReadText(path));
  std::string line;
  while (std::getline(in, line)) {
    // Strips the carriage return of CRLF line ends so that it does not end up in a parsed field.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t bar = line.find(" | ");
    if (bar == std::string::npos) continue;
    Described d;
    d.file = line.substr(0, bar);
    d.line = line;
    d.area = After(line, "dot area");
    d.ruling = After(line, "ruling");
    d.angle = After(line, "angle");
    out.push_back(d);
  }
  return out;
}

class SampleTest : public test::MainWindowTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The canvas text renderer is installed before the main window is created and activated.
  SampleTest() {
    platform::InstallCanvasTextRenderer();
    Create();
    Activate();
  }
};

// Each of the three lines must name an existing file and carry all three values; a missing key
// would leave -1000 and fail.
TEST(SampleDescription, DescribesTheThreeSamplesOfTheHomeFolder) {
  const std::string images = std::string(QUIRVEL_BUILD_HOME) + "/Images";
  const std::vector<Described> samples = ReadDescription(images + "/samples.txt");
  ASSERT_EQ(samples.size(), 3u);
  for (const Described& d : samples) {
    EXPECT_TRUE(std::filesystem::exists(images + "/" + d.file)) << d.line;
    EXPECT_GT(d.area, 0) << d.line;
    EXPECT_GT(d.ruling, 0) << d.line;
    EXPECT_GT(d.angle, -1000) << d.line;
  }
}

TEST_P(SampleTest, MeasuresAsItsDescriptionSays) {
  const std::string images = std::string(QUIRVEL_BUILD_HOME) + "/Images";
  const std::vector<Described> samples = ReadDescription(images + "/samples.txt");
  const Described* found = nullptr;
  for (const Described& d : samples) {
    // If a file were described twice, the later line is used.
    if (d.file == GetParam()) found = &d;
  }
  ASSERT_NE(found, nullptr) << GetParam() << " is not described in Images/samples.txt";
  const Described& d = *found;
  SCOPED_TRACE(d.line);
  // The queued path answers the open dialog that the load button raises.
  ui.QueueOpenFile(images + "/" + d.file);
  frm->Loadbtn->click();
  ASSERT_TRUE(frm->st.ImgCaptured);
  struct Page {
    QWidget* page;
    const char* name;
    QToolButton* command;
    QLabel *area, *ruling, *angle;
  };
  const Page pages[] = {
      {frm->LAMS, "LAMS mask page", frm->AnalyzeMaskbtn, frm->MaskDotAreaRes, frm->LCMResult, frm->AlphaRes},
      {frm->Plate, "plate page", frm->AnalyzePlateBtn, frm->PlateDotAreaRes, frm->PlateLCMResult, frm->PlateAlphaRes},
      {frm->FILM, "film page", frm->AnalyzeFilmbtn, frm->FilmDotAreaRes, frm->FilmLCMResult, frm->FilmAlphaREs},
  };
  // The page the load opened is found by comparing the current tab with each entry's page widget.
  const Page* p = nullptr;
  for (const Page& c : pages) {
    if (frm->Analyzepages->currentWidget() == c.page) p = &c;
  }
  ASSERT_NE(p, nullptr) << "the sample opens no measurement page";
  // The description must name the opened page, as in " | plate page".
  EXPECT_NE(d.line.find(std::string(" | ") + p->name), std::string::npos) << "opens the " << p->name;
  p->command->click();
  const auto value = [](const QLabel* l) { return analysis::GetVal(S(l->text())); };
  // Area and angle may differ by 1 absolute, ruling by 1 percent: a described ruling of 150
  // accepts 148.5 to 151.5.
  EXPECT_NEAR(value(p->area), d.area, 1.0) << S(p->area->text());
  EXPECT_NEAR(value(p->ruling), d.ruling, 0.01 * d.ruling) << S(p->ruling->text());
  EXPECT_NEAR(value(p->angle), d.angle, 1.0) << S(p->angle->text());
}

INSTANTIATE_TEST_SUITE_P(HomeFolder, SampleTest,
                         ::testing::Values("sample_mask.qvr", "sample_plate.qvr", "sample_film.qvr"),
                         [](const ::testing::TestParamInfo<const char*>& sample) {
                           // Test names drop the extension: "sample_mask.qvr" becomes
                           // "sample_mask".
                           std::string name = sample.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace app
