/*
 * Tests the log writer through TzoConsoleTools. Entries are logged, and then destroying the tools
 * runs a final step that drains the queue to the daily file, the console, syslog over UDP and SNMP
 * traps. The fixture pins the zone to UTC and the clock to 23:59:59.900, so a small Advance
 * crosses midnight. It keeps the log folder in a temp folder and sends console output to an
 * append-mode file, or to a pseudo terminal in one test. With the default one-hour interval the
 * final step is the only one. A 1 ms interval makes the writer run steps on its own while the test
 * waits with Eventually.
 */
#include "host/zoLogThread.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/zoClock.h"
#include "host/zoConsoleTools.h"
#include "platform/console/zoConsole.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

using test::ScopedEnv;


// Counts non-overlapping matches, since each search resumes behind the previous one; for example,
// CR LF appears twice in two CR LF pairs.
size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A UDP socket on 127.0.0.1 that catches syslog datagrams.
class UdpReceiver {
 public:
  // Binding to port 0 on loopback lets the kernel choose a free port, and getsockname reads it
  // back. Port stays 0 if either call fails, which the tests assert against.
  UdpReceiver() : fd_(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      port_ = ntohs(addr.sin_port);
    }
  }
  ~UdpReceiver() { close(fd_); }
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  [[nodiscard]] int32_t Port() const { return port_; }
  // The next datagram, or nullopt when none comes within a generous bound.
  std::optional<std::string> Receive() {
    pollfd p{fd_, POLLIN, 0};
    // Waits at most 15 seconds; anything other than one ready descriptor, including a poll error,
    // gives nullopt.
    if (poll(&p, 1, 15000) != 1) return std::nullopt;
    char buffer[2048];
    // A datagram longer than the buffer is cut to 2048 bytes.
    const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
  }

 private:
  int fd_;
  int32_t port_ = 0;
};

