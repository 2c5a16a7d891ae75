// zoDbValue.h: database values, statement parameters and buffered results (platform/db).
// Plain value types; safe to share read-only across threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo::platform {

// The simple type of a value, as the database reported it for a column or as a parameter was given.
enum class DbType { Null, Integer, Real, Text, Blob };

// One field or parameter value. It always has a text form: UTF-8 for text, the raw bytes for a blob,
// the shortest round-trip decimal for numbers, empty for null.
class DbValue {
 public:
  DbValue() noexcept = default;  // null

  [[nodiscard]] static DbValue Null() noexcept { return DbValue(); }
  [[nodiscard]] static DbValue Integer(int64_t value);
  [[nodiscard]] static DbValue Real(double value);
  [[nodiscard]] static DbValue Text(std::string utf8);
  [[nodiscard]] static DbValue Text(const char* utf8) { return Text(std::string(utf8)); }
  [[nodiscard]] static DbValue Text(zo::StringView text);
  [[nodiscard]] static DbValue Blob(std::string bytes);
  // A value of the given type read from its text form (how servers send results). Integer and Real
  // texts that do not parse keep their text and read as 0 through AsInteger/AsReal.
  [[nodiscard]] static DbValue FromText(DbType type, std::string text);

  [[nodiscard]] DbType Type() const noexcept { return type_; }
  [[nodiscard]] bool IsNull() const noexcept { return type_ == DbType::Null; }
  // The text form (see the class comment). The reference lives as long as the value.
  [[nodiscard]] const std::string& AsText() const noexcept { return text_; }
  // The text form decoded from UTF-8 (invalid sequences become U+FFFD).
  [[nodiscard]] zo::String AsString() const { return zo::Utf8ToString(text_); }
  // Integer: the value; Real: truncated toward zero (saturated); Text: the leading decimal integer
  // of the trimmed text or 0; Null and Blob: 0. Never throws.
  [[nodiscard]] int64_t AsInteger() const noexcept;
  // Real or Integer: the value; Text: the number the trimmed text holds or 0; Null, Blob: 0.
  [[nodiscard]] double AsReal() const noexcept;

  friend bool operator==(const DbValue& a, const DbValue& b) noexcept {
    return a.type_ == b.type_ && a.text_ == b.text_;
  }

 private:
  DbValue(DbType type, std::string text, int64_t integer, double real) noexcept
      : type_(type), text_(std::move(text)), integer_(integer), real_(real) {}

  DbType type_ = DbType::Null;
  std::string text_;
  int64_t integer_ = 0;
  double real_ = 0.0;
};

// Named statement parameters. Names are matched without regard to ASCII case and given without the
// leading ":". Setting a name twice replaces the earlier value.
class DbParams {
 public:
  DbParams() = default;
  DbParams(std::initializer_list<std::pair<std::string_view, DbValue>> items);

  DbParams& Set(std::string_view name, DbValue value);
  // The value of a name, or nullptr. The pointer lives until the next Set.
  [[nodiscard]] const DbValue* Find(std::string_view name) const noexcept;
  [[nodiscard]] size_t Size() const noexcept { return items_.size(); }

 private:
  std::vector<std::pair<std::string, DbValue>> items_;
};

// A fully read query result: rows of values addressed by row index and by field index or name.
class DbResult {
 public:
  DbResult() = default;
  // Requires: values.size() == names.size() * row count.
  DbResult(std::vector<std::string> names, std::vector<DbValue> values) noexcept;

  [[nodiscard]] size_t RecordCount() const noexcept { return rows_; }
  [[nodiscard]] bool Empty() const noexcept { return rows_ == 0; }
  [[nodiscard]] size_t FieldCount() const noexcept { return names_.size(); }
  // The field's name as the database reported it (PostgreSQL folds unquoted names to lower case).
  // Requires: index < FieldCount().
  [[nodiscard]] const std::string& FieldName(size_t index) const noexcept { return names_[index]; }
  // The index of the first field whose name equals name without regard to ASCII case.
  [[nodiscard]] std::optional<size_t> FieldIndex(std::string_view name) const noexcept;
  // Requires: row < RecordCount(), field < FieldCount().
  [[nodiscard]] const DbValue& Value(size_t row, size_t field) const noexcept {
    return values_[row * names_.size() + field];
  }
  // The named field of a row. Throws DbError (kMsgDbNoSuchField, the name as detail) for an unknown
  // name. Requires: row < RecordCount().
  [[nodiscard]] const DbValue& Field(size_t row, std::string_view name) const;

 private:
  std::vector<std::string> names_;
  std::vector<DbValue> values_;
  size_t rows_ = 0;
};

// ASCII case-insensitive equality, the rule for parameter and field names.
[[nodiscard]] bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept;

}  // namespace zo::platform
