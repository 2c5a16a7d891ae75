/*
 * Turns a date-time value into text by a pattern. FormatDateTime decodes the value into its parts
 * and hands them, with the format settings, to a PatternWriter. The writer walks the pattern one
 * run of equal letters at a time and appends to a single output string. The 12-hour clock is
 * decided once per pattern before writing starts, and nested patterns such as the short date
 * pattern are written by the same writer one level deep. The fixed ISO and time-stamp texts call
 * FormatDateTime with the invariant settings, and the locale overload maps a language code through
 * the language table to a platform short-date pattern.
 */
#include "foundation/text/zoDateTimeFormat.h"

#include <cstdio>
#include <string>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoLanguageTable.h"
#include "foundation/text/zoStringCore.h"
#include "platform/locale/zoDatePattern.h"

namespace zo {

namespace {

constexpr char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// True when text at pos begins with word (ASCII, either case).
bool HasWordAt(StringView text, size_t pos, std::u16string_view word) {
  // Checking the remaining length first keeps the loop inside text; word must be lower case
  // because only the text side is folded.
  if (text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(text[pos + i]) != word[i]) return false;
  }
  return true;
}

// True when the pattern (outside quoted text) holds a marker that switches hours to 12.
bool UsesTwelveHours(StringView pattern) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    // Quoted text is skipped whole, so an "am/pm" inside quotes never switches the clock; an
    // unclosed quote ends the search with 24-hour hours.
    if (c == u'"' || c == u'\'') {
      const size_t end = pattern.find(c, i + 1);
      if (end == StringView::npos) return false;
      i = end;
    } else if (HasWordAt(pattern, i, u"am/pm") || HasWordAt(pattern, i, u"a/p") || HasWordAt(pattern, i, u"ampm")) {
      return true;
    }
  }
  return false;
}

void AppendNumber(String& out, int32_t value, int width) {
  char buffer[16];
  // %0*d pads to width with zeros but never cuts: 7 at width 2 gives "07", 2024 at width 2 stays
  // "2024".
  const int n = std::snprintf(buffer, sizeof buffer, "%0*d", width, value);
  out.append(buffer, buffer + n);
}

// Writes one pattern; nested patterns (short date, long time, ...) go one level deep at most.
class PatternWriter {
 public:
  PatternWriter(const TFormatSettings& settings, const TDateTimeParts& parts, bool hasTime)
      : settings_(settings), parts_(parts), hasTime_(hasTime) {}

  void Write(StringView pattern, int depth) {
    // Decided once for the whole pattern, so an "am/pm" placed after "hh" still turns that hour
    // into 12-hour form.
    const bool twelve = UsesTwelveHours(pattern);
    // Only a letter run changes afterHour; literals and markers leave it, so in "hh:mm" the ':'
    // between keeps mm read as minutes.
    bool afterHour = false;
    size_t i = 0;
    while (i < pattern.size()) {
      const char16_t c = pattern[i];
      const char16_t letter = Lower(c);
      size_t run = 1;
      while (i + run < pattern.size() && Lower(pattern[i + run]) == letter) ++run;
      // A quoted literal is copied without its quotes; an unclosed quote copies the rest of the
      // pattern.
      if (c == u'"' || c == u'\'') {
        const size_t end = pattern.find(c, i + 1);
        const size_t stop = end == StringView::npos ? pattern.size() : end;
        out_.append(pattern.substr(i + 1, stop - i - 1));
        i = end == StringView::npos ? stop : stop + 1;
        continue;
      }
      if (letter == u'a') {
        i += WriteMarker(pattern, i);
        continue;
      }
      // Any character that is no pattern letter, an unknown letter included, is written alone,
      // with '/' and ':' swapped for the separators from the settings.
      if (!WriteLetter(letter, run, twelve, afterHour, depth)) {
        out_ += c == u'/' ? settings_.DateSeparator : c == u':' ? settings_.TimeSeparator : String(1, c);
        ++i;
        continue;
      }
      afterHour = letter == u'h';
      i += run;
    }
  }

  [[nodiscard]] String Take() { return std::move(out_); }

