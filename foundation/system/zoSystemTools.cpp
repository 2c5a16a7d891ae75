/*
 * Answers questions about the running program and its host: names, environment values, special
 * folders, executable bitness, version-resource texts, data-link files and XML-safe text. Most
 * members pass straight through to the platform layer or other zo helpers, and the anonymous
 * helpers do the parsing. Executable checks read an ELF tag, or the DOS and PE headers, from one
 * open descriptor. Data-link files are decoded by their byte-order mark into UTF-16 text and
 * scanned line by line like an INI profile. Version members go through GetFileInfo, and the
 * Program* members apply it to the module's own file.
 */
#include "foundation/system/zoSystemTools.h"

#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/system/zoFileSaveLoad.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/system/zoRegistry.h"
#include "foundation/system/zoVersionTools.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "foundation/text/zoStringCompression.h"
#include "foundation/text/zoTypes.h"
#include "platform/dynlib/zoElfReader.h"
#include "platform/host/zoHost.h"
#include "platform/process/zoProcessTable.h"
#include "platform/version/zoVersionResource.h"

namespace zo {

namespace {

template <class Ch>
std::basic_string_view<Ch> Trim(std::basic_string_view<Ch> text) noexcept {
  size_t begin = 0;
  size_t end = text.size();
  // Every unit at or below the space, control characters included, counts as blank; the unsigned
  // cast keeps a signed char above 127 from being treated as blank.
  auto trimmed = [](Ch c) { return static_cast<std::make_unsigned_t<Ch>>(c) <= 32; };
  while (begin < end && trimmed(text[begin])) ++begin;
  while (end > begin && trimmed(text[end - 1])) --end;
  // An all-blank text gives begin == end and so an empty view, never an out-of-range substr.
  return text.substr(begin, end - begin);
}

String TrimmedText(std::string_view utf8) { return Utf8ToString(Trim(utf8)); }

[[noreturn]] void Raise(std::string_view message) { throw Exception(std::string(message)); }

// ---- Folders ----

String FolderText(std::string_view utf8Path) { return TzoFiles::CheckPathExt(TrimmedText(utf8Path)); }

// A relative or unset value counts as absent, so callers fall back to their default rather than
// resolving against the working folder.
std::optional<std::string> AbsoluteEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::string(value);
}

// $HOME when it is an absolute path, else the account's home folder; empty when neither is known.
std::string HomeFolder() {
  if (auto home = AbsoluteEnvironment("HOME")) return *home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  // A fixed 16 KiB buffer: if the account entry does not fit, getpwuid_r fails and the home folder
  // is reported as unknown (empty).
  std::vector<char> buffer(16384);
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/')
    return {};
  return found->pw_dir;
}

// An XDG base folder: the variable when it holds an absolute path, else homeRelative below home.
std::string XdgFolder(const char* variable, std::string_view homeRelative) {
  // Example: with XDG_CONFIG_HOME unset and HOME=/home/a, the call for ".config" gives
  // "/home/a/.config"; a home of "/" gives "/.config" because no second slash is added.
  if (auto folder = AbsoluteEnvironment(variable)) return *folder;
  std::string home = HomeFolder();
  // Without a home there is no base to join with, so the empty result reaches callers as
  // "unknown".
  if (home.empty()) return {};
  if (home.back() != '/') home += '/';
  return home.append(homeRelative);
}

// ---- Executables ----

constexpr size_t kDosHeaderSize = 64;
constexpr size_t kPeHeadersSize = 264;  // signature, file header, 64-bit optional header
constexpr uint16_t kMachineI386 = 0x014C;

uint32_t ReadLe32(const char* p) noexcept {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  // Only the top byte is cast before shifting: the lower bytes promote to int, and shifting them
  // by 16 or less cannot overflow.
  return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<uint32_t>(u[3]) << 24);
}
uint16_t ReadLe16(const char* p) noexcept {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}

[[noreturn]] void RaiseReadError() {
  throw Exception(std::string(kMsgStreamReadError), std::string(kReadErrorClass));
}

// Reads exactly size bytes at offset or raises the read error.
void ReadExactly(int fd, off_t offset, char* buffer, size_t size) {
  // Both a seek that lands elsewhere and a short read raise, so a truncated file never yields a
  // half-filled header.
  if (lseek(fd, offset, SEEK_SET) != offset || posix::ReadUpTo(fd, buffer, size) != size) RaiseReadError();
}

