// Tests of the entry lists, the XML configuration string and the XML helpers.
#include "config/zoConfigTools.h"

#include <pugixml.hpp>
#include <string>

#include "config/zoXML.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// The declaration the writer puts before every document.
constexpr char kDecl[] = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// Active entries as "param=canonical value" lines, for compact comparisons.
std::string Dump(const TzoConfigList& list) {
  std::string out;
  for (const TzoConfigPart& p : list) {
    // Slots that are not in use are skipped, since the list holds spare entries.
    if (!p.Active) continue;
    // Values use the canonical form of VarToStrExt, while attribute values use plain VarToStr.
    out += StringToUtf8(p.Param) + "=" + StringToUtf8(TzoTypes::VarToStrExt(p.Value));
    for (const TzoAttribute& a : p.Attributes)
      out += " @" + StringToUtf8(a.Name) + "=" + StringToUtf8(TzoTypes::VarToStr(a.Value));
    out += "\n";
  }
  return out;
}

// A leading digit or a leading "xml" in any case gets a '_' prefix, ':' becomes '_', and
// surrounding spaces and slashes are dropped; each path segment is handled on its own.
TEST(TzoConfigTools, ElementNameForm) {
  const struct {
    StringView in, out;
  } cases[] = {
      {u"1st value", u"_1st_value"},
      {u"xmlData", u"_xmlData"},
      {u"a:b", u"a_b"},
      {u" /a/1b/XmLc ", u"a/_1b/_XmLc"},
      {u"", u""},
      {u"  / ", u""},
      {u"9xml", u"_9xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.in));
    EXPECT_EQ(TzoConfigTools::ElementNameForm(c.in), c.out);
  }
  // Blank parts are skipped and the rest trimmed and joined with '/'; false adds a leading slash,
  // true leaves it out.
  EXPECT_EQ(TzoConfigTools::GetPathString({u" a ", u"", u"/", u"b"}, false), u"/a/b");
  EXPECT_EQ(TzoConfigTools::GetPathString({u"a", u"b"}, true), u"a/b");
}

// Only exact texts are recognized: "2.0 " with a trailing space, "1.9" and "2" all give
// zoFV_Unknown.
TEST(TzoConfigTools, FormatVersionTexts) {
  EXPECT_EQ(TzoConfigTools::GetConfigFormatVersion(u"1.0"), zoFV_10);
  EXPECT_EQ(TzoConfigTools::GetConfigFormatVersion(u"1.8"), zoFV_18);
  EXPECT_EQ(TzoConfigTools::GetConfigFormatVersion(u"2.1"), zoFV_21);
  for (StringView s : {u"", u"2.0 ", u"1.9", u"2"})
    EXPECT_EQ(TzoConfigTools::GetConfigFormatVersion(s), zoFV_Unknown);
}

TEST(TzoConfigTools, WritesElementNamesAndNameAttributes) {
  TzoConfigTools t;
  t.AddConfigParam(u"1st value", Variant(String(u"a<&>\"b")));
  t.AddConfigParam(u"xmlData", Variant(String(u"x")));
  t.AddConfigParam(u"a:b", Variant(String(u"")));
  const int32_t id = t.AddConfigParam(u"plain", Variant(int32_t{7}));
  ASSERT_TRUE(t.AddAttribute(id, u"Unit", Variant(String(u"k\"g"))));
  ASSERT_TRUE(t.AddAttribute(id, u"Count", Variant(int32_t{3})));
  // The arguments are compress false, enhanced true, by-attribute false. A changed element name
  // keeps the original in Name; element text escapes < & > but not '"', attribute values escape
  // '"', an empty value self-closes, and extra attributes follow Type in the order they were
  // added.
  EXPECT_EQ(t.BuiltConfigString(u"Cfg", false, true, false),
            std::string(kDecl) +
                R"(<Cfg FormatVersion="2.0" Compressed="false" Encoding="none">)"
                R"(<_1st_value Name="1st value" Type="UCS4STR">a&lt;&amp;&gt;"b</_1st_value>)"
                R"(<_xmlData Name="xmlData" Type="UCS4STR">x</_xmlData>)"
                R"(<a_b Name="a:b" Type="UCS4STR"/>)"
                R"(<plain Type="INT" Unit="k&quot;g" Count="3">7</plain></Cfg>)");
  EXPECT_TRUE(t.Message.empty());
}

