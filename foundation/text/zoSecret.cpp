// zoSecret.cpp: showing, masking and comparing secrets such as instance tokens (foundation/text).
//
// Masking looks at a text once. Every byte of a form of the secret is a byte of the secret or of an
// escape ("%", "\", "x", "u", hexadecimal digits, "+" for a blank), so a form lies within a run of such
// bytes at least as long as a run of the secret. The scan classes 64 bytes at a time by a few byte ranges
// that hold all of them and looks closer only where it finds such a run. A run without an escape is
// searched for the secret's runs as it stands, a packed window of its bytes tested against a bit filter
// of the secret's runs; a run with escapes also goes through their decoders (one per round, each fed by
// the one before as the bytes come, as the rounds would decode the whole text), each round searched the
// same way. A text without a run costs the scan and the copy.
#include "foundation/text/zoSecret.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <type_traits>
#include <utility>

#include "platform/locale/zoLocale.h"

namespace zo {
namespace {

constexpr size_t kShownTail = 4;
constexpr size_t kMinLengthWithTail = 16;
// Units of the longest escape ("%u0035") and the most UTF-8 bytes of one character.
constexpr size_t kLongestEscape = 6;
constexpr size_t kLongestSequence = 4;
// The bit that tells an ASCII letter's cases apart.
constexpr unsigned kCaseBit = 0x20;

template <class Text, class View>
Text Masked(View secret, View stars) {
  if (secret.empty()) return Text();
  Text result(stars);
  if (secret.size() >= kMinLengthWithTail) result.append(secret.substr(secret.size() - kShownTail));
  return result;
}

using Span = std::pair<size_t, size_t>;  // [begin, end) of the text

// Adds a span, joined to the last one where they overlap (the windows of one place come so); spans that
// only meet stay two, as MaskOnce replaces them.
void AddSpan(std::vector<Span>& spans, size_t begin, size_t end) {
  if (!spans.empty() && begin >= spans.back().first && begin < spans.back().second) {
    spans.back().second = std::max(spans.back().second, end);
  } else {
    spans.emplace_back(begin, end);
  }
}

// One byte of a text after some rounds of decoding escapes, with the span of the text it was read from.
// Left uninitialised where it is held for later: every scan writes the items before it reads them.
struct Item {
  unsigned char value;
  size_t first;
  size_t end;
};

int HexValue(unsigned char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

unsigned char AsciiLower(unsigned char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

unsigned char AsciiUpper(unsigned char c) noexcept {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

bool IsContinuation(unsigned char c) noexcept { return (c & 0xC0) == 0x80; }

template <class Char>
char32_t UnitOf(Char c) noexcept {
  return static_cast<std::make_unsigned_t<Char>>(c);
}

// The UTF-8 bytes of a code point below U+10000 that is no surrogate; returns their count.
size_t EncodeUtf8(char32_t cp, unsigned char* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<unsigned char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<unsigned char>(0xC0 | cp >> 6);
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    return 2;
  }
  out[0] = static_cast<unsigned char>(0xE0 | cp >> 12);
  out[1] = static_cast<unsigned char>(0x80 | (cp >> 6 & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
  return 3;
}

// Folds the UTF-8 sequence of Length bytes at Bytes in place under the case rule (upper case, then lower
// case, so that a character, its upper and its lower case fold alike) where the folded character takes
// as many bytes; anything else stays.
void FoldSequence(unsigned char* bytes, size_t length) noexcept {
  if (length < 2 || length > 3) return;  // ASCII folds as ASCII; beyond the BMP nothing changes case
  char32_t cp = bytes[0] & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) cp = cp << 6 | (bytes[i] & 0x3F);
  const bool valid =
      (length == 2 && cp >= 0x80) || (length == 3 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF));
  if (!valid) return;
  const char16_t folded = platform::LowerCaseUnit(platform::UpperCaseUnit(static_cast<char16_t>(cp)));
  if (folded >= 0xD800 && folded <= 0xDFFF) return;
  unsigned char encoded[3];
  if (EncodeUtf8(folded, encoded) == length) std::copy(encoded, encoded + length, bytes);
}

// The byte count of the UTF-8 sequence a lead byte starts, 0 for a byte that starts none.
size_t SequenceLength(unsigned char lead) noexcept {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// The secret's UTF-8 bytes, each character folded as FoldSequence folds text.
std::string FoldedSecret(const std::string& secret) {
  std::string folded = secret;
  for (size_t at = 0; at < folded.size();) {
    const size_t length = std::max<size_t>(1, SequenceLength(static_cast<unsigned char>(folded[at])));
    if (length == 1) {
      folded[at] = static_cast<char>(AsciiLower(static_cast<unsigned char>(folded[at])));
    } else if (at + length <= folded.size()) {
      FoldSequence(reinterpret_cast<unsigned char*>(folded.data() + at), length);
    }
    at += length;
  }
  return folded;
}

// An escape that the items held so far start: found (its length and the bytes it stands for), none, or
// not yet known.
struct EscapeRead {
  enum { kMore, kNone, kFound } state = kNone;
  size_t length = 0;
  unsigned char bytes[3] = {};
  size_t byteCount = 0;
};

// The escape at Items[0], of Count items: "%XX" and "\xXX" (a byte), "%uXXXX" (a UTF-16 unit that is no
// surrogate, as the URL decoder reads it); kMore while the items end before it could be told.
EscapeRead ReadEscape(const Item* items, size_t count) noexcept {
  EscapeRead read;
  const unsigned char lead = items[0].value;
  if (count < 2) {
    read.state = EscapeRead::kMore;
    return read;
  }
  const unsigned char second = AsciiLower(items[1].value);
  const bool unit = lead == '%' && second == 'u';
  if (lead == '\\' && second != 'x') return read;
  const size_t digitsFrom = lead == '%' && !unit ? 1 : 2;
  const size_t length = unit ? kLongestEscape : digitsFrom + 2;
  int value = 0;
  for (size_t i = digitsFrom; i < std::min(count, length); ++i) {
    const int digit = HexValue(items[i].value);
    if (digit < 0) return read;
    value = value << 4 | digit;
  }
  if (count < length) {
    read.state = EscapeRead::kMore;
    return read;
  }
  if (unit && value >= 0xD800 && value < 0xE000) return read;
  read.state = EscapeRead::kFound;
  read.length = length;
  read.byteCount = unit ? EncodeUtf8(static_cast<char32_t>(value), read.bytes) : 1;
  if (!unit) read.bytes[0] = static_cast<unsigned char>(value);
  return read;
}

// Where the UTF-8 sequence of the last character that begins before At ends: At itself where that ends
// by At or no lead byte stands within a sequence's length before At (bytes that are no UTF-8).
size_t SequenceEnd(std::string_view text, size_t at) {
  for (size_t back = 1; back <= kLongestSequence && back <= at; ++back) {
    const auto byte = static_cast<unsigned char>(text[at - back]);
    if (IsContinuation(byte)) continue;
    return std::max(at, at - back + SequenceLength(byte));
  }
  return at;
}

// The span widened to whole UTF-8 sequences of text, so that no mask splits a character: its ends move
// only into a character whose lead byte's sequence reaches across them. Stray continuation bytes (bytes
// that are no UTF-8) before or after it leave the characters beside them out of the mask, and stay.
Span WholeCharacters(std::string_view text, Span span) {
  const auto byteAt = [text](size_t at) { return static_cast<unsigned char>(text[at]); };
  if (span.first < text.size() && IsContinuation(byteAt(span.first))) {
    for (size_t back = 1; back < kLongestSequence && back <= span.first; ++back) {
      const unsigned char lead = byteAt(span.first - back);
      if (IsContinuation(lead)) continue;
      if (SequenceLength(lead) > back) span.first -= back;
      break;
    }
  }
  const size_t reach = std::min(SequenceEnd(text, span.second), text.size());
  while (span.second < reach && IsContinuation(byteAt(span.second))) ++span.second;
  return span;
}

// The last Window bytes packed into Packed, as the secret's runs are kept.
uint64_t KeyOfWindow(uint64_t packed, size_t window) noexcept {
  return window == sizeof(uint64_t) ? packed : packed & ((uint64_t{1} << 8 * window) - 1);
}

// Bits of the 64 units at Text (fewer at its end: Count) that Table marks; units past 255 count as 255.
template <class Char>
uint64_t RangeBits(const Char* text, size_t count, const std::array<unsigned char, 256>& table) noexcept {
  uint64_t bits = 0;
  for (size_t i = 0; i < count; ++i) {
    const char32_t unit = UnitOf(text[i]);
    bits |= uint64_t{table[unit < 256 ? unit : 255] != 0} << i;
  }
  return bits;
}

// Windows of Length set bits in Bits: the bit where each begins.
uint64_t WindowStarts(uint64_t bits, size_t length) noexcept {
  uint64_t starts = bits;
  size_t covered = 1;
  while (covered < length) {
    const size_t step = std::min(covered, length - covered);
    starts &= starts >> step;
    covered += step;
  }
  return starts;
}

}  // namespace

// The search through one run of a text: the run's bytes as they stand (round 0) and after each round of
// decoding escapes, each round searched for the secret's runs. Lives for one MaskOnce.
class SecretScanner final {
 public:
  SecretScanner(const SecretMask& Mask, std::vector<Span>& Spans) : mask_(Mask), spans_(Spans) {}

  // Searches Text[Begin, End), a run of form units bounded by units that are none; Escapes: the run holds
  // a unit that starts an escape (or "+").
  template <class Char>
  void Run(std::basic_string_view<Char> Text, size_t Begin, size_t End, bool Escapes) {
    rounds_ = Escapes ? kSecretEscapeDepth : 0;
    for (size_t round = 0; round <= rounds_; ++round) {
      finders_[round].Reset();
      decoders_[round].count = 0;
    }
    for (size_t at = Begin; at < End; ++at)
      Emit(0, Item{static_cast<unsigned char>(UnitOf(Text[at])), at, at + 1});
    for (size_t round = 1; round <= rounds_; ++round) Decode(round, true);
    for (size_t round = 0; round <= rounds_; ++round) Finish(finders_[round]);
  }

 private:
  // The search of one round: the last bytes packed into one number, as the secret's runs are, and where
  // each of them began; a UTF-8 sequence is folded once it is whole.
  struct Finder {
    uint64_t key = 0;
    size_t count = 0;
    std::array<size_t, kMaskedSecretRun> firsts;
    std::array<Item, kLongestSequence> pending;
    size_t pendingCount = 0;
    size_t pendingLength = 0;

    void Reset() noexcept {
      key = 0;
      count = 0;
      pendingCount = 0;
    }
  };
  // The decoder of one round: the items of the round before that may still start an escape.
  struct Decoder {
    std::array<Item, kLongestEscape> items;
    size_t count = 0;

    void Drop(size_t n) noexcept {
      std::move(items.begin() + static_cast<ptrdiff_t>(n), items.begin() + static_cast<ptrdiff_t>(count),
                items.begin());
      count -= n;
    }
  };

  // An item of Round's text: searched, and handed to the next round's decoder.
  void Emit(size_t Round, const Item& Next) {
    Push(finders_[Round], Next);
    if (Round < rounds_) {
      Decoder& next = decoders_[Round + 1];
      next.items[next.count++] = Next;
      Decode(Round + 1, false);
    }
  }

  // Decodes what Round's decoder holds as far as it can be told (all of it AtEnd), greedily from the left
  // as one round over the whole text would.
  void Decode(size_t Round, bool AtEnd) {
    Decoder& decoder = decoders_[Round];
    while (decoder.count > 0) {
      const Item lead = decoder.items[0];
      if (lead.value != '%' && lead.value != '\\') {
        Emit(Round, lead.value == '+' ? Item{' ', lead.first, lead.end} : lead);
        decoder.Drop(1);
        continue;
      }
      EscapeRead escape = ReadEscape(decoder.items.data(), decoder.count);
      if (escape.state == EscapeRead::kMore) {
        if (!AtEnd) return;
        escape.state = EscapeRead::kNone;
      }
      if (escape.state == EscapeRead::kNone) {
        Emit(Round, lead);
        decoder.Drop(1);
        continue;
      }
      const size_t end = decoder.items[escape.length - 1].end;
      for (size_t i = 0; i < escape.byteCount; ++i) Emit(Round, Item{escape.bytes[i], lead.first, end});
      decoder.Drop(escape.length);
    }
  }

  void Push(Finder& finder, const Item& next) {
    if (!mask_.foldsText_) {
      Take(finder, AsciiLower(next.value), next.first, next.end);
      return;
    }
    if (finder.pendingCount > 0) {
      if (IsContinuation(next.value)) {
        finder.pending[finder.pendingCount++] = next;
        if (finder.pendingCount == finder.pendingLength) TakePending(finder, true);
        return;
      }
      TakePending(finder, false);  // a cut sequence: its bytes as they are
    }
    const size_t length = SequenceLength(next.value);
    if (length > 1) {
      finder.pending[0] = next;
      finder.pendingCount = 1;
      finder.pendingLength = length;
      return;
    }
    Take(finder, AsciiLower(next.value), next.first, next.end);
  }

  void TakePending(Finder& finder, bool whole) {
    unsigned char bytes[kLongestSequence];
    for (size_t i = 0; i < finder.pendingCount; ++i) bytes[i] = finder.pending[i].value;
    if (whole) FoldSequence(bytes, finder.pendingCount);
    const size_t count = std::exchange(finder.pendingCount, 0);
    for (size_t i = 0; i < count; ++i) Take(finder, bytes[i], finder.pending[i].first, finder.pending[i].end);
  }

  void Finish(Finder& finder) {
    if (finder.pendingCount > 0) TakePending(finder, false);
  }

  void Take(Finder& finder, unsigned char byte, size_t first, size_t end) {
    const size_t window = mask_.window_;
    finder.key = finder.key << 8 | byte;
    finder.firsts[finder.count % kMaskedSecretRun] = first;
    ++finder.count;
    if (finder.count < window) return;
    if (mask_.Finds(KeyOfWindow(finder.key, window))) {
      AddSpan(spans_, finder.firsts[(finder.count - window) % kMaskedSecretRun], end);
    }
  }

  const SecretMask& mask_;
  std::vector<Span>& spans_;
  size_t rounds_ = 0;
  std::array<Finder, kSecretEscapeDepth + 1> finders_;
  std::array<Decoder, kSecretEscapeDepth + 1> decoders_;  // [0] is not used
};

SecretMask::SecretMask(AnsiStringView Secret) {
  if (Secret.empty()) return;
  static_assert(kMaskedSecretRun == sizeof(uint64_t), "a run is packed into one number");
  const std::string secret = StringToUtf8(AnsiToString(Secret));
  const std::string folded = FoldedSecret(secret);
  window_ = std::min(kMaskedSecretRun, folded.size());
  uint64_t packed = 0;
  for (size_t i = 0; i < folded.size(); ++i) {
    packed = packed << 8 | static_cast<unsigned char>(folded[i]);
    if (i + 1 >= window_) keys_.push_back(KeyOfWindow(packed, window_));
  }
  std::sort(keys_.begin(), keys_.end());
  keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
  for (const uint64_t key : keys_) keyFilter_[FilterBit(key) / 64] |= uint64_t{1} << FilterBit(key) % 64;

  for (const char c : secret + folded) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      foldsText_ = true;
      continue;
    }
    formUnit_[AsciiLower(byte)] = formUnit_[AsciiUpper(byte)] = kForm;
  }
  for (const unsigned char c : std::string_view("xXuU0123456789abcdefABCDEF")) formUnit_[c] = kForm;
  formUnit_['%'] = formUnit_['\\'] = kEscapeLead;
  blankIsForm_ = secret.find(' ') != std::string::npos;
  if (blankIsForm_) formUnit_['+'] = kEscapeLead;
  if (foldsText_) std::fill(formUnit_.begin() + 0x80, formUnit_.end(), kForm);

  // The form units as ranges of units with the bit of an ASCII letter's case set (fewer ranges to test);
  // too many are joined where they lie closest, so the ranges hold more units than the forms use.
  std::array<bool, 256> caseless{};
  for (size_t unit = 0; unit < formUnit_.size(); ++unit) {
    if (formUnit_[unit] != kNoForm) caseless[unit | kCaseBit] = true;
  }
  std::vector<std::pair<size_t, size_t>> ranges;  // [first, last]
  for (size_t unit = 0; unit < caseless.size(); ++unit) {
    if (!caseless[unit]) continue;
    if (!ranges.empty() && ranges.back().second + 1 == unit) {
      ranges.back().second = unit;
    } else {
      ranges.emplace_back(unit, unit);
    }
  }
  while (ranges.size() > kMostRanges) {
    size_t closest = 0;
    for (size_t i = 1; i + 1 < ranges.size(); ++i) {
      if (ranges[i + 1].first - ranges[i].second < ranges[closest + 1].first - ranges[closest].second)
        closest = i;
    }
    ranges[closest].second = ranges[closest + 1].second;
    ranges.erase(ranges.begin() + static_cast<ptrdiff_t>(closest) + 1);
  }
  for (const auto& [first, last] : ranges) {
    ranges_[rangeCount_++] = {static_cast<unsigned char>(first), static_cast<unsigned char>(last - first)};
    for (size_t unit = 0; unit < inRanges_.size(); ++unit) {
      if ((unit | kCaseBit) >= first && (unit | kCaseBit) <= last) inRanges_[unit] = 1;
    }
  }

  // A character of Windows-1252 takes up to 3 bytes of UTF-8, and each round of escapes makes one
  // character up to kLongestEscape.
  constexpr size_t kUtf8BytesPerChar = 3;
  size_t perByte = 1;
  for (size_t round = 0; round < kSecretEscapeDepth; ++round) perByte *= kLongestEscape;
  const size_t bound = kMaxSecretLookahead / (kUtf8BytesPerChar * perByte);
  lookahead_ = Secret.size() >= bound ? kMaxSecretLookahead : Secret.size() * kUtf8BytesPerChar * perByte;

  shownText_ = AnsiToString(MaskSecret(Secret));
  shown_ = StringToUtf8(shownText_);
}

const SecretMask& SecretMask::None() noexcept {
  static const SecretMask kNone;
  return kNone;
}

bool SecretMask::HoldsKey(uint64_t Key) const noexcept {
  return std::binary_search(keys_.begin(), keys_.end(), Key);
}

// The first unit at or after From that begins window_ units within the ranges (npos: none). Units
// within the ranges need not be form units, but every form unit is within them.
template <class Char>
size_t SecretMask::FlaggedWindow(std::basic_string_view<Char> Text, size_t From) const noexcept {
  constexpr size_t kBlock = 64;
  const size_t n = Text.size();
#if defined(__SSE2__)
  // A unit is within [lo, lo + span] when unit - lo, moved by 128 and read as signed, is below
  // span - 127; a range that is not used holds nothing (below -128).
  __m128i moves[kMostRanges];
  __m128i limits[kMostRanges];
  for (size_t r = 0; r < kMostRanges; ++r) {
    moves[r] = _mm_set1_epi8(static_cast<char>(r < rangeCount_ ? 0x80 - ranges_[r].lo : 0));
    limits[r] = _mm_set1_epi8(static_cast<char>(r < rangeCount_ ? ranges_[r].span - 127 : -128));
  }
  const __m128i caseBit = _mm_set1_epi8(static_cast<char>(kCaseBit));
  // 16 units as bytes, those past 255 as 255.
  const auto load = [](const Char* at) {
    if constexpr (sizeof(Char) == 1) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    } else {
      // The pack reads units as signed: those past 255 become 255 first.
      const auto byteOf = [](__m128i units) {
        const __m128i small = _mm_cmpeq_epi16(_mm_srli_epi16(units, 8), _mm_setzero_si128());
        return _mm_or_si128(_mm_and_si128(units, small), _mm_andnot_si128(small, _mm_set1_epi16(0xFF)));
      };
      return _mm_packus_epi16(byteOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at))),
                              byteOf(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 8))));
    }
  };
  const auto within = [&]<size_t... R>(__m128i units, std::index_sequence<R...>) {
    __m128i any = _mm_setzero_si128();
    ((any = _mm_or_si128(any, _mm_cmplt_epi8(_mm_add_epi8(units, moves[R]), limits[R]))), ...);
    return any;
  };
  // The bits of the 64 units at Block.
  const auto blockBits = [&](const Char* block) {
    uint64_t bits = 0;
    for (size_t part = 0; part < kBlock / 16; ++part) {
      const __m128i units = _mm_or_si128(load(block + 16 * part), caseBit);
      const auto found = _mm_movemask_epi8(within(units, std::make_index_sequence<kMostRanges>()));
      bits |= uint64_t{static_cast<uint16_t>(found)} << (16 * part);
    }
    return bits;
  };
