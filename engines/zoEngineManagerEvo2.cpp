/*
 * Builds the engine manager from a connected configuration store, reads its common settings and
 * allocates its zero-filled call buffers; the destructor finalises every engine before clearing
 * the records. Engine and scheme lookups search linearly for the first record whose stored
 * upper-cased name equals the request trimmed and upper-cased. FormatFieldValue turns a field
 * value into display text through converters in the anonymous namespace that throw when a value
 * does not convert, and its single catch turns every such failure into empty text. ForceUpdate
 * only sets flags; the records are read again when they are next loaded or downloaded.
 */
#include "engines/zoEngineManagerEvo2.h"

#include <cmath>
#include <cstdlib>
#include <exception>
#include <string>
#include <utility>

#include "config/zoNorvo.h"
#include "foundation/system/zoFiles.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"

namespace zo {

namespace {

// Names compare trimmed of code units up to the blank at both ends.
StringView TrimName(StringView text) noexcept {
  // Trims every code unit up to and including the blank, so control characters go too: u"\t abc
  // \n" gives "abc", and an all-blank text gives an empty view.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return text.substr(begin, end - begin);
}

template <class Scheme>
int32_t SchemeIndex(const std::vector<Scheme>& schemes, StringView name) {
  // Only the request is trimmed; SORTL is compared as stored, and the first equal entry wins.
  const String wanted = UpperCaseText(TrimName(name));
  for (size_t i = 0; i < schemes.size(); ++i) {
    if (schemes[i].SORTL == wanted) return static_cast<int32_t>(i);
  }
  return -1;
}

// ---- conversions of FormatFieldValue mode 1; each throws when the value does not convert ----

bool IsTextCode(TVarType code) noexcept {
  // These codes count as text, so ToFloat and ToBool parse them instead of converting them
  // numerically.
  return code == kVarUCS2Str || code == kVarUCS4Str || code == kVarUStrArg || code == kVarString ||
         code == kVarStrArg;
}

String TextOf(const Variant& value) { return TzoTypes::VarToStr(value); }

[[noreturn]] void FailConversion() { throw Exception("invalid variant type conversion", "EVariantTypeCastError"); }

// A null value converts to no number, date or truth value.
void RequireValue(const Variant& value) {
  // Null and array values fail before any conversion is tried.
  if (value.IsNull() || value.IsArray()) FailConversion();
}

double ToFloat(const Variant& value) {
  RequireValue(value);
  if (IsTextCode(value.VarType())) {
    const String text = TextOf(value);
    // A blank text fails here instead of reaching StrToFloat.
    if (TrimName(text).empty()) FailConversion();
    return TzoConversion::StrToFloat(text, true, 0);
  }
  // A date converts to its day serial number as a float, with the time as its fraction.
  if (value.VarType() == kVarDate) return value.AsDate();
  return TzoTypes::VarToFloat(value);
}

// The float text of the value: a Single keeps its 7 significant digits, everything else 15.
String FloatText(const Variant& value, const TFormatSettings& settings) {
  // Single and Double are printed as they are; any other type goes through ToFloat first, so a
  // numeric text or a date prints as a Double. Only the first "." is replaced, and no thousands
  // separator is added: 1234.5 with "," gives "1234,5".
  const Variant number =
      (value.VarType() == kVarSingle || value.VarType() == kVarDouble) ? value : Variant::Double(ToFloat(value));
  String text = TzoTypes::VarToStr(number);
  if (!settings.DecimalSeparator.empty()) {
    const size_t dot = text.find(u'.');
    if (dot != String::npos) text.replace(dot, 1, settings.DecimalSeparator);
  }
  return text;
}

// "[-]digits.dd" with the thousands separator every three integer digits and the decimal separator.
String GroupFixed2(const AnsiString& plain, const TFormatSettings& settings) {
  // Worked example: "-1234567.89" with thousands separator "," gives start 1, dot 8 and digits 7;
  // a separator goes before i = 1 (6 digits left) and i = 4 (3 left), so the result is
  // "-1,234,567.89".
  const size_t dot = plain.find('.');
  const size_t start = (!plain.empty() && plain[0] == '-') ? 1 : 0;
  // Without a dot the text is taken as non-numeric and returned unchanged.
  if (dot == AnsiString::npos) return AnsiToString(plain);  // "INF", "NAN"
  String out = AnsiToString(plain.substr(0, start));
  const size_t digits = dot - start;
  for (size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) out += settings.ThousandSeparator;
    out += static_cast<char16_t>(plain[start + i]);
  }
  // An empty decimal separator in the settings falls back to ".".
  out += settings.DecimalSeparator.empty() ? String(u".") : settings.DecimalSeparator;
  out += AnsiToString(plain.substr(dot + 1));
  return out;
}

// Currency keeps its exact four decimals and rounds half away from zero to two.
AnsiString CurrencyPlain(int64_t raw) {
  const bool negative = raw < 0;
  // Negating in unsigned arithmetic keeps the most negative int64 from overflowing; the raw value
  // counts ten-thousandths.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  // Adding 50 before dividing by 100 rounds the magnitude half up, hence away from zero for
  // negatives: raw 12345 (1.2345) gives 123 cents, "1.23"; raw -12350 gives 124 cents, "-1.24".
  const uint64_t cents = (magnitude + 50) / 100;
  // Zero cents print without a sign, so raw -40 gives "0.00".
  if (cents == 0) return "0.00";
  AnsiString fraction = std::to_string(cents % 100);
  // Cents below ten get a leading zero: 5 cents become "05".
  if (fraction.size() < 2) fraction.insert(0, 1, '0');
  return (negative ? "-" : "") + std::to_string(cents / 100) + "." + fraction;
}

String CurrencyText(const Variant& value, const TFormatSettings& settings) {
  RequireValue(value);
  // Only a true Currency keeps its exact four decimals; every other type is converted through
  // ToFloat and FloatToStr.
  const AnsiString plain = value.VarType() == kVarCurrency ? CurrencyPlain(value.AsCurrencyRaw())
                                                           : TzoConversion::FloatToStr(ToFloat(value), 2, 2);
  return GroupFixed2(plain, settings);
}

String DateText(const Variant& value, const TFormatSettings& settings) {
  RequireValue(value);
  // trunc drops the time of day (45000.75 becomes 45000), so the date format shows the day only.
  const TDateTime day = std::trunc(TzoTypes::VarToDateTime(value));
  return TzoDateTime::FormatDateTime(settings.ShortDateFormat, day, settings);
}

bool ToBool(const Variant& value) {
  RequireValue(value);
  // A Boolean is taken as it is; the words TRUE and FALSE count in any case and with padding; any
  // other value, text included, goes through ToFloat and is true when not zero.
  if (value.VarType() == kVarBoolean) return value.AsBool();
  if (IsTextCode(value.VarType())) {
    const String word = UpperCaseText(TrimName(TextOf(value)));
    if (word == u"TRUE") return true;
    if (word == u"FALSE") return false;
  }
  return ToFloat(value) != 0;
}

}  // namespace

