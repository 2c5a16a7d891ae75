/*
 * Tests LanguageTools: the shape and sample rows of the built-in language table, the lookup from
 * Windows abbreviations and identifiers to two-letter codes, and how the POSIX locale environment
 * maps to Windows locale values. ScopedLocaleEnv sets LC_ALL, LC_MESSAGES and LANG together for
 * one scope, so each case sees only its own locale. IsUpperHex and IsUpperLetters check the
 * character classes of table cells. The round-trip test ties the parts together: each table
 * identifier goes to a POSIX locale, which is placed in LANG and must map back to the same row.
 */
#include "foundation/system/zoLanguages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/zoText.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Sets the locale variables for one scope and restores the previous values afterwards.
struct ScopedLocaleEnv : test::ScopedEnv {
  ScopedLocaleEnv(const char* lcAll, const char* lcMessages, const char* lang) {
    // Set returns the object, so the three variables are set in one chain.
    Set("LC_ALL", lcAll).Set("LC_MESSAGES", lcMessages).Set("LANG", lang);
  }
};

// Empty text passes; the four-digit length is checked separately where this is used.
bool IsUpperHex(StringView text) {
  for (const char16_t c : text) {
    if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'))) return false;
  }
  return true;
}

bool IsUpperLetters(StringView text, size_t length) {
  if (text.size() != length) return false;
  for (const char16_t c : text) {
    if (c < u'A' || c > u'Z') return false;
  }
  return true;
}

TEST(LanguageTools, TableShape) {
  const auto table = LanguageTools::LanguageTable();
  // The table has exactly 261 rows, the first 172 being the ISO-coded languages.
  ASSERT_EQ(table.size(), 261u);
  std::set<StringView> ids;
  std::set<StringView> abbreviations;
  for (size_t i = 0; i < table.size(); ++i) {
    const LanguageRow& row = table[i];
    // Traces count rows from 1, as the samples below do.
    SCOPED_TRACE(testing::Message() << "row " << i + 1 << " " << StringToUtf8(row.code));
    EXPECT_TRUE(IsUpperLetters(row.code, 2));
    EXPECT_FALSE(row.name.empty());
    // Rows 1-172 are languages with ISO codes; the regional rows carry a Windows locale.
    EXPECT_EQ(!row.iso639Bibliographic.empty(),
              i < 172 || row.code == u"FO" || row.code == u"MK" || row.code == u"KY");
    if (!row.iso639Bibliographic.empty()) {
      EXPECT_TRUE(IsUpperLetters(row.iso639Bibliographic, 3));
    }
    if (!row.iso639Terminology.empty()) {
      EXPECT_TRUE(IsUpperLetters(row.iso639Terminology, 3));
    }
    // A Windows abbreviation and a language identifier are either both present or both absent in a
    // row.
    EXPECT_EQ(row.windowsAbbreviation.empty(), row.languageId.empty());
    if (i >= 172) {
      EXPECT_FALSE(row.languageId.empty());
    }
    if (!row.languageId.empty()) {
      EXPECT_TRUE(row.languageId.size() == 4 && IsUpperHex(row.languageId));
      EXPECT_TRUE(IsUpperLetters(row.windowsAbbreviation, 3));
      // Identifiers and abbreviations are each unique over all rows that have them.
      EXPECT_TRUE(ids.insert(row.languageId).second) << "identifier twice";
      EXPECT_TRUE(abbreviations.insert(row.windowsAbbreviation).second) << "abbreviation twice";
    }
  }
  const struct {
    size_t row;
    LanguageRow expected;
  } samples[] = {
      {1, {u"AA", u"", u"AAR", u"", u"", u""}},          {4, {u"SQ", u"", u"ALB", u"SQI", u"SQI", u"041C"}},
      {7, {u"AN", u"", u"ARG", u"", u"ARG", u"1401"}},   {45, {u"DE", u"", u"GER", u"DEU", u"DEU", u"0407"}},
      {172, {u"ZU", u"", u"ZUL", u"", u"", u""}},        {173, {u"AF", u"", u"", u"", u"AFK", u"0436"}},
      {209, {u"FO", u"", u"FAO", u"", u"FOS", u"0438"}}, {220, {u"DE", u"", u"", u"", u"DES", u"0807"}},
      {255, {u"ES", u"", u"", u"", u"ESV", u"200A"}},    {261, {u"VI", u"", u"", u"", u"VIT", u"042A"}},
  };
  for (const auto& s : samples) {
    SCOPED_TRACE(s.row);
    const LanguageRow& row = table[s.row - 1];
    EXPECT_EQ(row.code, s.expected.code);
    EXPECT_EQ(row.iso639Bibliographic, s.expected.iso639Bibliographic);
    EXPECT_EQ(row.iso639Terminology, s.expected.iso639Terminology);
    EXPECT_EQ(row.windowsAbbreviation, s.expected.windowsAbbreviation);
    EXPECT_EQ(row.languageId, s.expected.languageId);
  }
  // Index 219 is row 220, the regional German row sampled above.
  EXPECT_EQ(table[219].name, u"German - Switzerland");
}

