// zoBsonValue.cpp: BSON values and their standard encoding.
#include "foundation/text/zoBsonValue.h"

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "foundation/text/zoException.h"

namespace zo {
namespace {

// AppendRaw copies each value's bytes in host order, while the encoding stores numbers
// little-endian. This assertion stops the build on any other host instead of letting it produce
// byte-swapped output.
static_assert(std::endian::native == std::endian::little, "the encoder writes native little-endian values");

// Raised by the typed getters and by AppendElement when a value is unassigned or of another type.
[[noreturn]] void ThrowWrongType() { throw Exception(std::string(kMsgBsonWrongType)); }

// A C string of the encoding: the bytes and a zero; the bytes must hold none.
void AppendCString(std::string_view text, std::string& out) {
  // A reader ends the name at the first zero. A name such as "a" + '\0' + "b" would therefore end
  // early, and its remaining bytes would be read as the payload, so such names are refused.
  if (text.find('\0') != std::string_view::npos) throw Exception(std::string(kMsgBsonBadName));
  out.append(text);
  out.push_back('\0');
}

// Appends the object representation of value, for example int32 1 as bytes 01 00 00 00. It is used
// only for arithmetic fields, whose bytes follow from the little-endian check above.
template <class T>
void AppendRaw(T value, std::string& out) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// The length prefix of a string or document; the standard limits both to int32.
void AppendLength(size_t length, std::string& out) {
  // Checked before the narrowing cast; a length above 2147483647 would otherwise turn into a
  // negative prefix.
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw Exception(std::string("BSON value too long"));
  }
  AppendRaw(static_cast<int32_t>(length), out);
}

// The standard's string: int32 byte count including the zero, the bytes, a zero. Zero bytes inside
// are allowed here, as the count tells the length.
void AppendString(std::string_view text, std::string& out) {
  // The count includes the terminating zero: "abc" gives prefix 4, then a, b, c and 0, eight bytes
  // in all.
  AppendLength(text.size() + 1, out);
  out.append(text);
  out.push_back('\0');
}

// Writes the elements produced by appendElements as one document.
template <class AppendElements>
std::string BuildDocument(AppendElements&& appendElements) {
  // Four zero bytes hold the place of the int32 total, which is known only after every element is
  // written. An empty document ends up as 05 00 00 00 00.
  std::string out(4, '\0');
  appendElements(out);
  out.push_back('\0');
  // The size covers the prefix itself, the elements and the final zero. A throw here, or in
  // appendElements, discards the local buffer, so no partial document escapes.
  if (out.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    throw Exception(std::string("BSON value too long"));
  }
  const auto size = static_cast<int32_t>(out.size());
  // Overwrites the four placeholder bytes with the finished size.
  std::memcpy(out.data(), &size, sizeof(size));
  return out;
}

}  // namespace

// Types without a payload carry std::monostate; only the type tag decides how they are encoded.
BsonValue BsonValue::Null() { return BsonValue(TBsonType::Null, std::monostate{}); }
BsonValue BsonValue::Undefined() { return BsonValue(TBsonType::Undefined, std::monostate{}); }
BsonValue BsonValue::MinKey() { return BsonValue(TBsonType::MinKey, std::monostate{}); }
BsonValue BsonValue::MaxKey() { return BsonValue(TBsonType::MaxKey, std::monostate{}); }
BsonValue BsonValue::Double(double value) { return BsonValue(TBsonType::Double, value); }
BsonValue BsonValue::Text(std::string utf8) { return BsonValue(TBsonType::String, std::move(utf8)); }
BsonValue BsonValue::JavaScript(std::string code) {
  return BsonValue(TBsonType::JavaScript, std::move(code));
}
BsonValue BsonValue::Symbol(std::string utf8) { return BsonValue(TBsonType::Symbol, std::move(utf8)); }
BsonValue BsonValue::Boolean(bool value) { return BsonValue(TBsonType::Boolean, value); }
BsonValue BsonValue::Int32(int32_t value) { return BsonValue(TBsonType::Int32, value); }
BsonValue BsonValue::Int64(int64_t value) { return BsonValue(TBsonType::Int64, value); }
BsonValue BsonValue::DateTime(int64_t unixMilliseconds) {
  return BsonValue(TBsonType::DateTime, unixMilliseconds);
}
BsonValue BsonValue::Timestamp(TBsonTimestamp value) { return BsonValue(TBsonType::Timestamp, value); }
BsonValue BsonValue::Binary(uint8_t subtype, std::string data) {
  return BsonValue(TBsonType::Binary, TBsonBinary{subtype, std::move(data)});
}
BsonValue BsonValue::ObjectId(const TBsonObjectId& id) { return BsonValue(TBsonType::ObjectId, id); }
BsonValue BsonValue::Decimal128(const TBsonDecimal128& bits) {
  return BsonValue(TBsonType::Decimal128, bits);
}

