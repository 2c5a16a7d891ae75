#include "platform/tcp/zoTcpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/tcp/zoTcpClient.h"
#include "tests/platform/tcp/zoTcpTestSupport.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using std::chrono::milliseconds;
constexpr milliseconds kProductWait{60000};  // the read wait the daemon itself uses

// Echoes what the client sends until it shuts down its side.
void Echo(TcpConnection& connection) {
  const std::string text = test::ReadToEnd(connection, kProductWait);
  connection.WriteAll(text, test::kLongWait);
}

// Sends `text`, ends sending and returns the whole answer.
std::string Ask(const std::string& host, uint16_t port, const std::string& text) {
  TcpConnection client = TcpClient::Connect(host, port, test::kLongWait);
  client.WriteAll(text, test::kLongWait);
  client.ShutdownWrite();
  return test::ReadToEnd(client);
}

TcpServer LoopbackServer(TcpServer::Handler handler, std::string address = "127.0.0.1") {
  TcpServerOptions options;
  options.address = std::move(address);
  return TcpServer(options, std::move(handler));
}

TEST(TcpServer, EchoesAndReportsThePeer) {
  std::mutex mutex;
  std::string peer;
  uint16_t local = 0;
  TcpServer server = LoopbackServer([&](TcpConnection& c) {
    {
      std::scoped_lock lock(mutex);
      peer = c.PeerAddress();
      local = c.LocalPort();
    }
    Echo(c);
  });
  server.Start();
  ASSERT_TRUE(server.IsRunning());
  ASSERT_NE(server.Port(), 0);
  // An independent client: python's socket module.
  const std::string reply = test::Python(
      "import socket, sys\n"
      "s = socket.create_connection(('127.0.0.1', int(sys.stdin.read())))\n"
      "s.sendall(b'hello <x>'); s.shutdown(socket.SHUT_WR)\n"
      "data = b''\n"
      "while True:\n"
      "    chunk = s.recv(100)\n"
      "    if not chunk: break\n"
      "    data += chunk\n"
      "sys.stdout.write(data.decode())\n",
      std::to_string(server.Port()));
  EXPECT_EQ(reply, "hello <x>");
  std::scoped_lock lock(mutex);
  EXPECT_EQ(peer, "127.0.0.1");
  EXPECT_EQ(local, server.Port());
}

TEST(TcpServer, ServesManyClientsAtOnceAndShrinksItsCache) {
  constexpr int kClients = 200;
  // Every handler waits until all clients are inside one: only a server without a cap on
  // concurrent connections gets them all there.
  std::mutex mutex;
  std::condition_variable allIn;
  int inside = 0;
  TcpServer server = LoopbackServer([&](TcpConnection& c) {
    {
      std::unique_lock lock(mutex);
      ++inside;
      allIn.notify_all();
      allIn.wait_for(lock, test::kLongWait, [&] { return inside >= kClients; });
    }
    Echo(c);
  });
  server.Start();
  std::atomic<int> served = 0;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      const std::string text = "client " + std::to_string(i) + std::string(static_cast<size_t>(i) * 50, '.');
      if (Ask("127.0.0.1", server.Port(), text) == text) ++served;
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(served, kClients);
  EXPECT_EQ(inside, kClients);
  // Finished workers beyond the cache of 10 end; 10 stay for reuse.
  EXPECT_TRUE(test::Eventually([&] { return server.ThreadCount() == 10 && server.IdleThreadCount() == 10; }))
      << server.ThreadCount() << " threads, " << server.IdleThreadCount() << " idle";
  EXPECT_EQ(server.ConnectionCount(), 0u);
}

