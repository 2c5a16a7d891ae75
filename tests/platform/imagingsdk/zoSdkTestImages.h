// zoSdkTestImages.h: loading a test image that must load (tests of platform/imagingsdk).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::test {

// The image in path; a failure to load it fails the test and gives an empty image.
inline platform::RasterImage LoadOrFail(const std::string& path) {
  platform::RasterImage image;
  EXPECT_EQ(image.LoadFromFile(path), platform::sdk_status::kOk) << path;
  return image;
}

}  // namespace zo::test
