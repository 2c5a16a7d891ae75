/*
 * Tests of ComClient against a loopback ProtocolServer. The server reads one request per
 * connection and records it under a mutex, then writes what its callback makes of it. The tests
 * check which server names count as an address form, and the raw and parsed forms of AskServer for
 * both kinds of name. They also cover how failures leave the outputs and how quiet waits end
 * partial answers. The last tests check failover across a TServerList, where Active flags and
 * ActId change between calls, and the order in which PickServer tries the servers.
 */
#include "host/zoComClient.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host/zoComTools.h"
#include "platform/tcp/zoTcpServer.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using std::chrono::milliseconds;

// A loopback server that reads one request until it is complete (or the peer stops sending) and
// answers with what `reply` makes of it.
class ProtocolServer {
 public:
  // With holdOpen the server keeps the connection after answering until the client closes it.
  explicit ProtocolServer(std::function<std::string(const std::string&)> reply, bool holdOpen = false)
      : reply_(std::move(reply)),
        holdOpen_(holdOpen),
        server_({"127.0.0.1", 0, 10}, [this](platform::TcpConnection& c) { Serve(c); }) {
    // Starting in the constructor means Port() is usable as soon as the object exists. The
    // listener was opened on port 0, so Port() reports the port the system chose.
    server_.Start();
  }
  [[nodiscard]] int32_t Port() const { return server_.Port(); }
  // Returns a copy taken under the lock, because Serve runs on the server's connection threads
  // while the test reads.
  [[nodiscard]] std::vector<std::string> Requests() {
    std::scoped_lock lock(mutex_);
    return requests_;
  }

 private:
  void Serve(platform::TcpConnection& connection) {
    std::string request;
    char buffer[4096];
    // The loop stops reading once the request is a complete message ending in '>'. It also stops
    // after 2 s with no data, or when a read returns 0, so a short or broken request is still
    // recorded and answered.
    while (!TzoComTools::IsComplete(request) || request.back() != '>') {
      if (!connection.WaitForData(milliseconds(2000))) break;
      const size_t n = connection.Read(buffer, sizeof buffer, milliseconds(2000));
      if (n == 0) break;
      request.append(buffer, n);
    }
    {
      std::scoped_lock lock(mutex_);
      requests_.push_back(request);
    }
    connection.WriteAll(reply_(request), milliseconds(2000));
    // With holdOpen the connection stays open without sending, so the client never sees the peer
    // close. Only the client's own wait for more data can end its read.
    if (holdOpen_) connection.WaitForData(milliseconds(10000));
  }

  std::function<std::string(const std::string&)> reply_;
  const bool holdOpen_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  // Declared last, so it is built after reply_, holdOpen_ and the mutex it uses, and destroyed
  // before them. The handler never touches a member that is not alive.
  platform::TcpServer server_;
};

// Builds an encoded and compressed RESULT message, the form the parsed tests expect back.
std::string Result(std::vector<std::string> parts) {
  return TzoComTools::BuiltComString("RESULT", true, true, parts);
}

TEST(ComClient, AddressFormIsChosenByTheFirstLabel) {
  struct Case {
    const char16_t* server;
    bool address;
  } const cases[] = {
      {u"127.0.0.1", true}, {u"10.1.2.3", true}, {u"localhost", false},     {u"host.example", false},
      {u"0.0.0.0", false},  {u"12", false},      {u"12abc.example", false}, {u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.server));
    EXPECT_EQ(ComClient::IsAddressForm(c.server), c.address);
  }
}

TEST(ComClient, RawAndParsedAnswersOverLoopback) {
  ProtocolServer server([](const std::string& request) {
    // Echoing the request's size and type lets the test check that the server received the whole
    // 25000-byte request unchanged.
    return Result({"ECHO=" + std::to_string(request.size()), "TYPE=" + TzoComTools::GetComType(request)});
  });
  // Bigger than one 10000-byte chunk both ways (the compressed answer is small, the request is not).
  std::vector<std::string> parts{"DATA=" + test::RandomBytes(25000, 7)};
  AnsiString quest = TzoComTools::BuiltComString("QUERYEXT", true, false, parts);
  // Each name is asked twice, raw then parsed, so the server records four requests in all.
  for (const char16_t* host : {u"127.0.0.1", u"localhost"}) {
    SCOPED_TRACE(StringToUtf8(host));
    AnsiString raw;
    ASSERT_TRUE(ComClient::AskServer(host, server.Port(), 2000, 2000, quest, raw));
    EXPECT_EQ(raw.back(), '>');
    AnsiString comTyp;
    TComResExt comres;
    ASSERT_TRUE(ComClient::AskServer(host, server.Port(), 2000, 2000, quest, comTyp, comres));
    EXPECT_EQ(comTyp, "RESULT");
    // The parameter was sent as "ECHO" and is looked up as "echo", so the test expects a lookup
    // that ignores case.
    EXPECT_EQ(TzoComTools::GetComParam(comres, "echo"), std::to_string(quest.size()));
    EXPECT_EQ(TzoComTools::GetComParam(comres, "type"), "QUERYEXT");
  }
  EXPECT_EQ(server.Requests().back(), quest);
}

