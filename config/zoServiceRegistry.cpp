// zoServiceRegistry.cpp: the registry of running service instances in the tree (config).
// Members of TzoConfigManager (zoConfigManager.h). Every read and write is one tree operation with
// its own failure handling; no state is kept here. Service node values are read by node id, so a
// publication costs no path walk for them.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "config/zoConfigManager.h"
#include "config/zoNorvo.h"
#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoTypes.h"
#include "host/zoIndy.h"
#include "host/zoNet.h"

namespace zo {
namespace {

// Each child node of this key is one service node. Its ServicePath and RootPort are read by node
// id.
constexpr StringView kServicesKey = u"/norvo/Software/norvo kelvan daemon/Services";
// This key's Active flag chooses https over http, both for published and for default URLs.
constexpr StringView kSslKey = u"/norvo/Software/Basics/HTTP/SSL";
constexpr StringView kCommonKey = u"/norvo/Software/Basics/Common";
// The name by which the local machine reaches itself in the default URLs.
constexpr StringView kLoopbackHost = u"localhost";
constexpr int32_t kCentralDaemonPort = 4040;
constexpr uint32_t kFullyQualifiedDnsName = 3;

// The lower-cased file name of an executable path ("/" or "\" separated) without a final ".exe", so
// a node written on either platform names the same program.
String ExeKey(StringView path) {
  const size_t slash = path.find_last_of(u"/\\");
  String name = LowerCaseText(slash == StringView::npos ? path : path.substr(slash + 1));
  constexpr StringView kExe = u".exe";
  // The strict ">" keeps a bare ".exe" as it stands instead of cutting it to an empty key.
  if (name.size() > kExe.size() && StringView(name).substr(name.size() - kExe.size()) == kExe) {
    name.resize(name.size() - kExe.size());
  }
  return name;
}

String ProgramExeKey() { return ExeKey(CommandLine::ParamStrW(0)); }

String NodeKeyOf(const TConfigNode& node) { return AnsiToString(node.Id); }

// Instance numbers of a service's cluster node: 0.. on node 0, 1.. on any other.
template <class F>
void ForEachInstance(int64_t nodeId, int64_t instances, F&& visit) {
  const int64_t first = nodeId == 0 ? 0 : 1;
  for (int64_t i = 0; i < instances; ++i) visit(static_cast<int32_t>(first + i));
}

// Out-of-range values are clamped; for example, 5000000000 becomes INT32_MAX.
int32_t ToInt32(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

// ---- reading helpers ----

String TzoConfigManager::ReadText(StringView Key, StringView Name, StringView Default, bool Create) {
  const Variant v = GetConfigValue(Key, Name, Variant::Text(Default), Create);
  // An empty or null value, or one that fails to convert, gives an empty text, not Default.
  // Default is only handed to GetConfigValue.
  if (v.IsEmpty() || v.IsNull()) return String();
  try {
    return TzoTypes::VarToStr(v);
  } catch (const std::exception&) {
    return String();
  }
}

int64_t TzoConfigManager::ReadInt(StringView Key, StringView Name, int64_t Default) {
  // Only the value handed over is clamped to 32 bits. The fallback returned on an empty, null or
  // failing value is the unclamped Default.
  const Variant v = GetConfigValue(Key, Name, Variant::Int32(ToInt32(Default)), false);
  if (v.IsEmpty() || v.IsNull()) return Default;
  try {
    return TzoTypes::VarToInt64(v);
  } catch (const std::exception&) {
    return Default;
  }
}

bool TzoConfigManager::ReadBool(StringView Key, StringView Name, bool Default) {
  const Variant v = GetConfigValue(Key, Name, Variant::Bool(Default), false);
  if (v.IsEmpty() || v.IsNull()) return Default;
  try {
    // Text values are parsed with StrToBool and all other kinds with VarToBoolean; a failure of
    // either gives Default.
    if (v.IsText()) return TzoConversion::StrToBool(TzoTypes::VarToStr(v));
    return TzoTypes::VarToBoolean(v);
  } catch (const std::exception&) {
    return Default;
  }
}

TConfigNodes TzoConfigManager::ServiceNodes() {
  // The status of the read is discarded, so callers see only what was placed in nodes.
  TConfigNodes nodes;
  (void)GetChildNodes(kServicesKey, nodes, true);
  return nodes;
}

String TzoConfigManager::ServiceExeName(const TConfigNode& node) {
  return ExeKey(ReadText(NodeKeyOf(node), u"ServicePath", u""));
}

const TConfigNode* TzoConfigManager::FindServiceNode(const TConfigNodes& nodes, StringView exeName) {
  // An empty name returns null, so service nodes without a ServicePath, whose key is empty, never
  // match it.
  if (exeName.empty()) return nullptr;
  for (const TConfigNode& node : nodes) {
    // The first match in tree order is returned. The pointer points into nodes, which is why every
    // caller keeps nodes in a local.
    if (ServiceExeName(node) == exeName) return &node;
  }
  return nullptr;
}

// ---- publication ----

bool TzoConfigManager::PublishInstanceToken(const TIdType& Token, int32_t InstanceId, int32_t InstancePort) {
  // The token is cut to kIdTypeMaxLength before it is stored.
  const AnsiString token = Token.substr(0, kIdTypeMaxLength);
  const bool secure = ReadBool(kSslKey, u"Active", false);
  const bool manualUrls = ReadBool(kCommonKey, u"ManualServiceUrlConfig", false);
  const int32_t clusterNode = TzoNorvo::GetClusterNode();
  const String own = ProgramExeKey();
  bool matched = false;
  // Every matching node is written, not only the first, and the result is true if any node
  // matched.
  for (const TConfigNode& node : ServiceNodes()) {
    const String exe = ServiceExeName(node);
    bool match = !exe.empty() && exe == own;
    // A port of 0 or less is no port: without this every node lacking a RootPort would match it.
    if (!match && InstancePort > 0) {
      // For example, RootPort 8100 with InstanceId 2 matches InstancePort 8102. This port match
      // also catches nodes whose ServicePath names another file.
      match = ReadInt(NodeKeyOf(node), u"RootPort", 0) + InstanceId == InstancePort;
    }
    if (!match) continue;
    const String path = TzoNorvo::GetN4ClusterNodeServicePath(node.Name, clusterNode, InstanceId);
    (void)SetConfigValue(path, u"InstanceToken", Variant::Ansi(token));
    (void)SetConfigValue(path, u"InstanceHandle", Variant::UInt32(static_cast<uint32_t>(getpid())));
    // With manual URL configuration, InstancePort and InstanceUrl are left as configured.
    if (InstancePort > 0 && !manualUrls) {
      const String host = TzoTools::GetComputerNameEx(kFullyQualifiedDnsName);
      const AnsiString url = TzoNet::BuildUrl(secure, host, InstancePort, u"", {}, zoENC_None);
      (void)SetConfigValue(path, u"InstancePort", Variant::Int32(InstancePort));
      (void)SetConfigValue(path, u"InstanceUrl", Variant::Text(AnsiToString(url)));
    }
    matched = true;
  }
  return matched;
}

bool TzoConfigManager::PublishReadyState(int32_t InstanceId) {
  const TConfigNodes nodes = ServiceNodes();
  // Only the first node whose executable matches is marked. Unlike PublishInstanceToken, there is
  // no match by port.
  const TConfigNode* node = FindServiceNode(nodes, ProgramExeKey());
  if (node == nullptr) return false;
  const String path = TzoNorvo::GetN4ClusterNodeServicePath(node->Name, TzoNorvo::GetClusterNode(), InstanceId);
  (void)SetConfigValue(path, u"InstanceReady", Variant::Bool(true));
  return true;
}

// ---- ready states of a cluster node ----

bool TzoConfigManager::ResetReadyStates(int32_t ClusterNode) {
  for (const TConfigNode& service : ServiceNodes()) {
    if (!ReadBool(NodeKeyOf(service), u"Active", false)) continue;
    // On cluster node 0, the service's node-0 entry is seeded first: NodeId 0, and Instances
    // copied from the service node, with 1 when missing.
    if (ClusterNode == 0) {
      const String first = TzoNorvo::GetN4ClusterNodeServicePath(service.Name, 0, -1);
      (void)SetConfigValue(first, u"NodeId", Variant::UInt8(0));
      // Copied in the kind it was read with.
      const Variant instances = GetConfigValue(NodeKeyOf(service), u"Instances", Variant::Int32(1), false);
      if (!instances.IsEmpty()) (void)SetConfigValue(first, u"Instances", instances);
    }
    const String cluster = TzoNorvo::GetN4ClusterNodeServicePath(service.Name, ClusterNode, -1);
    // NodeId decides where instance numbering starts; a cluster node whose own Active flag is
    // false is skipped, and a missing flag counts as true.
    const int64_t nodeId = ReadInt(cluster, u"NodeId", 0);
    const int64_t instances = ReadInt(cluster, u"Instances", 0);
    if (!ReadBool(TzoNorvo::GetN4ClusterNodePath(ToInt32(nodeId)), u"Active", true)) continue;
    // Every instance of the active cluster node is set to not ready, ready for the next round of
    // PublishReadyState calls.
    ForEachInstance(nodeId, instances, [&](int32_t instance) {
      (void)SetConfigValue(TzoNorvo::GetN4ClusterNodeServicePath(service.Name, ClusterNode, instance),
                           u"InstanceReady", Variant::Bool(false));
    });
  }
  return true;
}

int32_t TzoConfigManager::CheckReadyStates(int32_t ClusterNode) {
  int32_t count = 0;
  for (const TConfigNode& service : ServiceNodes()) {
    if (!ReadBool(NodeKeyOf(service), u"Active", false)) continue;
    const String cluster = TzoNorvo::GetN4ClusterNodeServicePath(service.Name, ClusterNode, -1);
    const int64_t nodeId = ReadInt(cluster, u"NodeId", 0);
    if (!ReadBool(TzoNorvo::GetN4ClusterNodePath(ToInt32(nodeId)), u"Active", true)) continue;
    const int64_t instances = ReadInt(cluster, u"Instances", 0);
    ForEachInstance(nodeId, instances, [&](int32_t instance) {
      const String path = TzoNorvo::GetN4ClusterNodeServicePath(service.Name, ClusterNode, instance);
      // This counts instances that have published a token but are not yet ready. For example, one
      // ready instance, one with a token only and one without a token count 1.
      if (!ReadBool(path, u"InstanceReady", false) && !ReadText(path, u"InstanceToken", u"").empty()) ++count;
    });
  }
  return count;
}

// ---- finding other services ----

String TzoConfigManager::GetServiceUrl(TzoKelvanService Service, int32_t ClusterNode, int32_t InstanceId) {
  String url;
  if (Service == zoESVC_KELVAN) {
    const String fallback = u"http://" + String(kLoopbackHost) + u":" + Widen(std::to_string(kCentralDaemonPort));
    url = ReadText(TzoNorvo::GetN4ClusterNodePath(ClusterNode), u"InstanceUrl", fallback);
  } else {
    const TConfigNodes nodes = ServiceNodes();
    // The service text is reduced with ExeKey so that it compares with the keys taken from
    // ServicePath.
    if (const TConfigNode* node = FindServiceNode(nodes, ExeKey(TzoTypes::GetKelvanServiceStr(Service)))) {
      url = TzoNet::CheckRootUrlSuffix(ReadText(
          TzoNorvo::GetN4ClusterNodeServicePath(node->Name, ClusterNode, InstanceId), u"InstanceUrl", u""));
    }
  }
  const int32_t port = TzoNorvo::GetDefaultServicePort(Service);
  if (url.empty() && port > 0) {
    url = (ReadBool(kSslKey, u"Active", false) ? u"https://" : u"http://") + String(kLoopbackHost) + u":" +
          Widen(std::to_string(port)) + u"/";
  }
  return url;
}

String TzoConfigManager::GetServiceToken(TzoKelvanService Service, int32_t ClusterNode, int32_t InstanceId) {
  if (Service == zoESVC_KELVAN) {
    // This is the only read in this file that passes Create as true.
    return ReadText(TzoNorvo::GetN4ClusterNodePath(ClusterNode), u"InstanceToken", u"", true);
  }
  const TConfigNodes nodes = ServiceNodes();
  const TConfigNode* node = FindServiceNode(nodes, ExeKey(TzoTypes::GetKelvanServiceStr(Service)));
  if (node == nullptr) return String();
  return ReadText(TzoNorvo::GetN4ClusterNodeServicePath(node->Name, ClusterNode, InstanceId), u"InstanceToken",
                  u"");
}

bool TzoConfigManager::RegisterServiceToChangeEvent(StringView ChangeEvent, StringView InstanceToken) {
  try {
    // The registration always goes to the central daemon's URL for cluster node 0.
    const String root = GetServiceUrl(zoESVC_KELVAN, 0, 0);
    const std::array<String, 2> params = {u"InstanceToken=" + String(InstanceToken),
                                          u"EventFlag=" + String(ChangeEvent)};
    const AnsiString url = TzoNet::BuildUrl(root, u"zoRegisterToChangeEvent", params, zoENC_Mega);
    int32_t code = 0;
    (void)TzoIndy::HTTPGet(AnsiToString(url), code);
    // Only HTTP status 200 counts as success; the response body is ignored.
    return code == 200;
  } catch (const std::exception& e) {
    // Neither the URL nor the token is part of these texts.
    SetMessage(ErrorText(e));
    return false;
  }
}

}  // namespace zo
