/*
 * Tests TzoTools system helpers on a Linux host: identifiers, host and user names, typed
 * environment lookups, XDG-based special folders, CPU platform detection from ELF and PE headers,
 * UDL data-link files, version resources, version comparison and XML text cleanup. Many
 * expectations come from host programs (hostname, id, uname, readelf, python) run through
 * test::RunProgram and test::Python, so those tools must be installed. ScopedEnv changes an
 * environment variable for one scope and puts it back afterwards. ExpectThrowsMessage checks the
 * text of a zo Exception. The table-driven tests wrap each row in SCOPED_TRACE so a failure names
 * the row that broke.
 */
#include "foundation/system/zoSystemTools.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/system/zoFileSaveLoad.h"
#include "foundation/system/zoRegistry.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::U;

// The first line a program prints, without its line end.
std::string FirstLine(const std::vector<std::string>& argv) {
  // A non-zero exit code is reported as a failure, but the output is still returned, so later
  // checks compare against whatever the program printed.
  const test::ProgramResult result = test::RunProgram(argv);
  EXPECT_EQ(result.exitCode, 0) << argv[0];
  // If the output has no newline, find returns npos and substr keeps the whole output.
  return result.out.substr(0, result.out.find('\n'));
}

// Sets an environment variable for one scope and restores the previous state afterwards.
class ScopedEnv {
 public:
  // The old value is read before anything is changed so the destructor can restore it; a null
  // value means the variable is removed for the scope.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // old_ stays empty when the variable was unset, so the destructor removes it instead of
    // setting an empty string.
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the saved value, or removes the variable if it did not exist at construction.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  // Copying is disabled so that only one object restores a given variable.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// Runs call and compares Exception::what() with message. Exceptions of any other type are not
// caught, so gtest reports them as unexpected.
template <class F>
void ExpectThrowsMessage(F&& call, std::string_view message) {
  try {
    call();
    // Reached only when call returns normally.
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// ---- Identifiers ----

TEST(TzoTools, IdentifiersAreFreshUpperCaseHex) {
  // A fresh id is 32 uppercase hex digits, and two calls in a row must give different values.
  const TIdType first = TzoTools::CreateId();
  EXPECT_EQ(first.size(), 32U);
  EXPECT_EQ(first.find_first_not_of("0123456789ABCDEF"), std::string::npos) << first;
  EXPECT_NE(first, TzoTools::CreateId());
  const AnsiString guid = TzoTools::CreateGuidStr();
  // ASSERT rather than EXPECT because the index checks below would read past a shorter string.
  ASSERT_EQ(guid.size(), 38U);
  EXPECT_EQ(guid.front(), '{');
  EXPECT_EQ(guid.back(), '}');
  // With '{' at index 0, the 8-4-4-4-12 hex groups put dashes at 1+8=9, 14, 19 and 24, and the
  // last group ends at 36, just before the closing '}' at 37.
  for (const size_t dash : {9U, 14U, 19U, 24U}) EXPECT_EQ(guid[dash], '-') << guid;
}

// ---- Names ----

TEST(TzoTools, ComputerNamesMatchTheHostnameProgram) {
  // hostname may print a qualified name; GetComputerName is expected to match only the part before
  // the first dot.
  const std::string host = FirstLine({"hostname"});
  EXPECT_EQ(TzoTools::GetComputerName(), U(host.substr(0, host.find('.'))));
  // Format 0 matches the plain name, 3 matches "hostname -f", 8 is accepted but empty, and 9 is
  // rejected with kMsgUnknownFormatDescriptor.
  EXPECT_EQ(TzoTools::GetComputerNameEx(0), TzoTools::GetComputerName());
  EXPECT_EQ(TzoTools::GetComputerNameEx(3), U(FirstLine({"hostname", "-f"})));
  EXPECT_EQ(TzoTools::GetComputerNameEx(8), u"");  // accepted, no such name here
  ExpectThrowsMessage([] { (void)TzoTools::GetComputerNameEx(9); }, kMsgUnknownFormatDescriptor);
}

// The domain form is the upper-cased short host name, a backslash, then the login name. For
// example, host "build.lan" with login "ci" gives "BUILD\ci".
TEST(TzoTools, UserNamesMatchIdAndFallBackByFormat) {
  const String user = U(FirstLine({"id", "-un"}));
  EXPECT_EQ(TzoTools::GetUserName(), user);
  const std::string host = FirstLine({"hostname"});
  // Python reads the host name from stdin, takes the text before the first dot and upper-cases it,
  // printing no trailing newline.
  const String domainUser =
      U(test::Python("import sys; print(sys.stdin.read().split('.')[0].upper(), end='')", host)) + u"\\" + user;
  // In this table, formats 0, 7 and 9 give the login name, 1, 2, 8, 10 and 11 give the domain
  // form, and 6 gives an empty string.
  struct Case {
    uint32_t format;
    String expected;
  } const cases[] = {
      {0, user}, {7, user}, {9, user}, {1, domainUser}, {2, domainUser}, {8, domainUser}, {10, domainUser},
      {11, domainUser}, {6, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(TzoTools::GetUserNameEx(c.format), c.expected);
  }
  // Format 3 is only checked for being non-empty because its text depends on the account's
  // full-name entry.
  EXPECT_FALSE(TzoTools::GetUserNameEx(3).empty());  // the account's full name, else the login name
  // These formats must all fail with kMsgInvalidFormatType.
  for (const uint32_t format : {4U, 5U, 12U, 99U}) {
    SCOPED_TRACE(format);
    ExpectThrowsMessage([format] { (void)TzoTools::GetUserNameEx(format); }, kMsgInvalidFormatType);
  }
}

// ---- Environment ----

TEST(TzoTools, EnvironmentValuesAreReadAsTheWantedType) {
  // The narrow name is for ScopedEnv and the wide name is for the TzoTools calls, which take
  // String.
  const char* name = "ZO_SYSTOOLS_TEST_VALUE";
  const String wide = u"ZO_SYSTOOLS_TEST_VALUE";
  {
    // When the variable is unset, the plain lookup gives an empty string and the typed lookup
    // gives the supplied default.
    const ScopedEnv unset(name, nullptr);
    EXPECT_EQ(TzoTools::GetEnvironmentString(wide), u"");
    EXPECT_EQ(TzoTools::GetEnvironmentStringEx(wide, Variant::Int32(7), kVarInt), Variant::Int32(7));
  }
  // In these rows an empty value yields the default. kVarNull takes its type from the default, and
  // an Int32 default still yields Int64 42. Text that will not convert to an integer gives -1.
  // "1.234,56" reads '.' as a thousands separator and ',' as the decimal mark.
  struct Case {
    const char* value;
    Variant defaultValue;
    TVarType type;
    Variant expected;
  } const cases[] = {
      {"", Variant::Int32(7), kVarNull, Variant::Int32(7)},
      {"42", Variant::Int32(7), kVarNull, Variant::Int64(42)},  // type of the default, integer group
      {"abc", Variant::Int32(7), kVarInt, Variant::Int64(-1)},
      {"1.234,56", Variant(), kVarDouble, Variant::Double(1234.56)},
      {"yes", Variant(), kVarBoolean, Variant::Bool(true)},
      {"17.05.2023", Variant(), kVarDate, Variant::Date(45063)},
      {"$(id -un)", Variant(), kVarUCS4Str, Variant::Text(u"$(id -un)")},  // nothing is expanded or run
      {"plain", Variant(), kVarNull, Variant::Text(u"plain")},              // default empty: text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // Each row sets the variable only for its loop iteration; the destructor restores the earlier
    // state before the next row.
    const ScopedEnv set(name, c.value);
    EXPECT_EQ(TzoTools::GetEnvironmentString(wide), U(c.value));
    EXPECT_EQ(TzoTools::GetEnvironmentStringEx(wide, c.defaultValue, c.type), c.expected);
  }
}

// ---- Module and folder paths ----

TEST(TzoTools, ModulePathsNameThisExecutable) {
  // GetModuleFileName and GetModuleFileNameInfo both return the full path of the running test
  // binary, and GetModulePath returns its folder with a trailing '/'.
  const std::string self = test::OwnExecutable();
  EXPECT_EQ(TzoTools::GetModuleFileName(), U(self));
  EXPECT_EQ(TzoTools::GetModuleFileNameInfo(), U(self));
  EXPECT_EQ(TzoTools::GetModulePath(), std::filesystem::path(self).parent_path().string() + "/");
}

// HOME keeps its trailing space in the paths derived from it, but the profile path is trimmed. An
// absolute XDG_CONFIG_HOME is used as given. A relative XDG_DATA_HOME is ignored in favour of
// HOME/.local/share. An unset XDG_CACHE_HOME falls back to HOME/.cache.
TEST(TzoTools, SpecialFoldersFollowTheXdgBaseFolders) {
  const ScopedEnv home("HOME", "/home/tester ");
  const ScopedEnv config("XDG_CONFIG_HOME", "/cfg/here");
  const ScopedEnv data("XDG_DATA_HOME", "relative/ignored");
  const ScopedEnv cache("XDG_CACHE_HOME", nullptr);
  struct Case {
    int32_t csidl;
    const char16_t* expected;
  } const cases[] = {
      {kCsidlAppData, u"/cfg/here/"},
      {kCsidlLocalAppData, u"/home/tester /.local/share/"},
      {kCsidlLocalAppData | 0x8000, u"/home/tester /.local/share/"},  // flag bits are ignored
      {kCsidlInternetCache, u"/home/tester /.cache/"},
      {kCsidlCommonAppData, u"/var/lib/"},
      {kCsidlProfile, u"/home/tester/"},  // trimmed
      {kCsidlWindows, u""},
      {kCsidlSystem, u""},
      {kCsidlProgramFilesCommon, u""},
      {0, u""},
  };
  // Folders that have no counterpart here, and id 0, give an empty string rather than an error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.csidl);
    EXPECT_EQ(TzoTools::GetSpecialFolderPath(c.csidl), c.expected);
  }
  // GetAppDataPath follows the kCsidlLocalAppData row, not the kCsidlAppData one.
  EXPECT_EQ(TzoTools::GetAppDataPath(), u"/home/tester /.local/share/");
  // Built on the Windows folder, which this system cannot tell.
  EXPECT_THROW((void)TzoTools::GetNativeWindowsSystem32Folder(), Exception);
}

// NORVO_REGISTRY points registry storage at the temporary folder, so the test starts from an empty
// registry.
TEST(TzoTools, ProgramFilesPathComesFromTheRegistry) {
  const test::TempDir dir;
  const ScopedEnv registry("NORVO_REGISTRY", dir.Path().c_str());
  // With no value stored the result is empty and has no trailing slash; once the value is stored a
  // '/' is appended.
  EXPECT_EQ(TzoTools::GetProgramFilesPath(), u"");
  ASSERT_TRUE(TzoRegistry::SetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                    u"ProgramFilesDir", Variant::Text(u"/opt/programs"), true));
  EXPECT_EQ(TzoTools::GetProgramFilesPath(), u"/opt/programs/");
}

// ---- Executable and system platform ----

std::string Le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
// Both helpers write little-endian bytes, and Le32 joins the low half and then the high half:
// Le32(0x11223344) gives the bytes 44 33 22 11.
std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// An ELF header of the given class (1: 32-bit, 2: 64-bit) and machine, padded to size bytes.
std::string ElfHeader(char elfClass, uint16_t machine, size_t size) {
  // The 16-byte ELF identification block holds the magic, the class, data and version bytes of 1,
  // and nine zero bytes. It is followed by e_type 2 and e_machine at offsets 16 and 18.
  std::string bytes = std::string("\x7F" "ELF") + elfClass + '\x01' + '\x01' + std::string(9, '\0');
  bytes += Le16(2) + Le16(machine);
  // Pads or cuts the header to the size given; the cases use 52 for class 1 and 64 for class 2.
  bytes.resize(size, '\0');
  return bytes;
}

// A DOS header naming a PE header at peOffset whose file header holds machine; peBytes of the PE part.
std::string PeFile(uint32_t peOffset, uint16_t machine, size_t peBytes = 264) {
  // The DOS part is "MZ", zeros up to offset 60, and then the 4-byte PE offset, giving 64 bytes in
  // all.
  std::string bytes = "MZ";
  bytes.resize(60, '\0');
  bytes += Le32(peOffset);
  // Pads the DOS part up to peOffset. An offset below 64 shortens it instead; offset 0 empties it,
  // so the file begins with the PE signature.
  bytes.resize(peOffset, '\0');
  // The explicit length 4 is needed because the literal contains NUL bytes that would otherwise
  // end the string.
  std::string pe = std::string("PE\0\0", 4) + Le16(machine);
  // The default of 264 bytes fills the PE part; the "pe-cut" case passes 100 to make it too short.
  pe.resize(peBytes, '\0');
  return bytes + pe;
}

TEST(TzoTools, ExecutablePlatformFollowsTheMachineField) {
  const std::string machine = FirstLine({"uname", "-m"});
  const test::ProgramResult header = test::RunProgram({"readelf", "-h", test::OwnExecutable()});
  ASSERT_EQ(header.exitCode, 0);
  // These checks run only when readelf reports this binary as X86-64, so other builds skip them.
  if (header.out.find("X86-64") != std::string::npos) {
    EXPECT_TRUE(TzoTools::IsExecutablex64(U(test::OwnExecutable())));
    // The /proc/self/exe link is accepted as a path and resolves to the same binary.
    EXPECT_EQ(TzoTools::GetExecutableCPUPlatform(u"/proc/self/exe"), zoCPU_x64);
  }
  // An aarch64 host is also expected to report zoOSP_Linux64.
  if (machine == "x86_64" || machine == "aarch64") {
    EXPECT_EQ(TzoTools::GetOSPlatform(), zoOSP_Linux64);
    EXPECT_EQ(TzoTools::GetOSPlatformFromApplicationEnvironment(), zoOSP_Linux64);
  }

  const test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    TzoCPUPlatform expected;
  } const cases[] = {
      {"elf-i386", ElfHeader(1, 3, 52), zoCPU_x86},
      {"elf-x86-64", ElfHeader(2, 62, 64), zoCPU_x64},
      {"elf-aarch64", ElfHeader(2, 183, 64), zoCPU_x64},
      {"pe-i386", PeFile(128, 0x014C), zoCPU_x86},
      {"pe-amd64", PeFile(64, 0x8664), zoCPU_x64},
      {"pe-arm64", PeFile(200, 0xAA64), zoCPU_x64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(dir.Path() / c.name, c.bytes);
    const String file = U(dir.Folder() + c.name);
    // IsExecutablex64 is true exactly when the detected platform is x64.
    EXPECT_EQ(TzoTools::IsExecutablex64(file), c.expected == zoCPU_x64);
    EXPECT_EQ(TzoTools::GetExecutableCPUPlatform(file), c.expected);
  }
}

// In these cases IsExecutablex64 throws, while GetExecutableCPUPlatform returns zoCPU_Unknown.
// Wrong content gives kMsgInvalidExecutable and a file that ends too early gives
// kMsgStreamReadError.
TEST(TzoTools, BrokenExecutablesRaiseAndHaveNoPlatform) {
  const test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;  // empty: the file does not exist
    std::string_view message;
  } const cases[] = {
      {"text", "This is a text file, long enough to fill a whole DOS header of 64 bytes.\n", kMsgInvalidExecutable},
      {"no-pe-offset", PeFile(0, 0x8664).substr(0, 64), kMsgInvalidExecutable},
      {"bad-signature", "MZ" + PeFile(64, 0x8664).substr(2).replace(62, 2, "NE"), kMsgInvalidExecutable},
      {"elf-damaged", std::string("\x7F" "ELF\x07\x01\x01", 7) + std::string(60, '\0'), kMsgInvalidExecutable},
      {"short", "MZ short", kMsgStreamReadError},
      {"pe-cut", PeFile(64, 0x8664, 100), kMsgStreamReadError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::WriteFileBytes(dir.Path() / c.name, c.bytes);
    const String file = U(dir.Folder() + c.name);
    ExpectThrowsMessage([&file] { (void)TzoTools::IsExecutablex64(file); }, c.message);
    EXPECT_EQ(TzoTools::GetExecutableCPUPlatform(file), zoCPU_Unknown);
  }
  // A missing file is checked by exception class rather than message text.
  const String missing = U(dir.Folder() + "missing");
  try {
    (void)TzoTools::IsExecutablex64(missing);
    ADD_FAILURE() << "no exception for a missing file";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), kFileOpenErrorClass);
  }
  EXPECT_EQ(TzoTools::GetExecutableCPUPlatform(missing), zoCPU_Unknown);
}

