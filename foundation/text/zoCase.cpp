// zoCase.cpp: the case rule over the locale stand-in.
#include "foundation/text/zoCase.h"

#include "platform/locale/zoLocale.h"

namespace zo {
namespace {

// Maps each byte through its UTF-16 unit and back.
AnsiString MapAnsi(AnsiStringView text, char16_t (*map)(char16_t) noexcept) {
  AnsiString out(text);
  for (char& byte : out) {
    const char16_t mapped = map(AnsiToUnit(byte));
    const char back = UnitToAnsi(mapped);
    if (back != '?' || mapped == u'?') byte = back;
  }
  return out;
}

}  // namespace

String UpperCaseText(StringView text) {
  String copy(text);
  platform::UpperCaseUnits(copy);
  return copy;
}

String LowerCaseText(StringView text) {
  String copy(text);
  platform::LowerCaseUnits(copy);
  return copy;
}

AnsiString UpperCaseAnsi(AnsiStringView text) { return MapAnsi(text, platform::UpperCaseUnit); }

AnsiString LowerCaseAnsi(AnsiStringView text) { return MapAnsi(text, platform::LowerCaseUnit); }

}  // namespace zo
