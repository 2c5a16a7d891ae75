// zoSdkPdfStreams.cpp: PDF stream data decoded with PoDoFo's filters, zlib (bounded) and Leptonica.
#include "platform/imagingsdk/zoSdkPdfStreams.h"

#include <algorithm>
#include <array>

#include "platform/imagingsdk/zoSdkJbig2.h"
#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

using namespace sdk_status;
using PoDoFo::PdfObject;

// Limits on images read here: at most 65535 samples a side and 200 million pixels in all; decoded
// content streams stop at 64 MiB.
constexpr int64_t kMaxSide = 65535;
constexpr int64_t kMaxPixels = 200'000'000;
constexpr size_t kMaxContentBytes = size_t{64} << 20;
// Encoded image data (JPEG, fax) is larger than this only in a damaged or hostile file.
constexpr size_t kMaxEncodedBytes = size_t{256} << 20;

using PoDoFoBuffer = std::unique_ptr<char, decltype([](char* p) { PoDoFo::podofo_free(p); })>;

// Copies the stream's data, decoded by PoDoFo when filtered is true and as stored otherwise; a
// null or empty copy gives an empty string.
std::string Bytes(const PdfObject* streamObject, bool filtered) {
  char* raw = nullptr;
  PoDoFo::pdf_long length = 0;
  if (filtered) {
    streamObject->GetStream()->GetFilteredCopy(&raw, &length);
  } else {
    streamObject->GetStream()->GetCopy(&raw, &length);
  }
  // Takes ownership of PoDoFo's buffer so podofo_free releases it on every return, including when
  // the string constructor throws.
  const PoDoFoBuffer owned(raw);
  return raw == nullptr || length <= 0 ? std::string() : std::string(raw, static_cast<size_t>(length));
}

std::string NameOf(const PdfObject* object) {
  return object != nullptr && object->IsName() ? object->GetName().GetName() : std::string();
}

// What image decoding needs of a colour space; supported is false when the space is unreadable,
// nested too deep or not of 1, 3 or 4 components.
struct ColourSpace {
  int components = 0;      // of the samples (1 for an indexed image)
  int baseComponents = 0;  // of the palette's colours
  std::string palette;     // indexed images only
  bool supported = true;
};

// Follows one indirect reference through the document's objects; a direct object, or a missing
// object list, comes back unchanged.
PdfObject* Resolve(PdfObject* object, PoDoFo::PdfVecObjects* objects) {
  if (object != nullptr && object->IsReference() && objects != nullptr) return objects->GetObject(object->GetReference());
  return object;
}

int ComponentsOfName(const std::string& name) {
  if (name == "DeviceGray" || name == "CalGray" || name == "G") return 1;
  if (name == "DeviceRGB" || name == "CalRGB" || name == "RGB") return 3;
  if (name == "DeviceCMYK" || name == "CMYK") return 4;
  return 0;
}

