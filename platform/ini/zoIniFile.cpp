/*
 * Keeps an ini file as its verbatim lines and builds an index of sections and entries over them.
 * Lookups go through the index only, and each entry records the line it came from. WriteString
 * edits or inserts a line and then rebuilds the whole index, so every stored line number refers to
 * the current lines. Save writes the lines to a temporary file beside the target and renames it
 * over the target, so the target is either replaced whole or left alone.
 */
#include "platform/ini/zoIniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "platform/posix/zoFileIo.h"

namespace zo::platform {
namespace {

// Code units 0 to 32 (control characters and space) are stripped from both ends; an all-blank
// string gives an empty view.
StringView Trim(StringView s) noexcept {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && s[begin] <= 32) ++begin;
  while (end > begin && s[end - 1] <= 32) --end;
  return s.substr(begin, end - begin);
}

// One pair of matching quotes around the whole value goes, as the profile functions do it.
StringView Unquote(StringView s) noexcept {
  // "'abc'" gives abc, while "\"abc'" and a lone quote are returned unchanged.
  if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

// Returns 0 to 15, or -1. Decimal parsing uses it too and rejects the letters through the digit >=
// base check.
int HexDigit(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Worked cases: "-2147483648" passes the INT32_MAX + 1 bound and is negated; "2147483648" fails at
// the final check; "$FFFFFFFF" gives -1; "-$1" gives -1. "0x" alone falls through to decimal and
// fails on 'x'. Spaces are not accepted, because Reindex has already trimmed stored values.
std::optional<int32_t> ParseInt32(StringView s) noexcept {
  bool negative = false;
  if (!s.empty() && (s.front() == u'+' || s.front() == u'-')) {
    negative = s.front() == u'-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s.front() == u'$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() > 2 && s[0] == u'0' && (s[1] == u'x' || s[1] == u'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  // At most eight hex digits, so value always fits in 32 bits.
  if (s.empty() || (base == 16 && s.size() > 8)) return std::nullopt;
  int64_t value = 0;
  for (const char16_t c : s) {
    const int digit = HexDigit(c);
    if (digit < 0 || digit >= base) return std::nullopt;
    value = value * base + digit;
    // Stopping just past 2^31 keeps long digit strings from overflowing the int64 accumulator.
    if (base == 10 && value > int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (base == 16) {
    // Eight hexadecimal digits fill the 32 bits as two's complement.
    const auto bits = static_cast<int32_t>(static_cast<uint32_t>(value));
    // Negation works modulo 2^32, so "-$80000000" gives INT32_MIN.
    return negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(bits)) : bits;
  }
  if (negative) return static_cast<int32_t>(-value);
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

[[noreturn]] void Fail(std::string_view message, const std::filesystem::path& file) {
  throw Exception(std::string(message) + file.string());
}

}  // namespace

IniFile IniFile::Parse(std::string_view utf8) {
  // A line ends at each LF, and a final LF adds no empty line: "a\n" gives one line, "a\n\n" gives
  // two, and empty text gives none. Only one trailing CR is removed from each line.
  if (utf8.starts_with("\xEF\xBB\xBF")) utf8.remove_prefix(3);
  IniFile ini;
  size_t start = 0;
  while (start < utf8.size()) {
    size_t end = utf8.find('\n', start);
    if (end == std::string_view::npos) end = utf8.size();
    std::string_view line = utf8.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    ini.lines_.push_back(Utf8ToString(line));
    start = end + 1;
  }
  ini.Reindex();
  return ini;
}

IniFile IniFile::Load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  if (!in || !(bytes << in.rdbuf()) || in.bad()) Fail(kMsgIniCannotRead, file);
  return Parse(bytes.view());
}

void IniFile::Reindex() {
  sections_.clear();
  Section* current = nullptr;
  for (size_t i = 0; i < lines_.size(); ++i) {
    const StringView line = Trim(lines_[i]);
    if (line.empty() || line.front() == u';' || line.front() == u'#') continue;
    if (line.front() == u'[') {
      const size_t close = line.find(u']');
      // Without a closing bracket, the rest of the line is the name.
      const String upper =
          UpperCaseText(Trim(line.substr(1, close == StringView::npos ? StringView::npos : close - 1)));
      current = nullptr;
      // A repeated header reuses the earlier Section, so entries from both occurrences collect in
      // one list and FindEntry returns the first match.
      for (Section& s : sections_) {
        if (s.upperName == upper) current = &s;
      }
      if (current == nullptr) current = &sections_.emplace_back(Section{upper, i, {}});
      // lastLine starts at the header, so WriteString can insert a value directly after a header
      // that has no values.
      current->lastLine = i;
      continue;
    }
    const size_t eq = line.find(u'=');
    if (current == nullptr || eq == StringView::npos) continue;
    const StringView name = Trim(line.substr(0, eq));
    if (name.empty()) continue;
    // The name ends at the first '=', so "a=b=c" stores the value "b=c".
    current->entries.push_back(Entry{UpperCaseText(name), String(Unquote(Trim(line.substr(eq + 1)))), i});
    current->lastLine = i;
  }
}

// upperName must already be trimmed and upper-cased, as Reindex stored the names.
const IniFile::Section* IniFile::FindSection(StringView upperName) const {
  for (const Section& s : sections_) {
    if (s.upperName == upperName) return &s;
  }
  return nullptr;
}

const IniFile::Entry* IniFile::FindEntry(StringView Section, StringView Ident) const {
  const IniFile::Section* section = FindSection(UpperCaseText(Trim(Section)));
  if (section == nullptr) return nullptr;
  const String upperIdent = UpperCaseText(Trim(Ident));
  for (const Entry& e : section->entries) {
    if (e.upperName == upperIdent) return &e;
  }
  return nullptr;
}

bool IniFile::SectionExists(StringView Section) const {
  return FindSection(UpperCaseText(Trim(Section))) != nullptr;
}

bool IniFile::ValueExists(StringView Section, StringView Ident) const {
  return FindEntry(Section, Ident) != nullptr;
}

std::optional<String> IniFile::Find(StringView Section, StringView Ident) const {
  const Entry* e = FindEntry(Section, Ident);
  if (e == nullptr) return std::nullopt;
  return e->value;
}

String IniFile::ReadString(StringView Section, StringView Ident, StringView Default) const {
  const Entry* e = FindEntry(Section, Ident);
  return e != nullptr ? e->value : String(Default);
}

int32_t IniFile::ReadInteger(StringView Section, StringView Ident, int32_t Default) const {
  const Entry* e = FindEntry(Section, Ident);
  if (e == nullptr) return Default;
  return ParseInt32(e->value).value_or(Default);
}

bool IniFile::ReadBool(StringView Section, StringView Ident, bool Default) const {
  const Entry* e = FindEntry(Section, Ident);
  if (e == nullptr) return Default;
  // Numbers are tried first, so "0" is false and "$10" is true; "yes" gives Default.
  if (const std::optional<int32_t> number = ParseInt32(e->value)) return *number != 0;
  const String upper = UpperCaseText(e->value);
  if (upper == u"TRUE") return true;
  if (upper == u"FALSE") return false;
  return Default;
}

void IniFile::WriteString(StringView Section, StringView Ident, StringView Value) {
  // Value is written as given. On reading it is trimmed and one pair of quotes is removed, so "
  // 'x'" reads back as x.
  String line = String(Trim(Ident)) + u"=" + String(Value);
  if (const Entry* e = FindEntry(Section, Ident)) {
    lines_[e->line] = std::move(line);
  } else if (const IniFile::Section* s = FindSection(UpperCaseText(Trim(Section)))) {
    // For a section that appears more than once, lastLine is the last header or value line of all
    // its occurrences.
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(s->lastLine + 1), std::move(line));
  } else {
    lines_.push_back(u"[" + String(Trim(Section)) + u"]");
    lines_.push_back(std::move(line));
  }
  // Inserting a line shifts the line numbers after it, so the index is rebuilt and any earlier
  // Entry or Section pointers must not be used.
  Reindex();
}

std::string IniFile::ToText() const {
  std::string text;
  for (const String& line : lines_) {
    text += StringToUtf8(line);
    // Every line gets an LF, so text read with CR LF is saved with LF.
    text += '\n';
  }
  return text;
}

void IniFile::Save(const std::filesystem::path& file) const {
  const std::string text = ToText();
  // mkstemp fills in the XXXXXX next to the target, so the rename stays on one filesystem.
  std::string temp = file.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) Fail(kMsgIniCannotWrite, file);
  // Keep the permissions of the file being replaced; a new file gets rw-r--r--.
  struct stat old {};
  // 07777 keeps the permission bits, setuid, setgid and sticky bits. fchmod is needed because
  // mkstemp creates the file with mode 0600.
  const mode_t mode = ::stat(file.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
  bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text);
  // A failed close also counts as a failed write.
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
    ::unlink(temp.c_str());
    Fail(kMsgIniCannotWrite, file);
  }
}

}  // namespace zo::platform
