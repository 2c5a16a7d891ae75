// zoSdkDocConverter.cpp: text laid out with Pango, drawn by Cairo onto PDF pages or grey raster pages;
// office documents made into PDF by LibreOffice, their pages rendered for TIFF files.
#include "platform/imagingsdk/zoSdkDocConverter.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <leptonica/allheaders.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/zoException.h"
#include "platform/html/zoHtmlText.h"
#include "platform/imagingsdk/zoSdkDocText.h"
#include "platform/imagingsdk/zoSdkPoDoFo.h"
#include "platform/imagingsdk/zoSdkRasterPages.h"
#include "platform/imagingsdk/zoSdkRender.h"
#include "platform/imagingsdk/zoSdkSupport.h"
#include "platform/imagingsdk/zoSdkTiff.h"
#include "platform/office/zoMsgConvert.h"
#include "platform/office/zoOfficeProcess.h"
#include "platform/office/zoPrivateFolder.h"

namespace zo::platform {
namespace {

using namespace sdk_status;
using pdf_internal::Utf8;

using Surface =
    std::unique_ptr<cairo_surface_t, decltype([](cairo_surface_t* s) { cairo_surface_destroy(s); })>;
using Context = std::unique_ptr<cairo_t, decltype([](cairo_t* c) { cairo_destroy(c); })>;
using FontOptions = std::unique_ptr<cairo_font_options_t,
                                    decltype([](cairo_font_options_t* o) { cairo_font_options_destroy(o); })>;
using FontDescription =
    std::unique_ptr<PangoFontDescription,
                    decltype([](PangoFontDescription* d) { pango_font_description_free(d); })>;
using LayoutIter =
    std::unique_ptr<PangoLayoutIter, decltype([](PangoLayoutIter* i) { pango_layout_iter_free(i); })>;
// Releases one GObject reference when the pointer goes.
template <typename T>
using GObjectPtr = std::unique_ptr<T, decltype([](T* o) { g_object_unref(o); })>;

// A4 in points with 2 cm margins, 10-point monospaced text.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 56.693;
// Parsed by Pango as a font description: family, then size in points.
constexpr const char* kFont = "Monospace 10";
// The colour image compression code that keeps images as JPEG; the others keep them without loss.
constexpr int32_t kJpegImageCompression = 3;
// Paragraphs longer than this (a file without line ends) are laid out in pieces.
constexpr size_t kMaxPiece = 16 * 1024;

// Receives the pages: Begin gives the context to draw the next page on (in points), End completes it.
struct PageSink {
  // Returning null stops the layout, which reports kOutOfMemory.
  std::function<cairo_t*()> begin;
  // Any status other than kOk stops the layout and is returned by LayOut.
  std::function<SdkStatus()> end;
};

// The text cut into pieces to lay out: paragraphs (at line ends), long ones split at character
// boundaries; a form feed starts a new page.
struct Piece {
  // Points into the string passed to Pieces, so it is valid only while that string lives.
  std::string_view text;
  // Set only on the first piece after a form feed; the pieces of a long paragraph that follow it
  // keep false.
  bool newPage = false;
};

// The loop runs to i == size, so the last paragraph is cut even without a line end. Each line end
// or form feed ends a paragraph. The do-while pushes one piece even for an empty paragraph, so ""
// gives one empty piece and "a\n\nb" gives "a", "" and "b".
std::vector<Piece> Pieces(std::string_view text) {
  std::vector<Piece> pieces;
  bool newPage = false;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const bool end = i == text.size();
    if (!end && text[i] != '\n' && text[i] != '\f') continue;
    std::string_view paragraph = text.substr(start, i - start);
    do {
      size_t cut = paragraph.size();
      if (cut > kMaxPiece) {
        // The cut falls at the start of a character before byte kMaxPiece, so a multi-byte UTF-8
        // character is never split. A cut of 0 would make no progress and falls back to kMaxPiece
        // bytes.
        cut = static_cast<size_t>(g_utf8_find_prev_char(paragraph.data(), paragraph.data() + kMaxPiece) -
                                  paragraph.data());
        if (cut == 0) cut = kMaxPiece;
      }
      pieces.push_back({paragraph.substr(0, cut), newPage});
      newPage = false;
      paragraph.remove_prefix(cut);
    } while (!paragraph.empty());
    // Recorded after the paragraph's pieces, so a form feed moves the piece after it, not the one
    // before, to a new page.
    newPage = !end && text[i] == '\f';
    start = i + 1;
  }
  return pieces;
}

// Lays out text and hands every line to the pages of sink.
SdkStatus LayOut(const std::string& text, const PageSink& sink) {
  // Each call builds its own font map and context; the PDF and TIFF paths call LayOut the same way
  // and break pages alike.
  GObjectPtr<PangoFontMap> fontMap(pango_cairo_font_map_new());
  GObjectPtr<PangoContext> context(pango_font_map_create_context(fontMap.get()));
  // Unhinted metrics at 72 DPI: one unit is one point, and PDF and raster pages break alike.
  pango_cairo_context_set_resolution(context.get(), 72.0);
  FontOptions options(cairo_font_options_create());
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context.get(), options.get());
  FontDescription font(pango_font_description_from_string(kFont));