TEST(LanguageTools, ShortLanguageCodeWalksTheTable) {
  const struct {
    StringView abbreviation;
    StringView identifier;
    StringView defaultCode;
    StringView expected;
    const char* note;
  } cases[] = {
      {u"DES", u"", u"xx", u"DE", "Windows abbreviation of a regional row"},
      {u"DES", u"0807", u"xx", u"DE", "abbreviation and identifier agree"},
      {u"ENU", u"0409", u"xx", u"EN", "English - United States"},
      {u"", u"0C0A", u"xx", u"ES", "identifier alone"},
      {u"ALB", u"", u"xx", u"SQ", "bibliographic code"},
      {u"SQI", u"", u"xx", u"SQ", "terminology code"},
      {u"GLE", u"", u"xx", u"GA", "language without a Windows locale"},
      {u"ARG", u"1401", u"xx", u"AN", "first matching row wins"},
      {u"DEU", u"0C0A", u"xx", u"DE", "the row matched by abbreviation comes first"},
      {u"XYZ", u"FFFF", u"xx", u"XX", "no row: the default, upper-cased"},
      {u"deu", u"0c07", u"de-ch", u"DE-CH", "comparisons are exact"},
      {u"", u"", u"fr", u"FR", "empty cells never match"},
      {u"", u"", u"ü", u"Ü", "default upper-cased by the case rule"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(LanguageTools::ShortLanguageCode(c.abbreviation, c.identifier, c.defaultCode), c.expected);
  }
}

TEST(LanguageTools, UserLocaleAsWindowsLocale) {
  const struct {
    const char* lcAll;
    const char* lang;
    StringView abbreviation;
    StringView identifier;
    StringView shortCode;
  } cases[] = {
      {nullptr, "de_CH.UTF-8", u"DES", u"0807", u"DE"},
      {nullptr, "de_DE.UTF-8", u"DEU", u"0407", u"DE"},
      {nullptr, "en_US.UTF-8", u"ENU", u"0409", u"EN"},
      {nullptr, "en_GB.UTF-8", u"ENG", u"0809", u"EN"},
      {nullptr, "C.UTF-8", u"ENU", u"0409", u"EN"},
      {nullptr, nullptr, u"ENU", u"0409", u"EN"},
      {"fr_CA.UTF-8", "de_DE.UTF-8", u"FRC", u"0C0C", u"FR"},
      {nullptr, "zh_TW.UTF-8", u"CHT", u"0404", u"ZH"},
      {nullptr, "es_ES.UTF-8", u"ESN", u"0C0A", u"ES"},
      {nullptr, "nb_NO.UTF-8", u"NOR", u"0414", u"NO"},
      {nullptr, "sr_RS.UTF-8", u"SRB", u"0C1A", u"SR"},
      {nullptr, "sr_RS.UTF-8@latin", u"SRL", u"081A", u"SR"},
      {nullptr, "ca_ES.UTF-8@valencia", u"CAT", u"0403", u"CA"},  // unknown modifier: the plain locale
      {nullptr, "de_BE.UTF-8", u"DEU", u"0407", u"DE"},           // unknown territory: the language
      {nullptr, "ga_IE.UTF-8", u"GLE", u"", u"GA"},
      {nullptr, "ar_DZ.UTF-8", u"ARA", u"1401", u"AR"},  // not "AN" (Aragonese)
      {nullptr, "ms_MY.UTF-8", u"MSA", u"043E", u"MS"},  // not "ML" (Malayalam)
      {nullptr, "ast_ES.UTF-8", u"", u"", u"ZZ"},
      {nullptr, "ak_GH.UTF-8", u"", u"", u"ZZ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-"));
    // LC_MESSAGES is always left unset here; the fr_CA case shows LC_ALL overriding LANG.
    const ScopedLocaleEnv env(c.lcAll, nullptr, c.lang);
    // C.UTF-8 and no locale both give English - United States; an unknown modifier or territory
    // falls back to the plain locale or the language, and an unknown language gives empty values
    // and the default "zz" upper-cased.
    EXPECT_EQ(LanguageTools::GetWindowsLanguage(kLocaleAbbreviatedLanguage), c.abbreviation);
    EXPECT_EQ(LanguageTools::GetWindowsLanguage(kLocaleLanguageId), c.identifier);
    EXPECT_EQ(LanguageTools::GetShortWindowsLanguage(u"zz"), c.shortCode);
  }
}

