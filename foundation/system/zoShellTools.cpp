/*
 * Implements ShellTools for Linux. Desktop and shell operations with no counterpart here return
 * fixed results, while system facts come from sysconf, statfs and stat, sysfs, udev's
 * /dev/disk/by-label and clock_gettime. Every password character is drawn from OpenSSL's
 * RAND_bytes through SecureBelow. Configuration strings are walked as ";"-separated key=value
 * items by ForEachItem, start parameters come from CommandLine, and qdl appends one timestamped
 * line per call to a log file.
 */
#include "foundation/system/zoShellTools.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/system/zoSystemTools.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoDateTimeFormat.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoTypes.h"

namespace zo {
namespace {

constexpr std::string_view kDigits = "0123456789";
constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
// The characters only a high-security password may also draw from.
constexpr std::string_view kSpecial = "!%#$+?*";

// A uniform draw from [0, bound) out of the secure random source (rejection keeps it unbiased).
uint32_t SecureBelow(uint32_t bound) {
  // Values at or above limit are redrawn so every remainder is equally likely. Example: bound 7
  // leaves remainder 3, so limit is 4294967292, a multiple of 7, and the three highest values are
  // redrawn. bound must not be 0.
  const uint32_t limit = UINT32_MAX - UINT32_MAX % bound;
  for (;;) {
    uint32_t value = 0;
    // A failing source throws rather than falling back to another one.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) {
      throw Exception(std::string("no secure random bytes"), "EOSError");
    }
    if (value < limit) return value % bound;
  }
}

// Calls onItem(key, value) for each ";"-separated item of text, trimmed at its ends, while it returns true.
template <typename F>
void ForEachItem(StringView text, F&& onItem) {
  size_t start = 0;
  while (start < text.size()) {
    // An item without "=" has an empty key and its whole text as value; only the item's ends are
    // trimmed, so "a = b" gives key "a " and value " b". A trailing ";" adds no item, but ";;"
    // adds an empty one.
    size_t end = text.find(u';', start);
    if (end == StringView::npos) end = text.size();
    const StringView item = strings_detail::TrimView(text.substr(start, end - start));
    const size_t eq = item.find(u'=');
    const StringView key = eq == StringView::npos ? StringView{} : item.substr(0, eq);
    const StringView value = eq == StringView::npos ? item : item.substr(eq + 1);
    if (!onItem(key, value)) return;
    start = end + 1;
  }
}

// Either variable set marks an SSH login; both the RDP and the remote-session checks answer with
// it.
bool RemoteLogin() { return std::getenv("SSH_CONNECTION") != nullptr || std::getenv("SSH_CLIENT") != nullptr; }

// Whether the block device dev (or the disk its partition belongs to) is removable; false when unknown.
bool IsRemovableDevice(dev_t dev) {
  // Example: device 8:1 gives "/sys/dev/block/8:1"; a partition's own directory may hold no
  // removable file, so its parent disk's is read next.
  const std::string base = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
  for (const char* file : {"/removable", "/../removable"}) {
    std::ifstream in(base + file);
    char flag = 0;
    // The first file that can be read decides; "1" means removable.
    if (in >> flag) return flag == '1';
  }
  return false;
}

}  // namespace

// ---- Shell and desktop ----

bool ShellTools::CreateLinkFile(StringView, StringView, StringView, StringView, StringView, int32_t) { return false; }

// These operations report failure or a fixed answer without reading their arguments.
bool ShellTools::RegisterFileType(StringView, StringView, StringView, StringView, int32_t, bool) { return false; }

bool ShellTools::TakeScreenShot(StringView, bool, int32_t) { return false; }

bool ShellTools::ShowMessage(const Variant& MessageText) {
  try {
    // The text goes to stderr; the result is true even when conversion or writing fails.
    const std::string line = StringToUtf8(TzoTypes::VarToStr(MessageText)) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
  } catch (...) {  // a message that cannot be shown is not the caller's failure
  }
  return true;
}

bool ShellTools::PromptForCredentials(StringView, StringView, String&, String&) { return false; }

bool ShellTools::CopyHTMLToClipBoard(StringView, StringView) { return false; }

AnsiString ShellTools::HtmlClipboardText(StringView HtmlStr) {
  // The header is exactly 81 bytes, matching its StartFragment value, so the fragment begins right
  // after it; StartHTML and EndHTML stay -1.
  AnsiString text =
      "Version:0.9\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:000081\r\nEndFragment:000000\r\n";
  const size_t placeholder = text.size() - 8;  // the six digits before the header's final CR LF
  text += StringToUtf8(HtmlStr);
  text += "\r\n";
  std::array<char, 16> digits{};
  // EndFragment is the total length, final CR LF included: an 8-byte HtmlStr gives 81 + 8 + 2 =
  // 91, written "000091".
  std::snprintf(digits.data(), digits.size(), "%.6zu", text.size());
  text.replace(placeholder, 6, digits.data());
  return text;
}

