// zoUniqueFd_test.cpp: descriptor ownership (platform/posix).
#include "platform/posix/zoUniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// A descriptor is open exactly when F_GETFD succeeds; once it is closed, fcntl returns -1.
bool IsOpen(int fd) { return fcntl(fd, F_GETFD) != -1; }

// Both ends of a fresh pipe, each owned.
std::pair<UniqueFd, UniqueFd> MakePipe() {
  int fds[2];
  // EXPECT rather than ASSERT, because gtest's ASSERT macros work only in functions that return
  // void.
  EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

TEST(UniqueFd, ClosesOnDestructionAndNotAfterRelease) {
  auto [readEnd, writeEnd] = MakePipe();
  const int read = readEnd.Get();
  // Release leaves writeEnd empty and hands the descriptor to the caller, so the test closes it at
  // the end.
  const int write = writeEnd.Release();
  EXPECT_FALSE(writeEnd);
  { const UniqueFd gone = std::move(readEnd); }
  // The moved-from object holds nothing; the descriptor closed when gone left its block.
  EXPECT_FALSE(readEnd);
  EXPECT_FALSE(IsOpen(read));
  EXPECT_TRUE(IsOpen(write));
  close(write);
}

TEST(UniqueFd, MoveAssignAndResetCloseThePreviousDescriptor) {
  auto [a, b] = MakePipe();
  const int first = a.Get();
  const int second = b.Get();
  a = std::move(b);
  EXPECT_FALSE(IsOpen(first));
  EXPECT_EQ(a.Get(), second);
  a = std::move(a);  // self-move keeps the descriptor
  EXPECT_TRUE(IsOpen(second));
  a.Reset(second);  // taking the same descriptor again must not close it
  EXPECT_TRUE(IsOpen(second));
  a.Reset();
  EXPECT_FALSE(IsOpen(second));
  EXPECT_EQ(a.Get(), -1);
}

TEST(UniqueFd, ResetKeepsTheCallersErrno) {
  auto [a, b] = MakePipe();
  // errno is set first, so any change made by the closes inside Reset would show.
  errno = ENOSPC;
  a.Reset();
  b.Reset(-1);
  EXPECT_EQ(errno, ENOSPC);
  // An object holding -1 converts to false.
  EXPECT_FALSE(UniqueFd(-1));
}

}  // namespace
}  // namespace zo::platform