class TzoLogThreadTest : public testing::Test {
 protected:
  // 2024-03-05 23:59:59.900 in UTC, the process zone here.
  TzoLogThreadTest() : clock_(sys_days{year{2024} / 3 / 5} + hours{23} + minutes{59} + milliseconds{59900}) {
    // Append mode collects every write of a test in one file, which Console reads back whole.
    consoleFd_ = open((dir_.Path() / "console.txt").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  }
  ~TzoLogThreadTest() override { close(consoleFd_); }

  // A long interval leaves one step: the final one when the tools end.
  TzoConsoleToolsSettings Settings(milliseconds interval = hours{1}) const {
    TzoConsoleToolsSettings settings;
    // The log folder gets a trailing slash, and the lock files go into a folder next to it.
    settings.LogPath = Utf8ToString(dir_.Folder()) + u"log/";
    settings.MutexFolder = Utf8ToString(dir_.Folder()) + u"locks";
    // The base of this file name is the log file prefix that LogName expects and, in capitals, the
    // tag in each syslog datagram.
    settings.ProgramFileName = u"/opt/norvo/bin/zostowgatesrv";
    settings.LogWriterInterval = interval;
    return settings;
  }
  // Console output goes to a file of the temp folder.
  std::unique_ptr<TzoConsoleTools> Tools(milliseconds interval = hours{1}) const {
    auto tools = std::make_unique<TzoConsoleTools>(false, Settings(interval));
    // The console handle is this file's descriptor, so output lands in console.txt.
    tools->StdOutputHandle = static_cast<uint32_t>(consoleFd_);
    return tools;
  }
  fs::path LogName(const std::string& suffix) const { return dir_.Path() / "log" / ("zostowgatesrv-" + suffix); }
  std::string LogText(const std::string& suffix) const {
    // A missing log file reads as an empty string, so tests can compare without checking that it
    // exists first.
    return fs::exists(LogName(suffix)) ? test::ReadFileBytes(LogName(suffix)) : std::string();
  }
  std::string Console() const { return test::ReadFileBytes(dir_.Path() / "console.txt"); }

  // Members are built in this order, so the zone and the clock are in force before any tools
  // exist. scoped_ comes after clock_ because it refers to it, and it is destroyed first.
  ScopedEnv zone_{"TZ", "UTC"};
  FixedClock clock_;
  ScopedClock scoped_{clock_};
  test::TempDir dir_;
  int consoleFd_ = -1;
};

TEST_F(TzoLogThreadTest, StopDrainsEveryEntryToFileAndConsole) {
  auto tools = Tools();
  // Together with the two entries below, this makes 2002 lines.
  for (int i = 1; i <= 2000; ++i) tools->Log(zoLog_Info, Widen("entry " + std::to_string(i)));
  tools->Log(zoLog_Error, u"Gr\u00FC\u00DFe", u"2001:db8:85a3:0:0:8a2e:370:7334");
  tools->Log(zoLog_Warning, u"line one\r\nline two");
  const std::vector<String> ring = tools->IntLog();
  // Destroying the tools runs the final step that writes everything queued.
  tools.reset();

  const std::string file = LogText("20240305.txt");
  EXPECT_EQ(Count(file, "\r\n"), 2002u);
  EXPECT_EQ(file.substr(0, 59), "05.03.24 23:59:59-900 localhost       info......: entry 1\r\n");
  // In the file line an address longer than 16 columns is cut to 13 characters plus "...". CR LF
  // in the text becomes a single space, and non-ASCII text is written as UTF-8.
  const std::string tail =
      "05.03.24 23:59:59-900 2001:db8:85a... error.....: Gr\xC3\xBC\xC3\x9F" "e\r\n"
      "05.03.24 23:59:59-900 localhost       warning...: line one line two\r\n";
  ASSERT_GE(file.size(), tail.size());
  EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
  EXPECT_EQ(ring.back(), u"05.03.24 23:59:59-900 localhost       warning...: line one line two");
  // The ring keeps the full address that the file line cut.
  EXPECT_EQ(ring[ring.size() - 2],
            u"05.03.24 23:59:59-900 2001:db8:85a3:0:0:8a2e:370:7334 error.....: Gr\u00FC\u00DFe");

  // Not a terminal: the same lines without escapes, one line feed each.
  const std::string console = Console();
  // Output to a plain file gets no colour escapes, and each line ends with a bare line feed
  // instead of CR LF.
  EXPECT_EQ(console.find('\x1b'), std::string::npos);
  EXPECT_EQ(console.find('\r'), std::string::npos);
  EXPECT_EQ(Count(console, "\n"), 2002u);
  EXPECT_NE(console.find("2001:db8:85a... error.....: Gr\xC3\xBC\xC3\x9F" "e\n"), std::string::npos);
}

TEST_F(TzoLogThreadTest, NewLocalDayStartsANewFile) {
  auto tools = Tools(milliseconds{1});
  tools->Log(zoLog_Info, u"before midnight");
  // With a 1 ms interval a step writes the first entry while the clock still reads the old day.
  ASSERT_TRUE(test::Eventually([&] { return !LogText("20240305.txt").empty(); }));
  // 200 ms past 23:59:59.900 is 00:00:00.100 on 6 March, so the next step opens a new file.
  clock_.Advance(milliseconds{200});  // 2024-03-06 00:00:00.100
  tools->Log(zoLog_Info, u"after midnight");
  tools.reset();
  EXPECT_EQ(LogText("20240305.txt"), "05.03.24 23:59:59-900 localhost       info......: before midnight\r\n");
  EXPECT_EQ(LogText("20240306.txt"), "06.03.24 00:00:00-100 localhost       info......: after midnight\r\n");
}

TEST_F(TzoLogThreadTest, EntriesOfTwoDaysInOneStepGoToTheFileOfTheStep) {
  auto tools = Tools();
  tools->Log(zoLog_Info, u"late");
  // Both entries wait for the single final step, which runs at the new day's time. The file is
  // named for the step's day, so the entry from before midnight goes there too.
  clock_.Advance(milliseconds{200});
  tools->Log(zoLog_Info, u"early");
  tools.reset();
  EXPECT_FALSE(fs::exists(LogName("20240305.txt")));
  EXPECT_EQ(LogText("20240306.txt"),
            "05.03.24 23:59:59-900 localhost       info......: late\r\n"
            "06.03.24 00:00:00-100 localhost       info......: early\r\n");
}

TEST_F(TzoLogThreadTest, SizeLimitIsLookedAtOnlyOnCheckSteps) {
  fs::create_directories(dir_.Path() / "log");
  test::WriteFileBytes(LogName("20240305.txt"), "");
  // A sparse file one byte under the limit costs no disk space but has the size the check reads.
  fs::resize_file(LogName("20240305.txt"), kLogFileSizeLimit - 1);  // sparse
  const std::string first = "05.03.24 23:59:59-900 localhost       info......: first\r\n";
  const std::string second = "05.03.24 23:59:59-900 localhost       info......: second\r\n";

  auto tools = Tools(milliseconds{1});
  tools->Log(zoLog_Info, u"first");  // count 0: under the limit, appended
  // Waits until the first step has appended, so the next entry falls on the step that does not
  // look at the size.
  ASSERT_TRUE(test::Eventually([&] { return fs::file_size(LogName("20240305.txt")) > kLogFileSizeLimit - 1; }));
  tools->Log(zoLog_Info, u"second");  // count 1: over the limit but not looked at
  tools.reset();
  EXPECT_EQ(fs::file_size(LogName("20240305.txt")), kLogFileSizeLimit - 1 + first.size() + second.size());
  std::ifstream in(LogName("20240305.txt"), std::ios::binary);
  in.seekg(static_cast<std::streamoff>(kLogFileSizeLimit - 1));
  std::string tail(first.size() + second.size(), '\0');
  in.read(tail.data(), static_cast<std::streamsize>(tail.size()));
  EXPECT_EQ(tail, first + second);
  // The file grew past the limit, but no step looked at it, so no numbered file was started.
  EXPECT_FALSE(fs::exists(LogName("20240305-1.txt")));

  // A restart looks at its first step and moves on.
  auto restarted = Tools();
  restarted->Log(zoLog_Info, u"third");
  restarted.reset();
  EXPECT_EQ(LogText("20240305-1.txt"), "05.03.24 23:59:59-900 localhost       info......: third\r\n");
}

TEST_F(TzoLogThreadTest, SyslogGetsEveryKindButTrace) {
  UdpReceiver receiver;
  ASSERT_NE(receiver.Port(), 0);
  auto tools = Tools();
  // Level 5 lets every kind into the queue, so any kind missing from syslog is left out by the
  // writer.
  tools->LogLevel = 5;
  tools->SysLogActive = true;
  tools->SysLogServer = u"127.0.0.1";
  tools->SysLogPort = receiver.Port();
  tools->SysLogLevel = 5;
  struct Case {
    TzoLogInfoType kind;
    const char* text;
    // For example, an error is 16 times 8 plus severity 3, which is 131.
    int priority;  // facility 16 * 8 + severity; 0: not sent
  } const cases[] = {
      {zoLog_Info, "hello", 134},   {zoLog_Error, "bad", 131},     {zoLog_Warning, "warn", 132},
      {zoLog_Trace, "trace", 0},    {zoLog_Critical, "crit", 130}, {zoLog_Note, "note", 133},
      {zoLog_Debug, "debug", 135},  {zoLog_Success, "ok", 134},
  };
  for (const Case& c : cases) tools->Log(c.kind, Widen(c.text));
  tools.reset();

  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string hostName(host);
  // The expected host is the machine name up to its first dot, or localhost when that is empty.
  hostName = hostName.substr(0, hostName.find('.'));
  if (hostName.empty()) hostName = "localhost";
  for (const Case& c : cases) {
    if (c.priority == 0) continue;
    SCOPED_TRACE(c.text);
    const std::optional<std::string> datagram = receiver.Receive();
    ASSERT_TRUE(datagram);
    // The datagram is the priority in angle brackets, the month, a day padded to two columns, the
    // time, the host, the program tag and the text.
    EXPECT_EQ(*datagram, "<" + std::to_string(c.priority) + ">Mar  5 23:59:59 " + hostName +
                             " ZOSTOWGATESRV: " + c.text);
  }
}

TEST_F(TzoLogThreadTest, SnmpTrapForErrorsWarningsAndCriticalOnly) {
  const int32_t port = test::UnusedLoopbackUdpPort(AF_INET);
  ASSERT_NE(port, 0);
  const test::TempDir trapDir;
  test::SnmpTrapReceiver receiver("udp:127.0.0.1:" + std::to_string(port),
                                  "TRAP enterprise=%N generic=%w specific=%q uptime=%T %P\n%V\n%v\nEND\n",
                                  trapDir);
  // The receiver must print its start banner before traps are sent, or the first one could be
  // lost.
  ASSERT_TRUE(receiver.WaitFor("NET-SNMP version")) << receiver.Output();

  auto tools = Tools();
  tools->ServerName = u"NORVO STOWGATE DAEMON";
  tools->SNMPActive = true;
  tools->SNMPServer = u"127.0.0.1";
  tools->SNMPPort = port;
  tools->SNMPCommunity = u"n0t-public";
  // After 42 s the trap's uptime reads 4200 in SNMP hundredths of a second, and binding 3 reads
  // 42.
  clock_.Advance(seconds{42});
  tools->Log(zoLog_Info, u"no trap for info");
  // Neither info nor a free word sends a trap, so three traps are expected: error, warning and
  // critical.
  tools->Log(u"oops", u"no trap for a free word");
  tools->Log(zoLog_Error, u"disk full");
  tools->Log(zoLog_Warning, u"low");
  tools->Log(zoLog_Critical, u"down");
  tools.reset();

  // critical is logged last, so waiting for its text gives every trap time to arrive.
  ASSERT_TRUE(receiver.WaitFor("\"down\"")) << receiver.Output();
  const std::string& out = receiver.Output();
  EXPECT_EQ(out.find("no trap"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "TRAP enterprise=.1.3.6.1.4.1.58213 generic=6 specific=.1 uptime=4200 "), 3u) << out;
  EXPECT_EQ(Count(out, "community n0t-public\n"), 3u) << out;
  // Binding 2 shows the time the tools were built, not the log time 42 s later, which falls on the
  // next day.
  for (const char* binding : {
           ".1.3.6.1.4.1.58213.0 = STRING: \"NORVO STOWGATE DAEMON\"\n",
           ".1.3.6.1.4.1.58213.1 = STRING: \"zostowgatesrv\"\n",
           ".1.3.6.1.4.1.58213.2 = STRING: \"2024-03-05 23:59:59\"\n",
           ".1.3.6.1.4.1.58213.3 = STRING: \"42\"\n",
           ".1.3.6.1.4.1.58213.4 = STRING: \"error\"\n.1.3.6.1.4.1.58213.5 = STRING: \"disk full\"\n",
           ".1.3.6.1.4.1.58213.4 = STRING: \"warning\"\n.1.3.6.1.4.1.58213.5 = STRING: \"low\"\n",
           ".1.3.6.1.4.1.58213.4 = STRING: \"critical\"\n.1.3.6.1.4.1.58213.5 = STRING: \"down\"\n",
       }) {
    EXPECT_NE(out.find(binding), std::string::npos) << binding << "\nin\n" << out;
  }
}

TEST_F(TzoLogThreadTest, AFailingSinkIsPrintedAndTheOthersGoOn) {
  const std::string line1 = "05.03.24 23:59:59-900 localhost       error.....: e1";
  const std::string line2 = "05.03.24 23:59:59-900 localhost       error.....: e2";
  struct Case {
    const char* note;
    const char* printed;  // expected once per entry, after any once-per-step line
    const char* once;     // expected once per step, or ""
    bool fileWritten;
  } const cases[] = {
      {"syslog port invalid", "EXCEPTION: could not contact syslog server (", "", true},
      {"snmp port invalid", "EXCEPTION: could not contact snmp server (", "", true},
      {"log folder is a file", "EXCEPTION: writing logfile exception (Not a directory)\n",
       "rewrite file exception (20)\n", false},
      {"log file is a folder", "EXCEPTION: writing logfile exception (Is a directory)\n",
       "could not append file for write operation (21)\n", false},
      {"no log file wanted", "", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string note = c.note;
    fs::remove_all(dir_.Path() / "log");
    // Clears what the previous case left: a folder or a plain file at the log path.
    fs::remove(dir_.Path() / "log");
    test::WriteFileBytes(dir_.Path() / "console.txt", "");
    // A plain file where the folder should be makes the writer fail with ENOTDIR, which has error
    // number 20.
    if (note == "log folder is a file") test::WriteFileBytes(dir_.Path() / "log", "");
    // A folder where the day's file should be makes the append fail with EISDIR, which has error
    // number 21.
    if (note == "log file is a folder") fs::create_directories(LogName("20240305.txt"));
    auto tools = Tools();
    tools->SysLogActive = note == "syslog port invalid";
    tools->SysLogServer = u"127.0.0.1";
    // Port 0 for syslog and 70000 for SNMP, which is above 65535, cannot be contacted.
    tools->SysLogPort = 0;
    tools->SNMPActive = note == "snmp port invalid";
    tools->SNMPServer = u"127.0.0.1";
    tools->SNMPPort = 70000;
    tools->LogToFile = note != "no log file wanted";
    tools->Log(zoLog_Error, u"e1");
    tools->Log(zoLog_Error, u"e2");
    tools.reset();

    const std::string console = Console();
    EXPECT_NE(console.find(line1 + "\n"), std::string::npos) << console;
    EXPECT_NE(console.find(line2 + "\n"), std::string::npos) << console;
    if (*c.printed) {
      EXPECT_EQ(Count(console, c.printed), 2u) << console;
      // A failing sink's notice comes before the entry's own console line, because the sinks are
      // served before the console.
      EXPECT_LT(console.find(c.printed), console.find(line1)) << console;  // in the order of the sinks
    }
    if (*c.once) {
      // The once-per-step notice is the first thing on the console.
      EXPECT_EQ(console.find(c.once), 0u) << console;
    }
    if (c.fileWritten) {
      EXPECT_EQ(LogText("20240305.txt"), line1 + "\r\n" + line2 + "\r\n");
    } else if (note != "log file is a folder") {
      EXPECT_FALSE(fs::exists(LogName("20240305.txt")));
    }
  }
}

TEST_F(TzoLogThreadTest, ConsoleCutsLongLinesAndColoursOnlyATerminal) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  // Non-blocking reads let the loop below end once the terminal buffer is empty.
  fcntl(master, F_SETFL, O_NONBLOCK);
  // The stamp, address and type columns take 50 characters, and 100 characters of text make a
  // 150-character line.
  const String longText(150 - 51 + 1, u'x');  // a line of 150 characters
  {
    auto tools = Tools();
    tools->StdOutputHandle = static_cast<uint32_t>(slave);
    tools->Log(zoLog_Info, u"cyan");
    tools->Log(zoLog_Error, u"light red");
    tools->Log(zoLog_Critical, u"red");
    tools->Log(zoLog_Startup, u"white");
    tools->Log(zoLog_Warning, longText);
  }
  std::string screen;
  char buffer[4096];
  // The loop stops when read returns 0 or fails with EAGAIN on the empty non-blocking master.
  for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) screen.append(buffer, static_cast<size_t>(n));
  close(slave);
  close(master);
  struct Case {
    platform::ConsoleColor color;
    std::string text;
  } const cases[] = {
      {platform::ConsoleColor::kCyan, "info......: cyan"},
      {platform::ConsoleColor::kLightRed, "error.....: light red"},
      {platform::ConsoleColor::kRed, "critical..: red"},
      {platform::ConsoleColor::kWhite, "startup...: white"},
      {platform::ConsoleColor::kYellow, "warning...: " + std::string(96, 'x') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string shown = c.text + std::string(platform::kResetColorEscape);
    const size_t at = screen.find(shown);
    ASSERT_NE(at, std::string::npos) << screen;
    const std::string_view escape = platform::ForegroundEscape(c.color);
    ASSERT_GE(at, 22 + 16 + escape.size());
    // The colour escape sits in front of the 22-column stamp and the 16-column address, so the
    // whole line is coloured, and a reset closes it.
    EXPECT_EQ(screen.substr(at - 22 - 16 - escape.size(), escape.size()), escape);
  }
  // The file keeps the long line whole.
  EXPECT_NE(LogText("20240305.txt").find("warning...: " + std::string(100, 'x') + "\r\n"), std::string::npos);

  // As a service nothing reaches the console.
  test::WriteFileBytes(dir_.Path() / "console.txt", "");
  auto service = Tools();
  // Running as a service turns off console output altogether.
  service->AsService = true;
  service->Log(zoLog_Info, u"quiet");
  service.reset();
  EXPECT_EQ(Console(), "");
}

// Checks the static syslog severity and console attribute of each listed kind.
TEST(TzoLogThread, SeverityAndColourTables) {
  struct Case {
    TzoLogInfoType kind;
    int32_t severity;
    uint8_t attribute;
  } const cases[] = {
      {zoLog_Info, 6, 3},    {zoLog_Error, 3, 12},    {zoLog_Warning, 4, 14}, {zoLog_Success, 6, 10},
      {zoLog_Debug, 7, 7},   {zoLog_Trace, 6, 8},     {zoLog_Critical, 2, 4}, {zoLog_Note, 5, 15},
      {zoLog_Unknown, 6, 15}, {zoLog_Startup, 6, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(TzoLogThread::GetSysLogSeverity(c.kind), c.severity);
    EXPECT_EQ(TzoLogThread::GetConsoleAttribute(c.kind), c.attribute);
  }
}

}  // namespace
}  // namespace zo
