// zoStringCompression.cpp: zlib framing of 8-bit strings and identifiers from the kernel's CSPRNG.
#include "foundation/text/zoStringCompression.h"

#include <sys/random.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string_view>

#include "foundation/text/zoException.h"

namespace zo {
namespace {

constexpr int kLevel = 9;
constexpr int kWindowBits = 15;  // zlib header and Adler-32 trailer; neither gzip nor raw deflate
constexpr int kMemLevel = 8;
constexpr std::size_t kLengthBytes = 4;
// Deflate cannot expand one input byte to more than 1032 bytes (a 258-byte match in two bits).
constexpr std::size_t kMaxDeflateRatio = 1032;
// Bytes inflated at a time: one piece of output is all the decompressor holds.
constexpr std::size_t kPieceBytes = 64 * 1024;
constexpr std::size_t kChunkLimit = UINT_MAX;  // avail_in and avail_out are 32-bit

constexpr std::string_view kMsgDataError = "data error";
constexpr std::string_view kMsgStreamError = "stream error";
constexpr std::string_view kMsgNoRandom = "Cannot read the system random generator";

[[noreturn]] void ThrowZlib(int code) { throw Exception(std::string(zError(code))); }

[[noreturn]] void ThrowDataError() { throw Exception(std::string(kMsgDataError)); }

// Owns one deflate stream writing into a growing string.
class Deflater {
 public:
  explicit Deflater(std::size_t inputSize) {
    const int rc = deflateInit2(&z_, kLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) ThrowZlib(rc);
    out_.resize(deflateBound(&z_, static_cast<uLong>(inputSize)));
  }
  ~Deflater() { deflateEnd(&z_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Compresses bytes; flush is Z_NO_FLUSH, or Z_FINISH for the last piece.
  void Feed(std::string_view bytes, int flush) {
    do {
      const std::size_t chunk = std::min(bytes.size(), kChunkLimit);
      z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
      z_.avail_in = static_cast<uInt>(chunk);
      const int chunkFlush = chunk == bytes.size() ? flush : Z_NO_FLUSH;
      int rc = Z_OK;
      do {
        if (out_.size() - used_ < 64) out_.resize(out_.size() * 2 + 64);
        const std::size_t room = std::min(out_.size() - used_, kChunkLimit);
        z_.next_out = reinterpret_cast<Bytef*>(out_.data() + used_);
        z_.avail_out = static_cast<uInt>(room);
        rc = deflate(&z_, chunkFlush);
        used_ += room - z_.avail_out;
        if (rc == Z_STREAM_ERROR) ThrowZlib(rc);
      } while (z_.avail_in > 0 || (chunkFlush == Z_FINISH && rc != Z_STREAM_END));
      bytes.remove_prefix(chunk);
    } while (!bytes.empty());
  }

  AnsiString Take() {
    out_.resize(used_);
    return std::move(out_);
  }

 private:
  z_stream z_{};
  AnsiString out_;
  std::size_t used_ = 0;
};

// The most bytes a zlib stream of inputSize bytes can inflate to.
std::size_t MaxExpansion(std::size_t inputSize) {
  return inputSize > SIZE_MAX / kMaxDeflateRatio ? SIZE_MAX : inputSize * kMaxDeflateRatio;
}

void FillRandom(unsigned char* dst, std::size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(dst, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw Exception(std::string(kMsgNoRandom));
    }
    dst += got;
    n -= static_cast<std::size_t>(got);
  }
}

void AppendHex(AnsiString& out, const unsigned char* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0F]);
  }
}

}  // namespace

