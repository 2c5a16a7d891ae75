// zoImageTargets.cpp: the save rule by extension and the write-beside-then-rename of replaced files.
#include "imaging/zoImageTargets.h"

#include <filesystem>
#include <system_error>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImagingStatus.h"
#include "imaging/zoImagingUnits.h"
#include "imaging/zoStamp.h"
#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkRender.h"

namespace zo {
namespace {

// Names reach the filesystem as the UTF-8 bytes that StringToUtf8 gives, the same form the SDK
// calls in this file receive.
std::filesystem::path FsPath(StringView file) { return std::filesystem::path(StringToUtf8(file)); }

}  // namespace

// With RaiseExceptions set, a non-zero status never returns here: CheckGdPictureResult throws its
// message, so callers can wrap each SDK call without testing a result.
void ImageTargets::Check(platform::SdkStatus status) { ImagingStatus::CheckGdPictureResult(status, true); }

platform::SdkStatus ImageTargets::SaveByExtension(const platform::RasterImage& image, StringView target,
                                                  const std::string& path, const ImageSaveOptions& options) {
  if (options.tiffCompression && FileTypes::IsTIFF(target))
    return image.SaveAsTiffCompressed(path, *options.tiffCompression);
  if (FileTypes::IsJPEG(target)) return image.SaveAsJPEG(path, options.jpegQuality, options.jpegProgressive);
  // Percent 100 gives Round((100 - 100) / 100 x 512 + 1) = 1, the lowest rate that helper yields.
  if (FileTypes::IsJPEG2000(target))
    return image.SaveAsJP2(path, ImagingUnits::GetJPEG2000CompressionFromPercent(100));
  if (FileTypes::IsJBIG(target)) return image.SaveAsJBIG2(path);
  if (FileTypes::IsPNG(target))
    return options.pngCompression ? image.SaveAsPNG(path, *options.pngCompression) : image.SaveAsPNG(path);
  if (FileTypes::IsBMP(target)) return image.SaveAsBMP(path);
  if (FileTypes::IsTGA(target)) return image.SaveAsTGA(path);
  if (FileTypes::IsGIF(target)) return image.SaveAsGIF(path);
  // Reached only when no test above matched. The message names the target the caller asked for,
  // not the temp path actually written.
  throw Exception(u"unsupported target file type (" + String(target) + u")");
}

bool ImageTargets::WriteTarget(StringView target,
                               const std::function<platform::SdkStatus(const std::string& path)>& write) {
  std::error_code error;
  // An existence check that fails with an error counts as no file, so the write then goes straight
  // to target.
  const bool replacing = std::filesystem::exists(FsPath(target), error);
  // A replaced file is written under a separate name first, so a failed or interrupted write
  // leaves the old target whole.
  const String written = replacing ? Stamping::GetStampTempFileName(target) : String(target);
  const platform::SdkStatus status = write(StringToUtf8(written));
  if (status != platform::sdk_status::kOk) {
    // The partial file is removed before Check throws, because nothing after the throw would run.
    Discard(written);
    Check(status);
  }
  // A fresh target needs no rename and answers true; a replaced one answers whether the rename
  // succeeded.
  return !replacing || ReplaceFile(written, target);
}

bool ImageTargets::ReplaceFile(StringView temp, StringView target) {
  std::error_code error;
  // The target's permission bits are read first so the replacement does not keep the temp file's
  // default mode; when reading fails, the temp keeps its own.
  const auto perms = std::filesystem::status(FsPath(target), error).permissions();
  if (!error) std::filesystem::permissions(FsPath(temp), perms, error);
  // A failed permission copy's error is overwritten here, so only the rename decides the answer.
  std::filesystem::rename(FsPath(temp), FsPath(target), error);
  return !error;
}

void ImageTargets::SavePdf(platform::PdfDocument& pdf, StringView target) {
  const platform::SdkStatus saved = pdf.SaveToFile(StringToUtf8(target));
  // The document is closed before the status is tested, so it is closed on the error path too.
  pdf.CloseDocument();
  if (saved != platform::sdk_status::kOk) {
    Discard(target);
    throw Exception(u"saving pdf to " + String(target) + u" exception!");
  }
}

void ImageTargets::Discard(StringView file) noexcept {
  std::error_code ignored;
  // Every error, a missing file included, goes to a discarded error_code, which keeps this
  // noexcept and lets destructors call it.
  std::filesystem::remove(FsPath(file), ignored);
}

void ImageTargets::ForEachPdfPage(
    StringView pdf, float dpi, int32_t pageLimit,
    const std::function<void(platform::RasterImage& page, int32_t number, int32_t pageCount)>& visit) {
  platform::PdfRenderer renderer;
  Check(renderer.LoadFromFile(StringToUtf8(pdf)));
  const int32_t count = renderer.GetPageCount();
  // Example: with 10 pages, pageLimit 3 renders 3; pageLimit 0, -1 or 20 renders all 10.
  const int32_t last = pageLimit > 0 && pageLimit < count ? pageLimit : count;
  for (int32_t number = 1; number <= last; ++number) {
    Check(renderer.SelectPage(number));
    // A fresh image each round is freed at the end of the loop body, so only one rendered page is
    // held at a time.
    platform::RasterImage page;
    Check(renderer.RenderPageToImage(dpi, true, page));
    visit(page, number, count);
  }
}

// Only the exact values 90, 180 and 270 turn; 360, -90 or 45 answer 0.
int32_t ImageTargets::RotateBackCode(int32_t degrees) noexcept {
  switch (degrees) {
    case 90:
      return 3;
    case 180:
      return 2;
    case 270:
      return 1;
    default:
      return 0;
  }
}

ScratchFile::~ScratchFile() {
  // Discard never throws, so this destructor cannot throw while an exception is already unwinding.
  if (!kept_ && !name_.empty()) ImageTargets::Discard(name_);
}

bool ImageTargets::SameFile(StringView a, StringView b) {
  std::error_code error;
  // equivalent reports an error when either name does not exist, which sends names of files not
  // yet written to the comparison below.
  if (std::filesystem::equivalent(FsPath(a), FsPath(b), error) && !error) return true;
  // Names of files that do not exist yet still name one file when their paths resolve alike.
  std::error_code errorA;
  std::error_code errorB;
  // Example: "out/../page.tif" and "page.tif" in the working folder resolve to one path even
  // before either file exists.
  const auto pathA = std::filesystem::weakly_canonical(std::filesystem::absolute(FsPath(a), errorA), errorA);
  const auto pathB = std::filesystem::weakly_canonical(std::filesystem::absolute(FsPath(b), errorB), errorB);
  return !errorA && !errorB && pathA == pathB;
}

}  // namespace zo