#endif
  size_t at = From;
  while (at + window_ <= n) {
    const size_t count = std::min(kBlock, n - at);
#if defined(__SSE2__)
    // The last block ends with the text: it begins before At, whose bits are shifted out.
    const uint64_t bits = count == kBlock ? blockBits(Text.data() + at)
                          : n >= kBlock   ? blockBits(Text.data() + n - kBlock) >> (kBlock - count)
                                          : RangeBits(Text.data() + at, count, formUnit_);
#else
    const uint64_t bits = RangeBits(Text.data() + at, count, formUnit_);
#endif
    if (const uint64_t starts = WindowStarts(bits, window_); starts != 0)
      return at + std::countr_zero(starts);
    if (count < kBlock) break;
    at += kBlock - (window_ - 1);  // a window across the block's end begins in the next one
  }
  return std::basic_string_view<Char>::npos;
}

// Adds the spans of a run without escapes where its bytes, as they stand, spell a run of the secret.
template <class Char>
void SecretMask::FindInPlainRun(std::basic_string_view<Char> Text, size_t Begin, size_t End,
                                std::vector<std::pair<size_t, size_t>>& Spans) const {
  const size_t window = window_;
  uint64_t packed = 0;
  for (size_t at = Begin; at < End; ++at) {
    packed = packed << 8 | AsciiLower(static_cast<unsigned char>(UnitOf(Text[at])));
    if (at + 1 - Begin >= window && Finds(KeyOfWindow(packed, window)))
      AddSpan(Spans, at + 1 - window, at + 1);
  }
}

