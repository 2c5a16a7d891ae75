// zoImagingTestFiles.h: small PDF and TIFF inputs built by python3 and the TIFF tools (tests/imaging).
#pragma once

#include <filesystem>
#include <string>

#include "platform/imagingsdk/zoSdkBitmap.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "tests/support/zoTestSupport.h"

namespace zo::test {

// Writes a PDF of pages letter-size pages with a classic cross-reference table. Each page's content
// leaves a "2 0 0 2 0 0 cm" behind (no q/Q) and shows "Page n" in Helvetica.
inline void WritePdf(const std::string& path, int pages) {
  static const char* kScript = R"PY(
import sys
path, pages = sys.argv[1], int(sys.argv[2])
objs, kids, n = [], [], 3
for i in range(pages):
    content = b"2 0 0 2 0 0 cm\nBT /F1 12 Tf 50 50 Td (Page %d) Tj ET\n" % (i + 1)
    objs.append((n, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 %d 0 R >> >> /Contents %d 0 R >>" % (n + 2, n + 1)))
    objs.append((n + 1, b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream"))
    objs.append((n + 2, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"))
    kids.append(n); n += 3
objs.insert(0, (2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), pages)))
objs.insert(0, (1, b"<< /Type /Catalog /Pages 2 0 R >>"))
out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offs = {}
for num, o in objs:
    offs[num] = len(out)
    out += b"%d 0 obj\n" % num + o + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % n
for i in range(1, n):
    out += b"%010d 00000 n \n" % offs[i]
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n, x)
open(path, "wb").write(out)
)PY";
  ASSERT_EQ(RunProgram({"python3", "-c", kScript, path, std::to_string(pages)}).exitCode, 0);
}

// Writes an uncompressed single-page TIFF: 1-bit (white), 8-bit grey (white) or 24-bit RGB (white),
// width x height at 200 dpi, in the byte order asked.
inline void WriteTiffPage(const std::string& path, int bits, int width, int height, bool bigEndian = false) {
  static const char* kScript = R"PY(
import struct, sys
path, bits, w, h, big = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5] == "1"
e = ">" if big else "<"
spp = 3 if bits == 24 else 1
bps = 8 if bits in (8, 24) else 1
row = (w * bps * spp + 7) // 8
if bits == 1:
    data = bytes(row * h)           # photometric 0: 0 is white
else:
    data = b"\xff" * (row * h)
entries = [(256, 4, 1, w), (257, 4, 1, h), (258, 3, 1, bps), (259, 3, 1, 1),
           (262, 3, 1, 0 if bits == 1 else (2 if bits == 24 else 1)), (273, 4, 1, 0),
           (277, 3, 1, spp), (278, 4, 1, h), (279, 4, 1, len(data)), (282, 5, 1, 0), (283, 5, 1, 0)]
ifd_at = 8 + len(data)
ifd_size = 2 + 12 * len(entries) + 4
rat_at = ifd_at + ifd_size
out = bytearray((b"MM" if big else b"II") + struct.pack(e + "HI", 42, ifd_at)) + data
out += struct.pack(e + "H", len(entries))
for tag, typ, cnt, val in entries:
    if tag == 273: val = 8
    if tag in (282, 283): val = rat_at
    if typ == 3:
        out += struct.pack(e + "HHIHH", tag, typ, cnt, val, 0)
    else:
        out += struct.pack(e + "HHII", tag, typ, cnt, val)
out += struct.pack(e + "I", 0)
out += struct.pack(e + "II", 200, 1)
open(path, "wb").write(out)
)PY";
  ASSERT_EQ(RunProgram({"python3", "-c", kScript, path, std::to_string(bits), std::to_string(width),
                        std::to_string(height), bigEndian ? "1" : "0"})
                .exitCode,
            0);
}

// For every page of a TIFF (decoded by tiffcp into an uncompressed copy): the count of pixels darker
// than mid-grey, one count per line of output.
inline std::string DarkPixelsPerPage(const std::string& tiff, const std::string& scratch) {
  if (RunProgram({"tiffcp", "-c", "none", "-r", "1000000", tiff, scratch}).exitCode != 0) return "tiffcp failed";
  static const char* kScript = R"PY(
import struct, sys
b = open(sys.argv[1], "rb").read()
e = "<" if b[:2] == b"II" else ">"
off = struct.unpack(e + "I", b[4:8])[0]
while off:
    n = struct.unpack(e + "H", b[off:off + 2])[0]
    t = {}
    for i in range(n):
        tag, typ, cnt, val = struct.unpack(e + "HHII", b[off + 2 + 12 * i: off + 14 + 12 * i])
        if typ == 3 and cnt == 1:
            val = struct.unpack(e + "H", b[off + 10 + 12 * i: off + 12 + 12 * i])[0]
        t[tag] = val
    w, h, bps, spp, pm = t[256], t[257], t.get(258, 1), t.get(277, 1), t.get(262, 1)
    if spp > 1 and bps != 8:
        bps = struct.unpack(e + "H", b[t[258]:t[258] + 2])[0]
    data = b[t[273]:t[273] + t[279]]
    dark = 0
    if bps == 1:
        row = (w + 7) // 8
        for y in range(h):
            for x in range(w):
                bit = (data[y * row + x // 8] >> (7 - x % 8)) & 1
                dark += bit if pm == 0 else 1 - bit
    else:
        step = spp
        for i in range(0, w * h * step, step):
            lum = sum(data[i:i + min(3, step)]) / min(3, step)
            dark += lum < 128
    print(dark)
    off = struct.unpack(e + "I", b[off + 2 + 12 * n: off + 6 + 12 * n])[0]
)PY";
  return RunProgram({"python3", "-c", kScript, scratch}).out;
}

// The image file's page as a bitmap, decoded by the imaging stand-in.
inline platform::Bitmap DecodeToBitmap(const std::string& file) {
  platform::RasterImage image;
  EXPECT_EQ(image.LoadFromFile(file), platform::sdk_status::kOk);
  platform::Bitmap bitmap;
  EXPECT_EQ(platform::Bitmap::FromRaster(image, bitmap), platform::sdk_status::kOk);
  return bitmap;
}

// A white page with lines of text in its upper half, turned clockwise by 90 x code degrees (0: upright).
inline platform::RasterImage TextPage(const TempDir& dir, int code) {
  const std::string blank = dir.Folder() + "blank.tif";
  WriteTiffPage(blank, 8, 1200, 1600);
  platform::RasterImage image;
  EXPECT_EQ(image.LoadFromFile(blank), platform::sdk_status::kOk);
  std::filesystem::remove(blank);
  for (int line = 0; line < 12; ++line) {
    EXPECT_EQ(
        image.DrawRotatedText(0, "The quick brown fox jumps over the lazy dog, quietly.", 50, 100 + line * 60,
                              34, false, platform::ARGBI(255, 0, 0, 0), "DejaVu Serif", true),
        platform::sdk_status::kOk);
  }
  if (code != 0) {
    EXPECT_EQ(image.Rotate(code), platform::sdk_status::kOk);
  }
  return image;
}

}  // namespace zo::test
