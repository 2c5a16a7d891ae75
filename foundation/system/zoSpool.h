// zoSpool.h: bytes that stay in memory while a shared budget allows and go to a file when it does not
// (foundation/system).
// MemoryBudget and KeptBlocks are thread-safe. A BudgetHold, a SpoolFile, a SpoolSlice and a SpoolBuffer
// belong to one thread at a time; slices of one file may be read from several threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "foundation/text/zoText.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo {

class SpoolSlice;

// A spool file could not be made, written or read (a full disk, say); the message says which, in which
// folder and why: "cannot write a spool file in /opt/norvo/sys/temp/ (No space left on device)".
class SpoolError final : public Exception {
 public:
  using Exception::Exception;
};

// Throws the error of a source that ends before a position it said it had.
[[noreturn]] void ThrowSourceEnded();

// Bytes read by position: a message the request parser reads, in memory or in a file.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual uint64_t Size() const noexcept = 0;
  // Copies up to n bytes from position pos into dst; returns the count, fewer only at the end.
  // Throws Exception when the bytes cannot be read.
  virtual size_t ReadAt(uint64_t pos, char* dst, size_t n) const = 0;
  // The bytes at one address when they are in memory; nullptr otherwise.
  [[nodiscard]] virtual const char* Contiguous() const noexcept { return nullptr; }
  // Length bytes from Start as a run of the spool file they lie in, so they can be kept without a
  // copy; an empty slice when the bytes are not in a spool file.
  [[nodiscard]] virtual SpoolSlice SliceOf(uint64_t Start, uint64_t Length) const;

  // Calls f with the Length bytes from Start, a piece of at most Piece bytes at a time: views into
  // memory, or pieces read into Scratch. Throws Exception when the source ends early.
  template <class F>
  void ForEachPiece(uint64_t Start, uint64_t Length, size_t Piece, std::string& Scratch, F&& f) const;

 protected:
  ByteSource() = default;
  ByteSource(const ByteSource&) = default;
  ByteSource& operator=(const ByteSource&) = default;
};

// Bytes in memory; they must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(AnsiStringView Bytes) noexcept : bytes_(Bytes) {}
  [[nodiscard]] uint64_t Size() const noexcept override { return bytes_.size(); }
  size_t ReadAt(uint64_t pos, char* dst, size_t n) const override;
  [[nodiscard]] const char* Contiguous() const noexcept override { return bytes_.data(); }

 private:
  AnsiStringView bytes_;
};

// The bytes that all holders together may keep in memory. Bytes that could go to a file instead
// (spillable) may fill three quarters of the limit; the last quarter stays for bytes that must be in
// memory, so a budget full of spillable bytes still serves small requests.
class MemoryBudget final {
 public:
  explicit MemoryBudget(uint64_t Limit) noexcept : limit_(Limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Takes n bytes when the total stays within the share of the limit; false takes nothing.
  [[nodiscard]] bool TryTake(uint64_t n, bool Spillable) noexcept;
  void Give(uint64_t n) noexcept;
  // A lower limit takes effect as holders give bytes back.
  void SetLimit(uint64_t Limit) noexcept { limit_.store(Limit, std::memory_order_relaxed); }
  [[nodiscard]] uint64_t Limit() const noexcept { return limit_.load(std::memory_order_relaxed); }
  [[nodiscard]] uint64_t Used() const noexcept { return used_.load(std::memory_order_relaxed); }

 private:
  std::atomic<uint64_t> limit_;
  std::atomic<uint64_t> used_{0};
};

// Bytes one owner took from a budget, given back when it is destroyed. Without a budget every growth
// succeeds and nothing is counted. Move-only.
class BudgetHold final {
 public:
  BudgetHold() noexcept = default;
  // Budget must outlive the hold; null counts nothing.
  BudgetHold(MemoryBudget* Budget, bool Spillable) noexcept : budget_(Budget), spillable_(Spillable) {}
  ~BudgetHold() { Clear(); }
  BudgetHold(BudgetHold&& other) noexcept;
  BudgetHold& operator=(BudgetHold&& other) noexcept;
  BudgetHold(const BudgetHold&) = delete;
  BudgetHold& operator=(const BudgetHold&) = delete;

