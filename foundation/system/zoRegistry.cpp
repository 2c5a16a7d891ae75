// zoRegistry.cpp: typed registry reads and writes over the registry store.
#include "foundation/system/zoRegistry.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "platform/registry/zoRegistryStore.h"
#include "platform/registry/zoRegistryTree.h"

namespace zo {
namespace {

using platform::RegistryAccess;
using platform::RegistryKey;
using platform::RegistryRoot;
using platform::RegistryStore;
using platform::RegistryType;
using platform::RegistryValue;

// Raised inside SetValue and turned into false there; callers never see them.
constexpr std::string_view kMsgCannotOpenKey = "cannot open key ";
constexpr std::string_view kMsgVerifyException = "verify exception";
constexpr std::string_view kMsgNoText = "value has no text";
constexpr std::string_view kMsgDwordRange = "integer does not fit a DWORD";
constexpr std::string_view kMsgDwordSize = "DWORD value of wrong size";
constexpr std::string_view kMsgInvalidDate = "invalid date";

// ---- Dates --------------------------------------------------------------------------------------

constexpr double kMsPerDay = 86400000.0;

std::chrono::sys_days DayZero() {
  using namespace std::chrono;
  return sys_days{year{1899} / December / 30};
}

int CurrentLocalYear() {
  const std::time_t now = std::chrono::system_clock::to_time_t(CurrentClock().Now());
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// The date value of a calendar day; nullopt outside years 1 to 9999 or for a day the month lacks.
std::optional<double> EncodeDate(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || d < 1) return std::nullopt;
  const std::chrono::year_month_day ymd{std::chrono::year{y}, std::chrono::month{static_cast<unsigned>(m)},
                                        std::chrono::day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return std::nullopt;
  return static_cast<double>((std::chrono::sys_days{ymd} - DayZero()).count());
}

// TODO(merge): TzoDateTime::DateTimeToISOStr (its first ten characters, "yyyy-mm-dd").
// The day is taken from the value rounded to milliseconds (halves to even), as the time stamp of
// the value has it; throws kMsgInvalidDate outside years 1 to 9999.
String DateToIsoText(double value) {
  // Beyond this the year has more than four digits; it also keeps the product below exact limits.
  constexpr double kMaxMagnitude = 3.0e6;
  if (!std::isfinite(value) || std::fabs(value) > kMaxMagnitude) throw Exception(std::string(kMsgInvalidDate));
  const auto ms = static_cast<int64_t>(std::nearbyint(value * kMsPerDay));
  const int64_t days = ms / static_cast<int64_t>(kMsPerDay);  // truncates towards zero: the day part
  const std::chrono::year_month_day ymd{DayZero() + std::chrono::days{days}};
  const int y = static_cast<int>(ymd.year());
  if (y < 1 || y > 9999) throw Exception(std::string(kMsgInvalidDate));
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", y, static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return Widen(text);
}

enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

// Reads a date "N1 sep N2 [sep N3] [sep]" with blanks allowed before each part and after the end;
// the whole text must be consumed.
class DateScanner {
 public:
  DateScanner(StringView text, char16_t separator) : text_(text), separator_(separator) {}

  std::optional<double> Scan(DateOrder order, int currentYear) {
    Number n1, n2, n3;
    if (!ReadNumber(n1) || !ReadSeparator() || !ReadNumber(n2)) return std::nullopt;
    int y = currentYear;
    int m = 0;
    int d = 0;
    if (ReadSeparator()) {
      if (!ReadNumber(n3)) return std::nullopt;
      const bool yearFirst = order == DateOrder::YearMonthDay;
      const Number& year = yearFirst ? n1 : n3;
      y = year.digits <= 2 ? WithCentury(year.value, currentYear) : year.value;
      m = order == DateOrder::MonthDayYear ? n1.value : n2.value;
      d = order == DateOrder::DayMonthYear ? n1.value : yearFirst ? n3.value : n2.value;
    } else {
      const bool dayFirst = order == DateOrder::DayMonthYear;
      d = dayFirst ? n1.value : n2.value;
      m = dayFirst ? n2.value : n1.value;
    }
    ReadSeparator();
    SkipBlanks();
    if (pos_ != text_.size()) return std::nullopt;
    return EncodeDate(y, m, d);
  }

 private:
  struct Number {
    int value = 0;
    int digits = 0;
  };

  // Two-digit years fall into the 100 years that start 70 years before the current one.
  static int WithCentury(int year, int currentYear) {
    const int base = currentYear - 70;
    year += base / 100 * 100;
    return year < base ? year + 100 : year;
  }

  void SkipBlanks() {
    while (pos_ < text_.size() && text_[pos_] == u' ') ++pos_;
  }
  // One to four digits: reading stops once the value exceeds 999.
  bool ReadNumber(Number& number) {
    SkipBlanks();
    number = {};
    while (pos_ < text_.size() && text_[pos_] >= u'0' && text_[pos_] <= u'9' && number.value <= 999) {
      number.value = number.value * 10 + (text_[pos_] - u'0');
      ++number.digits;
      ++pos_;
    }
    return number.digits > 0;
  }
  bool ReadSeparator() {
    SkipBlanks();
    if (pos_ < text_.size() && text_[pos_] == separator_) {
      ++pos_;
      return true;
    }
    return false;
  }

  StringView text_;
  char16_t separator_;
  size_t pos_ = 0;
};

StringView TrimBlanksAndControls(StringView text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= 32) ++begin;
  while (end > begin && text[end - 1] <= 32) --end;
  return text.substr(begin, end - begin);
}

// TODO(merge): TzoDateTime::StrToDateExt.
// The first mask whose separator occurs in the text and whose date order reads all of it gives the
// date; Default when none does.
double StrToDateExt(StringView Str, std::span<const String> Formats, double Default) {
  String text(TrimBlanksAndControls(Str));
  const int currentYear = CurrentLocalYear();
  for (const String& format : Formats) {
    const String mask = LowerCaseText(format);
    const size_t at = mask.find_first_not_of(u"dmy");
    const char16_t separator = at == String::npos ? u'.' : mask[at];
    if (at == String::npos && mask == u"yyyymmdd" && text.size() == mask.size()) {
      text.insert(6, 1, u'.');
      text.insert(4, 1, u'.');
    }
    if (text.find(separator) == String::npos) continue;
    const size_t first = mask.find_first_of(u"dmy");
    const DateOrder order = first == String::npos ? DateOrder::MonthDayYear
                            : mask[first] == u'd' ? DateOrder::DayMonthYear
                            : mask[first] == u'y' ? DateOrder::YearMonthDay
                                                  : DateOrder::MonthDayYear;
    if (const std::optional<double> date = DateScanner(text, separator).Scan(order, currentYear)) return *date;
  }
  return Default;
}

// TODO(merge): TzoDateTime::ShortDateFormat (of the process format settings).
// The process's short date pattern with each "/" replaced by its date separator.
String ShortDateMask() {
  const std::shared_ptr<const TFormatSettings> settings = FormatSettings();
  String mask;
  for (const char16_t unit : settings->ShortDateFormat) {
    if (unit == u'/') {
      mask += settings->DateSeparator;
    } else {
      mask.push_back(unit);
    }
  }
  return mask;
}

// ---- Reading ------------------------------------------------------------------------------------

// Texts reach the number and date readers through the 8-bit code page, as on the original system.
String ThroughAnsi(StringView text) { return AnsiToString(StringToAnsi(text)); }

bool IsText(RegistryType type) { return type == RegistryType::String || type == RegistryType::ExpandString; }

Variant TextAsDefaultType(StringView text, TVarType defaultType) {
  switch (defaultType) {
    case kVarSingle:
    case kVarDouble:
    case kVarCurrency:
      return Variant(TzoConversion::StrToReal(ThroughAnsi(text), true, 0.0));
    case kVarDate: {
      const String masks[] = {u"yyyy-mm-dd", u"dd.mm.yyyy", ShortDateMask()};
      return Variant::Date(StrToDateExt(ThroughAnsi(text), masks, 0.0));
    }
    default:
      return Variant(String(text));
  }
}

// Each string followed by CR LF.
String JoinLines(const std::vector<String>& strings) {
  String joined;
  for (const String& s : strings) {
    joined += s;
    joined += u"\r\n";
  }
  return joined;
}

// The value typed by the default's type; throws where the read fails.
Variant ReadTyped(const RegistryValue& value, const Variant& Default) {
  const TVarType defaultType = Default.Deref().VarType();
  switch (value.Type()) {
    case RegistryType::String:
    case RegistryType::ExpandString:
      return TextAsDefaultType(value.Text(), defaultType);
    case RegistryType::Dword: {
      const std::optional<uint32_t> number = value.Dword();
      if (!number) throw Exception(std::string(kMsgDwordSize));
      if (defaultType == kVarBoolean) return Variant(*number != 0);
      return Variant(static_cast<int32_t>(*number));
    }
    case RegistryType::Binary:
      return Variant::Ansi(value.Data());
    default:
      return Variant(JoinLines(value.MultiText()));
  }
}

// ---- Writing ------------------------------------------------------------------------------------

// How a written value is read back to verify it.
enum class Form { Integer, Boolean, Text };

struct Encoded {
  RegistryValue value;
  Form form;
  String text;  // Form::Text only
};

Encoded Dword(uint32_t number, Form form) { return {RegistryValue::MakeDword(number), form, {}}; }
Encoded Text(String text) {
  RegistryValue value = RegistryValue::MakeString(text);
  return {std::move(value), Form::Text, std::move(text)};
}

// The text of a value written as REG_SZ; throws kMsgNoText for a kind without one (null, arrays,
// objects, error codes).
String VariantText(const Variant& value) {
  switch (value.VarType()) {
    case kVarEmpty:
      return {};
    case kVarUCS2Str:
    case kVarUStrArg:
    case kVarUCS4Str:
      return value.AsString();
    case kVarStrArg:
    case kVarString:
      return AnsiToString(value.AsAnsiString());
    case kVarUInt64:
      return Widen(std::to_string(value.AsUInt64()));
    default:
      throw Exception(std::string(kMsgNoText));
  }
}

Encoded Encode(const Variant& variant) {
  const Variant& value = variant.Deref();
  switch (value.VarType()) {
    case kVarShortInt:
    case kVarSmallInt:
    case kVarInt:
    case kVarByte:
    case kVarWord:
    case kVarLongWord:
    case kVarInt64: {
      // A DWORD holds 32 bits: unsigned values keep their bits, anything wider is refused rather
      // than cut.
      const int64_t number = value.AsInt64();
      if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<uint32_t>::max()) {
        throw Exception(std::string(kMsgDwordRange));
      }
      return Dword(static_cast<uint32_t>(number), Form::Integer);
    }
    case kVarSingle:
    case kVarDouble:
    case kVarCurrency:
      return Text(AnsiToString(TzoConversion::RealToStr(value.AsDouble(), -1)));
    case kVarDate:
      return Text(DateToIsoText(value.AsDate()));
    case kVarBoolean:
      return Dword(value.AsBool() ? 1 : 0, Form::Boolean);
    default:
      return Text(VariantText(value));
  }
}

bool ReadsBackAs(const std::optional<RegistryValue>& read, const Encoded& written) {
  if (!read) return false;
  switch (written.form) {
    case Form::Integer:
      return read->Type() == RegistryType::Dword && read->Dword() == written.value.Dword();
    case Form::Boolean:
      return read->Type() == RegistryType::Dword && read->Dword().has_value() &&
             (*read->Dword() != 0) == (*written.value.Dword() != 0);
    case Form::Text:
      return IsText(read->Type()) && read->Text() == written.text;
  }
  return false;
}

// ---- Shared steps -------------------------------------------------------------------------------

std::optional<RegistryRoot> RootOf(HKEY handle) { return platform::RegistryRootFromHandle(handle); }

// Whether the value exists; false when the key does not. Throws when the registry cannot be read.
bool ValueExistsIn(const RegistryStore& store, RegistryRoot root, StringView Key, StringView Attribute) {
  const std::optional<RegistryKey> key = store.OpenKey(root, Key, RegistryAccess::Read);
  return key && key->ValueExists(Attribute);
}

// Whether path lies strictly below ancestor (names compared by the case rule).
bool IsBelow(StringView path, StringView ancestor) {
  const auto inner = platform::SplitRegistryPath(path);
  const auto outer = platform::SplitRegistryPath(ancestor);
  if (!inner || !outer || inner->size() <= outer->size()) return false;
  for (size_t i = 0; i < outer->size(); ++i) {
    if (UpperCaseText((*inner)[i]) != UpperCaseText((*outer)[i])) return false;
  }
  return true;
}

// Closes an update bracket of a list also when filling it throws.
class UpdateBracket {
 public:
  explicit UpdateBracket(TStrings& list) : list_(list) { list_.BeginUpdate(); }
  ~UpdateBracket() { list_.EndUpdate(); }
  UpdateBracket(const UpdateBracket&) = delete;
  UpdateBracket& operator=(const UpdateBracket&) = delete;

