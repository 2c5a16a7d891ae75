/*
 * Tests the rendering of a generated PDF into one image file per page or into one multipage TIFF.
 * They check the file names and list contents, formats, pixel sizes and TIFF compression, and what
 * each call does on bad input. Each test works in its own TempDir. The helpers turn a file list, a
 * file's first bytes, a thrown message and the long argument form into values that can be compared
 * directly.
 */
#include "imaging/zoPdfToImages.h"

#include <filesystem>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::U;

// Converts the list to UTF-8 in list order, so a whole list can be compared with one EXPECT_EQ
// against a vector.
std::vector<std::string> Names(const TStringList& list) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < list.Count(); ++i) names.push_back(StringToUtf8(list.Get(i)));
  return names;
}

// The first n bytes of the file; substr clamps, so a shorter file yields fewer bytes and the
// comparison fails instead of throwing.
std::string Magic(const std::string& path, size_t n) { return test::ReadFileBytes(path).substr(0, n); }

// The message of what body throws ("" when it throws nothing).
template <typename F>
String Thrown(F&& body) {
  try {
    body();
  } catch (const Exception& e) {
    return Utf8ToString(e.what());
  }
  // Only zo Exception is caught; any other exception leaves the lambda and fails the test.
  return u"";
}

bool LongForm(const std::string& source, const std::string& target, TStringList* files, int dpi, bool to1Bpp,
              int pageLimit, const std::string& prefix = "") {
  // Fixes the quality at 80, the argument after to1Bpp at false and binarisation at Otsu, so each
  // test varies only the target, list, DPI, to1Bpp, page limit and prefix.
  return TzoImaging::ConvertPDFtoImages(U(source), U(target), files, dpi, 80, to1Bpp, false, pageLimit,
                                        zoBM_Otsu, U(prefix));
}

TEST(TzoImaging, ConvertPDFtoImagesNamesEveryPageWithThreeDigitsAtLeast) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "Scan.pdf";
  test::WritePdf(pdf, 3);
  TStringList files;
  // The expected list below holds only the three new names, so the call must clear the list before
  // it fills it.
  files.Add(u"stale entry");
  ASSERT_TRUE(TzoImaging::ConvertPDFtoImages(U(pdf), U(dir.Folder() + "out"), 36, 80, &files));
  const std::string out = dir.Folder() + "out/";
  EXPECT_EQ(Names(files),
            (std::vector<std::string>{out + "Scan-001.jpg", out + "Scan-002.jpg", out + "Scan-003.jpg"}));
  // Every page must start with the JPEG start-of-image marker FF D8 FF. The size check after it
  // expects 306x396, which is 8.5 x 36 by 11 x 36.
  for (const std::string& name : Names(files)) EXPECT_EQ(Magic(name, 3), "\xFF\xD8\xFF") << name;
  // Letter pages at 36 DPI.
  EXPECT_NE(test::RunProgram({"file", out + "Scan-001.jpg"}).out.find("306x396"), std::string::npos);

  // Without a list the files are written all the same; the missing source and non-PDFs are refused.
  ASSERT_TRUE(TzoImaging::ConvertPDFtoImages(U(pdf), U(dir.Folder() + "again/"), 36, 80));
  // The trailing "/" marks the target as a folder, so the names come from the source stem "Scan"
  // as before.
  EXPECT_EQ(test::FileNamesIn(dir.Path() / "again"),
            (std::vector<std::string>{"Scan-001.jpg", "Scan-002.jpg", "Scan-003.jpg"}));
  // A missing source answers false, while a source that exists but is not a PDF throws a message
  // naming its path.
  EXPECT_FALSE(TzoImaging::ConvertPDFtoImages(U(dir.Folder() + "none.pdf"), U(out), 36, 80, &files));
  const std::string png = dir.Folder() + "pic.png";
  test::WritePng(png, 10, 10, "255,255,255", "0,0,0", 0, 0, 5, 5);
  EXPECT_EQ(Thrown([&] { TzoImaging::ConvertPDFtoImages(U(png), U(out), 36, 80); }),
            u"invalid file type (" + U(png) + u")");
}

