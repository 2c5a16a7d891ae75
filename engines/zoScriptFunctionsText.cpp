// zoScriptFunctionsText.cpp: the script functions that search, cut, replace and pad text, convert code
// pages and UTF-8, encode Base64, compute digests and edit distances, apply regular expressions,
// sanitise text for SQL and HTML, build URLs and code the system's private strings (engines).
#include <algorithm>
#include <cstdint>
#include <string>

#include "config/zoSQL.h"
#include "engines/zoScriptFunctions.h"
#include "foundation/system/zoBase64.h"
#include "foundation/system/zoCipherTools.h"
#include "foundation/system/zoMD5.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"
#include "host/zoNet.h"
#include "platform/locale/zoLocale.h"
#include "platform/regex/zoRegExpr.h"

namespace zo {

namespace {

using platform::ScriptMachine;
using K = platform::ScriptTypeKind;

// The message of the EConvertError that Utf8ToLatin1 raises when a decoded character does not fit
// in one byte.
constexpr std::string_view kMsgLongStringConversion = "Long string conversion error";

// ---- replace ----

template <class Text>
bool Contains(const Text& s, const Text& find) {
  // An empty find never counts as found, so ReplaceAll can test both its loop condition and
  // whether with holds find through this one helper.
  return !find.empty() && s.find(find) != Text::npos;
}

// One left-to-right pass: each occurrence of find becomes with; occurrences never overlap.
template <class Text>
Text ReplacePass(const Text& s, const Text& find, const Text& with) {
  // find must not be empty: an empty find is found again at the same place each time and the scan
  // never advances. ReplaceAll's guard keeps it from reaching here.
  Text out;
  // Reserving the input size avoids regrowth whenever with is no longer than find.
  out.reserve(s.size());
  size_t at = 0;
  // Each search resumes just past the previous hit, so hits never overlap; for example, find "aa"
  // in "aaa" matches only at index 0, giving with followed by "a".
  for (size_t hit = s.find(find); hit != Text::npos; hit = s.find(find, at)) {
    out.append(s, at, hit - at);
    out += with;
    at = hit + find.size();
  }
  // Copies the tail after the last hit, or the whole of s when there was no hit.
  out.append(s, at, Text::npos);
  return out;
}

// Replaces until find no longer occurs, so occurrences that a replacement forms with its neighbours go
// too; one pass only when with holds find itself (more passes would never end).
template <class Text>
Text ReplaceAll(Text s, const Text& find, const Text& with, bool sameIgnoringCase) {
  // Returns s unchanged when nothing could change it, and also when find and with match ignoring
  // case; for example, find "a" with "A" leaves "Abc" as "Abc".
  if (find == with || sameIgnoringCase || find.empty() || s.empty()) return s;
  // For example, replacing "ab" by "xab" would leave "ab" in the text after every pass and grow it
  // for ever, so only one pass is made.
  if (Contains(with, find)) return ReplacePass(s, find, with);
  while (Contains(s, find)) s = ReplacePass(s, find, with);
  return s;
}

// Only A to Z are folded; every other byte must match exactly, and texts of different lengths
// never match.
bool SameAsciiIgnoringCase(AnsiStringView a, AnsiStringView b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// ---- positions ----

// The 1-based position of sub in s at or after from; 0 when either is empty or from lies outside s.
int32_t PositionFrom(StringView sub, StringView s, int32_t from) {
  // from is 1-based and must lie inside s: for s "abc", from 3 searches only "c" and from 4
  // returns 0.
  if (sub.empty() || s.empty() || from < 1 || static_cast<size_t>(from) > s.size()) return 0;
  const size_t hit = s.find(sub, static_cast<size_t>(from) - 1);
  // Converts the 0-based hit back to 1-based; for example, PositionFrom("b", "abcb", 3) starts at
  // index 2, finds index 3 and returns 4.
  return hit == StringView::npos ? 0 : static_cast<int32_t>(hit) + 1;
}

// Positions from..to of s, both included; a from below 1 counts as 1, a to beyond the end stops there.
String CopyFromTo(const String& s, int32_t from, int32_t to) {
  // A from of 0 or below is raised to 1 before the range checks, so it never yields a negative
  // offset.
  from = std::max(from, 1);
  // Returns empty for empty text, a range whose end lies before its start, or a start beyond the
  // end.
  if (s.empty() || to < from || static_cast<size_t>(from) > s.size()) return {};
  // For example, s "hello", from 2 and to 10: last clamps to 5, giving substr(1, 4), which is
  // "ello".
  const auto last = std::min<size_t>(static_cast<size_t>(to), s.size());
  return s.substr(static_cast<size_t>(from) - 1, last - static_cast<size_t>(from) + 1);
}

// Wraps the text in single quotes and doubles each quote inside it, so it's becomes 'it''s'.
String QuotedText(StringView s) {
  String out(1, u'\'');
  for (const char16_t c : s) {
    out += c;
    if (c == u'\'') out += c;
  }
  return out + u'\'';
}

// ---- UTF-8 ----

bool AllAscii(AnsiStringView bytes) {
  // Also true for empty input, which Utf8ToLatin1 then returns as it stands.
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One byte per decoded character; a character above U+00FF cannot be held.
AnsiString Utf8ToLatin1(const AnsiString& bytes) {
  // ASCII bytes read the same in UTF-8 and Latin-1, so they skip decoding.
  if (AllAscii(bytes)) return bytes;
  AnsiString out;
  for (const char16_t unit : Utf8ToString(bytes)) {
    // Any unit above 0xFF, including each half of a surrogate pair, aborts the whole conversion
    // instead of dropping that one character.
    if (unit > 0xFF) throw Exception(std::string(kMsgLongStringConversion), "EConvertError");
    out += static_cast<char>(unit);
  }
  return out;
}

// The decoded characters; one beyond U+FFFF (a surrogate pair) becomes the character 0.
String Utf8ToUcs2(const AnsiString& bytes) {
  const String decoded = Utf8ToString(bytes);
  String out;
  out.reserve(decoded.size());
  for (size_t i = 0; i < decoded.size(); ++i) {
    const char16_t unit = decoded[i];
    // A high surrogate followed by a low one is a single character beyond U+FFFF. It becomes one 0
    // unit and the low half is skipped. A lone surrogate is copied as it stands.
    const bool pair = unit >= 0xD800 && unit <= 0xDBFF && i + 1 < decoded.size() &&
                      decoded[i + 1] >= 0xDC00 && decoded[i + 1] <= 0xDFFF;
    out += pair ? u'\0' : unit;
    if (pair) ++i;
  }
  return out;
}

// ---- regular expressions ----

// Every match of expression in text, each followed by separator. After an empty match the search goes
// on one unit further, so the scan always ends.
String JoinMatches(const String& expression, const String& text, const String& separator) {
  const platform::RegExpr regex(expression);
  String out;
  // The callback returns true to keep the scan going, so every match is collected; for example,
  // \d+ on "a1b22" with separator "," yields "1,22,", with the separator after the last match too.
  platform::ForEachMatch(regex, text, [&](std::u16string_view match) {
    out.append(match);
    out += separator;
    return true;
  });
  return out;
}

// ---- URLs ----

AnsiString BuildUrl(const ScriptMachine& m) {
  // The encoding argument is optional and defaults to zoENC_Mega. A value outside zoENC_None to
  // zoENC_DCW raises before any URL is built.
  const int32_t encoding = m.InputArgCount() > 3 ? m.GetInputArgAsInteger(3) : zoENC_Mega;
  if (encoding < zoENC_None || encoding > zoENC_DCW) throw Exception(std::string(kMsgUnsupportedEncoding));
  // The third script argument is an array whose items are taken as strings for the URL's
  // parameters.
  const TWideStringArray parameters = TzoTypes::VarArrayAsStringArray(m.GetInputArg(2));
  return TzoNet::BuildUrl(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1), parameters,
                          static_cast<TzoEncoding>(encoding));
}

// Fills in any trailing arguments the script left out: both flags become false, the fourth
// argument becomes "#%", the fifth flag becomes true and the last text becomes empty.
String XssProtection(const ScriptMachine& m) {
  const int32_t n = m.InputArgCount();
  return TzoNet::XSSProtection(
      m.GetInputArgAsWideString(0), n > 1 && m.GetInputArgAsBoolean(1), n > 2 && m.GetInputArgAsBoolean(2),
      n > 3 ? m.GetInputArgAsWideString(3) : u"#%", n > 4 ? m.GetInputArgAsBoolean(4) : true,
      n > 5 ? m.GetInputArgAsWideString(5) : u"");
}

// ---- definitions by group ----

void DefineSearchAndCut(platform::Scripter& s) {
  // Works on byte strings, and case is compared on ASCII letters only. A find and with that differ
  // only in letter case return the text unchanged.
  s.DefineMethod(u"Replace", 3, K::tkString, [](ScriptMachine& m) {
    const AnsiString find = m.GetInputArgAsString(1), with = m.GetInputArgAsString(2);
    m.ReturnOutputArg(
        Variant::Ansi(ReplaceAll(m.GetInputArgAsString(0), find, with, SameAsciiIgnoringCase(find, with))));
  });
  // Both names are bound to one function taking the sub-text first, then the text, then a 1-based
  // start position.
  for (const char16_t* name : {u"PosEx", u"WidePosEx"}) {
    s.DefineMethod(name, 3, K::tkInteger, [](ScriptMachine& m) {
      m.ReturnOutputArg(PositionFrom(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1),
                                     m.GetInputArgAsInteger(2)));
    });
  }
  // Searches from the first position and returns 0 when the sub-text is absent or either text is
  // empty.
  s.DefineMethod(u"WidePos", 2, K::tkInteger, [](ScriptMachine& m) {
    m.ReturnOutputArg(PositionFrom(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1), 1));
  });
  // The two integers are a first and a last position, both included, not a start and a length.
  s.DefineMethod(u"WideCopy", 3, K::tkWString, [](ScriptMachine& m) {
    m.ReturnOutputArg(
        CopyFromTo(m.GetInputArgAsWideString(0), m.GetInputArgAsInteger(1), m.GetInputArgAsInteger(2)));
  });
  s.DefineMethod(u"WideUppercase", 1, K::tkWString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(UpperCaseText(m.GetInputArgAsWideString(0))); });
  s.DefineMethod(u"WideLowercase", 1, K::tkWString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(LowerCaseText(m.GetInputArgAsWideString(0))); });
  // Here the case-blind test uses the locale comparison, so a find and with that it counts as
  // equal leave the text unchanged.
  s.DefineMethod(u"WideReplace", 3, K::tkWString, [](ScriptMachine& m) {
    const String find = m.GetInputArgAsWideString(1), with = m.GetInputArgAsWideString(2);
    m.ReturnOutputArg(
        ReplaceAll(m.GetInputArgAsWideString(0), find, with, platform::CompareLocale(find, with, true) == 0));
  });
  // Kept as the scripts know it: the text comes back with its blanks.
  s.DefineMethod(u"WideTrim", 1, K::tkWString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(m.GetInputArgAsWideString(0)); });
  s.DefineMethod(u"QuotedStr", 1, K::tkString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(QuotedText(m.GetInputArgAsWideString(0))); });
}

