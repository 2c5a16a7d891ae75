// zoDES.cpp: table-driven DES (combined S-box/permutation tables built at compile time, bit-swap
// initial and final permutations, round keys computed once per key) and the modes around it.
#include "foundation/system/zoDES.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <istream>
#include <ostream>
#include <utility>

#include "foundation/system/zoCRC.h"
#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo {
namespace {

// FIPS 46 tables, bits numbered from 1 at the most significant end.
constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43,
                              35, 27, 19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54,
                              46, 38, 30, 22, 14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// Permuted choice 2: the 48 of the 56 C/D bits that form each round key.
constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                              26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                              51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Left rotation of C and D before each of the 16 rounds, 28 in all, so C and D end where they
// began.
constexpr uint8_t kRotations[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// The P permutation: output bit j+1 takes input bit kP[j].
constexpr uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr uint8_t kS[8][64] = {
    {  // S1
     14,  4, 13,  1,  2, 15, 11,  8,  3, 10,  6, 12,  5,  9,  0,  7,
      0, 15,  7,  4, 14,  2, 13,  1, 10,  6, 12, 11,  9,  5,  3,  8,
      4,  1, 14,  8, 13,  6,  2, 11, 15, 12,  9,  7,  3, 10,  5,  0,
     15, 12,  8,  2,  4,  9,  1,  7,  5, 11,  3, 14, 10,  0,  6, 13,
    },
    {  // S2
     15,  1,  8, 14,  6, 11,  3,  4,  9,  7,  2, 13, 12,  0,  5, 10,
      3, 13,  4,  7, 15,  2,  8, 14, 12,  0,  1, 10,  6,  9, 11,  5,
      0, 14,  7, 11, 10,  4, 13,  1,  5,  8, 12,  6,  9,  3,  2, 15,
     13,  8, 10,  1,  3, 15,  4,  2, 11,  6,  7, 12,  0,  5, 14,  9,
    },
    {  // S3
     10,  0,  9, 14,  6,  3, 15,  5,  1, 13, 12,  7, 11,  4,  2,  8,
     13,  7,  0,  9,  3,  4,  6, 10,  2,  8,  5, 14, 12, 11, 15,  1,
     13,  6,  4,  9,  8, 15,  3,  0, 11,  1,  2, 12,  5, 10, 14,  7,
      1, 10, 13,  0,  6,  9,  8,  7,  4, 15, 14,  3, 11,  5,  2, 12,
    },
    {  // S4
      7, 13, 14,  3,  0,  6,  9, 10,  1,  2,  8,  5, 11, 12,  4, 15,
     13,  8, 11,  5,  6, 15,  0,  3,  4,  7,  2, 12,  1, 10, 14,  9,
     10,  6,  9,  0, 12, 11,  7, 13, 15,  1,  3, 14,  5,  2,  8,  4,
      3, 15,  0,  6, 10,  1, 13,  8,  9,  4,  5, 11, 12,  7,  2, 14,
    },
    {  // S5
      2, 12,  4,  1,  7, 10, 11,  6,  8,  5,  3, 15, 13,  0, 14,  9,
     14, 11,  2, 12,  4,  7, 13,  1,  5,  0, 15, 10,  3,  9,  8,  6,
      4,  2,  1, 11, 10, 13,  7,  8, 15,  9, 12,  5,  6,  3,  0, 14,
     11,  8, 12,  7,  1, 14,  2, 13,  6, 15,  0,  9, 10,  4,  5,  3,
    },
    {  // S6
     12,  1, 10, 15,  9,  2,  6,  8,  0, 13,  3,  4, 14,  7,  5, 11,
     10, 15,  4,  2,  7, 12,  9,  5,  6,  1, 13, 14,  0, 11,  3,  8,
      9, 14, 15,  5,  2,  8, 12,  3,  7,  0,  4, 10,  1, 13, 11,  6,
      4,  3,  2, 12,  9,  5, 15, 10, 11, 14,  1,  7,  6,  0,  8, 13,
    },
    {  // S7
      4, 11,  2, 14, 15,  0,  8, 13,  3, 12,  9,  7,  5, 10,  6,  1,
     13,  0, 11,  7,  4,  9,  1, 10, 14,  3,  5, 12,  2, 15,  8,  6,
      1,  4, 11, 13, 12,  3,  7, 14, 10, 15,  6,  8,  0,  5,  9,  2,
      6, 11, 13,  8,  1,  4, 10,  7,  9,  5,  0, 15, 14,  2,  3, 12,
    },
    {  // S8
     13,  2,  8,  4,  6, 15, 11,  1, 10,  9,  3, 14,  5,  0, 12,  7,
      1, 15, 13,  8, 10,  3,  7,  4, 12,  5,  6, 11,  0, 14,  9,  2,
      7, 11,  4,  1,  9, 12, 14,  2,  0,  6, 10, 13, 15,  3,  5,  8,
      2,  1, 14,  7,  4, 10,  8, 13, 15, 12,  9,  0,  3,  5,  6, 11,
    },
};

using SPTable = std::array<std::array<uint32_t, 64>, 8>;

// SP[i][v]: S-box i applied to the six bits v and its four output bits put through P.
constexpr SPTable MakeSP() {
  SPTable sp{};
  for (int i = 0; i < 8; ++i) {
    for (int v = 0; v < 64; ++v) {
      // The outer two of the six input bits choose the row and the middle four the column.
      const int row = ((v >> 4) & 2) | (v & 1);
      const int column = (v >> 1) & 0x0F;
      // S-box i's four bits go to nibble i from the top, so S1 lands in bits 28–31 before P.
      const uint32_t placed = uint32_t{kS[i][row * 16 + column]} << (28 - 4 * i);
      uint32_t permuted = 0;
      // Applying P here lets Feistel OR eight lookups in place of running eight S-boxes and a
      // permutation per round.
      for (int j = 0; j < 32; ++j) permuted |= ((placed >> (32 - kP[j])) & 1u) << (31 - j);
      sp[i][v] = permuted;
    }
  }
  return sp;
}
constexpr SPTable kSP = MakeSP();

// The cipher function f(R, K): the expansion E is read off R by rotation, six bits per S-box;
// K is one round key as two words of four six-bit groups (one per byte).
inline uint32_t Feistel(uint32_t r, uint32_t k0, uint32_t k1) noexcept {
  // Rotating R left by 5 and keeping six bits gives E's first group (bits 32, 1–5). Each later
  // group starts four bits further on, and the last (bits 28–32, 1) comes from a left rotation by
  // 1. Each group is XORed with the matching round-key byte.
  return kSP[0][(std::rotr(r, 27) ^ (k0 >> 24)) & 0x3F] | kSP[1][(std::rotr(r, 23) ^ (k0 >> 16)) & 0x3F] |
         kSP[2][(std::rotr(r, 19) ^ (k0 >> 8)) & 0x3F] | kSP[3][(std::rotr(r, 15) ^ k0) & 0x3F] |
         kSP[4][(std::rotr(r, 11) ^ (k1 >> 24)) & 0x3F] | kSP[5][(std::rotr(r, 7) ^ (k1 >> 16)) & 0x3F] |
         kSP[6][(std::rotr(r, 3) ^ (k1 >> 8)) & 0x3F] | kSP[7][(std::rotl(r, 1) ^ k1) & 0x3F];
}

// Exchanges the bits of b selected by mask with the bits of a that lie shift places higher.
inline void Swap(uint32_t& a, uint32_t& b, int shift, uint32_t mask) noexcept {
  const uint32_t t = ((a >> shift) ^ b) & mask;
  b ^= t;
  a ^= t << shift;
}

// DES of one block in place under 16 round keys (in the order they are to be applied).
void Crypt(const std::array<uint32_t, 32>& keys, uint8_t* block) noexcept {
  // The block is read big-endian: bytes 0–3 form L and bytes 4–7 form R.
  uint32_t l = (uint32_t{block[0]} << 24) | (uint32_t{block[1]} << 16) | (uint32_t{block[2]} << 8) | block[3];
  uint32_t r = (uint32_t{block[4]} << 24) | (uint32_t{block[5]} << 16) | (uint32_t{block[6]} << 8) | block[7];
  // Initial permutation.
  Swap(l, r, 4, 0x0F0F0F0F);
  // These five exchanges together perform the FIPS initial permutation.
  Swap(l, r, 16, 0x0000FFFF);
  Swap(r, l, 2, 0x33333333);
  Swap(r, l, 8, 0x00FF00FF);
  Swap(l, r, 1, 0x55555555);
  // Two rounds per pass with l and r alternating removes the per-round swap. Round n uses key
  // words 2n−2 and 2n−1.
  for (int round = 0; round < 16; round += 2) {
    l ^= Feistel(r, keys[2 * round], keys[2 * round + 1]);
    r ^= Feistel(l, keys[2 * round + 2], keys[2 * round + 3]);
  }
  // The output block is R16 L16 through the final permutation (the initial one undone).
  std::swap(l, r);
  // The same exchanges in reverse order undo the initial permutation.
  Swap(l, r, 1, 0x55555555);
  Swap(r, l, 8, 0x00FF00FF);
  Swap(r, l, 2, 0x33333333);
  Swap(l, r, 16, 0x0000FFFF);
  Swap(l, r, 4, 0x0F0F0F0F);
  for (int i = 0; i < 4; ++i) {
    block[i] = static_cast<uint8_t>(l >> (24 - 8 * i));
    block[4 + i] = static_cast<uint8_t>(r >> (24 - 8 * i));
  }
}

// The FIPS 46 key schedule: the 16 round keys, each as two words of four six-bit groups.
std::array<uint32_t, 32> KeySchedule(const TBlock& key) noexcept {
  // The key is taken big-endian, so bit 1 of FIPS numbering is the top bit of byte 0. PC1 skips
  // every eighth (parity) bit.
  uint64_t k = 0;
  for (const uint8_t b : key) k = (k << 8) | b;
  uint64_t cd = 0;  // C in the high 28 of 56 bits, D in the low 28
  for (int j = 0; j < 56; ++j) cd |= ((k >> (64 - kPC1[j])) & 1u) << (55 - j);
  uint32_t c = static_cast<uint32_t>(cd >> 28);
  uint32_t d = static_cast<uint32_t>(cd & 0x0FFFFFFF);
  std::array<uint32_t, 32> keys{};
  for (int round = 0; round < 16; ++round) {
    const int n = kRotations[round];
    // 28-bit rotations, masked back to 28 bits after each shift.
    c = ((c << n) | (c >> (28 - n))) & 0x0FFFFFFF;
    d = ((d << n) | (d >> (28 - n))) & 0x0FFFFFFF;
    const uint64_t joined = (uint64_t{c} << 28) | d;
    uint64_t sub = 0;
    for (int j = 0; j < 48; ++j) sub |= ((joined >> (56 - kPC2[j])) & 1u) << (47 - j);
    uint32_t words[2] = {0, 0};
    // Group g goes to word g/4, in byte g%4 from the top, matching how Feistel reads key bytes.
    for (int g = 0; g < 8; ++g) {
      words[g / 4] |= static_cast<uint32_t>((sub >> (42 - 6 * g)) & 0x3F) << (24 - 8 * (g % 4));
    }
    keys[2 * round] = words[0];
    keys[2 * round + 1] = words[1];
  }
  return keys;
}

// The text coding: Base64's bit layout over a URL- and registry-safe alphabet, without padding.
constexpr char kTextAlphabet[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// Marks a byte outside kTextAlphabet in the decode table.
constexpr uint8_t kInvalid = 0xFF;

constexpr std::array<uint8_t, 256> MakeTextDecode() {
  std::array<uint8_t, 256> table{};
  table.fill(kInvalid);
  for (uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kTextAlphabet[i])] = i;
  return table;
}
constexpr std::array<uint8_t, 256> kTextDecode = MakeTextDecode();

AnsiString TextEncode(std::string_view bytes) {
  const size_t n = bytes.size();
  // Three bytes give four symbols, and a remainder of 1 or 2 bytes gives 2 or 3 symbols. For
  // example, 5 bytes give 4 + 3 = 7.
  AnsiString text(n / 3 * 4 + (n % 3 == 0 ? 0 : n % 3 + 1), '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  char* out = text.data();
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t bits = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    *out++ = kTextAlphabet[bits >> 18];
    *out++ = kTextAlphabet[(bits >> 12) & 0x3F];
    *out++ = kTextAlphabet[(bits >> 6) & 0x3F];
    *out++ = kTextAlphabet[bits & 0x3F];
  }
  // The last symbol carries the leftover bits shifted to its top, with zero low bits.
  if (n - i == 1) {
    *out++ = kTextAlphabet[in[i] >> 2];
    *out++ = kTextAlphabet[(in[i] & 0x03) << 4];
  } else if (n - i == 2) {
    const uint32_t bits = (uint32_t{in[i]} << 8) | in[i + 1];
    *out++ = kTextAlphabet[bits >> 10];
    *out++ = kTextAlphabet[(bits >> 4) & 0x3F];
    *out++ = kTextAlphabet[(bits << 2) & 0x3F];
  }
  return text;
}

AnsiString TextDecode(std::string_view text) {
  // Every symbol is checked before any output, so a bad text yields no partial bytes.
  for (const char c : text) {
    if (kTextDecode[static_cast<unsigned char>(c)] == kInvalid) {
      throw Exception(std::string(kMsgDESInvalidCharacter), "EConvertError");
    }
  }
  const size_t n = text.size();
  const size_t rest = n % 4;
  // A remainder of one symbol holds only six bits and adds no byte. For example, 7 symbols give 3
  // + 2 = 5 bytes.
  AnsiString bytes(n / 4 * 3 + (rest > 1 ? rest - 1 : 0), '\0');
  char* out = bytes.data();
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    bits = (bits << 6) | kTextDecode[static_cast<unsigned char>(c)];
    if (++count == 4) {
      *out++ = static_cast<char>(bits >> 16);
      *out++ = static_cast<char>(bits >> 8);
      *out++ = static_cast<char>(bits);
      bits = 0;
      count = 0;
    }
  }
  // Three symbols hold 18 bits, of which the top 16 are two bytes. Two symbols hold 12 bits, of
  // which the top 8 are one byte.
  if (count == 3) {
    *out++ = static_cast<char>(bits >> 10);
    *out++ = static_cast<char>(bits >> 2);
  } else if (count == 2) {
    *out++ = static_cast<char>(bits >> 4);
  }
  return bytes;
}

// Appends the padding (1 to 8 bytes of the pad count) after size bytes; returns the padded size.
size_t Pad(uint8_t* data, size_t size) noexcept {
  // A size already on a block boundary still gains a full block. For example, 8 bytes pad to 16
  // and 13 pad to 16. The caller must leave room for up to 8 extra bytes.
  const size_t pad = 8 - size % 8;
  std::fill_n(data + size, pad, static_cast<uint8_t>(pad));
  return size + pad;
}

// The size left after dropping the padding of decoded data (size >= 8): the last byte's count when
// it is 1..8, otherwise one byte.
size_t Unpad(const uint8_t* data, size_t size) noexcept {
  // Only the last byte is read. A count outside 1..8 removes a single byte.
  const uint8_t last = data[size - 1];
  return size - (last >= 1 && last <= 8 ? last : 1);
}

std::string FilePath(AnsiStringView name) { return StringToUtf8(AnsiToString(name)); }

// Sources read up to size bytes (fewer only at the end of the input); sinks write all bytes or throw.
class StreamSource final {
 public:
  explicit StreamSource(std::istream& in) : in_(in) {}
  size_t Read(uint8_t* data, size_t size) {
    // At end of input the read stops short, and gcount reports how much arrived.
    in_.read(reinterpret_cast<char*>(data), static_cast<std::streamsize>(size));
    return static_cast<size_t>(in_.gcount());
  }

