/*
 * Exercises the raster and page-building paths end to end: a python script writes a 3 x 2 PNG that
 * is loaded into a RasterImage, read back as pixel arrays, encoded for PDF embedding and written
 * as multi-page TIFF. A second script builds a one-page PDF whose drawing facts (text, images,
 * sizes through nested matrices) PdfDocument must report. New PdfDocument instances must be
 * started with NewPDF before pages, images or other documents can be added. External tools
 * (tiffinfo, qpdf) check the written files independently of the code under test.
 */
#include <string>
#include <vector>

#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "platform/imagingsdk/zoSdkTiff.h"
#include "tests/platform/imagingsdk/zoSdkTestPdfs.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// An RGB PNG of 3 x 2 pixels whose bytes are (x, y, 7) for the pixel in column x, row y.
constexpr char kTinyPng[] = R"PY(
import struct, sys, zlib
w, h = 3, 2
rows = b"".join(b"\x00" + b"".join(bytes((x, y, 7)) for x in range(w)) for y in range(h))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
)PY";

// With x as the column and y as the row, each pixel's first two bytes reveal where GetPixelArray
// read it, so the order of the output shows the walk.
TEST(RasterPages, PixelArrayRunsColumnByColumn) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "tiny.png";
  ASSERT_EQ(test::RunProgram({"python3", "-c", kTinyPng, png}).exitCode, 0);
  RasterImage image;
  ASSERT_EQ(image.LoadFromFile(png), sdk_status::kOk);
  std::vector<uint8_t> bytes;
  // A 2 x 2 block from column 1, row 0 comes out column-major: (1,0), (1,1), then (2,0), (2,1),
  // three bytes each, twelve in all.
  ASSERT_EQ(GetPixelArray(image, 1, 0, 2, 2, bytes), sdk_status::kOk);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 0, 7, 1, 1, 7, 2, 0, 7, 2, 1, 7}));
  // Column 2 plus width 2 reaches column 4, but the image is only 3 wide.
  EXPECT_EQ(GetPixelArray(image, 2, 0, 2, 1, bytes), sdk_status::kInvalidParameter) << "past the right edge";
  EXPECT_EQ(GetPixelArray(image, 0, 0, 0, 1, bytes), sdk_status::kInvalidParameter);
  // A default RasterImage has nothing loaded, so the call is refused as a state error rather than
  // a bad argument.
  EXPECT_EQ(GetPixelArray(RasterImage(), 0, 0, 1, 1, bytes), sdk_status::kWrongState);

  // The same bytes from memory; bytes of no format are refused.
  RasterImage fromMemory;
  ASSERT_EQ(LoadImageFromMemory(fromMemory, test::ReadFileBytes(png)), sdk_status::kOk);
  EXPECT_EQ(fromMemory.GetWidth(), 3);
  // A failed load still clears what fromMemory held before, as the page count of zero on the next
  // line shows.
  EXPECT_EQ(LoadImageFromMemory(fromMemory, "plain text"), sdk_status::kUnknownImageFormat);
  EXPECT_EQ(fromMemory.GetPageCount(), 0);
}

TEST(RasterPages, EncodingFollowsTheKindOfPage) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "tiny.png";
  ASSERT_EQ(test::RunProgram({"python3", "-c", kTinyPng, png}).exitCode, 0);
  RasterImage image;
  ASSERT_EQ(image.LoadFromFile(png), sdk_status::kOk);
  EncodedImage encoded;
  // The source path is passed, but for a PNG source Auto still chooses Flate with three colour
  // components.
  ASSERT_EQ(EncodeSelectedPage(image, PdfImageEncoding::Auto, 75, png, encoded), sdk_status::kOk);
  EXPECT_EQ(encoded.filter, EncodedImage::Filter::Flate) << "a PNG is not taken over: only JPEG data is";
  EXPECT_EQ(encoded.components, 3);
  // Mrc on a colour page picks DCT even with no source file to take over.
  ASSERT_EQ(EncodeSelectedPage(image, PdfImageEncoding::Mrc, 75, {}, encoded), sdk_status::kOk);
  EXPECT_EQ(encoded.filter, EncodedImage::Filter::Dct);

  const std::string jpeg = dir.Folder() + "tiny.jpg";
  ASSERT_EQ(image.SaveAsJPEG(jpeg, 90), sdk_status::kOk);
  // With a JPEG source file, Auto embeds that file's bytes unchanged instead of encoding again.
  ASSERT_EQ(EncodeSelectedPage(image, PdfImageEncoding::Auto, 75, jpeg, encoded), sdk_status::kOk);
  EXPECT_EQ(encoded.filter, EncodedImage::Filter::Dct);
  EXPECT_EQ(encoded.data, test::ReadFileBytes(jpeg)) << "the JPEG file as it is";

  // After conversion to one bit per pixel, Mrc switches to CCITT Group 4.
  ASSERT_EQ(image.ConvertTo1Bpp(), sdk_status::kOk);
  EXPECT_EQ(image.GetBitDepth(), 1);
  ASSERT_EQ(EncodeSelectedPage(image, PdfImageEncoding::Mrc, 75, {}, encoded), sdk_status::kOk);
  EXPECT_EQ(encoded.filter, EncodedImage::Filter::CcittG4);
  // A quality of 0 is rejected even though Auto would not re-encode here.
  EXPECT_EQ(EncodeSelectedPage(image, PdfImageEncoding::Auto, 0, {}, encoded), sdk_status::kInvalidParameter);
}

