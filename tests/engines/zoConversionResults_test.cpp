// Tests of TzoEngineManager's naming, placing and ordering of conversion results, on real files.
#include <filesystem>
#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoException.h"
#include "tests/engines/zoEngineManagerFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;
using Call = TzoEngineManager::ConversionCall;

// Runs the engine manager's result handling on real files. The fixture's constructor creates an
// out and an in folder under the fixture folder. MakeCall bundles the output folder, the zosg-
// prefix and the fixture's own field and blob lists into a ConversionCall, so results placed
// through any call show up in blobs_, where Names and Files read them back. The tests follow the
// whole path: placeholders are built from fields and substituted into templates, results are named
// from DefaultBlobViewNameTemplate, files are moved or copied under free names, inputs and results
// are placed in order, and SortConversionResults applies its attribute pass and priorities.
class ConversionResultsTest : public test::EngineManagerFixture {
 protected:
  ConversionResultsTest() {
    fs::create_directories(Folder() + "out");
    fs::create_directories(Folder() + "in");
  }
  String Out() const { return Utf8ToString(Folder() + "out/"); }
  String In(const std::string& name) const { return Utf8ToString(Folder() + "in/" + name); }
  String Write(const String& path, const std::string& content) {
    test::WriteFileBytes(StringToUtf8(path), content);
    return path;
  }
  // Fields must be added to fields_ before this is called if the call's placeholders are to
  // include them, as the placeholder test does. The prefix passed here is the zosg- that appears
  // in every numbered view name.
  Call MakeCall() { return Call{Out(), u"zosg-", fields_, blobs_, {}}; }

  static std::vector<String> Names(const TzoDocumentBlobs& blobs) {
    std::vector<String> out;
    for (const TzoDocumentBlob& b : blobs) out.push_back(b.Name);
    return out;
  }
  static std::vector<String> Files(const TzoDocumentBlobs& blobs) {
    std::vector<String> out;
    for (const TzoDocumentBlob& b : blobs) out.push_back(b.FileName);
    return out;
  }

  // Source of the named placeholders that BuildPlaceholderList turns into substitutions.
  TzoDocumentFields fields_;
  // Receives every blob that AddResultFile or PlaceConversionResults places through a call made by
  // MakeCall.
  TzoDocumentBlobs blobs_;
};

// BuildPlaceholderList puts firstfilename and firstviewname, taken from its two arguments,
// together with the fields. It then orders them by name length, longest first, so that a short
// name such as first cannot consume the start of firstfilename.
TEST_F(ConversionResultsTest, PlaceholdersLongestNameFirst) {
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields_, u"first", Variant::Text(u"FIELD"), kVarUCS4Str, 1));
  // Slash and backslash each become an underscore, while the dots stay, giving .._etc_x_y.
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields_, u"Customer", Variant::Text(u"../etc/x\\y"), kVarUCS4Str, 1));
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields_, u"a=b", Variant::Text(u"v"), kVarUCS4Str, 1));
  // A non-text field is stored as its text form, so 42 becomes the value 42.
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields_, u"Amount", Variant::Int32(42), kVarInt, 1));
  Call call = MakeCall();
  // The control character in the view name becomes an underscore, giving View_.
  TzoEngineManager::BuildPlaceholderList(call, u"scan", u"View\x01");

  std::vector<std::pair<String, String>> lines;
  for (const auto& p : call.Placeholders) lines.emplace_back(p.Name, p.Value);
  // Stable by length: the two 13-letter names keep their order; a name with "=" splits at it; values
  // lose separators and control characters.
  const std::vector<std::pair<String, String>> expected = {
      {u"firstfilename", u"scan"}, {u"firstviewname", u"View_"}, {u"Customer", u".._etc_x_y"},
      {u"Amount", u"42"},          {u"first", u"FIELD"},         {u"a", u"b=v"}};
  EXPECT_EQ(lines, expected);

  struct Case {
    const char16_t* tmpl;
    const char16_t* expected;
  };
  // Matching ignores case. Unknown names and a lone percent sign stay as written. In %firstx only
  // the prefix first matches, leaving the x. In %%firstviewname the first percent sign has no name
  // after it, so it survives as a literal.
  const Case cases[] = {
      {u"%firstfilename", u"scan"},
      {u"%FIRSTFILENAME-%First-%customer", u"scan-FIELD-.._etc_x_y"},
      {u"%firstx %unknown %", u"FIELDx %unknown %"},
      {u"%amount%a", u"42b=v"},
      {u"%%firstviewname", u"%View_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.tmpl));
    EXPECT_EQ(TzoEngineManager::ApplyPlaceholders(call, c.tmpl), c.expected);
  }
  // A base name made only of dots comes out as underscores: .. gives __ and . gives _.
  EXPECT_EQ(TzoEngineManager::BuildBaseBlobName(call, u"%firstviewname", u"f", u".."), u"__");
  EXPECT_EQ(TzoEngineManager::BuildBaseBlobName(call, u"%firstfilename", u".", u""), u"_");
  // The file name passed in, in, replaces the call's scan, while field placeholders such as %first
  // still resolve.
  EXPECT_EQ(TzoEngineManager::BuildBaseBlobName(call, u"%firstfilename_%first", u"in", u""), u"in_FIELD");
}