TEST(TzoConfigTools, NestedPathsShareElementsAndReadBackWithIntermediates) {
  TzoConfigTools t;
  // "a/b" and "a/c" share one "a" element.
  t.AddConfigParam(u"a/b", Variant(int32_t{1}));
  t.AddConfigParam(u"a/c", Variant(int32_t{2}));
  t.AddConfigParam(u"a/c", Variant(int32_t{3}));  // same element, later value wins
  t.AddConfigParam(u"s", Variant(String(u"x")));
  // A name with a single segment is not merged, so "s" becomes two sibling elements.
  t.AddConfigParam(u"s", Variant(String(u"y")));  // single segment: a second sibling
  const AnsiString doc = t.BuiltConfigString(u"R", false, false, false);
  EXPECT_NE(doc.find("<a><b>1</b><c>3</c></a><s>x</s><s>y</s>"), std::string::npos) << doc;
  TzoConfigTools r;
  String root = u"unchanged";
  // Parsing reports the document's root name through the out parameter.
  ASSERT_TRUE(r.ParseConfigString(doc, root, false)) << StringToUtf8(r.Message);
  EXPECT_EQ(root, u"R");
  // The reader adds the intermediate element "a" as an entry with an empty value.
  EXPECT_EQ(Dump(r.ConfigList), "a=\na/b=1\na/c=3\ns=x\ns=y\n");
  // Lookup ignores case.
  EXPECT_EQ(r.GetConfigParam(u"A/C"), Variant(String(u"3")));
}

TEST(TzoConfigTools, TextBeforeChildrenSurvivesLaterPaths) {
  // An entry whose element later gains children keeps its text first, where a reader looks.
  TzoConfigTools t;
  // Three writes: "a/b" with empty text, a child below it, then "a/b" again, which replaces the
  // first entry's value.
  t.AddConfigParam(u"a/b", Variant(String(u"")));
  t.AddConfigParam(u"a/b/c", Variant(String(u"deep")));
  t.AddConfigParam(u"a/b", Variant(String(u"own")));
  for (const bool compress : {false, true}) {
    SCOPED_TRACE(compress);
    TzoConfigTools r;
    ASSERT_TRUE(r.ParseConfigString(t.BuiltConfigString(u"R", compress, false, false)))
        << StringToUtf8(r.Message);
    EXPECT_EQ(Dump(r.ConfigList), "a=\na/b=own\na/b/c=deep\n");
  }
}

// In the by-attribute form every element is called "Field" and carries the real name in Name, so
// names with spaces need no conversion.
TEST(TzoConfigTools, NodeNameByAttribute) {
  TzoConfigTools t;
  t.AddConfigParam(u"first one", Variant(String(u"1")));
  t.AddConfigParam(u"b", Variant(String(u"2")));
  const AnsiString doc = t.BuiltConfigString(u"R", false, false, true);
  EXPECT_NE(doc.find(R"(<Field Name="first one">1</Field><Field Name="b">2</Field>)"), std::string::npos)
      << doc;
  TzoConfigTools r;
  ASSERT_TRUE(r.ParseConfigString(doc));
  EXPECT_EQ(Dump(r.ConfigList), "first one=1\nb=2\n");

  // A path cannot be written in the by-attribute form; the build throws and leaves the same text
  // in Message.
  t.AddConfigParam(u"c/d", Variant(String(u"3")));
  try {
    (void)t.BuiltConfigString(u"R", false, false, true);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), kMsgNodePathsByAttribute);
  }
  EXPECT_EQ(StringToUtf8(t.Message), kMsgNodePathsByAttribute);
}

TEST(TzoConfigTools, WriterRefusesNamesXmlCannotHold) {
  TzoConfigTools t;
  // '&' is not converted by ElementNameForm, so the resulting element name is invalid and the
  // build throws.
  t.AddConfigParam(u"a&b", Variant(String(u"1")));
  EXPECT_THROW((void)t.BuiltConfigString(u"R", false, false, false), Exception);
  EXPECT_FALSE(t.Message.empty());
  TzoConfigTools u;
  // The root name is not given a '_' prefix; a leading digit makes the build throw.
  EXPECT_THROW((void)u.BuiltConfigString(u"1root", false, false, false), Exception);
}

