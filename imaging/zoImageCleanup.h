// zoImageCleanup.h: clean-up of scanned pages before text recognition (imaging).
// ImageCleanup is stateless; each call makes and frees its own imaging objects, so calls on distinct
// files may run concurrently. Reach it through TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "imaging/zoBinarisation.h"

namespace zo {

class ImageCleanup {
 public:
  // Cleans every page of the image SourceFile (at most PageLimit pages when PageLimit > 0; the pages
  // after it are written unchanged) and writes it to TargetFile. Per page, each step by its switch:
  // despeckle a 1-bit page; raise a resolution below MinDPI (> 0) to MinDPI; cut CropZone (twips;
  // the empty rectangle = whole page); enhance edges of an 8-bit or deeper page; binarise by
  // BinarizationMode (then despeckle); invert a 1-bit page that is mostly black; deskew; dilate (not
  // after edge enhancement); remove lines; remove punched holes near the edges; crop black borders.
  // Deskewing and line removal run only without a zone or for a zone and page both higher than 400
  // (twips, pixels). A TIFF source is written as a multipage TIFF whatever TargetFile's extension,
  // other images by TargetFile's extension. The TIFF compression follows the last page cleaned (Group 4
  // when it ended 1 bit, else LZW; deeper pages are always LZW). With AutoRotate a page whose text stands
  // turned (judged from the shapes of its text lines) is turned back upright.
  // TargetFile naming SourceFile (the same text, or another name of the same file): the result is
  // written beside it (<name>~~~<.ext>) and renamed over it, so the source is replaced whole or not
  // at all. With DeleteSource the source is deleted after success. False, writing nothing, when
  // SourceFile does not exist or is no image by extension, and when the final rename fails (the
  // cleaned file then stays under its temporary name). Throws the SDK status message when the source
  // cannot be read or a checked step or the save fails, "unsupported target file type (<target>)" for
  // a target extension without a writer.
  static bool OptimizeImage(StringView SourceFile, StringView TargetFile, const TRect& CropZone,
                            bool DeleteSource, bool EdgeEnhance, bool AutoDeskew, bool RemoveLines,
                            bool RemoveHolePunches, bool CropBlackBorders, bool Despeckle,
                            bool CorrectNegative, bool ConvertTo1BPP, bool Dilate, bool AutoRotate,
                            int32_t PageLimit, TzoBinarizationMode BinarizationMode, int32_t MinDPI);
  // The same without a zone and without a lowest resolution.
  static bool OptimizeImage(StringView SourceFile, StringView TargetFile, bool DeleteSource, bool EdgeEnhance,
                            bool AutoDeskew, bool RemoveLines, bool RemoveHolePunches, bool CropBlackBorders,
                            bool Despeckle, bool CorrectNegative, bool ConvertTo1BPP, bool Dilate,
                            bool AutoRotate, int32_t PageLimit, TzoBinarizationMode BinarizationMode);

  // Prepares SourceFile for recognition into TargetFile. A PDF is first rendered at PDFRenderDPI (at most
  // PageLimit pages when > 0) to a multipage TIFF beside it (<name>.tif, numbered when taken), removed
  // afterwards. With Optimize the page file is cleaned (edge enhancement, despeckle, negative
  // correction, 1-bit conversion, line removal, at least 300 dpi, CropZone, AutoDeskew as asked;
  // AutoRotate as in OptimizeImage). Without it a TIFF page file is copied (false when
  // TargetFile exists) and other images are written in TargetFile's format (1-bit pages softened to
  // grey; JPEG quality 90), creating TargetFile's folder. False when SourceFile does not exist; throws
  // as OptimizeImage, and the SDK status message when the PDF cannot be read or rendered.
  static bool PrepareForOCR(StringView SourceFile, StringView TargetFile, const TRect& CropZone,
                            int32_t PageLimit, int32_t PDFRenderDPI, bool Optimize, bool AutoRotate,
                            bool AutoDeskew);
};

}  // namespace zo
