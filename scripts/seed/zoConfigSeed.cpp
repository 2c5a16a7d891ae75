// zoConfigSeed.cpp: writes values into the product's configuration tree from the command line, for the
// demo installation and the process-level tests.
//   zo_config_seed NODE NAME TYPE VALUE [NODE NAME TYPE VALUE ...]
// TYPE is text, int or bool (true/false). The tree is the product's default database (NORVOSYS and
// the data-link file decide where it is).
#include <cstdio>
#include <exception>
#include <string>

#include "config/zoConfigManager.h"
#include "foundation/system/zoCommandLine.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace {

zo::Variant ValueOf(const std::string& type, const std::string& value) {
  if (type == "text") return zo::Variant::Text(zo::Utf8ToString(value));
  if (type == "int") return zo::Variant::Int32(std::stoi(value));
  if (type == "bool") return zo::Variant::Bool(value == "true");
  throw zo::Exception("unknown value type " + type);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (argc - 1) % 4 != 0) {
    std::fprintf(stderr, "usage: %s NODE NAME text|int|bool VALUE [...]\n", argv[0]);
    return 2;
  }
  try {
    zo::CommandLine::SetCommandLine(argc, argv);
    zo::TzoConfigManager manager(false, u"", u"zo_configuration");
    manager.RaiseExceptions = true;
    for (int i = 1; i + 3 < argc; i += 4) {
      if (!manager.SetConfigValue(zo::Utf8ToString(argv[i]), zo::Utf8ToString(argv[i + 1]), ValueOf(argv[i + 2], argv[i + 3])))
        throw zo::Exception(zo::StringToUtf8(manager.Message()));
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zo_config_seed: %s\n", e.what());
    return 1;
  }
}