  cairo_t* cr = nullptr;
  double y = kMargin;
  // Completes the open page, if any, before asking the sink for the next one, and resets y to the
  // top margin.
  const auto newPage = [&]() -> SdkStatus {
    if (cr != nullptr) {
      if (const SdkStatus status = sink.end(); status != kOk) return status;
    }
    cr = sink.begin();
    y = kMargin;
    return cr == nullptr ? kOutOfMemory : kOk;
  };

  for (const Piece& piece : Pieces(text)) {
    // The first piece always opens a page, form feed or not.
    if (piece.newPage || cr == nullptr) {
      if (const SdkStatus status = newPage(); status != kOk) return status;
    }
    GObjectPtr<PangoLayout> layout(pango_layout_new(context.get()));
    pango_layout_set_font_description(layout.get(), font.get());
    // The column is 595.276 - 2 x 56.693 = 481.89 points, given to Pango in its units (PANGO_SCALE
    // per point).
    pango_layout_set_width(layout.get(), static_cast<int>((kPageWidth - 2 * kMargin) * PANGO_SCALE));
    // Wraps at word boundaries and breaks inside a word only when the word alone is wider than the
    // column.
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(layout.get(), piece.text.data(), static_cast<int>(piece.text.size()));
    LayoutIter iter(pango_layout_get_iter(layout.get()));
    // Lines are placed one at a time instead of showing the whole layout, so a page break can fall
    // inside a paragraph.
    do {
      PangoRectangle logical{};
      pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
      const double height = static_cast<double>(logical.height) / PANGO_SCALE;
      // Breaks before a line that would cross the bottom margin. The y > kMargin test keeps a line
      // taller than the text area from opening pages without end: it is drawn at the top of its
      // page.
      if (y + height > kPageHeight - kMargin && y > kMargin) {
        if (const SdkStatus status = newPage(); status != kOk) return status;
      }
      // The baseline's distance below the top of its own line, so y can stay the top of the line
      // being placed.
      const double baseline =
          static_cast<double>(pango_layout_iter_get_baseline(iter.get()) - logical.y) / PANGO_SCALE;
      // logical.x carries the line's offset inside the column.
      cairo_move_to(cr, kMargin + static_cast<double>(logical.x) / PANGO_SCALE, y + baseline);
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter.get()));
      y += height;
    } while (pango_layout_iter_next_line(iter.get()));
  }
  // Makes sure a page is open, so the final end call completes a page.
  if (cr == nullptr) {
    if (const SdkStatus status = newPage(); status != kOk) return status;
  }
  return sink.end();
}

// Cairo's write callback for the PDF stream: each chunk is appended to the std::string given as
// closure, and success is always reported.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

// The document information of a PDF.
struct PdfInfo {
  // References only, so PdfInfo must not outlive the strings; SaveAsPDF builds one from the Impl
  // fields for a single call.
  const std::string& title;
  const std::string& author;
  const std::string& subject;
  const std::string& keywords;
  const std::string& producer;
};

