// zoOfficeRatio_bench.cpp: one sandboxed conversion of a one-page .docx (ConvertOfficeDocumentToPdf: a
// copy of the source, a profile copied from the template, LibreOffice in bubblewrap) against the plain
// `soffice --headless --convert-to pdf` of the same file with a profile kept from run to run. The two
// alternate ROUNDS times after one warm-up each (which also makes the template); every PDF is checked
// for the document's words with pdftotext. Prints the median seconds of each and their ratio:
// conversion / plain, below 1 the conversion is faster. For scale, the same soffice with a new profile
// each time (what a conversion would cost without the template) runs in the same rounds.
//   zo_office_ratio_bench [ROUNDS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/zoRatio.h"
#include "platform/office/zoOfficeProcess.h"
#include "platform/office/zoPrivateFolder.h"
#include "platform/process/zoProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using zo::platform::ProcessResult;
using zo::platform::RunProcess;

// A one-page letter written by python-docx (Debian's python3, whose package it is).
constexpr const char* kLetter = R"PY(
import sys
from docx import Document
document = Document()
document.add_heading('Quarterly letter', level=1)
for n in range(12):
    document.add_paragraph('Paragraph %d of the letter: the figures of the quarter are attached and '
                           'explained line by line, as agreed at the last meeting.' % (n + 1))
document.save(sys.argv[1])
)PY";

void Require(bool condition, const std::string& what) {
  if (!condition) throw std::runtime_error(what);
}

void ExpectLetter(const std::string& pdf) {
  const ProcessResult text = RunProcess({"pdftotext", pdf, "-"});
  Require(text.exited && text.out.find("Quarterly letter") != std::string::npos &&
              text.out.find("Paragraph 12 of the letter") != std::string::npos,
          "the PDF lacks the letter's words: " + pdf);
  fs::remove(pdf);
}

double Seconds(const std::function<void()>& run) {
  const Clock::time_point start = Clock::now();
  run();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  try {
    const zo::platform::PrivateFolder dir({}, "zo-office-bench-");
    const std::string docx = dir.Path() + "/letter.docx";
    Require(RunProcess({"/usr/bin/python3", "-c", kLetter, docx}).exitCode == 0,
            "python-docx wrote no letter");
    fs::create_directory(dir.Path() + "/temp");
    fs::create_directory(dir.Path() + "/plain");

    zo::platform::ConverterSettings settings = zo::platform::OfficeConverterDefaults();
    settings.tempParent = dir.Path() + "/temp";
    const std::string converted = dir.Path() + "/converted.pdf";
    const auto conversion = [&] {
      const zo::platform::ConversionOutcome outcome = zo::platform::ConvertOfficeDocumentToPdf(
          docx, converted, zo::platform::OfficeDocumentKind::Text, {}, settings);
      Require(outcome.done, "conversion failed: " + outcome.reason);
      ExpectLetter(converted);
    };
    zo::platform::ProcessOptions quiet;
    quiet.output = zo::platform::OutputMode::kDiscard;
    const std::vector<std::string> plainArgv{"soffice",
                                             "-env:UserInstallation=file://" + dir.Path() + "/kept",
                                             "--headless",
                                             "--convert-to",
                                             "pdf",
                                             "--outdir",
                                             dir.Path() + "/plain",
                                             docx};
    const auto plain = [&] {
      Require(RunProcess(plainArgv, quiet).exitCode == 0, "soffice failed");
      ExpectLetter(dir.Path() + "/plain/letter.pdf");
    };
    std::vector<std::string> freshArgv = plainArgv;
    freshArgv[1] += "-fresh";
    const auto fresh = [&] {
      Require(RunProcess(freshArgv, quiet).exitCode == 0, "soffice failed");
      ExpectLetter(dir.Path() + "/plain/letter.pdf");
      fs::remove_all(dir.Path() + "/kept-fresh");
    };

    // The first of each writes a profile: the template, and the kept profile.
    conversion();
    plain();
    std::vector<double> ours, ceiling, unkept;
    for (int r = 0; r < rounds; ++r) {
      ours.push_back(Seconds(conversion));
      ceiling.push_back(Seconds(plain));
      unkept.push_back(Seconds(fresh));
    }
    const double a = zo::bench::Median(ours), b = zo::bench::Median(ceiling), c = zo::bench::Median(unkept);
    std::printf(
        "one-page .docx: sandboxed conversion %.2f s, soffice with a kept profile %.2f s, ratio %.2f; "
        "soffice with a new profile %.2f s (medians of %d alternating rounds)\n",
        a, b, a / b, c, rounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zo_office_ratio_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
