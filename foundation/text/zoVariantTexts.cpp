// zoVariantTexts.cpp: canonical value texts and the other variant conversions of TzoTypes.
#include "foundation/text/zoVariantTexts.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoTypeWords.h"

namespace zo {
namespace {

// Passed to FloatToStr for the canonical text of Single and Double; kMinDecimals is also the
// fewest decimals CurrencyText keeps there, while VarToStr passes 0.
constexpr int32_t kFloatDecimals = 7;
constexpr int32_t kMinDecimals = 2;
// Used by GeneralText in VarToStr, so a Double prints at most 15 significant digits and a Single
// 7.
constexpr int kDoubleDigits = 15;  // significant digits of the plain text of a Double
constexpr int kSingleDigits = 7;   // and of a Single

// Marked noreturn so that StrictReal, PlainValue and VarToStr may end on it without a return
// value.
[[noreturn]] void ThrowCast() {
  throw Exception(std::string(kMsgVarInvalidCast), std::string(kClassVarInvalidCast));
}
[[noreturn]] void ThrowOverflow() {
  throw Exception(std::string(kMsgVarOverflow), std::string(kClassVarOverflow));
}

// Codes 2, 3 and 16 to 20; UInt64 (21) is left out, so callers handle it apart or send it through
// PlainValue.
bool IsIntegerCode(TVarType code) noexcept {
  return code == kVarSmallInt || code == kVarInt || (code >= kVarShortInt && code <= kVarInt64);
}
// Single, Double and Currency (4 to 6); Date (7) is left out, and callers that treat it as a
// number add it themselves.
bool IsFloatCode(TVarType code) noexcept { return code >= kVarSingle && code <= kVarCurrency; }
bool IsTextCode(TVarType code) noexcept {
  return code == kVarUCS2Str || code == kVarStrArg || code == kVarUStrArg || code == kVarString ||
         code == kVarUCS4Str;
}

// The text of a text variant of any kind (8-bit texts as Windows-1252).
String TextOf(const Variant& v) {
  // AsString throws kMsgVarInvalidCast for a code that is not text, so a non-text variant never
  // gets past this call.
  if (v.VarType() == kVarString || v.VarType() == kVarStrArg) return AnsiToString(v.AsAnsiString());
  return v.AsString();
}

// Rounds to the nearest integer, halves to even, whatever the floating-point environment says.
double RoundHalfEven(double value) noexcept {
  // 2.5 gives floor 2 with diff 0.5 and even floor, so 2; 3.5 gives 4; -2.5 has floor -3, odd, so
  // -2. NaN and infinities come back as NaN or infinite, which RoundToInt refuses.
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff > 0.5) return floor + 1.0;
  if (diff < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

// value rounded into the range of Int, kMsgVarOverflow outside it (NaN included).
template <class Int>
Int RoundToInt(double value) {
  const double rounded = RoundHalfEven(value);
  // Both limits are exact powers of two as doubles: [-2^(n-1), 2^(n-1)).
  constexpr double kLow = static_cast<double>(std::numeric_limits<Int>::min());
  // Written as a negated range test so that NaN, for which both comparisons are false, also
  // throws. For int32_t, 2147483646.5 rounds to 2147483646 and passes, but 2147483647.5 rounds to
  // 2^31, which equals -kLow and overflows.
  if (!(rounded >= kLow && rounded < -kLow)) ThrowOverflow();
  return static_cast<Int>(rounded);
}

int32_t NarrowInt32(int64_t value) {
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    ThrowOverflow();
  return static_cast<int32_t>(value);
}

// The number at the start of text after its first "," became ".": blanks, a sign, digits, "." and
// digits, and an exponent when at least one digit follows its letter. 0 when no digit starts it.
double LeadingReal(StringView text) {
  // Only the first comma is changed: "12,5 kg" reads 12.5, while "1,000.5" becomes "1.000.5" and
  // reads 1. Leading spaces and the sign stay in the slice handed to ReadReal.
  String s(text);
  if (const size_t comma = s.find(u','); comma != String::npos) s[comma] = u'.';
  const auto isDigit = [&s](size_t i) { return i < s.size() && s[i] >= u'0' && s[i] <= u'9'; };
  size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) ++i;
  size_t digits = 0;
  for (; isDigit(i); ++i) ++digits;
  if (i < s.size() && s[i] == u'.') {
    for (++i; isDigit(i); ++i) ++digits;
  }
  // No digit before or after the point ("", ".", "abc", "-") gives 0 without calling the reader.
  if (digits == 0) return 0;
  // A bare "1e" or "1e+" keeps i before the letter, so only "1" is read.
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) ++j;
    if (isDigit(j)) {
      i = j;
      while (isDigit(i)) ++i;
    }
  }
  const std::optional<double> value = TzoConversion::ReadReal(StringView(s).substr(0, i));
  if (!value) ThrowOverflow();  // digits beyond the double range
  return *value;
}

