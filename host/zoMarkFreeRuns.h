// zoMarkFreeRuns.h: the long runs of a tagged message that hold neither "<" nor ">", found as its bytes
// arrive, so that a parse of the message from its spool file steps over a large value instead of reading
// it once more only to find where it ends (host).
// Belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo {

class MarkFreeRuns final {
 public:
  // Runs shorter than this are not kept: stepping over them saves less than a read of the file costs.
  static constexpr uint64_t kShortest = 64 * 1024;
  // Runs kept at most (16 bytes each); a message with more leaves the later ones to be read.
  static constexpr size_t kMostRuns = 4096;

  // Forgets the message, for the next one; the room for the runs stays.
  void Clear() noexcept;
  // Takes the message's next bytes. A run that lies inside them between two marks is not noted (a piece
  // is a receive buffer: such a run is short enough to be read once more); those that meet their ends are.
  void Append(AnsiStringView Bytes);
  // The end of the run known to hold no mark that Pos lies in; Pos when there is none.
  [[nodiscard]] uint64_t SkipFrom(uint64_t Pos) const noexcept;

 private:
  struct Run {
    uint64_t start;
    uint64_t end;
  };
  void Close(uint64_t End);

  std::vector<Run> runs_;
  uint64_t size_ = 0;
  uint64_t open_ = 0;  // where the run after the last mark so far began
};

}  // namespace zo
