/*
 * Checks how TzoTypes turns Variant values into text, JSON and BSON, reads them back, tests their
 * kind and converts them to plain C++ types. Date serials are not written out by hand: Dates()
 * runs a Python snippet once and caches day numbers and millisecond instants in an Oracle, and
 * every date case reads from it. Most tests are tables looped under SCOPED_TRACE, so a failing row
 * is named by its value or input. One test swaps the process format settings through
 * ScopedFormatSettings to show that the canonical texts do not depend on them.
 */
#include "foundation/text/zoVariantTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoTypes.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Day numbers and instants from python's datetime, computed once.
struct Oracle {
  double may17 = 0;           // 2023-05-17
  double may17At1430 = 0;     // 2023-05-17 14:30:00
  double at1430 = 0;          // 14:30:00 on day 0
  int64_t may17At1430Ms = 0;  // the same instant in milliseconds since 1970 (UTC)
  int64_t dec29At0600Ms = 0;  // 1899-12-29 06:00:00 UTC, the value -1.25
};

const Oracle& Dates() {
  // The function-local static runs the lambda only on the first call, so Python runs once per test
  // process. The script prints five whitespace-separated values in the field order of Oracle,
  // which the chain of extractions relies on. repr prints each double with enough digits to read
  // back exactly, so the EXPECT_EQ date checks can compare exactly.
  static const Oracle oracle = [] {
    std::istringstream in(test::Python(R"(
import datetime
epoch = datetime.datetime(1899, 12, 30)
unix = datetime.datetime(1970, 1, 1)
d = (datetime.date(2023, 5, 17) - epoch.date()).days
t = (14 * 3600 + 30 * 60) / 86400
print(d, repr(d + t), repr(t),
      (datetime.datetime(2023, 5, 17, 14, 30) - unix) // datetime.timedelta(milliseconds=1),
      (datetime.datetime(1899, 12, 29, 6, 0) - unix) // datetime.timedelta(milliseconds=1))
)"));
    Oracle o;
    in >> o.may17 >> o.may17At1430 >> o.at1430 >> o.may17At1430Ms >> o.dec29At0600Ms;
    return o;
  }();
  return oracle;
}

TFormatSettings CommaAndSlashSettings() {
  // Every separator differs from the canonical one and the date order is month first, so any leak
  // of these settings into canonical text or parsing shows up as a mismatch.
  TFormatSettings settings = DefaultFormatSettings();
  settings.DecimalSeparator = u",";
  settings.ThousandSeparator = u".";
  settings.DateSeparator = u"/";
  settings.TimeSeparator = u".";
  settings.ShortDateFormat = u"mm/dd/yyyy";
  settings.LongTimeFormat = u"hh:nn:ss";  // written with "."
  return settings;
}

TEST(TzoTypes, VarToStrExtWritesTheCanonicalText) {
  const Oracle& d = Dates();
  // The last case refers to this variant by address, so it has to stay alive while the table is
  // used.
  Variant target = Variant::Double(2.5);
  struct Case {
    Variant value;
    const char16_t* text;
  };
  // Doubles get at least two decimals, and a repeating fraction is cut at seven, so 1/3 gives
  // 0.3333333 and 1e-9 gives 0.00. Currency keeps its four places and pads whole values to two. A
  // whole date serial prints only the date, a serial below one prints only the time, and -1.25 is
  // day -1 plus a quarter day forward.
  const Case cases[] = {
      {Variant(), u""},
      {Variant::Null(), u""},
      {Variant::Int32(42), u"42"},
      {Variant::Int8(-5), u"-5"},
      {Variant::Int64(std::numeric_limits<int64_t>::min()), u"-9223372036854775808"},
      {Variant::UInt64(std::numeric_limits<uint64_t>::max()), u"18446744073709551615"},
      {Variant::Double(2.5), u"2.50"},
      {Variant::Double(1.0 / 3), u"0.3333333"},
      {Variant::Double(1e-9), u"0.00"},
      {Variant::Double(-1234567.125), u"-1234567.125"},
      {Variant::Single(0.1F), u"0.10"},
      {Variant::FromCurrency(10.1005), u"10.1005"},
      {Variant::FromCurrency(-2), u"-2.00"},
      {Variant::FromCurrencyRaw(std::numeric_limits<int64_t>::max()), u"922337203685477.5807"},  // exact
      {Variant::Date(0), u"1899-12-30"},
      {Variant::Date(0.5), u"12:00:00"},
      {Variant::Date(d.may17), u"2023-05-17"},
      {Variant::Date(d.may17At1430), u"2023-05-17 14:30:00"},
      {Variant::Date(d.may17 + 59.999 / 86400), u"2023-05-17 00:00:59"},  // seconds not rounded up
      {Variant::Date(-1.25), u"1899-12-29 06:00:00"},
      {Variant::Date(1e9), u""},  // outside the calendar: an error gives the empty text
      {Variant::Bool(true), u"True"},
      {Variant::Bool(false), u"False"},
      {Variant::Text(u"a text"), u"a text"},
      {Variant::Ansi("\xFC"), u"\u00FC"},
      {Variant::Error(7), u"7"},
      {Variant::Array(kVarInt, {Variant::Int32(1)}), u""},
      {Variant::Dispatch(nullptr), u""},
      {Variant::ByRef(target), u"2.5"},  // the code as carried is no double: the plain text
  };
  for (const Case& c : cases) {
    // The trace prints the variant through its PrintTo overload, naming the failing row.
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(TzoTypes::VarToStrExt(c.value), c.text);
  }
}

TEST(TzoTypes, VarToJSONStrExtWritesDateTimesInIso8601) {
  const Oracle& d = Dates();
  // 0.25 / 86400 of a day is 250 ms, which shows up as the .250 part. Only a value with both a
  // date and a time gets the full form with the Z suffix. Pure dates, pure times and non-date
  // values keep the text VarToStrExt gives, as the 2.50 case shows.
  EXPECT_EQ(TzoTypes::VarToJSONStrExt(Variant::Date(d.may17At1430 + 0.25 / 86400)),
            u"2023-05-17T14:30:00.250Z");
  EXPECT_EQ(TzoTypes::VarToJSONStrExt(Variant::Date(d.may17)), u"2023-05-17");
  EXPECT_EQ(TzoTypes::VarToJSONStrExt(Variant::Date(0.5)), u"12:00:00");
  EXPECT_EQ(TzoTypes::VarToJSONStrExt(Variant::Double(2.5)), u"2.50");
  EXPECT_EQ(TzoTypes::VarToJSONStrExt(Variant::Date(-1e9)), u"");
}

TEST(TzoTypes, StrToVarExtReadsByTheRequestedCode) {
  const Oracle& d = Dates();
  struct Case {
    const char16_t* text;
    TVarType code;
    Variant expected;
  };
  // Integer codes all read into an Int64 whatever their width. Text that does not parse, or that
  // has a nonzero fraction, gives -1 instead of an exception, while 12.0 is accepted as 12.
  // Floating codes read into a Double and give 0 on failure. Empty text under an empty or null
  // code gives Null. Codes with no special reading hand the text back unchanged.
  const Case cases[] = {
      {u"", kVarEmpty, Variant::Null()},
      {u"", kVarNull, Variant::Null()},
      {u"x", kVarEmpty, Variant::Text(u"x")},
      {u"42", kVarInt, Variant::Int64(42)},
      {u"abc", kVarInt, Variant::Int64(-1)},
      {u"12.0", kVarSmallInt, Variant::Int64(12)},
      {u"1.5", kVarByte, Variant::Int64(-1)},
      {u"$FF", kVarInt64, Variant::Int64(255)},
      {u"42", kVarUInt64, Variant::Text(u"42")},  // 21 is no integer code here
      {u"1.234,56", kVarDouble, Variant::Double(1234.56)},
      {u"2,5", kVarCurrency, Variant::Double(2.5)},
      {u"abc", kVarSingle, Variant::Double(0)},
      {u"yes", kVarBoolean, Variant::Bool(true)},
      {u"nein", kVarBoolean, Variant::Bool(false)},
      {u"2023-05-17", kVarDate, Variant::Date(d.may17)},
      {u"17.05.2023", kVarDate, Variant::Date(d.may17)},
      {u"2023-05-17 14:30:00", kVarDate, Variant::Date(d.may17At1430)},
      {u"14:30:00", kVarDate, Variant::Date(d.at1430)},
      {u"#738657#52200000", kVarDate, Variant::Date(d.may17At1430)},
      {u"000B4561h031C8240h", kVarDate, Variant::Date(d.may17At1430)},
      {u"someday", kVarDate, Variant::Date(0)},    // fits no mask: day 0, not null
      {u"hello", kVarDate, Variant::Date(0)},      // an "h" makes it a time stamp, whose rest is day 0
      {u"high noon", kVarDate, Variant::Date(0)},
      {u"#0#0", kVarDate, Variant::Null()},        // a time stamp that is no valid stamp
      {u"x#y##0#0", kVarDate, Variant::Null()},    // the same, reached through the fallback
      {u" text ", kVarUCS2Str, Variant::Text(u" text ")},
      {u"t", kVarString, Variant::Text(u"t")},
      {u"t", kVarDispatch, Variant::Text(u"t")},
  };
  for (const Case& c : cases) {
    // The code is printed as its number because TVarType goes through std::to_string.
    SCOPED_TRACE(StringToUtf8(c.text) + " as " + std::to_string(c.code));
    EXPECT_EQ(TzoTypes::StrToVarExt(c.text, c.code), c.expected);
  }
}

TEST(TzoTypes, StrToVarExtByTypeName) {
  const Oracle& d = Dates();
  // Names are matched after trimming spaces, as " int " shows, but CDT_DATE only matches in upper
  // case. An unknown name leaves the text as it is.
  EXPECT_EQ(TzoTypes::StrToVarExt(u"17.05.2023", u"CDT_DATE"), Variant::Date(d.may17));
  EXPECT_EQ(TzoTypes::StrToVarExt(u"17.05.2023", u"DATE"), Variant::Date(d.may17));
  EXPECT_EQ(TzoTypes::StrToVarExt(u"17.05.2023", u"cdt_date"), Variant::Text(u"17.05.2023"));
  EXPECT_EQ(TzoTypes::StrToVarExt(u"17", u" int "), Variant::Int64(17));
  EXPECT_EQ(TzoTypes::StrToVarExt(u"1,5", u"CDT_FLOAT"), Variant::Double(1.5));
  EXPECT_EQ(TzoTypes::StrToVarExt(u"", u"NULL"), Variant::Null());
  EXPECT_EQ(TzoTypes::StrToVarExt(u"7", u"bogus"), Variant::Text(u"7"));
}

// Values written canonically read back to the same value, whatever the process format settings say.
TEST(TzoTypes, CanonicalTextsIgnoreTheFormatSettingsAndRoundTrip) {
  const Oracle& d = Dates();
  struct Case {
    Variant value;
    const char16_t* text;
    Variant back;  // as StrToVarExt reads the text with the value's code
  };
  // An Int32 reads back as an Int64, because StrToVarExt reads every integer code into an Int64.
  const Case cases[] = {
      {Variant::Int32(42), u"42", Variant::Int64(42)},
      {Variant::Double(2.5), u"2.50", Variant::Double(2.5)},
      {Variant::Double(-1234567.125), u"-1234567.125", Variant::Double(-1234567.125)},
      {Variant::FromCurrency(10.1005), u"10.1005", Variant::Double(10.1005)},
      {Variant::Bool(true), u"True", Variant::Bool(true)},
      {Variant::Date(d.may17), u"2023-05-17", Variant::Date(d.may17)},
      {Variant::Date(d.may17At1430), u"2023-05-17 14:30:00", Variant::Date(d.may17At1430)},
      {Variant::Date(d.at1430), u"14:30:00", Variant::Date(d.at1430)},
      {Variant::Null(), u"", Variant::Null()},
  };
  // The same table runs once under the defaults and once under CommaAndSlashSettings. The settings
  // object lives only for that iteration of the loop.
  for (const bool localised : {false, true}) {
    const ScopedFormatSettings settings(localised ? CommaAndSlashSettings() : DefaultFormatSettings());
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::PrintToString(c.value) + (localised ? " localised" : ""));
      const String text = TzoTypes::VarToStrExt(c.value);
      EXPECT_EQ(text, c.text);
      // Both overloads of StrToVarExt are exercised: once with the numeric code, and once with the
      // name GetVarTypeStr gives for it.
      EXPECT_EQ(TzoTypes::StrToVarExt(text, c.value.VarType()), c.back);
      EXPECT_EQ(TzoTypes::StrToVarExt(text, TzoTypes::GetVarTypeStr(c.value.VarType())), c.back);
    }
    // VarToStr and the JSON writer also keep a dot and ISO form under the comma settings.
    EXPECT_EQ(TzoTypes::VarToStr(Variant::Double(0.5)), u"0.5");
    EXPECT_EQ(TzoTypes::VarToJSONStrExt(Variant::Date(d.may17At1430)), u"2023-05-17T14:30:00.000Z");
  }
}

