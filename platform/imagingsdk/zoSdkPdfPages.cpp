// zoSdkPdfPages.cpp: new documents, image pages, page drawing, deletion, merging and full saves of the
// PDF document (PoDoFo; images encoded by zoSdkImages).
#include <podofo/podofo.h>

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>
#include <utility>

#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkPdfImpl.h"
#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

using namespace sdk_status;
using pdf_internal::Utf8;

// The output intent of PDF/A documents (Debian's icc-profiles-free).
constexpr const char* kSrgbProfile = "/usr/share/color/icc/sRGB.icc";
constexpr const char* kSrgbName = "sRGB IEC61966-2.1";

// Every enumeration value from PdfA1a through PdfA3b counts as PDF/A; PdfUA1 and the plain
// versions are outside this range.
bool IsPdfA(PdfConformance c) { return c >= PdfConformance::PdfA1a && c <= PdfConformance::PdfA3b; }

// Part number and conformance letter of a PDF/A level.
pdf_internal::PdfALevel PdfAId(PdfConformance c) {
  // A linear search of kPdfALevels by level. A level missing from the table gets the table's last
  // entry, so the XMP packet always names some part and letter.
  for (const pdf_internal::PdfALevel& l : pdf_internal::kPdfALevels) {
    if (l.level == c) return l;
  }
  return pdf_internal::kPdfALevels.back();
}

// Chooses the header version. PDF/A-1 levels and Common get 1.4. Pdf10 through Pdf17 map by their
// distance from Pdf10 onto PoDoFo's version values, so both enumerations must keep the same order.
// Everything else gets 1.7.
PoDoFo::EPdfVersion VersionOf(PdfConformance c) {
  const auto code = static_cast<int32_t>(c);
  if (c == PdfConformance::PdfA1a || c == PdfConformance::PdfA1b) return PoDoFo::ePdfVersion_1_4;
  if (code >= static_cast<int32_t>(PdfConformance::Pdf10) && code <= static_cast<int32_t>(PdfConformance::Pdf17)) {
    return static_cast<PoDoFo::EPdfVersion>(code - static_cast<int32_t>(PdfConformance::Pdf10));
  }
  if (c == PdfConformance::Common) return PoDoFo::ePdfVersion_1_4;
  // Pdf20 also lands here; SaveToFile rewrites its header to 2.0 after writing.
  return PoDoFo::ePdfVersion_1_7;
}

// Escapes the four characters that are markup in element text and attribute values. Bytes of 0x80
// and above pass through, so UTF-8 multibyte sequences stay intact; for example, "A&B <x>" becomes
// "A&amp;B &lt;x&gt;".
std::string XmlEscaped(std::string_view text) {
  std::string out;
  for (const char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters have no place in XML 1.0.
        if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t' || ch == '\n' || ch == '\r') out += ch;
    }
  }
  return out;
}

// An unset info entry gives an empty string, which makes XmpPacket leave out the matching element.
std::string InfoText(const PoDoFo::PdfString& value) {
  return value.IsValid() ? value.GetStringUtf8() : std::string();
}

