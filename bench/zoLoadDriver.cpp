// zoLoadDriver.cpp: load driver for the daemon's TCP port and the ceilings it is measured against.
// Each request opens a connection, sends one tagged request and reads the reply until the peer
// closes, as the protocol has it; every reply is checked, and a wrong or missing one is a failure.
// Client modes print one line "RATE FAILURES"; server modes print their port, serve until their
// standard input closes, and are started by the bench scripts.
//   zo_load_driver alive PORT SECONDS CONCURRENCY        ALIVE; replies/s
//   zo_load_driver createdoc PORT BYTES FORM SECONDS     CREATEDOCEXT of one random blob, one request
//                                                        after the other, FORM "hash" (an OBJ(bin)#
//                                                        value) or "mime" (enc=mime); documents/s
//   zo_load_driver fetch PORT NAME BYTES                 GETBLOB of NAME, BYTES long; MB/s
//   zo_load_driver queryext PORT PARTS COUNT [FORM]      COUNT QUERYEXT requests of PARTS parts "<A=1>",
//                                                        one after the other, FORM "flags" (the default:
//                                                        "<enc=none><comp=false><ASSQ=>" first) or
//                                                        "bare" (the parts alone); milliseconds per request
//   zo_load_driver createidx PORT PARTS COUNT FORM       the same with CREATEDOCEXT of an ARCHIVE part
//                                                        and PARTS index parts "<IDXA=1>"
//   zo_load_driver serve-fixed                           pre-started thread-pool server answering
//                                                        every request with a fixed ALIVE reply
//   zo_load_driver serve-sink DIR SYNC                   reads a CREATEDOCEXT, decodes its blob and
//                                                        writes it once to a new file in DIR; SYNC 0
//                                                        no sync, 1 file and folder synced, 2 placed
//                                                        as an archive must (new folder synced,
//                                                        renamed, parent synced); answers OK
//   zo_load_driver serve-file FILE                       sends FILE by sendfile to each connection
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/zoRatio.h"
#include "foundation/system/zoBase64.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAliveHead =
    "<RESULT><Result=up and running><APPID=QZTSGWRKSRV><APPNAME=NORVO STOWGATE DAEMON><UPTIME=";
// "Result=OK" in Base64: the first part of the daemon's encoded OK reply.
constexpr std::string_view kResultOk = "<RESULT><enc=mime><comp=false><UmVzdWx0PU9L><RG9jSWQ9";
constexpr std::string_view kSinkReply =
    "<RESULT><enc=mime><comp=false><UmVzdWx0PU9L><RG9jSWQ9MDAwMDAwMDAwMDAwMDAwMQ==></RESULT>";

