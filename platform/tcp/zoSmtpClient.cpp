// zoSmtpClient.cpp: SMTP over libcurl; the message is streamed from memory by the read callback.
#include "platform/tcp/zoSmtpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace zo::platform {
namespace {

using CurlHandle = std::unique_ptr<CURL, decltype([](CURL* h) { curl_easy_cleanup(h); })>;
using CurlList = std::unique_ptr<curl_slist, decltype([](curl_slist* l) { curl_slist_free_all(l); })>;

// call_once runs curl_global_init once per process; the stored result makes every later call throw
// again after a failed init.
void InitCurlOnce() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK)
    throw Exception(std::string("cannot initialise smtp client: ") + curl_easy_strerror(result));
}

// The bytes of the message not yet handed to libcurl.
struct Source {
  std::string_view rest;
};

// Copies at most size * count bytes and advances the view; returning 0 once the view is empty ends
// the upload.
size_t ReadMessage(char* buffer, size_t size, size_t count, void* user) {
  Source& source = *static_cast<Source*>(user);
  const size_t n = std::min(size * count, source.rest.size());
  std::memcpy(buffer, source.rest.data(), n);
  source.rest.remove_prefix(n);
  return n;
}

bool IsSafeAddress(std::string_view address) noexcept {
  // The view is built with length 5 so the NUL is part of the set; a plain literal would stop
  // before it.
  return address.find_first_of(std::string_view("<>\r\n\0", 5)) == std::string_view::npos;
}

// Envelope addresses are passed in angle brackets.
std::string Bracketed(std::string_view address) { return "<" + std::string(address) + ">"; }

std::string Url(const SmtpSendOptions& options) {
  std::string host = options.host;
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return "smtp://" + host + ":" + std::to_string(options.port);
}

template <class T>
void Set(CURL* h, CURLoption option, T value) {
  const CURLcode rc = curl_easy_setopt(h, option, value);
  if (rc != CURLE_OK) throw Exception(std::string("cannot set up smtp client: ") + curl_easy_strerror(rc));
}

}  // namespace

void SmtpClient::Send(const SmtpSendOptions& options, std::string_view message) {
  // Checked before any libcurl work is done.
  if (options.recipients.empty()) throw Exception(std::string(kMsgSmtpNoRecipient));
  if (!IsSafeAddress(options.mailFrom)) throw Exception(std::string(kMsgSmtpBadAddress));
  InitCurlOnce();
  const CurlHandle handle(curl_easy_init());
  if (!handle) throw Exception(std::string("cannot initialise smtp client"));
  CURL* h = handle.get();

  CurlList recipients;
  for (const std::string& r : options.recipients) {
    if (r.empty() || !IsSafeAddress(r)) throw Exception(std::string(kMsgSmtpBadAddress));
    // On failure the append returns null and leaves the old list, which `recipients` still owns
    // and frees.
    curl_slist* grown = curl_slist_append(recipients.get(), Bracketed(r).c_str());
    if (grown == nullptr) throw std::bad_alloc();
    (void)recipients.release();
    recipients.reset(grown);
  }

  // Lives on the stack until curl_easy_perform returns, as the read callback needs.
  Source source{message};
  const std::string url = Url(options);
  const std::string from = Bracketed(options.mailFrom);
  // libcurl writes a detailed reason here when a transfer fails.
  char error[CURL_ERROR_SIZE] = {};
  Set(h, CURLOPT_ERRORBUFFER, error);
  Set(h, CURLOPT_URL, url.c_str());
  // Only the smtp scheme is accepted for this URL.
  Set(h, CURLOPT_PROTOCOLS_STR, "smtp");
  // Keeps libcurl from using signals, for example for time-outs.
  Set(h, CURLOPT_NOSIGNAL, 1L);
  Set(h, CURLOPT_MAIL_FROM, from.c_str());
  Set(h, CURLOPT_MAIL_RCPT, recipients.get());
  Set(h, CURLOPT_UPLOAD, 1L);
  Set(h, CURLOPT_READFUNCTION, &ReadMessage);
  Set(h, CURLOPT_READDATA, &source);
  // Tells libcurl how many bytes will be uploaded.
  Set(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  Set(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  if (options.stallTimeout.count() > 0) {
    // Fewer than 1 byte per second for the given seconds aborts the transfer; 1500 ms rounds up to
    // 2 s.
    Set(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Set(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>((options.stallTimeout.count() + 999) / 1000));
  }
  if (options.startTls) {
    Set(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    Set(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    Set(h, CURLOPT_SSL_VERIFYPEER, options.verifyPeer ? 1L : 0L);
    // 2 checks that the certificate matches the host name; 0 turns both checks off.
    Set(h, CURLOPT_SSL_VERIFYHOST, options.verifyPeer ? 2L : 0L);
    if (!options.caFile.empty()) Set(h, CURLOPT_CAINFO, options.caFile.c_str());
  } else {
    Set(h, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
  }
  if (options.authenticate) {
    Set(h, CURLOPT_USERNAME, options.user.c_str());
    Set(h, CURLOPT_PASSWORD, options.password.c_str());
    // Limits authentication to the LOGIN mechanism.
    Set(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }

  const CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    // The error buffer is preferred when it was filled; trailing CR and LF are stripped for
    // one-line output.
    std::string reason = error[0] != '\0' ? error : curl_easy_strerror(rc);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    throw Exception("smtp send failed: " + reason);
  }
}

}  // namespace zo::platform
