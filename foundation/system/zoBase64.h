// zoBase64.h: Base64 transfer encoding with a tolerant decoder (foundation/system).
// Stateless and reentrant; the tables are constants.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/text/zoText.h"

namespace zo {

class TzoBase64 final {
 public:
  TzoBase64() = delete;

  // InText in the standard alphabet with "=" padding; with Format true cut into lines of 76
  // characters joined by CR LF (no CR LF after the last line). Empty input gives "". Never fails.
  [[nodiscard]] static AnsiString StrToBase64(AnsiStringView InText, bool Format = false);

  // Decodes InText taking its alphabet characters as one continuous stream and skipping every other
  // byte ("=", CR, LF, blanks, "-", "_", ...). A final group of three characters gives two bytes, of
  // two characters one byte; a single leftover character gives nothing. Never fails.
  [[nodiscard]] static AnsiString Base64ToStr(AnsiStringView InText);
};

// Decodes Base64 piece by piece with the tolerant rules of Base64ToStr: a text fed in any split gives
// the bytes Base64ToStr gives for the whole. Holds at most three characters between pieces.
class Base64Decoder final {
 public:
  // The most bytes Decode writes for a piece of inputSize characters.
  [[nodiscard]] static constexpr size_t MaxOutput(size_t inputSize) noexcept { return (inputSize + 3) / 4 * 3; }

  // Decodes the complete groups of what was held and In into Out, which must hold MaxOutput(In.size())
  // bytes; keeps the characters of an incomplete group. Returns the bytes written.
  size_t Decode(AnsiStringView In, char* Out) noexcept;
  // Writes the bytes of a final group of two or three characters (at most two) and starts over.
  size_t Finish(char* Out) noexcept;

 private:
  uint32_t bits_ = 0;
  int count_ = 0;
};

}  // namespace zo
