// zoStampPdf_fuzz.cpp: libFuzzer target for what the stamp helper does with a PDF: loading and stamping
// it by the imaging engine and by the PDF component, and removing stamps from it.
//
// Everything runs in this process, as in the helper, so a fault of the PDF library shows here as a crash
// (in the daemon it only ends the helper). Each job may fail with an exception; the file is written anew
// before each.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/stamper/zoStampWork.h"
#include "foundation/text/zoText.h"
#include "fuzz/zoFuzzSupport.h"
#include "platform/office/zoPrivateFolder.h"

namespace {

void Write(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  const std::string_view bytes = zo::fuzz::Bytes(data, size);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  zo::fuzz::Check(static_cast<bool>(out));
}

std::vector<zo::daemon::StampJob> Jobs(const std::filesystem::path& file) {
  zo::daemon::StampJob imaging;
  imaging.File = zo::Utf8ToString(file.string());
  imaging.Text = u"COPY";
  imaging.Options.Engine = zo::daemon::zoSE_GdPicture;
  zo::daemon::StampJob component = imaging;
  component.Options.Engine = zo::daemon::zoSE_Amyuni;
  zo::daemon::StampJob removal = imaging;
  removal.Kind = zo::daemon::StampJobKind::kRemoveStamps;
  removal.RemoveDefs = {{u"COPY", u"ARIAL", 1, 999}};
  return {imaging, component, removal};
}

// The file the jobs work on, in one private folder for the run, removed at its end.
const std::filesystem::path& File() {
  static const zo::platform::PrivateFolder folder({}, "zo-stamp-fuzz-");
  static const std::filesystem::path file = std::filesystem::path(folder.Path()) / "blob.pdf";
  return file;
}

void RunJobs(const uint8_t* data, size_t size) {
  static const std::vector<zo::daemon::StampJob> jobs = Jobs(File());
  for (const zo::daemon::StampJob& job : jobs) {
    Write(File(), data, size);
    try {
      (void)zo::daemon::RunStampJob(job);
    } catch (const std::exception&) {
      // A file the engines refuse is an expected end.
    }
  }
}

}  // namespace

// Fontconfig loses a few hundred bytes while it parses its configuration, once per process, and the PDF
// library loses the streams of a page it fails to draw on. Both are gone when the stamp helper ends after
// its one file; a leak of ours still shows.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libpodofo.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RunJobs(data, size);
  return 0;
}
