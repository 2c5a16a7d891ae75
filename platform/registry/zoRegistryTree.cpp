// zoRegistryTree.cpp: the in-memory root and its one-pass parser and writer.
#include "platform/registry/zoRegistryTree.h"

#include <algorithm>

#include "foundation/text/zoCase.h"

namespace zo::platform {
namespace {

// TrimLeft strips only spaces and tabs; TrimRight also strips "\r", so lines of a CRLF file lose
// their CR.
constexpr std::string_view kBlanks = " \t";
// Output hex is always lower case; the parser accepts both cases.
constexpr char kHexDigits[] = "0123456789abcdef";

std::string_view TrimLeft(std::string_view s) {
  const size_t start = s.find_first_not_of(kBlanks);
  return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

std::string_view TrimRight(std::string_view s) {
  const size_t end = s.find_last_not_of(" \t\r");
  return end == std::string_view::npos ? std::string_view() : s.substr(0, end + 1);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only s is folded to lower case (ASCII only), so prefix must already be lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// 1 to 8 hex digits, the whole of s.
std::optional<uint32_t> ParseHexNumber(std::string_view s) {
  if (s.empty() || s.size() > 8) return std::nullopt;
  uint32_t number = 0;
  for (const char c : s) {
    const int digit = HexValue(c);
    if (digit < 0) return std::nullopt;
    number = (number << 4) | static_cast<uint32_t>(digit);
  }
  return number;
}

// Comma-separated bytes of 1 or 2 hex digits; blanks around them and one trailing comma are allowed.
std::optional<std::string> ParseHexBytes(std::string_view s) {
  std::string bytes;
  const std::string_view all = TrimRight(TrimLeft(s));
  if (all.empty()) return bytes;
  // Reserves for the usual three characters per byte, as in "xx,".
  bytes.reserve(all.size() / 3 + 1);
  size_t pos = 0;
  for (;;) {
    const size_t comma = std::min(all.find(',', pos), all.size());
    const std::string_view token = TrimRight(TrimLeft(all.substr(pos, comma - pos)));
    if (token.empty()) {
      if (comma != all.size() || pos == 0) return std::nullopt;  // only after a last comma
      return bytes;
    }
    // Tokens longer than two digits are rejected rather than truncated, so "100" is an error, not
    // 0x00.
    const std::optional<uint32_t> byte = token.size() <= 2 ? ParseHexNumber(token) : std::nullopt;
    if (!byte) return std::nullopt;
    bytes.push_back(static_cast<char>(*byte));
    if (comma == all.size()) return bytes;
    pos = comma + 1;
  }
}

// Whether a continuation line holds only hex bytes, commas, blanks and a closing "\".
bool IsHexContinuation(std::string_view line) {
  // A blank line, a section line or a value line fails this test, which ends a run of wrapped hex
  // lines.
  return !line.empty() && line.find_first_not_of("0123456789abcdefABCDEF, \t\\") == std::string_view::npos;
}

// A quoted text starting at s[0] == '"'. Returns the decoded text and the index after the closing
// quote, or nullopt when the quote is not closed.
std::optional<std::pair<zo::String, size_t>> ParseQuoted(std::string_view s) {
  std::string utf8;
  for (size_t i = 1; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') return std::make_pair(zo::Utf8ToString(utf8), i + 1);
    if (c != '\\' || i + 1 == s.size()) {
      utf8.push_back(c);
      continue;
    }
    const char next = s[++i];
    switch (next) {
      case '\\': utf8.push_back('\\'); break;
      case '"': utf8.push_back('"'); break;
      case 'r': utf8.push_back('\r'); break;
      case 'n': utf8.push_back('\n'); break;
      default:  // not an escape: a hand-written path such as C:\data keeps its backslash
        utf8.push_back('\\');
        utf8.push_back(next);
    }
  }
  return std::nullopt;
}

// Backslashes are always doubled, so ParseQuoted reads back the same text. Example: C:\d is
// written as "C:\\d" and read as C:\d again.
void AppendQuoted(std::string& out, StringView text) {
  out.push_back('"');
  for (const char c : zo::StringToUtf8(text)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
}

// Two lower-case digits per byte, separated by commas, on one line. Example: 0a ff gives "0a,ff".
void AppendHexBytes(std::string& out, std::string_view bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(',');
    const auto b = static_cast<unsigned char>(bytes[i]);
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
}

// Whether a REG_SZ value survives the quoted form: one closing NUL, no other NUL, no lone surrogate.
bool HasQuotableText(const RegistryValue& value) {
  const std::string& data = value.Data();
  if (value.Type() != RegistryType::String || data.size() < 2 || data.size() % 2 != 0) return false;
  bool expectLow = false;
  for (size_t i = 0; i < data.size(); i += 2) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(data[i]) |
                                            (static_cast<unsigned char>(data[i + 1]) << 8));
    const bool last = i + 2 == data.size();
    if ((unit == 0) != last) return false;
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (low != expectLow) return false;
    expectLow = high;
  }
  return !expectLow;
}

// The empty name, the default value, is written as "@". A value with a number from Dword() is
// written as exactly 8 hex digits.
void AppendValue(std::string& out, StringView name, const RegistryValue& value) {
  if (name.empty()) {
    out.push_back('@');
  } else {
    AppendQuoted(out, name);
  }
  out.push_back('=');
  if (HasQuotableText(value)) {
    AppendQuoted(out, value.Text());
  } else if (const std::optional<uint32_t> dword = value.Dword()) {
    out += "dword:";
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHexDigits[(*dword >> shift) & 0x0F]);
  } else {
    if (value.Type() == RegistryType::Binary) {
      out += "hex:";
    } else {
      out += "hex(";
      const auto type = static_cast<uint32_t>(value.Type());
      // Leading zero digits of the type code are skipped, but the loop stops at shift 0, so at
      // least one digit is written. Example: 0x20 gives "hex(20):" and 0 gives "hex(0):".
      int shift = 28;
      while (shift > 0 && ((type >> shift) & 0x0F) == 0) shift -= 4;
      for (; shift >= 0; shift -= 4) out.push_back(kHexDigits[(type >> shift) & 0x0F]);
      out += "):";
    }
    AppendHexBytes(out, value.Data());
  }
  out.push_back('\n');
}

// The top key gets a section only when it has values. Every other key gets one even when empty, so
// empty keys survive a write and a read. path grows by one segment per level and is cut back
// afterwards, so one string serves the whole recursion.
void AppendNode(std::string& out, std::string& path, const RegistryNode& node, bool isTop) {
  if (!isTop || !node.Values().empty()) {
    out.push_back('[');
    out += path;
    out += "]\n";
    for (const auto& [name, value] : node.Values()) AppendValue(out, name, value);
    out.push_back('\n');
  }
  // Children come in sorted order, so the same tree always produces the same file text.
  for (const RegistryNode* child : node.Children()) {
    const size_t length = path.size();
    path.push_back('\\');
    path += zo::StringToUtf8(child->Name());
    AppendNode(out, path, *child, false);
    path.resize(length);
  }
}

// Reads the file line by line; sections select the key the following value lines go to.
class Parser {
 public:
  // A UTF-8 byte order mark at the start is skipped.
  Parser(RegistryTree& tree, std::string_view text) : tree_(tree), text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  }