// Neither Cairo nor LibreOffice can name the producer: the drawn PDF is read back by PoDoFo, given its
// information and written whole to path, every write checked.
SdkStatus WriteWithInfo(const std::string& drawn, const PdfInfo& info, const std::string& path) {
  pdf_internal::QuietPoDoFo();
  PoDoFo::PdfRefCountedBuffer buffer;
  size_t length = 0;
  try {
    PoDoFo::PdfMemDocument doc;
    doc.LoadFromBuffer(drawn.data(), static_cast<long>(drawn.size()), true);
    // An empty field is left out, also where the drawn PDF had one of its own.
    PoDoFo::PdfDictionary& fields = doc.GetInfo()->GetObject()->GetDictionary();
    const std::pair<const char*, const std::string*> entries[] = {{"Title", &info.title},
                                                                  {"Author", &info.author},
                                                                  {"Subject", &info.subject},
                                                                  {"Keywords", &info.keywords},
                                                                  {"Producer", &info.producer}};
    for (const auto& [key, value] : entries) {
      // An empty value removes the key; any other value is stored as a UTF-8 PDF string under the
      // key.
      if (value->empty()) {
        fields.RemoveKey(PoDoFo::PdfName(key));
      } else {
        fields.AddKey(PoDoFo::PdfName(key), Utf8(*value));
      }
    }
    // The whole document is written to memory first, so a PoDoFo error leaves nothing at path.
    PoDoFo::PdfOutputDevice device(&buffer);
    doc.Write(&device);
    // Only the bytes the device wrote are copied to the file.
    length = device.GetLength();
  } catch (const PoDoFo::PdfError&) {
    return kPdfGenericError;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return kCannotCreateFile;
  out.write(buffer.GetBuffer(), static_cast<std::streamsize>(length));
  // The stream is tested after close, so a failure while flushing also counts; a failed write
  // removes the partial file.
  out.close();
  if (out) return kOk;
  ::unlink(path.c_str());
  return kCannotCreateFile;
}

// The grey page of an RGB24 surface.
PixPtr GreyPage(cairo_surface_t* surface, int32_t dpi) {
  // Pending drawing is flushed before the pixel data is read.
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  PixPtr pix(pixCreate(w, h, 8));
  if (!pix) return pix;
  const l_int32 wpl = pixGetWpl(pix.get());
  for (int row = 0; row < h; ++row) {
    // An RGB24 pixel is a native 32-bit word with red in bits 16-23, green in 8-15 and blue in
    // 0-7; the top byte is unused.
    const auto* src = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(row) * stride);
    l_uint32* line = pixGetData(pix.get()) + static_cast<size_t>(row) * wpl;
    for (int x = 0; x < w; ++x) {
      const uint32_t p = src[x];
      // The weights add up to 256, hence >> 8: white, 255 x 256 >> 8, stays 255.
      const uint32_t lum = (((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 150 + (p & 0xFF) * 29) >> 8;
      SET_DATA_BYTE(line, x, lum);
    }
  }
  // The page carries the resolution it was drawn at into the TIFF file.
  pixSetResolution(pix.get(), dpi, dpi);
  return pix;
}

// The office format's kind; none for the formats laid out as text.
std::optional<OfficeDocumentKind> OfficeKind(DocumentFormat format) {
  // Office formats are converted by LibreOffice; the formats that answer no kind are laid out as
  // text.
  switch (format) {
    case DocumentFormat::Docx:
    case DocumentFormat::Doc:
    case DocumentFormat::Odt:
    case DocumentFormat::Rtf:
      return OfficeDocumentKind::Text;
    case DocumentFormat::Xlsx:
    case DocumentFormat::Xls:
      return OfficeDocumentKind::Spreadsheet;
    case DocumentFormat::Pptx:
    case DocumentFormat::Ppt:
      return OfficeDocumentKind::Presentation;
    default:
      return std::nullopt;
  }
}

// The formats read as text and laid out by LayOut.
bool IsLaidOut(DocumentFormat format) {
  return format == DocumentFormat::Text || format == DocumentFormat::Html || format == DocumentFormat::Eml ||
         format == DocumentFormat::Msg;
}

}  // namespace

struct DocumentConverter::Impl {
  // Stays false until LoadFromFile succeeds; both save calls answer kWrongState until then.
  bool loaded = false;
  // The text to lay out, or an office document that LibreOffice converts when it is saved.
  std::string text;
  // A non-empty officeSource selects the LibreOffice path in both saves; otherwise text is laid
  // out.
  std::string officeSource;
  OfficeDocumentKind officeKind = OfficeDocumentKind::Text;
  std::string title, author, subject, keywords, producer;
  // The image quality and compression code matter only for office documents saved as PDF; the text
  // path does not read them.
  int32_t imageQuality = 75;
  int32_t colorCompression = 0;
  std::string lastError;

  // Records the reason in lastError and passes status through, so callers can write return
  // Fail(...).
  SdkStatus Fail(SdkStatus status, std::string reason) {
    lastError = std::move(reason);
    return status;
  }

  // The mail of an Outlook message, as msgconvert writes it.
  SdkStatus ReadMessage(const std::string& file, std::string& bytes) {
    try {
      // The converted mail is written into a folder made for this call.
      const PrivateFolder work({}, "zo-mail-");
      const std::string mail = work.Path() + "/message.eml";
      const ConversionOutcome outcome = ConvertMsgToEml(file, mail);
      // The converter's own reason becomes the message GetLastError returns.
      if (!outcome.done) return Fail(kGenericError, outcome.reason);
      if (!ReadFileBytes(mail, bytes)) return Fail(kGenericError, "cannot read the converted mail");
    } catch (const Exception& e) {
      return Fail(kGenericError, e.what());
    }
    return kOk;
  }

  // LibreOffice's PDF of the office document, written into work.
  SdkStatus OfficePdf(const PrivateFolder& work, const PdfExportSettings& settings, std::string& pdf) {
    pdf = work.Path() + "/document.pdf";
    const ConversionOutcome outcome = ConvertOfficeDocumentToPdf(officeSource, pdf, officeKind, settings);
    return outcome.done ? kOk : Fail(kGenericError, outcome.reason);
  }

  // The bytes of the office document's PDF, its images stored as set.
  SdkStatus ConvertPdf(std::string& bytes) {
    try {
      const PrivateFolder work({}, "zo-doc-");
      std::string pdf;
      // The second setting keeps images without loss for every compression code except
      // kJpegImageCompression.
      const PdfExportSettings settings{imageQuality, colorCompression != kJpegImageCompression};
      if (const SdkStatus status = OfficePdf(work, settings, pdf); status != kOk) return status;
      if (!ReadFileBytes(pdf, bytes)) return Fail(kGenericError, "cannot read the converted PDF");
    } catch (const Exception& e) {
      return Fail(kGenericError, e.what());
    }
    return kOk;
  }

  // Every page of the office document's PDF, rendered at kDocumentTiffDpi, to writer.
  SdkStatus ConvertPages(const std::string& target, MultiPageTiffWriter& writer,
                         TiffCompression compression) {
    try {
      const PrivateFolder work({}, "zo-doc-");
      std::string pdf;
      // The TIFF path uses default export settings; the image settings apply only to PDF output.
      if (const SdkStatus status = OfficePdf(work, PdfExportSettings{}, pdf); status != kOk) return status;
      PdfRenderer renderer;
      if (const SdkStatus status = renderer.LoadFromFile(pdf); status != kOk)
        return Fail(status, "cannot read the converted PDF");
      // Pages are numbered from 1.
      for (int32_t page = 1; page <= renderer.GetPageCount(); ++page) {
        RasterImage image;
        SdkStatus status = renderer.SelectPage(page);
        if (status == kOk)
          status = renderer.RenderPageToImage(static_cast<float>(kDocumentTiffDpi), true, image);
        if (status == kOk)
          status = writer.IsOpen() ? writer.Add(image) : writer.Start(target, image, compression);
        // The first page that fails stops the loop; SaveAsTIFF then closes and removes the file.
        if (status != kOk) return Fail(status, "cannot write page " + std::to_string(page));
      }
      // A PDF with no pages never starts the writer, and this is reported as an error.
      if (!writer.IsOpen()) return Fail(kGenericError, "the converted document has no pages");
    } catch (const Exception& e) {
      return Fail(kGenericError, e.what());
    }
    return kOk;
  }

  // Draws the pages into bytes.
  SdkStatus DrawPdf(std::string& bytes) const {
    // The PDF surface streams into bytes through AppendBytes; its page size is in points.
    Surface surface(cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, kPageWidth, kPageHeight));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return kOutOfMemory;
    cairo_pdf_surface_restrict_to_version(surface.get(), CAIRO_PDF_VERSION_1_5);
    Context cr(cairo_create(surface.get()));
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    // Set when the first page begins; a layout that began no page is reported as kPdfGenericError.
    bool begun = false;
    // One context serves every page: end emits the page with cairo_show_page, and the same context
    // draws the next page.
    const PageSink sink{[&]() -> cairo_t* {
                          begun = true;
                          return cr.get();
                        },
                        [&]() -> SdkStatus {
                          cairo_show_page(cr.get());
                          return cairo_status(cr.get()) == CAIRO_STATUS_SUCCESS ? kOk : kCannotCreateFile;
                        }};
    const SdkStatus status = LayOut(text, sink);
    // The context is destroyed and the surface finished before the result is judged, because the
    // PDF bytes are complete only after the finish.
    cr.reset();
    cairo_surface_finish(surface.get());
    if (status != kOk) return status;
    // The surface status after the finish also catches errors from finishing the stream.
    return begun && cairo_surface_status(surface.get()) == CAIRO_STATUS_SUCCESS ? kOk : kPdfGenericError;
  }

  // Lays the text out on grey kDocumentTiffDpi pages for writer.
  SdkStatus DrawPages(const std::string& target, MultiPageTiffWriter& writer,
                      TiffCompression compression) const {
    // The page is drawn in points and scaled to pixels. At 144 dpi the scale is 2, giving 1191 x
    // 1684 pixels.
    const double scale = kDocumentTiffDpi / 72.0;
    const int width = static_cast<int>(std::lround(kPageWidth * scale));
    const int height = static_cast<int>(std::lround(kPageHeight * scale));
    Surface surface;
    Context cr;
    const PageSink sink{[&]() -> cairo_t* {
                          // Each page gets a new surface, and reset frees the previous one. The
                          // page is painted white, then scaled so that layout units stay points.
                          surface.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
                          if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
                          cr.reset(cairo_create(surface.get()));
                          cairo_set_source_rgb(cr.get(), 1, 1, 1);
                          cairo_paint(cr.get());
                          cairo_scale(cr.get(), scale, scale);
                          cairo_set_source_rgb(cr.get(), 0, 0, 0);
                          return cr.get();
                        },
                        [&]() -> SdkStatus {
                          // The context is released before the surface's pixels are read.
                          cr.reset();
                          RasterImage page;
                          PixPtr pix = GreyPage(surface.get(), kDocumentTiffDpi);
                          if (!pix) return kOutOfMemory;
                          RasterPages::Assign(page, std::move(pix));
                          return writer.IsOpen() ? writer.Add(page) : writer.Start(target, page, compression);
                        }};
    return LayOut(text, sink);
  }
};

