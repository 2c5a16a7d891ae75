// zoSdkSupport.cpp: small helpers the imaging stand-in's own units share.
#include "platform/imagingsdk/zoSdkSupport.h"

#include <poppler-global.h>
#include <sys/stat.h>

#include <fstream>
#include <mutex>

namespace zo::platform {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadFileBytes(const std::string& path, std::string& bytes, size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > maxBytes) return false;
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<size_t>(size));
  return static_cast<bool>(in.read(bytes.data(), size));
}

SdkStatus WriteFileBytes(std::string_view bytes, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return sdk_status::kCannotCreateFile;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return out ? sdk_status::kOk : sdk_status::kCannotCreateFile;
}

void QuietPoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace zo::platform
