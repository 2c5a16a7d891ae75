// zoDecodeRatio_bench.cpp: ParseComAnswer of a message with one 10 MB part, Base64-encoded, against
// OpenSSL's EVP_DecodeBlock of the same Base64 text into a fresh buffer.
//   zo_decode_ratio_bench [ROUNDS]
#include <openssl/evp.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/zoRatio.h"
#include "foundation/system/zoBase64.h"
#include "host/zoComTools.h"

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  constexpr size_t kBytes = 10 * 1000 * 1000;
  const std::string blob = zo::bench::RandomBytes(kBytes);
  zo::TComRes parts;
  zo::TzoComTools::AddComParam("OBJ(bin)", blob, parts);
  // The message is Base64-encoded without compression, so parsing it is mostly decoding.
  const std::string message = zo::TzoComTools::BuiltComString("RESULT", true, false, parts);
  // The encoded part alone, as EVP_DecodeBlock takes it.
  const size_t open = message.find("><", message.find("<comp=")) + 2;
  // The encoded part runs up to the next '>'.
  const std::string encoded = message.substr(open, message.find('>', open) - open);

  const auto parse = [&] {
    zo::AnsiString type;
    zo::TComResExt list;
    if (!zo::TzoComTools::ParseComAnswer(message, type, list, true) || list.at(0).Value.size() != kBytes) {
      throw std::runtime_error("wrong parse");
    }
  };
  const auto ceiling = [&] {
    // The buffer is left uninitialised, so the ceiling pays for no zeroing; 3 bytes per 4 encoded
    // characters is what EVP_DecodeBlock writes.
    const auto out = std::make_unique_for_overwrite<unsigned char[]>(encoded.size() / 4 * 3);
    const int n = EVP_DecodeBlock(out.get(), reinterpret_cast<const unsigned char*>(encoded.data()),
                                  static_cast<int>(encoded.size()));
    // EVP_DecodeBlock counts padding as output bytes, so n can exceed kBytes by up to 2; only a
    // shorter result is a failure.
    if (n < static_cast<int>(kBytes)) throw std::runtime_error("wrong decode");
  };
  const auto decode = [&] {
    // The decoded part holds "OBJ(bin)=" before the blob, so its size is kBytes + 9.
    if (zo::TzoBase64::Base64ToStr(encoded).size() != kBytes + 9) throw std::runtime_error("wrong decode");
  };
  // Each round runs 10 calls, and each call counts as 10 MB.
  zo::bench::CompareWithCeiling("ParseComAnswer, 10 MB Base64 part / EVP_DecodeBlock", parse, ceiling, 10, rounds,
                                10, "MB/s");
  zo::bench::CompareWithCeiling("Base64ToStr alone / EVP_DecodeBlock", decode, ceiling, 10, rounds, 10, "MB/s");
  return 0;
}
