// zoConfigFormats.cpp: format settings from the locale class node (config).
// Member of TzoConfigManager (zoConfigManager.h). Canonical value texts use the invariant record, so
// replacing the process record here changes display formats only.
#include "config/zoConfigManager.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoTypes.h"

namespace zo {
namespace {

// A separator as the one-character 8-bit text the node stores.
AnsiString SeparatorByte(StringView separator) {
  return separator.empty() ? AnsiString() : AnsiString(1, UnitToAnsi(separator.front()));
}

}  // namespace

TFormatSettings TzoConfigManager::GetN4FormatSettings() {
  LoadClassNodeIds(false);
  const TIdType node = KId_ClassesLocale();
  const String nodeKey = AnsiToString(node);
  TFormatSettings result = *FormatSettings();

  // An unassigned result is a failed read (RaiseExceptions off): the current value stays.
  const auto readMask = [&](StringView name, String& field) {
    const Variant value = GetConfigValue(nodeKey, name, Variant::Text(field), true);
    if (!value.IsEmpty() && !value.IsNull()) field = TzoTypes::VarToStrExt(value);
  };
  // The first character of the stored 8-bit text; an empty text keeps the current separator.
  const auto readSeparator = [&](StringView name, String& field) {
    const Variant value = GetConfigValue(nodeKey, name, Variant::Ansi(SeparatorByte(field)), true);
    if (value.IsEmpty() || value.IsNull()) return;
    const AnsiString bytes = StringToAnsi(TzoTypes::VarToStrExt(value));
    if (!bytes.empty()) field = AnsiToString(AnsiStringView(bytes).substr(0, 1));
  };

  readMask(u"ShortDateFormat", result.ShortDateFormat);
  readMask(u"LongDateFormat", result.LongDateFormat);
  readMask(u"ShortTimeFormat", result.ShortTimeFormat);
  readMask(u"LongTimeFormat", result.LongTimeFormat);
  readSeparator(u"DecimalSeparator", result.DecimalSeparator);
  readSeparator(u"ThousandSeparator", result.ThousandSeparator);
  readSeparator(u"DateSeparator", result.DateSeparator);
  readSeparator(u"TimeSeparator", result.TimeSeparator);

  SetFormatSettings(result);
  return result;
}

}  // namespace zo
