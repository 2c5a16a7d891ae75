// Tests of the configuration document export and import of TzoConfigManager on both back-ends.
// python3's xml, zlib, hashlib and zipfile modules read and make the documents as the oracle.
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config/zoConfigManager.h"
#include "config/zoNorvo.h"
#include "foundation/system/zoBase64.h"
#include "foundation/system/zoScriptTools.h"
#include "foundation/system/zoVersionTools.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"
#include "tests/config/zoConfigTreeFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::Backend;

// Nine bytes, including a NUL and a 0xFF, followed by 300 'x', so 309 bytes in all. The export
// test checks that this 309 comes back as the length prefix of the decompressed blob.
const std::string kBytes = std::string("\x00\x01\xFF zlib\n", 9) + std::string(300, 'x');

// Runs once per back-end through INSTANTIATE_TEST_SUITE_P. Open, dir_ and Row come from
// ConfigTreeFixture, and every helper below takes the manager it works on as an argument.
class ConfigExportTest : public test::ConfigTreeFixture {
 protected:
  // "DATATYPE=text" of every value below key, by path relative to key + "/" + name.
  static std::map<String, String> Values(TzoConfigManager& m, StringView key) {
    TProperties props;
    EXPECT_TRUE(m.GetRecursiveNodeProperties(key, props, true, true)) << StringToUtf8(m.Message());
    std::map<String, String> out;
    // Keys are the property path joined to the name, as the later erase calls show: "/text",
    // "/child/v", "/child/deep/d". Values are "TYPE=text", for example "INT=7", so a change of
    // type or of value shows as a map difference.
    for (const TProperty& p : props)
      out[p.Path + u"/" + p.Name] = p.DataType + u"=" + TzoTypes::VarToStrExt(p.Value);
    return out;
  }

  // A small tree below /src: typed values, binaries, a child and a node whose name holds "/".
  static void Fill(TzoConfigManager& m) {
    // Holds '&', '<', '>', a quote, non-ASCII characters and CR LF, so writing the XML must escape
    // each of them. The oracle expects the CR LF back as stored.
    ASSERT_TRUE(m.SetConfigValue(u"/src", u"text", Variant(String(u"a&b <\u00fc\u20ac> \"q\"\r\nline"))));
    ASSERT_TRUE(m.SetConfigValue(u"/src", u"num", Variant::Int32(42)));
    ASSERT_TRUE(m.SetConfigValue(u"/src", u"when", Variant::Date(46000.5)));
    ASSERT_TRUE(m.SetConfigValue(u"/src", u"flag", Variant(true)));
    // The value is kBytes as base64 text, typed BINARY. Export writes it zlib-compressed with a
    // little-endian four-byte length in front.
    ASSERT_TRUE(
        m.SetConfigValue(u"/src", u"blob", Variant(AnsiToString(TzoBase64::StrToBase64(kBytes))), u"BINARY"));
    // An empty BINARY value, which the oracle expects as an element with no text and no Compressed
    // attribute.
    ASSERT_TRUE(m.SetConfigValue(u"/src", u"none", Variant(String()), u"BINARY"));
    ASSERT_TRUE(m.SetConfigValue(u"/src/child", u"v", Variant(String(u"c"))));
    // A node name with an escaped slash; renames elsewhere show "%2F" stored as a real '/' in
    // KEYNAME.
    ASSERT_TRUE(m.SetConfigValue(u"/src/a%2Fb", u"\u00fcber", Variant::Int32(1)));
  }

