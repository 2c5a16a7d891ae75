/*
 * Pins down the Variant value type: the type code each constructor or factory gives, typed
 * accessors that refuse other kinds or report overflow, exact equality, deep copies,
 * one-dimensional arrays with a chosen low bound, references to other variants and object pointers
 * with shared ownership. Failures are checked by message through ExpectThrowsMessage, and by class
 * name once.
 */
#include "foundation/text/zoVariant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Runs `call` and checks that it throws zo::Exception with the given message.
template <class F>
void ExpectThrowsMessage(F&& call, std::string_view message) {
  // Only zo::Exception is caught. The message is wrapped in a string_view so EXPECT_EQ compares
  // text instead of pointers.
  try {
    call();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(std::string_view(e.what()), message);
  }
}

TEST(Variant, DefaultIsEmptyAndNullIsDistinct) {
  const Variant empty;
  EXPECT_EQ(empty.VarType(), kVarEmpty);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_FALSE(empty.IsNull());
  // Null is its own code; it is neither equal to Empty nor reported as IsEmpty.
  const Variant null = Variant::Null();
  EXPECT_EQ(null.VarType(), kVarNull);
  EXPECT_TRUE(null.IsNull());
  EXPECT_NE(empty, null);
  EXPECT_EQ(null, Variant::Null());
}

