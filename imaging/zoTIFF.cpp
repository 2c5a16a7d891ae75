// zoTIFF.cpp: positioned reads bounded by the file's size; a visited set breaks any loop in the chain.
#include "imaging/zoTIFF.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <unordered_set>

#include "foundation/system/zoFileSaveLoad.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"

namespace zo {
namespace {

// Reads a TIFF file's header, counts the directories of its chain and takes size, compression and
// resolution from the first directory. ReadTIFFInfo opens the file and builds a Reader bounded by
// its size, then sets the byte order from the header. It then runs CountDirectories and
// ReadFirstDirectory from the first offset, and EntryValue turns one entry's value field into a
// number. Every read goes through Reader::Bytes, so an offset past the end yields no value, and
// the walk or the directory read stops there.
constexpr uint32_t kMaxDirectories = 1U << 20;
// TIFF field type codes; EntryValue reads any other type as a LONG.
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;
constexpr uint16_t kTypeRational = 5;

// Reads numbers at absolute offsets in the file's byte order; a read past the end gives nullopt.
class Reader {
 public:
  Reader(int fd, uint64_t size) : fd_(fd), size_(size) {}
  void SetBigEndian(bool big) noexcept { big_ = big; }

  bool Bytes(uint64_t offset, unsigned char* out, size_t count) const {
    // offset is compared first, so size_ - offset cannot wrap; a 4-byte read at size - 2 fails.
    if (offset > size_ || count > size_ - offset) return false;
    size_t done = 0;
    while (done < count) {
      // pread may return fewer bytes than asked, so the loop continues; 0 at the end of file or -1
      // ends the read as failed.
      const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset + done));
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  std::optional<uint16_t> U16(uint64_t offset) const {
    unsigned char b[2];
    if (!Bytes(offset, b, 2)) return std::nullopt;
    return Short(b);
  }
  std::optional<uint32_t> U32(uint64_t offset) const {
    unsigned char b[4];
    if (!Bytes(offset, b, 4)) return std::nullopt;
    return Long(b);
  }
  uint16_t Short(const unsigned char* b) const noexcept {
    // Example: the bytes 2A 00 give 42 little-endian ("II") and 10752 big-endian ("MM").
    return static_cast<uint16_t>(big_ ? (b[0] << 8) | b[1] : (b[1] << 8) | b[0]);
  }
  uint32_t Long(const unsigned char* b) const noexcept {
    return big_ ? (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3]
                : (uint32_t{b[3]} << 24) | (uint32_t{b[2]} << 16) | (uint32_t{b[1]} << 8) | b[0];
  }

