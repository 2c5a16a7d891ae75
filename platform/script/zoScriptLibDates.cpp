// zoScriptLibDates.cpp: the date and time routines of the script runtime library (platform/script).
// Patterns and separators come from the process format settings (zoFormatSettings.h).
#include <cmath>

#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoDateTimeFormat.h"
#include "foundation/text/zoDateTimeText.h"
#include "foundation/text/zoFormatSettings.h"
#include "platform/script/zoScriptBuiltins.h"
#include "platform/script/zoScriptErrors.h"

namespace zo::platform::script {

namespace {

using Calendar = DateTimeCalendar;

// Half a millisecond in days, added before truncating. A difference just under a whole day through
// float error, such as 0.999999999, still counts as 1.
constexpr double kHalfMilliSecond = 0.5 / 86400000.0;
// Sentinel the parse functions return on failure. It is compared exactly, so it must lie outside
// any real date.
constexpr double kNotADate = -1e300;

Value Date(double v) { return Value::Date(v); }
// Calendar parts are returned as Word-kind values.
Value Word(int64_t v) { return Value::Int(v, kVarWord); }

// The parts of a value; values outside the years 1 to 9999 raise EConvertError.
TDateTimeParts Parts(double v) { return Calendar::DecodeDateTime(v); }

Value Now(Runtime&, Value*, size_t) { return Date(Calendar::Now()); }
Value Today(Runtime&, Value*, size_t) { return Date(Calendar::Today()); }
Value TimeNow(Runtime&, Value*, size_t) {
  const double now = Calendar::Now();
  // Keeps only the fraction of a day, e.g. 45000.75 gives 0.75, which is 18:00.
  return Date(now - std::trunc(now));
}

Value EncodeDate(Runtime&, Value* a, size_t) {
  TDateTime d = 0;
  // Invalid parts raise instead of returning a value; TryEncodeDate below reports the same failure
  // as false.
  if (!Calendar::TryEncodeDate(static_cast<int32_t>(a[0].I()), static_cast<int32_t>(a[1].I()), static_cast<int32_t>(a[2].I()), d)) {
    RaiseRuntime(kClassConvertError, kMsgDateEncode);
  }
  return Date(d);
}

Value EncodeTime(Runtime&, Value* a, size_t) {
  TDateTime t = 0;
  if (!Calendar::TryEncodeTime(static_cast<int32_t>(a[0].I()), static_cast<int32_t>(a[1].I()), static_cast<int32_t>(a[2].I()),
                               static_cast<int32_t>(a[3].I()), t)) {
    RaiseRuntime(kClassConvertError, kMsgTimeEncode);
  }
  return Date(t);
}

Value TryEncodeDate(Runtime&, Value* a, size_t) {
  TDateTime d = 0;
  if (!Calendar::TryEncodeDate(static_cast<int32_t>(a[0].I()), static_cast<int32_t>(a[1].I()), static_cast<int32_t>(a[2].I()), d)) {
    return Value::Bool(false);
  }
  *a[3].Target() = Date(d);
  return Value::Bool(true);
}

Value DecodeDate(Runtime&, Value* a, size_t) {
  // Parts runs before any out parameter is written, so an out-of-range value raises with all of
  // them unchanged.
  const TDateTimeParts p = Parts(a[0].D());
  *a[1].Target() = Word(p.Year);
  *a[2].Target() = Word(p.Month);
  *a[3].Target() = Word(p.Day);
  return Value();
}

Value DecodeTime(Runtime&, Value* a, size_t) {
  const TDateTimeParts p = Parts(a[0].D());
  *a[1].Target() = Word(p.Hour);
  *a[2].Target() = Word(p.Minute);
  *a[3].Target() = Word(p.Second);
  *a[4].Target() = Word(p.MilliSecond);
  return Value();
}

// The step defaults to 1 day when omitted; adding whole days leaves the time of day unchanged.
Value IncDay(Runtime&, Value* a, size_t n) { return Date(a[0].D() + static_cast<double>(n > 1 ? a[1].I() : 1)); }

// Months added with the day kept, or the month's last day when it has fewer; the time of day kept.
double AddMonths(double value, int64_t months) {
  const TDateTimeParts p = Parts(value);
  // Counts months from year 0, e.g. 2024-01-31 plus 1 gives m = 2024 * 12 + 0 + 1. That splits
  // into year 2024, month 2, and day min(31, 29) = 29.
  int64_t m = static_cast<int64_t>(p.Year) * 12 + (p.Month - 1) + months;
  const auto year = static_cast<int32_t>(m / 12);
  const auto month = static_cast<int32_t>(m % 12 + 1);
  // m below 12 means year 0 or earlier, including negative m, where / and % give unusable parts.
  // Both bounds raise before the parts are used.
  if (m < 12 || year > 9999) RaiseRuntime(kClassConvertError, kMsgDateEncode);
  const int32_t day = std::min(p.Day, Calendar::DaysInMonth(year, month));
  const double date = Calendar::EncodeDate(year, month, day);
  // Taking the fraction's magnitude keeps the time of day positive even for values below zero.
  const double time = std::fabs(value - std::trunc(value));
  return Calendar::ComposeDateTime(date, time);
}

Value IncMonth(Runtime&, Value* a, size_t n) { return Date(AddMonths(a[0].D(), n > 1 ? a[1].I() : 1)); }
// Years are added as 12-month steps, so Feb 29 plus one year gives Feb 28.
Value IncYear(Runtime&, Value* a, size_t n) { return Date(AddMonths(a[0].D(), (n > 1 ? a[1].I() : 1) * 12)); }
Value DayOfWeek(Runtime&, Value* a, size_t) { return Word(Calendar::DayOfWeek(a[0].D())); }

Value DaysBetween(Runtime&, Value* a, size_t) {
  // Absolute, so argument order does not matter. Partial days are dropped, e.g. 10.9 and 10.0 give
  // 0.
  return Value::Int(static_cast<int64_t>(std::trunc(std::fabs(a[0].D() - a[1].D()) + kHalfMilliSecond)), kVarInt64);
}

Value YearOf(Runtime&, Value* a, size_t) { return Word(Parts(a[0].D()).Year); }
Value MonthOf(Runtime&, Value* a, size_t) { return Word(Parts(a[0].D()).Month); }
Value DayOf(Runtime&, Value* a, size_t) { return Word(Parts(a[0].D()).Day); }

Value FormatDateTime(Runtime&, Value* a, size_t) { return Value::Str(DateTimeFormat::FormatDateTime(a[0].Text(), a[1].D())); }
Value DateToStr(Runtime&, Value* a, size_t) { return Value::Str(DateTimeFormat::FormatDateTime(u"ddddd", a[0].D())); }
Value DateTimeToStr(Runtime&, Value* a, size_t) { return Value::Str(DateTimeFormat::FormatDateTime(u"c", a[0].D())); }

// A pattern with its "/" and ":" replaced by the separators they stand for, as masks take them.
String Mask(String pattern, const TFormatSettings& settings) {
  // Every '/' and ':' is replaced, e.g. "dd/mm/yyyy" with separator "." gives "dd.mm.yyyy".
  String out;
  for (const char16_t c : pattern) {
    if (c == u'/') {
      out += settings.DateSeparator;
    } else if (c == u':') {
      out += settings.TimeSeparator;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

Value StrToDate(Runtime&, Value* a, size_t) {
  // One settings snapshot serves the whole call, so the pattern and its separators agree.
  const auto settings = FormatSettings();
  // Only the short date pattern is tried.
  const double d = DateTimeText::StrToDateExt(a[0].Text(), std::vector<String>{Mask(settings->ShortDateFormat, *settings)}, kNotADate);
  if (d == kNotADate) RaiseRuntime(kClassConvertError, InvalidDate(a[0].Text()));
  return Date(d);
}

Value StrToDateTime(Runtime&, Value* a, size_t) {
  const auto settings = FormatSettings();
  // The date must use the short date pattern; the time may use the long or the short time pattern.
  const double d = DateTimeText::StrToDateTimeExt(
      a[0].Text(), std::vector<String>{Mask(settings->ShortDateFormat, *settings)},
      std::vector<String>{Mask(settings->LongTimeFormat, *settings), Mask(settings->ShortTimeFormat, *settings)}, kNotADate);
  if (d == kNotADate) RaiseRuntime(kClassConvertError, InvalidDateTime(a[0].Text()));
  return Date(d);
}

Value IsLeapYear(Runtime&, Value* a, size_t) { return Value::Bool(Calendar::IsLeapYear(static_cast<int32_t>(a[0].I()))); }

Value DaysInMonth(Runtime&, Value* a, size_t) {
  // Raises for values outside years 1 to 9999; DaysInAMonth below takes the year and month
  // directly.
  const TDateTimeParts p = Parts(a[0].D());
  return Word(Calendar::DaysInMonth(p.Year, p.Month));
}

Value DaysInAMonth(Runtime&, Value* a, size_t) {
  return Word(Calendar::DaysInMonth(static_cast<int32_t>(a[0].I()), static_cast<int32_t>(a[1].I())));
}

}  // namespace

// Routines taking no arguments, or with out parameters, pass false as the fifth argument. The
// optional-step routines pass true and 1.
void AddDateBuiltins(BuiltinTable& t) {
  const Type& D = DateTimeType();
  const Type& W = WordType();
  const Type& I = IntegerType();
  const Type& S = StringType();
  const Type& B = BooleanType();
  const Type& V = VoidType();
  t.Add(u"Now", {}, D, Now, false);
  t.Add(u"Date", {}, D, Today, false);
  t.Add(u"Today", {}, D, Today, false);
  t.Add(u"Time", {}, D, TimeNow, false);
  t.Add(u"EncodeDate", {In(W), In(W), In(W)}, D, EncodeDate);
  t.Add(u"EncodeTime", {In(W), In(W), In(W), In(W)}, D, EncodeTime);
  t.Add(u"TryEncodeDate", {In(W), In(W), In(W), Out(D)}, B, TryEncodeDate, false);
  t.Add(u"DecodeDate", {In(D), Out(W), Out(W), Out(W)}, V, DecodeDate, false);
  t.Add(u"DecodeTime", {In(D), Out(W), Out(W), Out(W), Out(W)}, V, DecodeTime, false);
  t.Add(u"IncDay", {In(D), In(I)}, D, IncDay, true, 1);
  t.Add(u"IncMonth", {In(D), In(I)}, D, IncMonth, true, 1);
  t.Add(u"IncYear", {In(D), In(I)}, D, IncYear, true, 1);
  t.Add(u"DayOfWeek", {In(D)}, W, DayOfWeek);
  t.Add(u"DaysBetween", {In(D), In(D)}, Int64Type(), DaysBetween);
  t.Add(u"YearOf", {In(D)}, W, YearOf);
  t.Add(u"MonthOf", {In(D)}, W, MonthOf);
  t.Add(u"DayOf", {In(D)}, W, DayOf);
  t.Add(u"FormatDateTime", {In(S), In(D)}, S, FormatDateTime);
  t.Add(u"DateToStr", {In(D)}, S, DateToStr);
  t.Add(u"DateTimeToStr", {In(D)}, S, DateTimeToStr);
  t.Add(u"StrToDate", {In(S)}, D, StrToDate);
  t.Add(u"StrToDateTime", {In(S)}, D, StrToDateTime);
  t.Add(u"IsLeapYear", {In(W)}, B, IsLeapYear);
  t.Add(u"DaysInMonth", {In(D)}, W, DaysInMonth);
  t.Add(u"DaysInAMonth", {In(W), In(W)}, W, DaysInAMonth);
}

}  // namespace zo::platform::script
