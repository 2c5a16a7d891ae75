// zoConfigTestSupport.h: configuration manager settings for tests (header only; the test links config).
#pragma once

#include <chrono>

#include "config/zoConfigManager.h"

namespace zo::test {

// Settings with short waits and the user "tester"; the check thread stays out of the way.
inline ConfigManagerSettings FastSettings() {
  ConfigManagerSettings s;
  s.connectTimeoutSeconds = 5;
  s.commandTimeoutSeconds = 30;
  s.checkIntervalTicks = 1000000;
  s.tickLength = std::chrono::milliseconds(10);
  s.openRetryPause = std::chrono::milliseconds(10);
  s.rebuildPause = std::chrono::milliseconds(10);
  s.userName = u"tester";
  return s;
}

}  // namespace zo::test
