// zoLogThread_bench.cpp: log lines per second through the log service and the writer thread into the
// daily file, from the first Log call until the final drain has closed the file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/zoConsoleTools.h"

namespace zo {
namespace {

// A private folder for the log files, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zologbench-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  [[nodiscard]] String Folder() const { return Utf8ToString(path_.string()) + u"/"; }

 private:
  std::filesystem::path path_;
};

// One iteration: a fresh console tools object (its writer steps every 100 ms), Lines info entries
// of a typical length from one thread, then the object ends and its writer drains the rest.
// With console: lines also go to the console, here /dev/null.
void LogToFile(benchmark::State& state, bool console) {
  const int64_t lines = state.range(0);
  const ScratchFolder folder;
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const String text = u"CREATEDOCEXT archived document 4711-0815 with 3 blobs in 142 ms";
  for (auto _ : state) {
    TzoConsoleToolsSettings settings;
    settings.LogPath = folder.Folder() + u"log/";
    settings.MutexFolder = folder.Folder() + u"locks/";
    settings.ProgramFileName = u"/opt/norvo/bin/zostowgatesrv";
    TzoConsoleTools tools(false, settings);
    tools.MaxLogQueue = 0;
    tools.AsService = !console;
    tools.StdOutputHandle = static_cast<uint32_t>(devNull);
    for (int64_t i = 0; i < lines; ++i) tools.Log(zoLog_Info, text, u"192.168.100.200");
  }
  close(devNull);
  state.SetItemsProcessed(state.iterations() * lines);
}

BENCHMARK_CAPTURE(LogToFile, file, false)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(LogToFile, file_and_console, true)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zo
