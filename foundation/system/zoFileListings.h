// zoFileListings.h: zip archives and file listings by age (foundation/system).
// FileListings is stateless and reentrant; reach it through TzoFiles (zoFiles.h). The caller's lists
// are written without locking, so a list must not be shared between threads during a call.
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

class FileListings {
 public:
  // Adds one entry to the zip archive ZipFile (created when absent), named by the name part of InFile:
  // Data when it has any bytes, else the content of InFile. False when InFile is missing and Data is
  // empty or only blanks, and on any failure of the archive (the archive then stays as it was). Never
  // throws.
  static bool AddFileToZip(StringView InFile, StringView ZipFile, AnsiStringView Data = {});

  // Makes FileList sorted, ignoring duplicates, and adds the folder part of Path + name of every entry
  // matching the name mask of Path (hidden ones included, folders never) whose attributes share a bit
  // with Attributes: with Minutes 0 every one, else those at most (faYounger) or at least (faOlder)
  // Minutes old by GetFileAgeInMinutes. Stops once FileList holds MaxFiles entries when MaxFiles is 1
  // or more. The count of entries taken; a failure ends the search with the count so far.
  static uint32_t GetFileListByFileAgeInMinutes(StringView Path, uint32_t Minutes, TStringList& FileList,
                                                TFileAge FileAge, int32_t Attributes, int32_t MaxFiles);
};

}  // namespace zo
