// zoScanTestImages.h: scanned-page fixtures drawn by python3 (struct, zlib) and read back by python3
// after tiffcp, independently of the imaging stand-in (tests/imaging).
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo::test {

// Writes pages to path as an uncompressed TIFF (every page) or a PNG (the first page), by extension.
// Each page: {"w", "h", "mode": "1" | "L" | "RGB", "dpi": [x, y], "bg": grey or [r, g, b],
// "rects": [[x, y, w, h, value]], "ellipses": [[cx, cy, rx, ry, value]],
// "lines": [[x0, y0, x1, y1, thickness, value]]}; a value is a grey level or [r, g, b]; on 1-bit pages
// a grey level below 128 is black.
inline void WriteScanImage(const std::string& path, const nlohmann::json& pages) {
  // The script builds each page as a flat pixel buffer. It fills the background, then paints
  // rects, ellipses and lines in that order, so later shapes cover earlier ones, and put drops
  // pixels outside the page. An ellipse tests each pixel's centre (x + .5) against the unit
  // equation. A line is stepped in max(|dx|, |dy|, 1) points with a t x t square stamped at each.
  // val turns a grey into three equal channels, and for single-channel pages it rounds an RGB
  // value to its mean, e.g. [255, 0, 0] becomes 85.
  static const char* kScript = R"PY(
import json, struct, sys, zlib
path, pages = sys.argv[1], json.loads(sys.argv[2])

def raster(p):
    w, h, ch = p["w"], p["h"], 3 if p["mode"] == "RGB" else 1
    def val(v):
        v = v if isinstance(v, list) else [v, v, v]
        return bytes(v[:ch]) if ch == 3 else bytes([round(sum(v) / 3)])
    px = bytearray(val(p.get("bg", 255)) * (w * h))
    def put(x, y, v):
        if 0 <= x < w and 0 <= y < h:
            px[(y * w + x) * ch:(y * w + x) * ch + ch] = v
    for x0, y0, rw, rh, v in p.get("rects", []):
        v = val(v)
        for y in range(y0, y0 + rh):
            for x in range(x0, x0 + rw): put(x, y, v)
    for cx, cy, rx, ry, v in p.get("ellipses", []):
        v = val(v)
        for y in range(int(cy - ry), int(cy + ry) + 1):
            for x in range(int(cx - rx), int(cx + rx) + 1):
                if ((x + .5 - cx) / rx) ** 2 + ((y + .5 - cy) / ry) ** 2 <= 1: put(x, y, v)
    for x0, y0, x1, y1, t, v in p.get("lines", []):
        v = val(v)
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = round(x0 + (x1 - x0) * i / n); y = round(y0 + (y1 - y0) * i / n)
            for dy in range(t):
                for dx in range(t): put(x + dx, y + dy, v)
    return px, ch

def rows(p, px, ch, png):
    w, h = p["w"], p["h"]
    if p["mode"] != "1":
        return [bytes(px[y * w * ch:(y + 1) * w * ch]) for y in range(h)]
    out = []
    for y in range(h):
        row = bytearray((w + 7) // 8)
        for x in range(w):
            black = px[y * w + x] < 128
            if black != png: row[x // 8] |= 0x80 >> (x % 8)
        out.append(bytes(row))
    return out

def png(p):
    px, ch = raster(p)
    def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
    depth, ctype = (1, 0) if p["mode"] == "1" else (8, 2 if ch == 3 else 0)
    data = b"".join(b"\0" + r for r in rows(p, px, ch, True))
    dx, dy = p.get("dpi", [72, 72])
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", p["w"], p["h"], depth, ctype, 0, 0, 0))
            + chunk(b"pHYs", struct.pack(">IIB", round(dx / .0254), round(dy / .0254), 1))
            + chunk(b"IDAT", zlib.compress(data)) + chunk(b"IEND", b""))

def tiff(pages):
    out = bytearray(b"II*\0\0\0\0\0")
    link = 4
    for p in pages:
        px, ch = raster(p)
        data = b"".join(rows(p, px, ch, False))
        data_at = len(out); out += data
        if len(out) % 2: out += b"\0"
        extra_at = len(out)
        dx, dy = p.get("dpi", [72, 72])
        out += struct.pack("<IIII", dx, 1, dy, 1) + struct.pack("<HHH", 8, 8, 8)
        bps = 1 if p["mode"] == "1" else 8
        photo = 0 if p["mode"] == "1" else (2 if ch == 3 else 1)
        e = [(256, 4, 1, p["w"]), (257, 4, 1, p["h"]),
             (258, 3, ch, extra_at + 16 if ch == 3 else bps), (259, 3, 1, 1), (262, 3, 1, photo),
             (273, 4, 1, data_at), (277, 3, 1, ch), (278, 4, 1, p["h"]), (279, 4, 1, len(data)),
             (282, 5, 1, extra_at), (283, 5, 1, extra_at + 8), (296, 3, 1, 2)]
        ifd_at = len(out)
        struct.pack_into("<I", out, link, ifd_at)
        out += struct.pack("<H", len(e))
        for tag, typ, cnt, v in e:
            out += struct.pack("<HHIHH", tag, typ, cnt, v, 0) if typ == 3 and cnt == 1 else struct.pack("<HHII", tag, typ, cnt, v)
        link = len(out); out += b"\0\0\0\0"
    return out

open(path, "wb").write(png(pages[0]) if path.lower().endswith(".png") else tiff(pages))
)PY";
  // On 1-bit pages rows are packed from the high bit, (w + 7) // 8 bytes a row. A PNG sets the bit
  // for white, while a TIFF sets it for black and is tagged photometric 0. The TIFF is
  // little-endian with one strip per page, rational resolutions in inches, and each IFD offset
  // patched into the previous link starting at header byte 4. The PNG stores dpi as pixels per
  // metre, so 300 dpi is written as 11811.
  ASSERT_EQ(RunProgram({"python3", "-c", kScript, path, pages.dump()}).exitCode, 0);
}

// Reads every page of a TIFF (through an uncompressed tiffcp copy at scratch) or the one page of a PNG:
// [{"w", "h", "bits", "xres", "yres", "compression" (TIFF only), "dark": pixels below mid-grey,
// "regions": dark pixels in each of regions [[x, y, w, h]]}].
inline nlohmann::json ReadScanImage(const std::string& path, const std::string& scratch,
                                    const nlohmann::json& regions = nlohmann::json::array()) {
  // The reader decodes PNGs itself: it joins the IDAT chunks, inflates them and undoes each row's
  // filter (sub, up, average or Paeth), stepping by bpp, which is at least 1 for 1-bit rows. TIFF
  // pixels come from the uncompressed copy, found by walking the IFD chain in the file's byte
  // order, while the compression value comes from the original file. Luminance follows the
  // photometric tag: a 1-bit set bit is white under 1 and black otherwise, and palette entries are
  // divided by 257 to reach 0 to 255.
  static const char* kScript = R"PY(
import json, struct, sys, zlib
path, scratch, regions = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])

