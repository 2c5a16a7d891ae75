/*
 * Keeps one process-wide format record behind a mutex-guarded shared pointer and builds the fixed
 * default and invariant records. FormatSettings copies the current pointer, so readers keep an
 * unchanged snapshot. SetFormatSettings and ScopedFormatSettings swap in a new immutable record.
 * The scoped form holds the record it replaced and puts it back in its destructor.
 */
#include "foundation/text/zoFormatSettings.h"

#include <mutex>
#include <utility>

namespace zo {

namespace {

// Both records call this, so their names and AM/PM strings are the same; only separators and
// patterns differ.
void SetEnglishNames(TFormatSettings& s) {
  s.ShortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                       u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  s.LongMonthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                      u"July",    u"August",   u"September", u"October", u"November", u"December"};
  s.ShortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
  s.LongDayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
  s.TimeAMString = u"AM";
  s.TimePMString = u"PM";
}

TFormatSettings MakeInvariant() {
  TFormatSettings s;
  s.DateSeparator = u"-";
  s.TimeSeparator = u":";
  s.DecimalSeparator = u".";
  s.ThousandSeparator = u",";
  s.ShortDateFormat = u"yyyy-mm-dd";
  s.LongDateFormat = u"yyyy-mm-dd";
  s.ShortTimeFormat = u"hh:nn";
  s.LongTimeFormat = u"hh:nn:ss";
  SetEnglishNames(s);
  return s;
}

// The process record. Readers copy the pointer under the lock and read the record without it;
// a record is never changed once published.
class ProcessRecord {
 public:
  std::shared_ptr<const TFormatSettings> Get() {
    const std::scoped_lock lock(mutex_);
    return current_;
  }
  // Hands back the record that was current so a caller can restore it. The swap under the lock
  // means a reader gets either the old pointer or the new one.
  std::shared_ptr<const TFormatSettings> Exchange(std::shared_ptr<const TFormatSettings> next) {
    const std::scoped_lock lock(mutex_);
    std::swap(current_, next);
    return next;
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<const TFormatSettings> current_ =
      std::make_shared<const TFormatSettings>(DefaultFormatSettings());
};

ProcessRecord& Record() {
  // Built on the first call from any function here, starting from DefaultFormatSettings.
  static ProcessRecord record;
  return record;
}

}  // namespace

TFormatSettings DefaultFormatSettings() {
  TFormatSettings s;
  s.DateSeparator = u".";
  s.TimeSeparator = u":";
  s.DecimalSeparator = u".";
  s.ThousandSeparator = u",";
  s.ShortDateFormat = u"dd.mm.yyyy";
  s.LongDateFormat = u"dddd, d. mmmm yyyy";
  s.ShortTimeFormat = u"hh:nn";
  s.LongTimeFormat = u"hh:nn:ss";
  SetEnglishNames(s);
  return s;
}

const TFormatSettings& InvariantFormatSettings() {
  static const TFormatSettings invariant = MakeInvariant();
  return invariant;
}

std::shared_ptr<const TFormatSettings> FormatSettings() { return Record().Get(); }

void SetFormatSettings(TFormatSettings settings) {
  Record().Exchange(std::make_shared<const TFormatSettings>(std::move(settings)));
}

ScopedFormatSettings::ScopedFormatSettings(TFormatSettings settings)
    : previous_(Record().Exchange(std::make_shared<const TFormatSettings>(std::move(settings)))) {}

// Also undoes any SetFormatSettings made during the scope. Nested scopes ending out of order leave
// the record of whichever ends last.
ScopedFormatSettings::~ScopedFormatSettings() { Record().Exchange(std::move(previous_)); }

}  // namespace zo