// CreateGuidStr returns a byte string, while CreateId widens its byte string, so the two hand
// scripts different kinds of string.
void DefinePaddingAndIds(platform::Scripter& s) {
  s.DefineMethod(u"CreateGuidStr", 0, K::tkString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(Variant::Ansi(TzoStrings::CreateGuidStr())); });
  s.DefineMethod(u"CreateId", 0, K::tkString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(AnsiToString(TzoStrings::CreateId())); });
  s.DefineMethod(u"ClearLeadingZeros", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Ansi(TzoStrings::ClearLeadingZeros(m.GetInputArgAsString(0))));
  });
  s.DefineMethod(u"FillIntNull", 2, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(
        Variant::Ansi(TzoStrings::FillIntNull(m.GetInputArgAsInteger(0), m.GetInputArgAsInteger(1))));
  });
  s.DefineMethod(u"FillStrNull", 2, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(
        Variant::Ansi(TzoStrings::FillStrNull(m.GetInputArgAsString(0), m.GetInputArgAsInteger(1))));
  });
  s.DefineMethod(u"IsNumeric", 1, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoStrings::IsNumeric(StringView(m.GetInputArgAsWideString(0)), false, false));
  });
}

void DefineEncodings(platform::Scripter& s) {
  s.DefineMethod(u"AsciiToAnsi", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Ansi(TzoConversion::AsciiToAnsi(m.GetInputArgAsString(0))));
  });
  s.DefineMethod(u"AnsiToAscii", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Ansi(TzoConversion::AnsiToAscii(m.GetInputArgAsString(0))));
  });
  // Raises EConvertError for any character above U+00FF instead of substituting one.
  s.DefineMethod(u"UTF8ToAnsiString", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Ansi(Utf8ToLatin1(m.GetInputArgAsString(0))));
  });
  // Characters beyond U+FFFF come back as the character 0.
  s.DefineMethod(u"UTF8StringToWideString", 1, K::tkWString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(Utf8ToUcs2(m.GetInputArgAsString(0))); });
  // Both names share one function: the byte argument is widened, then encoded as UTF-8 bytes.
  for (const char16_t* name : {u"AnsiStringToUTF8", u"AnsiStringToUTF8String"}) {
    s.DefineMethod(name, 1, K::tkString, [](ScriptMachine& m) {
      m.ReturnOutputArg(Variant::Ansi(StringToUtf8(Widen(m.GetInputArgAsString(0)))));
    });
  }
  // Both names share one function returning the UTF-8 bytes of the wide argument as a byte string.
  for (const char16_t* name : {u"WideStringToUTF8", u"WideStringToUTF8String"}) {
    s.DefineMethod(name, 1, K::tkWString, [](ScriptMachine& m) {
      m.ReturnOutputArg(Variant::Ansi(StringToUtf8(m.GetInputArgAsWideString(0))));
    });
  }
  s.DefineMethod(u"EncodeBase64", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Ansi(TzoBase64::StrToBase64(m.GetInputArgAsString(0), false)));
  });
  s.DefineMethod(u"DecodeBase64", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Ansi(TzoBase64::Base64ToStr(m.GetInputArgAsString(0))));
  });
  s.DefineMethod(u"GetMD5FromString", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Ansi(TzoMD5::GetMD5FromString(m.GetInputArgAsString(0))));
  });
}