 private:
  TStrings& list_;
};

template <class NamesOf>
bool ListNames(HKEY MyRootKey, StringView Key, TStrings& List, bool CanCreate, NamesOf namesOf) noexcept {
  try {
    const RegistryStore store;
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    if (!root) return false;
    if (store.KeyExists(*root, Key)) {
      if (const std::optional<RegistryKey> key = store.OpenKey(*root, Key, RegistryAccess::Read)) {
        const std::vector<String> names = namesOf(*key);
        const UpdateBracket bracket(List);
        List.Clear();
        for (const String& name : names) List.Add(name);
      }
    } else if (CanCreate) {
      store.CreateKey(*root, Key);
    }
    return true;
  } catch (...) {  // every failure answers false
    return false;
  }
}

}  // namespace

Variant TzoRegistry::GetValue(HKEY MyRootKey, StringView Key, StringView Attribute, const Variant& Default,
                              bool CanCreate) noexcept {
  try {
    const RegistryStore store;
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    if (!root || !store.KeyExists(*root, Key)) return Default;
    std::optional<RegistryValue> value;
    if (const std::optional<RegistryKey> key = store.OpenKey(*root, Key, RegistryAccess::Read)) {
      value = key->ReadValue(Attribute);
    }
    if (value) return ReadTyped(*value, Default);
    if (CanCreate) SetValue(MyRootKey, Key, Attribute, Default, false);
    return Default;
  } catch (...) {  // every failure answers the default
    return Default;
  }
}

