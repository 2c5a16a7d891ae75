// zoHttpTransport.h: non-blocking byte transport of one HTTP connection, plain or TLS
// (platform/httpserver).
// Internal to the folder. Not synchronised: one thread at a time. TLS runs over memory buffers and the
// socket is written with MSG_NOSIGNAL, so a vanished peer never raises SIGPIPE, and a handshake never
// waits on a slow client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/httpserver/zoHttpTls.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform::http {

enum class IoStatus {
  kOk,          // progress was made
  kWouldBlock,  // nothing to do until the socket is ready again
  kClosed,      // the peer ended its side
  kFailed,      // a socket or TLS error; the connection is lost
};

struct IoResult {
  std::size_t bytes = 0;
  IoStatus status = IoStatus::kOk;
};

class Transport {
 public:
  // Takes the connected non-blocking socket; with ssl (a server session over memory buffers) it
  // speaks TLS.
  Transport(UniqueFd socket, SslPtr ssl) noexcept : socket_(std::move(socket)), ssl_(std::move(ssl)) {}

  [[nodiscard]] int Fd() const noexcept { return socket_.Get(); }
  [[nodiscard]] bool Secure() const noexcept { return ssl_ != nullptr; }

  // Advances the TLS handshake: kOk once it is done (at once without TLS), kWouldBlock while it waits
  // for the peer, kClosed or kFailed when it broke off.
  IoStatus Handshake();
  // Reads up to buffer.size() bytes of the peer's data (kOk with bytes > 0). Call again until it
  // gives kWouldBlock: TLS may hold decrypted bytes the socket no longer signals.
  IoResult Read(std::span<char> buffer);
  // Sends some of data (kOk with bytes > 0), or kWouldBlock when nothing could be taken now.
  IoResult Write(std::string_view data);
  // Sends encrypted bytes still queued: kOk when none is left.
  IoStatus Flush();
  // Whether encrypted bytes wait for the socket.
  [[nodiscard]] bool HasQueued() const noexcept { return queuedFrom_ < queued_.size(); }
  // Ends the sending side (TLS close_notify first, as far as the socket takes it).
  void ShutdownWrite();
  // Whether bytes already taken from the socket wait to be read (TLS records read ahead), which the
  // socket will not signal again.
  [[nodiscard]] bool HasBufferedInput() const noexcept;
  // Reads raw bytes once and drops them (after ShutdownWrite, until the peer ends).
  IoResult Discard(std::span<char> scratch);
  // Makes closing the socket reset the connection, dropping whatever it still has to send, so that the
  // kernel does not go on delivering a reply that was cut off.
  void ResetOnClose() noexcept;
  // Memory this transport holds: its queue and, with TLS, an estimate of the session's state.
  [[nodiscard]] std::size_t HeldBytes() const noexcept;
  // Bytes received from the peer plus bytes sent that the peer acknowledged, as the kernel counts them
  // on the socket (TLS records included); 0 when it does not tell.
  [[nodiscard]] uint64_t BytesMoved() const noexcept;

 private:
  IoStatus FillFromSocket();
  IoStatus FlushTls();
  IoResult ReadTls(std::span<char> buffer);
  IoResult WriteTls(std::string_view data);

  UniqueFd socket_;
  SslPtr ssl_;
  std::string queued_;  // encrypted bytes for the socket, from queuedFrom_ on
  std::size_t queuedFrom_ = 0;
};

}  // namespace zo::platform::http
