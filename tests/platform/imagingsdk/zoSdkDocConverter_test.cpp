/*
 * Checks text decoding and DocumentConverter, which loads a text, HTML, office or Outlook source
 * and writes it as PDF or TIFF pages. Results are read back with command-line tools: pdftotext and
 * pdfinfo give PDF text and metadata, qpdf checks structure, and tiffcp with a short Python script
 * reaches TIFF pixels. A converter must hold a loaded document before any save.
 */
#include "platform/imagingsdk/zoSdkDocConverter.h"

#include <filesystem>

#include "platform/imagingsdk/zoSdkDocText.h"
#include "platform/imagingsdk/zoSdkTiffWriter.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// Keeps the page layout so that wrapped lines stay on separate output lines.
std::string PdfText(const std::string& pdf) {
  return test::RunProgram({"pdftotext", "-layout", pdf, "-"}).out;
}

// Finds the first place in the pdfinfo report where the field name and a colon occur, skips the
// padding spaces and returns the rest of that line; a field absent from the report gives an empty
// string.
std::string PdfInfo(const std::string& pdf, const std::string& field) {
  const std::string report = test::RunProgram({"pdfinfo", pdf}).out;
  const size_t at = report.find(field + ":");
  if (at == std::string::npos) return {};
  size_t begin = report.find_first_not_of(' ', at + field.size() + 1);
  return report.substr(begin, report.find('\n', begin) - begin);
}

TEST(DocumentText, DecodesByMarkOrContentAndEvensLineEnds) {
  const struct {
    std::string bytes;
    std::string text;
    const char* note;
  } cases[] = {
      {"caf\xC3\xA9\r\nline\rend", "caf\xC3\xA9\nline\nend", "UTF-8, CR LF and CR"},
      {"\xEF\xBB\xBFmark", "mark", "UTF-8 mark dropped"},
      {"Gr\xFC\xDF"
       "e \x80",
       "Gr\xC3\xBC\xC3\x9F"
       "e \xE2\x82\xAC",
       "Windows-1252"},
      {std::string("\xFF\xFEh\0i\0", 6), "hi", "UTF-16LE"},
      {std::string("\xFE\xFF\0h\0i", 6), "hi", "UTF-16BE"},
      {std::string("a\0b\x1B\tc\fd", 8), "a b \tc\fd", "controls"},
  };
  // Each case takes one decoding path: a byte order mark picks UTF-8 or UTF-16, otherwise invalid
  // UTF-8 falls back to Windows-1252, CR LF and lone CR become LF, and other control bytes turn
  // into spaces while tab and form feed stay.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(DecodeDocumentText(c.bytes), c.text);
  }
}

TEST(DocumentConverter, TextBecomesPdfPagesWithTheDocumentInformation) {
  test::TempDir dir;
  std::string text = "First line of the text\n";
  for (int i = 2; i <= 150; ++i) text += "line " + std::to_string(i) + "\n";
  text += "\fafter the form feed";
  const std::string source = dir.Folder() + "in.txt";
  test::WriteFileBytes(source, text);
  DocumentConverter converter;
  ASSERT_EQ(converter.LoadFromFile(source, DocumentFormat::Text), sdk_status::kOk);
  converter.SetTitle("in");
  converter.SetAuthor("Author \xC3\xA4");
  converter.SetProducer("NORVO\xC2\xAE KELVAN\xE2\x84\xA2 (Imaging SDK Version 7.2.0)");
  EXPECT_EQ(converter.SetPdfImageQuality(90), sdk_status::kOk);
  EXPECT_EQ(converter.SetPdfColorImageCompression(3), sdk_status::kOk);
  EXPECT_EQ(converter.SetPdfImageQuality(0), sdk_status::kInvalidParameter);
  const std::string pdf = dir.Folder() + "out.pdf";
  ASSERT_EQ(converter.SaveAsPDF(pdf, 7), sdk_status::kOk);

  EXPECT_EQ(test::RunProgram({"qpdf", "--check", pdf}).exitCode, 0);
  EXPECT_EQ(PdfInfo(pdf, "Title"), "in");
  EXPECT_EQ(PdfInfo(pdf, "Author"), "Author \xC3\xA4");
  EXPECT_EQ(PdfInfo(pdf, "Producer"), "NORVO\xC2\xAE KELVAN\xE2\x84\xA2 (Imaging SDK Version 7.2.0)");
  EXPECT_EQ(PdfInfo(pdf, "Page size"), "595.276 x 841.89 pts (A4)");
  // 150 lines fill three pages; the form feed starts the fourth.
  EXPECT_EQ(PdfInfo(pdf, "Pages"), "4");
  const std::string last = test::RunProgram({"pdftotext", "-f", "4", "-l", "4", pdf, "-"}).out;
  EXPECT_NE(last.find("after the form feed"), std::string::npos);
  const std::string all = PdfText(pdf);
  EXPECT_NE(all.find("First line of the text"), std::string::npos);
  EXPECT_NE(all.find("line 150"), std::string::npos);
  // Only in.txt and out.pdf remain in the folder, so the conversion leaves no scratch files
  // behind.
  EXPECT_EQ(
      std::distance(std::filesystem::directory_iterator(dir.Path()), std::filesystem::directory_iterator()),
      2);
}