bool ShellTools::PushApplicationToFront() { return true; }

String ShellTools::GetActiveWindowTitle() { return {}; }

int32_t ShellTools::ClearKeyboardBuffer() { return 0; }

bool ShellTools::IsWindowsThemeActive() { return false; }

bool ShellTools::IsRDPSession() { return RemoteLogin(); }

bool ShellTools::IsRemoteSession() { return RemoteLogin(); }

bool ShellTools::SystemShutDown(bool, bool, bool, bool) { return false; }

// ---- System facts ----

TzoWindowsVersion ShellTools::GetWindowsVersion() { return zoWV_Unknown; }

TzoWindowsVersion ShellTools::WindowsVersionOf(uint32_t Major, uint32_t Minor, bool Workstation, bool R2) {
  // Minor is capped at 99 so it cannot carry into Major: 6.1 gives 601, Win7 for a workstation and
  // Server 2008 R2 otherwise.
  const uint32_t version = Major * 100 + (Minor < 100 ? Minor : 99);
  if (Workstation) {
    switch (version) {
      case 500: return zoWV_Win2000;
      case 501: return zoWV_WinXP;
      case 600: return zoWV_WinVista;
      case 601: return zoWV_Win7;
      case 602: return zoWV_Win8;
      case 603: return zoWV_Win8_1;
      case 1000: return zoWV_Win10;
      default: return zoWV_Unknown;
    }
  }
  // R2 matters only for 5.2; every other server version carries it in its number.
  switch (version) {
    case 502: return R2 ? zoWV_WinServer2003R2 : zoWV_WinServer2003;
    case 600: return zoWV_WinServer2008;
    case 601: return zoWV_WinServer2008R2;
    case 602: return zoWV_WinServer2012;
    case 603: return zoWV_WinServer2012R2;
    case 1000: return zoWV_WinServer2016;
    default: return zoWV_Unknown;
  }
}

uint32_t ShellTools::GetNumberOfProcessors() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure; at least one processor is reported.
  return online > 0 ? static_cast<uint32_t>(online) : 1U;
}

String ShellTools::GetDriveTypeStr(AnsiStringView Drive) {
  try {
    const std::string path = StringToUtf8(AnsiToString(Drive));
    struct statfs fs {};
    struct stat info {};
    // An empty path is Unknown without a system call; after a failed call a missing path or a
    // non-directory component gives Unknown and any other errno Error.
    if (path.empty() || statfs(path.c_str(), &fs) != 0 || stat(path.c_str(), &info) != 0) {
      return errno == ENOENT || errno == ENOTDIR || path.empty() ? u"Unknown" : u"Error";
    }
    switch (static_cast<unsigned long>(fs.f_type)) {
      case TMPFS_MAGIC:
      case RAMFS_MAGIC: return u"RAM Disk";
      case NFS_SUPER_MAGIC:
      case SMB_SUPER_MAGIC:
      case 0xFF534D42UL:  // CIFS
      case 0xFE534D42UL:  // SMB2
      case 0x65735546UL:  // FUSE (sshfs and the like)
      case CODA_SUPER_MAGIC:
      case 0x6B417153UL:  // 9P
        return u"Network";
      case ISOFS_SUPER_MAGIC:
      case 0x15013346UL:  // UDF
        return u"CD-ROM";
      case PROC_SUPER_MAGIC:
      case SYSFS_MAGIC:
        return u"Unknown";
      default: break;
    }
    if (major(info.st_dev) == 0) return u"Unknown";  // no block device behind it (overlay, virtual)
    return IsRemovableDevice(info.st_dev) ? u"Removable" : u"Fixed";
  } catch (...) {
    return u"Error";
  }
}

String ShellTools::GetVolumeLabel(StringView DriveChar) {
  try {
    struct stat info {};
    // The device of the file system holding DriveChar is compared with the block devices the label
    // links point to; stat follows each link.
    if (stat(StringToUtf8(DriveChar).c_str(), &info) != 0) return {};
    std::error_code error;
    // A missing by-label directory sets error and yields no entries, so the label is empty.
    for (const auto& link : std::filesystem::directory_iterator("/dev/disk/by-label", error)) {
      struct stat device {};
      if (stat(link.path().c_str(), &device) != 0 || !S_ISBLK(device.st_mode) || device.st_rdev != info.st_dev) {
        continue;
      }
      // udev writes unsafe bytes of a label as "\xHH".
      const std::string raw = link.path().filename().string();
      std::string label;
      for (size_t i = 0; i < raw.size(); ++i) {
        // Example: "My\x20Disk" gives "My Disk"; a "\x" with fewer than two characters after it is
        // copied as it stands, and invalid hex makes stoi throw, which gives empty.
        if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
          label.push_back(static_cast<char>(std::stoi(raw.substr(i + 2, 2), nullptr, 16)));
          i += 3;
        } else {
          label.push_back(raw[i]);
        }
      }
      return Utf8ToString(label);
    }
  } catch (...) {
  }
  return {};
}

