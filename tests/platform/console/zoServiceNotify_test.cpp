// Tests of the service manager notifications: what a listener on NOTIFY_SOCKET receives.
#include "platform/console/zoServiceNotify.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <string>

#include "platform/posix/zoUniqueFd.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// A datagram socket standing in for systemd's notification socket.
class NotifyListener {
 public:
  explicit NotifyListener(const std::string& path) : fd_(socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    EXPECT_EQ(bind(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  }
  // The next message, or empty after two seconds without one.
  std::string Receive() const {
    timeval wait{2, 0};
    setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    char buffer[4096];
    const ssize_t n = recv(fd_.Get(), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
  }

 private:
  UniqueFd fd_;
};

TEST(ServiceNotify, ReadyStatusAndStoppingReachTheServiceManager) {
  const zo::test::TempDir dir;
  const std::string path = (dir.Path() / "notify").string();
  const NotifyListener listener(path);
  const zo::test::ScopedEnv env("NOTIFY_SOCKET", path);

  EXPECT_TRUE(NotifyServiceReady("tcp port 5001 NOT LISTENING,\nhttp port 4470 listening"));
  // A line break in the status would start a field of its own.
  EXPECT_EQ(listener.Receive(), "READY=1\nSTATUS=tcp port 5001 NOT LISTENING, http port 4470 listening");
  EXPECT_TRUE(NotifyServiceStatus("stopping soon"));
  EXPECT_EQ(listener.Receive(), "STATUS=stopping soon");
  EXPECT_TRUE(NotifyServiceStopping());
  EXPECT_EQ(listener.Receive(), "STOPPING=1");
}

TEST(ServiceNotify, WithoutAServiceManagerNothingIsSent) {
  const zo::test::ScopedEnv env("NOTIFY_SOCKET", nullptr);
  EXPECT_FALSE(NotifyServiceReady("ready"));
  EXPECT_FALSE(NotifyServiceStopping());
}

}  // namespace
}  // namespace zo::platform
