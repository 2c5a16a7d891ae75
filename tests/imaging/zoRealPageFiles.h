// zoRealPageFiles.h: pages of PDFs Debian ships, drawn by pdftoppm and changed and turned by ImageMagick
// (tests/imaging).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo::test {

// Manuals and forms of packages the project installs (scripts/packages.txt).
inline constexpr const char* kMimeSpecPdf = "/usr/share/doc/shared-mime-info/shared-mime-info-spec.pdf";
inline constexpr const char* kTasn1Pdf = "/usr/share/doc/libtasn1-doc/libtasn1.pdf";
inline constexpr const char* kRussianFormPdf = "/usr/share/cups/data/form_russian.pdf";

// Draws page of pdf at dpi with pdftoppm, in grey (a PNG) or with mono in 1 bit (a PBM), and returns the
// file's name (out with its extension added).
inline std::string DrawRealPage(const std::string& pdf, int page, int dpi, const std::string& out,
                                bool mono = false) {
  std::vector<std::string> argv{"pdftoppm",           "-r", std::to_string(dpi),  "-f",
                                std::to_string(page), "-l", std::to_string(page), "-singlefile"};
  if (mono) {
    argv.emplace_back("-mono");
  } else {
    argv.insert(argv.end(), {"-gray", "-png"});
  }
  argv.insert(argv.end(), {pdf, out});
  EXPECT_EQ(RunProgram(argv).exitCode, 0) << pdf;
  return out + (mono ? ".pbm" : ".png");
}

// Writes the image drawn, changed by ImageMagick's options and turned clockwise by turn degrees, to out
// (its extension names the format).
inline void WriteTurned(const std::string& drawn, const std::string& out, int turn,
                        const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv{"convert", drawn};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-background", "white", "-rotate", std::to_string(turn), out});
  ASSERT_EQ(RunProgram(argv).exitCode, 0) << out;
}

// Writes page of pdf, drawn in grey at dpi, then changed by ImageMagick's options and turned clockwise
// by turn degrees, to out (its extension names the format).
inline void WriteRealPage(const std::string& pdf, int page, int dpi, const std::string& out, int turn,
                          const std::vector<std::string>& options = {}) {
  const std::string drawn = DrawRealPage(pdf, page, dpi, out + ".drawn");
  WriteTurned(drawn, out, turn, options);
  std::filesystem::remove(drawn);
}

// Writes page of pdf, turned clockwise by turn degrees through its /Rotate (qpdf), drawn by pdftoppm at
// dpi in 1 bit to the TIFF out: large pages without ImageMagick, whose pixel cache goes to disk for them.
// Requires: out ends in ".tif".
inline void WriteBilevelPageTurnedInPdf(const std::string& pdf, int page, int dpi, const std::string& out,
                                        int turn) {
  const std::string one = out + ".one.pdf";
  const std::string turned = out + ".turned.pdf";
  ASSERT_EQ(RunProgram({"qpdf", "--empty", "--pages", pdf, std::to_string(page), "--", one}).exitCode, 0);
  ASSERT_EQ(RunProgram({"qpdf", one, "--rotate=+" + std::to_string(turn) + ":1", turned}).exitCode, 0);
  const std::string stem = out.substr(0, out.size() - std::string(".tif").size());
  ASSERT_EQ(RunProgram({"pdftoppm", "-r", std::to_string(dpi), "-mono", "-tiff", "-tiffcompression",
                        "packbits", "-singlefile", turned, stem})
                .exitCode,
            0);
  std::filesystem::remove(one);
  std::filesystem::remove(turned);
}

// ImageMagick's options for salt-and-pepper noise on a grey page.
inline const std::vector<std::string> kSaltAndPepper{"-attenuate", "0.5",         "+noise",
                                                     "Impulse",    "-colorspace", "gray"};

}  // namespace zo::test
