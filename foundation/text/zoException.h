// zoException.h: the exception every operation of the system raises (foundation/text).
#pragma once

#include <exception>
#include <string>

#include "foundation/text/zoText.h"

namespace zo {

// An error with the system's English message and the class name that messages printing it show
// ("Exception", "EStringListError", "EAccessViolation", ...). what() is the message in UTF-8.
class Exception : public std::exception {
 public:
  explicit Exception(std::string messageUtf8, std::string className = "Exception")
      : message_(std::move(messageUtf8)), className_(std::move(className)) {}
  explicit Exception(StringView message, std::string className = "Exception")
      : Exception(StringToUtf8(message), std::move(className)) {}

  [[nodiscard]] const char* what() const noexcept override { return message_.c_str(); }
  [[nodiscard]] const std::string& ClassName() const noexcept { return className_; }
  // The message as text.
  [[nodiscard]] String Message() const { return Utf8ToString(message_); }

 private:
  std::string message_;
  std::string className_;
};

// The message of any exception as text, whole: a zo::Exception's own, which may hold a zero byte that
// what() would end it at, else what().
[[nodiscard]] inline String ExceptionMessage(const std::exception& Error) {
  if (const auto* own = dynamic_cast<const Exception*>(&Error)) return own->Message();
  return Utf8ToString(Error.what());
}

}  // namespace zo
