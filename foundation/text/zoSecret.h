// zoSecret.h: showing, masking and comparing secrets such as instance tokens (foundation/text).
// A SecretMask is immutable once built: share it between threads freely.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo {

// The form of a secret that may appear in logs and pages: "***" followed by its last four characters
// when it has at least 16, else "***" alone (short secrets show nothing of themselves); empty stays empty.
[[nodiscard]] AnsiString MaskSecret(AnsiStringView Secret);
[[nodiscard]] String MaskSecret(StringView Secret);

inline constexpr size_t kSecretEscapeDepth = 3;
inline constexpr size_t kMaskedSecretRun = 8;
// The most bytes beyond a cut that masking ever needs to see (SecretMask::Lookahead).
inline constexpr size_t kMaxSecretLookahead = 65536;

// What masks one secret in texts: built once from the secret, then applied to any number of texts in
// one pass over each, without building anything per text unless the text holds a form of the secret.
//
// Apply replaces every place that spells the secret, or any kMaskedSecretRun of its bytes in a row, by
// MaskSecret(secret), so that no form of it a reader could decode is left, not even the part of it a cut
// left at the end of a value: the secret's UTF-8 bytes (read from Windows-1252), its letters in either
// case under the case rule of zoCase.h (ASCII letters in any case, "Ä" for "ä", "Μ" for "µ"), each byte
// written as itself, as a percent escape ("%35", or "%u0035" for a character), as a log escape ("\x35",
// see AppendLogSafe) or, for a blank, as "+", and such escapes written as escapes again, up to
// kSecretEscapeDepth times ("%2535", "\x5Cx35"). A place is replaced whole, from the first byte of its
// first character's escape to the last of its last one's; places that overlap are one. A secret shorter
// than kMaskedSecretRun is masked only where it stands whole. An empty secret masks nothing.
class SecretMask final {
 public:
  // Masks nothing.
  SecretMask() = default;
  explicit SecretMask(AnsiStringView Secret);

  // A mask that masks nothing, for holders without a secret; lives as long as the program.
  [[nodiscard]] static const SecretMask& None() noexcept;

  [[nodiscard]] bool Empty() const noexcept { return window_ == 0; }

  // Text (UTF-8 bytes, which need not be valid: bytes that are no UTF-8 stay as they are where they are
  // not masked) with the secret masked. A mask never splits a character.
  [[nodiscard]] std::string Apply(std::string_view Text) const;
  // The same for text the caller gives up: returned as it came, without a copy, when nothing is masked.
  [[nodiscard]] std::string Apply(std::string&& Text) const;
  // The same for text; an ASCII secret is found without converting the text.
  [[nodiscard]] String Apply(StringView Text) const;

  // The end of the part of Text (UTF-8, UTF-16 or Windows-1252 units) that Apply must see so that a form
  // of the secret which begins before Cut is masked whole: Cut itself unless a run of units such a form
  // is made of goes on across it, else where that run ends, at most Lookahead() units beyond Cut.
  [[nodiscard]] size_t Reach(std::string_view Text, size_t Cut) const noexcept;
  [[nodiscard]] size_t Reach(StringView Text, size_t Cut) const noexcept;

  // The longest form Apply recognises (each byte escaped kSecretEscapeDepth times the longest way), at
  // most kMaxSecretLookahead; 0 for an empty secret.
  [[nodiscard]] size_t Lookahead() const noexcept { return lookahead_; }

 private:
  friend class SecretScanner;

  // Bytes [lo, lo + span] that the scan for runs tests together; the ranges hold every form unit.
  struct ByteRange {
    unsigned char lo = 0;
    unsigned char span = 0;
  };
  static constexpr size_t kMostRanges = 4;
  static constexpr int kKeyFilterBits = 12;
  static constexpr size_t kKeyFilterWords = (size_t{1} << kKeyFilterBits) / 64;

  // What formUnit_ holds for a unit, as bits that the units of a run join into: none, a unit a form can
  // hold (a byte of the secret or of an escape), or one that also starts an escape ("%", "\", and "+"
  // where it stands for a blank).
  static constexpr unsigned char kNoForm = 0;
  static constexpr unsigned char kForm = 1;
  static constexpr unsigned char kEscapeLead = 2;

  [[nodiscard]] unsigned char FormKind(char32_t Unit) const noexcept {
    return Unit < formUnit_.size() ? formUnit_[Unit] : foldsText_ ? kForm : kNoForm;
  }
  [[nodiscard]] bool IsFormUnit(char32_t Unit) const noexcept { return FormKind(Unit) != kNoForm; }
  // The bit of the key filter a run of the secret packed into Key falls on.
  [[nodiscard]] static size_t FilterBit(uint64_t Key) noexcept {
    constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;  // Fibonacci hashing
    return static_cast<size_t>((Key * kMultiplier) >> (64 - kKeyFilterBits));
  }
  // False when Key (window_ folded bytes) is no run of the secret; true when it may be one.
  [[nodiscard]] bool MayFind(uint64_t Key) const noexcept {
    const size_t bit = FilterBit(Key);
    return (keyFilter_[bit / 64] >> bit % 64 & 1) != 0;
  }
  // True when Key is a run of the secret; most keys that are none end at the filter, without a call.
  [[nodiscard]] bool Finds(uint64_t Key) const noexcept { return MayFind(Key) && HoldsKey(Key); }
  // True when keys_ holds Key.
  [[nodiscard]] bool HoldsKey(uint64_t Key) const noexcept;
  template <class Char>
  [[nodiscard]] size_t FlaggedWindow(std::basic_string_view<Char> Text, size_t From) const noexcept;
  template <class Char>
  void FindInPlainRun(std::basic_string_view<Char> Text, size_t Begin, size_t End,
                      std::vector<std::pair<size_t, size_t>>& Spans) const;
  template <class Char>
  [[nodiscard]] size_t ReachIn(std::basic_string_view<Char> Text, size_t Cut) const noexcept;
  template <class Char>
  [[nodiscard]] bool MaskOnce(std::basic_string_view<Char> Text, std::basic_string<Char>& Out) const;
  template <class Char>
  [[nodiscard]] std::basic_string<Char> MaskUntilClean(std::basic_string<Char> Masked) const;

  size_t window_ = 0;           // bytes of a run: kMaskedSecretRun, or the whole of a shorter secret
  std::vector<uint64_t> keys_;  // every run of window_ bytes of the folded secret, sorted
  std::array<uint64_t, kKeyFilterWords> keyFilter_{};  // a bit per hash of each key: most others miss it
  std::array<unsigned char, 256> formUnit_{};          // FormKind of each unit below 256
  std::array<ByteRange, kMostRanges> ranges_{};
  size_t rangeCount_ = 0;
  std::array<unsigned char, 256> inRanges_{};  // 1: a unit below 256 (255: any above) within the ranges
  bool foldsText_ = false;    // the secret has characters beyond ASCII: text must be folded
  bool blankIsForm_ = false;  // the secret has a blank, which "+" stands for
  size_t lookahead_ = 0;
  std::string shown_;  // MaskSecret of the secret, UTF-8
  String shownText_;
};

// Equality whose running time depends on the lengths only, not on where the texts differ.
[[nodiscard]] bool SecretEquals(AnsiStringView Given, AnsiStringView Secret) noexcept;

}  // namespace zo
