// zoRegExpr.h: regular expressions on UTF-16 text (platform/regex).
// A compiled expression is immutable after construction; Find may run on several threads at once.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

namespace zo::platform {

// Class name of the errors raised here (invalid expressions, failed matches).
inline constexpr std::string_view kRegExprErrorClass = "ERegExpr";

// One expression with the engine's default modifiers: "." also matches line breaks (s on); case,
// multi-line anchors and extended syntax are off (i, m, x off). Positions and lengths count UTF-16
// code units; units are matched one by one, so lone surrogates are ordinary characters.
class RegExpr final {
 public:
  struct Match {
    size_t pos = 0;  // 0-based
    size_t len = 0;
  };

  // Throws zo::Exception (class kRegExprErrorClass) with the engine's message for an invalid pattern.
  explicit RegExpr(std::u16string_view pattern);
  ~RegExpr();
  RegExpr(const RegExpr&) = delete;
  RegExpr& operator=(const RegExpr&) = delete;

  // The first match of the whole expression that starts at or after from; nullopt when there is
  // none or from lies past the end. Throws zo::Exception (kRegExprErrorClass) when the engine
  // gives up (a match or depth limit).
  [[nodiscard]] std::optional<Match> Find(std::u16string_view subject, size_t from = 0) const;

  // Where the search for the match after m starts: behind it, or one unit further after an empty
  // match, so a walk of Find calls always moves on.
  [[nodiscard]] static size_t NextStart(const Match& m) noexcept { return m.pos + m.len + (m.len == 0 ? 1 : 0); }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Calls visit(match text) for every non-overlapping match of expression in subject, left to right,
// until visit returns false. Throws as RegExpr does.
template <class Visit>
void ForEachMatch(const RegExpr& expression, std::u16string_view subject, Visit&& visit) {
  size_t from = 0;
  while (const std::optional<RegExpr::Match> m = expression.Find(subject, from)) {
    if (!visit(subject.substr(m->pos, m->len))) return;
    from = RegExpr::NextStart(*m);
  }
}

}  // namespace zo::platform
