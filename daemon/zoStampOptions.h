// zoStampOptions.h: the PDF stamp settings of the base configuration (daemon).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo::daemon {

inline constexpr std::u16string_view kMsgUnsupportedStampEngine = u"Unsupported Engine!";

enum TStampEngine : uint8_t { zoSE_AdultPDF, zoSE_Amyuni, zoSE_GdPicture };

// The PDF stamp settings of the base configuration.
struct TStampOptions {
  TStampEngine Engine = zoSE_GdPicture;
  String Text = u"COPY";
  String Font = u"Arial";
  int32_t Left = 3000;
  int32_t Top = 9000;
  int32_t Rotation = 450;  // tenths of a degree
  int32_t Size = 170;
  uint8_t Red = 0;
  uint8_t Green = 0;
  uint8_t Blue = 255;
  uint8_t Alpha = 100;
};

// One stamp-removal definition: an object whose text holds TextPart in font Font (upper-cased) with a
// size in [MinFontSize, MaxFontSize].
struct TStampRemoveDef {
  String TextPart;
  String Font;
  int32_t MinFontSize = 15;
  int32_t MaxFontSize = 99;
};
using TStampRemoveDefs = std::vector<TStampRemoveDef>;

// Bounds of the child process that stamps one PDF: the PDF library is not trusted with hostile files.
struct TStampLimits {
  // Address space: MemoryBaseMB MiB plus MemoryFileFactor times the file's size.
  int32_t MemoryBaseMB = 512;
  int32_t MemoryFileFactor = 8;
  // CPU time of one child, in seconds.
  int32_t CpuSeconds = 20;
  // Wall time of all children of one stamping call together, in seconds: the longest a request
  // holds DocLock for stamping.
  int32_t TimeSeconds = 30;
};

}  // namespace zo::daemon
