// zoVersionResource_fuzz.cpp: libFuzzer target for the version resources read from files as data
// (the ELF section of our own builds and the VS_VERSIONINFO of PE files) and for version texts.
//
// The input is a file. Whatever it holds, the reader answers a resource or none; the version texts of
// a resource read as versions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/system/zoVersionTools.h"
#include "fuzz/zoFuzzSupport.h"
#include "platform/version/zoVersionResource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes = zo::fuzz::Bytes(data, size);
  const std::optional<zo::platform::VersionResource> resource = zo::platform::ParseVersionResource(bytes);
  if (resource) {
    for (const zo::platform::VersionStringTable& table : resource->stringTables) {
      for (const auto& [key, value] : table.values) {
        (void)zo::platform::ParseFourPartVersion(zo::StringToUtf8(value));
        const zo::TzoVersion version = zo::TzoVersionTools::GetVersionFromStr(value);
        (void)zo::TzoVersionTools::CompareVersions(version, zo::TzoVersionTools::InitVersion());
      }
    }
    (void)resource->Value("FileVersion");
  }
  static zo::fuzz::MemoryFile file;
  (void)zo::TzoVersionTools::GetInternalFileVersionStr(zo::Utf8ToString(file.Hold(bytes)));
  (void)zo::platform::ParseFourPartVersion(bytes.substr(0, 64));
  (void)zo::TzoVersionTools::IsValidVersionString(zo::Utf8ToString(bytes.substr(0, 64)));
  return 0;
}
