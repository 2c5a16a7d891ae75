// zoLanguages.cpp: the language table and the POSIX locale seen as a Windows locale.
#include "foundation/system/zoLanguages.h"

#include <algorithm>
#include <string_view>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoLanguageTable.h"
#include "platform/host/zoHost.h"

namespace zo {
namespace {

// The two flag bits that GetWindowsLanguage masks off before choosing a kind, so 0x80000001 and
// 0x40000001 ask the same as kLocaleLanguageId (0x0001).
constexpr uint32_t kLocaleFlagBits = 0x80000000u | 0x40000000u;

// The Windows facts of the user's locale.
struct WindowsFacts {
  // The language, territory and modifier as platform::UserLocale reports them; UserWindowsFacts
  // derives the other fields from these.
  platform::LocaleFacts posix;
  // Empty when neither a matching Windows locale row nor a language row was found.
  StringView abbreviation;
  StringView languageId;
  const LanguageRow* languageRow = nullptr;  // the first row of the locale's language, if any
};

// Returns the first row whose language, territory and modifier all equal the given ones exactly,
// or null. For example, de/CH with modifier "" only matches a row whose modifier is also empty.
const WindowsLocale* FindWindowsLocale(const platform::LocaleFacts& facts, std::string_view modifier) {
  for (const WindowsLocale& locale : WindowsLocaleRows()) {
    if (locale.language == facts.language && locale.territory == facts.territory &&
        locale.modifier == modifier) {
      return &locale;
    }
  }
  return nullptr;
}

// Returns the first row whose code equals code exactly, or null. UserWindowsFacts passes the
// upper-cased POSIX language, so "de" is looked up as "DE".
const LanguageRow* FirstRowWithCode(StringView code) {
  for (const LanguageRow& row : LanguageTableRows()) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

// Used when a Windows locale row has no abbreviation of its own. Returns the first row's
// abbreviation for that identifier, or an empty view when no row has it.
StringView AbbreviationOfLanguageId(StringView languageId) {
  for (const LanguageRow& row : LanguageTableRows()) {
    if (row.languageId == languageId) return row.windowsAbbreviation;
  }
  return {};
}

// A language's own abbreviation: its Windows abbreviation where the table has one, else its ISO code.
StringView LanguageAbbreviation(const LanguageRow& row) {
  if (!row.windowsAbbreviation.empty()) return row.windowsAbbreviation;
  // Returns the terminology code, or the bibliographic code when that cell is empty; both may be
  // empty.
  return row.iso639Terminology.empty() ? row.iso639Bibliographic : row.iso639Terminology;
}

// Reads the locale once. The language row depends only on the language. The identifier and
// abbreviation come from the exact Windows locale row when there is one, and otherwise from that
// language row. When neither exists, both stay empty.
WindowsFacts UserWindowsFacts() {
  WindowsFacts facts;
  facts.posix = platform::UserLocale();
  facts.languageRow = FirstRowWithCode(UpperCaseText(Widen(facts.posix.language)));
  const WindowsLocale* locale = FindWindowsLocale(facts.posix, facts.posix.modifier);
  // A locale such as sr_RS with modifier "latin" is tried first with "latin" and then without any
  // modifier. When the modifier is already empty, the second search would repeat the first, so it
  // is skipped.
  if (locale == nullptr && !facts.posix.modifier.empty()) locale = FindWindowsLocale(facts.posix, "");
  if (locale != nullptr) {
    facts.languageId = locale->languageId;
    facts.abbreviation =
        locale->abbreviation.empty() ? AbbreviationOfLanguageId(locale->languageId) : locale->abbreviation;
  } else if (facts.languageRow != nullptr) {
    facts.languageId = facts.languageRow->languageId;
    facts.abbreviation = LanguageAbbreviation(*facts.languageRow);
  }
  return facts;
}

}  // namespace

std::span<const LanguageRow> LanguageTools::LanguageTable() noexcept { return LanguageTableRows(); }

// Each call reads the environment again through UserWindowsFacts, so a change of LANG between
// calls is seen.
String LanguageTools::GetWindowsLanguage(uint32_t localeType) {
  const WindowsFacts facts = UserWindowsFacts();
  // Masking first means that, for example, 0x40000059 is answered as kLocaleIso639Name (0x59).
  switch (localeType & ~kLocaleFlagBits) {
    case kLocaleLanguageId:
      return String(facts.languageId);
    case kLocaleAbbreviatedLanguage:
      return String(facts.abbreviation);
    case kLocaleIso639Name:
      return Widen(facts.posix.language);
    case kLocaleIso3166Name:
      return Widen(facts.posix.territory);
    case kLocaleName:
      // Gives language and territory joined by "-", for example "de" and "CH" give "de-CH". With
      // no territory, the language stands alone.
      return Widen(facts.posix.territory.empty() ? facts.posix.language
                                                 : facts.posix.language + "-" + facts.posix.territory);
    case kLocaleIso639Name2:
      // Without a table row, a three-letter POSIX language is taken as its own ISO 639-2 code. Any
      // other length gives an empty text.
      if (facts.languageRow == nullptr)
        return Widen(facts.posix.language.size() == 3 ? facts.posix.language : "");
      return LowerCaseText(facts.languageRow->iso639Terminology.empty()
                               ? facts.languageRow->iso639Bibliographic
                               : facts.languageRow->iso639Terminology);
    case kLocaleEnglishLanguageName:
      return facts.languageRow == nullptr ? String() : String(facts.languageRow->name);
    default:
      return {};
  }
}

String LanguageTools::GetShortWindowsLanguage(StringView defaultCode) {
  // One reading of the environment for both facts, so they always describe the same locale.
  const WindowsFacts facts = UserWindowsFacts();
  return ShortLanguageCode(facts.abbreviation, facts.languageId, defaultCode);
}

String LanguageTools::ShortLanguageCode(StringView abbreviation, StringView identifier,
                                        StringView defaultCode) {
  // Rows are tried in table order and the first match wins, so the row order decides between
  // languages that share an abbreviation or an identifier.
  for (const LanguageRow& row : LanguageTableRows()) {
    // An empty cell never matches: otherwise an unknown abbreviation (empty) would hit the first
    // regional row, which has no ISO codes, and answer "AF".
    if ((!row.iso639Bibliographic.empty() && row.iso639Bibliographic == abbreviation) ||
        (!row.iso639Terminology.empty() && row.iso639Terminology == abbreviation) ||
        (!row.windowsAbbreviation.empty() && row.windowsAbbreviation == abbreviation) ||
        (!row.languageId.empty() && row.languageId == identifier)) {
      return UpperCaseText(row.code);
    }
  }
  // When no row matches, the default is upper-cased. An empty default gives an empty result.
  return UpperCaseText(defaultCode);
}

std::string LanguageTools::PosixLocaleOfLanguageId(StringView languageId) {
  // The zo:: qualification is needed here. Without it, the name would resolve to this member and
  // the call would recurse.
  return zo::PosixLocaleOfLanguageId(languageId);
}

}  // namespace zo