// The instant in the XMP form, in UTC.
std::string XmpDate(std::time_t when) {
  // The result is always the 20 characters YYYY-MM-DDThh:mm:ssZ for four-digit years, well inside
  // the 32-byte buffer.
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The XMP packet that names the level and repeats the document information.
std::string XmpPacket(PdfConformance c, const PoDoFo::PdfInfo& info) {
  // Every info string is escaped before it is inserted, since titles and names may contain markup
  // characters.
  const std::string title = XmlEscaped(InfoText(info.GetTitle()));
  const std::string author = XmlEscaped(InfoText(info.GetAuthor()));
  const std::string subject = XmlEscaped(InfoText(info.GetSubject()));
  const std::string keywords = XmlEscaped(InfoText(info.GetKeywords()));
  const std::string creator = XmlEscaped(InfoText(info.GetCreator()));
  const std::string producer = XmlEscaped(InfoText(info.GetProducer()));
  std::string x = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                  "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                  "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                  " xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
  // PDF/A documents declare the pdfaid namespace. Every other level declares pdfuaid; SaveToFile
  // calls this only for PDF/A and PdfUA1.
  if (IsPdfA(c)) {
    x += " xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\"";
  } else {
    x += " xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\"";
  }
  x += ">\n";
  if (IsPdfA(c)) {
    const pdf_internal::PdfALevel id = PdfAId(c);
    // Part and conformance are single characters taken from kPdfALevels and written as
    // one-character strings.
    x += "<pdfaid:part>" + std::string(1, id.part) + "</pdfaid:part><pdfaid:conformance>" + std::string(1, id.letter) +
         "</pdfaid:conformance>\n";
  } else {
    x += "<pdfuaid:part>1</pdfuaid:part>\n";
  }
  // Each element appears only when its escaped info entry is non-empty. Title and subject go into
  // language alternatives; the author goes into an ordered sequence.
  if (!title.empty()) x += "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" + title + "</rdf:li></rdf:Alt></dc:title>\n";
  if (!author.empty()) x += "<dc:creator><rdf:Seq><rdf:li>" + author + "</rdf:li></rdf:Seq></dc:creator>\n";
  if (!subject.empty()) {
    x += "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + subject + "</rdf:li></rdf:Alt></dc:description>\n";
  }
  if (!keywords.empty()) x += "<pdf:Keywords>" + keywords + "</pdf:Keywords>\n";
  if (!producer.empty()) x += "<pdf:Producer>" + producer + "</pdf:Producer>\n";
  if (!creator.empty()) x += "<xmp:CreatorTool>" + creator + "</xmp:CreatorTool>\n";
  const PoDoFo::PdfDate created = info.GetCreationDate();
  // The creation date is carried over only when the info dictionary holds a valid one.
  if (created.IsValid()) x += "<xmp:CreateDate>" + XmpDate(created.GetTime()) + "</xmp:CreateDate>\n";
  // MetadataDate is the moment the packet is built, so each save stamps the current time.
  x += "<xmp:MetadataDate>" + XmpDate(std::time(nullptr)) + "</xmp:MetadataDate>\n";
  x += "</rdf:Description>\n</rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
  return x;
}

// A stream object holding bytes as they are (no filter added).
PoDoFo::PdfObject* RawStream(PoDoFo::PdfVecObjects& objects, const std::string& bytes, PoDoFo::PdfDictionary keys) {
  // SetRawData stores the bytes without encoding them, so the caller's keys must describe any
  // filter the bytes already carry.
  PoDoFo::PdfObject* object = objects.CreateObject(keys);
  PoDoFo::PdfMemoryInputStream in(bytes.data(), static_cast<PoDoFo::pdf_long>(bytes.size()));
  object->GetStream()->SetRawData(&in, static_cast<PoDoFo::pdf_long>(bytes.size()));
  return object;
}

// The output intent: an sRGB profile. False when the profile cannot be read.
bool AddOutputIntent(PoDoFo::PdfMemDocument& doc) {
  // The profile is read whole. !in catches a file that could not be opened, and anything shorter
  // than a 128-byte ICC header is refused; either case makes NewPDF fail with kFileNotFound.
  std::ifstream in(kSrgbProfile, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  const std::string profile = bytes.str();
  if (!in || profile.size() < 128) return false;
  PoDoFo::PdfDictionary keys;
  // N 3 declares three colour components, as an RGB profile has.
  keys.AddKey("N", static_cast<PoDoFo::pdf_int64>(3));
  PoDoFo::PdfObject* icc = RawStream(doc.GetObjects(), profile, keys);
  PoDoFo::PdfDictionary intent;
  intent.AddKey("Type", PoDoFo::PdfName("OutputIntent"));
  // The GTS_PDFA1 subtype is used for every level that gets an intent, PdfUA1 included.
  intent.AddKey("S", PoDoFo::PdfName("GTS_PDFA1"));
  intent.AddKey("OutputConditionIdentifier", PoDoFo::PdfString(kSrgbName));
  intent.AddKey("Info", PoDoFo::PdfString(kSrgbName));
  intent.AddKey("DestOutputProfile", icc->Reference());
  PoDoFo::PdfArray intents;
  intents.push_back(intent);
  // AddKey replaces any earlier OutputIntents array with this single-entry one.
  doc.GetCatalog()->GetDictionary().AddKey("OutputIntents", intents);
  return true;
}

// Puts the XMP packet of the level into the catalog, replacing an earlier one.
void WriteXmp(PoDoFo::PdfMemDocument& doc, PdfConformance c) {
  PoDoFo::PdfDictionary keys;
  keys.AddKey("Type", PoDoFo::PdfName("Metadata"));
  keys.AddKey("Subtype", PoDoFo::PdfName("XML"));
  PoDoFo::PdfDictionary& catalog = doc.GetCatalog()->GetDictionary();
  // The earlier metadata object is not removed. Its stream is emptied so the old packet no longer
  // sits in the file, and the catalog then points at a new stream.
  if (const PoDoFo::PdfObject* old = catalog.GetKey("Metadata"); old != nullptr && old->IsReference()) {
    if (PoDoFo::PdfObject* oldObject = doc.GetObjects().GetObject(old->GetReference()); oldObject != nullptr) {
      PoDoFo::PdfMemoryInputStream in(nullptr, 0);
      oldObject->GetStream()->SetRawData(&in, 0);
    }
  }
  // Built from the current info dictionary, so entries set after NewPDF are included.
  const std::string packet = XmpPacket(c, *doc.GetInfo());
  catalog.AddKey("Metadata", RawStream(doc.GetObjects(), packet, keys)->Reference());
}

// One component, and any count other than 3 or 4, gives DeviceGray.
PoDoFo::EPdfColorSpace ColourSpace(int32_t components) {
  if (components == 3) return PoDoFo::ePdfColorSpace_DeviceRGB;
  if (components == 4) return PoDoFo::ePdfColorSpace_DeviceCMYK;
  return PoDoFo::ePdfColorSpace_DeviceGray;
}

// Makes an image object of the encoded page in doc.
PoDoFo::PdfObject* MakeImageObject(PoDoFo::PdfMemDocument& doc, const EncodedImage& e, std::string& name) {
  // PoDoFo gives the image an identifier with the prefix "Im". Its name is returned through name
  // so it can serve as a resource key.
  PoDoFo::PdfImage image(&doc, "Im");
  PoDoFo::PdfMemoryInputStream in(e.data.data(), static_cast<PoDoFo::pdf_long>(e.data.size()));
  // The encoded bytes are stored as they are; the filter and parameters added below tell readers
  // how to decode them.
  image.SetImageDataRaw(static_cast<unsigned>(e.width), static_cast<unsigned>(e.height),
                        static_cast<unsigned>(e.bitsPerComponent), &in);
  PoDoFo::PdfDictionary& dict = image.GetObject()->GetDictionary();
  // JPX data carries its own colour information, so no colour space is set for it.
  if (e.filter != EncodedImage::Filter::Jpx) image.SetImageColorSpace(ColourSpace(e.components));
  switch (e.filter) {
    case EncodedImage::Filter::Dct:
      dict.AddKey("Filter", PoDoFo::PdfName("DCTDecode"));
      // PDF readers take CMYK samples as they stand; inverted ones are turned back by the decode array.
      if (e.invertedCmyk) {
        // The array [1 0] repeated for four components maps each sample v to 1 − v.
        PoDoFo::PdfArray decode;
        for (int i = 0; i < 4; ++i) {
          decode.push_back(static_cast<PoDoFo::pdf_int64>(1));
          decode.push_back(static_cast<PoDoFo::pdf_int64>(0));
        }
        dict.AddKey("Decode", decode);
      }
      break;
    case EncodedImage::Filter::Jpx:
      dict.AddKey("Filter", PoDoFo::PdfName("JPXDecode"));
      // For JPXDecode the bit depth comes from the codestream, so the key written by
      // SetImageDataRaw is removed.
      dict.RemoveKey("BitsPerComponent");
      break;
    case EncodedImage::Filter::CcittG4: {
      dict.AddKey("Filter", PoDoFo::PdfName("CCITTFaxDecode"));
      PoDoFo::PdfDictionary parms;
      // K −1 selects pure two-dimensional (Group 4) coding. Columns and Rows give the image size
      // in pixels.
      parms.AddKey("K", static_cast<PoDoFo::pdf_int64>(-1));
      parms.AddKey("Columns", static_cast<PoDoFo::pdf_int64>(e.width));
      parms.AddKey("Rows", static_cast<PoDoFo::pdf_int64>(e.height));
      dict.AddKey("DecodeParms", parms);
      break;
    }
    case EncodedImage::Filter::Flate: {
      dict.AddKey("Filter", PoDoFo::PdfName("FlateDecode"));
      if (e.pngPredictorColumns > 0) {
        PoDoFo::PdfDictionary parms;
        // Predictor 15 means each row starts with its own PNG filter-type byte. Colors,
        // BitsPerComponent and Columns let readers work out the row length.
        parms.AddKey("Predictor", static_cast<PoDoFo::pdf_int64>(15));
        parms.AddKey("Colors", static_cast<PoDoFo::pdf_int64>(e.components));
        parms.AddKey("BitsPerComponent", static_cast<PoDoFo::pdf_int64>(e.bitsPerComponent));
        parms.AddKey("Columns", static_cast<PoDoFo::pdf_int64>(e.pngPredictorColumns));
        dict.AddKey("DecodeParms", parms);
      }
      break;
    }
  }
  name = image.GetIdentifier().GetName();
  return image.GetObject();
}

// The five info setters share this function through a member-function pointer. Without a document
// it returns kWrongState, and a PoDoFo error becomes kPdfGenericError.
SdkStatus SetInfo(PoDoFo::PdfMemDocument* doc, void (PoDoFo::PdfInfo::*setter)(const PoDoFo::PdfString&),
                  std::string_view textUtf8) {
  if (doc == nullptr) return kWrongState;
  try {
    (doc->GetInfo()->*setter)(Utf8(textUtf8));
  } catch (const PoDoFo::PdfError&) {
    return kPdfGenericError;
  }
  return kOk;
}

}  // namespace

SdkStatus PdfDocument::NewPDF(PdfConformance conformance) {
  // Any open document is closed first. A fresh in-memory document then gets the version and
  // conformance level.
  CloseDocument();
  Impl& d = *impl_;
  try {
    d.doc = std::make_shared<PoDoFo::PdfMemDocument>();
    d.doc->SetPdfVersion(VersionOf(conformance));
    d.conformance = conformance;
    if (IsPdfA(conformance) || conformance == PdfConformance::PdfUA1) {
      // For PDF/UA, DisplayDocTitle asks viewers to show the document title instead of the file
      // name.
      if (conformance == PdfConformance::PdfUA1) {
        PoDoFo::PdfDictionary viewer;
        viewer.AddKey("DisplayDocTitle", true);
        d.doc->GetCatalog()->GetDictionary().AddKey("ViewerPreferences", viewer);
      }
      // PDF/A and PDF/UA both get the sRGB output intent.
      if (!AddOutputIntent(*d.doc)) return kFileNotFound;
    }
  } catch (const PoDoFo::PdfError&) {
    // On a PoDoFo error the partial document is dropped, so later calls see kWrongState.
    CloseDocument();
    return kPdfGenericError;
  }
  return kOk;
}

// Each setter changes only the info dictionary; SaveToFile rebuilds the XMP copy from it.
SdkStatus PdfDocument::SetTitle(std::string_view t) { return SetInfo(impl_->doc.get(), &PoDoFo::PdfInfo::SetTitle, t); }
SdkStatus PdfDocument::SetAuthor(std::string_view t) { return SetInfo(impl_->doc.get(), &PoDoFo::PdfInfo::SetAuthor, t); }
SdkStatus PdfDocument::SetSubject(std::string_view t) { return SetInfo(impl_->doc.get(), &PoDoFo::PdfInfo::SetSubject, t); }
SdkStatus PdfDocument::SetKeywords(std::string_view t) { return SetInfo(impl_->doc.get(), &PoDoFo::PdfInfo::SetKeywords, t); }
SdkStatus PdfDocument::SetCreator(std::string_view t) { return SetInfo(impl_->doc.get(), &PoDoFo::PdfInfo::SetCreator, t); }

SdkStatus PdfDocument::SetJpegQuality(int32_t quality) {
  // Accepts 1 to 100 inclusive; a rejected value leaves the stored quality unchanged.
  if (quality < 1 || quality > 100) return kInvalidParameter;
  impl_->jpegQuality = quality;
  return kOk;
}

SdkStatus PdfDocument::SetJpeg2000Quality(int32_t rate) {
  // Accepts 1 to 512 inclusive and stores the value in Impl, like the JPEG quality.
  if (rate < 1 || rate > 512) return kInvalidParameter;
  impl_->jpeg2000Quality = rate;
  return kOk;
}

SdkStatus PdfDocument::AddImageAsPage(const RasterImage& image, PdfImageEncoding encoding, std::string_view sourceFile) {
  Impl& d = *impl_;
  if (!d.doc) return kWrongState;
  EncodedImage encoded;
  // The encoder's kWrongState is reported as kPdfErrorAddingImage, so it cannot be mistaken for a
  // document that is not open. Other statuses pass through unchanged.
  if (const SdkStatus s = EncodeSelectedPage(image, encoding, d.jpegQuality, sourceFile, encoded); s != kOk) {
    return s == kWrongState ? kPdfErrorAddingImage : s;
  }
  try {
    std::string name;
    PoDoFo::PdfObject* object = MakeImageObject(*d.doc, encoded, name);
    // The page size in points is pixels × 72 / dpi. For example, 2550 pixels at 300 dpi gives 612
    // points (8.5 inches).
    const double width = encoded.width * 72.0 / image.GetHorizontalResolution();
    const double height = encoded.height * 72.0 / image.GetVerticalResolution();
    PoDoFo::PdfPage* page = d.doc->CreatePage(PoDoFo::PdfRect(0, 0, width, height));
    PoDoFo::PdfImage placed(object);
    PoDoFo::PdfPainter painter;
    painter.SetPage(page);
    // DrawImage scales the image's pixel size, so a factor of width / pixel width makes the image
    // fill the page exactly from the origin.
    painter.DrawImage(0, 0, &placed, width / encoded.width, height / encoded.height);
    painter.FinishPage();
  } catch (const PoDoFo::PdfError&) {
    return kPdfErrorAddingImage;
  }
  // Refresh rebuilds the page list from the document, and the new last page becomes the selected
  // one.
  d.Refresh();
  d.selected = d.pages.empty() ? 0 : d.pages.size() - 1;
  return kOk;
}

SdkStatus PdfDocument::AddImageResource(const RasterImage& image, std::string& resource) {
  Impl& d = *impl_;
  if (!d.doc) return kWrongState;
  EncodedImage encoded;
  // The image is encoded automatically, with no source file, and kept only as a resource; it is
  // not placed on any page.
  if (const SdkStatus s = EncodeSelectedPage(image, PdfImageEncoding::Auto, d.jpegQuality, {}, encoded); s != kOk) {
    return s == kWrongState ? kPdfErrorAddingImage : s;
  }
  try {
    std::string name;
    PoDoFo::PdfObject* object = MakeImageObject(*d.doc, encoded, name);
    // A resource with the same name replaces the earlier entry. DrawImage looks images up here.
    d.images[name] = object;
    resource = name;
  } catch (const PoDoFo::PdfError&) {
    return kPdfErrorAddingImage;
  }
  return kOk;
}

SdkStatus PdfDocument::NewPage(float width, float height) {
  Impl& d = *impl_;
  if (!d.doc) return kWrongState;
  // NaN, infinities, zero and negative sizes are refused before anything is created.
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return kInvalidParameter;
  try {
    // The requested size is multiplied by d.Scale() before it becomes the page rectangle.
    PoDoFo::PdfPage* page = d.doc->CreatePage(PoDoFo::PdfRect(0, 0, width * d.Scale(), height * d.Scale()));
    // PoDoFo gives a new page an empty array for contents, which readers refuse until something is
    // drawn: the page gets an empty content stream instead.
    PoDoFo::PdfObject* contents = RawStream(d.doc->GetObjects(), std::string(), PoDoFo::PdfDictionary());
    // AddKey replaces the empty contents array with a reference to the new stream.
    page->GetObject()->GetDictionary().AddKey("Contents", contents->Reference());
  } catch (const PoDoFo::PdfError&) {
    return kPdfGenericError;
  }
  d.Refresh();
  d.selected = d.pages.empty() ? 0 : d.pages.size() - 1;
  return kOk;
}

SdkStatus PdfDocument::DrawImage(std::string_view resource, float x, float y, float width, float height) {
  Impl& d = *impl_;
  // Needs an open document with at least one page; the image is drawn on the selected page.
  if (!d.doc || d.pages.empty()) return kWrongState;
  const auto it = d.images.find(resource);
  if (it == d.images.end() || !pdf_internal::FiniteRect(x, y, width, height)) return kInvalidParameter;
  try {
    pdf_internal::PageSlot& slot = d.pages[d.selected];
    // Place maps the caller's rectangle into the page's visible box. DrawablePage supplies the
    // page the painter writes to.
    const pdf_internal::Placement p = d.Place(d.VisibleBox(slot), x, y, width, height);
    PoDoFo::PdfImage image(it->second);
    PoDoFo::PdfPainter painter;
    painter.SetPage(&d.DrawablePage(slot));
    // Each scale factor is target size over pixel size, so the image exactly covers p.width by
    // p.height.
    painter.DrawImage(p.x, p.y, &image, p.width / image.GetWidth(), p.height / image.GetHeight());
    painter.FinishPage();
  } catch (const PoDoFo::PdfError&) {
    return kPdfGenericError;
  }
  return kOk;
}

SdkStatus PdfDocument::DeletePage(int32_t page) {
  Impl& d = *impl_;
  if (!d.doc) return kWrongState;
  // Callers number pages from 1, while DeletePages takes a 0-based index.
  if (page < 1 || page > GetPageCount()) return kInvalidParameter;
  try {
    d.doc->DeletePages(page - 1, 1);
  } catch (const PoDoFo::PdfError&) {
    // The page list is refreshed even on failure, so it matches whatever PoDoFo left behind.
    d.Refresh();
    return kPdfGenericError;
  }
  d.Refresh();
  return kOk;
}

SdkStatus PdfDocument::SaveToFile(std::string_view path) {
  Impl& d = *impl_;
  if (!d.doc) return kWrongState;
  std::string written;
  try {
    // For PDF/A and PDF/UA the XMP packet is rebuilt at each save, so it matches the current info
    // and carries the save time.
    if (IsPdfA(d.conformance) || d.conformance == PdfConformance::PdfUA1) WriteXmp(*d.doc, d.conformance);
  } catch (const PoDoFo::PdfError&) {
    return kPdfGenericError;
  }
  // The whole document is written into memory first, so the header can be patched before the file
  // is written.
  if (const SdkStatus status = pdf_internal::WriteDocument(*d.doc, {}, written); status != kOk) return status;
  // PoDoFo knows no version past 1.7: a 2.0 document is written as 1.7 and its header names 2.0.
  constexpr std::string_view kHeader17 = "%PDF-1.7";
  // The version digits follow the five characters "%PDF-". Replacing three characters at offset 5
  // turns "%PDF-1.7" into "%PDF-2.0", and only Pdf20 documents are patched.
  if (d.conformance == PdfConformance::Pdf20 && written.starts_with(kHeader17)) written.replace(5, 3, "2.0");
  return WriteFileBytes(written, std::string(path));
}

}  // namespace zo::platform
