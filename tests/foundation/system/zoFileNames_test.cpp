/*
 * Checks, through a table of cases, how TzoFiles::DetermineNewFilename builds one output name in
 * the destination's folder. It works from a list of input files, a set of accepted types, an
 * extension and two length limits. A last check expects a name that is already taken to get the
 * free-name suffix.
 */
#include "foundation/system/zoFileNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/system/zoFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(TzoFiles, DetermineNewFilenameBuildsANameFromTheList) {
  test::TempDir dir;
  const std::string f = dir.Folder();
  // Only the folder part of this path shows up in the expected names; its file name never does.
  const String destination = Utf8ToString(f + "ignored.eml");
  struct Case {
    std::vector<String> files;
    String valid;
    String extension;
    int32_t maxName;
    int32_t maxFinal;
    std::string expected;
    const char* note;
  };
  // In the fifth case each name longer than maxName 4 is cut to four characters and marked with
  // "...", so "abcdef" gives "abcd..." while "xy" stays; a single file is exempt from this cut, as
  // the fourth case shows.
  const Case cases[] = {
      {{u"/in/a.pdf", u"/in/b.tif"}, u"*", u".zip", 20, 60, "a, b.zip", "every type, joined by comma"},
      {{u"/in/a.pdf", u"/in/b.tif", u"/in/c.doc"}, u"pdf, .Tif", u"ZIP", 20, 60, "a, b.zip", "listed types only"},
      {{u"/in/c.doc"}, u"pdf", u".zip", 20, 60, "Document.zip", "nothing taken"},
      {{u"/in/my  long  name.pdf"}, u"*", u".zip", 3, 60, "my long name.zip", "one file is never cut by name"},
      {{u"/in/abcdef.pdf", u"/in/xy.pdf"}, u"*", u".zip", 4, 60, "abcd..., xy.zip", "names cut"},
      {{u"/in/abcdef.pdf", u"/in/xy.pdf"}, u"*", u".zip", 3, 4, "abc....zip", "final cut, then four dots become three"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TStringList list;
    for (const String& file : c.files) list.Add(file);
    EXPECT_EQ(StringToUtf8(TzoFiles::DetermineNewFilename(destination, list, c.valid, c.extension, c.maxName,
                                                          c.maxFinal)),
              f + c.expected);
  }

  // A taken name gets the free-name suffix.
  test::WriteFileBytes(dir.Path() / "Document.zip", "x");
  // An empty list takes nothing, so the fallback name Document is used; that name now exists, so
  // -2 is added.
  TStringList empty;
  EXPECT_EQ(StringToUtf8(TzoFiles::DetermineNewFilename(destination, empty, u"*", u".zip", 20, 60)),
            f + "Document-2.zip");
}

}  // namespace
}  // namespace zo
