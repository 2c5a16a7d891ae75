// zoDatePattern.cpp: ICU's date patterns in the pattern letters of the system.
#include "platform/locale/zoDatePattern.h"

#include <memory>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

namespace zo::platform {
namespace {

// The ICU locale of a POSIX or BCP 47 name; the POSIX script modifiers become script subtags.
icu::Locale LocaleOf(std::string_view name) {
  std::string id(name.substr(0, name.find('.')));
  for (char& c : id) {
    if (c == '-') c = '_';
  }
  const size_t at = id.find('@');
  if (at != std::string::npos) {
    const std::string modifier = id.substr(at + 1);
    id.erase(at);
    const char* script = modifier == "latin" ? "Latn" : modifier == "cyrillic" ? "Cyrl" : nullptr;
    const size_t underscore = id.find('_');
    if (script != nullptr) id.insert(underscore == std::string::npos ? id.size() : underscore, std::string("_") + script);
  }
  return icu::Locale::createCanonical(id.c_str());
}

// True when ICU ships data for the language of locale (it would fall back to the root otherwise).
bool HasLanguageData(const icu::Locale& locale) {
  if (locale.isBogus() || *locale.getLanguage() == '\0') return false;
  int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  for (int32_t i = 0; i < count; ++i) {
    if (std::string_view(available[i].getLanguage()) == locale.getLanguage()) return true;
  }
  return false;
}

// One run of an ICU pattern letter in the system's letters; empty for fields a date pattern of ours
// does not write (eras, week days).
std::u16string FieldOf(char16_t letter, int32_t count) {
  switch (letter) {
    case u'y':
    case u'u':
    case u'r':
      return count == 2 ? u"yy" : u"yyyy";
    case u'M':
    case u'L':
      return std::u16string(static_cast<size_t>(count < 4 ? count : 4), u'm');
    case u'd':
      return count == 1 ? u"d" : u"dd";
    default:
      return {};
  }
}

std::u16string Translate(const icu::UnicodeString& pattern) {
  std::u16string out;
  const int32_t length = pattern.length();
  for (int32_t i = 0; i < length;) {
    const char16_t c = pattern.charAt(i);
    if (c == u'\'') {  // quoted literal text, "''" being one quote
      const int32_t end = pattern.indexOf(u'\'', i + 1);
      const int32_t stop = end < 0 ? length : end;
      if (stop > i + 1) {
        out += u'\'';
        for (int32_t k = i + 1; k < stop; ++k) out += pattern.charAt(k);
        out += u'\'';
      }
      i = stop + 1;
    } else if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      int32_t run = i;
      while (run < length && pattern.charAt(run) == c) ++run;
      out += FieldOf(c, run - i);
      i = run;
    } else {
      out += c;
      ++i;
    }
  }
  const size_t first = out.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return out.substr(first, out.find_last_not_of(u' ') - first + 1);
}

}  // namespace

std::u16string ShortDatePattern(std::string_view localeName) {
  const icu::Locale locale = LocaleOf(localeName);
  if (!HasLanguageData(locale)) return {};
  UErrorCode status = U_ZERO_ERROR;
  const std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(locale, status));
  if (U_FAILURE(status) || !generator) return {};
  const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(u"yyyyMMdd"), status);
  if (U_FAILURE(status)) return {};
  return Translate(pattern);
}

}  // namespace zo::platform
