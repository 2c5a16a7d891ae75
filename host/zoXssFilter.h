// zoXssFilter.h: screening of outside text for script-injection patterns (host).
// XssFilter is one base of TzoNet (zoNet.h); it keeps no state, and every operation is reentrant and
// safe on any thread.
#pragma once

#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

inline constexpr std::string_view kMsgXssAttack = "found possible XSS attack!";

class XssFilter {
 public:
  // Returns TestString, or with QuoteString the text with ";", "#", "&", quotation mark, apostrophe,
  // "(", ")", "/", "<" and ">" written as character references (those in AllowedChars kept).
  // Throws zo::Exception (kMsgXssAttack) when the text, with numeric character references, zero runs,
  // ";", "&", blanks and letter case undone, holds a pattern of AttackFlags (a comma text; when
  // empty the built-in full list with FullTest, else the short one), and with QuoteString and
  // ErrorWhenQuote also when quoting changed the text.
  [[nodiscard]] static String XSSProtection(StringView TestString, bool QuoteString, bool ErrorWhenQuote,
                                            StringView AllowedChars, bool FullTest, StringView AttackFlags);

 protected:
  XssFilter() = default;
};

}  // namespace zo
