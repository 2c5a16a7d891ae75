// zoImagingLog.cpp: one write per note, so notes of concurrent operations never interleave.
#include "imaging/zoImagingLog.h"

#include <unistd.h>

#include <string>

namespace zo {

void ImagingLog::Note(std::string_view operation, std::string_view text) noexcept {
  try {
    std::string line(operation);
    line += ": ";
    for (const char c : text) line += (c == '\r' || c == '\n') ? ' ' : c;
    line += '\n';
    // A note that cannot be written is lost; the operation's result does not depend on it.
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    (void)written;
  } catch (...) {  // no memory for the line: the note is dropped
  }
}

}  // namespace zo
