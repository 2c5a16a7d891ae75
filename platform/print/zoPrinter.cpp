// zoPrinter.cpp: Create-Job, then the file sent as one application/pdf document.
#include "platform/print/zoPrinter.h"

#include <cups/cups.h>

#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zo::platform {
namespace {

using Connection = std::unique_ptr<http_t, decltype([](http_t* h) { httpClose(h); })>;

constexpr int kConnectMs = 30000;
constexpr double kAnswerSeconds = 60.0;
constexpr size_t kChunk = 64 * 1024;
// The IPP quality of the print settings' medium quality.
constexpr const char* kNormalQuality = "4";
// PDF readers look for the header this far into a file.
constexpr size_t kPdfHeaderWindow = 1024;

// One destination, freed with it.
class Destination {
 public:
  explicit Destination(cups_dest_t* dest) noexcept : dest_(dest) {}
  ~Destination() {
    if (dest_ != nullptr) cupsFreeDests(1, dest_);
  }
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;
  [[nodiscard]] const cups_dest_t* Get() const noexcept { return dest_; }

 private:
  cups_dest_t* dest_;
};

// A job's options, freed with them.
class Options {
 public:
  Options() = default;
  ~Options() { cupsFreeOptions(count_, options_); }
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;
  void Add(const char* name, const char* value) { count_ = cupsAddOption(name, value, count_, &options_); }
  [[nodiscard]] int Count() const noexcept { return count_; }
  [[nodiscard]] cups_option_t* Get() const noexcept { return options_; }

 private:
  int count_ = 0;
  cups_option_t* options_ = nullptr;
};

// True when "%PDF-" stands within the first kPdfHeaderWindow bytes; in is rewound either way. A file
// sent as a PDF that is none gets a job id and then stops in the scheduler's filters, never printed.
bool HasPdfHeader(std::ifstream& in) {
  std::string head(kPdfHeaderWindow, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  in.clear();
  in.seekg(0);
  return head.find("%PDF-") != std::string::npos && in.good();
}

std::string LastError() {
  const char* text = cupsLastErrorString();
  return text != nullptr && *text != '\0' ? text : "no reason given";
}

// Sends the file as the job's one document; empty when the scheduler took all of it.
std::string SendDocument(http_t* http, const char* printer, int job, std::ifstream& in,
                         const PrintJobSettings& settings) {
  if (cupsStartDocument(http, printer, job, settings.documentName.c_str(), CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE)
    return "the scheduler refused the document: " + LastError();
  std::vector<char> buffer(kChunk);
  bool sent = true;
  while (sent && in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const auto count = static_cast<size_t>(in.gcount());
    if (count > 0) sent = cupsWriteRequestData(http, buffer.data(), count) == HTTP_STATUS_CONTINUE;
  }
  // The document is finished in every case, so the connection is left in order.
  const bool finished = cupsFinishDocument(http, printer) == IPP_STATUS_OK;
  if (!sent || in.bad()) return "the document could not be sent: " + LastError();
  return finished ? std::string() : "the scheduler did not take the document: " + LastError();
}

}  // namespace

PrintOutcome PrintPdfFile(const std::optional<std::string>& printer, const std::string& file,
                          const PrintJobSettings& settings) {
  if (printer && printer->empty()) return {0, "no printer name"};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {0, "cannot read " + file};
  if (!HasPdfHeader(in)) return {0, file + " is not a PDF"};
  // libcups keeps a thread's first choice of scheduler; every print reads the current one.
  cupsSetServer(nullptr);
  const char* server = cupsServer();
  Connection http(
      httpConnect2(server, ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr));
  if (!http) return {0, std::string("cannot reach the print scheduler at ") + server};
  // A scheduler that stops answering fails the print rather than holding the caller.
  httpSetTimeout(http.get(), kAnswerSeconds, nullptr, nullptr);
  const Destination dest(cupsGetNamedDest(http.get(), printer ? printer->c_str() : nullptr, nullptr));
  if (dest.Get() == nullptr) return {0, printer ? "no printer named " + *printer : "no default printer"};

  Options options;
  // No page range: every page. The scheduler's filters turn pages to the paper on their own.
  options.Add("fit-to-page", settings.fitToPage ? "true" : "false");
  options.Add("print-color-mode", settings.colour ? "color" : "monochrome");
  options.Add("print-quality", kNormalQuality);
  const char* name = dest.Get()->name;
  const int job =
      cupsCreateJob(http.get(), name, settings.documentName.c_str(), options.Count(), options.Get());
  if (job <= 0) return {0, std::string("the scheduler refused a job for ") + name + ": " + LastError()};
  if (std::string problem = SendDocument(http.get(), name, job, in, settings); !problem.empty()) {
    // A job without its document would wait for ever.
    cupsCancelJob2(http.get(), name, job, 0);
    return {0, std::move(problem)};
  }
  return {job, {}};
}

}  // namespace zo::platform
