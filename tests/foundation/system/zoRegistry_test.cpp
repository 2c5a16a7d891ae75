/*
 * Tests TzoRegistry, which on this platform keeps each root as a text file in .reg section format.
 * The machine root lives in the folder named by an environment variable, and the current user's
 * root lives under XDG_CONFIG_HOME. Each fixture builds fresh folders and fixes the clock at
 * 2024-06-15. It seeds or reads back the machine root file, whose text is the oracle for what was
 * written. The tests cover typed reads driven by the type of the default, writes typed by the
 * variant, existence checks, deletion, renaming, listing, and how every call behaves when the file
 * cannot be read.
 */
#include "foundation/system/zoRegistry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoVariant.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

constexpr HKEY kLM = HKEY_LOCAL_MACHINE;
// Key path relative to the root, separated by backslashes, and used by most cases.
const String kKey = u"SOFTWARE\\norvo";

Variant Int32(int32_t value) { return Variant::Int32(value); }

// Day numbers of the calendar dates the tests use, from python's datetime (one run).
struct Serials {
  double dec31of2020;
  double dec31of2024;
};
const Serials& DaySerials() {
  // Computed once per test process, because the static local runs python only on the first call.
  // The output is two numbers on two lines. The split at the first newline separates them, and
  // stod ignores the trailing newline of the second.
  static const Serials serials = [] {
    const std::string out = test::Python(
        "import datetime\n"
        "for d in (datetime.date(2020,12,31), datetime.date(2024,12,31)):\n"
        "  print((d-datetime.date(1899,12,30)).days)");
    const size_t split = out.find('\n');
    return Serials{std::stod(out.substr(0, split)), std::stod(out.substr(split + 1))};
  }();
  return serials;
}
double Dec31() { return DaySerials().dec31of2020; }

// Intermediate keys get their own (empty) section in the file.
constexpr const char* kSoftwareSection = "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n";

// Every test gets its own registry folders; the machine root file is the oracle of what was written.
class TzoRegistryTest : public ::testing::Test {
 protected:
  [[nodiscard]] fs::path MachineFile() const { return dir_.Path() / "machine" / "HKEY_LOCAL_MACHINE.reg"; }
  // Empty when no file exists, so a comparison can also show that nothing was written.
  [[nodiscard]] std::string FileText() const {
    return fs::exists(MachineFile()) ? test::ReadFileBytes(MachineFile()) : std::string();
  }
  // Creates the machine folder first, because Seed may be the first thing that touches it.
  void Seed(const std::string& text) const {
    fs::create_directories(MachineFile().parent_path());
    test::WriteFileBytes(MachineFile(), text);
  }

  test::TempDir dir_;
  // Member order matters: dir_ is built first, so both environment values can use its path.
  test::ScopedEnv machine_{"NORVO_REGISTRY", (dir_.Path() / "machine").string()};
  test::ScopedEnv user_{"XDG_CONFIG_HOME", (dir_.Path() / "config").string()};
  // Fixes the current year (2024) for texts with a two-digit year.
  FixedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 6 / 15}};
  // Declared after clock_, so the clock it installs already exists.
  ScopedClock scopedClock_{clock_};
};

