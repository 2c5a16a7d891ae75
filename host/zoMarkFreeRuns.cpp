// zoMarkFreeRuns.cpp: a piece without marks only lengthens the run it continues; one with marks closes
// that run at its first mark and opens the next after its last, so each byte is looked at at most twice
// (once more where both kinds of mark stand in a piece).
#include "host/zoMarkFreeRuns.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

namespace zo {
namespace {

// Where the first and the last "<" or ">" of Bytes stand; nothing when it has none. A mark missing from
// the front is not looked for from the back.
std::optional<std::pair<size_t, size_t>> MarksAt(AnsiStringView Bytes) noexcept {
  const char* const data = Bytes.data();
  const size_t size = Bytes.size();
  const auto* firstLt = static_cast<const char*>(std::memchr(data, '<', size));
  const auto* firstGt = static_cast<const char*>(std::memchr(data, '>', size));
  if (firstLt == nullptr && firstGt == nullptr) return std::nullopt;
  const auto* lastLt = firstLt == nullptr ? nullptr : static_cast<const char*>(memrchr(data, '<', size));
  const auto* lastGt = firstGt == nullptr ? nullptr : static_cast<const char*>(memrchr(data, '>', size));
  // The one that was found, or the one pick chooses of the two.
  const auto either = [](const char* a, const char* b, const char* (*pick)(const char*, const char*)) {
    return a == nullptr ? b : b == nullptr ? a : pick(a, b);
  };
  const char* const first = either(firstLt, firstGt, [](const char* a, const char* b) { return std::min(a, b); });
  const char* const last = either(lastLt, lastGt, [](const char* a, const char* b) { return std::max(a, b); });
  return std::pair{static_cast<size_t>(first - data), static_cast<size_t>(last - data)};
}

}  // namespace

void MarkFreeRuns::Clear() noexcept {
  runs_.clear();
  size_ = 0;
  open_ = 0;
}

void MarkFreeRuns::Append(AnsiStringView Bytes) {
  if (const auto marks = MarksAt(Bytes)) {
    Close(size_ + marks->first);
    open_ = size_ + marks->second + 1;
  }
  size_ += Bytes.size();
}

void MarkFreeRuns::Close(uint64_t End) {
  if (End - open_ >= kShortest && runs_.size() < kMostRuns) runs_.push_back({open_, End});
}

uint64_t MarkFreeRuns::SkipFrom(uint64_t Pos) const noexcept {
  // The last run that starts at or before Pos.
  const auto after = std::upper_bound(runs_.begin(), runs_.end(), Pos,
                                      [](uint64_t at, const Run& run) { return at < run.start; });
  if (after != runs_.begin() && Pos < std::prev(after)->end) return std::prev(after)->end;
  // The run after the last mark, up to the message's end.
  if (size_ - open_ >= kShortest && Pos >= open_ && Pos < size_) return size_;
  return Pos;
}

}  // namespace zo
