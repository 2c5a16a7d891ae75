// zoScriptVariantOps.cpp: conversions and operators of Variant values (platform/script).
#include "platform/script/zoScriptVariantOps.h"

#include <cmath>
#include <limits>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTimeFormat.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoStringCore.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptFormat.h"

namespace zo::platform::script {

namespace {

// Raises the variant cast error with the source type's runtime name (VarTypeName of the value's
// type code) and the target name `to`; it never returns, so callers may end a value-returning path
// with it.
[[noreturn]] void CannotConvert(const Value& v, std::string_view to) {
  RaiseRuntime(kClassVariantCast, VariantConvertError(VarTypeName(v.Code()), to));
}

bool IsText(const Value& v) { return v.Kind() == VK::kStr; }
// Empty counts as text here, so Empty + "x" joins to "x" in VarBinary and Empty compares equal to
// "" in VarCompare.
bool IsTextLike(const Value& v) { return v.Kind() == VK::kStr || v.Kind() == VK::kEmpty; }

// A number as arithmetic sees it.
struct Num {
  // k tells which field holds the number: kInt and kCurrency use i, kFloat and kDate use d; the
  // defaults (kInt, i = 0) are what Empty converts to.
  enum class K : uint8_t { kInt, kFloat, kCurrency, kDate } k = K::kInt;
  int64_t i = 0;  // kInt; kCurrency scaled
  double d = 0;   // kFloat, kDate
  // Currency is kept scaled by 10000, so a raw 12345 reads as 1.2345.
  [[nodiscard]] double AsDouble() const {
    switch (k) {
      case K::kInt:
        return static_cast<double>(i);
      case K::kCurrency:
        return static_cast<double>(i) / 10000.0;
      default:
        return d;
    }
  }
};

// Classifies a value for arithmetic; `to` only names the target type in the error. Text tries the
// integer rules first and then the float rules, so "12" stays an exact int64 and "1.5" becomes a
// float; Null, objects and text that is neither number raise the cast error.
Num NumOf(const Value& v, std::string_view to) {
  Num n;
  switch (v.Kind()) {
    case VK::kEmpty:
      return n;
    case VK::kBool:
      // True is -1 (all bits set), as in Pascal, so True + 1 gives 0.
      n.i = v.B() ? -1 : 0;
      return n;
    case VK::kInt:
      n.i = v.I();
      return n;
    case VK::kFloat:
      n.k = Num::K::kFloat;
      n.d = v.D();
      return n;
    case VK::kDate:
      n.k = Num::K::kDate;
      n.d = v.D();
      return n;
    case VK::kCurrency:
      n.k = Num::K::kCurrency;
      n.i = v.I();
      return n;
    case VK::kStr:
      if (const auto i = ParseIntegerText(v.Text())) {
        n.i = *i;
        return n;
      }
      if (const auto d = ParseFloatText(v.Text())) {
        n.k = Num::K::kFloat;
        n.d = *d;
        return n;
      }
      break;
    default:
      break;
  }
  CannotConvert(v, to);
}

[[noreturn]] void IntOverflow() { RaiseRuntime(kClassIntOverflow, kMsgIntOverflow); }

// nearbyint uses the current rounding mode, which by default rounds ties to even: 2.5 gives 2 and
// 3.5 gives 4.
int64_t RoundToInt(double d, const Value& v, std::string_view to) {
  const double r = std::nearbyint(d);
  // The bounds are -2^63 and 2^63, the int64_t range; the negated test also rejects NaN, since
  // every comparison with NaN is false, before the cast.
  if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18)) CannotConvert(v, to);
  return static_cast<int64_t>(r);
}