  // Lines starting with ";" and unrecognised lines are ignored. Value lines before any section, or
  // after a section that did not parse, are dropped because current_ is then null.
  void Run() {
    while (pos_ < text_.size()) {
      const std::string_view line = TrimRight(TrimLeft(NextLine()));
      if (line.empty() || line[0] == ';') continue;
      if (line[0] == '[') {
        current_ = ParseSection(line);
      } else if (current_ != nullptr && (line[0] == '"' || line[0] == '@')) {
        ParseValue(line);
      }
    }
  }

 private:
  // pos_ moves past the "\n". On a last line without "\n", it moves to size()+1, which ends Run's
  // loop.
  std::string_view NextLine() {
    const size_t end = std::min(text_.find('\n', pos_), text_.size());
    const std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return line;
  }

  // Does not advance, so ParseData can look at a line and leave it for Run when it is not a
  // continuation.
  std::string_view PeekLine() const {
    if (pos_ >= text_.size()) return {};
    const size_t end = std::min(text_.find('\n', pos_), text_.size());
    return text_.substr(pos_, end - pos_);
  }

  // The text in brackets must start with the top key's name, compared by upper-casing the prefix,
  // and then a "\" or nothing. Example: "[<root>\Software\A]" creates Software\A, while
  // "[<root>X]" is ignored. Creating the key here means an empty section still makes the key
  // exist.
  RegistryNode* ParseSection(std::string_view line) {
    if (line.size() < 2 || line.back() != ']') return nullptr;
    const zo::String path = zo::Utf8ToString(line.substr(1, line.size() - 2));
    const zo::String& top = tree_.Top().Name();
    if (path.size() < top.size() || zo::UpperCaseText(StringView(path).substr(0, top.size())) != top) {
      return nullptr;
    }
    StringView rest = StringView(path).substr(top.size());
    if (!rest.empty() && rest[0] != u'\\') return nullptr;
    if (!rest.empty()) rest.remove_prefix(1);
    const std::optional<std::vector<zo::String>> segments = SplitRegistryPath(rest);
    return segments ? &tree_.Create(*segments) : nullptr;
  }

