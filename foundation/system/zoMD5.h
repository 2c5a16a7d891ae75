// zoMD5.h: MD5 digests as 32 upper-case hexadecimal digits (foundation/system).
// Stateless and reentrant: every operation works on locals only.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

// Messages of the self-test failure: at process start, and before a string or file digest.
inline constexpr std::string_view kMsgMD5StartupFailed = "MD5 self test failed!";
inline constexpr std::string_view kMsgMD5SelfTestFailed = "MD5 self test failed";

// The file open mode that reads and lets others read (the default of every load).
inline constexpr uint16_t kOpenReadShareDenyWrite = 32;

class TzoMD5 final {
 public:
  TzoMD5() = delete;

  // The digest of BufSize bytes at Buffer; no self-test. Requires: BufSize >= 0 (a negative count
  // digests nothing).
  [[nodiscard]] static AnsiString GetMD5(const void* Buffer, int32_t BufSize);

  // The digest of the bytes of Text. Throws kMsgMD5SelfTestFailed when the self-test fails.
  [[nodiscard]] static AnsiString GetMD5FromString(AnsiStringView Text);

  // The digest of the whole file, opened with AccessMode (access in the low bits: 0 read, 1 write,
  // 2 both; sharing bits 32/48/64 have no effect here; 65280 opens read-write, never truncating). Throws
  // kMsgMD5SelfTestFailed when the self-test fails and "file <name> not found" when the file does
  // not exist; an existing file that cannot be read gives the digest of the empty input.
  [[nodiscard]] static AnsiString GetMD5FromFile(StringView FileName,
                                                 uint16_t AccessMode = kOpenReadShareDenyWrite);

  // True when the digest of the empty input is the RFC 1321 value. Never throws.
  [[nodiscard]] static bool MD5SelfTest() noexcept;

  // Runs the self-test once at process start; throws kMsgMD5StartupFailed when it fails.
  static void StartupCheck();
};

}  // namespace zo
