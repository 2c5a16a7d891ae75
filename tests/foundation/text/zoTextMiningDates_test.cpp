/*
 * Checks how TzoStrings finds dates in free text and turns the found texts into dates, ISO
 * strings, and newest or oldest values. GetAllDatesW fills a plain list with found texts, or a
 * hashed list with name=value pairs of found text and numeric form. The GetClean and newest or
 * oldest helpers read such lists. Tests that compare with now use the CleanDates fixture, which
 * pins the time zone and the clock.
 */
#include "foundation/text/zoStrings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "foundation/text/zoClock.h"
#include "foundation/text/zoDateTime.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::Items;
using test::ListOf;

TDateTime Date(int y, int m, int d) { return TzoDateTime::EncodeDate(y, m, d); }

TEST(TzoStrings, GetAllDatesWByCountry) {
  struct Case {
    String content;
    String country;
    bool withoutNames;
    std::vector<String> expected;
  };
  // The country code is read trimmed and without case, so " US " works. The unknown code xx
  // applies two expressions that both match, so the date appears twice. The German rules read the
  // ISO text from its third digit as a short date, 21-03-05. With withoutNames set, a month name
  // becomes its number, and the text is lower-cased.
  const Case cases[] = {
      {u"Frist: 3. Januar 2021", u"de", false, {u"3. januar 2021"}},
      {u"Frist: 3. Januar 2021", u"de", true, {u"3.01.2021"}},
      {u"am 05.03.2021", u"de", false, {u"05.03.2021"}},
      {u"am 05.03.2021", u"xx", false, {u"05.03.2021", u"05.03.2021"}},  // two expressions find it
      {u"2021-03-05", u" US ", false, {u"2021-03-05"}},
      {u"2021-03-05", u"de", false, {u"21-03-05"}},
      {u"le 4.f\u00E9vrier.2022", u"fr", true, {u"4.02.2022"}},
      {u"el 9-marzo-2020", u"es", true, {u"9-03-2020"}},
      {u"il 7/maggio/2019 e 1.2.19", u"it", false, {u"7/maggio/2019", u"1.2.19"}},
      {u"no date here", u"en", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.content + u" / " + c.country));
    TStringList found;
    TzoStrings::GetAllDatesW(c.content, c.country, c.withoutNames, found);
    EXPECT_EQ(Items(found), c.expected);
  }
  THashedStringList hashed;
  TzoStrings::GetAllDatesW(u"Frist: 3. Januar 2021", u"de", true, hashed);
  // Without withoutNames, name and value of the pair are the same found text.
  EXPECT_EQ(Items(hashed), std::vector<String>{u"3. januar 2021=3.01.2021"});
  THashedStringList plain;
  TzoStrings::GetAllDatesW(u"am 05.03.2021", u"de", false, plain);
  EXPECT_EQ(Items(plain), std::vector<String>{u"05.03.2021=05.03.2021"});
}

// "Now" is midnight at the start of 15 June 2024 (UTC), so that day itself is "now".
class CleanDates : public ::testing::Test {
 protected:
  // Members are built in declaration order, so TZ is UTC before the clock exists. ScopedClock
  // installs the fixed clock for the whole test and is undone first.
  test::ScopedEnv zone_{"TZ", "UTC"};
  FixedClock clock_{std::chrono::sys_days{std::chrono::year{2024} / 6 / 15}};
  ScopedClock scoped_{clock_};
};

TEST_F(CleanDates, GetCleanDatesReadsDayMonthYear) {
  EXPECT_EQ(TzoStrings::GetCleanDates(TFUTURE_TYPE::OLD_AND_FUTURE, ListOf({u"5.3.21", u"31/12/1999", u"abc"})),
            (TDateTimes{Date(2021, 3, 5), Date(1999, 12, 31)}));
  // Two-digit years split between 70 and 71: 70 reads as 2070 and 71 as 1971. A backslash also
  // separates, and an entry without a year is dropped.
  EXPECT_EQ(TzoStrings::GetCleanDates(TFUTURE_TYPE::OLD_AND_FUTURE, ListOf({u"1-1-70", u"1\\1\\71", u"1.2"})),
            (TDateTimes{Date(2070, 1, 1), Date(1971, 1, 1)}));
  // Up to now includes now itself; after now is strictly later.
  const TStringList around = ListOf({u"14.06.2024", u"15.06.2024", u"16.06.2024"});
  EXPECT_EQ(TzoStrings::GetCleanDates(TFUTURE_TYPE::NOT_IN_FUTURE, around),
            (TDateTimes{Date(2024, 6, 14), Date(2024, 6, 15)}));
  EXPECT_EQ(TzoStrings::GetCleanDates(TFUTURE_TYPE::IN_FUTURE, around), TDateTimes{Date(2024, 6, 16)});
  // No valid day: the date 0, a past date.
  EXPECT_EQ(TzoStrings::GetCleanDates(TFUTURE_TYPE::NOT_IN_FUTURE, ListOf({u"31.02.2021"})), TDateTimes{0});
}