  // Takes n more bytes; false (nothing taken) when the budget refuses.
  [[nodiscard]] bool Grow(uint64_t n) noexcept;
  // Gives n of the held bytes back (all of them when n is larger).
  void Shrink(uint64_t n) noexcept;
  // Gives every held byte back.
  void Clear() noexcept { Shrink(held_); }
  // Takes over the bytes Other holds. Requires: both hold from the same budget.
  void Absorb(BudgetHold&& Other) noexcept;
  [[nodiscard]] uint64_t Held() const noexcept { return held_; }
  [[nodiscard]] MemoryBudget* Budget() const noexcept { return budget_; }

 private:
  MemoryBudget* budget_ = nullptr;
  bool spillable_ = false;
  uint64_t held_ = 0;
};

// Blocks of memory that large requests are read into, kept for the next ones: pages faulted in afresh
// for every request cost more than the request's bytes, and a spool file costs a copy in and one out. At
// most Count blocks of BlockBytes exist at once, each made when it is first taken, and a block counts in
// the budget it was taken from while it is in use. Thread-safe; it must outlive its blocks.
class KeptBlocks final {
 public:
  // A block in use; it goes back to its owner, and its bytes to the budget, when it is destroyed.
  class Block final {
   public:
    Block() noexcept = default;
    ~Block() { Release(); }
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    explicit operator bool() const noexcept { return owner_ != nullptr; }
    [[nodiscard]] char* Data() const noexcept { return data_; }
    [[nodiscard]] size_t Size() const noexcept;

   private:
    friend class KeptBlocks;
    Block(KeptBlocks* Owner, size_t Slot, char* Data, BudgetHold Hold) noexcept
        : owner_(Owner), slot_(Slot), data_(Data), hold_(std::move(Hold)) {}
    void Release() noexcept;

    KeptBlocks* owner_ = nullptr;
    size_t slot_ = 0;
    char* data_ = nullptr;
    BudgetHold hold_;
  };

  KeptBlocks(size_t Count, size_t BlockBytes);
  KeptBlocks(const KeptBlocks&) = delete;
  KeptBlocks& operator=(const KeptBlocks&) = delete;

  // A free block, its BlockBytes taken from Budget (null counts nothing) as bytes that could go to a
  // file; an empty one when every block is in use, the budget refuses or no memory is left for it.
  [[nodiscard]] Block Take(MemoryBudget* Budget) noexcept;

 private:
  struct Slot {
    std::atomic<bool> used{false};
    std::unique_ptr<char[]> memory;  // touched only by the holder of the slot
  };
  size_t blockBytes_;
  std::unique_ptr<Slot[]> slots_;
  size_t count_;
};

// A file without a name in a folder, for bytes that do not fit in memory. It is made with O_TMPFILE
// (or named and removed at once where the file system has no such files), so its space is freed when
// the last user closes it and a crash leaves nothing behind. Small appends gather in memory and reach
// the file together, so a run of many small ones costs one write per kGatherBytes, not one each.
class SpoolFile final {
 public:
  // Appends shorter than this gather in memory until they would pass it.
  static constexpr size_t kGatherBytes = 64 * 1024;

  // Chooses a file for one value alone, which a reader may take over whole (LinkAs) instead of copying
  // it: its bytes reach the file as they come, nothing gathers, and their CRC-32C is taken on the way.
  struct WholeValue {};

  // Throws SpoolError("cannot create a spool file in <folder> (<reason>)").
  explicit SpoolFile(const std::string& Folder);
  SpoolFile(const std::string& Folder, WholeValue);
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Appends n bytes at the end; returns the position where they start. Throws SpoolError on a write
  // error (a full disk among them), which a small append may report for bytes gathered before it; the
  // bytes appended before stay readable either way.
  uint64_t Append(const char* Data, size_t n);
  // Reads from the file and from the bytes held in memory alike.
  size_t ReadAt(uint64_t Pos, char* Dst, size_t n) const;
  [[nodiscard]] uint64_t Size() const noexcept { return size_; }
  // The bytes from InMemoryBytes() up to this position are in the file; those after it are still
  // gathered in memory.
  [[nodiscard]] uint64_t Written() const noexcept { return written_; }

