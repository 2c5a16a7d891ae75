// zoServiceTools.h: system services, the services and hosts files and the data-link editor
// (foundation/system). ServiceTools is stateless and reentrant; reach it through TzoTools (zoToolsEvo2.h).
// Services are systemd units, driven through `systemctl` started with an argument vector; a service name is
// checked before it reaches systemctl. The system files are rewritten whole (a temp file beside them, renamed
// over them), so a failed write leaves them as they were; writes are not coordinated with other writers.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

// Service states as the callers know them.
inline constexpr int32_t kServiceUnknown = 0;
inline constexpr int32_t kServiceStopped = 1;
inline constexpr int32_t kServiceStartPending = 2;
inline constexpr int32_t kServiceStopPending = 3;
inline constexpr int32_t kServiceRunning = 4;

class ServiceTools {
 public:
  // Where the operations find the system and how long they poll; tests point them at a temp folder.
  struct SystemSettings {
    std::string systemctl = "systemctl";  // searched in PATH when it holds no "/"
    std::string servicesFile = "/etc/services";
    std::string hostsFile = "/etc/hosts";
    uint32_t polls = 120;
    std::chrono::milliseconds pause{500};
  };

  // True for a name systemctl may be given: 1 to 256 characters of letters, digits and ":-_.@\",
  // not beginning with "-" (so it can never read as an option).
  [[nodiscard]] static bool IsValidServiceName(StringView Service);

  // The state of the unit Service (kService... codes; active and reloading read as running, inactive and
  // failed as stopped). 0 for a remote Machine (no remote service manager here), an invalid name, a unit
  // that is not loaded and whenever systemctl fails. Never throws.
  [[nodiscard]] static int32_t GetServiceStatus(StringView Machine, StringView Service);
  [[nodiscard]] static int32_t GetServiceStatus(StringView Machine, StringView Service,
                                                const SystemSettings& settings);
  // Stops (starts) the unit and polls its state up to settings.polls times, pausing after each poll
  // that shows neither the goal nor 0; true when the last state read is stopped (running). False at
  // once, without running anything, when the state cannot be read. Never throws.
  static bool StopService(StringView Service);
  static bool StopService(StringView Service, const SystemSettings& settings);
  static bool StartService(StringView Service);
  static bool StartService(StringView Service, const SystemSettings& settings);

  // The port of the first services-file line named Typ (ASCII case-insensitive): the text before "/"
  // after the name, "%" ignored; 0 for an empty port, -1 for one that is no number, for no such line
  // and when the file cannot be read. Never throws.
  [[nodiscard]] static int32_t GetServicesPort(StringView Typ);
  [[nodiscard]] static int32_t GetServicesPort(StringView Typ, const SystemSettings& settings);
  // Replaces the first non-empty services-file line named Name (case-insensitive) with the entry
  // "Name" padded to 18, Port, "/", ConnectionType padded to 27, "#", Comment, or appends the entry.
  // False when a text holds a control character (it would break the file's lines) or the file cannot
  // be read or written. Never throws.
  static bool SetServiceSettings(StringView Name, int32_t Port, StringView ConnectionType,
                                 StringView Comment);
  static bool SetServiceSettings(StringView Name, int32_t Port, StringView ConnectionType, StringView Comment,
                                 const SystemSettings& settings);
  // Appends the hosts-file line Address, two blanks, Host. False when a text holds a control character
  // or the file cannot be read or written. Never throws.
  static bool SetHostSettings(StringView Address, StringView Host);
  static bool SetHostSettings(StringView Address, StringView Host, const SystemSettings& settings);
  // The first hosts-file line, neither empty nor beginning with "#", whose upper-cased text contains
  // the upper-cased Host gives Address: its text before the first blank or tab. False (Address
  // unchanged) without such a line. Throws zo::Exception of class "EInOutError" when the file cannot
  // be read.
  static bool GetHostSettings(StringView Host, String& Address);
  static bool GetHostSettings(StringView Host, String& Address, const SystemSettings& settings);

  // There is no data-link editor on this system: creates FileName empty when it does not exist and
  // returns its connection string as it stands (GetConnectionstringFromUdlFile); with Temp the file is
  // then deleted (ForceDeleteFile). Never throws.
  [[nodiscard]] static String EditUDLFile(StringView FileName, bool Temp);
  // Writes ConnectionString to the temp data-link file "zoconstr-" + CreateId + "~~~.udl" and returns
  // EditUDLFile of it with Temp; empty when it cannot be written. Never throws.
  [[nodiscard]] static String EditConnectionString(StringView ConnectionString);
};

}  // namespace zo
