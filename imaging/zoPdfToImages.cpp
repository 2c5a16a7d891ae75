// zoPdfToImages.cpp: page loop, file naming and multipage TIFF output of rendered PDF pages.
#include "imaging/zoPdfToImages.h"

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingFiles.h"
#include "imaging/zoImagingUnits.h"
#include "platform/imagingsdk/zoSdkTiffWriter.h"

namespace zo {
namespace {

// Compression codes handed to the TIFF writer in ConvertPDFtoTIFF: kTiffGroup4 for binarised
// pages, kTiffJpeg for all other pages.
constexpr int32_t kTiffGroup4 = 4;
constexpr int32_t kTiffJpeg = 7;

void Check(platform::SdkStatus status) { ImageTargets::Check(status); }

bool Is1Bit(const platform::RasterImage& image) {
  return image.GetPixelFormat() == platform::kPixelFormat1bppIndexed;
}

// Throws for a source that is no PDF by extension.
void RequirePdf(StringView SourceFile) {
  if (!FileTypes::IsPDF(SourceFile)) throw Exception(u"invalid file type (" + String(SourceFile) + u")");
}

// Edge enhancement runs before binarisation, so the threshold sees the sharpened edges. Its status
// is ignored, so the page is binarised even when the enhancement fails.
void MakeOneBit(platform::RasterImage& image, bool EdgeEnhance, TzoBinarizationMode mode) {
  if (EdgeEnhance) (void)image.FxEdgeEnhance();
  Binarisation::BinarizeImage(image, mode);
}

// Writes the page by the extension of name: TIFF with the compression of its bit depth, JPEG at quality.
// False when an existing file could not be replaced (the new one then stays beside it).
bool SavePageFile(const platform::RasterImage& image, StringView name, int32_t JPEGQuality) {
  // The TIFF compression follows the page's bit depth, so a 1-bit page gets the 1-bit TIFF
  // compression. jpegQuality only matters for a JPEG name.
  ImageSaveOptions options;
  options.tiffCompression = ImagingUnits::GetTiffCompressionFromBitDepth(image.GetBitDepth());
  options.jpegQuality = JPEGQuality;
  // The save goes through WriteTarget, which supplies the path actually written, and its answer
  // becomes this function's answer.
  return ImageTargets::WriteTarget(name, [&](const std::string& path) {
    return ImageTargets::SaveByExtension(image, name, path, options);
  });
}

// Where the long form writes: the folder (with "/") and the lower-cased extension ("" for none).
struct TargetLayout {
  String folder;
  String extension;
  String name;  // the target's own name without extension; "" for a folder
};

// A path ending in "/" counts as a folder even when it does not exist yet. An existing directory
// without the slash also counts. The error_code keeps is_directory from throwing; when it fails,
// the path is treated as a file.
TargetLayout LayoutOf(StringView TargetPath) {
  std::error_code error;
  const bool isFolder = TargetPath.ends_with(u'/') ||
                        std::filesystem::is_directory(std::filesystem::path(StringToUtf8(TargetPath)), error);
  // A folder target leaves the extension and name empty, so every page is named after the source
  // and typed by its bit depth.
  if (isFolder) return {TzoFiles::CheckPathExt(TargetPath), String(), String()};
  return {imaging_files::FileFolder(TargetPath), FileTypes::GetLowerCaseExtension(TargetPath),
          TzoFiles::ExtractPureFileName(TargetPath)};
}

// Clears a given list; gathers into a list of the call's own otherwise.
class NameList {
 public:
  // The given list is cleared too, so names from earlier calls never mix with this run's. own_ is
  // declared before list_, so it is constructed first.
  explicit NameList(TStringList* given) : list_(given != nullptr ? *given : own_) { list_.Clear(); }
  void Add(const String& name) { list_.Add(name); }

