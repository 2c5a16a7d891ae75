/*
 * Tests the version-resource reader against hand-built images and against independent tools.
 * Writer serialises integers in a chosen byte order. BuildElf and BuildPe use it to assemble
 * minimal ELF objects with a .zoversion section, and PE images whose resource holds a
 * VS_VERSIONINFO tree built by Node, Text, FixedInfo and VersionInfo. readelf and Python's pefile
 * read the same bytes, and ReadelfSection, PefileView, OurView and Canonical reduce both readings
 * to comparable text. Damage cases patch header fields through ElfImage's offsets, and
 * SurvivesEveryCutAndByteChange feeds cut and mutated images to ParseVersionResource only to see
 * it return.
 */
#include "platform/version/zoVersionResource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using namespace std::string_view_literals;
using Table = std::map<std::string, String>;

// Gives the primary string table as a sorted map, or an empty map when the resource has no primary
// table, so tests can compare whole tables with one EXPECT_EQ.
Table Values(const VersionResource& res) {
  const VersionStringTable* t = res.PrimaryTable();
  return t ? Table(t->values.begin(), t->values.end()) : Table{};
}

// ---- byte writing --------------------------------------------------------------------------------

struct Writer {
  // Byte order for every multi-byte value written; false means least significant byte first.
  bool bigEndian = false;
  // Accumulated output; builders move it out or concatenate it when done.
  std::string bytes;

  // Emits the low `width` bytes of value in the chosen order, e.g. Put(0x0102, 2) appends 02 01
  // little-endian and 01 02 big-endian; higher bytes of value are dropped.
  void Put(uint64_t value, int width) {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (bigEndian ? width - 1 - i : i);
      bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
  }
  void U16(uint64_t v) { Put(v, 2); }
  void U32(uint64_t v) { Put(v, 4); }
  void U64(uint64_t v) { Put(v, 8); }
  // ELF addresses, offsets and sizes are 8 bytes in 64-bit files and 4 in 32-bit ones; PE image
  // base and stack fields follow the same split.
  void Word(uint64_t v, bool is64) { Put(v, is64 ? 8 : 4); }
  // Appends zero bytes until the size is a multiple of alignment; nothing is added when it already
  // is.
  void PadTo(std::size_t alignment) {
    while (bytes.size() % alignment != 0) bytes.push_back('\0');
  }
  // Overwrites `width` bytes at `at` in place, in this writer's byte order; used to fill in sizes
  // known only after the rest is written.
  void Patch(std::size_t at, uint64_t value, int width) {
    Writer w{bigEndian, {}};
    w.Put(value, width);
    bytes.replace(at, static_cast<std::size_t>(width), w.bytes);
  }
};

// ---- ELF images ----------------------------------------------------------------------------------

struct ElfImage {
  // Complete file image; damage cases edit it in place.
  std::string bytes;
  bool is64 = true;
  bool bigEndian = false;
  // File offset of the section header table, needed to locate header fields for patching.
  std::size_t shoff = 0;
  // Size of one section header: 64 bytes for ELF64, 40 for ELF32.
  std::size_t entrySize = 0;

  // Offset of a field of section header i: 0 name, 4 type, and the offset and size fields.
  std::size_t Header(std::size_t i) const { return shoff + i * entrySize; }
  // The header fields run name (4), type (4), flags and addr (one word each), so offset sits at
  // 8+16=24 in ELF64 and at 8+8=16 in ELF32.
  std::size_t OffsetField(std::size_t i) const { return Header(i) + (is64 ? 24 : 16); }
  // Size follows offset by one word: 24+8=32 in ELF64, 16+4=20 in ELF32.
  std::size_t SizeField(std::size_t i) const { return Header(i) + (is64 ? 32 : 20); }
  // Moves the bytes into a Writer to reuse its byte-order handling and moves them back, so the
  // image is never copied.
  void Patch(std::size_t at, uint64_t value, int width) {
    Writer w{bigEndian, std::move(bytes)};
    w.Patch(at, value, width);
    bytes = std::move(w.bytes);
  }
};

