#include "platform/office/zoOfficeLaunch.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "foundation/text/zoException.h"
#include "platform/office/zoConverterSandbox.h"
#include "platform/posix/zoUniqueFd.h"
#include "platform/process/zoProcess.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

// The probe (zoLaunchProbe.cpp) on the stand-in launcher library, under the converters' system call filter,
// with the preloaded library or without, recording failed starts in report.
ProcessResult Probe(bool preloaded, const std::string& report) {
  ProcessOptions options;
  options.systemCallFilter = ConverterFilter();
  if (preloaded) {
    const std::optional<std::string> library = OfficeLaunchLibrary();
    EXPECT_TRUE(library.has_value());
    options.environment = {{"LD_PRELOAD", library.value_or("")},
                           {std::string(kLaunchRecordVariable), report}};
  }
  return RunProcess({ZO_LAUNCH_PROBE, "sh", "zo-no-such-program", "file:///bin/s%68"}, options);
}

// The launcher's socket pair becomes a pipe where socket pairs are refused, anyone else's stays refused, and
// a start that failed is recorded for a program that is installed (by name in PATH, by path or file URL),
// once for each call.
TEST(OfficeLaunchLibrary, GivesTheLauncherAPipeAndRecordsFailedStartsOfInstalledPrograms) {
  test::TempDir dir;
  const std::string report = dir.Folder() + std::string(kLaunchRecordName);
  const ProcessResult preloaded = Probe(true, report);
  ASSERT_TRUE(preloaded.exited && preloaded.exitCode == 0) << preloaded.err;
  EXPECT_EQ(
      preloaded.out,
      "channel pipe\nown refused\nstart sh 4 4\nstart zo-no-such-program 4 4\nstart file:///bin/s%68 4 4\n");
  EXPECT_EQ(test::ReadFileBytes(report), "loaded\nsh\nsh\n/bin/sh\n/bin/sh\n");

  fs::remove(report);
  const ProcessResult plain = Probe(false, report);
  ASSERT_TRUE(plain.exited && plain.exitCode == 0) << plain.err;
  EXPECT_TRUE(plain.out.starts_with("channel refused\nown refused\n")) << plain.out;
  EXPECT_FALSE(fs::exists(report));
}

// The record comes back as a converter's output does: whether the library was loaded and the names joined
// and escaped, nothing of either when there is no record, a refusal when it is not a small regular file.
TEST(ReadLaunchRecord, ReadsTheRecordAsUntrustedOutput) {
  test::TempDir dir;
  const UniqueFd job(open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::string record = dir.Folder() + std::string(kLaunchRecordName);
  const struct {
    const char* note;
    std::optional<std::string> bytes;
    bool loaded;
    std::optional<std::string> failed;
  } cases[] = {
      {"no record: never loaded", std::nullopt, false, std::nullopt},
      {"loaded, nothing failed", "loaded\n", true, std::nullopt},
      {"loaded, two failed", "loaded\ngs\npstoedit\x1b[2J\n", true, "gs, pstoedit\\x1B[2J"},
      {"failures without the first line", "gs\n", true, "gs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    fs::remove(record);
    if (c.bytes) test::WriteFileBytes(record, *c.bytes);
    const LaunchRecord read = ReadLaunchRecord(job.Get());
    EXPECT_EQ(read.loaded, c.loaded);
    EXPECT_EQ(read.failed, c.failed);
  }
  fs::remove(record);
  fs::create_symlink("/etc/passwd", record);
  EXPECT_THROW((void)ReadLaunchRecord(job.Get()), Exception);
  fs::remove(record);
  test::WriteFileBytes(record, std::string(8192, 'x'));
  EXPECT_THROW((void)ReadLaunchRecord(job.Get()), Exception);
}

}  // namespace
}  // namespace zo::platform