ColourSpace ReadColourSpace(PdfObject* cs, PoDoFo::PdfVecObjects* objects, int depth = 0) {
  ColourSpace result;
  cs = Resolve(cs, objects);
  // depth bounds the recursion through Indexed bases, so a colour space that names itself stops
  // after five levels instead of exhausting the stack.
  if (cs == nullptr || depth > 4) {
    result.supported = false;
  } else if (cs->IsName()) {
    result.components = ComponentsOfName(cs->GetName().GetName());
  } else if (cs->IsArray() && !cs->GetArray().empty()) {
    PoDoFo::PdfArray& array = cs->GetArray();
    const std::string family = NameOf(&array[0]);
    // An ICC profile counts by its /N entry; the profile data itself is not read.
    if (family == "ICCBased" && array.size() >= 2) {
      PdfObject* profile = Resolve(&array[1], objects);
      const PdfObject* n = profile != nullptr && profile->IsDictionary() ? profile->GetDictionary().GetKey("N") : nullptr;
      result.components = n != nullptr && n->IsNumber() ? static_cast<int>(n->GetNumber()) : 0;
    } else if ((family == "Indexed" || family == "I") && array.size() >= 4) {
      const ColourSpace base = ReadColourSpace(&array[1], objects, depth + 1);
      PdfObject* lookup = Resolve(&array[3], objects);
      result.components = 1;
      result.baseComponents = base.components;
      if (lookup != nullptr && (lookup->IsString() || lookup->IsHexString())) {
        const PoDoFo::PdfString& s = lookup->GetString();
        result.palette.assign(s.GetString(), s.GetLength());
      } else if (lookup != nullptr && lookup->HasStream()) {
        result.palette = Bytes(lookup, true);
      }
      // The palette's base must itself be gray, RGB or CMYK.
      result.supported = base.supported && (base.components == 1 || base.components == 3 || base.components == 4);
    } else {
      result.components = ComponentsOfName(family);
    }
  }
  // Family names outside the lists give 0 components and so end up unsupported here.
  if (result.components != 1 && result.components != 3 && result.components != 4) result.supported = false;
  return result;
}

int64_t IntKey(const PdfObject* dict, const char* key, int64_t fallback) {
  const PdfObject* v = dict != nullptr && dict->IsDictionary() ? dict->GetDictionary().GetKey(key) : nullptr;
  return v != nullptr && v->IsNumber() ? v->GetNumber() : fallback;
}

bool BoolKey(const PdfObject* dict, const char* key) {
  const PdfObject* v = dict != nullptr && dict->IsDictionary() ? dict->GetDictionary().GetKey(key) : nullptr;
  return v != nullptr && v->IsBool() && v->GetBool();
}

// True when the image's Decode array swaps its one channel ([1 0]).
bool DecodeInverted(PdfObject* image) {
  const PdfObject* decode = image->GetIndirectKey("Decode");
  if (decode == nullptr || !decode->IsArray() || decode->GetArray().size() < 2) return false;
  const PoDoFo::PdfVariant& first = decode->GetArray()[0];
  return (first.IsNumber() || first.IsReal()) && first.GetReal() > 0.5;
}

std::vector<std::string> Filters(PdfObject* image) {
  std::vector<std::string> names;
  const PdfObject* filter = image->GetIndirectKey("Filter");
  // A single name gives one filter; an array gives one entry per element, with an empty string for
  // an element that is not a name.
  if (filter != nullptr && filter->IsName()) names.push_back(filter->GetName().GetName());
  if (filter != nullptr && filter->IsArray()) {
    for (const PoDoFo::PdfObject& f : filter->GetArray()) names.push_back(NameOf(&f));
  }
  return names;
}

bool IsFlate(const std::string& filter) { return filter == "FlateDecode" || filter == "Fl"; }

// The decoding parameters of filter number index: /DecodeParms itself for a single filter, its entry
// index when it is an array (one entry per filter); nullptr when there are none.
PdfObject* ParmsOf(PdfObject* stream, size_t index, PoDoFo::PdfVecObjects* objects) {
  PdfObject* parms = stream->GetIndirectKey("DecodeParms");
  if (parms != nullptr && parms->IsArray()) {
    PoDoFo::PdfArray& each = parms->GetArray();
    // With an array, an index past its end gives no parameters; a single dictionary is returned
    // for every index.
    parms = index < each.size() ? Resolve(&each[index], objects) : nullptr;
  }
  return parms != nullptr && parms->IsDictionary() ? parms : nullptr;
}