// A relocatable ELF file with the sections null, .zoversion (index 1, omitted when text is nullopt)
// and .shstrtab. extended puts the section count and name index into section 0, as for files with
// very many sections.
ElfImage BuildElf(bool is64, bool bigEndian, const std::optional<std::string>& text, bool extended = false) {
  // Section name table. With text it is "\0.zoversion\0.shstrtab\0" (22 bytes): .zoversion starts
  // at 1 and .shstrtab at 1+10+1=12; without text .shstrtab starts at 1.
  const std::string names(text ? "\0.zoversion\0.shstrtab\0"sv : "\0.shstrtab\0"sv);
  const uint32_t namesName = text ? 12 : 1;
  // ELF header size: 64 bytes for ELF64, 52 for ELF32.
  const std::size_t headerSize = is64 ? 64 : 52;
  ElfImage img;
  img.is64 = is64;
  img.bigEndian = bigEndian;
  img.entrySize = is64 ? 64 : 40;
  // Layout: ELF header, then the name table, then the section text, then the section headers on an
  // 8-byte boundary. For ELF64 with text the text starts at 64+22=86; 20 bytes of text give 106,
  // rounded up to 112.
  const std::size_t namesAt = headerSize;
  const std::size_t textAt = namesAt + names.size();
  img.shoff = (textAt + (text ? text->size() : 0) + 7) / 8 * 8;
  // null, .zoversion and .shstrtab with text; null and .shstrtab without it.
  const uint16_t count = text ? 3 : 2;

  Writer w{bigEndian, {}};
  // e_ident: magic, class (2 = 64-bit, 1 = 32-bit), data encoding (2 = big-endian, 1 =
  // little-endian), ident version 1, the rest zero up to 16 bytes.
  w.bytes = std::string(
      "\x7F"
      "ELF",
      4);
  w.bytes.push_back(is64 ? 2 : 1);
  w.bytes.push_back(bigEndian ? 2 : 1);
  w.bytes.push_back(1);
  w.bytes.resize(16, '\0');
  w.U16(1);                                               // e_type: relocatable
  w.U16(bigEndian ? (is64 ? 21 : 20) : (is64 ? 62 : 3));  // PowerPC or x86
  // e_version.
  w.U32(1);
  w.Word(0, is64);          // e_entry
  w.Word(0, is64);          // e_phoff
  w.Word(img.shoff, is64);  // e_shoff
  w.U32(0);                 // e_flags
  // e_ehsize, then e_phentsize and e_phnum as zero because there are no program headers, then
  // e_shentsize.
  w.U16(headerSize);
  w.U16(0);
  w.U16(0);
  w.U16(img.entrySize);
  // In extended numbering e_shnum is 0 and e_shstrndx is 0xFFFF; the reader must then take the
  // count from section 0's size and the name-table index from its link, as written below.
  w.U16(extended ? 0 : count);
  w.U16(extended ? 0xFFFF : count - 1);
  w.bytes += names;
  if (text) w.bytes += *text;
  w.PadTo(8);

  // Writes one section header in field order: name, type, flags, addr, offset, size, link, info,
  // addralign, entsize.
  const auto section = [&](uint32_t name, uint32_t type, uint64_t offset, uint64_t size, uint32_t link) {
    w.U32(name);
    w.U32(type);
    w.Word(0, is64);  // flags
    w.Word(0, is64);  // addr
    w.Word(offset, is64);
    w.Word(size, is64);
    w.U32(link);
    w.U32(0);
    w.Word(1, is64);  // addralign
    w.Word(0, is64);  // entsize
  };
  // Section 0 is all zero unless extended numbering stores the count in its size and the
  // name-table index in its link.
  section(0, 0, 0, extended ? count : 0, extended ? count - 1 : 0);
  // Type 1 is SHT_PROGBITS: the .zoversion data lives in the file.
  if (text) section(1, 1, textAt, text->size(), 0);
  // Type 3 is SHT_STRTAB, the table that section names index into.
  section(namesName, 3, namesAt, names.size(), 0);
  img.bytes = std::move(w.bytes);
  return img;
}

// The .zoversion bytes as readelf shows them (its hex columns), or "" when it shows none.
std::string ReadelfSection(const std::string& path) {
  // Dumps the section in hex with readelf. Lines of that dump start with "  0x" and an 8-digit
  // address; from column 13 on come four 8-digit groups, so 36 characters cover them and stop
  // before the ASCII column.
  const test::ProgramResult r = test::RunProgram({"readelf", "-x", ".zoversion", path});
  EXPECT_EQ(r.exitCode, 0);
  std::string bytes;
  std::size_t pos = 0;
  while (pos < r.out.size()) {
    std::size_t end = r.out.find('\n', pos);
    if (end == std::string::npos) end = r.out.size();
    const std::string line = r.out.substr(pos, end - pos);
    pos = end + 1;
    // Skips readelf's title and blank lines, and any line too short to hold data.
    if (line.rfind("  0x", 0) != 0 || line.size() < 13) continue;
    std::string hex;
    for (char c : line.substr(13, 36)) {
      if (c != ' ') hex.push_back(c);
    }
    // Turns each pair of hex digits into one byte; `i + 1 < size` ignores a lone trailing digit.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
  }
  return bytes;
}

