// zoTIFF.h: our own reader of a TIFF file's header and directory chain (imaging).
// TzoTIFF is stateless: every call keeps its parse state to itself, so calls may run concurrently.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"

namespace zo {

// Facts of a TIFF file: the page count and the first page's size, compression and resolution. Fields
// whose tag the first directory lacks stay 0 (CompType 1 "No", the format's default).
struct TzoTIFFInfo {
  int32_t Width = 0;     // tag 256
  int32_t Height = 0;    // tag 257
  int32_t XRes = 0;      // tag 282, the rational rounded half to even (0 for a zero denominator)
  int32_t YRes = 0;      // tag 283
  int32_t Images = 0;    // directories in the chain
  int32_t CompType = 0;  // tag 259, low 16 bits
  AnsiString CompStr;    // the compression's name ("No", "LZW", ...)
};

class TzoTIFF final {
 public:
  TzoTIFF() = delete;

  // Reads AFile's header and counts its directories. True with TIFFinfo filled when the header is
  // valid ("II" or "MM" and 42) and at least one directory was counted; false, TIFFinfo untouched, for
  // a bad header or a first offset of 0. The walk ends at an offset of 0, at a next offset pointing at
  // itself or at any directory already counted, at a directory cut short by the file's end, and after
  // 1048576 directories. Throws zo::Exception ("EFOpenError") only when the file cannot be opened.
  static bool ReadTIFFInfo(StringView AFile, TzoTIFFInfo& TIFFinfo);

  // The name of a compression code: "No", "CCITT 1D", ... or "an Invalid (0000XXXX) type of".
  [[nodiscard]] static AnsiString CompressionName(int32_t CompType);
};

}  // namespace zo
