// zoImaging.h: TzoImaging, the image and PDF operations (imaging).
// TzoImaging is stateless: every operation is class-level (TzoImaging::Stamp(...)) and makes and frees
// its own imaging objects, so operations on distinct files may run concurrently.
#pragma once

#include "imaging/zoBinarisation.h"
#include "imaging/zoColourRemoval.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoFullText.h"
#include "imaging/zoImageCleanup.h"
#include "imaging/zoImageConversion.h"
#include "imaging/zoImagingStatus.h"
#include "imaging/zoImagingUnits.h"
#include "imaging/zoOfficeConversion.h"
#include "imaging/zoOmr.h"
#include "imaging/zoPageInfo.h"
#include "imaging/zoPdfCreation.h"
#include "imaging/zoPdfImages.h"
#include "imaging/zoPdfPages.h"
#include "imaging/zoPdfToImages.h"
#include "imaging/zoReadablePdf.h"
#include "imaging/zoStamp.h"
#include "imaging/zoThumbnails.h"
#include "imaging/zoTiffPages.h"
#include "imaging/zoWebImages.h"

namespace zo {

class TzoImaging final : public ImagingStatus,
                         public FileTypes,
                         public ImagingUnits,
                         public Stamping,
                         public ColourRemoval,
                         public Binarisation,
                         public ImageConversion,
                         public WebImages,
                         public Thumbnails,
                         public PdfImages,
                         public PageInfo,
                         public PdfCreation,
                         public PdfPages,
                         public TiffPages,
                         public OpticalMarkReading,
                         public ImageCleanup,
                         public PdfToImages,
                         public OfficeConversion,
                         public FullText,
                         public ReadablePdf {
 public:
  TzoImaging() = delete;
};

}  // namespace zo