// True for a PE file whose machine is not i386: the DOS header names the PE header, whose file header
// holds the machine.
bool IsPeX64(int fd, const std::array<char, kDosHeaderSize>& dos) {
  // The header offset is the little-endian word at byte 60 of the 64-byte DOS header.
  const uint32_t peOffset = ReadLe32(dos.data() + 60);
  if (ReadLe16(dos.data()) != 0x5A4D || peOffset == 0) Raise(kMsgInvalidExecutable);
  std::array<char, kPeHeadersSize> pe{};
  ReadExactly(fd, static_cast<off_t>(peOffset), pe.data(), pe.size());
  if (ReadLe32(pe.data()) != 0x00004550) Raise(kMsgInvalidExecutable);
  // Any machine value other than i386 counts as 64-bit, so other PE machines also return true.
  return ReadLe16(pe.data() + 4) != kMachineI386;
}

// ---- Data-link files ----

constexpr std::u16string_view kUdlSection = u"[oledb]";
constexpr std::u16string_view kUdlComment = u"; Everything after this line is an OLE DB initstring";
constexpr std::u16string_view kProviderKey = u"Provider";

// The text of a profile file: UTF-16LE after its byte-order mark, UTF-8 (with or without its mark), and
// Windows-1252 for bytes that are no UTF-8.
String DecodeProfileText(std::string_view bytes) {
  // After the mark every pair of bytes is one little-endian unit; an odd trailing byte is dropped
  // by the i + 1 bound.
  if (bytes.starts_with("\xFF\xFE")) {
    String text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
  }
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  String text = Utf8ToString(bytes);
  const bool replaced = text.find(u'\uFFFD') != String::npos;
  // A replacement character that decoding produced, rather than one already encoded in the bytes,
  // marks input that is not UTF-8, so the whole text is decoded as Windows-1252 instead.
  if (replaced && bytes.find("\xEF\xBF\xBD") == std::string_view::npos) return AnsiToString(bytes);
  return text;
}

// The value of key in section as the platform's profile reader gives it: names compare without case,
// the first key in the first matching section wins, a value in matching quotes loses them.
std::optional<String> ProfileValue(StringView text, StringView section, StringView key) {
  const String wantedSection = UpperCaseText(section);
  const String wantedKey = UpperCaseText(key);
  bool inSection = false;
  size_t start = 0;
  // The <= bound handles the last line when it has no line break; start then passes size() and the
  // loop ends. An empty text runs once on an empty line.
  while (start <= text.size()) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == StringView::npos) end = text.size();
    const StringView line = Trim(text.substr(start, end - start));
    // A CR LF pair yields an empty line between them, which the next check skips.
    start = end + 1;
    if (line.empty() || line.front() == u';') continue;
    if (line.front() == u'[') {
      const size_t close = line.find(u']');
      // Any section header resets inSection, so keys are taken only until the next section starts;
      // an unclosed "[" header also ends the wanted section.
      inSection = close != StringView::npos && UpperCaseText(Trim(line.substr(1, close - 1))) == wantedSection;
      continue;
    }
    const size_t equals = line.find(u'=');
    if (!inSection || equals == StringView::npos || UpperCaseText(Trim(line.substr(0, equals))) != wantedKey)
      continue;
    // Only the first "=" splits, so "Provider=X;Data Source=y" gives key Provider and value
    // "X;Data Source=y".
    StringView value = Trim(line.substr(equals + 1));
    // Quotes are stripped only when both ends carry the same quote character, so "'abc\"" keeps
    // its quotes.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return String(value);
  }
  return std::nullopt;
}

[[noreturn]] void RaiseCreateError(StringView fileName, int error) {
  std::string message = "Cannot create file \"";
  message.append(StringToUtf8(fileName)).append("\". ").append(posix::ErrorText(error));
  throw Exception(std::move(message), std::string(kFileCreateErrorClass));
}

// ---- Version texts ----

// The field of the version resource's primary table, or the fallback when the resource has none.
String ProgramField(String TzoFileInfo::*field) {
  TzoFileInfo info;
  // GetFileInfo already fills every field with the unknown text when there is no resource, but it
  // can also return false with fields untouched, so the fallback is returned directly.
  if (!SystemTools::GetFileInfo(SystemTools::GetModuleFileName(), info)) return String(kUnknownVersionText);
  return info.*field;
}