// Fax data wrapped as a one-strip TIFF; black runs decode as black whatever BlackIs1 says.
PixPtr DecodeFax(const std::string& data, PdfObject* parms, uint32_t width, uint32_t height) {
  // Missing parameters fall back to K 0, 1728 columns and the image height as rows; the columns
  // must equal the image width.
  const int64_t k = IntKey(parms, "K", 0);
  const auto columns = static_cast<uint32_t>(IntKey(parms, "Columns", 1728));
  const auto rows = static_cast<uint32_t>(IntKey(parms, "Rows", height));
  if (columns == 0 || columns > kMaxSide || rows == 0 || rows > kMaxSide || columns != width) return nullptr;
  // Builds a little-endian TIFF in memory: an 8-byte header whose last four bytes give the
  // directory's offset, the fax data right after it, a pad byte when its length is odd, then the
  // directory.
  std::string tiff = "II";
  PutLe16(tiff, 42);
  // E.g. 1001 bytes of data put the directory at 8 + 1001 + 1 = 1010, keeping it at an even
  // offset.
  const uint32_t ifd = 8 + static_cast<uint32_t>(data.size()) + (data.size() % 2);
  PutLe32(tiff, ifd);
  tiff += data;
  if (data.size() % 2 != 0) tiff.push_back('\0');
  struct Entry {
    uint16_t tag, type;
    uint32_t value;
  };
  // Each entry holds a single value; the one strip starts at offset 8, right after the header, and
  // spans all rows. Negative K selects 4 as the compression value, any other K selects 3.
  std::vector<Entry> entries = {{256, 4, columns}, {257, 4, rows}, {258, 3, 1}, {259, 3, k < 0 ? 4U : 3U},
                                {262, 3, 0},       {273, 4, 8},    {277, 3, 1}, {278, 4, rows},
                                {279, 4, static_cast<uint32_t>(data.size())}};
  // Only non-negative K gets this extra entry, holding 1 for K > 0 and 0 for K = 0.
  if (k >= 0) entries.push_back({292, 4, k > 0 ? 1U : 0U});
  PutLe16(tiff, static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    PutLe16(tiff, e.tag);
    PutLe16(tiff, e.type);
    PutLe32(tiff, 1);
    PutLe32(tiff, e.value);
  }
  // A zero next-directory offset ends the file after this one directory.
  PutLe32(tiff, 0);
  return PixPtr(pixReadMemTiff(reinterpret_cast<const l_uint8*>(tiff.data()), tiff.size(), 0));
}

// Undoes PNG predictors (rows of 1 + rowBytes bytes, each with its filter type) in place.
bool UndoPngPredictor(std::string& data, size_t rowBytes, size_t pixelBytes, size_t rows) {
  // Rows missing from data stay zero in out, and the first row predicts from a zero row above it.
  std::string out(rowBytes * rows, '\0');
  std::string previous(rowBytes, '\0');
  // E.g. rowBytes 3 and rows 2 need 8 input bytes: each row is a filter-type byte followed by its
  // 3 bytes.
  for (size_t y = 0; y < rows && (y + 1) * (rowBytes + 1) <= data.size(); ++y) {
    const auto* in = reinterpret_cast<const uint8_t*>(data.data() + y * (rowBytes + 1));
    auto* row = reinterpret_cast<uint8_t*>(out.data() + y * rowBytes);
    const auto* up = reinterpret_cast<const uint8_t*>(previous.data());
    for (size_t x = 0; x < rowBytes; ++x) {
      // a is the byte one pixel to the left, b the byte above and c the one above-left, each 0 off
      // the edge.
      const int a = x >= pixelBytes ? row[x - pixelBytes] : 0;
      const int b = up[x];
      const int c = x >= pixelBytes ? up[x - pixelBytes] : 0;
      int predicted = 0;
      switch (in[0]) {
        case 0: break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c;
          const int pa = std::abs(p - a);
          const int pb = std::abs(p - b);
          const int pc = std::abs(p - c);
          // Picks whichever of a, b and c is nearest to a + b - c, ties going to a, then b.
          predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
          break;
        }
        // An unknown filter type fails the whole decode and leaves data as it was.
        default: return false;
      }
      // The sum wraps modulo 256 through the uint8_t cast.
      row[x] = static_cast<uint8_t>(in[1 + x] + predicted);
    }
    previous.assign(reinterpret_cast<const char*>(row), rowBytes);
  }
  data = std::move(out);
  return true;
}

