/*
 * Checks the ELF reader's export list and machine detection. On the test module and on system
 * libraries loaded into this process, its names are compared with the output of readelf and nm. On
 * a hand-built 32-bit image and on damaged or truncated copies of the test module, it must return
 * nullopt or a subset of the real names, and never crash. Python builds the fixture and filters
 * readelf's output, and PutLe overwrites little-endian header fields at fixed offsets.
 */
#include "platform/dynlib/zoElfReader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using Names = std::set<std::string>;

// What readelf calls the exported symbols: defined, global/weak/unique, function or object, not hidden.
Names ReadelfExports(const std::string& path) {
  // The script takes the path from its standard input. It keeps only numbered symbol rows, whose
  // columns 3 to 7 are type, bind, visibility, section index and name. It strips any version
  // suffix, so "foo@V1" prints as "foo".
  const std::string out = test::Python(R"(
import subprocess, sys
out = subprocess.run(['readelf', '--dyn-syms', '-W', sys.stdin.read()],
                     capture_output=True, text=True, check=True).stdout
for line in out.splitlines():
    f = line.split()
    if len(f) < 8 or not f[0].endswith(':') or not f[0][:-1].isdigit():
        continue
    typ, bind, vis, ndx, name = f[3], f[4], f[5], f[6], f[7]
    if typ in ('FUNC', 'OBJECT', 'IFUNC') and bind in ('GLOBAL', 'WEAK', 'UNIQUE') \
            and vis in ('DEFAULT', 'PROTECTED') and ndx != 'UND':
        print(name.split('@')[0])
)", path);
  Names names;
  std::istringstream lines(out);
  // The set drops the repeats that readelf shows when a name has several versions.
  for (std::string line; std::getline(lines, line);) names.insert(line);
  return names;
}

Names ToSet(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }

// The file of a library mapped into this process, found in /proc/self/maps by the start of its file
// name (the map shows the real file, "libstdc++.so.6.0.30" for "libstdc++.so.6").
std::string MappedLibrary(const std::string& fileName) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    // Only lines whose path contains "/" followed by the given start qualify, so "libstdc++.so.6"
    // also matches the longer versioned file name.
    const size_t slash = line.find('/');
    if (slash != std::string::npos && line.find("/" + fileName) != std::string::npos) {
      // Everything from the first '/' on is the path column; the first matching mapping wins.
      return line.substr(slash);
    }
  }
  // An empty result means the library is not mapped, and the caller asserts against that.
  return {};
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  // Two hex digits make one byte, so "0a1b" gives 0x0A, 0x1B; a trailing odd digit is ignored.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// A hand-made 32-bit shared object: sections null, .dynsym, .dynstr, .text (40-byte headers at the
// offset that comes first in the output), with symbols that cover every rule of the export filter.
// Exported: alpha (function), beta (weak object), ifn (indirect function); alpha appears twice.
struct Elf32Fixture {
  std::string image;
  // Offset of the section header table, which the tests need in order to patch individual section
  // headers.
  size_t shoff = 0;
};