TEST(TzoImaging, ConvertPDFtoImagesWidensTheNumberForLongDocuments) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "long.pdf";
  test::WritePdf(pdf, 1000);
  TStringList files;
  // With the bare folder as target, the pages land directly in it.
  ASSERT_TRUE(TzoImaging::ConvertPDFtoImages(U(pdf), U(dir.Folder()), 2, 50, &files));
  ASSERT_EQ(files.Count(), 1000);
  // The number's width follows the page count: 1000 pages give four digits ("0001" to "1000"),
  // where three pages gave "001".
  EXPECT_EQ(StringToUtf8(files.Get(0)), dir.Folder() + "long-0001.jpg");
  EXPECT_EQ(StringToUtf8(files.Get(999)), dir.Folder() + "long-1000.jpg");
}

TEST(TzoImaging, ConvertPDFtoImagesLongFormTakesTheTargetsNameAndFormat) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 3);
  TStringList files;
  // The file name in the target gives the stem "out", the prefix "p_" goes in front, the extension
  // ".PNG" becomes lower-case "png", and page limit 2 writes only 2 of the 3 pages.
  ASSERT_TRUE(LongForm(pdf, dir.Folder() + "png/out.PNG", &files, 36, false, 2, "p_"));
  const std::string png = dir.Folder() + "png/";
  EXPECT_EQ(Names(files), (std::vector<std::string>{png + "p_out-001.png", png + "p_out-002.png"}));
  // The first two fields are width and height, the same letter size at 36 DPI as the JPEG case.
  EXPECT_EQ(test::PngQuery(png + "p_out-002.png", "size"), "306 396 8 2 36");

  // A folder only: binarised pages become Group 4 TIFFs, others JPEGs; an existing folder named
  // without its "/" counts as a folder.
  ASSERT_TRUE(LongForm(pdf, dir.Folder() + "bw/", &files, 36, true, 0));
  EXPECT_EQ(test::FileNamesIn(dir.Path() / "bw"), (std::vector<std::string>{"doc-001.tif", "doc-002.tif", "doc-003.tif"}));
  EXPECT_EQ(test::TiffField(dir.Folder() + "bw/doc-003.tif", "Compression Scheme"), "CCITT Group 4");
  EXPECT_EQ(test::TiffField(dir.Folder() + "bw/doc-003.tif", "Bits/Sample"), "1");
  fs::create_directory(dir.Path() / "v1.2");
  // A null list is accepted; page limit 1 leaves a single file named from the source stem.
  ASSERT_TRUE(LongForm(pdf, dir.Folder() + "v1.2", nullptr, 36, false, 1));
  EXPECT_EQ(test::FileNamesIn(dir.Path() / "v1.2"), (std::vector<std::string>{"doc-001.jpg"}));
}

TEST(TzoImaging, ConvertPDFtoImagesLongFormRefusesTargetsWithoutAWriter) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 2);
  TStringList files;
  EXPECT_EQ(Thrown([&] { LongForm(pdf, dir.Folder() + "t/x.pdf", &files, 36, false, 0); }),
            u"unsupported target file type (" + U(dir.Folder() + "t/x-001.pdf") + u")");
  // Nothing is written in the folder and nothing is added to the list.
  EXPECT_TRUE(test::FileNamesIn(dir.Path() / "t").empty());
  EXPECT_EQ(files.Count(), 0);
}

