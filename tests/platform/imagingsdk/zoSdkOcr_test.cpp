#include "platform/imagingsdk/zoSdkOcr.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/imagingsdk/zoSdkPdfText.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/imaging/zoRealPageFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(OcrEngine, RefusesMisuseAndUnknownLanguages) {
  test::TempDir dir;
  OcrEngine ocr;
  std::string id;
  EXPECT_EQ(ocr.SetOCRMode(0), sdk_status::kOk);
  EXPECT_EQ(ocr.SetOCRMode(1), sdk_status::kInvalidParameter);
  EXPECT_EQ(ocr.SetImage(RasterImage()), sdk_status::kWrongState);
  EXPECT_EQ(ocr.RunOCR("eng", id), sdk_status::kWrongState);
  const std::string tif = dir.Folder() + "blank.tif";
  test::WriteTiffPage(tif, 1, 200, 100);
  RasterImage page;
  ASSERT_EQ(page.LoadFromFile(tif), sdk_status::kOk);
  ASSERT_EQ(ocr.SetImage(page), sdk_status::kOk);
  ocr.SetResourceFolder(dir.Folder());  // no language data there: the system's is used
  EXPECT_EQ(ocr.RunOCR("zzz", id), sdk_status::kOcrDictionaryNotFound);
  ASSERT_EQ(ocr.RunOCR("eng", id), sdk_status::kOk);
  EXPECT_EQ(ocr.GetOCRResultText(id), "");  // a blank page
  std::string second;
  ASSERT_EQ(ocr.RunOCR("", second), sdk_status::kOk);
  EXPECT_NE(second, id);
  ocr.ReleaseOCRResults();
  EXPECT_EQ(ocr.GetOCRResultText("no such id"), "");
}

// zlib's paper on CRC calculation (zlib1g-dev), gzip-compressed.
constexpr const char* kCrcDocPdfGz = "/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz";

int32_t OrientationOf(OcrEngine& ocr, const std::string& file) {
  RasterImage page;
  EXPECT_EQ(page.LoadFromFile(file), sdk_status::kOk) << file;
  EXPECT_EQ(ocr.SetImage(page), sdk_status::kOk);
  int32_t degrees = -1;
  EXPECT_EQ(ocr.GetOrientation(degrees), sdk_status::kOk);
  return degrees;
}

// A page of a manual or a form, drawn, changed by ImageMagick's options and judged in each of its turns.
struct RealPage {
  const char* name;
  const char* pdf;  // gzip-compressed when it ends in ".gz"
  int page;
  int dpi;
  bool mono;
  std::vector<std::string> options;  // ImageMagick's, before the turn
  const char* ext;
  std::vector<int> turns;
};

void PrintTo(const RealPage& page, std::ostream* os) { *os << page.name; }

// Real pages of manuals and a Cyrillic form: grey, 1 bit, JPEG, noisy and blurred, each in a quarter turn
// at least and every turn on some page (the grey page's quarter turns in the tests of near-blank pages and
// of the resource folder below). The 1-bit pages of the CRC paper and the blurred page are ones the
// detection alone misreads or barely tells: the upright ones it would answer 180 at confidences above 2;
// the others it answers 0 with its second best right, or a quarter turn the wrong way.
const std::vector<RealPage>& RealPages() {
  static const std::vector<std::string> bilevel{"-threshold", "50%", "-type", "bilevel", "-compress", "Group4"};
  static const std::vector<RealPage> pages{
      {"grey", test::kMimeSpecPdf, 3, 200, false, {}, "png", {0, 180}},
      {"one_bit", test::kTasn1Pdf, 10, 300, true, {"-compress", "Group4"}, "tif", {90, 270}},
      {"jpeg", test::kRussianFormPdf, 1, 150, false, {"-quality", "40"}, "jpg", {90, 270}},
      {"noisy", test::kMimeSpecPdf, 5, 200, false, test::kSaltAndPepper, "png", {90, 180}},
      {"one_bit_upright_read_as_turned", kCrcDocPdfGz, 8, 200, false, bilevel, "tif", {0}},
      {"one_bit_turned_read_as_upright", kCrcDocPdfGz, 8, 150, false, bilevel, "tif", {180}},
      {"blurred", test::kMimeSpecPdf, 5, 200, false, {"-blur", "0x1.5"}, "png", {0, 180, 270}},
  };
  return pages;
}

