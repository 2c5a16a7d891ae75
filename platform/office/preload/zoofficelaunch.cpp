// zoofficelaunch.cpp: preloaded into LibreOffice when it converts (platform/office/preload; see
// zoOfficeLaunch.h). It records that it was loaded and takes over two functions: socketpair, for the
// program launcher of LibreOffice's runtime library alone, and the launcher's own two entry points, to
// note the programs they could not start. Everything else passes through unchanged. It uses system calls
// and the C library only and keeps no state but the record's path.
#include "platform/office/zoOfficeLaunch.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace {

namespace office = zo::platform;

// The record's path, read from the environment when the library is loaded.
char recordPath[PATH_MAX];

// The launcher's strings and entry points as its runtime library declares them.
struct RtlUString {
  int32_t refCount;
  int32_t length;
  char16_t buffer[1];
};
constexpr int kLaunched = 0;     // the launcher's "no error"
constexpr int kNotLaunched = 4;  // its "unknown error"
using Launch = int (*)(RtlUString*, RtlUString**, uint32_t, uint32_t, void*, RtlUString*, RtlUString**,
                       uint32_t, void**);
using LaunchRedirected = int (*)(RtlUString*, RtlUString**, uint32_t, uint32_t, void*, RtlUString*,
                                 RtlUString**, uint32_t, void**, void**, void**, void**);

// Starts the record with the line that says the library was loaded, where no process of the conversion
// started it before. The environment stays as it is: the program that starts LibreOffice in a sandbox
// loads the library too and passes it on, and in a program LibreOffice starts it changes nothing.
__attribute__((constructor)) void TakeSettings() {
  const char* record = getenv(office::kLaunchRecordVariable.data());
  if (record == nullptr || strlen(record) >= sizeof recordPath) return;
  strcpy(recordPath, record);
  const int started = open(recordPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (started < 0) return;
  char line[16];
  const size_t length = office::kLaunchRecordLoaded.size();
  memcpy(line, office::kLaunchRecordLoaded.data(), length);
  line[length] = '\n';
  (void)!write(started, line, length + 1);
  close(started);
}

bool CalledFromLauncher(const void* caller) {
  Dl_info info{};
  if (dladdr(caller, &info) == 0 || info.dli_fname == nullptr) return false;
  const char* slash = strrchr(info.dli_fname, '/');
  const char* name = slash != nullptr ? slash + 1 : info.dli_fname;
  return strncmp(name, office::kLauncherLibrary.data(), office::kLauncherLibrary.size()) == 0;
}

// The program's name in UTF-8, without a "file://" in front and with its %XX escapes decoded; false when
// it does not fit.
bool ProgramName(const RtlUString* image, char* name, size_t size) {
  size_t at = 0;
  for (int32_t i = 0; image != nullptr && i < image->length; ++i) {
    const char32_t unit = image->buffer[i];
    const size_t bytes = unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
    if (at + bytes >= size) return false;
    if (bytes == 1) {
      name[at++] = static_cast<char>(unit);
    } else if (bytes == 2) {
      name[at++] = static_cast<char>(0xC0 | (unit >> 6));
      name[at++] = static_cast<char>(0x80 | (unit & 0x3F));
    } else {
      name[at++] = static_cast<char>(0xE0 | (unit >> 12));
      name[at++] = static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
      name[at++] = static_cast<char>(0x80 | (unit & 0x3F));
    }
  }
  name[at] = '\0';
  constexpr char kUrl[] = "file://";
  if (strncmp(name, kUrl, sizeof kUrl - 1) != 0) return at > 0;
  size_t to = 0;
  for (const char* from = name + sizeof kUrl - 1; *from != '\0'; ++to) {
    if (from[0] == '%' && from[1] != '\0' && from[2] != '\0') {
      const char hex[3] = {from[1], from[2], '\0'};
      name[to] = static_cast<char>(strtol(hex, nullptr, 16));
      from += 3;
    } else {
      name[to] = *from++;
    }
  }
  name[to] = '\0';
  return to > 0;
}

// True when name is a program that can be run: a path to one, or a name found in PATH. A helper that is
// not installed is not LibreOffice's to start, inside a converter or out.
bool IsInstalled(const char* name) {
  if (strchr(name, '/') != nullptr) return access(name, X_OK) == 0;
  const char* path = getenv("PATH");
  char candidate[PATH_MAX];
  for (const char* folder = path; folder != nullptr && *folder != '\0';) {
    const char* end = strchr(folder, ':');
    const size_t length = end != nullptr ? static_cast<size_t>(end - folder) : strlen(folder);
    if (length + 1 + strlen(name) < sizeof candidate) {
      memcpy(candidate, folder, length);
      candidate[length] = '/';
      strcpy(candidate + length + 1, name);
      if (access(candidate, X_OK) == 0) return true;
    }
    folder = end != nullptr ? end + 1 : nullptr;
  }
  return false;
}

// Notes a start of image that failed, when the program is installed.
void NoteFailure(const RtlUString* image) {
  char name[PATH_MAX];
  if (recordPath[0] == '\0' || !ProgramName(image, name, sizeof name - 1) || !IsInstalled(name)) return;
  const int record = open(recordPath, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (record < 0) return;
  const size_t length = strlen(name);
  name[length] = '\n';
  (void)!write(record, name, length + 1);
  close(record);
}

template <typename Entry>
Entry Next(const char* symbol) {
  return reinterpret_cast<Entry>(dlsym(RTLD_NEXT, symbol));
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) int socketpair(int domain, int type, int protocol, int fds[2]) {
  constexpr int kTypeBits = 0xF;  // the type without SOCK_NONBLOCK and SOCK_CLOEXEC
  if (domain == AF_UNIX && (type & kTypeBits) == SOCK_STREAM && protocol == 0 &&
      CalledFromLauncher(__builtin_return_address(0))) {
    // The launcher reads the child's exec failure from fds[0] and the child writes it to fds[1].
    return pipe2(
        fds, ((type & SOCK_CLOEXEC) != 0 ? O_CLOEXEC : 0) | ((type & SOCK_NONBLOCK) != 0 ? O_NONBLOCK : 0));
  }
  return static_cast<int>(syscall(SYS_socketpair, domain, type, protocol, fds));
}

__attribute__((visibility("default"))) int osl_executeProcess(RtlUString* image, RtlUString** arguments,
                                                              uint32_t argumentCount, uint32_t options,
                                                              void* security, RtlUString* folder,
                                                              RtlUString** environment,
                                                              uint32_t variableCount, void** process) {
  const auto launch = Next<Launch>("osl_executeProcess");
  if (launch == nullptr) return kNotLaunched;
  const int launched =
      launch(image, arguments, argumentCount, options, security, folder, environment, variableCount, process);
  if (launched != kLaunched) NoteFailure(image);
  return launched;
}

__attribute__((visibility("default"))) int osl_executeProcess_WithRedirectedIO(
    RtlUString* image, RtlUString** arguments, uint32_t argumentCount, uint32_t options, void* security,
    RtlUString* folder, RtlUString** environment, uint32_t variableCount, void** process, void** input,
    void** output, void** error) {
  const auto launch = Next<LaunchRedirected>("osl_executeProcess_WithRedirectedIO");
  if (launch == nullptr) return kNotLaunched;
  const int launched = launch(image, arguments, argumentCount, options, security, folder, environment,
                              variableCount, process, input, output, error);
  if (launched != kLaunched) NoteFailure(image);
  return launched;
}

}  // extern "C"
