/*
 * Checks TDES block by block and as a whole: known-answer blocks, each mode against openssl enc,
 * the chain vector kept between calls, keys and vectors built from text, the text coding, decoding
 * errors, padding, CBC-MAC, streams with a CRC32 checked against zlib, and files. Unhex, ToBlock
 * and FromBlock convert between hex, strings and TBlock. Padded applies the same 1-to-8-byte pad
 * rule the coder uses, so openssl can run with -nopad. Tests use fresh TDES objects where a vector
 * must start over, because a TDES carries its chain from call to call.
 */
#include "foundation/system/zoDES.h"

#include <zlib.h>

#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::RandomBytes;
using test::Hex;

// Two hex digits per byte; a trailing odd digit is ignored.
std::string Unhex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

// Copies exactly 8 bytes, so the caller must pass at least 8.
TBlock ToBlock(std::string_view bytes) {
  TBlock block{};
  std::copy_n(bytes.begin(), 8, block.begin());
  return block;
}

std::string FromBlock(const TBlock& block) { return std::string(block.begin(), block.end()); }

// Our padding rule: 1 to 8 bytes of the pad count.
std::string Padded(std::string plain) {
  const size_t pad = 8 - plain.size() % 8;
  plain.append(pad, static_cast<char>(pad));
  return plain;
}

// openssl enc without its own padding, in the mode's name ("des-ecb", "des-cbc", ...).
std::string OpenSsl(const std::string& cipher, const std::string& keyHex, const std::string& ivHex,
                    const std::string& data, bool decrypt = false) {
  // DES comes from openssl's legacy provider, and default is named too so the rest stays loaded.
  std::vector<std::string> argv = {"openssl", "enc", "-" + cipher, "-provider", "legacy", "-provider",
                                   "default", "-K", keyHex, "-nopad"};
  // ECB callers pass an empty vector, so no -iv is given.
  if (!ivHex.empty()) argv.insert(argv.end(), {"-iv", ivHex});
  if (decrypt) argv.push_back("-d");
  const test::ProgramResult result = test::RunProgram(argv, data);
  EXPECT_EQ(result.exitCode, 0) << cipher;
  return result.out;
}

// E sets the C++ type that must be thrown, so a test can require EInputError and not just a
// matching message.
template <class E>
void ExpectThrowWith(const std::function<void()>& action, std::string_view message, const char* className) {
  try {
    action();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const E& e) {
    EXPECT_EQ(e.what(), message);
    EXPECT_EQ(e.ClassName(), className);
  }
}

// Key, plain and cipher text triples in hex; each block is encrypted, then decrypted back in
// place.
TEST(TDES, KnownAnswerBlocksInEcb) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
      {"0E329232EA6D0D73", "8787878787878787", "0000000000000000"},
      {"0101010101010101", "95F8A5E5DD31D900", "8000000000000000"},
      {"0101010101010101", "0000000000000000", "8CA64DE9C1B123A7"},
      {"10316E028C8F3B4A", "0000000000000000", "82DCBAFBDEAB6602"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    TDES des;
    des.SetCipherMode(TCipherMode::ECB);
    const std::string key = Unhex(c.key);
    // A key length of 8 takes every byte of the 8-byte key.
    des.InitialiseByte(std::span(reinterpret_cast<const uint8_t*>(key.data()), key.size()), 8);
    TBlock out{};
    des.EncBlock(ToBlock(Unhex(c.plain)), out);
    EXPECT_EQ(Hex(FromBlock(out)), c.cipher);
    des.DecBlock(out, out);
    EXPECT_EQ(Hex(FromBlock(out)), c.plain);
  }
}