TEST(Variant, ConstructionGivesTheCodeOfTheCppType) {
  // The table's braces rely on the implicit constructors. A plain int literal gives kVarInt, an
  // unsigned literal gives kVarLongWord, and char16_t text and String give the UCS4 code. WideText
  // gives the UCS2 code.
  struct Case {
    Variant value;
    TVarType code;
    const char* note;
  } cases[] = {
      {true, kVarBoolean, "bool"},
      {int8_t{-5}, kVarShortInt, "int8_t"},
      {uint8_t{200}, kVarByte, "uint8_t"},
      {int16_t{-300}, kVarSmallInt, "int16_t"},
      {uint16_t{60000}, kVarWord, "uint16_t"},
      {42, kVarInt, "int literal"},
      {4000000000U, kVarLongWord, "unsigned literal"},
      {int64_t{1} << 40, kVarInt64, "int64_t"},
      {7LL, kVarInt64, "long long"},
      {UINT64_MAX, kVarUInt64, "uint64_t"},
      {1.5F, kVarSingle, "float"},
      {2.5, kVarDouble, "double"},
      {u"text", kVarUCS4Str, "char16_t literal"},
      {String(u"text"), kVarUCS4Str, "String"},
      {Variant::WideText(u"w"), kVarUCS2Str, "wide text"},
      {Variant::UStrArg(u"w"), kVarUStrArg, "text argument"},
      {Variant::Ansi("a"), kVarString, "8-bit text"},
      {Variant::StrArg("a"), kVarStrArg, "8-bit argument"},
      {Variant::Date(45063.5), kVarDate, "date"},
      {Variant::Error(-2147352572), kVarError, "error"},
      {Variant::FromCurrencyRaw(5), kVarCurrency, "currency"},
      {Variant::Dispatch(nullptr), kVarDispatch, "dispatch"},
      {Variant::Unknown(nullptr), kVarUnknown, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(c.value.VarType(), c.code);
  }
}

TEST(Variant, AccessorsReturnTheStoredValue) {
  // AsInt64 widens every integer code that fits. AsDouble also takes single, date and currency,
  // where the raw value is scaled by 10^4: 101005 gives 10.1005.
  EXPECT_EQ(Variant(int8_t{-128}).AsInt64(), -128);
  EXPECT_EQ(Variant::UInt32(UINT32_MAX).AsInt64(), int64_t{UINT32_MAX});
  EXPECT_EQ(Variant::Int64(INT64_MIN).AsInt64(), INT64_MIN);
  EXPECT_EQ(Variant::UInt64(UINT64_MAX).AsUInt64(), UINT64_MAX);
  EXPECT_EQ(Variant::UInt64(5).AsInt64(), 5);
  EXPECT_EQ(Variant::Int16(-7).AsInt32(), -7);
  EXPECT_EQ(Variant::Single(0.1F).AsSingle(), 0.1F);
  EXPECT_EQ(Variant::Single(0.1F).AsDouble(), static_cast<double>(0.1F));
  EXPECT_EQ(Variant::Double(2.5).AsDouble(), 2.5);
  EXPECT_EQ(Variant::Date(45063.25).AsDate(), 45063.25);
  EXPECT_EQ(Variant::Date(45063.25).AsDouble(), 45063.25);
  EXPECT_EQ(Variant::FromCurrencyRaw(101005).AsDouble(), 10.1005);
  EXPECT_TRUE(Variant::Bool(true).AsBool());
  EXPECT_EQ(Variant::Error(-3).AsError(), -3);
  EXPECT_EQ(Variant::WideText(u"äx").AsString(), u"äx");
  EXPECT_EQ(Variant::UStrArg(u"arg").AsString(), u"arg");
  EXPECT_EQ(Variant::Ansi("\xFC").AsAnsiString(), "\xFC");
  EXPECT_EQ(Variant::StrArg("raw").AsAnsiString(), "raw");
  EXPECT_TRUE(Variant::Ansi("x").IsText());
  EXPECT_FALSE(Variant::Bool(true).IsInteger());
  EXPECT_TRUE(Variant::UInt64(1).IsInteger());
}

TEST(Variant, AccessorsRefuseOtherKinds) {
  // Accessors never parse or cross kinds: "12" is no integer, an int is no double, a double is no
  // date, and 8-bit and Unicode text stay apart.
  ExpectThrowsMessage([] { (void)Variant(u"12").AsInt64(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant::FromCurrencyRaw(1).AsInt64(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant::Error(1).AsInt64(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant(3).AsDouble(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant(2.5).AsDate(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant::Ansi("a").AsString(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant(u"a").AsAnsiString(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant(1).AsBool(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant().AsInt64(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant::Null().AsString(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant(1).AsObject(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant(1).Target(); }, kMsgVarInvalidCast);
  ExpectThrowsMessage([] { (void)Variant(1).LowBound(); }, kMsgVarInvalidCast);
  try {
    (void)Variant(u"x").AsInt64();
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), kClassVarInvalidCast);
  }
}

TEST(Variant, IntegerAccessorsReportOverflow) {
  // The range check uses the value, not the code, so INT32_MIN stored in an Int64 still fits
  // AsInt32.
  ExpectThrowsMessage([] { (void)Variant::UInt64(UINT64_MAX).AsInt64(); }, kMsgVarOverflow);
  ExpectThrowsMessage([] { (void)Variant::Int64(-1).AsUInt64(); }, kMsgVarOverflow);
  ExpectThrowsMessage([] { (void)Variant::Int64(int64_t{1} << 31).AsInt32(); }, kMsgVarOverflow);
  ExpectThrowsMessage([] { (void)Variant::UInt32(UINT32_MAX).AsInt32(); }, kMsgVarOverflow);
  EXPECT_EQ(Variant::Int64(INT32_MIN).AsInt32(), INT32_MIN);
}

TEST(Variant, CurrencyRoundsToFourDecimalsHalvesToEven) {
  struct Case {
    double in;
    int64_t raw;
  } cases[] = {
      {10.1005, 101005}, {1.23456, 12346},
      {0.00005, 0},      {0.00025, 2},
      {0.00035, 4},      {-0.00025, -2},
      {-0.00035, -4},    {0.0, 0},
      {-1.5, -15000},    {900000000000000.0, 9000000000000000000},
  };
  // The raw value is the amount times 10^4, rounded half to even: 0.00025 gives 2.5 and then 2,
  // 0.00035 gives 3.5 and then 4. 9e14 gives 9e18, which still fits an int64; 1e15 would need
  // 1e19.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const Variant v = Variant::FromCurrency(c.in);
    EXPECT_EQ(v.VarType(), kVarCurrency);
    EXPECT_EQ(v.AsCurrencyRaw(), c.raw);
  }
  // NaN, the infinities and amounts of 1e15 or more in size cannot be stored and throw overflow.
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e15, -1e15}) {
    SCOPED_TRACE(bad);
    ExpectThrowsMessage([bad] { (void)Variant::FromCurrency(bad); }, kMsgVarOverflow);
  }
}

TEST(Variant, EqualityIsExact) {
  struct Case {
    Variant a, b;
    bool equal;
    const char* note;
  } cases[] = {
      {Variant::Int32(3), Variant::Int32(3), true, "same int"},
      {Variant::Int32(3), Variant::Int64(3), false, "same number, other code"},
      {Variant::Double(7), Variant::Date(7), false, "double is no date"},
      {Variant(u"a"), Variant::WideText(u"a"), false, "text kinds differ"},
      {Variant(u"a"), Variant(u"A"), false, "case counts"},
      {Variant::Ansi("a"), Variant::Ansi("a"), true, "8-bit text"},
      {Variant(), Variant(), true, "empty"},
      {Variant::Double(std::nan("")), Variant::Double(std::nan("")), false, "NaN"},
      {Variant::FromCurrency(1.5), Variant::FromCurrencyRaw(15000), true, "currency"},
      {Variant::Array(kVarInt, {1, 2}), Variant::Array(kVarInt, {1, 2}), true, "arrays"},
      {Variant::Array(kVarInt, {1, 2}), Variant::Array(kVarInt, {1, 2}, 1), false, "low bounds differ"},
      {Variant::Array(kVarInt, {1, 2}), Variant::Array(kVarVariant, {1, 2}), false, "element types differ"},
      {Variant::Array(kVarInt, {1, 2}), Variant::Array(kVarInt, {1, 3}), false, "elements differ"},
  };
  // Each pair is compared both ways to check symmetry. Code and value must both match, so equal
  // numbers under other codes differ and NaN is unequal to itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(c.a == c.b, c.equal);
    EXPECT_EQ(c.b == c.a, c.equal);
  }
}

TEST(Variant, CopiesAreDeepAndMovesLeaveAValidObject) {
  Variant original = Variant::Array(kVarVariant, {Variant(u"one"), Variant::Array(kVarInt, {1, 2})});
  // The copy has its own elements, so changing one of them leaves the original as it was.
  Variant copy = original;
  copy.SetAt(0, Variant(u"changed"));
  EXPECT_EQ(original.At(0), Variant(u"one"));
  EXPECT_EQ(copy.At(0), Variant(u"changed"));

  Variant assigned;
  assigned = original;
  EXPECT_EQ(assigned, original);
  Variant moved = std::move(assigned);
  EXPECT_EQ(moved, original);
  assigned = Variant(5);  // a moved-from variant can be assigned again
  EXPECT_EQ(assigned.AsInt64(), 5);

  Variant a = 1;
  Variant b = u"b";
  swap(a, b);
  EXPECT_EQ(a, Variant(u"b"));
  EXPECT_EQ(b, Variant(1));
}

TEST(Variant, ArraysKeepBoundsAndCheckIndexes) {
  // The high bound is the low bound plus the count minus one: 5 + 3 - 1 = 7. For an empty array at
  // -1 it gives -1 + 0 - 1 = -2.
  Variant v = Variant::Array(kVarVariant, {Variant(1), Variant(u"two"), Variant::Null()}, 5);
  EXPECT_EQ(v.VarType(), kVarArray | kVarVariant);
  EXPECT_TRUE(v.IsArray());
  EXPECT_EQ(v.DimCount(), 1);
  EXPECT_EQ(v.ElementType(), kVarVariant);
  EXPECT_EQ(v.LowBound(), 5);
  EXPECT_EQ(v.HighBound(), 7);
  EXPECT_EQ(v.ElementCount(), 3U);
  EXPECT_EQ(v.At(6), Variant(u"two"));
  EXPECT_TRUE(v.At(7).IsNull());
  ExpectThrowsMessage([&v] { (void)v.At(4); }, kMsgVarBadIndex);
  ExpectThrowsMessage([&v] { (void)v.At(8); }, kMsgVarBadIndex);
  ExpectThrowsMessage([&v] { v.SetAt(INT32_MIN, Variant(1)); }, kMsgVarBadIndex);
  v.SetAt(7, Variant::Ansi("x"));
  EXPECT_EQ(v.Elements()[2], Variant::Ansi("x"));

  const Variant empty = Variant::Array(kVarVariant, {}, -1);
  EXPECT_EQ(empty.ElementCount(), 0U);
  EXPECT_EQ(empty.HighBound(), -2);
  EXPECT_EQ(Variant(3).DimCount(), 0);
  // The top of the index range stays addressable without overflow.
  const Variant top = Variant::Array(kVarByte, {Variant::UInt8(1)}, INT32_MAX);
  EXPECT_EQ(top.HighBound(), INT32_MAX);
  EXPECT_EQ(top.At(INT32_MAX).AsInt64(), 1);
  ExpectThrowsMessage(
      [] {
        (void)Variant::Array(kVarByte, {Variant::UInt8(1), Variant::UInt8(2)}, INT32_MAX);
      },
      kMsgVarBadIndex);
}

TEST(Variant, TypedArraysHoldOnlyTheirElementType) {
  // ArrayOfSize fills each slot with the zero of the element type.
  Variant bytes = Variant::ArrayOfSize(kVarByte, 3);
  EXPECT_EQ(bytes.VarType(), kVarArray | kVarByte);
  for (const Variant& item : bytes.Elements()) EXPECT_EQ(item, Variant::UInt8(0));
  bytes.SetAt(1, Variant::UInt8(255));
  EXPECT_EQ(bytes.At(1).AsInt64(), 255);
  // Elements must have exactly the element type; an Int32 is not converted into a byte.
  ExpectThrowsMessage([&bytes] { bytes.SetAt(0, Variant(1)); }, kMsgVarInvalidCast);
  ExpectThrowsMessage(
      [] {
        (void)Variant::Array(kVarInt, {Variant(1), Variant::Int64(2)});
      },
      kMsgVarInvalidCast);

  EXPECT_TRUE(Variant::ArrayOfSize(kVarVariant, 2).At(1).IsEmpty());
  EXPECT_EQ(Variant::ArrayOfSize(kVarUCS2Str, 1).At(0), Variant::WideText(u""));
  // Every code that cannot be an element type is rejected with kMsgVarBadVarType, including nested
  // array and reference codes.
  for (const TVarType bad : {kVarEmpty, kVarNull, kVarStrArg, kVarUStrArg, kVarAny, kVarTypeMask,
                             TVarType(kVarArray | kVarInt), TVarType(kVarByRef | kVarVariant)}) {
    SCOPED_TRACE(bad);
    ExpectThrowsMessage([bad] { (void)Variant::Array(bad, {}); }, kMsgVarBadVarType);
  }
}

TEST(Variant, OfTypeGivesTheZeroOfEachPlainKind) {
  for (const TVarType code :
       {kVarSmallInt, kVarInt, kVarShortInt, kVarByte, kVarWord, kVarLongWord, kVarInt64, kVarUInt64}) {
    SCOPED_TRACE(code);
    const Variant v = Variant::OfType(code);
    EXPECT_EQ(v.VarType(), code);
    EXPECT_EQ(v.AsInt64(), 0);
  }
  for (const TVarType code : {kVarSingle, kVarDouble, kVarCurrency, kVarDate}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(Variant::OfType(code).VarType(), code);
    EXPECT_EQ(Variant::OfType(code).AsDouble(), 0.0);
  }
  EXPECT_EQ(Variant::OfType(kVarUCS4Str), Variant(u""));
  EXPECT_EQ(Variant::OfType(kVarString), Variant::Ansi(""));
  EXPECT_EQ(Variant::OfType(kVarBoolean), Variant(false));
  EXPECT_EQ(Variant::OfType(kVarUnknown).AsObject(), nullptr);
  EXPECT_TRUE(Variant::OfType(kVarNull).IsNull());
  EXPECT_TRUE(Variant::OfType(kVarVariant).IsEmpty());
  ExpectThrowsMessage([] { (void)Variant::OfType(kVarAny); }, kMsgVarBadVarType);
  ExpectThrowsMessage([] { (void)Variant::OfType(kVarArray | kVarInt); }, kMsgVarBadVarType);
}

TEST(Variant, ReferencesFollowTheirTarget) {
  Variant target = Variant(u"first");
  const Variant ref = Variant::ByRef(target);
  // The numeric code of a reference is pinned here as its raw value.
  EXPECT_EQ(ref.VarType(), 16396);
  EXPECT_TRUE(ref.IsByRef());
  EXPECT_EQ(&ref.Target(), &target);
  EXPECT_EQ(ref.Deref(), Variant(u"first"));

  target = Variant(7);  // the reference sees changes of its target
  EXPECT_EQ(ref.Deref().AsInt64(), 7);
  // Target gives a writable variant even through a const reference, so the write lands in target.
  ref.Target() = Variant(u"written through");
  EXPECT_EQ(target, Variant(u"written through"));

  Variant refToRef = Variant::ByRef(const_cast<Variant&>(ref));
  EXPECT_EQ(&refToRef.Deref(), &target);
  // A copy shares the address, and equality between references compares addresses, not the values
  // they point to.
  const Variant copy = refToRef;  // copies refer to the same place, they do not copy the target
  EXPECT_EQ(&copy.Deref(), &target);
  EXPECT_EQ(copy, refToRef);
  Variant other = Variant(u"written through");
  EXPECT_NE(Variant::ByRef(other), ref);  // same value, other address
  Variant plain = 3;
  // Deref of a variant that is not a reference returns the variant itself.
  EXPECT_EQ(&plain.Deref(), &plain);
}

TEST(Variant, ReferenceCycleIsReportedNotFollowedForever) {
  Variant a;
  Variant b = Variant::ByRef(a);
  a = Variant::ByRef(b);
  ExpectThrowsMessage([&a] { (void)a.Deref(); }, kMsgVarRefLoop);
  Variant self;
  // A variant that refers to itself is the shortest cycle and is reported the same way.
  self = Variant::ByRef(self);
  ExpectThrowsMessage([&self] { (void)self.Deref(); }, kMsgVarRefLoop);
}

TEST(Variant, ObjectReferencesShareTheirOwner) {
  int object = 0;
  // Without an owner, the variant only holds the pointer and ObjectOwner is null. The same pointer
  // under Dispatch and under Unknown still compares unequal.
  const Variant borrowed = Variant::Dispatch(&object);
  EXPECT_EQ(borrowed.AsObject(), &object);
  EXPECT_EQ(borrowed.ObjectOwner(), nullptr);
  EXPECT_EQ(borrowed, Variant::Dispatch(&object));
  EXPECT_NE(borrowed, Variant::Unknown(&object));

  auto owned = std::make_shared<std::string>("kept");
  std::weak_ptr<std::string> watch = owned;
  {
    // The variant and its copy share the owner, so the string stays alive after the last outside
    // shared_ptr is reset, until both variants leave the scope.
    Variant holder = Variant::Unknown(owned.get(), owned);
    owned.reset();
    const Variant copy = holder;
    EXPECT_EQ(*static_cast<std::string*>(copy.AsObject()), "kept");
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired());
}

TEST(Variant, PrintsCodeAndValue) {
  std::ostringstream out;
  // Each value prints as its code, a colon and its value. Unicode text gets a u prefix, and array
  // elements are listed in brackets.
  PrintTo(Variant::Array(kVarVariant, {Variant(u"ä"), Variant(2), Variant::Ansi("b")}), &out);
  EXPECT_EQ(out.str(), "8204:[258:u\"ä\", 3:2, 256:\"b\"]");
}

}  // namespace
}  // namespace zo