// A 64-bit system accepts both executable kinds, so an x86 executable on Linux64 gives Linux32. A
// 32-bit system accepts only x86. An unknown value on either side gives zoOSP_Unknown.
TEST(TzoTools, ApplicationPlatformTable) {
  struct Case {
    TzoOSPlatform system;
    TzoCPUPlatform executable;
    TzoOSPlatform expected;
  } const cases[] = {
      {zoOSP_Win32, zoCPU_x86, zoOSP_Win32},       {zoOSP_Win32, zoCPU_x64, zoOSP_Unknown},
      {zoOSP_Win32, zoCPU_Unknown, zoOSP_Unknown}, {zoOSP_Win64, zoCPU_x86, zoOSP_Win32},
      {zoOSP_Win64, zoCPU_x64, zoOSP_Win64},       {zoOSP_Win64, zoCPU_Unknown, zoOSP_Unknown},
      {zoOSP_Unknown, zoCPU_x86, zoOSP_Unknown},   {zoOSP_Unknown, zoCPU_x64, zoOSP_Unknown},
      {zoOSP_Linux64, zoCPU_x64, zoOSP_Linux64},   {zoOSP_Linux64, zoCPU_x86, zoOSP_Linux32},
      {zoOSP_Linux64, zoCPU_Unknown, zoOSP_Unknown}, {zoOSP_Linux32, zoCPU_x86, zoOSP_Linux32},
      {zoOSP_Linux32, zoCPU_x64, zoOSP_Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.system) << "/" << int(c.executable));
    EXPECT_EQ(TzoTools::ApplicationPlatform(c.system, c.executable), c.expected);
  }
}

