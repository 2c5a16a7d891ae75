// zoPrinter.h: PDF files printed through the CUPS scheduler (platform/print).
// Stateless. Every call opens its own connection to the scheduler libcups names (CUPS_SERVER, the
// client configuration, else the local one), so calls on distinct threads do not meet.
#pragma once

#include <optional>
#include <string>

namespace zo::platform {

// What a print job carries besides its document.
struct PrintJobSettings {
  // The job's name and its document's name.
  std::string documentName;
  // Each page scaled to fit the paper.
  bool fitToPage = true;
  // Printed in colour rather than in grey.
  bool colour = true;
};

// The scheduler's answer to a print job.
struct PrintOutcome {
  // Above 0 when the scheduler accepted the job: its id.
  int jobId = 0;
  // Why no job was accepted, in English; empty when one was.
  std::string reason;
};

// Prints every page of the PDF file at normal quality on printer, a CUPS destination, or on the
// default destination when printer is std::nullopt. A printer that does not exist (or no default)
// gives no job, and so does a file without a PDF header in its first 1024 bytes. The file is read
// here and sent to the scheduler. Never throws.
[[nodiscard]] PrintOutcome PrintPdfFile(const std::optional<std::string>& printer, const std::string& file,
                                        const PrintJobSettings& settings);

}  // namespace zo::platform
