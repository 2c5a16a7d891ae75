// zoServiceNotify.cpp: the service manager's notification protocol through libsystemd.
#include "platform/console/zoServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <string>

namespace zo::platform {
namespace {

// One "KEY=value" line per field; a status with a line break would start a field of its own.
std::string StatusField(std::string_view status) {
  std::string field = "STATUS=";
  for (const char c : status) field.push_back(c == '\n' || c == '\r' ? ' ' : c);
  return field;
}

bool Send(const char* message) noexcept { return sd_notify(0, message) > 0; }

}  // namespace

bool NotifyServiceReady(std::string_view status) noexcept {
  try {
    return Send(("READY=1\n" + StatusField(status)).c_str());
  } catch (...) {  // only allocation can fail; the service manager then waits for its time-out
    return false;
  }
}

bool NotifyServiceStatus(std::string_view status) noexcept {
  try {
    return Send(StatusField(status).c_str());
  } catch (...) {  // as above
    return false;
  }
}

bool NotifyServiceStopping() noexcept { return Send("STOPPING=1"); }

}  // namespace zo::platform