// The version text with blanks dropped, "," as ".", and every "."-ended part left-padded to 10 digits.
String VersionKey(StringView version) {
  String key;
  String part;
  // Pads the collected part to 10 digits and appends it; a part longer than 10 is appended whole,
  // unpadded.
  auto flush = [&] {
    if (part.size() < 10) key.append(10 - part.size(), u'0');
    key.append(part);
    part.clear();
  };
  for (const char16_t c : version) {
    if (c == u' ') continue;
    if (c == u'.' || c == u',') {
      flush();
    } else {
      part.push_back(c);
    }
  }
  // Example: "1.10" gives "0000000001" + "0000000010" and "1.9" ends in "0000000009", so the first
  // key compares higher. "1.2" is a prefix of the key of "1.2.0" and so ranks lower.
  flush();  // the "." appended behind the text
  return key;
}

// ---- XML ----

bool IsXmlChar(char16_t unit) noexcept {
  // The allowed ranges skip the surrogates D800 to DFFF and the units FFFE and FFFF, so these are
  // rejected here.
  return (unit >= 0x20 && unit <= 0xD7FF) || unit == 0x0A || unit == 0x0D || unit == 0x09 ||
         (unit >= 0xE000 && unit <= 0xFFFD);
}

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The entity of one of the five notation characters; empty for any other.
std::u16string_view Notation(char16_t unit) noexcept {
  switch (unit) {
    case u'&':
      return u"&amp;";
    case u'<':
      return u"&lt;";
    case u'>':
      return u"&gt;";
    case u'"':
      return u"&quot;";
    case u'\'':
      return u"&apos;";
    default:
      return {};
  }
}

}  // namespace

double RoundToDecimals(double Value, int32_t Decimals) noexcept { return TzoMath::RoundTo(Value, Decimals); }

// ---- Identifiers ----

AnsiString SystemTools::CreateGuidStr() { return StringCompression::CreateGuidStr(); }

TIdType SystemTools::CreateId() { return StringCompression::CreateId(); }

// ---- Names ----

String SystemTools::GetComputerName() { return Utf8ToString(platform::ComputerName()); }

String SystemTools::GetComputerNameEx(uint32_t Format) {
  // Formats above 8 are refused before the platform is asked.
  if (Format > 8) Raise(kMsgUnknownFormatDescriptor);
  return Utf8ToString(platform::ComputerNameEx(Format));
}

String SystemTools::GetUserName() { return TrimmedText(platform::UserName()); }

String SystemTools::GetUserNameEx(uint32_t Format) {
  // The platform answer wins; the switch only supplies a fallback when it has none.
  if (const std::optional<std::string> name = platform::UserNameEx(Format)) return TrimmedText(*name);
  switch (Format) {
    case 0:
    case 3:
    case 7:
    case 9:
      return GetUserName();
    case 1:
    case 2:
    case 8:
    case 10:
    case 11:
      // Example: host "box" and user "ann" give "BOX\ann".
      return UpperCaseText(GetComputerName()) + u"\\" + GetUserName();
    case 6:
      return {};
    default:
      // Raise does not return, so no value is needed after the switch.
      Raise(kMsgInvalidFormatType);
  }
}

// ---- Environment ----

String SystemTools::GetEnvironmentString(StringView EnvironmentStr) {
  const std::string name = StringToUtf8(EnvironmentStr);
  const char* value = std::getenv(name.c_str());
  return value == nullptr ? String() : Utf8ToString(value);
}

Variant SystemTools::GetEnvironmentStringEx(StringView EnvironmentStr, const Variant& Default, TVarType ResultType) {
  const String value = GetEnvironmentString(EnvironmentStr);
  // An unset variable and one set to an empty text both give Default.
  if (value.empty()) return Default;
  // kVarNull as ResultType means "convert to whatever type Default holds".
  return TzoTypes::StrToVarExt(value, ResultType == kVarNull ? TzoTypes::GetVarType(Default) : ResultType);
}

// ---- Module and folder paths ----

String SystemTools::GetModuleFileName() { return Utf8ToString(platform::ExecutablePath()); }

String SystemTools::GetModuleFileNameInfo() { return GetModuleFileName(); }

