/*
 * Tests how RegistryTree parses registry export text, drops malformed lines and sections,
 * serializes back to text, splits key paths and matches names. Lookup walks a split path to one
 * value and copies it out, so a missing key or value compares as std::nullopt. Dump flattens a
 * tree into one string: each key's path, then its values' names, type numbers, sizes and bytes,
 * then its children in order. One EXPECT_EQ can therefore compare whole trees, ordering included.
 */
#include "platform/registry/zoRegistryTree.h"

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using namespace std::string_literals;

// Sections count only when they name this root; one under HKEY_CURRENT_USER is dropped, as the
// bad-section test checks.
constexpr RegistryRoot kMachine = RegistryRoot::LocalMachine;

std::optional<RegistryValue> Lookup(const RegistryTree& tree, StringView path, StringView name) {
  const RegistryNode* node = tree.Find(*SplitRegistryPath(path));
  const RegistryValue* value = node != nullptr ? node->FindValue(name) : nullptr;
  return value != nullptr ? std::optional<RegistryValue>(*value) : std::nullopt;
}

// Everything a tree holds, in enumeration order, as comparable text.
void Dump(const RegistryNode& node, const std::string& path, std::string& out) {
  // The top node has an empty path and prints as "[]", so child paths start with a backslash, as
  // in "[\Good]".
  out += "[" + path + "]\n";
  for (const auto& [name, value] : node.Values()) {
    // A string value "1" dumps as type 1 size 4: one UTF-16 unit plus a two-byte terminator.
    out += StringToUtf8(name) + " type " + std::to_string(static_cast<uint32_t>(value.Type())) + " size " +
           std::to_string(value.Data().size()) + ":";
    for (const char c : value.Data()) out += std::to_string(static_cast<unsigned char>(c)) + ",";
    out += "\n";
  }
  // Children come in the tree's own order, which the naming test shows is sorted ignoring case.
  for (const RegistryNode* child : node.Children()) Dump(*child, path + "\\" + StringToUtf8(child->Name()), out);
}

std::string Dump(const RegistryTree& tree) {
  std::string out;
  Dump(tree.Top(), "", out);
  return out;
}

TEST(RegistryTree, ReadsAHandWrittenExport) {
  // The text mixes a byte-order mark, a comment, CR LF ends, blank lines, spaces around an equals
  // sign, a hex list continued on an indented line and a lower-case root name, and all of it must
  // parse.
  const std::string file =
      "\xEF\xBB\xBF; written by hand, CR LF line ends\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo\\System]\r\n"
      "@=\"default text\"\r\n"
      "\"Path\"=\"C:\\\\norvo\\\\\"\r\n"
      "\"Count\" = dword:0000002A\r\n"
      "\"Blob\"=hex:de,ad,\\\r\n"
      "  be,ef\r\n"
      "\"Expand\"=hex(2):25,00,41,00,25,00,00,00\r\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
      "\"Big\"=hex(b):01,00,00,00,00,00,00,80\r\n"
      "\"None\"=hex(0):\r\n"
      "\r\n"
      "[hkey_local_machine\\SOFTWARE\\norvo\\System\\ContentTypes]\r\n"
      "\".pdf\"=\"application/pdf\"\r\n";
  const RegistryTree tree = RegistryTree::Parse(kMachine, file);
  const String key = u"SOFTWARE\\norvo\\System";
  // The @ name in the export is the empty value name.
  EXPECT_EQ(Lookup(tree, key, u""), RegistryValue::MakeString(u"default text"));
  EXPECT_EQ(Lookup(tree, key, u"Path"), RegistryValue::MakeString(u"C:\\norvo\\"));
  EXPECT_EQ(Lookup(tree, key, u"Count"), RegistryValue::MakeDword(42));
  EXPECT_EQ(Lookup(tree, key, u"Blob"), RegistryValue::MakeBinary("\xDE\xAD\xBE\xEF"));
  EXPECT_EQ(Lookup(tree, key, u"Expand"), RegistryValue::MakeExpandString(u"%A%"));
  EXPECT_EQ(Lookup(tree, key, u"Multi"), RegistryValue::MakeMultiString({u"a", u"b"}));
  // hex(b) is the qword type and is little-endian, so the last byte listed is the most
  // significant.
  EXPECT_EQ(Lookup(tree, key, u"Big"), RegistryValue::MakeQword(0x8000000000000001ull));
  EXPECT_EQ(Lookup(tree, key, u"None"), RegistryValue());
  EXPECT_EQ(Lookup(tree, key + u"\\ContentTypes", u".pdf"), RegistryValue::MakeString(u"application/pdf"));
  // SOFTWARE was created only implicitly and holds one child, so both sections share one chain of
  // keys despite their different root spellings.
  EXPECT_EQ(tree.Find(*SplitRegistryPath(u"SOFTWARE"))->ChildNames(), std::vector<String>{u"norvo"});
}