// A text that must be a number as a whole: the integer reader, else the real reader.
double StrictReal(StringView text) {
  // Throws kMsgVarInvalidCast when neither reader accepts the whole text; no leading-number
  // leniency here, unlike LeadingReal.
  if (const std::optional<int64_t> integer = TzoConversion::ReadInteger(text))
    return static_cast<double>(*integer);
  if (const std::optional<double> real = TzoConversion::ReadReal(text)) return *real;
  ThrowCast();
}

// The conversions of the codes that the plain-type table does not list: references are followed and
// texts read strictly. Integer codes keep their exact value.
struct Plain {
  // When isInteger is set the value is in integer, else in real; the other field stays 0.
  bool isInteger = false;
  int64_t integer = 0;
  double real = 0;
};

// Follows references first, so Deref can throw kMsgVarRefLoop. A UInt64 above INT64_MAX becomes a
// real: 2^63 gives real 9.223372036854775808e18, which PlainToInt64 then refuses as overflow.
// Empty and Null give integer 0; arrays, objects and other codes throw kMsgVarInvalidCast.
Plain PlainValue(const Variant& v) {
  const Variant& target = v.Deref();
  const TVarType code = target.VarType();
  if (code == kVarUInt64) {
    const uint64_t value = target.AsUInt64();
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return {false, 0, static_cast<double>(value)};
    return {true, static_cast<int64_t>(value), 0};
  }
  if (IsIntegerCode(code)) return {true, target.AsInt64(), 0};
  switch (code) {
    case kVarEmpty:
    case kVarNull:
      return {true, 0, 0};
    case kVarError:
      return {true, target.AsError(), 0};
    case kVarBoolean:
      return {true, target.AsBool() ? 1 : 0, 0};
    case kVarSingle:
    case kVarDouble:
    case kVarCurrency:
    case kVarDate:
      return {false, 0, target.AsDouble()};
    default:
      break;
  }
  if (target.IsText()) {
    const String text = TextOf(target);
    if (const std::optional<int64_t> integer = TzoConversion::ReadInteger(text)) return {true, *integer, 0};
    return {false, 0, StrictReal(text)};
  }
  ThrowCast();
}

// A real is rounded half to even into int64_t; 2.5 gives 2.
int64_t PlainToInt64(const Plain& p) { return p.isInteger ? p.integer : RoundToInt<int64_t>(p.real); }
double PlainToDouble(const Plain& p) { return p.isInteger ? static_cast<double>(p.integer) : p.real; }

// A date by the masks of the canonical texts; NaN when none fits.
TDateTime ReadDateMasks(StringView value) {
  // The settings object is held in a local so the short date and long time formats stay valid
  // during the call; three date masks and two time masks are offered.
  const auto settings = FormatSettings();
  return TzoDateTime::StrToDateTimeExt(
      value, {u"yyyy-mm-dd", TzoDateTime::ShortDateFormat(*settings), u"dd.mm.yyyy"},
      {u"hh:nn:ss", settings->LongTimeFormat}, std::numeric_limits<double>::quiet_NaN());
}

// A text that fits nothing is day 0; only a time-stamp text without a valid stamp is null.
Variant ReadDate(StringView value) {
  const std::optional<TDateTime> date = ReadDateValue(value);
  return date ? Variant::Date(*date) : Variant::Null();
}

// "yyyy-mm-dd", "hh:nn:ss" (a time on day 0) or "yyyy-mm-dd hh:nn:ss", ":" and "-" always.
String CanonicalDate(TDateTime value) {
  // A value with no time prints the date only, so day 0 at midnight is "1899-12-30"; 0.5 has Time
  // 43200000 on day 0 and prints "12:00:00". Invariant settings keep the separators fixed.
  const TTimeStamp stamp = TzoDateTime::DateTimeToTimeStamp(value);
  StringView pattern = u"yyyy-mm-dd";
  if (stamp.Time != 0) pattern = stamp.Date == kDateDelta ? u"hh:nn:ss" : u"yyyy-mm-dd hh:nn:ss";
  return TzoDateTime::FormatDateTime(pattern, value, InvariantFormatSettings());
}