TEST_F(CleanDates, AnEntryThatCannotBeReadDoesNotEndTheWalk) {
  EXPECT_EQ(TzoStrings::GetCleanDates(TFUTURE_TYPE::OLD_AND_FUTURE, ListOf({u"1.2.ab", u"05.03.2021"})),
            TDateTimes{Date(2021, 3, 5)});
}

TEST_F(CleanDates, WideStringListIsSortedAndUnique) {
  TStringList result;
  result.Add(u"2030-01-01");
  // The entry added beforehand stays, and the result is sorted. Both spellings of 5 March 2021
  // give one ISO text, so they appear once.
  TzoStrings::GetCleanDateWideStringList(TFUTURE_TYPE::OLD_AND_FUTURE, ListOf({u"05.03.2021", u"5-3-2021", u"1.1.1999"}),
                                         result);
  EXPECT_TRUE(result.Sorted());
  EXPECT_EQ(Items(result), (std::vector<String>{u"1999-01-01", u"2021-03-05", u"2030-01-01"}));

  TStringList past;
  // An impossible day is still written as ISO text, here 2021-02-31, and counts as past. Unlike
  // GetCleanDates, this list leaves out a date equal to now.
  TzoStrings::GetCleanDateWideStringList(TFUTURE_TYPE::NOT_IN_FUTURE, ListOf({u"31.02.2021", u"15.06.2024"}), past);
  EXPECT_EQ(Items(past), std::vector<String>{u"2021-02-31"});  // now itself is not before now
  TStringList future;
  TzoStrings::GetCleanDateWideStringList(TFUTURE_TYPE::IN_FUTURE, ListOf({u"31.02.2021"}), future);
  EXPECT_EQ(future.Count(), 0);
}

TEST_F(CleanDates, HashedListKeepsTheFoundText) {
  THashedStringList found;
  TzoStrings::GetAllDatesW(u"Frist 3. Januar 2021 und 31.12.1999", u"de", true, found);
  THashedStringList clean;
  TzoStrings::GetCleanDateHashedStringList(TFUTURE_TYPE::OLD_AND_FUTURE, found, clean);
  EXPECT_EQ(Items(clean), (std::vector<String>{u"3. januar 2021=2021-01-03", u"31.12.1999=1999-12-31"}));
}

TEST_F(CleanDates, NewestAndOldest) {
  const TStringList dates = ListOf({u"05.03.2021", u"31.12.1999", u"1.1.2030"});
  EXPECT_EQ(TzoStrings::GetNewestDate(TFUTURE_TYPE::OLD_AND_FUTURE, dates), Date(2030, 1, 1));
  EXPECT_EQ(TzoStrings::GetNewestDate(TFUTURE_TYPE::NOT_IN_FUTURE, dates), Date(2021, 3, 5));
  EXPECT_EQ(TzoStrings::GetOldestDate(TFUTURE_TYPE::OLD_AND_FUTURE, dates), Date(1999, 12, 31));
  // An empty list and a list with no date on the requested side both give 0.
  EXPECT_EQ(TzoStrings::GetNewestDate(TFUTURE_TYPE::OLD_AND_FUTURE, TStringList()), 0);
  EXPECT_EQ(TzoStrings::GetOldestDate(TFUTURE_TYPE::IN_FUTURE, ListOf({u"1.1.2000"})), 0);
}

TEST_F(CleanDates, NewestOfAHashedList) {
  // The found texts sort the other way round than their dates: the newest date still wins.
  const auto found = ListOf<THashedStringList>({u"05.03.2021=05.03.2021", u"31.12.1999=31.12.1999"});
  // With the flag false, the values are read as day.month.year texts. With true, as below, they
  // are read as ISO texts, and a value that is no date is skipped.
  EXPECT_EQ(TzoStrings::GetNewestDate(TFUTURE_TYPE::OLD_AND_FUTURE, false, found), Date(2021, 3, 5));
  EXPECT_EQ(TzoStrings::GetNewestDate(TFUTURE_TYPE::OLD_AND_FUTURE, false, THashedStringList()), 0);

  const auto clean = ListOf<THashedStringList>({u"a=2021-03-05", u"b=2030-01-01", u"c=no date", u"d=1999-12-31"});
  EXPECT_EQ(TzoStrings::GetNewestDate(TFUTURE_TYPE::OLD_AND_FUTURE, true, clean), Date(2030, 1, 1));
  EXPECT_EQ(TzoStrings::GetNewestDate(TFUTURE_TYPE::IN_FUTURE, true, clean), Date(2030, 1, 1));
  EXPECT_EQ(TzoStrings::GetNewestDate(TFUTURE_TYPE::NOT_IN_FUTURE, true, clean), Date(2021, 3, 5));
  // When no value reads as a date, the result is 0.
  EXPECT_EQ(TzoStrings::GetNewestDate(TFUTURE_TYPE::NOT_IN_FUTURE, true, ListOf<THashedStringList>({u"x=y"})), 0);
}

}  // namespace
}  // namespace zo
