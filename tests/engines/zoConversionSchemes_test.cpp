// Tests of TzoEngineManager's conversion scheme loading from a real SQLite configuration tree.
#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoException.h"
#include "tests/engines/zoEngineManagerFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Checks how conversion schemes load from configuration nodes under kRoot, the key prefix that
// every helper here writes below. Set writes one text value at kRoot plus a relative key. Step
// writes the extension, MIME type and engine name that a step node carries. Scheme finds a loaded
// record by name through GetConversionSchemeIntId. Each test registers engines through the
// fixture, writes a scheme's Steps list and its step nodes, then calls LoadConversionScheme. It
// then reads the resulting TConversionScheme record and Message, including how repeated loads
// reuse, refresh or retry that same record.
constexpr char16_t kRoot[] = u"/norvo/Schemes/Conversion/";

class ConversionSchemeTest : public test::EngineManagerFixture {
 protected:
  void Set(const String& relKey, const String& name, const String& value) {
    ASSERT_TRUE(Config().SetConfigValue(String(kRoot) + relKey, name, Variant::Text(value))) << StringToUtf8(relKey);
  }
  // Each step lives in a node named after the step below the scheme's node, and Steps refers to it
  // by that name.
  void Step(const String& scheme, const String& step, const String& ext, const String& mime, const String& engine) {
    Set(scheme + u"/" + step, u"SourceExtension", ext);
    Set(scheme + u"/" + step, u"SourceMimeType", mime);
    Set(scheme + u"/" + step, u"ConversionEngine", engine);
  }
  const TConversionScheme& Scheme(StringView name) {
    const int32_t id = M().GetConversionSchemeIntId(name);
    EXPECT_GE(id, 0);
    // A lookup that fails is reported by EXPECT_GE and then falls back to index 0, so the cast
    // never receives a negative id.
    return M().ConversionSchemes.at(static_cast<size_t>(id < 0 ? 0 : id));
  }
};

TEST_F(ConversionSchemeTest, LoadsStepsPrioritiesAndSortWords) {
  // The export service shares the name with a conversion engine, and the first mapping must still
  // resolve to the conversion engine's id, tiff.
  AddEngine(zoET_ExportService, u"TiffEngine");  // same name, other kind: never chosen
  const int32_t tiff = AddEngine(zoET_ConversionEngine, u"TiffEngine");
  const int32_t ocr = AddEngine(zoET_ConversionEngine, u"OcrEngine");

  // The blank after the comma belongs to the second step's name.
  Set(u"Office", u"Steps", u"Tif2Pdf, PdfOcr");
  Step(u"Office", u"Tif2Pdf", u".tif", u"image/tiff", u"TiffEngine");
  Set(u"Office/Tif2Pdf", u"RetainOriginal", u"True");
  // The padded, differently cased engine name still resolves to OcrEngine. The MIME type * is kept
  // as written.
  Step(u"Office", u" PdfOcr", u".pdf", u"*", u" ocrengine ");
  Set(u"Office", u"BlobPriority", u".pdf(application/pdf), .tif()");
  // Sort words are matched without regard to case.
  Set(u"Office", u"BlobSortAttribute", u"size");
  Set(u"Office", u"BlobSortOrder", u"descending");

  ASSERT_TRUE(M().LoadConversionScheme(u"Office")) << StringToUtf8(M().Message);
  EXPECT_EQ(M().Message, u"conversion scheme Office successfully loaded");
  const TConversionScheme& s = Scheme(u"office");
  EXPECT_TRUE(s.Initialized);
  EXPECT_FALSE(s.Update);
  EXPECT_EQ(s.Name, u"Office");
  // SORTL holds the upper-cased name, which lets the lookup through Scheme succeed with office.
  EXPECT_EQ(s.SORTL, u"OFFICE");
  ASSERT_EQ(s.Mappings.size(), 2u);
  EXPECT_EQ(s.Mappings[0].EngineId, tiff);
  // Extensions and MIME types in mappings are stored upper-cased.
  EXPECT_EQ(s.Mappings[0].SourceExtension, u".TIF");
  EXPECT_EQ(s.Mappings[0].MimeType, u"IMAGE/TIFF");
  EXPECT_TRUE(s.Mappings[0].RetainOriginal);
  EXPECT_FALSE(s.Mappings[0].Used);
  EXPECT_EQ(s.Mappings[1].EngineId, ocr);
  EXPECT_EQ(s.Mappings[1].SourceExtension, u".PDF");
  EXPECT_EQ(s.Mappings[1].MimeType, u"*");
  EXPECT_FALSE(s.Mappings[1].RetainOriginal);
  ASSERT_EQ(s.BlobPriorities.size(), 2u);
  EXPECT_EQ(s.BlobPriorities[0].Extension, u".PDF");
  EXPECT_EQ(s.BlobPriorities[0].MimeType, u"APPLICATION/PDF");
  EXPECT_EQ(s.BlobPriorities[1].Extension, u".TIF");
  EXPECT_EQ(s.BlobPriorities[1].MimeType, u"");
  EXPECT_EQ(s.BlobSortAttribute, zoBSA_Size);
  EXPECT_EQ(s.BlobSortOrder, zoBSO_Descending);

  // Loaded and current: nothing is read again and Message stays empty, even after the node changed.
  Set(u"Office", u"Steps", u"Tif2Pdf");
  // OFFICE finds the record loaded as Office, so no second record is appended.
  ASSERT_TRUE(M().LoadConversionScheme(u"OFFICE"));
  EXPECT_EQ(M().Message, u"");
  EXPECT_EQ(M().ConversionSchemes.size(), 1u);
  EXPECT_EQ(Scheme(u"Office").Mappings.size(), 2u);

  // Marked for update, it is read again into the same record (its engines stay as they are).
  M().ConversionSchemes[0].Update = true;
  ASSERT_TRUE(M().LoadConversionScheme(u"Office")) << StringToUtf8(M().Message);
  EXPECT_EQ(M().ConversionSchemes.size(), 1u);
  EXPECT_EQ(Scheme(u"Office").Mappings.size(), 1u);
}

