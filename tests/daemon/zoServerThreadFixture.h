// zoServerThreadFixture.h: a request server on a loopback port with real log service (tests/daemon).
// Each test gets a DaemonState whose console tools log into a TempDir, a temp folder for blobs and a
// TcpServer serving every connection with ServeConnection and shortened waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "daemon/zoDaemonState.h"
#include "daemon/zoServerThread.h"
#include "host/zoConsoleTools.h"
#include "platform/tcp/zoTcpClient.h"
#include "platform/tcp/zoTcpServer.h"
#include "tests/daemon/zoDaemonFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon::test {

class ServerThreadFixture : public testing::Test {
 protected:
  ServerThreadFixture() {
    tools_ = MakeConsoleTools(dir_);
    state_.ConsoleTools = tools_.get();
    // Every refusal is logged in full unless a test bounds them.
    state_.TcpRefusals.SetWindow(RefusalLog::Clock::duration::zero());
    std::filesystem::create_directories(TempFolder());
    state_.TempPath = Utf8ToString(TempFolder().string()) + u"/";
    // A request that stops short is taken after this much silence instead of a minute.
    options_.ReadWait = std::chrono::milliseconds(300);
    options_.WriteTimeout = std::chrono::milliseconds(5000);
    platform::TcpServerOptions serverOptions;
    serverOptions.address = "127.0.0.1";
    server_ = std::make_unique<platform::TcpServer>(
        serverOptions,
        [this](platform::TcpConnection& connection) { ServeConnection(state_, connection, options_); });
    server_->Start();
  }
  ~ServerThreadFixture() override { server_->Stop(); }

  [[nodiscard]] std::filesystem::path TempFolder() const { return dir_.Path() / "tmp"; }
  [[nodiscard]] uint16_t Port() const { return server_->Port(); }

  // Sends each piece with a write of its own (closing our sending side after them when closeWrite),
  // then reads until the server closes the connection; returns what it sent.
  std::string Exchange(const std::vector<std::string>& pieces, bool closeWrite = true) const {
    platform::TcpConnection client =
        platform::TcpClient::Connect("127.0.0.1", Port(), std::chrono::seconds(5));
    for (const std::string& piece : pieces) {
      EXPECT_EQ(client.WriteAll(piece, std::chrono::seconds(5)), piece.size());
    }
    if (closeWrite) client.ShutdownWrite();
    std::string reply;
    char buffer[65536];
    for (;;) {
      const size_t n = client.Read(buffer, sizeof buffer, std::chrono::seconds(20));
      if (n == 0) break;
      reply.append(buffer, n);
    }
    return reply;
  }
  std::string Exchange(const std::string& request) const {
    return Exchange(std::vector<std::string>{request});
  }

  // The log line tail of one entry from the test client: address, type text and message.
  static String Tail(StringView type, StringView message) {
    String address = u"127.0.0.1";
    address.resize(15, u' ');
    String typeText(type.substr(0, 10));
    typeText.resize(10, u'.');
    return address + u" " + typeText + u": " + String(message);
  }
  // How many lines of the in-memory log carry this tail.
  [[nodiscard]] size_t Logged(StringView type, StringView message) const {
    const String tail = Tail(type, message);
    size_t count = 0;
    for (const String& line : tools_->IntLog()) {
      if (line.size() > 22 && line.substr(22) == tail) ++count;
    }
    return count;
  }
  // The messages of the lines of one type text from the test client, in order.
  [[nodiscard]] std::vector<String> Messages(StringView type) const {
    const String head = Tail(type, u"");
    std::vector<String> messages;
    for (const String& line : tools_->IntLog()) {
      if (line.size() > 22 && line.compare(22, head.size(), head) == 0)
        messages.push_back(line.substr(22 + head.size()));
    }
    return messages;
  }

  zo::test::TempDir dir_;
  std::unique_ptr<TzoConsoleTools> tools_;
  DaemonState state_;
  ServerThreadOptions options_;
  std::unique_ptr<platform::TcpServer> server_;
};

}  // namespace zo::daemon::test