uint32_t ShellTools::GetTickCount() {
  timespec now{};
  // CLOCK_BOOTTIME keeps counting during suspend; the 32-bit value wraps after 2^32 ms, about 49.7
  // days.
  clock_gettime(CLOCK_BOOTTIME, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
  return static_cast<uint32_t>(ms);  // wraps as the system's counter does
}

AnsiString ShellTools::GetResource(StringView Name, StringView /*DType*/) {
  // Every name throws with class kResNotFoundClass; DType is not read.
  throw Exception("Resource " + StringToUtf8(Name) + " not found", std::string(kResNotFoundClass));
}

// ---- Texts ----

AnsiString ShellTools::GeneratePassword(int32_t PWLen, bool HighSec) {
  const std::array<std::string_view, 4> kinds = {kDigits, kUpper, kLower, kSpecial};
  AnsiString password;
  // A zero or negative length gives an empty password.
  if (PWLen <= 0) return password;
  password.reserve(static_cast<size_t>(PWLen));
  for (int32_t i = 0; i < PWLen; ++i) {
    // The kind is drawn first, then a character of it, so with HighSec each kind has a quarter
    // chance: a given special (1 of 7) is likelier than a given letter (1 of 26).
    const std::string_view kind = kinds[SecureBelow(HighSec ? 4 : 3)];
    password.push_back(kind[SecureBelow(static_cast<uint32_t>(kind.size()))]);
  }
  return password;
}

String ShellTools::GetConfigStringParameter(StringView ConfigString, StringView Parameter, StringView Default) {
  String result(Default);
  ForEachItem(ConfigString, [&](StringView key, StringView value) {
    // The first item whose key matches ends the walk; Default survives when none matches.
    if (!EqualsAsciiNoCase(key, Parameter)) return true;
    result.assign(value);
    return false;
  });
  return result;
}

bool ShellTools::GetConfigStringParameters(StringView ConfigString, StringView Parameter, TStrings& Values) {
  ForEachItem(ConfigString, [&](StringView key, StringView value) {
    // An empty Parameter collects every value, keyless items included; values are added in order
    // and the result is always true.
    if (Parameter.empty() || EqualsAsciiNoCase(key, Parameter)) Values.Add(String(value));
    return true;
  });
  return true;
}

Variant ShellTools::GetStartParam(StringView Name, const Variant& Default, AnsiStringView Prefix,
                                  TVarType ResultType) {
  Variant result = Default;
  // kVarNull asks for Default's own type as the conversion target.
  const TVarType type = ResultType == kVarNull ? TzoTypes::GetVarType(Default) : ResultType;
  CommandLine::ForEachStartParam(Name, Prefix, "=", [&](StringView value) {
    result = TzoTypes::StrToVarExt(value, type);
    return false;  // the first match decides
  });
  return result;
}

bool ShellTools::qdl(const Variant& Data, StringView OtherLogFile) {
  try {
    String file(OtherLogFile);
    if (file.empty()) {
      const String exe = SystemTools::GetModuleFileName();
      if (exe.empty()) return false;
      // Example: "/opt/app/bin/app" gives "/opt/app/bin/qdl.log"; a path without "/" gives
      // "qdl.log" in the working directory, as npos + 1 is 0.
      file = exe.substr(0, exe.rfind(u'/') + 1) + u"qdl.log";
    }
    String text = TzoTypes::VarToStr(Data);
    for (char16_t& c : text) {
      if (c < 32 || c == 127) c = u' ';  // one call, one line
    }
    const String stamp = DateTimeFormat::FormatDateTime(u"dd.mm.yyyy hh:nn:ss-zzz", DateTimeCalendar::Now());
    const std::string line = StringToUtf8(u"[" + stamp + u"] " + text) + "\r\n";
    // O_NOFOLLOW refuses a symbolic link as the file itself; a new file is created readable and
    // writable by its owner only.
    const posix::UniqueFd fd =
        posix::OpenPath(StringToUtf8(file), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
    // One write of the whole line: appends of concurrent writers never interleave within it.
    return fd && posix::WriteAll(fd.Get(), line.data(), line.size());
  } catch (...) {
    return false;
  }
}

}  // namespace zo
