/*
 * Implements Variant, a value tagged by a TVarType code in code_ with its payload in the
 * std::variant value_. The code decides which payload alternative is valid, and several codes
 * share one alternative: every integer kind except kVarUInt64, plus currency and error, use
 * int64_t, while double and date use double. Factories such as Array, ByRef and OfType pair a code
 * with a payload, and the As accessors check the code before std::get, throwing an Exception for a
 * bad cast, overflow, bad index or bad type. Arrays live behind ArrayBox, which deep-copies its
 * ArrayData, while by-reference values hold a raw pointer to another Variant that Deref follows.
 */
#include "foundation/text/zoVariant.h"

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>

#include "foundation/text/zoException.h"

namespace zo {

// Elements are kept in order, with lowBound as the index of items[0]; an empty array therefore has
// a high bound of lowBound - 1.
struct Variant::ArrayData {
  int32_t lowBound = 0;
  std::vector<Variant> items;
};

namespace {

// Longest reference chain Deref follows; a longer one can only be a cycle.
constexpr int kMaxRefDepth = 64;

// Every failure path goes through here, so each thrown Exception carries a message and a class
// name from the matching kMsg and kClass constants.
[[noreturn]] void Throw(std::string_view message, std::string_view className) {
  throw Exception(std::string(message), std::string(className));
}
[[noreturn]] void ThrowCast() { Throw(kMsgVarInvalidCast, kClassVarInvalidCast); }
[[noreturn]] void ThrowOverflow() { Throw(kMsgVarOverflow, kClassVarOverflow); }
[[noreturn]] void ThrowBadIndex() { Throw(kMsgVarBadIndex, kClassVarBadIndex); }
[[noreturn]] void ThrowBadVarType() { Throw(kMsgVarBadVarType, kClassVarBadVarType); }

// Integer codes are kVarSmallInt, kVarInt and every code from kVarShortInt to kVarUInt64, the
// unsigned kinds included; Boolean and Error are not integers here.
bool IsIntegerCode(TVarType code) noexcept {
  return code == kVarSmallInt || code == kVarInt || (code >= kVarShortInt && code <= kVarUInt64);
}

// The element types an array may hold: every plain value kind, and kVarVariant for mixed arrays.
bool IsArrayElementType(TVarType code) noexcept {
  return (code >= kVarSmallInt && code <= kVarUnknown) || (code >= kVarShortInt && code <= kVarUInt64) ||
         code == kVarString || code == kVarUCS4Str;
}

// Rounds to the nearest integer, halves to even, independent of the floating-point environment.
double RoundHalfEven(double value) noexcept {
  // For example, 2.5 gives 2, 3.5 gives 4, -2.5 gives -2 (its floor -3 is odd, so the half goes
  // up) and 2.7 gives 3.
  const double floor = std::floor(value);
  const double diff = value - floor;
  if (diff > 0.5) return floor + 1.0;
  if (diff < 0.5) return floor;
  return std::fmod(floor, 2.0) == 0.0 ? floor : floor + 1.0;
}

}  // namespace

// ---- ArrayBox ----

Variant::ArrayBox::ArrayBox(std::unique_ptr<ArrayData> data) noexcept : data_(std::move(data)) {}
// Copying allocates a new ArrayData and copies every item, so copies of an array Variant never
// share elements, and SetAt on one leaves the other unchanged.
Variant::ArrayBox::ArrayBox(const ArrayBox& other) : data_(std::make_unique<ArrayData>(*other.data_)) {}
Variant::ArrayBox::ArrayBox(ArrayBox&& other) noexcept = default;
Variant::ArrayBox& Variant::ArrayBox::operator=(const ArrayBox& other) {
  // The self-check keeps a self-assignment from allocating and copying its own data.
  if (this != &other) data_ = std::make_unique<ArrayData>(*other.data_);
  return *this;
}
Variant::ArrayBox& Variant::ArrayBox::operator=(ArrayBox&& other) noexcept = default;
Variant::ArrayBox::~ArrayBox() = default;

// ---- construction ----

Variant::Variant(const char16_t* value) : Variant(String(value)) {}

Variant Variant::Null() noexcept {
  return Variant(kVarNull, std::in_place_type<std::monostate>, std::monostate{});
}
Variant Variant::Date(double value) noexcept { return Variant(kVarDate, std::in_place_type<double>, value); }
Variant Variant::Error(int32_t code) noexcept {
  return Variant(kVarError, std::in_place_type<int64_t>, int64_t{code});
}

Variant Variant::FromCurrency(double value) {
  // 2^63 as a double; the scaled amount must lie in [-2^63, 2^63).
  constexpr double kLimit = 9223372036854775808.0;
  // NaN and the infinities throw overflow before scaling, since they have no integer form.
  if (!std::isfinite(value)) ThrowOverflow();
  // Currency is stored as a count of ten-thousandths: 1.5 becomes raw 15000, and AsDouble divides
  // by 10000 to give 1.5 again. A product that falls exactly halfway rounds to the even raw value.
  const double scaled = RoundHalfEven(value * 10000.0);
  // The scaled double is checked before the cast so the int64 conversion stays defined; 2^63
  // itself is out of range, while -2^63 is allowed.
  if (scaled < -kLimit || scaled >= kLimit) ThrowOverflow();
  return FromCurrencyRaw(static_cast<int64_t>(scaled));
}

Variant Variant::FromCurrencyRaw(int64_t raw) noexcept {
  return Variant(kVarCurrency, std::in_place_type<int64_t>, int64_t{raw});
}
Variant Variant::Text(StringView value) {
  return Variant(kVarUCS4Str, std::in_place_type<String>, String(value));
}
Variant Variant::WideText(StringView value) {
  return Variant(kVarUCS2Str, std::in_place_type<String>, String(value));
}
Variant Variant::UStrArg(StringView value) {
  return Variant(kVarUStrArg, std::in_place_type<String>, String(value));
}
Variant Variant::Ansi(AnsiStringView value) {
  return Variant(kVarString, std::in_place_type<AnsiString>, AnsiString(value));
}
Variant Variant::StrArg(AnsiStringView value) {
  return Variant(kVarStrArg, std::in_place_type<AnsiString>, AnsiString(value));
}

Variant Variant::Dispatch(void* object, std::shared_ptr<void> owner) noexcept {
  return Variant(kVarDispatch, std::in_place_type<ObjectRef>, ObjectRef{object, std::move(owner)});
}
Variant Variant::Unknown(void* object, std::shared_ptr<void> owner) noexcept {
  return Variant(kVarUnknown, std::in_place_type<ObjectRef>, ObjectRef{object, std::move(owner)});
}

Variant Variant::Array(TVarType elementType, std::vector<Variant> items, int32_t lowBound) {
  if (!IsArrayElementType(elementType)) ThrowBadVarType();
  // Computed in int64 so lowBound + size - 1 cannot wrap: lowBound 2147483647 with 2 items gives
  // 2147483648 and throws bad index, while an empty array never fails here.
  if (static_cast<int64_t>(lowBound) + static_cast<int64_t>(items.size()) - 1 >
      std::numeric_limits<int32_t>::max()) {
    ThrowBadIndex();
  }
  // Items must carry exactly elementType; only kVarVariant arrays may mix codes, nested arrays
  // included.
  if (elementType != kVarVariant) {
    for (const Variant& item : items) {
      if (item.code_ != elementType) ThrowCast();
    }
  }
  auto data = std::make_unique<ArrayData>(ArrayData{lowBound, std::move(items)});
  // The element type sits in the array code's low bits, which ElementType recovers with
  // kVarTypeMask.
  return Variant(static_cast<TVarType>(kVarArray | elementType), std::in_place_type<ArrayBox>,
                 ArrayBox(std::move(data)));
}

Variant Variant::ArrayOfSize(TVarType elementType, size_t count, int32_t lowBound) {
  if (!IsArrayElementType(elementType)) ThrowBadVarType();
  // Checked before allocating, so an oversized count fails with bad index instead of building a
  // huge vector.
  if (count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) ThrowBadIndex();
  // Each slot is a copy of OfType's zero value; for kVarVariant that is an empty Variant, which
  // Array accepts because mixed arrays skip the item check.
  return Array(elementType, std::vector<Variant>(count, OfType(elementType)), lowBound);
}

Variant Variant::ByRef(Variant& target) noexcept {
  // Only the address is stored; the target is neither owned nor copied, so it must outlive this
  // Variant and every copy of it, all of which point at the same target.
  return Variant(static_cast<TVarType>(kVarByRef | kVarVariant), std::in_place_type<Variant*>, &target);
}

// Builds the zero or empty value for a plain code; any code not listed, such as a combined array
// code, throws bad type.
Variant Variant::OfType(TVarType code) {
  switch (code) {
    case kVarEmpty:
    case kVarVariant:
      return Variant();
    case kVarNull:
      return Null();
    case kVarSmallInt:
    case kVarInt:
    case kVarShortInt:
    case kVarByte:
    case kVarWord:
    case kVarLongWord:
    case kVarInt64:
      // Each of these integer kinds keeps its own code while sharing the int64_t alternative.
      return Variant(code, std::in_place_type<int64_t>, int64_t{0});
    case kVarUInt64:
      return UInt64(0);
    case kVarSingle:
      return Single(0.0F);
    case kVarDouble:
      return Double(0.0);
    case kVarCurrency:
      return FromCurrencyRaw(0);
    case kVarDate:
      return Date(0.0);
    case kVarError:
      return Error(0);
    case kVarBoolean:
      return Bool(false);
    case kVarDispatch:
      return Dispatch(nullptr);
    case kVarUnknown:
      return Unknown(nullptr);
    case kVarUCS2Str:
    case kVarUStrArg:
    case kVarUCS4Str:
      return Variant(code, std::in_place_type<String>, String());
    case kVarString:
    case kVarStrArg:
      return Variant(code, std::in_place_type<AnsiString>, AnsiString());
    default:
      ThrowBadVarType();
  }
}

// ---- queries ----

bool Variant::IsText() const noexcept {
  // Covers both UTF-16 and ansi codes; AsString accepts only the first three and AsAnsiString the
  // other two.
  return code_ == kVarUCS2Str || code_ == kVarUStrArg || code_ == kVarUCS4Str || code_ == kVarString ||
         code_ == kVarStrArg;
}

bool Variant::IsInteger() const noexcept { return IsIntegerCode(code_); }

int64_t Variant::AsInt64() const {
  if (!IsIntegerCode(code_)) ThrowCast();
  // kVarUInt64 is the only integer kind held as uint64_t; a value above the int64 maximum, such as
  // 2^63, throws overflow instead of turning negative.
  if (code_ == kVarUInt64) {
    const uint64_t value = std::get<uint64_t>(value_);
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) ThrowOverflow();
    return static_cast<int64_t>(value);
  }
  return std::get<int64_t>(value_);
}