 private:
  std::istream& in_;
};

class StreamSink final {
 public:
  explicit StreamSink(std::ostream& out) : out_(out) {}
  void Write(const uint8_t* data, size_t size) {
    out_.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out_) throw EFileError(kMsgDESWriteError);
  }

 private:
  std::ostream& out_;
};

class FileSource final {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  size_t Read(uint8_t* data, size_t size) {
    // A short read counts as end of input unless errno is set, in which case it is a read error.
    const size_t done = platform::ReadUpTo(fd_, data, size);
    if (done < size && errno != 0) throw EFileError(kMsgDESReadError);
    return done;
  }

 private:
  int fd_;
};

class FileSink final {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  void Write(const uint8_t* data, size_t size) {
    if (!platform::WriteAll(fd_, data, size)) throw EFileError(kMsgDESWriteError);
  }

 private:
  int fd_;
};

// Bytes from the stream's position (or its beginning) to its end; restores the read position.
uint64_t StreamLength(std::istream& in, bool fromPosition) {
  // When measuring from the start, the stream is rewound to 0 afterwards, so reading then begins
  // there.
  const std::istream::pos_type start = fromPosition ? in.tellg() : std::istream::pos_type(0);
  if (start == std::istream::pos_type(-1) || !in.seekg(0, std::ios::end)) {
    throw EInputError(kMsgDESStreamNotSeekable);
  }
  const std::istream::pos_type end = in.tellg();
  if (end == std::istream::pos_type(-1) || !in.seekg(start)) throw EInputError(kMsgDESStreamNotSeekable);
  // A position beyond the end gives a length of 0.
  return end > start ? static_cast<uint64_t>(end - start) : 0;
}