// Every call reaches the state through impl_.
DocumentConverter::DocumentConverter() : impl_(std::make_unique<Impl>()) {}
DocumentConverter::~DocumentConverter() = default;
DocumentConverter::DocumentConverter(DocumentConverter&&) noexcept = default;
DocumentConverter& DocumentConverter::operator=(DocumentConverter&&) noexcept = default;

// The previous document and error are dropped first, so a failed load leaves loaded false. The
// document information and image settings stay as set.
SdkStatus DocumentConverter::LoadFromFile(std::string_view path, DocumentFormat format) {
  Impl& d = *impl_;
  d.loaded = false;
  d.text.clear();
  d.officeSource.clear();
  d.lastError.clear();
  const std::optional<OfficeDocumentKind> kind = OfficeKind(format);
  if (!kind && !IsLaidOut(format)) return d.Fail(kInvalidParameter, "unknown source format");
  const std::string file(path);
  if (!IsRegularFile(file)) return d.Fail(kFileNotFound, "file not found");
  if (kind) {
    // An office document is only recorded here; it is converted on saving, so a broken document
    // fails only then.
    d.officeSource = file;
    d.officeKind = *kind;
    d.loaded = true;
    return kOk;
  }
  std::string bytes;
  if (format == DocumentFormat::Msg) {
    if (const SdkStatus status = d.ReadMessage(file, bytes); status != kOk) return status;
  } else if (!ReadFileBytes(file, bytes)) {
    return d.Fail(kFileNotFound, "cannot read the file");
  }
  d.text = DecodeDocumentText(bytes);
  // HTML goes through DecodeDocumentText twice: once on the raw bytes before HtmlToPlainText, and
  // once on its plain text after.
  if (format == DocumentFormat::Html) d.text = DecodeDocumentText(HtmlToPlainText(d.text));
  d.loaded = true;
  return kOk;
}

