// Tests of the client manager: both listeners start, a busy HTTP port stops the start, freeing closes.
#include "daemon/zoClientManager.h"

#include <gtest/gtest.h>

#include "host/zoClassFactory.h"
#include "platform/tcp/zoTcpClient.h"
#include "platform/tcp/zoTcpServer.h"
#include "tests/daemon/zoDaemonFixture.h"

namespace zo::daemon {
namespace {

// Any exception from Connect counts as the port not accepting, whether it is a refusal or the
// two-second timeout. A test can therefore assert either outcome without a try block of its own.
bool Accepts(uint16_t port) {
  try {
    (void)platform::TcpClient::Connect("127.0.0.1", port, std::chrono::seconds(2));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The fixture supplies the temp folder, the console tools and the daemon state. The class factory
// is built from the fixture's own SQLite connection string, so the factory and the state point at
// the same configuration database.
class ClientManagerTest : public testing::Test, protected test::DaemonFixture {
 protected:
  ClientManagerTest() : factory_(ClassFactoryStore{Utf8ToString(ConnectionString()), std::nullopt}) {}
  TzoClassFactory factory_;
};

// The manager lives in an inner block so its destructor runs before the final checks, which then
// show that both listeners are closed once it is freed.
TEST_F(ClientManagerTest, StartsHttpThenTcpAndStopsBoth) {
  const uint16_t http = zo::test::UnusedLoopbackPort();
  const uint16_t tcp = zo::test::UnusedLoopbackPort();
  {
    const TClientManager manager(State(), factory_, http, tcp);
    EXPECT_TRUE(manager.HttpRunning());
    EXPECT_TRUE(manager.TcpRunning());
    // Read the start lines before connecting: a connection logs lines of its own on another thread.
    const auto lines = Tools().IntLog();
    // The last two ring lines must be the http start followed by the tcp start, which pins the
    // order in which the listeners come up.
    ASSERT_GE(lines.size(), 2U);
    EXPECT_NE(lines[lines.size() - 2].find(u"starting http server on port " + Widen(std::to_string(http))), String::npos);
    EXPECT_NE(lines.back().find(u"starting tcp server on port " + Widen(std::to_string(tcp))), String::npos);
    EXPECT_TRUE(Accepts(http));
    EXPECT_TRUE(Accepts(tcp));
  }
  EXPECT_FALSE(Accepts(http));
  EXPECT_FALSE(Accepts(tcp));
}

// A running server on a port the system chose keeps the HTTP port busy. The failed HTTP start
// stops the manager before TCP, so no tcp start line is logged and neither listener runs.
TEST_F(ClientManagerTest, ABusyHttpPortStopsTheStartWithItsMessage) {
  platform::TcpServer busy({"", 0, 0}, [](platform::TcpConnection&) {});
  busy.Start();
  const uint16_t tcp = zo::test::UnusedLoopbackPort();
  const TClientManager manager(State(), factory_, busy.Port(), tcp);
  EXPECT_FALSE(manager.HttpRunning());
  EXPECT_FALSE(manager.TcpRunning());
  EXPECT_EQ(LogLinesWith(u"unable to start http server ("), 1U);
  EXPECT_EQ(LogLinesWith(u"starting tcp server"), 0U);
  EXPECT_EQ(LogLinesWith(u"http server is not listening on port " + Widen(std::to_string(busy.Port())) +
                         u" and the tcp server was not started"),
            1U);
  // rfind with position 0 only tests the prefix, because the text inside the parentheses is the
  // bind error and varies.
  EXPECT_EQ(manager.ListenerStatus().rfind("tcp port " + std::to_string(tcp) + " NOT LISTENING, http port " +
                                               std::to_string(busy.Port()) + " NOT LISTENING (",
                                           0),
            0U);
  EXPECT_FALSE(Accepts(tcp));
}

// Here only the TCP bind fails: HTTP keeps running, and the status line lists tcp first, then
// http, with the bind error in parentheses.
TEST_F(ClientManagerTest, ABusyTcpPortLeavesHttpRunningAndSaysWhatIsNotServed) {
  platform::TcpServer busy({"", 0, 0}, [](platform::TcpConnection&) {});
  busy.Start();
  const uint16_t http = zo::test::UnusedLoopbackPort();
  const std::string tcp = std::to_string(busy.Port());
  const TClientManager manager(State(), factory_, http, busy.Port());
  EXPECT_TRUE(manager.HttpRunning());
  EXPECT_FALSE(manager.TcpRunning());
  EXPECT_EQ(LogLinesWith(u"unable to start tcp server (bind to 0.0.0.0 port " + Widen(tcp) + u": "), 1U);
  EXPECT_EQ(LogLinesWith(u"unable to start http server"), 0U);
  EXPECT_EQ(
      LogLinesWith(u"tcp server is not listening on port " + Widen(tcp) + u": tagged requests are refused"),
      1U);
  EXPECT_EQ(manager.ListenerStatus(), "tcp port " + tcp + " NOT LISTENING, http port " +
                                          std::to_string(http) + " listening (bind to 0.0.0.0 port " + tcp +
                                          ": Address already in use)");
  EXPECT_TRUE(Accepts(http));
}

}  // namespace
}  // namespace zo::daemon
