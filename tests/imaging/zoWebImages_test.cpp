/*
 * Exercises TzoImaging's page-to-picture conversions end to end, using files written into a
 * temporary folder for each test. GenerateWebImages turns a PDF, TIFF, office or listed text file
 * into one JPEG per page. The tests check the output names, pixel sizes and page counts, and that
 * a failure leaves neither output nor temporary files behind. ResampleImage is checked for width
 * limits, filters, target formats chosen by extension and deletion of the source. ResizeImage is
 * checked for rescaling a loaded raster to a new resolution. External tools (file, PIL, PNG and
 * TIFF queries) judge what was written, so the tests do not rely on the code under test to read
 * its own output.
 */
#include "imaging/zoWebImages.h"

#include <filesystem>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/imaging/zoProducerFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::U;

// Returns the output of the file command for path; the tests search it for the format name and the
// pixel size.
std::string FileReport(const std::string& path) { return test::RunProgram({"file", path}).out; }

// The source is given as a folder with a trailing slash, so the base name comes from the source
// stem: Report.pdf yields Report_00000.jpg and Report_00001.jpg.
TEST(TzoImaging, GenerateWebImagesWritesOneJpegPerPageFromZero) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "Report.pdf";
  test::WritePdf(pdf, 2);
  TStringList files;
  // The fifth argument is the output resolution, as the TIFF case below shows. The empty last
  // argument lists no text extensions, which a PDF does not need.
  ASSERT_TRUE(TzoImaging::GenerateWebImages(U(pdf), U(dir.Folder() + "web/"), &files, 70, 96, u""));
  ASSERT_EQ(files.Count(), 2);
  for (int page = 0; page < 2; ++page) {
    // Building the name as "Report_0000" plus the page number only works for single-digit pages,
    // which is enough for two.
    const std::string name = dir.Folder() + "web/Report_0000" + std::to_string(page) + ".jpg";
    EXPECT_EQ(files.Strings(page), U(name));
    EXPECT_NE(FileReport(name).find("JPEG image data"), std::string::npos);
    // At 96 DPI, 816x1056 pixels is 8.5 x 96 by 11 x 96.
    EXPECT_NE(FileReport(name).find("816x1056"), std::string::npos) << FileReport(name);
  }

  // A target file name gives the base; a 1-bit TIFF page at 200 DPI is scaled to 100 and softened.
  const std::string tif = dir.Folder() + "bw.tif";
  // Written as 400x200 pixels; halving the resolution from 200 to 100 DPI gives the 200x100
  // checked below.
  test::WriteTiffPage(tif, 1, 400, 200);
  ASSERT_TRUE(TzoImaging::GenerateWebImages(U(tif), U(dir.Folder() + "web/page.jpg"), nullptr, 70, 100, u""));
  const std::string page = FileReport(dir.Folder() + "web/page_00000.jpg");
  EXPECT_NE(page.find("200x100"), std::string::npos) << page;
  // One component means a greyscale JPEG, although the source has 1-bit pixels.
  EXPECT_NE(page.find("components 1"), std::string::npos) << page;
}

