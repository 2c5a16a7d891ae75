// zoPdfPages.h: whole-document tools: scan detection, blank page removal, merging, JBIG2 collections
// and form backgrounds (imaging).
// PdfPages is stateless; each call makes and frees its own imaging objects. Reach it through TzoImaging
// (zoImaging.h).
#pragma once

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

class PdfPages {
 public:
  // True when the PDF is a scan: each of its first pages (at most 3) carries an image covering more
  // than 0.9 of the page and shows at most 10 characters of text; with CheckNotReadablePDFs also when
  // a page's text is less than a fifth readable characters (letters and digits of the Latin, Greek and
  // Cyrillic scripts). A PDF without pages is one; a missing file is not. Throws the SDK status message
  // when the file cannot be loaded.
  [[nodiscard]] static bool IsImagePDF(StringView FileName, bool CheckNotReadablePDFs);
  // Removes the pages without text, shapes and images. Untouched when none is blank; the file is deleted
  // when all are; otherwise the result is written beside it (its own name made free: x-2.pdf) and renamed
  // over it, the result being the rename's. False for a missing file. Throws the SDK status message when
  // it cannot be loaded, "save pdf to <name> exception!" when the result cannot be written.
  static bool DeleteEmptyPDFPages(StringView FileName);
  // Joins the PDFs in list order into TargetFile. One file is copied (false when TargetFile exists); an
  // empty list gives false. Throws the SDK status message for a file that cannot be loaded and
  // "saving pdf to <TargetFile> exception!" when the result cannot be written.
  static bool MergePDFs(const TStrings& SourceFiles, StringView TargetFile);
  // A multipage JBIG2 file of the images, one page each at one bit (every page of a TIFF). Throws "invalid file type (<name>)" for a name that is no image and the
  // SDK status message for a file that cannot be read or a target that cannot be written; no file is
  // left behind then. An empty list gives false.
  static bool CreateJBIG2(const TStrings& SourceFiles, StringView TargetFile);
  // Lays the background image (BackgroundFormData's bytes when not empty, else BackgroundFormFile) under
  // every page of the PDF at the page's size. The result is written beside the source
  // (<name>~~~.pdf, made free) and renamed over it; the result is the rename's. False for a missing
  // file. Throws "invalid source file type (<SourceFile>)" for a name that is no PDF, the SDK status
  // message when the background cannot be read, "add background to pdf file <SourceFile> exception!"
  // when the result cannot be written.
  static bool AddPDFBackground(StringView SourceFile, StringView BackgroundFormFile, AnsiStringView BackgroundFormData);
};

}  // namespace zo
