// zoXssFilter.cpp: screening of outside text for script-injection patterns (host).
#include "host/zoXssFilter.h"

#include <array>
#include <string>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"

namespace zo {
namespace {

// Used when AttackFlags is empty and FullTest is false; each entry is trimmed and upper-cased
// before comparison, so its letter case does not matter.
constexpr std::array<StringView, 10> kShortList = {
    u"&{", u"script:", u"javascript", u"<script", u"document.cookie", u"base64", u".fromCharCode",
    u"<applet", u"redirect3", u"$_get["};

// "<metahttp-equiv" has no blank because blanks are gone from the text before the comparison.
constexpr std::array<StringView, 29> kFullList = {
    u"document.cookie", u"base64", u".fromCharCode", u"<applet", u"<body", u"<embed", u"<frame", u"<html",
    u"<iframe", u"<img", u"<style", u"<layer", u"<link", u"<ilayer", u"<meta", u"<object", u"<table",
    u"SRC=", u"<svg/", u"onload", u"script:", u"javascript", u"<script", u"redirect3", u"<metahttp-equiv",
    u"set-cookie", u"charset", u"href=", u"$_get["};

String ReplaceNoCase(const String& text, StringView search, StringView replace) {
  return TzoStrings::ReplaceW(text, search, replace, true);
}

// Two lowercase hex digits of the low byte of value, for example 35 gives "23" and 122 gives "7a".
String HexLower(int value) {
  constexpr char16_t kDigits[] = u"0123456789abcdef";
  return {kDigits[(value >> 4) & 15], kDigits[value & 15]};
}

// Undoes the usual disguises: zero runs (so leading zeros of references go), ";" and "&", letter
// case, then the numeric references "#nn", "#0nn" and "#xhh" of the characters 35 to 90 and
// "#nn", "#xhh" of 97 to 122, each value in ascending order.
String Normalise(StringView text) {
  String result(text);
  // Longer runs go first, so every run of two or more zeros shrinks to zero or one zero. For
  // example, "&#0065;" becomes "&#65;", then "#65" without ";" and "&", and then "A" in the loop
  // below.
  for (const StringView zeros : {u"00000", u"0000", u"000", u"00"}) result = ReplaceNoCase(result, zeros, u"");
  result = ReplaceNoCase(ReplaceNoCase(result, u";", u""), u"&", u"");
  result = LowerCaseText(result);
  // Lowercasing happens before this loop, so "#X41" is matched as "#x41". The letters this loop
  // writes in may stay upper-case, which is harmless because HoldsPattern upper-cases before
  // comparing.
  for (int v = 35; v <= 122; ++v) {
    if (v > 90 && v < 97) continue;
    const String character(1, static_cast<char16_t>(v));
    result = ReplaceNoCase(result, u"#" + DecimalText(v), character);
    // A single leading zero survives the zero-run step, as in "#065", so it needs its own form.
    if (v <= 90) result = ReplaceNoCase(result, u"#0" + DecimalText(v), character);
    result = ReplaceNoCase(result, u"#x" + HexLower(v), character);
  }
  return result;
}

std::vector<String> PatternList(StringView attackFlags, bool fullTest) {
  std::vector<String> patterns;
  // A comma list given in AttackFlags replaces both built-in lists, and FullTest is then ignored.
  if (!attackFlags.empty()) {
    strings_detail::ParseDelimited<char16_t>(attackFlags, u',', [&](String item) { patterns.push_back(std::move(item)); });
  } else if (fullTest) {
    patterns.assign(kFullList.begin(), kFullList.end());
  } else {
    patterns.assign(kShortList.begin(), kShortList.end());
  }
  return patterns;
}

bool HoldsPattern(StringView text, const std::vector<String>& patterns) {
  const String normalised(strings_detail::TrimView(StringView(Normalise(text))));
  // Text that normalises to nothing or only blanks never counts as an attack.
  if (normalised.empty()) return false;
  // Only U+0020 blanks are removed, so "< script" matches "<SCRIPT".
  const String compared = TzoStrings::ReplaceW(UpperCaseText(normalised), u" ", u"");
  for (const String& pattern : patterns) {
    const String item = UpperCaseText(strings_detail::TrimView(StringView(pattern)));
    // Empty items, such as one from ",,", are skipped because an empty search would match every
    // text.
    if (!item.empty() && compared.find(item) != String::npos) return true;
  }
  return false;
}

// The markers keep the ";", "#" and "&" of the references written later from being replaced again.
String Quote(StringView text, StringView allowedChars) {
  // Characters listed in allowed are never replaced.
  const StringView allowed = strings_detail::TrimView(allowedChars);
  String result(text);
  auto replaceChar = [&](char16_t c, StringView by) {
    if (allowed.find(c) == StringView::npos) result = TzoStrings::ReplaceW(result, StringView(&c, 1), by);
  };
  // The markers are written first because the references below contain ";", "#" and "&". Replacing
  // ";" directly with "&#59;" would let the "#" step rewrite that reference again.
  replaceChar(u';', u"<XSS_SEMICOLON>");
  replaceChar(u'#', u"<XSS_SHAPE>");
  replaceChar(u'&', u"<XSS_AND>");
  result = TzoStrings::ReplaceW(result, u"<XSS_SEMICOLON>", u"&#59;");
  result = TzoStrings::ReplaceW(result, u"<XSS_SHAPE>", u"&#35;");
  result = TzoStrings::ReplaceW(result, u"<XSS_AND>", u"&amp;");
  // From here on the references that are written contain no character that a later step replaces.
  replaceChar(u'"', u"&quot;");
  replaceChar(u'\'', u"&#39;");
  replaceChar(u'(', u"&#40;");
  replaceChar(u')', u"&#41;");
  replaceChar(u'/', u"&#47;");
  replaceChar(u'<', u"&lt;");
  replaceChar(u'>', u"&gt;");
  return result;
}

}  // namespace

String XssFilter::XSSProtection(StringView TestString, bool QuoteString, bool ErrorWhenQuote, StringView AllowedChars,
                                bool FullTest, StringView AttackFlags) {
  // The pattern test runs on the raw text before any quoting and throws whether or not QuoteString
  // is set.
  if (HoldsPattern(TestString, PatternList(AttackFlags, FullTest))) throw Exception(std::string(kMsgXssAttack));
  if (!QuoteString) return String(TestString);
  String result = Quote(TestString, AllowedChars);
  // Every replacement lengthens the text, so a longer result means at least one character was
  // quoted; for example, "a<b" becomes "a&lt;b" and throws.
  if (ErrorWhenQuote && result.size() > TestString.size()) throw Exception(std::string(kMsgXssAttack));
  return result;
}

}  // namespace zo
