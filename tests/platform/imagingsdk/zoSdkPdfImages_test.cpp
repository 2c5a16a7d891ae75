/*
 * Checks PdfPageImages, which loads a PDF, selects a page (the first by default) and lists the
 * images its content draws, with 1-based indexes for corner coordinates and extraction into a
 * RasterImage. The cases cover one-bit images, images inside forms with their own matrices,
 * self-drawing forms, indexed colour, CCITT fax data, Flate with PNG predictors, multiple
 * compressed content streams, impossible image sizes, broken files, and JBIG2 with global segments
 * and filter arrays. Expected pixels are read back through PNG files queried by python, and JBIG2
 * results are also compared with poppler's output.
 */
#include "platform/imagingsdk/zoSdkPdfImages.h"

#include <sstream>

#include "platform/imagingsdk/zoSdkRaster.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoPdfTestFiles.h"
#include "tests/imaging/zoProducerFiles.h"
#include "tests/platform/imagingsdk/zoSdkJbig2TestFiles.h"
#include "tests/platform/imagingsdk/zoSdkTestPdfs.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(PdfPageImages, OneBitImagesAndTheirCorners) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "bit.pdf";
  test::WriteShapesPdf(pdf, R"([{"w": 300, "h": 200, "images": [{"kind": "bit", "pw": 16, "ph": 8, "x": 100, "y": 10, "sw": 32, "sh": 16}]}])");
  PdfPageImages images;
  ASSERT_EQ(images.LoadFromFile(pdf), sdk_status::kOk);
  EXPECT_EQ(images.GetPageWidth(), 300);
  ASSERT_EQ(images.GetPageImageCount(), 1);
  PageImageCorners c;
  // Corners run from top-left: the 32 x 16 image at (100, 10) has x0 = 100 and y0 = 10 + 16 = 26
  // at its top, and x2 = 132, y2 = 10 at its bottom-right.
  ASSERT_EQ(images.GetPageImageCoordinates(1, c), sdk_status::kOk);
  EXPECT_EQ(c.x0, 100);
  EXPECT_EQ(c.y0, 26);
  EXPECT_EQ(c.x2, 132);
  EXPECT_EQ(c.y2, 10);
  RasterImage image;
  ASSERT_EQ(images.ExtractPageImage(1, image), sdk_status::kOk);
  EXPECT_EQ(image.GetBitDepth(), 1);
  EXPECT_EQ(image.GetWidth(), 16);
  EXPECT_EQ(image.SaveAsTiff(dir.Folder() + "b.tif", TiffCompression::CcittGroup4), sdk_status::kOk);
  // Indexes start at 1, so with one image on the page, 2 is out of range.
  EXPECT_EQ(images.ExtractPageImage(2, image), sdk_status::kInvalidParameter);
}

}  // namespace
}  // namespace zo::platform

