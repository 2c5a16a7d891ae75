// zoFakeLauncher.cpp: a stand-in for LibreOffice's runtime library (built as libuno_sal.so.3) with the two
// program-launching entry points, which fail every start, and a call that asks for a socket pair from
// inside the library, as its launcher does for its exec channel (tests/platform/office).
#include <sys/socket.h>

#include <cstdint>

extern "C" {

constexpr int kUnknownError = 4;

__attribute__((visibility("default"))) int zo_fake_channel(int fds[2]) {
  const int made = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  // Not a tail call: the call returns here, into this library, as the real launcher's does.
  asm volatile("" ::: "memory");
  return made;
}

__attribute__((visibility("default"))) int osl_executeProcess(void*, void**, uint32_t, uint32_t, void*, void*,
                                                              void**, uint32_t, void**) {
  return kUnknownError;
}

__attribute__((visibility("default"))) int osl_executeProcess_WithRedirectedIO(void*, void**, uint32_t,
                                                                               uint32_t, void*, void*, void**,
                                                                               uint32_t, void**, void**,
                                                                               void**, void**) {
  return kUnknownError;
}

}  // extern "C"
