// zoHttpRequestParser_fuzz.cpp: libFuzzer target for the HTTP server's request parser.
//
// The first byte chooses how the rest is cut into pieces, as a network would; the rest is a stream of
// requests on one connection. The stream must parse alike whole and in pieces, a complete request must
// keep within the limits, a refusal must carry one of the parser's statuses, and a request dropped
// half-way must give its memory back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/httpserver/zoHttpRequestParser.h"

namespace {

using zo::platform::http::RequestLimits;
using zo::platform::http::RequestParser;

constexpr int kMaxRequests = 8;

void Check(bool condition) {
  if (!condition) std::abort();
}

RequestLimits Limits() {
  RequestLimits limits;
  limits.maxHeaderFields = 8;
  limits.maxHeaderValueBytes = 64;
  limits.maxTargetBytes = 128;
  limits.maxHeadBytes = 512;
  limits.maxBodyBytes = 256;
  return limits;
}

// One request's result, as far as the comparison needs it.
struct Result {
  RequestParser::State state;
  int error;
  std::string summary;
};

void CheckComplete(const RequestParser& parser, const RequestLimits& limits) {
  const zo::platform::HttpServerRequest& request = parser.Request();
  Check(!request.method.empty() && !request.target.empty() && !request.path.empty());
  Check(request.target.size() <= limits.maxTargetBytes);
  Check(request.version == "HTTP/1.1" || request.version == "HTTP/1.0");
  Check(request.headers.size() <= static_cast<std::size_t>(limits.maxHeaderFields));
  for (const zo::platform::HttpServerHeader& header : request.headers) {
    Check(!header.name.empty() && header.value.size() <= limits.maxHeaderValueBytes);
    Check(header.value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
  }
  Check(request.body.size() <= limits.maxBodyBytes);
}

// Parses the stream request by request, feeding pieces of at most step bytes.
std::vector<Result> ParseStream(std::string_view stream, std::size_t step) {
  const RequestLimits limits = Limits();
  RequestParser parser(limits);
  std::vector<Result> results;
  std::size_t at = 0;
  while (at < stream.size() && results.size() < kMaxRequests) {
    const std::string_view piece = stream.substr(at, step);
    const std::size_t used = parser.Feed(piece);
    Check(used <= piece.size());
    // What a waiting request holds stays within its limits: the head, two copies of the target, the
    // line being read and a body grown by doubling.
    Check(parser.HeldBytes() <= 3 * limits.maxHeadBytes + 2 * limits.maxBodyBytes + 4096);
    at += used;
    const RequestParser::State state = parser.GetState();
    if (state == RequestParser::State::kHead || state == RequestParser::State::kBody) {
      Check(used == piece.size());
      continue;
    }
    Result result{state, parser.ErrorCode(), {}};
    if (state == RequestParser::State::kFailed) {
      Check(result.error == 400 || result.error == 413 || result.error == 414 || result.error == 431 ||
            result.error == 501 || result.error == 505);
      results.push_back(result);
      return results;  // the connection ends with the refusal
    }
    CheckComplete(parser, limits);
    const zo::platform::HttpServerRequest& request = parser.Request();
    result.summary = request.method + " " + request.target + " " + std::to_string(request.headers.size()) + " " +
                     request.body + (parser.WantsKeepAlive() ? " keep" : " close");
    results.push_back(result);
    parser.Reset();
  }
  if (results.size() < kMaxRequests) {  // the stream ended inside a request
    // Its buffers grow as its bytes come, so what it holds differs with the pieces; what it read does not.
    const zo::platform::HttpServerRequest& partial = parser.Request();
    results.push_back({parser.GetState(), 0,
                       (parser.Started() ? "started " : "idle ") + partial.target + " " +
                           std::to_string(partial.headers.size()) + " " + partial.body});
    // A request dropped half-way gives back what it held: no text keeps a buffer of its own.
    parser.Reset();
    const zo::platform::HttpServerRequest& fresh = parser.Request();
    for (const std::string* text : {&fresh.method, &fresh.target, &fresh.path, &fresh.query, &fresh.body}) {
      Check(text->capacity() <= std::string().capacity());
    }
    Check(fresh.headers.capacity() == 0);
  }
  return results;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t step = std::max<std::size_t>(1, data[0] & 0x3F);
  const std::vector<Result> whole = ParseStream(stream, stream.size() + 1);
  const std::vector<Result> pieces = ParseStream(stream, step);
  Check(whole.size() == pieces.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    Check(whole[i].state == pieces[i].state && whole[i].error == pieces[i].error && whole[i].summary == pieces[i].summary);
  }
  return 0;
}
