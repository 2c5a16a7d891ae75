// zoSdkPdf.h: a PDF document loaded for stamping and saving (platform/imagingsdk).
// A PdfDocument is move-only and not synchronised. Pages are numbered from 1; page-wise calls work on
// the selected page. Positions and sizes are in the measurement unit set, from the origin set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

// The SDK's codes for what the stamp uses: unit 1 = millimetre (the default is the point), origin
// 1 = top left of the page's visible box (the default is bottom left), text mode 0 = fill.
enum class PdfMeasurementUnit : int32_t { Point = 0, Millimetre = 1 };
enum class PdfOrigin : int32_t { BottomLeft = 0, TopLeft = 1 };
enum class PdfTextMode : int32_t { Fill = 0, Stroke = 1, FillStroke = 2, Invisible = 3 };

// ---- Documents made by the stand-in (zoSdkPdfPages.cpp) ----

// The level of a new document, by the SDK's conformance codes: PDF/A and PDF/UA documents carry their
// identification in XMP metadata and an sRGB output intent; a version code sets the header's version.
enum class PdfConformance : int32_t {
  Common = 0,
  PdfA1a = 1,
  PdfA1b = 2,
  PdfA2a = 3,
  PdfA2u = 4,
  PdfA2b = 5,
  PdfA3a = 6,
  PdfA3u = 7,
  PdfA3b = 8,
  Pdf10 = 12,
  Pdf11 = 13,
  Pdf12 = 14,
  Pdf13 = 15,
  Pdf14 = 16,
  Pdf15 = 17,
  Pdf16 = 18,
  Pdf17 = 19,
  Pdf20 = 20,
  PdfUA1 = 21,
};

class RasterImage;
enum class PdfImageEncoding : int32_t;

