// zoMarkFreeRuns.cpp: a piece without marks only lengthens the run it continues; one with marks closes
// that run at its first mark and opens the next after its last, so each byte is looked at at most twice.
#include "host/zoMarkFreeRuns.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zo {
namespace {

// The place of the first (Last false) or last "<" or ">" in Bytes; npos when it has none.
size_t MarkAt(AnsiStringView Bytes, bool Last) noexcept {
  const void* lt =
      Last ? memrchr(Bytes.data(), '<', Bytes.size()) : std::memchr(Bytes.data(), '<', Bytes.size());
  const void* gt =
      Last ? memrchr(Bytes.data(), '>', Bytes.size()) : std::memchr(Bytes.data(), '>', Bytes.size());
  if (lt == nullptr && gt == nullptr) return AnsiStringView::npos;
  const auto at = [&](const void* p) {
    return static_cast<size_t>(static_cast<const char*>(p) - Bytes.data());
  };
  if (lt == nullptr) return at(gt);
  if (gt == nullptr) return at(lt);
  return Last ? std::max(at(lt), at(gt)) : std::min(at(lt), at(gt));
}

}  // namespace

void MarkFreeRuns::Clear() noexcept {
  runs_.clear();
  size_ = 0;
  open_ = 0;
}

void MarkFreeRuns::Append(AnsiStringView Bytes) {
  const size_t first = MarkAt(Bytes, false);
  if (first != AnsiStringView::npos) {
    Close(size_ + first);
    open_ = size_ + MarkAt(Bytes, true) + 1;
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