TEST(ComClient, FailuresGiveFalse) {
  ProtocolServer garbage([](const std::string&) { return std::string("no tags here"); });
  ProtocolServer unparsable([](const std::string&) { return std::string("<A>x</B>"); });
  AnsiString quest(kAliveRequest);
  AnsiString raw;
  // comTyp and comres are filled beforehand, so the test can see that each failed parsed call
  // empties comres.
  AnsiString comTyp = "KEPT";
  TComResExt comres{{"P", "p", "v"}};

  EXPECT_FALSE(ComClient::AskServer(u"127.0.0.1", garbage.Port(), 2000, 2000, quest, raw));
  // The raw form returns false, yet raw still holds the bytes that were received.
  EXPECT_EQ(raw, "no tags here");
  EXPECT_FALSE(ComClient::AskServer(u"127.0.0.1", unparsable.Port(), 2000, 2000, quest, comTyp, comres));
  EXPECT_TRUE(comres.empty());
  comres = {{"P", "p", "v"}};
  EXPECT_FALSE(ComClient::AskServer(u"127.0.0.1", test::UnusedLoopbackPort(), 2000, 2000, quest, comTyp, comres));
  EXPECT_TRUE(comres.empty());
  EXPECT_FALSE(ComClient::AskServer(u"no-such-host.invalid", 1, 2000, 2000, quest, raw));
  // Port 70000 is outside the TCP range of 0 to 65535.
  EXPECT_FALSE(ComClient::AskServer(u"127.0.0.1", 70000, 2000, 2000, quest, raw));
  // An address-form name is never looked up as a host name.
  EXPECT_FALSE(ComClient::AskServer(u"127.localhost", garbage.Port(), 2000, 2000, quest, raw));
}

TEST(ComClient, PartialAnswerWithoutClosingEndsAfterResWait) {
  // The server sends a partial answer and then nothing; the client stops after one quiet wait. The
  // raw form only asks for a closing ">", the parsed form for a whole message.
  ProtocolServer server([](const std::string&) { return std::string("<RESULT><enc=none>"); }, true);
  AnsiString quest(kAliveRequest);
  AnsiString raw;
  // A quiet wait of 50 ms ends the read. The raw form accepts the text because it ends in '>',
  // while the parsed form below rejects it as an incomplete message.
  EXPECT_TRUE(ComClient::AskServer(u"127.0.0.1", server.Port(), 2000, 50, quest, raw));
  EXPECT_EQ(raw, "<RESULT><enc=none>");
  AnsiString comTyp;
  TComResExt comres;
  EXPECT_FALSE(ComClient::AskServer(u"127.0.0.1", server.Port(), 2000, 50, quest, comTyp, comres));
  ProtocolServer unfinished([](const std::string&) { return std::string("<RESULT><a=b"); }, true);
  EXPECT_FALSE(ComClient::AskServer(u"127.0.0.1", unfinished.Port(), 2000, 50, quest, raw));
}

TEST(ComClient, FailOverProbesWhenNoneIsActiveThenUsesTheLiveServer) {
  ProtocolServer live(
      [](const std::string& request) { return Result({"FROM=" + TzoComTools::GetComType(request)}); });
  TServerList list;
  list.Server = {{false, u"127.0.0.1", test::UnusedLoopbackPort()},
                 {false, u"127.0.0.1", live.Port()},
                 {false, u"localhost", test::UnusedLoopbackPort()}};
  AnsiString quest = "<QUERYEXT><enc=none><comp=false><ASSQ=x></QUERYEXT>";
  AnsiString comTyp;
  TComResExt comres{{"P", "p", "v"}};
  int32_t serverId = -1;

  // No server is Active, so this call only probes each one with kAliveRequest and marks the live
  // one Active. It returns false with serverId 0, and the live server has seen the ALIVE probe but
  // not quest.
  EXPECT_FALSE(ComClient::AskServer(list, 2000, 2000, quest, comTyp, comres, serverId));
  EXPECT_EQ(serverId, 0);
  EXPECT_TRUE(comres.empty());
  EXPECT_FALSE(list.Server[0].Active);
  EXPECT_TRUE(list.Server[1].Active);
  EXPECT_FALSE(list.Server[2].Active);
  EXPECT_EQ(live.Requests(), std::vector<std::string>{std::string(kAliveRequest)});

  // On the second call server 1 is Active, so quest goes there and ActId follows it.
  ASSERT_TRUE(ComClient::AskServer(list, 2000, 2000, quest, comTyp, comres, serverId));
  EXPECT_EQ(serverId, 1);
  EXPECT_EQ(list.ActId, 1);
  EXPECT_EQ(TzoComTools::GetComParam(comres, "FROM"), "QUERYEXT");
}

