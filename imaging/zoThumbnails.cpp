// zoThumbnails.cpp: thumbnails through the imaging stand-in's renderer, raster edits and bitmaps.
#include "imaging/zoThumbnails.h"

#include "config/zoNorvo.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "foundation/text/zoStrings.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoGraphics.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingStatus.h"
#include "platform/imagingsdk/zoSdkBitmap.h"
#include "platform/imagingsdk/zoSdkJpeg.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "platform/imagingsdk/zoSdkRasterEdit.h"
#include "platform/imagingsdk/zoSdkRender.h"

namespace zo {
namespace {

namespace sdk = platform::sdk_status;

// Makes preview images from PDFs and image files: a single thumbnail, a medium and small pair, one
// thumbnail per page in the temp folder, or a square sheet of up to four pages. PDF pages are
// rendered to raster images at kThumbnailDpi and image files are loaded directly. MakeThumbnail
// scales a page to a width while keeping its proportions, and SaveJpeg writes it. For a sheet,
// DrawCell stretches each page's thumbnail into a Bitmap filled with kSheetColour, which is then
// copied into a JpegImage and saved. Failed SDK calls raise through Check or as Exception texts
// naming the step.
constexpr float kThumbnailDpi = 75.0F;
constexpr int32_t kPageThumbnailQuality = 90;
constexpr int32_t kSheetQuality = 75;
// Shows wherever no cell is drawn, e.g. the empty cells of a sheet of two or three pages.
constexpr uint32_t kSheetColour = 0xEFEFEF;
constexpr int32_t kMaxSheetPages = 4;
constexpr TColor kWhite = 0xFFFFFF;

void Check(platform::SdkStatus status) { ImagingStatus::CheckGdPictureResult(status, true); }

String Message(platform::SdkStatus status) { return ImagingStatus::GetGdPictureErrorMessage(status); }

String Number(int64_t n) { return AnsiToString(TzoConversion::IntToStr(n)); }

// The first page of a PDF (rendered) or an image file; anything else throws.
platform::RasterImage LoadFirstPage(StringView SourceFile, bool renderFormFields) {
  platform::RasterImage page;
  if (FileTypes::IsPDF(SourceFile)) {
    platform::PdfRenderer pdf;
    Check(pdf.LoadFromFile(StringToUtf8(SourceFile)));
    Check(pdf.RenderPageToImage(kThumbnailDpi, renderFormFields, page));
    pdf.CloseDocument();
  } else if (FileTypes::IsImage(SourceFile)) {
    Check(page.LoadFromFile(StringToUtf8(SourceFile)));
  } else {
    throw Exception(u"unsupported source file type (" + String(SourceFile) + u")");
  }
  return page;
}

// The selected page of source Width wide, as high as its proportions give.
platform::RasterImage MakeThumbnail(const platform::RasterImage& source, int32_t width) {
  // The height keeps the page's proportions: a page 1000 wide and 1500 high at width 200 gives
  // 1500 / 1000 x 200 = 300, rounded half to even.
  const double height = static_cast<double>(source.GetHeight()) / source.GetWidth() * width;
  platform::RasterImage thumbnail;
  Check(platform::CreateThumbnailHQ(source, width, static_cast<int32_t>(TzoMath::RoundExt(height, rmNearest)), thumbnail));
  return thumbnail;
}

void SaveJpeg(const platform::RasterImage& thumbnail, StringView file, int32_t quality) {
  Check(thumbnail.SaveAsJPEG(StringToUtf8(file), quality));
}

// Draws the selected page of source into cell k (1 to 4) of the sheet, cells w x h.
void DrawCell(platform::Bitmap& sheet, const platform::RasterImage& source, int32_t k, int32_t w, int32_t h) {
  platform::RasterImage thumbnail;
  // The thumbnail is asked for at the cell size, with white given as its background colour.
  const platform::SdkStatus status = platform::CreateThumbnailHQ(source, w, h, platform::ARGBI(255, 255, 255, 255), thumbnail);
  if (status != sdk::kOk) throw Exception(u"create thumbnail failed (" + Message(status) + u")");
  platform::Bitmap page;
  Check(platform::Bitmap::FromRaster(thumbnail, page));
  // A thumbnail of 1 pixel or less in either direction is refused before it is drawn.
  if (page.Width() <= 1 || page.Height() <= 1) throw Exception(std::string("invalid thumbnail bitmap size"));
  // Cells fill row by row, with k 1 and 2 on top and 3 and 4 below. Example: w = h = 100 and k = 3
  // give column 0 and row 1, spanning 1,101 to 100,199. A single page uses k 1 at full size,
  // spanning 1,1 to w,h.
  const int32_t column = (k - 1) % 2;
  const int32_t row = (k - 1) / 2;
  const int32_t left = column == 0 ? 1 : w + 1;
  const int32_t top = row == 0 ? 1 : h + 1;
  const int32_t right = column == 0 ? w : 2 * w - 1;
  const int32_t bottom = row == 0 ? h : 2 * h - 1;
  sheet.StretchDraw(left, top, right, bottom, page);
}

// Fewer than 2 pages fill the sheet; otherwise each cell is half the size, so ThumbSize 200 with 3
// pages gives cells 100 wide.
int32_t CellSize(int32_t pages, int32_t thumbSize) { return pages < 2 ? thumbSize : thumbSize / 2; }

void DrawPdfSheet(platform::Bitmap& sheet, StringView SourceFile, int32_t ThumbSize) {
  platform::PdfRenderer pdf;
  const platform::SdkStatus status = pdf.LoadFromFile(StringToUtf8(SourceFile));
  if (status != sdk::kOk) throw Exception(u"load pdf " + String(SourceFile) + u" failed (" + Number(status) + u")");
  const int32_t count = pdf.GetPageCount();
  const int32_t cell = CellSize(count, ThumbSize);
  // Only the first four pages are drawn, while the cell size still comes from the full count.
  for (int32_t page = 1; page <= std::min(count, kMaxSheetPages); ++page) {
    platform::RasterImage rendered;
    (void)pdf.SelectPage(page);
    // The status of SelectPage is not looked at; a failed render throws with the page number.
    if (pdf.RenderPageToImage(kThumbnailDpi, false, rendered) != sdk::kOk) {
      throw Exception(u"pdf page " + Number(page) + u" render failed");
    }
    DrawCell(sheet, rendered, page, cell, cell);
  }
}

void DrawTiffSheet(platform::Bitmap& sheet, StringView SourceFile, int32_t ThumbSize) {
  platform::RasterImage tiff;
  platform::SdkStatus status = tiff.LoadMultiPageTiff(StringToUtf8(SourceFile));
  // A failed load is tried once more before throwing with the SDK message.
  if (status != sdk::kOk) status = tiff.LoadMultiPageTiff(StringToUtf8(SourceFile));
  if (status != sdk::kOk) {
    throw Exception(u"load image " + String(SourceFile) + u" failed (" + Message(status) + u")");
  }
  const int32_t count = tiff.GetPageCount();
  // A count of 0 gives the full-size cell and draws nothing, leaving the sheet grey.
  const int32_t cell = CellSize(count, ThumbSize);
  for (int32_t page = 1; page <= std::min(count, kMaxSheetPages); ++page) {
    if (tiff.SelectPage(page) != sdk::kOk) throw Exception(u"select multipage " + Number(page) + u" failed");
    DrawCell(sheet, tiff, page, cell, cell);
  }
}

}  // namespace

bool Thumbnails::CreateThumbnail(StringView SourceFile, StringView TargetFile, int32_t Width, int32_t JPEGQuality) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  // The target folder is made before the source is read, so it stays even when the load or the
  // target type check throws.
  TzoFiles::CreatePath(TargetFile, true);
  const platform::RasterImage page = LoadFirstPage(SourceFile, false);
  const platform::RasterImage thumbnail = MakeThumbnail(page, Width);
  // The target's extension is tested only after the page was loaded and scaled.
  if (FileTypes::IsJPEG(TargetFile)) {
    SaveJpeg(thumbnail, TargetFile, JPEGQuality);
  } else if (FileTypes::IsPNG(TargetFile)) {
    Check(thumbnail.SaveAsPNG(StringToUtf8(TargetFile)));
  } else {
    throw Exception(u"unsupported destination file type (" + String(TargetFile) + u")");
  }
  return true;
}

