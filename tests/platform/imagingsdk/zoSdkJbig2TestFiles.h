// zoSdkJbig2TestFiles.h: one-bit pictures as PBM files, drawn here or by ImageMagick; JBIG2 read back
// through the jbig2dec command; symbol dictionaries and text regions coded here for global segments;
// PDFs holding JBIG2 images (tests/platform/imagingsdk).
#pragma once

#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkJbig2Encoder.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "platform/imagingsdk/zoSdkSupport.h"
#include "tests/platform/imagingsdk/zoSdkTestPdfs.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform::test_jbig2 {

// A one-bit picture: rows of (width + 7) / 8 bytes, the leftmost pixel in the highest bit, 1 black,
// bits past the width cleared.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::string rows;
  bool operator==(const Bitmap&) const = default;
};

inline int RowBytes(int width) { return (width + 7) / 8; }

inline bool IsBlack(const Bitmap& b, int x, int y) {
  return ((b.rows[static_cast<size_t>(y) * RowBytes(b.width) + x / 8] >> (7 - x % 8)) & 1) != 0;
}

// Small pictures print as rows of '#' and '.', larger ones as their size and ink.
inline void PrintTo(const Bitmap& b, std::ostream* os) {
  if (b.width > 64 || b.height > 48 || b.rows.size() < static_cast<size_t>(RowBytes(b.width)) * b.height) {
    size_t ink = 0;
    for (const char c : b.rows) ink += static_cast<size_t>(std::popcount(static_cast<uint8_t>(c)));
    *os << b.width << " x " << b.height << " with " << ink << " black pixels";
    return;
  }
  for (int y = 0; y < b.height; ++y) {
    *os << "\n";
    for (int x = 0; x < b.width; ++x) *os << (IsBlack(b, x, y) ? '#' : '.');
  }
}

// Clears the bits past the width in every row.
inline void ClearTails(Bitmap& b) {
  if (b.width % 8 == 0) return;
  const auto mask = static_cast<char>(0xFF << (8 - b.width % 8));
  for (int y = 0; y < b.height; ++y) b.rows[static_cast<size_t>(y + 1) * RowBytes(b.width) - 1] &= mask;
}

inline void SetBlack(Bitmap& b, int x, int y) {
  b.rows[static_cast<size_t>(y) * RowBytes(b.width) + x / 8] |= static_cast<char>(0x80 >> (x % 8));
}

// The number of a PNM header at bytes[at] after white space; at moves past it.
inline int PnmNumber(const std::string& bytes, size_t& at) {
  while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
  int value = 0;
  while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])))
    value = value * 10 + (bytes[at++] - '0');
  return value;
}

// Every raw PBM (P4) picture in bytes, in order; comments are not expected.
inline std::vector<Bitmap> ReadPbms(const std::string& bytes) {
  std::vector<Bitmap> out;
  size_t at = 0;
  while (at + 2 <= bytes.size() && bytes.compare(at, 2, "P4") == 0) {
    at += 2;
    Bitmap b;
    b.width = PnmNumber(bytes, at);
    b.height = PnmNumber(bytes, at);
    ++at;  // the one white-space byte before the rows
    const size_t size = static_cast<size_t>(RowBytes(b.width)) * b.height;
    if (at + size > bytes.size()) break;
    b.rows = bytes.substr(at, size);
    at += size;
    ClearTails(b);
    out.push_back(std::move(b));
    while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
  }
  return out;
}

