// zoPdfPages.cpp: document tools over the PDF document of the imaging stand-in. A file that replaces its
// source is written beside it first and renamed over it in one step.
#include "imaging/zoPdfPages.h"

#include <algorithm>
#include <cmath>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingFiles.h"
#include "imaging/zoImagingStatus.h"
#include "imaging/zoPageInfo.h"
#include "imaging/zoStamp.h"
#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkJbig2.h"
#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {
namespace {

using platform::sdk_status::kOk;

constexpr int32_t kPagesExamined = 3;
constexpr double kImageCover = 0.9;
constexpr size_t kTextlessChars = 10;
constexpr double kReadableShare = 0.2;

void Check(platform::SdkStatus status) { ImagingStatus::CheckGdPictureResult(status, true); }

// Digits and the letters of Latin-1, Latin Extended-A, Greek and Cyrillic that count as readable.
bool IsReadable(char16_t c) {
  struct Range {
    char16_t first;
    char16_t last;
  };
  static constexpr Range kRanges[] = {
      {u'\u0030', u'\u0039'}, {u'\u0041', u'\u005A'}, {u'\u0061', u'\u007A'}, {u'\u00C0', u'\u00D6'},
      {u'\u00D8', u'\u00F6'}, {u'\u00F8', u'\u00FE'}, {u'\u0100', u'\u0130'}, {u'\u0132', u'\u0137'},
      {u'\u0139', u'\u0148'}, {u'\u014A', u'\u017E'}, {u'\u0386', u'\u0386'}, {u'\u0388', u'\u038A'},
      {u'\u038C', u'\u038C'}, {u'\u038E', u'\u03A1'}, {u'\u03A3', u'\u03AF'}, {u'\u03B1', u'\u03C1'},
      {u'\u03C3', u'\u03CE'}, {u'\u0400', u'\u045F'},
  };
  for (const Range& r : kRanges) {
    if (c >= r.first && c <= r.last) return true;
  }
  return false;
}

// True when one of the page's images whose size is known covers more than 0.9 of the page.
bool IsImagePage(const platform::PdfDocument& pdf) {
  const int32_t images = pdf.GetPageImageCount();
  if (images <= 0) return false;
  const double area = std::nearbyint(pdf.GetPageWidth()) * std::nearbyint(pdf.GetPageHeight());
  for (int32_t i = 0; i < images; ++i) {
    float width = 0;
    float height = 0;
    if (pdf.GetPageImageSize(i, width, height) == kOk && area > 0 &&
        static_cast<double>(width) * height / area > kImageCover) {
      return true;
    }
  }
  return false;
}

// Writes pdf to a name beside Source, then renames it over Source; message when it cannot be written.
bool SaveAndReplace(platform::PdfDocument& pdf, StringView Source, const String& replacement, const String& message) {
  (void)pdf.SetProducer(kImagingPdfProducer);
  const platform::SdkStatus saved = pdf.SaveToFile(StringToUtf8(replacement));
  pdf.CloseDocument();
  if (saved != kOk) {
    ImageTargets::Discard(replacement);
    throw Exception(message);
  }
  return ImageTargets::ReplaceFile(replacement, Source);
}

}  // namespace

bool PdfPages::IsImagePDF(StringView FileName, bool CheckNotReadablePDFs) {
  if (!TzoFiles::FileExists(FileName)) return false;
  platform::PdfDocument pdf;
  Check(pdf.LoadFromFile(StringToUtf8(FileName)));
  const int32_t examined = std::min(pdf.GetPageCount(), kPagesExamined);
  int32_t textless = 0;
  bool unreadable = false;
  for (int32_t page = 1; page <= examined; ++page) {
    (void)pdf.SelectPage(page);
    if (!IsImagePage(pdf) && !CheckNotReadablePDFs) continue;
    std::string utf8;
    (void)pdf.GetPageText(utf8);
    const String text = Utf8ToString(utf8);
    if (text.size() <= kTextlessChars) {
      ++textless;
      continue;
    }
    size_t readable = 0;
    for (const char16_t c : text) readable += IsReadable(c) ? 1 : 0;
    if (static_cast<double>(readable) / static_cast<double>(text.size()) < kReadableShare) unreadable = true;
  }
  pdf.CloseDocument();
  return textless == examined || (CheckNotReadablePDFs && unreadable);
}