bool Thumbnails::CreateDoubleThumbnail(StringView SourceFile, StringView TargetPath, StringView Id, int32_t WidthMedium,
                                       int32_t WidthSmall, int32_t JPEGQuality) {
  // The folder name is settled before the existence check, but the folder itself is made only for
  // an existing source.
  const String folder = TzoFiles::CheckPathExt(TargetPath);
  if (!TzoFiles::FileExists(SourceFile)) return false;
  TzoFiles::CreatePath(folder, true);
  // Form fields are rendered for this pair, while CreateThumbnail passes false.
  const platform::RasterImage page = LoadFirstPage(SourceFile, true);
  SaveJpeg(MakeThumbnail(page, WidthMedium), folder + String(Id) + u"M.jpg", JPEGQuality);
  SaveJpeg(MakeThumbnail(page, WidthSmall), folder + String(Id) + u"S.jpg", JPEGQuality);
  return true;
}

bool Thumbnails::CreateThumbnails(StringView SourceFile, int32_t ThumbWidth, int32_t ThumbCount, TStringList& ThumbFiles,
                                  int32_t& PageCount) {
  // PageCount is 0 even when false is returned; the id and the temp folder are fetched before the
  // check as well.
  PageCount = 0;
  const String id = AnsiToString(TzoTools::CreateId());
  const String folder = TzoNorvo::GetTempPath(true, false);
  if (!TzoFiles::FileExists(SourceFile)) return false;
  ThumbFiles.Clear();
  // ThumbCount of 0 or below means every page: 7 pages with ThumbCount 3 give 3 thumbnails, and
  // with 0 give 7.
  auto limit = [ThumbCount](int32_t pages) { return ThumbCount > 0 ? std::min(pages, ThumbCount) : pages; };
  auto savePage = [&](const platform::RasterImage& page) {
    // PageCount + 1 is the number of the page being saved, in five digits, so the third page is
    // "00003". PageCount rises only after the file is written and listed.
    const String name = folder + u"zoThumb_" + id + u"_" + TzoStrings::FillIntNullW(PageCount + 1, 5) + u"~~~.jpg";
    SaveJpeg(MakeThumbnail(page, ThumbWidth), name, kPageThumbnailQuality);
    ThumbFiles.Add(name);
    ++PageCount;
  };

  if (FileTypes::IsPDF(SourceFile)) {
    // ThumbCount goes to ForEachPdfPage together with the dpi, and the callback uses only the
    // rendered page.
    ImageTargets::ForEachPdfPage(
        SourceFile, kThumbnailDpi, ThumbCount,
        [&](const platform::RasterImage& page, int32_t, int32_t) { savePage(page); });
  } else if (FileTypes::IsTIFF(SourceFile)) {
    platform::RasterImage tiff;
    Check(tiff.LoadMultiPageTiff(StringToUtf8(SourceFile)));
    // A TIFF reporting no pages still gives one thumbnail.
    const int32_t pages = limit(std::max(tiff.GetPageCount(), 1));
    for (int32_t page = 1; page <= pages; ++page) {
      Check(tiff.SelectPage(page));
      savePage(tiff);
    }
  } else if (FileTypes::IsImage(SourceFile)) {
    platform::RasterImage image;
    Check(image.LoadFromFile(StringToUtf8(SourceFile)));
    savePage(image);
  } else {
    throw Exception(u"unsupported source file type (" + String(SourceFile) + u")");
  }
  return true;
}