AnsiString SystemTools::GetModulePath() {
  const String file = GetModuleFileName();
  const size_t slash = file.rfind(u'/');
  // The path keeps its trailing "/"; a module name without any slash gives an empty path.
  return slash == String::npos ? AnsiString() : StringToAnsi(StringView(file).substr(0, slash + 1));
}

String SystemTools::GetSpecialFolderPath(int32_t CSIDL) {
  // Only the low byte selects the folder, so flag bits set above it do not change the answer;
  // unknown ids give an empty text.
  switch (CSIDL & 0xFF) {
    case kCsidlAppData:
      return FolderText(XdgFolder("XDG_CONFIG_HOME", ".config"));
    case kCsidlLocalAppData:
      return FolderText(XdgFolder("XDG_DATA_HOME", ".local/share"));
    case kCsidlInternetCache:
      return FolderText(XdgFolder("XDG_CACHE_HOME", ".cache"));
    case kCsidlCommonAppData:
      return FolderText("/var/lib");
    case kCsidlProfile:
      return FolderText(HomeFolder());
    default:
      return {};
  }
}

String SystemTools::GetAppDataPath() { return GetSpecialFolderPath(kCsidlLocalAppData); }

String SystemTools::GetProgramFilesPath() {
  // An absent value reads as an empty text, which is passed on to CheckPathExt.
  const Variant value = TzoRegistry::GetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                                              u"ProgramFilesDir", Variant::Text(u""), false);
  return TzoFiles::CheckPathExt(TzoTypes::VarToStr(value));
}

// "Sysnative/" would stand for a 32-bit program on a 64-bit Windows only, which this system never is.
String SystemTools::GetNativeWindowsSystem32Folder() { return TzoFiles::GetWinPath(false) + u"System32/"; }

// ---- Executable and system platform ----

bool SystemTools::IsExecutablex64(StringView ModuleFileName) {
  const std::string path = StringToUtf8(ModuleFileName);
  const posix::UniqueFd fd = posix::OpenWithMode(path, posix::kOpenRead | posix::kShareDenyNone);
  if (!fd) {
    // errno is saved at once, since building the message can change it.
    const int error = errno;
    std::string message = "Cannot open file \"";
    message.append(path).append("\". ").append(posix::ErrorText(error));
    throw Exception(std::move(message), std::string(kFileOpenErrorClass));
  }
  std::array<char, kDosHeaderSize> header{};
  const size_t got = posix::ReadUpTo(fd.Get(), header.data(), header.size());
  // ELF needs only its 4-byte tag, so a short file can still be judged ELF; the machine comes from
  // a separate read of the path.
  if (got >= 4 && std::string_view(header.data(), 4) == "\x7F" "ELF") {
    const std::optional<platform::ElfMachine> machine = platform::ReadElfMachine(path);
    if (!machine) Raise(kMsgInvalidExecutable);
    return *machine != platform::ElfMachine::kI386;
  }
  // A non-ELF file must supply the full 64-byte DOS header before the PE checks.
  if (got != header.size()) RaiseReadError();
  return IsPeX64(fd.Get(), header);
}

TzoCPUPlatform SystemTools::GetExecutableCPUPlatform(StringView ModuleFileName) {
  // Open, read and format errors all become zoCPU_Unknown rather than an exception.
  try {
    return IsExecutablex64(ModuleFileName) ? zoCPU_x64 : zoCPU_x86;
  } catch (...) {
    return zoCPU_Unknown;
  }
}

TzoOSPlatform SystemTools::GetOSPlatform() {
  struct utsname system {};
  if (uname(&system) != 0) return zoOSP_Unknown;
  const std::string_view machine = system.machine;
  if (machine.empty()) return zoOSP_Unknown;
  // 64-bit kernels name themselves with "64" (x86_64, aarch64, ppc64le, riscv64) except s390x.
  return machine.find("64") != std::string_view::npos || machine == "s390x" ? zoOSP_Linux64 : zoOSP_Linux32;
}

TzoOSPlatform SystemTools::ApplicationPlatform(TzoOSPlatform System, TzoCPUPlatform Executable) noexcept {
  const bool system64 = System == zoOSP_Win64 || System == zoOSP_Linux64;
  const bool system32 = System == zoOSP_Win32 || System == zoOSP_Linux32;
  // as32 is only used when System is one of the four known values, so its Linux32 default for
  // other values is never returned.
  const TzoOSPlatform as32 = System == zoOSP_Win32 || System == zoOSP_Win64 ? zoOSP_Win32 : zoOSP_Linux32;
  // Examples: Linux64 with x86 gives Linux32, Linux32 with x64 gives Unknown, and an Unknown CPU
  // always gives Unknown.
  if ((system32 || system64) && Executable == zoCPU_x86) return as32;
  if (system64 && Executable == zoCPU_x64) return System;
  return zoOSP_Unknown;
}