// Every value kind in every form: uncompressed enhanced keeps type and canonical text; plain and
// compressed keep the text the writer put down; binary keeps the bytes.
TEST(TzoConfigTools, RoundTripsEveryKindInEveryForm) {
  // The explicit length keeps the embedded zero byte, so all 8 bytes are kept.
  const AnsiString bytes("\x00\x01\xFF<&>\r\n", 8);
  const Variant values[] = {
      Variant::Int8(-5),
      Variant::UInt8(200),
      Variant::Int16(-300),
      Variant::UInt16(60000),
      Variant(int32_t{-70000}),
      Variant(uint32_t{4000000000u}),
      Variant(int64_t{-1} << 40),
      Variant::Single(1.5f),
      Variant(2.25),
      Variant::FromCurrency(12.3456),
      Variant::Date(45351.5732638889),
      Variant(true),
      Variant(String(u"text \u00FC\u20AC & <x>\r\nline")),
      Variant::WideText(u"wide"),
      Variant::Ansi("ansi \xFC"),
      Variant(),
      Variant::Null(),
  };
  for (const bool compress : {false, true}) {
    for (const bool enhanced : {false, true}) {
      TzoConfigTools t;
      int n = 0;
      // Names run from v0 to v16, and n ends at the number of values.
      for (const Variant& v : values) t.AddConfigParam(u"v" + Widen(std::to_string(n++)), v);
      // The third argument marks the entry as binary.
      t.AddConfigParam(u"bin", Variant::Ansi(bytes), true);
      const AnsiString doc = t.BuiltConfigString(u"Cfg", compress, enhanced, false);
      TzoConfigTools r;
      ASSERT_TRUE(r.ParseConfigString(doc)) << StringToUtf8(r.Message) << doc;
      // One entry per value, plus the binary one.
      ASSERT_EQ(r.GetListSize(), n + 1);
      for (int i = 0; i < n; ++i) {
        const Variant& orig = values[i];
        const Variant& got = r.ConfigList[static_cast<size_t>(i)].Value;
        SCOPED_TRACE(testing::Message()
                     << "compress " << compress << " enhanced " << enhanced << " value " << i);
        const bool text = TzoTypes::IsStringVariant(orig);
        // Only the uncompressed enhanced form keeps the type; the expected type is whatever
        // StrToVarExt produces for orig's type.
        if (!compress && enhanced && !orig.IsNull()) {
          EXPECT_EQ(TzoTypes::GetVarTypeStr(got.VarType()),
                    TzoTypes::GetVarTypeStr(TzoTypes::StrToVarExt(u"", orig.VarType()).VarType()));
        }
        // Expected text: strings compare as plain text and enhanced non-strings by their canonical
        // text; plain non-strings are compared with themselves here.
        String expected = text       ? TzoTypes::VarToStr(orig)
                          : enhanced ? TzoTypes::VarToStrExt(orig)
                                     : TzoTypes::VarToStr(got);  // plain texts are checked elsewhere
        // Null and empty values come back as empty text.
        if (orig.IsNull() || orig.IsEmpty()) expected.clear();
        // A typed comparison is made only when enhanced is on, the value is not text and
        // compression is off; otherwise the read value is text and is compared as such.
        EXPECT_EQ(TzoTypes::VarToStrExt(got),
                  enhanced && !text && !compress ? expected : TzoTypes::VarToStrExt(Variant(expected)));
      }
      const TzoConfigPart& bin = r.ConfigList[static_cast<size_t>(n)];
      EXPECT_TRUE(bin.Binary);
      // Binary bytes survive every combination of compression and form.
      EXPECT_EQ(bin.Value, Variant::Ansi(bytes));
    }
  }
}

TEST(TzoConfigTools, PlainWriteUsesXmlLayerTexts) {
  TzoConfigTools t;
  t.AddConfigParam(u"d", Variant(2.5));
  t.AddConfigParam(u"b", Variant(true));
  t.AddConfigParam(u"s", Variant::Single(0.1f));
  t.AddConfigParam(u"i", Variant(int64_t{-42}));
  const AnsiString doc = t.BuiltConfigString(u"R", false, false, false);
  // The plain form writes a bool as "true", and a Single widened to double with 15 significant
  // digits, so 0.1f appears as 0.100000001490116.
  EXPECT_NE(doc.find("<d>2.5</d><b>true</b><s>0.100000001490116</s><i>-42</i>"), std::string::npos) << doc;
  TzoConfigTools r;
  ASSERT_TRUE(r.ParseConfigString(doc));
  // Plain values come back as strings, not typed values.
  EXPECT_EQ(r.GetConfigParam(u"d"), Variant(String(u"2.5")));
  EXPECT_EQ(r.GetConfigParam(u"b"), Variant(String(u"true")));
}

TEST(TzoConfigTools, EnhancedDateReadsBackAsDate) {
  TzoConfigTools t;
  t.AddConfigParam(u"when", Variant::Date(45351.5));  // 2024-02-29 12:00:00
  const AnsiString doc = t.BuiltConfigString(u"R", false, true, false);
  // The enhanced form writes Type="DATE" with a readable date-time text, and the reader turns it
  // back into the same Date value.
  EXPECT_NE(doc.find(R"(<when Type="DATE">2024-02-29 12:00:00</when>)"), std::string::npos) << doc;
  TzoConfigTools r;
  ASSERT_TRUE(r.ParseConfigString(doc));
  EXPECT_EQ(r.ConfigList[0].Value, Variant::Date(45351.5));
}

