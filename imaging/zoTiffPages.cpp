// zoTiffPages.cpp: TIFF building and splitting through the imaging stand-in.
#include "imaging/zoTiffPages.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingFiles.h"
#include "imaging/zoImagingStatus.h"
#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "platform/imagingsdk/zoSdkTiff.h"

namespace zo {
namespace {

using platform::TiffCompression;

// Every SDK status that must not pass silently goes through this wrapper; it hands the status to
// ImagingStatus's result check with true as the second argument.
void Check(platform::SdkStatus status) { ImagingStatus::CheckGdPictureResult(status, true); }

// Marked noreturn, so callers such as the checking loop in CreateTIFF need no code after the call;
// the message names the file, e.g. "invalid file type (a.txt)".
[[noreturn]] void InvalidFileType(StringView file) { throw Exception(u"invalid file type (" + String(file) + u")"); }

// Writes pages of CreateTIFF2: the first starts the file, the rest are appended.
class PageSink final {
 public:
  // The target is converted to UTF-8 once, since the writer takes std::string paths; one
  // compression serves every page of the file.
  PageSink(StringView target, TiffCompression compression) : target_(StringToUtf8(target)), compression_(compression) {}

  void Write(const platform::RasterImage& image) {
    // The first Write starts the file with this page; once the writer reports it open, later pages
    // are appended, so three images give Start, Add, Add.
    Check(writer_.IsOpen() ? writer_.Add(image) : writer_.Start(target_, image, compression_));
  }
  // Must follow the last Write; its status is checked like the page writes, so a failed finish
  // throws too.
  void Close() { Check(writer_.Close()); }

 private:
  std::string target_;
  TiffCompression compression_;
  // Keeps the multipage file open between Write calls; its IsOpen state chooses Start or Add.
  platform::MultiPageTiffWriter writer_;
};

// Binarises only when conversion is asked and the page is deeper than 1 bit, in place on the
// caller's image; a page that is already 1 bit is written as it is.
void WritePage(PageSink& sink, platform::RasterImage& image, bool convert, TzoBinarizationMode mode) {
  if (convert && image.GetBitDepth() > 1) Binarisation::BinarizeImage(image, mode);
  sink.Write(image);
}

}  // namespace

bool TiffPages::CreateTIFF(const TStrings& SourceFiles, StringView TargetFile) {
  // Folders are created before the empty-list check, so an empty list still leaves them in place.
  TzoFiles::CreatePath(TargetFile, true);
  if (SourceFiles.Count() == 0) return false;
  // A lone TIFF is copied byte for byte rather than merged, keeping its pages and compression; the
  // copy's result is returned.
  if (SourceFiles.Count() == 1 && FileTypes::IsTIFF(SourceFiles.Get(0))) {
    return TzoFiles::CopyFile32(SourceFiles.Get(0), TargetFile);
  }
  std::vector<std::string> files;
  // Every name is checked before merging starts, so one non-image throws before the target is
  // touched.
  for (int32_t i = 0; i < SourceFiles.Count(); ++i) {
    if (!FileTypes::IsImage(SourceFiles.Get(i))) InvalidFileType(SourceFiles.Get(i));
    files.push_back(StringToUtf8(SourceFiles.Get(i)));
  }
  Check(platform::TiffMergeFiles(files, StringToUtf8(TargetFile), TiffCompression::Auto));
  return true;
}

bool TiffPages::CreateTIFF2(const TStrings& SourceFiles, StringView TargetFile, bool ConvertTo1BPP,
                            TzoBinarizationMode BinarizationMode) {
  // Converting makes every page 1 bit, so Group 4 fits the whole file; otherwise Auto lets the
  // writer choose per page.
  const TiffCompression compression = ConvertTo1BPP ? TiffCompression::CcittGroup4 : TiffCompression::Auto;
  // Checked before CreatePath and the scratch guard, so an empty list creates nothing.
  if (SourceFiles.Count() == 0) return false;
  TzoFiles::CreatePath(TargetFile, true);
  // Keep below marks success; a throw before it leaves no partial target.
  ScratchFile partial{String(TargetFile)};
  PageSink sink(TargetFile, compression);
  for (int32_t i = 0; i < SourceFiles.Count(); ++i) {
    const std::string file = StringToUtf8(SourceFiles.Get(i));
    platform::RasterImage image;
    if (FileTypes::IsTIFF(SourceFiles.Get(i))) {
      (void)image.LoadMultiPageTiff(file);
      // A TIFF that reports no pages is still visited once at page 1; a 3-page TIFF gives pages 1,
      // 2, 3 in order.
      const int32_t pages = std::max(1, image.GetPageCount());
      for (int32_t page = 1; page <= pages; ++page) {
        (void)image.SelectPage(page);
        WritePage(sink, image, ConvertTo1BPP, BinarizationMode);
      }
    } else {
      (void)image.LoadFromFile(file);
      WritePage(sink, image, ConvertTo1BPP, BinarizationMode);
    }
  }
  // Closing comes before Keep so that a failed close still throws with the guard active.
  sink.Close();
  partial.Keep();
  return true;
}

bool TiffPages::SplitTIFF(StringView SourceFile, StringView TargetPath, TStrings* TargetFiles, int32_t PageLimit,
                          bool ConvertTo1BPP, StringView Prefix, TzoBinarizationMode BinarizationMode) {
  const String folder = TzoFiles::CheckPathExt(TargetPath);
  // Checked before any folder is created; a missing source returns false with TargetFiles
  // untouched.
  if (!TzoFiles::FileExists(SourceFile)) return false;
  TzoFiles::CreatePath(folder, true);
  TStringList ownNames;
  // Without a caller list the names go to a local one and are dropped; the list is cleared before
  // the type check, so a non-TIFF throw still leaves TargetFiles empty.
  TStrings& names = TargetFiles != nullptr ? *TargetFiles : ownNames;
  names.Clear();
  if (!FileTypes::IsTIFF(SourceFile)) InvalidFileType(SourceFile);
  const String pureName = TzoFiles::ExtractPureFileName(SourceFile);
  const String extension = imaging_files::FileExtension(SourceFile);

  // No Prefix and no conversion here; the original bytes are kept, e.g. scan.tif becomes
  // <folder>scan-001.tif.
  if (!FileTypes::IsMultiPageTIFF(SourceFile)) {
    const String target = folder + pureName + u"-001" + extension;
    (void)TzoFiles::CopyFile32(SourceFile, target);
    names.Add(target);
    return true;
  }
  platform::RasterImage image;
  Check(image.LoadMultiPageTiff(StringToUtf8(SourceFile)));
  // Decided once after loading: a 1-bit first page or conversion gives Group 4 for all pages, an
  // 8-bit first page without conversion gives LZW even for later 1-bit pages.
  const TiffCompression compression =
      image.GetBitDepth() == 1 || ConvertTo1BPP ? TiffCompression::CcittGroup4 : TiffCompression::Lzw;
  const int32_t pages = std::max(1, image.GetPageCount());
  for (int32_t page = 1; page <= pages; ++page) {
    // With prefix "p_" and name scan, page 7 of 1200 becomes p_scan-0007.tif.
    const String target =
        folder + String(Prefix) + pureName + u"-" + imaging_files::PageNumber(page, pages) + extension;
    Check(image.SelectPage(page));
    // Unlike CreateTIFF2, every page is binarised whatever its depth.
    if (ConvertTo1BPP) Binarisation::BinarizeImage(image, BinarizationMode);
    Check(platform::SaveSelectedPageAsTiff(image, StringToUtf8(target), compression));
    names.Add(target);
    // The check follows the save, so the limit page is still written; 0 or a negative limit never
    // matches, so all pages go.
    if (page == PageLimit) break;
  }
  return true;
}

bool TiffPages::SplitMultiStreamTIFF(StringView SourceFile, StringView TargetFileColor, StringView TargetFileMonochrome,
                                     int32_t ColorPageId, TzoColorFileFormat ColorFileFormat, int32_t NewColorFileDPI,
                                     int32_t JP2Quality, int32_t JpegQuality, bool ConvertTo1BPP,
                                     TzoBinarizationMode BinarizationMode) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  // Only the colour target's folder is created; the monochrome target's folder must already exist.
  TzoFiles::CreatePath(imaging_files::FileFolder(TargetFileColor), true);
  if (!FileTypes::IsTIFF(SourceFile)) InvalidFileType(SourceFile);
  if (!FileTypes::IsMultiPageTIFF(SourceFile)) throw Exception(std::string("no multistream tiff image"));
  platform::RasterImage image;
  Check(image.LoadMultiPageTiff(StringToUtf8(SourceFile)));
  // The loop below relies on exactly two pages.
  if (image.GetPageCount() != 2) throw Exception(std::string("invalid page count <> 2"));

