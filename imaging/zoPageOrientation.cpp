// zoPageOrientation.cpp: page orientation through the OCR stand-in.
#include "imaging/zoPageOrientation.h"

#include "config/zoNorvo.h"
#include "imaging/zoImageTargets.h"

namespace zo {

int32_t PageOrientation::Of(const platform::RasterImage& image) {
  // The folder is looked up on the first page: a job that judges none leaves the configuration alone.
  if (!folderSet_) {
    ocr_.SetResourceFolder(StringToUtf8(TzoNorvo::GetOCRDataPath(zoOCR_Tesseract)));
    folderSet_ = true;
  }
  int32_t degrees = 0;
  if (ocr_.SetImage(image) != platform::sdk_status::kOk) return 0;
  // Without orientation data the engine cannot tell: the page is taken as upright.
  if (ocr_.GetOrientation(degrees) != platform::sdk_status::kOk) return 0;
  return degrees;
}

int32_t PageOrientation::TurnUpright(platform::RasterImage& image) {
  const int32_t degrees = Of(image);
  if (const int32_t code = ImageTargets::RotateBackCode(degrees); code != 0) (void)image.Rotate(code);
  return degrees;
}

}  // namespace zo
