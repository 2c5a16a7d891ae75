// zoRegistryTree.h: one registry root in memory and its text file form (platform/registry).
// A tree is a plain value: share it read-only across threads, change it from one thread at a time.
//
// File form (UTF-8): sections "[HKEY_LOCAL_MACHINE\SOFTWARE\norvo]" name a key by its full path; the
// lines below a section are its values: "name"="text" (REG_SZ), @=... (the default value),
// dword:0000002a, hex:01,02 (binary), hex(N):.. (any other type, N in hexadecimal; hex(2) expand
// string, hex(7) multi-string and hex(b) QWORD as the registry lays them out). In quoted text \\, \",
// \r and \n stand for a backslash, a quotation mark, CR and LF. A hex line ending in "\" continues on
// the next line. Lines starting with ";" are comments; any line that does not parse is skipped, and
// so are the values below a section that does not parse.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/text/zoText.h"
#include "platform/registry/zoRegistryValue.h"

namespace zo::platform {

// Keys nest at most this deep below their root.
inline constexpr size_t kRegistryMaxDepth = 512;

// Splits a key path at "\" into its segments; one leading and one trailing "\" are allowed, and the
// empty path is the root itself. Nullopt when a segment is empty or holds CR, LF or NUL, or when the
// path is deeper than kRegistryMaxDepth.
[[nodiscard]] std::optional<std::vector<zo::String>> SplitRegistryPath(StringView path);

// One key: its name as created, its values in the order they were first written and its subkeys.
// Names compare with the system's case rule (UpperCaseText) and keep the case they were created with.
class RegistryNode {
 public:
  explicit RegistryNode(zo::String name) : name_(std::move(name)) {}
  RegistryNode(const RegistryNode&) = delete;
  RegistryNode& operator=(const RegistryNode&) = delete;
  RegistryNode(RegistryNode&&) = default;
  RegistryNode& operator=(RegistryNode&&) = default;

  [[nodiscard]] const zo::String& Name() const noexcept { return name_; }

  // Null when the value / subkey does not exist. Pointers live until the entry is removed.
  [[nodiscard]] const RegistryValue* FindValue(StringView name) const;
  [[nodiscard]] const RegistryNode* FindChild(StringView name) const;
  [[nodiscard]] RegistryNode* FindChild(StringView name);

  // Sets a value; an existing one keeps its name's case and its position.
  void SetValue(StringView name, RegistryValue value);
  // Whether the value existed.
  bool RemoveValue(StringView name);

  // The subkey of that name, created when missing.
  RegistryNode& ChildOrCreate(StringView name);
  // Detaches a subkey; null when it does not exist.
  std::unique_ptr<RegistryNode> TakeChild(StringView name);
  // Attaches node under newName. Requires: no subkey of that name exists.
  void AdoptChild(zo::String newName, std::unique_ptr<RegistryNode> node);

  // Value names in the order they were first written.
  [[nodiscard]] std::vector<zo::String> ValueNames() const;
  [[nodiscard]] const std::vector<std::pair<zo::String, RegistryValue>>& Values() const noexcept {
    return values_;
  }
  // Subkeys ordered by their upper-cased names (the enumeration order).
  [[nodiscard]] std::vector<const RegistryNode*> Children() const;
  [[nodiscard]] std::vector<zo::String> ChildNames() const;
  // Levels below this key (0 without subkeys).
  [[nodiscard]] size_t Height() const;

 private:
  zo::String name_;
  std::vector<std::pair<zo::String, RegistryValue>> values_;
  std::unordered_map<zo::String, size_t> valueIndex_;                      // upper name -> values_ index
  std::unordered_map<zo::String, std::unique_ptr<RegistryNode>> children_;  // upper name -> subkey
};

class RegistryTree {
 public:
  explicit RegistryTree(RegistryRoot root) : root_(root), top_(zo::Widen(RegistryRootName(root))) {}

  // Reads the file form in one pass; never throws except for allocation.
  [[nodiscard]] static RegistryTree Parse(RegistryRoot root, std::string_view fileText);
  // The file form; Parse of it gives an equal tree.
  [[nodiscard]] std::string Serialize() const;

  [[nodiscard]] RegistryRoot Root() const noexcept { return root_; }
  [[nodiscard]] const RegistryNode& Top() const noexcept { return top_; }
  [[nodiscard]] RegistryNode& Top() noexcept { return top_; }

  // The key at these segments below the root; null when missing.
  [[nodiscard]] const RegistryNode* Find(const std::vector<zo::String>& segments) const;
  [[nodiscard]] RegistryNode* Find(const std::vector<zo::String>& segments);
  // The key at these segments, creating missing keys along the way.
  RegistryNode& Create(const std::vector<zo::String>& segments);

 private:
  RegistryRoot root_;
  RegistryNode top_;
};

}  // namespace zo::platform
