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

using Pix = PixPtr;


l_int32 TiffType(PIX* pix, TiffCompression compression) {
  return pixGetDepth(pix) == 1 && compression != TiffCompression::Lzw ? IFF_TIFF_G4 : IFF_TIFF_LZW;
}

SdkStatus WriteTiffPage(const std::string& path, PIX* pix, TiffCompression compression, const char* mode) {
  return pixWriteTiff(path.c_str(), pix, TiffType(pix, compression), mode) == 0 ? kOk : kCannotCreateFile;
}

}  // namespace

SdkStatus SaveSelectedPageAsTiff(const RasterImage& image, std::string_view path, TiffCompression compression) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  return WriteTiffPage(std::string(path), page, compression, "w");
}

SdkStatus TiffMergeFiles(const std::vector<std::string>& files, std::string_view path, TiffCompression compression) {
  if (files.empty()) return kInvalidParameter;
  const std::string target(path);
  SdkStatus status = kOk;
  const char* mode = "w";
  for (const std::string& file : files) {
    RasterImage image;
    l_int32 format = IFF_UNKNOWN;
    const bool tiff = findFileFormat(file.c_str(), &format) == 0 && format >= IFF_TIFF && format <= IFF_TIFF_JPEG;
    status = tiff ? image.LoadMultiPageTiff(file) : image.LoadFromFile(file);
    for (int32_t page = 1; status == kOk && page <= image.GetPageCount(); ++page) {
      (void)image.SelectPage(page);
      status = WriteTiffPage(target, RasterPages::Current(image), compression, mode);
      mode = "a";
    }
    if (status != kOk) break;
  }
  if (status != kOk) ::unlink(target.c_str());
  return status;
}

SdkStatus MultiPageTiffWriter::Start(std::string_view path, const RasterImage& image, TiffCompression compression) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  std::string file(path);
  if (const SdkStatus status = WriteTiffPage(file, page, compression, "w"); status != kOk) return status;
  path_ = std::move(file);
  compression_ = compression;
  return kOk;
}

SdkStatus MultiPageTiffWriter::Add(const RasterImage& image) {
  PIX* page = RasterPages::Current(image);
  if (path_.empty() || page == nullptr) return kWrongState;
  return WriteTiffPage(path_, page, compression_, "a");
}

SdkStatus MultiPageTiffWriter::Close() {
  if (path_.empty()) return kWrongState;
  path_.clear();
  return kOk;
}

}  // namespace zo::platform
