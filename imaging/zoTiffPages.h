// zoTiffPages.h: multipage TIFF files built from images and taken apart again (imaging).
// TiffPages is stateless; each call makes and frees its own imaging objects. Reach it through
// TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "imaging/zoBinarisation.h"

namespace zo {

// The format of the colour page written by SplitMultiStreamTIFF.
enum TzoColorFileFormat : uint8_t { zoCF_JPEG, zoCF_JP2000 };

class TiffPages {
 public:
  // Joins the images into TargetFile (its folders created): every page of a TIFF, the first image of
  // others; 1-bit pages Group 4, deeper ones LZW. A single TIFF is copied as it is (false when
  // TargetFile exists); an empty list gives false. Throws "invalid file type (<name>)" for a name that is
  // no image, the SDK status message for a file that cannot be read or a target that cannot be written
  // (no partial target remains).
  static bool CreateTIFF(const TStrings& SourceFiles, StringView TargetFile);
  // Builds TargetFile page by page: every page of a TIFF, the first image of other files. With
  // ConvertTo1BPP deeper pages are binarised by BinarizationMode and all pages written Group 4; else
  // 1-bit pages Group 4, deeper ones LZW. An empty list gives false without touching the disk. Throws
  // the SDK status message when a page cannot be read, converted or written (no partial target
  // remains), "invalid binarization mode" for a mode outside the list.
  static bool CreateTIFF2(const TStrings& SourceFiles, StringView TargetFile, bool ConvertTo1BPP,
                          TzoBinarizationMode BinarizationMode);
  // Writes each page of a multipage TIFF as TargetPath + Prefix + name + "-" + page number (at least
  // three digits, as many as the page count has) + the extension as written, at most PageLimit pages
  // when PageLimit > 0; Group 4 when the first page is 1 bit or ConvertTo1BPP (pages binarised), else
  // LZW. A single-page TIFF is copied to TargetPath + name + "-001" + extension (an existing file
  // stays). The names go to TargetFiles (cleared first) when given. False for a missing source. Throws
  // "invalid file type (<name>)" for a name that is no TIFF, the SDK status message when a page cannot
  // be read or written.
  static bool SplitTIFF(StringView SourceFile, StringView TargetPath, TStrings* TargetFiles, int32_t PageLimit,
                        bool ConvertTo1BPP, StringView Prefix, TzoBinarizationMode BinarizationMode);
  // Parts a two-page TIFF: page ColorPageId goes to TargetFileColor (JPEG at JpegQuality or JPEG 2000 at
  // rate JP2Quality; scaled down to NewColorFileDPI when that is above 0 and below its resolution), the
  // other page to TargetFileMonochrome as a Group 4 TIFF (binarised with ConvertTo1BPP). With a
  // ColorPageId that is neither page, both pages go to TargetFileMonochrome, the second last. False for
  // a missing source. Throws "invalid file type (<name>)", "no multistream tiff image" for a single-page
  // TIFF, "invalid page count <> 2", "unsupported target color file format", and the SDK status message
  // when a page cannot be read or written.
  static bool SplitMultiStreamTIFF(StringView SourceFile, StringView TargetFileColor, StringView TargetFileMonochrome,
                                   int32_t ColorPageId, TzoColorFileFormat ColorFileFormat, int32_t NewColorFileDPI,
                                   int32_t JP2Quality, int32_t JpegQuality, bool ConvertTo1BPP,
                                   TzoBinarizationMode BinarizationMode);
};

}  // namespace zo
