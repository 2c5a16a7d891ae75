// Tests of the daemon's shared state: library buffers, the main-thread queue, the settings snapshot.
#include "daemon/zoDaemonState.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

// Write copies the text and one zero byte, never more than the block. Writing xy over ABCDEF
// leaves bytes 3 to 5 as DEF. Ten characters into 8 bytes keep 7 of them, with byte 7 set to zero.
TEST(LibraryBuffer, WriteKeepsBytesBeyondTheTerminatorAndNeverOverruns) {
  LibraryBuffer buffer(8);
  buffer.Write("ABCDEF");
  buffer.Write("xy");
  EXPECT_EQ(buffer.Text(), "xy");
  EXPECT_EQ(std::string(buffer.Data() + 3, 3), "DEF");
  buffer.Write("0123456789");
  EXPECT_EQ(buffer.Text(), "0123456");
  EXPECT_EQ(buffer.Data()[7], '\0');
}

// When no zero byte is found, Text stops at the end of the block, here after four bytes.
TEST(LibraryBuffer, TextStopsAtTheBlockEndWhenALibraryLeftNoTerminator) {
  LibraryBuffer buffer(4);
  std::fill_n(buffer.Data(), 4, 'z');
  EXPECT_EQ(buffer.Text(), "zzzz");
}

// Calls queued from another thread run in order on the thread calling RunQueued. A second
// RunQueued finds none, so each call runs once.
TEST(MainThreadQueue, RunsQueuedCallsInOrderOnce) {
  MainThreadQueue queue;
  std::vector<int> seen;
  std::thread other([&] {
    queue.Queue([&] { seen.push_back(1); });
    queue.Queue([&] { seen.push_back(2); });
  });
  other.join();
  EXPECT_EQ(queue.RunQueued(), 2U);
  EXPECT_EQ(queue.RunQueued(), 0U);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// IsTrusted ignores case. SetSettings swaps the whole snapshot, so a pointer taken earlier still
// sees its two addresses.
TEST(DaemonState, TrustedListIgnoresCaseAndIsSwappedWhole) {
  DaemonState state;
  EXPECT_FALSE(state.IsTrusted(u"127.0.0.1"));
  auto settings = std::make_shared<TBaseSettings>();
  settings->TrustedIps = {u"127.0.0.1", u"fe80::ABCD"};
  state.SetSettings(settings);
  EXPECT_TRUE(state.IsTrusted(u"fe80::abcd"));
  EXPECT_FALSE(state.IsTrusted(u"10.0.0.1"));
  const auto before = state.Settings();
  state.SetSettings(std::make_shared<TBaseSettings>());
  EXPECT_EQ(before->TrustedIps.size(), 2U);  // a reader keeps its snapshot
  EXPECT_FALSE(state.IsTrusted(u"127.0.0.1"));
}

}  // namespace
}  // namespace zo::daemon
