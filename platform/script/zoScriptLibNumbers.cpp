// zoScriptLibNumbers.cpp: the numeric routines of the script runtime library (platform/script).
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "platform/script/zoScriptBuiltins.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptVariantOps.h"

namespace zo::platform::script {

namespace {

// Never returns; callers rely on this to skip the conversion that follows.
[[noreturn]] void InvalidOp() { RaiseRuntime(kClassInvalidOp, kMsgInvalidOp); }

// A float as an Int64, as Round and Trunc give it; values beyond Int64 raise EInvalidOp.
int64_t ToInt64(double v) {
  // The range is -2^63 to just below 2^63, because 2^63 itself is not an Int64. Writing the test
  // as a negation also rejects NaN, since every comparison with NaN is false.
  if (!(v >= -9.2233720368547758e18 && v < 9.2233720368547758e18)) InvalidOp();
  return static_cast<int64_t>(v);
}

// In the default rounding mode, halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
Value Round(Runtime&, Value* a, size_t) { return Value::Int(ToInt64(std::nearbyint(a[0].D())), kVarInt64); }
Value Trunc(Runtime&, Value* a, size_t) { return Value::Int(ToInt64(std::trunc(a[0].D())), kVarInt64); }
Value Ceil(Runtime&, Value* a, size_t) { return Value::Int(ToInt64(std::ceil(a[0].D())), kVarInt64); }
Value Floor(Runtime&, Value* a, size_t) { return Value::Int(ToInt64(std::floor(a[0].D())), kVarInt64); }
// The sign is kept, e.g. -1.25 gives -0.25.
Value Frac(Runtime&, Value* a, size_t) { return Value::Float(a[0].D() - std::trunc(a[0].D())); }
Value Int(Runtime&, Value* a, size_t) { return Value::Float(std::trunc(a[0].D())); }

Value AbsI32(Runtime&, Value* a, size_t) {
  const auto v = static_cast<int32_t>(a[0].I());
  // Negating in unsigned arithmetic avoids signed overflow.
  return Value::Int(v < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(v)) : v, kVarInt);
}
Value AbsI64(Runtime&, Value* a, size_t) {
  const int64_t v = a[0].I();
  return Value::Int(v < 0 ? static_cast<int64_t>(0u - static_cast<uint64_t>(v)) : v, kVarInt64);
}
Value AbsF(Runtime&, Value* a, size_t) { return Value::Float(std::fabs(a[0].D())); }

Value SqrI32(Runtime&, Value* a, size_t) {
  const auto v = static_cast<uint32_t>(a[0].I());
  // The product wraps modulo 2^32 in unsigned arithmetic rather than overflowing, e.g. 65536
  // squared gives 0.
  return Value::Int(static_cast<int32_t>(v * v), kVarInt);
}
Value SqrI64(Runtime&, Value* a, size_t) {
  const auto v = static_cast<uint64_t>(a[0].I());
  return Value::Int(static_cast<int64_t>(v * v), kVarInt64);
}
Value SqrF(Runtime&, Value* a, size_t) { return Value::Float(CheckedFloat(a[0].D() * a[0].D())); }

Value Sqrt(Runtime&, Value* a, size_t) {
  if (a[0].D() < 0) InvalidOp();
  return Value::Float(std::sqrt(a[0].D()));
}

Value Power(Runtime&, Value* a, size_t) {
  const double base = a[0].D();
  const double exponent = a[1].D();
  // Checked first, so any base, including 0, gives 1 before the zero-divide test.
  if (exponent == 0) return Value::Float(1);
  if (base == 0 && exponent < 0) RaiseRuntime(kClassZeroDivide, kMsgZeroDivide);
  return Value::Float(CheckedFloat(std::pow(base, exponent)));
}

Value IntPower(Runtime&, Value* a, size_t) {
  const double base = a[0].D();
  const int64_t exponent = a[1].I();
  // Zero raised to a negative power raises EZeroDivide instead of returning infinity.
  if (base == 0 && exponent < 0) RaiseRuntime(kClassZeroDivide, kMsgZeroDivide);
  return Value::Float(CheckedFloat(std::pow(base, static_cast<double>(exponent))));
}

Value Exp(Runtime&, Value* a, size_t) { return Value::Float(CheckedFloat(std::exp(a[0].D()))); }

Value Ln(Runtime&, Value* a, size_t) {
  const double v = a[0].D();
  // Zero raises EZeroDivide, while a negative value or NaN raises EInvalidOp.
  if (v == 0) RaiseRuntime(kClassZeroDivide, kMsgZeroDivide);
  if (v < 0 || std::isnan(v)) InvalidOp();
  return Value::Float(std::log(v));
}

// Both arguments are read as 64 bits; the Integer overloads only change the result kind.
Value MinI32(Runtime&, Value* a, size_t) { return Value::Int(std::min(a[0].I(), a[1].I()), kVarInt); }
Value MaxI32(Runtime&, Value* a, size_t) { return Value::Int(std::max(a[0].I(), a[1].I()), kVarInt); }
Value MinI64(Runtime&, Value* a, size_t) { return Value::Int(std::min(a[0].I(), a[1].I()), kVarInt64); }
Value MaxI64(Runtime&, Value* a, size_t) { return Value::Int(std::max(a[0].I(), a[1].I()), kVarInt64); }
// a[1] is chosen only when strictly smaller, so ties and a NaN in a[1] return a[0]. MaxF works the
// same way.
Value MinF(Runtime&, Value* a, size_t) { return Value::Float(a[1].D() < a[0].D() ? a[1].D() : a[0].D()); }
Value MaxF(Runtime&, Value* a, size_t) { return Value::Float(a[1].D() > a[0].D() ? a[1].D() : a[0].D()); }
// In two's complement the low bit also marks negative odd values, e.g. -3 & 1 = 1.
Value Odd(Runtime&, Value* a, size_t) { return Value::Bool((a[0].I() & 1) != 0); }
Value Pi(Runtime&, Value*, size_t) { return Value::Float(std::numbers::pi); }

// Each thread draws from its own generator; Randomize seeds it from the system's entropy.
std::mt19937_64& Generator() {
  // Without Randomize, each thread starts from the generator's fixed default seed, so it repeats
  // the same sequence every run.
  thread_local std::mt19937_64 generator;
  return generator;
}

Value RandomFloat(Runtime&, Value*, size_t) {
  // The range is 0 inclusive to 1 exclusive.
  return Value::Float(std::uniform_real_distribution<double>(0.0, 1.0)(Generator()));
}

Value RandomRange(Runtime&, Value* a, size_t) {
  const int64_t n = a[0].I();
  // Any n of 1 or less, negatives included, gives 0; otherwise the result is uniform over 0 to n -
  // 1.
  if (n <= 1) return Value::Int(0, kVarInt);
  return Value::Int(std::uniform_int_distribution<int64_t>(0, n - 1)(Generator()), kVarInt);
}

Value Randomize(Runtime&, Value*, size_t) {
  // Reseeds only the calling thread's generator.
  Generator().seed(std::random_device{}());
  return Value();
}

}  // namespace

