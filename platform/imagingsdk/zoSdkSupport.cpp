// zoSdkSupport.cpp: small helpers the imaging stand-in's own units share.
#include "platform/imagingsdk/zoSdkSupport.h"

#include <poppler-global.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <mutex>

namespace zo::platform {

// stat follows symbolic links. Directories, devices and missing paths all give false.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadFileBytes(const std::string& path, std::string& bytes, size_t maxBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // The size is taken by seeking to the end and checked against maxBytes before the buffer is
  // resized, so a file that is too large is never allocated.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > maxBytes) return false;
  in.seekg(0, std::ios::beg);
  bytes.resize(static_cast<size_t>(size));
  // A single read; it fails if the file yields fewer bytes than its measured size.
  return static_cast<bool>(in.read(bytes.data(), size));
}

SdkStatus WriteFileBytes(std::string_view bytes, const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return sdk_status::kCannotCreateFile;
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the stream is tested means a failure while flushing at close is reported as
  // kCannotCreateFile too.
  out.close();
  return out ? sdk_status::kOk : sdk_status::kCannotCreateFile;
}

void QuietPoppler() {
  static std::once_flag once;
  // call_once installs the hook once, even when callers race. The installed function drops every
  // message.
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Inflates zlib-format data into out, never past limit bytes. Each pass offers inflate only the
// room left: with limit 100000, the first pass gets 65536 bytes and the second 34464.
bool InflateAtMost(std::string_view data, size_t limit, std::string& out) {
  out.clear();
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(std::min<size_t>(data.size(), UINT32_MAX));
  std::array<char, 65536> chunk{};
  int rc = Z_OK;
  while (out.size() < limit) {
    z.next_out = reinterpret_cast<Bytef*>(chunk.data());
    z.avail_out = static_cast<uInt>(std::min(chunk.size(), limit - out.size()));
    const uInt before = z.avail_out;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk.data(), before - z.avail_out);
    // The loop stops at the stream's end, on any error, or when input is used up and no output
    // came; the last case is a stream cut short.
    if (rc != Z_OK || (before == z.avail_out && z.avail_in == 0)) break;
  }
  inflateEnd(&z);
  // True for a finished stream, for output stopped at limit (Z_OK), for input cut short
  // (Z_BUF_ERROR), and for damaged data after some output. out keeps whatever was inflated.
  return rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR || (rc == Z_DATA_ERROR && !out.empty());
}

}  // namespace zo::platform
