// zoFiles.h: the file and path toolbox TzoFiles (foundation/system).
// TzoFiles is stateless and reentrant: every operation is class-level, e.g. TzoFiles::FileExists(...).
#pragma once

#include "foundation/system/zoFileCopies.h"
#include "foundation/system/zoFileDates.h"
#include "foundation/system/zoFileListings.h"
#include "foundation/system/zoFileNames.h"
#include "foundation/system/zoFileOperations.h"
#include "foundation/system/zoFileSaveLoad.h"
#include "foundation/system/zoFileUtilities.h"
#include "foundation/system/zoMimeTypes.h"

namespace zo {

class TzoFiles final : public FileOperations,
                       public FileSaveLoad,
                       public MimeTypes,
                       public FileListings,
                       public FileCopies,
                       public FileNames,
                       public FileUtilities,
                       public FileDates {
 public:
  // CopyFile32 by copy flags and by exist mode live in two bases; both stay callable here.
  using FileCopies::CopyFile32;
  using FileOperations::CopyFile32;
  TzoFiles() = delete;
};

}  // namespace zo