TEST(DocumentConverter, LongLinesWrapAndHtmlShowsItsText) {
  test::TempDir dir;
  const std::string source = dir.Folder() + "page.htm";
  test::WriteFileBytes(source, "<p>" + std::string(300, 'x') + "</p><p>caf&eacute; &amp; more</p>");
  DocumentConverter converter;
  ASSERT_EQ(converter.LoadFromFile(source, DocumentFormat::Html), sdk_status::kOk);
  const std::string pdf = dir.Folder() + "out.pdf";
  ASSERT_EQ(converter.SaveAsPDF(pdf, 7), sdk_status::kOk);
  const std::string text = PdfText(pdf);
  // The 300-character run never appears on one line, so it was wrapped, while a 60-character piece
  // of it survives.
  EXPECT_EQ(text.find(std::string(300, 'x')), std::string::npos) << "one line";
  EXPECT_NE(text.find(std::string(60, 'x')), std::string::npos);
  // The escaped ampersand comes out as plain text, and the paragraph tags are not printed.
  EXPECT_NE(text.find("& more"), std::string::npos);
  EXPECT_EQ(text.find("<p>"), std::string::npos);
}

TEST(DocumentConverter, TextBecomesGreyTiffPages) {
  test::TempDir dir;
  const std::string source = dir.Folder() + "in.txt";
  test::WriteFileBytes(source, "one\ftwo");
  DocumentConverter converter;
  ASSERT_EQ(converter.LoadFromFile(source, DocumentFormat::Text), sdk_status::kOk);
  const std::string tif = dir.Folder() + "out.tif";
  ASSERT_EQ(converter.SaveAsTIFF(tif, static_cast<int32_t>(TiffCompression::Auto)), sdk_status::kOk);
  EXPECT_EQ(test::TiffPages(tif), 2);
  // This is A4 at 200 dpi: 8.27 x 200 rounds to 1654 and 11.69 x 200 to 2339. The report prints
  // width and length on one line, so both show in this field.
  EXPECT_EQ(test::TiffField(tif, "Image Width"), "1654 Image Length: 2339");
  EXPECT_EQ(test::TiffField(tif, "Bits/Sample"), "8");
  EXPECT_EQ(test::TiffField(tif, "Compression Scheme"), "LZW");
  EXPECT_EQ(test::TiffField(tif, "Resolution"), "200, 200 pixels/inch");
  // Both pages carry dark text pixels (counted in the uncompressed copy tiffcp makes).
  const std::string plain = dir.Folder() + "plain.tif";
  // -c none removes compression and -r 100000 asks for one strip per page, so the script finds
  // each page's pixels from a single strip offset and byte count.
  ASSERT_EQ(test::RunProgram({"tiffcp", "-c", "none", "-r", "100000", tif, plain}).exitCode, 0);
  // Walks each page directory, takes the strip offset (tag 273) and byte count (tag 279), and
  // prints True when more than 100 samples are below 128, that is dark grey; it reads the file as
  // little-endian.
  static const char* kCount = R"PY(
import struct, sys
b = open(sys.argv[1], "rb").read()
off = struct.unpack("<I", b[4:8])[0]
while off:
    n = struct.unpack("<H", b[off:off + 2])[0]
    t = {}
    for i in range(n):
        tag, typ, cnt, val = struct.unpack("<HHII", b[off + 2 + 12 * i: off + 14 + 12 * i])
        t[tag] = val
    data = b[t[273]:t[273] + t[279]]
    print(len(data) - len(data.translate(None, bytes(range(128)))) > 100)
    off = struct.unpack("<I", b[off + 2 + 12 * n: off + 6 + 12 * n])[0]
)PY";
  EXPECT_EQ(test::RunProgram({"python3", "-c", kCount, plain}).out, "True\nTrue\n");
}

