// zoPdfCreation.h: one PDF made from image files, a page per image or TIFF page (imaging).
// PdfCreation is stateless; each call makes and frees its own imaging objects, so calls writing
// distinct files may run concurrently. Reach it through TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "imaging/zoPageInfo.h"
#include "platform/imagingsdk/zoSdkPdf.h"

namespace zo {

class PdfCreation {
 public:
  // Writes TargetFile (its folders created) with one page per source image, every page of a TIFF in
  // order, each page sized to its image at the image's resolution; the document information from
  // FileMetaData and the imaging producer. MRC stores the pages of non-TIFF images compactly (JPEG at
  // JPEGQuality, 1-bit pages Group 4); otherwise JPEG files are taken over as they are and other
  // images stored losslessly. JP2Quality is the JPEG 2000 rate setting of the document. Nothing is
  // written before every page was added. True once written.
  // Throws "unknown PDF conformance type" for zoPDF_Unknown, "invalid file type (<name>)" for a source
  // that is no image by extension, the SDK status message when an image (every page of a TIFF) cannot
  // be read or added, and "saving pdf to <TargetFile> exception!" when the document cannot be written.
  // A CMYK JPEG stored inverted (with an Adobe segment) is marked so that readers show its colours.
  static bool CreatePDF(const TStrings& SourceFiles, StringView TargetFile, const TzoFileMetaData& FileMetaData,
                        TzoPDFConformance PDFConformance, bool MRC, int32_t JPEGQuality, int32_t JP2Quality);
  // PDFA true: PDF/A-1b, else a plain PDF.
  static bool CreatePDF(const TStrings& SourceFiles, StringView TargetFile, const TzoFileMetaData& FileMetaData,
                        bool PDFA, bool MRC, int32_t JPEGQuality, int32_t JP2Quality);
  static bool CreatePDF(StringView SourceFile, StringView TargetFile, const TzoFileMetaData& FileMetaData, bool PDFA,
                        bool MRC, int32_t JPEGQuality, int32_t JP2Quality);
  static bool CreatePDF(const TStrings& SourceFiles, StringView TargetFile, StringView Title, StringView Author,
                        StringView Subject, StringView KeyWords, StringView Creator, bool PDFA, bool MRC,
                        int32_t JPEGQuality, int32_t JP2Quality);
};

namespace pdf_creation {
// Adds the image file as a new page: with mrc its colour part as JPEG (a failure raises the SDK status
// message), otherwise as the stand-in chooses, a JPEG file's bytes taken over as they are; an unreadable
// file adds nothing.
void AddImagePage(platform::PdfDocument& pdf, StringView file, bool mrc);
}  // namespace pdf_creation

}  // namespace zo
