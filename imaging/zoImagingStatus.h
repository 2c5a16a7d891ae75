// zoImagingStatus.h: imaging SDK status messages and result checks (imaging).
// ImagingStatus is stateless and reentrant; reach it through TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"

namespace zo {

class ImagingStatus {
 public:
  // The fixed English text of an SDK status: "" for 0, the listed text for a known code, else
  // "GdPicture exception (" + the code as unsigned hex, at least 10 digits + ")". Never throws.
  [[nodiscard]] static String GetGdPictureErrorMessage(int32_t Code);
  // True when Code is 0. With RaiseExceptions a non-zero Code throws zo::Exception ("Exception") with
  // the code's message instead of answering false.
  static bool CheckGdPictureResult(int32_t Code, bool RaiseExceptions);
  // True when an imaging object of the SDK can be made; any failure gives false. Never throws.
  [[nodiscard]] static bool IsGdPictureAvailable() noexcept;
  // Asks the SDK to collect garbage; always true, a failure raises its status message.
  static bool ForceGarbageCollection();
};

}  // namespace zo
