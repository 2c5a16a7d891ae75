// zoScriptTypes.cpp: the built-in script types and type rules (platform/script).
#include "platform/script/zoScriptTypes.h"

#include <limits>

namespace zo::platform::script {

namespace {

// The bounds come from the integer kind; for example, Byte gets 0..255.
Type MakeInt(const char16_t* name, IntKind k) {
  Type t;
  t.kind = TK::kInteger;
  t.name = name;
  t.intKind = k;
  t.low = IntKindLow(k);
  t.high = IntKindHigh(k);
  return t;
}

Type MakeKind(TK kind, const char16_t* name) {
  Type t;
  t.kind = kind;
  t.name = name;
  return t;
}

// All built-in types live in one object, so each accessor below returns a reference that stays
// valid for the whole program.
struct Builtins {
  Type voidType = MakeKind(TK::kVoid, u"procedure");
  Type shortInt = MakeInt(u"ShortInt", IntKind::kShortInt);
  Type byte = MakeInt(u"Byte", IntKind::kByte);
  Type smallInt = MakeInt(u"SmallInt", IntKind::kSmallInt);
  Type word = MakeInt(u"Word", IntKind::kWord);
  Type integer = MakeInt(u"Integer", IntKind::kInteger);
  Type cardinal = MakeInt(u"Cardinal", IntKind::kCardinal);
  Type int64 = MakeInt(u"Int64", IntKind::kInt64);
  Type boolean = MakeKind(TK::kBoolean, u"Boolean");
  Type character = MakeKind(TK::kChar, u"Char");
  Type doubleType = MakeKind(TK::kFloat, u"Double");
  Type single = MakeKind(TK::kFloat, u"Single");
  Type dateTime = MakeKind(TK::kFloat, u"TDateTime");
  Type currency = MakeKind(TK::kCurrency, u"Currency");
  Type string = MakeKind(TK::kString, u"string");
  Type variant = MakeKind(TK::kVariant, u"Variant");
  Type nil = MakeKind(TK::kNil, u"Pointer");
  Type arrayOfConst = MakeKind(TK::kOpenArray, u"array of const");

