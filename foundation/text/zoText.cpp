// zoText.cpp: Windows-1252 and UTF-8 conversions.
#include "foundation/text/zoText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <string>

namespace zo {
namespace {

// 0x80..0x9F of Windows-1252; the undefined bytes map to the C1 control of the same value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Written in place of each invalid or truncated UTF-8 sequence when decoding, and of each unpaired
// surrogate when encoding.
constexpr char16_t kReplacement = 0xFFFD;

// Picks 1 to 4 bytes by the code point's range and spreads its bits over them, so U+20AC gives
// 0xE2 0x82 0xAC. Callers pass at most U+10FFFF: either one UTF-16 unit or a decoded surrogate
// pair.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// U+1F600 minus 0x10000 is 0xF600; its top ten bits 0x3D and low ten bits 0x200 give the pair
// 0xD83D 0xDE00.
void AppendUtf16(String& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

// Length of the UTF-8 sequence led by byte b, or 0 for a byte that cannot lead one.
int SequenceLength(uint8_t b) {
  if (b < 0x80) return 1;
  // 0xC0 and 0xC1 could only lead overlong two-byte forms, and leads above 0xF4 would pass
  // U+10FFFF, so those and the continuation bytes 0x80..0xBF all give 0.
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

}  // namespace

char16_t AnsiToUnit(char byte) noexcept {
  const auto b = static_cast<uint8_t>(byte);
  // Only 0x80..0x9F need the table; every other byte is its own code point, as in Latin-1.
  return (b >= 0x80 && b <= 0x9F) ? kHighControls[b - 0x80] : static_cast<char16_t>(b);
}

char UnitToAnsi(char16_t unit) noexcept {
  // Units below 0x80 and units 0xA0..0xFF are their own byte. The rest go through a linear search
  // of the 32 table entries, so U+20AC gives 0x80, while U+0080 is not in the table and gives '?'.
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<char>(unit);
  for (size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == unit) return static_cast<char>(0x80 + i);
  }
  return '?';
}

String AnsiToString(AnsiStringView bytes) {
  String out;
  out.resize(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = AnsiToUnit(bytes[i]);
  return out;
}

AnsiString StringToAnsi(StringView text) {
  AnsiString out;
  out.resize(text.size());
  // Units convert one at a time, so a surrogate pair becomes two '?' bytes and the length is kept.
  for (size_t i = 0; i < text.size(); ++i) out[i] = UnitToAnsi(text[i]);
  return out;
}

String Utf8ToString(std::string_view utf8) {
  String out;
  // UTF-16 never needs more units than UTF-8 has bytes, so this reserve is enough.
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    const int len = SequenceLength(lead);
    if (len == 1) {
      out.push_back(lead);
      ++i;
      continue;
    }
    char32_t cp = len == 2 ? (lead & 0x1F) : len == 3 ? (lead & 0x0F) : (lead & 0x07);
    int taken = 1;
    // A lead that starts no sequence skips the loop with taken still at 1, so that single byte
    // becomes one U+FFFD.
    bool valid = len != 0;
    for (; valid && taken < len; ++taken) {
      // On a missing or non-continuation byte, taken counts only the bytes accepted so far. For E2
      // 82 41, one U+FFFD is written and scanning resumes at 0x41, which decodes as 'A'.
      if (i + taken >= utf8.size()) { valid = false; break; }
      const auto b = static_cast<uint8_t>(utf8[i + taken]);
      if ((b & 0xC0) != 0x80) { valid = false; break; }
      // Reject overlong forms, surrogates and code points above U+10FFFF at the second byte.
      if (taken == 1 && ((lead == 0xE0 && b < 0xA0) || (lead == 0xED && b > 0x9F) ||
                         (lead == 0xF0 && b < 0x90) || (lead == 0xF4 && b > 0x8F))) {
        valid = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (valid) {
      AppendUtf16(out, cp);
      i += len;
    } else {
      out.push_back(kReplacement);
      i += taken;
    }
  }
  return out;
}

std::string AnsiToUtf8(AnsiStringView bytes) {
  // Windows-1252 agrees with UTF-8 on ASCII, which every id and most names are.
  const bool ascii =
      std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii ? std::string(bytes) : StringToUtf8(AnsiToString(bytes));
}

std::string StringToUtf8(StringView text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // The pair 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600; ++i then skips the
      // low unit.
      AppendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

String Widen(std::string_view latin1) {
  String out;
  out.resize(latin1.size());
  // Bytes above 0x7F become the unit of the same value, so 0x80 gives U+0080, not the euro sign
  // that AnsiToString would give.
  for (size_t i = 0; i < latin1.size(); ++i) out[i] = static_cast<uint8_t>(latin1[i]);
  return out;
}

String DecimalText(int64_t value) { return Widen(std::to_string(value)); }

std::optional<int32_t> DecimalInt32(std::string_view text) noexcept {
  // from_chars accepts a leading minus but no plus, so a plus is dropped here first; a second sign
  // after it must then be refused.
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;  // from_chars would take "+-5"
  }
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Empty text, an out-of-range value and trailing characters such as "12a" all give nullopt.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void AppendUtf16Le(std::string& bytes, StringView text) {
  bytes.reserve(bytes.size() + text.size() * 2);
  for (const char16_t unit : text) {
    // Low byte first: u'A' appends 0x41 then 0x00.
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
}

}  // namespace zo