TEST_F(ConversionSchemeTest, EmptySchemeTakesTheDefaults) {
  // Steps made only of blanks yields no mappings.
  Set(u"Plain", u"Steps", u"  ");
  ASSERT_TRUE(M().LoadConversionScheme(u"/Plain/")) << StringToUtf8(M().Message);
  const TConversionScheme& s = Scheme(u"/Plain/");
  // The record keeps the name exactly as it was requested, slashes included.
  EXPECT_EQ(s.Name, u"/Plain/");
  EXPECT_TRUE(s.Mappings.empty());
  EXPECT_TRUE(s.BlobPriorities.empty());
  EXPECT_EQ(s.BlobSortAttribute, zoBSA_None);
  EXPECT_EQ(s.BlobSortOrder, zoBSO_Ascending);
}

TEST_F(ConversionSchemeTest, RetainOriginalReadsTheRawText) {
  AddEngine(zoET_ConversionEngine, u"E");
  struct Case {
    const char16_t* raw;  // nullptr: the value is missing
    bool expected;
  };
  // Missing, false, 0 and the empty text read as false. True, 1, -1 and Yes read as true.
  const Case cases[] = {{nullptr, false}, {u"True", true},   {u"false", false}, {u"1", true},
                        {u"-1", true},    {u"0", false},     {u"", false},      {u"Yes", true}};
  String steps;
  // The loop builds the Steps list s0,s1,… and one step node per case, so mapping i belongs to
  // case i.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const String step = u"s" + Utf8ToString(std::to_string(i));
    steps += (i ? u"," : u"") + step;
    Step(u"Flags", step, u".x", u"", u"E");
    if (cases[i].raw) Set(u"Flags/" + step, u"RetainOriginal", cases[i].raw);
  }
  // A Boolean written typed reads back the same way.
  ASSERT_TRUE(Config().SetConfigValue(String(kRoot) + u"Flags/typed", u"RetainOriginal", Variant::Bool(true)));
  Step(u"Flags", u"typed", u".x", u"", u"E");
  // typed is listed last, so it becomes Mappings.back().
  Set(u"Flags", u"Steps", steps + u",typed");

  ASSERT_TRUE(M().LoadConversionScheme(u"Flags")) << StringToUtf8(M().Message);
  const TConversionScheme& s = Scheme(u"Flags");
  ASSERT_EQ(s.Mappings.size(), std::size(cases) + 1);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].raw ? StringToUtf8(cases[i].raw) : "missing");
    EXPECT_EQ(s.Mappings[i].RetainOriginal, cases[i].expected);
  }
  EXPECT_TRUE(s.Mappings.back().RetainOriginal);
}

