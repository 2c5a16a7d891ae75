// zoScriptFunctionsHttp.cpp: the script functions that call HTTP services and send mail (engines).
// Each call builds its own client or mail sender and frees it again; nothing outlives a call.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "engines/zoScriptFunctions.h"
#include "engines/zoScriptManager.h"
#include "foundation/system/zoFiles.h"
#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"
#include "host/zoClassFactory.h"
#include "host/zoMailTools.h"
#include "platform/httpclient/zoHttpClient.h"

namespace zo {

namespace {

using platform::ScriptMachine;
using K = platform::ScriptTypeKind;

// ---- HTTP ----

// What one exchange gave: the body (empty on any failure) and the response as far as it arrived.
struct HttpOutcome {
  AnsiString body;
  platform::HttpClientResponse response;
};

// The status line, CR LF and the raw header lines (each ended by CR LF), as the script's Headers.
Variant HeadersOf(const platform::HttpClientResponse& response) {
  return Variant::Ansi(response.statusLine + "\r\n" + response.rawHeader);
}

// Runs one exchange with a client of a fresh class factory and the script's read time-out, then writes
// the response head into the script's Headers (when it passed one). A failed transfer or a code that
// does not start with "2" gives an empty body and goes no further; a client that cannot be set up raises
// after Headers was written.
HttpOutcome Exchange(ScriptMachine& m, int32_t headersPosition, platform::HttpClientRequest request) {
  HttpOutcome outcome;
  const auto writeHeaders = [&] {
    if (m.InputArgCount() > headersPosition) m.SetInputArg(headersPosition, HeadersOf(outcome.response));
  };
  try {
    const String url = m.GetInputArgAsWideString(0);
    const TzoClassFactory factory;
    platform::HttpClientOptions options = factory.GetHttpClientOptions(url);
    options.readTimeout = std::chrono::milliseconds(std::max(HTTPTIMEOUT.load(), 0));
    platform::HttpClient client(std::move(options));
    request.url = StringToAnsi(url);
    try {
      outcome.response = client.Perform(request);
      if (std::to_string(outcome.response.code).front() == '2')
        outcome.body = std::move(outcome.response.body);
    } catch (const platform::HttpClientError& error) {
      outcome.response = error.Response();
    } catch (const std::exception&) {
      outcome.response = {};
    }
  } catch (...) {
    writeHeaders();
    throw;
  }
  writeHeaders();
  return outcome;
}

// The charset parameter of a Content-Type value, lower-cased; empty when there is none.
String CharsetOf(const platform::HttpClientResponse& response) {
  const auto type = response.FindHeader("Content-Type");
  if (!type) return {};
  const String lower = LowerCaseText(AnsiToString(*type));
  const size_t at = lower.find(u"charset=");
  if (at == String::npos) return {};
  String value = lower.substr(at + 8);
  value = value.substr(0, value.find(u';'));
  String trimmed(strings_detail::TrimView(StringView(value)));
  if (trimmed.size() >= 2 && trimmed.front() == u'"' && trimmed.back() == u'"')
    trimmed = trimmed.substr(1, trimmed.size() - 2);
  return trimmed;
}

// The body as text by the response's character set: UTF-8, Windows-1252, otherwise Latin-1.
String DecodedBody(const HttpOutcome& outcome) {
  const String charset = CharsetOf(outcome.response);
  if (charset == u"utf-8" || charset == u"utf8") return Utf8ToString(outcome.body);
  if (charset == u"windows-1252" || charset == u"cp1252") return AnsiToString(outcome.body);
  return Widen(outcome.body);
}

// Basic credentials only when the script passed every argument, user and password included.
std::optional<platform::HttpClientCredentials> CredentialsOf(const ScriptMachine& m, int32_t userPosition) {
  if (m.InputArgCount() < userPosition + 2) return std::nullopt;
  return platform::HttpClientCredentials{StringToAnsi(m.GetInputArgAsWideString(userPosition)),
                                         StringToAnsi(m.GetInputArgAsWideString(userPosition + 1))};
}

void HttpGet(ScriptMachine& m) {
  platform::HttpClientRequest request;
  request.method = "GET";
  request.basicAuth = CredentialsOf(m, 2);
  const HttpOutcome outcome = Exchange(m, 1, std::move(request));
  m.ReturnOutputArg(Variant::Ansi(outcome.body));
}

// POST (contentTypePosition < 0: the client's default content type) or PUT of the 8-bit Data. The
// registration leaves the arguments after Data optional: a content type or Headers left out is neither
// sent nor written.
void SendData(ScriptMachine& m, const char* method, int32_t contentTypePosition, int32_t headersPosition) {
  platform::HttpClientRequest request;
  request.method = method;
  request.body = m.GetInputArgAsString(1);
  if (contentTypePosition >= 0 && m.InputArgCount() > contentTypePosition) {
    request.headers.push_back({"Content-Type", StringToAnsi(m.GetInputArgAsWideString(contentTypePosition))});
  }
  request.basicAuth = CredentialsOf(m, headersPosition + 1);
  const HttpOutcome outcome = Exchange(m, headersPosition, std::move(request));
  m.ReturnOutputArg(DecodedBody(outcome));
}

// ---- mail ----

// The sender name and address of "Name <address>", or the address alone.
struct SenderParts {
  String name;
  String address;
};

SenderParts SplitSender(const String& sender) {
  const size_t open = sender.find(u'<');
  if (open == String::npos) return {String(), sender};
  return {String(strings_detail::TrimView(StringView(sender).substr(0, open))),
          TzoStrings::GetBetweenW(sender, u"<", u">")};
}

void PrepareSender(TzoMailTools& tools, const ScriptMachine& m) {
  tools.SMTPServer = m.GetInputArgAsWideString(0);
  tools.SMTPPort = m.GetInputArgAsInteger(1);
  const SenderParts sender = SplitSender(m.GetInputArgAsWideString(2));
  tools.Sender = sender.address;
  tools.SenderName = sender.name;
}

// Adds each existing file of the comma list: "file" as a plain attachment, "file(content id)" as an
// embedded one. Missing files and empty entries are left out.
void AddAttachments(TzoMailTools& tools, const String& attachments) {
  TStringList entries;
  (void)TzoStrings::SplitStringW(attachments, u",", entries);
  for (int32_t i = 0; i < entries.Count(); ++i) {
    const String& entry = entries.Get(i);
    if (entry.empty()) continue;
    const size_t open = entry.find(u'('), close = entry.rfind(u')');
    if (open == String::npos || close == String::npos) {
      if (TzoFiles::FileExists(entry)) (void)tools.AddAttachment(entry, {}, {}, false, {});
      continue;
    }
    const String file = entry.substr(0, open);
    const String contentId = TzoStrings::GetBetweenW(entry, u"(", u")");
    if (TzoFiles::FileExists(file)) (void)tools.AddAttachment(file, {}, {}, true, contentId);
  }
}

bool SendEml(const ScriptMachine& m) {
  TzoMailTools tools;
  PrepareSender(tools, m);
  return tools.SendMail(m.GetInputArgAsWideString(3), m.GetInputArgAsWideString(4));
}

bool SendMail(const ScriptMachine& m) {
  TzoMailTools tools;
  PrepareSender(tools, m);
  tools.ZipAttachments = m.GetInputArgAsBoolean(9);
  AddAttachments(tools, m.GetInputArgAsWideString(8));
  return tools.SendMail(m.GetInputArgAsWideString(3), m.GetInputArgAsWideString(4),
                        m.GetInputArgAsWideString(5), m.GetInputArgAsWideString(6),
                        m.GetInputArgAsWideString(7), zoMT_SMTP);
}

}  // namespace

void DefineHttpScriptFunctions(platform::Scripter& Target) {
  Target.DefineMethod(u"HttpGet", 4, K::tkString, HttpGet).SetDefaultArgs(2).SetVarArgs(1);
  Target.DefineMethod(u"HttpPost", 5, K::tkString, [](ScriptMachine& m) { SendData(m, "POST", -1, 2); })
      .SetDefaultArgs(3)
      .SetVarArgs(2);
  Target.DefineMethod(u"HttpPut", 6, K::tkString, [](ScriptMachine& m) { SendData(m, "PUT", 2, 3); })
      .SetDefaultArgs(4)
      .SetVarArgs(3);
  Target.DefineMethod(u"SendEML", 5, K::tkEnumeration,
                      [](ScriptMachine& m) { m.ReturnOutputArg(SendEml(m)); });
  Target.DefineMethod(u"SendMail", 10, K::tkEnumeration,
                      [](ScriptMachine& m) { m.ReturnOutputArg(SendMail(m)); });
}

}  // namespace zo
