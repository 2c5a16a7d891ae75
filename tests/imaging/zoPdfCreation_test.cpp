/*
 * Tests building PDFs from TIFF, JPEG and PNG sources through CreatePDF and its overloads: page
 * order and size, image encodings, conformance levels with their XMP identification, and failures
 * that must raise and leave no output file. A fixture writes a three-page TIFF of three bit depths
 * and a half-black PNG with a JPEG copy. Results are read back by running pdfinfo, pdfimages,
 * qpdf, xmllint and PIL scripts as external programs. The CMYK test renders each PDF again to
 * check that JPEGs stored inverted by several producers keep their colours.
 */
#include "imaging/zoPdfCreation.h"

#include <filesystem>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoProducerFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::Sources;
using test::ThrownBy;
using test::U;

// "width x height" of each page in points, as pdfinfo prints them.
std::vector<std::string> PageSizes(const std::string& pdf, int pages) {
  std::vector<std::string> sizes;
  const std::string out = test::RunProgram({"pdfinfo", "-f", "1", "-l", std::to_string(pages), pdf}).out;
  for (int page = 1; page <= pages; ++page) {
    // pdfinfo right-aligns the page number: four spaces before one digit, three before two, so the
    // key reads "Page    1 size:".
    const std::string key = "Page" + std::string(page < 10 ? "    " : "   ") + std::to_string(page) + " size:";
    const size_t at = out.find(key);
    if (at == std::string::npos) {
      // A "?" keeps positions aligned when a page is absent from the output.
      sizes.push_back("?");
      continue;
    }
    size_t from = at + key.size();
    while (out[from] == ' ') ++from;
    // Takes the text after the padding up to " pts", e.g. "25.92 x 51.84".
    sizes.push_back(out.substr(from, out.find(" pts", from) - from));
  }
  return sizes;
}

class PdfCreationTest : public ::testing::Test {
 protected:
  // A three-page TIFF (1 bit 72 x 144, grey 144 x 72, RGB 72 x 72 pixels at 200 dpi) and a JPEG of
  // 100 x 50 pixels at 72 dpi, half black.
  void SetUp() override {
    const std::string p1 = dir_.Folder() + "p1.tif";
    const std::string p2 = dir_.Folder() + "p2.tif";
    const std::string p3 = dir_.Folder() + "p3.tif";
    test::WriteTiffPage(p1, 1, 72, 144);
    test::WriteTiffPage(p2, 8, 144, 72);
    test::WriteTiffPage(p3, 24, 72, 72);
    tiff_ = dir_.Folder() + "three.tif";
    test::JoinTiffs({p1, p2, p3}, tiff_);
    png_ = dir_.Folder() + "half.png";
    test::WritePng(png_, 100, 50, 72, 0, 50);
    platform::RasterImage image;
    ASSERT_EQ(image.LoadFromFile(png_), platform::sdk_status::kOk);
    jpeg_ = dir_.Folder() + "photo.JPG";
    // The JPEG re-encodes the PNG at quality 90 under an upper-case extension.
    ASSERT_EQ(image.SaveAsJPEG(jpeg_, 90), platform::sdk_status::kOk);
  }

  test::TempDir dir_;
  std::string tiff_;
  std::string png_;
  std::string jpeg_;
};