 private:
  // Writes a run of one pattern letter; false when the letter is no pattern letter.
  bool WriteLetter(char16_t letter, size_t run, bool twelve, bool afterHour, int depth) {
    switch (letter) {
      case u'y':
        // Runs of one or two keep the last two digits (2024 gives "24", 2005 gives "05"); longer
        // runs write at least four digits.
        run <= 2 ? AppendNumber(out_, parts_.Year % 100, 2) : AppendNumber(out_, parts_.Year, 4);
        return true;
      case u'm':
        // Month and minute share 'm': a one- or two-letter run directly after an hour run means
        // minutes.
        if (run <= 2 && afterHour) {
          AppendNumber(out_, parts_.Minute, static_cast<int>(run));
        } else if (run <= 2) {
          AppendNumber(out_, parts_.Month, static_cast<int>(run));
        } else {
          // Three letters pick the short name, four or more the long one; Month 3 indexes element
          // 2.
          const auto& names = run == 3 ? settings_.ShortMonthNames : settings_.LongMonthNames;
          out_ += names[static_cast<size_t>(parts_.Month - 1)];
        }
        return true;
      case u'd':
        WriteDay(run, depth);
        return true;
      case u'h': {
        int32_t hour = parts_.Hour;
        // The 12-hour form maps 0 to 12 and 13 to 1, and keeps 12 as 12.
        if (twelve) hour = hour % 12 == 0 ? 12 : hour % 12;
        AppendNumber(out_, hour, run >= 2 ? 2 : 1);
        return true;
      }
      case u'n':
        AppendNumber(out_, parts_.Minute, run >= 2 ? 2 : 1);
        return true;
      case u's':
        AppendNumber(out_, parts_.Second, run >= 2 ? 2 : 1);
        return true;
      case u'z':
        AppendNumber(out_, parts_.MilliSecond, run >= 3 ? 3 : 1);
        return true;
      case u't':
        // Nested patterns are written only from the top level; inside one, a 't' run is consumed
        // and writes nothing, so a pattern cannot nest itself without end.
        if (depth < 1) Write(run == 1 ? settings_.ShortTimeFormat : settings_.LongTimeFormat, depth + 1);
        return true;
      case u'c':
        if (depth < 1) {
          Write(settings_.ShortDateFormat, depth + 1);
          // The long time follows the short date only when the value has a time of day, so a bare
          // date gives just the date.
          if (hasTime_) {
            out_ += u' ';
            Write(settings_.LongTimeFormat, depth + 1);
          }
        }
        return true;
      default:
        return false;
    }
  }

  void WriteDay(size_t run, int depth) {
    const auto weekday = static_cast<size_t>(DateTimeCalendar::DayOfWeek(
                             DateTimeCalendar::EncodeDate(parts_.Year, parts_.Month, parts_.Day)) -
                         1);
    if (run <= 2) {
      AppendNumber(out_, parts_.Day, static_cast<int>(run));
    } else if (run == 3) {
      out_ += settings_.ShortDayNames[weekday];
    } else if (run == 4) {
      out_ += settings_.LongDayNames[weekday];
    } else if (depth < 1) {
      Write(run == 5 ? settings_.ShortDateFormat : settings_.LongDateFormat, depth + 1);
    }
  }

  // Writes an AM/PM marker at pos and returns its length; a lone "a" is written as it stands.
  size_t WriteMarker(StringView pattern, size_t pos) {
    const bool am = parts_.Hour < 12;
    // Only the first letter decides the case for "am/pm" and "a/p"; "ampm" always writes the
    // strings from the settings as they stand.
    const bool upper = pattern[pos] == u'A';
    if (HasWordAt(pattern, pos, u"am/pm")) {
      out_ += upper ? (am ? u"AM" : u"PM") : (am ? u"am" : u"pm");
      return 5;
    }
    if (HasWordAt(pattern, pos, u"a/p")) {
      out_ += upper ? (am ? u'A' : u'P') : (am ? u'a' : u'p');
      return 3;
    }
    if (HasWordAt(pattern, pos, u"ampm")) {
      out_ += am ? settings_.TimeAMString : settings_.TimePMString;
      return 4;
    }
    out_ += pattern[pos];
    return 1;
  }

  // Held by reference, so the settings must outlive the writer; FormatDateTime keeps both within
  // one call.
  const TFormatSettings& settings_;
  const TDateTimeParts parts_;
  const bool hasTime_;
  String out_;
};

String Hex8(int32_t value) {
  char buffer[16];
  // The cast makes a negative value print as its 32-bit two's-complement form, so -1 gives
  // "FFFFFFFF".
  const int n = std::snprintf(buffer, sizeof buffer, "%08X", static_cast<unsigned>(value));
  return Widen(std::string_view(buffer, static_cast<size_t>(n)));
}

}  // namespace

String DateTimeFormat::FormatDateTime(StringView Pattern, TDateTime Value, const TFormatSettings& Settings) {
  const TTimeStamp stamp = DateTimeCalendar::DateTimeToTimeStamp(Value);
  // A stamp time of zero means midnight, which the 'c' letter treats as no time of day.
  PatternWriter writer(Settings, DateTimeCalendar::DecodeDateTime(Value), stamp.Time != 0);
  writer.Write(Pattern, 0);
  return writer.Take();
}