// A raw PGM (P5, 8 bits) drawn at scale times a picture's size, back at the picture's size: a pixel is
// black when the centre of its square is darker than mid-grey.
inline Bitmap ThresholdPgm(const std::string& bytes, int scale) {
  Bitmap b;
  size_t at = 2;
  if (bytes.compare(0, 2, "P5") != 0) return b;
  b.width = PnmNumber(bytes, at);
  b.height = PnmNumber(bytes, at);
  if (PnmNumber(bytes, at) != 255) return Bitmap{};
  ++at;
  if (at + static_cast<size_t>(b.width) * b.height > bytes.size()) return Bitmap{};
  const int width = b.width;
  b.width /= scale;
  b.height /= scale;
  b.rows.assign(static_cast<size_t>(RowBytes(b.width)) * b.height, '\0');
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      const size_t centre = static_cast<size_t>(y * scale + scale / 2) * width + x * scale + scale / 2;
      if (static_cast<uint8_t>(bytes[at + centre]) < 128) SetBlack(b, x, y);
    }
  }
  return b;
}

// The picture as a PBM file. Leptonica tells formats by the first 12 bytes, so a tiny picture's
// header is padded with blanks (which PBM allows) to reach them.
inline std::string Pbm(const Bitmap& b) {
  std::string header = "P4\n" + std::to_string(b.width) + " " + std::to_string(b.height) + "\n";
  if (header.size() + b.rows.size() < 12) header.insert(3, 12 - header.size() - b.rows.size(), ' ');
  return header + b.rows;
}

// width x height of pseudo-random pixels.
inline Bitmap Noise(int width, int height, unsigned seed) {
  Bitmap b{width, height, test::RandomBytes(static_cast<size_t>(RowBytes(width)) * height, seed)};
  ClearTails(b);
  return b;
}

// width x height, every pixel black or every pixel white.
inline Bitmap Plain(int width, int height, bool black) {
  Bitmap b{width, height, std::string(static_cast<size_t>(RowBytes(width)) * height, black ? '\xFF' : '\0')};
  ClearTails(b);
  return b;
}

// A picture ImageMagick draws: the arguments between "convert" and the output "pbm:-".
inline Bitmap FromImageMagick(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"convert"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.insert(argv.end(), {"-monochrome", "pbm:-"});
  const std::vector<Bitmap> read = ReadPbms(test::RunProgram(argv).out);
  EXPECT_EQ(read.size(), 1u) << args.front();
  return read.empty() ? Bitmap{} : read.front();
}

// The selected page of image as a bitmap: black where its pixels are black.
inline Bitmap BitmapOf(const RasterImage& image) {
  Bitmap b{image.GetWidth(), image.GetHeight(), {}};
  b.rows.assign(static_cast<size_t>(RowBytes(b.width)) * b.height, '\0');
  std::vector<uint8_t> rgb;
  EXPECT_EQ(GetPixelArray(image, 0, 0, b.width, b.height, rgb), sdk_status::kOk);
  for (int x = 0; x < b.width; ++x) {
    for (int y = 0; y < b.height; ++y) {
      if (rgb[(static_cast<size_t>(x) * b.height + y) * 3] == 0) SetBlack(b, x, y);
    }
  }
  return b;
}

// The pages the jbig2dec command decodes from file (with globals first when given; embedded when
// the file has no file header).
inline std::vector<Bitmap> Jbig2decPages(const std::string& file, const std::string& globals = {},
                                         bool embedded = false) {
  std::vector<std::string> argv{"jbig2dec", "-q", "-t", "pbm", "-o", "-"};
  if (embedded) argv.push_back("-e");
  if (!globals.empty()) argv.push_back(globals);
  argv.push_back(file);
  return ReadPbms(test::RunProgram(argv).out);
}

// The packed rows of b as the encoder takes them.
inline BilevelPage PageOf(const Bitmap& b) {
  BilevelPage page{static_cast<uint32_t>(b.width),
                   static_cast<uint32_t>(b.height),
                   static_cast<uint32_t>(RowBytes(b.width)),
                   {}};
  page.bits.assign(b.rows.begin(), b.rows.end());
  return page;
}

