/*
 * Tests a page's drawing operators, size rules, resource naming, content-stream preparation and
 * canvas recording by checking the exact lines a page writes. PageDoc builds a document that
 * writes into a string. It sets the compression method and output stream before BeginDoc, so a
 * current page exists from the start. LinesOf runs a callback and returns only the content lines
 * that the callback added, so each case sees just its own output.
 */
#include "pdfwriter/mrvx_doc_page.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>

#include "pdfwriter/mrvx_doc.h"
#include "pdfwriter/tests/page_lines.h"
#include "pdfwriter/tests/test_tools.h"

namespace pdfwriter {
namespace {

// Fixture shared by every test; page() is only valid while the document has a current page.
struct PageDoc {
  // The document keeps a pointer to this clock, so the clock is declared first and outlives doc.
  platform::ManualClock clock{45000};
  TMorvex doc{&clock};
  std::string out;
  explicit PageDoc(TMRVXCompressionMethod compression = TMRVXCompressionMethod::cmFlateDecode) {
    doc.Launcher = nullptr;
    doc.SetCompressionMethod(compression);
    doc.SetOutputStream(&out);
    doc.BeginDoc();
  }
  // Dereferences without a check; after a failed SetCurrentPageNum, CurrentPage() is null.
  TMRVXPage& page() { return *doc.CurrentPage(); }
};

using testing::LinesOf;

using Lines = std::vector<std::string>;

// Page coordinates have y growing downward and are flipped against the A4 height of 842, for
// example Rectangle(10, 20, 100, 50) gives y = 842 - 20 - 50 = 772.
TEST(PageOperators, LinesByteForByte) {
  PageDoc d;
  TMRVXPage& p = d.page();
  // A fresh page already holds a blank line, black stroke and fill colours and text rendering mode
  // 0.
  EXPECT_EQ(p.PageContent(), (Lines{"\r\n", "0 0 0 RG", "0 0 0 rg", "0 Tr"}));
  // A dash pattern whose first entry is 0 is written as a solid line, the same as NoDash.
  const uint8_t dash[] = {3, 2}, zero_dash[] = {0, 5};
  // The cases run in order on one page, so state-tracking setters only write when the value
  // changes: repeated word spacing, nested BeginText and zero or 100 defaults produce no extra
  // lines. LineTo rounds to two decimals (0.125 gives 841.875, then 841.88) while the text matrix
  // keeps four. DrawXObjectEx translates by x and y minus height (700 - 50 = 650) without the page
  // flip, and a 90 degree angle adds a rotation matrix before the scale.
  const std::pair<std::function<void()>, Lines> cases[] = {
      {[&] { p.Rectangle(10, 20, 100, 50); }, {"10 772 100 50 re"}},
      {[&] { p.MFRectangle(10, 20, 110, 70); }, {"10 772 100 50 re"}},
      {[&] { p.MoveTo(0, 0); }, {"0 842 m"}},
      {[&] { p.RMoveTo(0, 0); }, {"0 0 m"}},
      {[&] { p.LineTo(10.005f, 0.125f); }, {"10.01 841.88 l"}},
      {[&] { p.CurveToC(1, 2, 3, 4, 5, 6); }, {"1 840 3 838 5 836 c"}},
      {[&] { p.CurveToV(1, 2, 3, 4); }, {"1 840 3 838 v"}},
      {[&] { p.CurveToY(1, 2, 3, 4); }, {"1 840 3 838 y"}},
      {[&] {
         p.ClosePath(), p.NewPath(), p.Stroke(), p.ClosePathStroke(), p.Fill(), p.EoFill(), p.FillAndStroke();
         p.EoFillAndStroke(), p.ClosePathFillAndStroke(), p.ClosePathEoFillAndStroke(), p.Clip(), p.EoClip();
       },
       {"h", "n", "S", "s", "f", "f*", "B", "B*", "b", "b*", "W", "W*"}},
      {[&] { EXPECT_FALSE(p.GStateRestore()); }, {}},
      {[&] { p.GStateSave(); EXPECT_TRUE(p.GStateRestore()); }, {"q", "Q"}},
      {[&] { p.Concat(1, 0, 0, 1, 5.5f, -6); }, {"1 0 0 1 5.5 -6 cm"}},
      {[&] { p.SetLineWidth(1.5f); }, {"1.5 w"}},
      {[&] { p.SetLineCap(TLineCapStyle::lcRoundEnd), p.SetLineJoin(TLineJoinStyle::ljBevelJoin); }, {"1 J", "2 j"}},
      {[&] { p.SetMiterLimit(10), p.SetFlat(3); }, {"10 M", "3 i"}},
      {[&] { p.SetDash(dash, 0); }, {"[3 2 ] 0 d"}},
      {[&] { p.SetDash(zero_dash, 0); }, {"[] 0 d"}},
      {[&] { p.NoDash(); }, {"[] 0 d"}},
      {[&] { p.SetRGBColor(255); }, {"1 0 0 RG", "1 0 0 rg"}},
      {[&] { p.SetGrayColor(0.5); }, {"0.5 G", "0.5 g"}},
      {[&] { p.SetCharacterSpacing(0), p.SetHorizontalScaling(100), p.SetWordSpacing(0), p.SetLeading(0); }, {}},
      {[&] { p.SetWordSpacing(2), p.SetWordSpacing(2); }, {"2 Tw"}},
      {[&] { p.SetCharacterSpacing(0.25f), p.SetHorizontalScaling(80), p.SetLeading(12); }, {"0.25 Tc", "80 Tz", "12 TL"}},
      {[&] { p.BeginText(), p.BeginText(), p.EndText(), p.EndText(); }, {"BT", "ET"}},
      {[&] { p.SetTextRenderingMode(TPDFTextRenderingMode::trStroke), p.SetTextRise(-3); }, {"1 Tr", "-3 Ts"}},
      {[&] { p.MoveTextPoint(10, 20), p.MoveToNextLine(); }, {"10 822 Td", "T*"}},
      {[&] { p.SetTextMatrix(1, 0, 0, 1, 2.71828f, 0.5f); }, {"1 0 0 1 2.7183 0.5 Tm"}},
      {[&] { p.ExecuteXObject("Im0"); }, {"/Im0 Do"}},
      {[&] { p.DrawXObjectEx(10, 700, 0, 0, 0, 0, 100, 50, "Im0", 0, 1); },
       {"q", "1 0 0 1 10 650 cm", "100 0 0 50 0 0 cm", "/Im0 Do", "Q"}},
      {[&] { p.DrawXObjectEx(10, 700, 0, 0, 0, 0, 100, 50, "Im1", 90, 1); },
       {"q", "1 0 0 1 10 650 cm", "0 1 -1 0 0 0 cm", "100 0 0 50 0 0 cm", "/Im1 Do", "Q"}},
      {[&] { p.RectangleRotate(10, 10, 20, 10, 90); }, {"10 832 m", "10 812 l", "0 812 l", "0 832 l"}},
  };
  // Each failure message shows the first expected line, so a broken case can be told apart from
  // the others.
  for (const auto& [op, want] : cases) EXPECT_EQ(LinesOf(p, op), want) << (want.empty() ? "" : want[0]);
  // The last colour call among the cases was SetGrayColor(0.5), and 0.5 × 255 rounds to 128, which
  // is 0x80 in each channel.
  EXPECT_EQ(p.FillColor(), 0x808080);
  EXPECT_EQ(p.StrokeColor(), 0x808080);

  // Shapes: the first lines and the end of the first curve.
  const Lines ellipse = LinesOf(p, [&] { p.Ellipse(0, 0, 100, 50); });
  // One move plus four curves. The start is the left middle (842 - 25 = 817). The first curve ends
  // at the top middle, with control offsets 0.55 × 25 = 13.75 and 50 - 0.55 × 50 = 22.5.
  ASSERT_EQ(ellipse.size(), 5u);
  EXPECT_EQ(ellipse[0], "0 817 m");
  EXPECT_EQ(ellipse[1], "0 830.75 22.5 842 50 842 c");
  EXPECT_EQ(LinesOf(p, [&] { p.Circle(50, 50, 10); })[0], "40 792 m");
  // A move, four lines, four corner curves and a closing h. Corner radii are 20/2 = 10 and 10/2 =
  // 5, so the top edge runs from 10 to 90. The control point 95.52 is 90 + 0.552 × 10, and 839.76
  // is 842 - 5 × (1 - 0.552).
  const Lines round = LinesOf(p, [&] { p.RoundRect(0, 0, 100, 50, 20, 10); });
  ASSERT_EQ(round.size(), 10u);
  EXPECT_EQ(round[0], "10 842 m");
  EXPECT_EQ(round[1], "90 842 l");
  EXPECT_EQ(round[2], "95.52 842 100 839.76 100 837 c");
  EXPECT_EQ(round[9], "h");
}

// Points of the content lines (m, l, c) back in caller coordinates on an A4 page.
struct Pt {
  double x, y;
};
// Reads only numeric tokens. The first other token is kept in tok as the operator, and every
// second value is unflipped with 842 - y. An m sets the current point, and each c becomes a cubic
// segment from it. Lines ending in l add nothing and leave the current point unchanged.
std::vector<std::vector<Pt>> Segments(const Lines& lines) {
  std::vector<std::vector<Pt>> segs;
  Pt last{0, 0};
  for (const std::string& line : lines) {
    std::istringstream in(line);
    std::vector<double> v;
    std::string tok;
    while (in >> tok && (std::isdigit(static_cast<unsigned char>(tok[0])) || tok[0] == '-' || tok[0] == '.'))
      v.push_back(std::stod(tok));
    for (size_t i = 1; i < v.size(); i += 2) v[i] = 842 - v[i];
    if (tok == "m") last = {v[0], v[1]};
    if (tok == "c") {
      segs.push_back({last, {v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}});
      last = {v[4], v[5]};
    }
  }
  return segs;
}

// Checks the geometry and not the text: every emitted cubic must stay within 0.3 percent of the
// ellipse.
TEST(PageOperators, ArcsLieOnTheirEllipse) {
  PageDoc d;
  TMRVXPage& p = d.page();
  // Radii are half of the box size minus one: (351 - 50 - 1) / 2 = 150 and (361 - 240 - 1) / 2 =
  // 60.
  const double cx = 200.5, cy = 300.5, rx = 150, ry = 60;  // box (50, 240)-(351, 361), one unit smaller
  const auto check = [&](const Lines& lines, size_t segments) {
    const auto segs = Segments(lines);
    ASSERT_EQ(segs.size(), segments);
    for (const auto& s : segs) {
      // The bound 1.0001 keeps t = 1, the segment end, inside the loop; nine points per segment
      // are tested.
      for (double t = 0; t <= 1.0001; t += 0.125) {
        const double a = (1 - t) * (1 - t) * (1 - t), b = 3 * (1 - t) * (1 - t) * t, c = 3 * (1 - t) * t * t, e = t * t * t;
        const double x = a * s[0].x + b * s[1].x + c * s[2].x + e * s[3].x;
        const double y = a * s[0].y + b * s[1].y + c * s[2].y + e * s[3].y;
        // The normalised distance is 1 exactly on the ellipse, so the tolerance applies equally
        // along both axes.
        const double r = std::hypot((x - cx) / rx, (y - cy) / ry);
        EXPECT_NEAR(r, 1.0, 0.003) << x << "," << y;
      }
    }
  };
  TMRVXCurrPoint start{};
  // Same start and end direction: the whole ellipse in four quarters.
  check(LinesOf(p, [&] { start = p.DrawArc(50, 240, 351, 361, 400, 300.5f, 400, 300.5f); }), 4);
  // The returned start point is the right end of the ellipse, (200.5 + 150, 300.5).
  EXPECT_NEAR(static_cast<double>(start.X), cx + rx, 1e-3);
  EXPECT_NEAR(static_cast<double>(start.Y), cy, 1e-3);
  // From the right to the top, counterclockwise on the page: one quarter.
  const Lines quarter = LinesOf(p, [&] { p.DrawArc(50, 240, 351, 361, 200.5f, 0, 400, 300.5f); });
  check(quarter, 1);
  // The last curve ends at y = 842 - (300.5 - 60) = 601.5, the top point.
  EXPECT_EQ(quarter.back().substr(quarter.back().size() - 13), "200.5 601.5 c");
  // From the top to the right: three quarters and a bit of rounding, in three segments.
  check(LinesOf(p, [&] { p.DrawArc(50, 240, 351, 361, 400, 300.5f, 200.5f, 0); }), 3);
  // A pie adds both radii.
  const Lines pie = LinesOf(p, [&] { p.DrawPie(50, 240, 351, 361, 200.5, 0, 400, 300.5); });
  ASSERT_EQ(pie.size(), 5u);
  EXPECT_EQ(pie[2], "200.5 541.5 l");
  EXPECT_EQ(pie[3], "350.5 541.5 m");
}

TEST(PageSize, FormatsOrientationResolutionAndDirectSizes) {
  PageDoc d;
  TMRVXPage& p = d.page();
  EXPECT_EQ(p.Size(), TMRVXPageSize::psA4);
  p.SetPageSize(TMRVXPageSize::psLetter);
  EXPECT_EQ(p.Width(), 612);
  EXPECT_EQ((std::vector<float>{p.MinX(), p.MinY(), p.MaxX(), p.MaxY()}), (std::vector<float>{0, 0, 612, 792}));
  // Landscape exchanges the sides and marks the size user-defined. Portrait exchanges them back.
  p.SetOrientation(TMRVXPageOrientation::poLandscape);
  EXPECT_EQ((std::vector<float>{p.MaxX(), p.MaxY()}), (std::vector<float>{792, 612}));
  EXPECT_EQ(p.Size(), TMRVXPageSize::psUserDefined);
  p.SetOrientation(TMRVXPageOrientation::poPortrait);
  EXPECT_EQ((std::vector<float>{p.MaxX(), p.MaxY()}), (std::vector<float>{612, 792}));

  // A landscape format: the format's sides exchanged.
  p.SetOrientation(TMRVXPageOrientation::poLandscape);
  // Setting a format while in landscape keeps the format name but uses its sides exchanged.
  p.SetPageSize(TMRVXPageSize::psA4);
  EXPECT_EQ((std::vector<float>{p.MaxX(), p.MaxY()}), (std::vector<float>{842, 595}));
  EXPECT_EQ(p.Size(), TMRVXPageSize::psA4);

  // A width set directly makes the page user-defined; the media box array follows.
  p.SetPageWidth(300);
  EXPECT_EQ(p.Size(), TMRVXPageSize::psUserDefined);
  EXPECT_EQ((std::vector<float>{p.MaxX(), p.MaxY()}), (std::vector<float>{300, 595}));
  p.SetPageHeight(400.5f);
  const auto* box = static_cast<TMRVXArrayObject*>(p.PageObj()->GetValue("MediaBox"));
  EXPECT_EQ(static_cast<TMRVXNumericObject*>(box->GetIndexedItem(2))->Value, 300);
  EXPECT_EQ(static_cast<TMRVXNumericObject*>(box->GetIndexedItem(3))->Value, 400.5);
  // The flip uses the new height: 400.5 - 0.5 = 400.
  EXPECT_EQ(LinesOf(p, [&] { p.MoveTo(0, 0.5f); })[0], "0 400 m");

  // The document's resolution scales caller units on format pages, not on user-defined ones.
  PageDoc hi;
  // The resolution is set before AddPage, and q is that new page.
  hi.doc.SetResolution(144);
  hi.doc.AddPage();
  TMRVXPage& q = hi.page();
  // At 144, caller units are halved: 20 × 72 / 144 = 10, and y = 842 - (40 + 100) / 2 = 772. The
  // font size 20 becomes 10 the same way.
  EXPECT_EQ(LinesOf(q, [&] { q.Rectangle(20, 40, 200, 100); })[0], "10 772 100 50 re");
  q.SetFont("Arial", fsBold, 20, 0, false);
  EXPECT_EQ(q.CurrentFont().Size, 10);
  EXPECT_EQ(q.CurrentFont().Style, fsBold);
  // A direct width makes the page user-defined, so the same rectangle is no longer scaled.
  q.SetPageWidth(595);
  EXPECT_EQ(LinesOf(q, [&] { q.Rectangle(20, 40, 200, 100); })[0], "20 702 200 100 re");
  EXPECT_THROW(q.SetResolution(0), EMRVXError);
}

TEST(PageResources, NamesAreFreeOnlyWhenNoListHoldsThem) {
  PageDoc d;
  TMRVXPage& p = d.page();
  ASSERT_NE(p.FontObjectObj(), nullptr);
  EXPECT_EQ(p.FontObjectObj()->Count(), 0u);
  EXPECT_EQ(static_cast<TMRVXDictionaryObject*>(p.PageObj()->GetValue("Resources"))->GetValue("Font"),
            p.FontObjectObj());
  EXPECT_TRUE(d.doc.FontNames.empty());
  EXPECT_TRUE(p.XObjectNames().empty());
  EXPECT_EQ(p.Width(), 595);
  EXPECT_EQ(p.Height(), 842);

  // A result of -1 means the name is free. The comparison ignores case, since F0 later blocks f0.
  // List 1 gives F names and list 0 gives Im names.
  EXPECT_EQ(p.CompareResName(1, "f0"), -1);
  EXPECT_EQ(p.NewResourceName(1), "F0");
  EXPECT_GE(p.CompareResName(1, "f0"), 0);
  EXPECT_EQ(p.NewResourceName(1), "F1");
  EXPECT_EQ(p.CompareResName(0, "F0"), -1);  // fonts and images are separate lists

  d.doc.XImageNames.push_back("Im0");
  d.doc.AddPage();
  // The document's image list counts on every page. Font names are cleared when a new page is
  // added.
  EXPECT_GE(d.page().CompareResName(0, "IM0"), 0);  // registered images are taken on every page
  EXPECT_TRUE(d.doc.FontNames.empty());             // font names start again on a new page

  // Names already in the page's own XObject dictionary are taken too.
  auto* xobjects = static_cast<TMRVXDictionaryObject*>(
      static_cast<TMRVXDictionaryObject*>(d.page().PageObj()->GetValue("Resources"))->GetValue("XObject"));
  xobjects->AddValue("Im1", std::make_unique<TMRVXNullObject>());
  // The test leaves the page and comes back before reading its names, and the Im1 entry then shows
  // up. The next free image name skips both Im0 from the document and Im1 from the dictionary.
  d.doc.SetCurrentPageNum(0);
  d.doc.SetCurrentPageNum(1);
  EXPECT_EQ(d.page().XObjectNames(), (std::vector<std::string>{"Im1"}));
  EXPECT_EQ(d.page().NewResourceName(0), "Im2");
}

TEST(PagePreparation, ContentStreamsMediaBoxAndResourcesOfOtherPages) {
  // Without compression the content bytes stay readable, so the stream texts can be compared
  // directly.
  PageDoc d(TMRVXCompressionMethod::cmNone);
  d.doc.AddPage();
  d.doc.AddPage();
  TMRVXDictionaryObject* first = d.doc.PageArr()[0].PageObj;
  TMRVXDictionaryObject* second = d.doc.PageArr()[1].PageObj;
  TMRVXDictionaryObject* third = d.doc.PageArr()[2].PageObj;

  // First page: three content streams; only the last one is extended.
  auto* streams = static_cast<TMRVXArrayObject*>(first->ReplaceValue("Contents", std::make_unique<TMRVXArrayObject>(nullptr)));
  std::vector<TMRVXStreamObject*> parts;
  for (const char* text : {"% one\r\n", "% two\r\n", "% three\r\n"}) {
    TMRVXStreamObject* s = d.doc.CreateIndirectStream();
    s->Dictionary->AddIntegerValue("Length", 0);
    s->Stream = text;
    streams->AddLink(*s);
    parts.push_back(s);
  }
  // Second page: no media box of its own and no content stream.
  second->DeleteValue("MediaBox");
  second->DeleteValue("Contents");

  // Leaving page 0 for page 1 prepares page 1. Its missing media box and contents are recreated,
  // and the default height of 842 applies.
  d.doc.SetCurrentPageNum(0);
  d.page().MoveTo(1, 1);
  d.doc.SetCurrentPageNum(1);
  EXPECT_EQ(d.page().MaxY(), 842);
  EXPECT_NE(second->GetValue("MediaBox"), nullptr);
  EXPECT_NE(second->GetValue("Contents"), nullptr);
  d.page().LineTo(2, 2);

  // Third page: without resources it cannot be drawn on.
  third->DeleteValue("Resources");
  // Page 2 has no Resources, so making it current throws and leaves no current page. Resources are
  // added back so that EndDoc can run.
  try {
    d.doc.SetCurrentPageNum(2);
    ADD_FAILURE();
  } catch (const EMRVXError& e) {
    EXPECT_STREQ(e.what(), "Invalid page resources.");
  }
  EXPECT_EQ(d.doc.CurrentPage(), nullptr);
  third->AddDictionary("Resources");
  d.doc.EndDoc();

  EXPECT_EQ(parts[0]->Stream, "% one\r\n");
  EXPECT_EQ(parts[1]->Stream, "% two\r\n");
  // The page text is appended after the existing text, with lines joined by CRLF. MoveTo(1, 1)
  // appears as 1 841 m.
  EXPECT_EQ(parts[2]->Stream, "% three\r\n\r\n\r\n0 0 0 RG\r\n0 0 0 rg\r\n0 Tr\r\n1 841 m\r\nq\r\nQ\r\n\r\n\r\n");
  // Without compression the stream holds the lines as they are and has no filter.
  EXPECT_EQ(parts[2]->Dictionary->FindValue("Filter"), -1);
  testing::TempDir dir;
  testing::WriteFile(dir.File("prepared.pdf"), d.out);
  // An external qpdf --check must pass on the written file, so the test needs qpdf on the path.
  const auto check = testing::RunTool("qpdf --check " + dir.File("prepared.pdf"));
  EXPECT_EQ(check.exit_code, 0) << check.output;
  // Page 1's LineTo(2, 2), flipped to 840, appears uncompressed in the output.
  EXPECT_NE(d.out.find("2 840 l"), std::string::npos);
}

TEST(PageCanvas, RecordsOnTheReferenceDeviceAndNeedsATranslatorForDrawing) {
  PageDoc d;
  platform::MetafileCanvas* canvas = d.doc.Canvas();
  ASSERT_NE(canvas, nullptr);
  EXPECT_EQ(canvas, d.page().GetCanvas());
  // The reference canvas is 96 dpi, so A4 gives 595 × 96 / 72 ≈ 793 by 842 × 96 / 72 ≈ 1123
  // pixels.
  EXPECT_EQ(canvas->Dpi(), 96);
  EXPECT_EQ(canvas->Width(), 793);
  EXPECT_EQ(canvas->Height(), 1123);
  // A size change replaces the canvas with one for the new surface.
  d.page().SetPageSize(TMRVXPageSize::psLetter);
  // Letter is 612 × 96 / 72 = 816 pixels wide.
  EXPECT_EQ(d.doc.Canvas()->Width(), 816);

  d.doc.SetReferenceDpi(300);
  d.doc.AddPage();
  // The new reference dpi applies to the page added after it: 595 × 300 / 72 ≈ 2479.
  EXPECT_EQ(d.doc.Canvas()->Width(), 2479);  // 595 pt at 300 dpi, no screen to stop it
  EXPECT_THROW(d.doc.SetReferenceDpi(0), EMRVXError);

  // Drawing without a translator is refused rather than dropped.
  d.doc.RecordingTranslator = nullptr;
  d.doc.Canvas()->Rectangle(0, 0, 10, 10);
  try {
    d.doc.EndDoc();
    ADD_FAILURE();
  } catch (const EMRVXError& e) {
    EXPECT_STREQ(e.what(), "The page canvas holds drawing, but no metafile translator is installed.");
  }

  // With a translator installed, it gets the finished recording between "q" and "Q".
  PageDoc t;
  std::vector<size_t> seen;
  // The translator receives the recording in 72 units per inch, sized in page points, and writes
  // its result through SaveToPageStream.
  t.doc.RecordingTranslator = [&](TMRVXPage& page, const platform::Metafile& recording) {
    seen.push_back(recording.Records().size());
    EXPECT_EQ(recording.Inch(), 72);
    EXPECT_EQ(recording.Width(), 595);
    page.SaveToPageStream("% translated");
  };
  t.doc.Canvas()->Ellipse(5, 5, 50, 50);
  t.doc.AddPage();
  // AddPage handed the first page's recording to the translator before starting the second page.
  EXPECT_EQ(seen, (std::vector<size_t>{9}));  // header, pen, select, brush, select, ellipse, 2 deletes, end
  EXPECT_EQ(t.doc.PageArr().size(), 2u);
  const Lines before_close = t.page().PageContent();
  t.doc.EndDoc();
  // EndDoc calls the translator once more, for the second page, even though nothing was drawn on
  // it.
  EXPECT_EQ(seen.size(), 2u);
  // The second page's content held only its preamble before closing.
  EXPECT_EQ(before_close.back(), "0 Tr");
}

}  // namespace
}  // namespace pdfwriter
