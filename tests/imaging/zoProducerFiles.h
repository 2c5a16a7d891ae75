// zoProducerFiles.h: PDFs written by real producers (Debian's pdfTeX manuals, the same rewritten by qpdf
// and Ghostscript) and what independent tools read in a PDF: its page texts, rotations and renderings
// (tests/imaging).
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo::test {

// PDF 1.5 manuals made by pdfTeX, with cross-reference streams; the second keeps objects in object
// streams (packages libtasn1-doc and shared-mime-info).
inline constexpr const char* kPdfTexManual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";

// The one PDF that shared-mime-info ships in its documentation folder.
inline std::string MimeInfoManual() {
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/doc/shared-mime-info")) {
    if (entry.path().extension() == ".pdf") return entry.path().string();
  }
  ADD_FAILURE() << "shared-mime-info ships no PDF manual";
  return {};
}

// Runs a tool that must succeed.
inline void Tool(const std::vector<std::string>& argv) {
  ASSERT_EQ(RunProgram(argv).exitCode, 0) << argv.front() << " failed";
}

// Pages first to last of source, as qpdf writes them: with object streams and /Rotate rotate on
// every page when asked.
inline void QpdfExtract(const std::string& source, const std::string& pages, const std::string& target,
                        int rotate = 0) {
  std::vector<std::string> argv{"qpdf", "--empty", "--pages", source, pages, "--", "--object-streams=generate"};
  if (rotate != 0) argv.push_back("--rotate=+" + std::to_string(rotate));
  argv.push_back(target);
  Tool(argv);
}

// The document rewritten by Ghostscript's pdfwrite.
inline void GhostscriptRewrite(const std::string& source, const std::string& target) {
  Tool({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + target, source});
}

// A bilevel scan of two lines of text, 850 x 1100 pixels at 100 dpi, as ImageMagick writes it: a
// Group 4 TIFF.
inline void WriteScanTiff(const std::string& path) {
  Tool({"convert", "-size", "850x1100", "xc:white", "-font", "DejaVu-Sans", "-pointsize", "40", "-fill", "black",
        "-annotate", "+60+150", "The quick brown fox jumps", "-annotate", "+60+230", "over the lazy dog",
        "-monochrome", "-units", "PixelsPerInch", "-density", "100", "-compress", "Group4", path});
}

// The TIFF as a PDF the way tiff2pdf and then Ghostscript's pdfwrite write it.
inline void ScanToPdf(const std::string& tiff, const std::string& pdf) {
  Tool({"tiff2pdf", "-o", pdf + ".t2p", tiff});
  GhostscriptRewrite(pdf + ".t2p", pdf);
  std::filesystem::remove(pdf + ".t2p");
}

// The PDF with the /Filter and /DecodeParms of its images written as arrays, as older Ghostscript
// and many scanners write them; with flateFirst the image data is Flate-compressed in front of its
// own filter. Rewritten in qpdf's QDF form and repaired by fix-qdf.
inline void WithFilterArrays(const std::string& pdf, const std::string& target, bool flateFirst) {
  static const char* kScript = R"PY(
import re, sys, zlib
b = open(sys.argv[1], "rb").read()
flate = sys.argv[3] == "1"
def image(m):
    d, data = m.group(1), m.group(2)
    f = re.search(rb"/Filter (/\w+)", d).group(1)
    p = re.search(rb"/DecodeParms (<<.*?>>)", d, re.S)
    p = p.group(1) if p else b"null"
    d = re.sub(rb"/Filter /\w+", b"", d)
    d = re.sub(rb"/DecodeParms <<.*?>>", b"", d, flags=re.S)
    if flate:
        d += b" /Filter [ /FlateDecode " + f + b" ] /DecodeParms [ null " + p + b" ]"
        data = zlib.compress(data)
    else:
        d += b" /Filter [ " + f + b" ] /DecodeParms [ " + p + b" ]"
    return b"<<" + d + b">>\nstream\n" + data + b"\nendstream"
b = re.sub(rb"<<((?:(?!>>\nstream|endobj).)*?/Subtype /Image(?:(?!endobj).)*?)>>\nstream\n(.*?)\nendstream", image, b, flags=re.S)
open(sys.argv[2], "wb").write(b)
)PY";
  Tool({"qpdf", "--qdf", "--object-streams=disable", pdf, target + ".qdf"});
  Tool({"python3", "-c", kScript, target + ".qdf", target + ".arrays", flateFirst ? "1" : "0"});
  const ProgramResult fixed = RunProgram({"fix-qdf", target + ".arrays"});
  ASSERT_EQ(fixed.exitCode, 0);
  WriteFileBytes(target, fixed.out);
  std::filesystem::remove(target + ".qdf");
  std::filesystem::remove(target + ".arrays");
}

