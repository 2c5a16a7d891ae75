// zoBinarisation.cpp: binarisation methods and orientation through the imaging stand-in.
#include "imaging/zoBinarisation.h"

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoStamp.h"

namespace zo {
namespace {

constexpr int32_t kBradleyThreshold = 38;
constexpr float kSauvolaFactor = 0.35F;

// The turn that brings a page standing at degrees back upright: 90 by code 3, 180 by 2, 270 by 1.
int32_t RotateBackCode(int32_t degrees) {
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

int32_t Orientation(const platform::RasterImage& image) {
  int32_t degrees = 0;
  if (image.GetOrientation(degrees) != platform::sdk_status::kOk) return 0;
  return degrees;
}

}  // namespace

bool Binarisation::BinarizeImage(platform::RasterImage& oGdPImaging, TzoBinarizationMode Mode) {
  platform::SdkStatus status = platform::sdk_status::kOk;
  switch (Mode) {
    case zoBM_Default:
      status = oGdPImaging.ConvertTo1Bpp();
      break;
    case zoBM_Fast:
      status = oGdPImaging.ConvertTo1BppFast();
      break;
    case zoBM_Bradley:
      status = oGdPImaging.ConvertTo1BppBradley(kBradleyThreshold);
      break;
    case zoBM_Sauvola:
      status = oGdPImaging.ConvertTo1BppSauvola(kSauvolaFactor);
      break;
    case zoBM_Otsu:
      status = oGdPImaging.ConvertTo1BppAT();
      break;
    default:
      throw Exception(Utf8ToString(kMsgInvalidBinarizationMode));
  }
  ImageTargets::Check(status);
  return true;
}

int32_t Binarisation::GetImageOrientation(StringView FileName) {
  if (!TzoFiles::FileExists(FileName)) return 0;
  platform::RasterImage image;
  // The load is not tested: an image that cannot be read has no text to judge.
  (void)image.LoadFromFile(StringToUtf8(FileName));
  return Orientation(image);
}

bool Binarisation::AutoRotateImage(StringView FileName, bool Deskew) {
  if (!TzoFiles::FileExists(FileName) || !FileTypes::IsImage(FileName)) return false;
  const String temp = Stamping::GetStampTempFileName(FileName);
  const std::string file = StringToUtf8(FileName);
  platform::RasterImage image;

  if (FileTypes::IsTIFF(FileName)) {
    ImageTargets::Check(image.LoadMultiPageTiff(file));
    const int32_t compression = image.GetTiffCompression();
    const int32_t pages = image.GetPageCount() < 2 ? 1 : image.GetPageCount();
    int32_t turned = 0;
    for (int32_t page = 1; page <= pages; ++page) {
      (void)image.SelectPage(page);
      const int32_t degrees = Orientation(image);
      turned += degrees;
      // These statuses are not tested: a page that cannot be turned or straightened stays as it is.
      if (const int32_t code = RotateBackCode(degrees); code != 0) (void)image.Rotate(code);
      if (Deskew) (void)image.AutoDeskew();
    }
    if (turned == 0) return true;
    const std::string path = StringToUtf8(temp);
    if (const platform::SdkStatus status =
            image.SaveAsTiff(path, static_cast<platform::TiffCompression>(compression));
        status != platform::sdk_status::kOk) {
      ImageTargets::Discard(temp);
      ImageTargets::Check(status);
    }
    return ImageTargets::ReplaceFile(temp, FileName);
  }

  ImageTargets::Check(image.LoadFromFile(file));
  const int32_t degrees = Orientation(image);
  if (const int32_t code = RotateBackCode(degrees); code != 0) ImageTargets::Check(image.Rotate(code));
  if (Deskew) ImageTargets::Check(image.AutoDeskew());
  if (degrees == 0) return true;
  if (!FileTypes::IsJPEG(temp) && !FileTypes::IsJBIG(temp) && !FileTypes::IsBMP(temp)) return true;
  const std::string path = StringToUtf8(temp);
  if (const platform::SdkStatus status = ImageTargets::SaveByExtension(image, temp, path, ImageSaveOptions{});
      status != platform::sdk_status::kOk) {
    ImageTargets::Discard(temp);
    ImageTargets::Check(status);
  }
  return ImageTargets::ReplaceFile(temp, FileName);
}

}  // namespace zo
