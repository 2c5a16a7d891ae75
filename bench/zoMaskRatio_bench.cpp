// zoMaskRatio_bench.cpp: masking the instance token in a log line of 300 bytes against copying the same
// line, with and without the token in it: the line of a CREATEDOCEXT request (its Base64 blob), a line of
// hexadecimal digits (document ids, digests), and the request line with the token escaped as a client
// may send it; as UTF-8 (a value before it is escaped) and as UTF-16 (the line the log service writes).
//   zo_mask_ratio_bench [ROUNDS]
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "bench/zoRatio.h"
#include "foundation/text/zoSecret.h"
#include "foundation/text/zoText.h"

namespace {

constexpr std::string_view kToken = "5F0C2A9E41D84B7C9E3A61F2D0B8C7A4";
constexpr size_t kLineBytes = 300;
constexpr int kCalls = 200000;

// Base64 of incompressible bytes, as the blob of a request is sent.
std::string Base64Of(const std::string& bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i + 3 <= bytes.size(); i += 3) {
    const auto group = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) << 16 |
                       static_cast<unsigned>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) out += kAlphabet[group >> shift & 0x3F];
  }
  return out;
}

std::string Line(std::string text) {
  text.resize(kLineBytes, 'A');
  return text;
}

// Every character of text as a percent escape, as a client may send it.
std::string PercentEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : text) {
    out += '%';
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

volatile size_t sink;  // keeps the copies and masks from being optimised away

void Compare(const std::string& what, const std::string& line, const zo::SecretMask& mask, int rounds,
             bool holdsToken) {
  const zo::String text = zo::Utf8ToString(line);
  const auto masked = [&] {
    const std::string out = mask.Apply(std::string_view(line));
    if ((out.size() != line.size()) != holdsToken) throw std::runtime_error("wrong mask: " + what);
    sink = out.size();
  };
  const auto copied = [&] { sink = std::string(line).size(); };
  const auto maskedText = [&] { sink = mask.Apply(zo::StringView(text)).size(); };
  const auto copiedText = [&] { sink = zo::String(text).size(); };
  zo::bench::CompareWithCeiling(what + ", UTF-8 / a copy", masked, copied, kCalls, rounds, 1e-6, "M lines/s");
  zo::bench::CompareWithCeiling(what + ", UTF-16 / a copy", maskedText, copiedText, kCalls, rounds, 1e-6,
                                "M lines/s");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const zo::SecretMask mask(kToken);
  const std::string blob = Base64Of(zo::bench::RandomBytes(kLineBytes));
  const std::string request = Line("<CREATEDOCEXT><IDXTITLE=quarterly report><OBJ(pdf)#=" + blob);
  std::string hex;
  for (const char c : zo::bench::RandomBytes(kLineBytes))
    hex += "0123456789abcdef"[static_cast<unsigned char>(c) & 0xF];
  const std::string digits = Line("document ids " + hex);
  Compare("request line without the token", request, mask, rounds, false);
  Compare("hexadecimal line without the token", digits, mask, rounds, false);
  Compare("request line with the token", Line("<GETDOCEXT><DOCID=" + std::string(kToken) + "><x=" + blob),
          mask, rounds, true);
  Compare("request line with the token percent-escaped",
          Line("<GETDOCEXT><DOCID=" + PercentEscaped(kToken) + "><x=" + blob), mask, rounds, true);
  return 0;
}