bool PdfPages::DeleteEmptyPDFPages(StringView FileName) {
  if (!TzoFiles::FileExists(FileName)) return false;
  platform::PdfDocument pdf;
  Check(pdf.LoadFromFile(StringToUtf8(FileName)));
  const int32_t pages = pdf.GetPageCount();
  int32_t deleted = 0;
  // A page that cannot be deleted is kept, so a failure never counts a page as gone.
  for (int32_t index = 1; index <= pages - deleted;) {
    (void)pdf.SelectPage(index);
    const bool blank = !pdf.PageHasText() && !pdf.PageHasShape() && pdf.GetPageImageCount() == 0;
    if (blank && pdf.DeletePage(index) == kOk) {
      ++deleted;
    } else {
      ++index;
    }
  }
  if (deleted == 0) return true;
  if (deleted == pages) {
    pdf.CloseDocument();
    TzoFiles::ForceDeleteFile(FileName);
    return true;
  }
  const String replacement = imaging_files::FreeFileName(FileName);
  return SaveAndReplace(pdf, FileName, replacement, u"save pdf to " + replacement + u" exception!");
}

bool PdfPages::MergePDFs(const TStrings& SourceFiles, StringView TargetFile) {
  if (SourceFiles.Count() == 0) return false;
  if (SourceFiles.Count() == 1) return TzoFiles::CopyFile32(SourceFiles.Get(0), TargetFile);
  platform::PdfDocument merged;
  Check(merged.LoadFromFile(StringToUtf8(SourceFiles.Get(0))));
  for (int32_t i = 1; i < SourceFiles.Count(); ++i) {
    platform::PdfDocument next;
    Check(next.LoadFromFile(StringToUtf8(SourceFiles.Get(i))));
    Check(merged.AppendDocument(next));
    next.CloseDocument();
  }
  (void)merged.SetProducer(kImagingPdfProducer);
  ImageTargets::SavePdf(merged, TargetFile);
  return true;
}

bool PdfPages::CreateJBIG2(const TStrings& SourceFiles, StringView TargetFile) {
  TzoFiles::CreatePath(TargetFile, true);
  if (SourceFiles.Count() == 0) return false;
  // Every name is checked first, so a refused list leaves no file behind.
  for (int32_t i = 0; i < SourceFiles.Count(); ++i) {
    if (!FileTypes::IsImage(SourceFiles.Get(i))) throw Exception(u"invalid file type (" + SourceFiles.Get(i) + u")");
  }
  // Every page of every TIFF goes in, the first file's included: a page left out would be lost from
  // a result that reports success.
  platform::Jbig2Writer writer;
  bool started = false;
  const std::string target = StringToUtf8(TargetFile);
  const auto append = [&](const platform::RasterImage& image) {
    Check(started ? writer.Add(image) : writer.Start(target, image));
    started = true;
  };
  for (int32_t i = 0; i < SourceFiles.Count(); ++i) {
    const std::string file = StringToUtf8(SourceFiles.Get(i));
    platform::RasterImage image;
    if (FileTypes::IsTIFF(SourceFiles.Get(i))) {
      Check(image.LoadMultiPageTiff(file));
      for (int32_t page = 1; page <= std::max(1, image.GetPageCount()); ++page) {
        Check(image.SelectPage(page));
        append(image);
      }
    } else {
      Check(image.LoadFromFile(file));
      append(image);
    }
  }
  Check(writer.Close());
  return true;
}

bool PdfPages::AddPDFBackground(StringView SourceFile, StringView BackgroundFormFile, AnsiStringView BackgroundFormData) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  const String replacement = Stamping::GetStampTempFileName(SourceFile);
  platform::PdfDocument source;
  platform::PdfDocument target;
  platform::RasterImage background;
  if (!FileTypes::IsPDF(SourceFile)) throw Exception(u"invalid source file type (" + String(SourceFile) + u")");
  // A source that cannot be read would be replaced by an empty document: that is an error.
  Check(source.LoadFromFile(StringToUtf8(SourceFile)));
  (void)source.SetMeasurementUnit(platform::PdfMeasurementUnit::Point);
  (void)target.NewPDF(platform::PdfConformance::PdfA1a);
  (void)target.SetOrigin(platform::PdfOrigin::TopLeft);
  (void)target.SetMeasurementUnit(platform::PdfMeasurementUnit::Point);

  if (!BackgroundFormData.empty()) {
    Check(platform::LoadImageFromMemory(background, BackgroundFormData));
  } else {
    Check(background.LoadFromFile(StringToUtf8(BackgroundFormFile)));
  }
  std::string form;
  Check(target.AddImageResource(background, form));
  background = platform::RasterImage();

  // Every page is drawn whole or the operation fails: the source is replaced only by a complete result.
  for (int32_t page = 1; page <= source.GetPageCount(); ++page) {
    Check(source.SelectPage(page));
    const float width = source.GetPageWidth();
    const float height = source.GetPageHeight();
    Check(target.NewPage(width, height));
    Check(target.RotatePage(source.GetPageRotation()));
    Check(target.DrawImage(form, 1, height, width, height));
    Check(target.DrawPage(source, page, 1, height, width, height));
  }
  source.CloseDocument();
  return SaveAndReplace(target, SourceFile, replacement, u"add background to pdf file " + String(SourceFile) + u" exception!");
}

}  // namespace zo