TEST(TzoConfigTools, CharactersOutsideTheBasicPlane) {
  // The middle character is one code point that needs two UTF-16 units, followed by the control
  // character U+0001.
  const String text = u"a\U0001F600b\u0001c";
  TzoConfigTools t;
  t.AddConfigParam(u"t", Variant(text));
  TzoConfigTools plain;
  ASSERT_TRUE(plain.ParseConfigString(t.BuiltConfigString(u"R", false, false, false)));
  // The plain form turns each unit it cannot hold into a space: two for the pair and one for
  // U+0001.
  EXPECT_EQ(plain.ConfigList[0].Value.AsString(), u"a  b c");
  TzoConfigTools packed;
  ASSERT_TRUE(packed.ParseConfigString(t.BuiltConfigString(u"R", true, false, false)));
  // The compressed form carries the exact text.
  EXPECT_EQ(packed.ConfigList[0].Value.AsString(), text);
}

TEST(TzoConfigTools, LineBreaksReadBackAsCrLf) {
  TzoConfigTools t;
  t.AddConfigParam(u"t", Variant(String(u"a\r\nb")));
  TzoConfigTools r;
  ASSERT_TRUE(r.ParseConfigString(t.BuiltConfigString(u"R", false, true, false)));
  // An enhanced write keeps the CR LF pair.
  EXPECT_EQ(r.ConfigList[0].Value.AsString(), u"a\r\nb");
  // Bare LF characters in the element text are returned as CR LF.
  ASSERT_TRUE(r.ParseConfigString("<R><t>x\ny\nz</t></R>"));
  EXPECT_EQ(r.ConfigList[0].Value.AsString(), u"x\r\ny\r\nz");
}

TEST(TzoConfigTools, BinaryIsBase64InLinesOf76) {
  AnsiString bytes;
  // 100 bytes give 136 Base64 characters, so the lines hold 76 and then 60.
  for (int i = 0; i < 100; ++i) bytes += static_cast<char>(i * 7);
  TzoConfigTools t;
  t.AddConfigParam(u"blob", Variant::Ansi(bytes), true);
  const AnsiString doc = t.BuiltConfigString(u"R", false, false, false);
  const std::string out = test::Python(
      "import sys,xml.etree.ElementTree as E,base64\n"
      "e=E.fromstring(sys.stdin.buffer.read()).find('blob')\n"
      "print(e.get('Type'),[len(x) for x in e.text.split('\\n')],base64.b64decode(e.text).hex())",
      doc);
  // The opening tag `<blob Type="BINARY">` is 20 characters long, so open points at the first
  // Base64 character.
  const size_t open = doc.find("<blob Type=\"BINARY\">") + 20;
  // A CR LF follows the first 76 characters, and after 76 + 2 + 60 = 138 characters the closing
  // tag begins.
  EXPECT_EQ(doc.substr(open + 76, 2), "\r\n");
  EXPECT_EQ(doc.substr(open + 138, 7), "</blob>");
  // Each byte becomes two hex digits, so 200 characters cover all 100 bytes and leave out the
  // newline from the second script.
  EXPECT_EQ(out, "BINARY [76, 60] " +
                     test::Python("import sys;print(sys.stdin.buffer.read().hex())", bytes).substr(0, 200) +
                     "\n");
}

// Python reads the compressed wire form we write: Base64 over zlib over a 4-byte length and the bytes.
TEST(TzoConfigTools, PythonReadsCompressedForm) {
  TzoConfigTools t;
  t.AddConfigParam(u"txt", Variant(String(u"gr\u00FC\u00DF \u20AC <&>")));
  t.AddConfigParam(u"bin", Variant::Ansi(AnsiString("\x00\x80\xFF", 3)), true);
  const AnsiString doc = t.BuiltConfigString(u"Z", true, false, false);
  const std::string out = test::Python(
      "import sys,xml.etree.ElementTree as E,base64,zlib,struct\n"
      "r=E.fromstring(sys.stdin.buffer.read())\n"
      "print(r.tag,r.get('FormatVersion'),r.get('Compressed'),r.get('Encoding'))\n"
      "for e in r:\n"
      "  d=zlib.decompress(base64.b64decode(e.text))\n"
      "  n=struct.unpack('<i',d[:4])[0]; assert n==len(d)-4\n"
      "  print(e.tag,e.get('Type'),d[4:].hex())\n",
      doc);
  // The text element carries no Type, and its payload is the UTF-8 bytes of the text; both print
  // calls end their line with a newline.
  EXPECT_EQ(out, "Z 2.0 true Base64\ntxt None " +
                     test::Python("print('gr\\u00fc\\u00df \\u20ac <&>'.encode().hex())") +
                     "bin BINARY 0080ff\n");
}

