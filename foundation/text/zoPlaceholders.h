// zoPlaceholders.h: the default path placeholders of folder and file-name templates (foundation/text).
// Placeholders is one base of TzoStrings (zoStrings.h); it keeps no state and may run on any thread,
// provided nobody replaces the process format settings while it runs.
#pragma once

#include "foundation/text/zoText.h"

namespace zo {

class Placeholders {
 public:
  // Expands the default placeholders of Text, each in its lower-case ("%date") and upper-case
  // ("%DATE") spelling; mixed spellings stay as they are. The placeholders are applied one after the
  // other in a fixed order (a longer name before every name that is a prefix of it); text inserted by
  // one of them is scanned by the later ones. Dates and times are the local time of one clock reading
  // per call, written with the process format settings. "%id" and "%guid" give one new value per call,
  // shared by every occurrence. "%username"/"%user" give UserName, or the account that runs the
  // process when UserName is empty; "%computername"/"%computer"/"%host" give HostName, or the host
  // name when it is empty; "%userprincipal" and "%hostdnsfullqualified" always ask the system.
  // Inserted names never carry "/" or "\" (each becomes "_"), and a name "." or ".." becomes "_" or
  // "__", so a template cannot be led out of its folder by a name.
  [[nodiscard]] static String CheckDefaultPlaceHolders(StringView Text, StringView UserName,
                                                       StringView HostName);
};

}  // namespace zo
