// zoScriptValues.cpp: the operators and conversions of script values (platform/script).
#include "platform/script/zoScriptValues.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoTypes.h"

namespace zo::platform {
namespace {

[[noreturn]] void ConversionError(const Variant& v, std::string_view to) {
  const TVarType code = v.VarType();
  throw Exception("Could not convert variant of type (" + std::to_string(code) + ") into type (" +
                  std::string(to) + ")");
}

// Currency and Date count as floats because NumberOf reads them through AsDouble.
bool IsFloatCode(TVarType code) { return code == kVarSingle || code == kVarDouble || code == kVarCurrency || code == kVarDate; }

// A number read from a text: an integer when it is one, else a double. Blanks around it are allowed.
struct Number {
  bool isFloat = false;
  int64_t i = 0;
  double d = 0;
};

// Blanks are trimmed and a leading '+' is skipped, since from_chars refuses it. The integer parse
// must take the whole text: "42" gives i=42, while " 4.5 " stops at '.' and is read again as
// double 4.5. An integer too large for int64 fails the first parse and becomes a double. Empty
// text raises.
Number TextNumber(const Variant& v) {
  const std::string text = StringToAnsi(strings_detail::TrimView(StringView(TzoTypes::VarToStr(v))));
  Number n;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (!text.empty() && text.front() == '+') ++first;
  auto [p, ec] = std::from_chars(first, last, n.i);
  if (ec == std::errc() && p == last && first != last) return n;
  auto [q, ec2] = std::from_chars(first, last, n.d);
  if (ec2 != std::errc() || q != last || first == last) ConversionError(v, "Double");
  n.isFloat = true;
  return n;
}

// Empty counts as integer 0, and True as -1, so True + 1 gives 0. Any type other than integer,
// float, Boolean or text raises.
Number NumberOf(const Variant& value) {
  const Variant& v = value.Deref();
  Number n;
  if (v.IsEmpty()) return n;
  if (v.IsInteger()) {
    n.i = v.AsInt64();
    return n;
  }
  if (IsFloatCode(v.VarType())) {
    n.isFloat = true;
    n.d = v.AsDouble();
    return n;
  }
  if (v.VarType() == kVarBoolean) {
    n.i = v.AsBool() ? -1 : 0;
    return n;
  }
  if (v.IsText()) return TextNumber(v);
  ConversionError(v, "Double");
}

double AsDouble(const Number& n) { return n.isFloat ? n.d : static_cast<double>(n.i); }

bool BothText(const Variant& a, const Variant& b) {
  const Variant& x = a.Deref();
  const Variant& y = b.Deref();
  // At least one side must be text, so Empty = Empty compares as the numbers 0 and 0.
  return (x.IsText() || x.IsEmpty()) && (y.IsText() || y.IsEmpty()) && (x.IsText() || y.IsText());
}

bool BothBoolean(const Variant& a, const Variant& b) {
  return a.Deref().VarType() == kVarBoolean && b.Deref().VarType() == kVarBoolean;
}

// '/' always gives a double. div truncates toward zero, so -7 div 2 = -3 and -7 mod 2 = -1. The
// shift count keeps its low 6 bits (shl 65 shifts by 1), and shr is logical: -1 shr 60 = 15.
Variant Arithmetic(ScriptOp op, const Number& a, const Number& b) {
  if (op == ScriptOp::kDivide) {
    if (AsDouble(b) == 0) throw Exception(std::string("Division by zero"));
    return Variant(AsDouble(a) / AsDouble(b));
  }
  if (a.isFloat || b.isFloat) {
    if (op == ScriptOp::kDiv || op == ScriptOp::kMod || op == ScriptOp::kShl || op == ScriptOp::kShr) {
      throw Exception(std::string("Invalid variant operation"));
    }
    const double x = AsDouble(a), y = AsDouble(b);
    return Variant(op == ScriptOp::kAdd ? x + y : op == ScriptOp::kSub ? x - y : x * y);
  }
  int64_t r = 0;
  switch (op) {
    case ScriptOp::kAdd:
      if (__builtin_add_overflow(a.i, b.i, &r)) throw Exception(std::string("Integer overflow"));
      break;
    case ScriptOp::kSub:
      if (__builtin_sub_overflow(a.i, b.i, &r)) throw Exception(std::string("Integer overflow"));
      break;
    case ScriptOp::kMul:
      if (__builtin_mul_overflow(a.i, b.i, &r)) throw Exception(std::string("Integer overflow"));
      break;
    case ScriptOp::kDiv:
    case ScriptOp::kMod:
      if (b.i == 0) throw Exception(std::string("Division by zero"));
      if (a.i == std::numeric_limits<int64_t>::min() && b.i == -1) throw Exception(std::string("Integer overflow"));
      r = op == ScriptOp::kDiv ? a.i / b.i : a.i % b.i;
      break;
    case ScriptOp::kShl:
    case ScriptOp::kShr: {
      const auto bits = static_cast<uint64_t>(b.i) & 63;
      r = op == ScriptOp::kShl ? static_cast<int64_t>(static_cast<uint64_t>(a.i) << bits)
                               : static_cast<int64_t>(static_cast<uint64_t>(a.i) >> bits);
      break;
    }
    default:
      throw Exception(std::string("Invalid variant operation"));
  }
  return ScriptIntegerValue(r);
}

// Two integers compare as int64, so values beyond 2^53 keep exact order. A NaN on either side
// falls through both tests and yields 1.
int Compare(const Variant& a, const Variant& b) {
  if (BothText(a, b)) {
    const String x = ScriptText(a), y = ScriptText(b);
    return x < y ? -1 : x == y ? 0 : 1;
  }
  if (BothBoolean(a, b)) return static_cast<int>(a.Deref().AsBool()) - static_cast<int>(b.Deref().AsBool());
  const Number x = NumberOf(a), y = NumberOf(b);
  if (!x.isFloat && !y.isFloat) return x.i < y.i ? -1 : x.i == y.i ? 0 : 1;
  const double dx = AsDouble(x), dy = AsDouble(y);
  return dx < dy ? -1 : dx == dy ? 0 : 1;
}

// Non-Boolean operands are combined bitwise, so True and 6 gives -1 & 6 = 6.
Variant Logical(ScriptOp op, const Variant& a, const Variant& b) {
  if (BothBoolean(a, b)) {
    const bool x = a.Deref().AsBool(), y = b.Deref().AsBool();
    return Variant(op == ScriptOp::kAnd ? (x && y) : op == ScriptOp::kOr ? (x || y) : (x != y));
  }
  const int64_t x = ScriptInteger(a), y = ScriptInteger(b);
  return ScriptIntegerValue(op == ScriptOp::kAnd ? (x & y) : op == ScriptOp::kOr ? (x | y) : (x ^ y));
}

}  // namespace

Variant ScriptIntegerValue(int64_t Value) noexcept {
  if (Value >= INT32_MIN && Value <= INT32_MAX) return Variant::Int32(static_cast<int32_t>(Value));
  return Variant::Int64(Value);
}

String ScriptText(const Variant& Value) { return TzoTypes::VarToStr(Value); }

int64_t ScriptInteger(const Variant& Value) {
  const Number n = NumberOf(Value);
  if (!n.isFloat) return n.i;
  const double r = std::nearbyint(n.d);
  if (!(r >= -9.2e18 && r <= 9.2e18)) ConversionError(Value.Deref(), "Int64");
  return static_cast<int64_t>(r);
}

int32_t ScriptInt32(const Variant& Value) {
  const int64_t v = ScriptInteger(Value);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    throw Exception(std::string("Integer overflow"));
  }
  return static_cast<int32_t>(v);
}

