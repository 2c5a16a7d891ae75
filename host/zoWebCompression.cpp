// zoWebCompression.cpp: style sheets and scripts shrunk for web pages, and style placeholders filled
// (host).
#include "host/zoWebCompression.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoVariantTexts.h"

namespace zo {
namespace {

constexpr std::size_t npos = StringView::npos;
constexpr StringView kCrLf = u"\r\n";
constexpr StringView kMarkerHead = u"<###LicenseReplacer";
constexpr StringView kMarkerTail = u"###>";

String Trimmed(StringView text) { return String(strings_detail::TrimView(text)); }

// The lines of text, each ended by CR LF, LF or CR, split as the runtime's string list does.
std::vector<String> Lines(StringView text) {
  TStringList list;
  list.SetText(text);
  std::vector<String> lines;
  lines.reserve(static_cast<std::size_t>(list.Count()));
  for (int32_t i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
  return lines;
}

String Marker(std::size_t n) {
  return String(kMarkerHead) + DecimalText(static_cast<int64_t>(n)) + String(kMarkerTail);
}

// Takes every "/*!" ... "*/" out of text, first to last, into kept and puts marker n in place of the
// n-th. A comment without its end stops the extraction and stays.
String ExtractKeptComments(StringView text, std::vector<String>& kept) {
  String out;
  std::size_t from = 0;
  for (std::size_t start = text.find(u"/*!"); start != npos; start = text.find(u"/*!", from)) {
    const std::size_t end = text.find(u"*/", start);
    if (end == npos) break;
    out.append(text.substr(from, start - from));
    kept.emplace_back(text.substr(start, end + 2 - start));
    out.append(Marker(kept.size()));
    from = end + 2;
  }
  out.append(text.substr(from));
  return out;
}

// Drops "/*" ... "*/" comments as repeated first-comment removal would, in one pass: a "/" left
// before a removed comment and a "*" behind it open the next one. An unclosed comment stays.
String RemoveComments(StringView text) {
  String out;
  std::size_t i = 0;
  while (true) {
    if (!out.empty() && out.back() == u'/' && i < text.size() && text[i] == u'*') {
      const std::size_t end = text.find(u"*/", i);
      if (end == npos) break;
      out.pop_back();
      i = end + 2;
      continue;
    }
    const std::size_t start = text.find(u"/*", i);
    if (start == npos) break;
    const std::size_t end = text.find(u"*/", start + 1);
    if (end == npos) break;
    out.append(text.substr(i, start - i));
    i = end + 2;
  }
  out.append(text.substr(std::min(i, text.size())));
  return out;
}

// The 1-based number of a marker at text[at], or 0 when none starts there.
std::size_t MarkerAt(StringView text, std::size_t at, std::size_t& length) {
  if (text.substr(at, kMarkerHead.size()) != kMarkerHead) return 0;
  std::size_t digitsEnd = at + kMarkerHead.size();
  while (digitsEnd < text.size() && text[digitsEnd] >= u'0' && text[digitsEnd] <= u'9') ++digitsEnd;
  const StringView digits = text.substr(at + kMarkerHead.size(), digitsEnd - at - kMarkerHead.size());
  if (digits.empty() || digits.front() == u'0' || digits.size() > 9) return 0;
  if (text.substr(digitsEnd, kMarkerTail.size()) != kMarkerTail) return 0;
  std::size_t n = 0;
  for (const char16_t d : digits) n = n * 10 + static_cast<std::size_t>(d - u'0');
  length = digitsEnd + kMarkerTail.size() - at;
  return n;
}

// Puts each kept comment n (n >= first) between CR LF pairs in place of its marker. Replacing the
// markers one number after the other reaches a marker m inside comment n only when m > n; the
// recursion does the same in one pass.
String ExpandMarkers(StringView text, const std::vector<String>& kept, std::size_t first) {
  String out;
  std::size_t from = 0;
  for (std::size_t at = text.find(kMarkerHead); at != npos; at = text.find(kMarkerHead, at + 1)) {
    std::size_t length = 0;
    const std::size_t n = MarkerAt(text, at, length);
    if (n < first || n > kept.size()) continue;
    out.append(text.substr(from, at - from)).append(kCrLf);
    out.append(ExpandMarkers(kept[n - 1], kept, n + 1)).append(kCrLf);
    from = at + length;
    at = from - 1;
  }
  out.append(text.substr(from));
  return out;
}

// ---- script scanner ----

// A character after which a "/" may start a regular expression.
bool OpensRegexContext(StringView text, std::size_t i) {
  constexpr StringView kOpeners = u"*(,=:[!&|?+-~{;";
  return kOpeners.find(text[i]) != npos || text.substr(i, 6) == u"return";
}

// Whether a "/" behind `before` may start a regular expression: at the start, or after an opener or
// the word "return".
bool RegexMayStart(StringView before) {
  const std::size_t last = before.find_last_not_of(u' ');
  if (last == npos) return true;
  const std::size_t tested = (before[last] == u'n' && last >= 5) ? last - 5 : last;
  return OpensRegexContext(before, tested);
}

// What carries over from one line to the next.
struct ScriptState {
  bool inComment = false;
  bool inKeptComment = false;
  bool regexSeen = false;
};

class ScriptLine {
 public:
  ScriptLine(StringView line, ScriptState& state) : line_(line), state_(state) {}

  String Compress() {
    std::size_t i = 0;
    if (state_.inComment || state_.inKeptComment) i = std::min(line_.find(u"*/"), line_.size());
    while (i < line_.size()) i = Step(i);
    if (!state_.inComment) {
      if (state_.inKeptComment) {
        out_.append(kCrLf).append(Piece(segment_, line_.size())).append(kCrLf);
      } else {
        out_.append(u" ").append(Piece(segment_, line_.size()));
      }
    }
    if (inRegex_) out_.append(u"/ ");
    return state_.inKeptComment ? out_ : Trimmed(out_);
  }

 private:
  [[nodiscard]] bool Free() const {
    return !inSingle_ && !inDouble_ && !inRegex_ && !state_.inComment && !state_.inKeptComment;
  }
  [[nodiscard]] StringView Piece(std::size_t from, std::size_t to) const {
    return from < to ? line_.substr(from, to - from) : StringView();
  }
  [[nodiscard]] std::size_t Skip(std::size_t from) const {
    const std::size_t end = from < line_.size() ? line_.find(u"*/", from) : npos;
    return end == npos ? line_.size() : end;
  }

  // Handles the character at i; returns where the scan goes on.
  std::size_t Step(std::size_t i) {
    const char16_t c = line_[i];
    const char16_t next = i + 1 < line_.size() ? line_[i + 1] : u'\0';
    const bool inAnyComment = state_.inComment || state_.inKeptComment;
    if (Free() && OpensRegexContext(line_, i)) state_.regexSeen = false;
    // A backslash does not protect a quote.
    if (c == u'"' && !inSingle_ && !inAnyComment && !inRegex_) inDouble_ = !inDouble_;
    if (c == u'\'' && !inDouble_ && !inAnyComment && !inRegex_) inSingle_ = !inSingle_;
    if (c == u'*' && next == u'/' && inAnyComment) {
      if (state_.inKeptComment) out_.append(kCrLf).append(Piece(segment_, i + 2)).append(kCrLf);
      state_.inComment = state_.inKeptComment = false;
      segment_ = i + 2;
      return i + 2;
    }
    if (c != u'/') return i + 1;
    if (next == u'*' && Free()) return OpenComment(i);
    if (next == u'/' && Free()) {
      out_.append(u" ").append(Piece(segment_, i));
      segment_ = line_.size();
      return line_.size();
    }
    if (next != u'*' && next != u'/' && !inSingle_ && !inDouble_ && !inAnyComment) Slash(i);
    return i + 1;
  }

  std::size_t OpenComment(std::size_t i) {
    const StringView before = Piece(segment_, i);
    out_.append(u" ").append(before);
    prefix_.append(u" ").append(before);
    if (i + 2 < line_.size() && line_[i + 2] == u'!') {
      state_.inKeptComment = true;
      segment_ = i;  // the kept comment's own text is output
      return Skip(i + 3);
    }
    state_.inComment = true;
    return Skip(i + 2);
  }

  // A "/" outside strings and comments ends a regular expression or may start one.
  void Slash(std::size_t i) {
    if (inRegex_) {
      if (i == 0 || line_[i - 1] != u'\\') inRegex_ = false;
      return;
    }
    if (state_.regexSeen) return;
    String before = prefix_;
    before.append(u" ").append(Piece(segment_, i));
    if (RegexMayStart(before)) inRegex_ = state_.regexSeen = true;
  }

  StringView line_;
  ScriptState& state_;
  String out_;
  String prefix_;
  std::size_t segment_ = 0;
  bool inSingle_ = false;
  bool inDouble_ = false;
  bool inRegex_ = false;
};

// ---- style placeholders ----

struct Placeholder {
  AnsiString name;
  AnsiString fallback;
};

// Name and default of a placeholder text "[@" ... "]".
Placeholder ReadPlaceholder(AnsiStringView text) {
  const std::size_t paren = text.find('(');
  if (paren == npos) return {};
  Placeholder result{AsciiUpperCaseAnsi(text.substr(2, paren - 2)), {}};
  const std::size_t close = text.find(")]", paren + 1);
  if (close != npos) result.fallback.assign(text.substr(paren + 1, close - paren - 1));
  return result;
}

// A stretch of the text that came from the value of `name`.
struct Expansion {
  std::size_t end;
  AnsiString name;
};

}  // namespace

String WebCompression::CompressCSS(StringView CSS) {
  std::vector<String> kept;
  const String text = ExtractKeptComments(CSS, kept);
  String joined;
  for (const String& line : Lines(text)) joined.append(strings_detail::TrimView(StringView(line))).append(u" ");
  return ExpandMarkers(RemoveComments(joined), kept, 1);
}

String WebCompression::CompressJavaScript(StringView JavaScript) {
  ScriptState state;
  String result;
  for (const String& line : Lines(JavaScript)) {
    result.append(ScriptLine(strings_detail::TrimView(StringView(line)), state).Compress()).append(u" ");
  }
  return Trimmed(result);
}

AnsiString WebCompression::ApplyStyle(const TzoStyleDefinition& StyleDefinition, AnsiStringView CSSorJavaScript) {
  AnsiString text(CSSorJavaScript);
  // The values being expanded around the current position: a placeholder naming one of them is left
  // alone, or a value holding its own placeholder would grow without end.
  std::vector<Expansion> open;
  std::size_t from = 0;
  for (std::size_t start = text.find("[@"); start != npos; start = text.find("[@", from)) {
    from = start + 1;
    const std::size_t end = text.find(']', start);
    if (end == npos) continue;
    std::erase_if(open, [start](const Expansion& e) { return e.end <= start; });
    const Placeholder placeholder = ReadPlaceholder(AnsiStringView(text).substr(start, end + 1 - start));
    if (std::any_of(open.begin(), open.end(), [&](const Expansion& e) { return e.name == placeholder.name; })) continue;
    Variant value;
    const AnsiString replacement = StyleDefinition.TryGetValue(AnsiToString(placeholder.name), value)
                                       ? StringToAnsi(VariantTexts::VarToStr(value))
                                       : placeholder.fallback;
    text.replace(start, end + 1 - start, replacement);
    for (Expansion& e : open) e.end = e.end + replacement.size() - (end + 1 - start);
    open.push_back({start + replacement.size(), placeholder.name});
  }
  return text;
}

}  // namespace zo
