// zoMD5.cpp: MD5 through OpenSSL's EVP interface.
#include "foundation/system/zoMD5.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <array>
#include <cerrno>
#include <memory>

#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoException.h"

namespace zo {
namespace {

constexpr std::string_view kEmptyDigest = "D41D8CD98F00B204E9800998ECF8427E";
constexpr size_t kFileChunk = 65536;

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype([](EVP_MD_CTX* p) { EVP_MD_CTX_free(p); })>;

// One running digest. Any OpenSSL failure leaves ok() false.
class Md5 {
 public:
  Md5() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_md5(), nullptr) == 1; }
  void Update(const void* data, size_t size) {
    if (ok_ && size > 0) ok_ = EVP_DigestUpdate(ctx_.get(), data, size) == 1;
  }
  // The digest text, or "" when OpenSSL failed.
  AnsiString Final() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (!ok_ || EVP_DigestFinal_ex(ctx_.get(), digest.data(), &length) != 1 || length != 16) return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    AnsiString text(32, '\0');
    for (unsigned int i = 0; i < 16; ++i) {
      text[2 * i] = kHex[digest[i] >> 4];
      text[2 * i + 1] = kHex[digest[i] & 0x0F];
    }
    return text;
  }

 private:
  DigestContext ctx_;
  bool ok_ = false;
};

AnsiString Digest(const void* data, size_t size) {
  Md5 md5;
  md5.Update(data, size);
  AnsiString text = md5.Final();
  // Without a working MD5 there is no digest to give; the module's own failure says so.
  if (text.empty()) throw Exception(std::string(kMsgMD5SelfTestFailed));
  return text;
}

void RequireSelfTest() {
  if (!TzoMD5::MD5SelfTest()) throw Exception(std::string(kMsgMD5SelfTestFailed));
}

}  // namespace

AnsiString TzoMD5::GetMD5(const void* Buffer, int32_t BufSize) {
  return Digest(Buffer, Buffer != nullptr && BufSize > 0 ? static_cast<size_t>(BufSize) : 0);
}

bool TzoMD5::MD5SelfTest() noexcept {
  try {
    Md5 md5;
    return md5.Final() == kEmptyDigest;
  } catch (...) {  // allocation failure counts as a failed test
    return false;
  }
}

void TzoMD5::StartupCheck() {
  if (!MD5SelfTest()) throw Exception(std::string(kMsgMD5StartupFailed));
}

AnsiString TzoMD5::GetMD5FromString(AnsiStringView Text) {
  RequireSelfTest();
  return Digest(Text.data(), Text.size());
}

AnsiString TzoMD5::GetMD5FromFile(StringView FileName, uint16_t AccessMode) {
  RequireSelfTest();
  const std::string path = StringToUtf8(FileName);
  struct stat info {};
  // Like the runtime's existence test: links are followed and a folder is no file.
  if (stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    String message = u"file ";
    message.append(FileName).append(u" not found");
    throw Exception(message);
  }
  // Streamed rather than loaded whole: the digest of the bytes actually read, in bounded memory.
  Md5 md5;
  // Sharing is not emulated here: a digest reads whatever others do with the file.
  const posix::UniqueFd fd = posix::OpenPath(path, posix::OpenFlags(AccessMode));
  if (fd) {
    posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::array<unsigned char, kFileChunk> buffer;
    for (;;) {
      const ssize_t n = read(fd.Get(), buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return AnsiString(kEmptyDigest);  // an unreadable file counts as empty
      if (n == 0) break;
      md5.Update(buffer.data(), static_cast<size_t>(n));
    }
  }
  AnsiString text = md5.Final();
  if (text.empty()) throw Exception(std::string(kMsgMD5SelfTestFailed));
  return text;
}

}  // namespace zo
