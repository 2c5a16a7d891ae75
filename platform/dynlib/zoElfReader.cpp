// zoElfReader.cpp: the ELF header, section table, .dynsym and its string table, read with bounds checks.
// Only the pieces needed are read (pread), so a large library costs its symbol tables, not its size.
#include "platform/dynlib/zoElfReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

constexpr unsigned char kClass32 = 1;
constexpr unsigned char kClass64 = 2;
constexpr unsigned char kLittleEndian = 1;
constexpr uint32_t kShtStrtab = 3;
constexpr uint32_t kShtDynsym = 11;
constexpr uint16_t kShnUndef = 0;
constexpr unsigned kBindGlobal = 1;
constexpr unsigned kBindWeak = 2;
constexpr unsigned kBindGnuUnique = 10;
constexpr unsigned kTypeObject = 1;
constexpr unsigned kTypeFunc = 2;
constexpr unsigned kTypeGnuIfunc = 10;
constexpr unsigned kVisHidden = 2;
constexpr unsigned kVisInternal = 1;

// Where the fields of the two ELF classes sit; every offset counts from the start of its record.
struct Layout {
  size_t headerSize;
  size_t shoff, shentsize, shnum;  // in the file header
  size_t sectionSize;              // minimal section header
  size_t shType, shOffset, shSize, shLink, shEntsize;
  size_t symbolSize;  // minimal symbol record
  size_t stName, stInfo, stOther, stShndx;
  bool wide;  // addresses and sizes are 64-bit
};

constexpr Layout kElf32{52, 0x20, 0x2E, 0x30, 40, 4, 16, 20, 24, 36, 16, 0, 12, 13, 14, false};
constexpr Layout kElf64{64, 0x28, 0x3A, 0x3C, 64, 4, 24, 32, 40, 56, 24, 0, 4, 5, 6, true};

// A file or a memory image that hands out byte ranges, refusing any range beyond its end.
class Source {
 public:
  virtual ~Source() = default;
  [[nodiscard]] virtual uint64_t Size() const noexcept = 0;
  // Fills out[0, length) from `offset`; false on a read error. The range is already checked.
  virtual bool ReadRaw(uint64_t offset, size_t length, char* out) const = 0;

  [[nodiscard]] std::optional<std::string> Bytes(uint64_t offset, uint64_t length) const {
    if (offset > Size() || length > Size() - offset) return std::nullopt;
    std::string bytes(static_cast<size_t>(length), '\0');
    if (!ReadRaw(offset, bytes.size(), bytes.data())) return std::nullopt;
    return bytes;
  }
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view image) noexcept : image_(image) {}
  [[nodiscard]] uint64_t Size() const noexcept override { return image_.size(); }
  bool ReadRaw(uint64_t offset, size_t length, char* out) const override {
    std::memcpy(out, image_.data() + offset, length);
    return true;
  }

 private:
  std::string_view image_;
};

