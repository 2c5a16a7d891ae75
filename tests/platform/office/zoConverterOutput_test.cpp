// Tests of the way back from a converter's job folder: what is taken, what is refused and how it is placed.
#include "platform/office/zoConverterOutput.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/text/zoException.h"
#include "platform/office/zoConverterBounds.h"
#include "platform/office/zoConverterJob.h"
#include "platform/office/zoPrivateFolder.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

// The message TakeOutput throws, "taken" with the size read back, or "none".
std::string Take(const PrivateFolder& job, const std::string& name, uint64_t maxBytes) {
  // Turns every result into one string so each case can be compared with a single expected text,
  // whether TakeOutput returned or threw.
  try {
    // An absent name, or an absent folder on its way, gives no output rather than an error, as the
    // "nothing" and "no folder" cases expect.
    const std::optional<ConverterOutput> output = TakeOutput(job.Descriptor(), name, maxBytes, "probe");
    return output ? "taken " + std::to_string(output->size) : "none";
  } catch (const Exception& e) {
    return e.what();
  }
}

// Leaves a file of socket type at path, for the case of a socket in the output's place.
void BindSocket(const std::string& path) {
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address is zeroed first and at most one byte short of sun_path is copied, so the path
  // always ends with a NUL; a longer path is cut.
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Closing the listener does not remove its file, so the socket stays in the job folder for
  // TakeOutput to find.
  close(listener);  // the socket file stays
}

TEST(TakeOutput, TakesOnlyARegularFileWithOneNameWithinTheBound) {
  const test::TempDir dir;
  // A file outside the job folder that the link cases point at; it is read back at the end to show
  // that nothing wrote to it.
  const std::string secret = dir.Folder() + "secret.txt";
  test::WriteFileBytes(secret, "secret words");
  fs::create_directory(dir.Path() / "elsewhere");
  test::WriteFileBytes(dir.Path() / "elsewhere" / "x.pdf", "secret pdf");
  // 1 << 20 is 1048576 bytes, which the messages call 1 MB; a file of exactly this size is still
  // taken.
  constexpr uint64_t kBound = 1 << 20;
  const struct {
    const char* note;
    std::function<void(const std::string& job)> leave;
    std::string name;
    std::string expected;
  } cases[] = {
      {"a file", [](const std::string& job) { test::WriteFileBytes(job + "/out.pdf", "%PDF-1.4"); },
       "out.pdf", "taken 8"},
      {"a file at the bound",
       [](const std::string& job) { test::WriteFileBytes(job + "/out.pdf", std::string(kBound, 'x')); },
       "out.pdf", "taken 1048576"},
      {"a file in a folder",
       [](const std::string& job) {
         fs::create_directory(job + "/out");
         test::WriteFileBytes(job + "/out/x.pdf", "%PDF");
       },
       "out/x.pdf", "taken 4"},
      {"nothing", [](const std::string&) {}, "out.pdf", "none"},
      {"no folder", [](const std::string&) {}, "out/x.pdf", "none"},
      {"a sparse file of 8 GiB",
       [](const std::string& job) {
         test::WriteFileBytes(job + "/out.pdf", "");
         // The file holds almost no blocks but reports 8 GiB, so it is refused by its stated size
         // and not by the space it uses.
         fs::resize_file(job + "/out.pdf", 8ULL << 30);
       },
       "out.pdf", "probe's output is larger than 1 MB"},
      {"a link", [&](const std::string& job) { fs::create_symlink(secret, job + "/out.pdf"); }, "out.pdf",
       "probe's output is a symbolic link, not a file"},
      {"a second name",
       [](const std::string& job) {
         test::WriteFileBytes(job + "/out.pdf", "%PDF");
         // The second name raises the link count to 2, the number the message gives.
         fs::create_hard_link(job + "/out.pdf", job + "/kept");
       },
       "out.pdf", "probe's output has 2 names (hard links), not one"},
      {"a FIFO", [](const std::string& job) { ASSERT_EQ(mkfifo((job + "/out.pdf").c_str(), 0600), 0); },
       "out.pdf", "probe's output is a FIFO, not a file"},
      {"a socket", [](const std::string& job) { BindSocket(job + "/out.pdf"); }, "out.pdf",
       "probe's output is a socket, not a file"},
      {"a folder", [](const std::string& job) { fs::create_directory(job + "/out.pdf"); }, "out.pdf",
       "probe's output is a folder, not a file"},
      {"a linked folder",
       [&](const std::string& job) {
         // Only the folder on the way is a link, so the refusal is of the folder out rather than
         // of the file.
         fs::create_directory_symlink(dir.Folder() + "elsewhere", job + "/out");
       },
       "out/x.pdf", "probe's output folder out is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // Each case gets a new job folder, so nothing one case leaves is seen by the next.
    const PrivateFolder job(dir.Folder(), "job-");
    c.leave(job.Path());
    EXPECT_EQ(Take(job, c.name, kBound), c.expected);
  }
  EXPECT_EQ(test::ReadFileBytes(secret), "secret words");
}

TEST(PlaceOutput, CopiesTheTakenBytesOverTheTargetOrLeavesItAsItWas) {
  const test::TempDir dir;
  const PrivateFolder job(dir.Folder(), "job-");
  test::WriteFileBytes(job.Path() + "/out.pdf", "%PDF-1.4 new");
  const std::optional<ConverterOutput> output = TakeOutput(job.Descriptor(), "out.pdf", 1 << 20, "probe");
  ASSERT_TRUE(output);
  const std::string target = dir.Folder() + "target.pdf";
  test::WriteFileBytes(target, "old");

  // A floor above the free space: nothing is written.
  const uint64_t free = FreeBytes(job.Descriptor()).value_or(0);
  try {
    PlaceOutput(*output, target, 0640, free + (uint64_t{1} << 30));
    ADD_FAILURE() << "placed below the floor";
  } catch (const Exception& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("cannot write " + target + ": fewer than ")) << e.what();
  }
  // The failed placement left the old content in place.
  EXPECT_EQ(test::ReadFileBytes(target), "old");

  PlaceOutput(*output, target, 0640, 0);
  EXPECT_EQ(test::ReadFileBytes(target), "%PDF-1.4 new");
  struct stat placed {};
  ASSERT_EQ(stat(target.c_str(), &placed), 0);
  // The mode given to PlaceOutput is applied as it stands; masking with 07777 also checks that no
  // setuid, setgid or sticky bit was set.
  EXPECT_EQ(placed.st_mode & 07777, 0640u);
  EXPECT_EQ(placed.st_nlink, 1u);
  // Besides the job folder, only target.pdf remains beside it: no other file is left next to the
  // target.
  EXPECT_EQ(test::FileNamesIn(dir.Path()),
            (std::vector<std::string>{fs::path(job.Path()).filename().string(), "target.pdf"}));
}

}  // namespace
}  // namespace zo::platform
