// zoElfReader.h: export names and CPU machine of an ELF shared object, read as data (platform/dynlib).
// Nothing here loads or runs the file. Every offset and size the file states is checked against the
// bytes present, so a damaged or hostile file gives std::nullopt (or fewer names), never a crash or an
// allocation beyond the file's size. Stateless and reentrant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zo::platform {

// The ELF e_machine field. Values without a name here pass through unchanged.
enum class ElfMachine : uint16_t {
  kNone = 0,
  kSparc = 2,
  kI386 = 3,
  kMips = 8,
  kPowerPc = 20,
  kPowerPc64 = 21,
  kS390 = 22,
  kArm = 40,
  kIa64 = 50,
  kX86_64 = 62,
  kAarch64 = 183,
  kRiscV = 243,
  kLoongArch = 258,
};

// Returns the usual name of a machine ("x86-64", "i386", "aarch64", "arm", ...); "unknown" for values
// without a name here.
[[nodiscard]] std::string_view ElfMachineName(ElfMachine machine) noexcept;

// Returns the machine of the ELF file at `path` (32- or 64-bit, little endian); std::nullopt when the
// file cannot be read or is not such an ELF file.
[[nodiscard]] std::optional<ElfMachine> ReadElfMachine(const std::string& path);

// Returns the names a shared object exports: the defined symbols of its .dynsym section that are
// global, weak or unique, of function (including indirect function) or object type, and not hidden, in
// table order without repeats and without symbol versions. std::nullopt when the file cannot be read,
// is not a 32- or 64-bit little-endian ELF file, or its section table, .dynsym or string table lie
// outside the file. A symbol whose name lies outside its string table is skipped.
[[nodiscard]] std::optional<std::vector<std::string>> ReadExportNames(const std::string& path);

// The same for a file already in memory; `image` is the whole file.
[[nodiscard]] std::optional<std::vector<std::string>> ParseExportNames(std::string_view image);

}  // namespace zo::platform
