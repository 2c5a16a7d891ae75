/*
 * Decides where this start's instance token comes from and keeps it out of the argument list.
 * GetInstanceToken looks up both start parameters and prefers the file, then the command-line
 * value, then FreshToken, and it refuses the pair. ReadInstanceTokenFile checks the opened
 * descriptor itself (type, mode and size) before reading it, so the checks and the read concern
 * the same file. HideInstanceTokenArguments works on argv in place and only overwrites bytes, so
 * no argument changes its length.
 */
#include "host/zoInstanceToken.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoVariant.h"

namespace zo {
namespace {

constexpr AnsiStringView kHiddenPrefix = "--";
constexpr AnsiStringView kSeparator = "=";

// Every refusal message starts with the quoted path, so each error names the file it is about.
[[noreturn]] void Refuse(const std::string& path, std::string_view why) {
  throw Exception("instance token file \"" + path + "\" " + std::string(why));
}

std::string OctalMode(mode_t mode) {
  char text[8];
  // Only the permission and special bits are shown, as four octal digits: mode 0100644 prints as
  // 0644.
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool HasControlCharacter(AnsiStringView text) noexcept {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto code = static_cast<unsigned char>(c);
    // C0 controls and DEL count as control characters; bytes of 128 and above do not, so UTF-8
    // letters pass.
    return code < 32 || code == 127;
  });
}

}  // namespace

AnsiString GetInstanceToken(AnsiStringView Prefix, AnsiStringView FreshToken) {
  const Variant none = Variant::Null();
  const Variant file = CommandLine::GetStartParam(kInstanceTokenFileParam, none, Prefix);
  const Variant given = CommandLine::GetStartParam(kInstanceTokenParam, none, Prefix);
  // Giving both parameters is an error; giving neither is fine and yields FreshToken.
  if (!file.IsNull() && !given.IsNull()) {
    throw Exception("the instance token is given twice: pass either --instancetoken or --instancetokenfile");
  }
  if (!file.IsNull()) return ReadInstanceTokenFile(file.AsString());
  if (!given.IsNull()) return StringToAnsi(given.AsString());
  return AnsiString(FreshToken);
}

AnsiString ReadInstanceTokenFile(StringView Path) {
  const std::string path = StringToUtf8(Path);
  const posix::UniqueFd fd = posix::OpenPath(path, O_RDONLY);
  if (!fd) Refuse(path, "cannot be opened (" + posix::ErrorText(errno) + ")");
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0) Refuse(path, "cannot be read (" + posix::ErrorText(errno) + ")");
  if (!S_ISREG(info.st_mode)) Refuse(path, "is not a regular file");
  // Any group or other bit is refused, even a read-only one: 0640 fails, while 0600 and 0400 pass.
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    Refuse(path, "is open to other users (mode " + OctalMode(info.st_mode) +
                     "); allow its owner only (chmod 600)");
  }

  // One byte more than the limit is requested, so a read that fills the buffer proves the file is
  // too large without reading all of it.
  std::string bytes(kMaxInstanceTokenFileSize + 1, '\0');
  // errno is cleared first because it is the error test afterwards, not the returned count.
  errno = 0;
  const size_t read = posix::ReadUpTo(fd.Get(), bytes.data(), bytes.size());
  if (errno != 0) Refuse(path, "cannot be read (" + posix::ErrorText(errno) + ")");
  if (read > kMaxInstanceTokenFileSize) {
    Refuse(path, "is larger than " + std::to_string(kMaxInstanceTokenFileSize) + " bytes");
  }
  bytes.resize(read);
  // Leading and trailing blanks and line breaks are trimmed before the checks, so "abc\n" yields
  // "abc", while "a\tb" is refused below.
  const AnsiStringView token = strings_detail::TrimView(AnsiStringView(bytes));
  if (token.empty()) Refuse(path, "holds no token");
  if (HasControlCharacter(token)) Refuse(path, "holds control characters inside the token");
  return StringToAnsi(Utf8ToString(token));
}

void HideInstanceTokenArguments(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    if (arg == nullptr) continue;
    const String text = Utf8ToString(arg);
    // The first "=" byte is the separator: UTF-8 never uses that byte inside a longer sequence.
    char* value = std::strchr(arg, '=');
    if (value == nullptr) {
      // "--instancetoken TOKEN": the next argument is the token meant, though the daemon does not take it.
      if (i + 1 < argc && argv[i + 1] != nullptr &&
          CommandLine::StartParamValueAt(text + String(u"="), kInstanceTokenParam, kHiddenPrefix, kSeparator)) {
        for (char* at = argv[i + 1]; *at != '\0'; ++at) *at = '*';
        ++i;
      }
      continue;
    }
    if (!CommandLine::StartParamValueAt(text, kInstanceTokenParam, kHiddenPrefix, kSeparator)) continue;
    // Only the bytes after "=" are starred: "--instancetoken=abc" becomes "--instancetoken=***".
    for (char* at = value + 1; *at != '\0'; ++at) *at = '*';
  }
}

}  // namespace zo