// ---- our own binaries ----------------------------------------------------------------------------

TEST(VersionResource, OwnTestBinaryCarriesTheBuildsFieldsAsReadelfShowsThem) {
  // Both macros come from the build, so the expectation follows whatever version and binary name
  // were configured.
  const std::string version = ZO_TEST_PROJECT_VERSION;
  const std::string name = ZO_TEST_BINARY_NAME;
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"CompanyName", "norvo"},
      {"FileDescription", "Stowgate test suite zo_platform_version_tests"},
      {"FileVersion", version},
      {"InternalName", "zo_platform_version_tests"},
      {"LegalCopyright", "Copyright (C) norvo"},
      {"LegalTrademarks", ""},
      {"OriginalFilename", name},
      {"ProductName", "norvo Stowgate"},
      {"ProductVersion", version},
      {"Comments", ""},
  };
  // Builds the section text in the build's key order, one "key=value\n" line each, and the same
  // pairs as a map for the parsed comparison.
  std::string text;
  Table table;
  for (const auto& [key, value] : expected) {
    text += key + "=" + value + "\n";
    table[key] = Utf8ToString(value);
  }
  // On Linux /proc/self/exe links to the running test binary, which carries its own section.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  // The section holds exactly the lines followed by a single NUL byte.
  EXPECT_EQ(ReadelfSection(self), text + std::string(1, '\0'));

  const auto res = ReadVersionResource(self);
  ASSERT_TRUE(res.has_value());
  EXPECT_EQ(res->format, VersionResourceFormat::Elf);
  EXPECT_EQ(Values(*res), table);
  ASSERT_TRUE(res->hasFixedInfo);
  const auto parsed = ParseFourPartVersion(version);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(res->fileVersion, *parsed);
  EXPECT_EQ(res->productVersion, *parsed);
  EXPECT_EQ(res->Value("ProductName"), u"norvo Stowgate");
  EXPECT_EQ(res->Value("NoSuchKey"), std::nullopt);
}

// Every cut, from an empty view up to one byte short of the whole file, must give nothing.
TEST(VersionResource, TruncatedCopiesOfARealBinaryGiveNothing) {
  const std::string self = test::ReadFileBytes("/proc/self/exe");
  // The whole copy must parse first, so each later failure is due to the cut alone.
  ASSERT_TRUE(ParseVersionResource(self).has_value());
  for (const std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{16}, std::size_t{63},
                                self.size() / 2, self.size() - 64, self.size() - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(ParseVersionResource(std::string_view(self).substr(0, cut)).has_value());
  }
  test::TempDir dir;
  // The same one-byte cut through the file path and ReadVersionResource.
  test::WriteFileBytes(dir.Path() / "cut", self.substr(0, self.size() - 1));
  EXPECT_FALSE(ReadVersionResource((dir.Path() / "cut").string()).has_value());
}

// ---- ELF as data ---------------------------------------------------------------------------------

const std::string kElfText(
    "CompanyName=Gr\xC3\xBC\xC3\x9F"
    "e AG\r\n"
    "FileVersion=3.1.0.512\n"
    "ProductVersion=3.1\n"
    "a line without an equals sign\n"
    "=no key\n"
    "Comments=a=b\n"
    "\0FileDescription=from a second object\n"
    "CompanyName=the first one wins\n\0\0"sv);

