/*
 * Tests that AddImage encodes bitmaps, JPEG data, image files and TIFF directories into image
 * objects, and that a page's ShowImage draws them. A picture first gets an index in XImages() and
 * a resource name. ShowImage then writes a q, cm, Do, Q group in the page's content stream. Each
 * group of checks reads three things: the stream bytes, the written dictionaries, and the finished
 * file through qpdf, pdfimages, pdftoppm and pdfinfo. Helpers build 24-bit bitmaps pixel by pixel
 * and small TIFF files through libtiff.
 */
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <chrono>

#include <cstdlib>
#include <sstream>

#include "pdfwriter/mrvx_doc.h"
#include "pdfwriter/mrvx_image.h"
#include "pdfwriter/mrvx_zlib.h"
#include "pdfwriter/tests/image_doc_tools.h"
#include "platform/image/bmp_codec.h"
#include "platform/image/image_error.h"
#include "platform/image/jpeg_codec.h"

namespace pdfwriter {
namespace {

using testing::MemDoc;
using testing::RunTool;
using testing::TempDir;

void Put24(platform::Bitmap& b, int x, int y, uint8_t r, uint8_t g, uint8_t bl) {
  // Each 24-bit row holds three bytes per pixel in blue, green, red order, so the colour is
  // written reversed.
  uint8_t* p = b.ScanLine(y) + 3 * x;
  p[0] = bl;
  p[1] = g;
  p[2] = r;
}

// 2 x 2: red, green / blue, white.
platform::Bitmap Quadrants() {
  // Used by several tests and the palette refusal: no two of its four pixels are alike, so a
  // mirrored or turned picture shows in the rendering.
  platform::Bitmap b(2, 2);
  Put24(b, 0, 0, 255, 0, 0);
  Put24(b, 1, 0, 0, 255, 0);
  Put24(b, 0, 1, 0, 0, 255);
  Put24(b, 1, 1, 255, 255, 255);
  return b;
}

platform::Bitmap Solid(int w, int h, uint8_t r, uint8_t g, uint8_t bl) {
  platform::Bitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Put24(b, x, y, r, g, bl);
  return b;
}

std::string ContentFrom(const TMRVXPage& page, size_t from) {
  // Each content line is followed by "|", so a test starting at the size before a call sees only
  // what that call appended.
  std::string s;
  for (size_t i = from; i < page.PageContent().size(); ++i) s += page.PageContent()[i] + "|";
  return s;
}

TEST(Images, FlateSamplesAndDictionaryOfA24BitBitmap) {
  platform::Bitmap b(2, 1);
  Put24(b, 0, 0, 0, 0, 255);  // blue
  Put24(b, 1, 0, 255, 0, 0);  // red
  // The samples come out in red, green, blue order although the bitmap keeps blue first: the blue
  // pixel gives 00 00 FF, the red one FF 00 00.
  EXPECT_EQ(FlateSamples(b), std::string("\x00\x00\xFF\xFF\x00\x00", 6));

  MemDoc d;
  d.doc.BeginDoc();
  EXPECT_EQ(d.doc.AddImage(b, TMRVXImageCompressionType::icFlate), 0);
  const TMRVXImage& img = *d.doc.XImages()[0].ImageObject;
  EXPECT_EQ(FlateDecode(img.Stream), FlateSamples(b));
  d.doc.EndDoc();
  // The dictionary is read from the finished output, so the page tree, names and lengths are those
  // EndDoc wrote.
  const std::string obj = testing::ObjectAt(d.out, img.ID.ObjectNumber);
  EXPECT_NE(obj.find("<< /Type /XObject /Subtype /Image /Filter [ /FlateDecode ] /ColorSpace /DeviceRGB /Width 2 "
                     "/Height 1 /BitsPerComponent 8 /Name /Im0 /Length "),
            std::string::npos)
      << obj.substr(0, 200);
}

TEST(Images, EightAndOneBitBitmapsBecomeIndexedWithAFullPalette) {
  platform::Bitmap gray(3, 1, platform::PixelFormat::pf8bit);
  gray.ScanLine(0)[0] = 0;
  gray.ScanLine(0)[1] = 7;
  gray.ScanLine(0)[2] = 255;
  platform::Bitmap mono(9, 1, platform::PixelFormat::pf1bit);
  mono.ScanLine(0)[0] = 0x40;  // pixel 1 white, the rest black
  mono.ScanLine(0)[1] = 0x80;  // pixel 8 white
  // An 8-bit bitmap's bytes are taken as palette indices unchanged.
  EXPECT_EQ(FlateSamples(gray), std::string("\x00\x07\xFF", 3));
  // Each bit of a 1-bit row becomes a byte of 0 or 1, highest bit first: 0x40 sets pixel 1, 0x80
  // of the second byte sets pixel 8, and the seven padding bits after it give no samples.
  EXPECT_EQ(FlateSamples(mono), std::string("\x00\x01\x00\x00\x00\x00\x00\x00\x01", 9));

  TMRVXDictionaryObject holder(nullptr);
  const auto pal = TMRVXImage::CreateIndexedColorArray(mono, &holder);
  // The fourth item of the indexed array is the lookup string: 256 entries of six hex digits and a
  // space, 1792 characters in all.
  ASSERT_EQ(pal->Count(), 4u);
  const auto* s = static_cast<const TMRVXStringObject*>(pal->GetIndexedItem(3));
  EXPECT_TRUE(s->IsHexadecimal);
  ASSERT_EQ(s->Value.size(), 256u * 7);
  // The mono palette has black and white as entries 0 and 1; the entries after them are black.
  EXPECT_EQ(s->Value.substr(0, 21), "000000 FFFFFF 000000 ");
  const auto graypal = TMRVXImage::CreateIndexedColorArray(gray, &holder);
  // The gray palette's entry 255 (at 7 * 255) is white.
  EXPECT_EQ(static_cast<const TMRVXStringObject*>(graypal->GetIndexedItem(3))->Value.substr(7 * 255), "FFFFFF ");
  try {
    // A 24-bit bitmap has no palette to build, so it is refused.
    TMRVXImage::CreateIndexedColorArray(Quadrants(), &holder);
    ADD_FAILURE();
  } catch (const EMRVXError& e) {
    EXPECT_STREQ(e.what(), "Not supported pixel format.");
  }
}

TEST(Images, RegistrationNamesAndResourcesOfThePage) {
  MemDoc d;
  d.doc.BeginDoc();
  // A name a loaded page already uses is skipped.
  d.doc.CurrentPage()->XObjectObj()->AddNameValue("Im0", "Taken");
  d.doc.AddPage();
  // The images are registered while page 0 is current, so its names are the ones checked.
  d.doc.SetCurrentPageNum(0);
  const platform::Bitmap b = Quadrants();
  EXPECT_EQ(d.doc.AddImage(b, TMRVXImageCompressionType::icFlate), 0);
  EXPECT_EQ(d.doc.AddImage(b, TMRVXImageCompressionType::icJpeg), 1);
  EXPECT_EQ(d.doc.XImages()[0].Name, "Im1");
  EXPECT_EQ(d.doc.XImages()[1].Name, "Im2");

  TMRVXPage& page = *d.doc.CurrentPage();
  const size_t before = page.XObjectObj()->Count();
  page.ShowImage(1, 0, 0, 10, 10, 0);
  page.ShowImage(1, 20, 0, 10, 10, 0);
  // Showing the same image twice adds one resource entry, not two.
  EXPECT_EQ(page.XObjectObj()->Count(), before + 1);
  // Only indices 0 and 1 exist at this point, so 2 and -1 are both refused.
  EXPECT_THROW(page.ShowImage(2, 0, 0, 1, 1, 0), EMRVXError);
  EXPECT_THROW(page.ShowImage(-1, 0, 0, 1, 1, 0), EMRVXError);

  // Deleting the only page that shows an image, then showing it on another page, writes it.
  d.doc.DeletePage(0);
  // Image 1 was shown only on the deleted page; it is marked deleted until it is shown again.
  EXPECT_TRUE(d.doc.XImages()[1].ImageObject->IsDeleted);
  d.doc.CurrentPage()->ShowImage(1, 0, 0, 10, 10, 0);
  d.doc.EndDoc();
  // No reference to a deleted object may be left as null in the output.
  EXPECT_EQ(d.out.find("null"), std::string::npos);
  EXPECT_NE(d.out.find("/Name /Im2"), std::string::npos);
  TempDir dir;
  testing::WriteFile(dir.File("again.pdf"), d.out);
  testing::ExpectQpdfOk(dir.File("again.pdf"));
}

TEST(Images, ShowImageOperators) {
  MemDoc d;
  d.doc.BeginDoc();
  const platform::Bitmap b = Solid(400, 200, 1, 2, 3);
  d.doc.AddImage(b, TMRVXImageCompressionType::icFlate);
  TMRVXPage& page = *d.doc.CurrentPage();
  // The page is 842 points high, so a top of 50 and a height of 100 give the translation 842 - 50
  // - 100 = 692.
  const struct {
    bool keep;
    Extended w, h, angle;
    const char* lines;
  } cases[] = {
      {false, 200, 100, 0, "q|1 0 0 1 100 692 cm|200 0 0 100 0 0 cm|/Im0 Do|Q|"},
      {false, 200, 100, 0.0005, "q|1 0 0 1 100 692 cm|200 0 0 100 0 0 cm|/Im0 Do|Q|"},
      {false, 200, 100, 90, "q|1 0 0 1 100 692 cm|0 1 -1 0 0 0 cm|200 0 0 100 0 0 cm|/Im0 Do|Q|"},
      {true, 100, 100, 0, "q|1 0 0 1 100 742 cm|100 0 0 50 0 0 cm|/Im0 Do|Q|"},
      {true, 1000, 300, 0, "q|1 0 0 1 100 292 cm|1000 0 0 500 0 0 cm|/Im0 Do|Q|"},
  };
  for (const auto& c : cases) {
    d.doc.KeepImageAspectRatio = c.keep;
    const size_t from = page.PageContent().size();
    page.ShowImage(0, 100, 50, c.w, c.h, c.angle);
    EXPECT_EQ(ContentFrom(page, from), c.lines) << c.w << " " << c.h << " " << c.angle;
  }
}

TEST(Images, PopplerShowsEveryEncodingWithItsColours) {
  TempDir dir;
  MemDoc d;
  d.doc.BeginDoc();
  TMRVXPage& page = *d.doc.CurrentPage();
  const platform::Bitmap quad = Quadrants();
  platform::Bitmap gray(2, 1, platform::PixelFormat::pf8bit);
  gray.ScanLine(0)[1] = 200;
  platform::Bitmap mono(2, 1, platform::PixelFormat::pf1bit);
  mono.ScanLine(0)[0] = 0x40;
  const platform::Bitmap orange = Solid(16, 16, 255, 128, 0);
  platform::Bitmap gray_pic(16, 16, platform::PixelFormat::pf8bit);
  gray_pic.Fill(100);
  const TMRVXJpegImage gray_jpeg = TMRVXJpegImage::FromData(platform::EncodeJpeg(gray_pic, 100));
  EXPECT_EQ(gray_jpeg.Components(), 1);

  page.ShowImage(d.doc.AddImage(quad, TMRVXImageCompressionType::icFlate), 0, 0, 200, 200, 0);
  // Pixel 0 of the gray bitmap is left at 0, so it shows black beside the 200 gray of pixel 1.
  page.ShowImage(d.doc.AddImage(gray, TMRVXImageCompressionType::icFlate), 300, 0, 200, 100, 0);
  page.ShowImage(d.doc.AddImage(mono, TMRVXImageCompressionType::icFlate), 300, 200, 200, 100, 0);
  // The orange picture is JPEG-encoded from a bitmap; the gray one is taken as ready JPEG data
  // with one component.
  page.ShowImage(d.doc.AddImage(orange, TMRVXImageCompressionType::icJpeg), 0, 300, 200, 200, 0);
  const int gj = d.doc.AddImage(gray_jpeg, TMRVXImageCompressionType::icJpeg);
  page.ShowImage(gj, 300, 300, 100, 100, 0);
  // JPEG data goes in as it is.
  EXPECT_EQ(d.doc.XImages()[static_cast<size_t>(gj)].ImageObject->Stream,
            std::string(gray_jpeg.Data().begin(), gray_jpeg.Data().end()));
  // Image 0 is drawn a second time, so pdfimages lists the quadrants once more at the end.
  page.ShowImage(0, 100, 700, 100, 100, 90);  // turned counter-clockwise about its lower-left corner
  d.doc.EndDoc();

  const std::string path = dir.File("images.pdf");
  testing::WriteFile(path, d.out);
  testing::SaveSample("images-flate-indexed-jpeg.pdf", d.out);
  testing::ExpectQpdfOk(path);
  const auto list = RunTool("pdfimages -list " + path);
  ASSERT_EQ(list.exit_code, 0) << list.output;
  std::istringstream lines(list.output);
  std::string line, kinds;
  // The first two lines of pdfimages output are the column header and its rule.
  std::getline(lines, line);
  std::getline(lines, line);
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string page_no, num, type, w, h, color, comp, bpc, enc;
    f >> page_no >> num >> type >> w >> h >> color >> comp >> bpc >> enc;
    kinds += w + "x" + h + " " + color + " " + comp + " " + bpc + " " + enc + "|";
  }
  // Both the 8-bit gray and the 1-bit bitmap are written as indexed images with 8 bits per
  // component.
  EXPECT_EQ(kinds,
            "2x2 rgb 3 8 image|2x1 index 1 8 image|2x1 index 1 8 image|16x16 rgb 3 8 jpeg|16x16 gray 1 8 jpeg|"
            "2x2 rgb 3 8 image|");