  // These fields are set after member initialization; arrayOfConst.element points at this object's
  // own variant member, so the object must stay where it was built.
  Builtins() {
    boolean.high = 1;
    character.high = 0xFFFF;
    single.isSingle = true;
    dateTime.isDate = true;
    arrayOfConst.element = &variant;
  }
};

const Builtins& All() {
  // A function-local static, built on the first call and shared by every later call.
  static const Builtins builtins;
  return builtins;
}

struct Alias {
  const char16_t* key;
  const Type& (*type)();
};

// Keys are upper case, and several names share one type; for example, LONGINT gives Integer,
// UINT64 gives Int64, and every string spelling gives string.
constexpr Alias kAliases[] = {
    {u"SHORTINT", ShortIntType},   {u"BYTE", ByteType},          {u"SMALLINT", SmallIntType},
    {u"WORD", WordType},           {u"INTEGER", IntegerType},    {u"LONGINT", IntegerType},
    {u"CARDINAL", CardinalType},   {u"LONGWORD", CardinalType},  {u"DWORD", CardinalType},
    {u"INT64", Int64Type},         {u"NATIVEINT", Int64Type},    {u"UINT64", Int64Type},
    {u"QWORD", Int64Type},         {u"BOOLEAN", BooleanType},    {u"BYTEBOOL", BooleanType},
    {u"WORDBOOL", BooleanType},    {u"LONGBOOL", BooleanType},   {u"CHAR", CharType},
    {u"WIDECHAR", CharType},       {u"ANSICHAR", CharType},      {u"DOUBLE", DoubleType},
    {u"REAL", DoubleType},         {u"EXTENDED", DoubleType},    {u"SINGLE", SingleType},
    {u"TDATETIME", DateTimeType},  {u"TDATE", DateTimeType},     {u"TTIME", DateTimeType},
    {u"CURRENCY", CurrencyType},   {u"STRING", StringType},      {u"ANSISTRING", StringType},
    {u"WIDESTRING", StringType},   {u"UNICODESTRING", StringType}, {u"SHORTSTRING", StringType},
    {u"RAWBYTESTRING", StringType}, {u"UTF8STRING", StringType}, {u"VARIANT", VariantType},
    {u"OLEVARIANT", VariantType},  {u"POINTER", NilType},
};

}  // namespace

const Type& VoidType() { return All().voidType; }
const Type& ShortIntType() { return All().shortInt; }
const Type& ByteType() { return All().byte; }
const Type& SmallIntType() { return All().smallInt; }
const Type& WordType() { return All().word; }
const Type& IntegerType() { return All().integer; }
const Type& CardinalType() { return All().cardinal; }
const Type& Int64Type() { return All().int64; }
const Type& BooleanType() { return All().boolean; }
const Type& CharType() { return All().character; }
const Type& DoubleType() { return All().doubleType; }
const Type& SingleType() { return All().single; }
const Type& DateTimeType() { return All().dateTime; }
const Type& CurrencyType() { return All().currency; }
const Type& StringType() { return All().string; }
const Type& VariantType() { return All().variant; }
const Type& NilType() { return All().nil; }
const Type& ArrayOfConstType() { return All().arrayOfConst; }

const Type* BuiltinType(StringView key) {
  // The match is exact and case-sensitive, so callers must pass the name in upper case; unknown
  // names give null.
  for (const Alias& a : kAliases) {
    if (key == a.key) return &a.type();
  }
  return nullptr;
}

const Type& IntegerTypeFor(int64_t low, int64_t high) {
  // A range that fits in 32-bit Integer gets Integer, and anything wider gets Int64; for example,
  // 0..255 gives Integer and 0..4294967295 gives Int64.
  return low >= IntegerType().low && high <= IntegerType().high ? IntegerType() : Int64Type();
}

bool IsOrdinal(const Type& t) noexcept {
  return t.kind == TK::kInteger || t.kind == TK::kBoolean || t.kind == TK::kChar || t.kind == TK::kEnum;
}

bool IsNumeric(const Type& t) noexcept {
  return t.kind == TK::kInteger || t.kind == TK::kFloat || t.kind == TK::kCurrency;
}

// A type with a base resolves to that base, and a type without one is its own root.
const Type& OrdinalRoot(const Type& t) noexcept { return t.base != nullptr ? *t.base : t; }

bool SameOrdinalFamily(const Type& a, const Type& b) noexcept {
  if (a.kind != b.kind || !IsOrdinal(a)) return false;
  // Enums must share the same root type object, while other ordinals only need the same kind, so
  // Byte and Int64 match as integers.
  return a.kind != TK::kEnum || &OrdinalRoot(a) == &OrdinalRoot(b);
}

int64_t IntKindLow(IntKind k) noexcept {
  switch (k) {
    case IntKind::kShortInt:
      return -128;
    case IntKind::kSmallInt:
      return -32768;
    case IntKind::kInteger:
      return std::numeric_limits<int32_t>::min();
    case IntKind::kInt64:
      return std::numeric_limits<int64_t>::min();
    // Byte, Word and Cardinal fall to the default and start at 0.
    default:
      return 0;
  }
}

int64_t IntKindHigh(IntKind k) noexcept {
  switch (k) {
    case IntKind::kShortInt:
      return 127;
    case IntKind::kByte:
      return 255;
    case IntKind::kSmallInt:
      return 32767;
    case IntKind::kWord:
      return 65535;
    case IntKind::kInteger:
      return std::numeric_limits<int32_t>::max();
    case IntKind::kCardinal:
      return std::numeric_limits<uint32_t>::max();
    case IntKind::kInt64:
      return std::numeric_limits<int64_t>::max();
  }
  // Reached only for a value outside the listed kinds.
  return 0;
}

// Values are wrapped by truncation to the kind's width: Byte 256 gives 0, ShortInt 200 gives -56,
// and Word 70000 gives 4464.
int64_t WrapInt(IntKind k, int64_t v) noexcept {
  switch (k) {
    case IntKind::kShortInt:
      return static_cast<int8_t>(v);
    case IntKind::kByte:
      return static_cast<uint8_t>(v);
    case IntKind::kSmallInt:
      return static_cast<int16_t>(v);
    case IntKind::kWord:
      return static_cast<uint16_t>(v);
    case IntKind::kInteger:
      return static_cast<int32_t>(v);
    case IntKind::kCardinal:
      return static_cast<uint32_t>(v);
    case IntKind::kInt64:
      return v;
  }
  return v;
}

int64_t SizeOfType(const Type& t) noexcept {
  switch (t.kind) {
    case TK::kInteger:
      switch (t.intKind) {
        case IntKind::kShortInt:
        case IntKind::kByte:
          return 1;
        case IntKind::kSmallInt:
        case IntKind::kWord:
          return 2;
        case IntKind::kInteger:
        case IntKind::kCardinal:
          return 4;
        case IntKind::kInt64:
          return 8;
      }
      return 4;
    case TK::kBoolean:
      return 1;
    case TK::kChar:
      return 2;
    case TK::kEnum:
      // Enums whose high value is below 256 take one byte, and larger ones take two.
      return t.high < 256 ? 1 : 2;
    case TK::kFloat:
      return t.isSingle ? 4 : 8;
    case TK::kCurrency:
      return 8;
    case TK::kVariant:
      return 24;
    case TK::kSet:
      return 32;
    case TK::kRecord: {
      int64_t size = 0;
      // Record size is the sum of the field sizes with no padding, so Byte plus Integer gives 5.
      for (const Field& f : t.fields) size += SizeOfType(*f.type);
      return size;
    }
    case TK::kArray:
      // Array size is the element count times the element size, so array[1..10] of Word gives 20.
      return (t.index->high - t.index->low + 1) * SizeOfType(*t.element);
    default:
      return 8;  // references: strings, dynamic arrays, objects
  }
}

TVarType VariantCodeOf(const Type& t) noexcept {
  switch (t.kind) {
    case TK::kInteger:
      switch (t.intKind) {
        case IntKind::kShortInt:
          return kVarShortInt;
        case IntKind::kByte:
          return kVarByte;
        case IntKind::kSmallInt:
          return kVarSmallInt;
        case IntKind::kWord:
          return kVarWord;
        case IntKind::kInteger:
          return kVarInt;
        case IntKind::kCardinal:
          return kVarLongWord;
        case IntKind::kInt64:
          return kVarInt64;
      }
      return kVarInt;
    case TK::kEnum:
      return kVarInt;
    case TK::kBoolean:
      return kVarBoolean;
    case TK::kFloat:
      // The date flag is checked before the single flag.
      return t.isDate ? kVarDate : t.isSingle ? kVarSingle : kVarDouble;
    case TK::kCurrency:
      return kVarCurrency;
    case TK::kChar:
    case TK::kString:
      // Char and string map to the same string code.
      return kVarUCS4Str;
    case TK::kClass:
    case TK::kNil:
      return kVarDispatch;
    default:
      return kVarVariant;
  }
}

String OrdinalName(const Type& t, int64_t v) {
  const Type& root = OrdinalRoot(t);
  // Enum values inside the name list give their names, and values outside it fall through to
  // decimal text.
  if (root.kind == TK::kEnum && v >= 0 && static_cast<size_t>(v) < root.names.size()) {
    return root.names[static_cast<size_t>(v)];
  }
  if (root.kind == TK::kBoolean) return v != 0 ? u"True" : u"False";
  // The value is taken as one UTF-16 code unit.
  if (root.kind == TK::kChar) return String(1, static_cast<char16_t>(v));
  return DecimalText(v);
}

}  // namespace zo::platform::script
