// zoMailMessage.h: composing Internet mail messages and reading the address headers of ready ones
// (host). Stateless and reentrant.
//
// Header values never hold CR, LF or NUL: composing refuses them (kMsgMailHeaderBreak), so no caller
// can add header lines through a subject, an address or a file name.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo {

inline constexpr std::string_view kMsgMailHeaderBreak = "mail header holds CR, LF or NUL";

// One file part of a message.
struct MailFilePart {
  String FileName;      // the name given in Content-Type and Content-Disposition
  String ContentType;   // e.g. "application/pdf"
  String ContentId;     // empty: none
  bool Inline = false;  // Content-Disposition inline instead of attachment
  AnsiString Data;      // the file's bytes
};

struct MailMessage {
  String MessageId;  // written between "<" and ">"
  String FromAddress;
  String FromName;         // also the Sender header's
  String ReplyTo;          // empty: none
  std::vector<String> To;  // written as they stand, joined by ", "; empty items are left out
  std::vector<String> Cc;
  std::vector<String> Bcc;  // envelope only: never written into the message
  String Subject;
  String Body;
  bool Html = false;  // the body part is text/html, else text/plain (UTF-8 either way)
  String ContentType = u"multipart/related";
  int Priority = 3;  // X-Priority 1 (highest) to 5 (lowest)
  std::chrono::system_clock::time_point Date;
  std::vector<MailFilePart> Files;
};

// The UTF-8 form of a header value. Throws Exception(kMsgMailHeaderBreak) when it holds CR, LF or NUL.
[[nodiscard]] std::string MailHeaderText(StringView Value);

// The message as RFC 5322 text with CR LF line ends: the body and each file in a part of a multipart
// of ContentType (a type that is not multipart gives a single body part when there are no files and
// "multipart/mixed" when there are). Base64 for every part, RFC 2047 for non-ASCII names and
// subjects. Throws Exception(kMsgMailHeaderBreak) for a header value holding CR, LF or NUL.
[[nodiscard]] std::string ComposeMail(const MailMessage& Message);

// The bare addresses of an address list header value ("Name <a@b>, c@d, group: e@f;"): the text
// within "<" ">" or else the trimmed item; quoted texts and comments are skipped; empty items are
// dropped.
[[nodiscard]] std::vector<std::string> MailAddressesOf(std::string_view Value);

// The addresses items stand for: each item trimmed and, when it holds "<...>", the text between;
// empty items dropped (the envelope of a composed message).
[[nodiscard]] std::vector<std::string> EnvelopeAddresses(const std::vector<String>& Items);

// A ready message split at its first empty line into header fields (each with its continuation lines)
// and the rest. Line ends are made CR LF.
struct MailText {
  struct Field {
    std::string Name;   // as written, without the colon
    std::string Lines;  // the whole field, continuation lines and final CR LF included
    // The unfolded value after the colon, trimmed.
    [[nodiscard]] std::string Value() const;
  };
  std::vector<Field> Fields;
  std::string Body;  // everything after the empty line (the empty line is not part of it)

  [[nodiscard]] static MailText Parse(std::string_view Text);
  // The fields and the body joined again.
  [[nodiscard]] std::string Join() const;
};

}  // namespace zo