// ---- creation and destruction ----

TzoEngineManager::TzoEngineManager()
    : TzoEngineManager(TzoNorvo::GetConnectionString(false), ConfigManagerSettings::FromRegistry()) {}

TzoEngineManager::TzoEngineManager(StringView ConnectionString, ConfigManagerSettings Settings) {
  Create(ConnectionString, std::move(Settings));
}

// The order is required: the format settings and the common settings are read through the
// configuration manager, so it must exist and be connected first; a failed connection throws
// before either is read.
void TzoEngineManager::Create(StringView ConnectionString, ConfigManagerSettings Settings) {
  Version = AnsiString(kEngineManagerVersion);
  DefEnginePath = TzoNorvo::GetPluginsWorkPath(zoOSP_Unknown, u"", 0);
  UseUniqueLibraryFileIds = false;

  ConfigManager = std::make_unique<TzoConfigManager>(true, ConnectionString, Utf8ToString(kConfigTableName),
                                                     std::move(Settings));
  ConfigManager->CacheEnabled = true;
  ConfigManager->RaiseExceptions = true;
  if (!ConfigManager->IsConnected()) {
    throw Exception(std::string(kMsgConfigManagerNotConnected) + StringToUtf8(ConfigManager->Message()) + ")",
                    "Exception");
  }
  n4FormatSettings = ConfigManager->GetN4FormatSettings();
  ReadCommonSettings();

  // make_unique of an array value-initialises it, which is what zero-fills the buffers; the sizes
  // are in bytes, so the UTF-16 buffers hold half as many units.
  dll_ = std::make_unique<char16_t[]>(kDllBufferBytes / sizeof(char16_t));
  dllFunc_ = std::make_unique<char16_t[]>(kDllFuncBufferBytes / sizeof(char16_t));
  wfuncMsg_ = std::make_unique<char16_t[]>(kFuncMsgBufferBytes / sizeof(char16_t));
  wfuncData_ = std::make_unique<char16_t[]>(kFuncDataBufferBytes / sizeof(char16_t));
  afuncMsg_ = std::make_unique<char[]>(kFuncMsgBufferBytes);
  afuncData_ = std::make_unique<char[]>(kFuncDataBufferBytes);
}

void TzoEngineManager::ReadCommonSettings() {
  TzoConfigManager& cm = *ConfigManager;
  const StringView node = kCommonConfigNode;
  // Read as int64 and cast, so a configured value outside the uint32 range wraps instead of
  // failing.
  EngineLeaseTime =
      static_cast<uint32_t>(TzoTypes::VarToInt64(cm.GetConfigValue(node, u"EngineLeaseTime", Variant::UInt32(60000), true)));
  MaxSingleBlobNameLen =
      TzoTypes::VarToInteger(cm.GetConfigValue(node, u"MaxSingleBlobNameLength", Variant::Int32(20), true));
  MaxOutputBlobNameLen =
      TzoTypes::VarToInteger(cm.GetConfigValue(node, u"MaxOutputBlobNameLength", Variant::Int32(60), true));
  DefaultBlobNameTemplate =
      TzoTypes::VarToStr(cm.GetConfigValue(node, u"DefaultBlobNameTemplate", Variant::Text(u"%firstfilename"), true));
  DefaultBlobViewNameTemplate =
      TzoTypes::VarToStr(cm.GetConfigValue(node, u"DefaultBlobViewNameTemplate", Variant::Text(u""), true));
}

