#include "foundation/system/zoVersionTools.h"

#include <array>
#include <compare>
#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "foundation/text/zoConversion.h"
#include "foundation/text/zoStrings.h"
#include "platform/version/zoVersionResource.h"

namespace zo {
namespace {

constexpr uint32_t kMaskField = 99999;  // 99999.99999.99999.99999 stands for "any version"
constexpr int64_t kMaxField = std::numeric_limits<uint32_t>::max();

// Keeps the first four fields a split hands over; the rest are dropped as they arrive.
struct FirstFourFields {
  std::array<String, 4> fields;
  size_t count = 0;
  void Add(String field) {
    if (count < fields.size()) fields[count++] = std::move(field);
  }
};

// The first four "."-separated fields of text + padding; padding supplies the missing ones.
FirstFourFields SplitFields(StringView text, StringView padding) {
  String padded;
  padded.reserve(text.size() + padding.size());
  padded.append(text).append(padding);
  FirstFourFields result;
  (void)TzoStrings::SplitStringW(padded, u".", result);  // our Add never throws a refusal
  return result;
}

// True for [blanks][+]digits with a non-zero digit: a number the integer reader refuses only
// because it does not fit Int64.
bool IsHugeDecimal(StringView field) noexcept {
  size_t pos = field.find_first_not_of(u' ');
  if (pos == StringView::npos) return false;
  if (field[pos] == u'+') ++pos;
  if (pos == field.size()) return false;
  bool nonZero = false;
  for (; pos < field.size(); ++pos) {
    if (field[pos] < u'0' || field[pos] > u'9') return false;
    nonZero = nonZero || field[pos] != u'0';
  }
  return nonZero;
}

// One field of a version. Clamped rather than wrapped to 32 bits: a wrapped 4294967296 would read
// as 0 and a wrapped -1 as 4294967295, and either would turn the comparison of versions around.
uint32_t ReadField(StringView field) {
  const int64_t value = TzoConversion::StrToInt(field, 0);
  if (value < 0) return 0;
  if (value > kMaxField || (value == 0 && IsHugeDecimal(field))) return static_cast<uint32_t>(kMaxField);
  return static_cast<uint32_t>(value);
}

// The fixed file version of a file's version resource; nullopt without one.
std::optional<platform::FourPartVersion> ReadFileVersion(StringView fileName) {
  const std::optional<platform::VersionResource> resource =
      platform::ReadVersionResource(StringToUtf8(fileName));
  if (!resource || !resource->hasFixedInfo) return std::nullopt;
  return resource->fileVersion;
}

}  // namespace

// ---- Reading a file's version ----

bool TzoVersionTools::GetInternalFileVersion(StringView FileName, uint16_t& Major, uint16_t& Minor,
                                             uint16_t& Revision, uint16_t& Build) {
  Major = Minor = Revision = Build = 0;
  const std::optional<platform::FourPartVersion> version = ReadFileVersion(FileName);
  if (!version) return false;
  Major = version->Major;
  Minor = version->Minor;
  Revision = version->Revision;
  Build = version->Build;
  return true;
}

AnsiString TzoVersionTools::GetInternalFileVersionStr(StringView FileName) {
  const std::optional<platform::FourPartVersion> version = ReadFileVersion(FileName);
  if (!version) return "Unknown";
  AnsiString text = TzoConversion::IntToStr(version->Major);
  for (const uint16_t field : {version->Minor, version->Revision, version->Build}) {
    text += '.';
    text += TzoConversion::IntToStr(field);
  }
  return text;
}

uint16_t TzoVersionTools::GetBuild(StringView FileName) {
  const std::optional<platform::FourPartVersion> version = ReadFileVersion(FileName);
  return version ? version->Build : 0;
}

// ---- Version texts and records ----

TzoVersion TzoVersionTools::GetVersionFromStr(StringView Version) {
  const FirstFourFields split = SplitFields(Version, u"....");
  return TzoVersion{ReadField(split.fields[0]), ReadField(split.fields[1]), ReadField(split.fields[2]),
                    ReadField(split.fields[3])};
}

String TzoVersionTools::GetVersionStr(const TzoVersion& Version) {
  String text;
  for (const uint32_t field : {Version.Major, Version.Minor, Version.Revision, Version.Build}) {
    if (!text.empty()) text += u'.';
    text += Widen(TzoConversion::IntToStr(field));
  }
  return text;
}

bool TzoVersionTools::IsValidVersionString(StringView Version) {
  const FirstFourFields split = SplitFields(Version, u".0.0.0.");
  for (const String& field : split.fields) {
    if (TzoConversion::StrToInt(field, -1) < 0) return false;
  }
  return true;
}

bool TzoVersionTools::IsValidVersion(const TzoVersion& Version) noexcept {
  const auto allEqual = [&](uint32_t value) {
    return Version.Major == value && Version.Minor == value && Version.Revision == value &&
           Version.Build == value;
  };
  return !allEqual(0) && !allEqual(kMaskField);
}

bool TzoVersionTools::IsValidVersion(StringView Version) {
  return IsValidVersion(GetVersionFromStr(Version));
}

TzoVersionComparison TzoVersionTools::CompareVersions(const TzoVersion& TestVersion,
                                                      const TzoVersion& ReferenceVersion) noexcept {
  if (TestVersion == TzoVersion{} || ReferenceVersion == TzoVersion{}) return zoVC_Unknown;
  // Field by field as numbers: the same order as comparing the fields zero-padded to equal width.
  const auto key = [](const TzoVersion& v) { return std::tie(v.Major, v.Minor, v.Revision, v.Build); };
  const auto order = key(TestVersion) <=> key(ReferenceVersion);
  if (order == 0) return zoVC_Identical;
  return order < 0 ? zoVC_Older : zoVC_Newer;
}

TzoVersionComparison TzoVersionTools::CompareVersions(StringView TestVersion, StringView ReferenceVersion) {
  return CompareVersions(GetVersionFromStr(TestVersion), GetVersionFromStr(ReferenceVersion));
}

TzoVersion TzoVersionTools::InitVersion() noexcept { return TzoVersion{}; }

// ---- Rewriting a file's version resource ----
// The ".zoversion" section is generated by the build (cmake/ZoVersion.cmake), and no caller in the
// program changes a version resource afterwards, so there is no rewriting service to call: each of
// these gives the result of a failed update.

bool TzoVersionTools::ChangeInternalFileVersion(StringView /*FileName*/, uint16_t /*Major*/,
                                                uint16_t /*Minor*/, uint16_t /*Revision*/,
                                                uint16_t /*Build*/) noexcept {
  return false;
}

bool TzoVersionTools::ChangeFileVersionInformation(StringView /*FileName*/, StringView /*Attribute*/,
                                                   StringView /*AttrValue*/) noexcept {
  return false;
}

bool TzoVersionTools::ChangeFileVersionInformation(StringView /*FileName*/,
                                                   const TzoFileInfo& /*FileInfo*/) noexcept {
  return false;
}

}  // namespace zo