// The arithmetic integer coders (the IAx procedures and IAID) that symbol dictionaries and text
// regions use: the product writes neither, these tests build one to have global segments to read.
class IntegerCoder {
 public:
  explicit IntegerCoder(MqEncoder& encoder) : encoder_(encoder) {}
  // One value (nullopt: out of band) in the contexts of one IAx procedure.
  void Value(std::vector<MqContext>& contexts, std::optional<int32_t> value) {
    contexts.resize(512);
    prev_ = 1;
    const bool negative = !value || *value < 0;
    const uint32_t magnitude = value ? static_cast<uint32_t>(std::abs(*value)) : 0;
    Bit(contexts, negative ? 1 : 0);
    static constexpr struct {
      uint32_t below;
      int prefix;
      int bits;
      uint32_t base;
    } kRanges[] = {{4, 1, 2, 0}, {20, 2, 4, 4}, {84, 3, 6, 20}, {340, 4, 8, 84}, {4436, 5, 12, 340}};
    for (const auto& range : kRanges) {
      if (magnitude < range.below) {
        for (int i = 1; i < range.prefix; ++i) Bit(contexts, 1);
        Bit(contexts, 0);
        Bits(contexts, magnitude - range.base, range.bits);
        return;
      }
    }
    for (int i = 0; i < 5; ++i) Bit(contexts, 1);
    Bits(contexts, magnitude - 4436, 32);
  }
  // A symbol number of codeLength bits.
  void SymbolId(std::vector<MqContext>& contexts, uint32_t id, int codeLength) {
    contexts.resize(size_t{2} << codeLength);
    uint32_t prev = 1;
    for (int i = codeLength - 1; i >= 0; --i) {
      const int bit = static_cast<int>((id >> i) & 1);
      encoder_.Encode(contexts[prev], bit);
      prev = prev << 1 | static_cast<uint32_t>(bit);
    }
  }

 private:
  void Bit(std::vector<MqContext>& contexts, int bit) {
    encoder_.Encode(contexts[prev_], bit);
    prev_ = prev_ < 256 ? (prev_ << 1 | static_cast<uint32_t>(bit))
                        : (((prev_ << 1 | static_cast<uint32_t>(bit)) & 511) | 256);
  }
  void Bits(std::vector<MqContext>& contexts, uint32_t value, int count) {
    for (int i = count - 1; i >= 0; --i) Bit(contexts, static_cast<int>((value >> i) & 1));
  }

  MqEncoder& encoder_;
  uint32_t prev_ = 1;
};

// A symbol dictionary (global segment 0) of symbols of one height, all exported, coded arithmetically
// with template 0.
inline std::string SymbolDictionarySegment(const std::vector<Bitmap>& symbols) {
  std::string data(2, '\0');  // arithmetic coding, no refinement, template 0
  for (const int8_t at : kGenericTemplate0At) data.push_back(static_cast<char>(at));
  PutBe32(data, static_cast<uint32_t>(symbols.size()));  // exported
  PutBe32(data, static_cast<uint32_t>(symbols.size()));  // new
  MqEncoder encoder;
  IntegerCoder integers(encoder);
  std::vector<MqContext> iadh, iadw, iaex, generic(65536);
  integers.Value(iadh, symbols.front().height);
  int width = 0;
  for (const Bitmap& symbol : symbols) {
    integers.Value(iadw, symbol.width - width);
    width = symbol.width;
    EncodeGenericRegion(PageOf(symbol), false, generic, encoder);
  }
  integers.Value(iadw, std::nullopt);
  integers.Value(iaex, 0);  // no symbol not exported, then all exported
  integers.Value(iaex, static_cast<int32_t>(symbols.size()));
  data += encoder.Finish();
  return Jbig2Segment(0, Jbig2SegmentType::SymbolDictionary, {}, 0, data);
}

struct Placement {
  uint32_t symbol;
  int s;  // left edge
  int t;  // top edge
};