// The open input file and the output file created or replaced; never the same file twice.
struct FilePair {
  platform::UniqueFd in;
  platform::UniqueFd out;
  uint64_t inSize = 0;
};

FilePair OpenFiles(AnsiStringView inputName, AnsiStringView outputName) {
  // The input is opened first so that its device and inode are known before the output is touched.
  FilePair files{platform::UniqueFd(open(FilePath(inputName).c_str(), O_RDONLY | O_CLOEXEC)), platform::UniqueFd(-1), 0};
  struct stat inInfo {};
  if (!files.in || fstat(files.in.Get(), &inInfo) != 0) throw EFileError(kMsgDESInputFileNotFound);
  // A size that is zero or negative counts as empty.
  files.inSize = inInfo.st_size > 0 ? static_cast<uint64_t>(inInfo.st_size) : 0;
  // Opened without O_TRUNC, so an existing file is kept intact until the identity check below
  // passes.
  files.out = platform::UniqueFd(open(FilePath(outputName).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  struct stat outInfo {};
  // Truncating only after the identity check keeps a same-file call from destroying its input.
  if (!files.out || fstat(files.out.Get(), &outInfo) != 0 ||
      (outInfo.st_dev == inInfo.st_dev && outInfo.st_ino == inInfo.st_ino) || ftruncate(files.out.Get(), 0) != 0) {
    // The same error covers a failed open, an output that is the input file, and a failed
    // truncation.
    throw EFileError(kMsgDESOutputFileNotOpened);
  }
  return files;
}

}  // namespace

TDES::~TDES() {
  // Burn wipes the key schedules and chaining state. The chunk buffer may still hold plain data,
  // so it is wiped too.
  Burn();
  OPENSSL_cleanse(buffer_.data(), buffer_.size());
}

void TDES::Burn() noexcept {
  // Wiping the whole context already clears both flags. They are set afterwards so Check rejects a
  // burnt object.
  OPENSSL_cleanse(&ctx_, sizeof ctx_);
  ctx_.KeyInit = false;
  ctx_.IVInit = false;
}

void TDES::SetKey(const uint8_t* key, size_t length) noexcept {
  ctx_.ct.fill(0);
  ctx_.ByteBuffer.fill(0);
  TBlock keyBlock{};
  // Key byte i lands at i mod 8 and replaces any earlier byte there. For example, with 12 bytes,
  // bytes 8–11 replace 0–3. A shorter key leaves zeros.
  for (size_t i = 0; i < length; ++i) keyBlock[i % 8] = key[i];
  ctx_.FEncKey = KeySchedule(keyBlock);
  // Decryption uses the round keys in reverse: round r takes encryption round 15−r, that is, the
  // word pair 30−2r and 31−2r.
  for (size_t round = 0; round < 16; ++round) {
    ctx_.FDecKey[2 * round] = ctx_.FEncKey[30 - 2 * round];
    ctx_.FDecKey[2 * round + 1] = ctx_.FEncKey[31 - 2 * round];
  }
  OPENSSL_cleanse(keyBlock.data(), keyBlock.size());
  ctx_.KeyInit = true;
}

void TDES::InitialiseString(AnsiStringView Key) {
  SetKey(reinterpret_cast<const uint8_t*>(Key.data()), Key.size());
}

void TDES::InitialiseByte(std::span<const uint8_t> Key, int32_t Keylength) {
  // A negative Keylength counts as 0, and a length past the span is cut to the span's size.
  SetKey(Key.data(), std::min(Key.size(), static_cast<size_t>(std::max(Keylength, 0))));
}

void TDES::SetIV(const uint8_t* iv, size_t length) noexcept {
  ctx_.IV.fill(0);
  // Unlike the key, IV bytes beyond eight are XORed onto their position mod 8.
  for (size_t i = 0; i < length; ++i) ctx_.IV[i % 8] ^= iv[i];
  ctx_.IVInit = true;
}

void TDES::LoadIVString(AnsiStringView IVString) {
  SetIV(reinterpret_cast<const uint8_t*>(IVString.data()), IVString.size());
}

void TDES::LoadIVByte(std::span<const uint8_t> IVByte, int32_t IVLength) {
  SetIV(IVByte.data(), std::min(IVByte.size(), static_cast<size_t>(std::max(IVLength, 0))));
}

void TDES::Check() const {
  if (!ctx_.KeyInit) throw EKeyError(kMsgDESKeyNotSet);
  // ECB is the only mode that needs no IV.
  if (cipherMode_ != TCipherMode::ECB && !ctx_.IVInit) throw EKeyError(kMsgDESIVNotSet);
}

void TDES::CodeBlocks(uint8_t* data, size_t size, bool encrypt) noexcept {
  TBlock& iv = ctx_.IV;
  TBlock& kept = ctx_.ct;
  // Only whole blocks are coded, and a trailing partial block is left as it is. The IV carries
  // over between calls, so successive calls continue one chain.
  for (uint8_t* block = data; block + 8 <= data + size; block += 8) {
    switch (cipherMode_) {
      case TCipherMode::ECB:
        Crypt(encrypt ? ctx_.FEncKey : ctx_.FDecKey, block);
        break;
      case TCipherMode::CBC:
        if (encrypt) {
          for (int i = 0; i < 8; ++i) block[i] ^= iv[i];
          Crypt(ctx_.FEncKey, block);
          std::copy_n(block, 8, iv.begin());
        } else {
          // The cipher block is kept before decrypting in place, because it becomes the next IV.
          std::copy_n(block, 8, kept.begin());
          Crypt(ctx_.FDecKey, block);
          for (int i = 0; i < 8; ++i) block[i] ^= iv[i];
          iv = kept;
        }
        break;
      case TCipherMode::CFB:
        std::copy_n(block, 8, kept.begin());
        // The IV is encrypted in place to form the key stream for this block.
        Crypt(ctx_.FEncKey, iv.data());
        for (int i = 0; i < 8; ++i) block[i] ^= iv[i];
        // The feedback is always the cipher block: the new one when encrypting, the kept one otherwise.
        if (encrypt) {
          std::copy_n(block, 8, iv.begin());
        } else {
          iv = kept;
        }
        break;
      case TCipherMode::OFB:
        // Output feedback: the key stream never depends on the data, so encrypting and decrypting
        // are the same.
        Crypt(ctx_.FEncKey, iv.data());
        for (int i = 0; i < 8; ++i) block[i] ^= iv[i];
        break;
    }
  }
}

void TDES::EncBlock(const TBlock& Input, TBlock& Output) {
  Check();
  // Working through ByteBuffer lets Input and Output be the same block.
  ctx_.ByteBuffer = Input;
  CodeBlocks(ctx_.ByteBuffer.data(), 8, true);
  Output = ctx_.ByteBuffer;
}

void TDES::DecBlock(const TBlock& Input, TBlock& Output) {
  Check();
  ctx_.ByteBuffer = Input;
  CodeBlocks(ctx_.ByteBuffer.data(), 8, false);
  Output = ctx_.ByteBuffer;
}

void TDES::EncString(AnsiStringView Input, AnsiString& Output) {
  Check();
  if (Input.empty()) {
    Output.clear();
    return;
  }
  // Built aside so that Output may be the string Input views.
  AnsiString coded(Input.size() + 8 - Input.size() % 8, '\0');
  auto* data = reinterpret_cast<uint8_t*>(coded.data());
  // The input is copied into a buffer already sized to its padded length, so Pad writes inside it.
  std::copy(Input.begin(), Input.end(), coded.begin());
  Pad(data, Input.size());
  CodeBlocks(data, coded.size(), true);
  // With smEncode the output is the text coding of the blocks. Otherwise it is the raw bytes.
  Output = stringMode_ == TStringMode::smEncode ? TextEncode(coded) : std::move(coded);
}

void TDES::DecString(AnsiStringView Input, AnsiString& Output) {
  Check();
  try {
    // A text-mode input with an invalid symbol throws before any block is decoded.
    AnsiString plain = stringMode_ == TStringMode::smEncode ? TextDecode(Input) : AnsiString(Input);
    if (plain.empty()) {
      Output.clear();
      return;
    }
    // Decoded data shorter than one block, other than none at all, cannot hold the padding.
    if (plain.size() < 8) throw EInputError(kMsgDESInputTooShort);
    plain.resize(plain.size() - plain.size() % 8);  // a trailing partial block cannot be decoded
    auto* data = reinterpret_cast<uint8_t*>(plain.data());
    CodeBlocks(data, plain.size(), false);
    plain.resize(Unpad(data, plain.size()));
    Output = std::move(plain);
  } catch (...) {
    Output.clear();
    throw;
  }
}

template <class Source, class Sink>
void TDES::EncodeChunks(Source& input, uint64_t length, Sink& output) {
  uint8_t* const data = buffer_.data();
  uint64_t remaining = length;
  for (;;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, remaining));
    const size_t got = input.Read(data, want);
    remaining -= got;
    // The CRC covers the plain bytes before padding, the same bytes DecodeChunks checks after
    // unpadding.
    if (crcCaclFlage_) crc32Value_ = Crc32(crc32Value_, data, static_cast<int32_t>(got));
    // A short read ends the input early, and the data seen so far is padded as the last chunk.
    const bool last = remaining == 0 || got < want;
    // Only the last chunk is padded. An empty last chunk still yields one 8-byte padding block.
    const size_t size = last ? Pad(data, got) : got;
    CodeBlocks(data, size, true);
    output.Write(data, size);
    if (last) break;
  }
}

