// zoSdkDocText.cpp: character decoding through GLib and a linear HTML-to-text pass.
#include "platform/imagingsdk/zoSdkDocText.h"

#include <glib.h>

#include <memory>

namespace zo::platform {
namespace {

using GString = std::unique_ptr<gchar, decltype([](gchar* p) { g_free(p); })>;

// Converts with GLib; characters the source set cannot map become "?".
std::string Convert(std::string_view bytes, const char* from) {
  // The output length comes back through written. On failure g_convert_with_fallback returns null,
  // and the caller gets an empty string instead of partial text.
  gsize written = 0;
  GString out(g_convert_with_fallback(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", from, "?",
                                      nullptr, &written, nullptr));
  return out ? std::string(out.get(), written) : std::string();
}

std::string ToUtf8(std::string_view bytes) {
  // A UTF-8 mark is dropped, and the rest still goes through validation. A UTF-16 mark fixes the
  // source set outright, and its two bytes are removed.
  if (bytes.starts_with("\xEF\xBB\xBF"))
    bytes.remove_prefix(3);
  else if (bytes.starts_with("\xFF\xFE"))
    return Convert(bytes.substr(2), "UTF-16LE");
  else if (bytes.starts_with("\xFE\xFF"))
    return Convert(bytes.substr(2), "UTF-16BE");
  // Unmarked text that is already valid UTF-8 is kept as is. Anything else is read as
  // Windows-1252, for example a lone byte above 0x7F that starts no valid sequence.
  if (g_utf8_validate(bytes.data(), static_cast<gssize>(bytes.size()), nullptr)) return std::string(bytes);
  return Convert(bytes, "WINDOWS-1252");
}

}  // namespace

std::string DecodeDocumentText(std::string_view bytes) {
  const std::string text = ToUtf8(bytes);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out += '\n';
      // CR LF and a lone CR both become one LF. For "a\r\nb" the CR emits "\n" and i skips the LF,
      // giving "a\nb".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c < 0x20 && c != '\t' && c != '\n' && c != '\f') {
      // Other C0 control bytes become a space. Bytes 0x80 and above are parts of UTF-8 sequences
      // and pass through unchanged.
      out += ' ';
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace zo::platform