// ---- Data-link files ----

constexpr const char16_t* kSecretConnection =
    u"Provider=PostgreSQL;Host=db.example;Port=5432;Database=zo;User ID=zo;Password=s3cr\u00E9t;Application=\U0001F600";

// The file already exists with other content, so this also checks that it is replaced. The
// expected result is a UTF-16 file with a byte order mark, a fixed two-line header ended by CRLF,
// the string and a final CRLF, and mode 0600.
TEST(TzoTools, DataLinkFileIsWrittenPrivatelyAndReadBack) {
  const test::TempDir dir;
  const std::filesystem::path file = dir.Path() / "zosyscfg.udl";
  test::WriteFileBytes(file, "old content");
  // Setting 0644 first shows that the 0600 check below comes from CreateUDLFile changing the mode
  // of an existing file.
  std::filesystem::permissions(file, std::filesystem::perms(0644));

  EXPECT_TRUE(TzoTools::CreateUDLFile(U(file.string()), kSecretConnection));
  const std::string bytes = test::ReadFileBytes(file);
  ASSERT_GE(bytes.size(), 2U);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  // Python decodes UTF-16 using the byte order mark and re-encodes as UTF-8 to compare with
  // StringToUtf8; the non-BMP character checks that surrogate pairs survive.
  const std::string decoded = test::Python(
      "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('utf-16').encode('utf-8'))", bytes);
  EXPECT_EQ(decoded, "[oledb]\r\n; Everything after this line is an OLE DB initstring\r\n" +
                         StringToUtf8(kSecretConnection) + "\r\n");
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  // Masking with 07777 keeps only the permission bits and drops the file-type bits.
  EXPECT_EQ(info.st_mode & 07777, 0600U);
  // Reading the file back must give the exact string that was written.
  EXPECT_EQ(TzoTools::GetConnectionstringFromUdlFile(U(file.string())), kSecretConnection);
}

