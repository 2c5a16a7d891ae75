// zoRegistryValue.h: registry roots, data types and values (platform/registry).
// Plain value types; safe to share read-only across threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo::platform {

// The predefined root keys. The enumerators carry the handle values callers pass around.
enum class RegistryRoot : uint32_t {
  ClassesRoot = 0x80000000u,
  CurrentUser = 0x80000001u,
  LocalMachine = 0x80000002u,
  Users = 0x80000003u,
  CurrentConfig = 0x80000005u,
};

// The root a handle value names, or nullopt for a value that is none of the predefined roots.
[[nodiscard]] std::optional<RegistryRoot> RegistryRootFromHandle(uint64_t handle) noexcept;

// The root's full name ("HKEY_LOCAL_MACHINE"): the first segment of its sections and its file name.
[[nodiscard]] std::string_view RegistryRootName(RegistryRoot root) noexcept;

// Registry data type codes. Codes without an enumerator are valid too and are kept as they are.
enum class RegistryType : uint32_t {
  None = 0,
  String = 1,
  ExpandString = 2,
  Binary = 3,
  Dword = 4,
  DwordBigEndian = 5,
  Link = 6,
  MultiString = 7,
  ResourceList = 8,
  FullResourceDescriptor = 9,
  ResourceRequirementsList = 10,
  Qword = 11,
};

// One value: its type and its data bytes in the registry's own layout. Text is UTF-16LE closed by a
// NUL unit, DWORD and QWORD are little-endian, a multi-string is NUL-closed strings followed by an
// empty one. Any type may hold any bytes; the factories build the usual layouts.
class RegistryValue {
 public:
  // A REG_NONE value without data.
  RegistryValue() = default;
  RegistryValue(RegistryType type, std::string data) : type_(type), data_(std::move(data)) {}

  // REG_SZ / REG_EXPAND_SZ of text plus the closing NUL unit.
  [[nodiscard]] static RegistryValue MakeString(StringView text);
  [[nodiscard]] static RegistryValue MakeExpandString(StringView text);
  // REG_MULTI_SZ: each string closed by NUL, then the closing empty string (an empty list is one NUL
  // unit). Readers stop at the first empty string, so an empty string inside the list ends it there.
  [[nodiscard]] static RegistryValue MakeMultiString(const std::vector<zo::String>& strings);
  [[nodiscard]] static RegistryValue MakeDword(uint32_t number);
  [[nodiscard]] static RegistryValue MakeQword(uint64_t number);
  [[nodiscard]] static RegistryValue MakeBinary(std::string bytes);

  [[nodiscard]] RegistryType Type() const noexcept { return type_; }
  // The raw data; its size is the value's data size.
  [[nodiscard]] const std::string& Data() const noexcept { return data_; }

  // The data read as UTF-16LE up to the first NUL unit or the end of the data (an odd last byte is
  // ignored), whatever the type. This is the text of a REG_SZ or REG_EXPAND_SZ value.
  [[nodiscard]] zo::String Text() const;
  // The data read as NUL-closed UTF-16LE strings up to the first empty one or the end of the data; a
  // last string without its NUL still counts. Never reads beyond the data.
  [[nodiscard]] std::vector<zo::String> MultiText() const;
  // The number of a REG_DWORD value of 4 bytes / a REG_QWORD value of 8 bytes; nullopt otherwise.
  [[nodiscard]] std::optional<uint32_t> Dword() const noexcept;
  [[nodiscard]] std::optional<uint64_t> Qword() const noexcept;

  bool operator==(const RegistryValue&) const = default;

 private:
  RegistryType type_ = RegistryType::None;
  std::string data_;
};

}  // namespace zo::platform