TEST_F(PdfCreationTest, EveryTiffPageAndImageBecomesAPageInOrder) {
  // The out/deeper folders do not exist, so success shows CreatePDF creates them.
  const std::string pdf = dir_.Folder() + "out/deeper/all.pdf";
  const TzoFileMetaData meta = TzoImaging::GetFileMetaDataRecord(u"T", u"A", u"S", u"K", u"C");
  // Sources are taken in list order: three TIFF pages, then the JPEG, then the PNG.
  ASSERT_TRUE(TzoImaging::CreatePDF(Sources({tiff_, jpeg_, png_}), U(pdf), meta, zoPDF_Common, false, 75, 1));

  EXPECT_TRUE(test::RunProgram({"qpdf", "--check", pdf}).exitCode == 0);
  ASSERT_EQ(test::PdfPageCount(pdf), 5);
  // 72 pixels at 200 dpi are 25.92 points; the JPEG and PNG keep their 72 dpi.
  const std::vector<std::string> expected{"25.92 x 51.84", "51.84 x 25.92", "25.92 x 25.92", "100 x 50", "100 x 50"};
  EXPECT_EQ(PageSizes(pdf, 5), expected);
  const std::string images = test::RunProgram({"pdfimages", "-list", pdf}).out;
  // The 1-bit TIFF page must show up as a CCITT-coded image.
  EXPECT_NE(images.find("ccitt"), std::string::npos) << images;
  EXPECT_NE(images.find("jpeg"), std::string::npos) << "the JPEG file is taken over as it is\n" << images;
  // White TIFF pages, then the two half-black images (black where the source is black).
  EXPECT_EQ(test::DarkShareOfPages(pdf, dir_.Folder() + "r"), "0.0\n0.0\n0.0\n0.5\n0.5\n");
  EXPECT_EQ(test::PdfInfoField(pdf, "Title"), "T");
  EXPECT_EQ(test::PdfInfoField(pdf, "Creator"), "C");
  EXPECT_EQ(test::PdfInfoField(pdf, "Producer"), "NORVO\u00AE KELVAN\u2122 (Imaging SDK Version 7.2.0)");
}

TEST_F(PdfCreationTest, MrcStoresImagesAsJpeg) {
  const std::string pdf = dir_.Folder() + "mrc.pdf";
  // Single-file overload: the bool after the metadata is the PDF/A-1b flag, then MRC on at quality
  // 50.
  ASSERT_TRUE(TzoImaging::CreatePDF(U(png_), U(pdf), TzoFileMetaData{}, false, true, 50, 1));
  const std::string images = test::RunProgram({"pdfimages", "-list", pdf}).out;
  // With MRC the PNG is stored as JPEG, yet its dark share stays one half.
  EXPECT_NE(images.find("jpeg"), std::string::npos) << images;
  EXPECT_EQ(test::DarkShareOfPages(pdf, dir_.Folder() + "r"), "0.5\n");
}

TEST_F(PdfCreationTest, LevelsSetVersionAndIdentification) {
  struct Case {
    TzoPDFConformance level;
    const char* version;
    const char* marker;  // in the XMP metadata, "" for none
  };
  const Case cases[] = {
      {zoPDF_Common, "1.4", ""},
      {zoPDF_A_1b, "1.4", "<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B</pdfaid:conformance>"},
      {zoPDF_A_2u, "1.7", "<pdfaid:part>2</pdfaid:part><pdfaid:conformance>U</pdfaid:conformance>"},
      {zoPDF_A_3a, "1.7", "<pdfaid:part>3</pdfaid:part><pdfaid:conformance>A</pdfaid:conformance>"},
      {zoPDF_UA_1, "1.7", "<pdfuaid:part>1</pdfuaid:part>"},
      {zoPDF_1_0, "1.0", ""},
      {zoPDF_1_5, "1.5", ""},
      {zoPDF_2_0, "2.0", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version + std::string(" ") + c.marker);
    const std::string pdf = dir_.Folder() + "level.pdf";
    // Each level overwrites the same file; a title is given so the XMP title can be checked.
    ASSERT_TRUE(TzoImaging::CreatePDF(Sources({png_}), U(pdf), TzoFileMetaData{u"Title", u"", u"", u"", u""}, c.level,
                                      false, 75, 1));
    EXPECT_EQ(test::PdfInfoField(pdf, "PDF version"), c.version);
    EXPECT_EQ(test::RunProgram({"qpdf", "--check", pdf}).exitCode, 0);
    const std::string xmp = test::RunProgram({"pdfinfo", "-meta", pdf}).out;
    // Plain levels must carry no PDF/A identification at all.
    if (*c.marker == '\0') {
      EXPECT_EQ(xmp.find("pdfaid"), std::string::npos);
    } else {
      EXPECT_NE(xmp.find(c.marker), std::string::npos) << xmp;
      EXPECT_NE(xmp.find("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Title</rdf:li>"), std::string::npos);
      const std::string raw = test::ReadFileBytes(pdf);
      // Every level with a marker, PDF/UA-1 included, must also hold a GTS_PDFA1 output intent.
      EXPECT_NE(raw.find("/GTS_PDFA1"), std::string::npos) << "an output intent";
    }
  }
  // The metadata packet stays well-formed XML whatever the title holds.
  const std::string marked = dir_.Folder() + "marked.pdf";
  // The title mixes XML specials, a control character and a quote.
  ASSERT_TRUE(TzoImaging::CreatePDF(Sources({png_}), U(marked), TzoFileMetaData{u"A<&>\u0001\"B", u"", u"", u"", u""},
                                    zoPDF_A_2b, false, 75, 1));
  const std::string xmp = test::RunProgram({"pdfinfo", "-meta", marked}).out;
  EXPECT_EQ(test::RunProgram({"xmllint", "--noout", "-"}, xmp).exitCode, 0) << xmp;
  // Specials are escaped and the control character is dropped.
  EXPECT_NE(xmp.find(">A&lt;&amp;&gt;&quot;B</rdf:li>"), std::string::npos) << xmp;

  // The flag overload: PDF/A-1b.
  const std::string flagged = dir_.Folder() + "flag.pdf";
  ASSERT_TRUE(TzoImaging::CreatePDF(Sources({png_}), U(flagged), TzoFileMetaData{}, true, false, 75, 1));
  // true selects PDF/A-1b.
  EXPECT_NE(test::RunProgram({"pdfinfo", "-meta", flagged}).out.find("<pdfaid:conformance>B"), std::string::npos);
}