TEST(VersionResource, ReadsElfClassesAndByteOrdersThatReadelfAgreesOn) {
  // Traced from kElfText: the trailing CR is dropped, lines without '=' or with an empty key are
  // ignored, a value splits only at its first '=', a NUL starts the next object's lines, and a
  // repeated key keeps its first value.
  const Table expected = {{"CompanyName", u"Grüße AG"},
                          {"FileVersion", u"3.1.0.512"},
                          {"ProductVersion", u"3.1"},
                          {"Comments", u"a=b"},
                          {"FileDescription", u"from a second object"}};
  struct Case {
    const char* note;
    bool is64;
    bool bigEndian;
    bool extended;
  } cases[] = {
      {"ELF64 little-endian", true, false, false},
      {"ELF32 little-endian", false, false, false},
      {"ELF64 big-endian", true, true, false},
      {"ELF32 big-endian", false, true, false},
      {"ELF64 extended section numbering", true, false, true},
  };
  // One directory and one file name reused by each case; each case overwrites the file.
  test::TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const ElfImage img = BuildElf(c.is64, c.bigEndian, kElfText, c.extended);
    const auto file = dir.Path() / "image.o";
    test::WriteFileBytes(file, img.bytes);
    // readelf must read the built image's section as exactly kElfText, so the builder is checked
    // by an independent tool before the reader is.
    ASSERT_EQ(ReadelfSection(file.string()), kElfText);

    const auto res = ReadVersionResource(file.string());
    ASSERT_TRUE(res.has_value());
    EXPECT_EQ(Values(*res), expected);
    EXPECT_TRUE(res->hasFixedInfo);
    EXPECT_EQ(res->fileVersion, (FourPartVersion{3, 1, 0, 512}));
    // "3.1" is filled up with zeros to 3.1.0.0.
    EXPECT_EQ(res->productVersion, (FourPartVersion{3, 1, 0, 0}));
    ASSERT_EQ(res->translations.size(), 1u);
    // One translation word: 65001 in its upper 16 bits and zero in the lower 16.
    EXPECT_EQ(res->translations[0], 65001u << 16);
  }
}