bool TzoRegistry::SetValue(HKEY MyRootKey, StringView Key, StringView Attribute, const Variant& Value,
                           bool Verify) noexcept {
  try {
    // Encoded first, so a value that cannot be written leaves no new key behind.
    const Encoded encoded = Encode(Value);
    const RegistryStore store;
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    std::optional<RegistryKey> key;
    try {
      if (root) key = store.CreateKey(*root, Key);
    } catch (const platform::RegistryError&) {
      key.reset();
    }
    if (!key) throw Exception(Widen(kMsgCannotOpenKey) + String(Key));
    key->WriteValue(Attribute, encoded.value);
    if (Verify && !ReadsBackAs(key->ReadValue(Attribute), encoded)) {
      throw Exception(std::string(kMsgVerifyException));
    }
    return true;
  } catch (...) {  // the messages stay inside: every failure answers false
    return false;
  }
}

bool TzoRegistry::ValueExists(HKEY MyRootKey, StringView Key, StringView Attribute) noexcept {
  try {
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    return root && ValueExistsIn(RegistryStore(), *root, Key, Attribute);
  } catch (...) {  // an unreadable registry has no value
    return false;
  }
}

bool TzoRegistry::KeyExists(HKEY MyRootKey, StringView Key) noexcept {
  try {
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    return root && RegistryStore().KeyExists(*root, Key);
  } catch (...) {  // an unreadable registry has no key
    return false;
  }
}

