// zoLocale.cpp: ICU behind the locale stand-in.
#include "platform/locale/zoLocale.h"

#include <cstdlib>
#include <memory>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace zo::platform {
namespace {

// A lone surrogate is half of a pair and has no case mapping of its own.
bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// ICU's simple mapping of a unit beyond ASCII.
char16_t MapUnit(char16_t unit, UChar32 (*map)(UChar32)) {
  if (IsSurrogate(unit)) return unit;
  const UChar32 mapped = map(unit);
  // A mapping beyond U+FFFF cannot fit in one unit, so the unit is kept and the length stays the
  // same.
  return mapped > 0xFFFF ? unit : static_cast<char16_t>(mapped);
}

// The POSIX locale name of the process environment, as setlocale would pick it for collation.
icu::Locale UserLocale() {
  // The first non-empty variable in this order wins. "de_CH.UTF-8@euro" is cut to "de_CH".
  for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') {
      std::string id(value);
      id = id.substr(0, id.find_first_of(".@"));
      if (id == "C" || id == "POSIX") return icu::Locale::getRoot();
      return icu::Locale(id.c_str());
    }
  }
  return icu::Locale::getRoot();
}

std::unique_ptr<const icu::Collator> OpenCollator(icu::Collator::ECollationStrength strength) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(UserLocale(), status));
  if (U_FAILURE(status) || !collator) return nullptr;
  collator->setStrength(strength);
  return collator;
}

// Collators are immutable after opening; ICU allows concurrent compare() on one instance.
const icu::Collator* SharedCollator(bool ignoreCase) {
  // Each static is initialised once, and that is thread-safe, so the locale is fixed by the first
  // comparison. If opening fails the pointer stays null and CompareLocale returns -2.
  static const std::unique_ptr<const icu::Collator> caseSensitive = OpenCollator(icu::Collator::TERTIARY);
  // Secondary strength ignores case differences but still tells accents apart; tertiary strength
  // also tells case apart.
  static const std::unique_ptr<const icu::Collator> caseInsensitive = OpenCollator(icu::Collator::SECONDARY);
  return ignoreCase ? caseInsensitive.get() : caseSensitive.get();
}

icu::UnicodeString AliasOf(std::u16string_view text) {
  // A read-only alias with no copy; the text must outlive the UnicodeString, which holds within
  // the compare call.
  return icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size()));
}

std::u16string ToU16(const icu::UnicodeString& text) {
  return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

}  // namespace

// ASCII maps only between a-z and A-Z, in every locale; ICU is asked about the rest.
char16_t UpperCaseUnit(char16_t unit) noexcept {
  // The ASCII range is mapped directly without calling ICU; for example 'a' becomes 'A'.
  if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20) : unit;
  return MapUnit(unit, u_toupper);
}

char16_t LowerCaseUnit(char16_t unit) noexcept {
  if (unit < 0x80) return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit + 0x20) : unit;
  return MapUnit(unit, u_tolower);
}

void UpperCaseUnits(std::u16string& text) noexcept {
  for (char16_t& unit : text) unit = UpperCaseUnit(unit);
}

void LowerCaseUnits(std::u16string& text) noexcept {
  for (char16_t& unit : text) unit = LowerCaseUnit(unit);
}

std::u16string FullUpperCase(std::u16string_view text) {
  icu::UnicodeString copy(text.data(), static_cast<int32_t>(text.size()));
  // The environment is read again on every call, and full mapping may change the length, for
  // example "ß" becomes "SS".
  return ToU16(copy.toUpper(UserLocale()));
}

std::u16string FullLowerCase(std::u16string_view text) {
  icu::UnicodeString copy(text.data(), static_cast<int32_t>(text.size()));
  return ToU16(copy.toLower(UserLocale()));
}

int CompareLocale(std::u16string_view a, std::u16string_view b, bool ignoreCase) noexcept {
  const icu::Collator* collator = SharedCollator(ignoreCase);
  if (collator == nullptr) return -2;
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result = collator->compare(AliasOf(a), AliasOf(b), status);
  if (U_FAILURE(status)) return -2;
  // ICU's result is mapped to -1, 0 or 1, which keeps -2 free for failure.
  return result == UCOL_LESS ? -1 : (result == UCOL_GREATER ? 1 : 0);
}

}  // namespace zo::platform