// ELF64 header offsets used below: e_shoff at 0x28 (16+2+2+4+8+8=40), e_shentsize at 0x3A, e_shnum
// at 0x3C, e_shstrndx at 0x3E; byte 4 is the class, which the builder sets to 1 or 2.
TEST(VersionResource, DamagedElfHeadersAndSectionsGiveNothing) {
  struct Case {
    const char* note;
    bool is64;
    void (*damage)(ElfImage&);
  } cases[] = {
      {"section data beyond the file", true,
       [](ElfImage& i) { i.Patch(i.OffsetField(1), i.bytes.size() - 4, 8); }},
      {"section offset wraps around", true,
       [](ElfImage& i) { i.Patch(i.OffsetField(1), ~uint64_t{0} - 8, 8); }},
      {"section size huge", true, [](ElfImage& i) { i.Patch(i.SizeField(1), uint64_t{1} << 62, 8); }},
      {"section of no bits", true, [](ElfImage& i) { i.Patch(i.Header(1) + 4, 8, 4); }},
      {"name outside the name table", true, [](ElfImage& i) { i.Patch(i.Header(1), 0xFFFFFFF0, 4); }},
      {"section table beyond the file", true, [](ElfImage& i) { i.Patch(0x28, i.bytes.size(), 8); }},
      {"section count beyond the file", true, [](ElfImage& i) { i.Patch(0x3C, 0xFFFE, 2); }},
      {"name table index out of range", true, [](ElfImage& i) { i.Patch(0x3E, 3, 2); }},
      {"entry size too small", true, [](ElfImage& i) { i.Patch(0x3A, 16, 2); }},
      {"ELF32 section data beyond the file", false,
       [](ElfImage& i) { i.Patch(i.OffsetField(1), 0xFFFFFFF0, 4); }},
      {"ELF32 names section beyond the file", false,
       [](ElfImage& i) { i.Patch(i.SizeField(2), 0x7FFFFFFF, 4); }},
      {"unknown ELF class", true, [](ElfImage& i) { i.bytes[4] = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ElfImage img = BuildElf(c.is64, false, "FileVersion=1.2.3.4\n");
    // Each case starts from an image that parses, so its failure comes from the damage alone.
    ASSERT_TRUE(ParseVersionResource(img.bytes).has_value());
    c.damage(img);
    EXPECT_FALSE(ParseVersionResource(img.bytes).has_value());
  }
  // An otherwise valid file without a .zoversion section gives nothing.
  EXPECT_FALSE(ParseVersionResource(BuildElf(true, false, std::nullopt).bytes).has_value()) << "no section";

  test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "empty", "");
  test::WriteFileBytes(dir.Path() / "text", "CompanyName=norvo\n");
  // A missing file, an empty file, plain text that only looks like section content, and a
  // directory all give nothing.
  for (const std::string& path : {(dir.Path() / "missing").string(), (dir.Path() / "empty").string(),
                                  (dir.Path() / "text").string(), dir.Path().string()}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(ReadVersionResource(path).has_value());
  }
}

// Every prefix and every single-byte change of a small image must be read without a crash (run this
// under the sanitizer build to see out-of-bounds reads).
void SurvivesEveryCutAndByteChange(const std::string& image) {
  // All proper prefixes, from empty to one byte short; results are ignored, only a return is
  // required.
  for (std::size_t n = 0; n < image.size(); ++n)
    (void)ParseVersionResource(std::string_view(image).substr(0, n));
  // Each byte in turn takes five values and is then restored, so at most one byte differs from the
  // image at a time; a run costs six parses per byte.
  std::string changed = image;
  for (std::size_t i = 0; i < image.size(); ++i) {
    for (const unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      changed[i] = static_cast<char>(value);
      (void)ParseVersionResource(changed);
    }
    changed[i] = image[i];
  }
}

TEST(VersionResource, CorruptElfImagesNeverCrash) {
  // Covers both classes, both byte orders and the extended-numbering path.
  SurvivesEveryCutAndByteChange(BuildElf(true, false, kElfText).bytes);
  SurvivesEveryCutAndByteChange(BuildElf(false, true, kElfText, true).bytes);
}

// ---- PE and VS_VERSIONINFO -----------------------------------------------------------------------

std::string Utf16(std::u16string_view text) {
  // A default Writer is little-endian, so this yields UTF-16LE code units; characters outside the
  // BMP arrive as surrogate pairs already.
  Writer w;
  for (const char16_t c : text) w.U16(c);
  return w.bytes;
}

// One VS_VERSIONINFO node: wLength, wValueLength, wType, key, value, children, aligned to 4 bytes.
std::string Node(std::u16string_view key, const std::string& value, uint16_t valueLength, uint16_t type,
                 const std::vector<std::string>& children = {}) {
  // wLength starts as 0 and is patched at the end with the node's full size, children included;
  // the key gets a 2-byte NUL, then padding to 4, and each child is padded to 4 before it. Nothing
  // pads after the last child.
  Writer w;
  w.U16(0);
  w.U16(valueLength);
  w.U16(type);
  w.bytes += Utf16(key) + std::string(2, '\0');
  w.PadTo(4);
  w.bytes += value;
  for (const std::string& child : children) {
    w.PadTo(4);
    w.bytes += child;
  }
  w.Patch(0, w.bytes.size(), 2);
  return w.bytes;
}

// A text node (type 1) counts its value in UTF-16 units including the terminator, e.g. "Demo"
// gives length 5 and 10 bytes.
std::string Text(std::u16string_view key, std::u16string_view value) {
  return Node(key, Utf16(value) + std::string(2, '\0'), static_cast<uint16_t>(value.size() + 1), 1);
}

// Thirteen 32-bit words, 52 bytes, which is the value length VersionInfo passes. Each version is
// split into a most and a least significant word.
std::string FixedInfo(uint32_t signature, uint32_t fileMs, uint32_t fileLs, uint32_t productMs,
                      uint32_t productLs) {
  Writer w;
  for (const uint32_t v :
       {signature, 0x00010000u, fileMs, fileLs, productMs, productLs, 0x3Fu, 0u, 0x40004u, 1u, 0u, 0u, 0u}) {
    w.U32(v);
  }
  return w.bytes;
}

std::string VersionInfo(uint32_t signature = 0xFEEF04BD, std::u16string_view rootKey = u"VS_VERSION_INFO") {
  Writer translation;
  translation.U16(0x0409);
  translation.U16(0x04B0);
  return Node(rootKey, FixedInfo(signature, 0x00030001, 0x00000200, 0x00030001, 0x00020000), 52, 0,
              {Node(u"StringFileInfo", "", 0, 1,
                    {Node(u"040704E4", "", 0, 1,
                          {Text(u"CompanyName", u"Firma DE"), Text(u"FileDescription", u"Beschreibung")}),
                     Node(u"040904B0", "", 0, 1,
                          {Text(u"CompanyName", u"Grüße & Co"), Text(u"FileDescription", u"Demo tool"),
                           Text(u"FileVersion", u"3.1.0.512"), Text(u"LegalTrademarks", u""),
                           Text(u"ProductName", u"Demo"), Text(u"ProductVersion", u"3.1.2")})}),
               Node(u"VarFileInfo", "", 0, 1, {Node(u"Translation", translation.bytes, 4, 0)})});
}

// A PE image whose one section .rsrc holds type / name 1 / language 0x409 / the version block.
std::string BuildPe(bool pe32plus, const std::string& block, uint32_t type = 16,
                    uint32_t resourceRva = 0x1000) {
  // The resource section sits at RVA 0x1000 and at file offset 0x200.
  constexpr uint32_t kRva = 0x1000;
  constexpr uint32_t kRaw = 0x200;
  Writer r;
  // One directory level: 16-byte header whose last field is one ID entry, then that entry of ID
  // and target, 24 bytes in all.
  const auto directory = [&r](uint32_t id, uint32_t target) {
    r.U32(0);
    r.U32(0);
    r.U16(0);
    r.U16(0);
    r.U16(0);
    r.U16(1);
    r.U32(id);
    r.U32(target);
  };
  // Type directory at 0 points to the name directory at 24, which points to the language directory
  // at 48; the high bit marks a subdirectory. The language entry points without it to the data
  // entry at 72.
  directory(type, 0x80000000u | 24);
  directory(1, 0x80000000u | 48);
  directory(0x409, 72);
  // The data entry: the block's RVA, 0x1000 + 88 since the block follows the 16-byte entry at 72,
  // then its size and two zero fields.
  r.U32(kRva + 88);
  r.U32(block.size());
  r.U32(0);
  r.U32(0);
  r.bytes += block;
  // Unpadded size, used as the section's virtual size and the resource directory size; raw data is
  // then padded to the file alignment.
  const uint32_t rsrcSize = static_cast<uint32_t>(r.bytes.size());
  r.PadTo(kRaw);

  Writer w;
  // DOS stub: "MZ", zeros, and at 0x3C the offset 0x40 where the PE signature follows.
  w.bytes = "MZ";
  w.bytes.resize(0x3C, '\0');
  w.U32(0x40);
  w.bytes += std::string("PE\0\0", 4);
  // COFF header: machine, one section, three zero fields, optional header size, characteristics.
  w.U16(pe32plus ? 0x8664 : 0x14C);
  w.U16(1);
  w.U32(0);
  w.U32(0);
  w.U32(0);
  // 240 = 112 fixed bytes + 16 directories × 8 for PE32+; 224 = 96 + 128 for PE32.
  w.U16(pe32plus ? 240 : 224);
  w.U16(pe32plus ? 0x0022 : 0x0102);
  w.U16(pe32plus ? 0x20B : 0x10B);
  w.U16(14);                   // linker version
  w.U32(0);                    // size of code
  w.U32(r.bytes.size());       // size of initialised data
  w.U32(0);                    // size of uninitialised data
  w.U32(0);                    // entry point
  w.U32(0);                    // base of code
  // Only PE32 has this field; PE32+ widens the image base instead.
  if (!pe32plus) w.U32(0);     // base of data
  w.Word(0x400000, pe32plus);  // image base
  w.U32(0x1000);               // section alignment
  w.U32(0x200);                // file alignment
  w.U16(6);
  w.U16(0);
  w.U16(0);
  w.U16(0);
  w.U16(6);
  w.U16(0);
  w.U32(0);                                            // Win32 version
  // Rounds the resource size up to a 0x1000 page after the section's RVA, e.g. 700 bytes give
  // 0x2000.
  w.U32(kRva + (rsrcSize + 0xFFF) / 0x1000 * 0x1000);  // size of image
  w.U32(kRaw);                                         // size of headers
  w.U32(0);                                            // checksum
  w.U16(2);                                            // subsystem: GUI
  w.U16(0);
  for (int i = 0; i < 4; ++i) w.Word(0x1000, pe32plus);  // stack and heap
  w.U32(0);                                              // loader flags
  w.U32(16);                                             // data directories
  // Directory index 2 is the resource table; resourceRva lets tests point it at 0 or beyond the
  // one section.
  for (int i = 0; i < 16; ++i) {
    w.U32(i == 2 ? resourceRva : 0);
    w.U32(i == 2 ? rsrcSize : 0);
  }
  // Section header: name, virtual size, RVA, raw size, raw offset, two pointers and two counts as
  // zero, then characteristics.
  w.bytes += std::string(".rsrc\0\0\0", 8);
  w.U32(rsrcSize);
  w.U32(kRva);
  w.U32(r.bytes.size());
  w.U32(kRaw);
  w.U32(0);
  w.U32(0);
  w.U16(0);
  w.U16(0);
  w.U32(0x40000040);
  // Pads the headers to 0x200 so the resource bytes start at the raw offset the section header
  // names.
  w.PadTo(kRaw);
  return w.bytes + r.bytes;
}

// What pefile (an independent parser) finds in a PE image: fixed-info words, then per string table
// "table <LangID>" followed by "key=value" lines, then the translation.
std::string PefileView(const std::string& image) {
  // Prints pefile's fixed-info words in hex, then for each string table its upper-cased LangID and
  // entries, then the translation pairs, joined by newlines.
  const test::ProgramResult r =
      test::RunProgram({"/usr/bin/python3", "-c",
                        "import sys,pefile\n"
                        "pe=pefile.PE(data=sys.stdin.buffer.read())\n"
                        "f=pe.VS_FIXEDFILEINFO[0]\n"
                        "o=['fixed %08X %08X %08X "
                        "%08X'%(f.FileVersionMS,f.FileVersionLS,f.ProductVersionMS,f.ProductVersionLS)]\n"
                        "for fi in pe.FileInfo[0]:\n"
                        "  if fi.Key==b'StringFileInfo':\n"
                        "    for st in fi.StringTable:\n"
                        "      o.append('table '+st.LangID.decode().upper())\n"
                        "      o+=[k.decode()+'='+v.decode() for k,v in st.entries.items()]\n"
                        "  if fi.Key==b'VarFileInfo':\n"
                        "    for v in fi.Var:\n"
                        "      o+=['%s %s'%(k.decode(),w) for k,w in v.entry.items()]\n"
                        "sys.stdout.buffer.write('\\n'.join(o).encode('utf-8'))\n"},
                       image);
  EXPECT_EQ(r.exitCode, 0) << "pefile could not read the image";
  return r.out;
}

std::string OurView(const VersionResource& res) {
  char fixed[64];
  const auto words = [](const FourPartVersion& v) {
    return std::pair<uint32_t, uint32_t>{(uint32_t{v.Major} << 16) | v.Minor,
                                         (uint32_t{v.Revision} << 16) | v.Build};
  };
  const auto [fileMs, fileLs] = words(res.fileVersion);
  const auto [productMs, productLs] = words(res.productVersion);
  std::snprintf(fixed, sizeof fixed, "fixed %08X %08X %08X %08X", fileMs, fileLs, productMs, productLs);
  std::string out = fixed;
  for (const VersionStringTable& t : res.stringTables) {
    char name[16];
    std::snprintf(name, sizeof name, "%04X%04X", t.language, t.codePage);
    out += std::string("\ntable ") + name;
    // pefile keeps file order; ours is sorted, so compare after sorting both sides' lines per table.
    for (const auto& [key, value] : t.values) out += "\n" + key + "=" + StringToUtf8(value);
  }
  for (const uint32_t tr : res.translations) {
    char line[40];
    // Low 16 bits first, then high 16 bits, each as four lower-case hex digits.
    std::snprintf(line, sizeof line, "\nTranslation 0x%04x 0x%04x", tr & 0xFFFF, tr >> 16);
    out += line;
  }
  return out;
}

// Sorts the key=value lines inside each table so file order does not matter.
std::string Canonical(const std::string& view) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos <= view.size()) {
    std::size_t end = view.find('\n', pos);
    if (end == std::string::npos) end = view.size();
    lines.push_back(view.substr(pos, end - pos));
    pos = end + 1;
  }
  std::string out;
  std::vector<std::string> group;
  // Sorts each run of consecutive key=value lines; a line without '=' ends the run and keeps its
  // place. For example "a\nk=2\nk=1" becomes "a\nk=1\nk=2\n".
  const auto flush = [&] {
    std::sort(group.begin(), group.end());
    for (const std::string& l : group) out += l + "\n";
    group.clear();
  };
  for (const std::string& l : lines) {
    if (l.find('=') != std::string::npos) {
      group.push_back(l);
    } else {
      flush();
      out += l + "\n";
    }
  }
  flush();
  return out;
}

