/*
 * Tests PdfDocument on small PDFs that python3 scripts write object by object through
 * test_pdf::WithPdfWriter. A page tree that loops back on itself is refused outright. A page with
 * no /Contents can still take drawn text that qpdf accepts and pdftotext reads after
 * SaveToFileInc. Missing or broken files answer statuses and leave the document empty, so later
 * saves and font additions are refused.
 */
#include "platform/imagingsdk/zoSdkPdf.h"

#include "tests/platform/imagingsdk/zoSdkTestPdfs.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// A page tree whose second kid refers back to the tree node itself, and a page listed twice.
constexpr char kLoopedTree[] = R"PY(
import sys
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R 2 0 R 3 0 R] /Count 3 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"}
write_pdf(sys.argv[1], objs)
)PY";

// One page without contents.
constexpr char kBarePage[] = R"PY(
import sys
objs = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
        2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >>"}
write_pdf(sys.argv[1], objs)
)PY";

TEST(PdfDocument, LoopedPageTreeIsRefused) {
  // Readers disagree on what such a tree holds: no count is given rather than a wrong one.
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "loop.pdf";
  // The script takes the output path as its argument; a non-zero exit means no PDF was written.
  ASSERT_EQ(test::RunProgram({"python3", "-c", test_pdf::WithPdfWriter(kLoopedTree), pdf}).exitCode, 0);
  PdfDocument doc;
  EXPECT_EQ(doc.LoadFromFile(pdf), sdk_status::kPdfInvalidContent);
  // The refused load leaves no page count at all rather than a partial one.
  EXPECT_EQ(doc.GetPageCount(), 0);
}

TEST(PdfDocument, PageWithoutContentsTakesTheStampAsItsContent) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "bare.pdf";
  ASSERT_EQ(test::RunProgram({"python3", "-c", test_pdf::WithPdfWriter(kBarePage), pdf}).exitCode, 0);
  PdfDocument doc;
  ASSERT_EQ(doc.LoadFromFile(pdf), sdk_status::kOk);
  EXPECT_EQ(doc.GetPageCount(), 1);
  ASSERT_EQ(doc.SelectPage(1), sdk_status::kOk);
  EXPECT_EQ(doc.SelectPage(2), sdk_status::kInvalidParameter);
  ASSERT_EQ(doc.SetMeasurementUnit(PdfMeasurementUnit::Millimetre), sdk_status::kOk);
  // In millimetres a side is points times 25.4 divided by 72: 200 pt gives about 70.56 mm and 100
  // pt about 35.28 mm.
  EXPECT_NEAR(doc.GetPageWidth(), 200 * 25.4 / 72, 0.01);
  EXPECT_NEAR(doc.GetPageHeight(), 100 * 25.4 / 72, 0.01);
  // No contents at all: the stamp is the page's only content.
  const std::string font = doc.AddTrueTypeFont("DejaVu Sans", true, false, true);
  // An empty name means the font was not added, and the drawing below needs that name.
  ASSERT_FALSE(font.empty());
  ASSERT_EQ(doc.SetTextSize(10), sdk_status::kOk);
  EXPECT_EQ(doc.DrawRotatedText(font, 5, 20, "Hi", 0), sdk_status::kOk);
  const std::string out = dir.Folder() + "out.pdf";
  // qpdf --check must accept the saved file, and pdftotext must find the drawn text in it.
  ASSERT_EQ(doc.SaveToFileInc(out), sdk_status::kOk);
  EXPECT_EQ(test::RunProgram({"qpdf", "--check", out}).exitCode, 0);
  EXPECT_NE(test::RunProgram({"pdftotext", out, "-"}).out.find("Hi"), std::string::npos);
}

TEST(PdfDocument, UnreadableInputsAnswerStatuses) {
  test::TempDir dir;
  PdfDocument doc;
  // A missing file answers kPdfCannotOpenFile from PdfDocument.
  EXPECT_EQ(doc.LoadFromFile(dir.Folder() + "missing.pdf"), sdk_status::kPdfCannotOpenFile);
  const std::string junk = dir.Folder() + "junk.pdf";
  test::WriteFileBytes(junk, "%PDF-1.4\n1 0 obj << /Kids [");
  EXPECT_EQ(doc.LoadFromFile(junk), sdk_status::kPdfInvalidContent);
  // The broken load leaves no pages, so there is nothing to save, and adding a font returns an
  // empty name.
  EXPECT_EQ(doc.GetPageCount(), 0);
  EXPECT_EQ(doc.SaveToFileInc(dir.Folder() + "x.pdf"), sdk_status::kWrongState);
  EXPECT_TRUE(doc.AddTrueTypeFont("DejaVu Sans", true, false, true).empty());
}

}  // namespace
}  // namespace zo::platform
