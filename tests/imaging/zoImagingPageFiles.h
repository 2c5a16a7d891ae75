// zoImagingPageFiles.h: image and PDF inputs for the page and document tools, and readers of what
// poppler's tools make of a PDF (tests/imaging).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoException.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::test {

// Writes an 8-bit RGB PNG of width x height, white with a black box over the left half of the rows
// from top to bottom (top, bottom in pixels; equal values give an all-white image), at dpi.
inline void WritePng(const std::string& path, int width, int height, int dpi = 72, int top = 0, int bottom = 0) {
  static const char* kScript = R"PY(
import struct, sys, zlib
path, w, h, dpi, top, bottom = sys.argv[1], *map(int, sys.argv[2:])
rows = []
for y in range(h):
    dark = top <= y < bottom
    rows.append(b"\x00" + b"".join(b"\x00\x00\x00" if dark and x < w // 2 else b"\xff\xff\xff" for x in range(w)))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
ppm = round(dpi / 0.0254)
open(path, "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    + chunk(b"pHYs", struct.pack(">IIB", ppm, ppm, 1)) + chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))
)PY";
  ASSERT_EQ(RunProgram({"python3", "-c", kScript, path, std::to_string(width), std::to_string(height),
                        std::to_string(dpi), std::to_string(top), std::to_string(bottom)})
                .exitCode,
            0);
}

// Joins TIFF files into one multipage TIFF with tiffcp.
inline void JoinTiffs(const std::vector<std::string>& pages, const std::string& target) {
  std::vector<std::string> argv{"tiffcp"};
  argv.insert(argv.end(), pages.begin(), pages.end());
  argv.push_back(target);
  ASSERT_EQ(RunProgram(argv).exitCode, 0);
}

// The value of a pdfinfo field ("Pages", "Producer", ...), trimmed; "" when absent.
inline std::string PdfInfoField(const std::string& pdf, const std::string& field) {
  const std::string out = "\n" + RunProgram({"pdfinfo", pdf}).out;
  const size_t at = out.find("\n" + field + ":");
  if (at == std::string::npos) return {};
  size_t from = at + field.size() + 2;
  while (from < out.size() && out[from] == ' ') ++from;
  return out.substr(from, out.find('\n', from) - from);
}

// The page count by qpdf (poppler refuses documents without pages); -1 when it cannot tell.
inline int PdfPageCount(const std::string& pdf) {
  const ProgramResult r = RunProgram({"qpdf", "--show-npages", pdf});
  return r.exitCode == 0 && !r.out.empty() ? std::stoi(r.out) : -1;
}

// The text of one page by pdftotext.
inline std::string PdfPageText(const std::string& pdf, int page) {
  const std::string p = std::to_string(page);
  return RunProgram({"pdftotext", "-f", p, "-l", p, pdf, "-"}).out;
}

// The share of dark pixels (0..1) of each page rendered by pdftoppm at 36 dpi in grey, in tenths
// (so that the edges of the rendering do not count), one per line.
inline std::string DarkShareOfPages(const std::string& pdf, const std::string& scratchPrefix) {
  if (RunProgram({"pdftoppm", "-r", "36", "-gray", pdf, scratchPrefix}).exitCode != 0) return "pdftoppm failed";
  static const char* kScript = R"PY(
import glob, sys
for name in sorted(glob.glob(sys.argv[1] + "*.pgm")):
    b = open(name, "rb").read()
    parts = b.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    data = parts[4][-w * h:]
    print(round(sum(1 for v in data if v < 128) / (w * h), 1))
)PY";
  return RunProgram({"python3", "-c", kScript, scratchPrefix}).out;
}

// Writes a PDF of pages given as content streams (612 x 792 points, Helvetica as /F1, a black 2 x 2
// pixel image as /Im1, a form /Fm1 that draws /Im1 over its unit square; no compression).
inline void WritePdfWithContents(const std::string& path, const std::vector<std::string>& contents) {
  static const char* kScript = R"PY(
import sys
path, contents = sys.argv[1], [c.encode("latin-1") for c in sys.argv[2:]]
objs, kids, n = [], [], 6
objs.append((3, b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"))
objs.append((4, b"<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 8 /Length 4 >>\nstream\n\0\0\0\0\nendstream"))
form = b"q 1 0 0 1 0 0 cm /Im1 Do Q"
objs.append((5, b"<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject << /Im1 4 0 R >> >> /Length %d >>\nstream\n" % len(form) + form + b"\nendstream"))
for c in contents:
    objs.append((n, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> /XObject << /Im1 4 0 R /Fm1 5 0 R >> >> /Contents %d 0 R >>" % (n + 1)))
    objs.append((n + 1, b"<< /Length %d >>\nstream\n" % len(c) + c + b"\nendstream"))
    kids.append(n); n += 2
objs.insert(0, (2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(contents))))
objs.insert(0, (1, b"<< /Type /Catalog /Pages 2 0 R >>"))
objs.sort()
out = bytearray(b"%PDF-1.4\n")
offs = {}
for num, o in objs:
    offs[num] = len(out); out += b"%d 0 obj\n" % num + o + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % n
for i in range(1, n): out += b"%010d 00000 n \n" % offs[i]
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n, x)
open(path, "wb").write(out)
)PY";
  std::vector<std::string> argv{"python3", "-c", kScript, path};
  argv.insert(argv.end(), contents.begin(), contents.end());
  ASSERT_EQ(RunProgram(argv).exitCode, 0);
}

// The message of the exception call raises, "(nothing thrown)" when it raises none.
inline std::string ThrownBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// The file names as a string list.
inline TStringList Sources(const std::vector<std::string>& files) {
  TStringList list;
  for (const std::string& f : files) list.Add(Utf8ToString(f));
  return list;
}

}  // namespace zo::test