TEST(VersionResource, ReadsPeVersionInfoAsPefileDoes) {
  test::TempDir dir;
  // Covers both optional-header layouts.
  for (const bool pe32plus : {true, false}) {
    SCOPED_TRACE(pe32plus ? "PE32+" : "PE32");
    const std::string image = BuildPe(pe32plus, VersionInfo());
    test::WriteFileBytes(dir.Path() / "demo.exe", image);
    const auto res = ReadVersionResource((dir.Path() / "demo.exe").string());
    ASSERT_TRUE(res.has_value());
    // Both views go through Canonical, since entry order within a table may differ between the
    // two.
    EXPECT_EQ(Canonical(OurView(*res)), Canonical(PefileView(image)));

    EXPECT_EQ(res->format, VersionResourceFormat::Pe);
    EXPECT_TRUE(res->hasFixedInfo);
    EXPECT_EQ(res->fileVersion, (FourPartVersion{3, 1, 0, 512}));
    EXPECT_EQ(res->productVersion, (FourPartVersion{3, 1, 2, 0}));
    // The translation names the second table, not the first in the file.
    ASSERT_NE(res->PrimaryTable(), nullptr);
    EXPECT_EQ(res->PrimaryTable()->language, 0x0409);
    EXPECT_EQ(res->Value("CompanyName"), u"Grüße & Co");
    EXPECT_EQ(res->Value("LegalTrademarks"), u"");
    EXPECT_EQ(res->Value("Comments"), std::nullopt);
  }
}