  // Lets the first bytes of the file, up to a block of Blocks, stay in that block, where one is free
  // and Budget grants it: a request that fits is never written to the file nor read back from it.
  // Bytes that would pass the block go to the file after it. Until Rewind. Requires: Size() == 0, not
  // HoldsWholeValue(); Blocks and Budget outlive the file.
  void KeepInMemory(KeptBlocks& Blocks, MemoryBudget* Budget) noexcept;
  // The bytes from the start held in a block (KeepInMemory), which stay where they are until Rewind.
  [[nodiscard]] uint64_t InMemoryBytes() const noexcept { return frontBytes_; }
  // Where the n bytes from Pos lie when they are all in that block; nullptr otherwise.
  [[nodiscard]] const char* InMemory(uint64_t Pos, uint64_t n) const noexcept;
  // Where n more bytes would go in that block, for a reader to put them there itself and take them
  // with AppendedInMemory, sparing the copy of Append; nullptr where they would not all fit there.
  [[nodiscard]] char* RoomInMemory(size_t n) noexcept;
  // Takes the first n bytes of the room RoomInMemory gave. Requires: that room held n bytes and
  // nothing was appended since.
  void AppendedInMemory(size_t n) noexcept;
  // Writes the bytes held in the block to the file and gives the block back, with its share of the
  // budget, where memory is short; later bytes go to the file, and the addresses InMemory gave are no
  // longer the file's. Throws SpoolError on a write error, the bytes still in the block. Requires: no
  // slice of the file is being read meanwhile.
  void LeaveMemory();
  // Writes the gathered bytes to the file. Throws SpoolError on a write error.
  void Flush();
  // The descriptor; it holds the bytes from InMemoryBytes() up to Written().
  [[nodiscard]] int Fd() const noexcept { return fd_.Get(); }
  // Empties the file for new bytes and lets go of the gathered ones and of its block. Its disk space
  // stays for them up to KeepBytes; beyond that it is given back. Requires: no slice of the file is in
  // use.
  void Rewind(uint64_t KeepBytes) noexcept;

  // True for a file made for one value alone (WholeValue).
  [[nodiscard]] bool HoldsWholeValue() const noexcept { return whole_; }
  // The CRC-32C of every byte appended since it was made. Requires: HoldsWholeValue().
  [[nodiscard]] uint32_t Checksum() const noexcept { return crc_; }
  // Gives the file the name Path, where no file may be, so that it outlives its descriptor; nothing
  // can be appended to it after. False, with errno set, where it cannot be named (a file system
  // without nameless files, a name taken). Requires: HoldsWholeValue().
  bool LinkAs(const std::string& Path) const noexcept;

 private:
  // Writes n bytes at the end of the file's written bytes, or at Pos.
  void WriteOut(const char* Data, size_t n);
  void WriteAt(const char* Data, size_t n, uint64_t Pos);
  // Appends to the block of KeepInMemory; false, and the block closed to later bytes, when they do
  // not fit.
  bool AppendInMemory(const char* Data, size_t n);

