// zoRequestFailure.cpp: why a tagged request could not be read or parsed (daemon).
#include "daemon/zoRequestFailure.h"

#include <algorithm>
#include <string>

#include "daemon/zoClientLog.h"
#include "foundation/text/zoLogText.h"

namespace zo::daemon {
namespace {

// Characters of a first tag the reason quotes.
constexpr size_t kQuotedTagChars = 64;

String Decimal(uint64_t value) { return DecimalText(static_cast<int64_t>(value)); }

// "60 s", "0.25 s".
String Seconds(std::chrono::milliseconds wait) {
  // A negative wait is shown as 0 s.
  const auto ms = static_cast<uint64_t>(std::max<int64_t>(0, wait.count()));
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // Adding 1000 pads the remainder to three digits before its leading 1 is dropped; trailing
    // zeros then go, so 250 ms gives "250", then "25", then "0.25 s", and 5 ms gives "0.005 s".
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return Utf8ToString(text) + u" s";
}

// The request line when Head starts like an HTTP request ("GET / HTTP/1.1"), else empty.
AnsiStringView HttpRequestLine(AnsiStringView head) {
  // Only the first line counts; with no CR or LF the whole head is that line.
  const AnsiStringView line = head.substr(0, head.find_first_of("\r\n"));
  const size_t method = line.find(' ');
  // The method must be one or more capital letters before the first space.
  if (method == 0 || method == AnsiStringView::npos ||
      !std::all_of(line.begin(), line.begin() + static_cast<ptrdiff_t>(method),
                   [](char c) { return c >= 'A' && c <= 'Z'; })) {
    return {};
  }
  const size_t version = line.find(" HTTP/", method + 1);
  // " HTTP/" must follow a non-empty target, so "GET  HTTP/1.1" with two spaces is no request
  // line.
  return version == AnsiStringView::npos || version == method + 1 ? AnsiStringView() : line;
}

// The first bytes of a request, escaped, with "..." when there are more.
String Quoted(AnsiStringView head, uint64_t size, const SecretMask& mask) {
  return TaggedTextForLog(head, size, kQuotedRequestBytes, mask);
}

// What the bytes are, for a request that cannot be parsed.
String WhatCame(AnsiStringView head, uint64_t size, const SecretMask& mask) {
  if (const AnsiStringView line = HttpRequestLine(head); !line.empty()) {
    // Only the request line is quoted, not the headers after it.
    return u"which are an HTTP request, not a tagged one: " + Quoted(line, line.size(), mask);
  }
  if (!head.starts_with('<')) return u"which are no tagged request: " + Quoted(head, size, mask);
  const size_t gt = head.find('>');
  if (gt == AnsiStringView::npos) return u"which end inside their first tag: " + Quoted(head, size, mask);
  // The first tag's name lies between '<' and '>', so "<CREATEDOCEXT>" quotes CREATEDOCEXT,
  // escaped and cut to kQuotedTagChars.
  return u"which do not end with the closing token </" +
         ClientTextForLog(head.substr(1, gt - 1), mask, kQuotedTagChars) + u">";
}

}  // namespace

String UnreadableRequestReason(AnsiStringView Head, uint64_t Size, RequestReadStop Stop,
                               std::chrono::milliseconds Wait, const SecretMask& Mask) {
  // The whole request came, so neither its size nor the wait says anything.
  if (Stop == RequestReadStop::kComplete) return u"the request does not have the form <COMMAND>...</COMMAND>";
  // With no bytes there is nothing for WhatCame to describe.
  if (Size == 0) {
    switch (Stop) {
      case RequestReadStop::kQuiet:
        return u"nothing came within " + Seconds(Wait);
      case RequestReadStop::kStopped:
        return u"the daemon's stop ended the connection before anything came";
      // Only kClosed reaches here, since kComplete returned above.
      default:
        return u"the client closed the connection without sending anything";
    }
  }
  String ended;
  switch (Stop) {
    case RequestReadStop::kQuiet:
      ended = u"nothing more came within " + Seconds(Wait) + u" after " + Decimal(Size) + u" bytes";
      break;
    case RequestReadStop::kStopped:
      ended = u"the daemon's stop ended the connection after " + Decimal(Size) + u" bytes";
      break;
    // Only kClosed reaches here.
    default:
      ended = u"the client closed the connection after " + Decimal(Size) + u" bytes";
      break;
  }
  // How the reading ended, then what the bytes are.
  return ended + u", " + WhatCame(Head, Size, Mask);
}

}  // namespace zo::daemon