// With create false, GetValue only reads, and the file text is compared before and after at the
// end. Text values are read by the type of the default. Number defaults parse "3,5" as 3.5, empty
// text gives 0.0, and other text gives the default. Date defaults accept dd.mm.yyyy, yyyy-mm-dd,
// dd.mm.yy and dd.mm; any other text gives date 0 instead of the default. Multi-strings are UTF-16
// strings joined with CR LF after each, ending at the first empty one. For example,
// 61,00,00,00,62,00,00,00,00,00 gives "a\r\nb\r\n".
TEST_F(TzoRegistryTest, ReadsEachRegistryTypeTypedByTheDefault) {
  Seed(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo]\n"
      "\"Five\"=\"5\"\n"
      "\"Comma\"=\"3,5\"\n"
      "\"Sci\"=\" 2.50000000000000E+0000\"\n"
      "\"Abc\"=\"abc\"\n"
      "\"Empty\"=\"\"\n"
      "\"German\"=\"31.12.2020\"\n"
      "\"Iso\"=\"2020-12-31\"\n"
      "\"TwoDigits\"=\"31.12.20\"\n"
      "\"Slashes\"=\"12/31/2020\"\n"
      "\"DayMonth\"=\"31.12\"\n"
      "\"Trailing\"=\"2020-12-31 x\"\n"
      "\"BadDay\"=\"31.11.2020\"\n"
      "\"Expand\"=hex(2):35,00,00,00\n"
      "\"Seven\"=dword:00000007\n"
      "\"Zero\"=dword:00000000\n"
      "\"AllOnes\"=dword:ffffffff\n"
      "\"ShortDword\"=hex(4):07,00\n"
      "\"Blob\"=hex:00,ff,41\n"
      "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\n"
      "\"MultiEmpty\"=hex(7):00,00\n"
      "\"MultiUnclosed\"=hex(7):61,00\n"
      "\"MultiNoData\"=hex(7):\n"
      "\"StopsAtEmpty\"=hex(7):61,00,00,00,00,00,62,00,00,00,00,00\n"
      "@=\"default value\"\n");
  const double dec31 = Dec31();
  // Day 5 differs from every expected date, so an accidental fallback to the default would be
  // seen.
  const Variant dateDefault = Variant::Date(5);
  struct Case {
    const char* name;
    String attribute;
    Variant def;
    Variant expected;
  } cases[] = {
      {"text with integer default stays text", u"Five", Int32(1), Variant(String(u"5"))},
      {"comma decimal", u"Comma", 0.0, 3.5},
      {"currency default reads a double", u"Comma", Variant::FromCurrency(1), 3.5},
      {"single default reads a double", u"Comma", 1.0f, 3.5},
      {"scientific form", u"Sci", 0.0, 2.5},
      {"no number gives the default", u"Abc", 9.25, 9.25},
      {"empty text gives 0.0", u"Empty", 9.25, 0.0},
      {"expandable string", u"Expand", 0.0, 5.0},
      {"dd.mm.yyyy", u"German", dateDefault, Variant::Date(dec31)},
      {"yyyy-mm-dd", u"Iso", dateDefault, Variant::Date(dec31)},
      {"two-digit year", u"TwoDigits", dateDefault, Variant::Date(dec31)},
      {"day and month in the current year", u"DayMonth", dateDefault,
       Variant::Date(DaySerials().dec31of2024)},
      {"no mask fits gives date 0", u"Slashes", dateDefault, Variant::Date(0)},
      {"text after the date", u"Trailing", dateDefault, Variant::Date(0)},
      {"no such day", u"BadDay", dateDefault, Variant::Date(0)},
      {"text with date default not a date", u"Abc", dateDefault, Variant::Date(0)},
      {"dword with Boolean default", u"Seven", true, true},
      {"dword 0 is false", u"Zero", true, false},
      {"dword with string default is an integer", u"Seven", Variant(String(u"x")), Int32(7)},
      {"dword is signed", u"AllOnes", Int32(0), Int32(-1)},
      {"dword of two bytes gives the default", u"ShortDword", Int32(42), Int32(42)},
      {"binary", u"Blob", Int32(0),
       Variant::Ansi(std::string("\0\xFF"
                                 "A",
                                 3))},
      {"multi-string", u"Multi", Variant(String()), Variant(String(u"a\r\nb\r\n"))},
      {"multi-string of no strings", u"MultiEmpty", Int32(1), Variant(String())},
      {"multi-string without closing NUL", u"MultiUnclosed", Int32(1), Variant(String(u"a\r\n"))},
      {"multi-string without data", u"MultiNoData", Int32(1), Variant(String())},
      {"multi-string ends at its empty string", u"StopsAtEmpty", Int32(1), Variant(String(u"a\r\n"))},
      {"default value of the key", u"", Variant(String()), Variant(String(u"default value"))},
      {"missing value", u"Missing", Int32(3), Int32(3)},
  };
  const std::string before = FileText();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TzoRegistry::GetValue(kLM, kKey, c.attribute, c.def, false), c.expected);
  }
  EXPECT_EQ(FileText(), before);
}