const std::string& DocumentConverter::GetLastError() const noexcept { return impl_->lastError; }

void DocumentConverter::SetTitle(std::string_view text) { impl_->title = std::string(text); }
void DocumentConverter::SetAuthor(std::string_view text) { impl_->author = std::string(text); }
void DocumentConverter::SetSubject(std::string_view text) { impl_->subject = std::string(text); }
void DocumentConverter::SetKeywords(std::string_view text) { impl_->keywords = std::string(text); }
void DocumentConverter::SetProducer(std::string_view text) { impl_->producer = std::string(text); }

SdkStatus DocumentConverter::SetPdfImageQuality(int32_t quality) {
  if (quality < 1 || quality > 100) return kInvalidParameter;
  impl_->imageQuality = quality;
  return kOk;
}

SdkStatus DocumentConverter::SetPdfColorImageCompression(int32_t code) {
  // Codes 0 to 8 are accepted; only kJpegImageCompression changes how images are kept.
  if (code < 0 || code > 8) return kInvalidParameter;
  impl_->colorCompression = code;
  return kOk;
}

SdkStatus DocumentConverter::SaveAsPDF(std::string_view path, int32_t conformance) {
  Impl& d = *impl_;
  if (!d.loaded) return kWrongState;
  if (conformance < 0 || conformance > 20) return kInvalidParameter;
  // Cleared so that lastError describes only this call's failure.
  d.lastError.clear();
  std::string drawn;
  // Laid-out text is drawn by Cairo, and office documents come from LibreOffice. Both yield the
  // PDF bytes that WriteWithInfo stamps with the document information.
  const SdkStatus status = d.officeSource.empty() ? d.DrawPdf(drawn) : d.ConvertPdf(drawn);
  if (status != kOk) return status;
  return WriteWithInfo(drawn, PdfInfo{d.title, d.author, d.subject, d.keywords, d.producer},
                       std::string(path));
}

SdkStatus DocumentConverter::SaveAsTIFF(std::string_view path, int32_t compression) {
  Impl& d = *impl_;
  if (!d.loaded) return kWrongState;
  // Only the Group 4, LZW and Auto codes are accepted; Auto is used when the code asks for it.
  TiffCompression pageCompression = TiffCompression::Auto;
  if (compression == static_cast<int32_t>(TiffCompression::CcittGroup4))
    pageCompression = TiffCompression::CcittGroup4;
  else if (compression == static_cast<int32_t>(TiffCompression::Lzw))
    pageCompression = TiffCompression::Lzw;
  else if (compression != static_cast<int32_t>(TiffCompression::Auto))
    return kInvalidParameter;
  d.lastError.clear();
  const std::string target(path);
  MultiPageTiffWriter writer;
  const SdkStatus status = d.officeSource.empty() ? d.DrawPages(target, writer, pageCompression)
                                                  : d.ConvertPages(target, writer, pageCompression);
  // The status of Close becomes the result, so an error finishing the file is reported.
  if (status == kOk) return writer.Close();
  // A page that failed leaves no part of the file behind.
  if (writer.IsOpen()) (void)writer.Close();
  ::unlink(target.c_str());
  return status;
}

}  // namespace zo::platform