TEST_F(ConversionSchemeTest, BlobPriorityEntries) {
  struct Case {
    String value;
    std::vector<TBlobPriority> expected;
    const char* note;
  };
  // Extensions and MIME types are trimmed and upper-cased. The rows show the entry boundaries, and
  // how the text before a ( and inside the following ) is taken, when commas and parentheses do
  // not pair up.
  const std::vector<Case> cases = {
      {u".pdf(application/pdf),.tif()", {{u".PDF", u"APPLICATION/PDF"}, {u".TIF", u""}}, "two entries"},
      {u" .png ( image/png ) ", {{u".PNG", u"IMAGE/PNG"}}, "blanks trimmed"},
      {u".pdf,.tif(image/tiff)", {{u".PDF,.TIF", u"IMAGE/TIFF"}}, "no ( takes up to the next ("},
      {u".pdf", {{u"", u""}}, "no ( and no ) at all"},
      {u"a(b,c),d(e)", {{u"A", u"B,C"}, {u"C),D", u"E"}}, "a ) beyond the comma"},
      {u",", {{u"", u""}, {u"", u""}}, "a lone comma gives two empty entries"},
  };
  // With no steps the scheme needs no engine, so only the priority text can make a load differ.
  Set(u"Prio", u"Steps", u"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    Set(u"Prio", u"BlobPriority", c.value);
    // Without this call the loaded, current record would be returned without reading BlobPriority
    // again.
    M().ForceUpdate();
    ASSERT_TRUE(M().LoadConversionScheme(u"Prio")) << StringToUtf8(M().Message);
    const TBlobPriorities& got = Scheme(u"Prio").BlobPriorities;
    ASSERT_EQ(got.size(), c.expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Extension, c.expected[i].Extension);
      EXPECT_EQ(got[i].MimeType, c.expected[i].MimeType);
    }
  }
}

TEST_F(ConversionSchemeTest, SortWords) {
  struct AttributeCase {
    const char16_t* word;
    TBlobSortAttribute expected;
  };
  // Only the exact words, in any case, map to an attribute. Unknown words and padded words give
  // None.
  const AttributeCase attributes[] = {{u"None", zoBSA_None},        {u"blobname", zoBSA_BlobName},
                                      {u"FileName", zoBSA_FileName}, {u"MIMETYPE", zoBSA_MimeType},
                                      {u"Size", zoBSA_Size},         {u"extension", zoBSA_Extension},
                                      {u"date", zoBSA_None},         {u" Size", zoBSA_None}};
  for (const AttributeCase& c : attributes) {
    SCOPED_TRACE(StringToUtf8(c.word));
    EXPECT_EQ(TzoEngineManager::ParseBlobSortAttribute(c.word), c.expected);
  }
  EXPECT_EQ(TzoEngineManager::ParseBlobSortOrder(u"asc"), zoBSO_Ascending);
  EXPECT_EQ(TzoEngineManager::ParseBlobSortOrder(u"DESC"), zoBSO_Descending);
  EXPECT_EQ(TzoEngineManager::ParseBlobSortOrder(u"descending"), zoBSO_Descending);
  EXPECT_EQ(TzoEngineManager::ParseBlobSortOrder(u"ascending"), zoBSO_Descending);
}