// The amount of a Currency from its scaled form, exactly: at most 4 decimals, trailing zeros
// removed down to minDecimals.
String CurrencyText(int64_t raw, size_t minDecimals) {
  const bool negative = raw < 0;
  // Negating as unsigned keeps INT64_MIN valid, where negating the signed value would overflow.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  // raw 15000 gives fraction "5000", trimmed to "50" with minDecimals 2 ("1.50") or "5" with 0
  // ("1.5"); raw 20000 with 0 trims to "" and prints "2"; raw -5 pads to "0005" and prints
  // "-0.0005".
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  while (fraction.size() > minDecimals && fraction.back() == '0') fraction.pop_back();
  std::string text = negative ? "-" : "";
  text += std::to_string(magnitude / 10000);
  if (!fraction.empty()) text += "." + fraction;
  return Widen(text);
}

// General notation with `digits` significant digits: fixed for exponents -4 to digits - 1, else
// mantissa, "E" and the exponent without "+" and leading zeros ("1E-9", "1.5E20").
String GeneralText(double value, int digits) {
  // NaN and infinities are spelled out before to_chars, which would write them in lower case.
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value < 0 ? u"-INF" : u"INF";
  std::array<char, 64> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, digits);
  std::string text(buffer.data(), result.ptr);
  // The exponent is rebuilt: "1e-09" becomes "1E-9", "1.5e+20" becomes "1.5E20".
  if (const size_t e = text.find('e'); e != std::string::npos) {
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent.front() == '-';
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    text = text.substr(0, e) + "E" + (negative ? "-" : "") + exponent;
  }
  return Widen(text);
}

// json changes only the date form. Integer codes and Single, Double and Currency are read without
// following references; UInt64, error codes, texts and by-reference variants fall to VarToStr,
// which dereferences and uses the general notation instead of these forms.
String ToStrExt(const Variant& value, bool json) {
  const TVarType code = value.VarType();
  if (code == kVarEmpty || code == kVarNull) return {};
  if (IsIntegerCode(code)) return Widen(TzoConversion::IntToStr(value.AsInt64()));
  if (code == kVarSingle || code == kVarDouble) {
    return Widen(TzoConversion::FloatToStr(value.AsDouble(), kFloatDecimals, kMinDecimals));
  }
  if (code == kVarCurrency) return CurrencyText(value.AsCurrencyRaw(), kMinDecimals);
  if (code == kVarDate)
    return json ? TzoDateTime::DateTimeToISO8601Str(value.AsDate()) : CanonicalDate(value.AsDate());
  if (code == kVarBoolean) return TzoConversion::BoolToStr(value.AsBool());
  return VariantTexts::VarToStr(value);
}

// Days from 0001-01-01 (stamp day 1) to 1970-01-01.
constexpr int64_t kUnixStampDay = kDateDelta + static_cast<int64_t>(kUnixDateDelta);

// Milliseconds since 1970-01-01 of a value taken as UTC. Through the time stamp, because before
// 1899-12-30 the fraction is the time of day by magnitude, not a signed offset.
int64_t UnixMilliseconds(TDateTime value) {
  const TTimeStamp stamp = TzoDateTime::DateTimeToTimeStamp(value);
  // Day kUnixStampDay + 1 with Time 3600000 gives kMSecsPerDay + 3600000.
  return (stamp.Date - kUnixStampDay) * kMSecsPerDay + stamp.Time;
}

TDateTime FromUnixMilliseconds(int64_t ms) {
  // Floor division, so the time of day stays in 0 to kMSecsPerDay - 1: ms -1 gives day -1 and time
  // kMSecsPerDay - 1; ms -kMSecsPerDay gives day -1 and time 0. A stamp day below 1 or past the
  // int32 range throws kMsgVarOverflow.
  const int64_t day = ms >= 0 ? ms / kMSecsPerDay : -((-(ms + 1)) / kMSecsPerDay) - 1;
  const int64_t stampDay = day + kUnixStampDay;
  if (stampDay <= 0 || stampDay > std::numeric_limits<int32_t>::max()) ThrowOverflow();
  return TzoDateTime::TimeStampToDateTime(
      TTimeStamp{static_cast<int32_t>(ms - day * kMSecsPerDay), static_cast<int32_t>(stampDay)});
}