// A missing file, a file without an [oledb] section, or one with only comment lines gives the bare
// "Provider=". The section name is matched without regard to case or inner spaces, and a UTF-8
// byte order mark is accepted. The key is rewritten as "Provider", surrounding blanks are trimmed,
// quotes are removed, and only the first Provider line is used.
TEST(TzoTools, DataLinkFilesWithoutTheLineGiveTheBareProvider) {
  const test::TempDir dir;
  struct Case {
    const char* name;
    std::string bytes;  // empty: the file does not exist
    const char16_t* expected;
  } const cases[] = {
      {"missing", "", u"Provider="},
      {"other-section", "[general]\r\nProvider=SQLite\r\n", u"Provider="},
      {"comment-only", "[oledb]\r\n; Provider=SQLite\r\n", u"Provider="},
      {"utf8-by-hand", "\xEF\xBB\xBF[ OLEDB ]\n  provider = SQLite;Data Source=/var/lib/zo.db  \n", u"Provider=SQLite;Data Source=/var/lib/zo.db"},
      {"ansi", "[oledb]\nProvider=SQLite;Data Source=/tmp/M\xFCller.db\n", u"Provider=SQLite;Data Source=/tmp/M\u00FCller.db"},
      {"quoted", "[oledb]\nProvider=\"SQLite\"\n", u"Provider=SQLite"},
      {"first-wins", "[oledb]\nProvider=A\nProvider=B\n", u"Provider=A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The "missing" row has empty bytes, so no file is written for it.
    if (!c.bytes.empty()) test::WriteFileBytes(dir.Path() / c.name, c.bytes);
    EXPECT_EQ(TzoTools::GetConnectionstringFromUdlFile(U(dir.Folder() + c.name)), c.expected);
  }
}

// Write failures must not echo the connection string. A CR or LF inside it is rejected with
// kMsgInvalidConnectionString before any file is created, which the final exists check confirms.
TEST(TzoTools, DataLinkWriteFailuresNeverShowThePassword) {
  const test::TempDir dir;
  const String inMissingFolder = U(dir.Folder() + "no/such/folder/zosyscfg.udl");
  try {
    (void)TzoTools::CreateUDLFile(inMissingFolder, kSecretConnection);
    ADD_FAILURE() << "no exception for a missing folder";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), kFileCreateErrorClass);
    EXPECT_EQ(std::string(e.what()).find("s3cr"), std::string::npos) << e.what();
  }
  const String file = U(dir.Folder() + "zosyscfg.udl");
  // Both a CRLF pair and a lone LF are rejected.
  for (const char16_t* broken : {u"Provider=SQLite\r\nPassword=s3cret", u"Provider=SQLite\nPassword=s3cret"}) {
    ExpectThrowsMessage([&] { (void)TzoTools::CreateUDLFile(file, broken); }, kMsgInvalidConnectionString);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "zosyscfg.udl"));
}

