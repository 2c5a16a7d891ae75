// zoSdkCodecs.cpp: the choice between the JBIG2, TGA and small PNM readers.
#include "platform/imagingsdk/zoSdkCodecs.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>
#include <utility>

#include "platform/imagingsdk/zoSdkJbig2.h"
#include "platform/imagingsdk/zoSdkRasterPages.h"
#include "platform/imagingsdk/zoSdkTga.h"

namespace zo::platform {
namespace {

// True when name ends in one of the extensions (dot included), ASCII case ignored.
bool HasExtension(std::string_view name, std::initializer_list<std::string_view> extensions) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return false;
  std::string extension(name.substr(dot));
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(extensions.begin(), extensions.end(), extension) != extensions.end();
}

// "P1" to "P7" and a blank open every portable anymap. Leptonica sniffs its formats from 12 bytes, so
// smaller ones (a 1x1 or 7x3 binary PBM takes 8 or 10 bytes) come here; a header that fits in so few
// bytes cannot announce a large raster.
bool IsPnm(std::string_view bytes) noexcept {
  return bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
         std::isspace(static_cast<unsigned char>(bytes[2])) != 0;
}

SdkStatus LoadPnm(RasterImage& image, std::string_view bytes) {
  RasterPages::Clear(image);
  PixPtr pix(pixReadMemPnm(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
  if (!pix) return sdk_status::kUnknownImageFormat;
  RasterPages::Append(image, std::move(pix));
  return sdk_status::kOk;
}

}  // namespace

SdkStatus LoadCodecImage(RasterImage& image, std::string_view bytes, std::string_view name) {
  if (IsJbig2File(bytes) || HasExtension(name, {".jbg", ".jb2", ".jbig", ".jbig2"})) {
    return LoadJbig2FromMemory(image, bytes, {}, 1);
  }
  if (HasExtension(name, {".tga"}) || (name.empty() && LooksLikeTga(bytes)))
    return LoadTgaFromMemory(image, bytes);
  if (IsPnm(bytes)) return LoadPnm(image, bytes);
  RasterPages::Clear(image);
  return sdk_status::kUnknownImageFormat;
}

}  // namespace zo::platform