  for (int32_t page = 1; page <= 2; ++page) {
    Check(image.SelectPage(page));
    // With a ColorPageId outside 1 and 2, both pages take this branch and the second overwrites
    // the first.
    if (page != ColorPageId) {
      if (ConvertTo1BPP) Binarisation::BinarizeImage(image, BinarizationMode);
      Check(platform::SaveSelectedPageAsTiff(image, StringToUtf8(TargetFileMonochrome), TiffCompression::CcittGroup4));
      continue;
    }
    const double resolution = image.GetVerticalResolution();
    if (NewColorFileDPI > 0 && resolution > NewColorFileDPI) {
      // Only the height is given, scaled by NewColorFileDPI / vertical resolution: 3300 px at 300
      // dpi with 150 gives 1650; both resolutions then become 150.
      const double height = TzoMath::RoundExt(image.GetHeight() * NewColorFileDPI / resolution, rmNearest);
      (void)platform::ResizeHeight(image, static_cast<int32_t>(height));
      (void)platform::SetResolution(image, static_cast<float>(NewColorFileDPI), static_cast<float>(NewColorFileDPI));
    }
    const std::string target = StringToUtf8(TargetFileColor);
    // An unknown format throws only here, after a monochrome page 1 has already been written.
    if (ColorFileFormat == zoCF_JPEG) {
      Check(image.SaveAsJPEG(target, JpegQuality));
    } else if (ColorFileFormat == zoCF_JP2000) {
      Check(image.SaveAsJP2(target, JP2Quality));
    } else {
      throw Exception(std::string("unsupported target color file format"));
    }
  }
  return true;
}

}  // namespace zo