TEST_F(ConversionResultsTest, ResultBlobNames) {
  struct Case {
    const char16_t* tmpl;
    int32_t index;
    const char16_t* source;
    const char16_t* view;
    const char16_t* expected;
  };
  // At index 0 a placeholder resolves to its plain value. At a higher index the value is numbered
  // as index plus one, and a view name also gets the call's prefix, so V at index 1 gives
  // zosg-V-2. A file name keeps its extension at index 0 but loses its last extension when
  // numbered, so r.part.pdf at index 1 gives r.part-2. Each placeholder in a template is numbered
  // separately. An empty view or an empty template yields an empty name.
  const Case cases[] = {
      {u"%firstviewname", 0, u"/o/r.pdf", u"V", u"V"},
      {u"%firstviewname", 1, u"/o/r.pdf", u"V", u"zosg-V-2"},
      {u"%firstviewname", 2, u"/o/r.pdf", u"V", u"zosg-V-3"},
      {u"%firstviewname", 1, u"/o/r.pdf", u"", u""},
      {u"%firstfilename", 0, u"/o/r.pdf", u"V", u"r.pdf"},
      {u"%firstfilename", 1, u"/o/r.part.pdf", u"V", u"r.part-2"},
      {u"%firstfilename|%firstviewname", 3, u"/o/r", u"V", u"r-4|zosg-V-4"},
      {u"", 1, u"/o/r.pdf", u"V", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.tmpl) + " " + std::to_string(c.index));
    // The template is read when the name is built, so each case sets it before making its call.
    M().DefaultBlobViewNameTemplate = c.tmpl;
    Call call = MakeCall();
    EXPECT_EQ(M().BuildResultBlobName(call, c.index, c.source, c.view), c.expected);
  }
}

