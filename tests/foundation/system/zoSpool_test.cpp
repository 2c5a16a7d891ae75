// Tests of the memory budget and the spool buffers: bytes stay in memory while the budget allows,
// move to a nameless file when it does not, and come back unchanged either way.
#include "foundation/system/zoSpool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/posix/zoUniqueFd.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(MemoryBudget, SpillableBytesLeaveTheLastQuarterToRequiredOnes) {
  MemoryBudget budget(1000);
  EXPECT_TRUE(budget.TryTake(700, true));
  EXPECT_FALSE(budget.TryTake(51, true));  // 750 is the spillable share
  EXPECT_TRUE(budget.TryTake(50, true));
  EXPECT_TRUE(budget.TryTake(250, false));
  EXPECT_FALSE(budget.TryTake(1, false));
  budget.Give(300);
  EXPECT_EQ(budget.Used(), 700U);
  {
    BudgetHold hold(&budget, false);
    EXPECT_TRUE(hold.Grow(300));
    EXPECT_FALSE(hold.Grow(1));
    EXPECT_EQ(hold.Held(), 300U);
  }
  EXPECT_EQ(budget.Used(), 700U);
}

// Random pieces appended to a buffer with a small budget: it spills, the folder stays empty (the file
// has no name), the budget is given back, and the bytes read back whole, by slice and by position.
TEST(SpoolBuffer, MovesToANamelessFileWhenTheBudgetIsUsedUpAndKeepsEveryByte) {
  const test::TempDir dir;
  MemoryBudget budget(512 * 1024);
  int filesMade = 0;
  const std::string bytes = test::RandomBytes(3 * 1024 * 1024 + 17, 3);
  SpoolBuffer buffer(&budget, [&] {
    ++filesMade;
    return std::make_shared<SpoolFile>(dir.Folder());
  });
  size_t at = 0;
  for (size_t piece = 1; at < bytes.size(); piece = piece * 3 + 1) {
    const size_t n = std::min(piece % 100'000 + 1, bytes.size() - at);
    buffer.Append(AnsiStringView(bytes).substr(at, n));
    at += n;
    EXPECT_LE(budget.Used(), 384U * 1024);
  }
  ASSERT_TRUE(buffer.Spooled());
  EXPECT_EQ(filesMade, 1);
  EXPECT_EQ(budget.Used(), 0U);
  EXPECT_TRUE(test::FileNamesIn(dir.Path()).empty());
  EXPECT_EQ(buffer.Size(), bytes.size());
  EXPECT_TRUE(buffer.Slice().Read() == bytes);
  std::string middle(1000, '\0');
  ASSERT_EQ(buffer.ReadAt(2'000'000, middle.data(), middle.size()), middle.size());
  EXPECT_EQ(middle, bytes.substr(2'000'000, 1000));

  // The slice copies into an ordinary file as it is.
  const platform::UniqueFd out(::open((dir.Path() / "copy").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  buffer.Slice().CopyTo(out.Get());
  EXPECT_TRUE(test::ReadFileBytes(dir.Path() / "copy") == bytes);
}

TEST(SpoolBuffer, StaysInMemoryWhileTheBudgetAllowsAndHandsItsShareOn) {
  MemoryBudget budget(1 << 20);
  SpoolBuffer buffer(&budget,
                     []() -> std::shared_ptr<SpoolFile> { throw std::logic_error("no file expected"); });
  buffer.Append("name=");
  buffer.Append(std::string(100'000, 'v'));
  ASSERT_FALSE(buffer.Spooled());
  ASSERT_NE(buffer.Contiguous(), nullptr);
  EXPECT_EQ(std::string(buffer.Contiguous(), 5), "name=");
  const uint64_t used = budget.Used();
  EXPECT_GE(used, 100'005U);
  BudgetHold request(&budget, false);
  const AnsiString taken = buffer.TakeMemory(request);
  EXPECT_EQ(taken.size(), 100'005U);
  EXPECT_EQ(request.Held(), used);
  request.Clear();
  EXPECT_EQ(budget.Used(), 0U);
}

}  // namespace
}  // namespace zo