void AddNumberBuiltins(BuiltinTable& t) {
  const Type& I = IntegerType();
  const Type& L = Int64Type();
  const Type& D = DoubleType();
  const Type& B = BooleanType();
  t.Add(u"Round", {In(D)}, L, Round);
  t.Add(u"Trunc", {In(D)}, L, Trunc);
  t.Add(u"Ceil", {In(D)}, L, Ceil);
  t.Add(u"Floor", {In(D)}, L, Floor);
  t.Add(u"Frac", {In(D)}, D, Frac);
  t.Add(u"Int", {In(D)}, D, Int);
  t.Add(u"Abs", {In(I)}, I, AbsI32);
  t.Add(u"Abs", {In(L)}, L, AbsI64);
  t.Add(u"Abs", {In(D)}, D, AbsF);
  t.Add(u"Sqr", {In(I)}, I, SqrI32);
  t.Add(u"Sqr", {In(L)}, L, SqrI64);
  t.Add(u"Sqr", {In(D)}, D, SqrF);
  t.Add(u"Sqrt", {In(D)}, D, Sqrt);
  t.Add(u"Power", {In(D), In(D)}, D, Power);
  t.Add(u"IntPower", {In(D), In(I)}, D, IntPower);
  t.Add(u"Exp", {In(D)}, D, Exp);
  t.Add(u"Ln", {In(D)}, D, Ln);
  t.Add(u"Min", {In(I), In(I)}, I, MinI32);
  t.Add(u"Min", {In(L), In(L)}, L, MinI64);
  t.Add(u"Min", {In(D), In(D)}, D, MinF);
  t.Add(u"Max", {In(I), In(I)}, I, MaxI32);
  t.Add(u"Max", {In(L), In(L)}, L, MaxI64);
  t.Add(u"Max", {In(D), In(D)}, D, MaxF);
  t.Add(u"Odd", {In(L)}, B, Odd);
  t.Add(u"Pi", {}, D, Pi);
  t.Add(u"Random", {}, D, RandomFloat, false);
  t.Add(u"Random", {In(I)}, I, RandomRange, false);
  t.Add(u"Randomize", {}, VoidType(), Randomize, false);
}

}  // namespace zo::platform::script
