// zoFileCopies.h: file comparison by content digest (foundation/system).
// FileCopies is stateless and reentrant; reach it through TzoFiles (zoFiles.h).
#pragma once

#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

inline constexpr std::string_view kMsgFile1NotExists = "File 1 not exists";
inline constexpr std::string_view kMsgFile2NotExists = "File 2 not exists";

class FileCopies {
 public:
  // True when the MD5 digests of both files are equal (read while others may read). A missing file
  // throws the digest's "file <name> not found".
  [[nodiscard]] static bool CompareFile(StringView FileOne, StringView FileTwo);
  // Throws kMsgFile1NotExists / kMsgFile2NotExists when a file whose check is on is missing; false when
  // a file is missing or the name parts differ (ignoring case; CompareFileName has no effect: the names
  // are always compared); else CompareFile of the two.
  [[nodiscard]] static bool CompareFile(StringView FileOne, StringView FileTwo, bool CheckFileExistsOne,
                                        bool CheckFileExistsTwo, bool CompareFileName);
};

}  // namespace zo
