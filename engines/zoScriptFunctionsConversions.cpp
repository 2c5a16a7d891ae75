// zoScriptFunctionsConversions.cpp: the script functions that convert between text, Booleans, numbers,
// dates and variants, inspect and resize variants, round, compare, draw random numbers and convert time
// stamps and date formats (engines).
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engines/zoScriptFunctions.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoMath.h"
#include "foundation/text/zoTypes.h"

namespace zo {

namespace {

using platform::ScriptMachine;
using K = platform::ScriptTypeKind;

// Prefix of the StrToDateExt error; the rejected mask and a closing parenthesis are appended to
// it.
constexpr std::string_view kMsgInvalidDate = "invalid date AnsiString (";
// Prefix of the StartOfAWeek error; year, week and day follow it, joined by ", ".
constexpr std::string_view kMsgInvalidDateWeek = "Invalid date week: ";
// Message ReDimmed raises, with EVariantInvalidArgError, when its argument is no array.
constexpr std::string_view kMsgInvalidArgument = "Invalid argument";

// The script's rounding mode words: 1 down, 2 up, 3 towards zero, anything else to the nearest.
TRoundingMode RoundingMode(int32_t mode) noexcept {
  // Only 1, 2 and 3 pick a mode of their own, so 0, negative numbers and anything above 3 all
  // round to the nearest.
  switch (mode) {
    case 1:
      return rmDown;
    case 2:
      return rmUp;
    case 3:
      return rmTruncate;
    default:
      return rmNearest;
  }
}

// A text as it comes back from the 8-bit code page: what the page cannot hold is lost.
String Through8Bit(const String& text) { return AnsiToString(StringToAnsi(text)); }

// The array A with the upper bound of its dimension set to highBound, the elements kept and the new
// ones zero values of the element type.
Variant ReDimmed(const Variant& a, int32_t highBound) {
  // A scalar cannot be resized, so it raises instead of being wrapped into an array.
  if (!a.IsArray()) throw Exception(std::string(kMsgInvalidArgument), "EVariantInvalidArgError");
  const int32_t low = a.LowBound();
  // A high bound of low - 1 is allowed and gives an empty array; anything lower raises. Widening
  // to 64 bits keeps low - 1 from overflowing when low is the smallest int32.
  if (static_cast<int64_t>(highBound) < static_cast<int64_t>(low) - 1) {
    throw Exception(std::string(kMsgVarBadIndex), std::string(kClassVarBadIndex));
  }
  // With low 0 and highBound 4 the count is 5; with low 1 and highBound 0 it is 0.
  const auto count = static_cast<size_t>(static_cast<int64_t>(highBound) - low + 1);
  std::vector<Variant> items = a.Elements();
  // Shrinking drops the elements above the new bound; growing appends default values of the
  // element type after the kept ones.
  if (items.size() > count) items.resize(count);
  while (items.size() < count) items.push_back(Variant::OfType(a.ElementType()));
  // The new array keeps the old low bound, so only the upper bound moves.
  return Variant::Array(a.ElementType(), std::move(items), low);
}

// The date of an ISO 8601 week day; raises for a week the year does not have or a day outside 1..7.
TDateTime StartOfAWeek(int32_t year, int32_t week, int32_t dayOfWeek) {
  // The year is tested first, so ISOWeeksInYear is reached only for years 1..9999; a week past
  // that year's last ISO week fails, as does week 0.
  const bool valid = year >= 1 && year <= 9999 && week >= 1 && dayOfWeek >= 1 && dayOfWeek <= 7 &&
                     week <= TzoDateTime::ISOWeeksInYear(year);
  if (!valid) {
    throw Exception(std::string(kMsgInvalidDateWeek) + std::to_string(year) + ", " + std::to_string(week) +
                        ", " + std::to_string(dayOfWeek),
                    "EConvertError");
  }
  // Days are whole units of TDateTime, so day 1 yields the date WeekToDate gives for the week and
  // day 7 the date six days later.
  return TzoDateTime::WeekToDate(week, year) + (dayOfWeek - 1);
}

// Value read as a date and time by the process's format settings and written with Format; Value itself
// when it is no date.
String ReformatDateTime(const String& format, const String& value) {
  try {
    // The settings are read on each call, so a change to the process's format settings shows in
    // the next call.
    const auto settings = FormatSettings();
    // Default StrToDateTimeExt returns when nothing matches; being far outside any date, it cannot
    // be confused with a parsed value.
    const TDateTime none = -1e18;
    // The date part must match the short date format, while the time part may match either the
    // long or the short time format.
    const TDateTime parsed = TzoDateTime::StrToDateTimeExt(
        value, std::vector<String>{settings->ShortDateFormat},
        std::vector<String>{settings->LongTimeFormat, settings->ShortTimeFormat}, none);
    if (parsed == none) return value;
    return TzoDateTime::FormatDateTime(format, parsed, *settings);
  } catch (const std::exception&) {
    return value;
  }
}

// A whole number from 0 to n - 1; n of 0, 1 or any negative number gives 0.
int32_t RandomBelow(int32_t n) {
  if (n <= 1) return 0;
  // One engine per thread, seeded once from random_device, so threads running scripts share no
  // generator state.
  thread_local std::mt19937 engine{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(0, n - 1)(engine);
}

void DefineTextConversions(platform::Scripter& s) {
  s.DefineMethod(u"StrToBool", 1, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoConversion::StrToBool(m.GetInputArgAsWideString(0)));
  });
  s.DefineMethod(u"BoolToStr", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoConversion::BoolToStr(m.GetInputArgAsBoolean(0)));
  });
  // The mask is the second argument; 0 is the value StrToDateExt falls back to, so a result of 0
  // raises with the mask in the message.
  s.DefineMethod(u"StrToDateExt", 2, K::tkVariant, [](ScriptMachine& m) {
    const AnsiString mask = m.GetInputArgAsString(1);
    const TDateTime date =
        TzoDateTime::StrToDateExt(m.GetInputArgAsWideString(0), std::vector<AnsiString>{mask}, 0);
    if (date == 0) throw Exception(String(AnsiToString(kMsgInvalidDate)) + AnsiToString(mask) + u")");
    m.ReturnOutputArg(Variant::Date(date));
  });
  s.DefineMethod(u"StrToReal", 1, K::tkFloat, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoConversion::StrToReal(m.GetInputArgAsWideString(0), true, 0));
  });
  s.DefineMethod(u"RealToStr", 2, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(
        Variant::Ansi(TzoConversion::RealToStr(m.GetInputArgAsFloat(0), m.GetInputArgAsInteger(1))));
  });
}

