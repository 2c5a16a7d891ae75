// zoPrivateCupsd.h: a CUPS scheduler of the test's own, with queues that print into files
// (tests/platform/print).
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/zoProcess.h"
#include "tests/support/zoTestSupport.h"

namespace zo::test {

// cupsd in the foreground with its configuration, spool, state and logs in a folder of its own under
// dir, listening on a socket there and on a free loopback port; stopped when the object ends. Every
// operation is allowed to anyone, and job attributes are shown to anyone. As root the filters run as
// lp, so the folders on the way are opened for traversal. While the object lives, libcups in this
// process talks to it only (CUPS_SERVER, CUPS_SERVERROOT, HOME; no PRINTER or LPDEST).
class PrivateCupsd {
 public:
  explicit PrivateCupsd(const TempDir& dir)
      : root_(dir.Folder() + "cups"), socket_(root_ + "/run/cups.sock"), port_(UnusedLoopbackPort()) {
    namespace fs = std::filesystem;
    for (const char* sub : {"etc/ppd", "spool/tmp", "cache", "run", "log", "out"})
      fs::create_directories(root_ + "/" + sub);
    ::chmod(dir.Path().c_str(), 0711);
    ::chmod(root_.c_str(), 0711);
    ::chmod((root_ + "/spool/tmp").c_str(), 01777);
    WriteFileBytes(root_ + "/etc/cupsd.conf",
                   "Listen " + socket_ + "\nListen 127.0.0.1:" + std::to_string(port_) +
                       "\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                       "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                       "<Policy default>\n  JobPrivateValues none\n  SubscriptionPrivateValues none\n"
                       "  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n");
    WriteFileBytes(root_ + "/etc/cups-files.conf",
                   "ServerRoot " + root_ + "/etc\nRequestRoot " + root_ + "/spool\nTempDir " + root_ +
                       "/spool/tmp\nCacheDir " + root_ + "/cache\nStateDir " + root_ + "/run\nErrorLog " +
                       root_ + "/log/error_log\nAccessLog " + root_ + "/log/access_log\nPageLog " + root_ +
                       "/log/page_log\nFileDevice Yes\n" + (::geteuid() == 0 ? "SystemGroup root\n" : ""));
    env_.Set("CUPS_SERVER", socket_.c_str())
        .Set("CUPS_SERVERROOT", (root_ + "/etc").c_str())
        .Set("HOME", root_.c_str())
        .Set("PRINTER", nullptr)
        .Set("LPDEST", nullptr);
    platform::ProcessOptions options;
    options.output = platform::OutputMode::kDiscard;
    const std::string program = std::filesystem::exists("/usr/sbin/cupsd") ? "/usr/sbin/cupsd" : "cupsd";
    cupsd_.emplace(platform::StartProcess(
        {program, "-f", "-c", root_ + "/etc/cupsd.conf", "-s", root_ + "/etc/cups-files.conf"}, options));
    ready_ = Eventually([this] { return Accepts() || cupsd_->Wait(std::chrono::milliseconds(0)); },
                        std::chrono::seconds(60)) &&
             Accepts();
  }
  ~PrivateCupsd() {
    if (!cupsd_ || cupsd_->HasEnded()) return;
    ::kill(cupsd_->Pid(), SIGTERM);
    if (!cupsd_->Wait(std::chrono::seconds(20))) {
      cupsd_->Kill();
      cupsd_->Wait();
    }
  }
  PrivateCupsd(const PrivateCupsd&) = delete;
  PrivateCupsd& operator=(const PrivateCupsd&) = delete;

  // True once the scheduler accepts connections.
  [[nodiscard]] bool Ready() const noexcept { return ready_; }
  // The file a queue made by AddFileQueue prints into.
  [[nodiscard]] std::string Output(const std::string& queue) const {
    return root_ + "/out/" + queue + ".pdf";
  }

  // Adds an enabled queue whose device is the file Output(queue), with cups-filters' generic PDF
  // printer driver, so printed jobs become PDF files; it becomes the default destination when asked.
  bool AddFileQueue(const std::string& queue, bool isDefault = false) const {
    if (Admin({"-p", queue, "-E", "-v", "file://" + Output(queue), "-P",
               "/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd"}) != 0)
      return false;
    return !isDefault || Admin({"-d", queue}) == 0;
  }

  // Waits until the scheduler has no job left to do; false when a generous bound passes first.
  bool WaitForIdle() const {
    return Eventually(
        [this] {
          return RunProgram({"lpstat", "-h", socket_, "-W", "not-completed", "-o"}).out.empty();
        },
        std::chrono::seconds(180));
  }
  // The number of jobs the scheduler has taken, done or not.
  [[nodiscard]] int JobCount() const {
    const std::string list = RunProgram({"lpstat", "-h", socket_, "-W", "all", "-o"}).out;
    return static_cast<int>(std::count(list.begin(), list.end(), '\n'));
  }
  // The job's attributes as ipptool prints them ("name (type) = value" lines).
  [[nodiscard]] std::string JobAttributes(int job) const {
    const std::string test = root_ + "/get-job.test";
    WriteFileBytes(
        test,
        "{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
        " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
        " ATTR uri job-uri $uri\n ATTR keyword requested-attributes all\n"
        " STATUS successful-ok\n}\n");
    return RunProgram({"ipptool", "-v", "-t",
                       "ipp://127.0.0.1:" + std::to_string(port_) + "/jobs/" + std::to_string(job), test})
        .out;
  }

 private:
  bool Accepts() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_.copy(address.sun_path, sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }
  int Admin(std::vector<std::string> args) const {
    const std::string program =
        std::filesystem::exists("/usr/sbin/lpadmin") ? "/usr/sbin/lpadmin" : "lpadmin";
    args.insert(args.begin(), {program, "-h", socket_});
    return RunProgram(args).exitCode;
  }

  std::string root_;
  std::string socket_;
  uint16_t port_;
  ScopedEnv env_;
  std::optional<platform::ChildProcess> cupsd_;
  bool ready_ = false;
};

}  // namespace zo::test
