/*
 * Implements ServiceTools on top of systemctl and the plain-text services and hosts files. A
 * status read runs `systemctl show` for LoadState and ActiveState and maps them to the kService
 * codes. Start and stop first read the status, run the verb, then poll the status until it reaches
 * the goal. File operations read a whole file, split it into lines and find the line they need;
 * writes rebuild the text and hand it to ReplaceWhole. Each public method has an overload that
 * uses the shared default SystemSettings. Every operation that runs a process or touches a file
 * catches all exceptions and returns its failure value, except GetHostSettings, which throws when
 * the hosts file cannot be read.
 */
#include "foundation/system/zoServiceTools.h"

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/system/zoFileOperations.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/system/zoSystemTools.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "platform/process/zoProcess.h"

namespace zo {
namespace {

// The longest name IsValidServiceName accepts, counted in UTF-16 code units.
constexpr size_t kMaxServiceName = 256;
// Column widths of a written services entry; longer texts are kept whole, so the columns after
// them shift.
constexpr size_t kServiceNameWidth = 18;
constexpr size_t kConnectionTypeWidth = 27;
// Only `systemctl show` runs with this limit; start and stop are given no timeout here.
constexpr std::chrono::seconds kStatusTimeout{60};

// Built once on first use as a function-local static and shared by every overload without
// settings.
const ServiceTools::SystemSettings& Defaults() {
  static const ServiceTools::SystemSettings settings;
  return settings;
}

// ---- systemctl ----

std::optional<platform::ProcessResult> Systemctl(const ServiceTools::SystemSettings& settings,
                                                 const char* verb, std::vector<std::string> extra,
                                                 StringView service) {
  // An invalid name never reaches a process: the caller sees the same nullopt as for a process
  // that did not start.
  if (!ServiceTools::IsValidServiceName(service)) return std::nullopt;
  std::vector<std::string> argv{settings.systemctl, verb};
  for (std::string& arg : extra) argv.push_back(std::move(arg));
  argv.push_back("--");  // the name is never read as an option, even if the check above were loosened
  argv.push_back(StringToUtf8(service));
  platform::ProcessOptions options;
  options.output = platform::OutputMode::kCapture;
  options.outputCap = 64 * 1024;
  if (std::string_view(verb) == "show") options.timeout = kStatusTimeout;
  platform::ProcessResult result = platform::RunProcess(argv, options);
  // A process that ran but failed still returns its result; callers check exited and exitCode
  // themselves.
  if (!result.started) return std::nullopt;
  return result;
}

// The service state of `systemctl show` output lines "LoadState=..." and "ActiveState=...".
int32_t StatusFromShow(std::string_view out) {
  std::string_view load;
  std::string_view active;
  // A later line with the same key overwrites an earlier one, and a missing key leaves its view
  // empty, which reads as unknown. Example: "LoadState=loaded\nActiveState=failed\n" gives
  // kServiceStopped.
  while (!out.empty()) {
    const size_t end = out.find('\n');
    std::string_view line = out.substr(0, end);
    out = end == std::string_view::npos ? std::string_view{} : out.substr(end + 1);
    // 10 and 12 are the lengths of "LoadState=" and "ActiveState=".
    if (line.starts_with("LoadState=")) load = line.substr(10);
    if (line.starts_with("ActiveState=")) active = line.substr(12);
  }
  // Any LoadState other than "loaded" is unknown, whatever ActiveState says.
  if (load != "loaded") return kServiceUnknown;
  if (active == "active" || active == "reloading") return kServiceRunning;
  if (active == "inactive" || active == "failed") return kServiceStopped;
  if (active == "activating") return kServiceStartPending;
  if (active == "deactivating") return kServiceStopPending;
  return kServiceUnknown;
}

bool DriveService(StringView service, const char* verb, int32_t goal,
                  const ServiceTools::SystemSettings& settings) {
  try {
    // This first read is also the name and existence check: unknown here returns false before any
    // systemctl verb runs.
    if (ServiceTools::GetServiceStatus(u"", service, settings) == kServiceUnknown) return false;
    (void)Systemctl(settings, verb, {"--no-ask-password"}, service);  // no prompt: nobody could answer
    // The verb's own exit code is not looked at; only the polled state decides the result.
    int32_t status = kServiceUnknown;
    // With the defaults (120 polls, 500 ms) this waits about a minute plus the time of each show
    // call; polls 0 leaves status unknown, so the result is false.
    for (uint32_t poll = 0; poll < settings.polls; ++poll) {
      status = ServiceTools::GetServiceStatus(u"", service, settings);
      // Unknown ends polling as the goal does, and the result is then false.
      if (status == goal || status == kServiceUnknown) break;
      std::this_thread::sleep_for(settings.pause);
    }
    return status == goal;
  } catch (...) {  // any failure reads as "not reached"
    return false;
  }
}

// ---- Text files ----

std::optional<std::string> ReadWhole(const std::string& path) {
  // Binary mode keeps the bytes as they are, CR included; LineText drops a CR only for comparing.
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() marks a read error; reaching the end sets only eof and fail, which are expected here.
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The lines of a text without their "\n"; a last line without one counts too.
std::vector<std::string_view> SplitLines(std::string_view text) {
  // Example: "a\n\nb" gives "a", "", "b"; "a\n" gives only "a", so a final line end adds no empty
  // line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
  }
  return lines;
}

// Replaces path by bytes through a temp file beside it, keeping its mode and owner.
bool ReplaceWhole(const std::string& path, const std::string& bytes) {
  posix::ReplacementFile file(path);
  if (!file.Valid()) return false;
  file.AdoptTargetOwnership();
  // Publish runs only when WriteAll wrote every byte, so a short write never replaces the file.
  return posix::WriteAll(file.Fd(), bytes.data(), bytes.size()) && file.Publish(true);
}

bool HasControl(StringView text) {
  for (const char16_t c : text) {
    // A tab counts as a control character too, so a text holding one is refused although the files
    // accept tabs between fields.
    if (c < 32 || c == 127) return true;
  }
  return false;
}

String Padded(StringView text, size_t width) {
  String padded(text);
  // Example: "tcp" padded to 27 gains 24 blanks.
  if (padded.size() < width) padded.append(width - padded.size(), u' ');
  return padded;
}

// The text of a system-file line with tabs as blanks (these files separate their fields with either).
String LineText(std::string_view line) {
  // A CRLF line keeps its CR in raw; dropping it here lets the last field compare equal.
  if (line.ends_with('\r')) line.remove_suffix(1);
  String text = Utf8ToString(line);
  for (char16_t& c : text) {
    if (c == u'\t') c = u' ';
  }
  return text;
}

// The text before the first blank, or the whole text without one.
StringView FirstWord(StringView text) { return text.substr(0, text.find(u' ')); }

// The integer of a port text: "%" ignored, empty gives 0, anything but a decimal number -1.
int32_t PortNumber(StringView text) {
  // Examples: "%80" gives 80, "+80" 80 and "" 0, while "8a", "+" and "99999999999" (past int32)
  // give -1; a non-ASCII code unit gives -1 at once.
  std::string digits;
  for (const char16_t c : text) {
    if (c == u'%') continue;
    if (c > 127) return -1;
    digits.push_back(static_cast<char>(c));
  }
  if (digits.empty()) return 0;
  const char* first = digits.data();
  // from_chars takes no leading "+", so it is skipped here; a leading "-" stays and yields a
  // negative value.
  if (*first == '+') ++first;
  int32_t value = 0;
  const auto [end, error] = std::from_chars(first, digits.data() + digits.size(), value);
  return error == std::errc{} && end == digits.data() + digits.size() ? value : -1;
}

}  // namespace

bool ServiceTools::IsValidServiceName(StringView Service) {
  // A leading "-" is refused so the name cannot read as an option even without the "--" that
  // Systemctl adds.
  if (Service.empty() || Service.size() > kMaxServiceName || Service.front() == u'-') return false;
  for (const char16_t c : Service) {
    const bool safe = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                      c == u':' || c == u'-' || c == u'_' || c == u'.' || c == u'@' || c == u'\\';
    if (!safe) return false;
  }
  return true;
}

int32_t ServiceTools::GetServiceStatus(StringView Machine, StringView Service) {
  return GetServiceStatus(Machine, Service, Defaults());
}

int32_t ServiceTools::GetServiceStatus(StringView Machine, StringView Service,
                                       const SystemSettings& settings) {
  // Any non-empty Machine, "localhost" included, is unknown: only the local service manager is
  // asked.
  if (!Machine.empty()) return kServiceUnknown;
  try {
    const std::optional<platform::ProcessResult> result =
        Systemctl(settings, "show", {"--property=LoadState,ActiveState"}, Service);
    // No start, a timeout (not exited) and a nonzero exit all read as unknown.
    if (!result || !result->exited || result->exitCode != 0) return kServiceUnknown;
    return StatusFromShow(result->out);
  } catch (...) {  // any failure reads as "unknown"
    return kServiceUnknown;
  }
}

bool ServiceTools::StopService(StringView Service) { return StopService(Service, Defaults()); }

bool ServiceTools::StopService(StringView Service, const SystemSettings& settings) {
  return DriveService(Service, "stop", kServiceStopped, settings);
}

bool ServiceTools::StartService(StringView Service) { return StartService(Service, Defaults()); }

bool ServiceTools::StartService(StringView Service, const SystemSettings& settings) {
  return DriveService(Service, "start", kServiceRunning, settings);
}

int32_t ServiceTools::GetServicesPort(StringView Typ) { return GetServicesPort(Typ, Defaults()); }

int32_t ServiceTools::GetServicesPort(StringView Typ, const SystemSettings& settings) {
  try {
    const std::optional<std::string> bytes = ReadWhole(settings.servicesFile);
    if (!bytes) return -1;
    // Lines are scanned in order and the first one with the name returns, even when its port is no
    // number. Example: "http  80/tcp  www" gives name "http", rest "80/tcp  www", port text "80",
    // so 80.
    for (const std::string_view raw : SplitLines(*bytes)) {
      const String text = LineText(raw);
      const StringView line = strings_detail::TrimView(StringView(text));
      const StringView name = FirstWord(line);
      if (!EqualsAsciiNoCase(name, Typ)) continue;
      const StringView rest = strings_detail::TrimView(line.substr(name.size()));
      // Without "/" the whole rest is the port text, so "echo 7 # x" gives -1.
      return PortNumber(strings_detail::TrimView(rest.substr(0, rest.find(u'/'))));
    }
  } catch (...) {  // any failure reads as "not found"
  }
  return -1;
}

bool ServiceTools::SetServiceSettings(StringView Name, int32_t Port, StringView ConnectionType,
                                      StringView Comment) {
  return SetServiceSettings(Name, Port, ConnectionType, Comment, Defaults());
}

bool ServiceTools::SetServiceSettings(StringView Name, int32_t Port, StringView ConnectionType,
                                      StringView Comment, const SystemSettings& settings) {
  // A control character would split or corrupt the one-line entry, so it is refused before the
  // file is read.
  if (HasControl(Name) || HasControl(ConnectionType) || HasControl(Comment)) return false;
  try {
    const std::optional<std::string> bytes = ReadWhole(settings.servicesFile);
    if (!bytes) return false;
    // Example: Name "zosrv", Port 5000, ConnectionType "tcp", Comment "x" gives "zosrv", 13
    // blanks, "5000/tcp", 24 blanks, "#x".
    const std::string entry =
        StringToUtf8(Padded(Name, kServiceNameWidth) + DecimalText(Port) + u"/" +
                     Padded(ConnectionType, kConnectionTypeWidth) + u"#" + String(Comment));
    // Names compare through UpperCaseText here but through ASCII case folding in GetServicesPort.
    const String wanted = UpperCaseText(Name);
    std::string out;
    // The 2 leaves room for line ends the rebuilt text adds.
    out.reserve(bytes->size() + entry.size() + 2);
    bool replaced = false;
    for (const std::string_view raw : SplitLines(*bytes)) {
      // Only the first matching line is replaced; later lines of the same name are copied
      // unchanged. A line beginning with a blank or tab has an empty first word and never matches.
      if (!replaced && !raw.empty()) {
        const String text = LineText(raw);
        if (strings_detail::TrimView(StringView(UpperCaseText(FirstWord(text)))) == wanted) {
          out += entry;
          out += '\n';
          replaced = true;
          continue;
        }
      }
      // Every copied line gets "\n", so a last line without one gains it; a CR in raw is kept.
      out += raw;
      out += '\n';
    }
    // No line matched, so the entry goes at the end.
    if (!replaced) out += entry + '\n';
    return ReplaceWhole(settings.servicesFile, out);
  } catch (...) {  // any failure reads as "not written"
    return false;
  }
}

bool ServiceTools::SetHostSettings(StringView Address, StringView Host) {
  return SetHostSettings(Address, Host, Defaults());
}

bool ServiceTools::SetHostSettings(StringView Address, StringView Host, const SystemSettings& settings) {
  if (HasControl(Address) || HasControl(Host)) return false;
  try {
    std::optional<std::string> bytes = ReadWhole(settings.hostsFile);
    if (!bytes) return false;
    // A last line without its line end would otherwise swallow the new one.
    if (!bytes->empty() && bytes->back() != '\n') bytes->push_back('\n');
    *bytes += StringToUtf8(String(Address) + u"  " + String(Host));
    bytes->push_back('\n');
    return ReplaceWhole(settings.hostsFile, *bytes);
  } catch (...) {  // any failure reads as "not written"
    return false;
  }
}

bool ServiceTools::GetHostSettings(StringView Host, String& Address) {
  return GetHostSettings(Host, Address, Defaults());
}

bool ServiceTools::GetHostSettings(StringView Host, String& Address, const SystemSettings& settings) {
  const std::optional<std::string> bytes = ReadWhole(settings.hostsFile);
  if (!bytes) throw Exception(posix::ErrorText(errno), "EInOutError");
  const String wanted = UpperCaseText(Host);
  for (const std::string_view raw : SplitLines(*bytes)) {
    // Only lines whose very first byte is "#" are skipped as comments.
    if (raw.empty() || raw.front() == '#') continue;
    const String text = LineText(raw);
    if (UpperCaseText(text).find(wanted) == String::npos) continue;
    Address = String(strings_detail::TrimView(FirstWord(strings_detail::TrimView(StringView(text)))));
    return true;
  }
  return false;
}

String ServiceTools::EditUDLFile(StringView FileName, bool Temp) {
  try {
    (void)FileOperations::CreateBlankFile(FileName);
    String result = SystemTools::GetConnectionstringFromUdlFile(FileName);
    // The delete follows a successful read only; an exception in the read skips it.
    if (Temp) (void)FileOperations::ForceDeleteFile(FileName);
    return result;
  } catch (...) {  // any failure reads as "no connection string"
    return {};
  }
}

String ServiceTools::EditConnectionString(StringView ConnectionString) {
  try {
    const String fileName =
        FileOperations::GetTempPath() + u"zoconstr-" + AnsiToString(SystemTools::CreateId()) + u"~~~.udl";
    // A failed write returns empty without reaching EditUDLFile, so nothing is deleted then.
    if (!SystemTools::CreateUDLFile(fileName, ConnectionString)) return {};
    return EditUDLFile(fileName, true);
  } catch (...) {  // a text that cannot be written reads as "no connection string"
    return {};
  }
}

}  // namespace zo
