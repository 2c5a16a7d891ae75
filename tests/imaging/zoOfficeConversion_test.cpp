#include "imaging/zoOfficeConversion.h"

#include <filesystem>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

String U(const std::string& s) { return Utf8ToString(s); }

std::string PdfText(const std::string& pdf) { return test::RunProgram({"pdftotext", pdf, "-"}).out; }

TEST(TzoImaging, ConvertOfficeToPDFLaysOutTextWithTheDocumentInformation) {
  test::TempDir dir;
  const std::string source = dir.Folder() + "Notes 1.txt";
  test::WriteFileBytes(source,
                       "Minutes of the meeting\r\nGr\xFC\xDF"
                       "e\r\n");
  const std::string pdf = dir.Folder() + "out.pdf";
  ASSERT_TRUE(TzoImaging::ConvertOfficeToPDF(U(source), U(pdf)));
  EXPECT_EQ(test::PdfInfoField(pdf, "Title"), "Notes 1");
  EXPECT_EQ(test::PdfInfoField(pdf, "Author"), "Stowgate");
  EXPECT_EQ(test::PdfInfoField(pdf, "Producer"),
            "NORVO\xC2\xAE KELVAN\xE2\x84\xA2 (Imaging SDK Version 7.2.0)");
  EXPECT_EQ(PdfText(pdf),
            "Minutes of the meeting\nGr\xC3\xBC\xC3\x9F"
            "e\n\n\f");

  // Replacing an existing PDF leaves nothing beside it.
  const std::string html = dir.Folder() + "Page.HTM";
  test::WriteFileBytes(html, "<html><body><h1>Title</h1><p>one &amp; two</p></body></html>");
  ASSERT_TRUE(TzoImaging::ConvertOfficeToPDF(U(html), U(pdf)));
  EXPECT_EQ(PdfText(pdf), "Title\none & two\n\n\f");
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"Notes 1.txt", "Page.HTM", "out.pdf"}));
}

TEST(TzoImaging, OfficeConversionAnswersByTheSourcesType) {
  test::TempDir dir;
  const std::string pdfSource = dir.Folder() + "in.pdf";
  test::WritePdf(pdfSource, 1);
  EXPECT_FALSE(TzoImaging::ConvertOfficeToPDF(U(pdfSource), U(dir.Folder() + "a.pdf")));
  EXPECT_FALSE(TzoImaging::ConvertOfficeToTIFF(U(pdfSource), U(dir.Folder() + "a.tif")));
  EXPECT_FALSE(fs::exists(dir.Path() / "a.pdf"));
  EXPECT_FALSE(fs::exists(dir.Path() / "a.tif"));

  // Read as text, the PDF's bytes become pages.
  const std::string asText = dir.Folder() + "text.tif";
  ASSERT_TRUE(TzoImaging::ConvertAnyFileAsTextToTIFF(U(pdfSource), U(asText)));
  EXPECT_GE(test::TiffPages(asText), 1);
  EXPECT_EQ(test::TiffField(asText, "Resolution"), "200, 200 pixels/inch");

  // Formats without a converter here, and unreadable sources, give true and no file.
  for (const char* name :
       {"report.docx", "sheet.xlsx", "slides.pptx", "old.doc", "mail.msg", "letter.odt", "memo.rtf"}) {
    SCOPED_TRACE(name);
    test::WriteFileBytes(dir.Folder() + name, "PK\x03\x04 not convertible here");
    EXPECT_TRUE(TzoImaging::ConvertOfficeToPDF(U(dir.Folder() + name), U(dir.Folder() + "x.pdf")));
    EXPECT_TRUE(TzoImaging::ConvertOfficeToTIFF(U(dir.Folder() + name), U(dir.Folder() + "x.tif")));
    EXPECT_FALSE(fs::exists(dir.Path() / "x.pdf"));
    EXPECT_FALSE(fs::exists(dir.Path() / "x.tif"));
  }
  EXPECT_TRUE(TzoImaging::ConvertOfficeToPDF(U(dir.Folder() + "missing.txt"), U(dir.Folder() + "x.pdf")));
  EXPECT_TRUE(
      TzoImaging::ConvertAnyFileAsTextToTIFF(U(dir.Folder() + "missing.bin"), U(dir.Folder() + "x.tif")));
  EXPECT_FALSE(fs::exists(dir.Path() / "x.pdf"));
  EXPECT_FALSE(fs::exists(dir.Path() / "x.tif"));
}

TEST(TzoImaging, ConvertOfficeToTIFFWritesMailsAsText) {
  test::TempDir dir;
  const std::string mail = dir.Folder() + "m.eml";
  test::WriteFileBytes(mail, "From: a@example.org\r\nSubject: Hello\r\n\r\nBody text\r\n");
  const std::string tif = dir.Folder() + "m.tif";
  test::WriteFileBytes(tif, "old");
  ASSERT_TRUE(TzoImaging::ConvertOfficeToTIFF(U(mail), U(tif)));
  EXPECT_EQ(test::TiffPages(tif), 1);
  EXPECT_EQ(test::TiffField(tif, "Bits/Sample"), "8");
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"m.eml", "m.tif"}));
}

}  // namespace
}  // namespace zo