TEST(TcpServer, SequentialClientsReuseTheSameThreads) {
  // One request after the other: each is served by a waiting worker, never by a thread made for it.
  std::mutex mutex;
  std::set<std::thread::id> handlers;
  TcpServer server = LoopbackServer([&](TcpConnection& c) {
    {
      std::scoped_lock lock(mutex);
      handlers.insert(std::this_thread::get_id());
    }
    Echo(c);
  });
  server.Start();
  for (int i = 0; i < 50; ++i) {
    ASSERT_EQ(Ask("127.0.0.1", server.Port(), "again"), "again");
    // The worker is back once it has closed the connection; wait for that, as a slow machine may lag.
    ASSERT_TRUE(test::Eventually([&] { return server.IdleThreadCount() == 2; })) << server.IdleThreadCount();
  }
  std::scoped_lock lock(mutex);
  EXPECT_LE(handlers.size(), 2u);
  EXPECT_LE(server.ThreadCount(), 2u);
}

TEST(TcpServer, PreStartedThreadsWaitBeforeTheFirstClient) {
  TcpServerOptions options;
  options.address = "127.0.0.1";
  options.threadCacheSize = 16;
  options.preStartedThreads = 16;
  TcpServer server(options, Echo);
  server.Start();
  EXPECT_EQ(server.ThreadCount(), 16u);
  EXPECT_EQ(server.IdleThreadCount(), 16u);
  EXPECT_EQ(Ask("127.0.0.1", server.Port(), "first"), "first");
  EXPECT_TRUE(test::Eventually([&] { return server.IdleThreadCount() == 16; }));
  EXPECT_EQ(server.ThreadCount(), 16u);
  server.Stop();
  EXPECT_EQ(server.ThreadCount(), 0u);
}

TEST(TcpServer, IdleConnectionsWaitAndStopEndsThemAtOnce) {
  constexpr size_t kIdle = 1000;
  TcpServer server = LoopbackServer(Echo);
  server.Start();
  std::vector<TcpConnection> idle;
  idle.reserve(kIdle);
  for (size_t i = 0; i < kIdle; ++i)
    idle.push_back(TcpClient::Connect("127.0.0.1", server.Port(), test::kLongWait));
  ASSERT_TRUE(test::Eventually([&] { return server.ConnectionCount() == kIdle; }))
      << server.ConnectionCount() << " connections, " << server.ThreadCount() << " threads";
  // The server is not exhausted by them.
  EXPECT_EQ(Ask("127.0.0.1", server.Port(), "still here"), "still here");

  // Every handler waits in a 60 s read; Stop must not wait for it.
  const auto start = std::chrono::steady_clock::now();
  server.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(server.Port(), 0);
  char buffer[8];
  for (TcpConnection& c : idle) ASSERT_EQ(c.Read(buffer, sizeof buffer, test::kLongWait), 0u);
}