String DateTimeFormat::FormatDateTime(StringView Pattern, TDateTime Value) {
  const auto settings = FormatSettings();
  return FormatDateTime(Pattern, Value, *settings);
}

String DateTimeFormat::DateTimeToISOStr(TDateTime MyDateTime) {
  return FormatDateTime(u"yyyy-mm-dd hh:nn:ss", MyDateTime, InvariantFormatSettings());
}

String DateTimeFormat::DateTimeToISO8601Str(TDateTime MyDateTime) {
  const TTimeStamp stamp = DateTimeCalendar::DateTimeToTimeStamp(MyDateTime);
  StringView pattern = u"yyyy-mm-dd";
  // A stamp date equal to kDateDelta marks day 0, for which only the clock is written.
  if (stamp.Time != 0) pattern = stamp.Date == kDateDelta ? u"hh:nn:ss" : u"yyyy-mm-dd\"T\"hh:nn:ss.zzz\"Z\"";
  return FormatDateTime(pattern, MyDateTime, InvariantFormatSettings());
}

AnsiString DateTimeFormat::TimeStampToStr(const TTimeStamp& Stamp, bool CompMode) {
  // With Date 738000 and Time 3600000 this gives "#738000#3600000"; the other form writes Date 255
  // as "000000FFh".
  if (CompMode) return "#" + std::to_string(Stamp.Date) + "#" + std::to_string(Stamp.Time);
  return StringToAnsi(Hex8(Stamp.Date) + u"h" + Hex8(Stamp.Time) + u"h");
}

AnsiString DateTimeFormat::DateTimeToTimeStampStr(TDateTime MyDateTime, bool CompMode) {
  return TimeStampToStr(DateTimeCalendar::DateTimeToTimeStamp(MyDateTime), CompMode);
}

String DateTimeFormat::CreateTimeStampStr() {
  // Four year digits, then two each for month, day, hour, minute and second and three for
  // milliseconds, with no separators.
  return FormatDateTime(u"yyyymmddhhnnsszzz", DateTimeCalendar::Now(), InvariantFormatSettings());
}

String DateTimeFormat::CreateGMTTimeStampStr() {
  return FormatDateTime(u"yyyymmddhhnnsszzz", DateTimeCalendar::GMTNow(), InvariantFormatSettings());
}

String DateTimeFormat::ShortDateFormat() {
  const auto settings = FormatSettings();
  return ShortDateFormat(*settings);
}

String DateTimeFormat::ShortDateFormat(const TFormatSettings& LocaleFormat) {
  String pattern;
  // Each '/' becomes the separator from the settings and every other character is kept:
  // "dd/mm/yyyy" with "." gives "dd.mm.yyyy".
  pattern.reserve(LocaleFormat.ShortDateFormat.size());
  for (const char16_t c : LocaleFormat.ShortDateFormat) {
    if (c == u'/') {
      pattern += LocaleFormat.DateSeparator;
    } else {
      pattern += c;
    }
  }
  return pattern;
}

String DateTimeFormat::ShortDateFormat(StringView Locale) {
  const StringView trimmed = strings_detail::TrimView(Locale);
  std::string localeName = StringToUtf8(trimmed);
  String shown(trimmed);
  // Only text of two or three characters is treated as a code; it is upper-cased both for
  // comparison with the table and for the error text.
  if (trimmed.size() == 2 || trimmed.size() == 3) {
    shown = UpperCaseText(trimmed);
    // Cleared so that a code matching no row leaves no locale name and ends in the exception
    // below.
    localeName.clear();
    for (const LanguageRow& row : LanguageTableRows()) {
      // Rows without a language identifier are passed over even when their codes match; the first
      // matching row wins.
      if (row.languageId.empty()) continue;
      if (row.code == shown || row.iso639Bibliographic == shown || row.iso639Terminology == shown ||
          row.windowsAbbreviation == shown) {
        localeName = PosixLocaleOfLanguageId(row.languageId);
        break;
      }
    }
  }
  const String pattern = localeName.empty() ? String() : platform::ShortDatePattern(localeName);
  // No locale name, or an empty pattern from the platform, throws with the shown text: the
  // upper-cased code or the trimmed name.
  if (pattern.empty()) {
    throw Exception(std::string(kMsgLcidForLocale) + StringToUtf8(shown) + std::string(kMsgNotFound));
  }
  return pattern;
}

}  // namespace zo