// What PoDoFo's filters decode, kept in memory; past the limit the decoding stops with an error.
class BoundedSink final : public PoDoFo::PdfOutputStream {
 public:
  BoundedSink(std::string& out, size_t limit) : out_(out), limit_(limit) {}
  PoDoFo::pdf_long Write(const char* data, PoDoFo::pdf_long length) override {
    // Raises a PoDoFo error rather than returning, and Undo does not catch it, so it leaves
    // through Decoded to the caller.
    if (length < 0 || out_.size() + static_cast<size_t>(length) > limit_) PODOFO_RAISE_ERROR(PoDoFo::ePdfError_OutOfMemory);
    out_.append(data, static_cast<size_t>(length));
    return length;
  }
  void Close() override {}

 private:
  std::string& out_;
  const size_t limit_;
};

// data through one filter with its parameters: Flate by zlib (what a damaged stream yields before the
// damage stands; PNG predictors undone here), every other filter by PoDoFo. False when the filter is
// unknown, the data cannot be decoded or the result would pass limit bytes (Flate data is cut there).
bool Undo(const std::string& filter, const PdfObject* parms, size_t limit, std::string& data) {
  const int64_t predictor = IntKey(parms, "Predictor", 1);
  // Predictor 1 and 10 or above take the zlib path; any other predictor value goes to PoDoFo's
  // filter with the parameters.
  if (IsFlate(filter) && (predictor == 1 || predictor >= 10)) {
    std::string out;
    if (!InflateAtMost(data, limit, out)) return false;
    if (predictor >= 10) {
      // Parameters are clamped so rowBytes stays small and non-zero: Columns 100, Colors 3 and 8
      // bits give rowBytes (2400 + 7) / 8 = 300 and pixelBytes 3.
      const int64_t colors = std::clamp<int64_t>(IntKey(parms, "Colors", 1), 1, 32);
      const int64_t bits = std::clamp<int64_t>(IntKey(parms, "BitsPerComponent", 8), 1, 16);
      const int64_t columns = std::clamp<int64_t>(IntKey(parms, "Columns", 1), 1, kMaxSide * 4);
      const auto rowBytes = static_cast<size_t>((columns * colors * bits + 7) / 8);
      const auto pixelBytes = static_cast<size_t>(std::max<int64_t>(1, colors * bits / 8));
      // Only whole rows are undone; a trailing partial row is dropped.
      if (!UndoPngPredictor(out, rowBytes, pixelBytes, out.size() / (rowBytes + 1))) return false;
    }
    data = std::move(out);
    return true;
  }
  const PoDoFo::EPdfFilter type = PoDoFo::PdfFilterFactory::FilterNameToType(PoDoFo::PdfName(filter));
  const std::unique_ptr<PoDoFo::PdfFilter> decoder(PoDoFo::PdfFilterFactory::Create(type));
  // Create gives nothing for a filter PoDoFo does not know, and the decode then fails.
  if (!decoder) return false;
  std::string out;
  BoundedSink sink(out, limit);
  decoder->BeginDecode(&sink, parms != nullptr ? &parms->GetDictionary() : nullptr);
  decoder->DecodeBlock(data.data(), static_cast<PoDoFo::pdf_long>(data.size()));
  decoder->EndDecode();
  data = std::move(out);
  return true;
}

// The stream's data through its first count filters, each with its own parameters (a single
// dictionary or an array of them); every step stays within limit bytes.
bool Decoded(PdfObject* stream, size_t count, PoDoFo::PdfVecObjects* objects, size_t limit, std::string& data) {
  const std::vector<std::string> filters = Filters(stream);
  // Starts from the stored bytes and undoes filters in order, each output feeding the next; count
  // can stop short so an image codec at the end stays encoded.
  data = Bytes(stream, false);
  for (size_t i = 0; i < count && i < filters.size(); ++i) {
    if (!Undo(filters[i], ParmsOf(stream, i, objects), limit, data)) return false;
  }
  return true;
}

