// zoVersionTools.h: file versions from version resources and four-part version texts (foundation/system).
// TzoVersionTools is stateless and reentrant. Version resources are read as data (the ELF ".zoversion"
// section of our own binaries, VS_VERSIONINFO of PE files): no file is ever loaded to read its version.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

class TzoVersionTools final {
 public:
  TzoVersionTools() = delete;

  // ---- Reading a file's version ----

  // The file version of the fixed version block of FileName (following links). All four outputs are
  // set to 0 first; false (outputs 0) for a missing or unreadable file, a file that is neither ELF nor
  // PE, and a file without a version resource or whose resource holds no four-part file version.
  static bool GetInternalFileVersion(StringView FileName, uint16_t& Major, uint16_t& Minor,
                                     uint16_t& Revision, uint16_t& Build);
  // "Major.Minor.Revision.Build" of GetInternalFileVersion, or "Unknown" when that is false.
  [[nodiscard]] static AnsiString GetInternalFileVersionStr(StringView FileName);
  // Build of GetInternalFileVersion, or 0 when that is false.
  [[nodiscard]] static uint16_t GetBuild(StringView FileName);

  // ---- Version texts and records ----

  // The first four "."-separated fields of Version as Major, Minor, Revision, Build; a missing, empty or
  // unreadable field (TzoConversion::StrToInt) is 0, fields after the fourth are ignored. A number
  // outside 0..4294967295 is clamped to that range (a decimal field beyond Int64 included), so the
  // order of numbers survives. Never fails: "1..3" gives 1.0.3.0, text without digits 0.0.0.0.
  [[nodiscard]] static TzoVersion GetVersionFromStr(StringView Version);
  // The four fields in decimal joined by ".".
  [[nodiscard]] static String GetVersionStr(const TzoVersion& Version);
  // True when each of the first four fields (missing and empty ones read as 0) is a number of 0 or
  // more by TzoConversion::StrToInt: "" and "1.2" are valid, "1.a" and "1.-2" are not.
  [[nodiscard]] static bool IsValidVersionString(StringView Version);
  // False for 0.0.0.0 (no version) and 99999.99999.99999.99999 (the "any version" mask), else true.
  [[nodiscard]] static bool IsValidVersion(const TzoVersion& Version) noexcept;
  // IsValidVersion of GetVersionFromStr(Version).
  [[nodiscard]] static bool IsValidVersion(StringView Version);

  // Numeric comparison field by field, Major first: zoVC_Older when TestVersion is below
  // ReferenceVersion, zoVC_Newer above, zoVC_Identical equal; zoVC_Unknown when either is 0.0.0.0.
  [[nodiscard]] static TzoVersionComparison CompareVersions(const TzoVersion& TestVersion,
                                                            const TzoVersion& ReferenceVersion) noexcept;
  // The same for two texts read by GetVersionFromStr: "1.10" is newer than "1.9", "2.0" identical to
  // "2.0.0.0", and a text that reads as 0.0.0.0 ("" or no digits) gives zoVC_Unknown.
  [[nodiscard]] static TzoVersionComparison CompareVersions(StringView TestVersion,
                                                            StringView ReferenceVersion);
  // 0.0.0.0, the value for "no version known".
  [[nodiscard]] static TzoVersion InitVersion() noexcept;

  // ---- Rewriting a file's version resource ----
  // Our binaries get their version section from the build, and nothing in the program rewrites one:
  // these report the failure result (false) and leave the file untouched.

  // Would set the file and product versions of FileName's fixed version block. Always false.
  static bool ChangeInternalFileVersion(StringView FileName, uint16_t Major, uint16_t Minor,
                                        uint16_t Revision, uint16_t Build) noexcept;
  // Would overwrite the existing version text Attribute ("CompanyName", ...) with AttrValue. Always false.
  static bool ChangeFileVersionInformation(StringView FileName, StringView Attribute,
                                           StringView AttrValue) noexcept;
  // Would overwrite the ten version texts with the fields of FileInfo. Always false.
  static bool ChangeFileVersionInformation(StringView FileName, const TzoFileInfo& FileInfo) noexcept;
};

}  // namespace zo