Elf32Fixture MakeElf32() {
  // The ELF header is 52 bytes, and the string table follows at 52. The symbol table is aligned up
  // to 4, then come 4 code bytes and four 40-byte section headers at shoff. Only alpha, beta and
  // ifn qualify: gamma is undefined, delta local, eps untyped, zeta hidden, the second alpha a
  // repeat, and the last name offset lies beyond the string table.
  const std::string out = test::Python(R"(
import struct
syms = [  # name, st_info (bind << 4 | type), st_other, st_shndx
    (b'alpha', 0x12, 0, 3), (b'beta', 0x21, 0, 3), (b'gamma', 0x12, 0, 0),
    (b'delta', 0x02, 0, 3), (b'eps', 0x10, 0, 3), (b'zeta', 0x12, 2, 3),
    (b'alpha', 0x12, 0, 3), (b'ifn', 0x1a, 0, 3), (None, 0x12, 0, 3)]
strtab = b'\0'
symtab = struct.pack('<IIIBBH', 0, 0, 0, 0, 0, 0)
for name, info, other, shndx in syms:
    if name is None:
        offset = 4096  # beyond the string table
    else:
        offset = len(strtab)
        strtab += name + b'\0'
    symtab += struct.pack('<IIIBBH', offset, 0x1000, 4, info, other, shndx)
strOff = 52
symOff = (strOff + len(strtab) + 3) & ~3
textOff = symOff + len(symtab)
shoff = textOff + 4
shdrs = struct.pack('<10I', *([0] * 10))
shdrs += struct.pack('<10I', 0, 11, 2, 0, symOff, len(symtab), 2, 1, 4, 16)
shdrs += struct.pack('<10I', 0, 3, 2, 0, strOff, len(strtab), 0, 0, 1, 0)
shdrs += struct.pack('<10I', 0, 1, 6, 0x1000, textOff, 4, 0, 0, 4, 0)
header = b'\x7fELF' + bytes([1, 1, 1, 0]) + bytes(8)
header += struct.pack('<HHIIIIIHHHHHH', 3, 3, 1, 0, 0, shoff, 0, 52, 32, 0, 40, 4, 0)
image = header + strtab + bytes(symOff - strOff - len(strtab)) + symtab + b'\x90\x90\xc3\x90' + shdrs
print(shoff, image.hex())
)");
  Elf32Fixture fixture;
  std::istringstream fields(out);
  std::string hex;
  // The script prints the offset and the hex image separated by a space.
  fields >> fixture.shoff >> hex;
  fixture.image = FromHex(hex);
  return fixture;
}