  const testing::PageRaster r = testing::RenderPage(path, dir.File("images"));
  // A width of 595 pixels for the 595-point page means one pixel per point, so page coordinates
  // can be used directly.
  ASSERT_EQ(r.width, 595);
  const auto expect = [&r](int x, int y, int red, int green, int blue, int tol) {
    EXPECT_NEAR(r.At(x, y, 0), red, tol) << x << "," << y;
    EXPECT_NEAR(r.At(x, y, 1), green, tol) << x << "," << y;
    EXPECT_NEAR(r.At(x, y, 2), blue, tol) << x << "," << y;
  };
  expect(50, 50, 255, 0, 0, 0);
  expect(150, 50, 0, 255, 0, 0);
  expect(50, 150, 0, 0, 255, 0);
  expect(150, 150, 255, 255, 255, 0);
  expect(350, 50, 0, 0, 0, 0);
  expect(450, 50, 200, 200, 200, 0);
  expect(350, 250, 0, 0, 0, 0);
  expect(450, 250, 255, 255, 255, 0);
  // JPEG is lossy, so the JPEG pictures get a tolerance of 6 and 3 levels.
  expect(100, 400, 255, 128, 0, 6);
  expect(350, 350, 100, 100, 100, 3);
  // Turned 90 degrees about its lower-left corner at (100, 800), the picture lies in x 0..100 with
  // its old top edge along the left: red at the bottom left, green above it.
  expect(25, 775, 255, 0, 0, 0);
  expect(25, 725, 0, 255, 0, 0);
  expect(75, 775, 0, 0, 255, 0);
  expect(75, 725, 255, 255, 255, 0);
}

TEST(Images, FilesAreLoadedByTheirExtension) {
  TempDir dir;
  const platform::Bitmap pic = Solid(8, 4, 10, 20, 30);
  platform::SaveBmp(pic, dir.File("p.bmp"));
  platform::SaveJpeg(pic, dir.File("p.jpg"), 95);
  platform::SaveJpeg(pic, dir.File("p.JPG"), 95);

  MemDoc d;
  d.doc.BeginDoc();
  EXPECT_EQ(d.doc.AddImage(dir.File("p.bmp"), TMRVXImageCompressionType::icFlate), 0);
  EXPECT_EQ(FlateDecode(d.doc.XImages()[0].ImageObject->Stream), FlateSamples(pic));
  EXPECT_EQ(d.doc.AddImage(dir.File("p.jpg"), TMRVXImageCompressionType::icJpeg), 1);
  EXPECT_EQ(d.doc.XImages()[1].ImageObject->Stream, testing::ReadFile(dir.File("p.jpg")));
  // A JPEG file asked for as flate is decoded to a bitmap, not copied.
  EXPECT_EQ(d.doc.AddImage(dir.File("p.jpg"), TMRVXImageCompressionType::icFlate), 2);  // decoded
  EXPECT_EQ(d.doc.XImages()[2].Width, 8);
  // A bitmap file asked for as JPEG is encoded.
  EXPECT_EQ(d.doc.AddImage(dir.File("p.bmp"), TMRVXImageCompressionType::icJpeg), 3);  // encoded
  // The extension is compared exactly: ".JPG" is read as a bitmap, which it is not.
  EXPECT_THROW(d.doc.AddImage(dir.File("p.JPG"), TMRVXImageCompressionType::icFlate), platform::EImageError);
  EXPECT_THROW(d.doc.AddImage(dir.File("missing.bmp"), TMRVXImageCompressionType::icFlate), platform::EImageError);
  // The refused files register nothing: the four accepted ones remain.
  EXPECT_EQ(d.doc.XImages().size(), 4u);
  d.doc.EndDoc();
  const std::string path = dir.File("files.pdf");
  testing::WriteFile(path, d.out);
  testing::ExpectQpdfOk(path);
}

TEST(Images, RefusedPicturesRegisterNothing) {
  MemDoc d;
  const platform::Bitmap pic = Solid(4, 4, 1, 2, 3);
  // AddImage before BeginDoc is refused.
  EXPECT_THROW(d.doc.AddImage(pic, TMRVXImageCompressionType::icFlate), EMRVXError);  // not started
  d.doc.BeginDoc();
  const std::vector<uint8_t> jpeg = platform::EncodeJpeg(pic, 90);
  const struct {
    std::vector<uint8_t> data;
  } bad[] = {
      {{}},
      {{0xFF, 0xD8}},
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0}},
      {std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 30)},  // cut before its frame header
      {{0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x40, 0x08}},             // a segment longer than the data
      {{0xFF, 0xD8, 0xFF, 0xC3, 0x00, 0x0B, 8, 0, 1, 0, 1, 1, 1, 0x11, 0}},  // lossless
  };
  for (const auto& b : bad) {
    try {
      TMRVXJpegImage::FromData(b.data);
      ADD_FAILURE() << b.data.size();
    } catch (const EMRVXError& e) {
      EXPECT_STREQ(e.what(), "Unsupported image format.");
    }
  }
  const auto expect_error = [&](const std::function<void()>& f, const char* message) {
    try {
      f();
      ADD_FAILURE() << message;
    } catch (const EMRVXError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  };
  const platform::Bitmap empty;
  // A default bitmap has no pixels and is refused as an unsupported format.
  expect_error([&] { d.doc.AddImage(empty, TMRVXImageCompressionType::icFlate); }, "Unsupported image format.");
  expect_error([&] { d.doc.AddImage(pic, TMRVXImageCompressionType::icCCITT42); }, "Image format must be B/W.");
  // The third argument asks for a stencil mask, which the 24-bit picture cannot be.
  expect_error([&] { d.doc.AddImage(pic, TMRVXImageCompressionType::icJpeg, true); }, "Image format must be B/W.");
  // No image is registered yet, so any mask index is out of range.
  expect_error([&] { d.doc.AddImage(pic, TMRVXImageCompressionType::icFlate, false, 5); }, "Incorrect mask index.");
  EXPECT_TRUE(d.doc.XImages().empty());
  d.doc.AddImage(pic, TMRVXImageCompressionType::icFlate);
  // An image that is not a stencil cannot be a mask.
  expect_error([&] { d.doc.AddImage(pic, TMRVXImageCompressionType::icFlate, false, 0); }, "Incorrect mask index.");
  // The failed attempt with mask index 0 left only the one picture registered.
  EXPECT_EQ(d.doc.XImages().size(), 1u);
  d.doc.EndDoc();
}


