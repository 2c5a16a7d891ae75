/*
 * Tests three areas of RasterImage. Text is drawn on TIFF pages of 1, 8 and 24 bits. Missing,
 * unrecognised and unwritable files must answer statuses. PBM bitmaps shorter than 12 bytes must
 * load. For the PBM cases, pixels from LoadFromFile and from LoadImageFromMemory are compared
 * through GetPixelArray with a PNG that ImageMagick converted, so an independent decoder sets the
 * expected pixels. A failed load leaves the image with no pages.
 */
#include "platform/imagingsdk/zoSdkRaster.h"

#include <string>
#include <vector>

#include "platform/imagingsdk/zoSdkImages.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(RasterImage, DrawingKeepsOneBitAndGreyPagesInTheirDepth) {
  for (const int bits : {1, 8, 24}) {
    SCOPED_TRACE(bits);
    test::TempDir dir;
    const std::string tif = dir.Folder() + "p.tif";
    test::WriteTiffPage(tif, bits, 120, 60);
    RasterImage image;
    ASSERT_EQ(image.LoadFromFile(tif), sdk_status::kOk);
    // The written pages carry 200 dpi, as loaded here.
    EXPECT_EQ(image.GetHorizontalResolution(), 200.0F);
    const int32_t depth = image.GetBitDepth();
    double width = 0;
    // The width is returned through the last argument. Four letters at size 40 span more than 40
    // pixels.
    ASSERT_EQ(image.GetTextWidth("COPY", "DejaVu Sans", 40, true, width), sdk_status::kOk);
    EXPECT_GT(width, 40);
    ASSERT_EQ(image.DrawRotatedText(0, "COPY", 2, 40, 40, true, ARGBI(255, 0, 0, 0), "DejaVu Sans", true),
              sdk_status::kOk);
    // One-bit and eight-bit pages keep their depth after drawing, while a 24-bit page comes back
    // as 32 bits.
    EXPECT_EQ(image.GetBitDepth(), bits == 24 ? 32 : depth);
    // A zero in the argument that was 40 above is refused, and an unknown family answers
    // kFontFamilyNotFound.
    EXPECT_EQ(image.DrawRotatedText(0, "COPY", 2, 40, 0, true, ARGBI(255, 0, 0, 0), "DejaVu Sans", true),
              sdk_status::kInvalidParameter);
    EXPECT_EQ(image.DrawRotatedText(0, "COPY", 2, 40, 10, true, ARGBI(255, 0, 0, 0), "NoSuchFontXYZ", true),
              sdk_status::kFontFamilyNotFound);
    const std::string out = dir.Folder() + "out.tif";
    ASSERT_EQ(image.SaveAsTiff(out, TiffCompression::CcittGroup4), sdk_status::kOk);
    // Saved as Group 4 from every depth, the page must still show dark pixels from the drawn text.
    EXPECT_NE(test::DarkPixelsPerPage(out, dir.Folder() + "plain.tif"), "0\n");
  }
}

TEST(RasterImage, MissingUnknownAndUnwritable) {
  test::TempDir dir;
  RasterImage image;
  EXPECT_EQ(image.LoadFromFile(dir.Folder() + "none.png"), sdk_status::kFileNotFound);
  const std::string junk = dir.Folder() + "junk.png";
  test::WriteFileBytes(junk, "no image here");
  EXPECT_EQ(image.LoadFromFile(junk), sdk_status::kUnknownImageFormat);
  // An unrecognised file leaves no page, so selecting page 1 is refused.
  EXPECT_EQ(image.GetPageCount(), 0);
  EXPECT_EQ(image.SelectPage(1), sdk_status::kInvalidParameter);
  const std::string tif = dir.Folder() + "p.tif";
  test::WriteTiffPage(tif, 8, 10, 10);
  // The reload gives the image a page again, so the failures below come only from the missing
  // folders.
  ASSERT_EQ(image.LoadMultiPageTiff(tif), sdk_status::kOk);
  EXPECT_EQ(image.SaveAsTGA(dir.Folder() + "no/such/folder/x.tga"), sdk_status::kCannotCreateFile);
  EXPECT_EQ(image.SaveAsPNG(dir.Folder() + "no/such/folder/x.png"), sdk_status::kCannotCreateFile);
}

