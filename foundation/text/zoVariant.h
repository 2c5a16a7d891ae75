// zoVariant.h: the tagged value that travels between all subsystems (foundation/text).
// A Variant carries a 16-bit type code (the kVar* constants) and a value of that kind. It has value
// semantics: copies are deep (arrays included), except that a by-reference variant and an object
// reference never own what they point at. A Variant is not synchronised; distinct objects may be
// used on distinct threads. Conversions between kinds live elsewhere; the accessors here are strict.
#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo {

// A variant type code.
using TVarType = uint16_t;

// The type codes. Names follow the type words written for them ("SMALLINT", "UCS2STR", ...).
inline constexpr TVarType kVarEmpty = 0;     // no value; a default-constructed Variant
inline constexpr TVarType kVarNull = 1;      // the null value
inline constexpr TVarType kVarSmallInt = 2;  // int16_t
inline constexpr TVarType kVarInt = 3;       // int32_t
inline constexpr TVarType kVarSingle = 4;    // float
inline constexpr TVarType kVarDouble = 5;    // double
inline constexpr TVarType kVarCurrency = 6;  // int64_t scaled by 10000 (four decimals)
inline constexpr TVarType kVarDate = 7;      // TDateTime: days since 1899-12-30, fraction = time of day
inline constexpr TVarType kVarUCS2Str = 8;   // wide text (String)
inline constexpr TVarType kVarDispatch = 9;  // automation object reference (non-owning pointer)
inline constexpr TVarType kVarError = 10;    // error code (int32_t)
inline constexpr TVarType kVarBoolean = 11;  // bool
inline constexpr TVarType kVarVariant =
    12;  // a Variant: element type of untyped arrays, target of references
inline constexpr TVarType kVarUnknown = 13;     // object interface reference (non-owning pointer)
inline constexpr TVarType kVarShortInt = 16;    // int8_t
inline constexpr TVarType kVarByte = 17;        // uint8_t
inline constexpr TVarType kVarWord = 18;        // uint16_t
inline constexpr TVarType kVarLongWord = 19;    // uint32_t
inline constexpr TVarType kVarInt64 = 20;       // int64_t
inline constexpr TVarType kVarUInt64 = 21;      // uint64_t
inline constexpr TVarType kVarStrArg = 72;      // 8-bit text passed as argument (AnsiString)
inline constexpr TVarType kVarUStrArg = 74;     // text passed as argument (String)
inline constexpr TVarType kVarString = 256;     // 8-bit text (AnsiString)
inline constexpr TVarType kVarAny = 257;        // opaque value; never held by a Variant
inline constexpr TVarType kVarUCS4Str = 258;    // text (String): the default text kind
inline constexpr TVarType kVarTypeMask = 4095;  // the type bits of a code
inline constexpr TVarType kVarArray = 8192;     // flag: array of the masked type
inline constexpr TVarType kVarByRef = 16384;    // flag: reference to a value of the masked type

// Messages of the exceptions the accessors raise (with their class names).
inline constexpr std::string_view kMsgVarInvalidCast = "Invalid variant type conversion";
inline constexpr std::string_view kClassVarInvalidCast = "EVariantTypeCastError";
inline constexpr std::string_view kMsgVarOverflow = "Variant overflow";
inline constexpr std::string_view kClassVarOverflow = "EVariantOverflowError";
inline constexpr std::string_view kMsgVarBadIndex = "Variant or safe array index out of bounds";
inline constexpr std::string_view kClassVarBadIndex = "EVariantBadIndexError";
inline constexpr std::string_view kMsgVarBadVarType = "Invalid variant type";
inline constexpr std::string_view kClassVarBadVarType = "EVariantBadVarTypeError";
inline constexpr std::string_view kMsgVarRefLoop = "Variant reference chain too deep";
inline constexpr std::string_view kClassVarRefLoop = "EVariantInvalidOpError";