  std::string folder_;  // named in the errors
  platform::UniqueFd fd_;
  uint64_t size_ = 0;
  uint64_t written_ = 0;
  uint64_t extent_ = 0;  // the most bytes the file has held since it was last cut back
  std::unique_ptr<char[]> gathered_;  // kGatherBytes, made on the first small append
  size_t gatheredBytes_ = 0;
  KeptBlocks* frontBlocks_ = nullptr;  // while bytes may still go to the block (KeepInMemory)
  MemoryBudget* frontBudget_ = nullptr;
  KeptBlocks::Block front_;  // the file's first frontBytes_ bytes
  uint64_t frontBytes_ = 0;
  bool whole_ = false;
  uint32_t crc_ = 0;
  mutable bool named_ = false;  // LinkAs gave it a name: its bytes are a file of the folder's now
};

// The spool files one thread keeps for its next requests: making a file and freeing its pages for
// every request costs more than writing the bytes again over the same pages. A kept file is handed
// out only while nothing else holds it. Belongs to one thread.
class SpoolFileCache final {
 public:
  // Keeps at most Files files, each with at most KeepBytes of disk space between requests.
  SpoolFileCache(size_t Files, uint64_t KeepBytes) noexcept : most_(Files), keep_(KeepBytes) {}
  SpoolFileCache(const SpoolFileCache&) = delete;
  SpoolFileCache& operator=(const SpoolFileCache&) = delete;

  // An empty file in Folder: a kept one no one else holds, else a new one (kept while there is room).
  // Throws what SpoolFile's constructor throws.
  [[nodiscard]] std::shared_ptr<SpoolFile> Take(const std::string& Folder);
  // Empties the kept files no one else holds and cuts them back to KeepBytes; after each request.
  void Trim() noexcept;

 private:
  struct Kept {
    std::string folder;
    std::shared_ptr<SpoolFile> file;
  };
  std::vector<Kept> kept_;
  size_t most_;
  uint64_t keep_;
};

// A run of bytes in a spool file; it keeps the file alive.
class SpoolSlice final : public ByteSource {
 public:
  SpoolSlice() noexcept = default;
  SpoolSlice(std::shared_ptr<const SpoolFile> File, uint64_t Offset, uint64_t Size) noexcept
      : file_(std::move(File)), offset_(Offset), size_(Size) {}
  SpoolSlice(const SpoolSlice&) = default;
  SpoolSlice& operator=(const SpoolSlice&) = default;

  // True when the slice names a file (even an empty run of it).
  explicit operator bool() const noexcept { return file_ != nullptr; }
  [[nodiscard]] uint64_t Size() const noexcept override { return size_; }
  // The file the run lies in (null for an empty slice) and where in it the run starts.
  [[nodiscard]] const std::shared_ptr<const SpoolFile>& File() const noexcept { return file_; }
  [[nodiscard]] uint64_t Offset() const noexcept { return offset_; }
  size_t ReadAt(uint64_t pos, char* dst, size_t n) const override;
  // The run's bytes where the file holds them all in memory (SpoolFile::InMemory).
  [[nodiscard]] const char* Contiguous() const noexcept override {
    return file_ ? file_->InMemory(offset_, size_) : nullptr;
  }
  // The whole run in memory. Throws what ReadAt throws.
  [[nodiscard]] AnsiString Read() const;
  [[nodiscard]] SpoolSlice SliceOf(uint64_t Start, uint64_t Length) const override;
  // Writes the run to the current position of the file Fd, by the kernel where it can. Throws
  // Exception on a read or write error.
  void CopyTo(int Fd) const;

 private:
  friend class SpoolSliceReader;

  std::shared_ptr<const SpoolFile> file_;
  uint64_t offset_ = 0;
  uint64_t size_ = 0;
};

// Reads slices through a window of their file: slices that lie near each other and come in file
// order, as the values of one message do, cost one read of the file per window, not one each.
// Belongs to one thread.
class SpoolSliceReader final {
 public:
  static constexpr size_t kWindowBytes = 64 * 1024;

  // The bytes of Slice, in memory. A slice larger than half a window is read on its own. Throws
  // Exception when the file cannot be read or ends before the slice does.
  [[nodiscard]] AnsiString Read(const SpoolSlice& Slice);

