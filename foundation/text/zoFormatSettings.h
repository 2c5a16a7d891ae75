// zoFormatSettings.h: the process-wide date, time and number format settings (foundation/text).
// One record with fixed defaults, replaceable at run time (from the configuration); readers take a
// snapshot, so FormatSettings and SetFormatSettings are safe on any thread. Canonical texts never
// read this record: they use InvariantFormatSettings.
#pragma once

#include <array>
#include <memory>

#include "foundation/text/zoText.h"

namespace zo {

// Date, time and number formats. Patterns use the letters y, m, d, h, n, s, z; in a pattern "/"
// stands for DateSeparator and ":" for TimeSeparator. Month names run January..December, day names
// Sunday..Saturday.
struct TFormatSettings {
  String DateSeparator;
  String TimeSeparator;
  String DecimalSeparator;
  String ThousandSeparator;
  String ShortDateFormat;
  String LongDateFormat;
  String ShortTimeFormat;
  String LongTimeFormat;
  String TimeAMString;
  String TimePMString;
  std::array<String, 12> ShortMonthNames;
  std::array<String, 12> LongMonthNames;
  std::array<String, 7> ShortDayNames;
  std::array<String, 7> LongDayNames;

  friend bool operator==(const TFormatSettings&, const TFormatSettings&) = default;
};

// The fixed defaults of the process record: "dd.mm.yyyy", "dddd, d. mmmm yyyy", "hh:nn",
// "hh:nn:ss", date separator ".", time separator ":", decimal separator ".", thousands separator ",",
// "AM"/"PM" and English month and day names. The same for every locale, so results are predictable.
[[nodiscard]] TFormatSettings DefaultFormatSettings();

// The invariant record of canonical texts: "yyyy-mm-dd" for both date patterns, "hh:nn" and
// "hh:nn:ss", date separator "-", time separator ":", decimal separator ".", thousands separator ",",
// English names. Lives for the whole process.
[[nodiscard]] const TFormatSettings& InvariantFormatSettings();

// A snapshot of the process record; it stays valid and unchanged after later SetFormatSettings.
[[nodiscard]] std::shared_ptr<const TFormatSettings> FormatSettings();

// Replaces the process record for every later FormatSettings call.
void SetFormatSettings(TFormatSettings settings);

// Sets the process record for one scope (tests, a configuration reload) and restores the previous
// one at its end.
class ScopedFormatSettings {
 public:
  explicit ScopedFormatSettings(TFormatSettings settings);
  ~ScopedFormatSettings();
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  std::shared_ptr<const TFormatSettings> previous_;
};

}  // namespace zo
