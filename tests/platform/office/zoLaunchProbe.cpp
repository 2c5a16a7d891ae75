// zoLaunchProbe.cpp: uses the stand-in launcher library as LibreOffice uses its own: it asks it for an exec
// channel and makes a socket pair of its own, printing what each gave ("channel pipe", "own refused"), then
// has it start each program its arguments name, both ways, in the launcher's strings (tests/platform/office).
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
int zo_fake_channel(int fds[2]);
int osl_executeProcess(void*, void**, uint32_t, uint32_t, void*, void*, void**, uint32_t, void**);
int osl_executeProcess_WithRedirectedIO(void*, void**, uint32_t, uint32_t, void*, void*, void**, uint32_t,
                                        void**, void**, void**, void**);
}

namespace {

const char* Kind(int made, const int fds[2]) {
  struct stat info {};
  if (made != 0 || fstat(fds[0], &info) != 0) return "refused";
  return S_ISFIFO(info.st_mode) ? "pipe" : S_ISSOCK(info.st_mode) ? "socket" : "other";
}

// The launcher's string: a reference count, a length and UTF-16 units.
std::vector<int32_t> LauncherString(const char* text) {
  const size_t length = std::strlen(text);
  std::vector<int32_t> words(2 + (length + 2) / 2, 0);
  words[0] = 1;
  words[1] = static_cast<int32_t>(length);
  auto* units = reinterpret_cast<char16_t*>(words.data() + 2);
  for (size_t i = 0; i < length; ++i) units[i] = static_cast<unsigned char>(text[i]);
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  int fds[2];
  std::printf("channel %s\n", Kind(zo_fake_channel(fds), fds));
  std::printf("own %s\n", Kind(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), fds));
  for (int i = 1; i < argc; ++i) {
    std::vector<int32_t> image = LauncherString(argv[i]);
    void* process = nullptr;
    void* streams[3] = {};
    const int plain = osl_executeProcess(image.data(), nullptr, 0, 0, nullptr, nullptr, nullptr, 0, &process);
    const int redirected =
        osl_executeProcess_WithRedirectedIO(image.data(), nullptr, 0, 0, nullptr, nullptr, nullptr, 0,
                                            &process, &streams[0], &streams[1], &streams[2]);
    std::printf("start %s %d %d\n", argv[i], plain, redirected);
  }
  return 0;
}