// Runs a script with Debian's python3, which has PIL (python3-pil); its standard output.
inline std::string PythonPil(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  const ProgramResult r = RunProgram(argv);
  EXPECT_EQ(r.exitCode, 0) << "PIL script failed";
  return r.out;
}

// A multipage TIFF of 400 x 300 pages as producers write them: ImageMagick's Group 4 page, JPEG
// (YCbCr) page, 16-bit grey LZW page and 4-bit palette Deflate page, then PIL's Deflate RGB page and
// JPEG page, joined by tiffcp.
inline void WriteProducerTiff(const std::string& path) {
  const std::string base = path + ".page";
  const std::vector<std::vector<std::string>> magick = {
      {"xc:white", "-fill", "black", "-draw", "rectangle 40,40 200,120", "-monochrome", "-compress", "Group4"},
      {"gradient:red-blue", "-compress", "JPEG"},
      {"gradient:white-black", "-colorspace", "Gray", "-depth", "16", "-compress", "LZW"},
      {"plasma:fractal", "-colors", "16", "-type", "Palette", "-compress", "Zip"},
  };
  std::vector<std::string> pages;
  for (const auto& args : magick) {
    std::vector<std::string> argv{"convert", "-size", "400x300", "-seed", "7"};
    argv.insert(argv.end(), args.begin(), args.end());
    pages.push_back(base + std::to_string(pages.size()) + ".tif");
    argv.insert(argv.end(), {"-units", "PixelsPerInch", "-density", "100", pages.back()});
    Tool(argv);
  }
  pages.push_back(base + "4.tif");
  pages.push_back(base + "5.tif");
  PythonPil(R"PY(
import sys
from PIL import Image, ImageDraw
im = Image.new("RGB", (400, 300), "white")
ImageDraw.Draw(im).rectangle([50, 50, 250, 150], fill=(0, 128, 255))
im.save(sys.argv[1], compression="tiff_adobe_deflate", dpi=(100, 100))
im.save(sys.argv[2], compression="jpeg", dpi=(100, 100))
)PY",
            {pages[4], pages[5]});
  std::vector<std::string> join{"tiffcp", "-r", "16"};
  join.insert(join.end(), pages.begin(), pages.end());
  join.push_back(path);
  Tool(join);
  for (const std::string& page : pages) std::filesystem::remove(page);
}

// The TIFF with a page no decoder here reads added at its end by tiffcp: one of 32-bit floating-point
// samples (as PIL writes them), or one whose compression code no codec knows.
inline void WithUnreadablePage(const std::string& tiff, const std::string& target, bool floatingPoint) {
  const std::string page = target + ".page.tif";
  PythonPil(R"PY(
import sys
from PIL import Image
if sys.argv[2] == "1":
    Image.new("F", (400, 300), 0.5).save(sys.argv[1])
else:
    Image.new("L", (400, 300), 128).save(sys.argv[1], compression="tiff_lzw")
)PY",
            {page, floatingPoint ? "1" : "0"});
  Tool({"tiffcp", tiff, page, target});
  std::filesystem::remove(page);
  if (floatingPoint) return;
  PythonPil(R"PY(
import struct, sys
b = bytearray(open(sys.argv[1], "rb").read())
e = "<" if b[:2] == b"II" else ">"
off, last = struct.unpack(e + "I", b[4:8])[0], 0
while off:
    last = off
    n = struct.unpack(e + "H", b[off:off + 2])[0]
    off = struct.unpack(e + "I", b[off + 2 + 12 * n:off + 6 + 12 * n])[0]
for i in range(struct.unpack(e + "H", b[last:last + 2])[0]):
    p = last + 2 + 12 * i
    if struct.unpack(e + "H", b[p:p + 2])[0] == 259:
        b[p + 8:p + 10] = struct.pack(e + "H", 65000)
open(sys.argv[1], "wb").write(b)
)PY",
            {target});
}