namespace zo::platform {
namespace {

// Page 1: a form (its own matrix) drawing an indexed 2 x 1 image, a fax image, and a form drawing
// itself. Page 2 (two compressed content streams): a grey image with PNG predictors, and one whose
// size is absurd.
void WriteMixedPdf(const std::string& path, const std::string& scratch) {
  // The fax data is made by tiffcp; the script then walks the output's first IFD and uses the
  // strip offset (273) and byte count (279) tags to cut out only the Group 4 strip for the PDF
  // stream.
  static const char* kScript = R"PY(
import struct, subprocess, sys, zlib
path, scratch = sys.argv[1], sys.argv[2]
# A 16 x 4 one-bit picture, left half black (photometric 0: 1 is black), made Group 4 by tiffcp.
w, h = 16, 4
data = bytes([0xFF, 0x00]) * h
entries = [(256, 4, w), (257, 4, h), (258, 3, 1), (259, 3, 1), (262, 3, 0), (273, 4, 8), (277, 3, 1), (278, 4, h), (279, 4, len(data))]
t = b"II" + struct.pack("<HI", 42, 8 + len(data)) + data + struct.pack("<H", len(entries))
for tag, typ, val in entries:
    t += struct.pack("<HHII", tag, typ, 1, val) if typ == 4 else struct.pack("<HHIHH", tag, typ, 1, val, 0)
t += struct.pack("<I", 0)
open(scratch + "/raw.tif", "wb").write(t)
subprocess.run(["tiffcp", "-c", "g4", scratch + "/raw.tif", scratch + "/g4.tif"], check=True)
b = open(scratch + "/g4.tif", "rb").read()
off = struct.unpack("<I", b[4:8])[0]
tags = {}
for i in range(struct.unpack("<H", b[off:off + 2])[0]):
    tag, typ, cnt, val = struct.unpack("<HHII", b[off + 2 + 12 * i: off + 14 + 12 * i])
    tags[tag] = val
fax = b[tags[273]:tags[273] + tags[279]]
def stream(d, data): return b"<< " + d + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
png = zlib.compress(bytes([0, 10, 20, 30, 40, 2, 1, 1, 1, 1]))   # row 1 plain, row 2 "up"
objs = {
 1: b"<< /Type /Catalog /Pages 2 0 R >>",
 2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
 3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /XObject << /Fm0 5 0 R /Im1 7 0 R /Fm1 8 0 R >> >> /Contents 9 0 R >>",
 4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 200] /Resources << /XObject << /Im0 10 0 R /Im1 11 0 R >> >> /Contents [12 0 R 13 0 R] >>",
 5: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Matrix [1 0 0 1 5 5] /Resources << /XObject << /Im0 6 0 R >> >>", b"q 10 0 0 10 0 0 cm /Im0 Do Q"),
 6: stream(b"/Type /XObject /Subtype /Image /Width 2 /Height 1 /BitsPerComponent 8 /ColorSpace [/Indexed /DeviceRGB 1 <FF000000FF00>]", bytes([0, 1])),
 7: stream(b"/Type /XObject /Subtype /Image /Width 16 /Height 4 /BitsPerComponent 1 /ColorSpace /DeviceGray /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 16 /Rows 4 >>", fax),
 8: stream(b"/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Fm1 8 0 R >> >>", b"/Fm1 Do"),
 9: stream(b"", b"q 2 0 0 2 10 10 cm /Fm0 Do Q q 20 0 0 10 200 150 cm /Im1 Do Q /Fm1 Do"),
 10: stream(b"/Type /XObject /Subtype /Image /Width 4 /Height 2 /BitsPerComponent 8 /ColorSpace /DeviceGray /Filter /FlateDecode /DecodeParms << /Predictor 15 /Colors 1 /Columns 4 >>", png),
 11: stream(b"/Type /XObject /Subtype /Image /Width 100000 /Height 100000 /BitsPerComponent 8 /ColorSpace /DeviceGray", b"x"),
 12: stream(b"/Filter /FlateDecode", zlib.compress(b"q 4 0 0 2 0 0 cm /Im0 Do Q")),
 13: stream(b"/Filter /FlateDecode", zlib.compress(b"q 1 0 0 1 0 0 cm /Im1 Do Q")),
}
write_pdf(path, objs)
)PY";
  // The script needs both the PDF helper prepended by WithPdfWriter and a scratch folder for the
  // intermediate TIFF files.
  ASSERT_EQ(test::RunProgram({"python3", "-c", test_pdf::WithPdfWriter(kScript), path, scratch}).exitCode, 0);
}