TzoEngineManager::~TzoEngineManager() {
  try {
    (void)FinalizeEngines(true);
    const std::scoped_lock guard(EngineListLock);
    Engines.clear();
    ConversionSchemes.clear();
  } catch (...) {  // destruction completes whatever fails
  }
}

// ---- lookups ----

int32_t TzoEngineManager::GetEngineIntId(TEngineType EngineType, StringView EngineName) {
  try {
    // The name is prepared before the lock is taken, so its allocation happens outside the lock.
    const String wanted = UpperCaseText(TrimName(EngineName));
    const std::scoped_lock guard(EngineListLock);
    for (size_t i = 0; i < Engines.size(); ++i) {
      if (Engines[i].EngineType == EngineType && Engines[i].SearchName == wanted) return static_cast<int32_t>(i);
    }
  } catch (...) {  // lookups never raise; allocation is the only failure
  }
  return -1;
}

int32_t TzoEngineManager::GetConversionSchemeIntId(StringView Scheme) const {
  return SchemeIndex(ConversionSchemes, Scheme);
}

int32_t TzoEngineManager::GetExportSchemeIntId(StringView Scheme) const { return SchemeIndex(ExportSchemes, Scheme); }

int32_t TzoEngineManager::GetMappingSchemeIntId(StringView Scheme) const {
  return SchemeIndex(MappingSchemes, Scheme);
}

String TzoEngineManager::GetEngineConfigPathFromType(TEngineType EType) {
  switch (EType) {
    case zoET_ExportService:
      return u"/norvo/Engines/Export/";
    case zoET_ConversionEngine:
      return u"/norvo/Engines/Conversion/";
    case zoET_UserExit:
      return u"/norvo/Engines/Userexits/";
    case zoET_RecognitionEngine:
      return u"/norvo/Engines/Recognition/";
    case zoET_ImportEngine:
      return u"/norvo/Engines/Import/";
    case zoET_WorkerEngine:
      return u"/norvo/Engines/Worker/";
    default:
      return u"/norvo/Engines/Unknown/";
  }
}

bool TzoEngineManager::GetEngineList(TEngineType EType, std::vector<String>& List) {
  List.clear();
  try {
    TConfigNodes nodes;
    const bool ok = ConfigManager->GetRecursiveChildNodes(GetEngineConfigPathFromType(EType), nodes, true, true, false);
    List.reserve(nodes.size());
    // The keys are collected even when the recursive read reports false, and the read's own result
    // is returned.
    for (const TConfigNode& node : nodes) List.push_back(TzoConfigManager::Convert2VisKey(node.RelKey));
    return ok;
  } catch (const std::exception& e) {
    List.clear();
    Message = Utf8ToString(e.what());
    return false;
  }
}

void TzoEngineManager::ForceUpdate() {
  const std::scoped_lock guard(EngineListLock);
  for (TEngine& engine : Engines) engine.Update = true;
  for (TExportScheme& scheme : ExportSchemes) scheme.Update = true;
  for (TConversionScheme& scheme : ConversionSchemes) scheme.Update = true;
  for (TMappingScheme& scheme : MappingSchemes) scheme.Update = true;
}

bool TzoEngineManager::ClearPluginPath() {
  String folder = DefEnginePath;
  // Appends "/" when it is missing so the wildcard stays inside the folder; the delete's result is
  // ignored, which is why the answer is always true.
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  (void)TzoFiles::DeleteFile32(folder + u"*.*", 0, false, false);
  return true;
}

// ---- value texts ----

String TzoEngineManager::FormatFieldValue(const Variant& Value, uint16_t VarType, int32_t Mode) const {
  try {
    // Any mode other than 1 uses the canonical text of Value as passed, without following a
    // reference.
    if (Mode != 1) return TzoTypes::VarToStrExt(Value);
    // Deref makes the converters below see the referenced value rather than the reference.
    const Variant& value = Value.Deref();
    switch (VarType) {
      case kVarSingle:
      case kVarDouble:
        return FloatText(value, n4FormatSettings);
      case kVarCurrency:
        return CurrencyText(value, n4FormatSettings);
      case kVarDate:
        return DateText(value, n4FormatSettings);
      case kVarBoolean:
        return TzoConversion::BoolToStr(ToBool(value));
      default:
        return TzoTypes::VarToStr(value);
    }
  } catch (...) {  // a value that does not convert has no text
    return String();
  }
}

}  // namespace zo