TEST(VersionResource, DamagedPeResourcesGiveNothingOrNoFixedInfo) {
  // Type 3 instead of 16 leaves no version resource to find.
  EXPECT_FALSE(ParseVersionResource(BuildPe(true, VersionInfo(), /*type=*/3)).has_value()) << "no RT_VERSION";
  // Resource directory RVA 0; the next case uses 0x7000, beyond the only section at 0x1000.
  EXPECT_FALSE(ParseVersionResource(BuildPe(true, VersionInfo(), 16, /*resourceRva=*/0)).has_value());
  EXPECT_FALSE(ParseVersionResource(BuildPe(true, VersionInfo(), 16, 0x7000)).has_value())
      << "outside sections";
  // A root key other than VS_VERSION_INFO gives nothing.
  EXPECT_FALSE(ParseVersionResource(BuildPe(true, VersionInfo(0xFEEF04BD, u"VS_OTHER_INFO"))).has_value());

  std::string dataOutside = BuildPe(true, VersionInfo());
  Writer patch{false, dataOutside};
  // Raw data starts at 0x200 and the data entry at 72 within it, so its RVA field lies at 0x200 +
  // 72; the new value falls outside the section.
  patch.Patch(0x200 + 72, 0x00FFFF00, 4);  // the data entry's RVA
  EXPECT_FALSE(ParseVersionResource(patch.bytes).has_value());

  // A wrong fixed-info signature still yields the string tables, but without fixed info.
  const auto badSignature = ParseVersionResource(BuildPe(true, VersionInfo(0x12345678)));
  ASSERT_TRUE(badSignature.has_value());
  EXPECT_FALSE(badSignature->hasFixedInfo);
  EXPECT_EQ(badSignature->Value("ProductName"), u"Demo");
}