TEST(DocumentConverter, LoadsAndMisuse) {
  test::TempDir dir;
  const std::string source = dir.Folder() + "in.docx";
  test::WriteFileBytes(source, "PK\x03\x04");
  DocumentConverter converter;
  // Office documents are read by LibreOffice when they are saved; loading only finds them.
  for (const DocumentFormat format :
       {DocumentFormat::Docx, DocumentFormat::Rtf, DocumentFormat::Odt, DocumentFormat::Xlsx,
        DocumentFormat::Pptx, DocumentFormat::Doc, DocumentFormat::Xls, DocumentFormat::Ppt}) {
    // Loading an office format only finds the file, so four bytes of a ZIP header pass for every
    // format.
    EXPECT_EQ(converter.LoadFromFile(source, format), sdk_status::kOk) << static_cast<int>(format);
    EXPECT_EQ(converter.LoadFromFile(dir.Folder() + "none.doc", format), sdk_status::kFileNotFound);
    EXPECT_EQ(converter.GetLastError(), "file not found");
  }
  // An Outlook message is read at once, through msgconvert.
  EXPECT_EQ(converter.LoadFromFile(source, DocumentFormat::Msg), sdk_status::kGenericError);
  EXPECT_TRUE(converter.GetLastError().starts_with("msgconvert failed with exit code "))
      << converter.GetLastError();
  // 1001 matches no DocumentFormat value.
  EXPECT_EQ(converter.LoadFromFile(source, static_cast<DocumentFormat>(1001)), sdk_status::kInvalidParameter);
  EXPECT_EQ(converter.LoadFromFile(dir.Folder() + "none.txt", DocumentFormat::Text),
            sdk_status::kFileNotFound);
  // The last load failed, so no document is held and both saves are refused.
  EXPECT_EQ(converter.SaveAsPDF(dir.Folder() + "x.pdf", 7), sdk_status::kWrongState);
  EXPECT_EQ(converter.SaveAsTIFF(dir.Folder() + "x.tif", static_cast<int32_t>(TiffCompression::Auto)),
            sdk_status::kWrongState);
  ASSERT_EQ(converter.LoadFromFile(source, DocumentFormat::Text), sdk_status::kOk);
  EXPECT_EQ(converter.SaveAsPDF(dir.Folder() + "no/such/x.pdf", 7), sdk_status::kCannotCreateFile);
  EXPECT_EQ(converter.SaveAsTIFF(dir.Folder() + "no/such/x.tif", static_cast<int32_t>(TiffCompression::Auto)),
            sdk_status::kCannotCreateFile);
  // Compression code 6 is rejected, and no file is left on disk.
  EXPECT_EQ(converter.SaveAsTIFF(dir.Folder() + "x.tif", 6), sdk_status::kInvalidParameter);
  EXPECT_FALSE(std::filesystem::exists(dir.Folder() + "x.tif"));
}

}  // namespace
}  // namespace zo::platform
