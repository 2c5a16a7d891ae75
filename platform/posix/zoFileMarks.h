// zoFileMarks.h: what a writer leaves on a file of a shared folder besides its bytes, in an extended
// attribute: the run whose unanswered request holds the file, and the length and checksum of its bytes
// (platform/posix).
// Stateless; every function may run on any thread. Where a file system keeps no extended attributes,
// nothing is marked and no mark is found: readers then do what they did without marks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zo::platform {

// The run of a daemon: its instance id and a number drawn when it starts. One instance id runs in one
// process of the machine at a time, so a mark of the same instance and another run is one of a run that
// ended.
struct RunMark {
  int64_t Instance = 0;
  uint64_t Run = 0;
  friend bool operator==(const RunMark&, const RunMark&) = default;
};

// A fresh run of Instance. Never throws.
[[nodiscard]] RunMark NewRun(int64_t Instance) noexcept;

// Marks the file open as fd, or the file path names (a link is not followed), as held by an unanswered
// request of Run; false where it could not be marked. Never throws.
bool MarkRequestFile(int fd, const RunMark& Run) noexcept;
bool MarkRequestFile(const std::string& path, const RunMark& Run) noexcept;
// Takes the mark away from the file path names: its request has answered. Never throws.
void UnmarkRequestFile(const std::string& path) noexcept;
// The run whose unanswered request holds the file path names (a link is not followed); nothing when it
// has no mark. Never throws.
[[nodiscard]] std::optional<RunMark> RequestMarkOf(const std::string& path) noexcept;

// Marks the file open as fd, held by an unanswered request of Run, with the length and CRC-32C of the
// bytes its writer wrote; false where it could not be marked. Never throws.
bool MarkChecksum(int fd, const RunMark& Run, uint64_t length, uint32_t crc) noexcept;
// The CRC-32C its writer marked the file open as fd with, when that mark is for Length bytes; takes every
// mark of this unit off the file either way, so none goes with it where it is moved. Never throws.
[[nodiscard]] std::optional<uint32_t> TakeChecksum(int fd, uint64_t length) noexcept;

}  // namespace zo::platform
