// zoVersionResource.cpp: ELF ".zoversion" sections and PE VS_VERSIONINFO read with pread only.
// Every structure is read through ByteSource::Bytes, which refuses any range outside the file, so a
// lying offset or length yields nullopt instead of a read past the end; sizes are capped before any
// allocation. Walks have a fixed depth and strictly advancing offsets, so no input can loop.
#include "platform/version/zoVersionResource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

constexpr uint64_t kMaxRead = uint64_t{64} << 20;             // no single structure is larger
constexpr uint64_t kMaxElfSectionTable = uint64_t{16} << 20;  // bytes of section headers
constexpr uint64_t kMaxElfNames = uint64_t{16} << 20;         // bytes of the section name table
constexpr uint64_t kMaxVersionText = uint64_t{1} << 20;       // bytes of the .zoversion section
constexpr uint32_t kMaxVersionBlock = 0x10000;                // VS_VERSIONINFO's length is 16 bits
constexpr std::string_view kElfSectionName = ".zoversion";
constexpr uint16_t kUtf8CodePage = 65001;

// ---- reading bytes -------------------------------------------------------------------------------

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  [[nodiscard]] virtual uint64_t Size() const noexcept = 0;

  // The n bytes at offset; nullopt unless all of them lie inside the source (and n is sane).
  [[nodiscard]] std::optional<std::string> Bytes(uint64_t offset, uint64_t n) const {
    const uint64_t size = Size();
    if (offset > size || n > size - offset || n > kMaxRead) return std::nullopt;
    std::string out(static_cast<std::size_t>(n), '\0');
    if (n > 0 && !ReadExact(offset, out.data(), out.size())) return std::nullopt;
    return out;
  }

 protected:
  virtual bool ReadExact(uint64_t offset, char* dst, std::size_t n) const = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  [[nodiscard]] uint64_t Size() const noexcept override { return bytes_.size(); }

 protected:
  bool ReadExact(uint64_t offset, char* dst, std::size_t n) const override {
    std::memcpy(dst, bytes_.data() + offset, n);
    return true;
  }

 private:
  std::string_view bytes_;
};

class FileSource final : public ByteSource {
 public:
  // Opens a regular file for reading; Valid() is false for anything else.
  explicit FileSource(const std::string& path)
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
    struct stat st {};
    if (fd_ && fstat(fd_.Get(), &st) == 0 && S_ISREG(st.st_mode))
      size_ = static_cast<uint64_t>(st.st_size);
    else
      Close();
  }
  ~FileSource() override = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  [[nodiscard]] bool Valid() const noexcept { return static_cast<bool>(fd_); }
  [[nodiscard]] uint64_t Size() const noexcept override { return size_; }

 protected:
  bool ReadExact(uint64_t offset, char* dst, std::size_t n) const override {
    while (n > 0) {
      const ssize_t got = pread(fd_.Get(), dst, n, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // error, or the file shrank under us
      dst += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<uint64_t>(got);
    }
    return true;
  }

 private:
  void Close() noexcept {
    fd_.Reset();
    size_ = 0;
  }

  UniqueFd fd_;
  uint64_t size_ = 0;
};

// Integers at offsets of a byte string in one byte order; out-of-range reads give 0 (callers check
// sizes first, this only keeps a missed check from reading past the string).
class Fields {
 public:
  Fields(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}
  [[nodiscard]] std::size_t Size() const noexcept { return bytes_.size(); }
  [[nodiscard]] uint16_t U16(std::size_t at) const noexcept { return static_cast<uint16_t>(Read(at, 2)); }
  [[nodiscard]] uint32_t U32(std::size_t at) const noexcept { return static_cast<uint32_t>(Read(at, 4)); }
  [[nodiscard]] uint64_t U64(std::size_t at) const noexcept { return Read(at, 8); }

 private:
  [[nodiscard]] uint64_t Read(std::size_t at, std::size_t width) const noexcept {
    if (at > bytes_.size() || width > bytes_.size() - at) return 0;
    uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      const auto byte = static_cast<uint8_t>(bytes_[at + (bigEndian_ ? i : width - 1 - i)]);
      value = (value << 8) | byte;
    }
    return value;
  }

  std::string_view bytes_;
  bool bigEndian_;
};

// ---- ELF -------------------------------------------------------------------------------------------