class OrientationOfRealPages : public testing::TestWithParam<RealPage> {};

TEST_P(OrientationOfRealPages, FindsEachTurn) {
  const RealPage& page = GetParam();
  test::TempDir dir;
  std::string pdf = page.pdf;
  if (pdf.ends_with(".gz")) {
    pdf = dir.Folder() + "page.pdf";
    test::WriteFileBytes(pdf, test::RunProgram({"gzip", "-dc", page.pdf}).out);
  }
  const std::string drawn = test::DrawRealPage(pdf, page.page, page.dpi, dir.Folder() + "drawn", page.mono);
  OcrEngine ocr;
  for (const int turn : page.turns) {
    SCOPED_TRACE(std::string(page.pdf) + " page " + std::to_string(page.page) + " at " +
                 std::to_string(page.dpi) + " dpi as " + page.ext + " turned " + std::to_string(turn));
    const std::string file = dir.Folder() + "page-" + std::to_string(turn) + "." + page.ext;
    test::WriteTurned(drawn, file, turn, page.options);
    EXPECT_EQ(OrientationOf(ocr, file), turn);
  }
}

INSTANTIATE_TEST_SUITE_P(Real, OrientationOfRealPages, testing::ValuesIn(RealPages()),
                         [](const testing::TestParamInfo<RealPage>& info) { return std::string(info.param.name); });

// A page longer than the detection takes whole is judged shrunk.
TEST(OcrEngine, OrientationOfALargePage) {
  test::TempDir dir;
  const std::string large = dir.Folder() + "large.tif";
  test::WriteBilevelPageTurnedInPdf(test::kTasn1Pdf, 12, 600, large, 270);
  OcrEngine ocr;
  EXPECT_EQ(OrientationOf(ocr, large), 270);
}

// A slide of big type, drawn by Ghostscript at 150 dpi (a PNG); returns the file.
std::string DrawSlide(const std::string& folder) {
  const std::string png = folder + "slide.png";
  const std::string ps =
      "%!PS\n<< /PageSize [720 405] >> setpagedevice\n"
      "/Helvetica-Bold findfont 40 scalefont setfont 54 320 moveto (Quarterly review) show\n"
      "/Helvetica findfont 28 scalefont setfont\n"
      "54 240 moveto (\\225 Orders grew in every region) show\n"
      "54 190 moveto (\\225 Two new warehouses opened) show\n"
      "54 140 moveto (\\225 Next steps for the spring) show\nshowpage\n";
  EXPECT_EQ(test::RunProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r150",
                              "-sOutputFile=" + png, "-"},
                             ps)
                .exitCode,
            0);
  return png;
}

// A form of labelled boxes, tick boxes and signature lines, drawn by PIL (Debian's python3) on a letter
// page at 150 dpi; returns the file.
std::string DrawForm(const std::string& folder) {
  const std::string png = folder + "form.png";
  const char* const kScript = R"(
import sys
from PIL import Image, ImageDraw, ImageFont
img = Image.new("L", (1275, 1650), 255)
d = ImageDraw.Draw(img)
fonts = "/usr/share/fonts/truetype/dejavu/"
title = ImageFont.truetype(fonts + "DejaVuSans-Bold.ttf", 34)
label = ImageFont.truetype(fonts + "DejaVuSans.ttf", 22)
d.text((110, 120), "Change of address", font=title, fill=0)
y = 220
for name in ("Customer number", "Name", "Old address", "New address", "Moving date", "Phone"):
    d.rectangle((110, y, 1165, y + 70), outline=0, width=2)
    d.text((125, y + 8), name, font=label, fill=0)
    y += 90
for i, name in enumerate(("Post", "Email", "Phone call")):
    x = 110 + i * 330
    d.rectangle((x, y + 20, x + 28, y + 48), outline=0, width=2)
    d.text((x + 42, y + 20), name, font=label, fill=0)
d.line((110, y + 200, 560, y + 200), fill=0, width=2)
d.line((715, y + 200, 1165, y + 200), fill=0, width=2)
d.text((110, y + 210), "Date", font=label, fill=0)
d.text((715, y + 210), "Signature", font=label, fill=0)
img.save(sys.argv[1], dpi=(150, 150))
)";
  EXPECT_EQ(test::RunProgram({"/usr/bin/python3", "-c", kScript, png}).exitCode, 0) << "PIL script failed";
  return png;
}

