// zoHttpTransport.cpp: recv/send with MSG_NOSIGNAL, and OpenSSL driven through memory BIOs.
#include "platform/httpserver/zoHttpTransport.h"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>

#include <openssl/err.h>

namespace zo::platform::http {
namespace {

constexpr std::size_t kRawChunk = 17 * 1024;     // one TLS record and its overhead
// Caps each SSL_write_ex at one full record of plaintext, so a 40000-byte reply goes out as 16384,
// 16384 and 7232 bytes over three Write calls.
constexpr std::size_t kMaxRecordBytes = 16 * 1024;
// WriteTls stops taking new plaintext while this many encrypted bytes wait unsent, so the queue
// grows to about this plus one record.
constexpr std::size_t kQueueHighWater = 64 * 1024;
// What a TLS session holds beside our queue (OpenSSL's handshake state, record buffers, memory buffers),
// for the count that decides when memory is given back: about what the daemon grows by for each
// handshake that stalls after the client's first flight.
constexpr std::size_t kTlsSessionBytes = 48 * 1024;

// Meant to be read right after a failed call: EAGAIN or EWOULDBLOCK means the socket is just not
// ready, and any other errno loses the connection.
IoStatus StatusOfErrno() noexcept {
  return (errno == EAGAIN || errno == EWOULDBLOCK) ? IoStatus::kWouldBlock : IoStatus::kFailed;
}

// A signal interrupting recv only repeats the call; a return of 0 is the peer's orderly end,
// reported as kClosed.
IoResult RecvSome(int fd, std::span<char> buffer) noexcept {
  for (;;) {
    const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (got > 0) return {static_cast<std::size_t>(got), IoStatus::kOk};
    if (got == 0) return {0, IoStatus::kClosed};
    if (errno != EINTR) return {0, StatusOfErrno()};
  }
}

// A send that takes 0 bytes is reported as kWouldBlock, so callers never see kOk without progress.
IoResult SendSome(int fd, std::string_view data) noexcept {
  for (;;) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent >= 0) return {static_cast<std::size_t>(sent), sent > 0 ? IoStatus::kOk : IoStatus::kWouldBlock};
    if (errno != EINTR) return {0, StatusOfErrno()};
  }
}

}  // namespace

// Moves one recv's worth of ciphertext into the session's input memory buffer; a short BIO_write
// counts as failure because those bytes would be lost.
IoStatus Transport::FillFromSocket() {
  char raw[kRawChunk];
  const IoResult got = RecvSome(socket_.Get(), raw);
  if (got.status != IoStatus::kOk) return got.status;
  if (BIO_write(SSL_get_rbio(ssl_.get()), raw, static_cast<int>(got.bytes)) != static_cast<int>(got.bytes)) {
    return IoStatus::kFailed;
  }
  return IoStatus::kOk;
}

IoStatus Transport::FlushTls() {
  BIO* out = SSL_get_wbio(ssl_.get());
  char chunk[kRawChunk];
  // Drains everything OpenSSL produced into queued_ before sending, so its output buffer is empty
  // after each call even when the socket blocks.
  for (int got = 0; (got = BIO_read(out, chunk, sizeof chunk)) > 0;) queued_.append(chunk, static_cast<std::size_t>(got));
  while (HasQueued()) {
    const IoResult sent = SendSome(socket_.Get(), std::string_view(queued_).substr(queuedFrom_));
    if (sent.status != IoStatus::kOk) return sent.status;
    queuedFrom_ += sent.bytes;
  }
  // The queue resets only once every byte went out; on kWouldBlock, queuedFrom_ keeps the point to
  // resume from.
  queued_.clear();
  queuedFrom_ = 0;
  return IoStatus::kOk;
}

IoStatus Transport::Flush() { return ssl_ ? FlushTls() : IoStatus::kOk; }

// Each round flushes OpenSSL's output before judging the result, because one step can both produce
// bytes to send and want more input; it stops at kWouldBlock until the socket signals again.
IoStatus Transport::Handshake() {
  if (!ssl_) return IoStatus::kOk;
  for (;;) {
    ERR_clear_error();
    const int done = SSL_do_handshake(ssl_.get());
    const int error = SSL_get_error(ssl_.get(), done);
    if (FlushTls() == IoStatus::kFailed) return IoStatus::kFailed;
    if (done == 1) return IoStatus::kOk;
    if (error != SSL_ERROR_WANT_READ) return IoStatus::kFailed;
    const IoStatus filled = FillFromSocket();
    if (filled != IoStatus::kOk) return filled;
  }
}

