// zoDES.h: the DES block cipher (FIPS 46) in CBC, ECB, CFB and OFB mode over blocks, 8-bit strings,
// streams and files, with its URL-safe text coding and the CBC-MAC (foundation/system).
// A TDES holds a chaining state and a work buffer: one instance must not be used by two threads at
// once; independent instances may run in parallel.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "foundation/text/zoException.h"
#include "foundation/text/zoText.h"

namespace zo {

inline constexpr std::string_view kMsgDESKeyNotSet = "DES: Key not set";
inline constexpr std::string_view kMsgDESIVNotSet = "DES: IV not set";
inline constexpr std::string_view kMsgDESModeNotCBC = "DES: Mode must be CBC for CBCMAC";
inline constexpr std::string_view kMsgDESInputTooShort = "DES: Input not valid - too short";
inline constexpr std::string_view kMsgDESInputFileNotFound = "DES: Input file not found";
inline constexpr std::string_view kMsgDESOutputFileNotOpened = "DES: Could not open output file";
inline constexpr std::string_view kMsgDESWriteError = "DES: Error writing output file";
inline constexpr std::string_view kMsgDESReadError = "DES: Error reading input file";
inline constexpr std::string_view kMsgDESStreamNotSeekable = "DES: Input stream not seekable";
// Raised with class name "EConvertError" by the text decoding.
inline constexpr std::string_view kMsgDESInvalidCharacter =
    "DES: Error converting from Base64 - invalid character";

class EKeyError : public Exception {
 public:
  explicit EKeyError(std::string_view message) : Exception(std::string(message), "EKeyError") {}
};
class EFileError : public Exception {
 public:
  explicit EFileError(std::string_view message) : Exception(std::string(message), "EFileError") {}
};
class EInputError : public Exception {
 public:
  explicit EInputError(std::string_view message) : Exception(std::string(message), "EInputError") {}
};

// One cipher block; handed to the cipher as two big-endian 32-bit words (byte 0 most significant).
using TBlock = std::array<uint8_t, 8>;

enum class TCipherMode { CBC, ECB, CFB, OFB };
// smEncode: coded strings are written and read in the text coding; smNormal: as raw bytes.
enum class TStringMode { smEncode, smNormal };

class TDES final {
 public:
  // No key and no vector; CBC mode, smEncode, no CRC, whole streams.
  TDES() noexcept = default;
  // Burns the key material.
  ~TDES();
  TDES(const TDES&) = delete;
  TDES& operator=(const TDES&) = delete;

  [[nodiscard]] TCipherMode CipherMode() const noexcept { return cipherMode_; }
  void SetCipherMode(TCipherMode mode) noexcept { cipherMode_ = mode; }
  [[nodiscard]] TStringMode StringMode() const noexcept { return stringMode_; }
  void SetStringMode(TStringMode mode) noexcept { stringMode_ = mode; }
  // When true the stream coders advance Crc32Value over the plain data.
  [[nodiscard]] bool CrcCaclFlage() const noexcept { return crcCaclFlage_; }
  void SetCrcCaclFlage(bool on) noexcept { crcCaclFlage_ = on; }
  [[nodiscard]] uint32_t Crc32Value() const noexcept { return crc32Value_; }
  void SetCrc32Value(uint32_t value) noexcept { crc32Value_ = value; }
  // When true the stream coders start at the input's current position and do not reposition the
  // streams; otherwise both streams are first positioned at their beginning.
  [[nodiscard]] bool EncDecNoPosFlage() const noexcept { return encDecNoPosFlage_; }
  void SetEncDecNoPosFlage(bool on) noexcept { encDecNoPosFlage_ = on; }

