// zoConfigPaths.cpp: XML views of nodes and helpers that take node paths apart (config).
// Members of TzoConfigManager (zoConfigManager.h).
#include "config/zoConfigManager.h"
#include "config/zoConfigTools.h"
#include "foundation/text/zoCase.h"

namespace zo {
namespace {

// The script folders of the family's services are name spaces: their nodes carry names that must
// stay unique across installations.
constexpr StringView kNameSpacePrefixes[] = {
    u"NORVO/RESOURCES/",           u"NORVO/SCRIPTS/ADDINS/",   u"NORVO/SCRIPTS/COMPONENTS/",
    u"NORVO/SCRIPTS/FIELDS/",      u"NORVO/SCRIPTS/INCLUDES/", u"NORVO/SCRIPTS/PROCESS/",
    u"NORVO/SCRIPTS/RECOGNITION/", u"NORVO/SCRIPTS/ARCHIVE/",  u"NORVO/SCRIPTS/CAPTURE/",
    u"NORVO/SCRIPTS/OUTPUT/",      u"NORVO/SCRIPTS/WORKFLOW/"};

// Calls visit with each segment of a key in internal form that ends with "/".
template <class F>
void ForEachNodePart(const String& key, F&& visit) {
  size_t start = 0;
  for (size_t slash = key.find(u'/'); slash != String::npos; slash = key.find(u'/', start)) {
    visit(StringView(key).substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

AnsiString TzoConfigManager::GetNodeXML(StringView Key) {
  TProperties values;
  if (!GetNodeProperties(Key, values, true, false, false, u"", "", false, true, false)) return AnsiString();
  TzoConfigTools builder;
  builder.AllowMultiParams = false;
  for (const TProperty& p : values) (void)builder.AddConfigParam(p.Name, p.Value, false, false);
  return builder.BuiltConfigString(u"zoConfig", false, true, false);
}

AnsiString TzoConfigManager::GetNodesXML(StringView Key, bool Recursive, bool RelativeNames, bool JustNames) {
  TConfigNodes nodes;
  if (Recursive) {
    (void)GetRecursiveChildNodes(Key, nodes, true, true, false);
  } else {
    (void)GetChildNodes(Key, nodes, false);
  }
  TzoConfigTools builder;
  builder.AllowMultiParams = true;
  for (const TConfigNode& node : nodes) {
    const String& text = !RelativeNames ? node.Key : JustNames ? node.Name : node.RelKey;
    (void)builder.AddConfigParam(u"Node", Variant(text), false, false);
  }
  return builder.BuiltConfigString(u"zoNodes", false, true, false);
}

bool TzoConfigManager::SaveNodeXML(StringView Key, AnsiStringView XML) {
  TzoConfigTools parser;
  if (!parser.ParseConfigString(XML)) return false;
  for (const TzoConfigPart& part : parser.ConfigList) {
    if (part.Active) (void)SetConfigValue(Key, part.Param, part.Value);
  }
  return true;
}

bool TzoConfigManager::GetNodeParts(StringView Key, TStrings& NodeParts) {
  NodeParts.Clear();
  ForEachNodePart(PrepareKey(Key), [&](StringView part) { NodeParts.Add(String(part)); });
  return true;
}

String TzoConfigManager::GetTopNodeName(StringView Key) {
  String last;
  ForEachNodePart(PrepareKey(Key), [&](StringView part) { last = String(part); });
  return last;
}

bool TzoConfigManager::IsNameSpaceNode(StringView Key) {
  const String upper = UpperCaseText(PrepareKey(Key));
  for (const StringView prefix : kNameSpacePrefixes) {
    if (upper.starts_with(prefix)) return true;
  }
  return false;
}

String TzoConfigManager::GetShortPath(StringView Path, int32_t MaxLen) {
  if (static_cast<int64_t>(Path.size()) <= MaxLen) return String(Path);
  const String top = GetTopNodeName(Path);
  const int64_t limit = static_cast<int64_t>(MaxLen) - static_cast<int64_t>(top.size()) - 4;
  String taken;
  StringView rest = Path;
  while (true) {
    const size_t slash = rest.find(u'/');
    if (slash == StringView::npos) break;
    // The 1-based position of the "/" in the rest plus what is taken must stay below the limit.
    if (static_cast<int64_t>(slash + 1 + taken.size()) >= limit) break;
    taken.append(rest.substr(0, slash + 1));
    rest.remove_prefix(slash + 1);
  }
  return taken + u".../" + top;
}

}  // namespace zo
