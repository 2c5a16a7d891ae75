// Tests of the memory budget and the spool buffers: bytes stay in memory while the budget allows,
// move to a nameless file when it does not, and come back unchanged either way.
#include "foundation/system/zoSpool.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/posix/zoCrc32c.h"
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

// Disk space a file holds, by the file system's count of its blocks.
int64_t DiskBytes(const SpoolFile& file) {
  struct stat info {};
  EXPECT_EQ(fstat(file.Fd(), &info), 0);
  return static_cast<int64_t>(info.st_blocks) * 512;
}

// A kept file is handed out again only once nothing else holds it, then reads as empty and takes new
// bytes; after a request a large file gives its disk space back, a small one keeps it; only as many
// files as asked are kept.
TEST(SpoolFileCache, ReusesFilesNoOneHoldsAndCutsLargeOnesBack) {
  const test::TempDir dir;
  SpoolFileCache cache(2, 64 * 1024);
  std::shared_ptr<SpoolFile> first = cache.Take(dir.Folder());
  const std::string old = test::RandomBytes(200'000, 5);
  first->Append(old.data(), old.size());
  SpoolSlice held(first, 0, old.size());
  SpoolFile* const firstAddress = first.get();
  first.reset();
  std::shared_ptr<SpoolFile> second = cache.Take(dir.Folder());  // the slice still holds the first
  EXPECT_NE(second.get(), firstAddress);
  EXPECT_TRUE(held.Read() == old);

  held = SpoolSlice();
  std::shared_ptr<SpoolFile> again = cache.Take(dir.Folder());
  ASSERT_EQ(again.get(), firstAddress);
  EXPECT_EQ(again->Size(), 0U);
  char byte = 0;
  EXPECT_EQ(again->ReadAt(0, &byte, 1), 0U);
  const std::string fresh = "new bytes";
  again->Append(fresh.data(), fresh.size());
  EXPECT_TRUE(SpoolSlice(again, 0, again->Size()).Read() == fresh);

  std::shared_ptr<SpoolFile> third = cache.Take(dir.Folder());  // both kept ones are held
  EXPECT_NE(third.get(), firstAddress);
  EXPECT_NE(third.get(), second.get());

  // After the request: the file that held 200,000 bytes is cut back, the small one keeps its space.
  SpoolFile* const secondAddress = second.get();
  const std::string small = test::RandomBytes(8192, 7);  // past what a file system may keep inline
  second->Append(small.data(), small.size());
  const std::string big = test::RandomBytes(300'000, 6);
  again->Append(big.data(), big.size());
  second->Flush();  // small appends gather in memory until written together
  ASSERT_EQ(fsync(again->Fd()), 0);
  ASSERT_EQ(fsync(second->Fd()), 0);
  const int64_t smallSpace = DiskBytes(*second);
  std::weak_ptr<SpoolFile> watch = third;
  third.reset();
  EXPECT_TRUE(watch.expired());  // not kept: the cache was full
  again.reset();
  second.reset();
  cache.Trim();
  const std::shared_ptr<SpoolFile> x = cache.Take(dir.Folder());
  const std::shared_ptr<SpoolFile> y = cache.Take(dir.Folder());
  const SpoolFile& cut = x.get() == firstAddress ? *x : *y;
  const SpoolFile& kept = x.get() == secondAddress ? *x : *y;
  EXPECT_EQ(DiskBytes(cut), 0);
  EXPECT_EQ(DiskBytes(kept), smallSpace);
  EXPECT_GT(smallSpace, 0);
  EXPECT_TRUE(test::FileNamesIn(dir.Path()).empty());
}

// A capped buffer moves to its file once its bytes would pass the cap, however much the budget has
// left; a reservation beyond the cap moves it at once. Either way every byte is kept, in order.
TEST(SpoolBuffer, AMemoryCapSendsLargeRunsToTheFile) {
  const test::TempDir dir;
  MemoryBudget budget(1 << 30);
  const auto files = [&dir] { return std::make_shared<SpoolFile>(dir.Folder()); };
  const std::string bytes = test::RandomBytes(100'000, 3);

  SpoolBuffer grown(&budget, files);
  grown.SetMemoryCap(64 * 1024);
  for (size_t at = 0; at < bytes.size(); at += 10'000) {
    grown.Append(AnsiStringView(bytes).substr(at, 10'000));
    EXPECT_EQ(grown.Spooled(), at + 10'000 > 64 * 1024) << at;
  }
  EXPECT_TRUE(grown.Slice().Read() == bytes);
  EXPECT_EQ(budget.Used(), 0U);

  SpoolBuffer reserved(&budget, files);
  reserved.SetMemoryCap(64 * 1024);
  reserved.Append("head");
  reserved.Reserve(64 * 1024);
  EXPECT_TRUE(reserved.Spooled());
  reserved.Append(bytes);
  EXPECT_TRUE(reserved.Slice().Read() == "head" + bytes);
  EXPECT_TRUE(reserved.SliceOf(4, bytes.size()).Read() == bytes);
  EXPECT_FALSE(reserved.SliceOf(5, bytes.size()));  // past the end

  SpoolBuffer small(&budget, files);
  small.SetMemoryCap(64 * 1024);
  small.Reserve(1000);
  small.Append("fits");
  EXPECT_FALSE(small.Spooled());
  EXPECT_FALSE(small.SliceOf(0, 4));  // not in a file

  // A small cap holds where the string's room is larger than asked (a short one is rounded up).
  SpoolBuffer capped(&budget, files);
  capped.SetMemoryCap(16);
  capped.Append(AnsiStringView(bytes).substr(0, 16));
  EXPECT_FALSE(capped.Spooled());
  capped.Append(AnsiStringView(bytes).substr(16, 1));
  EXPECT_TRUE(capped.Spooled());
  EXPECT_TRUE(capped.Slice().Read() == bytes.substr(0, 17));
}

// Buffers that share one file and take turns appending, as a part's name and value do, each keep
// exactly their own bytes: a run another buffer wrote after moves to the file's end before it grows.
TEST(SpoolBuffer, BuffersSharingAFileKeepOnlyTheirOwnBytes) {
  const test::TempDir dir;
  MemoryBudget none(0);
  const auto shared = std::make_shared<SpoolFile>(dir.Folder());
  const auto files = [&shared] { return shared; };
  struct Turn {
    int buffer;
    size_t bytes;
  };
  // A buffer made to go to the file before it has a byte, one with bytes gathered in memory and one
  // with bytes written through, each overtaken by the others.
  const Turn turns[] = {{0, 0}, {1, 20}, {0, 300'000}, {2, 70'000}, {1, 5},     {0, 1},
                        {2, 3},  {1, 100'000}, {0, 17}, {2, 0},     {2, 64 * 1024}};
  std::vector<std::unique_ptr<SpoolBuffer>> buffers;
  std::vector<std::string> expected(3);
  for (int i = 0; i < 3; ++i) {
    buffers.push_back(std::make_unique<SpoolBuffer>(&none, files));
    buffers.back()->SetMemoryCap(0);
  }
  buffers[0]->Reserve(1);  // to the file at once, with nothing in it yet
  uint64_t seed = 1;
  for (const Turn& turn : turns) {
    const std::string bytes = test::RandomBytes(turn.bytes, seed++);
    buffers[turn.buffer]->Append(bytes);
    expected[turn.buffer] += bytes;
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(buffers[i]->Spooled());
    EXPECT_EQ(buffers[i]->Size(), expected[i].size());
    EXPECT_TRUE(buffers[i]->Slice().Read() == expected[i]);
  }
}

// Small appends gather in memory and large ones go straight to the file: every byte reads back from
// either, a slice across the two copies into a file whole, and a slice reader gives each slice's bytes
// whether slices come in order, backwards, from two files or larger than its window.
TEST(SpoolFile, GatheredAndWrittenBytesReadBackAlike) {
  const test::TempDir dir;
  auto first = std::make_shared<SpoolFile>(dir.Folder());
  auto second = std::make_shared<SpoolFile>(dir.Folder());
  const std::string bytes = test::RandomBytes(400'000, 9);
  std::vector<SpoolSlice> slices;
  size_t at = 0;
  for (size_t i = 0; at < bytes.size(); ++i) {
    // Mostly small pieces, now and then one of the gathering size or larger.
    const size_t n = std::min(i % 17 == 16 ? SpoolFile::kGatherBytes + i : i % 300 + 1, bytes.size() - at);
    SpoolFile& file = i % 5 == 4 ? *second : *first;
    const uint64_t offset = file.Append(bytes.data() + at, n);
    slices.emplace_back(i % 5 == 4 ? second : first, offset, n);
    at += n;
  }
  ASSERT_GT(first->Written(), 0U);
  ASSERT_LT(first->Written(), first->Size());  // the last pieces are still gathered

  std::string joined;
  for (const SpoolSlice& slice : slices) joined += slice.Read();
  EXPECT_TRUE(joined == bytes);
  const auto readAll = [&](auto order) {
    SpoolSliceReader reader;
    std::vector<std::string> got(slices.size());
    for (size_t k = 0; k < slices.size(); ++k) {
      const size_t i = order(k);
      got[i] = reader.Read(slices[i]);
    }
    std::string all;
    for (const std::string& piece : got) all += piece;
    return all;
  };
  EXPECT_TRUE(readAll([](size_t k) { return k; }) == bytes);
  EXPECT_TRUE(readAll([&](size_t k) { return slices.size() - 1 - k; }) == bytes);

  // A slice of the first file from its written bytes into its gathered ones.
  const SpoolSlice across(first, first->Written() - 1000, first->Size() - first->Written() + 1000);
  const platform::UniqueFd out(::open((dir.Path() / "copy").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  across.CopyTo(out.Get());
  EXPECT_TRUE(test::ReadFileBytes(dir.Path() / "copy") == across.Read());
  first->Flush();
  EXPECT_EQ(first->Written(), first->Size());
  EXPECT_TRUE(test::ReadFileBytes(dir.Path() / "copy") == across.Read());
}

// A file for one value alone writes every append at once and takes its checksum on the way; named, it
// is a file of the folder with exactly those bytes, takes nothing more, and cannot be named twice.
// The kept blocks are bounded in number, counted in the budget while in use and handed out again, with
// the same memory, once given back; none is handed out where the budget cannot grant one.
TEST(KeptBlocks, AtMostCountAreInUseEachCountedInTheBudget) {
  KeptBlocks blocks(2, 4096);
  MemoryBudget budget(64 * 1024);
  KeptBlocks::Block first = blocks.Take(&budget);
  KeptBlocks::Block second = blocks.Take(&budget);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first.Size(), 4096U);
  EXPECT_NE(first.Data(), second.Data());
  EXPECT_EQ(budget.Used(), 2 * 4096U);
  EXPECT_FALSE(blocks.Take(&budget));
  char* const memory = first.Data();
  first = {};
  EXPECT_EQ(budget.Used(), 4096U);
  KeptBlocks::Block again = blocks.Take(&budget);
  ASSERT_TRUE(again);
  EXPECT_EQ(again.Data(), memory);
  KeptBlocks::Block moved = std::move(again);
  EXPECT_FALSE(again);
  EXPECT_EQ(moved.Data(), memory);
  moved = {};
  second = {};
  EXPECT_EQ(budget.Used(), 0U);

  MemoryBudget small(4096);  // its share for bytes that could go to a file is 3,072
  EXPECT_FALSE(blocks.Take(&small));
  EXPECT_EQ(small.Used(), 0U);
  EXPECT_TRUE(blocks.Take(&budget));  // a refusal leaves no block taken
}

// A file that may keep its first bytes in a block writes none of them to the file: they read back from
// memory, as one run. Bytes past the block go to the file after them; every byte reads back, a slice
// across the two copies into a file whole, and the block goes back at the rewind.
TEST(SpoolFile, FirstBytesInAKeptBlockNeverReachTheFile) {
  const test::TempDir dir;
  KeptBlocks blocks(1, 256 * 1024);
  MemoryBudget budget(4 << 20);
  auto file = std::make_shared<SpoolFile>(dir.Folder());
  file->KeepInMemory(blocks, &budget);
  const std::string bytes = test::RandomBytes(600'000, 11);
  size_t at = 0;
  for (size_t i = 0; at < 180'000; ++i) {
    const size_t n = i % 3 == 2 ? 70'000 : i % 500 + 1;
    file->Append(bytes.data() + at, n);
    at += n;
  }
  struct stat st {};
  ASSERT_EQ(fstat(file->Fd(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(file->InMemoryBytes(), at);
  EXPECT_EQ(budget.Used(), 256 * 1024U);
  const SpoolSlice inMemory(file, 10, at - 10);
  ASSERT_NE(inMemory.Contiguous(), nullptr);
  EXPECT_TRUE(std::string(inMemory.Contiguous(), at - 10) == bytes.substr(10, at - 10));

  const size_t front = at;
  file->Append(bytes.data() + at, 100'000);  // passes the block
  at += 100'000;
  while (at < bytes.size()) {
    const size_t n = std::min<size_t>(1000, bytes.size() - at);
    file->Append(bytes.data() + at, n);
    at += n;
  }
  EXPECT_EQ(file->InMemoryBytes(), front);
  EXPECT_EQ(file->Size(), bytes.size());
  EXPECT_TRUE(SpoolSlice(file, 0, bytes.size()).Read() == bytes);
  const SpoolSlice across(file, front - 5000, bytes.size() - front + 5000);
  EXPECT_EQ(across.Contiguous(), nullptr);
  const platform::UniqueFd out(::open((dir.Path() / "copy").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  across.CopyTo(out.Get());
  EXPECT_TRUE(test::ReadFileBytes(dir.Path() / "copy") == bytes.substr(front - 5000));
  SpoolSliceReader reader;
  EXPECT_TRUE(reader.Read(SpoolSlice(file, front - 3, 6)) == bytes.substr(front - 3, 6));

  file->Rewind(0);
  EXPECT_EQ(budget.Used(), 0U);
  EXPECT_EQ(file->InMemoryBytes(), 0U);
  const std::string fresh = "after the rewind";
  file->Append(fresh.data(), fresh.size());  // no longer kept in memory: gathered for the file
  EXPECT_EQ(file->InMemoryBytes(), 0U);
  EXPECT_TRUE(SpoolSlice(file, 0, file->Size()).Read() == fresh);
  EXPECT_TRUE(blocks.Take(&budget));
}

// Where memory is short, the bytes leave the block for the file, whether the block was full or not;
// every byte reads back, later ones follow them in the file, and the block and its share go back.
TEST(SpoolFile, BytesLeaveTheBlockForTheFileWhereMemoryIsShort) {
  const test::TempDir dir;
  KeptBlocks blocks(1, 64 * 1024);
  MemoryBudget budget(1 << 20);
  const std::string bytes = test::RandomBytes(200'000, 13);
  for (const size_t before : {size_t{30'000}, size_t{150'000}}) {
    SCOPED_TRACE(before);
    SpoolFile file(dir.Folder());
    file.KeepInMemory(blocks, &budget);
    for (size_t at = 0; at < before; at += 10'000) file.Append(bytes.data() + at, 10'000);
    ASSERT_GT(file.InMemoryBytes(), 0U);
    file.LeaveMemory();
    EXPECT_EQ(file.InMemoryBytes(), 0U);
    EXPECT_EQ(budget.Used(), 0U);
    file.Append(bytes.data() + before, bytes.size() - before);
    file.Flush();
    struct stat st {};
    ASSERT_EQ(fstat(file.Fd(), &st), 0);
    EXPECT_EQ(static_cast<size_t>(st.st_size), bytes.size());
    std::string back(bytes.size(), '\0');
    EXPECT_EQ(file.ReadAt(0, back.data(), back.size()), bytes.size());
    EXPECT_TRUE(back == bytes);
  }
}

// Bytes received straight into the block a buffer's spool file keeps are its bytes as appended ones
// are: no room before the buffer has that block, nor for more than its rest, nor for a run that
// another buffer's bytes follow in the file.
TEST(SpoolBuffer, BytesPutInTheRoomOfItsBlockAreTakenAsAppendedOnes) {
  const test::TempDir dir;
  KeptBlocks blocks(1, 64 * 1024);
  MemoryBudget budget(1 << 20);
  std::shared_ptr<SpoolFile> file;
  SpoolBuffer buffer(&budget, [&] {
    file = std::make_shared<SpoolFile>(dir.Folder());
    file->KeepInMemory(blocks, &budget);
    return file;
  });
  buffer.SetMemoryCap(1000);
  const std::string bytes = test::RandomBytes(100'000, 14);
  buffer.Append(AnsiStringView(bytes.data(), 500));
  EXPECT_EQ(buffer.Room(100), nullptr);  // still in the buffer's own memory
  buffer.Append(AnsiStringView(bytes.data() + 500, 1000));
  ASSERT_TRUE(buffer.Spooled());
  size_t at = 1500;
  for (const size_t n : {size_t{20'000}, size_t{0}, size_t{30'000}}) {
    char* const room = buffer.Room(n + 7);
    ASSERT_EQ(room, buffer.Contiguous() + at);
    std::memcpy(room, bytes.data() + at, n + 7);
    buffer.Appended(n);
    at += n;
  }
  EXPECT_EQ(buffer.Room(64 * 1024 - at + 1), nullptr);
  buffer.Append(AnsiStringView(bytes.data() + at, bytes.size() - at));  // passes the block
  EXPECT_EQ(buffer.Room(1), nullptr);
  EXPECT_EQ(file->InMemoryBytes(), 51'500U);
  EXPECT_TRUE(buffer.Slice().Read() == bytes);

  SpoolBuffer first(&budget, [&] { return file; });
  SpoolBuffer second(&budget, [&] { return file; });
  file->Rewind(0);
  file->KeepInMemory(blocks, &budget);
  first.Spool();
  first.Append("first");
  second.Spool();
  second.Append("second");
  EXPECT_EQ(first.Room(1), nullptr);
  ASSERT_NE(second.Room(1), nullptr);
  second.Appended(0);
  EXPECT_TRUE(first.Slice().Read() == "first");
  EXPECT_TRUE(second.Slice().Read() == "second");
}

// Where no block is free, a file that may keep its bytes in one spools them as any other.
TEST(SpoolFile, WithoutAFreeBlockBytesGoToTheFile) {
  const test::TempDir dir;
  KeptBlocks blocks(1, 64 * 1024);
  const KeptBlocks::Block taken = blocks.Take(nullptr);
  SpoolFile file(dir.Folder());
  file.KeepInMemory(blocks, nullptr);
  const std::string bytes = test::RandomBytes(100'000, 12);
  file.Append(bytes.data(), bytes.size());
  EXPECT_EQ(file.InMemoryBytes(), 0U);
  EXPECT_EQ(file.Written(), bytes.size());
  std::string back(bytes.size(), '\0');
  EXPECT_EQ(file.ReadAt(0, back.data(), back.size()), bytes.size());
  EXPECT_TRUE(back == bytes);
}

TEST(SpoolFile, AWholeValueFileIsSummedAndNamedWithItsBytes) {
  const test::TempDir dir;
  SpoolFile file(dir.Folder(), SpoolFile::WholeValue{});
  ASSERT_TRUE(file.HoldsWholeValue());
  EXPECT_FALSE(SpoolFile(dir.Folder()).HoldsWholeValue());
  const std::string bytes = test::RandomBytes(300'000, 4);
  for (size_t at = 0, i = 0; at < bytes.size(); ++i) {
    const size_t n = std::min<size_t>(i % 7 == 6 ? 70'000 : 1 + i * 37 % 5000, bytes.size() - at);
    file.Append(bytes.data() + at, n);
    at += n;
    ASSERT_EQ(file.Written(), at);  // nothing gathers
  }
  EXPECT_EQ(file.Checksum(), platform::Crc32c(0, bytes));

  const std::string path = (dir.Path() / "blob.bin").string();
  ASSERT_TRUE(file.LinkAs(path));
  EXPECT_TRUE(test::ReadFileBytes(dir.Path() / "blob.bin") == bytes);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  EXPECT_THROW(file.Append("x", 1), SpoolError);
  EXPECT_FALSE(file.LinkAs((dir.Path() / "again.bin").string()));

  // A name that is taken stays as it was; a shared spool file is never named.
  SpoolFile other(dir.Folder(), SpoolFile::WholeValue{});
  other.Append("new", 3);
  EXPECT_FALSE(other.LinkAs(path));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_TRUE(test::ReadFileBytes(dir.Path() / "blob.bin") == bytes);
  SpoolFile shared(dir.Folder());
  EXPECT_FALSE(shared.LinkAs((dir.Path() / "shared.bin").string()));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "shared.bin"));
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
