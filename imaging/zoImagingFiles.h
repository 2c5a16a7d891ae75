// zoImagingFiles.h: file-name parts shared by the page and document tools (imaging). Stateless and
// reentrant.
#pragma once

#include "foundation/text/zoText.h"

namespace zo::imaging_files {

// The extension as written, with its dot (from the last "." after the last "/"); "" without one.
[[nodiscard]] String FileExtension(StringView FileName);
// The folder part with its trailing "/"; "" for a bare name.
[[nodiscard]] String FileFolder(StringView FileName);
// The number of page in the name of a page file: zero-filled to the digits of pageCount, three at least.
[[nodiscard]] String PageNumber(int32_t page, int32_t pageCount);

}  // namespace zo::imaging_files