void DefineVariantConversions(platform::Scripter& s) {
  s.DefineMethod(u"VarToStr", 1, K::tkString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(TzoTypes::VarToStr(m.GetInputArg(0))); });
  // Same conversion as VarToStr; only the declared result kind differs.
  s.DefineMethod(u"VarToWideStr", 1, K::tkWString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(TzoTypes::VarToStr(m.GetInputArg(0))); });
  s.DefineMethod(u"VarToBoolean", 1, K::tkEnumeration,
                 [](ScriptMachine& m) { m.ReturnOutputArg(TzoTypes::VarToBoolean(m.GetInputArg(0))); });
  s.DefineMethod(u"VarToFloat", 1, K::tkFloat,
                 [](ScriptMachine& m) { m.ReturnOutputArg(TzoTypes::VarToFloat(m.GetInputArg(0))); });
  s.DefineMethod(u"VarToInt64", 1, K::tkInt64,
                 [](ScriptMachine& m) { m.ReturnOutputArg(TzoTypes::VarToInt64(m.GetInputArg(0))); });
  s.DefineMethod(u"VarToInteger", 1, K::tkInteger,
                 [](ScriptMachine& m) { m.ReturnOutputArg(TzoTypes::VarToInteger(m.GetInputArg(0))); });
  s.DefineMethod(u"VarToDateTime", 1, K::tkVariant, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Date(TzoTypes::VarToDateTime(m.GetInputArg(0))));
  });
  s.DefineMethod(u"VarIsNull", 1, K::tkEnumeration,
                 [](ScriptMachine& m) { m.ReturnOutputArg(m.GetInputArg(0).IsNull()); });
  s.DefineMethod(u"VarIsEmpty", 1, K::tkEnumeration,
                 [](ScriptMachine& m) { m.ReturnOutputArg(m.GetInputArg(0).IsEmpty()); });
  s.DefineMethod(u"VarIsArray", 1, K::tkEnumeration,
                 [](ScriptMachine& m) { m.ReturnOutputArg(m.GetInputArg(0).IsArray()); });
  // The variant's numeric type code, cast to a 32-bit integer.
  s.DefineMethod(u"VarType", 1, K::tkInteger, [](ScriptMachine& m) {
    m.ReturnOutputArg(static_cast<int32_t>(m.GetInputArg(0).VarType()));
  });
  s.DefineMethod(u"VarIsInitial", 1, K::tkEnumeration,
                 [](ScriptMachine& m) { m.ReturnOutputArg(TzoTypes::VarIsInitial(m.GetInputArg(0))); });
  s.DefineMethod(u"VarToStrExt", 1, K::tkString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(TzoTypes::VarToStrExt(m.GetInputArg(0))); });
  // The second argument is taken as the numeric type code the text is converted to.
  s.DefineMethod(u"StrToVarExt", 2, K::tkVariant, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoTypes::StrToVarExt(m.GetInputArgAsWideString(0),
                                            static_cast<TVarType>(m.GetInputArgAsInteger(1))));
  });
  // The resized array replaces the script's variable in argument 0, which the registration marks
  // as a variable argument.
  s.DefineMethod(u"VarArrayReDim", 2, K::tkNone, [](ScriptMachine& m) {
     m.SetInputArg(0, ReDimmed(m.GetInputArg(0), m.GetInputArgAsInteger(1)));
   }).SetVarArgs(0);
}

