// zoConfigSeed.cpp: writes values into the product's configuration tree from the command line, and reads
// one back, for the demo installation, the service's set-up and the process-level tests.
//   zo_config_seed [--keep] NODE NAME TYPE VALUE [NODE NAME TYPE VALUE ...]
//   zo_config_seed --get NODE NAME
// TYPE is text, textfile (VALUE names a file whose UTF-8 text is stored as text, for values longer than
// a command line takes), int (a whole number of 32 bits), bool (true/false, 1/0, yes/no or on/off, in any
// case), file (VALUE names a file whose bytes are stored as a BINARY value) or md5 (the MD5 digest of the
// file VALUE names, as text). Every value is checked before the first is written, so a bad one writes
// nothing. --keep leaves the values the tree already holds as they are. --get prints the value's text, and
// makes no database where there is none. The tree is the product's default database (NORVOSYS and the
// data-link file decide where it is).
// Exit codes: 0 done, 1 the tree cannot be read or written (or --get finds no such value), 2 bad arguments.
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/zoConfigManager.h"
#include "config/zoDataLink.h"
#include "config/zoNorvo.h"
#include "foundation/system/zoBase64.h"
#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoMD5.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypes.h"
#include "foundation/text/zoVariant.h"
#include "platform/db/zoDbConnectionString.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitTree = 1;
constexpr int kExitArguments = 2;
constexpr char kUsage[] =
    "usage: zo_config_seed [--keep] NODE NAME text|textfile|int|bool|file|md5 VALUE [...]\n"
    "       zo_config_seed --get NODE NAME\n";

