// zoImagingRasterFiles.h: PNG inputs written and PNG files read back by python3's zlib (tests/imaging).
#pragma once

#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo::test {

// Writes an 8-bit PNG (colour type 2 RGB, or 0 grey from the red values) of width x height at dpi,
// filled with bg and holding a rectangle fg over [x0, x1) x [y0, y1). Colours are "r,g,b".
inline void WritePng(const std::string& path, int width, int height, const std::string& bg,
                     const std::string& fg, int x0, int y0, int x1, int y1, int dpi = 200,
                     bool grey = false) {
  static const char* kScript = R"PY(
import struct, sys, zlib
path, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
bg = [int(v) for v in sys.argv[4].split(",")]; fg = [int(v) for v in sys.argv[5].split(",")]
x0, y0, x1, y1, dpi, grey = (int(v) for v in sys.argv[6:12])
raw = bytearray()
for y in range(h):
    raw.append(0)
    for x in range(w):
        c = fg if x0 <= x < x1 and y0 <= y < y1 else bg
        raw += bytes(c[:1] if grey else c)
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
ppm = round(dpi / 0.0254)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0 if grey else 2, 0, 0, 0))
png += chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1)) + chunk(b"IDAT", zlib.compress(bytes(raw))) + chunk(b"IEND", b"")
open(path, "wb").write(png)
)PY";
  ASSERT_EQ(RunProgram({"python3", "-c", kScript, path, std::to_string(width), std::to_string(height), bg, fg,
                        std::to_string(x0), std::to_string(y0), std::to_string(x1), std::to_string(y1),
                        std::to_string(dpi), grey ? "1" : "0"})
                .exitCode,
            0);
}

// Decodes a non-interlaced PNG (bit depth 1 or 8; colour types 0, 2, 3, 4, 6) and prints a query:
//   "size"          -> "width height bitdepth colourtype dpi" (dpi 0 without pHYs)
//   "pixel x y"     -> "r g b" of that pixel
//   "count r g b"   -> how many pixels have exactly that colour
//   "dark"          -> how many pixels have a luminance below 128
inline std::string PngQuery(const std::string& path, const std::string& query) {
  static const char* kScript = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
q = sys.argv[2].split()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, idat, plte, dpi = 8, b"", b"", 0
while pos < len(data):
    n, t = struct.unpack(">I4s", data[pos:pos + 8]); d = data[pos + 8:pos + 8 + n]; pos += 12 + n
    if t == b"IHDR": w, h, bd, ct, _, _, il = struct.unpack(">IIBBBBB", d)
    elif t == b"IDAT": idat += d
    elif t == b"PLTE": plte = d
    elif t == b"pHYs":
        px, py, unit = struct.unpack(">IIB", d); dpi = round(px * 0.0254) if unit == 1 else 0
assert il == 0
ch = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ct]
bpp = max(1, ch * bd // 8); stride = (w * ch * bd + 7) // 8
raw = zlib.decompress(idat); rows, prev, i = [], bytearray(stride), 0
for y in range(h):
    f = raw[i]; line = bytearray(raw[i + 1:i + 1 + stride]); i += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0; b = prev[x]; c = prev[x - bpp] if x >= bpp else 0
        if f == 1: line[x] = (line[x] + a) & 255
        elif f == 2: line[x] = (line[x] + b) & 255
        elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(line); prev = line
def pixel(x, y):
    r = rows[y]
    if bd == 1:
        v = (r[x // 8] >> (7 - x % 8)) & 1
        return tuple(plte[3 * v:3 * v + 3]) if ct == 3 else (v * 255,) * 3
    if ct == 3: return tuple(plte[3 * r[x]:3 * r[x] + 3])
    if ct in (0, 4): return (r[x * ch],) * 3
    return tuple(r[x * ch:x * ch + 3])
if q[0] == "size": print(w, h, bd, ct, dpi)
elif q[0] == "pixel": print(*pixel(int(q[1]), int(q[2])))
elif q[0] == "count":
    want = tuple(int(v) for v in q[1:4]); print(sum(pixel(x, y) == want for y in range(h) for x in range(w)))
elif q[0] == "dark":
    print(sum(sum(pixel(x, y)) < 384 for y in range(h) for x in range(w)))
)PY";
  std::string out = RunProgram({"python3", "-c", kScript, path, query}).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// One field of tiffinfo's report of the first directory (e.g. "Compression Scheme", "Bits/Sample"):
// the text after the colon, trimmed; "" when tiffinfo does not show it.
inline std::string TiffField(const std::string& path, const std::string& field) {
  const std::string report = RunProgram({"tiffinfo", path}).out;
  const size_t at = report.find(field + ":");
  if (at == std::string::npos) return {};
  size_t begin = at + field.size() + 1;
  const size_t end = report.find('\n', begin);
  while (begin < end && report[begin] == ' ') ++begin;
  return report.substr(begin, end - begin);
}

// The number of directories (pages) tiffinfo lists.
inline int TiffPages(const std::string& path) {
  const std::string report = RunProgram({"tiffinfo", path}).out;
  int pages = 0;
  for (size_t at = report.find("TIFF Directory"); at != std::string::npos;
       at = report.find("TIFF Directory", at + 1))
    ++pages;
  return pages;
}

}  // namespace zo::test