// The pixel at (x, y): 0xRRGGBB for a colour page, the grey value (0 or 255 for one bit) else.
uint32_t Pixel(const RasterImage& image, const std::string& file, int x, int y) {
  // Through a PNG written and read back by python, so the check does not rest on the stand-in alone.
  EXPECT_EQ(image.SaveAsPNG(file), sdk_status::kOk);
  // The size query returns width, height, bit depth and PNG colour type; only the type is used, to
  // tell colour from grey.
  std::istringstream size(test::PngQuery(file, "size"));
  int width = 0, height = 0, depth = 0, kind = 0;
  size >> width >> height >> depth >> kind;
  std::istringstream rgb(test::PngQuery(file, "pixel " + std::to_string(x) + " " + std::to_string(y)));
  uint32_t r = 0, g = 0, b = 0;
  rgb >> r >> g >> b;
  // PNG colour types 2 (RGB) and 6 (RGBA) pack to 0xRRGGBB; every other type returns the first
  // channel alone as the grey value.
  return kind == 2 || kind == 6 ? r << 16 | g << 8 | b : r;
}

TEST(PdfPageImages, FormsFaxIndexedAndPredictedImages) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "mixed.pdf";
  WriteMixedPdf(pdf, dir.Path().string());
  PdfPageImages images;
  ASSERT_EQ(images.LoadFromFile(pdf), sdk_status::kOk);
  ASSERT_EQ(images.GetPageCount(), 2);
  ASSERT_EQ(images.GetPageImageCount(), 2);  // the self-drawing form adds nothing

  // The form's image: unit square x 10, then the form matrix (+5), then the page's 2x at (10, 10).
  PageImageCorners c;
  // Unit square times 10 gives 0 to 10, the form matrix moves it to 5 to 15, and the page's 2x at
  // (10, 10) gives 20 to 40, so the top-left is (20, 40), top-right x1 = 40 and bottom y2 = 20.
  ASSERT_EQ(images.GetPageImageCoordinates(1, c), sdk_status::kOk);
  EXPECT_EQ(c.x0, 20);
  EXPECT_EQ(c.y0, 40);
  EXPECT_EQ(c.x1, 40);
  EXPECT_EQ(c.y2, 20);
  RasterImage image;
  ASSERT_EQ(images.ExtractPageImage(1, image), sdk_status::kOk);
  // Sample values 0 and 1 select the two entries of the indexed palette, expanded to full RGB.
  EXPECT_EQ(Pixel(image, dir.Folder() + "a.png", 0, 0), 0xFF0000u);
  EXPECT_EQ(Pixel(image, dir.Folder() + "a.png", 1, 0), 0x00FF00u);

  ASSERT_EQ(images.ExtractPageImage(2, image), sdk_status::kOk);
  EXPECT_EQ(image.GetBitDepth(), 1);
  EXPECT_EQ(image.GetWidth(), 16);
  // With photometric 0 a set bit is black, and each row's first byte is all ones, so columns 0 to
  // 7 are black and 8 to 15 white.
  EXPECT_EQ(Pixel(image, dir.Folder() + "b.png", 2, 1), 0u);  // the black left half
  EXPECT_EQ(Pixel(image, dir.Folder() + "b.png", 12, 1), 255u);

  // Page 2's two images come from two separate Flate-compressed content streams, which must be
  // read as one drawing.
  ASSERT_EQ(images.SelectPage(2), sdk_status::kOk);
  ASSERT_EQ(images.GetPageImageCount(), 2);
  ASSERT_EQ(images.ExtractPageImage(1, image), sdk_status::kOk);
  EXPECT_EQ(image.GetBitDepth(), 8);
  EXPECT_EQ(Pixel(image, dir.Folder() + "c.png", 3, 0), 40u);
  // The second row uses PNG filter 2, adding each byte to the one above it: column 3 is 1 + 40 =
  // 41.
  EXPECT_EQ(Pixel(image, dir.Folder() + "c.png", 3, 1), 41u);  // "up": 1 + 40
  // A 100000 x 100000 image backed by one byte is rejected as invalid content instead of being
  // decoded.
  EXPECT_EQ(images.ExtractPageImage(2, image), sdk_status::kPdfInvalidContent);
  // The file has only two pages.
  EXPECT_EQ(images.SelectPage(3), sdk_status::kInvalidParameter);
}

