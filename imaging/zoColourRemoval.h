// zoColourRemoval.h: one colour of every page of an image turned white (imaging).
// ColourRemoval is stateless; each call makes and frees its own imaging objects. Reach it through
// TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"

namespace zo {

class ColourRemoval {
 public:
  // Turns every pixel whose red, green and blue each lie within Threshold (0..255 units) of the colour
  // into white, on every page, and writes the result to TargetFile: a TIFF source as a multipage TIFF
  // whatever the target's extension (Group 4 when its first page is 1 bit, else LZW), any other image by
  // the target's extension. A target naming the source replaces it through a file beside it; an
  // existing target is replaced the same way. With DeleteSource the source is deleted after success
  // (never when it is the target).
  // False without writing for a missing source, one that is no image by extension, and one whose first
  // page is 1 bit; false when the final rename over the source fails. Throws the SDK status message when
  // the image cannot be loaded or written and "unsupported target file type (<TargetFile>)" for a
  // non-TIFF source with a target of another type (".tif" included); the source then stays as it was.
  static bool RemoveColor(StringView SourceFile, StringView TargetFile, bool DeleteSource, uint8_t Red,
                          uint8_t Green, uint8_t Blue, double Threshold);
};

}  // namespace zo
