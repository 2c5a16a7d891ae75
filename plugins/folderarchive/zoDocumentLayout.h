// zoDocumentLayout.h: the files of a stored document and the records of its document.txt
// (plugins/folderarchive).
// A document folder holds its blob files (blob-<n>.<ext>) and document.txt: a first line, a record per
// index value and per blob in the order they came, and an end line:
//   "%layout 4" LF                                                        the first line
//   "#<length> <checksum>" LF <name> "=" <the value's bytes as sent> LF     an index value
//   "*<length> <checksum>" LF "OBJ(<ext>)=<stored file>" LF                 a blob
//   "%end <records> <checksum>" LF                                        the end line
// Checksums are CRC-32C as 8 lower-case hexadecimal digits. A record's head holds the length and checksum
// of its value, or of its blob's file. The end line counts the records and holds the checksum of the
// document's id followed by every byte before the end line but the values' own: the heads, names and blob
// lines. A reader lists a document by reading its heads and stepping over the values, so it checks all but
// the values as it lists them and each value as it reads it; a file cut, emptied, extended or changed, or
// moved to another document, does not agree with them.
// Documents stored before read as they are. The third layout has the first line "%layout 3", records
// "#<length>" LF <name> "=" <value> LF, blob lines "OBJ(<ext>)=<stored file>" LF and an end line whose
// checksum covers every byte before it, the values' included; the second has the same records and blob lines
// without first or end line (nor any other line starting with "%"); the first a line per index value,
// "<name>=<value>" LF with the value escaped like a name. In names, "\", CR and LF stand escaped as "\\",
// "\r" and "\n". Stateless apart from Unescaper, which belongs to one caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zo::folderarchive {

inline constexpr char kDocumentFile[] = "document.txt";
// The first line of a document as it is written now, its line break included.
inline constexpr std::string_view kLayoutLine = "%layout 4\n";
// The first line of a document of the third layout, whose end line holds the checksum of the whole file.
inline constexpr std::string_view kWholeChecksumLayoutLine = "%layout 3\n";
// What lines of neither records nor blobs start with: the first line and the end line.
inline constexpr char kMarkLead = '%';
// What the head of an index value's record starts with, and of a blob's (the fourth layout).
inline constexpr char kValueLead = '#';
inline constexpr char kBlobLead = '*';
// A document being written lies beside the others under this prefix and its id.
inline constexpr char kNewPrefix[] = ".new-";

// Appends text to out with "\", CR and LF escaped.
void AppendEscaped(std::string& out, std::string_view text);

// Undoes the escaping a piece at a time: "\r" and "\n" give CR and LF, "\" and any other byte give that
// byte, and a "\" that ends the text stands for itself. Belongs to one caller.
class Unescaper final {
 public:
  // Writes what In stands for to Out, which has room for In.size() bytes; returns the count written.
  size_t Feed(std::string_view In, char* Out) noexcept;
  // Ends the text: writes a "\" left open to Out (room for one byte); returns the count written.
  size_t Finish(char* Out) noexcept;

 private:
  bool pending_ = false;
};

// The whole of an escaped text, undone.
[[nodiscard]] std::string UnescapeLine(std::string_view text);

// The start of an index value's record: its head, the escaped name and "="; the value's bytes and a line
// break follow.
[[nodiscard]] std::string ValueHead(uint64_t Length, uint32_t Checksum, std::string_view Name);
// A blob's record: its head, with the length and checksum of its file, and its line.
[[nodiscard]] std::string BlobRecord(uint64_t Length, uint32_t Checksum, std::string_view Ext,
                                     std::string_view Stored);
// Reads Text, a record's head without its lead and line break, as "<length> <checksum>"; false unless it
// has exactly that form.
[[nodiscard]] bool ParseRecordHead(std::string_view Text, uint64_t& Length, uint32_t& Checksum);

// The line of a blob, its line break included.
[[nodiscard]] std::string BlobLine(std::string_view ext, std::string_view stored);
// Reads a line (without its break) as a blob line: false unless its name is "OBJ(<ext>)" with a valid
// extension; Stored is empty when the file it names is no plain name.
[[nodiscard]] bool ParseBlobLine(std::string_view line, std::string& ext, std::string& stored);

// The end line of a document of Records records and blob lines whose bytes before it have Checksum, its
// line break included.
[[nodiscard]] std::string EndLine(uint64_t Records, uint32_t Checksum);
// Reads Line (without its break) as an end line; false unless it has exactly the form EndLine writes.
[[nodiscard]] bool ParseEndLine(std::string_view Line, uint64_t& Records, uint32_t& Checksum);

// "OBJ(" + ext + ")".
[[nodiscard]] std::string ObjName(std::string_view ext);

// True for a name that stays in its folder: 1 to 255 bytes, not "." or "..", no "/" or "\",
// no control character.
[[nodiscard]] bool IsPlainName(std::string_view name) noexcept;
// True for a document id of this archive: 1 to 64 characters of [0-9A-Za-z_-].
[[nodiscard]] bool IsDocumentId(std::string_view id) noexcept;
// True for a blob extension: up to 32 characters of [0-9a-z_-] (lower case; may be empty).
[[nodiscard]] bool IsExtension(std::string_view ext) noexcept;

}  // namespace zo::folderarchive