constexpr uint32_t kShtNobits = 8;
constexpr uint16_t kShnXindex = 0xFFFF;

struct ElfSection {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

ElfSection ElfSectionAt(const Fields& f, std::size_t at, bool is64) {
  if (is64) return {f.U32(at), f.U32(at + 4), f.U64(at + 24), f.U64(at + 32), f.U32(at + 40)};
  return {f.U32(at), f.U32(at + 4), f.U32(at + 16), f.U32(at + 20), f.U32(at + 24)};
}

bool NameIs(std::string_view names, uint32_t at, std::string_view wanted) {
  if (at >= names.size() || names.size() - at <= wanted.size()) return false;
  return names.substr(at, wanted.size()) == wanted && names[at + wanted.size()] == '\0';
}

// The bytes of the .zoversion section, or nullopt when the file is no ELF file or has none.
std::optional<std::string> ReadElfVersionText(const ByteSource& src) {
  const auto ident = src.Bytes(0, 16);
  if (!ident || ident->compare(0, 4,
                               "\x7F"
                               "ELF") != 0)
    return std::nullopt;
  const auto elfClass = static_cast<uint8_t>((*ident)[4]);
  const auto elfData = static_cast<uint8_t>((*ident)[5]);
  if ((elfClass != 1 && elfClass != 2) || (elfData != 1 && elfData != 2)) return std::nullopt;
  const bool is64 = elfClass == 2;
  const bool bigEndian = elfData == 2;

  const auto header = src.Bytes(0, is64 ? 64 : 52);
  if (!header) return std::nullopt;
  const Fields h(*header, bigEndian);
  const uint64_t shoff = is64 ? h.U64(0x28) : h.U32(0x20);
  const std::size_t counts = is64 ? 0x3A : 0x2E;  // e_shentsize, e_shnum, e_shstrndx
  const uint16_t entrySize = h.U16(counts);
  uint64_t count = h.U16(counts + 2);
  uint32_t namesIndex = h.U16(counts + 4);
  if (shoff == 0 || entrySize < (is64 ? 64 : 40)) return std::nullopt;

  if (count == 0 || namesIndex == kShnXindex) {
    // Extended numbering: section 0 holds the real count (sh_size) and name index (sh_link).
    const auto first = src.Bytes(shoff, entrySize);
    if (!first) return std::nullopt;
    const ElfSection s0 = ElfSectionAt(Fields(*first, bigEndian), 0, is64);
    if (count == 0) count = s0.size;
    if (namesIndex == kShnXindex) namesIndex = s0.link;
  }
  if (count == 0 || count > kMaxElfSectionTable / entrySize || namesIndex >= count) return std::nullopt;

  const auto table = src.Bytes(shoff, count * entrySize);
  if (!table) return std::nullopt;
  const Fields t(*table, bigEndian);
  const ElfSection namesSection = ElfSectionAt(t, namesIndex * std::size_t{entrySize}, is64);
  if (namesSection.type == kShtNobits || namesSection.size > kMaxElfNames) return std::nullopt;
  const auto names = src.Bytes(namesSection.offset, namesSection.size);
  if (!names) return std::nullopt;

  for (uint64_t i = 0; i < count; ++i) {
    const ElfSection s = ElfSectionAt(t, static_cast<std::size_t>(i * entrySize), is64);
    if (!NameIs(*names, s.name, kElfSectionName)) continue;
    if (s.type == kShtNobits || s.size > kMaxVersionText) return std::nullopt;
    return src.Bytes(s.offset, s.size);
  }
  return std::nullopt;
}

// Key=Value lines (LF or CR LF; NUL bytes between the pieces of several objects also end a line).
// The first occurrence of a key wins; lines without "=" or with an empty key are skipped.
VersionResource FromKeyValueText(std::string_view text) {
  std::map<std::string, std::string, std::less<>> raw;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find_first_of(std::string_view("\n\0", 2), pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    raw.emplace(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
  }

  VersionResource res;
  res.format = VersionResourceFormat::Elf;
  const auto text4 = [&raw](std::string_view key) {
    const auto it = raw.find(key);
    return it == raw.end() ? std::nullopt : ParseFourPartVersion(it->second);
  };
  if (const auto fileVersion = text4("FileVersion")) {
    res.hasFixedInfo = true;
    res.fileVersion = *fileVersion;
    res.productVersion = text4("ProductVersion").value_or(FourPartVersion{});
  }
  res.translations.push_back(uint32_t{kUtf8CodePage} << 16);
  VersionStringTable& table = res.stringTables.emplace_back();
  table.codePage = kUtf8CodePage;
  for (auto& [key, value] : raw) table.values.emplace(key, Utf8ToString(value));
  return res;
}

// ---- PE --------------------------------------------------------------------------------------------

constexpr uint32_t kRtVersion = 16;
constexpr uint32_t kVersionName = 1;
constexpr uint32_t kHighBit = 0x80000000u;
constexpr uint32_t kFixedInfoSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::size_t kResourceDirectoryIndex = 2;

struct PeSection {
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
};

// The section table of a PE file and the location of its resource directory.
class PeImage {
 public:
  static std::optional<PeImage> Open(const ByteSource& src) {
    const auto dos = src.Bytes(0, 64);
    if (!dos || dos->compare(0, 2, "MZ") != 0) return std::nullopt;
    const uint32_t ntAt = Fields(*dos, false).U32(0x3C);
    const auto nt = src.Bytes(ntAt, 24);
    if (!nt || nt->compare(0, 4, std::string_view("PE\0\0", 4)) != 0) return std::nullopt;
    const Fields coff(*nt, false);
    const uint16_t sectionCount = coff.U16(6);
    const uint16_t optionalSize = coff.U16(20);
    const auto opt = src.Bytes(uint64_t{ntAt} + 24, optionalSize);
    if (!opt) return std::nullopt;
    const Fields o(*opt, false);
    std::size_t countAt = 0;
    if (o.U16(0) == 0x10B)
      countAt = 92;  // PE32
    else if (o.U16(0) == 0x20B)
      countAt = 108;  // PE32+
    else
      return std::nullopt;
    const std::size_t entryAt = countAt + 4 + kResourceDirectoryIndex * 8;
    if (o.U32(countAt) <= kResourceDirectoryIndex || entryAt + 8 > o.Size()) return std::nullopt;

    PeImage image(src);
    image.resourceRva_ = o.U32(entryAt);
    if (image.resourceRva_ == 0) return std::nullopt;
    const auto table = src.Bytes(uint64_t{ntAt} + 24 + optionalSize, uint64_t{sectionCount} * 40);
    if (!table) return std::nullopt;
    const Fields s(*table, false);
    for (std::size_t i = 0; i < sectionCount; ++i) {
      const std::size_t at = i * 40;
      image.sections_.push_back({s.U32(at + 12), s.U32(at + 16), s.U32(at + 20)});
    }
    return image;
  }

  [[nodiscard]] uint32_t ResourceRva() const noexcept { return resourceRva_; }

  // The n bytes at a relative virtual address, from the file data of the section holding them.
  [[nodiscard]] std::optional<std::string> ReadRva(uint64_t rva, uint64_t n) const {
    for (const PeSection& s : sections_) {
      if (rva < s.virtualAddress) continue;
      const uint64_t inSection = rva - s.virtualAddress;
      if (inSection >= s.rawSize || n > s.rawSize - inSection) continue;
      return src_->Bytes(uint64_t{s.rawOffset} + inSection, n);
    }
    return std::nullopt;
  }

 private:
  explicit PeImage(const ByteSource& src) : src_(&src) {}

  const ByteSource* src_;
  uint32_t resourceRva_ = 0;
  std::vector<PeSection> sections_;
};

struct ResourceEntry {
  uint32_t name = 0;
  uint32_t target = 0;
};

// The entries of the resource directory at offset (relative to the resource section start).
std::optional<std::vector<ResourceEntry>> ReadResourceDirectory(const PeImage& image, uint32_t offset) {
  const uint64_t at = uint64_t{image.ResourceRva()} + offset;
  const auto header = image.ReadRva(at, 16);
  if (!header) return std::nullopt;
  const Fields h(*header, false);
  const uint32_t count = uint32_t{h.U16(12)} + h.U16(14);
  const auto raw = image.ReadRva(at + 16, uint64_t{count} * 8);
  if (!raw) return std::nullopt;
  const Fields e(*raw, false);
  std::vector<ResourceEntry> entries(count);
  for (uint32_t i = 0; i < count; ++i) entries[i] = {e.U32(i * 8), e.U32(i * 8 + 4)};
  return entries;
}

// The offset an entry leads to: the entry with numeric id `id` or, when fallBack, the first entry.
// nullopt when there is none or it is not of the wanted kind (subdirectory or data entry).
std::optional<uint32_t> PickEntry(const std::vector<ResourceEntry>& entries, std::optional<uint32_t> id,
                                  bool fallBack, bool wantDirectory) {
  const ResourceEntry* chosen = nullptr;
  if (id) {
    const auto it =
        std::find_if(entries.begin(), entries.end(), [&](const ResourceEntry& e) { return e.name == *id; });
    if (it != entries.end()) chosen = &*it;
  }
  if (!chosen && fallBack && !entries.empty()) chosen = &entries.front();
  if (!chosen || ((chosen->target & kHighBit) != 0) != wantDirectory) return std::nullopt;
  return chosen->target & ~kHighBit;
}

// The bytes of the RT_VERSION resource: type 16, name 1 (else the first name), first language.
std::optional<std::string> ReadPeVersionBlock(const PeImage& image) {
  const auto types = ReadResourceDirectory(image, 0);
  if (!types) return std::nullopt;
  const auto namesAt = PickEntry(*types, kRtVersion, false, true);
  if (!namesAt) return std::nullopt;
  const auto names = ReadResourceDirectory(image, *namesAt);
  if (!names) return std::nullopt;
  const auto languagesAt = PickEntry(*names, kVersionName, true, true);
  if (!languagesAt) return std::nullopt;
  const auto languages = ReadResourceDirectory(image, *languagesAt);
  if (!languages) return std::nullopt;
  const auto dataAt = PickEntry(*languages, std::nullopt, true, false);
  if (!dataAt) return std::nullopt;
  const auto data = image.ReadRva(uint64_t{image.ResourceRva()} + *dataAt, 16);
  if (!data) return std::nullopt;
  const Fields d(*data, false);
  return image.ReadRva(d.U32(0), std::min(d.U32(4), kMaxVersionBlock));
}

// ---- VS_VERSIONINFO ------------------------------------------------------------------------------

std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// One node of the version tree: wLength, wValueLength, wType, a NUL-terminated UTF-16 key, the value
// and the children, each part aligned to 4 bytes.
struct VersionBlock {
  String key;
  std::size_t valueBegin = 0;
  std::size_t valueEnd = 0;  // for binary values; texts run to their NUL or the block's end
  std::size_t childrenBegin = 0;
  std::size_t end = 0;
};

std::optional<VersionBlock> ReadVersionBlock(const Fields& f, std::size_t at, std::size_t limit) {
  if (at > limit || limit - at < 6) return std::nullopt;
  const uint16_t length = f.U16(at);
  const uint16_t valueLength = f.U16(at + 2);
  const uint16_t type = f.U16(at + 4);
  if (length < 6) return std::nullopt;
  VersionBlock b;
  b.end = std::min(at + length, limit);  // tolerate a last block whose padding was cut
  std::size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > b.end) return std::nullopt;  // key without its NUL
    const char16_t unit = f.U16(p);
    if (unit == 0) break;
    b.key.push_back(unit);
  }
  b.valueBegin = std::min(Align4(p + 2), b.end);
  const std::size_t valueBytes = type == 1 ? std::size_t{valueLength} * 2 : valueLength;
  b.valueEnd = std::min(b.valueBegin + valueBytes, b.end);
  b.childrenBegin = std::min(Align4(b.valueEnd), b.end);
  return b;
}

