// zoConfigKeys.h: the written forms of configuration keys and their conversions (config).
// ConfigKeys is a base of TzoConfigManager (zoConfigManager.h); call it as
// TzoConfigManager::PrepareKey(...). Stateless and reentrant.
#pragma once

#include "config/zoConfigTypes.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

class ConfigKeys {
 public:
  // Each conversion first trims Unicode white space and control characters at both ends.
  // Internal form: "/a/b" and "a/b/" give "a/b/"; "/" gives "".
  [[nodiscard]] static String PrepareKey(StringView Key);
  // Visible form: "a/b/" gives "/a/b".
  [[nodiscard]] static String Convert2VisKey(StringView Key);
  // Named relative form: "/a/b/" gives "a/b".
  [[nodiscard]] static String Convert2NamedRelKey(StringView Key);
  // Every "/" becomes "%2F".
  [[nodiscard]] static String EncodeKeyPart(StringView KeyPart);
  // Every "%2F" (exactly so; "%2f" stays) becomes "/".
  [[nodiscard]] static String DecodeKeyPart(StringView KeyPart);
  // Whether Key2 is Key1, one level below it or further below; "*" in Key1 matches any one segment;
  // segments compare exactly.
  [[nodiscard]] static TzoKeyCompareResult CompareKeys(StringView Key1, StringView Key2);
  // The parent key in visible form: "/a/b/c" gives "/a/b"; a key of one segment gives "".
  [[nodiscard]] static String GetNextLowerKey(StringView Key);
  // Every "/" becomes "\".
  [[nodiscard]] static String N4PathToWindowsPath(StringView Path);
  // True when Id trimmed of blanks and control characters is empty.
  [[nodiscard]] static bool IsTIdStringEmpty(AnsiStringView Id) noexcept;
  // Text trimmed of Unicode white space and control characters at both ends (the key and value-name
  // trim).
  [[nodiscard]] static StringView TrimKeyText(StringView Text) noexcept;
};

}  // namespace zo