// A TIFF of RGB directories; pixel (x, y) of directory d is colour(d, x, y).
void WriteTiff(const std::string& path, const std::vector<std::pair<uint32_t, uint32_t>>& sizes,
               uint32_t (*colour)(size_t, uint32_t, uint32_t)) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(t, nullptr);
  for (size_t d = 0; d < sizes.size(); ++d) {
    const auto [w, h] = sizes[d];
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Directory 0 is stored uncompressed and the others deflated, so both ways of reading strips
    // are exercised.
    TIFFSetField(t, TIFFTAG_COMPRESSION, d == 0 ? COMPRESSION_NONE : COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
    std::vector<uint8_t> row(w * 3);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t c = colour(d, x, y);
        row[3 * x] = static_cast<uint8_t>(c >> 16);
        row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
        row[3 * x + 2] = static_cast<uint8_t>(c);
      }
      // TIFFWriteScanline returns 1 on success.
      ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
    }
    ASSERT_EQ(TIFFWriteDirectory(t), 1);
  }
  TIFFClose(t);
}

// Directory 0: left half red, right half blue; directory 1: rows 0..1199 green, the rest gray.
uint32_t TiffColour(size_t d, uint32_t x, uint32_t y) {
  // Directory 0 is 4 pixels wide, so x 0..1 is red and x 2..3 blue.
  if (d == 0) return x < 2 ? 0xFF0000 : 0x0000FF;
  // Directory 1 changes colour at row 1200, where a tall picture is split into strips.
  return y < 1200 ? 0x00FF00 : 0x808080;
}

