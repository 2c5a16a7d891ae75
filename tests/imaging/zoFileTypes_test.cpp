/*
 * Checks the file-type predicates of TzoImaging against a table of names, and checks that the
 * multi-page TIFF test walks the file's page chain. The multi-page test covers a one-page and a
 * two-page TIFF made with tiffcp, a name without a TIFF extension, a file whose header is not a
 * TIFF, and a missing file.
 */
#include "imaging/zoFileTypes.h"

#include "foundation/system/zoFileSaveLoad.h"
#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Each row pairs a name with one predicate and the answer it must give. The note names the rule
// the row shows, and SCOPED_TRACE prints it when that row fails.
TEST(TzoImaging, PredicatesLookAtTheLowerCasedLastExtension) {
  using Predicate = bool (*)(StringView);
  const struct {
    const char16_t* name;
    Predicate predicate;
    bool expected;
    const char* note;
  } cases[] = {
      {u"A.PDF", &TzoImaging::IsPDF, true, "upper-case extension"},
      {u"/in/a.tif.bak", &TzoImaging::IsTIFF, false, "only the last extension counts"},
      {u"/in.tif/readme", &TzoImaging::IsTIFF, false, "a dot in the folder is no extension"},
      {u"README", &TzoImaging::IsText, false, "no extension"},
      {u"notes.txt", &TzoImaging::IsOffice, true, "text counts as office"},
      {u"page.xps", &TzoImaging::IsOffice, false, "xps is not office"},
      {u"mail.EML", &TzoImaging::IsOffice, true, "eml is office"},
      {u"x.jpg2000", &TzoImaging::IsImage, false, "image knows only .jp2 of JPEG 2000"},
      {u"x.jpg2000", &TzoImaging::IsJPEG2000, true, "JPEG 2000 long form"},
      {u"x.jp2", &TzoImaging::IsImage, true, "jp2 is an image"},
      {u"x.JBIG2", &TzoImaging::IsJBIG, true, "jbig2"},
      {u"x.jbig2", &TzoImaging::IsImage, true, "jbig2 is an image"},
      {u"x.Html", &TzoImaging::IsHTML, true, "html"},
      {u"x.jpeg", &TzoImaging::IsJPEG, true, "jpeg"},
      {u"x.tga", &TzoImaging::IsTGA, true, "tga"},
      {u"x.docx", &TzoImaging::IsDOC, false, "docx is not doc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(c.predicate(c.name), c.expected);
  }
}

TEST(TzoImaging, MultiPageTiffReadsTheHeaderChain) {
  test::TempDir dir;
  const std::string one = dir.Folder() + "one.tif";
  const std::string page2 = dir.Folder() + "p2.tif";
  const std::string two = dir.Folder() + "two.TIFF";
  // Two single-page files are joined by tiffcp into two.TIFF. Its upper-case extension must still
  // count as TIFF for the chain to be read at all.
  test::WriteTiffPage(one, 1, 16, 8);
  test::WriteTiffPage(page2, 8, 16, 8);
  ASSERT_EQ(test::RunProgram({"tiffcp", one, page2, two}).exitCode, 0);
  EXPECT_FALSE(TzoImaging::IsMultiPageTIFF(Utf8ToString(one)));
  EXPECT_TRUE(TzoImaging::IsMultiPageTIFF(Utf8ToString(two)));
  // Not a TIFF by extension: the file is not opened.
  EXPECT_FALSE(TzoImaging::IsMultiPageTIFF(Utf8ToString(dir.Folder() + "missing.png")));
  // A header that is no TIFF gives false; a file that cannot be opened raises.
  const std::string bad = dir.Folder() + "bad.tif";
  // The bytes can be read but do not start like a TIFF header, so the header check decides here,
  // not the open.
  test::WriteFileBytes(bad, "not a tiff at all");
  EXPECT_FALSE(TzoImaging::IsMultiPageTIFF(Utf8ToString(bad)));
  // A .tif that does not exist must raise a file-open exception whose message quotes the file. A
  // wrong extension, by contrast, just answers false.
  try {
    (void)TzoImaging::IsMultiPageTIFF(Utf8ToString(dir.Folder() + "missing.tif"));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), kFileOpenErrorClass);
    EXPECT_NE(std::string(e.what()).find("Cannot open file \""), std::string::npos);
  }
}

}  // namespace
}  // namespace zo
