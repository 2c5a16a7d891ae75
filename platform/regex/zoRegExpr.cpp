// zoRegExpr.cpp: the expression stand-in over the 16-bit PCRE2 library.
#include "platform/regex/zoRegExpr.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <string>

#include "foundation/text/zoException.h"

namespace zo::platform {
namespace {

using Code = std::unique_ptr<pcre2_code, decltype([](pcre2_code* p) { pcre2_code_free(p); })>;
using MatchData = std::unique_ptr<pcre2_match_data, decltype([](pcre2_match_data* p) { pcre2_match_data_free(p); })>;

// The engine's text for an error code, in ASCII.
std::string EngineMessage(int code) {
  PCRE2_UCHAR buffer[256];
  const int n = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
  std::string text;
  for (int i = 0; i < n; ++i) text.push_back(buffer[i] < 0x80 ? static_cast<char>(buffer[i]) : '?');
  return text;
}

[[noreturn]] void Raise(std::string message) {
  throw Exception(std::move(message), std::string(kRegExprErrorClass));
}

}  // namespace

struct RegExpr::Impl {
  Code code;
};

RegExpr::RegExpr(std::u16string_view pattern) : impl_(std::make_unique<Impl>()) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // An empty view may carry a null pointer, which the engine refuses even with length 0.
  static constexpr char16_t kEmpty[] = u"";
  const auto* units = reinterpret_cast<PCRE2_SPTR>(pattern.empty() ? kEmpty : pattern.data());
  impl_->code.reset(pcre2_compile(units, pattern.size(), PCRE2_DOTALL, &error, &offset, nullptr));
  if (!impl_->code) {
    Raise("invalid regular expression at offset " + std::to_string(offset) + ": " + EngineMessage(error));
  }
}

RegExpr::~RegExpr() = default;

std::optional<RegExpr::Match> RegExpr::Find(std::u16string_view subject, size_t from) const {
  if (from > subject.size()) return std::nullopt;
  const MatchData data(pcre2_match_data_create_from_pattern(impl_->code.get(), nullptr));
  if (!data) Raise("regular expression: out of memory");
  static constexpr char16_t kEmpty[] = u"";
  const auto* units = reinterpret_cast<PCRE2_SPTR>(subject.empty() ? kEmpty : subject.data());
  const int rc = pcre2_match(impl_->code.get(), units, subject.size(), from, 0, data.get(), nullptr);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) Raise("regular expression match failed: " + EngineMessage(rc));
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
  // \K in a look-behind can put the start behind the end; such a match counts as empty.
  const size_t begin = ovector[0];
  const size_t end = ovector[1] < begin ? begin : ovector[1];
  return Match{begin, end - begin};
}

}  // namespace zo::platform
