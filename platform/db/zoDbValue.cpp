// zoDbValue.cpp: database values, parameters and results.
#include "platform/db/zoDbValue.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/text/zoCase.h"
#include "platform/db/zoDbError.h"

namespace zo::platform {
namespace {

// The 24-byte buffer holds the longest int64 text, "-9223372036854775808" at 20 characters, so the
// conversion cannot run out of room and its error code goes unchecked.
std::string IntegerText(int64_t value) {
  char buffer[24];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

// The shortest text that reads back as the same double.
std::string RealText(double value) {
  // With no format argument, to_chars writes the shortest text that reads back as the same double;
  // that text is at most 24 characters, so 32 bytes are enough.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

std::string_view TrimBlanks(std::string_view text) noexcept {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The leading "+" is dropped because from_chars rejects it. from_chars stops at the first
// non-digit, so " +42abc " reads as 42; empty, non-numeric or out-of-range text reads as 0.
int64_t ParseInteger(std::string_view text) noexcept {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : 0;
}

// Text that does not parse, or overflows (e.g. "1e999"), reads as 0.0 rather than failing.
double ParseReal(std::string_view text) noexcept {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  // PostgreSQL spells the special values out.
  if (text == "Infinity") return std::numeric_limits<double>::infinity();
  if (text == "-Infinity") return -std::numeric_limits<double>::infinity();
  if (text == "NaN") return std::numeric_limits<double>::quiet_NaN();
  double value = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() ? value : 0.0;
}

// 9223372036854775807.0 rounds to 2^63, so the first bound catches every double too large for
// int64. Values inside the range truncate toward zero: 3.9 gives 3 and -3.9 gives -3. NaN gives 0.
int64_t Truncate(double value) noexcept {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept { return EqualsAsciiNoCase(a, b); }

DbValue DbValue::Integer(int64_t value) {
  // Doubles are exact only up to 2^53, so real_ may round a large integer while integer_ and the
  // text stay exact.
  return DbValue(DbType::Integer, IntegerText(value), value, static_cast<double>(value));
}

DbValue DbValue::Real(double value) {
  return DbValue(DbType::Real, RealText(value), Truncate(value), value);
}

// Text and Blob cache no numbers; AsInteger and AsReal parse a Text value's text on each call.
DbValue DbValue::Text(std::string utf8) { return DbValue(DbType::Text, std::move(utf8), 0, 0.0); }

DbValue DbValue::Text(zo::StringView text) { return Text(zo::StringToUtf8(text)); }

DbValue DbValue::Blob(std::string bytes) { return DbValue(DbType::Blob, std::move(bytes), 0, 0.0); }

// The text is kept exactly as given, so FromText(Real, "1.50") keeps "1.50". Because operator==
// compares text, it does not equal Real(1.5), whose text is "1.5".
DbValue DbValue::FromText(DbType type, std::string text) {
  switch (type) {
    case DbType::Null:
      return DbValue();
    case DbType::Integer: {
      const int64_t value = ParseInteger(text);
      return DbValue(DbType::Integer, std::move(text), value, static_cast<double>(value));
    }
    case DbType::Real: {
      const double value = ParseReal(text);
      return DbValue(DbType::Real, std::move(text), Truncate(value), value);
    }
    case DbType::Text:
      return Text(std::move(text));
    case DbType::Blob:
      return Blob(std::move(text));
  }
  // Reached only for a DbType outside the listed enumerators.
  return DbValue();
}

int64_t DbValue::AsInteger() const noexcept {
  switch (type_) {
    case DbType::Integer:
    case DbType::Real:
      return integer_;
    case DbType::Text:
      return ParseInteger(text_);
    case DbType::Null:
    case DbType::Blob:
      break;
  }
  return 0;
}

double DbValue::AsReal() const noexcept {
  switch (type_) {
    case DbType::Integer:
    case DbType::Real:
      return real_;
    case DbType::Text:
      return ParseReal(text_);
    case DbType::Null:
    case DbType::Blob:
      break;
  }
  return 0.0;
}

// Items go through Set, so a name repeated in the list keeps its last value.
DbParams::DbParams(std::initializer_list<std::pair<std::string_view, DbValue>> items) {
  items_.reserve(items.size());
  for (const auto& [name, value] : items) Set(name, value);
}

// The search is linear and ignores ASCII case. A replaced item keeps the spelling it was first set
// with.
DbParams& DbParams::Set(std::string_view name, DbValue value) {
  for (auto& item : items_) {
    if (EqualsIgnoringAsciiCase(item.first, name)) {
      item.second = std::move(value);
      return *this;
    }
  }
  items_.emplace_back(std::string(name), std::move(value));
  return *this;
}

const DbValue* DbParams::Find(std::string_view name) const noexcept {
  for (const auto& item : items_) {
    if (EqualsIgnoringAsciiCase(item.first, name)) return &item.second;
  }
  return nullptr;
}

// The row count is the number of values divided by the number of names. For example, 3 names and 6
// values give 2 rows; with no names there are no rows.
DbResult::DbResult(std::vector<std::string> names, std::vector<DbValue> values) noexcept
    : names_(std::move(names)),
      values_(std::move(values)),
      rows_(names_.empty() ? 0 : values_.size() / names_.size()) {}

std::optional<size_t> DbResult::FieldIndex(std::string_view name) const noexcept {
  for (size_t i = 0; i < names_.size(); ++i) {
    if (EqualsIgnoringAsciiCase(names_[i], name)) return i;
  }
  return std::nullopt;
}

// An unknown name throws; a known name is read through Value, which does not check the row.
const DbValue& DbResult::Field(size_t row, std::string_view name) const {
  const std::optional<size_t> index = FieldIndex(name);
  if (!index) throw DbUsageError(kMsgDbNoSuchField, std::string(name));
  return Value(row, *index);
}

}  // namespace zo::platform