TEST(TzoImaging, GenerateWebImagesRendersListedTextFilesAsPages) {
  test::TempDir dir;
  const test::ScopedEnv tmp("TMPDIR", dir.Folder().c_str());
  const std::string log = dir.Folder() + "trace.log";
  std::string text = "first page of the log\n";
  // The 121 lines before the form feed are more than one page holds, so the test only asks for at
  // least two pages rather than an exact count.
  for (int line = 0; line < 120; ++line) text += "line " + std::to_string(line) + " of the trace\n";
  // The form feed forces a page break, so the text after it always starts a new page.
  test::WriteFileBytes(log, text + "\fsecond page after a form feed\n");
  const std::string target = dir.Folder() + "out/";
  TStringList files;
  // The extension list matches trace.log although it is upper case, comma separated and written
  // with and without a leading dot.
  ASSERT_TRUE(TzoImaging::GenerateWebImages(U(log), U(target), &files, 70, 96, u"TXT, .LOG"));
  ASSERT_GE(files.Count(), 2);
  EXPECT_EQ(files.Strings(0), U(target + "trace_00000.jpg"));
  for (int32_t i = 0; i < files.Count(); ++i) {
    EXPECT_NE(FileReport(StringToUtf8(files.Strings(i))).find("JPEG image data"), std::string::npos);
  }
  // Each page carries text: dark pixels on a light page, as PIL reads the JPEG.
  for (int32_t i = 0; i < files.Count(); ++i) {
    // The script counts pixels darker than 128. It reports text only if there are some, but fewer
    // than a quarter of the image; for 816x1056 that limit is 215424, so a blank page or a black
    // page fails.
    const std::string ink = test::PythonPil(R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("L")
dark = sum(1 for v in im.getdata() if v < 128)
print("text" if 0 < dark < im.size[0] * im.size[1] // 4 else "no text")
)PY",
                                            {StringToUtf8(files.Strings(i))});
    EXPECT_EQ(ink, "text\n") << i;
  }
  // The temporary TIFF is gone.
  std::vector<std::string> left = test::FileNamesIn(dir.Path());
  EXPECT_EQ(left, (std::vector<std::string>{"out", "trace.log"}));
  // An entry must match the whole extension.
  fs::remove_all(target);
  // Without a comma, "txt pdf" is one entry and matches neither extension, so the log is refused.
  EXPECT_FALSE(TzoImaging::GenerateWebImages(U(log), U(target), nullptr, 70, 96, u"txt pdf"));
  // A refused source writes no page into the target folder.
  EXPECT_TRUE(fs::is_empty(target));
}

TEST(TzoImaging, GenerateWebImagesRendersOfficeFilesFirst) {
  test::TempDir dir;
  // Separate tmp and registry folders let the test check the temporary files on their own, apart
  // from the output.
  fs::create_directory(dir.Path() / "tmp");
  fs::create_directory(dir.Path() / "registry");
  test::ScopedEnv env("TMPDIR", dir.Folder() + "tmp");
  env.Set("NORVO_REGISTRY", (dir.Folder() + "registry").c_str());
  // A text file is an office file too; it takes the same way as a .docx (ConvertOfficeToTIFF), without
  // the cost of starting LibreOffice.
  const std::string report = dir.Folder() + "Report.txt";
  // The form feed splits the text into exactly two pages.
  test::WriteFileBytes(report, "Page one\fPage two");
  TStringList files;
  ASSERT_TRUE(TzoImaging::GenerateWebImages(U(report), U(dir.Folder() + "web/"), &files, 70, 96, u""));
  ASSERT_EQ(files.Count(), 2);
  for (int page = 0; page < 2; ++page) {
    const std::string name = dir.Folder() + "web/Report_0000" + std::to_string(page) + ".jpg";
    EXPECT_EQ(files.Strings(page), U(name));
    // The A4 page rendered at 200 dpi, scaled to 96.
    EXPECT_NE(FileReport(name).find("794x1123"), std::string::npos) << FileReport(name);
  }

  // A message the converter cannot read gives no pages: a failure, with nothing written.
  const std::string msg = dir.Folder() + "broken.msg";
  test::WriteFileBytes(msg, "no message");
  // The call fails, and the listing below shows that only the two JPEGs from the first run remain
  // in the web folder.
  EXPECT_FALSE(TzoImaging::GenerateWebImages(U(msg), U(dir.Folder() + "web/"), nullptr, 70, 96, u""));
  EXPECT_EQ(test::FileNamesIn(dir.Path() / "web"),
            (std::vector<std::string>{"Report_00000.jpg", "Report_00001.jpg"}));
  EXPECT_TRUE(fs::is_empty(dir.Path() / "tmp")) << "the rendered TIFFs are removed";
}