// Only + and - are told apart; every other token multiplies, so callers pass only plus, minus or
// star. Overflow raises an error instead of wrapping: INT64_MAX + 1 raises integer overflow.
Value IntArith(Tok op, int64_t a, int64_t b) {
  int64_t r = 0;
  bool overflow = false;
  switch (op) {
    case Tok::kPlus:
      overflow = __builtin_add_overflow(a, b, &r);
      break;
    case Tok::kMinus:
      overflow = __builtin_sub_overflow(a, b, &r);
      break;
    default:
      overflow = __builtin_mul_overflow(a, b, &r);
      break;
  }
  if (overflow) IntOverflow();
  return Value::Int(r);
}

// Chooses the result type from the operand classes. Two integers give int64 arithmetic. Currency
// with integer or Currency gives scaled Currency. Any float or date goes through double.
Value Arith(Tok op, const Value& a, const Value& b) {
  const Num x = NumOf(a, "Double");
  const Num y = NumOf(b, "Double");
  using K = Num::K;
  if (x.k == K::kInt && y.k == K::kInt) return IntArith(op, x.i, y.i);
  // Currency wins only when no float or date takes part, so Currency + Float gives a Float.
  const bool currency = (x.k == K::kCurrency || y.k == K::kCurrency) && x.k != K::kFloat && y.k != K::kFloat &&
                        x.k != K::kDate && y.k != K::kDate;
  if (currency) {
    int64_t cx = x.i;
    int64_t cy = y.i;
    // An integer meeting Currency is scaled first: 3 + Currency 1.5 (raw 15000) gives 30000 +
    // 15000 = 45000, i.e. 4.5.
    if (x.k == K::kInt && __builtin_mul_overflow(x.i, 10000, &cx)) IntOverflow();
    if (y.k == K::kInt && __builtin_mul_overflow(y.i, 10000, &cy)) IntOverflow();
    return CurrencyArith(op, cx, cy);
  }
  const double dx = x.AsDouble();
  const double dy = y.AsDouble();
  const double r = CheckedFloat(op == Tok::kPlus ? dx + dy : op == Tok::kMinus ? dx - dy : dx * dy);
  // Exactly one date operand with + or - gives a Date (date + 1 is the next day). Two dates
  // subtract to a Float count of days. Any product is a Float.
  const bool date = (x.k == K::kDate) != (y.k == K::kDate) && op != Tok::kStar;
  return date ? Value::Date(r) : Value::Float(r);
}

// Two Booleans give Boolean logic; any other pair goes through VarToInt, so "6" and 3 gives 2 and
// 2.5 rounds to 2 first.
Value Bitwise(Tok op, const Value& a, const Value& b) {
  if (a.Kind() == VK::kBool && b.Kind() == VK::kBool) {
    const bool x = a.B();
    const bool y = b.B();
    return Value::Bool(op == Tok::kAnd ? (x && y) : op == Tok::kOr ? (x || y) : (x != y));
  }
  const int64_t x = VarToInt(a);
  const int64_t y = VarToInt(b);
  switch (op) {
    case Tok::kAnd:
      return Value::Int(x & y);
    case Tok::kOr:
      return Value::Int(x | y);
    case Tok::kXor:
      return Value::Int(x ^ y);
    case Tok::kShl:
      // The shift count keeps only its low 6 bits, so shl 64 shifts by 0 and shl 65 by 1. Shifting
      // the unsigned form makes shr logical: -1 shr 60 gives 15.
      return Value::Int(static_cast<int64_t>(static_cast<uint64_t>(x) << (y & 63)));
    case Tok::kShr:
      return Value::Int(static_cast<int64_t>(static_cast<uint64_t>(x) >> (y & 63)));
    case Tok::kDiv:
    case Tok::kMod:
      // Zero is checked first; then INT64_MIN div -1, whose quotient does not fit int64_t.
      if (y == 0) RaiseRuntime(kClassDivByZero, kMsgDivByZero);
      if (x == std::numeric_limits<int64_t>::min() && y == -1) IntOverflow();
      // C++ division truncates toward zero: -7 div 2 is -3 and -7 mod 2 is -1.
      return Value::Int(op == Tok::kDiv ? x / y : x % y);
    default:
      RaiseRuntime(kClassInvalidVariantOp, kMsgInvalidVariantOp);
  }
}

