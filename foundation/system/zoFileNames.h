// zoFileNames.h: a file name that stands for a list of files (foundation/system).
// FileNames is stateless and reentrant; reach it through TzoFiles (zoFiles.h).
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

class FileNames {
 public:
  // A free name (GetFreeFileName, separator "-") in the folder of Destination for a file standing for
  // the files of FileList whose extension occurs in the comma-separated ValidExtensions ("*" takes
  // every file): one file gives its pure name, several their pure names, each cut to MaxFilenameLength
  // characters and "...", joined by ", "; the whole cut to MaxFinalLength and "..."; "Document" when
  // no file is taken. NewExtension follows, with its dot ensured and lower-cased. Creates nothing.
  [[nodiscard]] static String DetermineNewFilename(StringView Destination, const TStrings& FileList,
                                                   StringView ValidExtensions, StringView NewExtension,
                                                   int32_t MaxFilenameLength, int32_t MaxFinalLength);
};

}  // namespace zo
