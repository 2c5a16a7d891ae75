// zoSdkSupport.cpp: small helpers the imaging stand-in's own units share.
#include "platform/imagingsdk/zoSdkSupport.h"

#include <poppler-global.h>
#include <sys/stat.h>

#include <mutex>

namespace zo::platform {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void QuietPoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace zo::platform