TEST(TDES, AllModesMatchOpenSslAndRoundTrip) {
  const std::string keyHex = "3B3898371520F75E";
  const std::string ivHex = "1F2E3D4C5B6A7988";
  // 9001 is not a multiple of 8, so the last block carries 7 pad bytes.
  const std::string plain = RandomBytes(9001, 5);  // exercises every S-box entry many times
  struct Case {
    TCipherMode mode;
    const char* cipher;
  } cases[] = {{TCipherMode::ECB, "des-ecb"},
               {TCipherMode::CBC, "des-cbc"},
               {TCipherMode::CFB, "des-cfb"},
               {TCipherMode::OFB, "des-ofb"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cipher);
    TDES des;
    des.SetCipherMode(c.mode);
    // smNormal gives raw bytes, which can be compared with openssl output directly.
    des.SetStringMode(TStringMode::smNormal);
    des.InitialiseString(Unhex(keyHex));
    des.LoadIVString(Unhex(ivHex));
    AnsiString coded;
    des.EncString(plain, coded);
    const bool ecb = c.mode == TCipherMode::ECB;
    EXPECT_TRUE(coded == OpenSsl(c.cipher, keyHex, ecb ? "" : ivHex, Padded(plain)));

    // A second object is used because the encoder's vector has moved past the start.
    TDES decoder;
    decoder.SetCipherMode(c.mode);
    decoder.SetStringMode(TStringMode::smNormal);
    decoder.InitialiseString(Unhex(keyHex));
    decoder.LoadIVString(Unhex(ivHex));
    AnsiString back;
    decoder.DecString(coded, back);
    EXPECT_EQ(back, plain);
  }
}

// Neither object sets a mode, so the default (CBC, as the CBC-MAC test relies on) is used, and it
// needs a vector.
TEST(TDES, ChainCarriesOverFromCallToCall) {
  const std::string plain = RandomBytes(16, 11);
  TDES whole;
  whole.SetStringMode(TStringMode::smNormal);
  whole.InitialiseString("key");
  whole.LoadIVString("vector");
  AnsiString coded;
  whole.EncString(plain, coded);

  TDES blocks;
  blocks.InitialiseString("key");
  blocks.LoadIVString("vector");
  TBlock first{};
  TBlock second{};
  // Two single-block calls must chain exactly like one string call.
  blocks.EncBlock(ToBlock(plain), first);
  blocks.EncBlock(ToBlock(plain.substr(8)), second);
  EXPECT_EQ(FromBlock(first) + FromBlock(second), coded.substr(0, 16));

  // A new vector starts a new chain.
  blocks.LoadIVString("vector");
  // After reloading the vector, the first block codes as it did the first time.
  blocks.EncBlock(ToBlock(plain), second);
  EXPECT_EQ(second, first);
}

// The ECB coding of one block under a key given as text.
std::string EcbWithTextKey(std::string_view key) {
  TDES des;
  des.SetCipherMode(TCipherMode::ECB);
  des.InitialiseString(key);
  TBlock out{};
  des.EncBlock(ToBlock("ABCDEFGH"), out);
  return FromBlock(out);
}

TEST(TDES, KeyAndVectorFromText) {
  // A 16-byte text key keeps only its last 8 bytes, and a short one is padded with zeros, matching
  // openssl's key 616263 followed by zeros.
  EXPECT_EQ(EcbWithTextKey("0123456789abcdef"), EcbWithTextKey("89abcdef")) << "later bytes replace earlier";
  EXPECT_EQ(EcbWithTextKey("abc"), EcbWithTextKey(std::string("abc\0\0\0\0\0", 8))) << "zero-filled";
  EXPECT_EQ(Hex(EcbWithTextKey("abc")), Hex(OpenSsl("des-ecb", "6162630000000000", "", "ABCDEFGH")));
  const uint8_t bytes[] = {'a', 'b', 'c', 'd'};
  TDES byKey;
  byKey.SetCipherMode(TCipherMode::ECB);
  // A key length of 3 takes only "abc" out of four bytes.
  byKey.InitialiseByte(bytes, 3);
  TBlock out{};
  byKey.EncBlock(ToBlock("ABCDEFGH"), out);
  EXPECT_EQ(FromBlock(out), EcbWithTextKey("abc")) << "Keylength limits the bytes taken";

  // A vector longer than 8 bytes folds every byte in by exclusive or.
  const std::string longIv = "ABCDEFGHIJ";
  // Bytes 9 and 10 of the vector fold into positions 0 and 1.
  uint8_t folded[8] = {'A' ^ 'I', 'B' ^ 'J', 'C', 'D', 'E', 'F', 'G', 'H'};
  TDES byText;
  byText.InitialiseString("k");
  byText.LoadIVString(longIv);
  TDES byBytes;
  byBytes.InitialiseString("k");
  byBytes.LoadIVByte(folded, 8);
  TBlock a{};
  TBlock b{};
  byText.EncBlock(ToBlock("12345678"), a);
  byBytes.EncBlock(ToBlock("12345678"), b);
  EXPECT_EQ(a, b);
}