// ---- Version texts ----



TEST(TzoTools, VersionTextsOfThisExecutableMatchReadelf) {
  // Each field is compared with the value readelf extracts from the binary's version section.
  const std::string self = test::OwnExecutable();
  TzoFileInfo info;
  ASSERT_TRUE(TzoTools::GetFileInfo(U(self), info));
  EXPECT_EQ(info.CompanyName, U(test::ReadelfVersionValue(self, "CompanyName")));
  EXPECT_EQ(info.FileDescription, U(test::ReadelfVersionValue(self, "FileDescription")));
  EXPECT_EQ(info.FileVersion, U(test::ReadelfVersionValue(self, "FileVersion")));
  EXPECT_EQ(info.InternalName, U(test::ReadelfVersionValue(self, "InternalName")));
  EXPECT_EQ(info.LegalCopyright, U(test::ReadelfVersionValue(self, "LegalCopyright")));
  EXPECT_EQ(info.OriginalFilename, U(test::ReadelfVersionValue(self, "OriginalFilename")));
  EXPECT_EQ(info.ProductName, U(test::ReadelfVersionValue(self, "ProductName")));
  EXPECT_EQ(info.ProductVersion, U(test::ReadelfVersionValue(self, "ProductVersion")));
  EXPECT_FALSE(info.ProductName.empty());

  const String expectedVersion =
      U(test::ReadelfVersionValue(self, "ProductVersion") + " (build " + test::ReadelfVersionValue(self, "FileVersion") + ")");
  EXPECT_EQ(TzoTools::GetProgramVersion(U(self)), expectedVersion);
  // The overload without a path reads the running executable.
  EXPECT_EQ(TzoTools::GetProgramVersion(), expectedVersion);
  EXPECT_EQ(TzoTools::GetFileBuild(U(self)), U(test::ReadelfVersionValue(self, "FileVersion")));
  EXPECT_EQ(TzoTools::GetProgramCopyrightString(), info.LegalCopyright);
  EXPECT_EQ(TzoTools::GetProgramCopyright(), info.LegalCopyright);
  EXPECT_EQ(TzoTools::GetProgramProductString(), info.ProductName);
  EXPECT_EQ(TzoTools::GetProgramDescription(), info.FileDescription);
  // The outputs start at 9 so a call that leaves them untouched is likely to show up. Joined with
  // dots, they must equal FileVersion, so FileVersion must be a four-part number.
  uint16_t major = 9, minor = 9, revision = 9, build = 9;
  EXPECT_TRUE(TzoTools::GetProgramVersion(U(self), major, minor, revision, build));
  EXPECT_EQ(AnsiToString(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision) +
                         "." + std::to_string(build)),
            info.FileVersion);
}