void PutLe(std::string& image, size_t offset, uint64_t value, size_t width) {
  // Writes the low width bytes of value, lowest first, so 0x1234 with width 2 stores 0x34 and then
  // 0x12.
  for (size_t i = 0; i < width; ++i) image[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

TEST(ElfReader, ExportsOfTheTestModuleMatchReadelfAndNm) {
  const auto names = ReadExportNames(ZO_TEST_MODULE);
  ASSERT_TRUE(names.has_value());
  const Names found = ToSet(*names);
  for (const char* name : {"zoSTDCALLSupport", "zoTestAnsi", "zoTestWide"}) EXPECT_TRUE(found.contains(name)) << name;
  EXPECT_FALSE(found.contains("zoTestHidden"));
  // The reader's list must equal readelf's filtered list exactly, so no extra and no missing
  // names.
  EXPECT_EQ(found, ReadelfExports(ZO_TEST_MODULE));

  // nm -D --defined-only lists each defined dynamic symbol with its name at the end of a line,
  // hence the search for " name\n".
  const test::ProgramResult nm = test::RunProgram({"nm", "-D", "--defined-only", ZO_TEST_MODULE});
  ASSERT_EQ(nm.exitCode, 0);
  for (const std::string& name : *names) {
    EXPECT_NE(nm.out.find(" " + name + "\n"), std::string::npos) << name;
  }
  EXPECT_EQ(nm.out.find("zoTestHidden"), std::string::npos);
}

TEST(ElfReader, LargeSystemTablesMatchReadelf) {
  for (const std::string& file : {std::string("libc.so.6"), std::string("libstdc++.so.6")}) {
    SCOPED_TRACE(file);
    // Using the copy mapped into this process guarantees that the file exists and is the one the
    // loader chose.
    const std::string path = MappedLibrary(file);
    ASSERT_FALSE(path.empty());
    const auto names = ReadExportNames(path);
    ASSERT_TRUE(names.has_value());
    // A set smaller than the vector would mean the reader returned a name twice.
    EXPECT_EQ(names->size(), ToSet(*names).size()) << "names repeat";
    EXPECT_EQ(ToSet(*names), ReadelfExports(path));
  }
}

TEST(ElfReader, MachineOfTheRunningProgram) {
#if defined(__x86_64__)
  const ElfMachine expected = ElfMachine::kX86_64;
  const std::string_view name = "x86-64";
#elif defined(__aarch64__)
  const ElfMachine expected = ElfMachine::kAarch64;
  const std::string_view name = "aarch64";
#elif defined(__i386__)
  const ElfMachine expected = ElfMachine::kI386;
  const std::string_view name = "i386";
#else
  GTEST_SKIP() << "no expectation for this CPU";
#endif
  EXPECT_EQ(ReadElfMachine("/proc/self/exe"), expected);
  EXPECT_EQ(ReadElfMachine(ZO_TEST_MODULE), expected);
  EXPECT_EQ(ElfMachineName(expected), name);
  // A value with no named machine must map to "unknown".
  EXPECT_EQ(ElfMachineName(static_cast<ElfMachine>(0x7777)), "unknown");
}

TEST(ElfReader, Elf32FixtureAndItsDamagedHeaders) {
  const Elf32Fixture fixture = MakeElf32();
  // Section header 1 (.dynsym) starts 40 bytes after the null header. Within it, +16 is sh_offset,
  // +20 sh_size, +24 sh_link and +36 sh_entsize.
  const size_t dynsym = fixture.shoff + 40;  // section header 1
  struct Patch {
    const char* note;
    size_t offset;
    uint64_t value;
    size_t width;
    bool readable;
  };
  // "intact" rewrites byte 0 with its own value 0x7F, so the image is unchanged. The header fields
  // hit are 4 (class), 5 (data encoding), 0x20 (e_shoff), 0x2E (e_shentsize) and 0x30 (e_shnum).
  // Link 3 points at .text, which is not a string table.
  const Patch patches[] = {
      {"intact", 0, 0x7F, 1, true},
      {"big endian", 5, 2, 1, false},
      {"unknown class", 4, 3, 1, false},
      {"bad magic", 1, 'X', 1, false},
      {"section table beyond the end", 0x20, 0xFFFFFF00, 4, false},
      {"section header size too small", 0x2E, 8, 2, false},
      {"section count beyond the file", 0x30, 0xFFFF, 2, false},
      {"symbol entry size zero", dynsym + 36, 0, 4, false},
      {"string table link out of range", dynsym + 24, 99, 4, false},
      {"string table link to code", dynsym + 24, 3, 4, false},
      {"symbol table size huge", dynsym + 20, 0xFFFFFFF0, 4, false},
      {"symbol table offset beyond the end", dynsym + 16, 0x7FFFFFFF, 4, false},
  };
  for (const Patch& p : patches) {
    SCOPED_TRACE(p.note);
    std::string image = fixture.image;
    PutLe(image, p.offset, p.value, p.width);
    const auto names = ParseExportNames(image);
    if (!p.readable) {
      EXPECT_EQ(names, std::nullopt);
      continue;
    }
    ASSERT_TRUE(names.has_value());
    // The order is that of first appearance; the repeated alpha is dropped.
    EXPECT_EQ(*names, (std::vector<std::string>{"alpha", "beta", "ifn"}));
  }

  // Extended numbering: a section count of 0 defers to the size field of section 0.
  for (const uint64_t count : {uint64_t{4}, uint64_t{0xFFFFFFFF}}) {
    SCOPED_TRACE(count);
    std::string image = fixture.image;
    PutLe(image, 0x30, 0, 2);
    // With e_shnum at 0, the count comes from sh_size of section 0. A count of 4 matches the real
    // table, while 0xFFFFFFFF would run past the file.
    PutLe(image, fixture.shoff + 20, count, 4);
    const auto names = ParseExportNames(image);
    if (count == 4) {
      EXPECT_EQ(names, (std::vector<std::string>{"alpha", "beta", "ifn"}));
    } else {
      EXPECT_EQ(names, std::nullopt);
    }
  }

  test::TempDir dir;
  const auto file = dir.Path() / "lib32.so";
  test::WriteFileBytes(file, fixture.image);
  // The fixture's e_machine is 3, so the 32-bit x86 value is expected when reading it from disk.
  EXPECT_EQ(ReadElfMachine(file.string()), ElfMachine::kI386);
  EXPECT_EQ(ReadExportNames(file.string()), (std::vector<std::string>{"alpha", "beta", "ifn"}));
}

TEST(ElfReader, HugeFieldsIn64BitHeaders) {
  const std::string image = test::ReadFileBytes(ZO_TEST_MODULE);
  const struct {
    const char* note;
    size_t offset;
    uint64_t value;
    size_t width;
  } patches[] = {
      {"section table offset near 2^64", 0x28, 0xFFFFFFFFFFFFFFF0ULL, 8},
      {"section table offset past the end", 0x28, image.size(), 8},
      {"section count 65535", 0x3C, 0xFFFF, 2},
      {"section header size 65535", 0x3A, 0xFFFF, 2},
  };
  for (const auto& p : patches) {
    SCOPED_TRACE(p.note);
    std::string damaged = image;
    PutLe(damaged, p.offset, p.value, p.width);
    EXPECT_EQ(ParseExportNames(damaged), std::nullopt);
  }
}

TEST(ElfReader, TruncatedCopiesGiveNothingOrASubset) {
  const std::string image = test::ReadFileBytes(ZO_TEST_MODULE);
  const Names all = ToSet(*ParseExportNames(image));
  // Every prefix length from 0 up to one byte short is parsed. Each result must be nullopt or
  // contain only names from the full list.
  for (size_t length = 0; length < image.size(); ++length) {
    const auto names = ParseExportNames(std::string_view(image).substr(0, length));
    if (!names) continue;
    for (const std::string& name : *names) ASSERT_TRUE(all.contains(name)) << length << " " << name;
  }
  // The same through real files, which are read piece by piece.
  test::TempDir dir;
  // Cuts at 0, at 19, at 64 (the size of a 64-bit ELF header), at half the file and at one byte
  // short.
  for (const size_t length : {size_t{0}, size_t{19}, size_t{64}, image.size() / 2, image.size() - 1}) {
    SCOPED_TRACE(length);
    const auto file = dir.Path() / ("cut" + std::to_string(length) + ".so");
    test::WriteFileBytes(file, image.substr(0, length));
    const auto names = ReadExportNames(file.string());
    if (names) {
      for (const std::string& name : *names) EXPECT_TRUE(all.contains(name)) << name;
    }
  }
}

TEST(ElfReader, FlippedBytesNeverCrash) {
  const std::string image = test::ReadFileBytes(ZO_TEST_MODULE);
  // A symbol record is at least 16 bytes, so an N-byte file cannot hold more than N/16 names.
  const size_t bound = image.size() / 16;  // no more names than symbol records fit in the file
  // Each mask (all bits, top bit, low bit) is applied to every byte in turn, with one parse per
  // damaged copy.
  for (const unsigned char mask : {0xFF, 0x80, 0x01}) {
    for (size_t i = 0; i < image.size(); ++i) {
      std::string damaged = image;
      damaged[i] = static_cast<char>(damaged[i] ^ mask);
      const auto names = ParseExportNames(damaged);
      if (names) {
        ASSERT_LE(names->size(), bound) << i;
      }
    }
  }
}

TEST(ElfReader, WhatIsNotALibraryGivesNullopt) {
  test::TempDir dir;
  const auto text = dir.Path() / "text.so";
  test::WriteFileBytes(text, "\x7F" "ELF but nothing else");
  const auto fifo = dir.Path() / "fifo.so";
  // A FIFO with no writer would hang a plain blocking open or read, so the reader must reject it
  // without waiting.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);  // must not block the reader
  for (const std::string& path :
       {text.string(), fifo.string(), dir.Path().string(), (dir.Path() / "missing.so").string()}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadExportNames(path), std::nullopt);
    EXPECT_EQ(ReadElfMachine(path), std::nullopt);
  }
  // A well-formed file without a dynamic symbol table exports nothing.
  std::string image = test::ReadFileBytes(ZO_TEST_MODULE);
  // Zeroing e_shoff leaves a valid file with no section table; it parses to an empty list, not to
  // nullopt.
  PutLe(image, 0x28, 0, 8);
  EXPECT_EQ(ParseExportNames(image), std::vector<std::string>{});
}

}  // namespace
}  // namespace zo::platform
