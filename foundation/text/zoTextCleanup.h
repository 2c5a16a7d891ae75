// zoTextCleanup.h: technical names, OCR text clean-up, wiping and simple format checks (foundation/text).
// TextCleanup is stateless and reentrant; reach it through TzoStrings (zoStrings.h). 8-bit text is
// Windows-1252, so the umlauts are the bytes 0xC4, 0xD6, 0xDC, 0xDF, 0xE4, 0xF6 and 0xFC.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"

namespace zo {

class TextCleanup {
 public:
  // ---- Technical names ----

  // Str with every blank replaced by Delimiter; with ConvertUmlauts the umlauts become "oe", "ue",
  // "ae", "OE", "UE", "AE" and "ss"; then every character other than 0-9, A-Z, a-z and "_" becomes
  // Delimiter, one for one (so without ConvertUmlauts an umlaut is one Delimiter).
  [[nodiscard]] static AnsiString FlatString(AnsiStringView Str, char Delimiter, bool ConvertUmlauts);
  [[nodiscard]] static String FlatStringW(StringView Str, char16_t Delimiter, bool ConvertUmlauts);
  // Str with every blank replaced by "_".
  [[nodiscard]] static String BlanksToUnderScore(StringView Str);
  // Name with every blank, comma and slash replaced by "_".
  [[nodiscard]] static String FormatTechnicalName(StringView Name);

  // ---- Recognised text ----

  // Cleans OCR output: every character other than a-z, A-Z, 0-9, the umlauts and the blank becomes
  // a blank; each run of one character loses three of every four units (eight become two); single
  // characters standing alone between blanks are dropped (one pass per code in ascending order);
  // blanks are collapsed and the result trimmed.
  [[nodiscard]] static AnsiString PrepareOCRText(AnsiStringView Str);

  // ---- Wiping ----

  // Overwrites the first Len characters of MyString with zero characters in place, keeping the
  // length; all of them when Len is 0 or below, or larger than the length. True unless that fails.
  static bool ClearString(AnsiString& MyString, int32_t Len);
  static bool ClearStringW(String& MyString, int32_t Len);

  // ---- Format checks ----

  // True when Format and Str have the same length and each position matches: "#" takes a digit,
  // "$" any character, every other Format character itself. Two empty texts match.
  [[nodiscard]] static bool VerifySimpleFormat(AnsiStringView Format, AnsiStringView Str);
  [[nodiscard]] static bool VerifySimpleFormat(StringView Format, StringView Str);

  // Typographic classes of Content: 0 neither high nor low characters, 1 high only, 2 low only, 3
  // both. High: digits, A-Z, ! " % & ( ) ?, b d f h i j k l t y, the section sign, Ä Ö Ü ä ö ü. Low:
  // , ; g j p q (j is both). Characters above code 255 are neither.
  [[nodiscard]] static int32_t ContainHighAndLowChars(AnsiStringView Content);
  [[nodiscard]] static int32_t ContainHighAndLowChars(StringView Content);
};

}  // namespace zo