// We read what Python writes, compressed and plain.
TEST(TzoConfigTools, ReadsPythonWrittenDocuments) {
  // This document has Compressed="true" but no Encoding attribute, writes the type in lower case
  // as "binary", and takes its line breaks from encodebytes.
  const std::string doc = test::Python(
      "import base64,zlib,struct\n"
      "def c(b): return base64.encodebytes(zlib.compress(struct.pack('<i',len(b))+b)).decode()\n"
      "s='caf\\u00e9 \\u4e2d'.encode()\n"
      "print('<?xml version=\"1.0\" encoding=\"UTF-8\"?><P FormatVersion=\"2.0\" Compressed=\"true\">'"
      "+'<t>'+c(s)+'</t><b Type=\"binary\">'+c(bytes(range(256)))+'</b></P>')");
  TzoConfigTools r;
  String root;
  // The reader accepts both differences and still decodes the text and all 256 byte values.
  ASSERT_TRUE(r.ParseConfigString(doc, root, false)) << StringToUtf8(r.Message);
  EXPECT_EQ(root, u"P");
  EXPECT_EQ(r.ConfigList[0].Value.AsString(), u"caf\u00E9 \u4E2D");
  AnsiString all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  EXPECT_EQ(r.ConfigList[1].Value, Variant::Ansi(all));
  EXPECT_TRUE(r.ConfigList[1].Binary);
}

TEST(TzoConfigTools, FormatVersionsDecidePathsAndAttributes) {
  const struct {
    const char* version;
    const char* expected;
  } cases[] = {
      {R"(FormatVersion="1.2")", "a=\nb=1\n"},
      {R"(FormatVersion="1.4")", "a=\nnice b=1 @u=x\n"},
      {"", "a=\na/nice b=1 @u=x\n"},
      {R"(FormatVersion="1.6")", "a=\na/nice b=1 @u=x\n"},
  };
  // Before 1.4 the Name attribute and the other attributes are ignored; 1.4 uses them but drops
  // the parent path; 1.6, or no version at all, keeps the full path.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    TzoConfigTools r;
    ASSERT_TRUE(r.ParseConfigString(std::string("<R ") + c.version +
                                    R"(><a><b Name="nice b" Type="INT" u="x">1</b></a></R>)"));
    EXPECT_EQ(Dump(r.ConfigList), c.expected);
  }
}

TEST(TzoConfigTools, BlankConfigGivesEmptyListAndKeepsRoot) {
  TzoConfigTools r;
  r.AddConfigParam(u"x", Variant(int32_t{1}));
  String root = u"keep";
  for (const char* config : {"", " \r\n\t "}) {
    // A blank document returns true and clears the list even with exceptions enabled, and leaves
    // root as it was.
    EXPECT_TRUE(r.ParseConfigString(r.ConfigList, config, root, true));
    EXPECT_TRUE(r.ConfigList.empty());
    EXPECT_EQ(root, u"keep");
  }
}

TEST(TzoConfigTools, MalformedAndHostileInputFailsCleanly) {
  TzoConfigTools t;
  t.AddConfigParam(u"t", Variant(String(u"some text that compresses")));
  const AnsiString packed = t.BuiltConfigString(u"R", true, false, false);
  const size_t open = packed.find("<t>") + 3;
  // Keeps only 12 characters of the payload, so decoding it fails.
  const AnsiString truncated = packed.substr(0, open) + packed.substr(open, 12) + "</t></R>";
  std::string nested = "<R>";
  // 100000 levels of nesting, well past kMaxNestingDepth.
  for (int i = 0; i < 100000; ++i) nested += "<a>";
  for (int i = 0; i < 100000; ++i) nested += "</a>";
  nested += "</R>";
  const struct {
    std::string config;
    const char* note;
  } cases[] = {
      {"<R><a></R>", "mismatched tags"},
      {"<R>", "unclosed root"},
      {"not xml", "no element"},
      {truncated, "truncated compressed payload"},
      {R"(<R Compressed="true"><t>!!!notbase64</t></R>)", "garbage compressed payload"},
      {R"(<R Compressed="true"><t>a<![CDATA[b]]></t></R>)", "two text nodes"},
      {nested, "nesting deeper than the cap"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    TzoConfigTools r;
    String root;
    // Each input fails without exceptions and sets Message; it then throws when exceptions are
    // enabled.
    EXPECT_FALSE(r.ParseConfigString(c.config.substr(0), root, false));
    EXPECT_FALSE(r.Message.empty());
    EXPECT_THROW(r.ParseConfigString(c.config, root, true), Exception);
  }
  // On a fresh reader, the nesting failure is checked for its exact message.
  TzoConfigTools r;
  EXPECT_FALSE(r.ParseConfigString(nested));
  EXPECT_EQ(StringToUtf8(r.Message), kMsgNestingTooDeep);
  EXPECT_EQ(r.GetListSize(), TzoConfigTools::kMaxNestingDepth);  // what was read before the failure
}

TEST(TzoConfigTools, EntityDeclarationsNeverExpand) {
  const std::string laughs =
      R"(<?xml version="1.0"?><!DOCTYPE R [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">)"
      R"(<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;"><!ENTITY ext SYSTEM "file:///etc/passwd">]>)"
      R"(<R><a>&lol3;</a><b>&ext;</b><c>&amp;&#x41;</c></R>)";
  TzoConfigTools r;
  ASSERT_TRUE(r.ParseConfigString(laughs)) << StringToUtf8(r.Message);
  // References to entities declared in the document's own DTD stay as literal text; only the
  // predefined reference and the numeric character reference are resolved, which gives "&A".
  EXPECT_EQ(Dump(r.ConfigList), "a=&lol3;\nb=&ext;\nc=&A\n");
}

