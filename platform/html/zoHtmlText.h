// zoHtmlText.h: the rendered plain text of an HTML text (platform/html).
// Stateless; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace zo::platform {

// The text (UTF-8) of the UTF-8 document's body as a browser shows it: markup, scripts, styles and the head are
// dropped, character references decoded, runs of white space become one blank, block elements and
// <br> end a line (CR LF) and table cells are separated by a blank; no blanks or line breaks at
// either end. Malformed HTML is read as leniently as a browser does; an empty or body-less document
// gives the empty text. Throws std::bad_alloc when the parser runs out of memory.
[[nodiscard]] std::string HtmlToPlainText(std::string_view utf8);

}  // namespace zo::platform