// A page of width x height holding the symbols of global segment 0 at their places, with a text
// region coded arithmetically (one-row strips, top-left reference corner): the embedded stream.
// Placements go by rows (t) and within a row from the left; symbols do not overlap in a row.
inline std::string TextRegionPage(int width, int height, const std::vector<Bitmap>& symbols,
                                  const std::vector<Placement>& placements) {
  std::string data = Jbig2RegionInformation(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  data += std::string("\x00\x10", 2);  // arithmetic, one-row strips, top-left corner, OR
  PutBe32(data, static_cast<uint32_t>(placements.size()));
  int codeLength = 0;
  while ((size_t{1} << codeLength) < symbols.size()) ++codeLength;
  MqEncoder encoder;
  IntegerCoder integers(encoder);
  std::vector<MqContext> iadt, iafs, iads, iaid;
  integers.Value(iadt, 0);  // strip T starts at 0
  int stripT = 0;
  int firstS = 0;
  for (size_t i = 0; i < placements.size();) {
    const int t = placements[i].t;
    integers.Value(iadt, t - stripT);
    stripT = t;
    int curS = 0;
    for (bool first = true; i < placements.size() && placements[i].t == t; ++i, first = false) {
      const Placement& p = placements[i];
      if (first) {
        integers.Value(iafs, p.s - firstS);
        firstS = p.s;
      } else {
        integers.Value(iads, p.s - curS);
      }
      integers.SymbolId(iaid, p.symbol, codeLength);
      curS = p.s + symbols[p.symbol].width - 1;
    }
    integers.Value(iads, std::nullopt);  // the strip ends
  }
  data += encoder.Finish();
  const uint32_t dictionary[] = {0};
  return Jbig2Segment(
             1, Jbig2SegmentType::PageInformation, {}, 1,
             Jbig2PageInformation(static_cast<uint32_t>(width), static_cast<uint32_t>(height), 0, 0)) +
         Jbig2Segment(2, Jbig2SegmentType::ImmediateLosslessTextRegion, dictionary, 1, data);
}

// The page TextRegionPage codes, drawn directly.
inline Bitmap Placed(int width, int height, const std::vector<Bitmap>& symbols,
                     const std::vector<Placement>& placements) {
  Bitmap page = Plain(width, height, false);
  for (const Placement& p : placements) {
    const Bitmap& s = symbols[p.symbol];
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        if (IsBlack(s, x, y)) SetBlack(page, p.s + x, p.t + y);
      }
    }
  }
  return page;
}

// A one-page PDF whose page (width x height points) shows one image of width x height pixels coded
// as JBIG2 with the segments of the file named stream, and the global segments of the file named
// globals unless it is empty (Flate-compressed in the PDF when flateGlobals).
inline void WriteJbig2Pdf(const std::string& path, int width, int height, const std::string& stream,
                          const std::string& globals, bool flateGlobals) {
  static const char* kScript = R"PY(
import sys, zlib
path, w, h, stream, globals, flate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5], sys.argv[6] == "1"
def obj_stream(d, data): return b"<< " + d + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
page = open(stream, "rb").read()
parms = b""
objs = {
 1: b"<< /Type /Catalog /Pages 2 0 R >>",
 2: b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
 3: b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>" % (w, h),
 5: obj_stream(b"", b"q %d 0 0 %d 0 0 cm /Im0 Do Q" % (w, h)),
}
if globals != "-":
    g = open(globals, "rb").read()
    objs[6] = obj_stream(b"/Filter /FlateDecode", zlib.compress(g)) if flate else obj_stream(b"", g)
    parms = b" /DecodeParms << /JBIG2Globals 6 0 R >>"
objs[4] = obj_stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /JBIG2Decode" % (w, h) + parms, page)
write_pdf(path, objs)
)PY";
  ASSERT_EQ(test::RunProgram({"python3", "-c", test_pdf::WithPdfWriter(kScript), path, std::to_string(width),
                              std::to_string(height), stream, globals.empty() ? "-" : globals,
                              flateGlobals ? "1" : "0"})
                .exitCode,
            0);
}

}  // namespace zo::platform::test_jbig2