int32_t Variant::AsInt32() const {
  // Reuses AsInt64 for the type check, then narrows; 3000000000 throws overflow.
  const int64_t value = AsInt64();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    ThrowOverflow();
  }
  return static_cast<int32_t>(value);
}

uint64_t Variant::AsUInt64() const {
  // Handled before AsInt64 so the full unsigned range is returned; other integer kinds must be
  // non-negative, so -1 throws overflow.
  if (code_ == kVarUInt64) return std::get<uint64_t>(value_);
  const int64_t value = AsInt64();
  if (value < 0) ThrowOverflow();
  return static_cast<uint64_t>(value);
}

double Variant::AsDouble() const {
  // Accepts only floating, date and currency codes; an integer code throws a cast error rather
  // than converting.
  switch (code_) {
    case kVarSingle:
      return std::get<float>(value_);
    case kVarDouble:
    case kVarDate:
      return std::get<double>(value_);
    case kVarCurrency:
      return static_cast<double>(std::get<int64_t>(value_)) / 10000.0;
    default:
      ThrowCast();
  }
}

float Variant::AsSingle() const {
  if (code_ != kVarSingle) ThrowCast();
  return std::get<float>(value_);
}

double Variant::AsDate() const {
  if (code_ != kVarDate) ThrowCast();
  return std::get<double>(value_);
}

