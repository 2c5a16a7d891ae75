// zoComParts.cpp: the blocks, records and views of a compactly held message.
#include "host/zoComParts.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"

namespace zo {
namespace {

// Blocks from this size on are mappings: freeing them gives the pages back to the system at once.
// Smaller ones come from the heap, which hands the same pages to the thread's next request: a fresh
// page costs far more to fault in than the bytes written to it.
constexpr size_t kMappedBytes = 256 * 1024;
// The first block filled with names and values; each next one is twice as large, up to the largest.
constexpr size_t kFirstBlockBytes = 4096;
constexpr size_t kLargestBlockBytes = 2 << 20;

// The word of a record: how the value is held (top two bits), where Param is (three flags), and an
// inline value's length, the index of a value taken over or the index of a spooled value's file.
constexpr uint32_t kKindShift = 30;
constexpr uint32_t kParamStoredBit = 1U << 29;  // Param has bytes of its own after the name's
constexpr uint32_t kOrgEmptyBit = 1U << 28;     // the name's bytes are Param's; OrgParam is empty
constexpr uint32_t kParamEmptyBit = 1U << 27;   // Param is empty (a freed part); OrgParam stays
constexpr uint32_t kFlagBits = kParamStoredBit | kOrgEmptyBit | kParamEmptyBit;
constexpr uint32_t kValueMask = kParamEmptyBit - 1;
enum class Kind : uint32_t { kInline = 0, kOwned = 1, kSpooled = 2 };

// The name's bytes of a record and, when Param differs from OrgParam, Param's own bytes after them.
struct NameLayout {
  AnsiStringView first;
  AnsiStringView second;
  uint32_t flags;
};

NameLayout LayOut(AnsiStringView param, AnsiStringView orgParam) {
  if (orgParam.empty() && !param.empty()) return {param, {}, kOrgEmptyBit};
  if (param.empty() && !orgParam.empty()) return {orgParam, {}, kParamEmptyBit};
  if (param == orgParam) return {orgParam, {}, 0};
  // Upper-casing keeps the length, which the record relies on.
  if (param.size() != orgParam.size())
    throw Exception(std::string("part name and its upper case differ in length"));
  return {orgParam, param, kParamStoredBit};
}

size_t PageBytes() noexcept {
  static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

// What a Block of Bytes really allocates.
size_t BlockBytes(size_t bytes) noexcept {
  if (bytes < kMappedBytes) return bytes;
  const size_t page = PageBytes();
  return (bytes + page - 1) / page * page;
}

// Mappings of finished messages kept for the next ones, up to a bound in all: on a virtual machine a
// fresh page may cost as much as parsing a hundred parts, reusing one costs nothing, and the bound
// keeps what is not given back small. Thread-safe.
class MappingPool {
 public:
  static constexpr size_t kKeptBytes = 8 << 20;

  MappingPool() { kept_.reserve(kKeptMappings); }  // so that Give never allocates

  // A mapping of Bytes: a kept one resized to it (its pages stay), else a fresh one. MAP_FAILED when
  // none can be had.
  void* Take(size_t bytes) {
    Mapping kept{nullptr, 0};
    {
      const std::scoped_lock lock(mutex_);
      // The smallest that is large enough, else the largest.
      auto best = kept_.end();
      for (auto it = kept_.begin(); it != kept_.end(); ++it) {
        if (best == kept_.end()) {
          best = it;
          continue;
        }
        const bool fits = it->size >= bytes;
        const bool bestFits = best->size >= bytes;
        if (fits != bestFits ? fits : (fits ? it->size < best->size : it->size > best->size)) best = it;
      }
      if (best != kept_.end()) {
        kept = *best;
        kept_.erase(best);
        total_ -= kept.size;
      }
    }
    if (kept.data != nullptr) {
      void* resized = kept.size == bytes ? kept.data : mremap(kept.data, kept.size, bytes, MREMAP_MAYMOVE);
      if (resized != MAP_FAILED) return resized;
      munmap(kept.data, kept.size);
    }
    return mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  }

  // Keeps a mapping while the bound allows, else gives it back to the system.
  void Give(void* data, size_t bytes) noexcept {
    {
      const std::scoped_lock lock(mutex_);
      if (total_ + bytes <= kKeptBytes && kept_.size() < kKeptMappings) {
        kept_.push_back({data, bytes});
        total_ += bytes;
        return;
      }
    }
    munmap(data, bytes);
  }

 private:
  static constexpr size_t kKeptMappings = 16;
  struct Mapping {
    void* data;
    size_t size;
  };
  std::mutex mutex_;
  std::vector<Mapping> kept_;
  size_t total_ = 0;
};

MappingPool& Pool() {
  static MappingPool pool;
  return pool;
}

// Room for one more entry, growing by doubling, so that the push_back after it cannot throw.
template <class T>
void MakeRoomForOne(std::vector<T>& list) {
  if (list.size() == list.capacity()) list.reserve(std::max<size_t>(4, 2 * list.capacity()));
}

uint32_t NameSize(size_t bytes) {
  if (bytes > UINT32_MAX) throw Exception(std::string("part name too long"));
  return static_cast<uint32_t>(bytes);
}

}  // namespace

void ComPartView::CopyText(char* Out) const {
  std::memcpy(Out, OrgParam.data(), OrgParam.size());
  Out += OrgParam.size();
  *Out++ = '=';
  if (!SpooledValue) {
    std::memcpy(Out, Value.data(), Value.size());
    return;
  }
  const auto size = static_cast<size_t>(SpooledValue.Size());
  if (SpooledValue.ReadAt(0, Out, size) != size) ThrowSourceEnded();
}

AnsiString ComPartView::Text() const {
  AnsiString text(static_cast<size_t>(TextSize()), '\0');
  CopyText(text.data());
  return text;
}

// ---- Block ----

ComParts::Block::Block(size_t Bytes) { Grow(Bytes); }

ComParts::Block::~Block() { Release(); }

ComParts::Block::Block(Block&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ComParts::Block& ComParts::Block::operator=(Block&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

void ComParts::Block::Release() noexcept {
  if (mapped_) {
    Pool().Give(data_, size_);
  } else {
    std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc): the heap side of this RAII block
  }
  data_ = nullptr;
  size_ = 0;
  mapped_ = false;
}

void ComParts::Block::Grow(size_t Bytes) {
  if (Bytes <= size_) return;
  const size_t bytes = BlockBytes(Bytes);
  if (bytes < kMappedBytes) {
    void* grown = std::realloc(data_, bytes);  // NOLINT(cppcoreguidelines-no-malloc)
    if (grown == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(grown);
    size_ = bytes;
    return;
  }
  void* grown = mapped_ ? mremap(data_, size_, bytes, MREMAP_MAYMOVE) : Pool().Take(bytes);
  if (grown == MAP_FAILED) throw std::bad_alloc();
  if (!mapped_) {
    if (size_ > 0) std::memcpy(grown, data_, size_);
    std::free(data_);  // NOLINT(cppcoreguidelines-no-malloc)
  }
  data_ = static_cast<char*>(grown);
  size_ = bytes;
  mapped_ = true;
}

// ---- ComParts ----

struct ComParts::Record {
  // The name's bytes, then Param's own when stored, then an inline value or a spooled value's offset
  // and length (two unaligned 64-bit words).
  const char* bytes;
  uint32_t nameSize;
  uint32_t word;

  [[nodiscard]] Kind ValueKind() const noexcept { return static_cast<Kind>(word >> kKindShift); }
  [[nodiscard]] uint32_t ValueField() const noexcept { return word & kValueMask; }
  [[nodiscard]] bool ParamStored() const noexcept { return (word & kParamStoredBit) != 0; }
  [[nodiscard]] AnsiStringView OrgParam() const noexcept {
    return {bytes, (word & kOrgEmptyBit) != 0 ? 0 : nameSize};
  }
  [[nodiscard]] AnsiStringView Param() const noexcept {
    return {ParamStored() ? bytes + nameSize : bytes, (word & kParamEmptyBit) != 0 ? 0 : nameSize};
  }
  [[nodiscard]] const char* InlineValue() const noexcept {
    return bytes + (ParamStored() ? 2 * size_t{nameSize} : nameSize);
  }
  void SetValue(Kind kind, size_t field) noexcept {
    word = (word & kFlagBits) | (static_cast<uint32_t>(kind) << kKindShift) | static_cast<uint32_t>(field);
  }
};

ComParts::ComParts() noexcept = default;
ComParts::~ComParts() = default;

ComParts::ComParts(ComParts&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      records_(std::move(other.records_)),
      count_(std::exchange(other.count_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      room_(std::exchange(other.room_, nullptr)),
      roomBytes_(std::exchange(other.roomBytes_, 0)),
      filledBlocks_(std::exchange(other.filledBlocks_, 0)),
      owned_(std::move(other.owned_)),
      files_(std::move(other.files_)),
      freeFrom_(std::exchange(other.freeFrom_, 0)) {}

ComParts& ComParts::operator=(ComParts&& other) noexcept {
  if (this != &other) {
    clear();
    blocks_ = std::move(other.blocks_);
    records_ = std::move(other.records_);
    count_ = std::exchange(other.count_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    room_ = std::exchange(other.room_, nullptr);
    roomBytes_ = std::exchange(other.roomBytes_, 0);
    filledBlocks_ = std::exchange(other.filledBlocks_, 0);
    owned_ = std::move(other.owned_);
    files_ = std::move(other.files_);
    freeFrom_ = std::exchange(other.freeFrom_, 0);
  }
  return *this;
}

void ComParts::clear() noexcept {
  std::vector<Block>().swap(blocks_);
  records_ = Block();
  count_ = 0;
  capacity_ = 0;
  room_ = nullptr;
  roomBytes_ = 0;
  filledBlocks_ = 0;
  std::vector<AnsiString>().swap(owned_);
  std::vector<std::shared_ptr<const SpoolFile>>().swap(files_);
  freeFrom_ = 0;
}

ComParts::Record& ComParts::RecordAt(size_t Index) const noexcept {
  return reinterpret_cast<Record*>(records_.Data())[Index];  // NOLINT: the records' own block
}

AnsiStringView ComParts::ParamAt(size_t Index) const noexcept { return RecordAt(Index).Param(); }

ComPartView ComParts::operator[](size_t Index) const {
  const Record& part = RecordAt(Index);
  ComPartView view;
  view.OrgParam = part.OrgParam();
  view.Param = part.Param();
  switch (part.ValueKind()) {
    case Kind::kInline:
      view.Value = AnsiStringView(part.InlineValue(), part.ValueField());
      break;
    case Kind::kOwned:
      view.Value = owned_[part.ValueField()];
      break;
    case Kind::kSpooled:
      view.SpooledValue = SpooledAt(part);
      break;
  }
  return view;
}

SpoolSlice ComParts::SpooledAt(const Record& Part) const {
  uint64_t where[2];
  std::memcpy(where, Part.InlineValue(), sizeof where);
  return SpoolSlice(files_[Part.ValueField()], where[0], where[1]);
}

uint32_t ComParts::FileIndex(const std::shared_ptr<const SpoolFile>& File) {
  for (size_t i = 0; i < files_.size(); ++i) {
    if (files_[i] == File) return static_cast<uint32_t>(i);
  }
  if (files_.size() >= kValueMask) throw Exception(std::string("too many spool files"));
  files_.push_back(File);
  return static_cast<uint32_t>(files_.size() - 1);
}

size_t ComParts::PlacedBytes(const Record& Part) const noexcept {
  const size_t names = size_t{Part.nameSize} * (Part.ParamStored() ? 2 : 1);
  switch (Part.ValueKind()) {
    case Kind::kInline:
      return names + Part.ValueField();
    case Kind::kSpooled:
      return names + kSpooledRefBytes;
    case Kind::kOwned:
      break;
  }
  return names;
}

void ComParts::Reserve(size_t Count) {
  // Records are moved with their block, byte for byte.
  static_assert(sizeof(Record) == kRecordBytes && std::is_trivially_copyable_v<Record>);
  if (Count <= capacity_) return;
  records_.Grow(Count * kRecordBytes);
  capacity_ = records_.Size() / kRecordBytes;
}

uint64_t ComParts::RecordBytesFor(size_t Count) noexcept { return BlockBytes(Count * kRecordBytes); }

uint64_t ComParts::BlockBytesFor(uint64_t Bytes) noexcept { return BlockBytes(static_cast<size_t>(Bytes)); }

void ComParts::ReserveRoom(uint64_t Bytes) {
  if (Bytes == 0) return;
  // Filled next without counting as a step of the doubling, as TakeRoom's block just large enough.
  Block& block = blocks_.emplace_back(static_cast<size_t>(Bytes));
  room_ = block.Data();
  roomBytes_ = block.Size();
}

ComParts::Record& ComParts::NewRecord() {
  if (count_ == capacity_) Reserve(std::max<size_t>(8, capacity_ * 2));
  Record& part = RecordAt(count_);
  part = Record{nullptr, 0, 0};
  ++count_;
  return part;
}

uint64_t ComParts::CopiedBytes(AnsiStringView Param, AnsiStringView OrgParam, uint64_t ValueBytes) noexcept {
  const uint64_t name = std::max(Param.size(), OrgParam.size());
  return (Param.empty() || OrgParam.empty() || Param == OrgParam ? name : 2 * name) + ValueBytes;
}

uint64_t ComParts::GrowthFor(uint64_t Bytes) const noexcept {
  if (Bytes <= roomBytes_) return 0;
  const size_t next = std::min(kLargestBlockBytes, kFirstBlockBytes << std::min<size_t>(filledBlocks_, 8));
  return Bytes > next / 2 ? BlockBytes(static_cast<size_t>(Bytes)) : next;
}

bool ComParts::TakeRoom(AnsiStringView Param, AnsiStringView OrgParam, uint64_t InlineBytes,
                        BudgetHold& Hold) {
  const uint64_t bytes = CopiedBytes(Param, OrgParam, InlineBytes);
  if (Hold.Grow(GrowthFor(bytes))) return true;
  // A block just large enough, filled next without counting as a step of the doubling: the block
  // after it is sized as before.
  const size_t least = static_cast<size_t>(std::max<uint64_t>(bytes, kFirstBlockBytes));
  if (!Hold.Grow(BlockBytes(least))) return false;
  Block& block = blocks_.emplace_back(least);
  room_ = block.Data();
  roomBytes_ = block.Size();
  return true;
}

char* ComParts::Allocate(size_t Bytes) {
  if (Bytes == 0) return room_;
  if (Bytes > roomBytes_) {
    const size_t next = std::min(kLargestBlockBytes, kFirstBlockBytes << std::min<size_t>(filledBlocks_, 8));
    if (Bytes > next / 2) {
      // A large piece gets a block of its own; the block being filled keeps its room.
      return blocks_.emplace_back(Bytes).Data();
    }
    Block& block = blocks_.emplace_back(next);
    room_ = block.Data();
    roomBytes_ = block.Size();
    ++filledBlocks_;
  }
  char* const at = room_;
  room_ += Bytes;
  roomBytes_ -= Bytes;
  return at;
}

char* ComParts::CopyIn(AnsiStringView Param, AnsiStringView OrgParam, AnsiStringView Value) {
  const NameLayout name = LayOut(Param, OrgParam);
  char* const at = Allocate(name.first.size() + name.second.size() + Value.size());
  char* out = at;
  for (const AnsiStringView bytes : {name.first, name.second, Value}) {
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    out += bytes.size();
  }
  return at;
}

void ComParts::Place(Record& Part, AnsiStringView Param, AnsiStringView OrgParam, size_t InlineValue) {
  const NameLayout name = LayOut(Param, OrgParam);
  Part.nameSize = NameSize(name.first.size());
  Part.word = name.flags;
  Part.SetValue(Kind::kInline, InlineValue);
}

void ComParts::NoteMaybeFree(size_t Index, AnsiStringView Param) const noexcept {
  if (Param.empty()) freeFrom_ = std::min(freeFrom_, Index);
}

size_t ComParts::Add(AnsiStringView OrgParam, AnsiStringView Value) {
  const AnsiString param = UpperCaseAnsi(OrgParam);
  return Add(param, OrgParam, Value);
}

size_t ComParts::Add(AnsiStringView Param, AnsiStringView OrgParam, AnsiStringView Value) {
  if (Value.size() > kValueMask) return AddTaken(Param, OrgParam, AnsiString(Value));
  NameSize(std::max(Param.size(), OrgParam.size()));
  LayOut(Param, OrgParam);
  if (count_ == capacity_) Reserve(std::max<size_t>(8, capacity_ * 2));
  char* const bytes = CopyIn(Param, OrgParam, Value);
  Record& part = NewRecord();
  Place(part, Param, OrgParam, Value.size());
  part.bytes = bytes;
  return count_ - 1;
}

size_t ComParts::AddTaken(AnsiStringView Param, AnsiStringView OrgParam, AnsiString Value) {
  MakeRoomForOne(owned_);
  const size_t index = Add(Param, OrgParam, AnsiStringView());
  owned_.push_back(std::move(Value));
  RecordAt(index).SetValue(Kind::kOwned, owned_.size() - 1);
  return index;
}

size_t ComParts::AddSpooled(AnsiStringView Param, AnsiStringView OrgParam, SpoolSlice Value) {
  const uint32_t file = FileIndex(Value.File());
  const uint64_t where[2] = {Value.Offset(), Value.Size()};
  const size_t index =
      Add(Param, OrgParam, AnsiStringView(reinterpret_cast<const char*>(where), sizeof where));
  RecordAt(index).SetValue(Kind::kSpooled, file);
  return index;
}

void ComParts::Set(size_t Index, AnsiStringView OrgParam, AnsiStringView Value) {
  const AnsiString param = UpperCaseAnsi(OrgParam);
  NameSize(std::max(param.size(), OrgParam.size()));
  const bool apart = Value.size() > kValueMask;
  char* const bytes = CopyIn(param, OrgParam, apart ? AnsiStringView() : Value);
  if (apart) MakeRoomForOne(owned_);
  DropValue(Index);
  Record& part = RecordAt(Index);
  Place(part, param, OrgParam, apart ? 0 : Value.size());
  part.bytes = bytes;
  if (apart) {
    owned_.emplace_back(Value);
    part.SetValue(Kind::kOwned, owned_.size() - 1);
  }
  NoteMaybeFree(Index, param);
}

void ComParts::Free(size_t Index) {
  DropValue(Index);
  Record& part = RecordAt(Index);
  // OrgParam stays where it is; Param and the value become empty.
  if ((part.word & kOrgEmptyBit) != 0) part.nameSize = 0;
  part.word = part.nameSize == 0 ? 0 : kParamEmptyBit;
  NoteMaybeFree(Index, AnsiStringView());
}

int64_t ComParts::FirstFree() const noexcept {
  while (freeFrom_ < count_ && !RecordAt(freeFrom_).Param().empty()) ++freeFrom_;
  return freeFrom_ < count_ ? static_cast<int64_t>(freeFrom_) : -1;
}

int64_t ComParts::Find(AnsiStringView UpperParam) const noexcept {
  for (size_t i = 0; i < count_; ++i) {
    if (RecordAt(i).Param() == UpperParam) return static_cast<int64_t>(i);
  }
  return -1;
}

void ComParts::LoadSpooled(size_t Index) {
  const Record& part = RecordAt(Index);
  if (part.ValueKind() == Kind::kSpooled) KeepLoaded(Index, SpooledAt(part).Read());
}

void ComParts::LoadAllSpooled(const std::function<bool(AnsiStringView Param)>& Skip) {
  SpoolSliceReader reader;
  for (size_t i = 0; i < count_; ++i) {
    const Record& part = RecordAt(i);
    if (part.ValueKind() != Kind::kSpooled || (Skip && Skip(part.Param()))) continue;
    KeepLoaded(i, reader.Read(SpooledAt(part)));
  }
}

void ComParts::KeepLoaded(size_t Index, AnsiString Value) {
  MakeRoomForOne(owned_);
  Record& part = RecordAt(Index);
  owned_.push_back(std::move(Value));
  part.SetValue(Kind::kOwned, owned_.size() - 1);
}

AnsiString ComParts::TakeValue(size_t Index) {
  Record& part = RecordAt(Index);
  AnsiString value;
  switch (part.ValueKind()) {
    case Kind::kInline:
      value = AnsiString((*this)[Index].Value);
      break;
    case Kind::kOwned:
      value = std::exchange(owned_[part.ValueField()], AnsiString());
      break;
    case Kind::kSpooled:
      value = SpooledAt(part).Read();
      break;
  }
  part.SetValue(Kind::kInline, 0);
  return value;
}

uint64_t ComParts::SpoolValues(const std::function<bool(AnsiStringView Param)>& Which,
                               const std::shared_ptr<SpoolFile>& File, BudgetHold& Hold) {
  // A value moves when its part is chosen and it is longer than where it lies; decided once, before
  // the records change.
  std::vector<bool> moving(count_);
  for (size_t i = 0; i < count_; ++i) {
    const Record& part = RecordAt(i);
    if (part.ValueKind() == Kind::kSpooled) continue;
    const size_t size =
        part.ValueKind() == Kind::kInline ? part.ValueField() : owned_[part.ValueField()].size();
    moving[i] = size > kSpooledRefBytes && Which(part.Param());
  }
  const auto nameBytes = [](const Record& part) {
    return size_t{part.nameSize} * (part.ParamStored() ? 2 : 1);
  };
  size_t kept = 0;      // the bytes among the names afterwards
  uint64_t before = 0;  // the memory that goes: the blocks and the values taken over that move
  for (size_t i = 0; i < count_; ++i) {
    const Record& part = RecordAt(i);
    if (!moving[i]) {
      kept += PlacedBytes(part);
      continue;
    }
    kept += nameBytes(part) + kSpooledRefBytes;
    if (part.ValueKind() == Kind::kOwned) before += owned_[part.ValueField()].capacity();
  }
  for (const Block& block : blocks_) before += block.Size();
  const uint64_t after = kept > 0 ? BlockBytes(kept) : 0;
  if (after >= before) return 0;

  // Everything goes to the file first, the moved values and then the bytes that stay, in record order:
  // a write that fails leaves the parts as they were.
  const uint64_t firstValue = File->Size();
  for (size_t i = 0; i < count_; ++i) {
    if (!moving[i]) continue;
    const AnsiStringView value = (*this)[i].Value;
    File->Append(value.data(), value.size());
  }
  const uint64_t keptAt = File->Size();
  uint64_t valueAt = firstValue;
  for (size_t i = 0; i < count_; ++i) {
    const Record& part = RecordAt(i);
    if (!moving[i]) {
      File->Append(part.bytes, PlacedBytes(part));
      continue;
    }
    File->Append(part.bytes, nameBytes(part));
    const uint64_t size = (*this)[i].Value.size();
    const uint64_t where[2] = {valueAt, size};
    File->Append(reinterpret_cast<const char*>(where), sizeof where);
    valueAt += size;
  }
  File->Flush();
  // Known to the parts only once every write went through: a failed one leaves no hold on File.
  const uint32_t file = FileIndex(File);

  // The former memory goes before the new block is made, so the parts never hold both.
  for (size_t i = 0; i < count_; ++i) {
    if (!moving[i]) continue;
    Record& part = RecordAt(i);
    if (part.ValueKind() == Kind::kOwned) AnsiString().swap(owned_[part.ValueField()]);
    part.SetValue(Kind::kSpooled, file);
  }
  std::vector<Block>().swap(blocks_);
  room_ = nullptr;
  roomBytes_ = 0;
  Hold.Shrink(before - after);
  try {
    if (kept > 0) {
      Block& block = blocks_.emplace_back(kept);
      if (File->ReadAt(keptAt, block.Data(), kept) != kept) ThrowSourceEnded();
      char* out = block.Data();
      for (size_t i = 0; i < count_; ++i) {
        Record& part = RecordAt(i);
        part.bytes = out;
        out += PlacedBytes(part);
      }
    }
  } catch (...) {
    // The names are gone with the former blocks: no part can be read any more.
    std::vector<Block>().swap(blocks_);
    Hold.Shrink(after + MemoryBytes());
    clear();
    throw;
  }
  return before - after;
}

void ComParts::DropValue(size_t Index) noexcept {
  Record& part = RecordAt(Index);
  if (part.ValueKind() == Kind::kOwned) AnsiString().swap(owned_[part.ValueField()]);
  part.SetValue(Kind::kInline, 0);
}

uint64_t ComParts::MemoryBytes() const noexcept {
  uint64_t bytes = records_.Size();
  for (const Block& block : blocks_) bytes += block.Size();
  for (const AnsiString& value : owned_) bytes += value.capacity();
  return bytes;
}

}  // namespace zo
