// zoIniFile.h: ini files read and written like the profile functions do (platform/ini).
// An IniFile holds the lines of one file in memory; reads never touch the disk again, writes change
// the lines and Save() puts them back. Section and value names compare case-insensitively
// (UpperCaseText) and keep their spelling. An IniFile belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo::platform {

// Message of the exception Load() and Save() raise; the path follows it.
inline constexpr std::string_view kMsgIniCannotRead = "cannot read ini file ";
inline constexpr std::string_view kMsgIniCannotWrite = "cannot write ini file ";

// The file format: UTF-8 lines (a UTF-8 byte order mark is skipped) ended by LF or CR LF.
// - "[name]" opens a section; the name is trimmed; text after "]" is ignored.
// - "name=value" inside a section is a value: name and value are trimmed (codes 0 to 32), and one pair
//   of matching double or single quotes around the whole value is removed.
// - Lines starting with ";" or "#", blank lines, lines without "=" and values before the first section
//   are kept as they stand but carry no value. The first of several equal names wins, also across
//   repeated sections of one name.
class IniFile {
 public:
  IniFile() = default;

  // Parses UTF-8 text; invalid sequences become U+FFFD. Never throws except for allocation.
  [[nodiscard]] static IniFile Parse(std::string_view utf8);
  // Reads and parses a file. Throws zo::Exception kMsgIniCannotRead + path when it cannot be read.
  [[nodiscard]] static IniFile Load(const std::filesystem::path& file);

  [[nodiscard]] bool SectionExists(StringView Section) const;
  [[nodiscard]] bool ValueExists(StringView Section, StringView Ident) const;
  // The value's text, or std::nullopt when the section has no such value.
  [[nodiscard]] std::optional<String> Find(StringView Section, StringView Ident) const;

  // The value's text; Default when the value is missing (an empty value is returned as empty).
  [[nodiscard]] String ReadString(StringView Section, StringView Ident, StringView Default) const;
  // The value read as a 32-bit integer: optional sign and decimal digits, or hexadecimal digits after
  // "$", "0x" or "0X" (up to 8, two's complement). Default when missing or not such a number.
  [[nodiscard]] int32_t ReadInteger(StringView Section, StringView Ident, int32_t Default) const;
  // An integer value gives true when it is not 0; the words "true" and "false" (any case) are read
  // too. Default for anything else.
  [[nodiscard]] bool ReadBool(StringView Section, StringView Ident, bool Default) const;

  // Sets the value: replaces the line of an existing value, else adds "Ident=Value" after the last
  // value line of the section, else appends the section and the value at the end.
  void WriteString(StringView Section, StringView Ident, StringView Value);

  // The lines joined with LF (and a final LF) in UTF-8.
  [[nodiscard]] std::string ToText() const;
  // Writes ToText() to a temporary file beside `file` and renames it onto `file`. Throws
  // zo::Exception kMsgIniCannotWrite + path on failure (the old file is then unchanged).
  void Save(const std::filesystem::path& file) const;

 private:
  struct Entry {
    String upperName;
    String value;
    size_t line = 0;
  };
  struct Section {
    String upperName;
    size_t lastLine = 0;  // the header, or the last value line of the section
    std::vector<Entry> entries;
  };

  void Reindex();
  [[nodiscard]] const Entry* FindEntry(StringView Section, StringView Ident) const;
  [[nodiscard]] const Section* FindSection(StringView upperName) const;

  std::vector<String> lines_;
  std::vector<Section> sections_;
};

}  // namespace zo::platform
