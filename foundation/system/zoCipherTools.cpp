/*
 * Codes texts for storage and for URL queries. DES in ECB mode, keyed from the process cipher
 * settings, codes single strings, private strings and "$$$"-marked logon passwords.
 * EncodeUrlParams escapes each "name=value" and codes the value per coding. The keyed codings nest
 * the base64 form of the parameters, with a build stamp, inside one DES-coded "data=" parameter.
 * DecodeUrlParams splits the text, reads "encoding", and then either opens the sealed data by
 * calling itself or decodes each value in place. Every public call fetches CurrentCipherKeys() and
 * holds that shared pointer while it uses views into the keys.
 */
#include "foundation/system/zoCipherTools.h"

#include <openssl/crypto.h>

#include <cmath>
#include <string>
#include <utility>

#include "foundation/system/zoBase64.h"
#include "foundation/system/zoDES.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"

namespace zo {
namespace {

// An empty configured security id matches nothing. CRYPTO_memcmp compares all bytes whatever their
// content, and it runs only once the lengths agree.
bool IsSecurityId(AnsiStringView candidate, const CipherKeys& keys) {
  return !keys.SecurityId.empty() && candidate.size() == keys.SecurityId.size() &&
         CRYPTO_memcmp(candidate.data(), keys.SecurityId.data(), candidate.size()) == 0;
}

// Counting positions from 1, odd positions drop one code and even ones gain one, wrapping within a
// byte. For example, "AB" gives "@C".
AnsiString CommonSecurityKey(AnsiStringView securityId) {
  AnsiString key(securityId);
  for (size_t i = 0; i < key.size(); ++i) {
    // Position i + 1: odd positions go down, even ones up.
    key[i] = static_cast<char>(static_cast<unsigned char>(key[i]) + (i % 2 == 0 ? -1 : 1));
  }
  return key;
}

// The key of a keyed URL coding; empty for any other coding.
AnsiStringView UrlKey(TzoCipherEncoding coding, const CipherKeys& keys) noexcept {
  // The view points into keys, so the caller must keep that CipherKeys object alive while the view
  // is in use. The callers do this by holding the shared pointer in a local.
  switch (coding) {
    case zoCIPHENC_Mega:
      return keys.MegaKey;
    case zoCIPHENC_Service:
      return keys.ServiceKey;
    case zoCIPHENC_Internal:
      return keys.InternalKey;
    default: return {};
  }
}

// Only these three codings take the sealed "data=" path in both EncodeUrlParams and
// DecodeUrlParams.
bool IsKeyed(TzoCipherEncoding coding) noexcept {
  return coding == zoCIPHENC_Mega || coding == zoCIPHENC_Service || coding == zoCIPHENC_Internal;
}

// This is the word written after "encoding=". CodingOfWord reads it back after upper-casing.
// zoCIPHENC_None has no word, and EncodeUrlParams then writes no "encoding" parameter.
std::string_view CodingWord(TzoCipherEncoding coding) noexcept {
  switch (coding) {
    case zoCIPHENC_Base64: return "base64";
    case zoCIPHENC_Strong: return "strong";
    case zoCIPHENC_Mega: return "mega";
    case zoCIPHENC_DCW: return "dcw";
    case zoCIPHENC_Service: return "service";
    case zoCIPHENC_Internal: return "internal";
    default: return {};
  }
}

// Expects an upper-cased word. "B64" is accepted only here, on reading. An unknown word gives
// zoCIPHENC_None, so the values are then taken as they stand.
TzoCipherEncoding CodingOfWord(StringView upperWord) noexcept {
  if (upperWord == u"MEGA") return zoCIPHENC_Mega;
  if (upperWord == u"INTERNAL") return zoCIPHENC_Internal;
  if (upperWord == u"BASE64" || upperWord == u"B64") return zoCIPHENC_Base64;
  if (upperWord == u"STRONG") return zoCIPHENC_Strong;
  if (upperWord == u"SERVICE") return zoCIPHENC_Service;
  if (upperWord == u"DCW") return zoCIPHENC_DCW;
  return zoCIPHENC_None;
}

// ---- URL escapes ----

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Letters, digits and * - . _ pass; every other byte becomes "%XX".
bool PassesUnescaped(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

// Each byte is tested on its own, so a UTF-8 character is escaped byte by byte. For example, a
// blank becomes "%20" and "é" becomes "%C3%A9".
void AppendEscaped(AnsiString& out, std::string_view bytes) {
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (PassesUnescaped(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHexDigits[c >> 4]);
      out.push_back(kHexDigits[c & 0x0F]);
    }
  }
}

// Only upper-case hexadecimal digits are accepted, matching kHexDigits. A lower-case escape such
// as "%2f" stays as text.
int UpperHexValue(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass: "%" and two upper-case hexadecimal digits become their byte, the bytes produced are
// not looked at again, so Unescape(Escape(x)) == x for every x.
AnsiString Unescape(std::string_view text) {
  AnsiString out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = UpperHexValue(text[i + 1]);
      const int low = UpperHexValue(text[i + 2]);
      // A '%' that is not followed by two valid digits is copied as an ordinary character.
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high << 4 | low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Used on names and decoded values so that blanks around them, including those that came from '+',
// do not take part in comparisons.
String Trimmed(StringView text) { return String(strings_detail::TrimView(text)); }

// ---- the dcw tables ----

constexpr std::string_view kDcwSymbols =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_.~!*()$";
// A byte's 1-based position in kDcwSymbols, lowered by one shift digit, selects the output byte
// here.
constexpr std::string_view kDcwOutput =
    "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,-_@!?:";
// Ten rows of eight digits. DCWEncDecoder picks one row from the last symbol of the value and
// cycles through its digits, one per symbol.
constexpr std::array<std::string_view, 10> kDcwShifts = {
    "31415926", "27182818", "14142135", "17320508", "22360679",
    "16180339", "69314718", "57721566", "30102999", "47712125"};
constexpr int kDcwSize = 71;
static_assert(kDcwSymbols.size() == kDcwSize && kDcwOutput.size() == kDcwSize);

constexpr std::array<uint8_t, 256> MakeDcwIndex() {
  // The positions are 1-based so that 0 can mark a byte outside kDcwSymbols.
  std::array<uint8_t, 256> index{};  // 1-based position, 0 for a byte that is no symbol
  for (size_t i = 0; i < kDcwSymbols.size(); ++i) {
    index[static_cast<unsigned char>(kDcwSymbols[i])] = static_cast<uint8_t>(i + 1);
  }
  return index;
}
constexpr std::array<uint8_t, 256> kDcwIndex = MakeDcwIndex();

// ---- decoding helpers ----

// Cuts the text into its parameters (each piece ends at "&"; "+" reads as a blank).
TzoCipherUrlParams SplitParams(AnsiStringView text) {
  TzoCipherUrlParams params;
  size_t start = 0;
  // The test is "<=" so that an empty remainder still yields a piece. A text ending in '&'
  // therefore gives a final parameter with an empty name.
  while (start <= text.size()) {
    size_t end = text.find('&', start);
    if (end == AnsiStringView::npos) end = text.size();
    AnsiString piece(text.substr(start, end - start));
    for (char& c : piece) {
      if (c == '+') c = ' ';
    }
    const size_t equals = piece.find('=');
    TzoCipherUrlParam param;
    const std::string_view whole(piece);
    // The name is unescaped, read as UTF-8, upper-cased and trimmed. FindParam and the "ENCODING"
    // tests therefore compare against upper-case names.
    param.Param = Trimmed(UpperCaseText(Utf8ToString(Unescape(whole.substr(0, equals)))));
    // Without '=', RawValue stays empty. Value here is provisional: DecodeUrlParams recomputes it
    // for every parameter except "ENCODING".
    if (equals != std::string_view::npos) param.RawValue = Unescape(whole.substr(equals + 1));
    param.Value = AnsiToString(param.RawValue);
    params.push_back(std::move(param));
    start = end + 1;
  }
  return params;
}

// Returns the first parameter with that name, so a repeated name is read from its first occurrence
// only.
const TzoCipherUrlParam* FindParam(const TzoCipherUrlParams& params, StringView name) noexcept {
  for (const TzoCipherUrlParam& param : params) {
    if (param.Param == name) return &param;
  }
  return nullptr;
}

AnsiString DecodeValueBytes(const AnsiString& raw, TzoCipherEncoding coding) {
  switch (coding) {
    case zoCIPHENC_Base64: return TzoBase64::Base64ToStr(raw);
    // For the strong coding the value is base64 over the "$$$" logon form, the reverse of what
    // EncodeUrlParams writes.
    case zoCIPHENC_Strong: return TzoCipher::DecodeLogon(TzoBase64::Base64ToStr(raw));
    case zoCIPHENC_DCW: return TzoCipher::DCWEncDecoder(raw);
    default: return raw;
  }
}

// An internal URL lives for less than a day either side of its build time: one stamped further
// ahead than that would otherwise stay valid for as long as its stamp is in the future.
void CheckBuildTime(const TzoCipherUrlParams& params) {
  const TzoCipherUrlParam* buildTime = FindParam(params, u"BUILDTIME");
  // A missing BUILDTIME passes an empty stamp to the reader.
  const TDateTime built = TzoDateTime::TimeStampStrToDateTime(buildTime ? StringView(buildTime->Value) : u"");
  const TDateTime age = TzoDateTime::Now() - built;
  // The age is taken in days. Written as a negated "<", the test also rejects a NaN age, so an
  // unusable stamp is refused as well.
  if (!(std::fabs(age) < 1.0)) throw Exception(std::string(kMsgUrlExpired));
}

// Sets des up for the pass-key coding: ECB over the text coding, keyed from passKey.
void KeyPassKeyDes(TDES& des, AnsiStringView passKey) {
  // smEncode makes EncString emit and DecString expect the DES text coding rather than raw bytes.
  des.SetCipherMode(TCipherMode::ECB);
  des.SetStringMode(TStringMode::smEncode);
  des.InitialiseString(passKey);
}

}  // namespace

// ---- pass-key coding ----

AnsiString TzoCipher::EncodeString(AnsiStringView EncString, AnsiStringView PassKey) {
  // The empty-argument check runs before TDES is keyed, so no key schedule is built for nothing.
  if (EncString.empty() || PassKey.empty()) return {};
  TDES des;
  KeyPassKeyDes(des, PassKey);
  AnsiString coded;
  des.EncString(EncString, coded);
  return coded;
}

AnsiString TzoCipher::DecodeString(AnsiStringView EncString, AnsiStringView PassKey) {
  if (EncString.empty() || PassKey.empty()) return {};
  TDES des;
  KeyPassKeyDes(des, PassKey);
  AnsiString plain;
  des.DecString(EncString, plain);
  return plain;
}

AnsiString TzoCipher::EncodePrivateString(AnsiStringView EncString, AnsiStringView PassKey) {
  if (PassKey.empty()) return {};
  // The prefix comes first. TDES folds a key longer than eight bytes onto eight positions.
  const SecretText key(CurrentCipherKeys()->PrivateStringPrefix + AnsiString(PassKey));
  return EncodeString(EncString, key.View());
}

AnsiString TzoCipher::DecodePrivateString(AnsiStringView EncString, AnsiStringView PassKey) {
  if (PassKey.empty()) return {};
  const SecretText key(CurrentCipherKeys()->PrivateStringPrefix + AnsiString(PassKey));
  return DecodeString(EncString, key.View());
}

// ---- stored logon passwords ----

AnsiString TzoCipher::EncodeLogon(AnsiStringView EncString) {
  if (EncString.empty()) return {};
  const std::shared_ptr<const CipherKeys> keys = CurrentCipherKeys();
  // The "$$$" marker is what lets DecodeLogon tell a coded password from one kept in plain text.
  AnsiString marked("$$$");
  marked += EncString;
  AnsiString coded = EncodeString(marked, keys->LogonKey);
  // The marked copy holds the plain password, so it is wiped before returning.
  OPENSSL_cleanse(marked.data(), marked.size());
  return coded;
}

AnsiString TzoCipher::DecodeLogon(AnsiStringView EncString) {
  if (EncString.empty()) return {};
  const std::shared_ptr<const CipherKeys> keys = CurrentCipherKeys();
  try {
    AnsiString plain = DecodeString(EncString, keys->LogonKey);
    // A text that decodes but lacks the marker falls through and is returned unchanged.
    if (plain.starts_with("$$$")) return plain.substr(3);
  } catch (const Exception&) {
    // Not in the stored form: a password kept in plain text.
  }
  // Reached both on a DES error and on a missing marker.
  return AnsiString(EncString);
}

// ---- URL parameters ----

AnsiString TzoCipher::EncodeUrlParams(std::span<const String> Parameters, TzoCipherEncoding Encoding) {
  AnsiString body;
  if (IsKeyed(Encoding)) {
    // The inner text is "encoding=base64&..." with every value base64-coded. The build stamp is
    // then added in the same form, so the recursive decode reads all of them alike.
    AnsiString inner = EncodeUrlParams(Parameters, zoCIPHENC_Base64);
    inner += "&buildtime=";
    inner += TzoBase64::StrToBase64(TzoDateTime::DateTimeToTimeStampStr(TzoDateTime::Now(), false));
    const std::shared_ptr<const CipherKeys> keys = CurrentCipherKeys();
    // Nesting is DES in text coding under the coding's URL key, then base64. The outer text
    // becomes "encoding=mega&data=...".
    body = "data=" + TzoBase64::StrToBase64(EncodeString(inner, UrlKey(Encoding, *keys)));
  } else {
    for (size_t i = 0; i < Parameters.size(); ++i) {
      const StringView element = Parameters[i];
      const size_t equals = element.find(u'=');
      // The value is everything after the first '='. A bare name has no value and gets no '='
      // written.
      std::string value = equals == StringView::npos ? std::string() : StringToUtf8(element.substr(equals + 1));
      switch (Encoding) {
        case zoCIPHENC_Base64: value = TzoBase64::StrToBase64(value); break;
        case zoCIPHENC_Strong: value = TzoBase64::StrToBase64(EncodeLogon(value)); break;
        // The throw sits inside the loop, so an empty Parameters with DCW still gives
        // "encoding=dcw".
        case zoCIPHENC_DCW: throw Exception(std::string(kMsgUnsupportedEncoding));
        default: break;
      }
      if (i > 0) body.push_back('&');
      AppendEscaped(body, StringToUtf8(element.substr(0, equals)));
      if (equals != StringView::npos) body.push_back('=');
      AppendEscaped(body, value);
    }
  }
  AnsiString result;
  // For example, {"a=1"} gives "a=1" under None, and "encoding=base64&a=MQ%3D%3D" under Base64.
  if (Encoding != zoCIPHENC_None) {
    result = "encoding=";
    result += CodingWord(Encoding);
  }
  if (!result.empty() && !body.empty()) result.push_back('&');
  result += body;
  return result;
}

TzoCipherUrlParams TzoCipher::DecodeUrlParams(AnsiStringView UrlParamStr, TzoCipherEncoding& Encoding) {
  if (UrlParamStr.empty()) return {};
  // The text ends with the "&" the cutting appends: a trailing "&" of its own gives an empty piece.
  TzoCipherUrlParams params = SplitParams(UrlParamStr);
  const TzoCipherUrlParam* codingParam = FindParam(params, u"ENCODING");
  const TzoCipherEncoding coding = codingParam ? CodingOfWord(UpperCaseText(codingParam->Value)) : zoCIPHENC_None;
  Encoding = coding;

  if (IsKeyed(coding)) {
    // A keyed text without a second parameter is returned as split, with nothing opened.
    if (params.size() < 2) return params;
    const TzoCipherUrlParam* data = FindParam(params, u"DATA");
    const std::shared_ptr<const CipherKeys> keys = CurrentCipherKeys();
    // A missing DATA gives an empty inner text. The sealed list is then empty, and for internal
    // the build-time reader receives an empty stamp.
    const AnsiString inner =
        DecodeString(TzoBase64::Base64ToStr(data ? data->RawValue : AnsiString()), UrlKey(coding, *keys));
    // Each sealed layer is shorter than the text around it, so nesting stays linear overall.
    TzoCipherEncoding innerCoding = zoCIPHENC_None;
    TzoCipherUrlParams sealed = DecodeUrlParams(inner, innerCoding);
    // Only the internal coding is checked for age. Mega and service texts never expire.
    if (coding == zoCIPHENC_Internal) CheckBuildTime(sealed);
    return sealed;
  }

  for (TzoCipherUrlParam& param : params) {
    // The "ENCODING" parameter keeps the value read by SplitParams.
    if (param.Param == u"ENCODING") continue;
    param.Encoding = coding;
    // Under None this turns Value into the UTF-8 reading of the raw bytes, trimmed.
    param.Value = Trimmed(Utf8ToString(DecodeValueBytes(param.RawValue, coding)));
  }
  return params;
}

AnsiString TzoCipher::DCWEncDecoder(AnsiStringView Value) {
  const AnsiStringView value = strings_detail::TrimView(Value);
  if (value.empty()) return {};
  size_t shift = 0;
  // The row comes from the output byte of the last symbol. For example, 's' (position 55) maps to
  // output '1', selecting row 1. A non-digit output keeps row 0.
  if (const uint8_t last = kDcwIndex[static_cast<unsigned char>(value.back())]; last != 0) {
    const char entry = kDcwOutput[last - 1];
    if (entry >= '0' && entry <= '9') shift = static_cast<size_t>(entry - '0');
  }
  const std::string_view digits = kDcwShifts[shift];
  AnsiString out;
  out.reserve(value.size());
  size_t next = 0;
  for (const char c : value) {
    const int k = kDcwIndex[static_cast<unsigned char>(c)];
    // Bytes outside kDcwSymbols are dropped and do not use up a shift digit.
    if (k == 0) continue;
    int position = k - (digits[next] - '0');
    next = (next + 1) % 8;
    // Wraps past the start of the table. For example, a lone "1" (position 2) under row 0 gives 2
    // − 3 = −1, raised to 70, which yields '?'.
    if (position <= 0) position += kDcwSize;
    out.push_back(kDcwOutput[static_cast<size_t>(position - 1)]);
  }
  return out;
}

// ---- pass-key builders ----

AnsiString TzoCipher::GenPassKeyLogon(AnsiStringView SecuID) {
  // Each builder returns its configured key only for the exact security id, and an empty text
  // otherwise.
  const auto keys = CurrentCipherKeys();
  return IsSecurityId(SecuID, *keys) ? keys->LogonKey : AnsiString();
}

AnsiString TzoCipher::GenPassKeyMega(AnsiStringView SecuID) {
  const auto keys = CurrentCipherKeys();
  return IsSecurityId(SecuID, *keys) ? keys->MegaKey : AnsiString();
}

AnsiString TzoCipher::GenPassKeyService(AnsiStringView SecuID) {
  const auto keys = CurrentCipherKeys();
  return IsSecurityId(SecuID, *keys) ? keys->ServiceKey : AnsiString();
}

AnsiString TzoCipher::GenPassKeyInternal(AnsiStringView SecuID) {
  const auto keys = CurrentCipherKeys();
  return IsSecurityId(SecuID, *keys) ? keys->InternalKey : AnsiString();
}

AnsiString TzoCipher::GenerateCommonEncryptionKey(AnsiStringView SecuID) {
  const auto keys = CurrentCipherKeys();
  return IsSecurityId(SecuID, *keys) ? keys->CommonEncryptionKey : AnsiString();
}

AnsiString TzoCipher::GenerateCommonSecurityKey(AnsiStringView SecuID) {
  const auto keys = CurrentCipherKeys();
  // This key is derived from the id itself rather than taken from the settings.
  return IsSecurityId(SecuID, *keys) ? CommonSecurityKey(SecuID) : AnsiString();
}

}  // namespace zo
