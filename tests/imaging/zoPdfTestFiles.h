// zoPdfTestFiles.h: PDFs with coloured pages and placed images, written by python3 (tests/imaging).
#pragma once

#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo::test {

// Writes a PDF from a JSON list of pages, each {"w", "h" (points), "rotate", "fill": [r, g, b] or null
// (the whole page painted), "text": a word shown in Helvetica or null, "images": [...]}. An image is
// {"kind": "dct" (with "file", a JPEG, and its "pw" x "ph" pixels), "rgb" (an 8-bit colour image of
// "colour") or "bit" (a 1-bit image, its left half black), "pw", "ph", and its place "x", "y", "sw",
// "sh" in points from the bottom left}. Images are drawn with q sw 0 0 sh x y cm /Im Do Q.
inline void WriteShapesPdf(const std::string& path, const std::string& pagesJson) {
  static const char* kScript = R"PY(
import json, sys, zlib
path, pages = sys.argv[1], json.loads(sys.argv[2])
objs = {}
n = [3]
def new(body):
    num = n[0]; n[0] += 1; objs[num] = body; return num
def stream(dict_text, data):
    return b"<< " + dict_text + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
font = new(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
kids = []
for p in pages:
    content = b""
    if p.get("fill"):
        r, g, b = p["fill"]
        content += b"%g %g %g rg 0 0 %d %d re f\n" % (r / 255, g / 255, b / 255, p["w"], p["h"])
    if p.get("text"):
        content += b"0 0 0 rg BT /F1 24 Tf 72 72 Td (%s) Tj ET\n" % p["text"].encode()
    xobjs = b""
    for i, im in enumerate(p.get("images", [])):
        w, h = im["pw"], im["ph"]
        if im["kind"] == "dct":
            data = open(im["file"], "rb").read()
            num = new(stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode" % (w, h), data))
        elif im["kind"] == "rgb":
            data = zlib.compress(bytes(im["colour"]) * (w * h))
            num = new(stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode" % (w, h), data))
        else:
            row = bytearray((w + 7) // 8)
            for x in range(w // 2, w):
                row[x // 8] |= 0x80 >> (x % 8)   # 1 is white in DeviceGray
            data = zlib.compress(bytes(row) * h)
            num = new(stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode" % (w, h), data))
        xobjs += b"/Im%d %d 0 R " % (i, num)
        content += b"q %g 0 0 %g %g %g cm /Im%d Do Q\n" % (im["sw"], im["sh"], im["x"], im["y"], i)
    c = new(stream(b"", content))
    page = new(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Rotate %d /Resources << /Font << /F1 %d 0 R >> /XObject << %s>> >> /Contents %d 0 R >>" % (p["w"], p["h"], p.get("rotate", 0), font, xobjs, c))
    kids.append(page)
objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
offs = {}
for num in sorted(objs):
    offs[num] = len(out)
    out += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % n[0]
for i in range(1, n[0]):
    out += b"%010d 00000 n \n" % offs[i]
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n[0], x)
open(path, "wb").write(out)
)PY";
  ASSERT_EQ(RunProgram({"python3", "-c", kScript, path, pagesJson}).exitCode, 0);
}

// A JSON list of count pages w x h points, each filled with the colour r, g, b.
inline std::string FilledPages(int count, int w = 612, int h = 792, const std::string& rgb = "0, 0, 0") {
  std::string json = "[";
  for (int i = 0; i < count; ++i) {
    json += (i ? "," : "") + std::string("{\"w\": ") + std::to_string(w) + ", \"h\": " + std::to_string(h) +
            ", \"fill\": [" + rgb + "]}";
  }
  return json + "]";
}

// Writes a width x height 8-bit RGB PNG of one colour, by python's zlib.
inline void WriteRgbPng(const std::string& path, int width, int height, int r = 0, int g = 0, int b = 0) {
  static const char* kScript = R"PY(
import struct, sys, zlib
path, w, h, r, g, b = sys.argv[1], *map(int, sys.argv[2:])
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
raw = b"".join(b"\0" + bytes([r, g, b]) * w for _ in range(h))
open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
)PY";
  ASSERT_EQ(RunProgram({"python3", "-c", kScript, path, std::to_string(width), std::to_string(height), std::to_string(r),
                        std::to_string(g), std::to_string(b)})
                .exitCode,
            0);
}

// The last "WxH" (or "W x H") that `file` names for an image file: its size ("" when none).
inline std::string FileDimensions(const std::string& path) {
  const std::string out = RunProgram({"file", "-b", path}).out;
  std::string last;
  for (size_t i = 0; i < out.size(); ++i) {
    size_t j = i;
    while (j < out.size() && std::isdigit(static_cast<unsigned char>(out[j]))) ++j;
    if (j == i || (i > 0 && std::isdigit(static_cast<unsigned char>(out[i - 1])))) continue;
    size_t k = j;
    if (out.compare(k, 3, " x ") == 0) k += 3;
    else if (out.compare(k, 1, "x") == 0) k += 1;
    else continue;
    size_t m = k;
    while (m < out.size() && std::isdigit(static_cast<unsigned char>(out[m]))) ++m;
    if (m > k) last = out.substr(i, j - i) + "x" + out.substr(k, m - k);
  }
  return last;
}

}  // namespace zo::test