 private:
  int fd_;
  uint64_t size_;
  bool big_ = false;
};

[[noreturn]] void ThrowOpenError(StringView fileName, int error) {
  std::string message = "Cannot open file \"";
  message.append(StringToUtf8(fileName)).append("\". ").append(posix::ErrorText(error));
  throw Exception(std::move(message), std::string(kFileOpenErrorClass));
}

// The number of directories in the chain from first (at least 1 when first's count can be read).
uint32_t CountDirectories(const Reader& reader, uint32_t first) {
  std::unordered_set<uint32_t> visited;
  uint32_t pages = 0;
  uint32_t position = first;
  while (position != 0 && pages < kMaxDirectories) {
    if (!visited.insert(position).second) break;
    const auto entries = reader.U16(position);
    if (!entries) break;
    ++pages;
    // A directory is a 2-byte entry count, 12 bytes per entry, then the 4-byte offset of the next
    // one: a directory at 8 with 10 entries has its next offset at 130. uint64_t keeps the sum
    // from wrapping.
    const uint64_t nextAt = uint64_t{position} + 2 + 12 * uint64_t{*entries};
    const auto next = reader.U32(nextAt);
    // Besides the visited set, a next offset pointing at its own field or back at the first
    // directory ends the walk. An unreadable next offset also ends it, after this directory was
    // counted.
    if (!next || *next == nextAt || *next == first) break;
    position = *next;
  }
  return pages;
}

// An entry's number: a SHORT in the value field's first two bytes, a LONG in all four, a RATIONAL at the
// offset the field holds (rounded half to even).
int32_t EntryValue(const Reader& reader, uint16_t type, const unsigned char* field) {
  switch (type) {
    case kTypeShort:
      // The value field is left-justified, so a SHORT sits in its first two bytes whatever the
      // byte order.
      return reader.Short(field);
    case kTypeRational: {
      const uint32_t at = reader.Long(field);
      const auto numerator = reader.U32(at);
      const auto denominator = reader.U32(uint64_t{at} + 4);
      if (!numerator || !denominator || *denominator == 0) return 0;
      // 300/1 gives 300, and half-way values go to even: 1/2 gives 0, 3/2 gives 2.
      return static_cast<int32_t>(
          TzoMath::RoundExt(static_cast<double>(*numerator) / *denominator, rmNearest));
    }
    case kTypeLong:
    default:
      return static_cast<int32_t>(reader.Long(field));
  }
}

// Entries after one cut short by the file's end are not read, and a tag repeated in the directory
// keeps the value of its last entry.
void ReadFirstDirectory(const Reader& reader, uint32_t first, TzoTIFFInfo& info) {
  const auto entries = reader.U16(first);
  if (!entries) return;
  for (uint32_t i = 0; i < *entries; ++i) {
    unsigned char entry[12];
    if (!reader.Bytes(uint64_t{first} + 2 + 12 * uint64_t{i}, entry, sizeof entry)) return;
    const uint16_t tag = reader.Short(entry);
    const uint16_t type = reader.Short(entry + 2);
    const unsigned char* field = entry + 8;
    switch (tag) {
      case 256: info.Width = EntryValue(reader, type, field); break;
      case 257: info.Height = EntryValue(reader, type, field); break;
      // Only the low 16 bits are kept, so a code stored as a LONG reads as a SHORT would.
      case 259: info.CompType = EntryValue(reader, type, field) & 0xFFFF; break;
      case 282: info.XRes = EntryValue(reader, type, field); break;
      case 283: info.YRes = EntryValue(reader, type, field); break;
      default: break;
    }
  }
}

}  // namespace

AnsiString TzoTIFF::CompressionName(int32_t CompType) {
  switch (CompType) {
    case 1:
    // Codes 1 and 32771 both name no compression.
    case 32771: return "No";
    case 2: return "CCITT 1D";
    case 3: return "CCITT Group 3";
    case 4: return "CCITT Group 4";
    case 5: return "LZW";
    case 6: return "JPEG";
    case 32773: return "PackBits";
    default: {
      char hex[16];
      // Any other code shows as eight hex digits: 7 gives "an Invalid (00000007) type of".
      std::snprintf(hex, sizeof hex, "%08X", static_cast<uint32_t>(CompType));
      return "an Invalid (" + AnsiString(hex) + ") type of";
    }
  }
}

bool TzoTIFF::ReadTIFFInfo(StringView AFile, TzoTIFFInfo& TIFFinfo) {
  const posix::UniqueFd fd = posix::OpenWithMode(StringToUtf8(AFile), posix::kOpenRead | posix::kShareDenyNone);
  // Only a failed open or fstat throws; every later problem gives false.
  if (!fd) ThrowOpenError(AFile, errno);
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) ThrowOpenError(AFile, errno);

  Reader reader(fd.Get(), static_cast<uint64_t>(st.st_size));
  unsigned char header[8];
  if (!reader.Bytes(0, header, sizeof header)) return false;
  // Bytes 0 and 1 name the byte order, and bytes 2 and 3 must hold 42 in that order; anything else
  // is no TIFF.
  if (header[0] == 'I' && header[1] == 'I' && header[2] == 42 && header[3] == 0) {
    reader.SetBigEndian(false);
  } else if (header[0] == 'M' && header[1] == 'M' && header[2] == 0 && header[3] == 42) {
    reader.SetBigEndian(true);
  } else {
    return false;
  }
  const uint32_t first = reader.Long(header + 4);
  if (first == 0) return false;
  const uint32_t pages = CountDirectories(reader, first);
  if (pages == 0) return false;

  // info is filled separately and moved in only on success, so every false leaves TIFFinfo
  // untouched. CompType starts at 1, the format's value when tag 259 is absent.
  TzoTIFFInfo info;
  info.CompType = 1;
  ReadFirstDirectory(reader, first, info);
  info.CompStr = CompressionName(info.CompType);
  info.Images = static_cast<int32_t>(pages);
  TIFFinfo = std::move(info);
  return true;
}

}  // namespace zo
