// zoMailMessage.cpp: MIME composing (RFC 5322, 2045, 2047, 2231) and address header reading.
#include "host/zoMailMessage.h"

#include <time.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "foundation/system/zoBase64.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"

namespace zo {
namespace {

// Turns a MailMessage into MIME mail text and reads mail text back. Every header value passes
// through MailHeaderText, which refuses CR, LF and NUL, so no value can start a header of its own.
// Non-ASCII text becomes RFC 2047 encoded words or RFC 2231 parameters. The body and each file
// part are base64 parts, joined under one boundary when there are files or a multipart type.
// MailAddressesOf, EnvelopeAddresses and MailText take out addresses and split mail text into
// header fields and body without decoding them.
constexpr std::string_view kCrLf = "\r\n";
// UTF-8 bytes per encoded word, so each word stays within 75 characters.
constexpr size_t kEncodedWordBytes = 45;

// True for empty text; a tab or any UTF-8 byte counts as not plain.
bool IsPlainAscii(std::string_view text) noexcept {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u > 0x7E) return false;
  }
  return true;
}

// RFC 2047 B-encoded words, folded onto continuation lines; code points are never split.
std::string EncodedWords(std::string_view utf8) {
  std::string out;
  size_t pos = 0;
  while (pos < utf8.size()) {
    size_t end = std::min(utf8.size(), pos + kEncodedWordBytes);
    while (end < utf8.size() && end > pos && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    // Words after the first go on folded lines, each starting with a space.
    if (!out.empty()) out += "\r\n ";
    // 45 bytes give 60 base64 characters; with the 12 of the wrapper the word is 72 long.
    out += "=?UTF-8?B?" + TzoBase64::StrToBase64(utf8.substr(pos, end - pos)) + "?=";
    pos = end;
  }
  return out;
}

// Unstructured text (a subject): as it stands when it is short plain ASCII, else encoded words.
std::string UnstructuredText(StringView value) {
  const std::string text = MailHeaderText(value);
  // Plain ASCII of at most 900 bytes goes as it stands; longer or non-ASCII text becomes encoded
  // words, which fold.
  return IsPlainAscii(text) && text.size() <= 900 ? text : EncodedWords(text);
}

// A display name: quoted, or encoded words when it is not plain ASCII.
std::string DisplayName(StringView name) {
  const std::string text = MailHeaderText(name);
  if (!IsPlainAscii(text)) return EncodedWords(text);
  std::string quoted = "\"";
  for (const char c : text) {
    // Backslash-escapes quotes and backslashes inside the quoted string.
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Mailbox(StringView name, StringView address) {
  const std::string bare = MailHeaderText(address);
  // An angle bracket in the address would close the mailbox early, so it is refused like a line
  // break.
  if (bare.find_first_of("<>") != std::string::npos) throw Exception(std::string(kMsgMailHeaderBreak));
  return name.empty() ? "<" + bare + ">" : DisplayName(name) + " <" + bare + ">";
}

std::string AddressList(const std::vector<String>& items) {
  std::string out;
  for (const String& item : items) {
    const std::string text = MailHeaderText(item);
    // Items blank after trimming are skipped; the others are written as given, one per folded
    // line.
    if (strings_detail::TrimView(std::string_view(text)).empty()) continue;
    if (!out.empty()) out += ",\r\n ";
    out += text;
  }
  return out;
}

// A parameter "name=value": quoted when plain ASCII, else RFC 2231 "name*=utf-8''..." form.
std::string Parameter(std::string_view name, StringView value) {
  const std::string text = MailHeaderText(value);
  // Quotes and backslashes also force the RFC 2231 form, since the quoted form here does no
  // escaping.
  if (IsPlainAscii(text) && text.find_first_of("\"\\") == std::string::npos) {
    return std::string(name) + "=\"" + text + "\"";
  }
  std::string out = std::string(name) + "*=utf-8''";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Letters, digits and these marks pass; every other byte becomes %XX in upper-case hex, e.g. a
    // space becomes %20 and "é" (bytes C3 A9) becomes %C3%A9.
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') ||
        std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos) {
      out += c;
    } else {
      std::array<char, 4> hex{};
      // Four chars hold "%", two hex digits and the terminator.
      std::snprintf(hex.data(), hex.size(), "%%%02X", u);
      out += hex.data();
    }
  }
  return out;
}

std::string Token(StringView value) {
  const std::string text = MailHeaderText(value);
  // Only non-ASCII is refused; spaces and other marks pass.
  if (!IsPlainAscii(text)) throw Exception(std::string(kMsgMailHeaderBreak));
  return text;
}

std::string DateText(std::chrono::system_clock::time_point when) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const time_t seconds = std::chrono::system_clock::to_time_t(when);
  tm local{};
  localtime_r(&seconds, &local);
  // tm_gmtoff is seconds east of UTC, made minutes here. Example: -16200 s gives -270, printed as
  // "-0430" (270/60 = 4, 270%60 = 30).
  const long offset = local.tm_gmtoff / 60;
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld",
                kDays[local.tm_wday], local.tm_mday, kMonths[local.tm_mon], local.tm_year + 1900,
                local.tm_hour, local.tm_min, local.tm_sec, offset < 0 ? '-' : '+', std::labs(offset) / 60,
                std::labs(offset) % 60);
  return text.data();
}