// Each case parses alone under section K, and std::nullopt means the line was dropped while
// parsing went on. The first two rows share one body to show that the following line survives.
TEST(RegistryTree, SkipsMalformedLinesAndKeepsTheRest) {
  struct Case {
    const char* note;
    std::string body;  // follows "[HKEY_LOCAL_MACHINE\K]\n"
    std::u16string name;
    std::optional<RegistryValue> expected;
  };
  const std::optional<RegistryValue> none;
  const auto text = [](const char16_t* s) { return std::optional(RegistryValue::MakeString(s)); };
  // A name differing only in case overwrites the earlier value. An embedded NUL is stored as its
  // own UTF-16 unit before the usual terminator.
  const Case cases[] = {
      {"unclosed quote", "\"a\"=\"x\n\"b\"=\"ok\"\n", u"a", none},
      {"line after an unclosed quote", "\"a\"=\"x\n\"b\"=\"ok\"\n", u"b", text(u"ok")},
      {"text after the closing quote", "\"a\"=\"x\" y\n", u"a", none},
      {"unclosed name", "\"a=\"x\"\n", u"a", none},
      {"no equals sign", "\"a\" \"x\"\n", u"a", none},
      {"unquoted name", "a=\"x\"\n", u"a", none},
      {"dword of nine digits", "\"a\"=dword:123456789\n", u"a", none},
      {"dword not hex", "\"a\"=dword:12g4\n", u"a", none},
      {"dword empty", "\"a\"=dword:\n", u"a", none},
      {"hex byte of three digits", "\"a\"=hex:123\n", u"a", none},
      {"hex byte not hex", "\"a\"=hex:01,zz\n", u"a", none},
      {"hex only a comma", "\"a\"=hex:,\n", u"a", none},
      {"hex empty token inside", "\"a\"=hex:01,,02\n", u"a", none},
      {"hex type unclosed", "\"a\"=hex(2:00,00\n", u"a", none},
      {"hex type not hex", "\"a\"=hex(q):00\n", u"a", none},
      {"hex without colon", "\"a\"=hex 00\n", u"a", none},
      {"unknown data form", "\"a\"=qword:1\n", u"a", none},
      {"deletion marker", "\"a\"=-\n", u"a", none},
      {"last duplicate wins", "\"a\"=\"1\"\n\"A\"=\"2\"\n", u"a", text(u"2")},
      {"trailing comma allowed", "\"a\"=hex:01,\n", u"a", RegistryValue::MakeBinary("\x01")},
      {"continuation at the end of the file", "\"a\"=hex:01,\\", u"a", RegistryValue::MakeBinary("\x01")},
      {"continuation stops at a value line", "\"a\"=hex:01,\\\n\"b\"=\"y\"\n", u"b", text(u"y")},
      {"unknown escape keeps its backslash", "\"a\"=\"C:\\data\"\n", u"a", text(u"C:\\data")},
      {"invalid UTF-8 becomes U+FFFD", "\"\xFF\"=\"x\xC3\"\n", u"\uFFFD", text(u"x\uFFFD")},
      {"NUL byte inside a text", "\"a\"=\"x\0y\"\n"s, u"a", RegistryValue(RegistryType::String, "x\0\0\0y\0\0\0"s)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const RegistryTree tree = RegistryTree::Parse(kMachine, "[HKEY_LOCAL_MACHINE\\K]\n" + c.body);
    EXPECT_EQ(Lookup(tree, u"K", c.name), c.expected);
  }
}

// A bad header must drop the values under it rather than attach them to the previous good key. A
// value before any section is dropped too.
TEST(RegistryTree, ValuesBelowABadSectionAreSkipped) {
  struct Case {
    const char* note;
    std::string section;
  };
  const std::string deep = [] {
    std::string path = "[HKEY_LOCAL_MACHINE";
    // The loop runs kRegistryMaxDepth plus one times, giving one more segment than a path may
    // have.
    for (size_t i = 0; i <= kRegistryMaxDepth; ++i) path += "\\k";
    return path + "]";
  }();
  const Case cases[] = {
      {"another root", "[HKEY_CURRENT_USER\\K]"},
      {"root name with more letters", "[HKEY_LOCAL_MACHINEX\\K]"},
      {"empty segment", "[HKEY_LOCAL_MACHINE\\K\\\\L]"},
      {"unclosed section", "[HKEY_LOCAL_MACHINE\\K"},
      {"text after the bracket", "[HKEY_LOCAL_MACHINE\\K] x"},
      {"deeper than the limit", deep},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const RegistryTree tree =
        RegistryTree::Parse(kMachine, "\"early\"=\"x\"\n[HKEY_LOCAL_MACHINE\\Good]\n\"g\"=\"1\"\n" +
                                          c.section + "\n\"a\"=\"x\"\n");
    // The top node has no values and no key exists for the bad section, so only Good and its
    // string remain.
    EXPECT_EQ(Dump(tree), "[]\n[\\Good]\ng type 1 size 4:49,0,0,0,\n");
  }
}

// Builds a tree the text form cannot spell directly: lone surrogates, unterminated or odd-sized
// strings, a short dword and an unknown type. Parsing its serialization must still dump
// identically.
TEST(RegistryTree, WritesWhatItReads) {
  RegistryTree tree(kMachine);
  tree.Top().SetValue(u"at root", RegistryValue::MakeDword(1));
  // Create makes the missing intermediate keys; these names carry ], quotes, equals signs and a
  // semicolon.
  RegistryNode& key = tree.Create({u"Soft ware", u"we]ird \"key\" = ;x", u"[x]"});
  const std::pair<String, RegistryValue> values[] = {
      {u"", RegistryValue::MakeString(u"default")},
      {u"@", RegistryValue::MakeString(u"not the default")},
      {u"q\"uo\\te\r\n=", RegistryValue::MakeString(u"a \"b\" c:\\ \r\n\u00C4\u20AC\U0001F600\\")},
      {u"empty", RegistryValue::MakeString(u"")},
      {u"lone surrogate", RegistryValue::MakeString(u"x\xD800y")},
      {u"inner NUL", RegistryValue(RegistryType::String, "a\0\0\0b\0\0\0"s)},
      {u"unclosed", RegistryValue(RegistryType::String, "a\0"s)},
      {u"odd size", RegistryValue(RegistryType::String, "a\0\0"s)},
      {u"short dword", RegistryValue(RegistryType::Dword, "\x01\x02"s)},
      {u"dword", RegistryValue::MakeDword(0xFFFFFFFFu)},
      {u"big endian", RegistryValue(RegistryType::DwordBigEndian, "\0\0\0\x01"s)},
      {u"odd type", RegistryValue(static_cast<RegistryType>(0xFFFF0010u), "\x01"s)},
      {u"empty binary", RegistryValue::MakeBinary("")},
  };
  for (const auto& [name, value] : values) key.SetValue(name, value);
  // A key without values must still be written as a section, as checked below.
  tree.Create({u"Soft ware", u"Empty key"});

  const std::string text = tree.Serialize();
  EXPECT_EQ(Dump(RegistryTree::Parse(kMachine, text)), Dump(tree)) << text;
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Soft ware\\Empty key]\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"q\\\"uo\\\\te\\r\\n=\"=\"a \\\"b\\\" c:\\\\ \\r\\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"dword\"=dword:ffffffff\n"), std::string::npos) << text;
  // A string that cannot become UTF-8 falls back to hex(1) with its raw bytes.
  EXPECT_NE(text.find("\"lone surrogate\"=hex(1):78,00,00,d8,79,00,00,00\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"odd type\"=hex(ffff0010):01\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"empty binary\"=hex:\n"), std::string::npos) << text;
}