bool TzoRegistry::DeleteValue(HKEY MyRootKey, StringView Key, StringView Attribute, bool Verify) noexcept {
  try {
    const RegistryStore store;
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    if (!root) return false;
    if (!store.KeyExists(*root, Key)) return true;
    bool deleted = false;
    if (const std::optional<RegistryKey> key = store.OpenKey(*root, Key, RegistryAccess::Write)) {
      deleted = key->DeleteValue(Attribute);
    }
    if (Verify) deleted = !ValueExistsIn(store, *root, Key, Attribute);
    return deleted;
  } catch (...) {  // every failure answers false
    return false;
  }
}

bool TzoRegistry::DeleteKey(HKEY MyRootKey, StringView Key) noexcept {
  try {
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    return root && RegistryStore().DeleteKey(*root, Key);
  } catch (...) {  // every failure answers false
    return false;
  }
}

bool TzoRegistry::RenameKey(HKEY MyRootKey, StringView OldKey, StringView NewKey) noexcept {
  try {
    const RegistryStore store;
    const std::optional<RegistryRoot> root = RootOf(MyRootKey);
    if (!root) return false;
    if (!store.KeyExists(*root, OldKey) || store.KeyExists(*root, NewKey)) return true;
    // A key cannot move into itself; that request changes nothing, like the cases above.
    return store.MoveKey(*root, OldKey, NewKey) || IsBelow(NewKey, OldKey);
  } catch (...) {  // every failure answers false
    return false;
  }
}

bool TzoRegistry::GetAttributes(HKEY MyRootKey, StringView Key, TStrings& List, bool CanCreate) noexcept {
  return ListNames(MyRootKey, Key, List, CanCreate, [](const RegistryKey& key) { return key.ValueNames(); });
}

bool TzoRegistry::GetSubKeys(HKEY MyRootKey, StringView Key, TStrings& List, bool CanCreate) noexcept {
  return ListNames(MyRootKey, Key, List, CanCreate, [](const RegistryKey& key) { return key.SubKeyNames(); });
}

bool TzoRegistry::ClassIDAvailable(AnsiStringView /*CLSID*/) noexcept { return false; }

bool TzoRegistry::ClassIDAvailable(const TGUID& /*CLSID*/) noexcept { return false; }

}  // namespace zo