// Besides the fixed masks, date text is also tried against the process ShortDateFormat with its
// DateSeparator. "m/d/yyyy" with "-" reads "12-31-2020". The inner block ends the first settings
// before the compact mask is installed.
TEST_F(TzoRegistryTest, DateTextsAlsoFollowTheProcessShortDateFormat) {
  Seed(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo]\n"
      "\"Us\"=\"12-31-2020\"\n"
      "\"Compact\"=\"20201231\"\n");
  TFormatSettings settings = DefaultFormatSettings();
  settings.ShortDateFormat = u"m/d/yyyy";
  settings.DateSeparator = u"-";
  {
    const ScopedFormatSettings scoped(settings);
    EXPECT_EQ(TzoRegistry::GetValue(kLM, kKey, u"Us", Variant::Date(1), false), Variant::Date(Dec31()));
    EXPECT_EQ(TzoRegistry::GetValue(kLM, kKey, u"Compact", Variant::Date(1), false), Variant::Date(0));
  }
  settings.ShortDateFormat = u"yyyymmdd";
  const ScopedFormatSettings scoped(settings);
  EXPECT_EQ(TzoRegistry::GetValue(kLM, kKey, u"Compact", Variant::Date(1), false), Variant::Date(Dec31()));
}

// With create true, a missing value is written only if its key exists. A missing key is neither
// created nor is its file.
TEST_F(TzoRegistryTest, MissingKeyAnswersTheDefaultAndCreatesNothing) {
  EXPECT_EQ(TzoRegistry::GetValue(kLM, u"SOFTWARE\\missing", u"A", Int32(4), true), Int32(4));
  EXPECT_FALSE(fs::exists(MachineFile()));
  EXPECT_FALSE(TzoRegistry::KeyExists(kLM, u"SOFTWARE\\missing"));
}

// The registry type written follows the default's variant type. Int32 and Boolean become dword. A
// date becomes ISO text with its time of day dropped (the 0.75 is lost). A double becomes
// sign-padded scientific text. Values appear in call order, and a blank line closes the section.
TEST_F(TzoRegistryTest, MissingValueIsCreatedInTheDefaultsRegistryType) {
  Seed("[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo]\n");
  const double when = Dec31() + 0.75;
  const Variant defaults[] = {Int32(42), Variant::Date(when), true, false, 2.5, Variant(String(u"text"))};
  const String names[] = {u"Count", u"When", u"On", u"Off", u"Real", u"Name"};
  for (size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(TzoRegistry::GetValue(kLM, kKey, names[i], defaults[i], true), defaults[i]);
  }
  EXPECT_EQ(FileText(), std::string(kSoftwareSection) +
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo]\n"
                            "\"Count\"=dword:0000002a\n"
                            "\"When\"=\"2020-12-31\"\n"
                            "\"On\"=dword:00000001\n"
                            "\"Off\"=dword:00000000\n"
                            "\"Real\"=\" 2.50000000000000E+0000\"\n"
                            "\"Name\"=\"text\"\n"
                            "\n");
  // Read back, typed by the same defaults.
  EXPECT_EQ(TzoRegistry::GetValue(kLM, kKey, u"When", Variant::Date(0), false), Variant::Date(Dec31()));
  EXPECT_EQ(TzoRegistry::GetValue(kLM, kKey, u"Real", 0.0, false), Variant(2.5));
}