namespace variant_detail {
template <class T>
concept CharType = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t>;
template <class T>
concept PlainInteger = std::integral<T> && !std::same_as<T, bool> && !CharType<T>;
}  // namespace variant_detail

class Variant {
 public:
  // The empty variant (code 0).
  Variant() noexcept = default;

  // Implicit construction from plain values, typed by the C++ type: bool 11, int8_t 16, uint8_t 17,
  // int16_t 2, uint16_t 18, int32_t 3, uint32_t 19, int64_t (and long long) 20, uint64_t 21, float 4,
  // double 5, String / char16_t literals 258. Character types and 8-bit literals are refused on
  // purpose: use Ansi() for 8-bit text.
  Variant(bool value) noexcept;
  template <variant_detail::PlainInteger T>
  Variant(T value) noexcept;
  Variant(float value) noexcept;
  Variant(double value) noexcept;
  Variant(String value) noexcept;
  Variant(const char16_t* value);
  Variant(const char*) = delete;
  Variant(std::nullptr_t) = delete;
  template <variant_detail::CharType T>
  Variant(T) = delete;

  // Typed factories. Text() gives the default text kind 258, WideText() the wide kind 8.
  [[nodiscard]] static Variant Null() noexcept;
  [[nodiscard]] static Variant Int8(int8_t value) noexcept { return Variant(value); }
  [[nodiscard]] static Variant UInt8(uint8_t value) noexcept { return Variant(value); }
  [[nodiscard]] static Variant Int16(int16_t value) noexcept { return Variant(value); }
  [[nodiscard]] static Variant UInt16(uint16_t value) noexcept { return Variant(value); }
  [[nodiscard]] static Variant Int32(int32_t value) noexcept { return Variant(value); }
  [[nodiscard]] static Variant UInt32(uint32_t value) noexcept { return Variant(value); }
  [[nodiscard]] static Variant Int64(int64_t value) noexcept { return Variant(value); }
  [[nodiscard]] static Variant UInt64(uint64_t value) noexcept { return Variant(value); }
  [[nodiscard]] static Variant Single(float value) noexcept { return Variant(value); }
  [[nodiscard]] static Variant Double(double value) noexcept { return Variant(value); }
  [[nodiscard]] static Variant Bool(bool value) noexcept { return Variant(value); }
  [[nodiscard]] static Variant Date(double value) noexcept;
  [[nodiscard]] static Variant Error(int32_t code) noexcept;
  // Currency from a number, rounded to four decimals (halves to even). Throws kMsgVarOverflow when
  // the value is not finite or does not fit the 64-bit scaled form.
  [[nodiscard]] static Variant FromCurrency(double value);
  // Currency from its scaled form: raw / 10000 is the amount.
  [[nodiscard]] static Variant FromCurrencyRaw(int64_t raw) noexcept;
  [[nodiscard]] static Variant Text(StringView value);        // 258
  [[nodiscard]] static Variant WideText(StringView value);    // 8 ("UCS2STR")
  [[nodiscard]] static Variant UStrArg(StringView value);     // 74
  [[nodiscard]] static Variant Ansi(AnsiStringView value);    // 256 ("STRING")
  [[nodiscard]] static Variant StrArg(AnsiStringView value);  // 72
  // Object references (9 and 13). The pointer is not owned; `owner`, when given, keeps the object
  // alive for as long as some copy of the variant exists.
  [[nodiscard]] static Variant Dispatch(void* object, std::shared_ptr<void> owner = {}) noexcept;
  [[nodiscard]] static Variant Unknown(void* object, std::shared_ptr<void> owner = {}) noexcept;
  // A one-dimensional array of code kVarArray | elementType with bounds lowBound to
  // lowBound + items.size() - 1. elementType kVarVariant takes elements of any kind; any other
  // element type requires every element to carry exactly that code (kMsgVarInvalidCast otherwise).
  // Throws kMsgVarBadVarType for an element type no array can hold (0, 1, flags, 72, 74, 257).
  [[nodiscard]] static Variant Array(TVarType elementType, std::vector<Variant> items, int32_t lowBound = 0);
  // An array of `count` zero values of elementType (empty variants for kVarVariant).
  [[nodiscard]] static Variant ArrayOfSize(TVarType elementType, size_t count, int32_t lowBound = 0);
  // A reference to `target` (code 16396). Requires: target outlives the returned variant and all
  // its copies.
  [[nodiscard]] static Variant ByRef(Variant& target) noexcept;
  // The zero value of a plain type code: 0 for numbers and dates, false, the empty text, a null
  // object reference; kVarVariant gives the empty variant. Throws kMsgVarBadVarType for the rest.
  [[nodiscard]] static Variant OfType(TVarType code);

