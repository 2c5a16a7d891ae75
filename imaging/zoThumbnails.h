// zoThumbnails.h: preview images of PDFs and image files (imaging).
// Thumbnails is stateless and reentrant; reach it through TzoImaging (zoImaging.h). PDF pages are
// rendered at 75 dpi as they are shown (form fields always drawn, see zoSdkRender.h); a thumbnail W
// wide is Round(height / width x W) high.
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

class Thumbnails {
 public:
  // A JPEG (".jpg", ".jpeg", at JPEGQuality) or PNG thumbnail Width wide of the first page of a PDF or
  // image file, in TargetFile (its folder created). False when SourceFile does not exist. Throws
  // "unsupported source file type (<SourceFile>)", "unsupported destination file type (<TargetFile>)"
  // (found after the page was read) and the SDK status message of a failed load or save.
  static bool CreateThumbnail(StringView SourceFile, StringView TargetFile, int32_t Width, int32_t JPEGQuality);
  // Two JPEG thumbnails of the first page: TargetPath (a "/" added when missing, created) + Id + "M.jpg"
  // WidthMedium wide, then Id + "S.jpg" WidthSmall wide. False when SourceFile does not exist; throws as
  // CreateThumbnail (a medium file already written stays).
  static bool CreateDoubleThumbnail(StringView SourceFile, StringView TargetPath, StringView Id, int32_t WidthMedium,
                                    int32_t WidthSmall, int32_t JPEGQuality);
  // One JPEG (quality 90) ThumbWidth wide per page of a PDF or TIFF (at most ThumbCount when it is
  // above 0; one for other images) in the temp folder as "zoThumb_" + one new id + "_" + the page in
  // five digits + "~~~.jpg". ThumbFiles is cleared and receives the names, PageCount the number made
  // (0 first). False, with ThumbFiles untouched, when SourceFile does not exist; throws as
  // CreateThumbnail (files and entries made before stay).
  static bool CreateThumbnails(StringView SourceFile, int32_t ThumbWidth, int32_t ThumbCount, TStringList& ThumbFiles,
                               int32_t& PageCount);
  // A ThumbSize square JPEG sheet (quality 75) on light grey 0xEFEFEF: one page over the whole sheet,
  // or up to four pages in a 2 x 2 grid. Files that are neither PDFs nor images get their type's icon,
  // centred on white. TargetFile is deleted first. Throws "load pdf <file> failed (<status>)", "pdf page
  // <n> render failed", "load image <file> failed[ (<message>)]", "select multipage <n> failed",
  // "create thumbnail failed (<message>)", "invalid thumbnail bitmap size" and the SDK status message of
  // a failed save.
  static bool CreateMultipageThumbnail(StringView SourceFile, StringView TargetFile, int32_t ThumbSize);
};

}  // namespace zo
