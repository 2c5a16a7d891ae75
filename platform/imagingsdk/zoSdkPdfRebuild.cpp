// zoSdkPdfRebuild.cpp: one pass over the lines finds the object headers; the trailer's keys are read as
// text; object streams are inflated (bounded) to list the objects they hold.
#include "platform/imagingsdk/zoSdkPdfRebuild.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform::pdf_internal {
namespace {

// An object's dictionary is looked for this far after its header.
constexpr size_t kDictWindow = 4096;
// At most this much of an object stream's front (its object numbers and offsets) is inflated.
constexpr size_t kMaxObjectStream = size_t{64} << 20;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }
bool IsDelimiter(char c) {
  return IsSpace(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '/' || c == '%';
}

void SkipSpace(std::string_view s, size_t& p) {
  while (p < s.size() && IsSpace(s[p])) ++p;
}

// An unsigned number of at most 10 digits at p; p moves past it.
std::optional<uint64_t> Number(std::string_view s, size_t& p) {
  uint64_t value = 0;
  size_t digits = 0;
  for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p, ++digits) {
    if (digits == 10) return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(s[p] - '0');
  }
  if (digits == 0) return std::nullopt;
  return value;
}

// Where an object starts: its header "n g obj" at p.
struct Header {
  uint32_t number = 0;
  uint16_t generation = 0;
  size_t end = 0;  // just after "obj"
};

std::optional<Header> HeaderAt(std::string_view s, size_t p) {
  const auto number = Number(s, p);
  if (!number || p >= s.size() || !IsSpace(s[p])) return std::nullopt;
  SkipSpace(s, p);
  const auto generation = Number(s, p);
  if (!generation || p >= s.size() || !IsSpace(s[p])) return std::nullopt;
  SkipSpace(s, p);
  if (s.compare(p, 3, "obj") != 0 || (p + 3 < s.size() && !IsDelimiter(s[p + 3]))) return std::nullopt;
  if (*number > kMaxObjectNumber || *generation > 65535) return std::nullopt;
  return Header{static_cast<uint32_t>(*number), static_cast<uint16_t>(*generation), p + 3};
}

// A reference "n g R" following /key in the text; "" when there is none.
std::string ReferenceOf(std::string_view text, std::string_view key) {
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    size_t p = at + key.size();
    if (p < text.size() && !IsDelimiter(text[p])) continue;
    SkipSpace(text, p);
    const size_t start = p;
    const auto number = Number(text, p);
    SkipSpace(text, p);
    const auto generation = Number(text, p);
    SkipSpace(text, p);
    if (number && generation && p < text.size() && text[p] == 'R') return std::string(text.substr(start, p + 1 - start));
  }
  return {};
}

// The array following /ID in the text; "" when there is none.
std::string IdentifierOf(std::string_view text) {
  const size_t at = text.find("/ID");
  if (at == std::string_view::npos) return {};
  size_t p = at + 3;
  SkipSpace(text, p);
  const size_t end = p < text.size() && text[p] == '[' ? text.find(']', p) : std::string_view::npos;
  return end == std::string_view::npos ? std::string() : std::string(text.substr(p, end + 1 - p));
}

// A direct integer following /key in the dictionary text.
std::optional<uint64_t> IntegerOf(std::string_view text, std::string_view key) {
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    size_t p = at + key.size();
    if (p < text.size() && !IsDelimiter(text[p])) continue;
    SkipSpace(text, p);
    if (const auto value = Number(text, p)) return value;
  }
  return std::nullopt;
}

bool HasName(std::string_view text, std::string_view key, std::string_view name) {
  for (size_t at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
    size_t p = at + key.size();
    SkipSpace(text, p);
    if (text.compare(p, name.size(), name) == 0 && (p + name.size() >= text.size() || IsDelimiter(text[p + name.size()]))) {
      return true;
    }
  }
  return false;
}