TEST_F(ConversionResultsTest, AddResultFilePlacesUnderFreeNames) {
  M().DefaultBlobViewNameTemplate = u"%firstviewname";
  Call call = MakeCall();
  // Output file r.pdf already exists, so the moved input of the same name has to go to r-2.pdf.
  const String taken = Write(Out() + u"r.pdf", "old");
  const String moved = Write(In("r.pdf"), "new");
  const String inPlace = Write(Out() + u"here.pdf", "here");
  const String copied = Write(In("keep.tif"), "keep");

  // Index 0 with the view name V gives the blob name V. Moving removes the source from the in
  // folder.
  M().AddResultFile(call, moved, u"V", 0, true);
  // A path that lies in the output folder, written another way, stays as written.
  const String inPlaceOtherForm = Out() + u"sub/../here.pdf";
  // Index 1 names this blob zosg-V-2. The file is already in the output folder, so it is neither
  // moved nor renamed.
  M().AddResultFile(call, inPlaceOtherForm, u"V", 1, true);
  // Copying with move false leaves the source where it was.
  M().AddResultFile(call, copied, u"K", 0, false);

  EXPECT_EQ(Files(blobs_), (std::vector<String>{Out() + u"r-2.pdf", inPlaceOtherForm, Out() + u"keep.tif"}));
  EXPECT_EQ(Names(blobs_), (std::vector<String>{u"V", u"zosg-V-2", u"K"}));
  EXPECT_EQ(test::ReadFileBytes(StringToUtf8(taken)), "old");  // never replaced
  EXPECT_EQ(test::ReadFileBytes(StringToUtf8(Out() + u"r-2.pdf")), "new");
  EXPECT_FALSE(fs::exists(StringToUtf8(moved)));
  EXPECT_EQ(test::ReadFileBytes(StringToUtf8(inPlace)), "here");
  EXPECT_EQ(test::ReadFileBytes(StringToUtf8(copied)), "keep");  // a copy leaves the original
  EXPECT_EQ(test::ReadFileBytes(StringToUtf8(Out() + u"keep.tif")), "keep");
  for (const TzoDocumentBlob& b : blobs_) {
    EXPECT_TRUE(b.Active);
    EXPECT_EQ(b.Origin, zoDO_Conversion);
    EXPECT_EQ(b.DocType, u"");
  }
  // The size is that of the placed file's content, new, which is three bytes.
  EXPECT_EQ(blobs_[0].Size, 3u);
}

TEST_F(ConversionResultsTest, AddResultFileFailures) {
  Call call = MakeCall();
  struct Case {
    String source;
    bool move;
    String expected;
  };
  // The message names the source and the target, which is the output folder plus the source's file
  // name. For .. the target ends in .., and for an empty name the target is the output folder
  // itself.
  const Case cases[] = {
      {In("gone.pdf"), true, u"error moving file from " + In("gone.pdf") + u" to " + Out() + u"gone.pdf"},
      {In("gone.pdf"), false, u"error copying file from " + In("gone.pdf") + u" to " + Out() + u"gone.pdf"},
      {In(".."), true, u"error moving file from " + In("..") + u" to " + Out() + u".."},
      {In(""), false, u"error copying file from " + In("") + u" to " + Out()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.source));
    try {
      M().AddResultFile(call, c.source, u"", 0, c.move);
      ADD_FAILURE() << "placed";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), c.expected);
    }
  }
  // A failed placement adds no blob and leaves no file behind.
  EXPECT_TRUE(blobs_.empty());
  EXPECT_TRUE(fs::is_empty(StringToUtf8(Out())));
}

