// zoPdfTestFiles.h: small PDFs written by python3 and read back through poppler and qpdf (tests).
#pragma once

#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo::test::pdf {

// How the test PDF is built.
enum class Layout {
  Plain,           // each page: /Resources with the font, content "BT ... (Page n) Tj ET"
  Inherited,       // the font resources sit on the page tree node only
  LeftoverMatrix,  // each page's content ends with an unbalanced "4 0 0 4 0 0 cm"
};

// Writes a PDF of the given number of US Letter pages, page n showing "Page n" in Helvetica.
inline void MakePdf(const std::string& path, int pages, Layout layout = Layout::Plain) {
  static constexpr char kScript[] = R"PY(
import sys
path, pages, layout = sys.argv[1], int(sys.argv[2]), sys.argv[3]
font = b"<< /Font << /F1 %d 0 R >> >>" % (3 + 2 * pages)
objs = {}
kids = []
for n in range(pages):
    page, content = 3 + 2 * n, 4 + 2 * n
    kids.append(b"%d 0 R" % page)
    res = b"" if layout == "Inherited" else b" /Resources " + font
    objs[page] = b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R%s >>" % (content, res)
    body = b"BT /F1 12 Tf 72 720 Td (Page %d) Tj ET" % (n + 1)
    if layout == "LeftoverMatrix":
        body += b"\n4 0 0 4 0 0 cm"
    objs[content] = b"<< /Length %d >>\nstream\n" % len(body) + body + b"\nendstream"
objs[1] = b"<< /Type /Catalog /Pages 2 0 R >>"
pres = b" /Resources " + font if layout == "Inherited" else b""
objs[2] = b"<< /Type /Pages /Kids [%s] /Count %d%s >>" % (b" ".join(kids), pages, pres)
objs[3 + 2 * pages] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"
out = bytearray(b"%PDF-1.4\n")
offs = {}
for n in sorted(objs):
    offs[n] = len(out)
    out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
x = len(out)
size = max(objs) + 1
out += b"xref\n0 %d\n0000000000 65535 f \n" % size
out += b"".join(b"%010d 00000 n \n" % offs[n] for n in range(1, size))
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, x)
open(path, "wb").write(out)
)PY";
  const char* name = layout == Layout::Inherited ? "Inherited" : layout == Layout::LeftoverMatrix ? "LeftoverMatrix" : "Plain";
  const auto result = RunProgram({"python3", "-c", kScript, path, std::to_string(pages), name});
  if (result.exitCode != 0) ADD_FAILURE() << "python3 could not write " << path;
}

// The text pdftotext reads from one page (from 1) in drawing order, without white space: poppler splits
// text turned by other than a right angle into lines, so "COPY" at 45 degrees reads "C O PY".
inline std::string PageText(const std::string& path, int page) {
  const std::string text =
      RunProgram({"pdftotext", "-raw", "-f", std::to_string(page), "-l", std::to_string(page), path, "-"}).out;
  std::string compact;
  for (const char c : text) {
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\f') compact += c;
  }
  return compact;
}

// True when qpdf finds no fault in the file.
inline bool QpdfCheck(const std::string& path) { return RunProgram({"qpdf", "--check", path}).exitCode == 0; }

}  // namespace zo::test::pdf