void DefineNumbers(platform::Scripter& s) {
  // The rounding mode word is mapped by RoundingMode; the result is declared as a 64-bit integer.
  s.DefineMethod(u"RoundExt", 2, K::tkInt64, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoMath::RoundExt(m.GetInputArgAsFloat(0), RoundingMode(m.GetInputArgAsInteger(1))));
  });
  s.DefineMethod(u"RoundToExt", 3, K::tkFloat, [](ScriptMachine& m) {
    m.ReturnOutputArg(TzoMath::RoundToExt(m.GetInputArgAsFloat(0), RoundingMode(m.GetInputArgAsInteger(1)),
                                          m.GetInputArgAsInteger(2)));
  });
  // Both arguments are compared as doubles. If either is NaN the comparison is false, so Min(NaN,
  // 1) gives 1 and Min(1, NaN) gives NaN.
  s.DefineMethod(u"Min", 2, K::tkVariant, [](ScriptMachine& m) {
    const double a = m.GetInputArgAsFloat(0), b = m.GetInputArgAsFloat(1);
    m.ReturnOutputArg(a < b ? a : b);
  });
  s.DefineMethod(u"Max", 2, K::tkVariant, [](ScriptMachine& m) {
    const double a = m.GetInputArgAsFloat(0), b = m.GetInputArgAsFloat(1);
    m.ReturnOutputArg(a > b ? a : b);
  });
  // RandomEx(6) gives 0 to 5.
  s.DefineMethod(u"RandomEx", 1, K::tkVariant,
                 [](ScriptMachine& m) { m.ReturnOutputArg(RandomBelow(m.GetInputArgAsInteger(0))); });
}

void DefineDates(platform::Scripter& s) {
  // The text passes through the 8-bit code page first, so characters the page cannot hold are lost
  // before parsing.
  s.DefineMethod(u"TimeStampStrToDateTime", 1, K::tkVariant, [](ScriptMachine& m) {
    m.ReturnOutputArg(
        Variant::Date(TzoDateTime::TimeStampStrToDateTime(Through8Bit(m.GetInputArgAsWideString(0)))));
  });
  s.DefineMethod(u"DateTimeToTimeStampStr", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Ansi(TzoDateTime::DateTimeToTimeStampStr(m.GetInputArgAsFloat(0), false)));
  });
  s.DefineMethod(u"ReformatDateTime", 2, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(ReformatDateTime(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1)));
  });
  s.DefineMethod(u"StartOfAWeek", 3, K::tkVariant, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant::Date(
        StartOfAWeek(m.GetInputArgAsInteger(0), m.GetInputArgAsInteger(1), m.GetInputArgAsInteger(2))));
  });
}

}  // namespace

// Each group adds its own functions to Target; the groups are independent of one another.
void DefineConversionScriptFunctions(platform::Scripter& Target) {
  DefineTextConversions(Target);
  DefineVariantConversions(Target);
  DefineNumbers(Target);
  DefineDates(Target);
}

}  // namespace zo