// ProductName loses surrounding spaces, tabs and newlines. A "Comment" entry wins over "Comments",
// and the latter is used only when the former is missing. Keys missing from an existing section
// give empty strings, not "Unknown".
TEST(TzoTools, VersionTextsAreTrimmedAndCommentFallsBackToComments) {
  const test::TempDir dir;
  struct Case {
    const char* name;
    const char* section;
    const char16_t* productName;
    const char16_t* comment;
  } const cases[] = {
      {"comments", "ProductName=  Spaced Name \t\nFileVersion=2.3.4.5\nComments=built here", u"Spaced Name",
       u"built here"},
      {"comment-first", "ProductName=P\nComment=own\nComments=standard", u"P", u"own"},
      {"none", "FileVersion=1.2.3.4", u"", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const String copy = U(test::CopyWithVersionSection(dir, c.name, c.section));
    TzoFileInfo info;
    ASSERT_TRUE(TzoTools::GetFileInfo(copy, info));
    EXPECT_EQ(info.ProductName, c.productName);
    EXPECT_EQ(info.Comment, c.comment);
    EXPECT_EQ(info.CompanyName, u"");
  }
}

// Both a file without a version section and a missing file return false and set every field to
// "Unknown", overwriting the earlier value "before". The version and build texts are "Unknown"
// too.
TEST(TzoTools, FilesWithoutVersionResourceAreUnknown) {
  const test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "plain.txt", "no version here");
  for (const std::string& name : {dir.Folder() + "plain.txt", dir.Folder() + "missing"}) {
    SCOPED_TRACE(name);
    TzoFileInfo info;
    info.Comment = u"before";
    EXPECT_FALSE(TzoTools::GetFileInfo(U(name), info));
    for (const String* field : {&info.CompanyName, &info.FileDescription, &info.FileVersion, &info.InternalName,
                                &info.LegalCopyright, &info.LegalTrademarks, &info.OriginalFilename,
                                &info.ProductName, &info.ProductVersion, &info.Comment})
      EXPECT_EQ(*field, u"Unknown");
    EXPECT_EQ(TzoTools::GetProgramVersion(U(name)), u"Unknown");
    EXPECT_EQ(TzoTools::GetFileBuild(U(name)), u"Unknown");
  }
}

