// zoProducerFiles.h: PDFs written by real producers (Debian's pdfTeX manuals, the same rewritten by qpdf
// and Ghostscript) and what independent tools read in a PDF: its page texts, rotations and renderings
// (tests/imaging).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo::test {

// PDF 1.5 manuals made by pdfTeX, with cross-reference streams; the second keeps objects in object
// streams (packages libtasn1-doc and shared-mime-info).
inline constexpr const char* kPdfTexManual = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
inline constexpr const char* kPdfTexSpec = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";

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