  // For "@" the name stays empty and parsing continues at index 1. Blanks are allowed around "=".
  // A line whose data does not parse is dropped entirely.
  void ParseValue(std::string_view line) {
    zo::String name;
    size_t pos = 1;
    if (line[0] == '"') {
      auto quoted = ParseQuoted(line);
      if (!quoted) return;
      name = std::move(quoted->first);
      pos = quoted->second;
    }
    const std::string_view afterName = TrimLeft(line.substr(pos));
    if (afterName.empty() || afterName[0] != '=') return;
    if (std::optional<RegistryValue> value = ParseData(TrimLeft(afterName.substr(1)))) {
      current_->SetValue(name, std::move(*value));
    }
  }

  // A quoted string must end the line, so trailing text rejects it. "hex:" gives Binary, and
  // "hex(n):" takes n as a hex type code.
  std::optional<RegistryValue> ParseData(std::string_view data) {
    if (data.starts_with('"')) {
      auto quoted = ParseQuoted(data);
      if (!quoted || quoted->second != data.size()) return std::nullopt;
      return RegistryValue::MakeString(quoted->first);
    }
    if (StartsWithNoCase(data, "dword:")) {
      const std::optional<uint32_t> number = ParseHexNumber(data.substr(6));
      if (!number) return std::nullopt;
      return RegistryValue::MakeDword(*number);
    }
    if (!StartsWithNoCase(data, "hex")) return std::nullopt;
    data.remove_prefix(3);
    RegistryType type = RegistryType::Binary;
    if (data.starts_with('(')) {
      const size_t close = data.find(')');
      if (close == std::string_view::npos) return std::nullopt;
      const std::optional<uint32_t> code = ParseHexNumber(data.substr(1, close - 1));
      if (!code) return std::nullopt;
      type = static_cast<RegistryType>(*code);
      data.remove_prefix(close + 1);
    }
    if (!data.starts_with(':')) return std::nullopt;
    data.remove_prefix(1);
    // A trailing "\" marks bytes wrapped over the following lines.
    if (!data.ends_with('\\')) {
      std::optional<std::string> bytes = ParseHexBytes(data);
      if (!bytes) return std::nullopt;
      return RegistryValue(type, std::move(*bytes));
    }
    // Wrapped bytes: join the continuation lines, each without its closing "\".
    std::string joined(data.substr(0, data.size() - 1));
    for (;;) {
      const std::string_view next = TrimRight(TrimLeft(PeekLine()));
      if (!IsHexContinuation(next)) break;
      NextLine();
      // A continuation line without a trailing "\" is the last part of the value.
      if (!next.ends_with('\\')) {
        joined += next;
        break;
      }
      joined += next.substr(0, next.size() - 1);
    }
    std::optional<std::string> bytes = ParseHexBytes(joined);
    if (!bytes) return std::nullopt;
    return RegistryValue(type, std::move(*bytes));
  }

  RegistryTree& tree_;
  std::string_view text_;
  size_t pos_ = 0;
  // The key that value lines go to. It is set by each section line and null while no valid section
  // is open.
  RegistryNode* current_ = nullptr;
};

}  // namespace

// One leading and one trailing "\" are removed; the empty result is the root and gives no
// segments. Example: "\A\B\" gives A, B, while "A\\B" gives nullopt because of the empty segment.
std::optional<std::vector<zo::String>> SplitRegistryPath(StringView path) {
  if (path.starts_with(u'\\')) path.remove_prefix(1);
  if (path.ends_with(u'\\')) path.remove_suffix(1);
  std::vector<zo::String> segments;
  if (path.empty()) return segments;
  size_t start = 0;
  for (;;) {
    const size_t end = std::min(path.find(u'\\', start), path.size());
    const StringView segment = path.substr(start, end - start);
    // The explicit length 3 makes the set include NUL. The count check rejects a path with more
    // than kRegistryMaxDepth segments.
    if (segment.empty() || segment.find_first_of(StringView(u"\r\n\0", 3)) != StringView::npos ||
        segments.size() == kRegistryMaxDepth) {
      return std::nullopt;
    }
    segments.emplace_back(segment);
    if (end == path.size()) return segments;
    start = end + 1;
  }
}

// valueIndex_ maps an upper-cased name to its position in values_, so lookups ignore case while
// values_ keeps the first-write order and the original case.
const RegistryValue* RegistryNode::FindValue(StringView name) const {
  const auto it = valueIndex_.find(zo::UpperCaseText(name));
  return it == valueIndex_.end() ? nullptr : &values_[it->second].second;
}

const RegistryNode* RegistryNode::FindChild(StringView name) const {
  const auto it = children_.find(zo::UpperCaseText(name));
  return it == children_.end() ? nullptr : it->second.get();
}