class PdfDocument final {
 public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Reads the whole file into memory and parses it; a damaged file is read as zoSdkPdfLoad.h says (through
  // a table rebuilt from its objects, or refused when its page tree stays unsound). kPdfCannotOpenFile
  // when it cannot be read, kPdfInvalidContent when it is no readable PDF, kPdfPasswordNeeded for a file
  // that needs a password to open, kPdfCannotBeDecrypted for encryption the stand-in cannot undo. A file
  // encrypted with an owner password only opens like any other and is written back with its
  // encryption. Page 1 is selected.
  SdkStatus LoadFromFile(std::string_view path);
  // Forgets the document; further calls answer kWrongState.
  SdkStatus CloseDocument() noexcept;

  [[nodiscard]] int32_t GetPageCount() const noexcept;
  SdkStatus SelectPage(int32_t page);

  // Registers the family's TrueType face (resolved and checked as zoSdkFonts.h says) to be embedded,
  // as a subset with subset. Returns the font's resource name, or "" when the face is not found (its
  // status is then in LastFontStatus()).
  std::string AddTrueTypeFont(std::string_view familyUtf8, bool bold, bool italic, bool subset);
  [[nodiscard]] SdkStatus LastFontStatus() const noexcept;

  SdkStatus SetTextMode(PdfTextMode mode);
  SdkStatus SetFillAlpha(uint8_t alpha);
  SdkStatus SetFillColor(uint8_t red, uint8_t green, uint8_t blue);
  SdkStatus SetOrigin(PdfOrigin origin);
  SdkStatus SetMeasurementUnit(PdfMeasurementUnit unit);
  // The text size in points.
  SdkStatus SetTextSize(float size);

  // Size of the selected page's visible box in the measurement unit (0 without a document).
  [[nodiscard]] float GetPageWidth() const;
  [[nodiscard]] float GetPageHeight() const;
  // Width of textUtf8 in the registered font at fontSize points, in the measurement unit; 0 for an
  // unknown font.
  [[nodiscard]] float GetTextWidth(std::string_view fontResource, std::string_view textUtf8, float fontSize) const;
  // Draws textUtf8 on the selected page with the fill colour, alpha, text mode and size set: its
  // baseline starts at (x, y) and turns by angle degrees counter-clockwise around that point. The page's
  // own content is wrapped in a saved graphics state first, so its leftover state cannot move the text.
  SdkStatus DrawRotatedText(std::string_view fontResource, float x, float y, std::string_view textUtf8, float angle);

  SdkStatus SetProducer(std::string_view producerUtf8);

  // Writes the document to path (not the loaded file itself; replace it by renaming): the loaded bytes
  // unchanged followed by an incremental update (a document made here or read through a rebuilt table
  // is written whole). An encrypted document keeps its encryption and passwords. kCannotCreateFile /
  // kPdfGenericError on failure.
  SdkStatus SaveToFileInc(std::string_view path);

  // ---- Making, inspecting and changing documents (zoSdkPdfPages.cpp, zoSdkPdfContent.cpp) ----

  // Starts a new empty document at the level asked, replacing any open one.
  SdkStatus NewPDF(PdfConformance conformance);
  // The document information (kWrongState without a document).
  SdkStatus SetTitle(std::string_view titleUtf8);
  SdkStatus SetAuthor(std::string_view authorUtf8);
  SdkStatus SetSubject(std::string_view subjectUtf8);
  SdkStatus SetKeywords(std::string_view keywordsUtf8);
  SdkStatus SetCreator(std::string_view creatorUtf8);
  // The quality of images encoded as JPEG (1..100) and the rate of JPEG 2000 (1..512) from now on.
  SdkStatus SetJpegQuality(int32_t quality);
  SdkStatus SetJpeg2000Quality(int32_t rate);

  // Adds image's selected page as a new last page of its own, sized to the image at its resolution,
  // and selects it. sourceFile as EncodeSelectedPage (zoSdkImages.h) takes it.
  SdkStatus AddImageAsPage(const RasterImage& image, PdfImageEncoding encoding, std::string_view sourceFile = {});
  // Adds image's selected page as an image resource of the document, named in resource.
  SdkStatus AddImageResource(const RasterImage& image, std::string& resource);
  // Adds an empty last page of width x height (measurement unit) and selects it.
  SdkStatus NewPage(float width, float height);
  // Draws the image resource on the selected page into width x height with its lower left corner at
  // (x, y) (measurement unit, from the origin set).
  SdkStatus DrawImage(std::string_view resource, float x, float y, float width, float height);
  // Draws page of source (its visible box, unrotated) on the selected page into width x height with its
  // lower left corner at (x, y), as DrawImage places an image. The page's content, with what it uses,
  // is copied into this document as a form; what several drawn pages of one source share is copied once.
  // kPdfInvalidContent when the page's content cannot be read whole.
  SdkStatus DrawPage(const PdfDocument& source, int32_t page, float x, float y, float width, float height);
  // Removes the page; the selection moves to page 1.
  SdkStatus DeletePage(int32_t page);
  // Appends every page of other, in order, to this document with what the pages use, their inherited
  // size, resources and rotation, and other's outlines. Links between other's pages keep leading to them;
  // nothing else of other's document structure comes along. kPdfGenericError when a page cannot be
  // copied (this document is then unusable and must be closed).
  SdkStatus AppendDocument(const PdfDocument& other);
  // Writes the whole document to path (replacing a file there); an encrypted document keeps its
  // encryption and passwords.
  SdkStatus SaveToFile(std::string_view path);

  // Facts of the selected page's content (and the forms it draws); false or 0 without a document.
  // Content that cannot be read counts as text, so such a page is never taken for a blank one.
  [[nodiscard]] bool PageHasText() const;
  [[nodiscard]] bool PageHasShape() const;
  [[nodiscard]] int32_t GetPageImageCount() const;
  // The size the image index (from 0, in drawing order) is drawn at, in the measurement unit.
  SdkStatus GetPageImageSize(int32_t index, float& width, float& height) const;
  // The text the page shows, its fonts' codes mapped to Unicode where the fonts say how (UTF-8); text
  // objects are separated by line feeds.
  SdkStatus GetPageText(std::string& textUtf8) const;

  // ---- Bookmarks (zoSdkPdfOutlines.cpp) ----

  // Adds a bookmark titled titleUtf8 as the last child of the bookmark parent (0: the top level) and
  // gives its id. kWrongState without a document, kInvalidParameter for an unknown parent.
  SdkStatus NewBookmark(int32_t parent, std::string_view titleUtf8, int32_t& id);
  // Makes the bookmark lead to the top left of page (1-based) at zoom 1 through a go-to action.
  // kInvalidParameter for an unknown bookmark or page.
  SdkStatus SetBookmarkGoTo(int32_t bookmark, int32_t page);

  // ---- Page rotation and the PDF/A level of loaded documents (zoSdkPdfRotation.cpp) ----

  // The selected page's rotation in degrees clockwise (0, 90, 180 or 270), its own or inherited; 0
  // without a document or for a value that is no multiple of 90.
  [[nodiscard]] int32_t GetPageRotation() const;
  // Turns the selected page clockwise by angle degrees (a multiple of 90, either sign) through its
  // /Rotate; a rotation it inherits counts as its own. kWrongState without a document or page,
  // kInvalidParameter for another angle.
  SdkStatus RotatePage(int32_t angle);
  // The PDF/A level the document's XMP metadata names (pdfaid part and conformance); Common when it
  // names none of the levels above or cannot be read.
  [[nodiscard]] PdfConformance GetPDFAConformance() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
