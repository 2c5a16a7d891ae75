// zoBaseConfiguration.h: the daemon's own nodes of the configuration tree (daemon).
#pragma once

#include "daemon/zoDaemonState.h"

namespace zo::daemon {

inline constexpr char16_t kBasicsNode[] = u"/norvo/Software/norvo Stowgate/Basics";
inline constexpr char16_t kArcLibConfigNode[] = u"/norvo/Software/norvo Stowgate/ArcLibConfig";
inline constexpr char16_t kStampsNode[] = u"/norvo/Software/norvo Stowgate/Stamps";

// Reads Basics, ArcLibConfig and Stamps through state.ConfigManager into the state and the console
// tools' log settings, writing missing defaults back. Runs at start-up and on every refresh. Raises the
// store's errors (its manager raises); what was read before an error stays.
void LoadBaseConfiguration(DaemonState& state);

// The trusted list from the text of TrustedIpList: comma-separated, each entry trimmed, empty entries
// kept ("a,,b" gives a, "" and b; "a," gives a and "").
[[nodiscard]] std::vector<String> SplitTrustedIpList(StringView Text);

// "ADULTPDF" and "AMYUNI" (exact) select those engines; everything else zoSE_GdPicture.
[[nodiscard]] TStampEngine StampEngineFromText(StringView Text) noexcept;

}  // namespace zo::daemon