TEST_F(ConversionResultsTest, PlacementOrderAndViewNames) {
  M().DefaultBlobViewNameTemplate = u"%firstviewname";
  const String a = Write(In("a.tif"), "a");
  const String b = Write(In("b.tif"), "b");
  TzoDocumentBlobs inputs;
  // This input is removed right away, so its slot is inactive and its view name Gone never
  // appears.
  ASSERT_TRUE(TzoEngineManager::AddBlob(inputs, u"/nowhere/x.tif", u"Gone", "", zoDO_TempData));
  ASSERT_TRUE(TzoEngineManager::RemoveBlob(inputs, 0));  // inactive: never a view name
  ASSERT_TRUE(TzoEngineManager::AddBlob(inputs, a, u"ViewA", "", zoDO_TempData));
  ASSERT_TRUE(TzoEngineManager::AddBlob(inputs, b, u"ViewB", "", zoDO_TempData));

  // The engine reports a file in the output folder, input b itself and a file elsewhere.
  const String r0 = Write(Out() + u"r0.pdf", "0");
  const String r2 = Write(In("r2.pdf"), "2");
  TzoDocumentBlobs results;
  // Results: r0 already lies in the output folder, b is an input the engine handed back, and r2
  // lies outside the output folder.
  for (const String& r : {r0, b, r2}) ASSERT_TRUE(TzoEngineManager::AddBlob(results, r, u"", "", zoDO_Conversion));
  TzoDocumentBlobs retained;
  // This overload also takes a DocType, here Invoice, so the expectations below can show that it
  // is dropped.
  ASSERT_TRUE(TzoEngineManager::AddBlob(retained, a, u"ViewA", u"Invoice", "", zoDO_TempData));

  Call call = MakeCall();
  // The final true lets the retained list be placed after the results.
  M().PlaceConversionResults(call, inputs, results, retained, true);

  // Input b comes first under its own view name (index 1); a is then the first remaining view name.
  EXPECT_EQ(Names(blobs_), (std::vector<String>{u"zosg-ViewB-2", u"ViewA", u"zosg-ViewA-3", u"ViewA"}));
  // r0 stays where it is, b and r2 are moved into the output folder, and the retained a is copied
  // there as the last blob.
  EXPECT_EQ(Files(blobs_),
            (std::vector<String>{Out() + u"b.tif", r0, Out() + u"r2.pdf", Out() + u"a.tif"}));
  EXPECT_TRUE(fs::exists(StringToUtf8(a)));  // the retained original stays where it was
  EXPECT_FALSE(fs::exists(StringToUtf8(b)));
  EXPECT_EQ(blobs_[3].DocType, u"");  // not carried over
  EXPECT_EQ(blobs_[3].Origin, zoDO_Conversion);

  // Without RetainOriginal the retained list is ignored.
  blobs_.clear();
  TzoDocumentBlobs none;
  Call again = MakeCall();
  M().PlaceConversionResults(again, inputs, none, retained, false);
  EXPECT_TRUE(blobs_.empty());
}

// The input scan.tif is never written; only its file name and view name feed the naming.
TEST_F(ConversionResultsTest, DefaultTemplatesNameResultsAfterTheirFiles) {
  const String input = In("scan.tif");
  TzoDocumentBlobs inputs;
  ASSERT_TRUE(TzoEngineManager::AddBlob(inputs, input, u"Scan", "", zoDO_TempData));
  TzoDocumentBlobs results;
  ASSERT_TRUE(TzoEngineManager::AddBlob(results, Write(In("scan_1.pdf"), "1"), u"", "", zoDO_Conversion));
  ASSERT_TRUE(TzoEngineManager::AddBlob(results, Write(In("scan_2.pdf"), "2"), u"", "", zoDO_Conversion));

  Call call = MakeCall();
  // The default name template, given the file name scan and the view Scan, yields scan, the file
  // name.
  EXPECT_EQ(TzoEngineManager::BuildBaseBlobName(call, M().DefaultBlobNameTemplate, u"scan", u"Scan"), u"scan");
  M().PlaceConversionResults(call, inputs, results, {}, false);
  EXPECT_EQ(Files(blobs_), (std::vector<String>{Out() + u"scan_1.pdf", Out() + u"scan_2.pdf"}));
  // The results are named after their own files without the extension, not after the input's view
  // name Scan.
  EXPECT_EQ(Names(blobs_), (std::vector<String>{u"scan_1", u"scan_2"}));
}