// Calls visit for each child of parent; stops at the first damaged child.
template <typename Visit>
void ForEachChild(const Fields& f, const VersionBlock& parent, Visit visit) {
  std::size_t at = parent.childrenBegin;
  while (at < parent.end) {
    const auto child = ReadVersionBlock(f, at, parent.end);
    if (!child) return;
    visit(*child);
    at = Align4(child->end);  // child->end > at: a block is at least 6 bytes
  }
}

String TextValue(const Fields& f, const VersionBlock& b) {
  String text;
  for (std::size_t p = b.valueBegin; p + 2 <= b.end; p += 2) {
    const char16_t unit = f.U16(p);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

uint16_t HexField(const String& key, std::size_t at) {
  uint16_t value = 0;
  for (std::size_t i = at; i < at + 4 && i < key.size(); ++i) {
    const char16_t c = key[i];
    int digit = 0;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else
      return 0;
    value = static_cast<uint16_t>(value * 16 + digit);
  }
  return value;
}

FourPartVersion FromWords(uint32_t ms, uint32_t ls) {
  return {static_cast<uint16_t>(ms >> 16), static_cast<uint16_t>(ms & 0xFFFF),
          static_cast<uint16_t>(ls >> 16), static_cast<uint16_t>(ls & 0xFFFF)};
}

std::optional<VersionResource> ParseVersionInfo(std::string_view bytes) {
  const Fields f(bytes, false);
  const auto root = ReadVersionBlock(f, 0, bytes.size());
  if (!root || root->key != u"VS_VERSION_INFO") return std::nullopt;

  VersionResource res;
  res.format = VersionResourceFormat::Pe;
  if (root->valueEnd - root->valueBegin >= kFixedInfoSize && f.U32(root->valueBegin) == kFixedInfoSignature) {
    res.hasFixedInfo = true;
    res.fileVersion = FromWords(f.U32(root->valueBegin + 8), f.U32(root->valueBegin + 12));
    res.productVersion = FromWords(f.U32(root->valueBegin + 16), f.U32(root->valueBegin + 20));
  }
  ForEachChild(f, *root, [&](const VersionBlock& info) {
    if (info.key == u"StringFileInfo") {
      ForEachChild(f, info, [&](const VersionBlock& tableBlock) {
        VersionStringTable& table = res.stringTables.emplace_back();
        table.language = HexField(tableBlock.key, 0);
        table.codePage = HexField(tableBlock.key, 4);
        ForEachChild(f, tableBlock, [&](const VersionBlock& entry) {
          table.values.emplace(StringToUtf8(entry.key), TextValue(f, entry));
        });
      });
    } else if (info.key == u"VarFileInfo") {
      ForEachChild(f, info, [&](const VersionBlock& var) {
        if (var.key != u"Translation") return;
        for (std::size_t p = var.valueBegin; p + 4 <= var.valueEnd; p += 4) {
          res.translations.push_back(uint32_t{f.U16(p)} | (uint32_t{f.U16(p + 2)} << 16));
        }
      });
    }
  });
  return res;
}

std::optional<VersionResource> Parse(const ByteSource& src) {
  if (const auto text = ReadElfVersionText(src)) return FromKeyValueText(*text);
  const auto image = PeImage::Open(src);
  if (!image) return std::nullopt;
  const auto block = ReadPeVersionBlock(*image);
  if (!block) return std::nullopt;
  return ParseVersionInfo(*block);
}

}  // namespace

const VersionStringTable* VersionResource::PrimaryTable() const noexcept {
  if (stringTables.empty()) return nullptr;
  if (!translations.empty()) {
    const uint16_t language = static_cast<uint16_t>(translations.front() & 0xFFFF);
    const uint16_t codePage = static_cast<uint16_t>(translations.front() >> 16);
    for (const VersionStringTable& t : stringTables) {
      if (t.language == language && t.codePage == codePage) return &t;
    }
  }
  return &stringTables.front();
}

std::optional<String> VersionResource::Value(std::string_view key) const {
  const VersionStringTable* table = PrimaryTable();
  if (!table) return std::nullopt;
  const auto it = table->values.find(key);
  if (it == table->values.end()) return std::nullopt;
  return it->second;
}

std::optional<VersionResource> ReadVersionResource(const std::string& path) {
  const FileSource file(path);
  if (!file.Valid()) return std::nullopt;
  return Parse(file);
}

std::optional<VersionResource> ParseVersionResource(std::string_view fileBytes) {
  return Parse(MemorySource(fileBytes));
}

std::optional<FourPartVersion> ParseFourPartVersion(std::string_view text) {
  uint32_t parts[4] = {0, 0, 0, 0};
  std::size_t index = 0;
  std::size_t digits = 0;
  for (const char c : text) {
    if (c == '.') {
      if (digits == 0 || ++index == 4) return std::nullopt;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      parts[index] = parts[index] * 10 + static_cast<uint32_t>(c - '0');
      if (++digits > 5 || parts[index] > 0xFFFF) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (digits == 0) return std::nullopt;
  return FourPartVersion{static_cast<uint16_t>(parts[0]), static_cast<uint16_t>(parts[1]),
                         static_cast<uint16_t>(parts[2]), static_cast<uint16_t>(parts[3])};
}

}  // namespace zo::platform
