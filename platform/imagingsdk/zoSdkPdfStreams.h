// zoSdkPdfStreams.h: decoding of PDF stream data for the stand-in's PDF units (platform/imagingsdk).
// Internal to platform/imagingsdk; stateless. Every function may throw PoDoFo::PdfError on damaged
// objects; callers catch it.
#pragma once

#include <podofo/podofo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {

// The stream's bytes as stored (filtered false) or decoded by PoDoFo's filters.
[[nodiscard]] std::string PdfStreamBytes(const PoDoFo::PdfObject* stream, bool filtered);
// The name an object holds, "" for any other object.
[[nodiscard]] std::string PdfNameOf(const PoDoFo::PdfObject* object);
// A content stream decoded; Flate data (as nearly all is) at most 64 MiB of it.
[[nodiscard]] std::string PdfContentBytes(PoDoFo::PdfObject* stream);
// A content stream decoded whole into out; false when it cannot be decoded or decodes to more than
// 64 MiB (a cut-off content must not pass for the page's drawing).
[[nodiscard]] bool PdfContentWhole(PoDoFo::PdfObject* stream, std::string& out);
// The page object's content streams decoded and joined.
[[nodiscard]] std::string PdfPageContent(PoDoFo::PdfObject* page);
// The page object's content streams, in drawing order (none for a page without content).
[[nodiscard]] std::vector<PoDoFo::PdfObject*> PdfContentStreams(PoDoFo::PdfObject* page);
// The pixels of an image object: JPEG and JPEG 2000 data decoded as it stands, fax data through a
// TIFF wrapper, JBIG2 data with its globals through jbig2dec, other data through its filters (Flate
// through zlib, bounded by the image's size). kPdfInvalidContent for damaged data or an absurd size,
// kUnsupportedImageFormat for data the stand-in cannot decode (filter chains before JPEG, fax or
// JBIG2, unusual colour spaces).
SdkStatus DecodePdfImage(PoDoFo::PdfObject* image, PoDoFo::PdfVecObjects& objects, PixPtr& out);

}  // namespace zo::platform