bool Thumbnails::CreateMultipageThumbnail(StringView SourceFile, StringView TargetFile, int32_t ThumbSize) {
  // Only PDFs and images are drawn here; every other type gets its icon, ThumbSize square on
  // white.
  if (!FileTypes::IsPDF(SourceFile) && !FileTypes::IsImage(SourceFile)) {
    return TzoGraphics::GetJpegIconFromFile(SourceFile, TargetFile, false, kWhite, kWhite, ThumbSize, ThumbSize, true);
  }
  // One file by its name (no mask); a failed delete shows when the sheet is saved.
  ImageTargets::Discard(TargetFile);
  // An unusable ThumbSize becomes the SDK's invalid-parameter status for Check before the sheet is
  // made.
  if (!platform::Bitmap::ValidSize(ThumbSize, ThumbSize)) Check(sdk::kInvalidParameter);
  platform::Bitmap sheet(ThumbSize, ThumbSize, kSheetColour);
  if (FileTypes::IsPDF(SourceFile)) {
    DrawPdfSheet(sheet, SourceFile, ThumbSize);
  } else if (FileTypes::IsTIFF(SourceFile)) {
    DrawTiffSheet(sheet, SourceFile, ThumbSize);
  } else {
    platform::RasterImage image;
    if (image.LoadFromFile(StringToUtf8(SourceFile)) != sdk::kOk) {
      throw Exception(u"load image " + String(SourceFile) + u" failed");
    }
    // A single image fills the whole sheet as cell 1.
    DrawCell(sheet, image, 1, ThumbSize, ThumbSize);
  }
  platform::JpegImage jpeg;
  // The quality is set before the sheet is assigned and saved.
  jpeg.SetCompressionQuality(kSheetQuality);
  Check(jpeg.Assign(sheet));
  Check(jpeg.SaveToFile(StringToUtf8(TargetFile)));
  return true;
}

}  // namespace zo
