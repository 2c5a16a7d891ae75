// zoImagingLog.h: notes of the imaging operations for the operator (imaging).
// The imaging operations have no log service of their own: a note is one line on the process's
// standard error, which the console or the service manager's journal keeps. Safe on any thread.
#pragma once

#include <string_view>

namespace zo {

class ImagingLog {
 public:
  // Writes "<operation>: <text>" as one line; line breaks in text become blanks. Never throws.
  static void Note(std::string_view operation, std::string_view text) noexcept;
};

}  // namespace zo