// For each page of two TIFFs (PIL decodes them, grey levels): "WxH same-top changed", where same-top
// says whether the top fifth of the page matches within 3 grey levels and changed counts the pixels
// that differ by more than 32. One line per page of the longer file; a missing page is "missing".
inline std::string ComparedPages(const std::string& a, const std::string& b) {
  return PythonPil(R"PY(
import sys
from PIL import Image, ImageSequence
def pages(path):
    out = []
    for frame in ImageSequence.Iterator(Image.open(path)):
        im = frame.copy()
        if im.mode.startswith("I"):
            im = im.convert("I").point(lambda v: v * (1 / 257)).convert("L")
        out.append(im.convert("L"))
    return out
pa, pb = pages(sys.argv[1]), pages(sys.argv[2])
for i in range(max(len(pa), len(pb))):
    if i >= len(pa) or i >= len(pb) or pa[i].size != pb[i].size:
        print("missing"); continue
    w, h = pa[i].size
    da, db = pa[i].tobytes(), pb[i].tobytes()
    top = all(abs(da[k] - db[k]) <= 3 for k in range(w * (h // 5)))
    changed = sum(1 for k in range(w * h) if abs(da[k] - db[k]) > 32)
    print("%dx%d %s %s" % (w, h, "same-top" if top else "top-changed", "changed" if changed else "unchanged"))
)PY",
                   {a, b});
}

// The text with each run of white space made one blank, trimmed.
inline std::string Words(const std::string& text) {
  std::istringstream in(text);
  std::string words;
  for (std::string word; in >> word;) words += (words.empty() ? "" : " ") + word;
  return words;
}

// The text of every page by pdftotext, in page order.
inline std::vector<std::string> PageTexts(const std::string& pdf) {
  std::vector<std::string> pages;
  std::string text = RunProgram({"pdftotext", "-q", pdf, "-"}).out;
  for (size_t from = 0, at = 0; (at = text.find('\f', from)) != std::string::npos; from = at + 1) {
    pages.push_back(text.substr(from, at - from));
  }
  return pages;
}

// The rotation of every page by pdfinfo, in page order.
inline std::vector<int> PageRotations(const std::string& pdf) {
  std::istringstream in(RunProgram({"pdfinfo", "-f", "1", "-l", "100000", pdf}).out);
  std::vector<int> rotations;
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(" rot:");
    if (line.starts_with("Page ") && at != std::string::npos) rotations.push_back(std::stoi(line.substr(at + 5)));
  }
  return rotations;
}

// Page page rendered by pdftoppm in grey at dpi, as a PGM file's bytes; "" when it cannot be rendered.
inline std::string RenderedPage(const std::string& pdf, int page, const std::string& scratch, int dpi = 20) {
  const std::string p = std::to_string(page);
  if (RunProgram({"pdftoppm", "-q", "-r", std::to_string(dpi), "-gray", "-f", p, "-l", p, "-singlefile", pdf,
                  scratch})
          .exitCode != 0) {
    return {};
  }
  return ReadFileBytes(scratch + ".pgm");
}

// The check qpdf makes of the file: true when it finds no error and no warning.
inline bool QpdfClean(const std::string& pdf) {
  const ProgramResult r = RunProgram({"qpdf", "--check", pdf});
  return r.exitCode == 0 && r.out.find("WARNING") == std::string::npos;
}

}  // namespace zo::test