// The decoded samples, bounded by what the image can use (a predictor byte per row included).
std::string Samples(PdfObject* image, PoDoFo::PdfVecObjects* objects, int64_t rowBytes, int64_t rows) {
  std::string data;
  // E.g. rowBytes 300 and 100 rows allow 30100 bytes, room for one predictor byte per row.
  const auto limit = static_cast<size_t>((rowBytes + 1) * rows);
  if (!Decoded(image, Filters(image).size(), objects, limit, data)) return {};
  return data;
}

// A content stream decoded, at most limit bytes of it.
bool Content(PdfObject* stream, size_t limit, std::string& out) {
  return Decoded(stream, Filters(stream).size(), stream->GetOwner(), limit, out);
}

// A content stream decoded, at most kMaxContentBytes of it when it is Flate data (as nearly all are).
std::string ContentBytes(PdfObject* stream) {
  std::string out;
  // Any failure gives an empty string, so callers cannot tell an empty stream from an undecodable
  // one.
  return Content(stream, kMaxContentBytes, out) ? out : std::string();
}

bool ContentWhole(PdfObject* stream, std::string& out) {
  // Decoding up to one byte past the limit shows whether the stream was cut: a result longer than
  // kMaxContentBytes means it did not fit whole.
  return Content(stream, kMaxContentBytes + 1, out) && out.size() <= kMaxContentBytes;
}

// The page's content streams joined, each decoded by ContentBytes.
std::string PageContent(PdfObject* page) {
  PdfObject* contents = page->GetIndirectKey("Contents");
  // A single stream comes back as decoded; an array is joined with a line end after each stream.
  if (contents != nullptr && contents->HasStream()) return ContentBytes(contents);
  std::string joined;
  for (PdfObject* stream : PdfContentStreams(page)) {
    // Appending stops once the text reaches the limit, though the last stream added may carry it
    // past.
    if (joined.size() < kMaxContentBytes) joined += ContentBytes(stream) + "\n";
  }
  return joined;
}

