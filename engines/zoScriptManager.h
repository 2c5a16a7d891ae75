// zoScriptManager.h: the common script function library TzoCommonScriptFunctions (engines).
// A library object holds no state between calls; its functions run on the thread that executes the
// script. HTTPTIMEOUT is the one value shared by every scripter of the process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>

#include "foundation/system/zoRegistry.h"
#include "foundation/text/zoText.h"
#include "platform/script/zoScripter.h"

namespace zo {

inline constexpr int32_t kDefaultHttpTimeout = 1800000;  // 30 minutes
inline constexpr std::string_view kMsgInvalidInternalHKeyId = "invalid internal HKEY id";

// The read timeout in milliseconds of the HTTP script functions. One integer for the whole process,
// read and written by scripts as the variable HTTPTIMEOUT; a value a script writes stays for every
// later call in any scripter. Starts at kDefaultHttpTimeout and is never reset.
extern std::atomic<int32_t> HTTPTIMEOUT;

// A status report of a host; the library keeps one but none of its functions calls it.
using TzoOnStatusEvent = std::function<void(StringView StatusMessage)>;

// The functions, constants and the variable HTTPTIMEOUT that engine scripts reach by their bare names.
// A scripter takes it with AddLibrary(std::make_unique<TzoCommonScriptFunctions>()); the library then
// lives as long as that scripter. A function's exception ends the script's run with its message unless
// the script catches it.
class TzoCommonScriptFunctions final : public platform::ScriptLibrary {
 public:
  // Defines every function family, the 181 constants (small integer variants, texts) and HTTPTIMEOUT.
  // The four date and time format constants are the process's format settings at this moment.
  void Init(platform::Scripter& Target) override;

  // The root key of an internal root id (1 classes root, 2 local machine, 4 current user, 8 users,
  // 15 current configuration). Throws zo::Exception kMsgInvalidInternalHKeyId for any other id.
  [[nodiscard]] static HKEY InternalHKeyToRoot(int32_t Id);

 private:
  TzoOnStatusEvent FOnStatus;
};

}  // namespace zo