// Three-way order using only <, so a NaN operand compares as equal (0).
template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

// Both amounts are in units of 1/10000. A product carries the scale twice, so it is divided once:
// 1.5 * 2.0 is 15000 * 20000 / 10000 = 30000, i.e. 3.0. long double gives headroom before
// rounding. + and - keep the scale and go through IntArith with its overflow check.
Value CurrencyArith(Tok op, int64_t a, int64_t b) {
  if (op == Tok::kStar) {
    const long double r = std::nearbyint(static_cast<long double>(a) * static_cast<long double>(b) / 10000.0L);
    // Out of range, or NaN through the negated test, raises integer overflow, not the cast error.
    if (!(r > -9.2233720368547758e18L && r < 9.2233720368547758e18L)) IntOverflow();
    return Value::CurrencyRaw(static_cast<int64_t>(r));
  }
  Value r = IntArith(op, a, b);
  return Value::CurrencyRaw(r.I());
}

std::string VarTypeName(TVarType code) {
  // The array flag prefixes "Array " to the element type's name. Codes without a case, including
  // the Unicode string code, fall to "UnicodeString".
  if ((code & kVarArray) != 0) return "Array " + VarTypeName(code & kVarTypeMask);
  switch (code & kVarTypeMask) {
    case kVarEmpty:
      return "Empty";
    case kVarNull:
      return "Null";
    case kVarSmallInt:
      return "Smallint";
    case kVarInt:
      return "Integer";
    case kVarSingle:
      return "Single";
    case kVarDouble:
      return "Double";
    case kVarCurrency:
      return "Currency";
    case kVarDate:
      return "Date";
    case kVarUCS2Str:
      return "OleStr";
    case kVarDispatch:
      return "Dispatch";
    case kVarError:
      return "Error";
    case kVarBoolean:
      return "Boolean";
    case kVarVariant:
      return "Variant";
    case kVarUnknown:
      return "Unknown";
    case kVarShortInt:
      return "ShortInt";
    case kVarByte:
      return "Byte";
    case kVarWord:
      return "Word";
    case kVarLongWord:
      return "Cardinal";
    case kVarInt64:
      return "Int64";
    case kVarUInt64:
      return "UInt64";
    case kVarString:
    case kVarStrArg:
      return "String";
    default:
      return "UnicodeString";
  }
}

std::optional<int64_t> ParseIntegerText(StringView text) noexcept { return TzoConversion::ReadInteger(text); }

// After trimming, when the format settings use a separator other than ".", any text with a "." is
// rejected and the first separator is rewritten as ".". With "," as separator, "1,5" reads 1.5 and
// "1.5" fails.
std::optional<double> ParseFloatText(StringView text) {
  String s(strings_detail::TrimView(text));
  const String separator = FormatSettings()->DecimalSeparator;
  if (!separator.empty() && separator != u".") {
    if (s.find(u'.') != String::npos) return std::nullopt;
    const size_t at = s.find(separator);
    if (at != String::npos) {
      s.erase(at, separator.size());
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), u'.');
    }
  }
  // Blank or empty text is not a number.
  if (s.empty()) return std::nullopt;
  return TzoConversion::ReadReal(s);
}

String VarToText(const Value& value) {
  // Deref resolves a by-reference value first, as every conversion and operator below does.
  const Value& v = value.Deref();
  switch (v.Kind()) {
    case VK::kEmpty:
    case VK::kNull:
      return String();
    case VK::kBool:
      return v.B() ? u"True" : u"False";
    case VK::kInt:
      return DecimalText(v.I());
    case VK::kFloat:
      // Singles print with 7 significant digits, other floats with 15.
      return FloatToStrGeneral(v.D(), v.Code() == kVarSingle ? 7 : 15);
    case VK::kDate:
      return DateTimeFormat::FormatDateTime(u"c", v.D());
    case VK::kCurrency:
      return CurrencyToStr(v.I());
    case VK::kStr:
      return v.Text();
    default:
      CannotConvert(v, "UnicodeString");
  }
}

