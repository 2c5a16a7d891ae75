// zoServiceNotify.h: tells the service manager (systemd) how the daemon stands (platform/console).
// Stateless; safe to call from any thread. Without a service manager waiting for word (no
// NOTIFY_SOCKET in the environment) every call does nothing.
#pragma once

#include <string_view>

namespace zo::platform {

// Reports that start-up is complete, with a one-line status `status` that `systemctl status` shows.
// Returns false when no service manager listens or the message could not be sent. Never throws.
bool NotifyServiceReady(std::string_view status) noexcept;
// Replaces the status line shown by `systemctl status`. Same result as NotifyServiceReady.
bool NotifyServiceStatus(std::string_view status) noexcept;
// Reports that an orderly stop has begun. Same result as NotifyServiceReady.
bool NotifyServiceStopping() noexcept;

}  // namespace zo::platform
