// zoSdkTiff.cpp: Leptonica behind TIFF page writing and TIFF merging.
#include "platform/imagingsdk/zoSdkTiff.h"

#include <leptonica/allheaders.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

// The writer takes a JPEG quality; Group 4 and LZW pages never use it.
constexpr int32_t kUnusedJpegQuality = 75;

// Mode "w" creates or replaces the file and "a" appends a page. pixWriteTiff returns 0 on success.
SdkStatus WriteTiffPage(const std::string& path, PIX* pix, TiffCompression compression, const char* mode) {
  return pixWriteTiff(path.c_str(), pix, TiffFormatFor(pix, compression), mode) == 0 ? kOk : kCannotCreateFile;
}

}  // namespace

SdkStatus SaveSelectedPageAsTiff(const RasterImage& image, std::string_view path, TiffCompression compression) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  // Written with "w", so any file at path is replaced.
  return WriteTiffPage(std::string(path), page, compression, "w");
}

// Only the first page written uses "w"; every later page, from this file and the ones after it, is
// appended. A file's format is found from its content: TIFFs are loaded with all their pages, and
// other files through LoadFromFile.
SdkStatus TiffMergeFiles(const std::vector<std::string>& files, std::string_view path, TiffCompression compression) {
  if (files.empty()) return kInvalidParameter;
  const std::string target(path);
  SdkStatus status = kOk;
  const char* mode = "w";
  for (const std::string& file : files) {
    RasterImage image;
    l_int32 format = IFF_UNKNOWN;
    const bool tiff = findFileFormat(file.c_str(), &format) == 0 && IsTiffFormat(format);
    status = tiff ? image.LoadMultiPageTiff(file) : image.LoadFromFile(file);
    for (int32_t page = 1; status == kOk && page <= image.GetPageCount(); ++page) {
      (void)image.SelectPage(page);
      status = WriteTiffPage(target, RasterPages::Current(image), compression, mode);
      mode = "a";
    }
    if (status != kOk) break;
  }
  // On a failure the partly written target is removed, including pages from files that succeeded
  // earlier.
  if (status != kOk) ::unlink(target.c_str());
  return status;
}

SdkStatus MultiPageTiffWriter::Start(std::string_view path, const RasterImage& image, TiffCompression compression) {
  // The compression is stored so that every later Add uses the same one.
  compression_ = static_cast<int32_t>(compression);
  const SdkStatus status = writer_.StartMultiPage(path, image, compression_, kUnusedJpegQuality);
  // The writer counts as open only when the first page was written.
  open_ = status == kOk;
  return status;
}

SdkStatus MultiPageTiffWriter::Add(const RasterImage& image) {
  if (!open_) return kWrongState;
  return writer_.AddPage(image, compression_, kUnusedJpegQuality);
}

// open_ is cleared before the close, so a second Close answers kWrongState even when this one
// fails.
SdkStatus MultiPageTiffWriter::Close() {
  if (!open_) return kWrongState;
  open_ = false;
  return writer_.Close();
}

}  // namespace zo::platform
