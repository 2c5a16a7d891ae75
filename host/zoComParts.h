// zoComParts.h: the parts of a parsed tagged message, held compactly (host).
// A ComParts keeps the names and in-memory values of all parts of one message in a few large blocks,
// with one fixed record per part: a part costs its own bytes and a record, however many parts there
// are. Large blocks are anonymous mappings, which a finished message hands to a process-wide pool for
// the next messages (8 MiB in all, the rest goes back to the system at once), whichever thread's heap
// would otherwise have kept them. Values too large for memory stay runs of a spool file, each known by
// where it lies (kSpooledRefBytes among the names). A ComParts belongs to one thread at a time; the pool
// is thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

#include "foundation/system/zoSpool.h"
#include "foundation/text/zoText.h"

namespace zo {

// One part as handlers read it; the views stay valid until its ComParts changes or goes.
struct ComPartView {
  AnsiStringView Param;     // the name, upper-cased
  AnsiStringView OrgParam;  // the name as it stood in the message
  AnsiStringView Value;     // the value; empty while it lies in a spool file
  SpoolSlice SpooledValue;  // set when the value lies in a spool file

  // The bytes of the value, wherever it lies.
  [[nodiscard]] uint64_t ValueSize() const noexcept { return SpooledValue ? SpooledValue.Size() : Value.size(); }
  // The bytes of OrgParam "=" value, the form handed to the libraries.
  [[nodiscard]] uint64_t TextSize() const noexcept { return OrgParam.size() + 1 + ValueSize(); }
  // Writes OrgParam "=" value to Out, which has room for TextSize() bytes, reading a spooled value from
  // its file. Throws what reading the spool file throws.
  void CopyText(char* Out) const;
  // The same as a string.
  [[nodiscard]] AnsiString Text() const;
};

class ComParts final {
 public:
  // The fixed memory of one part besides its bytes.
  static constexpr size_t kRecordBytes = 16;
  // The bytes among the names that a value lying in a spool file takes: where it lies and its length.
  static constexpr size_t kSpooledRefBytes = 16;

  // Walks the parts in order, yielding views.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = ComPartView;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = ComPartView;

    Iterator() noexcept = default;
    Iterator(const ComParts* Parts, size_t Index) noexcept : parts_(Parts), index_(Index) {}
    ComPartView operator*() const { return (*parts_)[index_]; }
    Iterator& operator++() noexcept {
      ++index_;
      return *this;
    }
    Iterator operator++(int) noexcept {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const noexcept { return index_ == other.index_; }

   private:
    const ComParts* parts_ = nullptr;
    size_t index_ = 0;
  };

  ComParts() noexcept;
  ~ComParts();
  ComParts(ComParts&& other) noexcept;
  ComParts& operator=(ComParts&& other) noexcept;
  ComParts(const ComParts&) = delete;
  ComParts& operator=(const ComParts&) = delete;

  [[nodiscard]] size_t size() const noexcept { return count_; }
  [[nodiscard]] bool empty() const noexcept { return count_ == 0; }
  // Requires: Index < size().
  [[nodiscard]] ComPartView operator[](size_t Index) const;
  // The upper-cased name of part Index without building a view. Requires: Index < size().
  [[nodiscard]] AnsiStringView ParamAt(size_t Index) const noexcept;
  [[nodiscard]] Iterator begin() const noexcept { return Iterator(this, 0); }
  [[nodiscard]] Iterator end() const noexcept { return Iterator(this, count_); }

  // Room for Count parts in all, so that adding them allocates no further records.
  void Reserve(size_t Count);
  // The memory that Reserve(Count) allocates when the parts have no records yet.
  [[nodiscard]] static uint64_t RecordBytesFor(size_t Count) noexcept;
  // Makes a block with room for exactly Bytes more bytes of names and values the one being filled, so
  // that parts whose CopiedBytes (kSpooledRefBytes for a spooled value, 0 for one taken over) add up to
  // Bytes allocate no further block. It allocates BlockBytesFor(Bytes), for the caller to count.
  void ReserveRoom(uint64_t Bytes);
  // The memory a block for Bytes bytes allocates.
  [[nodiscard]] static uint64_t BlockBytesFor(uint64_t Bytes) noexcept;
  // Appends a part with its name upper-cased; the bytes are copied. Returns its index.
  size_t Add(AnsiStringView OrgParam, AnsiStringView Value);
  // Appends a part whose upper-cased name the caller has made (Param); the bytes are copied. Param is
  // OrgParam upper-cased (of the same length), or one of them is empty; throws Exception otherwise.
  size_t Add(AnsiStringView Param, AnsiStringView OrgParam, AnsiStringView Value);
  // The same with a value taken over as it is, without a copy.
  size_t AddTaken(AnsiStringView Param, AnsiStringView OrgParam, AnsiString Value);
  // The same with a value that lies in a spool file.
  size_t AddSpooled(AnsiStringView Param, AnsiStringView OrgParam, SpoolSlice Value);
  // Gives part Index a new name (upper-cased for Param) and value. Requires: Index < size().
  void Set(size_t Index, AnsiStringView OrgParam, AnsiStringView Value);
  // Empties the Param and the Value of part Index, so that it is free; OrgParam stays.
  // Requires: Index < size().
  void Free(size_t Index);
  // Index of the first part whose Param is empty; -1 when none. Searching again after filling the
  // part found goes on from there, so freeing and filling parts in order is linear in all.
  [[nodiscard]] int64_t FirstFree() const noexcept;
  // Index of the first part whose Param equals UpperParam exactly; -1 when none.
  [[nodiscard]] int64_t Find(AnsiStringView UpperParam) const noexcept;