TEST(LanguageTools, OtherLocaleKinds) {
  // LC_MESSAGES is de_CH and LANG is it_IT, and every answer is German, so LC_MESSAGES takes
  // precedence over LANG.
  const ScopedLocaleEnv env(nullptr, "de_CH.UTF-8", "it_IT.UTF-8");
  const struct {
    uint32_t kind;
    StringView expected;
  } cases[] = {
      {kLocaleIso639Name, u"de"},
      {kLocaleIso3166Name, u"CH"},
      {kLocaleName, u"de-CH"},
      {kLocaleIso639Name2, u"deu"},
      {kLocaleEnglishLanguageName, u"German"},
      {0x80000003u, u"DES"},
      {0x0002, u""},
      {0xFFFF, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(LanguageTools::GetWindowsLanguage(c.kind), c.expected);
  }
}

// Every identifier of the table stands for a POSIX locale (the Caribbean one excepted), and that
// locale answers with the row's language.
TEST(LanguageTools, EveryTableLocaleRoundTrips) {
  for (const LanguageRow& row : LanguageTools::LanguageTable()) {
    if (row.languageId.empty()) continue;
    SCOPED_TRACE(StringToUtf8(row.languageId));
    const std::string posix = LanguageTools::PosixLocaleOfLanguageId(row.languageId);
    // Identifier 2409 is the one with no POSIX locale.
    if (row.languageId == u"2409") {
      EXPECT_EQ(posix, "");
      continue;
    }
    ASSERT_FALSE(posix.empty());
    const ScopedLocaleEnv env(nullptr, nullptr, posix.c_str());
    StringView expected = row.code;
    // Identifier 1401 maps to an Arabic locale, and rows coded "ML" to "MS", matching the two
    // cases marked in UserLocaleAsWindowsLocale.
    if (row.languageId == u"1401") expected = u"AR";
    if (row.code == u"ML") expected = u"MS";
    EXPECT_EQ(LanguageTools::GetShortWindowsLanguage(u"zz"), expected);
    if (row.languageId != u"040A") {  // es_ES stands for the modern-sort identifier
      EXPECT_EQ(LanguageTools::GetWindowsLanguage(kLocaleLanguageId), row.languageId);
    }
  }
  EXPECT_EQ(LanguageTools::PosixLocaleOfLanguageId(u"081A"), "sr_RS@latin");
  // An identifier that is not in the table gives an empty locale name.
  EXPECT_EQ(LanguageTools::PosixLocaleOfLanguageId(u"0000"), "");
}

}  // namespace
}  // namespace zo
