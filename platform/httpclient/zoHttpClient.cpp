// zoHttpClient.cpp: HttpClient over libcurl easy handles and a share (platform/httpclient).
#include "platform/httpclient/zoHttpClient.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "foundation/text/zoCase.h"
#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

std::string_view TrimBlanks(std::string_view text) noexcept {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool HasControlBreak(std::string_view text) noexcept {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

using CurlHandle = std::unique_ptr<CURL, decltype([](CURL* h) { curl_easy_cleanup(h); })>;
using CurlShare = std::unique_ptr<CURLSH, decltype([](CURLSH* s) { curl_share_cleanup(s); })>;
using CurlList = std::unique_ptr<curl_slist, decltype([](curl_slist* l) { curl_slist_free_all(l); })>;

void InitCurlOnce() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (result != CURLE_OK) throw HttpClientError(std::string(kMsgHttpClientInit), HttpClientErrorKind::kOther, result, {});
}

// The state of one transfer, reached from the curl callbacks.
struct Transfer {
  const HttpClientRequest& request;
  HttpClientResponse response;
  bool inHeaderBlock = false;
  // Upload source: the request's body or a file.
  UniqueFd uploadFile;
  uint64_t uploadTotal = 0;
  uint64_t uploadSent = 0;
  // Download target when it is a file.
  UniqueFd downloadFile;
  bool localFileFailed = false;
  bool sinkAborted = false;

  explicit Transfer(const HttpClientRequest& r) : request(r) {}

  void StartResponse(std::string_view line) {
    response = {};
    response.statusLine.assign(line);
    const std::size_t space = line.find(' ');
    response.version.assign(line.substr(0, space));
    if (space == std::string_view::npos) return;
    std::string_view rest = line.substr(space + 1);
    int code = 0;
    std::size_t digits = 0;
    while (digits < rest.size() && digits < 3 && rest[digits] >= '0' && rest[digits] <= '9') {
      code = code * 10 + (rest[digits] - '0');
      ++digits;
    }
    response.code = code;
    if (digits < rest.size() && rest[digits] == ' ') response.reason.assign(rest.substr(digits + 1));
  }

  void HeaderLine(std::string_view line) {
    std::string_view text = line;
    if (text.ends_with("\n")) text.remove_suffix(1);
    if (text.ends_with("\r")) text.remove_suffix(1);
    if (text.starts_with("HTTP/")) {
      StartResponse(text);
      inHeaderBlock = true;
      return;
    }
    if (!inHeaderBlock) return;
    if (text.empty()) {
      inHeaderBlock = false;
      return;
    }
    response.rawHeader.append(text).append("\r\n");
    if ((text[0] == ' ' || text[0] == '\t') && !response.headers.empty()) {
      std::string& value = response.headers.back().value;
      value.append(value.empty() ? "" : " ").append(TrimBlanks(text));
      return;
    }
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    response.headers.push_back({std::string(TrimBlanks(text.substr(0, colon))), std::string(TrimBlanks(text.substr(colon + 1)))});
  }

  bool Body(std::string_view piece) {
    response.bodyBytes += piece.size();
    if (request.bodySink) {
      if (!request.bodySink(piece)) {
        sinkAborted = true;
        return false;
      }
      return true;
    }
    if (downloadFile.Get() < 0) {
      response.body.append(piece);
      return true;
    }
    if (!WriteAll(downloadFile.Get(), piece)) {
      localFileFailed = true;
      return false;
    }
    return true;
  }

  // Fills buffer with the next upload bytes; returns their count, 0 at the end, -1 on a read error.
  ssize_t Upload(char* buffer, std::size_t size) {
    if (request.uploadBlockSize != 0) size = std::min(size, request.uploadBlockSize);
    ssize_t got = 0;
    if (uploadFile.Get() >= 0) {
      do {
        got = ::read(uploadFile.Get(), buffer, size);
      } while (got < 0 && errno == EINTR);
      if (got < 0) {
        localFileFailed = true;
        return -1;
      }
    } else {
      const std::size_t left = request.body.size() - static_cast<std::size_t>(uploadSent);
      got = static_cast<ssize_t>(std::min(left, size));
      std::copy_n(request.body.data() + uploadSent, got, buffer);
    }
    uploadSent += static_cast<uint64_t>(got);
    if (got > 0 && request.uploadProgress) request.uploadProgress(uploadSent, uploadTotal);
    return got;
  }

  // Rewinds the upload to `offset` when curl must send the body again (redirect, authentication).
  bool Rewind(uint64_t offset) {
    if (offset > uploadTotal) return false;
    if (uploadFile.Get() >= 0 && ::lseek(uploadFile.Get(), static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    uploadSent = offset;
    return true;
  }
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    transfer->HeaderLine(std::string_view(data, size * count));
  } catch (...) {
    return 0;
  }
  return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    return transfer->Body(std::string_view(data, size * count)) ? size * count : 0;
  } catch (...) {
    transfer->sinkAborted = true;
    return 0;
  }
}

size_t OnUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  try {
    const ssize_t got = transfer->Upload(buffer, size * count);
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(got);
  } catch (...) {
    transfer->sinkAborted = true;
    return CURL_READFUNC_ABORT;
  }
}