// Each call fails for a different reason: a .log with an empty extension list, a missing .docx and
// a missing .pdf.
TEST(TzoImaging, GenerateWebImagesRefusesWhatItCannotRender) {
  test::TempDir dir;
  const std::string target = dir.Folder() + "out/";
  const std::string log = dir.Folder() + "trace.log";
  test::WriteFileBytes(log, "line one\n");
  EXPECT_FALSE(TzoImaging::GenerateWebImages(U(log), U(target), nullptr, 70, 96, u""));
  EXPECT_FALSE(TzoImaging::GenerateWebImages(U(dir.Folder() + "none.docx"), U(target), nullptr, 70, 96, u""));
  EXPECT_FALSE(TzoImaging::GenerateWebImages(U(dir.Folder() + "none.pdf"), U(target), nullptr, 70, 96, u""));
  // None of the refusals may leave anything in the target folder.
  EXPECT_TRUE(fs::is_empty(target));
}

// Each case gives the source width, the maximum and minimum widths (0 means no limit) and the
// expected "size" query. In that query, 8 is the bit depth and 2 is the PNG colour type for RGB.
TEST(TzoImaging, ResampleImageBetweenTheWidthLimits) {
  test::TempDir dir;
  const struct {
    int width;
    int maxWidth;
    int minWidth;
    // Expected traces: 1200x60 is capped to 800x40; 300x15 is raised to the 400x20 minimum; with
    // both limits, 300 is still raised to 400; with no limits, 600x30 stays as it is.
    const char* size;
  } cases[] = {
      {1200, 800, 0, "800 40 8 2 200"},
      {300, 0, 400, "400 20 8 2 200"},
      {300, 800, 400, "400 20 8 2 200"},
      {600, 0, 0, "600 30 8 2 200"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string png = dir.Folder() + "in.png";
    // The height is width / 20, so every case keeps a 20:1 aspect ratio that the expected heights
    // follow.
    test::WritePng(png, c.width, c.width / 20, "255,255,255", "200,0,0", 0, 0, 10, 10);
    const std::string out = dir.Folder() + "out.png";
    // The third argument deletes the source; the next two are the maximum and minimum width.
    ASSERT_TRUE(TzoImaging::ResampleImage(U(png), U(out), false, c.maxWidth, c.minWidth, false, false, false,
                                          80, false));
    EXPECT_EQ(test::PngQuery(out, "size"), c.size);
  }
}

TEST(TzoImaging, ResampleImageFiltersAndTargets) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "in.png";
  test::WritePng(png, 60, 40, "250,250,250", "10,20,200", 10, 10, 30, 30);
  const std::string smooth = dir.Folder() + "smooth.png";
  const std::string both = dir.Folder() + "both.png";
  const std::string sharp = dir.Folder() + "sharp.png";
  // Of the three flags after the widths, the first is set in every call here; the second and third
  // differ between smooth, both and sharp.
  ASSERT_TRUE(TzoImaging::ResampleImage(U(png), U(smooth), false, 0, 0, true, false, true, 80, false));
  ASSERT_TRUE(TzoImaging::ResampleImage(U(png), U(both), false, 0, 0, true, true, true, 80, false));
  ASSERT_TRUE(TzoImaging::ResampleImage(U(png), U(sharp), false, 0, 0, true, true, false, 80, false));
  // Colour type 0 is PNG greyscale, produced by the flag set in all three calls.
  EXPECT_EQ(test::PngQuery(both, "size"), "60 40 8 0 200") << "grey";
  // Byte-equal files show that setting the third flag makes the second one have no effect.
  EXPECT_EQ(test::ReadFileBytes(both), test::ReadFileBytes(smooth)) << "smoothing wins over sharpening";
  EXPECT_NE(test::ReadFileBytes(both), test::ReadFileBytes(sharp));

  const std::string tif = dir.Folder() + "out.tif";
  ASSERT_TRUE(TzoImaging::ResampleImage(U(png), U(tif), false, 0, 0, false, false, false, 80, false));
  // A .tif target is chosen by its extension and written with LZW compression.
  EXPECT_EQ(test::TiffField(tif, "Compression Scheme"), "LZW");
  const std::string jpg = dir.Folder() + "out.jpg";
  // The last argument set to true asks for a progressive JPEG, which the file command reports.
  ASSERT_TRUE(TzoImaging::ResampleImage(U(png), U(jpg), false, 0, 0, false, false, false, 80, true));
  EXPECT_NE(FileReport(jpg).find("progressive"), std::string::npos);

  const String bad = U(dir.Folder() + "out.xyz");
  try {
    // An unknown extension throws rather than returning false. The message quotes the target path.
    TzoImaging::ResampleImage(U(png), bad, true, 0, 0, false, false, false, 80, false);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(Utf8ToString(e.what()), u"unsupported target file type (" + bad + u")");
  }
  // The third argument asked for deletion, but the failed call leaves the source in place.
  EXPECT_TRUE(fs::exists(png)) << "kept after a failure";

  // In place with DeleteSource: the result stays.
  ASSERT_TRUE(TzoImaging::ResampleImage(U(png), U(png), true, 30, 0, false, false, false, 80, false));
  EXPECT_EQ(test::PngQuery(png, "size"), "30 20 8 2 200");
  ASSERT_TRUE(TzoImaging::ResampleImage(U(png), U(dir.Folder() + "moved.gif"), true, 0, 0, false, false,
                                        false, 80, false));
  // After a successful conversion to another file, deletion removes the source.
  EXPECT_FALSE(fs::exists(png));
  EXPECT_NE(FileReport(dir.Folder() + "moved.gif").find("GIF image data"), std::string::npos);

  // A missing source returns false instead of throwing.
  EXPECT_FALSE(TzoImaging::ResampleImage(U(dir.Folder() + "none.png"), U(jpg), false, 0, 0, false, false,
                                         false, 80, false));
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 1);
  // A PDF is not a raster the resampler accepts, so the call fails, and the source survives even
  // though deletion was requested.
  EXPECT_FALSE(TzoImaging::ResampleImage(U(pdf), U(jpg), true, 0, 0, false, false, false, 80, false));
  EXPECT_TRUE(fs::exists(pdf));
}

