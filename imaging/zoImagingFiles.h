// zoImagingFiles.h: file-name parts and the replacement of a source file shared by the page and
// document tools (imaging). Stateless and reentrant.
#pragma once

#include "foundation/text/zoText.h"

namespace zo::imaging_files {

// The extension as written, with its dot (from the last "." after the last "/"); "" without one.
[[nodiscard]] String FileExtension(StringView FileName);
// The folder part with its trailing "/"; "" for a bare name.
[[nodiscard]] String FileFolder(StringView FileName);
// Renames Replacement over Source in one step, Source's permission bits kept. False when that fails:
// Source is then unchanged and Replacement stays.
bool ReplaceSource(StringView Replacement, StringView Source);
// Removes a partial result; a missing file is fine. Never throws.
void DiscardFile(StringView FileName) noexcept;

}  // namespace zo::imaging_files