// Each case overwrites V, so the file always holds a single value line. Bits are kept: Int8 -2 is
// written as fffffffe, and UInt32 4000000000 as ee6b2800. An 8-bit text byte is written as its
// two-byte UTF-8 form, and CR LF is escaped inside the quoted string.
TEST_F(TzoRegistryTest, SetValueWritesTheRegistryTypeOfTheVariantType) {
  struct Case {
    const char* name;
    Variant value;
    const char* line;  // the value's line in the file
  } cases[] = {
      {"int32", Int32(-1), "dword:ffffffff"},
      {"int8", Variant::Int8(-2), "dword:fffffffe"},
      {"uint32 keeps its bits", Variant::UInt32(4000000000u), "dword:ee6b2800"},
      {"int64 that fits", Variant::Int64(5), "dword:00000005"},
      {"Boolean true", true, "dword:00000001"},
      {"double", 2.5, "\" 2.50000000000000E+0000\""},
      {"negative double", -0.125, "\"-1.25000000000000E-0001\""},
      {"single", 0.5f, "\" 5.00000000000000E-0001\""},
      {"currency", Variant::FromCurrency(1.25), "\" 1.25000000000000E+0000\""},
      {"date drops the time of day", Variant::Date(Dec31() + 0.99), "\"2020-12-31\""},
      {"date before day 0", Variant::Date(-1.5), "\"1899-12-29\""},
      {"8-bit text as REG_SZ", Variant::Ansi("\xFC"), "\"\xC3\xBC\""},
      {"empty variant", Variant(), "\"\""},
      {"uint64 as text", Variant::UInt64(18446744073709551615ull), "\"18446744073709551615\""},
      {"CR LF text as one string", Variant(String(u"a\r\nb\r\n")), "\"a\\r\\nb\\r\\n\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(TzoRegistry::SetValue(kLM, kKey, u"V", c.value, true));
    EXPECT_EQ(FileText(), kSoftwareSection + std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo]\n\"V\"=") +
                              c.line + "\n\n");
  }
  // The last write leaves CR LF text, which does not parse as a number, so the Int32 default still
  // gets text back.
  EXPECT_EQ(TzoRegistry::GetValue(kLM, kKey, u"V", Int32(0), false), Variant(String(u"a\r\nb\r\n")));
}

// Every case fails before anything is written, so the machine file never comes into being.
// "a\\\\b" holds an empty path segment, and 3.0e6 days lies past year 9999.
TEST_F(TzoRegistryTest, SetValueRefusesValuesItCannotWrite) {
  struct Case {
    const char* name;
    HKEY root;
    String key;
    Variant value;
  } cases[] = {
      {"null has no text", kLM, kKey, Variant::Null()},
      {"int64 beyond 32 bits", kLM, kKey, Variant::Int64(int64_t{1} << 40)},
      {"array", kLM, kKey, Variant::Array(kVarInt, {Int32(1)})},
      {"date beyond year 9999", kLM, kKey, Variant::Date(3.0e6)},
      {"invalid key path", kLM, u"a\\\\b", Int32(1)},
      {"unknown root handle", 0x12345, kKey, Int32(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(TzoRegistry::SetValue(c.root, c.key, u"V", c.value, false));
  }
  EXPECT_FALSE(fs::exists(MachineFile()));
}

// The first write stores the value but then fails its read-back check. The second write, without
// Verify, reports success for the same text.
TEST_F(TzoRegistryTest, VerifyFailsWhenTheValueReadsBackDifferently) {
  // A NUL inside the text is stored, but the text read back ends at it.
  const Variant withNul(String(u"a\0b", 3));
  EXPECT_FALSE(TzoRegistry::SetValue(kLM, kKey, u"V", withNul, true));
  EXPECT_TRUE(TzoRegistry::SetValue(kLM, kKey, u"V", withNul, false));
  EXPECT_EQ(TzoRegistry::GetValue(kLM, kKey, u"V", Variant(String()), false), Variant(String(u"a")));
}

// Value names and key paths ignore case, and leading or trailing backslashes on a path are
// accepted. An empty name stands for the "@" default value.
TEST_F(TzoRegistryTest, ValuesAreTestedAndDeleted) {
  Seed(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo]\n"
      "\"A\"=dword:00000001\n"
      "@=\"d\"\n");
  EXPECT_TRUE(TzoRegistry::ValueExists(kLM, kKey, u"a"));
  EXPECT_TRUE(TzoRegistry::ValueExists(kLM, u"\\software\\NORVO\\", u""));
  EXPECT_FALSE(TzoRegistry::ValueExists(kLM, kKey, u"B"));
  EXPECT_FALSE(TzoRegistry::ValueExists(kLM, u"SOFTWARE\\missing", u"A"));

  EXPECT_TRUE(TzoRegistry::DeleteValue(kLM, kKey, u"A", false));
  EXPECT_TRUE(TzoRegistry::DeleteValue(kLM, kKey, u"", true));
  EXPECT_EQ(FileText(), kSoftwareSection + std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo]\n\n"));
  // A value that is not there: nothing was deleted, but with Verify it is gone.
  EXPECT_FALSE(TzoRegistry::DeleteValue(kLM, kKey, u"A", false));
  EXPECT_TRUE(TzoRegistry::DeleteValue(kLM, kKey, u"A", true));
  // A key that does not exist answers true and is not created.
  EXPECT_TRUE(TzoRegistry::DeleteValue(kLM, u"SOFTWARE\\missing", u"A", false));
  EXPECT_FALSE(TzoRegistry::KeyExists(kLM, u"SOFTWARE\\missing"));
}

// Keys that appear only as parents of a written section still exist, as A\B does here. An empty
// path names the root itself. An unknown root handle answers false.
TEST_F(TzoRegistryTest, KeysAreTestedAndDeletedWithTheirSubkeys) {
  Seed(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo\\A]\n"
      "\"x\"=\"1\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo\\A\\B\\C]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo\\Keep]\n");
  EXPECT_TRUE(TzoRegistry::KeyExists(kLM, u"software\\NORVO\\a\\b\\"));
  EXPECT_TRUE(TzoRegistry::KeyExists(kLM, u""));
  EXPECT_FALSE(TzoRegistry::KeyExists(kLM, u"SOFTWARE\\norvo\\B"));
  EXPECT_FALSE(TzoRegistry::KeyExists(0x12345, kKey));

  // Removes A together with A\B\C. The rewritten file also gains empty sections for the parent
  // keys SOFTWARE and norvo.
  EXPECT_TRUE(TzoRegistry::DeleteKey(kLM, u"SOFTWARE\\norvo\\A"));
  EXPECT_FALSE(TzoRegistry::DeleteKey(kLM, u"SOFTWARE\\norvo\\A"));
  EXPECT_FALSE(TzoRegistry::DeleteKey(kLM, u""));
  EXPECT_EQ(FileText(),
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo\\Keep]\n\n");
}

