// Tests of TzoEngineManager's document field and blob lists, on real files in a temp folder.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/system/zoPosixFile.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using M = TzoEngineManager;

// Uses TzoEngineManager's static list helpers, aliased M, with no manager instance, on paths and
// real files in temporary folders. Fields go in through AddIndex in the order they are passed.
// Blobs go in through AddBlob, which derives the name, extension, MIME type, size and attributes
// from the path, the file or the in-memory data. RemoveBlob blanks a slot, the next AddBlob fills
// that slot before growing the list, and CondenseBlobList drops the blanked slots. NamesOf maps
// inactive slots to - so that reuse and condensing compare as plain name vectors.
std::vector<String> NamesOf(const TzoDocumentBlobs& blobs) {
  std::vector<String> names;
  for (const TzoDocumentBlob& b : blobs) names.push_back(b.Active ? b.Name : u"-");
  return names;
}

TEST(TzoEngineManager, AddIndexAppendsAsPassedAndSkipsEmptyNames) {
  TzoDocumentFields fields;
  // An empty name reports success but adds nothing.
  EXPECT_TRUE(M::AddIndex(fields, u"", Variant::Int32(1), kVarInt, 1.0));
  EXPECT_TRUE(fields.empty());

  const TRelRect zone{1, 2, 3, 4, 2, 2};
  // The long form carries page 3 and a zone. The name is kept with its blanks.
  ASSERT_TRUE(M::AddIndex(fields, u" Invoice ", Variant::Text(u"A-1"), kVarUCS4Str, 0.5, 3, zone));
  // The same name again is a second entry; the short form puts it on page 0 with a zero zone.
  Variant source = Variant::Int32(7);
  ASSERT_TRUE(M::AddIndex(fields, u" Invoice ", Variant::ByRef(source), kVarInt, 0.25));
  source = Variant::Int32(8);  // the stored copy does not follow the caller's variable

  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0].Name, u" Invoice ");
  EXPECT_EQ(fields[0].Value.AsString(), u"A-1");
  EXPECT_EQ(fields[0].VarType, kVarUCS4Str);
  EXPECT_EQ(fields[0].Confidence, 0.5);
  EXPECT_EQ(fields[0].Page, 3);
  EXPECT_EQ(fields[0].Zone, zone);
  EXPECT_EQ(fields[1].Name, u" Invoice ");
  EXPECT_EQ(fields[1].Value.AsInt64(), 7);
  EXPECT_EQ(fields[1].Page, 0);
  EXPECT_EQ(fields[1].Zone, TRelRect{});
}

TEST(TzoEngineManager, AddBlobDerivesNameExtensionAndMimeType) {
  struct Case {
    String fileName;
    String name;
    String expectedName;
    String expectedExtension;
    String expectedMime;
    const char* note;
  };
  // The extension is the text after the last dot of the file name, upper-cased. The name defaults
  // to the file name without that extension. The MIME type follows the extension. A suffix with a
  // blank or % is not taken as an extension but is still cut from the name.
  const Case cases[] = {
      {u"/in/scan.pdf", u"", u"scan", u".PDF", u"APPLICATION/PDF", "name from the file, extension upper-cased"},
      {u"/in/scan.pdf", u"View", u"View", u".PDF", u"APPLICATION/PDF", "a given name stays"},
      {u"/in/archive.tar.gz", u"", u"archive.tar", u".GZ", u"APPLICATION/X-GZIP", "last dot only"},
      {u"/in/README", u"", u"README", u"", u"APPLICATION/OCTET-STREAM", "no extension"},
      {u"/in.d/README", u"", u"README", u"", u"APPLICATION/OCTET-STREAM", "a dot in the folder is no extension"},
      {u"/in/odd.p df", u"", u"odd", u"", u"", "not a plain extension"},
      {u"/in/odd.pdf%00", u"", u"odd", u"", u"", "not a plain extension either"},
      {u"/in/trailing.", u"", u"trailing", u"", u"", "a lone dot"},
      {u"", u"", u"", u"", u"APPLICATION/OCTET-STREAM", "no file at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TzoDocumentBlobs blobs;
    ASSERT_TRUE(M::AddBlob(blobs, c.fileName, c.name, u"Doc", "x", zoDO_TempData));
    ASSERT_EQ(blobs.size(), 1u);
    const TzoDocumentBlob& b = blobs[0];
    EXPECT_TRUE(b.Active);
    EXPECT_EQ(b.FileName, c.fileName);
    EXPECT_EQ(b.Name, c.expectedName);
    EXPECT_EQ(b.Extension, c.expectedExtension);
    // For the odd suffixes the MIME type is left unchecked, because the row's expected text is
    // empty.
    if (!c.expectedMime.empty()) {
      EXPECT_EQ(b.MimeType, c.expectedMime);
    }
    EXPECT_EQ(b.DocType, u"Doc");
    EXPECT_EQ(b.Origin, zoDO_TempData);
  }
}

TEST(TzoEngineManager, AddBlobTakesSizeAndAttributesFromTheFileOrTheData) {
  test::TempDir dir;
  const std::string plain = dir.Folder() + "plain.txt";
  const std::string locked = dir.Folder() + "locked.txt";
  test::WriteFileBytes(plain, std::string(1234, 'a'));
  test::WriteFileBytes(locked, "abc");
  // Mode 0444 makes the file read-only, which must surface as kAttrReadOnly next to kAttrArchive.
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);

  TzoDocumentBlobs blobs;
  ASSERT_TRUE(M::AddBlob(blobs, Utf8ToString(plain), u"", "", zoDO_FileSystem));
  ASSERT_TRUE(M::AddBlob(blobs, Utf8ToString(locked), u"", "", zoDO_FileSystem));
  // In-memory data wins even over an existing file, and a missing file does not matter.
  ASSERT_TRUE(M::AddBlob(blobs, Utf8ToString(plain), u"", "12345", zoDO_Database));
  ASSERT_TRUE(M::AddBlob(blobs, Utf8ToString(dir.Folder() + "missing.bin"), u"", "123", zoDO_Database));
  ASSERT_TRUE(M::AddBlob(blobs, Utf8ToString(dir.Folder() + "missing.bin"), u"", "", zoDO_Database));

  struct Expect {
    uint32_t size;
    uint16_t attributes;
    AnsiString data;
  };
  // File-backed blobs take their size and attributes from the file and keep no data. Blobs given
  // data take the data's length, keep the data and have attributes 0. A missing file with no data
  // gives size 0.
  const Expect expected[] = {
      {1234, posix::kAttrArchive, ""},
      {3, posix::kAttrArchive | posix::kAttrReadOnly, ""},
      {5, 0, "12345"},
      {3, 0, "123"},
      {0, 0, ""},
  };
  ASSERT_EQ(blobs.size(), 5u);
  for (size_t i = 0; i < blobs.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(blobs[i].Size, expected[i].size);
    EXPECT_EQ(blobs[i].Attributes, expected[i].attributes);
    EXPECT_EQ(blobs[i].Data, expected[i].data);
  }
}

