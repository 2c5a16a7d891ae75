// zoVersionResource.h: version resources of executables and libraries, read as data (platform/version).
// Our own ELF binaries carry a ".zoversion" section of Key=Value lines (UTF-8, one per line) written by
// the build; PE files carry VS_VERSIONINFO. Files are only read: never mapped, loaded or run, and every
// offset and length in them is checked against the file before use. Stateless and reentrant.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo::platform {

// A version a.b.c.d as the fixed version block holds it: 16 bits per part.
struct FourPartVersion {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Revision = 0;
  uint16_t Build = 0;

  friend bool operator==(const FourPartVersion&, const FourPartVersion&) = default;
};

// The texts of one language and code page ("CompanyName" -> "norvo", ...). Keys are kept as written.
struct VersionStringTable {
  uint16_t language = 0;
  uint16_t codePage = 0;
  std::map<std::string, String, std::less<>> values;
};

enum class VersionResourceFormat { Elf, Pe };

struct VersionResource {
  VersionResourceFormat format = VersionResourceFormat::Elf;
  // True when the fixed file and product versions below are known: the VS_FIXEDFILEINFO of a PE file,
  // or a "FileVersion" text of the form a.b.c.d (parts 0..65535, missing trailing parts 0) in ELF.
  bool hasFixedInfo = false;
  FourPartVersion fileVersion;
  FourPartVersion productVersion;
  // "\VarFileInfo\Translation": language in the low, code page in the high 16 bits. An ELF section
  // reports one entry, language 0 (neutral) with code page 65001 (UTF-8).
  std::vector<uint32_t> translations;
  // "\StringFileInfo\<language><code page>" tables in file order; an ELF section gives exactly one.
  std::vector<VersionStringTable> stringTables;

  // The table the first translation names, else the first table; nullptr when there is none. The
  // pointer lives as long as this object and is invalidated by changes to stringTables.
  [[nodiscard]] const VersionStringTable* PrimaryTable() const noexcept;
  // The value of key (such as "ProductVersion") in PrimaryTable(); nullopt when absent.
  [[nodiscard]] std::optional<String> Value(std::string_view key) const;
};

// Reads the version resource of the ELF or PE file at path. Returns nullopt when the file cannot be
// read, is neither ELF nor PE, has no version resource, or its structure is damaged. Never throws on
// file content.
[[nodiscard]] std::optional<VersionResource> ReadVersionResource(const std::string& path);

// The same for a whole file's bytes held in memory.
[[nodiscard]] std::optional<VersionResource> ParseVersionResource(std::string_view fileBytes);

// Reads "a.b.c.d" (one to four decimal parts of at most 65535, missing parts 0); nullopt otherwise.
[[nodiscard]] std::optional<FourPartVersion> ParseFourPartVersion(std::string_view text);

}  // namespace zo::platform
