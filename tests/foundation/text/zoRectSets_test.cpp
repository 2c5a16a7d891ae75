/*
 * Tests the rectangle helpers of TzoTypes and the conversions between bit sets and text. Each
 * TRelRect and TAdvRect literal lists left, top, right and bottom, then width and height; a TRect
 * has only the four edges. The rectangle tests pin three things: how whole units count the right
 * and bottom edge, how text is read into each type, and how doubles round and saturate into
 * integers. The set tests pin bit names, brackets, case and the storage size in bytes.
 */
#include "foundation/text/zoRectSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>

#include "foundation/text/zoTypes.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(TzoTypes, RectanglesFromEdgesAndFromSizes) {
  // FloatRect takes the width as right minus left (100), while AdvRect counts both edges, giving
  // 110 - 10 + 1 = 101.
  EXPECT_EQ(TzoTypes::FloatRect(10, 20, 110, 220), (TRelRect{10, 20, 110, 220, 100, 200}));
  EXPECT_EQ(TzoTypes::AdvRect(10, 20, 110, 220), (TAdvRect{10, 20, 110, 220, 101, 201}));
  // The platform rectangle's right and bottom lie one past the area, so 110 becomes 109 while the
  // width stays 100.
  EXPECT_EQ(TzoTypes::TRectToFloatRect(TRect{10, 20, 110, 220}), (TRelRect{10, 20, 109, 219, 100, 200}));
  // An empty or inverted platform rectangle: no unit is taken off.
  EXPECT_EQ(TzoTypes::TRectToFloatRect(TRect{10, 20, 10, 15}), (TRelRect{10, 20, 10, 15, 0, -5}));
}

TEST(TzoTypes, FloatRectTexts) {
  struct Case {
    const char16_t* text;
    TRelRect ltrb;  // StrToFloatRect
    TRelRect ltwh;  // StrToFloatRectLTWH
  };
  // StrToFloatRectLTWH reads the last two fields as width and height. A positive width puts right
  // at left + width - 1, so 10 + 110 - 1 = 119; otherwise right is left + width, so 10 + 0 = 10
  // and 1.5 - 3 = -1.5. Empty or non-numeric fields read as 0, and a fifth field is ignored.
  const Case cases[] = {
      {u"10,20,110,220", {10, 20, 110, 220, 100, 200}, {10, 20, 119, 239, 110, 220}},
      {u"10,20,100,200", {10, 20, 100, 200, 90, 180}, {10, 20, 109, 219, 100, 200}},
      {u"10,20,0,200", {10, 20, 0, 200, -10, 180}, {10, 20, 10, 219, 0, 200}},
      {u"1,5", {1, 5, 0, 0, -1, -5}, {1, 5, 1, 5, 0, 0}},  // a decimal comma splits
      {u"1.5,2.25,-3,4,99", {1.5, 2.25, -3, 4, -4.5, 1.75}, {1.5, 2.25, -1.5, 5.25, -3, 4}},
      {u"", {}, {}},
      {u"x,20,,", {0, 20, 0, 0, 0, -20}, {0, 20, 0, 20, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoTypes::StrToFloatRect(c.text), c.ltrb);
    EXPECT_EQ(TzoTypes::StrToFloatRectLTWH(c.text), c.ltwh);
  }
}

TEST(TzoTypes, FloatRectToWholeUnitsRoundsHalfToEven) {
  struct Case {
    TRelRect in;
    TAdvRect out;
  };
  // Left and top round half to even: 0.5 to 0, 1.5 to 2, -2.5 to -2. A positive width gives right
  // = left + width - 1, so 0 + 2 - 1 = 1. NaN becomes 0, and out-of-range values clamp to the
  // int32 limits.
  const Case cases[] = {
      {{10, 20, 0, 0, 100, 200}, {10, 20, 109, 219, 100, 200}},
      {{0.5, 1.5, 0, 0, 2.5, 3.5}, {0, 2, 1, 5, 2, 4}},
      {{-2.5, 0, 0, 0, 0, -3}, {-2, 0, -2, -3, 0, -3}},
      {{std::nan(""), 1e12, 0, 0, -1e12, 0},
       {0, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN, 0}},  // saturates
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.Left);
    EXPECT_EQ(TzoTypes::FloatRectToAdvRect(c.in), c.out);
    EXPECT_EQ(TzoTypes::FloatRectToTRect(c.in), (TRect{c.out.Left, c.out.Top, c.out.Right, c.out.Bottom}));
  }
}