TzoOSPlatform SystemTools::GetOSPlatformFromApplicationEnvironment() {
  return ApplicationPlatform(GetOSPlatform(), GetExecutableCPUPlatform(GetModuleFileName()));
}

// ---- Data-link files ----

String SystemTools::GetConnectionstringFromUdlFile(StringView FileName) {
  try {
    AnsiString bytes;
    if (TzoFiles::LoadFileToString(FileName, bytes)) {
      if (std::optional<String> connection = UdlConnectionString(bytes)) return *std::move(connection);
    }
    // A file that cannot be loaded, or that has no Provider key, still yields the bare
    // "Provider="; only an exception yields an empty text.
    return String(kProviderKey) + u"=";
  } catch (...) {
    return {};
  }
}

std::optional<String> SystemTools::UdlConnectionString(std::string_view Bytes) {
  // Example: a line "Provider=X;Data Source=y" under [oledb] gives "X;Data Source=y", and the
  // prefix then restores "Provider=X;Data Source=y".
  std::optional<String> value = ProfileValue(DecodeProfileText(Bytes), u"oledb", kProviderKey);
  if (value) value->insert(0, String(kProviderKey) + u"=");
  return value;
}

bool SystemTools::UdlHasOledbSection(std::string_view Bytes) {
  const String text = DecodeProfileText(Bytes);
  const String wanted = UpperCaseText(kUdlSection);
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find_first_of(u"\r\n", start);
    if (end == String::npos) end = text.size();
    // The whole trimmed line must equal "[OLEDB]" without case, so a header with blanks inside the
    // brackets is not found here, although ProfileValue accepts it.
    if (UpperCaseText(Trim(StringView(text).substr(start, end - start))) == wanted) return true;
    start = end + 1;
  }
  return false;
}

bool SystemTools::CreateUDLFile(StringView FileName, StringView ConStr) {
  // A line break or NUL in the text would split it across profile lines and be read back as a
  // different value.
  if (ConStr.find_first_of(StringView(u"\r\n\0", 3)) != StringView::npos) Raise(kMsgInvalidConnectionString);
  std::string bytes = "\xFF\xFE";
  // Two bytes for the mark plus two per unit; the 6 covers the three CR LF pairs.
  bytes.reserve(2 + 2 * (kUdlSection.size() + kUdlComment.size() + ConStr.size() + 6));
  AppendUtf16Le(bytes, kUdlSection);
  AppendUtf16Le(bytes, u"\r\n");
  AppendUtf16Le(bytes, kUdlComment);
  AppendUtf16Le(bytes, u"\r\n");
  AppendUtf16Le(bytes, ConStr);
  AppendUtf16Le(bytes, u"\r\n");

  // The file holds a password: it is private to its owner from its first byte on.
  posix::ReplacementFile file(StringToUtf8(FileName));
  // Each failure reports the errno of its own step; the method returns true or throws.
  if (!file.Valid() || fchmod(file.Fd(), S_IRUSR | S_IWUSR) != 0 ||
      !posix::WriteAll(file.Fd(), bytes.data(), bytes.size()) || !file.Publish(true))
    RaiseCreateError(FileName, errno);
  return true;
}

// ---- Version texts ----