 private:
  std::shared_ptr<const SpoolFile> file_;
  std::unique_ptr<char[]> window_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
};

// Bytes that grow at their end: in memory, in one buffer that doubles, while the budget lets its hold
// grow and they stay within the buffer's memory cap; once either refuses, they move to the end of a
// spool file (made by the provider on first need) and every later byte follows them there. A spool
// file's pages live in the kernel's cache, so large runs cost no fresh memory of the process. Several
// buffers may share one file: bytes appended after another buffer wrote to it move this buffer's run
// to the file's end first, so a run always holds exactly its own bytes.
class SpoolBuffer final : public ByteSource {
 public:
  using FileProvider = std::function<std::shared_ptr<SpoolFile>()>;

  // Budget may be null (always in memory); it must outlive the buffer.
  SpoolBuffer(MemoryBudget* Budget, FileProvider Files);
  SpoolBuffer(const SpoolBuffer&) = delete;
  SpoolBuffer& operator=(const SpoolBuffer&) = delete;

  // The most bytes kept in memory; a buffer that would pass it moves to its file. No cap by default.
  void SetMemoryCap(uint64_t Bytes) noexcept { cap_ = Bytes; }
  // Makes room in memory for Bytes more bytes in one allocation when the budget grants it; otherwise
  // leaves the buffer to grow as bytes come. Bytes beyond the memory cap move the buffer to its file
  // at once. For sizes known from bytes present, never from a size a sender only claims.
  void Reserve(uint64_t Bytes);
  // Throws what the provider and the file throw; the bytes before stay as they were.
  void Append(AnsiStringView Bytes);
  [[nodiscard]] uint64_t Size() const noexcept override { return size_; }
  size_t ReadAt(uint64_t pos, char* dst, size_t n) const override;
  [[nodiscard]] const char* Contiguous() const noexcept override {
    return file_ ? file_->InMemory(offset_, size_) : memory_.data();
  }
  // Where n more bytes would go in the memory that keeps them (the block of the spool file's
  // KeepInMemory), for a reader to receive them there and take them with Appended; nullptr where they
  // would not all go there, and Append decides where they go.
  [[nodiscard]] char* Room(size_t n) noexcept;
  // Takes the first n bytes of the room Room gave. Requires: that room held n bytes and nothing was
  // appended since.
  void Appended(size_t n) noexcept;
  [[nodiscard]] bool Spooled() const noexcept { return file_ != nullptr; }
  // The run in the spool file. Requires: Spooled().
  [[nodiscard]] SpoolSlice Slice() const { return SpoolSlice(file_, offset_, size_); }
  [[nodiscard]] SpoolSlice SliceOf(uint64_t Start, uint64_t Length) const override;
  // Moves the bytes out of memory, handing their budget share to Into (which then gives it back).
  // Requires: !Spooled(). The buffer is empty afterwards.
  [[nodiscard]] AnsiString TakeMemory(BudgetHold& Into);
  // Moves the bytes held in memory to the spool file now, giving their memory back; later bytes follow
  // them there. Throws what the provider and the file throw. Requires: !Spooled().
  void Spool() { MoveToFile(); }
  // Empties the buffer and gives its memory back; a spool file already made stays with its slices.
  void Clear() noexcept;

 private:
  void MoveToFile();
  // Copies the run to the end of the file, where another buffer's bytes came after it.
  void MoveRunToEnd();

  FileProvider files_;
  BudgetHold hold_;
  AnsiString memory_;
  std::shared_ptr<SpoolFile> file_;
  uint64_t offset_ = 0;
  uint64_t size_ = 0;
  uint64_t cap_ = UINT64_MAX;
};

template <class F>
void ByteSource::ForEachPiece(uint64_t Start, uint64_t Length, size_t Piece, std::string& Scratch,
                              F&& f) const {
  const char* const whole = Contiguous();
  if (whole == nullptr) Scratch.resize(Piece);
  for (uint64_t done = 0; done < Length;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(Length - done, Piece));
    if (whole != nullptr) {
      f(AnsiStringView(whole + Start + done, want));
      done += want;
      continue;
    }
    const size_t n = ReadAt(Start + done, Scratch.data(), want);
    if (n == 0) ThrowSourceEnded();
    f(AnsiStringView(Scratch.data(), n));
    done += n;
  }
}

}  // namespace zo