TEST(VersionResource, CorruptPeImagesNeverCrash) {
  // The PE32 variant; every byte of the image is cut and changed.
  const std::string image = BuildPe(false, VersionInfo());
  // The header padding holds nothing the reader looks at; cut and change the rest.
  SurvivesEveryCutAndByteChange(image);
}

// Accepted: one to four dot-separated decimal parts, each at most 65535, with missing parts zero.
// Rejected: empty text or part, a fifth part, 65536, a trailing dot, commas and spaces, letters.
TEST(VersionResource, FourPartVersionTexts) {
  struct Case {
    const char* text;
    std::optional<FourPartVersion> expected;
  } cases[] = {
      {"1.0.0.0", FourPartVersion{1, 0, 0, 0}},
      {"3.1.0.512", FourPartVersion{3, 1, 0, 512}},
      {"65535.2", FourPartVersion{65535, 2, 0, 0}},
      {"7", FourPartVersion{7, 0, 0, 0}},
      {"", std::nullopt},
      {"1..3", std::nullopt},
      {"1.2.3.4.5", std::nullopt},
      {"65536.0.0.0", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1, 2, 3, 4", std::nullopt},
      {"1.2a", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseFourPartVersion(c.text), c.expected);
  }
}

}  // namespace
}  // namespace zo::platform
