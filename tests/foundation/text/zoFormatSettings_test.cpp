/*
 * Checks the process-wide format record: the fixed defaults and the separate invariant record,
 * that a snapshot taken from FormatSettings() keeps its values after the record is replaced, that
 * ScopedFormatSettings puts the earlier record back when it ends, and that readers on other
 * threads see only one of the whole records a writer keeps swapping.
 */
#include "foundation/text/zoFormatSettings.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(FormatSettings, DefaultsAndInvariantAreFixed) {
  const TFormatSettings d = DefaultFormatSettings();
  EXPECT_EQ(d.ShortDateFormat, u"dd.mm.yyyy");
  EXPECT_EQ(d.LongDateFormat, u"dddd, d. mmmm yyyy");
  EXPECT_EQ(d.ShortTimeFormat, u"hh:nn");
  EXPECT_EQ(d.LongTimeFormat, u"hh:nn:ss");
  EXPECT_EQ(d.DateSeparator, u".");
  EXPECT_EQ(d.TimeSeparator, u":");
  EXPECT_EQ(d.DecimalSeparator, u".");
  EXPECT_EQ(d.ThousandSeparator, u",");
  EXPECT_EQ(d.LongMonthNames[0], u"January");
  EXPECT_EQ(d.ShortMonthNames[11], u"Dec");
  EXPECT_EQ(d.LongDayNames[0], u"Sunday");
  EXPECT_EQ(d.ShortDayNames[6], u"Sat");
  // Dereferencing the snapshot compares the whole record, so the process record must equal the
  // defaults whenever this test runs.
  EXPECT_EQ(*FormatSettings(), d);

  // Bound by reference; the invariant record is its own value, and its short date format differs
  // from the default one.
  const TFormatSettings& inv = InvariantFormatSettings();
  EXPECT_EQ(inv.ShortDateFormat, u"yyyy-mm-dd");
  EXPECT_EQ(inv.LongTimeFormat, u"hh:nn:ss");
  EXPECT_EQ(inv.TimeSeparator, u":");
  EXPECT_EQ(inv.DecimalSeparator, u".");
}

TEST(FormatSettings, SnapshotsSurviveReplacementAndScopesRestore) {
  // Taken before the scope so the last check can compare against the record that was in place.
  const auto before = FormatSettings();
  {
    TFormatSettings comma = DefaultFormatSettings();
    comma.DecimalSeparator = u",";
    comma.ThousandSeparator = u".";
    // Installs the comma record for this block; leaving the block puts the earlier record back.
    const ScopedFormatSettings scope(comma);
    EXPECT_EQ(FormatSettings()->DecimalSeparator, u",");
    EXPECT_EQ(before->DecimalSeparator, u".");  // a snapshot never changes under its reader
    // The invariant record is independent of the process record.
    EXPECT_EQ(InvariantFormatSettings().DecimalSeparator, u".");
  }
  EXPECT_EQ(*FormatSettings(), *before);
}

TEST(FormatSettings, ReadersAndAWriterMayRunTogether) {
  TFormatSettings other = DefaultFormatSettings();
  other.ShortDateFormat = u"yyyy/mm/dd";
  // Installs the defaults for the whole test, so the alternating writes below are undone when the
  // test ends.
  const ScopedFormatSettings scope(DefaultFormatSettings());
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([] {
      for (int i = 0; i < 2000; ++i) {
        const auto snapshot = FormatSettings();
        // Each record the writer sets carries one of these two date formats, so any other value
        // means a reader saw a partly written record.
        const bool known =
            snapshot->ShortDateFormat == u"dd.mm.yyyy" || snapshot->ShortDateFormat == u"yyyy/mm/dd";
        if (!known) ADD_FAILURE() << "torn record";
      }
    });
  }
  // The writer alternates the two records on the test thread while the three readers loop.
  for (int i = 0; i < 2000; ++i) SetFormatSettings(i % 2 == 0 ? other : DefaultFormatSettings());
  for (std::thread& reader : readers) reader.join();
}

}  // namespace
}  // namespace zo
