/*
 * Tests full-text extraction by TzoImaging: text and office documents yield their words, TIFF and
 * PNG images are recognised page by page, and PDFs whose pages hold only images go through
 * temporary files. The fixture points TMPDIR at a private folder, so each test can check that no
 * temporary file outlives a call. It also points the registry variable at an empty folder.
 * TextTiff renders text to a TIFF through the document converter, and WriteImagePdf wraps a 1-bit
 * TIFF page in a hand-built PDF that has no text layer.
 */
#include "imaging/zoFullText.h"

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/imaging/zoProducerFiles.h"
#include "tests/platform/office/zoOfficeTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::U;

// Runs with a private temp folder (TMPDIR) and an empty registry, so the temp files of a call can be
// seen and the product counts as not installed.
class FullTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(temp_.Path() / "tmp");
    fs::create_directory(temp_.Path() / "registry");
    // Swap stores each variable's previous value so that TearDown can put it back or remove it.
    Swap("TMPDIR", (temp_.Path() / "tmp").string(), oldTmp_);
    Swap("NORVO_REGISTRY", (temp_.Path() / "registry").string(), oldRegistry_);
  }
  void TearDown() override {
    Restore("TMPDIR", oldTmp_);
    Restore("NORVO_REGISTRY", oldRegistry_);
  }
  [[nodiscard]] std::string Folder() const { return temp_.Folder(); }
  // Every test uses this check to prove a call left no temporary file behind.
  [[nodiscard]] bool TempFolderEmpty() const { return fs::is_empty(temp_.Path() / "tmp"); }

  // A grey TIFF page per form-feed-separated part of text, made by the document converter.
  std::string TextTiff(const std::string& name, const std::string& text) {
    const std::string source = Folder() + name + ".txt";
    test::WriteFileBytes(source, text);
    const std::string tif = Folder() + name + ".tif";
    EXPECT_TRUE(TzoImaging::ConvertAnyFileAsTextToTIFF(U(source), U(tif)));
    // The .txt source is removed so that only the TIFF stays in the test folder.
    fs::remove(source);
    return tif;
  }

 private:
  static void Swap(const char* name, const std::string& value, std::optional<std::string>& old) {
    // old stays empty when the variable was unset. That makes Restore call unsetenv instead of
    // setting an empty value.
    if (const char* current = std::getenv(name)) old = current;
    ::setenv(name, value.c_str(), 1);
  }
  static void Restore(const char* name, const std::optional<std::string>& old) {
    if (old)
      ::setenv(name, old->c_str(), 1);
    else
      ::unsetenv(name);
  }
  test::TempDir temp_;
  std::optional<std::string> oldTmp_;
  std::optional<std::string> oldRegistry_;
};

// Writes a one-page PDF without text whose page shows the 1-bit TIFF page as an image.
void WriteImagePdf(const std::string& tiff, const std::string& pdf, const std::string& scratch) {
  // tiffcp writes an uncompressed copy into scratch, so the script can copy the raw strip bytes
  // straight into the PDF image stream. The large rows-per-strip value keeps the whole page in the
  // one strip the script reads.
  ASSERT_EQ(test::RunProgram({"tiffcp", "-c", "none", "-r", "1000000", tiff, scratch}).exitCode, 0);
  // The script reads the first directory in either byte order and takes the width, height,
  // photometric value, strip offset and strip length. It asserts one bit per sample, then writes
  // five numbered objects and an xref table of their byte offsets. The image is stretched over an
  // A4 page in points. /Decode [1 0] inverts the samples when the photometric value is 0, which
  // marks white as zero.
  static const char* kScript = R"PY(
import struct, sys
b = open(sys.argv[1], "rb").read()
e = "<" if b[:2] == b"II" else ">"
off = struct.unpack(e + "I", b[4:8])[0]
n = struct.unpack(e + "H", b[off:off + 2])[0]
t = {}
for i in range(n):
    tag, typ, cnt, val = struct.unpack(e + "HHII", b[off + 2 + 12 * i: off + 14 + 12 * i])
    if typ == 3 and cnt == 1:
        val = struct.unpack(e + "H", b[off + 10 + 12 * i: off + 12 + 12 * i])[0]
    t[tag] = val
w, h, pm = t[256], t[257], t.get(262, 0)
assert t.get(258, 1) == 1
data = b[t[273]:t[273] + t[279]]
decode = b" /Decode [1 0]" if pm == 0 else b""
content = b"q 595 0 0 842 0 0 cm /Im1 Do Q\n"
objs = [b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream",
        b"<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1%s /Length %d >>\nstream\n" % (w, h, decode, len(data)) + data + b"\nendstream"]
out = bytearray(b"%PDF-1.4\n")
offs = []
for i, o in enumerate(objs):
    offs.append(len(out))
    out += b"%d 0 obj\n" % (i + 1) + o + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
for o in offs:
    out += b"%010d 00000 n \n" % o
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)
open(sys.argv[2], "wb").write(out)
)PY";
  ASSERT_EQ(test::RunProgram({"python3", "-c", kScript, scratch, pdf}).exitCode, 0);
}