class Socket {
 public:
  explicit Socket(int fd) : fd_(fd) {
    if (fd_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  }
  ~Socket() {
    if (fd_ >= 0) close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  [[nodiscard]] int Fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in addr = Loopback(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// Sends request on a new connection and reads the reply to its end into reply (reused); false when
// the connection failed.
bool Exchange(uint16_t port, std::string_view request, std::string& reply) {
  reply.clear();
  const int fd = Connect(port);
  if (fd < 0) return false;
  const Socket s(fd);
  if (!WriteAll(fd, request)) return false;
  std::array<char, 65536> buffer;
  for (;;) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) return false;
    if (n == 0) return true;
    reply.append(buffer.data(), static_cast<size_t>(n));
  }
}

bool IsAliveReply(std::string_view reply) { return reply.starts_with(kAliveHead) && reply.ends_with("></RESULT>"); }

bool IsOkReply(std::string_view reply) { return reply.starts_with(kResultOk) && reply.ends_with("></RESULT>"); }

// ---- clients ----

int Alive(uint16_t port, int seconds, int concurrency) {
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> good{0};
  std::atomic<uint64_t> failures{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < concurrency; ++i) {
    threads.emplace_back([&] {
      std::string reply;
      while (!stop.load(std::memory_order_relaxed)) {
        const bool ok = Exchange(port, "<ALIVE><></ALIVE>", reply) && IsAliveReply(reply);
        (ok ? good : failures).fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  std::printf("%.1f %llu\n", static_cast<double>(good) / elapsed.count(), static_cast<unsigned long long>(failures));
  return 0;
}

std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const uint32_t v = (uint32_t(uint8_t(in[i])) << 16) | (uint32_t(uint8_t(in[i + 1])) << 8) | uint8_t(in[i + 2]);
    for (int k = 18; k >= 0; k -= 6) out += kAlphabet[(v >> k) & 63];
  }
  if (i < in.size()) {
    const uint32_t v = (uint32_t(uint8_t(in[i])) << 16) | (i + 1 < in.size() ? uint32_t(uint8_t(in[i + 1])) << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string CreateDocRequest(size_t bytes, const std::string& form) {
  const std::string blob = zo::bench::RandomBytes(bytes);
  if (form == "hash") {
    return "<CREATEDOCEXT><ARCHIVE=bench><IDXTITLE=benchmark><OBJ(bin)#=" + Base64(blob) + "></CREATEDOCEXT>";
  }
  if (form == "mime") {
    return "<CREATEDOCEXT><enc=mime><comp=false><" + Base64("ARCHIVE=bench") + "><" + Base64("IDXTITLE=benchmark") +
           "><" + Base64("OBJ(bin)=" + blob) + "></CREATEDOCEXT>";
  }
  throw std::runtime_error("unknown form " + form);
}

int CreateDocuments(uint16_t port, size_t bytes, const std::string& form, int seconds) {
  const std::string request = CreateDocRequest(bytes, form);
  uint64_t good = 0;
  uint64_t failures = 0;
  double busy = 0;
  std::string reply;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end || good + failures == 0) {
    const auto t0 = Clock::now();
    const bool ok = Exchange(port, request, reply) && IsOkReply(reply);
    busy += std::chrono::duration<double>(Clock::now() - t0).count();
    ++(ok ? good : failures);
    if (!ok && failures == 1) std::fprintf(stderr, "wrong reply: %.200s\n", reply.c_str());
  }
  std::printf("%.3f %llu\n", static_cast<double>(good) / busy, static_cast<unsigned long long>(failures));
  return 0;
}

// "Result=TRUE" in Base64: the first part of the daemon's encoded QUERYEXT reply.
constexpr std::string_view kQueryTrue = "<RESULT><enc=mime><comp=false><UmVzdWx0PVRSVUU=>";

// A request of Type with Parts copies of Part after its Head; with FORM "flags" the two flag tokens
// come first.
std::string ManyParts(std::string_view type, std::string_view head, std::string_view part, size_t parts,
                      const std::string& form) {
  if (form != "flags" && form != "bare") throw std::runtime_error("unknown form " + form);
  std::string request = "<" + std::string(type) + ">";
  if (form == "flags") request += "<enc=none><comp=false>";
  request += head;
  request.reserve(request.size() + part.size() * parts + type.size() + 3);
  for (size_t i = 0; i < parts; ++i) request += part;
  return request + "</" + std::string(type) + ">";
}

// Sends request COUNT times, one after the other, checking each reply's start; prints the
// milliseconds per request and the failures.
int Repeat(uint16_t port, const std::string& request, int count, std::string_view expected) {
  uint64_t failures = 0;
  std::string reply;
  const auto t0 = Clock::now();
  for (int i = 0; i < count; ++i) {
    const bool ok =
        Exchange(port, request, reply) && reply.starts_with(expected) && reply.ends_with("></RESULT>");
    if (!ok && ++failures == 1) std::fprintf(stderr, "wrong reply: %.200s\n", reply.c_str());
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / count;
  std::printf("%.3f %llu\n", ms, static_cast<unsigned long long>(failures));
  return 0;
}

int QueryExt(uint16_t port, size_t parts, int count, const std::string& form) {
  return Repeat(port, ManyParts("QUERYEXT", form == "flags" ? "<ASSQ=>" : "", "<A=1>", parts, form), count,
                kQueryTrue);
}

int CreateIndexed(uint16_t port, size_t parts, int count, const std::string& form) {
  return Repeat(port, ManyParts("CREATEDOCEXT", "<ARCHIVE=bench>", "<IDXA=1>", parts, form), count,
                kResultOk);
}

int Fetch(uint16_t port, const std::string& name, uint64_t expected) {
  const int fd = Connect(port);
  if (fd < 0) throw std::runtime_error("cannot connect");
  const Socket s(fd);
  const auto t0 = Clock::now();
  if (!WriteAll(fd, "<GETBLOB><" + name + "></GETBLOB>")) throw std::runtime_error("send failed");
  std::vector<char> buffer(1 << 20);
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    total += static_cast<uint64_t>(n);
  }
  const double dt = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("%.1f %d\n", static_cast<double>(total) / dt / 1e6, total == expected ? 0 : 1);
  return 0;
}

// ---- ceilings ----

// A listener on a free loopback port; prints the port and flushes.
int Listen() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, SOMAXCONN) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    throw std::runtime_error("cannot listen");
  }
  std::printf("%u\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  return fd;
}

// Runs serve on threads started before the first client, each accepting on the listener itself,
// until standard input closes.
template <class F>
int Serve(int threads, F serve) {
  const Socket listener(Listen());
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) {
    pool.emplace_back([&] {
      for (;;) {
        const int fd = accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
          if (errno == EINVAL) return;  // shut down
          continue;
        }
        const Socket s(fd);
        serve(fd);
      }
    });
  }
  char c;
  while (read(0, &c, 1) > 0) {
  }
  shutdown(listener.Fd(), SHUT_RDWR);
  for (auto& t : pool) t.join();
  return 0;
}

// Reads one request into text (reused) until it ends with the closing token of its type.
bool ReadRequest(int fd, std::string& text) {
  text.clear();
  std::array<char, 65536> buffer;
  std::string closing;
  for (;;) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return false;
    text.append(buffer.data(), static_cast<size_t>(n));
    if (closing.empty()) {
      const size_t gt = text.find('>');
      if (gt != std::string::npos) closing = "</" + text.substr(1, gt - 1) + ">";
    }
    if (!closing.empty() && text.ends_with(closing)) return true;
  }
}

// Decodes Base64 into Out (reused from request to request) with the fastest decoder at hand, the
// daemon's own: a slower one would lower the ceiling. The decoded length.
size_t Decode(std::string_view text, std::string& out) {
  const size_t most = zo::Base64Decoder::MaxOutput(text.size());
  if (out.size() < most) out.resize(most);
  zo::Base64Decoder decoder;
  const size_t n = decoder.Decode(text, out.data());
  return n + decoder.Finish(out.data() + n);
}

int ServeSink(const std::string& folder, int sync) {
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) throw std::runtime_error("cannot open " + folder);
  std::atomic<uint64_t> number{0};
  return Serve(1, [&](int fd) {
    thread_local std::string text;
    if (!ReadRequest(fd, text)) return;
    // The blob is the largest part; in the enc=mime form its decoded text starts with its name.
    size_t best = 0;
    size_t bestLength = 0;
    for (size_t lt = text.find('<', 1); lt != std::string::npos; lt = text.find('<', lt + 1)) {
      const size_t gt = text.find('>', lt);
      if (gt - lt > bestLength) best = lt + 1, bestLength = gt - lt - 1;
    }
    std::string_view encoded(text.data() + best, bestLength);
    const bool mime = text.find("<enc=mime>") != std::string::npos;
    if (!mime) encoded.remove_prefix(encoded.find('=') + 1);
    thread_local std::string decoded;
    size_t length = Decode(encoded, decoded);
    const char* value = decoded.data();
    if (mime) {
      const size_t eq = std::string_view(value, length).find('=');
      value += eq + 1;
      length -= eq + 1;
    }
    // Named by the process too: the runs of one way of writing share its folder.
    const std::string name = "blob-" + std::to_string(getpid()) + "-" + std::to_string(++number);
    bool written = false;
    if (sync < 2) {
      const int out = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (out < 0) return;
      written = write(out, value, length) == static_cast<ssize_t>(length);
      if (sync == 1) {
        fsync(out);
        fsync(dir);
      }
      close(out);
    } else {
      // The crash-safe placement an archive needs: a new folder, synced, renamed, its parent synced.
      const std::string fresh = ".new-" + name;
      if (mkdirat(dir, fresh.c_str(), 0700) != 0) return;
      const int folder = openat(dir, fresh.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      const int out = openat(folder, "blob", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      written = out >= 0 && write(out, value, length) == static_cast<ssize_t>(length) && fsync(out) == 0 &&
                fsync(folder) == 0 && renameat(dir, fresh.c_str(), dir, name.c_str()) == 0 && fsync(dir) == 0;
      if (out >= 0) close(out);
      if (folder >= 0) close(folder);
    }
    if (written) WriteAll(fd, kSinkReply);
  });
}

int ServeFile(const std::string& file) {
  return Serve(1, [&](int fd) {
    std::string text;
    if (!ReadRequest(fd, text)) return;
    const int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) return;
    off_t offset = 0;
    while (offset < st.st_size) {
      if (sendfile(fd, in, &offset, static_cast<size_t>(st.st_size - offset)) <= 0) break;
    }
    close(in);
  });
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> a(argv + 1, argv + argc);
    const auto port = [&](size_t i) { return static_cast<uint16_t>(std::stoi(a.at(i))); };
    const std::string mode = a.empty() ? "" : a[0];
    if (mode == "alive" && a.size() == 4) return Alive(port(1), std::stoi(a[2]), std::stoi(a[3]));
    if (mode == "createdoc" && a.size() == 5) return CreateDocuments(port(1), std::stoull(a[2]), a[3], std::stoi(a[4]));
    if (mode == "fetch" && a.size() == 4) return Fetch(port(1), a[2], std::stoull(a[3]));
    if (mode == "queryext" && (a.size() == 4 || a.size() == 5)) {
      return QueryExt(port(1), std::stoull(a[2]), std::stoi(a[3]), a.size() == 5 ? a[4] : "flags");
    }
    if (mode == "createidx" && a.size() == 5)
      return CreateIndexed(port(1), std::stoull(a[2]), std::stoi(a[3]), a[4]);
    if (mode == "serve-fixed" && a.size() == 1) {
      static const std::string reply = std::string(kAliveHead) + "1></RESULT>";
      return Serve(32, [](int fd) {
        thread_local std::string text;
        if (ReadRequest(fd, text)) WriteAll(fd, reply);
      });
    }
    if (mode == "serve-sink" && a.size() == 3) return ServeSink(a[1], std::stoi(a[2]));
    if (mode == "serve-file" && a.size() == 2) return ServeFile(a[1]);
    std::fprintf(stderr, "usage: see the head of zoLoadDriver.cpp\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zo_load_driver: %s\n", e.what());
    return 1;
  }
}
