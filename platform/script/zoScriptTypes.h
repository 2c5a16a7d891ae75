// zoScriptTypes.h: the static types of script values (platform/script).
// Built-in types are process-wide constants; the types a script declares belong to its program.
// A Type never changes after the resolver made it, so compiled programs may share them.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace zo::platform {
class ScriptClass;
}

namespace zo::platform::script {

enum class TK : uint8_t {
  kVoid,       // no value: a procedure's result
  kInteger,    // ordinal integers and their subranges
  kBoolean,
  kChar,       // a UTF-16 code unit
  kEnum,
  kFloat,      // double; isDate marks TDateTime, isSingle Single
  kCurrency,   // int64 scaled by 10000
  kString,     // UTF-16 text, 1-based
  kVariant,
  kRecord,
  kArray,      // static array with an ordinal index range
  kDynArray,   // dynamic array, shared by reference
  kOpenArray,  // an open array parameter; "array of const" has a Variant element
  kSet,        // set of ordinals 0..255
  kClass,      // an object reference
  kClassRef,   // a class itself, as in Exception.Create
  kNil,        // the type of nil
};

// Storage of integer types; values are kept in 64 bits and wrapped to this on store.
enum class IntKind : uint8_t { kShortInt, kByte, kSmallInt, kWord, kInteger, kCardinal, kInt64 };

struct Type;

struct Field {
  String name;
  String key;
  const Type* type = nullptr;
};

struct Type {
  TK kind = TK::kVoid;
  String name;                   // as messages show it
  IntKind intKind = IntKind::kInteger;
  int64_t low = 0;               // ordinal range
  int64_t high = 0;
  bool isDate = false;
  bool isSingle = false;
  const Type* base = nullptr;    // subranges: the full ordinal type (enums: the enum)
  const Type* element = nullptr; // arrays, sets
  const Type* index = nullptr;   // static arrays: the index type
  std::vector<Field> fields;     // records
  std::vector<String> names;     // enums: the value names
  const ScriptClass* cls = nullptr;  // kClass, kClassRef
};

// Built-in types.
const Type& VoidType();
const Type& ShortIntType();
const Type& ByteType();
const Type& SmallIntType();
const Type& WordType();
const Type& IntegerType();
const Type& CardinalType();
const Type& Int64Type();
const Type& BooleanType();
const Type& CharType();
const Type& DoubleType();
const Type& SingleType();
const Type& DateTimeType();
const Type& CurrencyType();
const Type& StringType();
const Type& VariantType();
const Type& NilType();
// "array of const" and "array of Variant" parameters.
const Type& ArrayOfConstType();

// The built-in type a name stands for ("INTEGER", "LONGINT", "STRING", "TDATETIME", ...), or null.
[[nodiscard]] const Type* BuiltinType(StringView key);
// The integer type a value range needs: Integer, else Int64.
[[nodiscard]] const Type& IntegerTypeFor(int64_t low, int64_t high);

[[nodiscard]] bool IsOrdinal(const Type& t) noexcept;
[[nodiscard]] bool IsNumeric(const Type& t) noexcept;  // integers, floats, currency
// The ordinal type a subrange belongs to (itself for a full type).
[[nodiscard]] const Type& OrdinalRoot(const Type& t) noexcept;
// Values of a and b may be compared and combined as ordinals of one kind.
[[nodiscard]] bool SameOrdinalFamily(const Type& a, const Type& b) noexcept;
// The value range of an integer storage kind.
[[nodiscard]] int64_t IntKindLow(IntKind k) noexcept;
[[nodiscard]] int64_t IntKindHigh(IntKind k) noexcept;
// Wraps v to the storage of k, as a store without range checks does.
[[nodiscard]] int64_t WrapInt(IntKind k, int64_t v) noexcept;
// Bytes a value of the type takes ("SizeOf").
[[nodiscard]] int64_t SizeOfType(const Type& t) noexcept;
// The Variant type code a value of the type gets when it is stored into a Variant.
[[nodiscard]] TVarType VariantCodeOf(const Type& t) noexcept;
// The name of an ordinal value: the enum name, "True"/"False", the character, the number.
[[nodiscard]] String OrdinalName(const Type& t, int64_t v);

// Owns the types one program declares.
class TypeArena {
 public:
  Type* New() { return &types_.emplace_back(); }

 private:
  std::deque<Type> types_;
};

}  // namespace zo::platform::script