int OnSeek(void* user, curl_off_t offset, int origin) {
  auto* transfer = static_cast<Transfer*>(user);
  if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
  return transfer->Rewind(static_cast<uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_FAIL;
}

HttpClientErrorKind KindOf(CURLcode code, const Transfer& transfer, bool connected) {
  if (transfer.localFileFailed) return HttpClientErrorKind::kLocalFile;
  if (transfer.sinkAborted) return HttpClientErrorKind::kAborted;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return HttpClientErrorKind::kResolve;
    case CURLE_COULDNT_CONNECT:
      return HttpClientErrorKind::kConnect;
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? HttpClientErrorKind::kTimeout : HttpClientErrorKind::kConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
      return HttpClientErrorKind::kTls;
    case CURLE_TOO_MANY_REDIRECTS:
      return HttpClientErrorKind::kTooManyRedirects;
    default:
      return HttpClientErrorKind::kOther;
  }
}

// The password of a URL's user part ("http://user:pass@host/"), or empty.
std::string_view UrlPassword(std::string_view url) noexcept {
  const std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  const std::string_view rest = url.substr(scheme + 3);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::size_t colon = authority.substr(0, at).find(':');
  return colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1, at - colon - 1);
}

// Replaces every occurrence of each secret in text by "***".
std::string Scrub(std::string text, std::initializer_list<std::string_view> secrets) {
  for (std::string_view secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
      text.replace(at, secret.size(), "***");
    }
  }
  return text;
}

}  // namespace

bool IsHttpToken(std::string_view text) noexcept {
  const auto tokenChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  };
  return !text.empty() && std::all_of(text.begin(), text.end(), tokenChar);
}