void DefinePatterns(platform::Scripter& s) {
  s.DefineMethod(u"GetDamerauLevenshteinDistance", 2, K::tkFloat, [](ScriptMachine& m) {
    m.ReturnOutputArg(
        TzoMath::GetDamerauLevenshteinDistance(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1)));
  });
  s.DefineMethod(u"GetDamerauLevenshteinAccuracy", 2, K::tkFloat, [](ScriptMachine& m) {
    m.ReturnOutputArg(
        TzoMath::GetDamerauLevenshteinAccuracy(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1)));
  });
  // Compiles the expression and reports only whether the text holds any match at all, not where.
  s.DefineMethod(u"CheckRegularExpressionOnStr", 2, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(
        platform::RegExpr(m.GetInputArgAsWideString(0)).Find(m.GetInputArgAsWideString(1)).has_value());
  });
  // Arguments are the expression, the text and the separator; JoinMatches puts the separator after
  // every match, the last one included.
  s.DefineMethod(u"GetFromRegularExpression", 3, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(JoinMatches(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1),
                                  m.GetInputArgAsWideString(2)));
  });
}

void DefineSanitisingAndUrls(platform::Scripter& s) {
  // Always passes true and the SELECT statement type, whatever the script's text is used for.
  s.DefineMethod(u"SecureSQL", 1, K::tkWString, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoSQL::SecureSQL(m.GetInputArgAsWideString(0), true, zoSQT_SELECT));
  });
  // Widens the byte argument before percent-encoding it and returns the result as bytes.
  s.DefineMethod(u"EncodeUrl", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Ansi(TzoNet::PercentEncode(AnsiToString(m.GetInputArgAsString(0)))));
  });
  // One optional argument, matching the encoding that BuildUrl reads only when InputArgCount
  // exceeds 3.
  s.DefineMethod(u"BuildUrl", 4, K::tkString, [](ScriptMachine& m) {
     m.ReturnOutputArg(Variant::Ansi(BuildUrl(m)));
   }).SetDefaultArgs(1);
  // Five optional arguments, matching the five that XssProtection fills in when they are left out.
  s.DefineMethod(u"XSSProtection", 6, K::tkString, [](ScriptMachine& m) {
     m.ReturnOutputArg(XssProtection(m));
   }).SetDefaultArgs(5);
}

// All three take and return byte strings. DecodeString and EncodeString pass their two arguments
// to TzoCipher in the same order.
void DefineCiphers(platform::Scripter& s) {
  s.DefineMethod(u"IntDefaultDecodeLogon", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Ansi(TzoCipher::DecodeLogon(m.GetInputArgAsString(0))));
  });
  s.DefineMethod(u"DecodeString", 2, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(
        Variant::Ansi(TzoCipher::DecodePrivateString(m.GetInputArgAsString(0), m.GetInputArgAsString(1))));
  });
  s.DefineMethod(u"EncodeString", 2, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(
        Variant::Ansi(TzoCipher::EncodePrivateString(m.GetInputArgAsString(0), m.GetInputArgAsString(1))));
  });
}

}  // namespace

// The groups define disjoint names, so their order does not change which function a name reaches.
void DefineTextScriptFunctions(platform::Scripter& Target) {
  DefineSearchAndCut(Target);
  DefinePaddingAndIds(Target);
  DefineEncodings(Target);
  DefinePatterns(Target);
  DefineSanitisingAndUrls(Target);
  DefineCiphers(Target);
}

}  // namespace zo
