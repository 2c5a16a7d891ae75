/*
 * Tests two PdfDocument behaviours on a two-page PDF written by a python3 script. RotatePage adds
 * a multiple of 90 to the rotation a page already shows, including a rotation inherited from its
 * page-tree node. GetPDFAConformance reads the PDF/A part and level from the catalog's XMP packet.
 * Each case writes a fresh file with WriteTwoPages and loads it. Results are checked through
 * pdfinfo after SaveToFile, or by comparing the returned enum.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/imagingsdk/zoSdkPdf.h"
#include "tests/platform/imagingsdk/zoSdkTestPdfs.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// Two pages under a tree node with /Rotate 90, the second with its own /Rotate 180; the catalog names
// an XMP packet (argv[2], Flate-compressed when argv[3] is "z") unless it is empty.
constexpr char kTwoPages[] = R"PY(
import sys, zlib
xmp, packed = sys.argv[2].encode(), sys.argv[3] == "z"
meta = zlib.compress(xmp) if packed else xmp
objs = {1: b"<< /Type /Catalog /Pages 2 0 R" + (b" /Metadata 5 0 R" if xmp else b"") + b" >>",
        2: b"<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /Rotate 90 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>",
        4: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Rotate 180 >>",
        5: b"<< /Type /Metadata /Subtype /XML " + (b"/Filter /FlateDecode " if packed else b"") + b"/Length %d >>\nstream\n" % len(meta) + meta + b"\nendstream"}
write_pdf(sys.argv[1], objs)
)PY";

// The script gets the path, the XMP text, and "z" or "-" as its arguments; an empty xmp leaves out
// /Metadata. ASSERT_EQ in a void helper only returns from the helper, so the calling test goes on
// after a failure here.
void WriteTwoPages(const std::string& path, const std::string& xmp, bool packed = false) {
  ASSERT_EQ(test::RunProgram({"python3", "-c", test_pdf::WithPdfWriter(kTwoPages), path, xmp, packed ? "z" : "-"}).exitCode, 0);
}

TEST(PdfDocument, RotatePageTurnsFromTheRotationThePageShows) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "in.pdf";
  WriteTwoPages(pdf, "");
  PdfDocument doc;
  // A document that was never loaded has no page to turn.
  EXPECT_EQ(doc.RotatePage(90), sdk_status::kWrongState);
  ASSERT_EQ(doc.LoadFromFile(pdf), sdk_status::kOk);
  ASSERT_EQ(doc.SelectPage(1), sdk_status::kOk);
  // 45 is not a multiple of 90, so it is refused.
  EXPECT_EQ(doc.RotatePage(45), sdk_status::kInvalidParameter);
  // 450 is 90 modulo 360. Page 1 has no /Rotate of its own and shows its parent's 90, so 90 plus
  // 90 gives 180.
  EXPECT_EQ(doc.RotatePage(90 + 360), sdk_status::kOk) << "inherited 90, turned to 180";
  ASSERT_EQ(doc.SelectPage(2), sdk_status::kOk);
  // -270 is the same turn as +90. Page 2's own 180 overrides the inherited 90, so 180 plus 90
  // gives 270.
  EXPECT_EQ(doc.RotatePage(-270), sdk_status::kOk) << "its own 180, turned to 270";
  const std::string out = dir.Folder() + "out.pdf";
  ASSERT_EQ(doc.SaveToFile(out), sdk_status::kOk);
  // With -f and -l, pdfinfo prints a "Page N rot: R" line for each page in the range.
  const std::string info = test::RunProgram({"pdfinfo", "-f", "1", "-l", "2", out}).out;
  EXPECT_NE(info.find("Page    1 rot:   180"), std::string::npos) << info;
  EXPECT_NE(info.find("Page    2 rot:   270"), std::string::npos) << info;
}

TEST(PdfDocument, GetPDFAConformanceReadsTheXmpIdentification) {
  test::TempDir dir;
  struct Case {
    std::string xmp;
    bool packed;
    PdfConformance expected;
  };
  const std::string head = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF><rdf:Description ";
  // Each case varies one way of writing the identification: child elements or attributes; spaces
  // around the value or the equals sign; single or double quotes; a lower- or upper-case level
  // letter; a Flate-compressed packet. Five cases expect Common: an unknown part 4, a missing
  // level, a broken tag, and no packet at all.
  const Case cases[] = {
      {head + "><pdfaid:part>2</pdfaid:part><pdfaid:conformance> u </pdfaid:conformance></rdf:Description>", false,
       PdfConformance::PdfA2u},
      {head + "pdfaid:part='3' pdfaid:conformance = \"B\"/>", true, PdfConformance::PdfA3b},
      {head + "pdfaid:part='1' pdfaid:conformance='A'/>", false, PdfConformance::PdfA1a},
      {head + "pdfaid:part='4' pdfaid:conformance='B'/>", false, PdfConformance::Common},
      {head + "pdfaid:part='2'/>", false, PdfConformance::Common},
      {head + "pdfaid:part>", false, PdfConformance::Common},
      {"", false, PdfConformance::Common},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xmp);
    // Every case reuses the same path, and WriteTwoPages overwrites it.
    const std::string pdf = dir.Folder() + "in.pdf";
    WriteTwoPages(pdf, c.xmp, c.packed);
    PdfDocument doc;
    ASSERT_EQ(doc.LoadFromFile(pdf), sdk_status::kOk);
    EXPECT_EQ(doc.GetPDFAConformance(), c.expected);
  }
  // A document that was never loaded reports Common rather than an error.
  EXPECT_EQ(PdfDocument().GetPDFAConformance(), PdfConformance::Common);
}

}  // namespace
}  // namespace zo::platform