RegistryNode* RegistryNode::FindChild(StringView name) {
  const auto it = children_.find(zo::UpperCaseText(name));
  return it == children_.end() ? nullptr : it->second.get();
}

// An existing name keeps its first case and position; only its value is replaced.
void RegistryNode::SetValue(StringView name, RegistryValue value) {
  const auto [it, inserted] = valueIndex_.try_emplace(zo::UpperCaseText(name), values_.size());
  if (inserted) {
    values_.emplace_back(zo::String(name), std::move(value));
  } else {
    values_[it->second].second = std::move(value);
  }
}

// Positions above the removed one move down by one to stay in step with values_. Example: a, b, c
// at 0, 1, 2; removing b moves c to 1.
bool RegistryNode::RemoveValue(StringView name) {
  const auto it = valueIndex_.find(zo::UpperCaseText(name));
  if (it == valueIndex_.end()) return false;
  const size_t index = it->second;
  valueIndex_.erase(it);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(index));
  for (auto& [upper, i] : valueIndex_) {
    if (i > index) --i;
  }
  return true;
}

// Children are keyed by upper-cased name; a new child keeps the case it was given.
RegistryNode& RegistryNode::ChildOrCreate(StringView name) {
  auto [it, inserted] = children_.try_emplace(zo::UpperCaseText(name));
  if (inserted) it->second = std::make_unique<RegistryNode>(zo::String(name));
  return *it->second;
}

// Ownership of the subtree passes to the caller; a null result means no such child.
std::unique_ptr<RegistryNode> RegistryNode::TakeChild(StringView name) {
  const auto it = children_.find(zo::UpperCaseText(name));
  if (it == children_.end()) return nullptr;
  std::unique_ptr<RegistryNode> child = std::move(it->second);
  children_.erase(it);
  return child;
}

// MoveKey checks that no child with the new name exists before calling this.
void RegistryNode::AdoptChild(zo::String newName, std::unique_ptr<RegistryNode> node) {
  zo::String upper = zo::UpperCaseText(newName);
  node->name_ = std::move(newName);
  children_.emplace(std::move(upper), std::move(node));
}

std::vector<zo::String> RegistryNode::ValueNames() const {
  std::vector<zo::String> names;
  names.reserve(values_.size());
  for (const auto& entry : values_) names.push_back(entry.first);
  return names;
}

// Sorting by the upper-cased keys gives an order that does not depend on the map's iteration
// order.
std::vector<const RegistryNode*> RegistryNode::Children() const {
  std::vector<std::pair<const zo::String*, const RegistryNode*>> sorted;
  sorted.reserve(children_.size());
  for (const auto& [upper, child] : children_) sorted.emplace_back(&upper, child.get());
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  std::vector<const RegistryNode*> nodes;
  nodes.reserve(sorted.size());
  for (const auto& entry : sorted) nodes.push_back(entry.second);
  return nodes;
}

std::vector<zo::String> RegistryNode::ChildNames() const {
  std::vector<zo::String> names;
  for (const RegistryNode* child : Children()) names.push_back(child->Name());
  return names;
}

// A leaf has height 0. Example: a node with a child that has one child of its own has height 2.
size_t RegistryNode::Height() const {
  size_t height = 0;
  for (const auto& entry : children_) height = std::max(height, entry.second->Height() + 1);
  return height;
}

// Parsing never fails; malformed lines are skipped, so a damaged file yields what could be read.
RegistryTree RegistryTree::Parse(RegistryRoot root, std::string_view fileText) {
  RegistryTree tree(root);
  Parser(tree, fileText).Run();
  return tree;
}

// path starts as the root name, so every section carries the full path from the root.
std::string RegistryTree::Serialize() const {
  std::string out;
  std::string path(RegistryRootName(root_));
  AppendNode(out, path, top_, true);
  return out;
}

// An empty segment list returns the top node.
const RegistryNode* RegistryTree::Find(const std::vector<zo::String>& segments) const {
  const RegistryNode* node = &top_;
  for (const zo::String& segment : segments) {
    node = node->FindChild(segment);
    if (node == nullptr) return nullptr;
  }
  return node;
}

// Shares the lookup with the const overload; the cast only removes the constness that the overload
// call added.
RegistryNode* RegistryTree::Find(const std::vector<zo::String>& segments) {
  return const_cast<RegistryNode*>(std::as_const(*this).Find(segments));
}

// Creates each missing key along the path and returns the existing key when it is already there.
RegistryNode& RegistryTree::Create(const std::vector<zo::String>& segments) {
  RegistryNode* node = &top_;
  for (const zo::String& segment : segments) node = &node->ChildOrCreate(segment);
  return *node;
}

}  // namespace zo::platform
