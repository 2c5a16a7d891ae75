// zoBaseConfiguration.cpp: the daemon's own nodes of the configuration tree (daemon).
#include "daemon/zoBaseConfiguration.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "config/zoConfigManager.h"
#include "config/zoDataLink.h"
#include "daemon/zoPdfStamping.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"
#include "host/zoConsoleTools.h"
#include "platform/office/zoConverterBounds.h"
#include "platform/office/zoConverterSandbox.h"

namespace zo::daemon {
namespace {

class BasicsReader {
 public:
  explicit BasicsReader(TzoConfigManager& manager) : manager_(manager) {}

  Variant Read(StringView Name, const Variant& Default, bool Create, StringView Node = kBasicsNode) {
    return manager_.GetConfigValue(Node, Name, Default, Create);
  }
  String Text(StringView Name, StringView Default, bool Create, StringView Node = kBasicsNode) {
    return TzoTypes::VarToStr(Read(Name, Variant::Text(Default), Create, Node));
  }
  bool Bool(StringView Name, bool Default, bool Create = true) {
    return TzoTypes::VarToBoolean(Read(Name, Variant::Bool(Default), Create));
  }
  int32_t Int(StringView Name, int32_t Default, bool Create = true, StringView Node = kBasicsNode) {
    return TzoTypes::VarToInteger(Read(Name, Variant::Int32(Default), Create, Node));
  }
  // A size in MiB; a value below 1 would refuse every request, so it reads as the default.
  int32_t Size(StringView Name, int32_t Default) {
    const int32_t value = Int(Name, Default);
    return value >= 1 ? value : Default;
  }
  double Float(StringView Name, double Default) {
    return TzoTypes::VarToFloat(Read(Name, Variant::Double(Default), true));
  }