  // A non-package export that varies only format and encoding. Every other argument is fixed,
  // including no callback, no property filter and a plain-text description.
  bool ExportTo(TzoConfigManager& m, StringView key, const String& file, TzoExportFormatVersion format,
                TCharEncodeType encoding = zoCE_UTF8) {
    return m.Export(key, file, true, false, u"", u"", u"", false, encoding, {}, nullptr, zoPDT_PlainText,
                    false, "", false, u"", format);
  }
  // Export as a package in format 1.5 with a fixed two-line RichText description. The "\n" in it
  // comes back as "\r\n" from the header.
  bool ExportPackage(TzoConfigManager& m, StringView key, const String& file, StringView name,
                     StringView version, bool overwrite, StringView release = u"") {
    return m.Export(key, file, true, true, name, version, u"line one\nline two", overwrite, zoCE_UTF8, {},
                    nullptr, zoPDT_RichText, false, "", false, release, zoEFV_V1_5);
  }
  // Imports file below key and drops the info text the import returns. The three flags are those
  // the value-by-value and release tests vary.
  bool ImportFrom(TzoConfigManager& m, StringView key, const String& file, bool overwrite = true,
                  bool keepUser = false, bool ignoreRelease = false) {
    String info;
    return m.Import(key, file, info, {}, overwrite, true, false, keepUser, ignoreRelease);
  }
  // A path inside the fixture's temp folder, as a String for the manager's API.
  String File(const std::string& name) { return Utf8ToString(dir_.Folder() + name); }
};

TEST_P(ConfigExportTest, ExportWritesTheDocumentFormat) {
  auto m = Open();
  Fill(*m);
  std::vector<String> visited;
  // The callback records each node path the export visits. The format zoEFV_Unknown still yields a
  // "1.5" document, as the expected output shows.
  ASSERT_TRUE(m->Export(
      u"/src", File("out.txt"), true, true, u"Pack \u00fc", u"1.2", u"info", true, zoCE_UTF8,
      [&](StringView path) { visited.emplace_back(path); }, nullptr, zoPDT_MarkDown, false, "", false, u"7.0",
      zoEFV_Unknown))
      << StringToUtf8(m->Message());
  // The root first, then its children by name, so "a%2Fb" sorts before "child".
  EXPECT_EQ(visited, (std::vector<String>{u"/src", u"/src/a%2Fb", u"/src/child"}));
  const std::string file = dir_.Folder() + "out.xml";  // the extension is replaced
  ASSERT_TRUE(std::filesystem::exists(file));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // The written file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  // xmllint exits non-zero on a document that is not well-formed.
  EXPECT_EQ(test::RunProgram({"xmllint", "--noout", file}).exitCode, 0);

  // The Python oracle parses the file, recomputes the header hash (upper-case MD5 of name,
  // version, id and date joined) and decompresses the blob. It prints one line per fact so a
  // single string comparison checks them all.
  const std::string out = test::Python(R"(
import sys, base64, zlib, hashlib, struct
import xml.etree.ElementTree as ET
root = ET.parse(sys.stdin.readline().strip()).getroot()
a = root.attrib
print(root.tag, a['FormatVersion'], a['Type'], a['PackageVersion'], a['ReleaseRequired'], len(a['PackageId']))
h = hashlib.md5((a['PackageName'] + a['PackageVersion'] + a['PackageId'] + a['PackageDate']).encode()).hexdigest().upper()
print('hash', h == a['Hash'])
info = root.find('Info')
print('info', info.attrib['Contains'], info.text)
content = root.find('Content')
print('root', content.attrib['RootNode'], 'Complete' in content.attrib)
for p in content.findall('Property'):
    if p.attrib['Name'] == 'blob':
        raw = zlib.decompress(base64.b64decode(p.text))
        n = struct.unpack('<I', raw[:4])[0]
        print('blob', p.attrib['DataType'], p.attrib['Compressed'], n, raw[4:] == b'\x00\x01\xff zlib\n' + b'x' * 300)
    elif p.attrib['Name'] == 'none':
        print('none', p.text, 'Compressed' in p.attrib)
    else:
        print(p.attrib['Name'], p.attrib['DataType'], repr(p.text))
for n in content.findall('Node'):
    print('node', n.attrib['Name'], [(q.attrib['Name'], q.text) for q in n.findall('Property')])
)",
                                       file + "\n");
  // Properties appear in name order: blob, flag, none, num, text, when. Date 46000.5 prints with
  // 12:00:00 because the .5 fraction is half a day. PackageId is 32 characters long, and Content
  // has no Complete attribute.
  const std::string expected =
      "n4Document 1.5 Package 1.2 7.0 32\n"
      "hash True\n"
      "info MarkDown info\n"
      "root /src False\n"
      "blob BINARY true 309 True\n"
      "flag BOOLEAN 'True'\n"
      "none None False\n"
      "num INT '42'\n"
      "text UCS4STR 'a&b <\xC3\xBC\xE2\x82\xAC> \"q\"\\r\\nline'\n"  // CR LF as stored
      "when DATE '2025-12-09 12:00:00'\n"
      "node a%2Fb [('\xC3\xBC"
      "ber', '1')]\n"
      "node child [('v', 'c')]\n";
  EXPECT_EQ(out, expected);

  // The header as the reader sees it.
  const Tn4PackageInformation header = m->GetPackageInformation(Utf8ToString(file));
  EXPECT_EQ(m->Message(), u"");
  EXPECT_TRUE(header.IsPackage);
  EXPECT_EQ(header.Name, u"Pack \u00fc");
  EXPECT_EQ(header.FileName, Utf8ToString(file));
  EXPECT_EQ(header.FormatVersion, zoEFV_V1_5);
  // The "7.0" given to Export comes back widened to four parts.
  EXPECT_EQ(TzoVersionTools::GetVersionStr(header.ReleaseRequired), u"7.0.0.0");
  EXPECT_EQ(header.Description, u"info");
  EXPECT_EQ(header.DescriptionType, zoPDT_MarkDown);
  // Only a plausibility bound; the export stamps the current date.
  EXPECT_GT(header.Date, 40000.0);
}