TEST(Images, TiffDirectoriesArePagesAndTallPicturesStrips) {
  TempDir dir;
  const std::string tiff = dir.File("scan.tif");
  WriteTiff(tiff, {{4, 3}, {3, 2500}}, TiffColour);

  MemDoc d;
  d.doc.BeginDoc();
  // With tptResizePage each directory gets a page of its own pixel size in points.
  d.doc.AddTiffFromFile(tiff, TMRVXImageCompressionType::icFlate, TTIFFPaintType::tptResizePage);
  EXPECT_EQ(d.doc.PagesCount(), 2);
  ASSERT_EQ(d.doc.XImages().size(), 4u);
  EXPECT_EQ(d.doc.XImages()[0].Width, 4);
  EXPECT_EQ(d.doc.XImages()[1].Height, 1200);
  EXPECT_EQ(d.doc.XImages()[2].Height, 1200);
  // The 2500 rows become strips of 1200, 1200 and 102 rows: each strip after the first repeats the
  // last row of the one before, so 1200 + 1200 + 102 = 2502.
  EXPECT_EQ(d.doc.XImages()[3].Height, 102);
  // The strips share a row: the second starts with row 1199 (green), the third with row 2398.
  EXPECT_EQ(FlateDecode(d.doc.XImages()[2].ImageObject->Stream).substr(0, 3), std::string("\x00\xFF\x00", 3));
  // Row 1 of strip 2 is row 1200, gray; it starts 3 pixels times 3 bytes into the stream.
  EXPECT_EQ(FlateDecode(d.doc.XImages()[2].ImageObject->Stream).substr(3 * 3, 3), std::string("\x80\x80\x80", 3));
  const std::string strips = ContentFrom(*d.doc.CurrentPage(), 0);
  // The strips are stacked from the top of the 2500-point page: 2500 - 1200 = 1300, then 1300 -
  // 1199 = 101, then 0.
  EXPECT_NE(strips.find("|1 0 0 1 0 1300 cm|3 0 0 1200 0 0 cm|/Im1 Do|"), std::string::npos) << strips;
  EXPECT_NE(strips.find("|1 0 0 1 0 101 cm|3 0 0 1200 0 0 cm|/Im2 Do|"), std::string::npos) << strips;
  EXPECT_NE(strips.find("|1 0 0 1 0 0 cm|3 0 0 102 0 0 cm|/Im3 Do|"), std::string::npos) << strips;
  d.doc.EndDoc();

  const std::string path = dir.File("tiff.pdf");
  testing::WriteFile(path, d.out);
  testing::ExpectQpdfOk(path);
  const auto info = RunTool("pdfinfo -f 1 -l 2 " + path);
  EXPECT_NE(info.output.find("Page    1 size:  4 x 3 pts"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Page    2 size:  3 x 2500 pts"), std::string::npos) << info.output;
  const testing::PageRaster r = testing::RenderPage(path, dir.File("tiff"));
  ASSERT_EQ(r.width, 4);
  EXPECT_EQ(r.At(0, 1, 0), 255);
  EXPECT_EQ(r.At(3, 1, 2), 255);
  EXPECT_EQ(r.At(3, 1, 0), 0);

  // The picture takes the page's width: 3 pixels become 595 points.
  MemDoc e;
  e.doc.BeginDoc();
  e.doc.AddTiffFromFile(tiff, TMRVXImageCompressionType::icJpeg, TTIFFPaintType::tptResizeImage);
  EXPECT_EQ(e.doc.PagesCount(), 2);
  const std::string scaled = ContentFrom(*e.doc.CurrentPage(), 0);
  // Scaled by 595 / 3, a strip of 1200 rows is 238000 points high, and its top at the top of the
  // 842-point page puts its bottom at 842 - 238000 = -237158.
  EXPECT_NE(scaled.find("|1 0 0 1 0 -237158 cm|595 0 0 238000 0 0 cm|/Im1 Do|"), std::string::npos) << scaled;
  e.doc.EndDoc();
}

TEST(Images, BrokenTiffFilesAreRefused) {
  TempDir dir;
  MemDoc d;
  d.doc.BeginDoc();
  const auto expect_error = [&](const std::string& file, const std::string& prefix) {
    try {
      d.doc.AddTiffFromFile(file, TMRVXImageCompressionType::icFlate, TTIFFPaintType::tptResizePage);
      ADD_FAILURE() << file;
    } catch (const EMRVXError& e) {
      // Only the start of each message is compared; the rest may differ.
      EXPECT_EQ(std::string(e.what()).rfind(prefix, 0), 0u) << e.what();
    }
  };
  expect_error(dir.File("missing.tif"), "Invalid tiff file name");
  testing::WriteFile(dir.File("text.tif"), "not a tiff at all");
  expect_error(dir.File("text.tif"), "Invalid tiff file name");
  // A TIFF whose strips are cut off after its header and directory.
  WriteTiff(dir.File("cut.tif"), {{64, 64}}, TiffColour);
  std::string data = testing::ReadFile(dir.File("cut.tif"));
  const std::string whole = data;
  // Uncompressed strips sit between the 8-byte header and the directory at the end.
  data.replace(8, 64 * 64 * 3, std::string());
  testing::WriteFile(dir.File("cut.tif"), data);
  expect_error(dir.File("cut.tif"), "Invalid tiff");
  // A directory that claims a giant gray picture in one uncompressed strip, followed by 1000
  // bytes: above 64 megapixels refused before anything is reserved, below it refused at the
  // first strip that is not there (libtiff would otherwise go on through every strip).
  const auto claim = [&](uint32_t w, uint32_t h) {
    // A little-endian header whose first directory starts at offset 8.
    std::string t = "II*";
    t += '\0';
    const auto u16 = [&](uint32_t v) { t += static_cast<char>(v & 0xFF), t += static_cast<char>(v >> 8 & 0xFF); };
    const auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    u32(8);
    // Standard TIFF tags: width, length, 8 bits, no compression, black-is-zero, one strip at
    // offset 122 just after the directory, one sample, a single strip of all rows and w * h bytes.
    const std::vector<std::array<uint32_t, 3>> entries = {
        {256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1}, {273, 4, 8 + 2 + 9 * 12 + 4},
        {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
    u16(static_cast<uint32_t>(entries.size()));
    for (const auto& [tag, type, value] : entries) {
      u16(tag), u16(type), u32(1);
      // A SHORT value fills the first two bytes of the four-byte value field.
      if (type == 3) u16(value), u16(0);
      else u32(value);
    }
    u32(0);
    // The strip is said to hold w * h bytes but only 1000 follow.
    t += std::string(1000, '\x80');
    return t;
  };
  testing::WriteFile(dir.File("giant.tif"), claim(16383, 16383));
  // 16383 x 16383 is refused by its size, with the size in the message.
  expect_error(dir.File("giant.tif"), "Invalid tiff image. Too large (16383 x 16383)");
  testing::WriteFile(dir.File("short.tif"), claim(8000, 8000));
  const auto start = std::chrono::steady_clock::now();
  // 8000 x 8000 passes the size check and fails on the missing strip data.
  expect_error(dir.File("short.tif"), "Invalid tiff image.");
  // A guard against the old run through every missing strip, not a speed goal.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // None of the refused files registered an image.
  EXPECT_TRUE(d.doc.XImages().empty());
  d.doc.EndDoc();
}


uint32_t HalfWhite(size_t, uint32_t x, uint32_t) { return x < 4 ? 0xF0F0F0 : 0x303030; }

TEST(Images, FaxPagesFromTiffAndMaskedPictures) {
  TempDir dir;
  const std::string tiff = dir.File("mono.tif");
  WriteTiff(tiff, {{8, 2}}, HalfWhite);
  MemDoc d;
  d.doc.BeginDoc();
  // The light and dark halves of the RGB TIFF become white and black in the fax image.
  d.doc.AddTiffFromFile(tiff, TMRVXImageCompressionType::icCCITT42, TTIFFPaintType::tptResizePage);
  // The mask's black half lets the red picture through, its white half keeps the page.
  platform::Bitmap stencil(2, 1, platform::PixelFormat::pf1bit);
  stencil.ScanLine(0)[0] = 0x40;
  d.doc.AddPage();
  TMRVXPage& page = *d.doc.CurrentPage();
  const int mask = d.doc.AddImage(stencil, TMRVXImageCompressionType::icFlate, true);
  const platform::Bitmap red = Solid(2, 1, 255, 0, 0);
  // The mask is referred to by the stencil's Index, not by its position in XImages().
  const int masked = d.doc.AddImage(red, TMRVXImageCompressionType::icFlate, false, d.doc.XImages()[mask].Index);
  page.ShowImage(masked, 0, 0, 200, 100, 0);
  d.doc.EndDoc();
  const std::string dict = testing::ObjectAt(d.out, d.doc.XImages()[static_cast<size_t>(masked)].ImageObject->ID.ObjectNumber);
  EXPECT_NE(dict.find("/Mask "), std::string::npos) << dict;
  // A stencil mask has one bit per sample and no colour space of its own.
  const std::string stencil_dict = testing::ObjectAt(d.out, d.doc.XImages()[static_cast<size_t>(mask)].ImageObject->ID.ObjectNumber);
  EXPECT_EQ(stencil_dict.find("/ColorSpace"), std::string::npos) << stencil_dict;
  EXPECT_NE(stencil_dict.find("/BitsPerComponent 1 "), std::string::npos) << stencil_dict;
  EXPECT_NE(stencil_dict.find("/ImageMask true "), std::string::npos) << stencil_dict;
  const std::string fax = testing::ObjectAt(d.out, d.doc.XImages()[0].ImageObject->ID.ObjectNumber);
  // K -1 selects Group 4 coding, and Columns and Rows repeat the 8 x 2 size.
  EXPECT_NE(fax.find("/ColorSpace /DeviceGray /Filter [ /CCITTFaxDecode ] /Width 8 /Height 2 /BitsPerComponent 1 "
                     "/DecodeParms [ << /K -1 /Columns 8 /Rows 2 >>  ] "),
            std::string::npos)
      << fax;

  const std::string path = dir.File("fax.pdf");
  testing::WriteFile(path, d.out);
  testing::SaveSample("images-fax-and-mask.pdf", d.out);
  testing::ExpectQpdfOk(path);
  const testing::PageRaster r = testing::RenderPage(path, dir.File("fax"));
  ASSERT_EQ(r.width, 8);
  // The left half, light in the TIFF, renders white and the right half black.
  EXPECT_EQ(r.At(1, 1, 1), 255);
  EXPECT_EQ(r.At(6, 1, 1), 0);
  const testing::PageRaster m = testing::RenderPage(path, dir.File("masked"), "-f 2 -l 2");
  ASSERT_EQ(m.width, 595);
  // Pixel 0 of the mask is 0, so the red shows in x 0..100; pixel 1 is 1 and leaves the white page
  // at x 150.
  EXPECT_EQ(m.At(50, 50, 0), 255);
  EXPECT_EQ(m.At(50, 50, 1), 0);
  EXPECT_EQ(m.At(150, 50, 1), 255);
}

}  // namespace
}  // namespace pdfwriter
