// zoReadablePdf.cpp: image pages, the invisible word layer and the page bookmarks.
#include "imaging/zoReadablePdf.h"

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoPdfCreation.h"
#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {
namespace {

using platform::PdfDocument;

// Any character at or below code 32 (space and control characters) counts as blank, so an empty or
// all-space name adds no parent bookmark.
bool IsBlank(StringView text) {
  for (const char16_t c : text)
    if (c > 32) return false;
  return true;
}


// Draws the words of the page invisibly and answers the bookmark title gathered from them.
String DrawWords(PdfDocument& pdf, const std::string& font, const TzoTextObjectsPage& words,
                 int32_t bookmarkLength) {
  // Word positions are scaled from the recognised page size to the PDF page, with y flipped from
  // the bottom edge. For example, height 792, words.Height 3300 and Bottom 330 give y = 792 - 79.2
  // = 712.8. A zero size puts the word at 0.
  const float width = pdf.GetPageWidth();
  const float height = pdf.GetPageHeight();
  (void)pdf.SetTextMode(platform::PdfTextMode::Invisible);
  String title;
  for (const TzoTextObjectW& word : words.Zones) {
    (void)pdf.SetTextSize(static_cast<float>(word.FontSize));
    const float x =
        words.Width > 0 ? width * static_cast<float>(word.Left) / static_cast<float>(words.Width) : 0;
    const float y = words.Height > 0
                        ? height - height * static_cast<float>(word.Bottom) / static_cast<float>(words.Height)
                        : 0;
    (void)pdf.DrawRotatedText(font, x, y, StringToUtf8(word.Text + u" "), 0);
    // Words are added while the title is at most bookmarkLength long, so the last word can overrun
    // the limit. Each word is preceded by a space, so the title starts with one.
    if (static_cast<int64_t>(title.size()) <= bookmarkLength) title += u" " + word.Text;
  }
  return title;
}

void AddBookmark(PdfDocument& pdf, int32_t page, StringView nestedName, const String& title) {
  // A parent of 0 places the bookmark at the top level. With a nested name, each page gets its own
  // parent, such as "Chapter 3", and its title beneath it.
  int32_t parent = 0;
  if (!IsBlank(nestedName)) {
    (void)pdf.NewBookmark(0, StringToUtf8(String(nestedName) + u" " + Utf8ToString(std::to_string(page))),
                          parent);
  }
  int32_t bookmark = 0;
  // The jump to the page is set only when the bookmark was created.
  if (pdf.NewBookmark(parent, StringToUtf8(title), bookmark) == platform::sdk_status::kOk)
    (void)pdf.SetBookmarkGoTo(bookmark, page);
}

}  // namespace

bool ReadablePdf::CreateReadablePDF(const TStrings& SourceFiles, StringView TargetFile,
                                    const TzoTextObjectsPages& OCRPages, const TzoFileMetaData& FileMetaData,
                                    bool PDFA, int32_t BookmarkLength, StringView NestedName, bool MRC,
                                    int32_t JPEGQuality, int32_t JP2Quality) {
  TzoFiles::CreatePath(TargetFile, true);
  PdfDocument pdf;
  (void)pdf.NewPDF(PDFA ? platform::PdfConformance::PdfA1a : platform::PdfConformance::Common);
  PageInfo::SetPDFMetaData(pdf, FileMetaData);
  (void)pdf.SetJpegQuality(JPEGQuality);
  // A negative JP2Quality keeps the document's default JPEG 2000 quality.
  if (JP2Quality >= 0) (void)pdf.SetJpeg2000Quality(JP2Quality);
  const std::string font = pdf.AddTrueTypeFont("Arial", false, false, true);
  for (int32_t i = 0; i < SourceFiles.Count(); ++i) {
    const String& file = SourceFiles.Get(i);
    // Each file is checked inside the loop, so a bad later name throws after earlier pages were
    // added. Nothing is saved, because SavePdf is never reached.
    if (!FileTypes::IsImage(file)) throw Exception(u"invalid file type (" + file + u")");
    // Each image needs recognition results at the same index; surplus result pages are ignored.
    if (static_cast<size_t>(i) >= OCRPages.size())
      throw Exception(u"missing recognition results (" + file + u")");
    pdf_creation::AddImagePage(pdf, file, MRC);
    (void)pdf.SelectPage(i + 1);
    const String title = DrawWords(pdf, font, OCRPages[static_cast<size_t>(i)], BookmarkLength);
    // The title is gathered even without bookmarks, but a bookmark is made only when
    // BookmarkLength is positive.
    if (BookmarkLength > 0) AddBookmark(pdf, i + 1, NestedName, title);
  }
  ImageTargets::SavePdf(pdf, TargetFile);
  return true;
}

bool ReadablePdf::CreateReadablePDF(const TStrings& SourceFiles, StringView TargetFile,
                                    const TzoTextObjectsPages& OCRPages, StringView Title, StringView Author,
                                    StringView Subject, StringView KeyWords, StringView Creator, bool PDFA,
                                    int32_t BookmarkLength, StringView NestedName, bool MRC,
                                    int32_t JPEGQuality, int32_t JP2Quality) {
  // Packs the five descriptive strings into a metadata record and delegates to the overload above.
  return CreateReadablePDF(SourceFiles, TargetFile, OCRPages,
                           PageInfo::GetFileMetaDataRecord(Title, Author, Subject, KeyWords, Creator), PDFA,
                           BookmarkLength, NestedName, MRC, JPEGQuality, JP2Quality);
}

}  // namespace zo