// Both parts are written as C strings, so a zero byte is refused at construction rather than only
// at encoding.
BsonValue BsonValue::RegEx(std::string pattern, std::string options) {
  if (pattern.find('\0') != std::string::npos || options.find('\0') != std::string::npos) {
    throw Exception(std::string(kMsgBsonBadName));
  }
  return BsonValue(TBsonType::RegEx, TBsonRegEx{std::move(pattern), std::move(options)});
}

BsonValue BsonValue::DBPointer(std::string ns, const TBsonObjectId& id) {
  return BsonValue(TBsonType::DBPointer, TBsonDBPointer{std::move(ns), id});
}

// The scope is encoded into bytes right away, so a field name holding a zero byte throws here.
BsonValue BsonValue::JavaScriptWithScope(std::string code, std::span<const TBsonField> scope) {
  return BsonValue(TBsonType::JavaScriptWithScope,
                   TBsonCodeWithScope{std::move(code), EncodeBsonDocument(scope)});
}

// The payload is the encoded document, not the field list; AsString returns these bytes.
BsonValue BsonValue::Document(std::span<const TBsonField> fields) {
  return BsonValue(TBsonType::Document, EncodeBsonDocument(fields));
}

// An array is a document whose element names are the decimal indexes, so two items are named "0"
// and "1".
BsonValue BsonValue::Array(std::span<const BsonValue> items) {
  return BsonValue(TBsonType::Array, BuildDocument([items](std::string& out) {
                     for (size_t i = 0; i < items.size(); ++i) items[i].AppendElement(std::to_string(i), out);
                   }));
}

// Accepts either of two types; callers that allow only one pass it twice. An unassigned value
// always throws the wrong-type error.
template <class T>
const T& BsonValue::Get(TBsonType a, TBsonType b) const {
  if (!assigned_ || (type_ != a && type_ != b)) ThrowWrongType();
  return std::get<T>(payload_);
}

double BsonValue::AsDouble() const { return Get<double>(TBsonType::Double, TBsonType::Double); }
// Symbol, Document and Array share the string payload; for Document and Array the result is
// encoded bytes, not text.
const std::string& BsonValue::AsString() const {
  if (assigned_ &&
      (type_ == TBsonType::Symbol || type_ == TBsonType::Document || type_ == TBsonType::Array)) {
    return std::get<std::string>(payload_);
  }
  return Get<std::string>(TBsonType::String, TBsonType::JavaScript);
}
bool BsonValue::AsBoolean() const { return Get<bool>(TBsonType::Boolean, TBsonType::Boolean); }
int32_t BsonValue::AsInt32() const { return Get<int32_t>(TBsonType::Int32, TBsonType::Int32); }
// DateTime is also read here, giving its Unix milliseconds.
int64_t BsonValue::AsInt64() const { return Get<int64_t>(TBsonType::Int64, TBsonType::DateTime); }
TBsonTimestamp BsonValue::AsTimestamp() const {
  return Get<TBsonTimestamp>(TBsonType::Timestamp, TBsonType::Timestamp);
}
const TBsonBinary& BsonValue::AsBinary() const {
  return Get<TBsonBinary>(TBsonType::Binary, TBsonType::Binary);
}
const TBsonObjectId& BsonValue::AsObjectId() const {
  // A DBPointer yields the id part of its pointer.
  if (assigned_ && type_ == TBsonType::DBPointer) return std::get<TBsonDBPointer>(payload_).Id;
  return Get<TBsonObjectId>(TBsonType::ObjectId, TBsonType::ObjectId);
}
const TBsonDecimal128& BsonValue::AsDecimal128() const {
  return Get<TBsonDecimal128>(TBsonType::Decimal128, TBsonType::Decimal128);
}
const TBsonRegEx& BsonValue::AsRegEx() const { return Get<TBsonRegEx>(TBsonType::RegEx, TBsonType::RegEx); }
const TBsonDBPointer& BsonValue::AsDBPointer() const {
  return Get<TBsonDBPointer>(TBsonType::DBPointer, TBsonType::DBPointer);
}
const TBsonCodeWithScope& BsonValue::AsCodeWithScope() const {
  return Get<TBsonCodeWithScope>(TBsonType::JavaScriptWithScope, TBsonType::JavaScriptWithScope);
}

