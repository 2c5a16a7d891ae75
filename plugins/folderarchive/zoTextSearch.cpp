// zoTextSearch.cpp: the full-text search of the folder archive (plugins/folderarchive).
// An ASCII letter and its other case differ only in the bit 0x20, and no other byte comes to the same value
// with that bit set: for a letter of the text, a byte matches when it equals the lower-case letter with
// 0x20 set, for any other byte when it is equal. The first and last byte of the text are compared so at
// sixteen places at once (SSE2, which every x86-64 processor has); only where both agree are the bytes
// between compared one by one.
#include "plugins/folderarchive/zoTextSearch.h"

#include <array>
#include <cassert>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zo::folderarchive {
namespace {

constexpr std::array<unsigned char, 256> MakeUpperTable() {
  std::array<unsigned char, 256> table{};
  for (unsigned c = 0; c < 256; ++c) table[c] = static_cast<unsigned char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return table;
}

constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();

constexpr unsigned char FoldOf(unsigned char c) { return c >= 'A' && c <= 'Z' ? 0x20 : 0; }

}  // namespace

FoldedSearch::FoldedSearch(std::string UpperText) : text_(std::move(UpperText)) {
  assert(!text_.empty());
  const auto first = static_cast<unsigned char>(text_.front());
  const auto last = static_cast<unsigned char>(text_.back());
  firstFold_ = FoldOf(first);
  first_ = first | firstFold_;
  lastFold_ = FoldOf(last);
  last_ = last | lastFold_;
}

bool FoldedSearch::InnerMatches(const unsigned char* At) const noexcept {
  for (size_t j = 1; j + 1 < text_.size(); ++j) {
    if (kUpper[At[j]] != static_cast<unsigned char>(text_[j])) return false;
  }
  return true;
}

bool FoldedSearch::In(std::string_view Bytes) const noexcept {
  const size_t n = text_.size();
  if (Bytes.size() < n) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(Bytes.data());
  const size_t places = Bytes.size() - n + 1;  // where the text could start
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i first = _mm_set1_epi8(static_cast<char>(first_));
  const __m128i firstFold = _mm_set1_epi8(static_cast<char>(firstFold_));
  const __m128i last = _mm_set1_epi8(static_cast<char>(last_));
  const __m128i lastFold = _mm_set1_epi8(static_cast<char>(lastFold_));
  for (; i + 16 <= places; i += 16) {
    const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + n - 1));
    const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(heads, firstFold), first),
                                       _mm_cmpeq_epi8(_mm_or_si128(tails, lastFold), last));
    for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(both)); mask != 0; mask &= mask - 1) {
      if (InnerMatches(p + i + static_cast<size_t>(__builtin_ctz(mask)))) return true;
    }
  }
#endif
  for (; i < places; ++i) {
    if ((p[i] | firstFold_) == first_ && (p[i + n - 1] | lastFold_) == last_ && InnerMatches(p + i))
      return true;
  }
  return false;
}

}  // namespace zo::folderarchive
