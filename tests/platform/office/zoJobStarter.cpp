// zoJobStarter.cpp: a starter of converters that a test kills while they start (tests/platform/office).
//   zo_job_starter run TEMP SANDBOX PAUSE   runs `sh -c 'kill -STOP $$; exec sleep 60'` as a converter job
//                                           in a job folder below TEMP (SANDBOX "bwrap" or "" for none),
//                                           its start stopped at PAUSE ("group", "filter" or "program": the
//                                           program itself stops at its first step)
//   zo_job_starter leave-group              starts `sleep 60` in a memory group of its own that nothing
//                                           removes, prints the sleeper's id and waits to be killed
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/office/zoConverterJob.h"
#include "platform/office/zoPrivateFolder.h"
#include "platform/process/zoMemoryGroup.h"
#include "platform/process/zoProcess.h"

namespace {

using zo::platform::StartPause;

int Run(const std::string& temp, const std::string& sandbox, std::string_view step) {
  zo::platform::ConverterJob job;
  job.tool = "starter";
  job.sandbox = sandbox;
  job.argv = {"sh", "-c", step == "program" ? "kill -STOP $$; exec sleep 60" : "exec sleep 60"};
  job.outputBytes = uint64_t{1} << 20;
  job.memoryBytes = uint64_t{256} << 20;
  job.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  job.pauseAt = step == "group"    ? StartPause::kBeforeGroup
                : step == "filter" ? StartPause::kBeforeFilter
                                   : StartPause::kNone;
  zo::platform::PrivateFolder folder(temp, "starter-");
  (void)zo::platform::RunJob(job, folder);
  return 0;
}

int LeaveGroup() {
  const std::optional<zo::platform::MemoryGroup> group = zo::platform::MemoryGroup::Make(uint64_t{64} << 20);
  if (!group) return 2;
  zo::platform::ProcessOptions options;
  options.joinGroup = group->Processes();
  options.limits = zo::platform::ProcessLimits{};
  options.limits->endWithStarter = false;
  options.output = zo::platform::OutputMode::kDiscard;
  const zo::platform::ChildProcess sleeper = zo::platform::StartProcess({"sleep", "60"}, options);
  std::printf("%d\n", sleeper.Pid());
  std::fflush(stdout);
  for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "run" && argc == 5) return Run(argv[2], argv[3], argv[4]);
  if (command == "leave-group" && argc == 2) return LeaveGroup();
  std::fprintf(stderr, "usage: zo_job_starter run TEMP SANDBOX PAUSE | leave-group\n");
  return 2;
}
