// zoConfigKeys.cpp: the written forms of configuration keys and their conversions (config).
#include "config/zoConfigKeys.h"

#include <vector>

#include "foundation/text/zoStringCore.h"

namespace zo {
namespace {

// Counts as blank: control characters and space, DEL through no-break space, and the listed
// Unicode space and separator characters.
constexpr bool IsKeyBlank(char16_t c) noexcept {
  return c <= 32 || (c >= 127 && c <= 160) || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x3000;
}

// Empty text gives no parts; "a//b" gives "a", "", "b"; a trailing slash gives an empty last part.
std::vector<StringView> SplitSlash(StringView text) {
  std::vector<StringView> parts;
  if (text.empty()) return parts;
  size_t pos = 0;
  while (true) {
    const size_t hit = text.find(u'/', pos);
    parts.push_back(text.substr(pos, hit == StringView::npos ? StringView::npos : hit - pos));
    if (hit == StringView::npos) break;
    pos = hit + 1;
  }
  return parts;
}

}  // namespace

StringView ConfigKeys::TrimKeyText(StringView Text) noexcept {
  size_t begin = 0;
  size_t end = Text.size();
  while (begin < end && IsKeyBlank(Text[begin])) ++begin;
  while (end > begin && IsKeyBlank(Text[end - 1])) --end;
  return Text.substr(begin, end - begin);
}

String ConfigKeys::PrepareKey(StringView Key) {
  StringView k = TrimKeyText(Key);
  if (!k.empty() && k.front() == u'/') k.remove_prefix(1);
  String out(k);
  if (!out.empty() && out.back() != u'/') out.push_back(u'/');
  // Examples: " /a/b " gives "a/b/", and "/" gives "", because nothing is left to receive the
  // slash.
  return String(TrimKeyText(out));
}

String ConfigKeys::Convert2VisKey(StringView Key) {
  const StringView k = TrimKeyText(Key);
  if (k.empty()) return String();
  String out;
  out.reserve(k.size() + 1);
  if (k.front() != u'/') out.push_back(u'/');
  out.append(k);
  // Drops one trailing slash: "a/b/" becomes "/a/b/" and then "/a/b"; "/" becomes "".
  if (out.back() == u'/') out.pop_back();
  return out;
}

String ConfigKeys::Convert2NamedRelKey(StringView Key) {
  StringView k = TrimKeyText(Key);
  if (!k.empty() && k.front() == u'/') k.remove_prefix(1);
  if (!k.empty() && k.back() == u'/') k.remove_suffix(1);
  return String(k);
}

String ConfigKeys::EncodeKeyPart(StringView KeyPart) {
  return strings_detail::ReplaceAllExact<char16_t>(KeyPart, u"/", u"%2F");
}

String ConfigKeys::DecodeKeyPart(StringView KeyPart) {
  return strings_detail::ReplaceAllExact<char16_t>(KeyPart, u"%2F", u"/");
}

TzoKeyCompareResult ConfigKeys::CompareKeys(StringView Key1, StringView Key2) {
  const String rel1 = Convert2NamedRelKey(Key1);
  const String rel2 = Convert2NamedRelKey(Key2);
  const std::vector<StringView> a = SplitSlash(rel1);
  const std::vector<StringView> b = SplitSlash(rel2);
  // When Key2 has fewer segments it is never a match. An empty Key1 has no segments, so matches
  // stays 0 and it never matches either.
  if (b.size() < a.size()) return zoKCR_NoMatch;
  size_t matches = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == u"*" || a[i] == b[i]) ++matches;
  }
  if (matches == 0) return zoKCR_NoMatch;
  if (matches != a.size()) return zoKCR_NoMatch;
  if (a.size() == b.size()) return zoKCR_Identical;
  return b.size() == a.size() + 1 ? zoKCR_OneLevelLower : zoKCR_MoreThanOneLevelLower;
}

String ConfigKeys::GetNextLowerKey(StringView Key) {
  const String rel = Convert2NamedRelKey(Key);
  const size_t slash = rel.rfind(u'/');
  // A key without a slash after trimming has no parent.
  if (slash == String::npos) return String();
  return Convert2VisKey(StringView(rel).substr(0, slash));
}

String ConfigKeys::N4PathToWindowsPath(StringView Path) {
  String out(Path);
  for (char16_t& c : out) {
    if (c == u'/') c = u'\\';
  }
  return out;
}

bool ConfigKeys::IsTIdStringEmpty(AnsiStringView Id) noexcept {
  for (const char c : Id) {
    if (static_cast<unsigned char>(c) > 32) return false;
  }
  return true;
}

}  // namespace zo
