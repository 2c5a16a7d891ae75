// zoOmr.h: optical mark reading in zones of image, TIFF and PDF pages (imaging).
// OpticalMarkReading is stateless; each call makes and frees its own imaging objects, so calls may run
// concurrently. Reach it through TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

enum TzoOMRType : int32_t { zoOMR_Rectangle = 0, zoOMR_Oval = 1 };

// One zone to read. Zone is in twips from the page's top-left corner; Page counts from 1 (PDF and
// TIFF sources); Default is answered when the page does not exist; Sensitivity goes to the detection
// unchanged (0..100, higher finds fainter marks).
struct TzoOMRZone {
  int32_t Id = 0;
  TRect Zone;
  int32_t Page = 0;
  bool Default = false;
  TzoOMRType OMRType = zoOMR_Rectangle;
  double Sensitivity = 0;
};
using TzoOMRZones = std::vector<TzoOMRZone>;

// One answer: Id, Zone and Page of its zone, whether a mark was found and the detection's confidence
// (100 for a default answer).
struct TzoOMRResult {
  int32_t Id = 0;
  TRect Zone;
  int32_t Page = 0;
  bool Value = false;
  int32_t Confidence = 0;
};
using TzoOMRResults = std::vector<TzoOMRResult>;

inline constexpr std::string_view kMsgOfficeConversion = "office conversion exception";

class OpticalMarkReading {
 public:
  // One answer per zone, in the zones' order. TIFF and PDF pages are straightened before their zones
  // are read (a PDF page rendered at 300 dpi); a page is read again whenever the zone before names
  // another page; a zone on a page beyond the last is answered with its Default. Every zone of any
  // other image is read on its one page. An office file is read through its pages rendered to a
  // temporary TIFF (ConvertOfficeToTIFF), removed afterwards; one the converter cannot read has no
  // pages, so every zone gets its Default. Throws "invalid file type (<SourceFile>)" for other files and
  // kMsgOfficeConversion when the office conversion answers false.
  [[nodiscard]] static TzoOMRResults ReadOMR(StringView SourceFile, const TzoOMRZones& Zones);
  // Turns an image of a marker into a thick 1-bit TIFF at 200 dpi (Group 4) at TargetFile: binarised,
  // rescaled, then thickened three times by one pixel. True when written; throws the SDK status
  // message when the source cannot be read or the target written.
  static bool PrepareMarker(StringView SourceFile, StringView TargetFile);
};

}  // namespace zo
