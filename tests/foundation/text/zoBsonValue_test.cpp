/*
 * Checks the BSON encoder three ways: its byte layout for every element type against a document
 * that a Python script assembles, a read-back through nlohmann::json's BSON reader, and the typed
 * accessors with the exceptions they throw. Each encoding test builds a TBsonField list from
 * BsonValue factory functions and passes it to EncodeBsonDocument, and the tests share no state.
 */
#include "foundation/text/zoBsonValue.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Fills each byte with 0xA0 plus its index. The expected texts assume twelve bytes, A0 to AB,
// which the script writes as bytes(range(0xA0, 0xAC)) and BsonObjectIdToStr must write as
// lowercase hex.
TBsonObjectId CountingId() {
  TBsonObjectId id{};
  for (uint8_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(0xA0 + i);
  return id;
}

// Every element type of the standard in one document, checked against bytes that python's struct
// builds from the standard's grammar.
TEST(BsonValue, EncodesEveryStandardTypeAsTheStandardSays) {
  // Bytes 0 to 15 in order, so the script can write them as bytes(range(16)) and any reordering of
  // the value shows.
  TBsonDecimal128 decimal{};
  for (uint8_t i = 0; i < decimal.size(); ++i) decimal[i] = i;
  const std::vector<TBsonField> inner = {{"a", BsonValue::Int32(1)}};
  const std::vector<BsonValue> items = {BsonValue::Int32(1), BsonValue::Text("x")};
  const std::vector<TBsonField> scope = {{"v", BsonValue::Int32(2)}};
  // The expected bytes list the elements in this order, so the encoder must keep the vector's
  // order.
  const std::vector<TBsonField> fields = {
      {"d", BsonValue::Double(1.5)},
      {"s", BsonValue::Text("h\xC3\xA9llo")},
      {"doc", BsonValue::Document(inner)},
      {"arr", BsonValue::Array(items)},
      {"bin", BsonValue::Binary(0x80, std::string("\0\1", 2))},
      {"u", BsonValue::Undefined()},
      {"oid", BsonValue::ObjectId(CountingId())},
      {"t", BsonValue::Boolean(true)},
      {"f", BsonValue::Boolean(false)},
      {"dt", BsonValue::DateTime(-1000)},
      {"nul", BsonValue::Null()},
      {"re", BsonValue::RegEx("a.*b", "i")},
      {"dbp", BsonValue::DBPointer("db.c", CountingId())},
      {"js", BsonValue::JavaScript("x=1")},
      {"sym", BsonValue::Symbol("S")},
      {"jws", BsonValue::JavaScriptWithScope("f()", scope)},
      {"i32", BsonValue::Int32(-5)},
      {"ts", BsonValue::Timestamp({7, 9})},
      {"i64", BsonValue::Int64(int64_t{1} << 40)},
      {"dec", BsonValue::Decimal128(decimal)},
      {"min", BsonValue::MinKey()},
      {"max", BsonValue::MaxKey()},
  };
  // In the script, a string's length counts its trailing NUL, and a document's length counts its
  // own four bytes and its closing NUL. An array is a document keyed "0", "1", and so on. Code
  // with scope is prefixed by a length covering itself, the code string and the scope document.
  const std::string expected = test::Python(R"(
import struct
def cstr(s): return s.encode() + b'\0'
def string(s): b = s.encode(); return struct.pack('<i', len(b) + 1) + b + b'\0'
def doc(elems): body = b''.join(elems) + b'\0'; return struct.pack('<i', len(body) + 4) + body
def el(t, name, payload=b''): return bytes([t]) + cstr(name) + payload
oid = bytes(range(0xA0, 0xAC))
code = string('f()') + doc([el(0x10, 'v', struct.pack('<i', 2))])
print(doc([
  el(0x01, 'd', struct.pack('<d', 1.5)),
  el(0x02, 's', string('h\u00e9llo')),
  el(0x03, 'doc', doc([el(0x10, 'a', struct.pack('<i', 1))])),
  el(0x04, 'arr', doc([el(0x10, '0', struct.pack('<i', 1)), el(0x02, '1', string('x'))])),
  el(0x05, 'bin', struct.pack('<iB', 2, 0x80) + b'\0\1'),
  el(0x06, 'u'),
  el(0x07, 'oid', oid),
  el(0x08, 't', b'\1'), el(0x08, 'f', b'\0'),
  el(0x09, 'dt', struct.pack('<q', -1000)),
  el(0x0A, 'nul'),
  el(0x0B, 're', cstr('a.*b') + cstr('i')),
  el(0x0C, 'dbp', string('db.c') + oid),
  el(0x0D, 'js', string('x=1')),
  el(0x0E, 'sym', string('S')),
  el(0x0F, 'jws', struct.pack('<i', len(code) + 4) + code),
  el(0x10, 'i32', struct.pack('<i', -5)),
  el(0x11, 'ts', struct.pack('<II', 7, 9)),
  el(0x12, 'i64', struct.pack('<q', 1 << 40)),
  el(0x13, 'dec', bytes(range(16))),
  el(0xFF, 'min'), el(0x7F, 'max'),
]).hex())
)");
  // print ends Python's hex text with a newline, so one is appended to the encoder's side.
  EXPECT_EQ(test::Hex(EncodeBsonDocument(fields), true) + "\n", expected);
}

// The text with an embedded zero byte passes only if strings are written with their length prefix,
// because a C-string reading would stop at the zero.
TEST(BsonValue, AnotherReaderReadsTheEncoding) {
  const std::vector<BsonValue> items = {BsonValue::Boolean(true), BsonValue::Null()};
  const std::vector<TBsonField> fields = {{"n", BsonValue::Int64(-7)},
                                          {"i", BsonValue::Int32(3)},
                                          {"x", BsonValue::Double(0.25)},
                                          {"s", BsonValue::Text(std::string("a\0b", 3))},
                                          {"a", BsonValue::Array(items)}};
  const std::string bytes = EncodeBsonDocument(fields);
  const nlohmann::json read = nlohmann::json::from_bson(bytes);
  EXPECT_EQ(read,
            nlohmann::json::parse(R"({"n": -7, "i": 3, "x": 0.25, "s": "a\u0000b", "a": [true, null]})"));
}

// Accessors accept only the types they belong to. DateTime reads as Int64 and DBPointer yields its
// object id, but an Int32 does not widen to Int64, and an unassigned value has no double.
TEST(BsonValue, AccessorsKeepToTheirTypes) {
  EXPECT_FALSE(BsonValue().IsAssigned());
  EXPECT_EQ(BsonValue::DateTime(5).AsInt64(), 5);
  EXPECT_EQ(BsonValue::DBPointer("n", CountingId()).AsObjectId(), CountingId());
  EXPECT_EQ(BsonObjectIdToStr(CountingId()), "a0a1a2a3a4a5a6a7a8a9aaab");
  EXPECT_THROW((void)BsonValue::Int32(1).AsInt64(), Exception);
  EXPECT_THROW((void)BsonValue().AsDouble(), Exception);
  // Names and patterns are C strings: a zero byte would cut the element.
  std::string out;
  EXPECT_THROW(BsonValue::Null().AppendElement(std::string("a\0b", 3), out), Exception);
  EXPECT_THROW((void)BsonValue::RegEx("a", std::string("\0", 1)), Exception);
}

}  // namespace
}  // namespace zo
