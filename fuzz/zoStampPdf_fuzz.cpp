// zoStampPdf_fuzz.cpp: libFuzzer target for what the stamp helper does with a PDF: loading and stamping
// it by the imaging engine and by the PDF component, and removing stamps from it.
//
// Everything runs in this process, as in the helper, so a fault of the PDF library shows here as a crash
// (in the daemon it only ends the helper). Each job may fail with an exception; the file is written anew
// before each.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "daemon/stamper/zoStampWork.h"
#include "foundation/text/zoText.h"

namespace {

// One private folder for the run, removed at its end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zo-stamp-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  [[nodiscard]] std::filesystem::path File() const { return path_ / "blob.pdf"; }

 private:
  std::filesystem::path path_;
};

void Write(const std::filesystem::path& file, const uint8_t* data, size_t size) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) std::abort();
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

const ScratchFolder& Folder() {
  static const ScratchFolder folder;
  return folder;
}

void RunJobs(const uint8_t* data, size_t size) {
  static const std::vector<zo::daemon::StampJob> jobs = Jobs(Folder().File());
  for (const zo::daemon::StampJob& job : jobs) {
    Write(Folder().File(), data, size);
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