TEST(TzoTypes, IntegerRectTexts) {
  EXPECT_EQ(TzoTypes::AdvRectToStr(TzoTypes::AdvRect(10, 20, 110, 220)), "10,20,110,220");
  EXPECT_EQ(TzoTypes::RectToStr(TRect{-1, 0, 2147483647, -2147483647 - 1}), "-1,0,2147483647,-2147483648");
  struct Case {
    const char16_t* text;
    TAdvRect adv;
    TRect rect;
  };
  // StrToAdvRect takes width as right minus left with no unit added, clamped at INT32_MAX in the
  // last row. A field that is present but is no int32 gives 0 there and -1 in StrToRect; absent
  // fields give 0 in both. "$10" reads as hexadecimal 16, and a leading blank is accepted but a
  // trailing one is not.
  const Case cases[] = {
      {u"10,20,110,220", {10, 20, 110, 220, 100, 200}, {10, 20, 110, 220}},
      {u"1,x,3,4", {1, 0, 3, 4, 2, 4}, {1, -1, 3, 4}},
      {u"1,2", {1, 2, 0, 0, -1, -2}, {1, 2, 0, 0}},
      {u"", {}, {-1, 0, 0, 0}},
      {u"$10, 2,3 ,4,5", {16, 2, 0, 4, -16, 2}, {16, 2, -1, 4}},
      {u"2147483648,1,2,3", {0, 1, 2, 3, 2, 2}, {-1, 1, 2, 3}},  // beyond 32 bits is no integer
      {u"-2147483648,0,2147483647,0",
       {INT32_MIN, 0, INT32_MAX, 0, INT32_MAX, 0},
       {INT32_MIN, 0, INT32_MAX, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoTypes::StrToAdvRect(c.text), c.adv);
    EXPECT_EQ(TzoTypes::StrToRect(c.text), c.rect);
  }
}

TEST(TzoTypes, IsRectEmptyLooksAtEveryField) {
  EXPECT_TRUE(TzoTypes::IsRectEmpty(TRect{}));
  EXPECT_FALSE(TzoTypes::IsRectEmpty(TRect{0, 0, 0, 1}));
  // Negative zero equals zero, but any nonzero value, however small, and NaN make the rectangle
  // non-empty.
  EXPECT_TRUE(TzoTypes::IsRectEmpty(TRelRect{0, -0.0, 0, 0, 0, 0}));
  EXPECT_FALSE(TzoTypes::IsRectEmpty(TRelRect{0, 0, 0, 0, 0, 1e-300}));
  EXPECT_FALSE(TzoTypes::IsRectEmpty(TRelRect{0, 0, 0, 0, std::nan(""), 0}));
  EXPECT_TRUE(TzoTypes::IsRectEmpty(TAdvRect{}));
  EXPECT_FALSE(TzoTypes::IsRectEmpty(TzoTypes::AdvRect(0, 0, 0, 0)));  // width and height 1
}

constexpr std::string_view kStyleNames[] = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
// Names are indexed by bit ordinal; the second member is the set's storage size in bytes.
constexpr TSetTypeInfo kFontStyles{kStyleNames, sizeof(TFontStyles)};

TEST(TzoTypes, SetToStringNamesTheMembers) {
  const uint32_t boldStrike = FontStyleBit(fsBold) | FontStyleBit(fsStrikeOut);
  EXPECT_EQ(TzoTypes::SetToString(kFontStyles, boldStrike, false), "fsBold,fsStrikeOut");
  EXPECT_EQ(TzoTypes::SetToString(kFontStyles, boldStrike, true), "[fsBold,fsStrikeOut]");
  EXPECT_EQ(TzoTypes::SetToString(kFontStyles, 0, true), "[]");
  EXPECT_EQ(TzoTypes::SetToString(kFontStyles, 0, false), "");
  // Bits without a name and bits beyond the storage size are left out.
  EXPECT_EQ(TzoTypes::SetToString(kFontStyles, 0x1F2, false), "fsItalic");
  // With a storage size of 3, no member is named, not even fsBold at bit 0.
  EXPECT_EQ(TzoTypes::SetToString(TSetTypeInfo{kStyleNames, 3}, boldStrike, true), "[]");
}

TEST(TzoTypes, StringToSetReadsNames) {
  struct Case {
    const char* text;
    uint32_t expected;
  };
  // Brackets are optional and a lone closing bracket is accepted. Blanks, empty items and repeats
  // are skipped, and ASCII letters match in any case.
  const Case cases[] = {
      {"[fsBold, fsItalic]", 0b0011},
      {"  [ FSSTRIKEOUT ,fsbold]", 0b1001},
      {"fsUnderline", 0b0100},
      {"fsBold,,fsBold ]", 0b0001},
      {"", 0},
      {"[]", 0},
      {"[fsBold, fsHeavy, fsItalic]", 0},  // an unknown name empties the set
      {"[fsBöld]", 0},                     // only a to z ignore case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The set starts at 0xFF, so each expected value shows that parsing replaces the set rather
    // than adding to it.
    uint32_t set = 0xFF;
    EXPECT_TRUE(TzoTypes::StringToSet(kFontStyles, set, c.text));
    EXPECT_EQ(set, c.expected);
    // What SetToString writes reads back.
    uint32_t again = 0;
    EXPECT_TRUE(TzoTypes::StringToSet(kFontStyles, again, TzoTypes::SetToString(kFontStyles, set, true)));
    EXPECT_EQ(again, c.expected);
  }
}

TEST(TzoTypes, StringToSetKeepsToTheStorageSize) {
  // Ordinal 8 does not fit a one-byte set; ordinal 40 fits no set.
  std::string names[41];
  std::string_view views[41];
  for (int i = 0; i < 41; ++i) views[i] = names[i] = "e" + std::to_string(i);
  uint32_t set = 7;
  EXPECT_TRUE(TzoTypes::StringToSet(TSetTypeInfo{views, 1}, set, "e0,e8,e40"));
  EXPECT_EQ(set, 1U);
  EXPECT_TRUE(TzoTypes::StringToSet(TSetTypeInfo{views, 2}, set, "e0,e8,e40"));
  EXPECT_EQ(set, 0x101U);
  EXPECT_TRUE(TzoTypes::StringToSet(TSetTypeInfo{views, 4}, set, "e31"));
  EXPECT_EQ(set, 0x80000000U);
  EXPECT_EQ(TzoTypes::SetToString(TSetTypeInfo{views, 4}, set, false), "e31");
  set = 7;
  // An eight-byte storage size is refused: the call returns false and still clears the set.
  EXPECT_FALSE(TzoTypes::StringToSet(TSetTypeInfo{views, 8}, set, "e0"));
  EXPECT_EQ(set, 0U);
}

}  // namespace
}  // namespace zo
