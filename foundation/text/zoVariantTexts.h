// zoVariantTexts.h: canonical texts of typed values, BSON conversions, variant tests and plain
// conversions (foundation/text).
// VariantTexts is a base of TzoTypes (zoTypes.h); call it as TzoTypes::VarToStrExt(...). Stateless and
// reentrant. Canonical texts use "." and ":" whatever the process format settings say, so a value
// stored as text reads back the same under any settings.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "foundation/text/zoBsonValue.h"
#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "foundation/text/zoVariant.h"

namespace zo {

inline constexpr std::string_view kMsgInvalidArrayDimension = "invalid array dimension";

// Code groups: integer codes 2, 3, 16 to 20 (21 is not one); floating codes 4, 5, 6; date 7;
// Boolean 11; text codes 8, 72, 74, 256, 258. Codes are taken as the variant carries them unless an
// operation says it follows references.
class VariantTexts {
 public:
  // ---- canonical texts ----

  // The canonical text: "" for empty and null; integers in decimal; 4 and 5 with at most 7 and at
  // least 2 decimals, Currency with at most 4 and at least 2; a date as "yyyy-mm-dd", "hh:nn:ss" (a
  // time on day 0) or "yyyy-mm-dd hh:nn:ss" (seconds not rounded up by the milliseconds); "True" or
  // "False"; anything else VarToStr. An error gives "". Never throws.
  [[nodiscard]] static String VarToStrExt(const Variant& Value);
  // Reads Value by the requested code: 0 and 1 give null for "" and else a text variant; integer
  // codes an Int64 of StrToInt (Value, -1); floating codes a Double of StrToReal (Value, false, 0);
  // 7 a date (a time-stamp text when Value holds "#" or "h", else by the masks "yyyy-mm-dd", the
  // short date pattern, "dd.mm.yyyy" and "hh:nn:ss", the long time pattern; day 0 when none fits);
  // 11 StrToBool; every other code a text variant (258). An error (a time-stamp text that gives no
  // valid stamp) gives null. Never throws.
  [[nodiscard]] static Variant StrToVarExt(StringView Value, TVarType VarType);
  // VarType is a type name; a leading "CDT_" (exactly so) is dropped, the rest read by
  // GetVarTypeFromStr with default 13, so an unknown name gives a text variant. Never throws.
  [[nodiscard]] static Variant StrToVarExt(StringView Value, StringView VarType);
  // The plain text: references to variants are followed; empty and null give ""; texts themselves;
  // integers in decimal; Single with 7 and Double with 15 significant digits ("." always; an
  // exponent as in "1E-9" below 1E-4 and from 1E7 or 1E15 on); Currency with up to 4 decimals; a
  // date as its canonical text; "True"/"False"; an error code in decimal. Throws kMsgVarInvalidCast for
  // objects and arrays, kMsgVarRefLoop for a reference cycle.
  [[nodiscard]] static String VarToStr(const Variant& V);
  // As VarToStrExt, except that a date with a day other than 0 and a time of day is written
  // "yyyy-mm-ddThh:nn:ss.zzzZ" (no zone conversion). Never throws.
  [[nodiscard]] static String VarToJSONStrExt(const Variant& Value);

  // ---- BSON ----

  // Empty and null give BSON null; integer codes an Int64; floating codes a Double; a date an ISO
  // 8601 string (AISO8601DateStrings) or a DateTime of the value taken as UTC; a Boolean a Boolean;
  // anything else a string of VarToStr (UTF-8). An error gives BSON null. Never throws.
  [[nodiscard]] static BsonValue VarToBsonValueByRef(const Variant& AValue, bool AISO8601DateStrings);
  // Unassigned and null give null; Double a Double; a string a date of ISO8601ToDateTime when
  // AVarType is 7, else a text variant; Binary a byte array (17); ObjectId its 24-digit text;
  // Boolean, Int32 (3), Int64 (20) alike; DateTime a date of the instant as UTC; Timestamp its seconds
  // as Int32 (a LongWord when they pass 2^31 - 1); every other type, documents and arrays included,
  // null. An error gives null. Never throws.
  [[nodiscard]] static Variant BsonValueToVariantByRef(const BsonValue& AValue, TVarType AVarType);
  // The same on a copy of the value.
  [[nodiscard]] static Variant BsonValueToVariant(BsonValue AValue, TVarType AVarType);

  // ---- tests ----

  [[nodiscard]] static bool IsStringVariant(const Variant& V) noexcept;   // 8, 72, 74, 256, 258
  [[nodiscard]] static bool IsNumericVariant(const Variant& V) noexcept;  // 2, 3, 16 to 21
  [[nodiscard]] static bool IsMathVariant(const Variant& V) noexcept;     // 2 to 7, 16 to 21
  [[nodiscard]] static bool IsFloatVariant(const Variant& V) noexcept;    // 4, 5, 6
  [[nodiscard]] static bool IsArrayVariant(const Variant& V) noexcept;    // an array of 1 or more dimensions
  [[nodiscard]] static bool IsBooleanVariant(const Variant& V) noexcept;  // 11
  [[nodiscard]] static bool IsDateVariant(const Variant& V) noexcept;     // 7
  [[nodiscard]] static bool VarIsInitial(const Variant& V) noexcept;      // empty or null
  // 2 to 6 and 16 to 21; the date code 7 does not count.
  [[nodiscard]] static bool IsMathVarType(TVarType VarType) noexcept;
  // After following references to variants, true when the code is one of AVarTypes; false for a
  // reference cycle.
  [[nodiscard]] static bool VarIsType(const Variant& V, std::span<const TVarType> AVarTypes) noexcept;
  [[nodiscard]] static bool VarIsType(const Variant& V, std::initializer_list<TVarType> AVarTypes) noexcept;

  // ---- conversions to plain types ----
  // Integer codes give their value (VarToInteger throws kMsgVarOverflow outside 32 bits); 4 to 7 the
  // value rounded half to even; 8, 256 and 258 the leading number of the text with its first ","
  // taken as ".", 0 when there is none ("12abc" is 12), rounded; 10 the error code; 9 and 13, empty
  // and null 0; 11 1 or 0. Others (72, 74, references) are read strictly: a text must be a number
  // (kMsgVarInvalidCast otherwise). Arrays throw kMsgVarInvalidCast.
  [[nodiscard]] static int32_t VarToInteger(const Variant& V);
  [[nodiscard]] static int64_t VarToInt64(const Variant& V);
  // As above without rounding.
  [[nodiscard]] static double VarToFloat(const Variant& V);
  // VarToInteger (V) != 0.
  [[nodiscard]] static bool VarToBoolean(const Variant& V);
  // Numbers and dates as day numbers; a text by the date masks of StrToVarExt (kMsgVarInvalidCast
  // when none fits); empty and null 0; true 1. Throws kMsgVarInvalidCast for objects and arrays.
  [[nodiscard]] static TDateTime VarToDateTime(const Variant& V);
  // VarToInt64 (V) as a pointer-sized integer, and as an object address. Only for addresses that
  // ObjectToVar put into a variant in this process.
  [[nodiscard]] static intptr_t VarToIntObject(const Variant& V);
  [[nodiscard]] static void* VarToObject(const Variant& V);
  // An Int64 variant holding the address.
  [[nodiscard]] static Variant ObjectToVar(const void* Obj) noexcept;
  // The VarToStr of each element of a one-dimensional array (references followed), low to high bound.
  // Throws kMsgInvalidArrayDimension for anything else.
  [[nodiscard]] static TWideStringArray VarArrayAsStringArray(const Variant& V);
};

}  // namespace zo