TEST(TDES, TextCodingOfStrings) {
  TDES des;
  des.SetCipherMode(TCipherMode::ECB);
  des.InitialiseString("secret");
  AnsiString coded;
  des.EncString("8 bytes!", coded);
  // The default string mode is the text coding; 8 bytes gain a full pad block, and 16 bytes give
  // 22 symbols.
  EXPECT_EQ(coded.size(), 22u) << "16 coded bytes";
  // Base64's bit layout over our alphabet, without padding: python translates the standard form.
  des.SetStringMode(TStringMode::smNormal);
  AnsiString raw;
  des.EncString("8 bytes!", raw);
  EXPECT_EQ(coded,
            test::Python("import sys,base64\n"
                         "std='ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'\n"
                         "our='+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz'\n"
                         "e=base64.b64encode(sys.stdin.buffer.read()).decode().rstrip('=')\n"
                         "sys.stdout.write(e.translate(str.maketrans(std,our)))",
                         raw));
  des.SetStringMode(TStringMode::smEncode);
  // Round trip for one byte, exactly one block and 1000 random bytes.
  for (const std::string& plain : {std::string("x"), std::string("8 bytes!"), RandomBytes(1000, 2)}) {
    AnsiString text;
    AnsiString back;
    des.EncString(plain, text);
    des.DecString(text, back);
    EXPECT_EQ(back, plain);
  }
  // Empty input gives empty output both ways.
  des.EncString("", coded);
  EXPECT_EQ(coded, "");
  des.DecString("", coded);
  EXPECT_EQ(coded, "");
}

TEST(TDES, DecodingErrors) {
  TDES des;
  des.SetCipherMode(TCipherMode::ECB);
  des.InitialiseString("secret");
  AnsiString out = "stale";
  // "=", a blank and CR LF are all outside the alphabet; the output is cleared even though
  // decoding throws.
  for (const char* text : {"=", "abc def", "ab\r\ncd"}) {
    SCOPED_TRACE(text);
    ExpectThrowWith<Exception>([&] { des.DecString(text, out); }, kMsgDESInvalidCharacter, "EConvertError");
    EXPECT_EQ(out, "");
  }
  // Ten symbols decode to 7 bytes, less than a block; in smNormal, 7 raw bytes fall short too.
  ExpectThrowWith<EInputError>([&] { des.DecString("0123456789", out); }, kMsgDESInputTooShort, "EInputError");
  des.SetStringMode(TStringMode::smNormal);
  ExpectThrowWith<EInputError>([&] { des.DecString("1234567", out); }, kMsgDESInputTooShort, "EInputError");
}

// A last byte of 1 to 8 removes that many bytes; 0 and counts above 8 still drop only the last
// byte, keeping 7.
TEST(TDES, FinalBlockPadding) {
  // Build coded data whose decoded last byte is c, then decode it as a string.
  struct Case {
    uint8_t last;
    size_t kept;
  } cases[] = {{0, 7}, {1, 7}, {8, 0}, {9, 7}, {0xFF, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.last));
    TDES des;
    des.SetCipherMode(TCipherMode::ECB);
    des.SetStringMode(TStringMode::smNormal);
    des.InitialiseString("pad");
    TBlock plain = ToBlock("ABCDEFG?");
    plain[7] = c.last;
    TBlock cipher{};
    des.EncBlock(plain, cipher);
    AnsiString out;
    des.DecString(FromBlock(cipher) + "xyz", out);  // the partial trailing block is ignored
    EXPECT_EQ(out, FromBlock(plain).substr(0, c.kept));
  }
}