double ScriptFloat(const Variant& Value) { return AsDouble(NumberOf(Value)); }

// Numbers are true when nonzero, and text must be "True" or "False" in any case. Empty, and any
// other text, raise.
bool ScriptBoolean(const Variant& Value) {
  const Variant& v = Value.Deref();
  if (v.VarType() == kVarBoolean) return v.AsBool();
  if (v.IsInteger() || IsFloatCode(v.VarType())) return ScriptFloat(v) != 0;
  if (v.IsText()) {
    const String upper = UpperCaseText(ScriptText(v));
    if (upper == u"TRUE") return true;
    if (upper == u"FALSE") return false;
  }
  throw Exception(std::string("Could not convert variant to Boolean"));
}

Variant ScriptBinary(ScriptOp Op, const Variant& Left, const Variant& Right) {
  switch (Op) {
    case ScriptOp::kAdd:
      // Text joins only when BothText holds: "1" + 2 goes through NumberOf and gives 3.
      if (BothText(Left, Right)) return Variant(ScriptText(Left) + ScriptText(Right));
      return Arithmetic(Op, NumberOf(Left), NumberOf(Right));
    case ScriptOp::kSub:
    case ScriptOp::kMul:
    case ScriptOp::kDivide:
    case ScriptOp::kDiv:
    case ScriptOp::kMod:
    case ScriptOp::kShl:
    case ScriptOp::kShr:
      return Arithmetic(Op, NumberOf(Left), NumberOf(Right));
    case ScriptOp::kAnd:
    case ScriptOp::kOr:
    case ScriptOp::kXor:
      return Logical(Op, Left, Right);
    case ScriptOp::kEq:
      return Variant(Compare(Left, Right) == 0);
    case ScriptOp::kNe:
      return Variant(Compare(Left, Right) != 0);
    case ScriptOp::kLt:
      return Variant(Compare(Left, Right) < 0);
    case ScriptOp::kLe:
      return Variant(Compare(Left, Right) <= 0);
    case ScriptOp::kGt:
      return Variant(Compare(Left, Right) > 0);
    case ScriptOp::kGe:
      return Variant(Compare(Left, Right) >= 0);
    default:
      throw Exception(std::string("Invalid variant operation"));
  }
}

// not is logical on a Boolean and bitwise on anything else, so not 0 = -1. Negating INT64_MIN
// raises because its negation does not fit.
Variant ScriptUnary(ScriptOp Op, const Variant& Value) {
  const Variant& v = Value.Deref();
  if (Op == ScriptOp::kNot) {
    if (v.VarType() == kVarBoolean) return Variant(!v.AsBool());
    return ScriptIntegerValue(~ScriptInteger(v));
  }
  const Number n = NumberOf(v);
  if (Op == ScriptOp::kPlus) return n.isFloat ? Variant(n.d) : ScriptIntegerValue(n.i);
  if (n.isFloat) return Variant(-n.d);
  if (n.i == std::numeric_limits<int64_t>::min()) throw Exception(std::string("Integer overflow"));
  return ScriptIntegerValue(-n.i);
}

}  // namespace zo::platform