bool SystemTools::GetFileInfo(StringView FileName, TzoFileInfo& FileInfo) {
  try {
    const std::optional<platform::VersionResource> resource =
        platform::ReadVersionResource(StringToUtf8(FileName));
    if (!resource) {
      for (String* field : {&FileInfo.CompanyName, &FileInfo.FileDescription, &FileInfo.FileVersion,
                            &FileInfo.InternalName, &FileInfo.LegalCopyright, &FileInfo.LegalTrademarks,
                            &FileInfo.OriginalFilename, &FileInfo.ProductName, &FileInfo.ProductVersion,
                            &FileInfo.Comment})
        *field = kUnknownVersionText;
      // Only a missing resource fills fields with the unknown text; the empty-translation case
      // below returns false and leaves the fields as the caller passed them.
      return false;
    }
    if (resource->translations.empty()) return false;
    // Only the first translation is used; its low 16 bits hold the language and its high 16 bits
    // the code page to match.
    const uint32_t translation = resource->translations.front();
    const platform::VersionStringTable* table = nullptr;
    for (const platform::VersionStringTable& candidate : resource->stringTables) {
      if (candidate.language == (translation & 0xFFFF) && candidate.codePage == (translation >> 16)) {
        table = &candidate;
        break;
      }
    }
    // With no matching table every lookup is absent, so all fields come out empty while the method
    // still returns true.
    auto text = [table](std::string_view key) -> std::optional<String> {
      if (table == nullptr) return std::nullopt;
      const auto found = table->values.find(key);
      if (found == table->values.end()) return std::nullopt;
      return String(Trim(StringView(found->second)));
    };
    auto field = [&text](std::string_view key) { return text(key).value_or(String()); };
    FileInfo.CompanyName = field("CompanyName");
    FileInfo.FileDescription = field("FileDescription");
    FileInfo.FileVersion = field("FileVersion");
    FileInfo.InternalName = field("InternalName");
    FileInfo.LegalCopyright = field("LegalCopyright");
    FileInfo.LegalTrademarks = field("LegalTrademarks");
    FileInfo.OriginalFilename = field("OriginalFilename");
    FileInfo.ProductName = field("ProductName");
    FileInfo.ProductVersion = field("ProductVersion");
    // Our build writes the standard key "Comments".
    FileInfo.Comment = text("Comment").value_or(field("Comments"));
    return true;
  } catch (...) {
    return false;
  }
}

String SystemTools::GetProgramVersion(StringView FileName) {
  TzoFileInfo info;
  if (!GetFileInfo(FileName, info)) return String(kUnknownVersionText);
  return info.ProductVersion + u" (build " + AnsiToString(TzoVersionTools::GetInternalFileVersionStr(FileName)) +
         u")";
}

String SystemTools::GetProgramVersion() { return GetProgramVersion(GetModuleFileName()); }

bool SystemTools::GetProgramVersion(StringView FileName, uint16_t& Major, uint16_t& Minor, uint16_t& Revision,
                                    uint16_t& Build) {
  return TzoVersionTools::GetInternalFileVersion(FileName, Major, Minor, Revision, Build);
}

String SystemTools::GetFileBuild(StringView FileName) {
  return AnsiToString(TzoVersionTools::GetInternalFileVersionStr(FileName));
}

String SystemTools::GetProgramCopyrightString() { return ProgramField(&TzoFileInfo::LegalCopyright); }

String SystemTools::GetProgramCopyright() { return GetProgramCopyrightString(); }

String SystemTools::GetProgramProductString() { return ProgramField(&TzoFileInfo::ProductName); }

String SystemTools::GetProgramDescription() { return ProgramField(&TzoFileInfo::FileDescription); }

int32_t SystemTools::CompareVersions(StringView Ver1, StringView Ver2) {
  const int order = VersionKey(Ver1).compare(VersionKey(Ver2));
  // The result is 0 when equal, 1 when Ver1 is higher and 2 when it is lower, not a signed order.
  return order == 0 ? 0 : (order > 0 ? 1 : 2);
}

// ---- XML ----

String SystemTools::PrepareXMLStringW(StringView Data, bool ApplyNotationReplacements) {
  String result;
  result.reserve(Data.size());
  for (size_t i = 0; i < Data.size(); ++i) {
    const char16_t unit = Data[i];
    // A high surrogate directly followed by a low one is a valid pair and is copied as it is; a
    // lone surrogate fails IsXmlChar and becomes a space.
    if (IsHighSurrogate(unit) && i + 1 < Data.size() && IsLowSurrogate(Data[i + 1])) {
      result.push_back(unit);
      result.push_back(Data[++i]);
      continue;
    }
    if (!IsXmlChar(unit)) {
      result.push_back(u' ');
      continue;
    }
    // With replacements off, the five notation characters pass through unchanged.
    const std::u16string_view entity = ApplyNotationReplacements ? Notation(unit) : std::u16string_view();
    if (entity.empty()) {
      result.push_back(unit);
    } else {
      result.append(entity);
    }
  }
  return result;
}

}  // namespace zo