TEST(TzoImaging, ResizeImageToAResolution) {
  test::TempDir dir;
  const std::string tif = dir.Folder() + "a4.tif";
  // An 8-bit page of 2480x3508 pixels, tagged at 300 DPI below.
  test::WriteTiffPage(tif, 8, 2480, 3508);
  platform::RasterImage image;
  ASSERT_EQ(image.LoadFromFile(tif), platform::sdk_status::kOk);
  ASSERT_EQ(image.SetHorizontalResolution(300), platform::sdk_status::kOk);
  ASSERT_EQ(image.SetVerticalResolution(300), platform::sdk_status::kOk);
  // ResizeImage rescales the image in place. Going from 300 to 150 DPI halves each side: 2480
  // becomes 1240 and 3508 becomes 1754.
  ASSERT_TRUE(TzoImaging::ResizeImage(image, 150));
  EXPECT_EQ(image.GetWidth(), 1240);
  EXPECT_EQ(image.GetHeight(), 1754);
  EXPECT_EQ(image.GetHorizontalResolution(), 150.0F);
  EXPECT_EQ(image.GetVerticalResolution(), 150.0F);
  // A target resolution of zero is refused.
  EXPECT_FALSE(TzoImaging::ResizeImage(image, 0));
  platform::RasterImage empty;
  // An image that was never loaded is refused.
  EXPECT_FALSE(TzoImaging::ResizeImage(empty, 150));
}

}  // namespace
}  // namespace zo