TEST_P(ConfigExportTest, EveryFormatAndEncodingRoundTrips) {
  auto m = Open();
  Fill(*m);
  // XML readers turn a carriage return of text into a line feed unless it is written as a reference.
  ASSERT_TRUE(m->SetConfigValue(u"/src", u"cr", Variant(String(u"one\rtwo\r"))));
  // Taken once before any import, so each case compares against the same source values.
  const std::map<String, String> original = Values(*m, u"/src");
  struct Case {
    TzoExportFormatVersion format;
    TCharEncodeType encoding;
    const char* note;
  };
  // Covers both encodings of 1.2 and 1.5 and the single UTF-8 form of 1.3. The notes show up in
  // failure messages through SCOPED_TRACE.
  const Case cases[] = {{zoEFV_V1_2, zoCE_UTF8, "1.2 in UTF-8 (double-coded names and texts)"},
                        {zoEFV_V1_2, zoCE_UTF16, "1.2 in UTF-16"},
                        {zoEFV_V1_3, zoCE_UTF8, "1.3"},
                        {zoEFV_V1_5, zoCE_UTF8, "1.5"},
                        {zoEFV_V1_5, zoCE_UTF16, "1.5 in UTF-16"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const String file = File("f" + std::to_string(n) + ".xml");
    // Each case gets its own file f0..f4 and target /dst0../dst4, so one case's import cannot mask
    // another's.
    const String target = u"/dst" + Utf8ToString(std::to_string(n++));
    ASSERT_TRUE(ExportTo(*m, u"/src", file, c.format, c.encoding)) << StringToUtf8(m->Message());
    EXPECT_EQ(test::RunProgram({"xmllint", "--noout", StringToUtf8(file)}).exitCode, 0);
    ASSERT_TRUE(ImportFrom(*m, target, file)) << StringToUtf8(m->Message());
    // Every value and type must survive this export-and-import pair unchanged.
    EXPECT_EQ(Values(*m, target), original);
  }
  // The binary value holds the same bytes again.
  const Variant blob = m->GetConfigValue(u"/dst4", u"blob", Variant());
  // Decoding the stored base64 must give back the exact 309 bytes.
  EXPECT_EQ(TzoBase64::Base64ToStr(StringToAnsi(TzoTypes::VarToStr(blob))), kBytes);
}

TEST_P(ConfigExportTest, ExclusionsDefaultsFiltersAndScripts) {
  auto m = Open();
  Fill(*m);
  // A grandchild, to check that an excluded node also drops everything below it.
  ASSERT_TRUE(m->SetConfigValue(u"/src/child/deep", u"d", Variant::Int32(5)));
  const StringView exclusions = u"/norvo/Classes/Behaviour/Export/Exclusions";
  // Written in upper case, yet it excludes /src/child and everything below it.
  ASSERT_TRUE(m->SetConfigValue(exclusions, u"/SRC/CHILD/", Variant(String())));  // the node and below
  // An exclusion naming a single value by path and name.
  ASSERT_TRUE(m->SetConfigValue(exclusions, u"/src/num", Variant(String())));
  // On export the value /src/text is replaced by INT 7, so the import sees "INT=7" under "/text".
  ASSERT_TRUE(
      m->SetConfigValue(u"/norvo/Classes/Behaviour/Export/Defaults", u"/src/TEXT", Variant::Int32(7)));
  const String file = File("x.xml");
  ASSERT_TRUE(ExportTo(*m, u"/src", file, zoEFV_V1_5));
  ASSERT_TRUE(ImportFrom(*m, u"/dst", file));
  // The expected map is the source minus the excluded entries, with the default applied.
  std::map<String, String> expected = Values(*m, u"/src");
  expected.erase(u"/child/v");
  expected.erase(u"/child/deep/d");
  expected.erase(u"/num");
  expected[u"/text"] = u"INT=7";
  EXPECT_EQ(Values(*m, u"/dst"), expected);
  // The excluded node is not even created empty at the target.
  EXPECT_FALSE(m->NodeExists(u"/dst/child", false));

  // A property filter marks the elements incomplete and writes only the listed names.
  TStringList only;
  only.Add(u"flag");
  // With the third argument false and only "flag" listed, the details show one node, marked
  // incomplete and naming that property.
  ASSERT_TRUE(m->Export(u"/src", file, false, false, u"", u"", u"", false, zoCE_UTF8, {}, &only,
                        zoPDT_PlainText, false, "", false, u"", zoEFV_V1_5));
  const Tn4PackageInformation details = m->GetPackageDetails(file, true);
  ASSERT_EQ(details.NodeList.size(), 1U);
  EXPECT_FALSE(details.NodeList[0].Complete);
  EXPECT_EQ(details.NodeList[0].Properties, (std::vector<String>{u"flag"}));

  // Script nodes: bookkeeping values stay behind, Redirect never travels, the script is locked.
  const StringView script = u"/norvo/Scripts/Process/s1";
  // Bookkeeping values of a script node; only "Other" of these is expected to come back.
  for (const auto* name : {u"Redirect", u"ScriptBackup", u"LockDate", u"LockUser", u"Markers", u"Other"}) {
    ASSERT_TRUE(m->SetConfigValue(script, name, Variant(String(u"x"))));
  }
  ASSERT_TRUE(m->SetConfigValue(script, u"Script", Variant(String(u"/print 1"))));
  // The "pw" and true arguments make the exported script locked, which the check on the imported
  // Script value shows.
  ASSERT_TRUE(m->Export(script, file, false, false, u"", u"", u"", false, zoCE_UTF8, {}, nullptr,
                        zoPDT_PlainText, true, "pw", false, u"", zoEFV_V1_5));
  // Clears every value of the script node, then sets a local Redirect that the import must leave
  // alone.
  ASSERT_TRUE(m->DeleteConfigValue(script, u"", true));
  ASSERT_TRUE(m->SetConfigValue(script, u"Redirect", Variant(String(u"kept"))));
  // An empty key imports to the document's own RootNode.
  ASSERT_TRUE(ImportFrom(*m, u"", file));
  TProperties props;
  ASSERT_TRUE(m->GetNodeProperties(script, props, true, false, false, u"", "", false, true, false));
  std::vector<String> names;
  for (const TProperty& p : props) names.push_back(p.Name);
  // ScriptBackup, LockDate, LockUser and Markers stayed behind, and Secured was added by the
  // import.
  EXPECT_EQ(names, (std::vector<String>{u"Other", u"Redirect", u"Script", u"Secured"}));
  EXPECT_EQ(TzoTypes::VarToStr(m->GetConfigValue(script, u"Redirect", Variant())), u"kept");
  EXPECT_TRUE(TzoTypes::VarToBoolean(m->GetConfigValue(script, u"Secured", Variant())));
  const AnsiString locked = StringToAnsi(TzoTypes::VarToStr(m->GetConfigValue(script, u"Script", Variant())));
  // The stored Script is locked text that unlocks to the original line.
  EXPECT_EQ(TzoScriptTools::UnlockScript(locked, true), "/print 1");
}

TEST_P(ConfigExportTest, PackagesAppendRecordAndCheckTheirRelease) {
  auto m = Open();
  ASSERT_TRUE(m->SetConfigValue(u"/p1", u"a", Variant::Int32(1)));
  ASSERT_TRUE(m->SetConfigValue(u"/p2/sub", u"Description", Variant(String(u"help text"))));
  const String file = File("pack.xml");
  // Overwrite true starts a fresh file whose header names Demo 2.1.
  ASSERT_TRUE(ExportPackage(*m, u"/p1", file, u"Demo", u"2.1", true));
  const Tn4PackageInformation first = m->GetPackageInformation(file);
  // Overwrite false appends /p2 to the same document; name, id and description stay those of the
  // first export.
  ASSERT_TRUE(ExportPackage(*m, u"/p2", file, u"Other", u"9.9", false));  // appended, first header kept
  const Tn4PackageInformation both = m->GetPackageDetails(file, false);
  EXPECT_EQ(both.Id, first.Id);
  EXPECT_EQ(both.Name, u"Demo");
  EXPECT_EQ(both.Description, u"line one\r\nline two");
  EXPECT_EQ(both.DescriptionType, zoPDT_RichText);
  std::vector<std::pair<String, bool>> nodes;
  for (const TzoPackageNode& n : both.NodeList) nodes.emplace_back(n.NodeName, n.RootNode);
  // Node names are written relative and end in "/". RootNode marks the two exported roots, not
  // their children.
  EXPECT_EQ(nodes,
            (std::vector<std::pair<String, bool>>{{u"p1/", true}, {u"p2/", true}, {u"p2/sub/", false}}));
  // Index 1 is "p2/", which has the child "p2/sub/".
  EXPECT_TRUE(both.NodeList[1].HasSubNodes);
  bool isPackage = false;
  String infoText, infoType, name, version, id;
  TzoPackageNodes list;
  // The string overload gives the description type as text and the version normalized to four
  // parts.
  EXPECT_TRUE(m->GetPackageDetails(file, isPackage, infoText, infoType, name, version, id, list));
  EXPECT_TRUE(isPackage);
  EXPECT_EQ(infoType, u"RichText");
  EXPECT_EQ(version, u"2.1.0.0");
  EXPECT_EQ(id, AnsiToString(first.Id));
  EXPECT_EQ(list.size(), 3U);

  // A package goes to its own roots whatever root the import names, and is recorded.
  ASSERT_TRUE(m->DeleteConfigValue(u"/p1", u"a", false));
  ASSERT_TRUE(m->DeleteConfigValue(u"/p2/sub", u"Description", false));
  // The "/elsewhere" root is ignored for a package; each node goes back to its recorded root.
  ASSERT_TRUE(ImportFrom(*m, u"/elsewhere", file)) << StringToUtf8(m->Message());
  EXPECT_EQ(TzoTypes::VarToStr(m->GetConfigValue(u"/p1", u"a", Variant())), u"1");
  // A Description value ends up in the help context store, keyed by the node path with a trailing
  // slash.
  EXPECT_EQ(
      TzoTypes::VarToStr(m->GetConfigValue(u"/norvo/Classes/Help/Context/Customer", u"/p2/sub/", Variant())),
      u"help text");
  // Package records are filed by package name and by the four-part version.
  const StringView details = u"/norvo/Classes/Packages/Details/Demo/2.1.0.0";
  EXPECT_EQ(TzoTypes::VarToStr(m->GetConfigValue(details, u"PackageId", Variant())), AnsiToString(first.Id));
  // The recorded root is the last one in the document, "/p2".
  EXPECT_EQ(TzoTypes::VarToStr(m->GetConfigValue(details, u"RootNode", Variant())), u"/p2");
  EXPECT_EQ(Row(*m, details, "ImportDate").substr(0, 5), "DATE|");
  const std::string data = Row(*m, details, "PackageData");
  ASSERT_EQ(data.substr(0, 7), "BINARY|");
  // PackageData is the whole imported file, byte for byte, as base64.
  EXPECT_EQ(TzoBase64::Base64ToStr(data.substr(7)), test::ReadFileBytes(StringToUtf8(file)));
  // The summary maps each package name to its version.
  EXPECT_EQ(TzoTypes::VarToStr(m->GetConfigValue(u"/norvo/Classes/Packages/Summary", u"Demo", Variant())),
            u"2.1.0.0");

  // Release requirements: newer than the product stops the import unless told to ignore it.
  const TzoVersion product = TzoNorvo::GetProductTzoVersion();
  ASSERT_NE(product, TzoVersion{});
  // One major release above the running product, e.g. "8.0" when the product is 7.x.
  const String newer = Utf8ToString(std::to_string(product.Major + 1) + ".0");
  for (const auto& [release, passes] :
       std::vector<std::pair<String, bool>>{{newer, false}, {u"", true}, {u"0.0.0.0", true}}) {
    SCOPED_TRACE(StringToUtf8(release));
    ASSERT_TRUE(ExportPackage(*m, u"/p1", file, u"Rel", u"1", true, release));
    EXPECT_EQ(ImportFrom(*m, u"", file), passes);
    if (!passes) {
      // The message shows the required release widened to four parts.
      EXPECT_EQ(m->Message(), u"importing this package requires release " + newer + u".0.0 or higher!");
      // The final true is ignoreRelease, so the same file now imports.
      EXPECT_TRUE(ImportFrom(*m, u"", file, true, false, true));
    }
  }
}

TEST_P(ConfigExportTest, ImportDecidesValueByValue) {
  auto m = Open();
  ASSERT_TRUE(m->SetConfigValue(u"/src", u"user", Variant(String(u"file"))));
  ASSERT_TRUE(m->SetConfigValue(u"/src", u"plain", Variant(String(u"file"))));
  ASSERT_TRUE(m->SetConfigValue(u"/src", u"fresh", Variant(String(u"file"))));
  const String file = File("d.xml");
  ASSERT_TRUE(ExportTo(*m, u"/src", file, zoEFV_V1_5));
  // With fresh gone from the tree, every case below must recreate it from the file.
  ASSERT_TRUE(m->DeleteConfigValue(u"/src", u"fresh", false));
  // The extra arguments set a user, a change date of 45000 and the final flag. The check below
  // shows the value then counts as changed by a user.
  ASSERT_TRUE(
      m->SetConfigValue(u"/src", u"user", Variant(String(u"mine")), u"UCS4STR", u"someone", 45000, true));
  ASSERT_TRUE(m->SetConfigValue(u"/src", u"plain", Variant(String(u"mine"))));
  ASSERT_TRUE(m->ConfigValueChangedByUser(u"/src", u"user"));

  struct Case {
    bool overwrite, keepUser;
    const char16_t *user, *plain;
  };
  // Overwrite false keeps both local values. Overwrite with keepUser replaces only the value no
  // user changed. Overwrite alone replaces both.
  for (const Case& c : {Case{false, false, u"mine", u"mine"}, Case{true, true, u"mine", u"file"},
                        Case{true, false, u"file", u"file"}}) {
    // Labels the cases 0, 3 and 2 from the two flags.
    SCOPED_TRACE(c.overwrite * 2 + c.keepUser);
    // The previous case's import may have replaced the values, so each case resets them.
    ASSERT_TRUE(
        m->SetConfigValue(u"/src", u"user", Variant(String(u"mine")), u"UCS4STR", u"someone", 45000, true));
    ASSERT_TRUE(m->SetConfigValue(u"/src", u"plain", Variant(String(u"mine"))));
    ASSERT_TRUE(ImportFrom(*m, u"", file, c.overwrite, c.keepUser));
    EXPECT_EQ(TzoTypes::VarToStr(m->GetConfigValue(u"/src", u"user", Variant())), c.user);
    EXPECT_EQ(TzoTypes::VarToStr(m->GetConfigValue(u"/src", u"plain", Variant())), c.plain);
    EXPECT_EQ(TzoTypes::VarToStr(m->GetConfigValue(u"/src", u"fresh", Variant())), u"file");
  }
  // The import's own writes carry no user, and the tree's settings come back afterwards.
  EXPECT_FALSE(m->ConfigValueChangedByUser(u"/src", u"plain"));
  EXPECT_EQ(m->Username(), u"tester");
  EXPECT_FALSE(m->TrackChanges);

  // Change information travels with IncludeChangeInfos.
  ASSERT_TRUE(m->Export(u"/src", file, false, false, u"", u"", u"", false, zoCE_UTF8, {}, nullptr,
                        zoPDT_PlainText, false, "", true, u"", zoEFV_V1_5));
  ASSERT_TRUE(ImportFrom(*m, u"/copy", file));
  TProperties props;
  // The name filter "user" restricts the listing to that one value.
  ASSERT_TRUE(m->GetNodeProperties(u"/copy", props, true, false, false, u"user", "", false, true, false));
  ASSERT_EQ(props.size(), 1U);
  EXPECT_EQ(props[0].User, u"someone");
  // The change date comes across unchanged, not the time of the import.
  EXPECT_DOUBLE_EQ(props[0].Changed, 45000.0);
}

TEST_P(ConfigExportTest, ImportReadsForeignSpellingsAndRefusesBadDocuments) {
  auto m = Open();
  const auto write = [&](const std::string& name, const std::string& text) {
    test::WriteFileBytes(dir_.Folder() + name, text);
    return File(name);
  };
  String info;
  // Mixes element spellings (node, INFO, PROPERTY) and a lower-case data type. A second,
  // lower-case "content" element follows the real one.
  const String mixed =
      write("m.xml",
            "<?xml version=\"1.0\"?><n4Document FormatVersion=\"1.4\" Type=\"Default\">"
            "<Content RootNode=\"/f\"><node Name=\"n\"><Property Name=\"p\" DataType=\"ucs4str\">"
            "a\nb</Property><INFO>hello</INFO></node>"
            "<PROPERTY Name=\"b\" DataType=\"BINARY\">QUJD</PROPERTY></Content>"
            "<content RootNode=\"/ignored\"><Property Name=\"x\" DataType=\"INT\">1</Property>"
            "</content></n4Document>");
  // The sixth argument is false here, unlike in ImportFrom.
  ASSERT_TRUE(m->Import(u"", mixed, info, {}, true, false, false, false, false))
      << StringToUtf8(m->Message());
  // The INFO text inside a node is returned as the import's info.
  EXPECT_EQ(info, u"hello");
  // A bare line feed in text comes back as CR LF.
  EXPECT_EQ(TzoTypes::VarToStr(m->GetConfigValue(u"/f/n", u"p", Variant())), u"a\r\nb");
  // The BINARY text is stored as written, without decoding.
  EXPECT_EQ(Row(*m, u"/f", "b"), "BINARY|QUJD");
  // Only the first content element is read; "/ignored" never appears.
  EXPECT_FALSE(m->NodeExists(u"/ignored", false));

  struct Case {
    std::string text;
    String message;
  };
  // A foreign root, a header whose hash does not match, and an unknown format version. Each case
  // pairs the document with the exact message expected.
  const Case bad[] = {
      {"<other/>", u"Unknown XML filetype!"},
      {"<n4Document FormatVersion=\"1.5\" Type=\"Package\" PackageName=\"P\" PackageVersion=\"1\" "
       "PackageDate=\"2026-01-01 10:00:00\" PackageId=\"ID\" Hash=\"00\"><Content "
       "RootNode=\"/h\"/></n4Document>",
       u"Package hash mismatch (00)!"},
      {"<n4Document FormatVersion=\"2.0\"><Content RootNode=\"/u\"><Property "
       "Name=\"p\">1</Property></Content>"
       "</n4Document>",
       u"unknown n4 import format version"},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(c.text);
    const String file = write("bad.xml", c.text);
    EXPECT_FALSE(m->Import(u"", file, info, {}, true, false, false, false, false));
    EXPECT_EQ(m->Message(), c.message);
    // The rejected hash check wrote nothing at its RootNode "/h".
    EXPECT_FALSE(m->NodeExists(u"/h", false));
  }
  // With RaiseExceptions set, the header reader throws, and Message still carries the same text.
  m->RaiseExceptions = true;
  EXPECT_THROW((void)m->GetPackageInformation(write("bad.xml", bad[1].text)), Exception);
  EXPECT_EQ(m->Message(), bad[1].message);
  m->RaiseExceptions = false;
  // A missing file is refused without an exception once RaiseExceptions is false again.
  EXPECT_FALSE(m->Import(u"", File("missing.xml"), info, {}, true, false, false, false, false));
  const Tn4PackageInformation plain = m->GetPackageInformation(mixed);
  EXPECT_EQ(plain.Description, u"");
  // A document with no description reports the MarkDown type and no package.
  EXPECT_EQ(plain.DescriptionType, zoPDT_MarkDown);
  EXPECT_FALSE(plain.IsPackage);
}

TEST_P(ConfigExportTest, ZipArchivesAreUnpackedReadAndCleanedUp) {
  auto m = Open();
  ASSERT_TRUE(m->SetConfigValue(u"/z1", u"a", Variant::Int32(1)));
  ASSERT_TRUE(m->SetConfigValue(u"/z2", u"b", Variant::Int32(2)));
  ASSERT_TRUE(ExportTo(*m, u"/z1", File("one.xml"), zoEFV_V1_5));
  ASSERT_TRUE(ExportTo(*m, u"/z2", File("two.xml"), zoEFV_V1_5));
  ASSERT_TRUE(m->DeleteConfigValue(u"/z1", u"a", false));
  // The values are deleted so only the archive's import can bring them back.
  ASSERT_TRUE(m->DeleteConfigValue(u"/z2", u"b", false));
  const std::string tmp = dir_.Folder() + "tmp";
  std::filesystem::create_directory(tmp);
  // Points the temp folder at tmp so the unpacked files can be counted afterwards.
  test::ScopedEnv env("TMPDIR", tmp);
  const auto zip = [&](const std::string& name, const std::string& entries) {
    test::Python("import zipfile\nz = zipfile.ZipFile('" + dir_.Folder() + name + "', 'w')\n" + entries +
                 "z.close()\n");
    return File(name);
  };
  const std::string d = dir_.Folder();
  const String good =
      zip("p.zip", "z.write('" + d + "one.xml', 'one.xml')\nz.write('" + d + "two.xml', 'sub/two.xml')\n");
  String info;
  ASSERT_TRUE(m->Import(u"", good, info, {}, true, false, false, false, false)) << StringToUtf8(m->Message());
  EXPECT_EQ(TzoTypes::VarToStr(m->GetConfigValue(u"/z1", u"a", Variant())), u"1");
  EXPECT_EQ(TzoTypes::VarToStr(m->GetConfigValue(u"/z2", u"b", Variant())), u"2");
  size_t left = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tmp))
    left += entry.is_regular_file();
  // No unpacked file remains after the import.
  EXPECT_EQ(left, 0U);

  // An entry that would leave the temp folder refuses the archive.
  const String evil = zip("e.zip", "z.writestr('../evil.xml', open('" + d + "one.xml').read())\n");
  EXPECT_FALSE(m->Import(u"", evil, info, {}, true, false, false, false, false));
  // The refusal left nothing one level up from the unpack folder.
  EXPECT_FALSE(std::filesystem::exists(dir_.Folder() + "evil.xml"));
}

// Each test runs once against SQLite and once against PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, ConfigExportTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         test::BackendName);

}  // namespace
}  // namespace zo
