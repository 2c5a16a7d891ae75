// zoImagingFiles.h: file-name parts shared by the page and document tools (imaging). Stateless and
// reentrant.
#pragma once

#include "foundation/text/zoText.h"

namespace zo::imaging_files {

// The extension as written, with its dot (from the last "." after the last "/"); "" without one.
[[nodiscard]] String FileExtension(StringView FileName);
// The folder part with its trailing "/"; "" for a bare name.
[[nodiscard]] String FileFolder(StringView FileName);
// Wanted when no file has that name, else wanted with "-1", "-2", ... before its extension: the first
// free one. Touches no file.
[[nodiscard]] String FreeFileName(StringView wanted);
// A free name in the temp folder (created, not service-specific): a new 32-character id followed by
// tail, made free with "-1", "-2", ... Touches no file.
[[nodiscard]] String TempFileName(StringView tail);
// The number of page in the name of a page file: zero-filled to the digits of pageCount, three at least.
[[nodiscard]] String PageNumber(int32_t page, int32_t pageCount);

}  // namespace zo::imaging_files
