// zoSpool.cpp: the budget counter, nameless spool files and buffers that move to them.
#include "foundation/system/zoSpool.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoException.h"
#include "platform/posix/zoCrc32c.h"

namespace zo {
namespace {

constexpr size_t kCopyPiece = 64 * 1024;
// Capacity a taken string may have beyond its bytes before it is cut to size.
constexpr size_t kSlackBytes = 4096;

[[noreturn]] void ThrowSpoolError(const std::string& what, int error) {
  throw SpoolError(what + " (" + posix::ErrorText(error) + ")");
}

// A nameless file in folder: O_TMPFILE, else a fresh name removed at once.
int CreateNamelessFile(const std::string& folder) {
  const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  std::string name = folder;
  if (!name.empty() && name.back() != '/') name += '/';
  name += ".zo-spool-XXXXXX";
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) unlink(name.c_str());
  return named;
}

size_t PreadAll(int fd, uint64_t pos, char* dst, size_t n) {
  size_t done = 0;
  while (done < n) {
    const ssize_t got = pread(fd, dst + done, n - done, static_cast<off_t>(pos + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowSpoolError("cannot read a spool file", errno);
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

}  // namespace

void ThrowSourceEnded() { throw Exception(std::string("the bytes ended early")); }

SpoolSlice ByteSource::SliceOf(uint64_t /*Start*/, uint64_t /*Length*/) const { return {}; }

size_t MemorySource::ReadAt(uint64_t pos, char* dst, size_t n) const {
  if (pos >= bytes_.size()) return 0;
  const size_t count = std::min<uint64_t>(n, bytes_.size() - pos);
  std::memcpy(dst, bytes_.data() + pos, count);
  return count;
}

// ---- MemoryBudget ----

bool MemoryBudget::TryTake(uint64_t n, bool Spillable) noexcept {
  const uint64_t limit = limit_.load(std::memory_order_relaxed);
  const uint64_t share = Spillable ? limit / 4 * 3 : limit;
  uint64_t used = used_.load(std::memory_order_relaxed);
  do {
    if (n > share || used > share - n) return false;
  } while (!used_.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
  return true;
}

void MemoryBudget::Give(uint64_t n) noexcept { used_.fetch_sub(n, std::memory_order_relaxed); }

// ---- BudgetHold ----

BudgetHold::BudgetHold(BudgetHold&& other) noexcept
    : budget_(other.budget_), spillable_(other.spillable_), held_(std::exchange(other.held_, 0)) {}

BudgetHold& BudgetHold::operator=(BudgetHold&& other) noexcept {
  if (this != &other) {
    Clear();
    budget_ = other.budget_;
    spillable_ = other.spillable_;
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

bool BudgetHold::Grow(uint64_t n) noexcept {
  if (budget_ != nullptr && !budget_->TryTake(n, spillable_)) return false;
  held_ += n;
  return true;
}

void BudgetHold::Shrink(uint64_t n) noexcept {
  n = std::min(n, held_);
  held_ -= n;
  if (budget_ != nullptr && n > 0) budget_->Give(n);
}

void BudgetHold::Absorb(BudgetHold&& Other) noexcept {
  if (budget_ == nullptr) budget_ = Other.budget_;
  held_ += std::exchange(Other.held_, 0);
}

// ---- KeptBlocks ----

KeptBlocks::KeptBlocks(size_t Count, size_t BlockBytes)
    : blockBytes_(BlockBytes), slots_(std::make_unique<Slot[]>(Count)), count_(Count) {}

KeptBlocks::Block KeptBlocks::Take(MemoryBudget* Budget) noexcept {
  for (size_t i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
    bool expected = false;
    if (!slot.used.compare_exchange_strong(expected, true, std::memory_order_acquire)) continue;
    BudgetHold hold(Budget, true);
    if (!hold.Grow(blockBytes_)) {
      slot.used.store(false, std::memory_order_release);
      return {};
    }
    if (!slot.memory) slot.memory.reset(new (std::nothrow) char[blockBytes_]);
    if (!slot.memory) {
      slot.used.store(false, std::memory_order_release);
      return {};
    }
    return Block(this, i, slot.memory.get(), std::move(hold));
  }
  return {};
}

KeptBlocks::Block::Block(Block&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)),
      slot_(other.slot_),
      data_(std::exchange(other.data_, nullptr)),
      hold_(std::move(other.hold_)) {}

KeptBlocks::Block& KeptBlocks::Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = std::exchange(other.owner_, nullptr);
    slot_ = other.slot_;
    data_ = std::exchange(other.data_, nullptr);
    hold_ = std::move(other.hold_);
  }
  return *this;
}

size_t KeptBlocks::Block::Size() const noexcept { return owner_ != nullptr ? owner_->blockBytes_ : 0; }

void KeptBlocks::Block::Release() noexcept {
  if (owner_ == nullptr) return;
  hold_.Clear();
  owner_->slots_[slot_].used.store(false, std::memory_order_release);
  owner_ = nullptr;
  data_ = nullptr;
}

// ---- SpoolFile ----

SpoolFile::SpoolFile(const std::string& Folder) : folder_(Folder), fd_(CreateNamelessFile(Folder)) {
  if (!fd_) ThrowSpoolError("cannot create a spool file in " + Folder, errno);
}

SpoolFile::SpoolFile(const std::string& Folder, WholeValue) : SpoolFile(Folder) { whole_ = true; }

uint64_t SpoolFile::Append(const char* Data, size_t n) {
  const uint64_t at = size_;
  if (n == 0) return at;
  if (named_) ThrowSpoolError("cannot write a spool file in " + folder_ + " that became a file of it", EPERM);
  if (whole_) {
    crc_ = platform::Crc32c(crc_, std::string_view(Data, n));
    WriteOut(Data, n);
    size_ += n;
    return at;
  }
  if (frontBlocks_ != nullptr && AppendInMemory(Data, n)) return at;
  if (gatheredBytes_ + n > kGatherBytes) Flush();
  if (n < kGatherBytes) {
    if (!gathered_) gathered_ = std::make_unique_for_overwrite<char[]>(kGatherBytes);
    std::memcpy(gathered_.get() + gatheredBytes_, Data, n);
    gatheredBytes_ += n;
  } else {
    WriteOut(Data, n);
  }
  size_ += n;
  return at;
}

void SpoolFile::KeepInMemory(KeptBlocks& Blocks, MemoryBudget* Budget) noexcept {
  if (whole_ || size_ != 0) return;
  frontBlocks_ = &Blocks;
  frontBudget_ = Budget;
}

bool SpoolFile::AppendInMemory(const char* Data, size_t n) {
  if (!front_) front_ = frontBlocks_->Take(frontBudget_);
  if (front_ && n <= front_.Size() - frontBytes_) {
    std::memcpy(front_.Data() + frontBytes_, Data, n);
    frontBytes_ += n;
    size_ += n;
    return true;
  }
  // The block is full, or there is none: this byte and every later one go to the file, after the
  // bytes in memory, which stay where they are.
  if (frontBytes_ == 0) front_ = {};
  frontBlocks_ = nullptr;
  written_ = frontBytes_;
  return false;
}

char* SpoolFile::RoomInMemory(size_t n) noexcept {
  if (frontBlocks_ == nullptr) return nullptr;
  if (!front_) front_ = frontBlocks_->Take(frontBudget_);
  return front_ && n <= front_.Size() - frontBytes_ ? front_.Data() + frontBytes_ : nullptr;
}

void SpoolFile::AppendedInMemory(size_t n) noexcept {
  frontBytes_ += n;
  size_ += n;
}

const char* SpoolFile::InMemory(uint64_t Pos, uint64_t n) const noexcept {
  if (Pos > frontBytes_ || n > frontBytes_ - Pos) return nullptr;
  return front_.Data() + Pos;
}

void SpoolFile::Flush() {
  if (gatheredBytes_ == 0) return;
  WriteOut(gathered_.get(), gatheredBytes_);
  gatheredBytes_ = 0;
}

void SpoolFile::WriteOut(const char* Data, size_t n) {
  WriteAt(Data, n, written_);
  written_ += n;
}

void SpoolFile::WriteAt(const char* Data, size_t n, uint64_t Pos) {
  size_t done = 0;
  while (done < n) {
    const ssize_t wrote = pwrite(fd_.Get(), Data + done, n - done, static_cast<off_t>(Pos + done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int error = wrote < 0 ? errno : EIO;
      extent_ = std::max(extent_, Pos + done);  // what did reach the file is cut back with the rest
      ThrowSpoolError("cannot write a spool file in " + folder_, error);
    }
    done += static_cast<size_t>(wrote);
  }
  extent_ = std::max(extent_, Pos + n);
}

void SpoolFile::LeaveMemory() {
  if (!front_) return;
  // The bytes go where they belong, before any that the block could not hold.
  WriteAt(front_.Data(), static_cast<size_t>(frontBytes_), 0);
  if (frontBlocks_ != nullptr) written_ = frontBytes_;
  frontBlocks_ = nullptr;
  front_ = {};
  frontBytes_ = 0;
}

bool SpoolFile::LinkAs(const std::string& Path) const noexcept {
  // A nameless file is named through its entry in /proc; linkat by descriptor alone needs a privilege.
  if (!whole_ || named_) {
    errno = EINVAL;
    return false;
  }
  const std::string entry = "/proc/self/fd/" + std::to_string(fd_.Get());
  if (linkat(AT_FDCWD, entry.c_str(), AT_FDCWD, Path.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
  named_ = true;
  return true;
}

void SpoolFile::Rewind(uint64_t KeepBytes) noexcept {
  size_ = 0;
  written_ = 0;
  crc_ = 0;
  gatheredBytes_ = 0;
  gathered_.reset();
  frontBlocks_ = nullptr;
  front_ = {};
  frontBytes_ = 0;
  // A file that cannot be cut back keeps its space; it is still rewritten from the start.
  if (extent_ > KeepBytes && ftruncate(fd_.Get(), 0) == 0) extent_ = 0;
}

// ---- SpoolFileCache ----

std::shared_ptr<SpoolFile> SpoolFileCache::Take(const std::string& Folder) {
  for (Kept& kept : kept_) {
    // Only this cache holds it: no slice can be read any more, nor can one be made by another thread.
    if (kept.folder != Folder || kept.file.use_count() != 1) continue;
    kept.file->Rewind(keep_);
    return kept.file;
  }
  auto file = std::make_shared<SpoolFile>(Folder);
  if (kept_.size() < most_) {
    kept_.push_back({Folder, file});
  } else {
    // A file of another folder (the temp folder changed) no one holds makes room.
    const auto stale = std::find_if(kept_.begin(), kept_.end(), [&Folder](const Kept& kept) {
      return kept.folder != Folder && kept.file.use_count() == 1;
    });
    if (stale != kept_.end()) *stale = {Folder, file};
  }
  return file;
}

void SpoolFileCache::Trim() noexcept {
  for (Kept& kept : kept_) {
    if (kept.file.use_count() == 1) kept.file->Rewind(keep_);
  }
}

size_t SpoolFile::ReadAt(uint64_t Pos, char* Dst, size_t n) const {
  if (Pos >= size_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - Pos));
  size_t done = 0;
  if (Pos < frontBytes_) {
    done = static_cast<size_t>(std::min<uint64_t>(n, frontBytes_ - Pos));
    std::memcpy(Dst, front_.Data() + Pos, done);
    if (done == n) return n;
  }
  if (Pos + done < written_) {
    const auto inFile = static_cast<size_t>(std::min<uint64_t>(n, written_ - Pos));
    const size_t got = PreadAll(fd_.Get(), Pos + done, Dst + done, inFile - done);
    if (got < inFile - done) return done + got;
    done = inFile;
  }
  if (done < n) std::memcpy(Dst + done, gathered_.get() + (Pos + done - written_), n - done);
  return n;
}

// ---- SpoolSlice ----

size_t SpoolSlice::ReadAt(uint64_t pos, char* dst, size_t n) const {
  if (!file_ || pos >= size_) return 0;
  return file_->ReadAt(offset_ + pos, dst, static_cast<size_t>(std::min<uint64_t>(n, size_ - pos)));
}

AnsiString SpoolSlice::Read() const {
  AnsiString bytes(static_cast<size_t>(size_), '\0');
  if (ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) ThrowSpoolError("cannot read a spool file", EIO);
  return bytes;
}

SpoolSlice SpoolSlice::SliceOf(uint64_t Start, uint64_t Length) const {
  if (!file_ || Start > size_ || Length > size_ - Start) return {};
  return SpoolSlice(file_, offset_ + Start, Length);
}

void SpoolSlice::CopyTo(int Fd) const {
  uint64_t done = 0;
  // Bytes the file holds in its block are written from there; the kernel copies those in the file where
  // it can; a plain copy serves where it cannot, and for the bytes still gathered in memory.
  const uint64_t front = file_->InMemoryBytes();
  if (offset_ < front) {
    done = std::min(size_, front - offset_);
    if (!posix::WriteAll(Fd, file_->InMemory(offset_, done), static_cast<size_t>(done))) {
      ThrowSpoolError("cannot write a file", errno);
    }
  }
  const uint64_t written = file_->Written();
  const uint64_t inFile = written > offset_ ? std::min(size_, written - offset_) : 0;
  while (done < inFile) {
    loff_t from = static_cast<loff_t>(offset_ + done);
    const ssize_t n = copy_file_range(file_->Fd(), &from, Fd, nullptr, static_cast<size_t>(inFile - done), 0);
    if (n > 0) {
      done += static_cast<uint64_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
    ThrowSpoolError("cannot copy a spool file", errno);
  }
  std::array<char, kCopyPiece> piece;
  while (done < size_) {
    const size_t n = ReadAt(done, piece.data(), piece.size());
    if (n == 0) ThrowSpoolError("cannot read a spool file", EIO);
    if (!posix::WriteAll(Fd, piece.data(), n)) ThrowSpoolError("cannot write a file", errno);
    done += n;
  }
}

// ---- SpoolSliceReader ----

AnsiString SpoolSliceReader::Read(const SpoolSlice& Slice) {
  if (Slice.size_ == 0) return {};
  if (Slice.size_ > kWindowBytes / 2) return Slice.Read();
  if (file_ != Slice.file_ || Slice.offset_ < start_ || Slice.offset_ + Slice.size_ > start_ + filled_) {
    if (!window_) window_ = std::make_unique_for_overwrite<char[]>(kWindowBytes);
    file_ = Slice.file_;
    start_ = Slice.offset_;
    filled_ = file_->ReadAt(start_, window_.get(), kWindowBytes);
    if (filled_ < Slice.size_) ThrowSpoolError("cannot read a spool file", EIO);
  }
  return AnsiString(window_.get() + (Slice.offset_ - start_), static_cast<size_t>(Slice.size_));
}

// ---- SpoolBuffer ----

SpoolBuffer::SpoolBuffer(MemoryBudget* Budget, FileProvider Files)
    : files_(std::move(Files)), hold_(Budget, true) {}

void SpoolBuffer::Append(AnsiStringView Bytes) {
  if (Bytes.empty()) return;
  if (!file_) {
    const size_t needed = memory_.size() + Bytes.size();
    // A string's capacity may pass the cap (a small one is rounded up): the cap holds all the same.
    if (needed <= memory_.capacity() && needed <= cap_) {
      memory_.append(Bytes);
      size_ += Bytes.size();
      return;
    }
    // The memory doubles while the budget grants it (growing by less would copy the bytes over and
    // over); when it does not, the bytes go to the file. The hold always equals the capacity of the
    // memory, which a fresh string gets exactly as asked.
    const size_t capacity = std::max<size_t>(needed, std::min<uint64_t>(memory_.capacity() * 2, cap_));
    if (needed <= cap_ && hold_.Grow(capacity - hold_.Held())) {
      AnsiString grown;
      grown.reserve(capacity);
      grown.append(memory_).append(Bytes);
      memory_.swap(grown);
      size_ += Bytes.size();
      return;
    }
    MoveToFile();
  }
  if (file_->Size() != offset_ + size_) MoveRunToEnd();
  file_->Append(Bytes.data(), Bytes.size());
  size_ += Bytes.size();
}

char* SpoolBuffer::Room(size_t n) noexcept {
  return file_ && file_->Size() == offset_ + size_ ? file_->RoomInMemory(n) : nullptr;
}

void SpoolBuffer::Appended(size_t n) noexcept {
  file_->AppendedInMemory(n);
  size_ += n;
}

void SpoolBuffer::MoveRunToEnd() {
  // Only a buffer that stopped growing for a while meets this (a name spooled before its value), so
  // the copy is rare; the old run stays behind as dead bytes of the file.
  const uint64_t at = file_->Size();
  if (size_ > 0) {
    const auto piece = std::make_unique_for_overwrite<char[]>(kCopyPiece);
    for (uint64_t done = 0; done < size_;) {
      const size_t want = static_cast<size_t>(std::min<uint64_t>(size_ - done, kCopyPiece));
      const size_t n = file_->ReadAt(offset_ + done, piece.get(), want);
      if (n == 0) ThrowSpoolError("cannot read a spool file", EIO);
      file_->Append(piece.get(), n);
      done += n;
    }
  }
  offset_ = at;
}

void SpoolBuffer::Reserve(uint64_t Bytes) {
  if (file_) return;
  if (Bytes > cap_ - std::min(cap_, size_)) {
    MoveToFile();
    return;
  }
  if (Bytes > SIZE_MAX / 2) return;
  const size_t capacity = memory_.size() + static_cast<size_t>(Bytes);
  if (capacity <= memory_.capacity() || !hold_.Grow(capacity - hold_.Held())) return;
  AnsiString grown;
  grown.reserve(capacity);
  grown.append(memory_);
  memory_.swap(grown);
}

void SpoolBuffer::MoveToFile() {
  std::shared_ptr<SpoolFile> file = files_();
  offset_ = file->Append(memory_.data(), memory_.size());
  file_ = std::move(file);
  AnsiString().swap(memory_);
  hold_.Clear();
}

SpoolSlice SpoolBuffer::SliceOf(uint64_t Start, uint64_t Length) const {
  return file_ ? Slice().SliceOf(Start, Length) : SpoolSlice();
}

size_t SpoolBuffer::ReadAt(uint64_t pos, char* dst, size_t n) const {
  if (file_) return Slice().ReadAt(pos, dst, n);
  return MemorySource(memory_).ReadAt(pos, dst, n);
}

AnsiString SpoolBuffer::TakeMemory(BudgetHold& Into) {
  // Room left by doubling or by a generous reservation is not kept (nor counted) for the taker.
  if (memory_.capacity() - memory_.size() > std::max(kSlackBytes, memory_.size() / 4)) {
    AnsiString(memory_).swap(memory_);
    hold_.Shrink(hold_.Held() - std::min<uint64_t>(hold_.Held(), memory_.capacity()));
  }
  Into.Absorb(std::move(hold_));
  size_ = 0;
  return std::exchange(memory_, AnsiString());
}

void SpoolBuffer::Clear() noexcept {
  AnsiString().swap(memory_);
  hold_.Clear();
  file_.reset();
  offset_ = 0;
  size_ = 0;
}

}  // namespace zo
