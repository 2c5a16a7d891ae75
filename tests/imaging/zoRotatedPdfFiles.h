// zoRotatedPdfFiles.h: PDFs with turned text and scanned pages, written by python3, and a check of where
// a page's ink lies as poppler's pdftoppm draws it (tests/imaging).
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo::test {

// Writes a PDF from {"pdfa": "1B" or absent (an XMP packet naming that PDF/A level), "pages": [{"w",
// "h" (points), "rotate", "lines": lines of Helvetica text in the upper third of the page, "turn": 180
// to draw that text upside down, "images": [{"kind": "dct" (with "file", an RGB JPEG), "rgb" (8-bit
// colour, "colour") or "bit" (1-bit, left half black), "pw", "ph" pixels, placed at "x", "y" with "sw"
// x "sh" points}]}]}.
inline void WriteRotatedPdf(const std::string& path, const nlohmann::json& doc) {
  static const char* kScript = R"PY(
import json, sys, zlib
path, doc = sys.argv[1], json.loads(sys.argv[2])
objs, n = {}, [3]
def new(body):
    num = n[0]; n[0] += 1; objs[num] = body; return num
def stream(d, data): return b"<< " + d + b" /Length %d >>\nstream\n" % len(data) + data + b"\nendstream"
font = new(b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>")
kids = []
for p in doc["pages"]:
    w, h = p["w"], p["h"]
    content, xobjs = b"", b""
    for i, im in enumerate(p.get("images", [])):
        pw, ph = im["pw"], im["ph"]
        if im["kind"] == "dct":
            d, data = b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode", open(im["file"], "rb").read()
        elif im["kind"] == "rgb":
            d, data = b"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode", zlib.compress(bytes(im["colour"]) * (pw * ph))
        else:
            row = bytearray((pw + 7) // 8)
            for x in range(pw // 2, pw): row[x // 8] |= 0x80 >> (x % 8)
            d, data = b"/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode", zlib.compress(bytes(row) * ph)
        num = new(stream(b"/Type /XObject /Subtype /Image /Width %d /Height %d " % (pw, ph) + d, data))
        xobjs += b"/Im%d %d 0 R " % (i, num)
        content += b"q %g 0 0 %g %g %g cm /Im%d Do Q\n" % (im["sw"], im["sh"], im["x"], im["y"], i)
    if p.get("lines"):
        text = b"BT /F1 13 Tf 16 TL 40 %d Td\n" % (h - 50)
        for i in range(p["lines"]):
            text += b"(The quick brown fox jumps over the lazy dog, quietly and often %d.) Tj T*\n" % i
        text += b"ET\n"
        if p.get("turn") == 180: text = b"q -1 0 0 -1 %d %d cm\n" % (w, h) + text + b"Q\n"
        content += text
    c = new(stream(b"", content))
    kids.append(new(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Rotate %d /Resources << /Font << /F1 %d 0 R >> /XObject << %s>> >> /Contents %d 0 R >>"
                    % (w, h, p.get("rotate", 0), font, xobjs, c)))
catalog = b"<< /Type /Catalog /Pages 2 0 R"
if doc.get("pdfa"):
    part, level = doc["pdfa"][0], doc["pdfa"][1]
    xmp = ('<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
           '<rdf:Description rdf:about="" xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/" pdfaid:part="%s" pdfaid:conformance="%s"/>'
           '</rdf:RDF></x:xmpmeta><?xpacket end="w"?>' % (part, level)).encode()
    catalog += b" /Metadata %d 0 R" % new(stream(b"/Type /Metadata /Subtype /XML", xmp))
objs[1] = catalog + b" >>"
objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids))
out, offs = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"), {}
for num in sorted(objs):
    offs[num] = len(out); out += b"%d 0 obj\n" % num + objs[num] + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % n[0] + b"".join(b"%010d 00000 n \n" % offs[i] for i in range(1, n[0]))
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n[0], x)
open(path, "wb").write(out)
)PY";
  ASSERT_EQ(RunProgram({"python3", "-c", kScript, path, doc.dump()}).exitCode, 0);
}

// Where the ink of the PDF's first page lies as pdftoppm draws it (its /Rotate applied), read by python3:
// {"w", "h" pixels, "top", "bottom": dark pixels in the upper and lower half}.
inline nlohmann::json PageInk(const std::string& pdf, const std::string& scratchPrefix) {
  static const char* kScript = R"PY(
import json, sys
b = open(sys.argv[1], "rb").read()
fields, pos = [], 0
while len(fields) < 4:
    while b[pos:pos + 1].isspace(): pos += 1
    if b[pos:pos + 1] == b"#":
        pos = b.index(b"\n", pos); continue
    end = pos
    while not b[end:end + 1].isspace(): end += 1
    fields.append(b[pos:end]); pos = end
pos += 1
w, h = int(fields[1]), int(fields[2])
px = b[pos:pos + w * h]
dark = [sum(1 for v in px[y * w:(y + 1) * w] if v < 128) for y in range(h)]
print(json.dumps({"w": w, "h": h, "top": sum(dark[:h // 2]), "bottom": sum(dark[h // 2:])}))
)PY";
  const ProgramResult drawn = RunProgram({"pdftoppm", "-gray", "-r", "24", "-f", "1", "-l", "1", "-singlefile", pdf, scratchPrefix});
  if (drawn.exitCode != 0) {
    ADD_FAILURE() << "pdftoppm failed on " << pdf;
    return {};
  }
  const ProgramResult read = RunProgram({"python3", "-c", kScript, scratchPrefix + ".pgm"});
  if (read.exitCode != 0) {
    ADD_FAILURE() << "reading the drawn page failed";
    return {};
  }
  return nlohmann::json::parse(read.out);
}

}  // namespace zo::test
