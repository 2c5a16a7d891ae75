// zoCase.cpp: the case rule over the locale stand-in.
#include "foundation/text/zoCase.h"

#include "platform/locale/zoLocale.h"

namespace zo {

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

}  // namespace zo