// The samples of an image decoded by its filters, turned into a 1-, 8- or 32-bit page.
SdkStatus DecodeSamples(PdfObject* image, PoDoFo::PdfVecObjects* objects, int64_t w, int64_t h, PixPtr& out) {
  // An image mask is one-bit gray whatever BitsPerComponent and ColorSpace say.
  const bool mask = BoolKey(image, "ImageMask");
  ColourSpace cs;
  int64_t bpc = 1;
  if (mask) {
    cs.components = 1;
  } else {
    cs = ReadColourSpace(image->GetDictionary().GetKey("ColorSpace"), objects);
    bpc = IntKey(image, "BitsPerComponent", 8);
  }
  if (!cs.supported || (bpc != 1 && bpc != 2 && bpc != 4 && bpc != 8 && bpc != 16)) return kUnsupportedImageFormat;
  // E.g. 10 RGB samples at 8 bits take 30 bytes a row; 10 one-bit gray samples take (10 + 7) / 8 =
  // 2.
  const int64_t rowBytes = (w * cs.components * bpc + 7) / 8;
  std::string data = Samples(image, objects, rowBytes, h);
  // Short or undecodable data is padded with zeros, so a damaged image still yields a full-size
  // page.
  if (static_cast<int64_t>(data.size()) < rowBytes * h) data.resize(static_cast<size_t>(rowBytes * h), '\0');
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  // For 16-bit samples only the high byte is read, so maxSample is 255 there too.
  const uint32_t maxSample = (1U << std::min<int64_t>(bpc, 8)) - 1;
  auto sample = [&](int64_t y, int64_t index) -> uint32_t {
    const uint8_t* row = bytes + y * rowBytes;
    if (bpc == 16) return row[2 * index];
    if (bpc == 8) return row[index];
    const int64_t bit = index * bpc;
    // Packed samples start at the high bit: with 2 bits, sample 3 sits at bit 6 and is shifted by
    // 8 - 2 - 6 = 0.
    return (row[bit / 8] >> (8 - bpc - bit % 8)) & maxSample;
  };
  // Stretches narrow samples to 0..255: a 4-bit 15 becomes 15 * 255 / 15 = 255.
  auto scale = [&](uint32_t v) { return bpc >= 8 ? v : v * 255 / maxSample; };
  const bool indexed = !cs.palette.empty() || cs.baseComponents != 0;
  const auto width = static_cast<l_int32>(w);
  const auto height = static_cast<l_int32>(h);

  // Plain one-bit gray keeps one bit per pixel; every other case becomes 8-bit gray or 32-bit
  // colour.
  if (!indexed && cs.components == 1 && bpc == 1) {
    out.reset(pixCreate(width, height, 1));
    if (!out) return kOutOfMemory;
    const bool inverted = DecodeInverted(image);
    for (l_int32 y = 0; y < height; ++y) {
      l_uint32* line = pixGetData(out.get()) + static_cast<size_t>(y) * pixGetWpl(out.get());
      for (l_int32 x = 0; x < width; ++x) {
        // Sample 0 is black here, so it sets the bit unless /Decode inverts the channel.
        if ((sample(y, x) == 0) != inverted) SET_DATA_BIT(line, x);  // Leptonica: 1 is black
      }
    }
    return kOk;
  }
  // An indexed image with a gray palette becomes 8-bit gray; palette bytes are used as they stand,
  // without scaling.
  const bool grey = indexed ? cs.baseComponents == 1 : cs.components == 1;
  out.reset(pixCreate(width, height, grey ? 8 : 32));
  if (!out) return kOutOfMemory;
  for (l_int32 y = 0; y < height; ++y) {
    l_uint32* line = pixGetData(out.get()) + static_cast<size_t>(y) * pixGetWpl(out.get());
    for (l_int32 x = 0; x < width; ++x) {
      std::array<uint32_t, 4> c{};
      const int n = indexed ? cs.baseComponents : cs.components;
      if (indexed) {
        // A palette index past the palette's end reads as 0 for every channel.
        const size_t at = static_cast<size_t>(sample(y, x)) * n;
        for (int i = 0; i < n; ++i) c[i] = at + i < cs.palette.size() ? static_cast<uint8_t>(cs.palette[at + i]) : 0;
      } else {
        for (int i = 0; i < n; ++i) c[i] = scale(sample(y, int64_t{x} * n + i));
      }
      if (grey) {
        SET_DATA_BYTE(line, x, c[0]);
        continue;
      }
      if (n == 4) {  // CMYK without a profile: the plain complement
        // E.g. C 100, M 0, Y 0, K 50 gives red 255 - 150 = 105, green and blue 205.
        for (int i = 0; i < 3; ++i) c[i] = 255 - std::min<uint32_t>(255, c[i] + c[3]);
      }
      // Red, green and blue fill the top three bytes; the low byte stays 0.
      line[x] = c[0] << 24 | c[1] << 16 | c[2] << 8;
    }
  }
  return kOk;
}

// JBIG2 data (the image's stream with the filters before JBIG2Decode undone) read with the segments of
// the /JBIG2Globals stream its parms name. Both keep 1 for black.
SdkStatus DecodeJbig2(PdfObject* image, const std::string& data, PdfObject* parms, PixPtr& pix) {
  // The globals, when present, are decoded by PoDoFo's own filters; without them the data is read
  // alone.
  PdfObject* globals =
      parms != nullptr && parms->IsDictionary() ? parms->GetIndirectKey("JBIG2Globals") : nullptr;
  const std::string globalBytes =
      globals != nullptr && globals->HasStream() ? Bytes(globals, true) : std::string();
  RasterImage decoded;
  if (LoadJbig2FromMemory(decoded, data, globalBytes, 1) != kOk) return kPdfInvalidContent;
  // pixClone takes a reference to the decoded current page rather than copying its pixels.
  pix.reset(pixClone(RasterPages::Current(decoded)));
  // Only the image's /Decode inverts the result.
  if (pix && DecodeInverted(image)) pixInvert(pix.get(), pix.get());
  return pix ? kOk : kOutOfMemory;
}

}  // namespace