TEST_F(PdfCreationTest, FailuresRaiseAndWriteNothing) {
  const std::string pdf = dir_.Folder() + "bad.pdf";
  // A text file among the sources fails the whole call and is named in the message.
  EXPECT_EQ(ThrownBy([&] {
              (void)TzoImaging::CreatePDF(Sources({png_, dir_.Folder() + "notes.txt"}), U(pdf), TzoFileMetaData{},
                                          zoPDF_Common, false, 75, 1);
            }),
            "invalid file type (" + dir_.Folder() + "notes.txt)");
  EXPECT_EQ(ThrownBy([&] {
              (void)TzoImaging::CreatePDF(Sources({png_}), U(pdf), TzoFileMetaData{}, zoPDF_Unknown, false, 75, 1);
            }),
            "unknown PDF conformance type");
  // Neither failure left a file behind.
  EXPECT_FALSE(fs::exists(pdf));

  // A folder part that is a file: the document cannot be written, which is no success.
  const std::string blocker = dir_.Folder() + "blocker";
  test::WriteFileBytes(blocker, "x");
  // The save fails because "blocker" is a file, and this is raised, not returned as false.
  EXPECT_EQ(ThrownBy([&] {
              (void)TzoImaging::CreatePDF(Sources({png_}), U(blocker + "/x.pdf"), TzoFileMetaData{}, zoPDF_Common,
                                          false, 75, 1);
            }),
            "saving pdf to " + blocker + "/x.pdf exception!");
}

TEST_F(PdfCreationTest, EmptyListAddsNoPagesAndUnreadableImagesFail) {
  const std::string pdf = dir_.Folder() + "empty.pdf";
  // String overload with five empty metadata strings; an empty list still yields a PDF with zero
  // pages.
  ASSERT_TRUE(TzoImaging::CreatePDF(TStringList{}, U(pdf), u"", u"", u"", u"", u"", false, false, 75, 1));
  EXPECT_EQ(test::PdfPageCount(pdf), 0);
  // An image that cannot be read fails the document: it would be missing from it without a word.
  const std::string junk = dir_.Folder() + "junk.png";
  test::WriteFileBytes(junk, "not a png");
  const std::string none = dir_.Folder() + "none.pdf";
  // Both the plain and the MRC path must refuse the junk PNG even after a good image.
  for (const bool mrc : {false, true}) {
    EXPECT_EQ(ThrownBy([&] {
                (void)TzoImaging::CreatePDF(Sources({png_, junk}), U(none), TzoFileMetaData{}, zoPDF_Common, mrc, 75, 1);
              }),
              "unknown image format");
  }
  const std::string tif = dir_.Folder() + "mixed.tif";
  // Copy of the fixture TIFF with one page the helper makes unreadable.
  test::WithUnreadablePage(tiff_, tif, true);
  EXPECT_EQ(ThrownBy([&] {
              (void)TzoImaging::CreatePDF(Sources({tif}), U(none), TzoFileMetaData{}, zoPDF_Common, false, 75, 1);
            }),
            "unsupported image format exception");
  // None of the failing calls created the output.
  EXPECT_FALSE(fs::exists(none));
}