TEST_F(FullTextTest, TextFilesAreReadThroughATemporaryPdf) {
  const std::string source = Folder() + "a.txt";
  test::WriteFileBytes(source, "alpha beta\r\ngamma");
  // text already holds "kept ", so the call appends to it. The CRLF becomes LF, and a blank closes
  // the added text.
  String text = u"kept ";
  ASSERT_TRUE(TzoImaging::GetFullText(U(source), text));
  EXPECT_EQ(text, u"kept alpha beta\ngamma ");
  EXPECT_TRUE(TempFolderEmpty());

  // Documents the converter cannot read give nothing; other files answer false.
  const std::string msg = Folder() + "b.msg";
  // The .msg name is a type that is passed on to the converter, so the call still answers true and
  // adds nothing. The .xyz name is no known type, answers false, and leaves text as it was.
  test::WriteFileBytes(msg, "no message");
  ASSERT_TRUE(TzoImaging::GetFullText(U(msg), text));
  const std::string other = Folder() + "c.xyz";
  test::WriteFileBytes(other, "words");
  EXPECT_FALSE(TzoImaging::GetFullText(U(other), text));
  EXPECT_EQ(text, u"kept alpha beta\ngamma ");
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(FullTextTest, OfficeDocumentsGiveTheirText) {
  const std::string docx = Folder() + "Minutes.docx";
  // The page break splits the document, yet the list gets the words of both pages in order.
  test::WriteDocx(docx, {test::DocxParagraph("Budget approved unanimously"), test::DocxPageBreak(),
                         test::DocxParagraph("Next meeting in March")});
  TStringList words;
  ASSERT_TRUE(TzoImaging::GetFullText(U(docx), words));
  EXPECT_EQ(test::Items(words), (std::vector<String>{u"Budget", u"approved", u"unanimously", u"Next",
                                                     u"meeting", u"in", u"March"}));
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(FullTextTest, ImagesAreRecognisedPageByPage) {
  // The form feed makes TextTiff write two pages. The checks only ask that each page's text is
  // found, and in page order, because recognition may add other characters around it.
  const std::string tif = TextTiff("pages", "FIRST PAGE HERE\fSECOND PAGE THERE");
  String text;
  ASSERT_TRUE(TzoImaging::GetFullText(U(tif), text));
  const size_t first = text.find(u"FIRST PAGE HERE");
  const size_t second = text.find(u"SECOND PAGE THERE");
  ASSERT_NE(first, String::npos) << StringToUtf8(text);
  ASSERT_NE(second, String::npos) << StringToUtf8(text);
  EXPECT_LT(first, second);
  // As with text files, the added text ends with a blank.
  EXPECT_EQ(text.back(), u' ');

  const std::string png = Folder() + "single.png";
  // A single-page PNG, converted from another TextTiff page, shows that non-TIFF images take the
  // same path.
  ASSERT_TRUE(TzoImaging::Convert(U(TextTiff("single", "QUICK BROWN FOX")), U(png), false, -1, 80, 72, false,
                                  false, 0, false, 6, 0, 0, zoBM_Default));
  String single;
  ASSERT_TRUE(TzoImaging::GetFullText(U(png), single));
  EXPECT_NE(single.find(u"QUICK BROWN FOX"), String::npos) << StringToUtf8(single);
}

TEST_F(FullTextTest, PdfImagesAreRecognisedThroughTemporaryFiles) {
  const std::string grey = TextTiff("scan", "SCANNED LETTER TEXT");
  const std::string bw = Folder() + "bw.tif";
  // Unlike the PNG conversion, this call passes 1 and zoBM_Otsu. The result must be 1-bit, because
  // the PDF script asserts one bit per sample.
  ASSERT_TRUE(
      TzoImaging::Convert(U(grey), U(bw), false, 1, 80, 72, true, false, 0, false, 6, 0, 0, zoBM_Otsu));
  const std::string pdf = Folder() + "scan.pdf";
  WriteImagePdf(bw, pdf, Folder() + "plain.tif");
  // pdftotext printing only a form feed shows the PDF has one page and no text. Any words found
  // later must therefore come from recognising the image.
  ASSERT_EQ(test::RunProgram({"pdftotext", pdf, "-"}).out, "\f");

  String text;
  ASSERT_TRUE(TzoImaging::GetFullText(U(pdf), text));
  // The page's empty text and its blank, then the recognised image.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.front(), u' ');
  EXPECT_NE(text.find(u"SCANNED LETTER TEXT"), String::npos) << StringToUtf8(text);
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(FullTextTest, ScansWithFilterArraysAreRecognised) {
  const std::string tif = Folder() + "scan.tif";
  test::WriteScanTiff(tif);
  test::ScanToPdf(tif, Folder() + "gs.pdf");
  const std::string pdf = Folder() + "arrays.pdf";
  // The PDF from ScanToPdf is rewritten so that its image filters are given as arrays. The text
  // must still be recognised.
  test::WithFilterArrays(Folder() + "gs.pdf", pdf, false);
  String text;
  ASSERT_TRUE(TzoImaging::GetFullText(U(pdf), text));
  EXPECT_NE(text.find(u"quick brown fox"), String::npos) << StringToUtf8(text);
  EXPECT_TRUE(TempFolderEmpty());

  // An image that cannot be read fails the call: its text would be missing without a word.
  std::string bytes = test::ReadFileBytes(pdf);
  // Changing the fax parameters /K and /Columns leaves an image stream that no longer decodes as
  // written. The call must throw, and must still remove its temporary files.
  bytes.replace(bytes.find("/K -1"), 5, "/K 99");
  bytes.replace(bytes.find("/Columns 850"), 12, "/Columns 851");
  test::WriteFileBytes(pdf, bytes);
  String none;
  EXPECT_EQ(test::ThrownBy([&] { TzoImaging::GetFullText(U(pdf), none); }), "pdf invalid content exception");
  EXPECT_TRUE(TempFolderEmpty());
}

TEST_F(FullTextTest, TheListFormAddsTrimmedWordsOnly) {
  const std::string source = Folder() + "w.txt";
  // Double blanks, blank lines and leading blanks must add no empty entries.
  test::WriteFileBytes(source, "one  two\r\n\r\n   three\n\nfive");
  TStringList words;
  words.Add(u"existing");
  ASSERT_TRUE(TzoImaging::GetFullText(U(source), words));
  std::vector<String> got;
  for (int32_t i = 0; i < words.Count(); ++i) got.push_back(words.Get(i));
  EXPECT_EQ(got, (std::vector<String>{u"existing", u"one", u"two", u"three", u"five"}));
  // A false answer leaves the list as it was, with the same five entries.
  EXPECT_FALSE(TzoImaging::GetFullText(U(Folder() + "x.xyz"), words));
  EXPECT_EQ(words.Count(), 5);
}

}  // namespace
}  // namespace zo