// A bar chart with a title, an axis title across its side, tick labels and a legend, drawn by gnuplot;
// returns the file.
std::string DrawChart(const std::string& folder) {
  const std::string png = folder + "chart.png";
  const char* const kScript = R"gp(
$d << EOD
North 42 35
South 28 31
East 55 47
West 37 40
EOD
set title "Deliveries per region"
set ylabel "Parcels (thousands)"
set style data histograms
set style fill solid 0.6
set grid ytics
plot $d using 2:xtic(1) title "2023", '' using 3 title "2024"
)gp";
  const std::string script =
      "set terminal pngcairo size 1200,900 font \"DejaVu Sans,16\"\nset output \"" + png + "\"\n" + kScript;
  EXPECT_EQ(test::RunProgram({"gnuplot"}, script).exitCode, 0);
  return png;
}

struct SparsePage {
  const char* name;
  std::string (*draw)(const std::string& folder);
  std::vector<std::string> options;  // ImageMagick's, before the turn
  const char* ext;
};

void PrintTo(const SparsePage& page, std::ostream* os) { *os << page.name; }

class OrientationOfSparsePages : public testing::TestWithParam<SparsePage> {};

// Pages with little text: the detection is unsure of each in every turn, and the band around the middle
// of its strokes holds too little to judge, so the whole page is read. Each turn is found and the upright
// page stays as it is.
TEST_P(OrientationOfSparsePages, FindsEveryTurn) {
  test::TempDir dir;
  const std::string drawn = GetParam().draw(dir.Folder());
  OcrEngine ocr;
  for (const int turn : {0, 90, 180, 270}) {
    SCOPED_TRACE(std::string(GetParam().name) + " turned " + std::to_string(turn));
    const std::string file = dir.Folder() + "page-" + std::to_string(turn) + "." + GetParam().ext;
    test::WriteTurned(drawn, file, turn, GetParam().options);
    EXPECT_EQ(OrientationOf(ocr, file), turn);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Drawn, OrientationOfSparsePages,
    testing::Values(SparsePage{"slide", &DrawSlide, {}, "png"},
                    SparsePage{"form", &DrawForm, {"-threshold", "50%", "-compress", "Group4"}, "tif"},
                    SparsePage{"chart", &DrawChart, {"-colorspace", "gray", "-quality", "50"}, "jpg"}),
    [](const testing::TestParamInfo<SparsePage>& info) { return std::string(info.param.name); });

// Pages with nothing or next to nothing to read answer 0 and leave the engine fit for the next page; an
// image too small for a line of text is answered before any engine starts.
TEST(OcrEngine, OrientationOfBlankAndNearBlankPagesIsZero) {
  test::TempDir dir;
  int32_t degrees = -1;
  {
    OcrEngine unused;
    EXPECT_EQ(unused.GetOrientation(degrees), sdk_status::kWrongState);
    EXPECT_EQ(degrees, 0);
  }

  const std::string tiny = dir.Folder() + "tiny.tif";
  test::WriteTiffPage(tiny, 8, 1, 1);
  RasterImage tinyPage;
  ASSERT_EQ(tinyPage.LoadFromFile(tiny), sdk_status::kOk);
  const auto started = std::chrono::steady_clock::now();
  {
    OcrEngine fresh;
    ASSERT_EQ(fresh.SetImage(tinyPage), sdk_status::kOk);
    degrees = -1;
    EXPECT_EQ(fresh.GetOrientation(degrees), sdk_status::kOk);
  }
  EXPECT_EQ(degrees, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));

  const std::string white = dir.Folder() + "white.tif";
  const std::string bilevel = dir.Folder() + "bilevel.tif";
  test::WriteTiffPage(white, 8, 1700, 2200);
  test::WriteTiffPage(bilevel, 1, 2480, 3508);
  // A heading alone on a page turned a quarter, speckles alone, and ImageMagick's photograph of a rose.
  const std::string title = dir.Folder() + "title.png";
  ASSERT_EQ(
      test::RunProgram({"convert", "-size", "1700x2200", "xc:white", "-font", "DejaVu-Sans", "-pointsize",
                        "40", "-annotate", "+200+300", "Contents", "-rotate", "90", title})
          .exitCode,
      0);
  const std::string specks = dir.Folder() + "specks.png";
  ASSERT_EQ(test::RunProgram({"convert", "-size", "1700x2200", "xc:white", "-attenuate", "0.5", "+noise",
                              "Impulse", "-colorspace", "gray", specks})
                .exitCode,
            0);
  const std::string photo = dir.Folder() + "photo.jpg";
  ASSERT_EQ(test::RunProgram({"convert", "rose:", "-resize", "1400x920", photo}).exitCode, 0);
  OcrEngine ocr;
  for (const std::string& file : {white, bilevel, tiny, title, specks, photo}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(OrientationOf(ocr, file), 0);
  }
  const std::string page = dir.Folder() + "page.png";
  test::WriteRealPage(test::kMimeSpecPdf, 3, 200, page, 270);
  EXPECT_EQ(OrientationOf(ocr, page), 270);
}

