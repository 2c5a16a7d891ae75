// zoDocumentLayout.cpp: the files of a stored document and the records of its document.txt
// (plugins/folderarchive).
#include "plugins/folderarchive/zoDocumentLayout.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace zo::folderarchive {

// Only backslash, CR and LF are rewritten and every other byte is copied, so UnescapeLine gives
// the text back; for example a, LF, b becomes the four bytes a, "\", "n", b.
void AppendEscaped(std::string& out, std::string_view text) {
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
}

// Each input byte gives at most one output byte, which is why Out needs only In.size() bytes;
// pending_ carries a backslash across calls, so feeding "ab\" and then "n" writes "ab" and then
// LF.
size_t Unescaper::Feed(std::string_view In, char* Out) noexcept {
  char* out = Out;
  for (const char c : In) {
    if (pending_) {
      *out++ = c == 'r' ? '\r' : c == 'n' ? '\n' : c;
      pending_ = false;
    } else if (c == '\\') {
      pending_ = true;
    } else {
      *out++ = c;
    }
  }
  return static_cast<size_t>(out - Out);
}

// Clearing pending_ lets the same Unescaper start a new text.
size_t Unescaper::Finish(char* Out) noexcept {
  if (!pending_) return 0;
  pending_ = false;
  *Out = '\\';
  return 1;
}

std::string UnescapeLine(std::string_view text) {
  // Text.size() bytes are enough: Finish adds a byte only for a trailing backslash, which Feed
  // itself wrote nothing for.
  std::string out(text.size(), '\0');
  Unescaper unescaper;
  size_t n = unescaper.Feed(text, out.data());
  n += unescaper.Finish(out.data() + n);
  out.resize(n);
  return out;
}

namespace {

// "<count> <checksum>", the checksum as 8 lower-case hexadecimal digits.
std::string CountAndChecksum(uint64_t count, uint32_t checksum) {
  char hex[9];
  // Nine bytes hold the eight padded digits and the terminator; 0x1f is written as "0000001f".
  std::snprintf(hex, sizeof hex, "%08x", checksum);
  return std::to_string(count) + " " + hex;
}

// Reads text as CountAndChecksum writes it: a count without leading zeros, a blank, 8 digits. Read for every
// record of a document a query lists, so a byte at a time rather than through the general parsers.
bool ParseCountAndChecksum(std::string_view text, uint64_t& count, uint32_t& checksum) {
  constexpr size_t kDigits = 8;
  // The shortest form is ten bytes, such as "0 0000001f", and the blank must sit just before the
  // last eight bytes, so the decimal part is never empty.
  if (text.size() < 2 + kDigits || text[text.size() - kDigits - 1] != ' ') return false;
  const std::string_view decimal = text.substr(0, text.size() - kDigits - 1);
  // Only "0" itself may start with a zero, so each count has one spelling.
  if (decimal.size() > 1 && decimal.front() == '0') return false;
  uint64_t number = 0;
  for (const char c : decimal) {
    // The unsigned subtraction wraps for bytes below '0', so one test rejects bytes on both sides
    // of the digits.
    const auto digit = static_cast<unsigned>(c - '0');
    // Number * 10 + digit fits in 64 bits exactly when number <= (UINT64_MAX - digit) / 10.
    if (digit > 9 || number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  uint32_t sum = 0;
  for (const char c : text.substr(text.size() - kDigits)) {
    const auto digit = static_cast<unsigned>(c - '0');
    const auto letter = static_cast<unsigned>(c - 'a');
    // Only lower-case a to f pass as letters, as CountAndChecksum writes them.
    if (digit > 9 && letter > 5) return false;
    sum = sum << 4 | (digit <= 9 ? digit : letter + 10);
  }
  // The outputs are set only on success and are left unchanged when the text is rejected.
  count = number;
  checksum = sum;
  return true;
}

constexpr std::string_view kEndLead = "%end ";

}  // namespace

// Length 3, checksum 0x1f and name "a" give "#3 0000001f\na=".
std::string ValueHead(uint64_t Length, uint32_t Checksum, std::string_view Name) {
  std::string head = kValueLead + CountAndChecksum(Length, Checksum) + "\n";
  AppendEscaped(head, Name);
  head += '=';
  return head;
}

std::string BlobRecord(uint64_t Length, uint32_t Checksum, std::string_view Ext, std::string_view Stored) {
  return kBlobLead + CountAndChecksum(Length, Checksum) + "\n" + BlobLine(Ext, Stored);
}

bool ParseRecordHead(std::string_view Text, uint64_t& Length, uint32_t& Checksum) {
  return ParseCountAndChecksum(Text, Length, Checksum);
}

std::string EndLine(uint64_t Records, uint32_t Checksum) {
  return std::string(kEndLead) + CountAndChecksum(Records, Checksum) + "\n";
}

bool ParseEndLine(std::string_view Line, uint64_t& Records, uint32_t& Checksum) {
  return Line.starts_with(kEndLead) && ParseCountAndChecksum(Line.substr(kEndLead.size()), Records, Checksum);
}

std::string ObjName(std::string_view ext) { return "OBJ(" + std::string(ext) + ")"; }

std::string BlobLine(std::string_view ext, std::string_view stored) {
  return ObjName(ext) + "=" + std::string(stored) + "\n";
}

bool ParseBlobLine(std::string_view line, std::string& ext, std::string& stored) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  const std::string_view name = line.substr(0, eq);
  // At least five bytes are needed so that "OBJ()" with an empty extension still passes; the split
  // is at the first "=", so the file part may itself contain "=".
  if (name.size() < 5 || !name.starts_with("OBJ(") || name.back() != ')') return false;
  const std::string_view extension = name.substr(4, name.size() - 5);
  const std::string_view file = line.substr(eq + 1);
  if (!IsExtension(extension)) return false;
  ext = std::string(extension);
  // A line with a bad file name still counts as a blob line, marked by an empty Stored.
  stored = IsPlainName(file) ? std::string(file) : std::string();
  return true;
}

bool IsPlainName(std::string_view name) noexcept {
  // Bytes of 128 and above are accepted; only "/", "\", bytes below 32 and 127 are refused.
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 32 || u == 127;
  });
}

bool IsDocumentId(std::string_view id) noexcept {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
  });
}

bool IsExtension(std::string_view ext) noexcept {
  if (ext.size() > 32) return false;
  return std::all_of(ext.begin(), ext.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
  });
}

}  // namespace zo::folderarchive