  // The code as carried, flags included.
  [[nodiscard]] TVarType VarType() const noexcept { return code_; }
  [[nodiscard]] bool IsEmpty() const noexcept { return code_ == kVarEmpty; }
  [[nodiscard]] bool IsNull() const noexcept { return code_ == kVarNull; }
  [[nodiscard]] bool IsArray() const noexcept { return (code_ & kVarArray) != 0; }
  [[nodiscard]] bool IsByRef() const noexcept { return (code_ & kVarByRef) != 0; }
  // True for the text codes 8, 74, 258 (String) and 72, 256 (AnsiString).
  [[nodiscard]] bool IsText() const noexcept;
  // True for the integer codes 2, 3, 16 to 21.
  [[nodiscard]] bool IsInteger() const noexcept;

  // Strict accessors; each throws zo::Exception kMsgVarInvalidCast for a kind it does not serve.
  // AsInt64: integer codes 2, 3, 16 to 21 (21 above INT64_MAX throws kMsgVarOverflow).
  [[nodiscard]] int64_t AsInt64() const;
  // AsInt32: integer codes whose value fits 32 bits (kMsgVarOverflow otherwise).
  [[nodiscard]] int32_t AsInt32() const;
  // AsUInt64: integer codes with a value of 0 or more (kMsgVarOverflow for a negative one).
  [[nodiscard]] uint64_t AsUInt64() const;
  // AsDouble: 4, 5, 6 (the amount) and 7 (the day number).
  [[nodiscard]] double AsDouble() const;
  [[nodiscard]] float AsSingle() const;         // 4
  [[nodiscard]] double AsDate() const;          // 7
  [[nodiscard]] int64_t AsCurrencyRaw() const;  // 6, the scaled form
  [[nodiscard]] bool AsBool() const;            // 11
  [[nodiscard]] int32_t AsError() const;        // 10
  // The text of 8, 74 and 258; lives as long as the variant is unchanged.
  [[nodiscard]] const String& AsString() const;
  // The bytes of 256 and 72; lives as long as the variant is unchanged.
  [[nodiscard]] const AnsiString& AsAnsiString() const;
  // The object pointer of 9 and 13 (may be null) and its owner (may be empty).
  [[nodiscard]] void* AsObject() const;
  [[nodiscard]] std::shared_ptr<void> ObjectOwner() const;

  // Arrays. DimCount is 1 for an array and 0 for anything else; the others throw
  // kMsgVarInvalidCast on a non-array and kMsgVarBadIndex for an index outside the bounds.
  [[nodiscard]] int DimCount() const noexcept { return IsArray() ? 1 : 0; }
  [[nodiscard]] TVarType ElementType() const;
  [[nodiscard]] int32_t LowBound() const;
  [[nodiscard]] int32_t HighBound() const;  // LowBound() - 1 for an empty array
  [[nodiscard]] size_t ElementCount() const;
  [[nodiscard]] const std::vector<Variant>& Elements() const;
  [[nodiscard]] const Variant& At(int32_t index) const;
  // Replaces one element; a typed array refuses a value of another code (kMsgVarInvalidCast).
  void SetAt(int32_t index, Variant value);

