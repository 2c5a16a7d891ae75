// zoConverterOutput.h: the way back from a converter's job folder (platform/office). What a converter
// leaves is as untrusted as what it was given: output is taken only as a regular file with one link,
// opened beneath the job folder's descriptor without following a link and without blocking, bounded in
// size, and copied through its descriptor. Stateless; calls on distinct threads do not meet.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {

// A converter's output, open for reading, and its size when it was taken.
struct ConverterOutput {
  UniqueFd file;
  uint64_t size = 0;
};

// Opens what the converter `tool` left at name (one component, or components separated by "/" that
// are all folders) in the job folder jobFolder (a descriptor), following no link on the way; nothing
// when there is no such entry. Throws zo::Exception with a clear message when it is anything but a
// regular file (a link, a FIFO, a socket, a device, a folder), has another name besides (a hard link),
// is empty, or is larger than maxBytes (its apparent size: a sparse file counts whole). Nothing but the
// descriptor is touched.
[[nodiscard]] std::optional<ConverterOutput> TakeOutput(int jobFolder, std::string_view name,
                                                        uint64_t maxBytes, std::string_view tool);

// The name (without folder) of an entry of the folder `folder` in the job folder whose name ends in
// extension, of any kind (TakeOutput judges it); nothing when there is none or the folder is not one.
[[nodiscard]] std::optional<std::string> OutputNamed(int jobFolder, std::string_view folder,
                                                     std::string_view extension);

// The most bytes of a converter's own text (what it printed, names it chose) that go into one log line,
// written by LogSafeUtf8 (foundation/text/zoLogText.h).
inline constexpr size_t kLoggableTextCap = 1024;

// Copies output into a new file (mode `mode`) beside target and renames it onto target, replacing a file
// there; the copy is of the output's descriptor and no longer than its size. Fails when it would leave
// fewer than minFreeBytes free beside target. Throws zo::Exception with the system's reason, leaving
// target as it was and nothing beside it.
void PlaceOutput(const ConverterOutput& output, const std::string& target, mode_t mode,
                 uint64_t minFreeBytes);

}  // namespace zo::platform