// Integers return as they are. Empty and False give 0, True gives -1. Other numbers round through
// RoundToInt: "2.5" gives 2, and Currency 1.5 (raw 15000) gives 2.
int64_t VarToInt(const Value& value) {
  const Value& v = value.Deref();
  if (v.Kind() == VK::kInt) return v.I();
  if (v.Kind() == VK::kNull) CannotConvert(v, "Integer");
  const Num n = NumOf(v, "Integer");
  switch (n.k) {
    case Num::K::kInt:
      return n.i;
    default:
      return RoundToInt(n.AsDouble(), v, "Integer");
  }
}

// Currency is divided by 10000; a date gives its day count as is.
double VarToFloat(const Value& value) {
  const Value& v = value.Deref();
  if (v.Kind() == VK::kNull) CannotConvert(v, "Double");
  return NumOf(v, "Double").AsDouble();
}

// Numbers are true when non-zero. Text is trimmed and accepts TRUE or FALSE in any ASCII case, or
// float text: " 0.0 " is false. Null, objects and other text raise the cast error.
bool VarToBool(const Value& value) {
  const Value& v = value.Deref();
  switch (v.Kind()) {
    case VK::kBool:
      return v.B();
    case VK::kEmpty:
      return false;
    case VK::kInt:
    case VK::kCurrency:
      return v.I() != 0;
    case VK::kFloat:
    case VK::kDate:
      return v.D() != 0;
    case VK::kStr: {
      const StringView t = strings_detail::TrimView(StringView(v.Text()));
      if (EqualsAsciiNoCase(t, u"TRUE")) return true;
      if (EqualsAsciiNoCase(t, u"FALSE")) return false;
      if (const auto d = ParseFloatText(t)) return *d != 0;
      break;
    }
    default:
      break;
  }
  CannotConvert(v, "Boolean");
}

int64_t VarToCurrency(const Value& value) {
  const Value& v = value.Deref();
  if (v.Kind() == VK::kCurrency) return v.I();
  if (v.Kind() == VK::kNull) CannotConvert(v, "Currency");
  const Num n = NumOf(v, "Currency");
  if (n.k == Num::K::kInt) {
    int64_t r = 0;
    if (__builtin_mul_overflow(n.i, 10000, &r)) CannotConvert(v, "Currency");
    return r;
  }
  return RoundToInt(n.AsDouble() * 10000.0, v, "Currency");
}

Value VarBinary(Tok op, const Value& left, const Value& right) {
  const Value& a = left.Deref();
  const Value& b = right.Deref();
  // Null in either operand makes Null for every operator, the bitwise ones and div included.
  if (a.Kind() == VK::kNull || b.Kind() == VK::kNull) return Value::Null();
  switch (op) {
    case Tok::kPlus:
      // Text joins only when both sides are text or Empty and at least one is text. Empty + Empty
      // falls to Arith and gives integer 0; "5" + 1 gives integer 6.
      if (IsTextLike(a) && IsTextLike(b) && (IsText(a) || IsText(b))) {
        // The joined text is kVarString only when each side is kVarString or Empty; otherwise it
        // is kVarUCS4Str.
        const bool ansi = (a.Code() == kVarString || a.Kind() == VK::kEmpty) && (b.Code() == kVarString || b.Kind() == VK::kEmpty);
        CheckTextLength(static_cast<int64_t>(a.Text().size() + b.Text().size()));
        String text = a.Text();
        text += b.Text();
        return Value::Str(std::move(text), ansi ? kVarString : kVarUCS4Str);
      }
      return Arith(op, a, b);
    case Tok::kMinus:
    case Tok::kStar:
      return Arith(op, a, b);
    case Tok::kSlash:
      // / always gives a Float: 7 / 2 is 3.5.
      return Value::Float(FloatDivide(VarToFloat(a), VarToFloat(b)));
    default:
      return Bitwise(op, a, b);
  }
}