def summary(w, h, bits, xres, yres, lum, extra):
    dark = [1 if lum(x, y) < 128 else 0 for y in range(h) for x in range(w)]
    reg = [sum(dark[y * w + x] for y in range(max(0, ry), min(h, ry + rh)) for x in range(max(0, rx), min(w, rx + rw)))
           for rx, ry, rw, rh in regions]
    d = {"w": w, "h": h, "bits": bits, "xres": xres, "yres": yres, "dark": sum(dark), "regions": reg}
    d.update(extra)
    return d

def read_png(b):
    pos, chunks, idat = 8, {}, b""
    while pos < len(b):
        n = struct.unpack(">I", b[pos:pos + 4])[0]; t = b[pos + 4:pos + 8]; d = b[pos + 8:pos + 8 + n]
        if t == b"IDAT": idat += d
        else: chunks[t] = d
        pos += 12 + n
    w, h, depth, ctype = struct.unpack(">IIBB", chunks[b"IHDR"][:10])
    ch = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bpp = max(1, ch * depth // 8); stride = (w * ch * depth + 7) // 8
    raw = zlib.decompress(idat); rows = []; prev = bytearray(stride)
    for y in range(h):
        f = raw[y * (stride + 1)]; cur = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = cur[i - bpp] if i >= bpp else 0; up = prev[i]; c = prev[i - bpp] if i >= bpp else 0
            if f == 1: cur[i] = (cur[i] + a) & 255
            elif f == 2: cur[i] = (cur[i] + up) & 255
            elif f == 3: cur[i] = (cur[i] + (a + up) // 2) & 255
            elif f == 4:
                pa, pb, pc = abs(up - c), abs(a - c), abs(a + up - 2 * c)
                cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else up if pb <= pc else c)) & 255
        rows.append(cur); prev = cur
    pal = chunks.get(b"PLTE", b"")
    def lum(x, y):
        r = rows[y]
        if depth == 1: v = 255 * ((r[x // 8] >> (7 - x % 8)) & 1)
        elif depth == 8: v = r[x * ch]
        else: raise SystemExit("png depth %d" % depth)
        if ctype == 3: return sum(pal[3 * v:3 * v + 3]) / 3
        if ctype in (2, 6): return sum(r[x * ch:x * ch + 3]) / 3
        return v
    res = chunks.get(b"pHYs")
    dpi = [round(v * .0254) for v in struct.unpack(">II", res[:8])] if res else [0, 0]
    return [summary(w, h, depth * ch, dpi[0], dpi[1], lum, {})]

def ifds(b):
    e = "<" if b[:2] == b"II" else ">"
    off = struct.unpack(e + "I", b[4:8])[0]
    while off:
        n = struct.unpack(e + "H", b[off:off + 2])[0]; t = {}
        for i in range(n):
            at = off + 2 + 12 * i
            tag, typ, cnt = struct.unpack(e + "HHI", b[at:at + 8])
            size = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8}.get(typ, 1) * cnt
            vo = at + 8 if size <= 4 else struct.unpack(e + "I", b[at + 8:at + 12])[0]
            if typ == 3: vals = list(struct.unpack(e + "%dH" % cnt, b[vo:vo + 2 * cnt]))
            elif typ == 4: vals = list(struct.unpack(e + "%dI" % cnt, b[vo:vo + 4 * cnt]))
            elif typ == 5: vals = [x / y if y else 0 for x, y in zip(*[iter(struct.unpack(e + "%dI" % (2 * cnt), b[vo:vo + 8 * cnt]))] * 2)]
            else: vals = list(b[vo:vo + cnt])
            t[tag] = vals
        yield e, t
        off = struct.unpack(e + "I", b[off + 2 + 12 * n:off + 6 + 12 * n])[0]

def read_tiff(orig, plain):
    comps = [t[259][0] for _, t in ifds(orig)]
    pages = []
    for (e, t), comp in zip(ifds(plain), comps):
        w, h = t[256][0], t[257][0]; bps = t.get(258, [1])[0]; spp = t.get(277, [1])[0]; pm = t.get(262, [1])[0]
        data = b"".join(plain[o:o + c] for o, c in zip(t[273], t[279]))
        stride = (w * bps * spp + 7) // 8; cmap = t.get(320)
        def lum(x, y, data=data, stride=stride, bps=bps, spp=spp, pm=pm, cmap=cmap):
            r = y * stride
            if bps == 1:
                bit = (data[r + x // 8] >> (7 - x % 8)) & 1
                return 255 * (bit if pm == 1 else 1 - bit)
            if pm == 3:
                i = data[r + x]; n = len(cmap) // 3
                return (cmap[i] + cmap[n + i] + cmap[2 * n + i]) / 3 / 257
            v = data[r + x * spp:r + x * spp + min(3, spp)]
            g = sum(v) / len(v)
            return 255 - g if pm == 0 else g
        pages.append(summary(w, h, bps * spp, round(t.get(282, [0])[0]), round(t.get(283, [0])[0]), lum,
                             {"compression": comp}))
    return pages

b = open(path, "rb").read()
if b[:8] == b"\x89PNG\r\n\x1a\n":
    print(json.dumps(read_png(b)))
else:
    print(json.dumps(read_tiff(b, open(scratch, "rb").read())))
)PY";
  // The format is chosen by the first four bytes of the PNG signature, not by the extension; every
  // other file is treated as a TIFF.
  const bool isPng = ReadFileBytes(path).substr(0, 4) == "\x89PNG";
  if (!isPng) {
    // -c none rewrites every page uncompressed, and -r 1000000 asks for up to a million rows per
    // strip. The script pairs pages of scratch and path in order, taking pixels from the first and
    // compression from the second.
    const ProgramResult copied = RunProgram({"tiffcp", "-c", "none", "-r", "1000000", path, scratch});
    // A failed copy, such as on a file that is not a TIFF, is recorded as a test failure and
    // returns an empty array, so callers that index pages find no entries.
    if (copied.exitCode != 0) {
      ADD_FAILURE() << "tiffcp failed on " << path;
      return nlohmann::json::array();
    }
  }
  // scratch is passed even for a PNG, where the script never opens it. Each region is clipped to
  // the page before counting, so a region wholly outside the page counts 0.
  const ProgramResult read = RunProgram({"python3", "-c", kScript, path, scratch, regions.dump()});
  // A script error, such as an unsupported PNG bit depth, also fails the test and yields an empty
  // array.
  if (read.exitCode != 0) {
    ADD_FAILURE() << "reading " << path << " failed";
    return nlohmann::json::array();
  }
  // The script prints one JSON array holding an object per page, in file order.
  return nlohmann::json::parse(read.out);
}

}  // namespace zo::test