// For the thirds of a 300 x 200 image (as PIL reads it): the channel that dominates each middle
// pixel by 30 levels at least ('r', 'g' or 'b'), else '-'.
std::string Dominants(const std::string& image) {
  // Samples the middle row at x 50, 150 and 250 and prints one letter per third, e.g. "rgb" for
  // red, green and blue.
  return test::PythonPil(R"PY(
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
out = ""
for x in (50, 150, 250):
    c = im.getpixel((x, 100))
    out += next((ch for i, ch in enumerate("rgb") if all(c[i] >= c[j] + 30 for j in range(3) if j != i)), "-")
print(out, end="")
)PY",
                         {image});
}

TEST_F(PdfCreationTest, CmykJpegsOfProducersShowTheirColours) {
  // Red, green and blue thirds, in CMYK as ImageMagick, PIL and Ghostscript write it (stored inverted,
  // marked by an Adobe segment).
  const std::string rgb = dir_.Folder() + "rgb.png";
  // The RGB reference: three bands 100 pixels wide on white.
  test::Tool({"convert", "-size", "300x200", "xc:white", "-fill", "rgb(220,30,30)", "-draw", "rectangle 0,0 99,199",
              "-fill", "rgb(30,180,60)", "-draw", "rectangle 100,0 199,199", "-fill", "rgb(40,60,200)", "-draw",
              "rectangle 200,0 299,199", rgb});
  const std::string magick = dir_.Folder() + "magick.jpg";
  test::Tool({"convert", rgb, "-colorspace", "CMYK", "-quality", "95", magick});
  const std::string pil = dir_.Folder() + "pil.jpg";
  test::PythonPil("import sys\nfrom PIL import Image\nImage.open(sys.argv[1]).convert('CMYK').save(sys.argv[2], quality=95)",
                  {rgb, pil});
  const std::string gs = dir_.Folder() + "gs.jpg";
  // Ghostscript paints the same bands directly in CMYK at 72 dpi, one point per pixel.
  test::Tool({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=jpegcmyk", "-r72", "-sOutputFile=" + gs, "-c",
              "<</PageSize [300 200]>> setpagedevice 0.1 0.9 0.9 0 setcmykcolor 0 0 100 200 rectfill "
              "0.9 0.1 0.9 0 setcmykcolor 100 0 100 200 rectfill 0.9 0.8 0 0 setcmykcolor 200 0 100 200 rectfill showpage"});
  for (const std::string& jpeg : {magick, pil, gs}) {
    // Each source must read as red, green, blue through PIL first, so a failure below lies in the
    // PDF path.
    ASSERT_EQ(Dominants(jpeg), "rgb");
    for (const bool mrc : {false, true}) {
      SCOPED_TRACE(jpeg + (mrc ? " MRC" : ""));
      const std::string pdf = dir_.Folder() + "cmyk.pdf";
      ASSERT_TRUE(TzoImaging::CreatePDF(Sources({jpeg}), U(pdf), TzoFileMetaData{}, zoPDF_Common, mrc, 95, 1));
      // Renders the PDF back to exactly 300 x 200 pixels so Dominants samples the same positions.
      test::Tool({"pdftoppm", "-png", "-singlefile", "-scale-to-x", "300", "-scale-to-y", "200", pdf, dir_.Folder() + "shown"});
      // Readers turn CMYK into RGB in their own ways; the thirds stay red, green and blue (their
      // negatives would be cyan, magenta and yellow).
      EXPECT_EQ(Dominants(dir_.Folder() + "shown.png"), "rgb");
    }
  }
}

}  // namespace
}  // namespace zo