int64_t Variant::AsCurrencyRaw() const {
  if (code_ != kVarCurrency) ThrowCast();
  return std::get<int64_t>(value_);
}

bool Variant::AsBool() const {
  if (code_ != kVarBoolean) ThrowCast();
  return std::get<bool>(value_);
}

int32_t Variant::AsError() const {
  if (code_ != kVarError) ThrowCast();
  // Error stores its int32 code widened to int64; this narrows it back.
  return static_cast<int32_t>(std::get<int64_t>(value_));
}

const String& Variant::AsString() const {
  if (code_ != kVarUCS2Str && code_ != kVarUStrArg && code_ != kVarUCS4Str) ThrowCast();
  return std::get<String>(value_);
}

const AnsiString& Variant::AsAnsiString() const {
  if (code_ != kVarString && code_ != kVarStrArg) ThrowCast();
  return std::get<AnsiString>(value_);
}

void* Variant::AsObject() const {
  if (code_ != kVarDispatch && code_ != kVarUnknown) ThrowCast();
  // Gives the raw pointer only; the owner that keeps the object alive comes from ObjectOwner.
  return std::get<ObjectRef>(value_).object;
}

std::shared_ptr<void> Variant::ObjectOwner() const {
  if (code_ != kVarDispatch && code_ != kVarUnknown) ThrowCast();
  return std::get<ObjectRef>(value_).owner;
}