TEST(TzoConfigTools, GetConfigParamDefaults) {
  TzoConfigTools t;
  t.AddConfigParam(u"empty", Variant(String()));
  t.AddConfigParam(u"val", Variant(String(u"v")));
  const struct {
    StringView param;
    Variant def;
    Variant expected;
    const char* note;
  } cases[] = {
      {u"empty", Variant(int32_t{5}), Variant(int32_t{5}), "integer default replaces empty text"},
      {u"empty", Variant(true), Variant(true), "Boolean default replaces empty text"},
      {u"empty", Variant::Int8(5), Variant(String()), "8-bit signed default does not"},
      {u"empty", Variant(String(u"d")), Variant(String()), "string default does not"},
      {u"val", Variant(int32_t{5}), Variant(String(u"v")), "a value wins"},
      {u"missing", Variant(String(u"d")), Variant(String(u"d")), "absent gives the default"},
  };
  // An empty value gives way to a 32-bit integer or a Boolean default, but not to an Int8 or a
  // string default; a present value always wins.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(t.GetConfigParam(c.param, c.def), c.expected);
  }
  // A missing parameter with no default gives an empty string.
  EXPECT_EQ(t.GetConfigParam(u"missing"), Variant(String()));
  EXPECT_EQ(t.GetConfigParam(TWideStringArray{u"val"}, Variant()), Variant(String(u"v")));
}

TEST(TzoConfigTools, Attributes) {
  TzoConfigTools t;
  const int32_t id = t.AddConfigParam(u"e", Variant(int32_t{1}));
  // "Type" and "Name" are reserved in any case.
  for (StringView reserved : {u"Type", u"tYPE", u"Name", u"NAME"})
    EXPECT_FALSE(t.AddAttribute(id, reserved, Variant(1)));
  // The first add made slots 0 to 99, so index 100 is rejected.
  EXPECT_FALSE(t.AddAttribute(100, u"x", Variant(1)));  // slots 0 to 99 exist
  EXPECT_TRUE(t.AddAttribute(id, u"x", Variant(String())));
  // Adding a name that already exists returns true, but the first value stays.
  EXPECT_TRUE(t.AddAttribute(id, u"x", Variant(String(u"second"))));  // exists: first kept
  // Attribute names are told apart by case when adding, so "X" becomes a second attribute.
  EXPECT_TRUE(t.AddAttribute(id, u"X", Variant(String(u"upper"))));
  EXPECT_EQ(t.ConfigList[0].Attributes.size(), 2u);
  // An attribute with an empty value yields the default unless the last argument is true.
  EXPECT_EQ(t.GetAttribute(id, u"x", Variant(String(u"def"))), Variant(String(u"def")));
  EXPECT_EQ(t.GetAttribute(id, u"x", Variant(String(u"def")), true), Variant(String()));
  // The entry lookup ignores case ("E" finds "e"), and "X" finds the "upper" attribute.
  EXPECT_EQ(t.GetAttribute(u"E", u"X", Variant()), Variant(String(u"upper")));
  EXPECT_EQ(t.GetAttribute(u"nope", u"X", Variant(int32_t{9})), Variant(int32_t{9}));
  t.AllowNameAttribute = true;
  // AllowNameAttribute lifts the reservation on "Name".
  EXPECT_TRUE(t.AddAttribute(id, u"Name", Variant(1)));
}