IoResult Transport::ReadTls(std::span<char> buffer) {
  for (;;) {
    ERR_clear_error();
    std::size_t got = 0;
    const int done = SSL_read_ex(ssl_.get(), buffer.data(), buffer.size(), &got);
    const int error = SSL_get_error(ssl_.get(), done);
    // A read can make OpenSSL emit records of its own; they go out here before the result is
    // judged.
    if (FlushTls() == IoStatus::kFailed) return {0, IoStatus::kFailed};
    if (done == 1) return {got, IoStatus::kOk};
    // A close_notify from the peer ends the stream; a plain TCP end shows up as kClosed through
    // FillFromSocket instead.
    if (error == SSL_ERROR_ZERO_RETURN) return {0, IoStatus::kClosed};
    if (error != SSL_ERROR_WANT_READ) return {0, IoStatus::kFailed};
    const IoStatus filled = FillFromSocket();
    if (filled != IoStatus::kOk) return {0, filled};
  }
}

IoResult Transport::Read(std::span<char> buffer) {
  return ssl_ ? ReadTls(buffer) : RecvSome(socket_.Get(), buffer);
}

IoResult Transport::WriteTls(std::string_view data) {
  // Encrypt no further ahead of the socket than a little: the rest waits in the caller's buffer.
  const IoStatus flushed = FlushTls();
  if (flushed == IoStatus::kFailed) return {0, IoStatus::kFailed};
  // With 64 KiB already waiting, nothing is encrypted and the caller keeps its data for the next
  // try.
  if (queued_.size() - queuedFrom_ >= kQueueHighWater) return {0, IoStatus::kWouldBlock};
  ERR_clear_error();
  std::size_t taken = 0;
  if (SSL_write_ex(ssl_.get(), data.data(), std::min(data.size(), kMaxRecordBytes), &taken) != 1) {
    return {0, IoStatus::kFailed};
  }
  if (FlushTls() == IoStatus::kFailed) return {0, IoStatus::kFailed};
  return {taken, IoStatus::kOk};
}

IoResult Transport::Write(std::string_view data) {
  return ssl_ ? WriteTls(data) : SendSome(socket_.Get(), data);
}

void Transport::ShutdownWrite() {
  if (ssl_) {
    ERR_clear_error();
    // Only the close_notify is queued here and sent as far as the socket takes it now; the error
    // queue is cleared so nothing leaks into a later call on this thread.
    SSL_shutdown(ssl_.get());
    (void)FlushTls();
    ERR_clear_error();
  }
  ::shutdown(socket_.Get(), SHUT_WR);
}

bool Transport::HasBufferedInput() const noexcept {
  // SSL_pending counts decrypted bytes inside the session; BIO_ctrl_pending counts ciphertext
  // already taken from the socket but not yet decrypted.
  return ssl_ && (SSL_pending(ssl_.get()) > 0 || BIO_ctrl_pending(SSL_get_rbio(ssl_.get())) > 0);
}

IoResult Transport::Discard(std::span<char> scratch) { return RecvSome(socket_.Get(), scratch); }

void Transport::ResetOnClose() noexcept {
  // l_onoff 1 with l_linger 0 makes close send a reset instead of a normal end.
  const linger reset{1, 0};
  ::setsockopt(socket_.Get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

std::size_t Transport::HeldBytes() const noexcept {
  // Capacity rather than size, since the string keeps its allocation after clear().
  return queued_.capacity() + (ssl_ ? kTlsSessionBytes : 0);
}

uint64_t Transport::BytesMoved() const noexcept {
  // Zero-initialised, so fields the kernel does not fill read as 0.
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(socket_.Get(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return 0;
  // A kernel whose record ends before the byte counts tells nothing.
  if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return 0;
  return info.tcpi_bytes_acked + info.tcpi_bytes_received;
}

}  // namespace zo::platform::http
