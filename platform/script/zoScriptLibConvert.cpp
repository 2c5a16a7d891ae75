// zoScriptLibConvert.cpp: the conversion and formatting routines of the script runtime library
// (platform/script).
#include <limits>

#include "foundation/text/zoCase.h"
#include "platform/script/zoScriptBuiltins.h"
#include "platform/script/zoScriptClassTable.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptFormat.h"
#include "platform/script/zoScriptVariantOps.h"

namespace zo::platform::script {

namespace {

// Integer results must fit 32 bits; parsing yields 64 bits, so this check separates StrToInt from
// StrToInt64.
bool FitsInteger(int64_t v) { return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max(); }

// One function serves both the Integer and the Int64 overload, since I() yields 64 bits either
// way.
Value IntToStr(Runtime&, Value* a, size_t) { return Value::Str(DecimalText(a[0].I())); }

// Digits above 32 are not padded.
Value Hex(uint64_t v, int64_t digits) { return Value::Str(HexText(v, digits >= 0 && digits <= 32 ? static_cast<int32_t>(digits) : 0)); }

// Truncating to 32 bits prints a negative Integer as its two's-complement digits, e.g. -1 gives
// FFFFFFFF; the 64-bit overload gives sixteen F's.
Value IntToHex32(Runtime&, Value* a, size_t) { return Hex(static_cast<uint32_t>(a[0].I()), a[1].I()); }
Value IntToHex64(Runtime&, Value* a, size_t) { return Hex(static_cast<uint64_t>(a[0].I()), a[1].I()); }

Value StrToInt(Runtime&, Value* a, size_t) {
  const auto v = ParseIntegerText(a[0].Text());
  // An out-of-range number raises the same EConvertError as unparsable text.
  if (!v || !FitsInteger(*v)) RaiseRuntime(kClassConvertError, InvalidInteger(a[0].Text()));
  return Value::Int(*v, kVarInt);
}

Value StrToIntDef(Runtime&, Value* a, size_t) {
  const auto v = ParseIntegerText(a[0].Text());
  // The default is returned unchecked. Text outside the Integer range also falls back to it.
  return Value::Int(v && FitsInteger(*v) ? *v : a[1].I(), kVarInt);
}

Value StrToInt64(Runtime&, Value* a, size_t) {
  const auto v = ParseIntegerText(a[0].Text());
  if (!v) RaiseRuntime(kClassConvertError, InvalidInteger(a[0].Text()));
  return Value::Int(*v, kVarInt64);
}

Value StrToInt64Def(Runtime&, Value* a, size_t) {
  const auto v = ParseIntegerText(a[0].Text());
  return Value::Int(v ? *v : a[1].I(), kVarInt64);
}

Value TryStrToInt(Runtime&, Value* a, size_t) {
  const auto v = ParseIntegerText(a[0].Text());
  // The out parameter is written only on success; on failure its old value is left unchanged.
  if (!v || !FitsInteger(*v)) return Value::Bool(false);
  *a[1].Target() = Value::Int(*v, kVarInt);
  return Value::Bool(true);
}

Value StrToFloat(Runtime&, Value* a, size_t) {
  const auto v = ParseFloatText(a[0].Text());
  if (!v) RaiseRuntime(kClassConvertError, InvalidFloat(a[0].Text()));
  return Value::Float(*v);
}

Value StrToFloatDef(Runtime&, Value* a, size_t) {
  const auto v = ParseFloatText(a[0].Text());
  return Value::Float(v ? *v : a[1].D());
}

Value TryStrToFloat(Runtime&, Value* a, size_t) {
  const auto v = ParseFloatText(a[0].Text());
  // As with TryStrToInt, the target is written only when parsing succeeds.
  if (!v) return Value::Bool(false);
  *a[1].Target() = Value::Float(*v);
  return Value::Bool(true);
}

Value FloatToStr(Runtime&, Value* a, size_t) { return Value::Str(FloatToStrGeneral(a[0].D(), 15)); }
// The argument is the amount scaled by 10000, e.g. 15000 gives "1.5".
Value CurrToStr(Runtime&, Value* a, size_t) { return Value::Str(CurrencyToStr(a[0].I())); }
Value FormatFloatFn(Runtime&, Value* a, size_t) { return Value::Str(FormatFloat(a[0].Text(), a[1].D())); }
Value Format(Runtime&, Value* a, size_t) { return Value::Str(FormatText(a[0].Text(), a[1].Items())); }

Value BoolToStr(Runtime&, Value* a, size_t n) {
  // Without the second argument, the numeric form is used: -1 for true, 0 for false.
  const bool words = n > 1 && a[1].B();
  if (words) return Value::Str(a[0].B() ? u"True" : u"False");
  return Value::Str(a[0].B() ? u"-1" : u"0");
}

Value StrToBool(Runtime&, Value* a, size_t) {
  const String& s = a[0].Text();
  // TRUE and FALSE match in any ASCII case. Any other parsable number gives true unless it is
  // zero, e.g. "2" gives true and "0.0" gives false.
  if (EqualsAsciiNoCase(s, u"TRUE")) return Value::Bool(true);
  if (EqualsAsciiNoCase(s, u"FALSE")) return Value::Bool(false);
  // Text holding a space or tab is rejected even if ParseFloatText would accept it.
  if (const auto v = ParseFloatText(s); v && s.find_first_of(u" \t") == String::npos) return Value::Bool(*v != 0);
  // No return follows, so RaiseRuntime must not return.
  RaiseRuntime(kClassConvertError, InvalidBoolean(s));
}

Value VarToStrFn(Runtime&, Value* a, size_t) { return Value::Str(VarToText(a[0])); }

Value ExceptionMessageFn(Runtime& rt, Value*, size_t) {
  // Gives the message of the innermost exception being handled, or an empty text outside any
  // handler.
  return Value::Str(rt.handling.empty() ? String() : ExceptionMessage(rt.handling.back().object));
}

}  // namespace

// A name added more than once becomes an overload chosen by parameter types, e.g. IntToHex for
// Integer and for Int64.
void AddConversionBuiltins(BuiltinTable& t) {
  const Type& S = StringType();
  const Type& I = IntegerType();
  const Type& L = Int64Type();
  const Type& D = DoubleType();
  const Type& B = BooleanType();
  t.Add(u"IntToStr", {In(I)}, S, IntToStr);
  t.Add(u"IntToStr", {In(L)}, S, IntToStr);
  t.Add(u"IntToHex", {In(I), In(I)}, S, IntToHex32);
  t.Add(u"IntToHex", {In(L), In(I)}, S, IntToHex64);
  t.Add(u"StrToInt", {In(S)}, I, StrToInt);
  t.Add(u"StrToIntDef", {In(S), In(I)}, I, StrToIntDef);
  t.Add(u"StrToInt64", {In(S)}, L, StrToInt64);
  t.Add(u"StrToInt64Def", {In(S), In(L)}, L, StrToInt64Def);
  t.Add(u"TryStrToInt", {In(S), Out(I)}, B, TryStrToInt, false);
  t.Add(u"StrToFloat", {In(S)}, D, StrToFloat);
  t.Add(u"StrToFloatDef", {In(S), In(D)}, D, StrToFloatDef);
  t.Add(u"TryStrToFloat", {In(S), Out(D)}, B, TryStrToFloat, false);
  t.Add(u"FloatToStr", {In(D)}, S, FloatToStr);
  t.Add(u"CurrToStr", {In(CurrencyType())}, S, CurrToStr);
  t.Add(u"FormatFloat", {In(S), In(D)}, S, FormatFloatFn);
  t.Add(u"Format", {In(S), In(ArrayOfConstType())}, S, Format);
  t.Add(u"BoolToStr", {In(B), In(B)}, S, BoolToStr, true, 1);
  t.Add(u"StrToBool", {In(S)}, B, StrToBool);
  t.Add(u"VarToStr", {In(VariantType())}, S, VarToStrFn);
  t.Add(u"ExceptionMessage", {}, S, ExceptionMessageFn, false);
}

}  // namespace zo::platform::script