// ---- arrays ----

const Variant::ArrayData& Variant::Arr() const {
  // Both overloads check IsArray first, so every array query on a non-array Variant throws a cast
  // error.
  if (!IsArray()) ThrowCast();
  return std::get<ArrayBox>(value_).data();
}

Variant::ArrayData& Variant::Arr() {
  if (!IsArray()) ThrowCast();
  return std::get<ArrayBox>(value_).data();
}

TVarType Variant::ElementType() const {
  if (!IsArray()) ThrowCast();
  return static_cast<TVarType>(code_ & kVarTypeMask);
}

int32_t Variant::LowBound() const { return Arr().lowBound; }

int32_t Variant::HighBound() const {
  const ArrayData& data = Arr();
  // Summed in int64 before narrowing; Array keeps the result within int32, and an empty array
  // yields lowBound - 1.
  return static_cast<int32_t>(static_cast<int64_t>(data.lowBound) + static_cast<int64_t>(data.items.size()) -
                              1);
}

size_t Variant::ElementCount() const { return Arr().items.size(); }

const std::vector<Variant>& Variant::Elements() const { return Arr().items; }

const Variant& Variant::At(int32_t index) const {
  const ArrayData& data = Arr();
  // Offset from the low bound in int64 so extreme indexes cannot overflow; with lowBound 1 and 3
  // items, At(3) reads items[2], while At(0) and At(4) throw bad index.
  const int64_t offset = static_cast<int64_t>(index) - data.lowBound;
  if (offset < 0 || offset >= static_cast<int64_t>(data.items.size())) ThrowBadIndex();
  return data.items[static_cast<size_t>(offset)];
}

