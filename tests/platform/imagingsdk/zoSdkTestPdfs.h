// zoSdkTestPdfs.h: PDFs written object by object by python3 for the imaging stand-in's tests
// (tests/platform/imagingsdk).
#pragma once

#include <string>
#include <string_view>

namespace zo::platform::test_pdf {

// script (python3) after a definition of write_pdf(path, objs): it writes the objects, numbered 1 to n
// with the catalog as 1, as a PDF 1.4 file with a classic cross-reference table.
inline std::string WithPdfWriter(std::string_view script) {
  static constexpr std::string_view kWritePdf = R"PY(
def write_pdf(path, objs):
    out = bytearray(b"%PDF-1.4\n"); offs = {}
    for n in sorted(objs):
        offs[n] = len(out); out += b"%d 0 obj\n" % n + objs[n] + b"\nendobj\n"
    x, size = len(out), max(objs) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size + b"".join(b"%010d 00000 n \n" % offs[n] for n in range(1, size))
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (size, x)
    open(path, "wb").write(out)
)PY";
  return std::string(kWritePdf) + std::string(script);
}

}  // namespace zo::platform::test_pdf