// Single leading or trailing backslashes are dropped and spaces are kept. Empty segments, CR, LF
// and NUL make the path invalid.
TEST(RegistryTree, SplitsKeyPaths) {
  using Segments = std::vector<String>;
  struct Case {
    const char16_t* path;
    std::optional<Segments> expected;
  };
  const Case cases[] = {
      {u"", Segments{}},
      {u"\\", Segments{}},
      {u"a\\b\\", Segments{u"a", u"b"}},
      {u"\\a", Segments{u"a"}},
      {u" a \\b c", Segments{u" a ", u"b c"}},
      {u"a\\\\b", std::nullopt},
      {u"\\\\a", std::nullopt},
      {u"a\\b\\\\", std::nullopt},
      {u"a\nb", std::nullopt},
      {u"a\rb", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.path));
    EXPECT_EQ(SplitRegistryPath(c.path), c.expected);
  }
  // The length 3 keeps the embedded NUL inside the string.
  EXPECT_FALSE(SplitRegistryPath(String(u"a\0b", 3)));
  String deep = u"k";
  for (size_t i = 1; i < kRegistryMaxDepth; ++i) deep += u"\\k";
  EXPECT_EQ(SplitRegistryPath(deep)->size(), kRegistryMaxDepth);
  EXPECT_FALSE(SplitRegistryPath(deep + u"\\k"));
}