template <class Source, class Sink>
void TDES::DecodeChunks(Source& input, uint64_t length, Sink& output) {
  uint8_t* const data = buffer_.data();
  // The length is rounded down to whole blocks before reading starts.
  uint64_t remaining = length - length % 8;  // a trailing partial block cannot be decoded
  while (remaining > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, remaining));
    const size_t got = input.Read(data, want);
    remaining -= got;
    const bool last = remaining == 0 || got < want;
    size_t size = got - got % 8;
    CodeBlocks(data, size, false);
    // Padding is removed only from the final chunk.
    if (last && size > 0) size = Unpad(data, size);
    if (crcCaclFlage_) crc32Value_ = Crc32(crc32Value_, data, static_cast<int32_t>(size));
    output.Write(data, size);
    if (last) break;
  }
}

void TDES::EncStream(std::istream& Input, std::ostream& Output) {
  Check();
  // The flag chooses between coding from the current read position and coding the whole stream
  // from 0.
  const uint64_t length = StreamLength(Input, encDecNoPosFlage_);
  // Without the flag, output also starts at 0.
  if (!encDecNoPosFlage_) Output.seekp(0);
  // An empty stream writes nothing, not even a padding block.
  if (length == 0) return;
  StreamSource source(Input);
  StreamSink sink(Output);
  EncodeChunks(source, length, sink);
}