// A drain answers every connection it took: connections made just before it are still taken and served,
// a handler at work finishes and its answer arrives, a handler still waiting for its request sees the end
// of the stream once the read grace has passed and its answer arrives too, and a connection made after
// the drain began is refused by the system.
TEST(TcpServer, DrainAnswersEveryConnectionItTook) {
  std::mutex mutex;
  std::condition_variable changed;
  bool slowStarted = false;
  bool released = false;
  std::map<std::string, bool> endedByServer;  // whose end of the stream the handler read
  TcpServer server = LoopbackServer([&](TcpConnection& c) {
    const std::string text = test::ReadToEnd(c, kProductWait);
    {
      std::scoped_lock lock(mutex);
      endedByServer[text] = c.ReadsEndedByServer();
    }
    if (text == "slow") {
      std::unique_lock lock(mutex);
      slowStarted = true;
      changed.notify_all();
      changed.wait(lock, [&] { return released; });
    }
    c.WriteAll("answer to " + text, test::kLongWait);
  });
  server.Start();
  const uint16_t port = server.Port();
  const auto send = [port](const std::string& text, bool whole) {
    TcpConnection client = TcpClient::Connect("127.0.0.1", port, test::kLongWait);
    client.WriteAll(text, test::kLongWait);
    if (whole) client.ShutdownWrite();
    return client;
  };
  TcpConnection slow = send("slow", true);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, test::kLongWait, [&] { return slowStarted; }));
  }
  TcpConnection partial = send("part of a request", false);
  std::vector<TcpConnection> quick;
  for (int i = 0; i < 20; ++i) quick.push_back(send("q" + std::to_string(i), true));

  std::thread drain([&server] { server.Drain(milliseconds(300), std::chrono::seconds(20)); });
  // Once the listener is closed a new connection is refused, while the slow handler still works.
  ASSERT_TRUE(test::Eventually([port] {
    try {
      const TcpConnection refused = TcpClient::Connect("127.0.0.1", port, milliseconds(1000));
      return !refused.IsOpen();
    } catch (const Exception&) {
      return true;
    }
  }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(test::ReadToEnd(quick[i]), "answer to q" + std::to_string(i));
  EXPECT_EQ(test::ReadToEnd(partial), "answer to part of a request");
  {
    std::scoped_lock lock(mutex);
    released = true;
  }
  changed.notify_all();
  EXPECT_EQ(test::ReadToEnd(slow), "answer to slow");
  drain.join();
  EXPECT_FALSE(server.IsRunning());
  EXPECT_TRUE(endedByServer.at("part of a request"));  // the drain's doing
  EXPECT_FALSE(endedByServer.at("slow"));              // the client's
}

TEST(TcpServer, BusyPortIsRefusedAndFreedByStop) {
  TcpServer first = LoopbackServer(Echo);
  first.Start();
  TcpServerOptions options;
  options.address = "127.0.0.1";
  options.port = first.Port();
  TcpServer second(options, Echo);
  try {
    second.Start();
    ADD_FAILURE() << "second listener on a busy port";
  } catch (const Exception& e) {
    EXPECT_NE(std::string(e.what()).find("Address already in use"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(second.IsRunning());

  first.Stop();
  EXPECT_THROW((void)TcpClient::Connect("127.0.0.1", options.port, test::kLongWait), Exception);
  second.Start();  // the same port, right after its previous owner
  EXPECT_EQ(Ask("127.0.0.1", options.port, "moved"), "moved");
  second.Stop();
  second.Start();  // a stopped server starts again
  EXPECT_EQ(Ask("127.0.0.1", second.Port(), "restarted"), "restarted");
}

TEST(TcpServer, ShortReadTimeOutAndThrowingHandlers) {
  std::atomic<int> calls = 0;
  TcpServer server = LoopbackServer([&](TcpConnection& c) {
    if (++calls == 1) throw std::runtime_error("handler failure");
    char buffer[16];
    try {
      (void)c.Read(buffer, sizeof buffer, milliseconds(100));
      c.WriteAll("data", test::kLongWait);
    } catch (const SocketTimeout&) {
      c.WriteAll("timeout", test::kLongWait);
    }
  });
  server.Start();
  {
    // The first handler throws: the client just sees the end.
    TcpConnection client = TcpClient::Connect("127.0.0.1", server.Port(), test::kLongWait);
    EXPECT_EQ(test::ReadToEnd(client), "");
  }
  TcpConnection silent = TcpClient::Connect("127.0.0.1", server.Port(), test::kLongWait);
  EXPECT_EQ(test::ReadToEnd(silent), "timeout");
}

TEST(TcpServer, ListensOnIPv6Loopback) {
  std::mutex mutex;
  std::string peer;
  for (const std::string address : {"::1", "[::1]"}) {
    SCOPED_TRACE(address);
    TcpServer server = LoopbackServer(
        [&](TcpConnection& c) {
          {
            std::scoped_lock lock(mutex);
            peer = c.PeerAddress();
          }
          Echo(c);
        },
        address);
    try {
      server.Start();
    } catch (const Exception& e) {
      GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
    }
    EXPECT_EQ(Ask("::1", server.Port(), "six"), "six");
    std::scoped_lock lock(mutex);
    EXPECT_EQ(peer, "::1");
  }
}

TEST(TcpServer, BadListenAddresses) {
  for (const std::string address : {"localhost", "300.1.1.1", "1.2.3", "::1::", "[127.0.0.1", "0x7f.1"}) {
    SCOPED_TRACE(address);
    TcpServer server = LoopbackServer(Echo, address);
    try {
      server.Start();
      ADD_FAILURE() << "started";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), "invalid listen address \"" + address + "\"");
    }
  }
}

}  // namespace
}  // namespace zo::platform