  // Brings a value that lies in a spool file into memory (not counted in any budget). Throws what
  // reading the spool file throws.
  void LoadSpooled(size_t Index);
  // The same for every value that lies in a spool file, except those of parts whose Param Skip (when
  // set) accepts. Values that lie near each other in a file, as a message's small values do, are read
  // a window at a time, not one by one.
  void LoadAllSpooled(const std::function<bool(AnsiStringView Param)>& Skip = {});
  // Moves the value of part Index out (a spooled value is read in); the part's value is empty after.
  [[nodiscard]] AnsiString TakeValue(size_t Index);
  // Moves the values held in memory of the parts whose Param Which accepts to the end of File (values no
  // longer than kSpooledRefBytes stay: moving them would free nothing), and gathers the names and the
  // values that stay into one block just large enough, so that the memory the moved values and the room
  // left in the blocks took goes back. It needs no memory beyond what the parts held: the bytes that
  // stay pass through File while the former blocks are let go. Hold, which counts the parts' memory,
  // gives back what is freed. Returns those bytes; 0, with nothing changed, when nothing would get
  // smaller. Throws what File throws (a full disk) with nothing changed but what File holds past its
  // former end, or, once the former blocks are let go, with every part dropped.
  uint64_t SpoolValues(const std::function<bool(AnsiStringView Param)>& Which,
                       const std::shared_ptr<SpoolFile>& File, BudgetHold& Hold);

  // The bytes that copying Bytes more bytes into the parts would allocate: 0 while they fit in the
  // block being filled, else the next block, twice the last one up to a bound. Lets a caller take the
  // memory from a budget before it is allocated.
  [[nodiscard]] uint64_t GrowthFor(uint64_t Bytes) const noexcept;
  // Takes from Hold the memory that adding a part of these names with a value held apart allocates
  // (InlineBytes among the names: kSpooledRefBytes for a spooled value, 0 for one taken over): the next
  // block of the doubling when Hold grants it, else a block just large enough, made now. False, with
  // nothing taken, when Hold grants neither.
  [[nodiscard]] bool TakeRoom(AnsiStringView Param, AnsiStringView OrgParam, uint64_t InlineBytes,
                              BudgetHold& Hold);
  // The bytes an Add of these names and a copied value of ValueBytes would copy in.
  [[nodiscard]] static uint64_t CopiedBytes(AnsiStringView Param, AnsiStringView OrgParam,
                                            uint64_t ValueBytes) noexcept;
  // The memory the parts hold: records, blocks and values taken over.
  [[nodiscard]] uint64_t MemoryBytes() const noexcept;
  // The bytes a part whose names take NamesBytes (CopiedBytes of them and no value) and whose value has
  // ValueBytes takes among the names in the lean form a message is parsed into when memory is short: the
  // value itself up to kSpooledRefBytes, else where it lies in the spool file.
  [[nodiscard]] static uint64_t LeanBytes(uint64_t NamesBytes, uint64_t ValueBytes) noexcept {
    return NamesBytes + (ValueBytes <= kSpooledRefBytes ? ValueBytes : kSpooledRefBytes);
  }

  // Drops every part and gives the memory back.
  void clear() noexcept;

 private:
  struct Record;
  // Bytes from the heap while few (under 256 KiB), a pooled anonymous mapping once many. Move-only.
  class Block {
   public:
    Block() noexcept = default;
    explicit Block(size_t Bytes);
    ~Block();
    Block(Block&& other) noexcept;
    Block& operator=(Block&& other) noexcept;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    [[nodiscard]] char* Data() const noexcept { return data_; }
    [[nodiscard]] size_t Size() const noexcept { return size_; }
    // Grows to Bytes, keeping the bytes held (a mapping is moved by the system, not copied).
    void Grow(size_t Bytes);

   private:
    void Release() noexcept;
    char* data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
  };

  // Room for Bytes more bytes, from the block being filled or a new one.
  char* Allocate(size_t Bytes);
  char* CopyIn(AnsiStringView Param, AnsiStringView OrgParam, AnsiStringView Value);
  Record& NewRecord();
  Record& RecordAt(size_t Index) const noexcept;
  void Place(Record& Part, AnsiStringView Param, AnsiStringView OrgParam, size_t InlineValue);
  void NoteMaybeFree(size_t Index, AnsiStringView Param) const noexcept;
  // Makes Value, read from the spool file, the value of part Index.
  void KeepLoaded(size_t Index, AnsiString Value);
  // The run of the spool file that part Index's value lies in. Requires: that value is spooled.
  [[nodiscard]] SpoolSlice SpooledAt(const Record& Part) const;
  // The index of File in files_, added when it is not there yet.
  uint32_t FileIndex(const std::shared_ptr<const SpoolFile>& File);
  // The bytes of part's names and of its value among them.
  [[nodiscard]] size_t PlacedBytes(const Record& Part) const noexcept;
  // Lets go of what the value of part Index holds; the value is empty after.
  void DropValue(size_t Index) noexcept;

  std::vector<Block> blocks_;
  // The records, in a block of their own.
  Block records_;
  size_t count_ = 0;
  size_t capacity_ = 0;
  // Where the block being filled has room, and how much.
  char* room_ = nullptr;
  size_t roomBytes_ = 0;
  size_t filledBlocks_ = 0;
  std::vector<AnsiString> owned_;
  // The spool files spooled values lie in; a spooled value's record holds the index of its file.
  std::vector<std::shared_ptr<const SpoolFile>> files_;
  // Every part before this index has a non-empty Param.
  mutable size_t freeFrom_ = 0;
};

}  // namespace zo