std::string PdfStreamBytes(const PdfObject* stream, bool filtered) { return Bytes(stream, filtered); }
std::string PdfNameOf(const PdfObject* object) { return NameOf(object); }
std::string PdfContentBytes(PdfObject* stream) { return ContentBytes(stream); }
std::string PdfPageContent(PdfObject* page) { return PageContent(page); }

std::vector<PdfObject*> PdfContentStreams(PdfObject* page) {
  std::vector<PdfObject*> streams;
  PdfObject* contents = page->GetIndirectKey("Contents");
  if (contents != nullptr && contents->HasStream()) {
    streams.push_back(contents);
  } else if (contents != nullptr && contents->IsArray()) {
    for (const PdfObject& part : contents->GetArray()) {
      // Only array entries that are references are looked up; other entries and objects without a
      // stream are skipped.
      PdfObject* stream = part.IsReference() ? page->GetOwner()->GetObject(part.GetReference()) : nullptr;
      if (stream != nullptr && stream->HasStream()) streams.push_back(stream);
    }
  }
  return streams;
}
bool PdfContentWhole(PdfObject* stream, std::string& out) { return ContentWhole(stream, out); }

SdkStatus DecodePdfImage(PdfObject* object, PoDoFo::PdfVecObjects& objects, PixPtr& pix) {
  const int64_t w = IntKey(object, "Width", 0);
  const int64_t h = IntKey(object, "Height", 0);
  // E.g. 20000 x 20000 passes each side limit but its 400 million pixels exceed kMaxPixels; the
  // side limits also keep w * h far from overflowing.
  if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) return kPdfInvalidContent;
  const std::vector<std::string> filters = Filters(object);
  const std::string last = filters.empty() ? std::string() : filters.back();
  const bool fax = last == "CCITTFaxDecode" || last == "CCF";
  // Only the last filter decides the codec; images ending in no codec named here, or with no
  // filters, are decoded sample by sample.
  if (!fax && last != "DCTDecode" && last != "DCT" && last != "JPXDecode" && last != "JBIG2Decode") {
    return DecodeSamples(object, &objects, w, h, pix);
  }
  // Filters before the image codec (Flate, ASCII85 and the like) are undone first.
  std::string data;
  // filters cannot be empty here, since last named a codec, so filters.size() - 1 covers every
  // filter before it.
  if (!Decoded(object, filters.size() - 1, &objects, kMaxEncodedBytes, data)) return kPdfInvalidContent;
  if (last == "JBIG2Decode") return DecodeJbig2(object, data, ParmsOf(object, filters.size() - 1, &objects), pix);
  if (fax) {
    PdfObject* parms = ParmsOf(object, filters.size() - 1, &objects);
    pix = DecodeFax(data, parms, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    // Inverts when exactly one of BlackIs1 and an inverted /Decode holds, since the TIFF wrapper
    // already decodes black runs as black.
    if (pix && (BoolKey(parms, "BlackIs1") != DecodeInverted(object))) pixInvert(pix.get(), pix.get());
  } else {
    // JPEG and JPEG 2000 data go to Leptonica, which picks the reader from the bytes themselves.
    pix.reset(pixReadMem(reinterpret_cast<const l_uint8*>(data.data()), data.size()));
  }
  return pix ? kOk : kPdfInvalidContent;
}

}  // namespace zo::platform