template <class Char>
size_t SecretMask::ReachIn(std::basic_string_view<Char> Text, size_t Cut) const noexcept {
  if (Empty() || Cut == 0 || Cut >= Text.size()) return std::min(Cut, Text.size());
  if (!IsFormUnit(UnitOf(Text[Cut - 1])) || !IsFormUnit(UnitOf(Text[Cut]))) return Cut;
  const size_t limit = Text.size() - Cut > lookahead_ ? Cut + lookahead_ : Text.size();
  size_t end = Cut + 1;
  while (end < limit && IsFormUnit(UnitOf(Text[end]))) ++end;
  return end;
}

size_t SecretMask::Reach(std::string_view Text, size_t Cut) const noexcept { return ReachIn(Text, Cut); }

size_t SecretMask::Reach(StringView Text, size_t Cut) const noexcept { return ReachIn(Text, Cut); }

// One pass: every place a run of Text shows in Out, with the rest copied; false (Out untouched) when
// there is none.
template <class Char>
bool SecretMask::MaskOnce(std::basic_string_view<Char> Text, std::basic_string<Char>& Out) const {
  const auto kind = [this, Text](size_t at) { return FormKind(UnitOf(Text[at])); };
  const auto inRanges = [this, Text](size_t at) {
    const char32_t unit = UnitOf(Text[at]);
    return inRanges_[unit < inRanges_.size() ? unit : inRanges_.size() - 1] != 0;
  };
  std::vector<Span> spans;
  SecretScanner scanner(*this, spans);
  const size_t n = Text.size();
  // Units before Next are searched or lie outside every run; the unit before it is no form unit.
  for (size_t next = 0;;) {
    size_t at = FlaggedWindow(Text, next);
    if (at == std::basic_string_view<Char>::npos) break;
    // The runs of form units within the stretch of units in the ranges (the unit before it is in none).
    while (at < n && inRanges(at)) {
      size_t end = at;
      unsigned kinds = kNoForm;  // every kind of unit the run holds
      while (end < n) {
        const unsigned char found = kind(end);
        if (found == kNoForm) break;
        kinds |= found;
        ++end;
      }
      if (end - at >= window_) {
        const bool escapes = (kinds & kEscapeLead) != 0;
        // Beyond ASCII the bytes are folded as characters, which the scanner does.
        if (escapes || foldsText_) {
          scanner.Run(Text, at, end, escapes);
        } else {
          FindInPlainRun(Text, at, end, spans);
        }
      }
      at = end == at ? end + 1 : end;
    }
    if (at >= n) break;
    next = at + 1;
  }
  if (spans.empty()) return false;
  if constexpr (std::is_same_v<Char, char>) {
    for (Span& span : spans) span = WholeCharacters(Text, span);
  }
  std::sort(spans.begin(), spans.end());
  Out.clear();
  Out.reserve(Text.size());
  size_t copied = 0;
  for (const auto& [begin, end] : spans) {
    if (end <= copied) continue;  // within a span already replaced
    if (begin >= copied) {
      Out.append(Text.substr(copied, begin - copied));
      if constexpr (std::is_same_v<Char, char>) {
        Out += shown_;
      } else {
        Out += shownText_;
      }
    }
    copied = end;
  }
  Out.append(Text.substr(copied));
  return true;
}