// The writer is a small state machine: Add and Close only work between a successful Start and the
// Close that ends it.
TEST(RasterPages, TiffWriterNeedsAStart) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "tiny.png";
  ASSERT_EQ(test::RunProgram({"python3", "-c", kTinyPng, png}).exitCode, 0);
  RasterImage image;
  ASSERT_EQ(image.LoadFromFile(png), sdk_status::kOk);
  MultiPageTiffWriter writer;
  EXPECT_EQ(writer.Add(image), sdk_status::kWrongState);
  EXPECT_EQ(writer.Close(), sdk_status::kWrongState);
  // The parent folder does not exist, so Start fails, and the writer stays unstarted for the next
  // Start.
  EXPECT_EQ(writer.Start(dir.Folder() + "no/folder/x.tif", image, TiffCompression::Auto), sdk_status::kCannotCreateFile);
  const std::string tif = dir.Folder() + "x.tif";
  ASSERT_EQ(writer.Start(tif, image, TiffCompression::Auto), sdk_status::kOk);
  ASSERT_EQ(writer.Add(image), sdk_status::kOk);
  ASSERT_EQ(writer.Close(), sdk_status::kOk);
  EXPECT_EQ(writer.Add(image), sdk_status::kWrongState);
  const std::string info = test::RunProgram({"tiffinfo", tif}).out;
  // Each IFD prints one "TIFF Directory at offset" line; first and last matches differing proves
  // at least two pages, the image from Start plus the one from Add.
  EXPECT_NE(info.find("TIFF Directory at offset"), info.rfind("TIFF Directory at offset")) << "two pages\n" << info;
}

// A page drawing: an image scaled 300 x 200 through cm; a form (scaled by its matrix 2 x 0.5) drawn
// at 100 x 100 that draws the image over its unit square and then itself again; WinAnsi text.
constexpr char kContentPdf[] = R"PY(
import sys
img = b"<< /Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 1 >>\nstream\n\0\nendstream"
form_content = b"/Im1 Do /Fm1 Do"
form = b"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Matrix [2 0 0 0.5 0 0] /Resources << /XObject << /Im1 4 0 R /Fm1 5 0 R >> >> /Length %d >>\nstream\n" % len(form_content) + form_content + b"\nendstream"
content = b"q 300 0 0 200 10 10 cm /Im1 Do Q q 100 0 0 100 0 0 cm /Fm1 Do Q BT /F1 12 Tf 10 10 Td (Caf\xe9) Tj ET BT /F1 12 Tf (tea) ' ET 12 0 obj"
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>", 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 6 0 R >> /XObject << /Im1 4 0 R /Fm1 5 0 R >> >> /Contents 7 0 R >>",
        4: img, 5: form, 6: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        7: b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream"}
write_pdf(sys.argv[1], objs)
)PY";