// Reads the variant as carried, without following references at the top. Currency goes out as a
// Double. UInt64 is not an integer code here, so it goes out as its decimal text; arrays and
// objects make VarToStr throw.
BsonValue ToBson(const Variant& value, bool isoDates) {
  const TVarType code = value.VarType();
  if (code == kVarEmpty || code == kVarNull) return BsonValue::Null();
  if (IsIntegerCode(code)) return BsonValue::Int64(VariantTexts::VarToInt64(value));
  if (IsFloatCode(code)) return BsonValue::Double(VariantTexts::VarToFloat(value));
  if (code == kVarDate) {
    if (isoDates) return BsonValue::Text(StringToUtf8(TzoDateTime::DateTimeToISO8601Str(value.AsDate())));
    return BsonValue::DateTime(UnixMilliseconds(value.AsDate()));
  }
  if (code == kVarBoolean) return BsonValue::Boolean(VariantTexts::VarToBoolean(value));
  return BsonValue::Text(StringToUtf8(VariantTexts::VarToStr(value)));
}

Variant FromBson(const BsonValue& value, TVarType varType) {
  // The requested varType matters only for BSON strings, which are read as ISO 8601 dates when it
  // is kVarDate.
  if (!value.IsAssigned()) return Variant::Null();
  switch (value.Type()) {
    case TBsonType::Double:
      return Variant::Double(value.AsDouble());
    case TBsonType::String: {
      const String text = Utf8ToString(value.AsString());
      if (varType == kVarDate) return Variant::Date(TzoDateTime::ISO8601ToDateTime(text, false));
      return Variant::Text(text);
    }
    case TBsonType::Binary: {
      const std::string& data = value.AsBinary().Data;
      std::vector<Variant> bytes;
      bytes.reserve(data.size());
      for (const char byte : data) bytes.emplace_back(static_cast<uint8_t>(byte));
      // Binary data becomes a Byte array with low bound 0, one element per byte.
      return Variant::Array(kVarByte, std::move(bytes));
    }
    case TBsonType::ObjectId:
      return Variant::Text(Widen(BsonObjectIdToStr(value.AsObjectId())));
    case TBsonType::Boolean:
      return Variant::Bool(value.AsBoolean());
    case TBsonType::DateTime:
      return Variant::Date(FromUnixMilliseconds(value.AsInt64()));
    case TBsonType::Int32:
      return Variant::Int32(value.AsInt32());
    case TBsonType::Int64:
      return Variant::Int64(value.AsInt64());
    case TBsonType::Timestamp: {
      // Seconds past 2^31 - 1 (from 2038 on) stay positive as a LongWord.
      const uint32_t seconds = value.AsTimestamp().Seconds;
      if (seconds > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()))
        return Variant::UInt32(seconds);
      return Variant::Int32(static_cast<int32_t>(seconds));
    }
    // Any other BSON type gives Null.
    default:
      return Variant::Null();
  }
}

}  // namespace

// ---- canonical texts ----

String VariantTexts::VarToStrExt(const Variant& Value) {
  // Any std::exception gives the empty text, the same result as an empty or null variant.
  try {
    return ToStrExt(Value, false);
  } catch (const std::exception&) {
    return {};
  }
}

String VariantTexts::VarToJSONStrExt(const Variant& Value) {
  try {
    return ToStrExt(Value, true);
  } catch (const std::exception&) {
    return {};
  }
}

// Every integer code gives an Int64 and every float code, Currency included, gives a Double,
// whatever the exact code requested. Any other code, text or not, keeps the text; a failed read
// gives Null.
Variant VariantTexts::StrToVarExt(StringView Value, TVarType VarType) {
  try {
    if (VarType == kVarEmpty || VarType == kVarNull)
      return Value.empty() ? Variant::Null() : Variant::Text(Value);
    if (IsIntegerCode(VarType)) return Variant::Int64(TzoConversion::StrToInt(Value, -1));
    if (IsFloatCode(VarType)) return Variant::Double(TzoConversion::StrToReal(Value, false, 0));
    if (VarType == kVarDate) return ReadDate(Value);
    if (VarType == kVarBoolean) return Variant::Bool(TzoConversion::StrToBool(Value));
    return Variant::Text(Value);
  } catch (const std::exception&) {
    return Variant::Null();
  }
}

