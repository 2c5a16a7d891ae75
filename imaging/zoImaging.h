// zoImaging.h: TzoImaging, the image and PDF operations (imaging).
// TzoImaging is stateless: every operation is class-level (TzoImaging::Stamp(...)) and makes and frees
// its own imaging objects, so operations on distinct files may run concurrently.
#pragma once

#include "imaging/zoFileTypes.h"
#include "imaging/zoImageCleanup.h"
#include "imaging/zoImagingStatus.h"
#include "imaging/zoImagingUnits.h"
#include "imaging/zoOmr.h"
#include "imaging/zoStamp.h"

namespace zo {

class TzoImaging final : public ImagingStatus, public FileTypes, public ImagingUnits, public Stamping,
                         public OpticalMarkReading, public ImageCleanup {
 public:
  TzoImaging() = delete;
};

}  // namespace zo