AnsiString StringCompression::CompressString(AnsiStringView s) {
  if (s.size() > static_cast<std::size_t>(INT32_MAX)) throw Exception(std::string(kMsgStreamError));
  const auto n = static_cast<uint32_t>(s.size());
  const char header[kLengthBytes] = {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
                                     static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
  Deflater deflater(kLengthBytes + s.size());
  deflater.Feed(std::string_view(header, kLengthBytes), Z_NO_FLUSH);
  deflater.Feed(s, Z_FINISH);
  return deflater.Take();
}

AnsiString StringCompression::DecompressString(AnsiStringView s) {
  AnsiString out;
  StringDecompressor decompressor([&s](uint64_t length) {
    if (length > kMaxDecompressedSize || length > MaxExpansion(s.size())) ThrowDataError();
  });
  // The result grows (geometrically) with what really arrives, never to a size the form only claims.
  decompressor.Feed(s, [&out](AnsiStringView piece) { out.append(piece); });
  decompressor.Finish();
  return out;
}

// ---- StringDecompressor ----

struct StringDecompressor::Impl {
  explicit Impl(LengthCheck check) : onLength(std::move(check)) {
    const int rc = inflateInit2(&z, kWindowBits);
    if (rc != Z_OK) ThrowZlib(rc);
  }
  ~Impl() { inflateEnd(&z); }

  // Takes unpacked bytes: the length header first, then up to the announced length for the sink.
  void Take(const char* bytes, std::size_t n, const Sink& out) {
    while (n > 0 && headerHave < kLengthBytes) {
      header[headerHave++] = static_cast<unsigned char>(*bytes++);
      --n;
      if (headerHave == kLengthBytes) {
        const auto length = static_cast<int32_t>(
            static_cast<uint32_t>(header[0]) | (static_cast<uint32_t>(header[1]) << 8) |
            (static_cast<uint32_t>(header[2]) << 16) | (static_cast<uint32_t>(header[3]) << 24));
        if (length < 0) ThrowDataError();
        left = static_cast<uint64_t>(length);
        if (onLength) onLength(left);
      }
    }
    const std::size_t useful = static_cast<std::size_t>(std::min<uint64_t>(n, left));
    if (useful > 0) {
      left -= useful;
      out(AnsiStringView(bytes, useful));
    }
  }

  [[nodiscard]] bool Done() const noexcept { return headerHave == kLengthBytes && left == 0; }
  // The unpacked bytes still wanted: the rest of the header, then the rest of the announced length.
  [[nodiscard]] uint64_t Wanted() const noexcept {
    return headerHave < kLengthBytes ? kLengthBytes - headerHave : left;
  }

  z_stream z{};
  LengthCheck onLength;
  unsigned char header[kLengthBytes] = {};
  std::size_t headerHave = 0;
  uint64_t left = 0;
  bool ended = false;
  std::array<char, kPieceBytes> piece;  // written by inflate before it is read
};

StringDecompressor::StringDecompressor(LengthCheck OnLength) : impl_(std::make_unique<Impl>(std::move(OnLength))) {}

StringDecompressor::~StringDecompressor() = default;

void StringDecompressor::Feed(AnsiStringView Compressed, const Sink& Out) {
  Impl& p = *impl_;
  while (!Compressed.empty() && !p.ended && !p.Done()) {
    const std::size_t chunk = std::min(Compressed.size(), kChunkLimit);
    p.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Compressed.data()));
    p.z.avail_in = static_cast<uInt>(chunk);
    // Asks inflate for no more than is still wanted, so nothing past the announced length is inflated
    // (and only what lies on the way to it can be found damaged).
    while (!p.ended && !p.Done()) {
      const std::size_t wanted = static_cast<std::size_t>(std::min<uint64_t>(p.Wanted(), p.piece.size()));
      p.z.next_out = reinterpret_cast<Bytef*>(p.piece.data());
      p.z.avail_out = static_cast<uInt>(wanted);
      const int rc = inflate(&p.z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_BUF_ERROR && rc != Z_STREAM_END) {
        ThrowZlib(rc);  // Z_NEED_DICT included: no dictionary is ever set
      }
      p.ended = rc == Z_STREAM_END;
      const std::size_t produced = wanted - p.z.avail_out;
      p.Take(p.piece.data(), produced, Out);
      if (produced == 0) break;  // this input is used up
    }
    Compressed.remove_prefix(chunk - p.z.avail_in);
    if (p.z.avail_in != 0 && !p.ended && !p.Done()) break;  // no progress possible
  }
}

void StringDecompressor::Finish() const {
  if (!impl_->Done()) ThrowDataError();  // the stream ended before the length it announced
}

bool StringDecompressor::Done() const noexcept { return impl_->Done(); }

AnsiString StringCompression::CreateGuidStr() {
  std::array<unsigned char, 16> b{};
  FillRandom(b.data(), b.size());
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 10
  AnsiString text;
  text.reserve(38);
  text.push_back('{');
  AppendHex(text, b.data(), 4);
  text.push_back('-');
  AppendHex(text, b.data() + 4, 2);
  text.push_back('-');
  AppendHex(text, b.data() + 6, 2);
  text.push_back('-');
  AppendHex(text, b.data() + 8, 2);
  text.push_back('-');
  AppendHex(text, b.data() + 10, 6);
  text.push_back('}');
  return text;
}

AnsiString StringCompression::CreateId() {
  const AnsiString guid = CreateGuidStr();
  AnsiString id;
  id.reserve(32);
  for (std::size_t i = 1; i + 1 < guid.size(); ++i) {
    if (guid[i] != '-') id.push_back(guid[i]);
  }
  if (id.size() > 32) id.resize(32);
  return id;
}

}  // namespace zo