 private:
  TzoConfigManager& manager_;
};

void ApplyLogSettings(BasicsReader& basics, TzoConsoleTools& tools) {
  tools.SetLogFile(basics.Text(u"LogFile", tools.LogFile(), false));
  tools.LogToFile = basics.Bool(u"LogToFile", true);
  tools.LogLevel = basics.Int(u"LogLevel", 4);
  tools.MaxIntLog = basics.Int(u"MaxIntLog", 100, false);
}

// Created as a whole number of minutes; fractions are taken too (tests keep files for seconds). A
// negative value reads as the default; one beyond kLongestRetention as that, so a time computed from
// it cannot overflow.
double ReadRetentionMinutes(BasicsReader& basics) {
  constexpr double kLongestRetention = 100.0 * 366 * 24 * 60;
  const double minutes = TzoTypes::VarToFloat(basics.Read(
      u"TempFileRetentionMinutes",
      Variant::Int32(static_cast<int32_t>(TBaseSettings::kDefaultTempFileRetentionMinutes)), true));
  if (!(minutes >= 0)) return TBaseSettings::kDefaultTempFileRetentionMinutes;
  return std::min(minutes, kLongestRetention);
}

// ConverterSandbox: whether LibreOffice, msgconvert and the stamp helper run confined. Turning it off
// is worth a warning each time it happens (at start, or on a refresh that turns it off).
void ApplyConverterSandbox(BasicsReader& basics, TzoConsoleTools& tools) {
  const bool on = basics.Bool(u"ConverterSandbox", true);
  if (!on && platform::ConverterSandboxEnabled()) {
    tools.Log(
        zoLog_Warning,
        u"ConverterSandbox is off: office documents, mails and PDF stamps are converted without the sandbox");
  }
  platform::SetConverterSandbox(on);
}

// The bounds of every converter run (MaxConverterOutputMB, ConverterMemoryMB) and the free space it
// leaves where its job folder is (MinFreeTempMB).
void ApplyConverterBounds(BasicsReader& basics, const TBaseSettings& settings) {
  constexpr auto kMB = [](uint64_t bytes) { return static_cast<int32_t>(bytes / platform::kMiB); };
  platform::ConverterBounds bounds;
  bounds.outputBytes = MebiBytes(basics.Size(u"MaxConverterOutputMB", kMB(bounds.outputBytes)));
  bounds.memoryBytes = MebiBytes(basics.Size(u"ConverterMemoryMB", kMB(bounds.memoryBytes)));
  bounds.minFreeBytes = MebiBytes(settings.MinFreeTempMB);
  platform::SetConverterBounds(bounds);
}

std::shared_ptr<const TBaseSettings> ReadServiceSettings(BasicsReader& basics) {
  auto settings = std::make_shared<TBaseSettings>();
  settings->DefaultConversionScheme = basics.Text(u"DefaultConversionScheme", u"", true);
  settings->AlwaysConvertInput = basics.Bool(u"AlwaysConvertInput", false);
  settings->AlwaysConvertOutput = basics.Bool(u"AlwaysConvertOutput", false);
  settings->WorkThreadPriority = basics.Int(u"WorkThreadPriority", 3);
  settings->AcceptExternalRequests = basics.Bool(u"AcceptExternalRequests", false);
  settings->UseTrustedIpList = basics.Bool(u"UseTrustedIpList", true);
  const String trusted = basics.Text(u"TrustedIpList", u"", true);
  if (settings->UseTrustedIpList) settings->TrustedIps = SplitTrustedIpList(trusted);
  settings->TcpListenerPort = basics.Int(u"TcpListenerPort", 5001);
  settings->MaxRequestMB = basics.Size(u"MaxRequestMB", TBaseSettings::kDefaultMaxRequestMB);
  settings->MaxDecodedRequestMB = basics.Size(u"MaxDecodedRequestMB", TBaseSettings::kDefaultMaxDecodedRequestMB);
  settings->RequestMemoryMB = basics.Size(u"RequestMemoryMB", TBaseSettings::kDefaultRequestMemoryMB);
  settings->TempFileRetentionMinutes = ReadRetentionMinutes(basics);
  const int32_t floor = basics.Int(u"MinFreeTempMB", TBaseSettings::kDefaultMinFreeTempMB);
  settings->MinFreeTempMB = floor >= 0 ? floor : TBaseSettings::kDefaultMinFreeTempMB;
  return settings;
}

std::vector<TArcLibConfigItem> ReadArcLibConfig(TzoConfigManager& manager) {
  TProperties properties;
  manager.GetNodeProperties(kArcLibConfigNode, properties, /*WithValues=*/true, /*Raw=*/false,
                            /*CanCreate=*/true, u"", "", /*ExtendList=*/false, /*WithBinaries=*/true,
                            /*AllowDuplicates=*/false);
  std::vector<TArcLibConfigItem> items;
  items.reserve(properties.size());
  for (const auto& property : properties) items.push_back({property.Name, TzoTypes::VarToStr(property.Value)});
  return items;
}

// The stamp-removal definitions; nothing (and no log line) when the Stamps node is missing or cannot be
// listed. The listing alone reports a missing node as an empty list, so its existence is asked first.
std::optional<TStampRemoveDefs> ReadStampRemoveDefs(TzoConfigManager& manager, BasicsReader& reader) {
  TConfigNodes nodes;
  bool listed = false;
  try {
    listed = manager.NodeExists(kStampsNode, false) && manager.GetChildNodes(kStampsNode, nodes, /*Create=*/false);
  } catch (const std::exception&) {
    listed = false;
  }
  if (!listed) return std::nullopt;
  TStampRemoveDefs defs;
  defs.reserve(nodes.size());
  for (const auto& node : nodes) {
    TStampRemoveDef def;
    def.TextPart = reader.Text(u"TextPart", u"", true, node.Key);
    def.Font = UpperCaseText(reader.Text(u"Font", u"Arial", true, node.Key));
    def.MinFontSize = reader.Int(u"MinFontSize", 15, true, node.Key);
    def.MaxFontSize = reader.Int(u"MaxFontSize", 99, true, node.Key);
    defs.push_back(std::move(def));
  }
  return defs;
}

TStampOptions ReadStampOptions(BasicsReader& basics) {
  TStampOptions options;
  options.Engine = StampEngineFromText(basics.Text(u"StampEngine", u"", false));
  options.Text = basics.Text(u"StampText", u"COPY", true);
  options.Font = basics.Text(u"StampFont", u"Arial", true);
  options.Left = basics.Int(u"StampLeft", 3000);
  options.Top = basics.Int(u"StampTop", 9000);
  options.Rotation = static_cast<int32_t>(std::lround(basics.Float(u"StampRotation", 45) * 10));
  options.Size = basics.Int(u"StampSize", 170);
  options.Red = static_cast<uint8_t>(basics.Int(u"StampRed", 0));
  options.Green = static_cast<uint8_t>(basics.Int(u"StampGreen", 0));
  options.Blue = static_cast<uint8_t>(basics.Int(u"StampBlue", 255));
  options.Alpha = static_cast<uint8_t>(basics.Int(u"StampAlpha", 100));
  return options;
}

// The bounds of the stamp helper; a value below 1 (0 for the factor) takes the default.
TStampLimits ReadStampLimits(BasicsReader& basics) {
  const TStampLimits defaults;
  const auto read = [&basics](StringView name, int32_t fallback, int32_t least) {
    const int32_t value = basics.Int(name, fallback);
    return value < least ? fallback : value;
  };
  TStampLimits limits;
  limits.MemoryBaseMB = read(u"StampMemoryLimit", defaults.MemoryBaseMB, 1);
  limits.MemoryFileFactor = read(u"StampMemoryFileFactor", defaults.MemoryFileFactor, 0);
  limits.CpuSeconds = read(u"StampCpuTimeLimit", defaults.CpuSeconds, 1);
  limits.TimeSeconds = read(u"StampTimeLimit", defaults.TimeSeconds, 1);
  return limits;
}

}  // namespace

std::vector<String> SplitTrustedIpList(StringView Text) {
  std::vector<String> entries;
  if (Text.empty()) return entries;
  size_t start = 0;
  while (true) {
    const size_t comma = Text.find(u',', start);
    const StringView entry = Text.substr(start, comma == StringView::npos ? StringView::npos : comma - start);
    entries.emplace_back(strings_detail::TrimView(entry));
    if (comma == StringView::npos) break;
    start = comma + 1;
  }
  return entries;
}

TStampEngine StampEngineFromText(StringView Text) noexcept {
  if (Text == u"ADULTPDF") return zoSE_AdultPDF;
  if (Text == u"AMYUNI") return zoSE_Amyuni;
  return zoSE_GdPicture;
}

void LoadBaseConfiguration(DaemonState& state) {
  TzoConsoleTools& tools = *state.ConsoleTools;
  TzoConfigManager& manager = *state.ConfigManager;
  tools.Log(zoLog_Debug, u"loading base service configuration");
  BasicsReader basics(manager);
  ApplyLogSettings(basics, tools);
  ApplyConverterSandbox(basics, tools);
  state.SetSettings(ReadServiceSettings(basics));
  ApplyConverterBounds(basics, *state.Settings());
  state.RequestMemory.SetLimit(MebiBytes(state.Settings()->RequestMemoryMB));

  const std::unique_lock lock(state.ConfigLock);
  state.ArcLibConfig = ReadArcLibConfig(manager);
  state.StampRemoveDefs.clear();
  if (auto defs = ReadStampRemoveDefs(manager, basics)) {
    state.StampRemoveDefs = std::move(*defs);
    const auto count = static_cast<int>(state.StampRemoveDefs.size());
    tools.Log(zoLog_Debug, Widen(std::to_string(count)) + u" stamp definition" + TzoStrings::SpsW(count) + u" loaded");
  }
  state.StampOptions = ReadStampOptions(basics);
  state.StampLimits = ReadStampLimits(basics);
  // Without the font every page stays as it was: said at start and at each refresh.
  if (const std::optional<String> problem = StampFontProblem(state.StampOptions.Font)) {
    tools.Log(zoLog_Warning, *problem + u": PDFs are left unstamped");
  }
}

std::optional<String> UnreachableConfigurationDatabase(TzoConfigManager* Config) {
  try {
    if (Config == nullptr || Config->IsConnected() || Config->ConnectionString().empty()) return std::nullopt;
    return DescribeConfigurationDatabase(Config->ConnectionString());
  } catch (const std::exception&) {  // a string that names no database: the failure's own words say it
    return std::nullopt;
  }
}

}  // namespace zo::daemon
