/*
 * Tests TcpConnection on real loopback sockets. A raw Listener binds to a kernel-chosen port and
 * its Accept wraps the server side, while TcpClient::Connect makes the client side. Connected
 * connects first and accepts after, since the listen backlog holds the connection until accept.
 * The tests cover bulk transfer with a writer thread, Read timeouts that throw, and WriteAll
 * timeouts that return partial counts. They also cover writes to a reset peer, closed and
 * moved-from objects, IPv4-mapped peer addresses, and the text of connect errors.
 */
#include "platform/tcp/zoTcpConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "platform/posix/zoUniqueFd.h"
#include "platform/tcp/zoTcpClient.h"
#include "tests/platform/tcp/zoTcpTestSupport.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using std::chrono::milliseconds;

// A raw listening socket on a loopback address; Accept wraps the server side of one connection.
class Listener {
 public:
  // dualStack: an IPv6 socket on :: that also takes IPv4 peers (their addresses IPv4-mapped).
  explicit Listener(bool dualStack = false) {
    // The address stays zeroed apart from family and host, so port 0 lets bind pick a free port,
    // read back with getsockname below.
    fd_.Reset(socket(dualStack ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_storage address{};
    socklen_t length = 0;
    if (dualStack) {
      const int off = 0;
      // Turning IPV6_V6ONLY off lets the :: socket accept IPv4 peers as well.
      setsockopt(fd_.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
      auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
      v6.sin6_family = AF_INET6;
      v6.sin6_addr = in6addr_any;
      length = sizeof v6;
    } else {
      auto& v4 = reinterpret_cast<sockaddr_in&>(address);
      v4.sin_family = AF_INET;
      v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      length = sizeof v4;
    }
    EXPECT_EQ(bind(fd_.Get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(fd_.Get(), 16), 0);
    length = sizeof address;
    getsockname(fd_.Get(), reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);  // same offset in both families
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  [[nodiscard]] uint16_t Port() const { return port_; }
  TcpConnection Accept() { return TcpConnection(accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC)); }

 private:
  UniqueFd fd_;
  uint16_t port_ = 0;
};

struct Pair {
  TcpConnection client;
  TcpConnection server;
};

Pair Connected(Listener& listener) {
  TcpConnection client = TcpClient::Connect("127.0.0.1", listener.Port(), test::kLongWait);
  TcpConnection server = listener.Accept();
  return {std::move(client), std::move(server)};
}

TEST(TcpConnection, ReadsWritesAndSeesTheEnd) {
  Listener listener;
  Pair pair = Connected(listener);
  EXPECT_EQ(pair.server.PeerAddress(), "127.0.0.1");
  EXPECT_EQ(pair.server.LocalPort(), listener.Port());
  EXPECT_EQ(pair.client.PeerPort(), listener.Port());
  EXPECT_EQ(pair.server.PeerPort(), pair.client.LocalPort());

  // Large enough to need many chunks and many waits for the reader.
  std::string big(3'000'000, '\0');
  // i*7 + i/251 varies the byte values and shifts the pattern every 251 bytes, so a misplaced
  // chunk shows up as a mismatch.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  // The write runs on its own thread so the main thread can drain the client side; otherwise the
  // write would stall once the socket buffers fill.
  std::thread writer([&] {
    EXPECT_EQ(pair.server.WriteAll(big, test::kLongWait), big.size());
    // ShutdownWrite sends the end of stream that lets ReadToEnd return.
    pair.server.ShutdownWrite();
  });
  EXPECT_EQ(test::ReadToEnd(pair.client), big);
  writer.join();

  // Reading goes on after our own ShutdownWrite.
  EXPECT_EQ(pair.client.WriteAll("after", test::kLongWait), 5u);
  char buffer[16];
  EXPECT_EQ(pair.server.Read(buffer, sizeof buffer, test::kLongWait), 5u);
  pair.client.Close();
  // After the client closes, Read returns 0 for end of stream rather than throwing.
  EXPECT_EQ(pair.server.Read(buffer, sizeof buffer, test::kLongWait), 0u);
}

TEST(TcpConnection, TimeOutsAreShortenedByTheCaller) {
  Listener listener;
  Pair pair = Connected(listener);
  char buffer[16];
  EXPECT_FALSE(pair.server.WaitForData(milliseconds(50)));
  // Read throws SocketTimeout when nothing arrives in time, while WaitForData only reports false.
  EXPECT_THROW((void)pair.server.Read(buffer, sizeof buffer, milliseconds(50)), SocketTimeout);
  pair.client.WriteAll("x", test::kLongWait);
  EXPECT_TRUE(pair.server.WaitForData(test::kLongWait));
  // A zero wait still returns bytes that are already buffered.
  EXPECT_EQ(pair.server.Read(buffer, sizeof buffer, milliseconds(0)), 1u);

  // A peer that never reads: the write stops after its wait, with what the buffers took.
  const std::string flood(32 << 20, 'f');
  // 32 << 20 is 33,554,432 bytes, more than the buffers take, so WriteAll ends after 200 ms with a
  // partial count instead of throwing.
  const size_t written = pair.server.WriteAll(flood, milliseconds(200));
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, flood.size());
}

TEST(TcpConnection, AResetPeerNeitherRaisesSigpipeNorThrows) {
  signal(SIGPIPE, SIG_DFL);  // a send without MSG_NOSIGNAL would end this test program
  Listener listener;
  Pair pair = Connected(listener);
  // Closing with unread bytes in the receive buffer makes the client reset the connection.
  ASSERT_EQ(pair.server.WriteAll("unread", test::kLongWait), 6u);
  ASSERT_TRUE(pair.client.WaitForData(test::kLongWait));
  pair.client.Close();
  char buffer[16];
  // The server sees the close as end of stream: Read returns 0.
  EXPECT_EQ(pair.server.Read(buffer, sizeof buffer, test::kLongWait), 0u);
  const std::string data(1 << 20, 'd');
  // Writes to the reset connection return short counts instead of throwing; the second write
  // checks that this holds once the reset is known.
  EXPECT_LT(pair.server.WriteAll(data, test::kLongWait), data.size());
  EXPECT_LT(pair.server.WriteAll(data, test::kLongWait), data.size());
}

TEST(TcpConnection, ClosedAndMovedFromConnections) {
  TcpConnection closed;
  char buffer[4];
  EXPECT_FALSE(closed.IsOpen());
  // A default-constructed connection is closed; each call on it returns 0 or false, or does
  // nothing, without throwing.
  EXPECT_EQ(closed.Read(buffer, sizeof buffer, test::kLongWait), 0u);
  EXPECT_EQ(closed.WriteAll("x", test::kLongWait), 0u);
  EXPECT_FALSE(closed.WaitForData(milliseconds(0)));
  closed.ShutdownWrite();
  closed.Close();

  Listener listener;
  Pair pair = Connected(listener);
  // Moving transfers the socket: the source reports closed, and the target keeps the peer and its
  // pending data.
  TcpConnection moved = std::move(pair.server);
  EXPECT_FALSE(pair.server.IsOpen());  // NOLINT(bugprone-use-after-move)
  EXPECT_EQ(moved.PeerAddress(), "127.0.0.1");
  pair.client.WriteAll("ok", test::kLongWait);
  EXPECT_EQ(moved.Read(buffer, sizeof buffer, test::kLongWait), 2u);

  // This socket was never connected, so TcpConnection's constructor rejects it.
  const int unconnected = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_THROW(TcpConnection{unconnected}, Exception);  // and the socket is closed by it
}

TEST(TcpConnection, IPv4MappedPeersShowAsIPv4) {
  Listener listener(true);
  TcpConnection client = TcpClient::Connect("127.0.0.1", listener.Port(), test::kLongWait);
  TcpConnection server = listener.Accept();
  // The dual-stack socket sees the peer as an IPv4-mapped IPv6 address, and PeerAddress reports it
  // in plain dotted IPv4 form.
  EXPECT_EQ(server.PeerAddress(), "127.0.0.1");
}

TEST(TcpClient, ConnectFailuresNameTheTarget) {
  // A port that was free a moment ago refuses.
  uint16_t freePort = 0;
  {
    Listener listener;
    // The listener closes at the end of the block, so connecting to its port is refused.
    freePort = listener.Port();
  }
  const struct {
    std::string host;
    std::string expected;
  } cases[] = {
      {"127.0.0.1", "cannot connect to 127.0.0.1:" + std::to_string(freePort) + ": Connection refused"},
      {"no-such-host.invalid", "cannot connect to no-such-host.invalid:" + std::to_string(freePort) + ": "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    try {
      (void)TcpClient::Connect(c.host, freePort, test::kLongWait);
      ADD_FAILURE() << "connected";
    } catch (const Exception& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(c.expected)) << e.what();
    }
  }
}

}  // namespace
}  // namespace zo::platform
