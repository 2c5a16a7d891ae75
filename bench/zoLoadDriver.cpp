// zoLoadDriver.cpp: load driver for the daemon's TCP port. Each request opens a connection, sends one
// tagged request, reads the reply until the daemon closes, as the protocol has it. Reports requests per
// second and p50/p99 latency per concurrency level.
//   zo_load_driver PORT REQUEST SECONDS CONCURRENCY...
//   zo_load_driver --baseline SECONDS CONCURRENCY...   (a minimal thread-per-connection server that
//                                                      answers a fixed reply, measured the same way)
//   zo_load_driver --createdoc PORT BYTES SECONDS      (CREATEDOCEXT with one random blob of BYTES,
//                                                      "#"-encoded, one request after the other)
//   zo_load_driver --getblob PORT NAME                 (one GETBLOB; MB/s of the bytes received)
//   zo_load_driver --rawcopy FILE                      (the same file sent over loopback by a plain
//                                                      read/send loop: the ceiling for GETBLOB)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

bool WriteAll(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = send(fd, data + done, size - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const std::string& text) { return WriteAll(fd, text.data(), text.size()); }

// One request: connect, send, read to the end. False when anything failed or nothing came back.
bool OneRequest(uint16_t port, const std::string& request, std::vector<char>& buffer) {
  Socket s(socket(AF_INET, SOCK_STREAM, 0));
  const sockaddr_in addr = Loopback(port);
  if (connect(s.Fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return false;
  if (!WriteAll(s.Fd(), request)) return false;
  size_t total = 0;
  while (true) {
    const ssize_t n = recv(s.Fd(), buffer.data(), buffer.size(), 0);
    if (n < 0) return false;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  return total > 0;
}

struct Result {
  double perSecond;
  double p50Ms;
  double p99Ms;
  size_t failures;
};

Result Drive(uint16_t port, const std::string& request, int seconds, int concurrency) {
  std::atomic<bool> stop{false};
  std::atomic<size_t> failures{0};
  std::vector<std::vector<double>> latencies(static_cast<size_t>(concurrency));
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (int i = 0; i < concurrency; ++i) {
    threads.emplace_back([&, i] {
      std::vector<char> buffer(65536);
      auto& mine = latencies[static_cast<size_t>(i)];
      while (!stop) {
        const auto t0 = Clock::now();
        const bool ok = OneRequest(port, request, buffer);
        const std::chrono::duration<double, std::milli> dt = Clock::now() - t0;
        if (ok) mine.push_back(dt.count()); else ++failures;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  const std::chrono::duration<double> elapsed = Clock::now() - start;
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  if (all.empty()) return {0, 0, 0, failures};
  std::sort(all.begin(), all.end());
  const auto at = [&](double q) { return all[std::min(all.size() - 1, static_cast<size_t>(q * static_cast<double>(all.size())))]; };
  return {static_cast<double>(all.size()) / elapsed.count(), at(0.50), at(0.99), failures};
}

// The ceiling: accepts, reads until the closing token of the request, answers a fixed reply, closes;
// one thread per connection.
class BaselineServer {
 public:
  BaselineServer() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
    const int one = 1;
    setsockopt(listener_.Fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = Loopback(0);
    if (bind(listener_.Fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_.Fd(), 1024) != 0)
      throw std::runtime_error("baseline: cannot listen");
    socklen_t len = sizeof addr;
    getsockname(listener_.Fd(), reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~BaselineServer() {
    stop_ = true;
    shutdown(listener_.Fd(), SHUT_RDWR);
    acceptor_.join();
  }
  BaselineServer(const BaselineServer&) = delete;
  BaselineServer& operator=(const BaselineServer&) = delete;
  [[nodiscard]] uint16_t Port() const { return port_; }

 private:
  void Accept() {
    while (!stop_) {
      const int fd = accept(listener_.Fd(), nullptr, nullptr);
      if (fd < 0) continue;
      std::thread([fd] { Serve(fd); }).detach();
    }
  }
  static void Serve(int fd) {
    const Socket s(fd);
    std::string text;
    char buffer[10000];
    while (text.find("</") == std::string::npos || text.back() != '>') {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      text.append(buffer, static_cast<size_t>(n));
    }
    WriteAll(fd, "<RESULT><Result=up and running><APPID=QZTSGWRKSRV><APPNAME=NORVO STOWGATE DAEMON><UPTIME=1></RESULT>");
  }

  Socket listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
};

// Reads until the peer closes; the byte count.
uint64_t Drain(int fd, std::vector<char>& buffer) {
  uint64_t total = 0;
  while (true) {
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return total;
    total += static_cast<uint64_t>(n);
  }
}

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = Loopback(port);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
  return fd;
}

// One request whose reply is read to the end: seconds taken and bytes received.
std::pair<double, uint64_t> Exchange(uint16_t port, const std::string& request) {
  std::vector<char> buffer(1 << 20);
  const auto t0 = Clock::now();
  const Socket s(Connect(port));
  if (!WriteAll(s.Fd(), request)) throw std::runtime_error("send failed");
  const uint64_t bytes = Drain(s.Fd(), buffer);
  const std::chrono::duration<double> dt = Clock::now() - t0;
  return {dt.count(), bytes};
}

std::string Base64(const std::string& in) {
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

int CreateDocuments(uint16_t port, size_t bytes, int seconds) {
  std::string blob(bytes, '\0');
  uint64_t seed = 88172645463325252ULL;
  for (char& c : blob) {
    seed ^= seed << 13; seed ^= seed >> 7; seed ^= seed << 17;
    c = static_cast<char>(seed);
  }
  const std::string request = "<CREATEDOCEXT><ARCHIVE=bench><IDXTITLE=benchmark><OBJ(bin)#=" + Base64(blob) +
                              "></CREATEDOCEXT>";
  size_t documents = 0;
  double busy = 0;
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end || documents == 0) {
    const auto [dt, replyBytes] = Exchange(port, request);
    if (replyBytes == 0) throw std::runtime_error("no reply to CREATEDOCEXT");
    busy += dt;
    ++documents;
  }
  std::printf("createdocext %10zu bytes: %8.1f documents/s  %8.1f MB/s of blob data  (%zu documents)\n", bytes,
              static_cast<double>(documents) / busy, static_cast<double>(documents * bytes) / busy / 1e6, documents);
  return 0;
}

int GetBlob(uint16_t port, const std::string& name) {
  const auto [dt, bytes] = Exchange(port, "<GETBLOB><" + name + "></GETBLOB>");
  std::printf("getblob   %12llu bytes in %7.3f s: %8.1f MB/s\n", static_cast<unsigned long long>(bytes), dt,
              static_cast<double>(bytes) / dt / 1e6);
  return bytes > 0 ? 0 : 1;
}

int RawCopy(const std::string& file) {
  Socket listener(socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in addr = Loopback(0);
  socklen_t len = sizeof addr;
  if (bind(listener.Fd(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener.Fd(), 1) != 0 ||
      getsockname(listener.Fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("rawcopy: cannot listen");
  std::thread sender([&] {
    const Socket peer(accept(listener.Fd(), nullptr, nullptr));
    FILE* in = std::fopen(file.c_str(), "rb");
    if (in == nullptr) return;
    std::vector<char> chunk(32000);  // the daemon's file buffer size
    size_t n = 0;
    while ((n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0) {
      if (!WriteAll(peer.Fd(), chunk.data(), n)) break;
    }
    std::fclose(in);
  });
  std::vector<char> buffer(1 << 20);
  const auto t0 = Clock::now();
  const Socket s(Connect(ntohs(addr.sin_port)));
  const uint64_t bytes = Drain(s.Fd(), buffer);
  const std::chrono::duration<double> dt = Clock::now() - t0;
  sender.join();
  std::printf("rawcopy   %12llu bytes in %7.3f s: %8.1f MB/s\n", static_cast<unsigned long long>(bytes), dt.count(),
              static_cast<double>(bytes) / dt.count() / 1e6);
  return 0;
}

void Report(const char* what, int concurrency, const Result& r) {
  std::printf("%-10s concurrency %3d: %9.0f requests/s  p50 %7.3f ms  p99 %7.3f ms  failures %zu\n", what,
              concurrency, r.perSecond, r.p50Ms, r.p99Ms, r.failures);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (argc == 5 && mode == "--createdoc")
      return CreateDocuments(static_cast<uint16_t>(std::atoi(argv[2])), std::strtoull(argv[3], nullptr, 10), std::atoi(argv[4]));
    if (argc == 4 && mode == "--getblob") return GetBlob(static_cast<uint16_t>(std::atoi(argv[2])), argv[3]);
    if (argc == 3 && mode == "--rawcopy") return RawCopy(argv[2]);
    if (argc >= 4 && mode == "--baseline") {
      const BaselineServer server;
      for (int i = 3; i < argc; ++i) {
        const int concurrency = std::atoi(argv[i]);
        Report("baseline", concurrency, Drive(server.Port(), "<ALIVE><></ALIVE>", std::atoi(argv[2]), concurrency));
      }
      return 0;
    }
    if (argc < 5) {
      std::fprintf(stderr, "usage: %s PORT REQUEST SECONDS CONCURRENCY...\n       %s --baseline SECONDS CONCURRENCY...\n",
                   argv[0], argv[0]);
      return 2;
    }
    const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
    const std::string request = argv[2];
    const std::string what = request.substr(1, request.find('>') - 1);
    for (int i = 4; i < argc; ++i) {
      const int concurrency = std::atoi(argv[i]);
      Report(what.c_str(), concurrency, Drive(port, request, std::atoi(argv[3]), concurrency));
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zo_load_driver: %s\n", e.what());
    return 1;
  }
}