// One object of the rebuilt table: a direct object at an offset, or one inside an object stream.
struct Slot {
  bool packed = false;
  uint64_t offset = 0;      // direct: where its header starts
  uint16_t generation = 0;  // direct
  uint32_t stream = 0;      // packed: the object stream's number
  uint32_t index = 0;       // packed: its place in the stream
  uint64_t seen = 0;        // where it was found: the later definition wins
};

// The objects an object stream at [from, to) holds, entered into slots.
void ReadObjectStream(std::string_view bytes, const Header& h, size_t from, std::map<uint32_t, Slot>& slots) {
  // Only the window after the header is searched: an object without a stream must not send the
  // search to the next stream of the file, once per object.
  const size_t inWindow = bytes.substr(h.end, std::min(kDictWindow + 6, bytes.size() - h.end)).find("stream");
  if (inWindow == std::string_view::npos) return;
  const size_t streamAt = h.end + inWindow;
  const std::string_view dict = bytes.substr(h.end, streamAt - h.end);
  if (!HasName(dict, "/Type", "/ObjStm")) return;
  const auto count = IntegerOf(dict, "/N");
  const auto first = IntegerOf(dict, "/First");
  // An index beyond 65535 does not fit the rebuilt table's field; no writer makes such streams.
  if (!count || !first || *count > 65535) return;
  size_t dataAt = streamAt + 6;
  if (dataAt < bytes.size() && bytes[dataAt] == '\r') ++dataAt;
  if (dataAt < bytes.size() && bytes[dataAt] == '\n') ++dataAt;
  const size_t end = bytes.find("endstream", dataAt);
  if (end == std::string_view::npos) return;
  // Only the numbers and offsets in front of the first object are read.
  const size_t wanted = static_cast<size_t>(std::min<uint64_t>(*first, kMaxObjectStream));
  std::string data;
  if (HasName(dict, "/Filter", "/FlateDecode")) {
    if (!InflateAtMost(bytes.substr(dataAt, end - dataAt), wanted, data) || data.empty()) return;
  } else if (dict.find("/Filter") == std::string_view::npos) {
    data.assign(bytes.substr(dataAt, end - dataAt));
  } else {
    return;
  }
  const std::string_view header = std::string_view(data).substr(0, std::min<size_t>(*first, data.size()));
  size_t p = 0;
  for (uint32_t i = 0; i < *count; ++i) {
    SkipSpace(header, p);
    const auto number = Number(header, p);
    SkipSpace(header, p);
    const auto offset = Number(header, p);
    if (!number || !offset || *number > kMaxObjectNumber) return;
    Slot& slot = slots[static_cast<uint32_t>(*number)];
    if (slot.seen <= from) slot = Slot{true, 0, 0, h.number, i, from};
  }
}

std::string TrailerEntries(const std::string& root, std::string_view keys) {
  std::string out = " /Root " + root;
  if (const std::string info = ReferenceOf(keys, "/Info"); !info.empty()) out += " /Info " + info;
  if (const std::string encrypt = ReferenceOf(keys, "/Encrypt"); !encrypt.empty()) out += " /Encrypt " + encrypt;
  if (const std::string id = IdentifierOf(keys); !id.empty()) out += " /ID " + id;
  return out;
}

void PutBig(std::string& out, uint64_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

}  // namespace