 private:
  TStringList own_;
  TStringList& list_;
};

}  // namespace

bool PdfToImages::ConvertPDFtoImages(StringView SourceFile, StringView TargetPath, int32_t RenderDPI,
                                     int32_t JPEGQuality, TStringList* TargetFiles) {
  // A missing source answers false before the list is cleared or any folder is made.
  if (!TzoFiles::FileExists(SourceFile)) return false;
  NameList names(TargetFiles);
  const String folder = TzoFiles::CheckPathExt(TargetPath);
  TzoFiles::CreatePath(folder, true);
  // The folder is created before the type check, so a non-PDF source throws only after the folder
  // exists.
  RequirePdf(SourceFile);
  const String base = folder + TzoFiles::ExtractPureFileName(SourceFile) + u"-";
  bool placed = true;
  ImageTargets::ForEachPdfPage(
      SourceFile, static_cast<float>(RenderDPI), 0,
      [&](platform::RasterImage& image, int32_t page, int32_t pageCount) {
        // After a failed placement, the remaining pages are still handed over but skipped, and the
        // first false stands as the result.
        if (!placed) return;
        const String name =
            base + imaging_files::PageNumber(page, pageCount) + (Is1Bit(image) ? u".tif" : u".jpg");
        placed = SavePageFile(image, name, JPEGQuality);
        if (placed) names.Add(name);
      });
  return placed;
}

bool PdfToImages::ConvertPDFtoImages(StringView SourceFile, StringView TargetPath, TStringList* TargetFiles,
                                     int32_t RenderDPI, int32_t JPEGQuality, bool ConvertTo1BPP,
                                     bool EdgeEnhance, int32_t PageLimit,
                                     TzoBinarizationMode BinarizationMode, StringView Prefix) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  NameList names(TargetFiles);
  const TargetLayout target = LayoutOf(TargetPath);
  if (!target.folder.empty()) TzoFiles::CreatePath(target.folder, true);
  RequirePdf(SourceFile);
  const String sourceName = TzoFiles::ExtractPureFileName(SourceFile);
  bool placed = true;
  ImageTargets::ForEachPdfPage(
      SourceFile, static_cast<float>(RenderDPI), PageLimit,
      [&](platform::RasterImage& image, int32_t page, int32_t pageCount) {
        if (!placed) return;
        // Only pages that are not already 1-bit are binarised, and every page that ends up 1-bit
        // is later named ".tif" when no extension is given.
        if (ConvertTo1BPP && !Is1Bit(image)) MakeOneBit(image, EdgeEnhance, BinarizationMode);
        const String number = u"-" + imaging_files::PageNumber(page, pageCount);
        String name;
        // A target extension applies to every page whatever its bit depth. For example,
        // out/scan.png with Prefix "p_" and 12 pages gives out/p_scan-002.png for page 2.
        if (!target.extension.empty()) {
          name = target.folder + String(Prefix) + (target.name.empty() ? sourceName : target.name) + number +
                 target.extension;
        } else {
          name = target.folder + String(Prefix) + sourceName + number + (Is1Bit(image) ? u".tif" : u".jpg");
        }
        placed = SavePageFile(image, name, JPEGQuality);
        if (placed) names.Add(name);
      });
  return placed;
}

bool PdfToImages::ConvertPDFtoTIFF(StringView SourceFile, StringView TargetFile, int32_t RenderDPI,
                                   bool ConvertTo1BPP, bool EdgeEnhance, int32_t PageLimit,
                                   TzoBinarizationMode BinarizationMode, int32_t JpegQuality) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  TzoFiles::CreatePath(TargetFile, true);
  const auto write = [&](const std::string& path) {
    platform::MixedTiffWriter writer;
    ImageTargets::ForEachPdfPage(SourceFile, static_cast<float>(RenderDPI), PageLimit,
                                 [&](platform::RasterImage& image, int32_t page, int32_t) {
                                   // Unlike the file variant, every page is binarised here when
                                   // ConvertTo1BPP is set, even a page that is already 1-bit.
                                   int32_t compression = kTiffJpeg;
                                   if (ConvertTo1BPP) {
                                     MakeOneBit(image, EdgeEnhance, BinarizationMode);
                                     compression = kTiffGroup4;
                                   }
                                   // Page 1 opens the multipage file at path and every later page
                                   // is appended, so pages must arrive starting with page 1.
                                   Check(page == 1
                                             ? writer.StartMultiPage(path, image, compression, JpegQuality)
                                             : writer.AddPage(image, compression, JpegQuality));
                                 });
    // Close's status becomes the lambda's result, which WriteTarget uses to decide whether the
    // written file replaces TargetFile.
    return writer.Close();
  };
  return ImageTargets::WriteTarget(TargetFile, write);
}

}  // namespace zo
