// zoUrlParams_fuzz.cpp: libFuzzer target for URL parameters, the URL-part codecs, the HTTP request
// model that the administration interface builds from every request, its test of the Host, and the
// masking of the instance token in what is logged of a query.
//
// The input is cut at NUL bytes into query, path, method, header lines ("name:value" per line) and
// body. Decoding may raise only the system's own exception; the codecs must round-trip; whether a
// header value names the server depends neither on letter case nor on the dot that ends an absolute name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoSecret.h"
#include "foundation/text/zoText.h"
#include "fuzz/zoFuzzSupport.h"
#include "host/zoHttpRequest.h"
#include "host/zoIndy.h"
#include "host/zoNet.h"

using zo::fuzz::Check;

namespace {

void DecodeQuery(std::string_view query) {
  try {
    zo::TzoEncoding encoding = zo::zoENC_Internal;
    const zo::TzoUrlParams params = zo::TzoNet::ParseUrlParams(query, encoding);
    if (query.empty()) Check(params.empty() && encoding == zo::zoENC_None);
    for (const zo::TzoUrlParam& param : params) {
      Check(zo::TzoNet::UrlParamExists(param.Param, params));
      (void)zo::TzoNet::GetUrlParamValue(param.Param, params, u"", true);
    }
  } catch (const zo::Exception&) {  // a sealed query that does not decode, or one that has expired
  }
}

void RoundTripCodecs(std::string_view bytes) {
  Check(zo::TzoNet::DecodeUrlPart(zo::TzoNet::EncodeUrlPart(bytes)) == bytes);
  const zo::String text = zo::Utf8ToString(bytes);
  Check(zo::TzoNet::PercentDecode(zo::TzoNet::PercentEncode(text)) == text);
  (void)zo::TzoNet::DecodeUrlPart(bytes);
  (void)zo::TzoNet::PercentDecode(bytes);
}

// A logged query holds no eight characters of the secret in a row, as it stands or after one more round
// of the URL decoder.
void MaskSecret(std::string_view query) {
  static constexpr std::string_view kSecret = "5f0c2a9e41d84b7c";
  const auto holdsRun = [](const std::string& text) {
    const std::string lower = zo::AsciiLowerCaseAnsi(text);
    for (std::size_t i = 0; i + zo::kMaskedSecretRun <= kSecret.size(); ++i) {
      if (lower.find(kSecret.substr(i, zo::kMaskedSecretRun)) != std::string::npos) return true;
    }
    return false;
  };
  static const zo::SecretMask kMask(kSecret);
  const std::string masked = zo::StringToUtf8(kMask.Apply(zo::Utf8ToString(query)));
  Check(!holdsRun(masked));
  Check(!holdsRun(zo::StringToUtf8(zo::TzoNet::PercentDecode(masked))));
}

void CheckHost(std::string_view value) {
  // Names as operators write them: with a port, with the dot of an absolute name.
  static const std::vector<zo::AnsiString> kNames = {"docs.example", "withport.example:4470", "status.example.com."};
  const auto parts = zo::TzoIndy::SplitAuthority(value);
  if (parts) {
    Check(!parts->Host.empty() && parts->Host.data() >= value.data() &&
          parts->Host.data() + parts->Host.size() <= value.data() + value.size());
  }
  const bool served = zo::TzoIndy::HostNamesServer(value, kNames);
  Check(zo::TzoIndy::HostNamesServer(zo::AsciiUpperCaseAnsi(value), kNames) == served);
  Check(!served || parts.has_value());
  // A name (not an address) is the same name with the dot of an absolute name.
  const bool name = value.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos;
  if (parts && name && value.find_first_of(":[") == std::string_view::npos && !value.ends_with('.')) {
    Check(zo::TzoIndy::HostNamesServer(std::string(value) + ".", kNames) == served);
  }
}

void BuildRequest(const std::vector<std::string_view>& pieces) {
  const auto piece = [&](std::size_t i) { return i < pieces.size() ? pieces[i] : std::string_view(); };
  std::vector<std::pair<zo::AnsiString, zo::AnsiString>> headers;
  for (const std::string_view line : zo::fuzz::Split(piece(3), '\n', 200)) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    headers.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    CheckHost(line.substr(colon + 1));
  }
  zo::HttpRequestInput input;
  input.Query = piece(0);
  input.Path = piece(1);
  input.Method = piece(2);
  input.Headers = headers;
  input.Body = piece(4);
  input.ClientAddress = "127.0.0.1";
  try {
    zo::TzoHTTPRequest request(input);
    zo::TStringList names;
    request.GetQueryList(names);
    for (int32_t i = 0; i < names.Count(); ++i) (void)request.GetURIQueryItem(names.Get(i));
  } catch (const zo::Exception&) {  // what the query decoder raises
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view input = zo::fuzz::Bytes(data, size);
  const std::vector<std::string_view> pieces = zo::fuzz::Split(input, '\0', 5);
  DecodeQuery(pieces[0]);
  MaskSecret(pieces[0]);
  RoundTripCodecs(input);
  BuildRequest(pieces);
  return 0;
}
