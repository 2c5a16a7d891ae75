// zoConverterBounds.h: what every converter run is bounded by, and the stop of all of them
// (platform/office). Both are process-wide and set by the program that hosts the converters (the
// daemon's Basics); every function is thread-safe.
#pragma once

#include <cstdint>

namespace zo::platform {

inline constexpr uint64_t kMiB = uint64_t{1} << 20;

struct ConverterBounds {
  // The largest file a converter may write and hand back; a larger output fails the conversion.
  uint64_t outputBytes = kDefaultOutputBytes;
  // Every converter: the memory of all its processes together, with what it holds in the sandbox's
  // in-memory folders; past it they are stopped and the conversion fails. No limit on address space
  // stands in for it, so no allocation a document needs fails below it.
  uint64_t memoryBytes = kDefaultMemoryBytes;
  // Bytes that stay free on the file system of a converter's job folder while it runs and when its
  // output is taken back; 0 keeps no floor.
  uint64_t minFreeBytes = 0;
  // The processes and threads one converter may have at once, itself and all it starts, and the
  // descriptors each of its processes may hold: together they bound the pipe buffers a converter can
  // fill (kDefaultProcesses x kDefaultDescriptors x 64 KiB), which no count of its memory sees without a
  // memory group. LibreOffice converts large documents with about 12 threads and 21 descriptors.
  uint64_t processes = kDefaultProcesses;
  uint64_t descriptors = kDefaultDescriptors;

  static constexpr uint64_t kDefaultOutputBytes = 1024 * kMiB;
  // LibreOffice converts a report of 24 photos of 12 MP, or of six of 48 MP, with about 1.1 GiB.
  static constexpr uint64_t kDefaultMemoryBytes = 2048 * kMiB;
  static constexpr uint64_t kDefaultProcesses = 32;
  static constexpr uint64_t kDefaultDescriptors = 64;
  // Signals queued for a converter's user at once (each POSIX timer holds one); none of the converters
  // queues any, and each costs the kernel memory.
  static constexpr uint64_t kPendingSignals = 256;
};

// Sets the bounds of the conversions that start from now on.
void SetConverterBounds(const ConverterBounds& bounds) noexcept;
[[nodiscard]] ConverterBounds CurrentConverterBounds() noexcept;

// While set, every running converter is stopped within a fraction of a second and every conversion
// fails at once, so a program that is shutting down never waits for one. Not set until set.
void SetConvertersStopping(bool stopping) noexcept;
[[nodiscard]] bool ConvertersStopping() noexcept;

}  // namespace zo::platform