// Sizes are the image's unit square mapped through every matrix in force: 300 x 200 directly, and
// 100 x 100 times the form's 2 x 0.5 for 200 x 50 inside the form.
TEST(PdfDocumentPages, ContentFactsFollowTheDrawing) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "content.pdf";
  ASSERT_EQ(test::RunProgram({"python3", "-c", test_pdf::WithPdfWriter(kContentPdf), pdf}).exitCode, 0);
  PdfDocument doc;
  ASSERT_EQ(doc.LoadFromFile(pdf), sdk_status::kOk);
  EXPECT_TRUE(doc.PageHasText());
  EXPECT_FALSE(doc.PageHasShape());
  // The form draws itself again, but that nested call adds no third image.
  ASSERT_EQ(doc.GetPageImageCount(), 2) << "the form drawing itself is not entered again";
  float w = 0;
  float h = 0;
  ASSERT_EQ(doc.GetPageImageSize(0, w, h), sdk_status::kOk);
  EXPECT_FLOAT_EQ(w, 300);
  EXPECT_FLOAT_EQ(h, 200);
  ASSERT_EQ(doc.GetPageImageSize(1, w, h), sdk_status::kOk);
  EXPECT_FLOAT_EQ(w, 200);
  EXPECT_FLOAT_EQ(h, 50);
  // Switching the unit rescales later answers: 300 points times 25.4 / 72 is about 105.833 mm.
  ASSERT_EQ(doc.SetMeasurementUnit(PdfMeasurementUnit::Millimetre), sdk_status::kOk);
  ASSERT_EQ(doc.GetPageImageSize(0, w, h), sdk_status::kOk);
  EXPECT_NEAR(w, 300 * 25.4 / 72, 0.001);
  EXPECT_EQ(doc.GetPageImageSize(2, w, h), sdk_status::kInvalidParameter);
  std::string text;
  ASSERT_EQ(doc.GetPageText(text), sdk_status::kOk);
  // The WinAnsi byte 0xE9 comes back as UTF-8 é, and the ' operator, which moves to the next line
  // before showing "tea", yields the newline.
  EXPECT_EQ(text, "Caf\xC3\xA9\ntea");
}

// PdfDocument refuses edits and saves until NewPDF starts a document; pages are numbered from 1
// and the newest page becomes the selected one.
TEST(PdfDocumentPages, NewDocumentsTakePagesImagesAndOtherDocuments) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "tiny.png";
  ASSERT_EQ(test::RunProgram({"python3", "-c", kTinyPng, png}).exitCode, 0);
  RasterImage image;
  ASSERT_EQ(image.LoadFromFile(png), sdk_status::kOk);
  PdfDocument doc;
  EXPECT_EQ(doc.AddImageAsPage(image, PdfImageEncoding::Auto), sdk_status::kWrongState);
  EXPECT_EQ(doc.SaveToFile(dir.Folder() + "x.pdf"), sdk_status::kWrongState);
  ASSERT_EQ(doc.NewPDF(PdfConformance::Pdf15), sdk_status::kOk);
  ASSERT_EQ(doc.AddImageAsPage(image, PdfImageEncoding::Auto), sdk_status::kOk);
  ASSERT_EQ(doc.NewPage(50, 60), sdk_status::kOk);
  EXPECT_EQ(doc.NewPage(0, 60), sdk_status::kInvalidParameter);
  EXPECT_EQ(doc.GetPageCount(), 2);
  // NewPage selects the page it adds, so image counts now refer to the empty 50 x 60 page.
  EXPECT_EQ(doc.GetPageImageCount(), 0) << "the new empty page is selected";
  ASSERT_EQ(doc.SelectPage(1), sdk_status::kOk);
  EXPECT_EQ(doc.GetPageImageCount(), 1);

  PdfDocument copy;
  ASSERT_EQ(copy.NewPDF(PdfConformance::Common), sdk_status::kOk);
  // Appending the same two-page document twice gives four pages, the source being left usable.
  ASSERT_EQ(copy.AppendDocument(doc), sdk_status::kOk);
  ASSERT_EQ(copy.AppendDocument(doc), sdk_status::kOk);
  EXPECT_EQ(copy.GetPageCount(), 4);
  // Deleting page 2 leaves three pages, which qpdf confirms below; page 9 does not exist.
  ASSERT_EQ(copy.DeletePage(2), sdk_status::kOk);
  EXPECT_EQ(copy.DeletePage(9), sdk_status::kInvalidParameter);
  const std::string out = dir.Folder() + "copy.pdf";
  ASSERT_EQ(copy.SaveToFile(out), sdk_status::kOk);
  EXPECT_EQ(test::RunProgram({"qpdf", "--check", out}).exitCode, 0);
  EXPECT_EQ(test::RunProgram({"qpdf", "--show-npages", out}).out, "3\n");
  // Saving to a missing folder reports a create failure, not a state error.
  EXPECT_EQ(copy.SaveToFile(dir.Folder() + "no/folder/x.pdf"), sdk_status::kCannotCreateFile);
}

}  // namespace
}  // namespace zo::platform