Variant VariantTexts::StrToVarExt(StringView Value, StringView VarType) {
  try {
    // A word the table does not know gives kVarUnknown, which the overload above turns into Text.
    if (VarType.starts_with(u"CDT_")) VarType.remove_prefix(4);
    return StrToVarExt(Value, TypeWords::GetVarTypeFromStr(VarType, kVarUnknown));
  } catch (const std::exception&) {
    return Variant::Null();
  }
}

// Unlike VarToStrExt it does not catch: arrays, objects and codes with no text throw
// kMsgVarInvalidCast, and a reference cycle throws kMsgVarRefLoop.
String VariantTexts::VarToStr(const Variant& V) {
  const Variant& v = V.Deref();
  const TVarType code = v.VarType();
  if (code == kVarEmpty || code == kVarNull) return {};
  if (v.IsText()) return TextOf(v);
  // Handled before IsInteger so values above INT64_MAX print in full.
  if (code == kVarUInt64) return Widen(std::to_string(v.AsUInt64()));
  if (v.IsInteger()) return Widen(TzoConversion::IntToStr(v.AsInt64()));
  switch (code) {
    case kVarSingle:
      return GeneralText(v.AsSingle(), kSingleDigits);
    case kVarDouble:
      return GeneralText(v.AsDouble(), kDoubleDigits);
    case kVarCurrency:
      return CurrencyText(v.AsCurrencyRaw(), 0);
    case kVarDate:
      return CanonicalDate(v.AsDate());
    case kVarBoolean:
      return TzoConversion::BoolToStr(v.AsBool());
    case kVarError:
      return Widen(std::to_string(v.AsError()));
    default:
      ThrowCast();
  }
}

// ---- BSON ----

BsonValue VariantTexts::VarToBsonValueByRef(const Variant& AValue, bool AISO8601DateStrings) {
  try {
    return ToBson(AValue, AISO8601DateStrings);
  } catch (const std::exception&) {
    return BsonValue::Null();
  }
}

Variant VariantTexts::BsonValueToVariantByRef(const BsonValue& AValue, TVarType AVarType) {
  try {
    return FromBson(AValue, AVarType);
  } catch (const std::exception&) {
    return Variant::Null();
  }
}

Variant VariantTexts::BsonValueToVariant(BsonValue AValue, TVarType AVarType) {
  return BsonValueToVariantByRef(AValue, AVarType);
}

// ---- tests ----

bool VariantTexts::IsStringVariant(const Variant& V) noexcept { return IsTextCode(V.VarType()); }
// Integer codes and UInt64 only; Single, Double and Currency are not counted.
bool VariantTexts::IsNumericVariant(const Variant& V) noexcept {
  return IsIntegerCode(V.VarType()) || V.VarType() == kVarUInt64;
}
bool VariantTexts::IsMathVariant(const Variant& V) noexcept {
  // Codes 2 to 6 and 16 to 21 plus Date; Error (10) and Boolean (11) lie outside both ranges.
  return IsMathVarType(V.VarType()) || V.VarType() == kVarDate;
}
bool VariantTexts::IsFloatVariant(const Variant& V) noexcept { return IsFloatCode(V.VarType()); }
bool VariantTexts::IsArrayVariant(const Variant& V) noexcept { return V.DimCount() >= 1; }
bool VariantTexts::IsBooleanVariant(const Variant& V) noexcept { return V.VarType() == kVarBoolean; }
bool VariantTexts::IsDateVariant(const Variant& V) noexcept { return V.VarType() == kVarDate; }
bool VariantTexts::VarIsInitial(const Variant& V) noexcept { return V.IsEmpty() || V.IsNull(); }

bool VariantTexts::IsMathVarType(TVarType VarType) noexcept {
  return (VarType >= kVarSmallInt && VarType <= kVarCurrency) ||
         (VarType >= kVarShortInt && VarType <= kVarUInt64);
}

bool VariantTexts::VarIsType(const Variant& V, std::span<const TVarType> AVarTypes) noexcept {
  try {
    // The code after dereferencing is compared as a whole, so an array matches only its full code
    // with kVarArray set.
    const TVarType code = V.Deref().VarType();
    return std::find(AVarTypes.begin(), AVarTypes.end(), code) != AVarTypes.end();
  } catch (const std::exception&) {  // a reference cycle has no type
    return false;
  }
}

bool VariantTexts::VarIsType(const Variant& V, std::initializer_list<TVarType> AVarTypes) noexcept {
  return VarIsType(V, std::span<const TVarType>(AVarTypes.begin(), AVarTypes.size()));
}