// Each of these cases reports true yet leaves the file byte for byte unchanged. The target name is
// compared without regard to case, so "old" counts as the key itself. A path with an empty segment
// returns false.
TEST_F(TzoRegistryTest, RenameKeyMovesValuesAndSubkeysOrChangesNothing) {
  Seed(
      "[HKEY_LOCAL_MACHINE\\Old]\n"
      "\"x\"=\"1\"\n"
      "[HKEY_LOCAL_MACHINE\\Old\\Sub]\n"
      "\"y\"=dword:00000002\n"
      "[HKEY_LOCAL_MACHINE\\Taken]\n");
  const std::string before = FileText();
  struct Case {
    const char* name;
    String oldKey;
    String newKey;
  } unchanged[] = {
      {"target exists", u"Old", u"Taken"},
      {"target is the key itself", u"Old", u"old"},
      {"source missing", u"Missing", u"New"},
      {"target inside the source", u"Old", u"OLD\\Sub\\Deeper"},
  };
  for (const Case& c : unchanged) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(TzoRegistry::RenameKey(kLM, c.oldKey, c.newKey));
    EXPECT_EQ(test::ReadFileBytes(MachineFile()), before);
  }
  EXPECT_FALSE(TzoRegistry::RenameKey(kLM, u"Old", u"bad\\\\path"));

  // Moves the values and the Sub subkey under the new name and creates the Parent section the new
  // path needs.
  EXPECT_TRUE(TzoRegistry::RenameKey(kLM, u"Old", u"Parent\\New"));
  EXPECT_EQ(FileText(),
            "[HKEY_LOCAL_MACHINE\\Parent]\n\n"
            "[HKEY_LOCAL_MACHINE\\Parent\\New]\n"
            "\"x\"=\"1\"\n\n"
            "[HKEY_LOCAL_MACHINE\\Parent\\New\\Sub]\n"
            "\"y\"=dword:00000002\n\n"
            "[HKEY_LOCAL_MACHINE\\Taken]\n\n");
}