TEST_F(ConversionSchemeTest, FailuresAreFramedAndRetried) {
  // A scheme without node: nothing is appended.
  EXPECT_FALSE(M().LoadConversionScheme(u"Nope"));
  // Failure messages follow the frame error loading conversion scheme definition <name> (<cause>).
  EXPECT_EQ(M().Message, u"error loading conversion scheme definition Nope (conversion scheme Nope not found!)");
  EXPECT_TRUE(M().ConversionSchemes.empty());

  // A step node that does not exist is created empty and then lacks its engine; the steps before it
  // stay in the record, which is not initialised.
  AddEngine(zoET_ConversionEngine, u"E");
  Set(u"Broken", u"Steps", u"good,missing");
  Step(u"Broken", u"good", u".a", u"", u"E");
  // The step node is checked missing before the load and present after it, which shows that
  // loading creates it.
  ASSERT_FALSE(Config().NodeExists(String(kRoot) + u"Broken/missing", false));
  EXPECT_FALSE(M().LoadConversionScheme(u"Broken"));
  EXPECT_EQ(M().Message,
            u"error loading conversion scheme definition Broken (empty conversion engine not allowed)");
  EXPECT_TRUE(Config().NodeExists(String(kRoot) + u"Broken/missing", false));
  // The failed load still appended its record, with the steps read before the failure and
  // Initialized false.
  ASSERT_EQ(M().ConversionSchemes.size(), 1u);
  EXPECT_FALSE(M().ConversionSchemes[0].Initialized);
  EXPECT_EQ(M().ConversionSchemes[0].Mappings.size(), 1u);

  // The next request reads it again into the same record; now it succeeds.
  Set(u"Broken/missing", u"ConversionEngine", u"E");
  ASSERT_TRUE(M().LoadConversionScheme(u"Broken")) << StringToUtf8(M().Message);
  ASSERT_EQ(M().ConversionSchemes.size(), 1u);
  EXPECT_TRUE(M().ConversionSchemes[0].Initialized);
  EXPECT_EQ(M().ConversionSchemes[0].Mappings.size(), 2u);

  // An engine that cannot be made available fails with the download's message.
  Set(u"Unknown", u"Steps", u"s");
  Step(u"Unknown", u"s", u".a", u"", u"NoSuchEngine");
  EXPECT_FALSE(M().LoadConversionScheme(u"Unknown"));
  const std::string message = StringToUtf8(M().Message);
  // rfind at position 0 checks only that the message starts with the framed download error.
  EXPECT_EQ(message.rfind("error loading conversion scheme definition Unknown (error downloading engine from database (",
                          0),
            0u)
      << message;
  // The frame's closing parenthesis ends the message after the inner one.
  EXPECT_EQ(message.back(), ')');
}

TEST_F(ConversionSchemeTest, NameWithOuterBlanksKeepsOneRecord) {
  // The record keeps the untrimmed name, so the trimming lookup never finds it; loading it again must
  // not append a record per request.
  Set(u"Padded", u"Steps", u"");
  ASSERT_TRUE(M().LoadConversionScheme(u" Padded ")) << StringToUtf8(M().Message);
  EXPECT_EQ(M().GetConversionSchemeIntId(u" Padded "), -1);
  ASSERT_TRUE(M().LoadConversionScheme(u" Padded "));
  EXPECT_EQ(M().Message, u"");
  ASSERT_EQ(M().ConversionSchemes.size(), 1u);
  // SORTL is the upper-cased name with its blanks kept.
  EXPECT_EQ(M().ConversionSchemes[0].SORTL, u" PADDED ");
}

TEST_F(ConversionSchemeTest, AddConversionMappingAndClear) {
  const int32_t engine = AddEngine(zoET_ConversionEngine, u"E");
  Set(u"S", u"Steps", u"");
  ASSERT_TRUE(M().LoadConversionScheme(u"S"));
  try {
    // A blank engine name makes AddConversionMapping throw, carrying kMsgEmptyConversionEngine as
    // its text.
    M().AddConversionMapping(0, u".a", u"", false, u"  ");
    FAIL() << "a blank engine name was taken";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), TzoEngineManager::kMsgEmptyConversionEngine);
  }
  // Only scheme 0 exists, so index 5 returns false.
  EXPECT_FALSE(M().AddConversionMapping(5, u".a", u"", false, u"E"));  // no such scheme
  // Lower-case e resolves to engine E. The extension and MIME type are stored upper-cased.
  ASSERT_TRUE(M().AddConversionMapping(0, u".pdf", u"application/pdf", true, u"e"));
  ASSERT_EQ(M().ConversionSchemes[0].Mappings.size(), 1u);
  EXPECT_EQ(M().ConversionSchemes[0].Mappings[0].EngineId, engine);
  EXPECT_EQ(M().ConversionSchemes[0].Mappings[0].SourceExtension, u".PDF");
  EXPECT_EQ(M().ConversionSchemes[0].Mappings[0].MimeType, u"APPLICATION/PDF");
  EXPECT_TRUE(M().ConversionSchemes[0].Mappings[0].RetainOriginal);

  // Clearing empties the schemes but leaves the registered engine in Engines.
  EXPECT_TRUE(M().ClearConversionSchemes());
  EXPECT_TRUE(M().ConversionSchemes.empty());
  EXPECT_EQ(M().Engines.size(), 1u);
  EXPECT_TRUE(M().Engines[0].Registered);
}

}  // namespace
}  // namespace zo