// The key is checked before the vector, ECB needs no vector, CBC-MAC needs CBC mode, and Burn
// forgets the key.
TEST(TDES, KeyAndVectorStates) {
  TDES des;
  AnsiString out;
  TBlock block{};
  ExpectThrowWith<EKeyError>([&] { des.EncString("x", out); }, kMsgDESKeyNotSet, "EKeyError");
  des.InitialiseString("key");
  ExpectThrowWith<EKeyError>([&] { des.EncBlock(block, block); }, kMsgDESIVNotSet, "EKeyError");
  ExpectThrowWith<EKeyError>([&] { des.CBCMACBlock(block); }, kMsgDESIVNotSet, "EKeyError");
  des.SetCipherMode(TCipherMode::ECB);
  EXPECT_NO_THROW(des.EncString("x", out));
  // The CBC-MAC text is cleared even though it throws.
  ExpectThrowWith<EKeyError>([&] { des.CBCMACString(out); }, kMsgDESModeNotCBC, "EKeyError");
  EXPECT_EQ(out, "");
  des.Burn();
  ExpectThrowWith<EKeyError>([&] { des.DecString("x", out); }, kMsgDESKeyNotSet, "EKeyError");
  EXPECT_EQ(TDES::GetVersion(), "DES 1.15");
}

// 40 bytes gain a full pad block, so the MAC is the coded pad block; CBCMACString writes it as
// hex.
TEST(TDES, CbcMacIsTheLastCipherBlock) {
  TDES des;
  des.SetStringMode(TStringMode::smNormal);
  des.InitialiseString("mackey");
  des.LoadIVString(std::string(8, '\0'));
  AnsiString coded;
  des.EncString(RandomBytes(40, 4), coded);
  TBlock mac{};
  des.CBCMACBlock(mac);
  EXPECT_EQ(FromBlock(mac), coded.substr(coded.size() - 8));
  AnsiString text;
  des.CBCMACString(text);
  EXPECT_EQ(text, Hex(coded.substr(coded.size() - 8)));
}

// A TDES in CBC mode with a fixed key and vector.
void Prepare(TDES& des) {
  des.SetStringMode(TStringMode::smNormal);
  des.InitialiseString("streamkey");
  des.LoadIVString("streamiv");
}

TEST(TDES, StreamsMatchStringsAndCarryTheCrc) {
  // Sizes include empty, under a block, one block, and both sides of 4096 and 8192.
  for (const size_t size : {0u, 5u, 8u, 4095u, 4096u, 8192u, 10001u}) {
    SCOPED_TRACE(size);
    const std::string plain = RandomBytes(size, static_cast<unsigned>(size));
    TDES encoder;
    Prepare(encoder);
    encoder.SetCrcCaclFlage(true);
    std::istringstream in(plain);
    std::ostringstream coded;
    encoder.EncStream(in, coded);

    TDES reference;
    Prepare(reference);
    AnsiString expected;
    reference.EncString(plain, expected);
    EXPECT_TRUE(coded.str() == expected) << "empty input writes nothing";

    TDES decoder;
    Prepare(decoder);
    decoder.SetCrcCaclFlage(true);
    std::istringstream codedIn(coded.str());
    std::ostringstream back;
    decoder.DecStream(codedIn, back);
    EXPECT_EQ(back.str(), plain);
    const auto zlibCrc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(plain.data()),
                                                     static_cast<uInt>(plain.size())));
    // Both encoder and decoder report the CRC32 of the plain bytes, equal to zlib's crc32 seeded
    // with 0.
    EXPECT_EQ(encoder.Crc32Value(), zlibCrc);
    EXPECT_EQ(decoder.Crc32Value(), zlibCrc);
  }
}

