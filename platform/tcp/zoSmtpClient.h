// zoSmtpClient.h: sending one ready message over SMTP (platform/tcp). Stateless and reentrant.
// EHLO is always used; with STARTTLS the peer is verified by default and nothing below TLS 1.2 is
// spoken. Credentials and message bytes are never part of an error text.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoException.h"

namespace zo::platform {

inline constexpr std::string_view kMsgSmtpNoRecipient = "no recipient address";
inline constexpr std::string_view kMsgSmtpBadAddress = "invalid mail address";

struct SmtpSendOptions {
  std::string host = "localhost";  // a name or a numeric address (IPv6 with or without brackets)
  uint16_t port = 25;
  bool startTls = false;      // require STARTTLS; the send fails when the server does not offer it
  bool verifyPeer = true;     // check the server's certificate chain and name
  std::string caFile;         // PEM CA bundle; empty: the system's
  bool authenticate = false;  // AUTH LOGIN with user and password
  std::string user;
  std::string password;
  std::string mailFrom;                 // envelope sender (may be empty for the null sender)
  std::vector<std::string> recipients;  // envelope recipients, bare addresses
  std::chrono::milliseconds connectTimeout{30000};
  // Longest pause without any progress; counted in whole seconds, rounded up. 0: no limit.
  std::chrono::milliseconds stallTimeout{60000};
};

class SmtpClient {
 public:
  SmtpClient() = delete;

  // Sends `message` (header and body with CR LF line ends; lines starting with "." are escaped on
  // the wire) to every recipient. Throws zo::Exception with the library's or server's reason when
  // the connection, TLS, authentication or any command fails, kMsgSmtpNoRecipient without
  // recipients and kMsgSmtpBadAddress for an address holding "<", ">", CR, LF or NUL.
  static void Send(const SmtpSendOptions& options, std::string_view message);
};

}  // namespace zo::platform
