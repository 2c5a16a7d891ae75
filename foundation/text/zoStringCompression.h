// zoStringCompression.h: compressed 8-bit strings, GUID texts and identifiers (foundation/text).
// StringCompression is stateless and reentrant: every call uses its own zlib stream and buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/text/zoText.h"

namespace zo {

// Unpacks the CompressString form piece by piece: hands out the packed bytes as inflate produces them,
// one output piece at a time, and stops after the length the form announces (what follows is ignored,
// as DecompressString ignores it). Never allocates by the announced length. Not thread-safe.
class StringDecompressor final {
 public:
  // Receives each piece of unpacked bytes; may throw to stop.
  using Sink = std::function<void(AnsiStringView)>;
  // Receives the announced length once the form's header is through, before any unpacked byte; may throw.
  using LengthCheck = std::function<void(uint64_t)>;

  explicit StringDecompressor(LengthCheck OnLength = {});
  ~StringDecompressor();
  StringDecompressor(const StringDecompressor&) = delete;
  StringDecompressor& operator=(const StringDecompressor&) = delete;

  // Inflates Compressed and passes what it unpacks to Out. Throws Exception with zlib's text for a
  // damaged stream and Exception("data error") for a negative length.
  void Feed(AnsiStringView Compressed, const Sink& Out);
  // Ends the input. Throws Exception("data error") when fewer bytes came than the form announced.
  void Finish() const;
  // True once every announced byte was handed out.
  [[nodiscard]] bool Done() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

class StringCompression {
 public:
  // The longest string DecompressString hands out (1 GiB). A compressed form claiming more is refused
  // before anything of that size is allocated.
  static constexpr std::size_t kMaxDecompressedSize = std::size_t{1} << 30;

  // Returns one zlib stream (level 9, window bits 15, memory level 8) whose inflated data is the byte
  // length of s as a 32-bit little-endian signed integer followed by the bytes of s.
  // Throws Exception("insufficient memory") when zlib cannot get memory, Exception("stream error") when
  // s is longer than the 32-bit length field can say.
  [[nodiscard]] static AnsiString CompressString(AnsiStringView s);

  // Returns the bytes packed by CompressString. Inflated data after the 4 + L bytes and input after the
  // end of the stream are ignored. Throws Exception with zlib's text for the code ("data error",
  // "stream error", "insufficient memory", "incompatible version", "need dictionary"); a stream that
  // ends early (before the length or before L bytes), a negative L, and an L larger than the stream
  // can expand to or than kMaxDecompressedSize all throw Exception("data error").
  [[nodiscard]] static AnsiString DecompressString(AnsiStringView s);

  // Returns a new random GUID text such as "{0F3C2A9E-51B7-4D0E-9C41-7A2B3C4D5E6F}": 38 characters,
  // upper-case hexadecimal digits. Drawn from the kernel's CSPRNG; throws when it cannot be read.
  [[nodiscard]] static AnsiString CreateGuidStr();

  // Returns a new identifier: 32 upper-case hexadecimal digits (the GUID text without braces and "-").
  [[nodiscard]] static AnsiString CreateId();
};

}  // namespace zo