TEST(TDES, StreamFromCurrentPosition) {
  const std::string plain = RandomBytes(30, 8);
  TDES des;
  Prepare(des);
  // With the flag set, coding starts at the input's read position and appends after what the
  // output already holds: 20 bytes become 24.
  des.SetEncDecNoPosFlage(true);
  std::istringstream in(plain);
  in.seekg(10);
  std::ostringstream out;
  out << "head";
  des.EncStream(in, out);
  EXPECT_EQ(out.str().size(), 4u + 24u);

  TDES reference;
  Prepare(reference);
  AnsiString expected;
  reference.EncString(plain.substr(10), expected);
  EXPECT_EQ(out.str().substr(4), expected);

  // Without the flag both streams start over from their beginning.
  TDES whole;
  Prepare(whole);
  std::ostringstream overwritten;
  overwritten << "garbage";
  // Without the flag, the input is read from its start even though the first call consumed it, and
  // the output is rewritten from its start: 30 bytes become 32, with "garbage" gone.
  whole.EncStream(in, overwritten);
  EXPECT_EQ(overwritten.str().size(), 32u);
}

TEST(TDES, StreamDecodingIgnoresAPartialBlockAndBadPadding) {
  TDES des;
  des.SetCipherMode(TCipherMode::ECB);
  des.SetStringMode(TStringMode::smNormal);
  des.InitialiseString("k");
  TBlock cipher{};
  // The trailing "abc" is not a whole block and is skipped; the bad count still drops one byte.
  des.EncBlock(ToBlock("ABCDEFG\x20"), cipher);  // last byte 32: not a pad count
  std::istringstream in(FromBlock(cipher) + "abc");
  std::ostringstream out;
  des.DecStream(in, out);
  EXPECT_EQ(out.str(), "ABCDEFG");
  // A stream shorter than a block writes nothing.
  std::istringstream tiny("abc");
  std::ostringstream none;
  des.DecStream(tiny, none);
  EXPECT_EQ(none.str(), "");
}

TEST(TDES, FilesRoundTrip) {
  const test::TempDir dir;
  const std::string folder = dir.Folder();
  for (const size_t size : {0u, 4096u, 10000u}) {
    SCOPED_TRACE(size);
    const std::string plain = RandomBytes(size, 77);
    test::WriteFileBytes(folder + "plain", plain);
    TDES encoder;
    Prepare(encoder);
    encoder.EncFile(folder + "plain", folder + "coded");
    const std::string coded = test::ReadFileBytes(folder + "coded");
    // The coded size is the plain size rounded down to a block, plus 8 for padding; an empty file
    // gives 8.
    EXPECT_EQ(coded.size(), size / 8 * 8 + 8);
    // The ninth key byte replaces the first: the key is "ytreamke".
    EXPECT_TRUE(coded == OpenSsl("des-cbc", Hex("ytreamke"), Hex("streamiv"), Padded(plain)));

    // DecFile must replace the old, longer content.
    test::WriteFileBytes(folder + "back", "old content that must go away");
    TDES decoder;
    Prepare(decoder);
    decoder.DecFile(folder + "coded", folder + "back");
    EXPECT_EQ(test::ReadFileBytes(folder + "back"), plain);
  }
}

TEST(TDES, FileErrors) {
  const test::TempDir dir;
  const std::string folder = dir.Folder();
  test::WriteFileBytes(folder + "in", "precious");
  TDES des;
  Prepare(des);
  // A missing input, an output folder that does not exist, and output onto the input itself each
  // throw a file error.
  ExpectThrowWith<EFileError>([&] { des.EncFile(folder + "missing", folder + "out"); },
                              kMsgDESInputFileNotFound, "EFileError");
  ExpectThrowWith<EFileError>([&] { des.EncFile(folder + "in", folder + "no/such/out"); },
                              kMsgDESOutputFileNotOpened, "EFileError");
  ExpectThrowWith<EFileError>([&] { des.EncFile(folder + "in", folder + "in"); }, kMsgDESOutputFileNotOpened,
                              "EFileError");
  EXPECT_EQ(test::ReadFileBytes(folder + "in"), "precious") << "coding a file onto itself loses nothing";
  // An object without a key throws EKeyError, here with an existing input file.
  TDES noKey;
  ExpectThrowWith<EKeyError>([&] { noKey.DecFile(folder + "in", folder + "out"); }, kMsgDESKeyNotSet,
                             "EKeyError");
}

}  // namespace
}  // namespace zo
