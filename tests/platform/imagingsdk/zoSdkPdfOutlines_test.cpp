/*
 * Checks that PdfDocument bookmarks need a loaded document, that parents and target pages must
 * exist, and that qpdf finds the saved outline.
 */
#include "platform/imagingsdk/zoSdkPdf.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(PdfDocument, BookmarksRefuseUnknownParentsAndPages) {
  test::TempDir dir;
  PdfDocument pdf;
  int32_t id = 0;
  EXPECT_EQ(pdf.NewBookmark(0, "x", id), sdk_status::kWrongState);
  EXPECT_EQ(pdf.SetBookmarkGoTo(1, 1), sdk_status::kWrongState);
  const std::string file = dir.Folder() + "doc.pdf";
  test::WritePdf(file, 2);
  ASSERT_EQ(pdf.LoadFromFile(file), sdk_status::kOk);
  // Parent 0 creates a top-level bookmark; the returned id is then used as the parent of the next
  // one.
  ASSERT_EQ(pdf.NewBookmark(0, "Top", id), sdk_status::kOk);
  int32_t child = 0;
  ASSERT_EQ(pdf.NewBookmark(id, "Child", child), sdk_status::kOk);
  EXPECT_NE(child, id);
  // An unknown parent id or a page past the document's two pages is refused as an invalid
  // argument.
  EXPECT_EQ(pdf.NewBookmark(999999, "Orphan", child), sdk_status::kInvalidParameter);
  EXPECT_EQ(pdf.SetBookmarkGoTo(child, 3), sdk_status::kInvalidParameter);
  EXPECT_EQ(pdf.SetBookmarkGoTo(999999, 1), sdk_status::kInvalidParameter);
  ASSERT_EQ(pdf.SetBookmarkGoTo(child, 2), sdk_status::kOk);
  const std::string out = dir.Folder() + "out.pdf";
  ASSERT_EQ(pdf.SaveToFile(out), sdk_status::kOk);
  EXPECT_EQ(test::RunProgram({"qpdf", "--check", out}).exitCode, 0);
  const std::string json = test::RunProgram({"qpdf", "--json", "--json-key=outlines", out}).out;
  EXPECT_NE(json.find("\"title\": \"Child\""), std::string::npos) << json;
  // qpdf's outline key destpageposfrom1 counts from 1 like SetBookmarkGoTo, so 2 is the second
  // page.
  EXPECT_NE(json.find("\"destpageposfrom1\": 2"), std::string::npos) << json;
}

}  // namespace
}  // namespace zo::platform