std::optional<std::string_view> HttpClientResponse::FindHeader(std::string_view name) const noexcept {
  for (const HttpClientHeader& header : headers) {
    if (EqualsAsciiNoCase(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

struct HttpClient::Impl {
  HttpClientOptions options;
  // Connections, cookies, DNS answers and TLS sessions live in a share that outlives the per-call
  // handles. A fresh handle per call (rather than curl_easy_reset) also sidesteps a leak of the
  // cookie-file list that reset causes in this libcurl.
  CurlShare share;

  void SetCommonOptions(CURL* h) const;
  HttpClientResponse Perform(const HttpClientRequest& request);
};

void HttpClient::Impl::SetCommonOptions(CURL* h) const {
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  if (options.connectTimeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count()));
  }
  if (options.readTimeout.count() > 0) {
    // Less than one byte a second over the window means nothing arrived.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>((options.readTimeout.count() + 999) / 1000));
  }
  if (options.totalTimeout.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.totalTimeout.count()));
  }
  if (!options.userAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, options.userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, options.followRedirects ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(options.maxRedirects));
  if (options.acceptCompressed) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  if (!options.boundIp.empty()) {
    const std::string local = "host!" + options.boundIp;
    curl_easy_setopt(h, CURLOPT_INTERFACE, local.c_str());  // curl copies option strings
  }
  if (options.boundPort != 0) {
    curl_easy_setopt(h, CURLOPT_LOCALPORT, static_cast<long>(options.boundPort));
    curl_easy_setopt(h, CURLOPT_LOCALPORTRANGE, 1L);
  } else if (options.boundPortMin != 0 && options.boundPortMax >= options.boundPortMin) {
    curl_easy_setopt(h, CURLOPT_LOCALPORT, static_cast<long>(options.boundPortMin));
    curl_easy_setopt(h, CURLOPT_LOCALPORTRANGE, static_cast<long>(options.boundPortMax - options.boundPortMin + 1));
  }

  // An empty proxy text also keeps curl from taking one from the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, options.proxy.host.c_str());
  if (!options.proxy.host.empty()) {
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    if (options.proxy.port != 0) curl_easy_setopt(h, CURLOPT_PROXYPORT, static_cast<long>(options.proxy.port));
    if (!options.proxy.user.empty()) {
      curl_easy_setopt(h, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, options.proxy.user.c_str());
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, options.proxy.password.c_str());
    }
  }

  const HttpClientTls& tls = options.tls;
  curl_easy_setopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, tls.verifyPeer ? 1L : 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, tls.verifyPeer ? 2L : 0L);
  if (!tls.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, tls.caFile.c_str());
  if (!tls.caPath.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, tls.caPath.c_str());
  if (!tls.certFile.empty()) curl_easy_setopt(h, CURLOPT_SSLCERT, tls.certFile.c_str());
  if (!tls.keyFile.empty()) curl_easy_setopt(h, CURLOPT_SSLKEY, tls.keyFile.c_str());
  if (!tls.keyPassword.empty()) curl_easy_setopt(h, CURLOPT_KEYPASSWD, tls.keyPassword.c_str());
  if (!tls.cipherList.empty()) curl_easy_setopt(h, CURLOPT_SSL_CIPHER_LIST, tls.cipherList.c_str());
}