  // References. Target() is the referred variant of a by-reference variant (kMsgVarInvalidCast
  // otherwise). Deref() follows references until a variant that is none, *this when it is none;
  // a chain longer than 64 (a cycle) throws kMsgVarRefLoop.
  [[nodiscard]] Variant& Target() const;
  [[nodiscard]] const Variant& Deref() const;
  [[nodiscard]] Variant& Deref();

  // Exact equality: same code and same value (arrays element by element with the same bounds,
  // references and objects by address). Int32(3) != Int64(3); a NaN is unequal to itself.
  friend bool operator==(const Variant& a, const Variant& b);

  void swap(Variant& other) noexcept;

 private:
  struct ArrayData;
  // Owns an array and copies it deeply.
  class ArrayBox {
   public:
    explicit ArrayBox(std::unique_ptr<ArrayData> data) noexcept;
    ArrayBox(const ArrayBox& other);
    ArrayBox(ArrayBox&& other) noexcept;
    ArrayBox& operator=(const ArrayBox& other);
    ArrayBox& operator=(ArrayBox&& other) noexcept;
    ~ArrayBox();
    [[nodiscard]] ArrayData& data() const noexcept { return *data_; }

   private:
    std::unique_ptr<ArrayData> data_;
  };
  struct ObjectRef {
    void* object = nullptr;
    std::shared_ptr<void> owner;
  };
  // Integer codes, currency (scaled) and error codes keep int64_t; 21 keeps uint64_t; 5 and 7 keep
  // double; text codes keep String or AnsiString; references keep the target's address.
  using Storage = std::variant<std::monostate, int64_t, uint64_t, float, double, bool, String, AnsiString,
                               ArrayBox, Variant*, ObjectRef>;

  // Builds the alternative in place (a Storage temporary trips GCC's maybe-uninitialized check).
  template <class T>
  Variant(TVarType code, std::in_place_type_t<T>, T value) noexcept
      : code_(code), value_(std::in_place_type<T>, std::move(value)) {}
  template <class T>
  static constexpr TVarType IntegerCode() noexcept {
    if constexpr (std::is_signed_v<T>) {
      return sizeof(T) == 1   ? kVarShortInt
             : sizeof(T) == 2 ? kVarSmallInt
             : sizeof(T) == 4 ? kVarInt
                              : kVarInt64;
    } else {
      return sizeof(T) == 1   ? kVarByte
             : sizeof(T) == 2 ? kVarWord
             : sizeof(T) == 4 ? kVarLongWord
                              : kVarUInt64;
    }
  }
  [[nodiscard]] const ArrayData& Arr() const;
  [[nodiscard]] ArrayData& Arr();

  TVarType code_ = kVarEmpty;
  Storage value_;
};

inline void swap(Variant& a, Variant& b) noexcept { a.swap(b); }

// Prints "<code>:<value>" for test failures and logs of program faults.
void PrintTo(const Variant& value, std::ostream* os);

// ---- inline bodies ----

inline Variant::Variant(bool value) noexcept : code_(kVarBoolean), value_(std::in_place_type<bool>, value) {}
inline Variant::Variant(float value) noexcept : code_(kVarSingle), value_(std::in_place_type<float>, value) {}
inline Variant::Variant(double value) noexcept
    : code_(kVarDouble), value_(std::in_place_type<double>, value) {}
inline Variant::Variant(String value) noexcept
    : code_(kVarUCS4Str), value_(std::in_place_type<String>, std::move(value)) {}

// Every integer kind but 21 keeps an int64_t; 21 keeps a uint64_t.
template <variant_detail::PlainInteger T>
Variant::Variant(T value) noexcept
    : code_(IntegerCode<T>()),
      value_(
          std::in_place_type<std::conditional_t<std::is_unsigned_v<T> && sizeof(T) == 8, uint64_t, int64_t>>,
          value) {
  static_assert(sizeof(T) <= 8);
}

}  // namespace zo
