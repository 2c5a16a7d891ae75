// zoRegistryValue.cpp: value layouts.
#include "platform/registry/zoRegistryValue.h"

namespace zo::platform {
namespace {

// Builds REG_SZ-style data: the text as UTF-16LE followed by one NUL unit (two zero bytes). For
// example, "ab" gives 61 00 62 00 00 00. The reserve counts two bytes per unit plus the closing
// unit.
std::string TextData(StringView text) {
  std::string data;
  data.reserve((text.size() + 1) * 2);
  AppendUtf16Le(data, text);
  data.append(2, '\0');
  return data;
}

// Byte i holds bits 8*i to 8*i+7, so MakeDword(0x2a) gives 2a 00 00 00 and MakeQword gives eight
// bytes in the same order.
template <typename T>
std::string LittleEndian(T number) {
  std::string data(sizeof(T), '\0');
  for (size_t i = 0; i < sizeof(T); ++i) data[i] = static_cast<char>((number >> (8 * i)) & 0xFF);
  return data;
}

// Reads exactly sizeof(T) bytes, so data must hold at least that many; Dword and Qword check the
// exact size first. Each byte goes through unsigned char so that bytes of 0x80 and above do not
// sign-extend into the higher bits.
template <typename T>
T FromLittleEndian(const std::string& data) {
  T number = 0;
  for (size_t i = 0; i < sizeof(T); ++i) {
    number |= static_cast<T>(static_cast<unsigned char>(data[i])) << (8 * i);
  }
  return number;
}

// Requires byte + 1 < data.size(); both readers loop only while i + 1 < size, which also drops an
// odd last byte.
char16_t UnitAt(const std::string& data, size_t byte) {
  return static_cast<char16_t>(static_cast<unsigned char>(data[byte]) |
                               (static_cast<unsigned char>(data[byte + 1]) << 8));
}

}  // namespace

// Only the five handle values listed here map to a root; every other value, including any with
// bits above 32 set, gives nullopt.
std::optional<RegistryRoot> RegistryRootFromHandle(uint64_t handle) noexcept {
  switch (handle) {
    case 0x80000000u: return RegistryRoot::ClassesRoot;
    case 0x80000001u: return RegistryRoot::CurrentUser;
    case 0x80000002u: return RegistryRoot::LocalMachine;
    case 0x80000003u: return RegistryRoot::Users;
    case 0x80000005u: return RegistryRoot::CurrentConfig;
    default: return std::nullopt;
  }
}

std::string_view RegistryRootName(RegistryRoot root) noexcept {
  switch (root) {
    case RegistryRoot::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case RegistryRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine: return "HKEY_LOCAL_MACHINE";
    case RegistryRoot::Users: return "HKEY_USERS";
    case RegistryRoot::CurrentConfig: return "HKEY_CURRENT_CONFIG";
  }
  // Reached only for a RegistryRoot holding a number outside its enumerators; gives an empty name.
  return {};
}

RegistryValue RegistryValue::MakeString(StringView text) {
  return RegistryValue(RegistryType::String, TextData(text));
}

RegistryValue RegistryValue::MakeExpandString(StringView text) {
  return RegistryValue(RegistryType::ExpandString, TextData(text));
}

// Each string plus its NUL, then the closing NUL. For example, {"a"} gives 61 00 00 00 00 00, and
// an empty list gives 00 00.
RegistryValue RegistryValue::MakeMultiString(const std::vector<zo::String>& strings) {
  std::string data;
  for (const zo::String& s : strings) {
    AppendUtf16Le(data, s);
    data.append(2, '\0');
  }
  data.append(2, '\0');
  return RegistryValue(RegistryType::MultiString, std::move(data));
}

RegistryValue RegistryValue::MakeDword(uint32_t number) {
  return RegistryValue(RegistryType::Dword, LittleEndian(number));
}

RegistryValue RegistryValue::MakeQword(uint64_t number) {
  return RegistryValue(RegistryType::Qword, LittleEndian(number));
}

RegistryValue RegistryValue::MakeBinary(std::string bytes) {
  return RegistryValue(RegistryType::Binary, std::move(bytes));
}

zo::String RegistryValue::Text() const {
  zo::String text;
  for (size_t i = 0; i + 1 < data_.size(); i += 2) {
    const char16_t unit = UnitAt(data_, i);
    if (unit == 0) break;
    text.push_back(unit);
  }
  return text;
}

std::vector<zo::String> RegistryValue::MultiText() const {
  std::vector<zo::String> strings;
  zo::String current;
  for (size_t i = 0; i + 1 < data_.size(); i += 2) {
    const char16_t unit = UnitAt(data_, i);
    if (unit != 0) {
      current.push_back(unit);
      continue;
    }
    // A NUL with nothing collected before it is the closing empty string, so the list ends here
    // and later data is not read.
    if (current.empty()) return strings;
    strings.push_back(std::move(current));
    current.clear();
  }
  // A last string that runs to the end of the data without its NUL is kept.
  if (!current.empty()) strings.push_back(std::move(current));
  return strings;
}

std::optional<uint32_t> RegistryValue::Dword() const noexcept {
  // Both the type and the size must match; a REG_DWORD with 3 or 5 bytes, or a REG_BINARY of 4
  // bytes, gives nullopt.
  if (type_ != RegistryType::Dword || data_.size() != 4) return std::nullopt;
  return FromLittleEndian<uint32_t>(data_);
}

std::optional<uint64_t> RegistryValue::Qword() const noexcept {
  if (type_ != RegistryType::Qword || data_.size() != 8) return std::nullopt;
  return FromLittleEndian<uint64_t>(data_);
}

}  // namespace zo::platform