HttpClientResponse HttpClient::Impl::Perform(const HttpClientRequest& request) {
  if (!IsHttpToken(request.method))
    throw HttpClientError(std::string(kMsgHttpClientBadHeader), HttpClientErrorKind::kOther, 0, {});
  const CurlHandle handle(curl_easy_init());
  if (!handle) throw HttpClientError(std::string(kMsgHttpClientInit), HttpClientErrorKind::kOther, 0, {});
  CURL* h = handle.get();
  curl_easy_setopt(h, CURLOPT_SHARE, share.get());
  if (options.allowCookies) curl_easy_setopt(h, CURLOPT_COOKIEFILE, "");  // the engine, no file
  SetCommonOptions(h);

  Transfer transfer(request);
  CurlList headers;
  auto addHeader = [&](const std::string& line) {
    curl_slist* head = curl_slist_append(headers.get(), line.c_str());
    if (head == nullptr) throw std::bad_alloc();  // the list so far stays owned
    if (!headers) headers.reset(head);
  };
  addHeader("Expect:");  // no 100-continue round trip before a body
  for (const HttpClientHeader& header : request.headers) {
    if (!IsHttpToken(header.name) || HasControlBreak(header.value)) {
      throw HttpClientError(std::string(kMsgHttpClientBadHeader), HttpClientErrorKind::kOther, 0, {});
    }
    // "Name;" is curl's form for a header with an empty value ("Name:" would remove it).
    addHeader(header.value.empty() ? header.name + ";" : header.name + ": " + header.value);
  }
  const bool ownContentType = std::any_of(request.headers.begin(), request.headers.end(),
                                          [](const HttpClientHeader& h) { return EqualsAsciiNoCase(h.name, "Content-Type"); });
  // "Name:" removes the form type curl gives a POST of its own accord.
  if (request.method == "POST" && !request.defaultPostContentType && !ownContentType) addHeader("Content-Type:");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());

  if (request.basicAuth) {
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    curl_easy_setopt(h, CURLOPT_USERNAME, request.basicAuth->user.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.basicAuth->password.c_str());
  }

  const bool fileBody = !request.bodyFile.empty();
  if (fileBody) {
    UniqueFd file(::open(request.bodyFile.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      throw HttpClientError(std::string(kMsgHttpClientFile) + " (" + request.bodyFile + ")", HttpClientErrorKind::kLocalFile, 0, {});
    }
    transfer.uploadTotal = static_cast<uint64_t>(info.st_size);
    transfer.uploadFile = std::move(file);
  } else {
    transfer.uploadTotal = request.body.size();
  }
  if (!request.bodySink && !request.responseFile.empty()) {
    UniqueFd file(::open(request.responseFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.Get() < 0) {
      throw HttpClientError(std::string(kMsgHttpClientFile) + " (" + request.responseFile + ")", HttpClientErrorKind::kLocalFile, 0, {});
    }
    transfer.downloadFile = std::move(file);
  }

  const auto size = static_cast<curl_off_t>(transfer.uploadTotal);
  const bool hasBody = fileBody || !request.body.empty();
  if (request.method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, size);
  } else if (request.method == "PUT" || hasBody) {
    curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, size);
    if (request.method != "PUT") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (request.method != "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl_easy_setopt(h, CURLOPT_READFUNCTION, &OnUpload);
  curl_easy_setopt(h, CURLOPT_READDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &OnSeek);
  curl_easy_setopt(h, CURLOPT_SEEKDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  char errorText[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);

  const CURLcode result = curl_easy_perform(h);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
  long code = 0;
  if (transfer.response.code == 0 && curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK) {
    transfer.response.code = static_cast<int32_t>(code);
  }
  if (result == CURLE_OK) return std::move(transfer.response);

  curl_off_t connectTime = 0;
  curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connectTime);
  std::string message = errorText[0] != '\0' ? errorText : curl_easy_strerror(result);
  message = Scrub(std::move(message), {request.basicAuth ? std::string_view(request.basicAuth->password) : std::string_view(),
                                       options.proxy.password, options.tls.keyPassword, UrlPassword(request.url)});
  const HttpClientErrorKind kind = KindOf(result, transfer, connectTime > 0);
  throw HttpClientError(std::move(message), kind, result, std::move(transfer.response));
}

HttpClient::HttpClient(HttpClientOptions options) : impl_(std::make_unique<Impl>()) {
  InitCurlOnce();
  impl_->options = std::move(options);
  impl_->share.reset(curl_share_init());
  bool shared = impl_->share != nullptr;
  for (const curl_lock_data data : {CURL_LOCK_DATA_CONNECT, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION, CURL_LOCK_DATA_COOKIE}) {
    if (!shared || (data == CURL_LOCK_DATA_COOKIE && !impl_->options.allowCookies)) continue;
    shared = curl_share_setopt(impl_->share.get(), CURLSHOPT_SHARE, data) == CURLSHE_OK;
  }
  if (!shared) throw HttpClientError(std::string(kMsgHttpClientInit), HttpClientErrorKind::kOther, 0, {});
}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

HttpClientResponse HttpClient::Perform(const HttpClientRequest& request) { return impl_->Perform(request); }

namespace {
HttpClientRequest MakeRequest(std::string method, std::string url, std::string body, std::vector<HttpClientHeader> headers) {
  HttpClientRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  request.body = std::move(body);
  request.headers = std::move(headers);
  return request;
}
}  // namespace

HttpClientResponse HttpClient::Get(std::string url, std::vector<HttpClientHeader> headers) {
  return Perform(MakeRequest("GET", std::move(url), {}, std::move(headers)));
}
HttpClientResponse HttpClient::Head(std::string url, std::vector<HttpClientHeader> headers) {
  return Perform(MakeRequest("HEAD", std::move(url), {}, std::move(headers)));
}
HttpClientResponse HttpClient::Delete(std::string url, std::vector<HttpClientHeader> headers) {
  return Perform(MakeRequest("DELETE", std::move(url), {}, std::move(headers)));
}
HttpClientResponse HttpClient::Put(std::string url, std::string body, std::vector<HttpClientHeader> headers) {
  return Perform(MakeRequest("PUT", std::move(url), std::move(body), std::move(headers)));
}
HttpClientResponse HttpClient::Post(std::string url, std::string body, std::vector<HttpClientHeader> headers) {
  return Perform(MakeRequest("POST", std::move(url), std::move(body), std::move(headers)));
}

const HttpClientOptions& HttpClient::Options() const noexcept { return impl_->options; }

}  // namespace zo::platform
