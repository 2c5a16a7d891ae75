// zoRegex.cpp: the regular expression stand-in over PCRE2's 16-bit library (platform/regex).
#include "platform/regex/zoRegex.h"

// PCRE2_CODE_UNIT_WIDTH has to be defined before pcre2.h is included, so the plain pcre2_* names
// select the 16-bit library and PCRE2_SPTR points at 16-bit units, matching the char16_t data of
// StringView.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <string>

#include "foundation/text/zoException.h"

namespace zo::platform {

namespace {

using Code = std::unique_ptr<pcre2_code, decltype([](pcre2_code* p) { pcre2_code_free(p); })>;
using MatchData =
    std::unique_ptr<pcre2_match_data, decltype([](pcre2_match_data* p) { pcre2_match_data_free(p); })>;

// Turns a PCRE2 error code into UTF-8 text. When pcre2_get_error_message fails (a negative result,
// for example for an unknown code), the text falls back to "error <code>".
std::string ErrorText(int code) {
  PCRE2_UCHAR buffer[256];
  // The buffer length is passed in code units rather than bytes, which is why sizeof is divided by
  // the element size.
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  return n < 0 ? "error " + std::to_string(code)
               : StringToUtf8(StringView(reinterpret_cast<const char16_t*>(buffer), static_cast<size_t>(n)));
}

}  // namespace

struct Regex::Impl {
  Code code;
};

Regex::Regex(StringView Pattern) : impl_(std::make_unique<Impl>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // The pattern length is passed explicitly, so the pattern need not be NUL-terminated.
  // PCRE2_DOTALL is the only option: "." matches line breaks, while case-sensitivity and
  // whole-subject anchors stay at the library defaults. On failure, offset holds the code-unit
  // position of the error.
  impl_->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Pattern.data()), Pattern.size(), PCRE2_DOTALL,
                                  &error, &offset, nullptr));
  if (!impl_->code) {
    throw Exception(std::string(kMsgRegexCompile) + " (" + ErrorText(error) + " at " +
                    std::to_string(offset) + ")");
  }
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<RegexMatch> Regex::Find(StringView Subject, std::size_t From) const {
  // From equal to Subject.size() is still searched, so an empty match at the very end (for example
  // for "$") can be found.
  if (From > Subject.size()) return std::nullopt;
  // The match data is created for each call rather than kept in Impl, so concurrent Find calls on
  // one Regex share no mutable state.
  const MatchData data(pcre2_match_data_create_from_pattern(impl_->code.get(), nullptr));
  if (!data) throw Exception(std::string(kMsgRegexMatch));
  const int rc = pcre2_match(impl_->code.get(), reinterpret_cast<PCRE2_SPTR>(Subject.data()), Subject.size(),
                             From, 0, data.get(), nullptr);
  // "No match" is an ordinary result; every other negative code (a match or depth limit) throws.
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw Exception(std::string(kMsgRegexMatch) + " (" + ErrorText(rc) + ")");
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // A \K in a lookbehind can put the end before the start; such a match counts as empty.
  const std::size_t start = ovector[0];
  const std::size_t end = ovector[1] < start ? start : ovector[1];
  return RegexMatch{start, end - start};
}

}  // namespace zo::platform
