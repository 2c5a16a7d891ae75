// zoTestBusLogic.cpp: a scriptable library for tests, exporting BusLogRequest and ArchiveRequest
// (plugins/testbuslogic).
// Every call is appended as one line "<entry> <code> <data text>" to the record file (CR, LF and "\"
// escaped as "\r", "\n", "\\"). The configuration is read at every call from "<this library's
// path>.conf" when that file exists, else from the file named by ZO_TESTBUSLOGIC_CONFIG: one
// "name=value" per line, see plugins/README.md. Copies of the library under other file names are
// separate instances with their own configuration.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

constexpr size_t kDataBufferSize = 100'000;  // the smallest data buffer an answering code gets
constexpr size_t kMessageBufferSize = 100'000;

struct Config {
  std::string RecordFile;
  std::string Name = "TESTBUSLOGIC";
  std::string Version = ZO_TESTBUSLOGIC_VERSION;
  std::string InitMessage = "test business logic ready";
  int32_t InitDelayMs = 0;
  std::string DocId = "TESTDOC1";
  int32_t FailCode = 0;
  std::string FailMessage = "test failure";
  int32_t FailResult = 1;
  int32_t HangCode = 0;
  std::string HangFile;
  std::vector<std::string> ModValues;
  std::vector<std::pair<int32_t, std::string>> Answers;  // "Answer<code>"
};

std::string OwnPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnPath), &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

int32_t ToInt(const std::string& text) { return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); }

Config ReadConfig() {
  Config config;
  std::string file = OwnPath() + ".conf";
  if (access(file.c_str(), R_OK) != 0) {
    const char* env = std::getenv("ZO_TESTBUSLOGIC_CONFIG");
    file = env != nullptr ? env : "";
  }
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string name = line.substr(0, eq);
    const std::string value = line.substr(eq + 1);
    if (name == "RecordFile") config.RecordFile = value;
    else if (name == "Name") config.Name = value;
    else if (name == "Version") config.Version = value;
    else if (name == "InitMessage") config.InitMessage = value;
    else if (name == "InitDelayMs") config.InitDelayMs = ToInt(value);
    else if (name == "DocId") config.DocId = value;
    else if (name == "FailCode") config.FailCode = ToInt(value);
    else if (name == "FailMessage") config.FailMessage = value;
    else if (name == "FailResult") config.FailResult = ToInt(value);
    else if (name == "HangCode") config.HangCode = ToInt(value);
    else if (name == "HangFile") config.HangFile = value;
    else if (name == "ModValue") config.ModValues.push_back(value);
    else if (name.rfind("Answer", 0) == 0) config.Answers.emplace_back(ToInt(name.substr(6)), value);
  }
  return config;
}

std::string Escape(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

void Record(const Config& config, const char* entry, int32_t code, std::string_view data) {
  if (config.RecordFile.empty()) return;
  const std::string line = std::string(entry) + " " + std::to_string(code) + " " + Escape(data) + "\n";
  const int fd = open(config.RecordFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const ssize_t written = write(fd, line.data(), line.size());
  (void)written;
  close(fd);
}

void WriteText(char* buffer, size_t capacity, std::string_view text) {
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

int32_t Serve(const char* entry, int32_t code, char* data, char* msg) {
  static std::mutex mutex;
  const std::scoped_lock lock(mutex);
  const Config config = ReadConfig();
  const std::string_view text(data, strnlen(data, 10'000'000));
  Record(config, entry, code, text);
  if (code == config.HangCode && !config.HangFile.empty()) {
    // Opened the way that waits: with a FIFO and no writer, the call does not return until one comes.
    const int fd = open(config.HangFile.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
  }
  if (code == config.FailCode) {
    WriteText(msg, kMessageBufferSize, config.FailMessage);
    return config.FailResult;
  }
  switch (code) {
    case 100:
      // Holds the caller's start-up, after the call is recorded, for tests of what arrives meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(config.InitDelayMs));
      WriteText(msg, kMessageBufferSize, config.InitMessage);
      break;
    case 250:
      WriteText(data, kDataBufferSize, text == "VERSION" ? config.Version : text == "NAME" ? config.Name : "");
      break;
    case 330:
      WriteText(data, kDataBufferSize, std::to_string(config.ModValues.size()));
      break;
    case 340: {
      const size_t i = static_cast<size_t>(std::strtoul(std::string(text).c_str(), nullptr, 10));
      WriteText(data, kDataBufferSize, i < config.ModValues.size() ? config.ModValues[i] : "");
      break;
    }
    case 400:
      WriteText(msg, kMessageBufferSize, config.DocId);
      break;
    case 305:
    case 310:
    case 520:
    case 530:
    case 540:
      // Codes whose buffer is at least kDataBufferSize; 200 and 320 buffers may be smaller and are
      // never written.
      for (const auto& [answerCode, answer] : config.Answers) {
        if (answerCode == code) WriteText(data, kDataBufferSize, answer);
      }
      break;
    default:
      break;
  }
  return 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t BusLogRequest(int32_t fCode, char* fData, int32_t fLength,
                                                                         char* Msg) {
  (void)fLength;
  if (fData == nullptr || Msg == nullptr) return -1;
  try {
    return Serve("BusLogRequest", fCode, fData, Msg);
  } catch (...) {
    return -1;
  }
}

extern "C" __attribute__((visibility("default"))) int32_t ArchiveRequest(int32_t fCode, char* fData, int32_t fLength,
                                                                          char* Msg) {
  (void)fLength;
  if (fData == nullptr || Msg == nullptr) return -1;
  try {
    return Serve("ArchiveRequest", fCode, fData, Msg);
  } catch (...) {
    return -1;
  }
}
