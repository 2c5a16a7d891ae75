// zoRegex.h: regular expressions over UTF-16 text (platform/regex).
// A Regex is compiled once and may then be searched from any number of threads (each search has its own
// match data). Patterns follow Perl syntax with the classic script defaults: "." also matches line
// breaks; matching is case-sensitive, "^" and "$" anchor at the ends of the whole text, and blanks in the
// pattern count. Characters are UTF-16 code units.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo::platform {

// The start of the message a pattern that does not compile raises.
inline constexpr std::string_view kMsgRegexCompile = "invalid regular expression";
// Raised when a search fails inside the library (a resource limit), not for "no match".
inline constexpr std::string_view kMsgRegexMatch = "regular expression match failed";

// Where one match lies in the searched text (0-based code units).
struct RegexMatch {
  std::size_t position = 0;
  std::size_t length = 0;
};

class Regex {
 public:
  // Compiles Pattern. Throws zo::Exception "invalid regular expression (<reason> at <offset>)" when it
  // does not compile.
  explicit Regex(StringView Pattern);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;

  // The first match in Subject that starts at From or later; nullopt when there is none or From lies
  // beyond the end. Throws kMsgRegexMatch when the library gives up (match limit).
  [[nodiscard]] std::optional<RegexMatch> Find(StringView Subject, std::size_t From = 0) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
