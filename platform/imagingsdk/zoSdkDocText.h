// zoSdkDocText.h: the text the document converter lays out, read from a file (platform/imagingsdk).
// Internal to platform/imagingsdk. Stateless and reentrant.
#pragma once

#include <string>
#include <string_view>

namespace zo::platform {

// The bytes as UTF-8 text: a UTF-8 or UTF-16 byte-order mark is honoured, valid UTF-8 stays, anything
// else is read as Windows-1252. Line ends become "\n"; control characters other than tab, line feed
// and form feed become blanks.
[[nodiscard]] std::string DecodeDocumentText(std::string_view bytes);

}  // namespace zo::platform