// ---- conversions to plain types ----

int64_t VariantTexts::VarToInt64(const Variant& V) {
  // Texts of codes 8, 258 and 256 are read leniently by their leading number ("12,5 kg" gives
  // 12.5, rounded to 12; "abc" gives 0), while 72, 74, UInt64, references and Empty go through
  // PlainValue, which reads text strictly. Floats and dates round half to even.
  const TVarType code = V.VarType();
  if (IsIntegerCode(code)) return V.AsInt64();
  if (code == kVarError) return V.AsError();
  if (IsFloatCode(code) || code == kVarDate) return RoundToInt<int64_t>(V.AsDouble());
  if (code == kVarUCS2Str || code == kVarUCS4Str || code == kVarString) {
    return RoundToInt<int64_t>(LeadingReal(TextOf(V)));
  }
  // Object references give 0 here, not their address.
  if (code == kVarDispatch || code == kVarUnknown || code == kVarNull) return 0;
  if (code == kVarBoolean) return V.AsBool() ? 1 : 0;
  return PlainToInt64(PlainValue(V));
}

// Floats and texts round straight into the int32 range; integer and other codes go through
// VarToInt64 and are then narrowed, so Int64 5000000000 throws kMsgVarOverflow.
int32_t VariantTexts::VarToInteger(const Variant& V) {
  const TVarType code = V.VarType();
  if (IsFloatCode(code) || code == kVarDate) return RoundToInt<int32_t>(V.AsDouble());
  if (code == kVarUCS2Str || code == kVarUCS4Str || code == kVarString) {
    return RoundToInt<int32_t>(LeadingReal(TextOf(V)));
  }
  if (IsIntegerCode(code)) return NarrowInt32(V.AsInt64());
  return NarrowInt32(VarToInt64(V));
}

double VariantTexts::VarToFloat(const Variant& V) {
  const TVarType code = V.VarType();
  if (IsIntegerCode(code)) return static_cast<double>(V.AsInt64());
  if (IsFloatCode(code) || code == kVarDate) return V.AsDouble();
  if (code == kVarUCS2Str || code == kVarUCS4Str || code == kVarString) return LeadingReal(TextOf(V));
  if (code == kVarDispatch || code == kVarUnknown || code == kVarNull) return 0;
  if (code == kVarBoolean) return V.AsBool() ? 1 : 0;
  return PlainToDouble(PlainValue(V));
}

// A float rounds first, so 0.5 gives false and 0.6 true; a text counts by its leading number, so
// "1 item" is true and a text starting without digits is false.
bool VariantTexts::VarToBoolean(const Variant& V) { return VarToInteger(V) != 0; }

TDateTime VariantTexts::VarToDateTime(const Variant& V) {
  const Variant& v = V.Deref();
  // A non-text value is taken as a day number: an Int32 3 is day 3, and a Currency gives its
  // amount.
  if (!v.IsText()) return PlainToDouble(PlainValue(v));
  const TDateTime date = ReadDateMasks(TextOf(v));
  if (std::isnan(date)) ThrowCast();
  return date;
}

// VarToObject(ObjectToVar(p)) gives p back, since ObjectToVar stores the address as an Int64; a
// Dispatch or Unknown variant gives null, as VarToInt64 maps both to 0.
intptr_t VariantTexts::VarToIntObject(const Variant& V) { return static_cast<intptr_t>(VarToInt64(V)); }

void* VariantTexts::VarToObject(const Variant& V) { return reinterpret_cast<void*>(VarToIntObject(V)); }

Variant VariantTexts::ObjectToVar(const void* Obj) noexcept {
  return Variant::Int64(static_cast<int64_t>(reinterpret_cast<intptr_t>(Obj)));
}

TWideStringArray VariantTexts::VarArrayAsStringArray(const Variant& V) {
  const Variant& v = V.Deref();
  // Only a one-dimensional array passes; the check runs after following references.
  if (v.DimCount() != 1) throw Exception(std::string(kMsgInvalidArrayDimension));
  TWideStringArray result;
  result.reserve(v.ElementCount());
  // Each element goes through VarToStr, so numbers use the general notation, and a nested array or
  // object element throws kMsgVarInvalidCast.
  for (const Variant& item : v.Elements()) result.push_back(VarToStr(item));
  return result;
}

}  // namespace zo