// With an attribute set, SortConversionResults makes a single pass of neighbour comparisons rather
// than a full sort. Sizes 3,2,1 ascending become 2,1,3 as the 3 moves to the end. Sizes 1,2,3
// descending become 2,3,1. Name, file name, extension and MIME comparisons ignore case.
TEST_F(ConversionResultsTest, SortingIsOnePassThenPriorities) {
  auto blob = [](const char16_t* name, uint32_t size, const char16_t* ext, const char16_t* mime) {
    TzoDocumentBlob b;
    b.Active = true;
    b.Name = name;
    b.FileName = u"/f/" + String(name);
    b.Size = size;
    b.Extension = ext;
    b.MimeType = mime;
    return b;
  };
  struct Case {
    TBlobSortAttribute attribute;
    TBlobSortOrder order;
    TBlobPriorities priorities;
    TzoDocumentBlobs blobs;
    std::vector<String> expected;
    const char* note;
  };
  const std::vector<Case> cases = {
      {zoBSA_Size, zoBSO_Ascending, {}, {blob(u"3", 3, u"", u""), blob(u"2", 2, u"", u""), blob(u"1", 1, u"", u"")},
       {u"2", u"1", u"3"}, "one pass ascending"},
      {zoBSA_Size, zoBSO_Descending, {}, {blob(u"1", 1, u"", u""), blob(u"2", 2, u"", u""), blob(u"3", 3, u"", u"")},
       {u"2", u"3", u"1"}, "one pass descending"},
      {zoBSA_BlobName, zoBSO_Ascending, {}, {blob(u"b", 0, u"", u""), blob(u"A", 0, u"", u""), blob(u"c", 0, u"", u"")},
       {u"A", u"b", u"c"}, "names without regard to case"},
      {zoBSA_FileName, zoBSO_Descending, {}, {blob(u"a", 0, u"", u""), blob(u"B", 0, u"", u"")},
       {u"B", u"a"}, "file names"},
      {zoBSA_Extension, zoBSO_Ascending, {}, {blob(u"x", 0, u".TIF", u""), blob(u"y", 0, u".pdf", u"")},
       {u"y", u"x"}, "extensions"},
      {zoBSA_MimeType, zoBSO_Ascending, {}, {blob(u"x", 0, u"", u"TEXT/PLAIN"), blob(u"y", 0, u"", u"IMAGE/PNG")},
       {u"y", u"x"}, "MIME types are compared too"},
      {zoBSA_None, zoBSO_Descending, {}, {blob(u"1", 1, u"", u""), blob(u"2", 2, u"", u"")},
       {u"1", u"2"}, "no attribute"},
      {zoBSA_None, zoBSO_Ascending, {{u".PDF", u"APPLICATION/PDF"}, {u".TIF", u"IMAGE/TIFF"}},
       {blob(u"tif", 0, u".TIF", u"IMAGE/TIFF"), blob(u"pdf", 0, u".PDF", u"APPLICATION/PDF"),
        blob(u"txt", 0, u".TXT", u"TEXT/PLAIN")},
       {u"pdf", u"tif", u"txt"}, "first priority in front"},
      {zoBSA_None, zoBSO_Ascending, {{u".PDF", u"APPLICATION/PDF"}},
       {blob(u"txt", 0, u".TXT", u"TEXT/PLAIN"), blob(u"pdf1", 0, u".PDF", u""), blob(u"pdf2", 0, u".PDF", u"")},
       {u"pdf2", u"txt", u"pdf1"}, "the blob shifted into the scanned place is skipped"},
      {zoBSA_None, zoBSO_Ascending, {{u".TIF", u""}},
       {blob(u"bare", 0, u"", u""), blob(u"png", 0, u".PNG", u"IMAGE/PNG"), blob(u"tif", 0, u".TIF", u"IMAGE/TIFF")},
       {u"bare", u"tif", u"png"}, "an empty MIME type matches blobs without one"},
      {zoBSA_Size, zoBSO_Ascending, {{u".PDF", u""}}, {}, {}, "empty list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TConversionScheme scheme;
    scheme.BlobSortAttribute = c.attribute;
    scheme.BlobSortOrder = c.order;
    scheme.BlobPriorities = c.priorities;
    // The scheme list is replaced by exactly this one scheme, so index 0 is always the case's
    // scheme.
    M().ConversionSchemes.assign(1, scheme);
    TzoDocumentBlobs blobs = c.blobs;
    ASSERT_TRUE(M().SortConversionResults(0, blobs));
    EXPECT_EQ(Names(blobs), c.expected);
  }
  TzoDocumentBlobs blobs;
  // Once the list holds a single scheme, both index 1 and index -1 are out of range and the sort
  // reports false.
  EXPECT_FALSE(M().SortConversionResults(1, blobs));
  EXPECT_FALSE(M().SortConversionResults(-1, blobs));
}

}  // namespace
}  // namespace zo