// The result is 0 for equal versions, 1 when the first is greater and 2 when the second is. Parts
// are split on '.' or ',' with blanks ignored. Numeric parts compare by value, so 10 > 9, and a
// version with an extra part is greater even when that part is 0.
TEST(TzoTools, CompareVersionsTable) {
  struct Case {
    const char16_t* ver1;
    const char16_t* ver2;
    int32_t expected;
  } const cases[] = {
      {u"1.10", u"1.9", 1},
      {u"1.9", u"1.10", 2},
      {u"1, 2", u"1.2", 0},
      {u"1.2.0", u"1.2", 1},
      {u"1.2", u"1.2.0", 2},
      {u"", u"", 0},
      {u"2.0.0.1", u"10.0", 2},
      {u"1..3", u"1.0.3", 0},                      // an empty part counts as 0
      {u"12345678901.1", u"9999999999.1", 2},      // an 11-digit part stays unpadded: "1" < "9"
      {u"1.b", u"1.a", 1},                          // parts compare as texts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.ver1) + " vs " + StringToUtf8(c.ver2));
    EXPECT_EQ(TzoTools::CompareVersions(c.ver1, c.ver2), c.expected);
  }
}

// ---- XML ----

TEST(TzoTools, PrepareXmlStringTable) {
  struct Case {
    String data;
    bool notation;
    String expected;
  } const cases[] = {
      {String(u"a\0b\fc", 5), false, u"a b c"},
      {u"tab\tlf\ncr\r", false, u"tab\tlf\ncr\r"},
      {u"\u0001\u001F\u007F\u0080", false, u"  \u007F\u0080"},
      {u"\uFFFE\uFFFF\uFFFD\uE000\uD7FF", false, u"  \uFFFD\uE000\uD7FF"},
      {u"smile \U0001F600!", false, u"smile \U0001F600!"},
      {String(u"lone \xD800 high"), false, u"lone   high"},
      {String(u"lone \xDC00 low"), false, u"lone   low"},
      {String(u"end \xD83D"), false, u"end  "},
      {String(u"swapped \xDE00\xD83D"), false, u"swapped   "},
      {u"<a href=\"x\">'&amp;'</a>", true, u"&lt;a href=&quot;x&quot;&gt;&apos;&amp;amp;&apos;&lt;/a&gt;"},
      {u"<a>&", false, u"<a>&"},
      {String(u"x\0<", 3), true, u"x &lt;"},
      {u"", true, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.data));
    EXPECT_EQ(TzoTools::PrepareXMLStringW(c.data, c.notation), c.expected);
  }
}

// Ties round away from zero in both signs. 1.125 is exactly representable, so 1.125 and -1.125 are
// true ties, and -2.5 at 0 decimals gives -3.
TEST(TzoTools, RoundToDecimalsUsesTheNumericRounding) {
  EXPECT_DOUBLE_EQ(RoundToDecimals(1.125, 2), 1.13);
  EXPECT_DOUBLE_EQ(RoundToDecimals(-1.125, 2), -1.13);
  EXPECT_DOUBLE_EQ(RoundToDecimals(-2.5, 0), -3.0);
}

}  // namespace
}  // namespace zo