TEST(ComClient, FailOverSkipsADeadActiveServer) {
  ProtocolServer live([](const std::string&) { return Result({"OK=1"}); });
  TServerList list;
  list.Server = {{true, u"127.0.0.1", test::UnusedLoopbackPort()}, {true, u"127.0.0.1", live.Port()}};
  AnsiString quest(kAliveRequest);
  AnsiString comTyp;
  TComResExt comres;
  int32_t serverId = -1;
  // The dead server 0 is tried first, marked inactive, and the request moves on to server 1.
  ASSERT_TRUE(ComClient::AskServer(list, 2000, 2000, quest, comTyp, comres, serverId));
  EXPECT_EQ(serverId, 1);
  EXPECT_FALSE(list.Server[0].Active);
  EXPECT_TRUE(list.Server[1].Active);
  EXPECT_EQ(TzoComTools::GetComParam(comres, "OK"), "1");
}

TEST(ComClient, FailOverEndsWhenActiveServersNeverParse) {
  // Both servers answer every request (ALIVE included) with an unparsable text: each is tried once,
  // then probed once, and the call ends.
  ProtocolServer bad([](const std::string&) { return std::string("<A></B>"); });
  TServerList list;
  list.Server = {{true, u"127.0.0.1", bad.Port()}, {true, u"127.0.0.1", bad.Port()}};
  AnsiString quest(kAliveRequest);
  AnsiString comTyp;
  TComResExt comres;
  int32_t serverId = -1;
  EXPECT_FALSE(ComClient::AskServer(list, 2000, 2000, quest, comTyp, comres, serverId));
  // Four requests: quest once to each server, then one ALIVE probe to each.
  EXPECT_EQ(bad.Requests().size(), 4u);
  EXPECT_FALSE(list.Server[0].Active);
  EXPECT_FALSE(list.Server[1].Active);
}

TEST(ComClient, PickServerStartsAfterTheLastOneWithRotate) {
  struct Case {
    bool rotate;
    int32_t actId;
    std::vector<bool> active;
    int32_t picked;
    const char* note;
  } const cases[] = {
      {true, 2, {true, true, true}, 0, "rotate past the end wraps to 0"},
      {true, 0, {true, true, true}, 1, "rotate moves on"},
      {false, 1, {true, true, true}, 1, "no rotate keeps the last one"},
      {false, 2, {true, true, false}, 0, "search wraps to the start"},
      {false, 7, {false, true, false}, 1, "an out-of-range ActId starts at 0"},
  };
  // Trace of the first case: Rotate moves on from ActId 2, and 3 is past a list of 3, so the
  // search wraps to 0. In the last case ActId 7 is out of range, so the search starts at 0, skips
  // the inactive server 0 and picks 1.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TServerList list;
    list.Rotate = c.rotate;
    list.ActId = c.actId;
    for (const bool a : c.active) list.Server.push_back({a, u"127.0.0.1", 1});
    int32_t serverId = -1;
    ASSERT_TRUE(ComClient::PickServer(list, serverId));
    EXPECT_EQ(serverId, c.picked);
    EXPECT_EQ(list.ActId, c.picked);
  }
}

TEST(ComClient, EmptyListGivesFalse) {
  TServerList list;
  // ActId is set to 3 beforehand so the test can show that an empty list leaves it unchanged.
  list.ActId = 3;
  AnsiString quest(kAliveRequest);
  AnsiString comTyp;
  TComResExt comres{{"P", "p", "v"}};
  int32_t serverId = -1;
  EXPECT_FALSE(ComClient::AskServer(list, 100, 100, quest, comTyp, comres, serverId));
  EXPECT_TRUE(comres.empty());
  EXPECT_EQ(list.ActId, 3);
}

}  // namespace
}  // namespace zo