  // Sets the key: byte i goes to position i mod 8 of a zero-filled key block, a later byte replacing
  // an earlier one. Leaves the vector alone.
  void InitialiseString(AnsiStringView Key);
  // The same with the first Keylength bytes of Key (bounded by Key's size; negative counts as 0).
  void InitialiseByte(std::span<const uint8_t> Key, int32_t Keylength);
  // Sets the vector: byte i is folded into position i mod 8 of a cleared vector by exclusive or.
  void LoadIVString(AnsiStringView IVString);
  // The same with the first IVLength bytes of IVByte (bounded by its size; negative counts as 0).
  void LoadIVByte(std::span<const uint8_t> IVByte, int32_t IVLength);

  // Code one block in the current mode, continuing the chain. Throw EKeyError without a key, or
  // without a vector in a chaining mode.
  void EncBlock(const TBlock& Input, TBlock& Output);
  void DecBlock(const TBlock& Input, TBlock& Output);

  // Pads Input to whole blocks (1 to 8 bytes of the pad count) and codes it; Output is in the text
  // coding under smEncode. An empty Input gives an empty Output. Throws EKeyError as EncBlock.
  void EncString(AnsiStringView Input, AnsiString& Output);
  // Decodes what EncString wrote and drops its padding (one byte when the last byte is not 1..8);
  // a trailing partial block is ignored. Throws EKeyError as DecBlock, EInputError
  // kMsgDESInputTooShort below 8 coded bytes and kMsgDESInvalidCharacter ("EConvertError") for a
  // character outside the text alphabet. Output is empty after a failure.
  void DecString(AnsiStringView Input, AnsiString& Output);

  // Code the input stream into the output stream in 4096-byte chunks (see EncDecNoPosFlage); an empty
  // input writes nothing. Requires: seekable streams (EInputError kMsgDESStreamNotSeekable
  // otherwise). Throws EFileError kMsgDESWriteError when the output refuses bytes.
  void EncStream(std::istream& Input, std::ostream& Output);
  void DecStream(std::istream& Input, std::ostream& Output);

  // Code a file into another (created or replaced); names are 8-bit (Windows-1252) paths. An empty
  // input file gives one padding block. Throw EFileError when a file cannot be opened, read or
  // written, and when both names denote the same file.
  void EncFile(AnsiStringView InputFileName, AnsiStringView OutputFileName);
  void DecFile(AnsiStringView InputFileName, AnsiStringView OutputFileName);

  // The CBC chaining value (the CBC-MAC of the data coded so far). Throws EKeyError
  // kMsgDESModeNotCBC in another mode; MAC is cleared first.
  void CBCMACBlock(TBlock& MAC);
  // The same as 16 upper-case hexadecimal digits, byte 0 first.
  void CBCMACString(AnsiString& MAC);

  // Clears round keys, vector, scratch blocks and both flags.
  void Burn() noexcept;

  [[nodiscard]] static AnsiString GetVersion() { return "DES 1.15"; }

 private:
  struct Context {
    bool KeyInit = false;
    bool IVInit = false;
    TBlock IV{};
    TBlock ct{};
    std::array<uint32_t, 32> FEncKey{};
    std::array<uint32_t, 32> FDecKey{};
    TBlock ByteBuffer{};
  };

  static constexpr size_t kChunk = 4096;

  void Check() const;
  void SetKey(const uint8_t* key, size_t length) noexcept;
  void SetIV(const uint8_t* iv, size_t length) noexcept;
  void CodeBlocks(uint8_t* data, size_t size, bool encrypt) noexcept;
  // The chunk pumps of the stream and file coders (defined and instantiated in zoDES.cpp only).
  template <class Source, class Sink>
  void EncodeChunks(Source& input, uint64_t length, Sink& output);
  template <class Source, class Sink>
  void DecodeChunks(Source& input, uint64_t length, Sink& output);

  Context ctx_;
  std::array<uint8_t, kChunk + 9> buffer_{};  // one chunk plus room for a padding block
  TCipherMode cipherMode_ = TCipherMode::CBC;
  TStringMode stringMode_ = TStringMode::smEncode;
  bool crcCaclFlage_ = false;
  uint32_t crc32Value_ = 0;
  bool encDecNoPosFlage_ = false;
};

}  // namespace zo