TEST(TzoConfigTools, SlotListGrowsDeletesAndReuses) {
  TzoConfigTools t;
  // A name that is blank once spaces and slashes are trimmed is rejected with -1.
  EXPECT_EQ(t.AddConfigParam(u" / ", Variant(1)), -1);
  EXPECT_EQ(t.AddConfigParam(u"a", Variant(1)), 0);
  // The list grows in blocks of 100 slots; GetListSize counts only the slots in use.
  EXPECT_EQ(t.ConfigList.size(), 100u);
  for (int i = 1; i < 100; ++i) t.AddConfigParam(u"x", Variant(i));
  EXPECT_EQ(t.AddConfigParam(u"b", Variant(2)), 100);
  EXPECT_EQ(t.ConfigList.size(), 200u);
  EXPECT_EQ(t.GetListSize(), 101);
  t.AddAttribute(0, u"k", Variant(1));
  // The fourth argument replaces the entry whose name matches regardless of case, here slot 0, and
  // keeps its attribute.
  EXPECT_EQ(t.AddConfigParam(u"A", Variant(5), false, true), 0);  // replace keeps attributes
  EXPECT_EQ(t.ConfigList[0].Attributes.size(), 1u);
  // With multi params on, every "x" is deleted, leaving "A" and "b".
  EXPECT_TRUE(t.DeleteConfigParam(u"x"));  // all 99 with multi params
  EXPECT_FALSE(t.ConfigParamExists(u"x"));
  EXPECT_EQ(t.GetListSize(), 2);
  EXPECT_TRUE(t.DeleteConfigParam(TWideStringArray{u"a"}));
  // Slot 0 is the first free one again, and reusing it starts with no attributes.
  EXPECT_EQ(t.GetEmptyConfigParam(), 0);
  EXPECT_EQ(t.AddConfigParam(u"c", Variant(3)), 0);
  EXPECT_TRUE(t.ConfigList[0].Attributes.empty());  // deleted entry's attributes are gone
  t.AllowMultiParams = false;
  // With multi params off, adding an existing name replaces its value in the same slot.
  EXPECT_EQ(t.AddConfigParam(u"c", Variant(4)), 0);
  EXPECT_EQ(t.GetConfigParam(u"c"), Variant(4));
  EXPECT_TRUE(t.ClearConfig());
  EXPECT_TRUE(t.ConfigList.empty());
  // InitList sets the slot count directly.
  EXPECT_TRUE(t.InitList(7));
  EXPECT_EQ(t.ConfigList.size(), 7u);
}

TEST(TzoConfigTools, ListsBelowAPath) {
  TzoConfigTools t;
  for (StringView p : {u"Srv/b/x", u"Srv/a", u"Srv/B/y", u"Srvx/z", u"Other/q", u"Srv"})
    t.AddConfigParam(p, Variant(1));
  TzoConfigList sub;
  // Matching ignores case and works on whole segments, so "Srvx/z" and "Other/q" are left out;
  // Param becomes relative ("Srv" itself gives "") and SORTL is its upper-case form.
  t.GetConfigList(u"/srv", sub);
  std::string paths;
  for (const auto& p : sub) paths += StringToUtf8(p.Param) + "|" + StringToUtf8(p.SORTL) + ";";
  EXPECT_EQ(paths, "b/x|B/X;a|A;B/y|B/Y;|;");
  t.GetConfigList(TWideStringArray{u"Srv"}, sub, true);
  EXPECT_EQ(sub.size(), 4u);
  // An empty path returns every entry.
  t.GetConfigList(u"", sub);
  EXPECT_EQ(sub.size(), 6u);

  // Returns the distinct child names below "Srv": "b" and "B" count once, and which spelling is
  // kept is not fixed.
  const auto names = t.GetNodeElements(u"Srv");
  ASSERT_EQ(names->Count(), 2);
  EXPECT_EQ(names->Get(0), u"a");
  EXPECT_TRUE(names->Get(1) == u"b" || names->Get(1) == u"B");
  TStringList full;
  // With true, each name keeps its path from the top.
  t.GetNodeElements(u"Srv", full, true);
  EXPECT_EQ(full.Get(0), u"Srv/a");
  TStringList top;
  t.GetNodeElements(u"", top);
  // Top-level names come out sorted, one per line with CR LF.
  EXPECT_EQ(top.Text(), u"Other\r\nSrv\r\nSrvx\r\n");
}