void Variant::SetAt(int32_t index, Variant value) {
  const TVarType elementType = ElementType();
  // The type check runs before the bounds check, so a wrong-typed value at a bad index throws a
  // cast error, not bad index.
  if (elementType != kVarVariant && value.code_ != elementType) ThrowCast();
  ArrayData& data = Arr();
  const int64_t offset = static_cast<int64_t>(index) - data.lowBound;
  if (offset < 0 || offset >= static_cast<int64_t>(data.items.size())) ThrowBadIndex();
  data.items[static_cast<size_t>(offset)] = std::move(value);
}

// ---- references ----

Variant& Variant::Target() const {
  // Follows one reference level only; Deref walks a whole chain to the first Variant that is not a
  // reference.
  if (!IsByRef()) ThrowCast();
  return *std::get<Variant*>(value_);
}

const Variant& Variant::Deref() const {
  const Variant* current = this;
  // depth counts the hops already followed: a chain of up to 64 hops resolves and a 65th throws,
  // so a Variant that refers to itself fails instead of looping forever.
  for (int depth = 0; current->IsByRef(); ++depth) {
    if (depth == kMaxRefDepth) Throw(kMsgVarRefLoop, kClassVarRefLoop);
    current = std::get<Variant*>(current->value_);
  }
  return *current;
}

// Reuses the const walk; ByRef stores only non-const targets and this overload runs on a non-const
// Variant, so the result refers to a modifiable object.
Variant& Variant::Deref() { return const_cast<Variant&>(std::as_const(*this).Deref()); }

// ---- equality, swap, printing ----

bool operator==(const Variant& a, const Variant& b) {
  // The same code and the same alternative are both required, so kVarInt 1 and kVarSmallInt 1
  // compare unequal.
  if (a.code_ != b.code_ || a.value_.index() != b.value_.index()) return false;
  return std::visit(
      [&b](const auto& left) -> bool {
        using T = std::decay_t<decltype(left)>;
        const T& right = std::get<T>(b.value_);
        if constexpr (std::is_same_v<T, Variant::ArrayBox>) {
          // Arrays compare by low bound and then element by element with this operator,
          // recursively.
          return left.data().lowBound == right.data().lowBound && left.data().items == right.data().items;
        } else if constexpr (std::is_same_v<T, Variant::ObjectRef>) {
          // Objects compare by pointer alone; their owners are not compared.
          return left.object == right.object;
        } else {
          // Other payloads use their own ==, so by-reference values compare target addresses, and
          // a NaN double is never equal, not even to itself.
          return left == right;
        }
      },
      a.value_);
}

void Variant::swap(Variant& other) noexcept {
  // Tag and payload are swapped together so that code_ keeps matching the alternative held in
  // value_.
  std::swap(code_, other.code_);
  value_.swap(other.value_);
}

void PrintTo(const Variant& value, std::ostream* os) {
  *os << value.VarType() << ':';
  const TVarType code = value.VarType();
  if (value.IsArray()) {
    *os << '[';
    const char* separator = "";
    for (const Variant& item : value.Elements()) {
      *os << separator;
      // Elements print recursively, each with its own code prefix, separated by ", ".
      PrintTo(item, os);
      separator = ", ";
    }
    *os << ']';
  } else if (value.IsByRef()) {
    *os << "ref " << static_cast<const void*>(&value.Target());
  } else if (code == kVarUInt64) {
    *os << value.AsUInt64();
  } else if (value.IsInteger()) {
    *os << value.AsInt64();
  } else if (code == kVarSingle || code == kVarDouble || code == kVarDate || code == kVarCurrency) {
    *os << value.AsDouble();
  } else if (code == kVarBoolean) {
    *os << (value.AsBool() ? "true" : "false");
  } else if (code == kVarError) {
    *os << value.AsError();
  } else if (code == kVarString || code == kVarStrArg) {
    *os << '"' << value.AsAnsiString() << '"';
  } else if (value.IsText()) {
    *os << "u\"" << StringToUtf8(value.AsString()) << '"';
  } else if (code == kVarDispatch || code == kVarUnknown) {
    *os << value.AsObject();
  }
}

}  // namespace zo