// A bad argument: the line that names it, nothing written.
class BadArgument final : public std::exception {
 public:
  explicit BadArgument(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

struct Setting {
  std::string node;
  std::string name;
  std::string type;
  zo::Variant value;
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return out;
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw BadArgument("cannot read " + path + " (" + std::strerror(errno) + ")");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::optional<bool> StrictBool(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kTrue = {"true", "1", "yes", "on"};
  static constexpr std::array<std::string_view, 4> kFalse = {"false", "0", "no", "off"};
  const std::string word = Lower(text);
  for (const std::string_view yes : kTrue) {
    if (word == yes) return true;
  }
  for (const std::string_view no : kFalse) {
    if (word == no) return false;
  }
  return std::nullopt;
}

zo::Variant ValueOf(const std::string& type, const std::string& value) {
  if (type == "text") return zo::Variant::Text(zo::Utf8ToString(value));
  if (type == "textfile") return zo::Variant::Text(zo::Utf8ToString(FileBytes(value)));
  if (type == "file") return zo::Variant::Text(zo::AnsiToString(zo::TzoBase64::StrToBase64(FileBytes(value))));
  if (type == "md5") return zo::Variant::Text(zo::AnsiToString(zo::TzoMD5::GetMD5FromString(FileBytes(value))));
  if (type == "int") {
    if (const std::optional<int32_t> number = zo::DecimalInt32(value)) return zo::Variant::Int32(*number);
    throw BadArgument("'" + value + "' is no int (a whole number from -2147483648 to 2147483647)");
  }
  if (type == "bool") {
    if (const std::optional<bool> truth = StrictBool(value)) return zo::Variant::Bool(*truth);
    throw BadArgument("'" + value + "' is no bool (true/false, 1/0, yes/no or on/off, in any case)");
  }
  throw BadArgument("unknown type '" + type + "' (the types are text, textfile, int, bool, file and md5)");
}

// Every value of the quadruples, checked before anything is written.
std::vector<Setting> Settings(int argc, char** argv, int first) {
  std::vector<Setting> settings;
  for (int i = first; i + 3 < argc; i += 4) {
    Setting setting{argv[i], argv[i + 1], argv[i + 2], {}};
    try {
      setting.value = ValueOf(setting.type, argv[i + 3]);
    } catch (const BadArgument& e) {
      throw BadArgument("value " + setting.name + " of " + setting.node + ": " + e.what() +
                        "; nothing was written");
    }
    settings.push_back(std::move(setting));
  }
  return settings;
}

// Opens the tree, or says why it cannot be opened (the file or server and the reason), as the daemon
// does; every write would only report that the connection is not open.
void RequireConnection(zo::TzoConfigManager& manager) {
  if (manager.IsConnected()) return;
  const zo::String reason = manager.ConnectError();
  throw zo::Exception("configuration database cannot be opened (" +
                      zo::StringToUtf8(reason.empty() ? manager.Message() : reason) + ")");
}

int Write(zo::TzoConfigManager& manager, const std::vector<Setting>& settings, bool keep) {
  for (const Setting& setting : settings) {
    const zo::String node = zo::Utf8ToString(setting.node);
    const zo::String name = zo::Utf8ToString(setting.name);
    if (keep && manager.ConfigValueExists(node, name)) continue;
    const bool written = setting.type == "file" ? manager.SetConfigValue(node, name, setting.value, u"BINARY")
                                                : manager.SetConfigValue(node, name, setting.value);
    if (!written) throw zo::Exception(zo::StringToUtf8(manager.Message()));
  }
  return kExitDone;
}

// The embedded database file the tree names when it is not there (--get makes none), else nullopt; a
// connection string that cannot be had is left for the manager to report.
std::optional<std::string> MissingDatabaseFile() {
  try {
    const zo::String connection = zo::TzoNorvo::GetConnectionString(false);
    const zo::platform::DbConnectionSettings settings =
        zo::platform::ParseConnectionString(zo::StringToUtf8(connection));
    struct stat info {};
    if (settings.provider != zo::platform::DbProvider::SQLite || settings.dataSource.empty() ||
        lstat(settings.dataSource.c_str(), &info) == 0 || errno != ENOENT) {
      return std::nullopt;
    }
    return zo::StringToUtf8(zo::DescribeConfigurationDatabase(connection));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

int Print(zo::TzoConfigManager& manager, const std::string& node, const std::string& name) {
  const zo::String key = zo::Utf8ToString(node);
  const zo::String var = zo::Utf8ToString(name);
  if (!manager.ConfigValueExists(key, var)) {
    // Which tree was read: a tool run without the daemon's NORVOSYS reads another one.
    std::fprintf(stderr, "zo_config_seed: no value %s in %s of %s\n", name.c_str(), node.c_str(),
                 zo::StringToUtf8(zo::DescribeConfigurationDatabase(manager.ConnectionString())).c_str());
    return kExitTree;
  }
  const zo::Variant value = manager.GetConfigValue(key, var, zo::Variant());
  std::printf("%s\n", zo::StringToUtf8(zo::TzoTypes::VarToStr(value)).c_str());
  return kExitDone;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view option = argc > 1 ? std::string_view(argv[1]) : std::string_view();
  const bool get = option == "--get";
  const bool keep = option == "--keep";
  const int first = get || keep ? 2 : 1;
  const bool usable = get ? argc == 4 : argc - first >= 4 && (argc - first) % 4 == 0;
  if (!usable) {
    std::fputs(kUsage, stderr);
    return kExitArguments;
  }
  try {
    zo::CommandLine::SetCommandLine(argc, argv);
    const std::vector<Setting> settings = get ? std::vector<Setting>() : Settings(argc, argv, first);
    if (get) {
      if (const std::optional<std::string> missing = MissingDatabaseFile()) {
        std::fprintf(stderr, "zo_config_seed: no value %s in %s: %s is not there\n", argv[3], argv[2],
                     missing->c_str());
        return kExitTree;
      }
    }
    zo::TzoConfigManager manager(false, u"", u"zo_configuration");
    manager.RaiseExceptions = true;
    RequireConnection(manager);
    return get ? Print(manager, argv[2], argv[3]) : Write(manager, settings, keep);
  } catch (const BadArgument& e) {
    std::fprintf(stderr, "zo_config_seed: %s\n", e.what());
    return kExitArguments;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zo_config_seed: %s\n", e.what());
    return kExitTree;
  }
}
