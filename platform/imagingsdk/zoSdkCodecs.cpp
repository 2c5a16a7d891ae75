// zoSdkCodecs.cpp: the choice between the JBIG2 and TGA readers.
#include "platform/imagingsdk/zoSdkCodecs.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>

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

}  // namespace

SdkStatus LoadCodecImage(RasterImage& image, std::string_view bytes, std::string_view name) {
  if (IsJbig2File(bytes) || HasExtension(name, {".jbg", ".jb2", ".jbig", ".jbig2"})) {
    return LoadJbig2FromMemory(image, bytes, {}, 1);
  }
  if (HasExtension(name, {".tga"}) || (name.empty() && LooksLikeTga(bytes)))
    return LoadTgaFromMemory(image, bytes);
  RasterPages::Clear(image);
  return sdk_status::kUnknownImageFormat;
}

}  // namespace zo::platform
