// zoFileIo_test.cpp: the bounded copy (platform/posix).
#include "platform/posix/zoFileIo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "platform/posix/zoUniqueFd.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// A copy stops at its limit and tells a longer source from one that ends there, through the kernel's
// copy (a file) and through plain reads (a pipe, which copy_file_range does not take).
TEST(CopyData, StopsAtItsLimitAndTellsWhetherMoreWasThere) {
  std::signal(SIGPIPE, SIG_IGN);  // the writer of a pipe whose copy stopped early gets EPIPE
  const test::TempDir dir;
  const struct {
    size_t size;
    uint64_t limit;
    CopyOutcome outcome;
    size_t copied;
  } cases[] = {
      {0, 0, CopyOutcome::kDone, 0},
      {100, 100, CopyOutcome::kDone, 100},
      {101, 100, CopyOutcome::kLimitPassed, 100},
      {3 << 20, 1 << 20, CopyOutcome::kLimitPassed, 1 << 20},
      {(1 << 20) + 7, (1 << 20) + 7, CopyOutcome::kDone, (1 << 20) + 7},
      {5, 0, CopyOutcome::kLimitPassed, 0},
  };
  for (const bool throughPipe : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit) +
                   (throughPipe ? ", pipe" : ", file"));
      const std::string bytes = test::RandomBytes(c.size, 7);
      const std::string source = (dir.Path() / "source").string();
      test::WriteFileBytes(source, bytes);
      const UniqueFd target(
          open((dir.Path() / "target").c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
      CopyOutcome outcome;
      if (throughPipe) {
        // A writer thread feeds the pipe, so sources larger than its buffer flow through; it stops when
        // the copy closes the reading end.
        int ends[2];
        ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
        UniqueFd reading(ends[0]);
        std::thread writer([writing = UniqueFd(ends[1]), &bytes] { (void)WriteAll(writing.Get(), bytes); });
        outcome = CopyData(reading.Get(), target.Get(), c.limit);
        reading.Reset();
        writer.join();
      } else {
        const UniqueFd from(open(source.c_str(), O_RDONLY | O_CLOEXEC));
        outcome = CopyData(from.Get(), target.Get(), c.limit);
      }
      EXPECT_EQ(outcome, c.outcome);
      EXPECT_EQ(test::ReadFileBytes(dir.Path() / "target"), bytes.substr(0, c.copied));
    }
  }
}

}  // namespace
}  // namespace zo::platform
