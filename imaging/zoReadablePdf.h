// zoReadablePdf.h: searchable PDFs made of page images and their recognised words (imaging).
// ReadablePdf is stateless; each call makes and frees its own imaging objects. Reach it through
// TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "imaging/zoPageInfo.h"

namespace zo {

class ReadablePdf {
 public:
  // Writes TargetFile (its folders are created): one page per source image (the first page of a TIFF),
  // each overlaid with the words of its entry of OCRPages as invisible text in Arial at their places
  // (Left and Bottom in pixels of the recognised Width x Height). PDFA makes a PDF/A-1a document.
  // With BookmarkLength > 0 every page gets a bookmark titled with its first words (gathered while the
  // title is at most BookmarkLength characters long), under a top-level bookmark NestedName + " " + the
  // page number when NestedName is not blank. MRC adds the images in the compact form; JPEGQuality and
  // JP2Quality are the qualities of JPEG and JPEG 2000 encoded images. True once written. Throws
  // "invalid file type (<name>)" for a source that is no image, "missing recognition results (<name>)"
  // for a source without an entry in OCRPages, the SDK status message when an MRC page cannot be added
  // and "saving pdf to <TargetFile> exception!" when the document cannot be written.
  static bool CreateReadablePDF(const TStrings& SourceFiles, StringView TargetFile,
                                const TzoTextObjectsPages& OCRPages, const TzoFileMetaData& FileMetaData,
                                bool PDFA, int32_t BookmarkLength, StringView NestedName, bool MRC,
                                int32_t JPEGQuality, int32_t JP2Quality);
  // The same with the document information given as five texts.
  static bool CreateReadablePDF(const TStrings& SourceFiles, StringView TargetFile,
                                const TzoTextObjectsPages& OCRPages, StringView Title, StringView Author,
                                StringView Subject, StringView KeyWords, StringView Creator, bool PDFA,
                                int32_t BookmarkLength, StringView NestedName, bool MRC, int32_t JPEGQuality,
                                int32_t JP2Quality);
};

}  // namespace zo