TEST(TzoImaging, ConvertPDFtoTIFFWritesOnePagePerPdfPage) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 3);
  const std::string colour = dir.Folder() + "sub/colour.tif";
  // Arguments: 36 DPI, both flags off, page limit 0 (all pages), default binarisation, JPEG
  // quality 70. The "sub" folder of the target is created by the call.
  ASSERT_TRUE(TzoImaging::ConvertPDFtoTIFF(U(pdf), U(colour), 36, false, false, 0, zoBM_Default, 70));
  EXPECT_EQ(test::TiffPages(colour), 3);
  EXPECT_EQ(test::TiffField(colour, "Compression Scheme"), "JPEG");
  // TiffField yields the rest of the line after its label, and width and length share one line in
  // tiffinfo's output.
  EXPECT_EQ(test::TiffField(colour, "Image Width"), "306 Image Length: 396");
  EXPECT_EQ(test::TiffField(colour, "Resolution"), "36, 36 pixels/inch");
  const std::string colourDark = test::DarkPixelsPerPage(colour, dir.Folder() + "sub/plain.tif");
  EXPECT_EQ(std::count(colourDark.begin(), colourDark.end(), '\n'), 3) << colourDark;
  // The scratch file is removed so that it cannot show up in the folder listing at the end.
  fs::remove(dir.Path() / "sub/plain.tif");

  const std::string bw = dir.Folder() + "bw.tif";
  ASSERT_TRUE(TzoImaging::ConvertPDFtoTIFF(U(pdf), U(bw), 72, true, true, 0, zoBM_Otsu, 70));
  EXPECT_EQ(test::TiffPages(bw), 3);
  EXPECT_EQ(test::TiffField(bw, "Compression Scheme"), "CCITT Group 4");
  // Each page shows its "Page n" text in black on white.
  const std::string dark = test::DarkPixelsPerPage(bw, dir.Folder() + "plain.tif");
  EXPECT_EQ(std::count(dark.begin(), dark.end(), '\n'), 3);
  // A "0" line between two newlines would mean a page without text after the first; the first page
  // has no newline before it, so it is checked on the next line.
  EXPECT_EQ(dark.find("\n0\n"), std::string::npos) << dark;
  EXPECT_NE(dark.substr(0, 2), "0\n") << dark;

  // PageLimit 1 writes one page over the existing file, with nothing left beside it.
  ASSERT_TRUE(TzoImaging::ConvertPDFtoTIFF(U(pdf), U(bw), 72, true, false, 1, zoBM_Otsu, 70));
  EXPECT_EQ(test::TiffPages(bw), 1);
  fs::remove(dir.Path() / "plain.tif");
  // Only the target, the source and the sub folder remain, so no temporary file is left beside the
  // target.
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"bw.tif", "doc.pdf", "sub"}));
}

TEST(TzoImaging, ConvertPDFtoTIFFFailuresKeepAnExistingTarget) {
  test::TempDir dir;
  const std::string target = dir.Folder() + "out.tif";
  // Seeds the target so that every failure below can be checked for leaving it unchanged.
  test::WriteFileBytes(target, "old bytes");
  const std::string notPdf = dir.Folder() + "text.pdf";
  test::WriteFileBytes(notPdf, "no pdf at all");
  EXPECT_EQ(Thrown([&] {
              // The ".pdf" extension passes the type check, so this fails on the content and not
              // with "invalid file type".
              TzoImaging::ConvertPDFtoTIFF(U(notPdf), U(target), 72, false, false, 0, zoBM_Default, 70);
            }),
            u"pdf invalid content exception");
  // A JPEG quality out of range fails at the first page: the partial output is removed.
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 2);
  EXPECT_EQ(
      Thrown([&] { TzoImaging::ConvertPDFtoTIFF(U(pdf), U(target), 36, false, false, 0, zoBM_Default, 0); }),
      u"invalid parameter exception");
  EXPECT_EQ(test::ReadFileBytes(target), "old bytes");
  // No partial or temporary file remains beside the kept target.
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"doc.pdf", "out.tif", "text.pdf"}));
  // A missing source again answers false instead of throwing.
  EXPECT_FALSE(TzoImaging::ConvertPDFtoTIFF(U(dir.Folder() + "none.pdf"), U(target), 72, false, false, 0,
                                            zoBM_Default, 70));
}

}  // namespace
}  // namespace zo
