// zoClassFactoryNodes.h: the values of one settings node of the configuration tree as a list (host).
// A SettingsNodeReader belongs to one thread; it reads through its own connection to the manager's
// database, opened on first use and closed with the reader. When the configuration manager lists
// node values itself, Read becomes a call of that listing and the callers stay as they are.
#pragma once

#include <memory>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace zo {

class TzoConfigManager;

// One value row of a node.
struct SettingsValue {
  String Name;    // KEYNAME, trimmed
  Variant Value;  // typed by its DATATYPE
};

// The value rows of a node in KEYNAME order.
struct SettingsNode {
  std::vector<SettingsValue> Values;

  // The value of the first row whose upper-cased name equals the upper-cased Name; nullptr when
  // there is none. The pointer lives as long as Values is unchanged.
  [[nodiscard]] const Variant* Find(StringView Name) const;
};

class SettingsNodeReader {
 public:
  // Manager must outlive the reader.
  explicit SettingsNodeReader(TzoConfigManager& Manager);
  ~SettingsNodeReader();
  SettingsNodeReader(const SettingsNodeReader&) = delete;
  SettingsNodeReader& operator=(const SettingsNodeReader&) = delete;

  // Fills Node with the value rows of the node Key names, creating nothing: true, with an empty list
  // for a missing node; false, with the manager's Message set and Node empty, when the node cannot
  // be read. Throws what the manager's path walk throws (it raises after its retries).
  bool Read(StringView Key, SettingsNode& Node);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo
