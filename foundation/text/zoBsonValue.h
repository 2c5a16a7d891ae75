// zoBsonValue.h: one BSON value with the element types of the BSON standard (foundation/text).
// A BsonValue is either unassigned or carries one BSON element type and its payload. Strings are
// UTF-8 as on the wire; an embedded document or array keeps its encoded bytes, so every value can
// be written back exactly. Value semantics; not synchronised.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zo {

// The element type bytes of the BSON standard.
enum class TBsonType : uint8_t {
  Double = 0x01,
  String = 0x02,
  Document = 0x03,
  Array = 0x04,
  Binary = 0x05,
  Undefined = 0x06,  // deprecated
  ObjectId = 0x07,
  Boolean = 0x08,
  DateTime = 0x09,  // milliseconds since 1970-01-01 UTC
  Null = 0x0A,
  RegEx = 0x0B,
  DBPointer = 0x0C,  // deprecated
  JavaScript = 0x0D,
  Symbol = 0x0E,               // deprecated
  JavaScriptWithScope = 0x0F,  // deprecated
  Int32 = 0x10,
  Timestamp = 0x11,
  Int64 = 0x12,
  Decimal128 = 0x13,
  MinKey = 0xFF,
  MaxKey = 0x7F,
};

inline constexpr std::string_view kMsgBsonWrongType = "BSON value of another type";
inline constexpr std::string_view kMsgBsonBadName = "BSON name or pattern with a zero byte";

using TBsonObjectId = std::array<uint8_t, 12>;
using TBsonDecimal128 = std::array<uint8_t, 16>;  // IEEE 754-2008 decimal128, little-endian

struct TBsonBinary {
  uint8_t Subtype = 0;
  std::string Data;
  friend bool operator==(const TBsonBinary&, const TBsonBinary&) = default;
};
// The standard's timestamp: an increment in the low and seconds in the high 32 bits.
struct TBsonTimestamp {
  uint32_t Increment = 0;
  uint32_t Seconds = 0;
  friend bool operator==(const TBsonTimestamp&, const TBsonTimestamp&) = default;
};
struct TBsonRegEx {
  std::string Pattern;
  std::string Options;
  friend bool operator==(const TBsonRegEx&, const TBsonRegEx&) = default;
};
struct TBsonDBPointer {
  std::string Namespace;
  TBsonObjectId Id{};
  friend bool operator==(const TBsonDBPointer&, const TBsonDBPointer&) = default;
};
struct TBsonCodeWithScope {
  std::string Code;
  std::string ScopeDocument;  // encoded bytes
  friend bool operator==(const TBsonCodeWithScope&, const TBsonCodeWithScope&) = default;
};

class BsonValue;
using TBsonField = std::pair<std::string, BsonValue>;

class BsonValue {
 public:
  // The unassigned value (no element at all).
  BsonValue() noexcept = default;

  [[nodiscard]] static BsonValue Null();
  [[nodiscard]] static BsonValue Undefined();
  [[nodiscard]] static BsonValue MinKey();
  [[nodiscard]] static BsonValue MaxKey();
  [[nodiscard]] static BsonValue Double(double value);
  [[nodiscard]] static BsonValue Text(std::string utf8);  // type String
  [[nodiscard]] static BsonValue JavaScript(std::string code);
  [[nodiscard]] static BsonValue Symbol(std::string utf8);
  [[nodiscard]] static BsonValue Boolean(bool value);
  [[nodiscard]] static BsonValue Int32(int32_t value);
  [[nodiscard]] static BsonValue Int64(int64_t value);
  [[nodiscard]] static BsonValue DateTime(int64_t unixMilliseconds);
  [[nodiscard]] static BsonValue Timestamp(TBsonTimestamp value);
  [[nodiscard]] static BsonValue Binary(uint8_t subtype, std::string data);
  [[nodiscard]] static BsonValue ObjectId(const TBsonObjectId& id);
  [[nodiscard]] static BsonValue Decimal128(const TBsonDecimal128& bits);
  // Throws kMsgBsonBadName when the pattern or the options hold a zero byte.
  [[nodiscard]] static BsonValue RegEx(std::string pattern, std::string options);
  [[nodiscard]] static BsonValue DBPointer(std::string ns, const TBsonObjectId& id);
  [[nodiscard]] static BsonValue JavaScriptWithScope(std::string code, std::span<const TBsonField> scope);
  // An embedded document of the fields, in their order; throws kMsgBsonBadName for a name with a
  // zero byte.
  [[nodiscard]] static BsonValue Document(std::span<const TBsonField> fields);
  // An array: a document whose keys are "0", "1", ...
  [[nodiscard]] static BsonValue Array(std::span<const BsonValue> items);

  [[nodiscard]] bool IsAssigned() const noexcept { return assigned_; }
  // The element type; meaningless for an unassigned value.
  [[nodiscard]] TBsonType Type() const noexcept { return type_; }

  // Typed accessors; each throws zo::Exception kMsgBsonWrongType for another type.
  [[nodiscard]] double AsDouble() const;
  // String, JavaScript and Symbol: the UTF-8 text. Document and Array: the encoded bytes.
  [[nodiscard]] const std::string& AsString() const;
  [[nodiscard]] bool AsBoolean() const;
  [[nodiscard]] int32_t AsInt32() const;
  // Int64, and DateTime (milliseconds since 1970-01-01 UTC).
  [[nodiscard]] int64_t AsInt64() const;
  [[nodiscard]] TBsonTimestamp AsTimestamp() const;
  [[nodiscard]] const TBsonBinary& AsBinary() const;
  // ObjectId, and the id of a DBPointer.
  [[nodiscard]] const TBsonObjectId& AsObjectId() const;
  [[nodiscard]] const TBsonDecimal128& AsDecimal128() const;
  [[nodiscard]] const TBsonRegEx& AsRegEx() const;
  [[nodiscard]] const TBsonDBPointer& AsDBPointer() const;
  [[nodiscard]] const TBsonCodeWithScope& AsCodeWithScope() const;

  // Appends this value as the element `name` in the standard's encoding (type byte, name, payload).
  // Requires: IsAssigned(). Throws kMsgBsonBadName for a name with a zero byte.
  void AppendElement(std::string_view name, std::string& out) const;

  friend bool operator==(const BsonValue&, const BsonValue&) = default;

 private:
  using Payload =
      std::variant<std::monostate, double, std::string, bool, int32_t, int64_t, TBsonTimestamp, TBsonBinary,
                   TBsonObjectId, TBsonDecimal128, TBsonRegEx, TBsonDBPointer, TBsonCodeWithScope>;
  BsonValue(TBsonType type, Payload payload) noexcept
      : assigned_(true), type_(type), payload_(std::move(payload)) {}
  template <class T>
  [[nodiscard]] const T& Get(TBsonType a, TBsonType b) const;

  bool assigned_ = false;
  TBsonType type_ = TBsonType::Null;
  Payload payload_;
};

// The encoded document of the fields (int32 length, elements, terminating zero).
[[nodiscard]] std::string EncodeBsonDocument(std::span<const TBsonField> fields);

// The standard text form of an object id: 24 lower-case hexadecimal digits.
[[nodiscard]] std::string BsonObjectIdToStr(const TBsonObjectId& id);

}  // namespace zo