std::string RebuiltXref(std::string_view bytes) {
  std::map<uint32_t, Slot> slots;
  std::vector<std::pair<Header, size_t>> headers;  // with where each starts
  for (size_t line = 0; line < bytes.size();) {
    size_t p = line;
    while (p < bytes.size() && (bytes[p] == ' ' || bytes[p] == '\t')) ++p;
    if (p < bytes.size() && bytes[p] >= '0' && bytes[p] <= '9') {
      if (const auto h = HeaderAt(bytes, p)) {
        slots[h->number] = Slot{false, p, h->generation, 0, 0, p};
        headers.emplace_back(*h, p);
      }
    }
    const size_t next = bytes.find_first_of("\r\n", p);
    if (next == std::string_view::npos) break;
    line = next + 1;
  }
  for (const auto& [h, at] : headers) {
    const Slot& slot = slots[h.number];
    if (!slot.packed && slot.offset == at) ReadObjectStream(bytes, h, at, slots);
  }
  if (slots.empty()) return {};

  // The keys of the last trailer, or of the last cross-reference stream.
  std::string_view keys;
  if (const size_t at = bytes.rfind("trailer"); at != std::string_view::npos) {
    keys = bytes.substr(at, std::min(kDictWindow, bytes.size() - at));
  } else {
    for (auto it = headers.rbegin(); it != headers.rend(); ++it) {
      const std::string_view dict = bytes.substr(it->first.end, std::min(kDictWindow, bytes.size() - it->first.end));
      if (HasName(dict.substr(0, dict.find("stream")), "/Type", "/XRef")) {
        keys = dict.substr(0, dict.find("stream"));
        break;
      }
    }
  }
  // The catalog the keys name when it is there, else the last one found.
  std::string root = ReferenceOf(keys, "/Root");
  const auto named = [&](const std::string& ref) {
    size_t p = 0;
    const auto number = Number(ref, p);
    return number && slots.count(static_cast<uint32_t>(*number)) != 0;
  };
  if (root.empty() || !named(root)) {
    root.clear();
    for (auto it = headers.rbegin(); it != headers.rend() && root.empty(); ++it) {
      const std::string_view body = bytes.substr(it->first.end, std::min(kDictWindow, bytes.size() - it->first.end));
      if (HasName(body.substr(0, body.find("endobj")), "/Type", "/Catalog")) {
        root = std::to_string(it->first.number) + " " + std::to_string(it->first.generation) + " R";
      }
    }
  }
  if (root.empty()) return {};

  const uint32_t size = slots.rbegin()->first + 1;
  const bool packed = std::any_of(slots.begin(), slots.end(), [](const auto& s) { return s.second.packed; });
  std::string out = "\n";
  if (!packed) {
    const uint64_t at = bytes.size() + out.size();
    out += "xref\n0 " + std::to_string(size) + "\n";
    char line[24];
    for (uint32_t n = 0; n < size; ++n) {
      const auto it = slots.find(n);
      if (n == 0 || it == slots.end()) {
        out += n == 0 ? "0000000000 65535 f\r\n" : "0000000000 00000 f\r\n";
        continue;
      }
      std::snprintf(line, sizeof line, "%010llu %05u n\r\n", static_cast<unsigned long long>(it->second.offset),
                    static_cast<unsigned>(it->second.generation));
      out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(size) + TrailerEntries(root, keys) + " >>\nstartxref\n" +
           std::to_string(at) + "\n%%EOF\n";
    return out;
  }
  // Objects in object streams need a cross-reference stream; it is object number size. Offsets take
  // four bytes (files are at most 1 GiB), the most PoDoFo reads.
  const uint64_t at = bytes.size() + out.size();
  std::string rows;
  for (uint32_t n = 0; n <= size; ++n) {
    const auto it = slots.find(n);
    if (n == size) {
      rows.push_back('\x01');
      PutBig(rows, at, 4);
      PutBig(rows, 0, 2);
    } else if (it == slots.end()) {
      rows.push_back('\x00');
      PutBig(rows, 0, 4);
      PutBig(rows, n == 0 ? 65535 : 0, 2);
    } else if (it->second.packed) {
      rows.push_back('\x02');
      PutBig(rows, it->second.stream, 4);
      PutBig(rows, it->second.index, 2);
    } else {
      rows.push_back('\x01');
      PutBig(rows, it->second.offset, 4);
      PutBig(rows, it->second.generation, 2);
    }
  }
  out += std::to_string(size) + " 0 obj\n<< /Type /XRef /Size " + std::to_string(size + 1) + " /W [1 4 2]" +
         TrailerEntries(root, keys) + " /Length " + std::to_string(rows.size()) + " >>\nstream\n" + rows +
         "\nendstream\nendobj\nstartxref\n" + std::to_string(at) + "\n%%EOF\n";
  return out;
}

}  // namespace zo::platform::pdf_internal