// An element is one type byte, the name as a C string, then the payload chosen by the switch
// below.
void BsonValue::AppendElement(std::string_view name, std::string& out) const {
  if (!assigned_) ThrowWrongType();
  out.push_back(static_cast<char>(type_));
  AppendCString(name, out);
  switch (type_) {
    case TBsonType::Double:
      AppendRaw(std::get<double>(payload_), out);
      break;
    case TBsonType::String:
    case TBsonType::JavaScript:
    case TBsonType::Symbol:
      AppendString(std::get<std::string>(payload_), out);
      break;
    case TBsonType::Document:
    case TBsonType::Array:
      // The payload already carries its own length prefix and final zero, so it is appended
      // unchanged.
      out.append(std::get<std::string>(payload_));
      break;
    case TBsonType::Binary: {
      const TBsonBinary& binary = std::get<TBsonBinary>(payload_);
      // The length counts only the data, not the subtype byte that follows; three data bytes give
      // 03 00 00 00, the subtype, then the data.
      AppendLength(binary.Data.size(), out);
      out.push_back(static_cast<char>(binary.Subtype));
      out.append(binary.Data);
      break;
    }
    case TBsonType::ObjectId:
      out.append(reinterpret_cast<const char*>(std::get<TBsonObjectId>(payload_).data()), 12);
      break;
    case TBsonType::Boolean:
      // A boolean is a single byte, 1 for true and 0 for false.
      out.push_back(std::get<bool>(payload_) ? '\1' : '\0');
      break;
    case TBsonType::DateTime:
    case TBsonType::Int64:
      AppendRaw(std::get<int64_t>(payload_), out);
      break;
    case TBsonType::RegEx: {
      const TBsonRegEx& regex = std::get<TBsonRegEx>(payload_);
      AppendCString(regex.Pattern, out);
      AppendCString(regex.Options, out);
      break;
    }
    case TBsonType::DBPointer: {
      const TBsonDBPointer& pointer = std::get<TBsonDBPointer>(payload_);
      AppendString(pointer.Namespace, out);
      out.append(reinterpret_cast<const char*>(pointer.Id.data()), 12);
      break;
    }
    case TBsonType::JavaScriptWithScope: {
      const TBsonCodeWithScope& code = std::get<TBsonCodeWithScope>(payload_);
      // int32 total (itself included), the code as a string, the scope document.
      AppendLength(4 + 4 + code.Code.size() + 1 + code.ScopeDocument.size(), out);
      AppendString(code.Code, out);
      out.append(code.ScopeDocument);
      break;
    }
    case TBsonType::Int32:
      AppendRaw(std::get<int32_t>(payload_), out);
      break;
    case TBsonType::Timestamp: {
      const TBsonTimestamp stamp = std::get<TBsonTimestamp>(payload_);
      // The increment is written before the seconds.
      AppendRaw(stamp.Increment, out);
      AppendRaw(stamp.Seconds, out);
      break;
    }
    case TBsonType::Decimal128:
      out.append(reinterpret_cast<const char*>(std::get<TBsonDecimal128>(payload_).data()), 16);
      break;
    // These types have no payload; the element ends after its name.
    case TBsonType::Undefined:
    case TBsonType::Null:
    case TBsonType::MinKey:
    case TBsonType::MaxKey:
      break;
  }
}

// Fields are written in span order, and repeated names are written as given.
std::string EncodeBsonDocument(std::span<const TBsonField> fields) {
  return BuildDocument([fields](std::string& out) {
    for (const TBsonField& field : fields) field.second.AppendElement(field.first, out);
  });
}

// Each byte becomes two lowercase hex digits, high nibble first, so 0x5F gives "5f". The reserved
// 24 characters match the 12 bytes written for an id.
std::string BsonObjectIdToStr(const TBsonObjectId& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(24);
  for (const uint8_t byte : id) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0F]);
  }
  return text;
}

}  // namespace zo