TEST(RegistryTree, NamesIgnoreCaseAndKeepIt) {
  RegistryTree tree(kMachine);
  RegistryNode& key = tree.Create({u"Software", u"\u00C4rger"});
  // Case is ignored for Ä and ä too, so the second Create returns the same node.
  EXPECT_EQ(&tree.Create({u"SOFTWARE", u"\u00E4RGER"}), &key);
  key.SetValue(u"Path", RegistryValue::MakeString(u"1"));
  key.SetValue(u"Zebra", RegistryValue::MakeString(u"z"));
  // Writing through another spelling replaces the value but keeps the name as first written, Path.
  key.SetValue(u"PATH", RegistryValue::MakeString(u"2"));
  EXPECT_EQ(key.ValueNames(), (std::vector<String>{u"Path", u"Zebra"}));
  EXPECT_EQ(*key.FindValue(u"path"), RegistryValue::MakeString(u"2"));
  EXPECT_TRUE(key.RemoveValue(u"pAtH"));
  EXPECT_EQ(key.ValueNames(), std::vector<String>{u"Zebra"});
  EXPECT_EQ(*key.FindValue(u"ZEBRA"), RegistryValue::MakeString(u"z"));  // index moved with the entry

  tree.Create({u"b"});
  tree.Create({u"A"});
  tree.Create({u"c"});
  // Children sort ignoring case, whatever order they were created in.
  EXPECT_EQ(tree.Top().ChildNames(), (std::vector<String>{u"A", u"b", u"c", u"Software"}));
}

}  // namespace
}  // namespace zo::platform
