// zoConfigSeed.cpp: writes values into the product's configuration tree from the command line, for the
// demo installation and the process-level tests.
//   zo_config_seed NODE NAME TYPE VALUE [NODE NAME TYPE VALUE ...]
// TYPE is text, textfile (VALUE names a file whose UTF-8 text is stored as text, for values longer than
// a command line takes), int, bool (true/false), file (VALUE names a file whose bytes are stored as a
// BINARY value) or md5 (the MD5 digest of the file VALUE names, as text). The tree is the product's default
// database (NORVOSYS and the data-link file decide where it is).
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "config/zoConfigManager.h"
#include "foundation/system/zoBase64.h"
#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoMD5.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace {

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw zo::Exception("cannot read " + path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

zo::Variant ValueOf(const std::string& type, const std::string& value) {
  if (type == "text") return zo::Variant::Text(zo::Utf8ToString(value));
  if (type == "textfile") return zo::Variant::Text(zo::Utf8ToString(FileBytes(value)));
  if (type == "file") return zo::Variant::Text(zo::AnsiToString(zo::TzoBase64::StrToBase64(FileBytes(value))));
  if (type == "md5") return zo::Variant::Text(zo::AnsiToString(zo::TzoMD5::GetMD5FromString(FileBytes(value))));
  if (type == "int") return zo::Variant::Int32(std::stoi(value));
  if (type == "bool") return zo::Variant::Bool(value == "true");
  throw zo::Exception("unknown value type " + type);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 1) % 4 != 0) {
    std::fprintf(stderr, "usage: %s NODE NAME text|textfile|int|bool|file|md5 VALUE [...]\n", argv[0]);
    return 2;
  }
  try {
    zo::CommandLine::SetCommandLine(argc, argv);
    zo::TzoConfigManager manager(false, u"", u"zo_configuration");
    manager.RaiseExceptions = true;
    // Say why the database cannot be opened (the file or server and the reason), as the daemon does;
    // every write would only report that the connection is not open.
    if (!manager.IsConnected()) {
      const zo::String reason = manager.ConnectError();
      throw zo::Exception("configuration database cannot be opened (" +
                          zo::StringToUtf8(reason.empty() ? manager.Message() : reason) + ")");
    }
    for (int i = 1; i + 3 < argc; i += 4) {
      const std::string type = argv[i + 2];
      const zo::Variant value = ValueOf(type, argv[i + 3]);
      const bool written =
          type == "file" ? manager.SetConfigValue(zo::Utf8ToString(argv[i]), zo::Utf8ToString(argv[i + 1]), value, u"BINARY")
                         : manager.SetConfigValue(zo::Utf8ToString(argv[i]), zo::Utf8ToString(argv[i + 1]), value);
      if (!written)
        throw zo::Exception(zo::StringToUtf8(manager.Message()));
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zo_config_seed: %s\n", e.what());
    return 1;
  }
}