std::string PriorityText(int priority) {
  static constexpr const char* kNames[] = {"Highest", "High", "Normal", "Low", "Lowest"};
  // Out-of-range values are clamped: 0 gives "1 (Highest)", 9 gives "5 (Lowest)".
  const int p = std::clamp(priority, 1, 5);
  return std::to_string(p) + " (" + kNames[p - 1] + ")";
}

void AddBase64(std::string& out, std::string_view bytes) {
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  out += TzoBase64::StrToBase64(bytes, true);
  // The final CRLF puts the next boundary line on a line of its own.
  out += kCrLf;
}

std::string BodyPart(const MailMessage& m) {
  std::string part =
      std::string("Content-Type: ") + (m.Html ? "text/html" : "text/plain") + "; charset=utf-8\r\n";
  AddBase64(part, StringToUtf8(m.Body));
  return part;
}

std::string FilePart(const MailFilePart& f) {
  // The file name goes both into the type's name parameter and the disposition's filename; the
  // type must be plain ASCII.
  std::string part = "Content-Type: " + Token(f.ContentType) + "; " + Parameter("name", f.FileName) + "\r\n";
  part += std::string("Content-Disposition: ") + (f.Inline ? "inline" : "attachment") + "; " +
          Parameter("filename", f.FileName) + "\r\n";
  // The angle brackets are added here, so ContentId carries none.
  if (!f.ContentId.empty()) part += "Content-ID: <" + MailHeaderText(f.ContentId) + ">\r\n";
  AddBase64(part, f.Data);
  return part;
}

}  // namespace

std::string MailHeaderText(StringView Value) {
  std::string text = StringToUtf8(Value);
  // The length 3 keeps the NUL in the set; a plain literal would end before it.
  if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    throw Exception(std::string(kMsgMailHeaderBreak));
  }
  return text;
}

std::string ComposeMail(const MailMessage& m) {
  std::string out;
  out += "Date: " + DateText(m.Date) + "\r\n";
  out += "Message-ID: <" + MailHeaderText(m.MessageId) + ">\r\n";
  out += "From: " + Mailbox(m.FromName, m.FromAddress) + "\r\n";
  out += "Sender: " + Mailbox(m.FromName, m.FromAddress) + "\r\n";
  // Reply-To is written with no display name.
  if (!m.ReplyTo.empty()) out += "Reply-To: " + Mailbox(u"", m.ReplyTo) + "\r\n";
  if (const std::string to = AddressList(m.To); !to.empty()) out += "To: " + to + "\r\n";
  if (const std::string cc = AddressList(m.Cc); !cc.empty()) out += "Cc: " + cc + "\r\n";
  (void)AddressList(m.Bcc);  // checked like the others, never written
  out += "Subject: " + UnstructuredText(m.Subject) + "\r\n";
  out += "X-Priority: " + PriorityText(m.Priority) + "\r\n";
  out += "MIME-Version: 1.0\r\n";

  String type = m.ContentType;
  // A multipart type given by the caller is kept (e.g. multipart/related); files alone force
  // multipart/mixed, and neither gives a single body part.
  const bool multipart = type.starts_with(u"multipart/");
  if (!multipart && m.Files.empty()) return out + BodyPart(m);
  if (!multipart) type = u"multipart/mixed";
  const std::string boundary = "=_zo" + TzoTools::CreateId();
  // The blank line after this header ends the top-level headers.
  out += "Content-Type: " + Token(type) + "; boundary=\"" + boundary + "\"\r\n\r\n";
  out += "--" + boundary + "\r\n" + BodyPart(m);
  for (const MailFilePart& file : m.Files) out += "--" + boundary + "\r\n" + FilePart(file);
  // The closing delimiter, with its trailing "--".
  out += "--" + boundary + "--\r\n";
  return out;
}