// A missing file and a truncated one give different errors, and the failed load leaves no images
// to count or extract.
TEST(PdfPageImages, FilesThatAreNoPdf) {
  test::TempDir dir;
  PdfPageImages images;
  EXPECT_EQ(images.LoadFromFile(dir.Folder() + "none.pdf"), sdk_status::kPdfCannotOpenFile);
  test::WriteFileBytes(dir.Folder() + "junk.pdf", "%PDF-1.4\n1 0 obj << /Type");
  EXPECT_EQ(images.LoadFromFile(dir.Folder() + "junk.pdf"), sdk_status::kPdfInvalidContent);
  EXPECT_EQ(images.GetPageImageCount(), 0);
  RasterImage image;
  EXPECT_EQ(images.ExtractPageImage(1, image), sdk_status::kInvalidParameter);
}

// A JBIG2 image whose symbols lie in its global segments, with /Filter and /DecodeParms written as
// arrays, and also Flate-compressed in front of its JBIG2 data: read as poppler reads it.
TEST(PdfPageImages, Jbig2ImagesWithFilterArraysAndChains) {
  test::TempDir dir;
  // Two 7 x 7 symbols stored in the globals segment; the page stream only places them.
  const std::vector<test_jbig2::Bitmap> symbols = {test_jbig2::Bitmap{7, 7, "\x82\x44\x28\x10\x28\x44\x82"},
                                                   test_jbig2::Bitmap{7, 7, "\x38\x44\x82\x82\x82\x44\x38"}};
  const std::vector<test_jbig2::Placement> places = {{0, 2, 2}, {1, 12, 2}, {1, 25, 11}};
  // The expected page is built from the same symbols and placements, so both poppler and
  // PdfPageImages must match it.
  const test_jbig2::Bitmap expected = test_jbig2::Placed(40, 20, symbols, places);
  const std::string stream = dir.Folder() + "page.jb2e";
  const std::string globals = dir.Folder() + "globals.jb2g";
  test::WriteFileBytes(stream, test_jbig2::TextRegionPage(40, 20, symbols, places));
  test::WriteFileBytes(globals, test_jbig2::SymbolDictionarySegment(symbols));
  const std::string plain = dir.Folder() + "plain.pdf";
  test_jbig2::WriteJbig2Pdf(plain, 40, 20, stream, globals, false);
  // The same plain JBIG2 PDF is rewritten twice: once with /Filter and /DecodeParms as arrays, and
  // once with Flate ahead of the JBIG2 data.
  for (const bool flateFirst : {false, true}) {
    SCOPED_TRACE(flateFirst ? "Flate in front" : "arrays");
    const std::string pdf = dir.Folder() + "arrays.pdf";
    test::WithFilterArrays(plain, pdf, flateFirst);
    ASSERT_EQ(test::RunProgram({"pdfimages", "-png", pdf, dir.Folder() + "img"}).exitCode, 0);
    // pdfimages writes img-000.png again on each pass; convert turns it into PBM so it can be read
    // with the same bitmap reader.
    const std::string pbm = test::RunProgram({"convert", dir.Folder() + "img-000.png", "pbm:-"}).out;
    EXPECT_EQ(test_jbig2::ReadPbms(pbm), std::vector<test_jbig2::Bitmap>{expected}) << "poppler";
    PdfPageImages images;
    ASSERT_EQ(images.LoadFromFile(pdf), sdk_status::kOk);
    ASSERT_EQ(images.GetPageImageCount(), 1);
    RasterImage image;
    ASSERT_EQ(images.ExtractPageImage(1, image), sdk_status::kOk);
    // BitmapOf turns the extracted image into the same bitmap form, so a match means the globals
    // were found through the array-form parameters.
    EXPECT_EQ(test_jbig2::BitmapOf(image), expected);
  }
}

}  // namespace
}  // namespace zo::platform
