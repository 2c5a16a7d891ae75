// zoSortableStringLists.cpp: key preparation and sort orders of the hashed object list (foundation/text).
#include "foundation/text/zoSortableStringLists.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoMath.h"
#include "foundation/text/zoStringCore.h"

namespace zo::object_hash_list_detail {
namespace {

// The runtime's conversion error text for a key that is no date.
String NotADateMessage(StringView key) { return u"'" + String(key) + u"' is not a valid date"; }

// The key as a number by the process format settings: blanks around it are allowed, the decimal
// separator is the settings' one, there are no thousands separators. Empty when it is no number.
std::optional<double> KeyToNumber(StringView key, StringView decimalSeparator) {
  String text(strings_detail::TrimView(key));
  if (text.empty()) return std::nullopt;
  if (decimalSeparator != u".") {
    if (text.find(u'.') != String::npos) return std::nullopt;
    if (!decimalSeparator.empty()) {
      const size_t at = text.find(decimalSeparator);
      if (at != String::npos) text.replace(at, decimalSeparator.size(), u".");
    }
  }
  const std::optional<double> value = TzoConversion::ReadReal(text);
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::vector<size_t> Identity(size_t count) {
  std::vector<size_t> order(count);
  std::iota(order.begin(), order.end(), size_t{0});
  return order;
}

// Keys prepared once (not once per comparison), then a stable sort on them.
std::vector<size_t> OrdinalOrder(const std::vector<const String*>& keys, bool trim, bool upper, bool descending) {
  std::vector<String> prepared;
  prepared.reserve(keys.size());
  for (const String* key : keys) prepared.push_back(PrepareKey(*key, trim, upper));
  std::vector<size_t> order = Identity(keys.size());
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return descending ? prepared[b] < prepared[a] : prepared[a] < prepared[b];
  });
  return order;
}

// Keys with a value ascend by it; keys without one (no number) follow them in their list order. A
// comparison that calls such keys equal to every number is no ordering a sort can rely on.
std::vector<size_t> ValueOrder(const std::vector<std::optional<double>>& values) {
  std::vector<size_t> order = Identity(values.size());
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (!values[a] || !values[b]) return values[a].has_value() && !values[b].has_value();
    return *values[a] < *values[b];
  });
  return order;
}

}  // namespace

String PrepareKey(StringView key, bool trim, bool upperAscii) {
  const StringView kept = trim ? strings_detail::TrimView(key) : key;
  return upperAscii ? AsciiUpperCaseText(kept) : String(kept);
}

double Similarity(StringView a, StringView b) { return TzoMath::GetDamerauLevenshteinAccuracy(a, b); }

std::optional<std::vector<size_t>> SortOrder(const std::vector<const String*>& keys, TSORT_TYPE sortType) {
  switch (sortType) {
    case TSORT_TYPE::NUMBER: {
      const auto settings = FormatSettings();
      std::vector<std::optional<double>> values;
      values.reserve(keys.size());
      for (const String* key : keys) values.push_back(KeyToNumber(*key, settings->DecimalSeparator));
      return ValueOrder(values);
    }
    case TSORT_TYPE::ALPHA_NUM: return OrdinalOrder(keys, false, false, false);
    case TSORT_TYPE::ALPHA_NUM_TRIM: return OrdinalOrder(keys, true, false, false);
    case TSORT_TYPE::ALPHA_NUM_UPPER: return OrdinalOrder(keys, false, true, false);
    case TSORT_TYPE::ALPHA_NUM_DESC: return OrdinalOrder(keys, false, false, true);
    case TSORT_TYPE::ALPHA_NUM_TRIM_UPPER_DESC: return OrdinalOrder(keys, true, true, true);
    case TSORT_TYPE::DATE: {
      const std::vector<String> patterns{TzoDateTime::ShortDateFormat()};
      std::vector<std::optional<double>> values;
      values.reserve(keys.size());
      for (const String* key : keys) {
        const TDateTime date = TzoDateTime::StrToDateExt(*key, patterns, std::nan(""));
        if (std::isnan(date)) throw Exception(NotADateMessage(*key), std::string(kConvertErrorClass));
        values.push_back(date);
      }
      return ValueOrder(values);
    }
  }
  return std::nullopt;
}

}  // namespace zo::object_hash_list_detail