class FileSource final : public Source {
 public:
  // Opens a regular file; IsOpen() is false for anything else (a FIFO would block the reader).
  explicit FileSource(const std::string& path) {
    fd_.Reset(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (fd_ && (fstat(fd_.Get(), &info) != 0 || !S_ISREG(info.st_mode))) {
      fd_.Reset();
    }
    if (fd_) size_ = static_cast<uint64_t>(info.st_size);
  }
  ~FileSource() override = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  [[nodiscard]] bool IsOpen() const noexcept { return static_cast<bool>(fd_); }
  [[nodiscard]] uint64_t Size() const noexcept override { return size_; }
  bool ReadRaw(uint64_t offset, size_t length, char* out) const override {
    while (length > 0) {
      const ssize_t n = pread(fd_.Get(), out, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;  // error, or the file shrank under us
      out += n;
      offset += static_cast<uint64_t>(n);
      length -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  UniqueFd fd_;
  uint64_t size_ = 0;
};

uint64_t Le(std::string_view bytes, size_t offset, size_t width) noexcept {
  uint64_t value = 0;
  for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// A word of the file's address width (4 or 8 bytes).
uint64_t Word(const Layout& layout, std::string_view bytes, size_t offset) noexcept {
  return Le(bytes, offset, layout.wide ? 8 : 4);
}

// Checks the identification bytes and returns the layout of the file's class.
std::optional<Layout> Identify(std::string_view header) noexcept {
  if (header.size() < 20 || header.substr(0, 4) != "\x7F" "ELF") return std::nullopt;
  if (static_cast<unsigned char>(header[5]) != kLittleEndian) return std::nullopt;
  switch (static_cast<unsigned char>(header[4])) {
    case kClass32: return kElf32;
    case kClass64: return kElf64;
    default: return std::nullopt;
  }
}

struct Section {
  uint32_t type;
  uint64_t offset;
  uint64_t size;
  uint32_t link;
  uint64_t entsize;
};

std::optional<std::vector<std::string>> ExportNames(const Source& source) {
  const auto ident = source.Bytes(0, 20);
  if (!ident) return std::nullopt;
  const auto layoutFound = Identify(*ident);
  if (!layoutFound) return std::nullopt;
  const Layout& layout = *layoutFound;
  const auto header = source.Bytes(0, layout.headerSize);
  if (!header) return std::nullopt;

  const uint64_t shoff = Word(layout, *header, layout.shoff);
  const uint64_t shentsize = Le(*header, layout.shentsize, 2);
  uint64_t shnum = Le(*header, layout.shnum, 2);
  if (shoff == 0) return std::vector<std::string>{};  // no section table: nothing declared
  if (shentsize < layout.sectionSize) return std::nullopt;

  auto readSection = [&](std::string_view table, uint64_t index) {
    const size_t at = static_cast<size_t>(index * shentsize);
    return Section{static_cast<uint32_t>(Le(table, at + layout.shType, 4)),
                   Word(layout, table, at + layout.shOffset), Word(layout, table, at + layout.shSize),
                   static_cast<uint32_t>(Le(table, at + layout.shLink, 4)),
                   Word(layout, table, at + layout.shEntsize)};
  };
  if (shnum == 0) {
    // Extended numbering: the real count sits in the size field of section 0.
    const auto first = source.Bytes(shoff, shentsize);
    if (!first) return std::nullopt;
    shnum = readSection(*first, 0).size;
  }
  if (shnum > source.Size() / shentsize) return std::nullopt;  // keeps the product below the size
  const auto table = source.Bytes(shoff, shnum * shentsize);
  if (!table) return std::nullopt;

  std::optional<Section> dynsym;
  for (uint64_t i = 0; i < shnum && !dynsym; ++i) {
    const Section section = readSection(*table, i);
    if (section.type == kShtDynsym) dynsym = section;
  }
  if (!dynsym) return std::vector<std::string>{};
  if (dynsym->entsize < layout.symbolSize || dynsym->link >= shnum) return std::nullopt;
  const Section strtab = readSection(*table, dynsym->link);
  if (strtab.type != kShtStrtab) return std::nullopt;
  const auto symbols = source.Bytes(dynsym->offset, dynsym->size);
  const auto strings = source.Bytes(strtab.offset, strtab.size);
  if (!symbols || !strings) return std::nullopt;

  std::vector<std::string> names;
  std::unordered_set<std::string_view> seen;
  const uint64_t count = dynsym->size / dynsym->entsize;
  for (uint64_t i = 1; i < count; ++i) {  // entry 0 is the reserved null symbol
    const size_t at = static_cast<size_t>(i * dynsym->entsize);
    const auto nameOffset = static_cast<size_t>(Le(*symbols, at + layout.stName, 4));
    const auto info = static_cast<unsigned>(Le(*symbols, at + layout.stInfo, 1));
    const auto visibility = static_cast<unsigned>(Le(*symbols, at + layout.stOther, 1)) & 3u;
    const auto sectionIndex = static_cast<uint16_t>(Le(*symbols, at + layout.stShndx, 2));
    const unsigned bind = info >> 4;
    const unsigned type = info & 0xFu;
    if (sectionIndex == kShnUndef) continue;
    if (bind != kBindGlobal && bind != kBindWeak && bind != kBindGnuUnique) continue;
    if (type != kTypeFunc && type != kTypeObject && type != kTypeGnuIfunc) continue;
    if (visibility == kVisHidden || visibility == kVisInternal) continue;
    if (nameOffset >= strings->size()) continue;
    const std::string_view rest = std::string_view(*strings).substr(nameOffset);
    const size_t end = rest.find('\0');
    if (end == std::string_view::npos || end == 0) continue;
    const std::string_view name = rest.substr(0, end);
    if (seen.insert(name).second) names.emplace_back(name);
  }
  return names;
}

}  // namespace

std::string_view ElfMachineName(ElfMachine machine) noexcept {
  switch (machine) {
    case ElfMachine::kNone: return "none";
    case ElfMachine::kSparc: return "sparc";
    case ElfMachine::kI386: return "i386";
    case ElfMachine::kMips: return "mips";
    case ElfMachine::kPowerPc: return "powerpc";
    case ElfMachine::kPowerPc64: return "powerpc64";
    case ElfMachine::kS390: return "s390";
    case ElfMachine::kArm: return "arm";
    case ElfMachine::kIa64: return "ia64";
    case ElfMachine::kX86_64: return "x86-64";
    case ElfMachine::kAarch64: return "aarch64";
    case ElfMachine::kRiscV: return "riscv";
    case ElfMachine::kLoongArch: return "loongarch";
  }
  return "unknown";
}

std::optional<ElfMachine> ReadElfMachine(const std::string& path) {
  const FileSource source(path);
  if (!source.IsOpen()) return std::nullopt;
  const auto ident = source.Bytes(0, 20);
  if (!ident || !Identify(*ident)) return std::nullopt;
  return static_cast<ElfMachine>(Le(*ident, 18, 2));
}

std::optional<std::vector<std::string>> ReadExportNames(const std::string& path) {
  const FileSource source(path);
  if (!source.IsOpen()) return std::nullopt;
  return ExportNames(source);
}

std::optional<std::vector<std::string>> ParseExportNames(std::string_view image) {
  return ExportNames(MemorySource(image));
}

}  // namespace zo::platform
