/*
 * Checks IniFile, which parses profile text into sections of name-value pairs and reads values by
 * section and name with defaults. WriteString edits values and Save writes the whole text back.
 * Parse works on bytes in memory and Load reads a file; failing to read or write a file throws
 * Exception.
 */
#include "platform/ini/zoIniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(IniFile, ReadsValuesByTheProfileRules) {
  // The UTF-8 byte order mark and each CR before LF are dropped. Lines before the first section,
  // and lines starting with ; or #, are skipped. Names and values are trimmed and a value is cut
  // at the first = only. A pair of matching quotes is stripped but a lone quote is kept. The first
  // of two equal names wins, text after ] is ignored, and a repeated section header adds to the
  // earlier section.
  const IniFile ini = IniFile::Parse(
      "\xEF\xBB\xBF"
      "orphan=before any section\r\n"
      "; comment=no\r\n"
      "[Parameters]\r\n"
      "  Port = 4480  \r\n"
      "quoted=\"  a b  \"\n"
      "single='x'\n"
      "half=\"x\n"
      "empty=\n"
      "eq=a=b\n"
      "no separator line\n"
      "#hash=no\n"
      "port=second wins never\n"
      "[ other ] trailing\n"
      "k=1\n"
      "[PARAMETERS]\n"
      "late=in a repeated section\n"
      "Größe=7\n");
  struct Case {
    const char16_t* section;
    const char16_t* name;
    std::optional<String> expected;
  };
  const Case cases[] = {
      {u"Parameters", u"port", u"4480"},        {u"parameters", u"PORT", u"4480"},
      {u"Parameters", u"quoted", u"  a b  "},   {u"Parameters", u"single", u"x"},
      {u"Parameters", u"half", u"\"x"},         {u"Parameters", u"empty", u""},
      {u"Parameters", u"eq", u"a=b"},           {u"Parameters", u"late", u"in a repeated section"},
      {u"Parameters", u"GRÖSSE", std::nullopt},  // simple case mapping: ß stays
      {u"Parameters", u"GRÖßE", u"7"},          {u"Other", u"k", u"1"},
      {u"Parameters", u"orphan", std::nullopt}, {u"Parameters", u"; comment", std::nullopt},
      {u"Parameters", u"#hash", std::nullopt},  {u"Parameters", u"no separator line", std::nullopt},
      {u"Missing", u"port", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(String(c.section) + u"/" + c.name));
    EXPECT_EQ(ini.Find(c.section, c.name), c.expected);
    // ValueExists must agree with Find, so an empty value counts as present and a skipped line
    // does not.
    EXPECT_EQ(ini.ValueExists(c.section, c.name), c.expected.has_value());
  }
  EXPECT_TRUE(ini.SectionExists(u"OTHER"));
  EXPECT_FALSE(ini.SectionExists(u"Missing"));
  EXPECT_EQ(ini.ReadString(u"Parameters", u"nothing", u"dflt"), u"dflt");
  // An empty value is still a value, so the default is not used.
  EXPECT_EQ(ini.ReadString(u"Parameters", u"empty", u"dflt"), u"");
}

TEST(IniFile, ReadsIntegersAndBooleans) {
  // Integers may be decimal or hex with $ or 0x, and $FFFFFFFF wraps to -1. 2147483648 overflows,
  // so like a real, text, trailing letters or a blank it yields the default 7.
  const IniFile ini = IniFile::Parse(
      "[s]\ndec=-42\nhex=$1F\nhex0x=0x10\nwrap=$FFFFFFFF\nmax=2147483647\nmin=-2147483648\n"
      "over=2147483648\nreal=1.5\ntext=abc\ntrail=12x\nblank=\nt=TRUE\nf=false\nzero=0\nyes=yes\n");
  struct IntCase {
    const char16_t* name;
    int32_t expected;
  };
  for (const IntCase& c : {IntCase{u"dec", -42},
                           {u"hex", 31},
                           {u"hex0x", 16},
                           {u"wrap", -1},
                           {u"max", 2147483647},
                           {u"min", INT32_MIN},
                           {u"over", 7},
                           {u"real", 7},
                           {u"text", 7},
                           {u"trail", 7},
                           {u"blank", 7},
                           {u"missing", 7}}) {
    SCOPED_TRACE(StringToUtf8(c.name));
    EXPECT_EQ(ini.ReadInteger(u"s", c.name, 7), c.expected);
  }
  struct BoolCase {
    const char16_t* name;
    bool dflt;
    bool expected;
  };
  // A nonzero integer reads as true and 0 as false. TRUE and false match in any case, and an
  // unrecognised word such as yes leaves the default.
  for (const BoolCase& c : {BoolCase{u"dec", false, true},
                            {u"zero", true, false},
                            {u"t", false, true},
                            {u"f", true, false},
                            {u"yes", false, false},
                            {u"yes", true, true},
                            {u"missing", true, true}}) {
    SCOPED_TRACE(StringToUtf8(c.name));
    EXPECT_EQ(ini.ReadBool(u"s", c.name, c.dflt), c.expected);
  }
}

TEST(IniFile, WritesInPlaceAndSavesThroughARename) {
  test::TempDir dir;
  const auto file = dir.Path() / "app.ini";
  test::WriteFileBytes(file, "; keep me\r\n[A]\r\nx=1\r\ny=2\r\n\r\n[B]\r\nz=3\r\n");
  ::chmod(file.c_str(), 0640);

  IniFile ini = IniFile::Load(file);
  ini.WriteString(u"a", u"X", u"10");    // replaces the line, with the new spelling
  ini.WriteString(u"A", u"w", u"new");   // goes after the last value of [A]
  ini.WriteString(u"C", u"v", u"Grün");  // new section at the end
  ini.Save(file);

  // Save writes LF line ends and UTF-8 and keeps the comment and the blank line before [B].
  EXPECT_EQ(test::ReadFileBytes(file), "; keep me\n[A]\nX=10\ny=2\nw=new\n\n[B]\nz=3\n[C]\nv=Gr\xC3\xBCn\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mode 0640 set before Load survives Save.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  const IniFile back = IniFile::Load(file);
  EXPECT_EQ(back.ReadString(u"c", u"V", u""), u"Grün");
  EXPECT_EQ(back.ReadInteger(u"A", u"x", 0), 10);
}

TEST(IniFile, ReportsFilesItCannotReadOrWrite) {
  test::TempDir dir;
  const auto missing = dir.Path() / "none.ini";
  try {
    (void)IniFile::Load(missing);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The message is kMsgIniCannotRead directly followed by the path.
    EXPECT_EQ(e.what(), std::string(kMsgIniCannotRead) + missing.string());
  }
  EXPECT_THROW(IniFile::Parse("[s]\nk=v\n").Save(dir.Path() / "no-such-folder" / "x.ini"), Exception);
}

}  // namespace
}  // namespace zo::platform
