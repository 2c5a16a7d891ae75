// zoBaseConfiguration.h: the daemon's own nodes of the configuration tree (daemon).
#pragma once

#include <optional>

#include "daemon/zoDaemonState.h"

namespace zo::daemon {

inline constexpr char16_t kBasicsNode[] = u"/norvo/Software/norvo Stowgate/Basics";
inline constexpr char16_t kArcLibConfigNode[] = u"/norvo/Software/norvo Stowgate/ArcLibConfig";
inline constexpr char16_t kStampsNode[] = u"/norvo/Software/norvo Stowgate/Stamps";

// Reads Basics, ArcLibConfig and Stamps through state.ConfigManager into the state and the console
// tools' log settings, writing missing defaults back. Runs at start-up and on every refresh. Raises the
// store's errors (its manager raises); what was read before an error stays.
void LoadBaseConfiguration(DaemonState& state);

// "the PostgreSQL database norvo on db.example.org port 5432 as user zostowgate" (or the SQLite file) when
// the configuration database is out of reach: Config is not connected and names a database. nullopt
// otherwise, so a failure while it is connected keeps its own words. Never throws.
[[nodiscard]] std::optional<String> UnreachableConfigurationDatabase(TzoConfigManager* Config);

// The trusted list from the text of TrustedIpList: comma-separated, each entry trimmed, empty entries
// kept ("a,,b" gives a, "" and b; "a," gives a and "").
[[nodiscard]] std::vector<String> SplitTrustedIpList(StringView Text);

// "ADULTPDF" and "AMYUNI" (exact) select those engines; everything else zoSE_GdPicture.
[[nodiscard]] TStampEngine StampEngineFromText(StringView Text) noexcept;

}  // namespace zo::daemon
