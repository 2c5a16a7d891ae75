// zoScriptConvert.cpp: conversions between script types, and the zero values of types (platform/script).
#include "platform/script/zoScriptConvert.h"

#include <cmath>

#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptNodes.h"
#include "platform/script/zoScriptVariantOps.h"

namespace zo::platform::script {

namespace {

// True when inner's range lies within outer's. For example, 0..255 fits inside
// -2147483648..2147483647, so no wrap is needed.
bool Contains(const Type& outer, const Type& inner) { return inner.low >= outer.low && inner.high <= outer.high; }

// Scalars, strings, class instances and nil convert into a Variant, and a Variant needs nothing.
// Every other kind has no conversion.
std::optional<Conv> ToVariantFrom(const Type& from) {
  switch (from.kind) {
    case TK::kVariant:
      return Conv::kNone;
    case TK::kInteger:
    case TK::kBoolean:
    case TK::kChar:
    case TK::kEnum:
    case TK::kFloat:
    case TK::kCurrency:
    case TK::kString:
    case TK::kClass:
    case TK::kNil:
      return Conv::kToVariant;
    default:
      return std::nullopt;
  }
}

std::optional<Conv> OrdinalConversion(const Type& from, const Type& to, bool explicitCast) {
  // From a Variant, the target kind picks the run-time conversion: Boolean, Char, or an integer
  // conversion for Integer and enums.
  if (from.kind == TK::kVariant) return to.kind == TK::kBoolean ? Conv::kVarToBool : to.kind == TK::kChar ? Conv::kVarToChar : Conv::kVarToInt;
  if (SameOrdinalFamily(from, to)) {
    // Within one ordinal family, only an integer target whose range does not contain the source's
    // range needs wrapping. A 64-bit range going into a 32-bit integer gets kWrapInt, while the
    // reverse gets kNone.
    return to.kind == TK::kInteger && !Contains(to, from) ? Conv::kWrapInt : Conv::kNone;
  }
  // An explicit cast lets any ordinal reach any ordinal target.
  if (explicitCast && IsOrdinal(from)) return Conv::kOrdCast;
  return std::nullopt;
}

// Dynamic arrays of the same element type share their storage on assignment.
bool SameArrayElement(const Type& a, const Type& b) {
  // Two element types match when they are the same Type object, or when both are dynamic arrays
  // whose elements match in turn. Nested dynamic arrays thus match across separate declarations,
  // while other element types match only by identity.
  if (&a == &b) return true;
  return a.kind == TK::kDynArray && b.kind == TK::kDynArray && SameArrayElement(*a.element, *b.element);
}

}  // namespace

std::optional<Conv> ConversionFor(const Type& from, const Type& to, bool explicitCast) {
  // The same Type object needs no conversion. Otherwise the target kind chooses the rules, and
  // nullopt means the types do not meet.
  if (&from == &to) return Conv::kNone;
  switch (to.kind) {
    case TK::kVariant:
      return ToVariantFrom(from);
    case TK::kInteger:
    case TK::kBoolean:
    case TK::kChar:
    case TK::kEnum:
      return OrdinalConversion(from, to, explicitCast);
    case TK::kFloat:
      switch (from.kind) {
        case TK::kInteger:
          return Conv::kIntToFloat;
        case TK::kFloat:
          // Only double to single needs rounding; single to double and same-width conversions pass
          // the value unchanged.
          return to.isSingle && !from.isSingle ? Conv::kFloatToSingle : Conv::kNone;
        case TK::kCurrency:
          return Conv::kCurrencyToFloat;
        case TK::kVariant:
          return Conv::kVarToFloat;
        default:
          return std::nullopt;
      }
    case TK::kCurrency:
      switch (from.kind) {
        case TK::kInteger:
          return Conv::kIntToCurrency;
        case TK::kFloat:
          return Conv::kFloatToCurrency;
        case TK::kCurrency:
          return Conv::kNone;
        case TK::kVariant:
          return Conv::kVarToCurrency;
        default:
          return std::nullopt;
      }
    case TK::kString:
      if (from.kind == TK::kString) return Conv::kNone;
      if (from.kind == TK::kChar) return Conv::kCharToStr;
      if (from.kind == TK::kVariant) return Conv::kVarToStr;
      return std::nullopt;
    case TK::kClass:
      // nil fits any class, and a Variant is checked at run time. Between classes, conversion
      // toward an ancestor is free, while any other direction needs an explicit cast and a
      // run-time check.
      if (from.kind == TK::kNil) return Conv::kNone;
      if (from.kind == TK::kVariant) return Conv::kVarToObject;
      if (from.kind != TK::kClass) return std::nullopt;
      if (from.cls->InheritsFrom(*to.cls)) return Conv::kNone;
      if (explicitCast) return Conv::kClassCheck;
      return std::nullopt;
    case TK::kDynArray:
      if (from.kind == TK::kNil) return Conv::kNilToArray;
      if (from.kind == TK::kDynArray && SameArrayElement(*from.element, *to.element)) return Conv::kNone;
      return std::nullopt;
    case TK::kSet:
      // A null element type on either side matches any set.
      if (from.kind == TK::kSet && (from.element == nullptr || to.element == nullptr || SameOrdinalFamily(*from.element, *to.element))) {
        return Conv::kNone;
      }
      return std::nullopt;
    case TK::kClassRef:
      // Class references convert only toward an ancestor; an explicit cast allows nothing more
      // here.
      if (from.kind == TK::kClassRef && from.cls->InheritsFrom(*to.cls)) return Conv::kNone;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

void CheckClass(const Value& v, const ScriptClass& cls) {
  // Passes an object of cls or a descendant and a nil object. Empty and Null variants pass too;
  // every other value raises EInvalidCast.
  if (v.Kind() == VK::kObject && (v.Obj() == nullptr || v.Obj()->Class().InheritsFrom(cls))) return;
  if (v.Kind() == VK::kEmpty || v.Kind() == VK::kNull) return;
  RaiseRuntime(kClassInvalidCast, kMsgInvalidCast);
}

// conv must be one ConversionFor chose for from and to, since each case reads v through the
// accessor of the source kind.
Value ApplyConv(Conv conv, const Type& from, const Type& to, Value v) {
  switch (conv) {
    case Conv::kNone:
      return v;
    case Conv::kWrapInt:
      // WrapInt keeps the value within to's integer kind, and VariantCodeOf tags the result with
      // the target's variant code.
      return Value::Int(WrapInt(to.intKind, v.I()), VariantCodeOf(to));
    case Conv::kIntToFloat:
      return Value::Float(to.isSingle ? static_cast<float>(v.I()) : static_cast<double>(v.I()), VariantCodeOf(to));
    case Conv::kIntToCurrency: {
      int64_t scaled = 0;
      // Currency is stored scaled by 10000, so 5 becomes 50000. A product beyond int64 raises
      // EIntOverflow instead of wrapping.
      if (__builtin_mul_overflow(v.I(), 10000, &scaled)) RaiseRuntime(kClassIntOverflow, kMsgIntOverflow);
      return Value::CurrencyRaw(scaled);
    }
    case Conv::kFloatToCurrency: {
      // For example, 1.23456 * 10000 = 12345.6, which rounds to 12346. The negated range test also
      // sends NaN to EOverflow, because NaN fails both comparisons.
      const double scaled = std::nearbyint(v.D() * 10000.0);
      if (!(scaled > -9.2233720368547758e18 && scaled < 9.2233720368547758e18)) RaiseRuntime(kClassFloatOverflow, kMsgFloatOverflow);
      return Value::CurrencyRaw(static_cast<int64_t>(scaled));
    }
    case Conv::kCurrencyToFloat:
      // Divides the raw scaled integer back, so 12346 gives 1.2346.
      return Value::Float(static_cast<double>(v.I()) / 10000.0, VariantCodeOf(to));
    case Conv::kFloatToSingle:
      return Value::Float(static_cast<float>(v.D()), kVarSingle);
    case Conv::kCharToStr:
      return Value::Char(static_cast<char16_t>(v.I()));
    case Conv::kToVariant:
      // Boxing into a Variant keeps the source's variant code. Chars become Char values, floats
      // keep their width code, and nil becomes a nil object.
      switch (from.kind) {
        case TK::kChar:
          return Value::Char(static_cast<char16_t>(v.I()));
        case TK::kFloat:
          return Value::Float(v.D(), VariantCodeOf(from));
        case TK::kNil:
          return Value::Object(nullptr);
        default:
          v.SetCode(VariantCodeOf(from));
          return v;
      }
    case Conv::kVarToInt:
      // Only Integer targets wrap; enum targets take VarToInt's result as is.
      return Value::Int(to.kind == TK::kInteger ? WrapInt(to.intKind, VarToInt(v)) : VarToInt(v), VariantCodeOf(to));
    case Conv::kVarToFloat:
      return Value::Float(VarToFloat(v), VariantCodeOf(to));
    case Conv::kVarToCurrency:
      return Value::CurrencyRaw(VarToCurrency(v));
    case Conv::kVarToBool:
      return Value::Bool(VarToBool(v));
    case Conv::kVarToStr:
      return Value::Str(VarToText(v));
    case Conv::kVarToChar: {
      const Value& d = v.Deref();
      // An integer variant keeps only its low 16 bits. Any other variant goes through its text and
      // takes the first code unit, so 'AB' gives 'A' and empty text gives 0.
      if (d.Kind() == VK::kInt) return Value::Int(static_cast<char16_t>(d.I()));
      const String text = VarToText(d);
      return Value::Int(text.empty() ? 0 : text.front());
    }
    case Conv::kVarToObject: {
      Value d = v.Deref();
      // Empty and Null variants become nil. Any other non-object raises EVariantTypeCastError
      // naming the variant's type, and an object is then checked against the target class.
      if (d.Kind() == VK::kEmpty || d.Kind() == VK::kNull) return Value::Object(nullptr);
      if (d.Kind() != VK::kObject) RaiseRuntime(kClassVariantCast, VariantConvertError(VarTypeName(d.Code()), "TObject"));
      CheckClass(d, *to.cls);
      return d;
    }
    case Conv::kOrdCast:
      // Boolean(2) is True because any nonzero value counts. Integer targets wrap to their kind,
      // Char keeps the low 16 bits, and enums take the value as is.
      if (to.kind == TK::kBoolean) return Value::Bool(v.I() != 0);
      if (to.kind == TK::kInteger) return Value::Int(WrapInt(to.intKind, v.I()), VariantCodeOf(to));
      if (to.kind == TK::kChar) return Value::Int(static_cast<char16_t>(v.I()));
      return Value::Int(v.I());
    case Conv::kClassCheck:
      CheckClass(v, *to.cls);
      return v;
    case Conv::kNilToArray:
      return Value::NilArray();
  }
  return v;
}

// Builds the default value of a type. Records and static arrays are filled field by field and
// element by element, recursively.
Value ZeroValue(const Type& t) {
  switch (t.kind) {
    case TK::kInteger:
      return Value::Int(0, VariantCodeOf(t));
    case TK::kChar:
    case TK::kEnum:
      return Value::Int(0);
    case TK::kBoolean:
      return Value::Bool(false);
    case TK::kFloat:
      return Value::Float(0, VariantCodeOf(t));
    case TK::kCurrency:
      return Value::CurrencyRaw(0);
    case TK::kString:
      return Value::Str(String());
    case TK::kRecord: {
      std::vector<Value> fields;
      fields.reserve(t.fields.size());
      for (const Field& f : t.fields) fields.push_back(ZeroValue(*f.type));
      return Value::Record(std::move(fields));
    }
    case TK::kArray: {
      // The count is high - low + 1 of the index type, so an index of 1..10 gives 10 zeroed
      // copies.
      const auto count = static_cast<size_t>(t.index->high - t.index->low + 1);
      return Value::StaticArray(std::vector<Value>(count, ZeroValue(*t.element)));
    }
    case TK::kDynArray:
    case TK::kOpenArray:
      return Value::NilArray();
    case TK::kSet:
      return Value::Set({});
    case TK::kClass:
    case TK::kNil:
      return Value::Object(nullptr);
    default:
      return Value();
  }
}

}  // namespace zo::platform::script