TEST(TzoEngineManager, RemovedSlotsAreReusedAndCondensedAway) {
  test::TempDir dir;
  const std::string kept = dir.Folder() + "b.tif";
  test::WriteFileBytes(kept, "tif");

  TzoDocumentBlobs blobs;
  ASSERT_TRUE(M::AddBlob(blobs, u"/x/a.pdf", u"A", u"TypeA", "1", zoDO_Database));
  ASSERT_TRUE(M::AddBlob(blobs, Utf8ToString(kept), u"B", u"TypeB", "", zoDO_TempData));
  ASSERT_TRUE(M::AddBlob(blobs, u"/x/c.txt", u"C", u"TypeC", "3", zoDO_Database));

  // Saved so the check below can show that RemoveBlob leaves Attributes untouched.
  const uint16_t attributes = blobs[1].Attributes;
  ASSERT_TRUE(M::RemoveBlob(blobs, 1));
  const TzoDocumentBlob& removed = blobs[1];
  EXPECT_FALSE(removed.Active);
  EXPECT_EQ(removed.Name, u"");
  EXPECT_EQ(removed.FileName, u"");
  EXPECT_EQ(removed.Data, "");
  EXPECT_EQ(removed.Size, 0u);
  EXPECT_EQ(removed.Origin, zoDO_Unknown);
  EXPECT_EQ(removed.Extension, u"");
  EXPECT_EQ(removed.MimeType, u"");
  EXPECT_EQ(removed.DocType, u"TypeB");  // kept
  EXPECT_EQ(removed.Attributes, attributes);
  EXPECT_EQ(test::ReadFileBytes(kept), "tif");  // the file is not touched

  // Index -1 is below the list, and 3 is one past the last of three slots.
  EXPECT_FALSE(M::RemoveBlob(blobs, -1));
  EXPECT_FALSE(M::RemoveBlob(blobs, 3));

  // The next blob fills the freed slot, every field overwritten; the list keeps three entries.
  ASSERT_TRUE(M::AddBlob(blobs, u"/x/d.png", u"", "4444", zoDO_Conversion));
  ASSERT_EQ(blobs.size(), 3u);
  EXPECT_EQ(NamesOf(blobs), (std::vector<String>{u"A", u"d", u"C"}));
  // The reused slot gets a fresh DocType and zero attributes, since d.png has no file on disk.
  EXPECT_EQ(blobs[1].DocType, u"");
  EXPECT_EQ(blobs[1].Attributes, 0);
  EXPECT_EQ(blobs[1].Extension, u".PNG");

  // With no free slot the list grows at its end.
  ASSERT_TRUE(M::AddBlob(blobs, u"/x/e.png", u"E", "5", zoDO_Conversion));
  ASSERT_TRUE(M::RemoveBlob(blobs, 0));
  ASSERT_TRUE(M::RemoveBlob(blobs, 2));
  EXPECT_EQ(NamesOf(blobs), (std::vector<String>{u"-", u"d", u"-", u"E"}));
  // Condensing keeps the active blobs in their existing order.
  ASSERT_TRUE(M::CondenseBlobList(blobs));
  EXPECT_EQ(NamesOf(blobs), (std::vector<String>{u"d", u"E"}));

  ASSERT_TRUE(M::RemoveBlob(blobs, 0));
  ASSERT_TRUE(M::RemoveBlob(blobs, 1));
  ASSERT_TRUE(M::CondenseBlobList(blobs));
  // When every slot is inactive, condensing leaves an empty list.
  EXPECT_TRUE(blobs.empty());
}

}  // namespace
}  // namespace zo