// Bitmaps shorter than the 12 bytes Leptonica sniffs (binary: 8 and 10 bytes, plain: 10) load from
// file and memory with the pixels ImageMagick reads in them, as their PNG twins do.
TEST(RasterImage, BitmapsOfFewerThanTwelveBytesLoad) {
  test::TempDir dir;
  const std::string folder = dir.Folder();
  ASSERT_EQ(test::RunProgram({"convert", "-size", "1x1", "xc:black", "pbm:" + folder + "im1x1.pbm"}).exitCode,
            0);
  ASSERT_EQ(test::RunProgram({"convert", "-size", "7x3", "xc:white", "-fill", "black", "-draw", "point 0,0",
                              "-draw", "point 6,2", "-draw", "point 3,1", "pbm:" + folder + "im7x3.pbm"})
                .exitCode,
            0);
  // Rows of 7 pixels, first pixel in the high bit: a diagonal and a corner.
  test::WriteFileBytes(folder + "py7x3.pbm",
                       test::Python("import sys\n"
                                    "sys.stdout.buffer.write(b'P4\\n7 3\\n' + bytes([0x82, 0x40, 0x22]))"));
  test::WriteFileBytes(folder + "plain.pbm", "P1\n2 1\n0 1");
  for (const char* name : {"im1x1.pbm", "im7x3.pbm", "py7x3.pbm", "plain.pbm"}) {
    SCOPED_TRACE(name);
    const std::string pbm = folder + name;
    const std::string bytes = test::ReadFileBytes(pbm);
    // A file of 12 bytes or more would not exercise the short-file loading this test is about.
    ASSERT_LT(bytes.size(), 12U);
    const std::string png = pbm + ".png";
    // The PNG twin, decoded by our own loader, supplies the expected pixels.
    ASSERT_EQ(test::RunProgram({"convert", pbm, png}).exitCode, 0);
    RasterImage twin;
    ASSERT_EQ(twin.LoadFromFile(png), sdk_status::kOk);
    std::vector<uint8_t> expected;
    ASSERT_EQ(GetPixelArray(twin, 0, 0, twin.GetWidth(), twin.GetHeight(), expected), sdk_status::kOk);

    RasterImage fromFile;
    ASSERT_EQ(fromFile.LoadFromFile(pbm), sdk_status::kOk);
    RasterImage fromMemory;
    ASSERT_EQ(LoadImageFromMemory(fromMemory, bytes), sdk_status::kOk);
    // Both load paths must match the twin in depth, size and pixels.
    for (const RasterImage* image : {&fromFile, &fromMemory}) {
      EXPECT_EQ(image->GetBitDepth(), 1);
      ASSERT_EQ(image->GetWidth(), twin.GetWidth());
      ASSERT_EQ(image->GetHeight(), twin.GetHeight());
      std::vector<uint8_t> pixels;
      ASSERT_EQ(GetPixelArray(*image, 0, 0, image->GetWidth(), image->GetHeight(), pixels), sdk_status::kOk);
      EXPECT_EQ(pixels, expected);
    }
  }
  // A header without its pixels, and a "P" that opens no bitmap, are still no image.
  RasterImage image;
  // These cases are a header with no pixel data and bytes that start with "P" but open no bitmap;
  // each must still be refused.
  for (const std::string bytes : {"P4\n7 3\n", "P9\n1 1\n\x80", "PK\x03\x04"}) {
    SCOPED_TRACE(bytes);
    EXPECT_EQ(LoadImageFromMemory(image, bytes), sdk_status::kUnknownImageFormat);
    // The refused load leaves no page behind.
    EXPECT_EQ(image.GetPageCount(), 0);
  }
}

}  // namespace
}  // namespace zo::platform