// GetAttributes replaces the list's old items and gives value names in file order, with "" for
// "@". GetSubKeys gives only direct children ("Inner" is left out) and not in file order: b is
// written before A, but A comes first.
TEST_F(TzoRegistryTest, ListsValueNamesAndSubkeys) {
  Seed(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo]\n"
      "\"zeta\"=\"1\"\n"
      "\"Alpha\"=\"2\"\n"
      "@=\"3\"\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo\\b]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo\\A]\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\norvo\\A\\Inner]\n");
  TStringList list;
  list.Add(u"stale");
  EXPECT_TRUE(TzoRegistry::GetAttributes(kLM, kKey, list, false));
  EXPECT_EQ(list.Text(), u"zeta\r\nAlpha\r\n\r\n");
  EXPECT_TRUE(TzoRegistry::GetSubKeys(kLM, kKey, list, false));
  EXPECT_EQ(list.Text(), u"A\r\nb\r\n");
  EXPECT_TRUE(TzoRegistry::GetAttributes(kLM, kKey + u"\\b", list, false));
  EXPECT_EQ(list.Count(), 0);
}

// For a missing key, both listings return true and leave the list untouched. With create true they
// add the key as an empty section.
TEST_F(TzoRegistryTest, ListingAMissingKeyLeavesTheListAndCreatesOnRequest) {
  TStringList list;
  list.Add(u"kept");
  EXPECT_TRUE(TzoRegistry::GetSubKeys(kLM, u"SOFTWARE\\New", list, false));
  EXPECT_FALSE(TzoRegistry::KeyExists(kLM, u"SOFTWARE\\New"));
  EXPECT_TRUE(TzoRegistry::GetSubKeys(kLM, u"SOFTWARE\\New", list, true));
  EXPECT_TRUE(TzoRegistry::GetAttributes(kLM, u"SOFTWARE\\Other", list, true));
  EXPECT_EQ(list.Text(), u"kept\r\n");
  EXPECT_EQ(FileText(),
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\New]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\n");
}

// The current-user root is kept in norvo/registry under XDG_CONFIG_HOME, apart from the machine
// folder.
TEST_F(TzoRegistryTest, CurrentUserLivesInTheUserFolder) {
  EXPECT_TRUE(TzoRegistry::SetValue(HKEY_CURRENT_USER, u"Software\\norvo", u"N", Int32(1), true));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "config" / "norvo" / "registry" / "HKEY_CURRENT_USER.reg"),
            "[HKEY_CURRENT_USER\\Software]\n\n"
            "[HKEY_CURRENT_USER\\Software\\norvo]\n\"N\"=dword:00000001\n\n");
  EXPECT_FALSE(fs::exists(MachineFile()));
}

// A folder stands where the root file should be. Reads then answer their defaults, even with
// create true, and every other call answers false. This includes KeyExists on the root, which
// answers true when the file is readable.
TEST_F(TzoRegistryTest, AnUnreadableRegistryGivesDefaultsAndFalse) {
  fs::create_directories(MachineFile());  // a folder where the file should be
  TStringList list;
  EXPECT_EQ(TzoRegistry::GetValue(kLM, kKey, u"A", Int32(9), true), Int32(9));
  EXPECT_FALSE(TzoRegistry::SetValue(kLM, kKey, u"A", Int32(1), false));
  EXPECT_FALSE(TzoRegistry::KeyExists(kLM, u""));
  EXPECT_FALSE(TzoRegistry::ValueExists(kLM, kKey, u"A"));
  EXPECT_FALSE(TzoRegistry::DeleteValue(kLM, kKey, u"A", false));
  EXPECT_FALSE(TzoRegistry::DeleteKey(kLM, kKey));
  EXPECT_FALSE(TzoRegistry::RenameKey(kLM, kKey, u"Other"));
  EXPECT_FALSE(TzoRegistry::GetSubKeys(kLM, kKey, list, true));
}

// Even with a matching CLSID key written, ClassIDAvailable answers false for both the text form
// and the TGUID form.
TEST_F(TzoRegistryTest, NoComClassIsRegisteredOnThisPlatform) {
  fs::create_directories(MachineFile().parent_path());
  test::WriteFileBytes(MachineFile().parent_path() / "HKEY_CLASSES_ROOT.reg",
                       "[HKEY_CLASSES_ROOT\\CLSID\\{00000000-0000-0000-C000-000000000046}]\n");
  EXPECT_FALSE(TzoRegistry::ClassIDAvailable("{00000000-0000-0000-C000-000000000046}"));
  EXPECT_FALSE(TzoRegistry::ClassIDAvailable(TGUID{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}));
}

}  // namespace
}  // namespace zo