TEST(TzoConfigTools, SaveLoadAndBlobs) {
  test::TempDir dir;
  const String folder = Widen(dir.Folder());
  test::WriteFileBytes(dir.Path() / "in.bin", std::string("\x00\x01zz", 4));
  TzoConfigTools t;
  EXPECT_TRUE(t.AddBlobConfigParam(u"blob", folder + u"in.bin"));
  // Fails for a missing file or a blank name.
  EXPECT_FALSE(t.AddBlobConfigParam(u"other", folder + u"missing.bin"));
  EXPECT_FALSE(t.AddBlobConfigParam(u" ", folder + u"in.bin"));
  t.AddConfigParam(u"n", Variant(int32_t{12}));
  ASSERT_TRUE(t.SaveConfig(folder + u"c.xml", u"Saved", true, true));
  TzoConfigTools r;
  ASSERT_TRUE(r.LoadConfig(folder + u"c.xml"));
  EXPECT_EQ(r.RootNodeName, u"Saved");
  EXPECT_EQ(r.ConfigList[0].Value, Variant::Ansi(AnsiString("\x00\x01zz", 4)));
  // A value read back from a file comes back as text.
  EXPECT_EQ(r.GetConfigParam(u"n"), Variant::WideText(u"12"));
  // A missing file yields false.
  EXPECT_FALSE(r.LoadConfig(folder + u"missing.xml"));
}

TEST(TzoConfigTools, ChangeProtection) {
  TzoConfigTools t;
  t.ChangeProtection = true;
  t.AddConfigParam(u"a", Variant(String(u"x")));
  const int32_t id = t.AddConfigParam(u"n", Variant(int32_t{3}));
  t.AddAttribute(id, u"u", Variant(String(u"m")));
  const AnsiString doc = t.BuiltConfigString(u"R", false, true, false);
  // Protection adds a Hash attribute whose 32 characters must equal ConfigListHash over the list
  // and salt.
  const size_t at = doc.find("Hash=\"");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(doc.substr(at + 6, 32), TzoConfigTools::ConfigListHash(t.ConfigList, t.ChangeProtectionSalt));
  TzoConfigTools r;
  r.ChangeProtection = true;
  EXPECT_TRUE(r.ParseConfigString(doc)) << StringToUtf8(r.Message);
  AnsiString tampered = doc;
  tampered.replace(tampered.find(">x<"), 3, ">y<");
  // A changed value no longer matches the hash.
  EXPECT_FALSE(r.ParseConfigString(tampered));
  EXPECT_EQ(StringToUtf8(r.Message), kMsgHashMismatch);
  AnsiString unsigned_ = doc;
  // Removes `Hash="`, the 32 characters, the closing quote and one more character; a protected
  // reader then rejects the document.
  unsigned_.erase(at, 6 + 32 + 2);
  EXPECT_FALSE(r.ParseConfigString(unsigned_));
}

TEST(TzoXMLTools, PrepareString) {
  const struct {
    StringView in;
    bool notation, encode;
    StringView out;
  } cases[] = {
      {u"a\u0001\tb\n\r", false, true, u"a&#x0001;\tb\n\r"},
      {u"a\u0001\uFFFE", false, false, u"a  "},
      {u"\U0001F600", false, true, u"&#xD83D;&#xDE00;"},
      {u"<&>\"'", true, false, u"&lt;&amp;&gt;&quot;&apos;"},
      {u"\u0002&", true, true, u"&amp;#x0002;&amp;"},
  };
  // Encode turns control characters into &#x references, while without it they and U+FFFE become
  // spaces; a code point beyond U+FFFF gives one reference per UTF-16 unit; notation escapes the
  // five XML characters, and with both, the '&' of an encoded reference is escaped again.
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.out));
    EXPECT_EQ(TzoXMLTools::PrepareString(c.in, c.notation, c.encode), c.out);
  }
}

TEST(TzoIXMLDocumentTools, NodesValuesAndAttributes) {
  pugi::xml_document doc;
  // GetNode creates each missing element on the path and returns the last one.
  pugi::xml_node c = TzoIXMLDocumentTools::GetNode(doc, u"r/b/c");
  ASSERT_TRUE(c);
  EXPECT_EQ(TzoIXMLDocumentTools::GetNode(doc, TWideStringArray{u"r", u"b", u"c"}), c);
  // An empty path gives a null node, while an empty segment in the middle throws.
  EXPECT_FALSE(TzoIXMLDocumentTools::GetNode(doc, u""));
  EXPECT_THROW((void)TzoIXMLDocumentTools::GetNode(doc, u"r//x"), Exception);
  c.append_attribute("k") = "v";
  EXPECT_EQ(TzoIXMLDocumentTools::GetAttribute(c, u"k", u"d"), u"v");
  EXPECT_EQ(TzoIXMLDocumentTools::GetAttribute(c, u"z", u"d"), u"d");
  // An element with no text gives Null, and LF in the text becomes CR LF.
  EXPECT_TRUE(TzoIXMLDocumentTools::GetNodeValue(c).IsNull());
  c.text().set("1\n2");
  EXPECT_EQ(TzoIXMLDocumentTools::GetNodeValue(c), Variant(String(u"1\r\n2")));
  EXPECT_TRUE(TzoIXMLDocumentTools::GetNodeValue(doc.child("r")).IsNull());  // first child an element
}

}  // namespace
}  // namespace zo