// Masked, the result of MaskOnce's first pass, masked again until nothing more is found. A mask shows
// the secret's last characters, which can make a run with what follows it ("***c7a4" and a leftover
// "2a9e41d"): each pass of a long secret shortens the text; the bound covers a short secret that spells
// part of its own mask.
template <class Char>
std::basic_string<Char> SecretMask::MaskUntilClean(std::basic_string<Char> Masked) const {
  constexpr int kMostPasses = 8;
  std::basic_string<Char> again;
  for (int pass = 1;
       pass < kMostPasses && MaskOnce(std::basic_string_view<Char>(Masked), again) && again != Masked;
       ++pass) {
    Masked.swap(again);
  }
  return Masked;
}

std::string SecretMask::Apply(std::string_view Text) const {
  std::string masked;
  if (Empty() || !MaskOnce(Text, masked)) return std::string(Text);
  return MaskUntilClean(std::move(masked));
}

std::string SecretMask::Apply(std::string&& Text) const {
  std::string masked;
  if (Empty() || !MaskOnce(std::string_view(Text), masked)) return std::move(Text);
  return MaskUntilClean(std::move(masked));
}

String SecretMask::Apply(StringView Text) const {
  // Beyond ASCII the secret's runs may begin inside a character's UTF-8 bytes: search those.
  if (foldsText_) return Utf8ToString(Apply(StringToUtf8(Text)));
  String masked;
  if (Empty() || !MaskOnce(Text, masked)) return String(Text);
  return MaskUntilClean(std::move(masked));
}

AnsiString MaskSecret(AnsiStringView Secret) { return Masked<AnsiString>(Secret, AnsiStringView("***")); }

String MaskSecret(StringView Secret) { return Masked<String>(Secret, StringView(u"***")); }

bool SecretEquals(AnsiStringView Given, AnsiStringView Secret) noexcept {
  if (Given.size() != Secret.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < Given.size(); ++i) diff |= static_cast<unsigned char>(Given[i] ^ Secret[i]);
  return diff == 0;
}

}  // namespace zo
