// zoPdfToImages.h: PDF pages rendered to image files and to one multipage TIFF (imaging).
// PdfToImages is stateless; each call makes and frees its own imaging objects. Reach it through
// TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "imaging/zoBinarisation.h"

namespace zo {

// Page numbers in the file names have as many digits as the page count, at least 3 ("-001").
// A file written over an existing one is written beside it first and renamed onto it; when that rename
// fails the operation answers false and the new file stays beside the old one.
// Errors shared by the operations: false without writing for a missing source; the SDK status message
// for a PDF that cannot be loaded or a page that cannot be rendered or written.
class PdfToImages {
 public:
  // Every page of the PDF SourceFile, rendered at RenderDPI, to the folder TargetPath (created): the
  // source's name, "-", the page number and ".tif" (Group 4) for a 1-bit page, ".jpg" at JPEGQuality
  // for the others. The names written go to TargetFiles (cleared first) when one is given. Throws
  // "invalid file type (<SourceFile>)" for a source that is no PDF by extension.
  static bool ConvertPDFtoImages(StringView SourceFile, StringView TargetPath, int32_t RenderDPI,
                                 int32_t JPEGQuality, TStringList* TargetFiles = nullptr);

  // As above, and: with ConvertTo1BPP a page is binarised with BinarizationMode (its edges enhanced
  // first with EdgeEnhance); PageLimit > 0 stops after that page. TargetPath names a folder (it ends
  // with "/" or is an existing folder) or a file whose extension chooses the format of every page and
  // whose name replaces the source's: out/scan.png gives out/<Prefix>scan-001.png, ... Without an
  // extension the pages are named after the source as above. The save rule of Convert applies
  // (TIFF by bit depth, JPEG at JPEGQuality, JPEG 2000, PNG, BMP, GIF); another extension throws
  // "unsupported target file type (<name>)" at the first page.
  static bool ConvertPDFtoImages(StringView SourceFile, StringView TargetPath, TStringList* TargetFiles,
                                 int32_t RenderDPI, int32_t JPEGQuality, bool ConvertTo1BPP, bool EdgeEnhance,
                                 int32_t PageLimit, TzoBinarizationMode BinarizationMode, StringView Prefix);

  // Every page (PageLimit > 0: up to that page) rendered at RenderDPI into the multipage TIFF
  // TargetFile (its folders are created): Group 4 pages with ConvertTo1BPP (binarised as above), else
  // JPEG pages at JpegQuality. A failed run removes what it wrote and leaves an existing TargetFile as
  // it was. A source that is no PDF fails at loading.
  static bool ConvertPDFtoTIFF(StringView SourceFile, StringView TargetFile, int32_t RenderDPI,
                               bool ConvertTo1BPP, bool EdgeEnhance, int32_t PageLimit,
                               TzoBinarizationMode BinarizationMode, int32_t JpegQuality);
};

}  // namespace zo