Value VarUnary(Tok op, const Value& value) {
  const Value& v = value.Deref();
  if (v.Kind() == VK::kNull) return Value::Null();
  // not is logical on a Boolean and a bitwise complement of VarToInt otherwise: not 0 is -1, not
  // "5" is -6.
  if (op == Tok::kNot) return v.Kind() == VK::kBool ? Value::Bool(!v.B()) : Value::Int(~VarToInt(v));
  // Unary plus returns the value unconverted, so +"abc" stays text.
  if (op == Tok::kPlus) return v;
  const Num n = NumOf(v, "Double");
  switch (n.k) {
    case Num::K::kInt:
      // INT64_MIN has no positive int64 counterpart.
      if (n.i == std::numeric_limits<int64_t>::min()) IntOverflow();
      return Value::Int(-n.i);
    case Num::K::kCurrency:
      return Value::CurrencyRaw(-n.i);
    case Num::K::kDate:
      return Value::Date(-n.d);
    default:
      return Value::Float(-n.d);
  }
}

int VarCompare(const Value& left, const Value& right) {
  const Value& a = left.Deref();
  const Value& b = right.Deref();
  if (a.Kind() == VK::kNull || b.Kind() == VK::kNull) {
    // A Null left gives 0 - 1 = -1, a Null right gives 1 - 0 = 1, and both Null give 0.
    return static_cast<int>(b.Kind() == VK::kNull) - static_cast<int>(a.Kind() == VK::kNull);
  }
  // Text compares by code units, so case matters; Empty sorts as "".
  if (IsTextLike(a) && IsTextLike(b)) return Order(StringView(a.Text()), StringView(b.Text()));
  if (a.Kind() == VK::kBool && b.Kind() == VK::kBool) return Order(a.B(), b.B());
  // An object equals only the same object of the same kind; ordering it, or comparing it with a
  // non-object, raises the invalid operation error.
  if (a.Kind() == VK::kObject || b.Kind() == VK::kObject) {
    if (a.Kind() == b.Kind() && a.Obj() == b.Obj()) return 0;
    RaiseRuntime(kClassInvalidVariantOp, kMsgInvalidVariantOp);
  }
  // Text meeting a number compares as a number, so "10" is above 9. Same-class integers and
  // Currency compare exactly; mixed pairs compare as doubles.
  const Num x = NumOf(a, "Double");
  const Num y = NumOf(b, "Double");
  if (x.k == Num::K::kInt && y.k == Num::K::kInt) return Order(x.i, y.i);
  if (x.k == Num::K::kCurrency && y.k == Num::K::kCurrency) return Order(x.i, y.i);
  return Order(x.AsDouble(), y.AsDouble());
}

double CheckedFloat(double result) {
  // NaN raises the invalid operation error and infinity the float overflow error.
  if (std::isnan(result)) RaiseRuntime(kClassInvalidOp, kMsgInvalidOp);
  if (std::isinf(result)) RaiseRuntime(kClassFloatOverflow, kMsgFloatOverflow);
  return result;
}

double FloatDivide(double a, double b) {
  // -0.0 == 0 holds, so a negative zero divisor is caught too. 0 / 0 and NaN / 0 raise invalid
  // operation; other zero divisors raise zero divide instead of giving infinity.
  if (b == 0) {
    if (a == 0 || std::isnan(a)) RaiseRuntime(kClassInvalidOp, kMsgInvalidOp);
    RaiseRuntime(kClassZeroDivide, kMsgZeroDivide);
  }
  return CheckedFloat(a / b);
}

}  // namespace zo::platform::script