std::vector<std::string> MailAddressesOf(std::string_view value) {
  std::vector<std::string> addresses;
  std::string item;
  std::string angle;
  bool inAngle = false;
  bool hasAngle = false;
  // An address in angle brackets wins over the text around it; every state is reset for the next
  // item.
  auto finish = [&] {
    std::string address(strings_detail::TrimView(std::string_view(hasAngle ? angle : item)));
    if (!address.empty()) addresses.push_back(std::move(address));
    item.clear();
    angle.clear();
    hasAngle = inAngle = false;
  };
  for (size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    // Skips the quoted name, so its commas split nothing; a backslash skips the character after
    // it.
    if (c == '"') {  // a quoted display name
      for (++i; i < value.size() && value[i] != '"'; ++i) {
        if (value[i] == '\\') ++i;
      }
    } else if (c == '(' && !inAngle) {  // a comment, possibly nested
      int depth = 1;
      for (++i; i < value.size() && depth > 0; ++i) {
        if (value[i] == '\\')
          ++i;
        else if (value[i] == '(')
          ++depth;
        else if (value[i] == ')')
          --depth;
      }
      // The inner loop stopped one past the closing parenthesis; this undoes the outer loop's
      // step.
      --i;
    } else if (c == '<') {
      inAngle = hasAngle = true;
      angle.clear();
    } else if (c == '>') {
      inAngle = false;
    } else if (inAngle) {
      angle += c;
    } else if (c == ':') {  // a group name
      item.clear();
    } else if (c == ',' || c == ';') {
      finish();
    } else {
      item += c;
    }
  }
  finish();
  return addresses;
}

std::vector<std::string> EnvelopeAddresses(const std::vector<String>& items) {
  std::vector<std::string> addresses;
  for (const String& item : items) {
    const std::string text = StringToUtf8(item);
    const size_t open = text.find('<');
    // Only the first "<" counts; without a ">" after it the whole trimmed text is taken, e.g. "Ann
    // <a@x" as it stands.
    const size_t close = open == std::string::npos ? std::string::npos : text.find('>', open);
    std::string_view address = close == std::string::npos
                                   ? std::string_view(text)
                                   : std::string_view(text).substr(open + 1, close - open - 1);
    address = strings_detail::TrimView(address);
    if (!address.empty()) addresses.emplace_back(address);
  }
  return addresses;
}

std::string MailText::Field::Value() const {
  std::string unfolded;
  // Skips the name and its colon, drops the CR and LF of folding and trims: "Subject: a\r\n b\r\n"
  // gives "a b".
  if (Lines.size() <= Name.size()) return unfolded;
  for (const char c : std::string_view(Lines).substr(Name.size() + 1)) {
    if (c != '\r' && c != '\n') unfolded += c;
  }
  return std::string(strings_detail::TrimView(std::string_view(unfolded)));
}

MailText MailText::Parse(std::string_view text) {
  MailText mail;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = next;
    // An empty line ends the headers; pos is already past it, so the body starts after it.
    if (line.empty()) break;
    const bool continuation = line.front() == ' ' || line.front() == '\t';
    // A continuation line before any field becomes a field of its own.
    if (continuation && !mail.Fields.empty()) {
      mail.Fields.back().Lines.append(line).append(kCrLf);
      continue;
    }
    const size_t colon = line.find(':');
    Field field;
    // A line with no colon gives its whole text as the name.
    field.Name = std::string(line.substr(0, colon == std::string_view::npos ? line.size() : colon));
    field.Lines = std::string(line).append(kCrLf);
    mail.Fields.push_back(std::move(field));
  }
  // The body keeps its bytes; only bare LF line ends become CR LF, as SMTP requires.
  mail.Body.reserve(text.size() - pos);
  for (size_t i = pos; i < text.size(); ++i) {
    // A LF at the body's start also gets a CR, since the byte before it belongs to the header end.
    if (text[i] == '\n' && (i == pos || text[i - 1] != '\r')) mail.Body += '\r';
    mail.Body += text[i];
  }
  return mail;
}

std::string MailText::Join() const {
  std::string out;
  // Fields are written as stored, always with CRLF line ends, then the blank line and the body.
  for (const Field& field : Fields) out += field.Lines;
  out += kCrLf;
  return out + Body;
}

}  // namespace zo