// Orientation data comes from the resource folder when it holds it, else from the system's; without
// either the engine says so and answers 0.
TEST(OcrEngine, OrientationDataFromTheResourceFolderOrTheSystem) {
  test::TempDir dir;
  const std::string page = dir.Folder() + "page.png";
  test::WriteRealPage(test::kMimeSpecPdf, 3, 200, page, 90);
  RasterImage image;
  ASSERT_EQ(image.LoadFromFile(page), sdk_status::kOk);
  const std::filesystem::path system = "/usr/share/tesseract-ocr/5/tessdata/osd.traineddata";
  ASSERT_TRUE(std::filesystem::exists(system)) << "tesseract-ocr-osd is not installed";
  const std::string data = dir.Folder() + "data/";
  std::filesystem::create_directories(data);
  std::filesystem::copy_file(system, data + "osd.traineddata");

  // The system's data is out of reach for the length of this test.
  const char* saved = std::getenv("TESSDATA_PREFIX");
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  ASSERT_EQ(setenv("TESSDATA_PREFIX", (dir.Folder() + "empty/").c_str(), 1), 0);
  int32_t withoutData = -1;
  int32_t withFolder = -1;
  {
    OcrEngine ocr;
    ocr.SetResourceFolder(dir.Folder());
    ASSERT_EQ(ocr.SetImage(image), sdk_status::kOk);
    EXPECT_EQ(ocr.GetOrientation(withoutData), sdk_status::kOcrDictionaryNotFound);
    OcrEngine inFolder;
    inFolder.SetResourceFolder(data);
    ASSERT_EQ(inFolder.SetImage(image), sdk_status::kOk);
    EXPECT_EQ(inFolder.GetOrientation(withFolder), sdk_status::kOk);
  }
  if (before) {
    setenv("TESSDATA_PREFIX", before->c_str(), 1);
  } else {
    unsetenv("TESSDATA_PREFIX");
  }
  EXPECT_EQ(withoutData, 0);
  EXPECT_EQ(withFolder, 90);
}

TEST(PdfTextReader, ReadsPageTextAndRefusesWhatItCannotOpen) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 2);
  PdfTextReader reader;
  EXPECT_EQ(reader.GetPageText(), "");
  ASSERT_EQ(reader.LoadFromFile(pdf), sdk_status::kOk);
  EXPECT_EQ(reader.GetPageCount(), 2);
  EXPECT_EQ(reader.GetPageText(), "Page 1");
  ASSERT_EQ(reader.SelectPage(2), sdk_status::kOk);
  EXPECT_EQ(reader.GetPageText(), "Page 2");
  EXPECT_EQ(reader.SelectPage(3), sdk_status::kInvalidParameter);

  EXPECT_EQ(reader.LoadFromFile(dir.Folder() + "none.pdf"), sdk_status::kPdfCannotOpenFile);
  EXPECT_EQ(reader.GetPageCount(), 0);
  const std::string junk = dir.Folder() + "junk.pdf";
  test::WriteFileBytes(junk, "not a pdf");
  EXPECT_EQ(reader.LoadFromFile(junk), sdk_status::kPdfInvalidContent);
}

}  // namespace
}  // namespace zo::platform