void TDES::DecStream(std::istream& Input, std::ostream& Output) {
  Check();
  const uint64_t length = StreamLength(Input, encDecNoPosFlage_);
  if (!encDecNoPosFlage_) Output.seekp(0);
  StreamSource source(Input);
  StreamSink sink(Output);
  DecodeChunks(source, length, sink);
}

void TDES::EncFile(AnsiStringView InputFileName, AnsiStringView OutputFileName) {
  Check();
  FilePair files = OpenFiles(InputFileName, OutputFileName);
  FileSource source(files.in.Get());
  FileSink sink(files.out.Get());
  // The length is the size reported by fstat. A file of size 0 still goes through EncodeChunks and
  // gains one padding block.
  EncodeChunks(source, files.inSize, sink);
}

void TDES::DecFile(AnsiStringView InputFileName, AnsiStringView OutputFileName) {
  Check();
  FilePair files = OpenFiles(InputFileName, OutputFileName);
  FileSource source(files.in.Get());
  FileSink sink(files.out.Get());
  DecodeChunks(source, files.inSize, sink);
}

void TDES::CBCMACBlock(TBlock& MAC) {
  // The MAC is zeroed first, so a throw leaves zeros rather than stale bytes.
  MAC.fill(0);
  if (cipherMode_ != TCipherMode::CBC) throw EKeyError(kMsgDESModeNotCBC);
  Check();
  // After CBC encryption the IV holds the last cipher block, and that block is the MAC.
  MAC = ctx_.IV;
}

void TDES::CBCMACString(AnsiString& MAC) {
  MAC.clear();
  TBlock block{};
  CBCMACBlock(block);
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Eight bytes become 16 upper-case hexadecimal digits, high nibble first.
  MAC.resize(16);
  for (size_t i = 0; i < 8; ++i) {
    MAC[2 * i] = kHex[block[i] >> 4];
    MAC[2 * i + 1] = kHex[block[i] & 0x0F];
  }
}

}  // namespace zo