TEST(TzoTypes, VarToStrGivesThePlainText) {
  const Oracle& d = Dates();
  Variant inner = Variant::Int32(5);
  Variant outer = Variant::ByRef(inner);
  // Two variants that refer to each other: loopB points at loopA, then loopA is overwritten with a
  // reference to loopB.
  Variant loopA;
  Variant loopB = Variant::ByRef(loopA);
  loopA = Variant::ByRef(loopB);
  struct Case {
    Variant value;
    const char16_t* text;
  };
  // Doubles get the shortest text up to fifteen significant digits, switch to an E exponent for
  // very small or very large values, and print infinity as INF. Currency loses the padding that
  // VarToStrExt adds.
  const Case cases[] = {
      {Variant(), u""},
      {Variant::Null(), u""},
      {Variant::Double(2.5), u"2.5"},
      {Variant::Double(1.0 / 3), u"0.333333333333333"},
      {Variant::Double(1e-9), u"1E-9"},
      {Variant::Double(1.5e20), u"1.5E20"},
      {Variant::Double(-0.0001), u"-0.0001"},
      {Variant::Double(std::numeric_limits<double>::infinity()), u"INF"},
      {Variant::Single(0.1F), u"0.1"},
      {Variant::FromCurrency(2.5), u"2.5"},
      {Variant::FromCurrency(-3), u"-3"},
      {Variant::Date(d.may17At1430), u"2023-05-17 14:30:00"},
      {Variant::UInt64(std::numeric_limits<uint64_t>::max()), u"18446744073709551615"},
      {Variant::StrArg("a"), u"a"},
      {Variant::ByRef(outer), u"5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(TzoTypes::VarToStr(c.value), c.text);
  }
  EXPECT_THROW((void)TzoTypes::VarToStr(Variant::Unknown(nullptr)), Exception);
  EXPECT_THROW((void)TzoTypes::VarToStr(Variant::Array(kVarVariant, {})), Exception);
  // VarToStr throws on a reference cycle, while VarToStrExt returns the empty text for the same
  // value.
  EXPECT_THROW((void)TzoTypes::VarToStr(loopA), Exception);
  EXPECT_EQ(TzoTypes::VarToStrExt(loopA), u"");
}

TEST(TzoTypes, VariantsToBson) {
  const Oracle& d = Dates();
  struct Case {
    Variant value;
    bool isoDates;
    BsonValue expected;
  };
  // Every integer code becomes a BSON Int64 and currency becomes a Double. Dates become
  // milliseconds since 1970, and a serial before day 0 works too: -1.25 is 06:00 on day -1. With
  // isoDates set, dates become ISO texts instead. Text is re-encoded as UTF-8, a UInt64 becomes
  // its decimal text, and dates outside the calendar and arrays become Null.
  const Case cases[] = {
      {Variant(), false, BsonValue::Null()},
      {Variant::Null(), false, BsonValue::Null()},
      {Variant::Int32(-3), false, BsonValue::Int64(-3)},
      {Variant::UInt8(200), false, BsonValue::Int64(200)},
      {Variant::Double(2.5), false, BsonValue::Double(2.5)},
      {Variant::FromCurrency(1.25), false, BsonValue::Double(1.25)},
      {Variant::Date(d.may17At1430), false, BsonValue::DateTime(d.may17At1430Ms)},
      {Variant::Date(-1.25), false, BsonValue::DateTime(d.dec29At0600Ms)},  // before day 0
      {Variant::Date(d.may17At1430), true, BsonValue::Text("2023-05-17T14:30:00.000Z")},
      {Variant::Date(d.may17), true, BsonValue::Text("2023-05-17")},
      {Variant::Date(1e9), false, BsonValue::Null()},
      {Variant::Bool(true), false, BsonValue::Boolean(true)},
      {Variant::Text(u"\u00FC"), false, BsonValue::Text("\xC3\xBC")},
      {Variant::UInt64(7), false, BsonValue::Text("7")},
      {Variant::Array(kVarInt, {}), false, BsonValue::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(TzoTypes::VarToBsonValueByRef(c.value, c.isoDates), c.expected);
  }
}

TEST(TzoTypes, BsonToVariants) {
  const Oracle& d = Dates();
  // Only the first and last bytes are set, so the expected hex text shows where each byte lands in
  // the 24 lowercase digits.
  TBsonObjectId id{};
  id[0] = 0x5F;
  id[11] = 0x0A;
  const std::vector<TBsonField> noFields;
  const std::vector<BsonValue> noItems;
  struct Case {
    BsonValue value;
    TVarType varType;
    Variant expected;
  };
  // The requested code only steers how text is read, so a BSON double asked for as kVarInt stays a
  // Double, and text that is no date gives Date(0). Documents, arrays, regular expressions and
  // other kinds with no variant form give Null. A timestamp gives its second field, as an Int32
  // when it fits and as a UInt32 above INT32_MAX.
  const Case cases[] = {
      {BsonValue(), kVarEmpty, Variant::Null()},
      {BsonValue::Null(), kVarEmpty, Variant::Null()},
      {BsonValue::Double(2.5), kVarInt, Variant::Double(2.5)},
      {BsonValue::Text("\xC3\xBC"), kVarEmpty, Variant::Text(u"\u00FC")},
      {BsonValue::Text("2023-05-17T14:30:00Z"), kVarDate, Variant::Date(d.may17At1430)},
      {BsonValue::Text("no date"), kVarDate, Variant::Date(0)},
      {BsonValue::Document(noFields), kVarEmpty, Variant::Null()},
      {BsonValue::Array(noItems), kVarEmpty, Variant::Null()},
      {BsonValue::Binary(0, std::string("\x00\xFF", 2)), kVarEmpty,
       Variant::Array(kVarByte, {Variant::UInt8(0), Variant::UInt8(255)})},
      {BsonValue::ObjectId(id), kVarEmpty, Variant::Text(u"5f000000000000000000000a")},
      {BsonValue::Boolean(true), kVarEmpty, Variant::Bool(true)},
      {BsonValue::DateTime(d.may17At1430Ms), kVarEmpty, Variant::Date(d.may17At1430)},
      {BsonValue::DateTime(d.dec29At0600Ms), kVarEmpty, Variant::Date(-1.25)},
      {BsonValue::DateTime(std::numeric_limits<int64_t>::max()), kVarEmpty, Variant::Null()},
      {BsonValue::Int32(-4), kVarEmpty, Variant::Int32(-4)},
      {BsonValue::Int64(int64_t{1} << 40), kVarEmpty, Variant::Int64(int64_t{1} << 40)},
      {BsonValue::Timestamp({99, 1684333800}), kVarEmpty, Variant::Int32(1684333800)},
      {BsonValue::Timestamp({1, 3000000000U}), kVarEmpty, Variant::UInt32(3000000000U)},  // past 2038
      {BsonValue::RegEx("a", ""), kVarEmpty, Variant::Null()},
      {BsonValue::Undefined(), kVarEmpty, Variant::Null()},
      {BsonValue::MinKey(), kVarEmpty, Variant::Null()},
      {BsonValue::Decimal128({}), kVarEmpty, Variant::Null()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.value.Type()));
    EXPECT_EQ(TzoTypes::BsonValueToVariantByRef(c.value, c.varType), c.expected);
    EXPECT_EQ(TzoTypes::BsonValueToVariant(c.value, c.varType), c.expected);
  }
  // A date goes to BSON and back unchanged either way.
  for (const bool iso : {false, true}) {
    // Dates go to BSON as milliseconds or as ISO text and must come back as the same serial.
    const BsonValue bson = TzoTypes::VarToBsonValueByRef(Variant::Date(d.may17At1430), iso);
    EXPECT_EQ(TzoTypes::BsonValueToVariant(bson, kVarDate), Variant::Date(d.may17At1430));
  }
}

TEST(TzoTypes, TypeTests) {
  Variant target = Variant::Int32(1);
  // Flags, in order: String Numeric Math Float Array Boolean Date Initial.
  struct Case {
    Variant value;
    const char* flags;
  };
  const Case cases[] = {
      {Variant(), "-------I"},
      {Variant::Null(), "-------I"},
      {Variant::Int16(1), "-NM-----"},
      {Variant::Int32(1), "-NM-----"},
      {Variant::Single(1), "--MF----"},
      {Variant::Double(1), "--MF----"},
      {Variant::FromCurrency(1), "--MF----"},
      {Variant::Date(1), "--M---D-"},
      {Variant::WideText(u""), "S-------"},
      {Variant::Dispatch(nullptr), "--------"},
      {Variant::Error(1), "--------"},
      {Variant::Bool(true), "-----B--"},
      {Variant::Int8(1), "-NM-----"},
      {Variant::UInt8(1), "-NM-----"},
      {Variant::UInt16(1), "-NM-----"},
      {Variant::UInt32(1), "-NM-----"},
      {Variant::Int64(1), "-NM-----"},
      {Variant::UInt64(1), "-NM-----"},
      {Variant::StrArg("a"), "S-------"},
      {Variant::UStrArg(u"a"), "S-------"},
      {Variant::Ansi("a"), "S-------"},
      {Variant::Text(u"a"), "S-------"},
      {Variant::Array(kVarInt, {}), "----A---"},
      {Variant::ByRef(target), "--------"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    // Builds the flag string in the order of the comment above, one letter or dash for each test.
    // The ByRef row shows that these tests look at the reference code itself, not at the Int32 it
    // points to.
    const std::string flags = {
        TzoTypes::IsStringVariant(c.value) ? 'S' : '-', TzoTypes::IsNumericVariant(c.value) ? 'N' : '-',
        TzoTypes::IsMathVariant(c.value) ? 'M' : '-',   TzoTypes::IsFloatVariant(c.value) ? 'F' : '-',
        TzoTypes::IsArrayVariant(c.value) ? 'A' : '-',  TzoTypes::IsBooleanVariant(c.value) ? 'B' : '-',
        TzoTypes::IsDateVariant(c.value) ? 'D' : '-',   TzoTypes::VarIsInitial(c.value) ? 'I' : '-'};
    EXPECT_EQ(flags, c.flags);
  }
  EXPECT_FALSE(TzoTypes::IsMathVarType(kVarDate));
  EXPECT_TRUE(TzoTypes::IsMathVarType(kVarCurrency));
  EXPECT_TRUE(TzoTypes::IsMathVarType(kVarUInt64));
  EXPECT_FALSE(TzoTypes::IsMathVarType(kVarBoolean));
  EXPECT_FALSE(TzoTypes::IsMathVarType(kVarArray | kVarInt));

  // VarIsType follows references; a cycle matches nothing.
  Variant ref = Variant::ByRef(target);
  // VarIsType checks the target of a reference, so the Int32 matches kVarInt but a by-reference
  // code does not match. An empty list matches nothing.
  EXPECT_TRUE(TzoTypes::VarIsType(ref, {kVarDouble, kVarInt}));
  EXPECT_FALSE(TzoTypes::VarIsType(ref, {kVarByRef | kVarVariant}));
  EXPECT_FALSE(TzoTypes::VarIsType(Variant::Int32(1), {}));
  Variant loopA;
  Variant loopB = Variant::ByRef(loopA);
  loopA = Variant::ByRef(loopB);
  // A cycle gives false here instead of throwing, even for the codes the variants carry.
  EXPECT_FALSE(TzoTypes::VarIsType(loopA, {kVarEmpty, kVarByRef | kVarVariant}));
}

TEST(TzoTypes, ConversionsToPlainTypes) {
  Variant target = Variant::Text(u"12");
  struct Case {
    Variant value;
    int64_t integer;  // VarToInteger and VarToInt64
    double real;      // VarToFloat
  };
  // Texts take their leading number and ignore trailing junk; a comma is read as the decimal point
  // and $ starts a hex number. Integer results round halves to even, so 2.5 gives 2 and 3.5 gives
  // 4. Null, empty and null object values give zero.
  const Case cases[] = {
      {Variant::Text(u"12,7"), 13, 12.7},
      {Variant::Text(u"12abc"), 12, 12},
      {Variant::Text(u"abc"), 0, 0},
      {Variant::Text(u""), 0, 0},
      {Variant::Text(u" -1.5e1x"), -15, -15},
      {Variant::Text(u"2,5,3"), 2, 2.5},  // only the first "," counts, halves to even
      {Variant::WideText(u"3,5"), 4, 3.5},
      {Variant::Ansi("1E2"), 100, 100},
      {Variant::Double(2.5), 2, 2.5},
      {Variant::Double(3.5), 4, 3.5},
      {Variant::Double(-2.5), -2, -2.5},
      {Variant::FromCurrency(1.5), 2, 1.5},
      {Variant::Date(1.75), 2, 1.75},
      {Variant::Single(0.5F), 0, 0.5},
      {Variant::Int16(-7), -7, -7},
      {Variant::UInt8(255), 255, 255},
      {Variant::Int64(-9), -9, -9},
      {Variant::UInt16(65535), 65535, 65535},
      {Variant::Error(5), 5, 5},
      {Variant::Bool(true), 1, 1},
      {Variant::Bool(false), 0, 0},
      {Variant(), 0, 0},
      {Variant::Null(), 0, 0},
      {Variant::Dispatch(nullptr), 0, 0},
      {Variant::Unknown(nullptr), 0, 0},
      {Variant::UStrArg(u"$10"), 16, 16},
      {Variant::StrArg("2.5"), 2, 2.5},
      {Variant::ByRef(target), 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    EXPECT_EQ(TzoTypes::VarToInteger(c.value), c.integer);
    EXPECT_EQ(TzoTypes::VarToInt64(c.value), c.integer);
    EXPECT_DOUBLE_EQ(TzoTypes::VarToFloat(c.value), c.real);
    // Each row's boolean is whether its integer result is nonzero, so Single 0.5, which rounds to
    // 0, gives false.
    EXPECT_EQ(TzoTypes::VarToBoolean(c.value), c.integer != 0);
  }
}

TEST(TzoTypes, ConversionsToPlainTypesRaiseForWhatTheyCannotConvert) {
  const auto expectThrow = [](auto call, std::string_view message) {
    try {
      (void)call();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), message);
    }
  };
  // Beyond 32 bits: VarToInteger overflows, VarToInt64 keeps the value.
  expectThrow([] { return TzoTypes::VarToInteger(Variant::Int64(int64_t{1} << 40)); }, kMsgVarOverflow);
  EXPECT_EQ(TzoTypes::VarToInt64(Variant::Int64(int64_t{1} << 40)), int64_t{1} << 40);
  expectThrow([] { return TzoTypes::VarToInteger(Variant::UInt32(3000000000U)); }, kMsgVarOverflow);
  EXPECT_EQ(TzoTypes::VarToInt64(Variant::UInt32(3000000000U)), 3000000000);
  expectThrow([] { return TzoTypes::VarToInt64(Variant::UInt64(std::numeric_limits<uint64_t>::max())); },
              kMsgVarOverflow);
  // The largest UInt64 is too big for VarToInt64 but fits a double as 2^64.
  EXPECT_DOUBLE_EQ(TzoTypes::VarToFloat(Variant::UInt64(std::numeric_limits<uint64_t>::max())),
                   18446744073709551615.0);
  // 2147483647.5 rounds half to even up to 2147483648, one past INT32_MAX, so it overflows instead
  // of truncating.
  expectThrow([] { return TzoTypes::VarToInteger(Variant::Double(2147483647.5)); }, kMsgVarOverflow);
  expectThrow([] { return TzoTypes::VarToInt64(Variant::Double(std::nan(""))); }, kMsgVarOverflow);
  expectThrow([] { return TzoTypes::VarToFloat(Variant::Text(u"1e999")); }, kMsgVarOverflow);
  // Argument texts are read strictly.
  expectThrow([] { return TzoTypes::VarToInteger(Variant::UStrArg(u"12abc")); }, kMsgVarInvalidCast);
  expectThrow([] { return TzoTypes::VarToFloat(Variant::StrArg("")); }, kMsgVarInvalidCast);
  expectThrow([] { return TzoTypes::VarToInt64(Variant::Array(kVarInt, {})); }, kMsgVarInvalidCast);
}

TEST(TzoTypes, VarToDateTimeAndObjects) {
  const Oracle& d = Dates();
  // Numbers pass through as day serials and Null gives 0. Text is parsed with the same masks
  // StrToVarExt uses, but text that fits no mask throws here instead of giving day 0.
  EXPECT_EQ(TzoTypes::VarToDateTime(Variant::Date(1.5)), 1.5);
  EXPECT_EQ(TzoTypes::VarToDateTime(Variant::Int32(3)), 3);
  EXPECT_EQ(TzoTypes::VarToDateTime(Variant::Null()), 0);
  EXPECT_EQ(TzoTypes::VarToDateTime(Variant::Text(u"2023-05-17 14:30:00")), d.may17At1430);
  EXPECT_EQ(TzoTypes::VarToDateTime(Variant::Ansi("17.05.2023")), d.may17);
  EXPECT_THROW((void)TzoTypes::VarToDateTime(Variant::Text(u"someday")), Exception);
  EXPECT_THROW((void)TzoTypes::VarToDateTime(Variant::Dispatch(nullptr)), Exception);

  int object = 0;
  // ObjectToVar stores the pointer as an Int64; VarToIntObject gives back the same address as an
  // integer.
  const Variant v = TzoTypes::ObjectToVar(&object);
  EXPECT_EQ(v.VarType(), kVarInt64);
  EXPECT_EQ(TzoTypes::VarToObject(v), &object);
  EXPECT_EQ(TzoTypes::VarToIntObject(v), reinterpret_cast<intptr_t>(&object));
  EXPECT_EQ(TzoTypes::VarToObject(TzoTypes::ObjectToVar(nullptr)), nullptr);
}

TEST(TzoTypes, VarArrayAsStringArray) {
  const Variant mixed = Variant::Array(
      kVarVariant, {Variant::Int32(1), Variant::Text(u"a"), Variant::Null(), Variant::Double(0.5)}, 5);
  // Elements are converted with the plain text, so 0.5 stays 0.5 and Null gives "". The low bound
  // of 5 does not change the order or the count.
  EXPECT_EQ(TzoTypes::VarArrayAsStringArray(mixed), (TWideStringArray{u"1", u"a", u"", u"0.5"}));
  Variant target = Variant::Array(kVarByte, {Variant::UInt8(7)});
  EXPECT_EQ(TzoTypes::VarArrayAsStringArray(Variant::ByRef(target)), (TWideStringArray{u"7"}));
  EXPECT_TRUE(TzoTypes::VarArrayAsStringArray(Variant::Array(kVarInt, {})).empty());
  // Anything that is not an array throws, including Empty and a text that looks like a list.
  for (const Variant& notArray : {Variant(), Variant::Text(u"1,2"), Variant::Int32(3)}) {
    try {
      (void)TzoTypes::VarArrayAsStringArray(notArray);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), kMsgInvalidArrayDimension);
    }
  }
}

}  // namespace
}  // namespace zo
