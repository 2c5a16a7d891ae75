// zoHttpResponse.h: an HTTP response apart from the component that sends it (host).
// A handler fills a TzoHTTPResponse and the server adapter sends its code, headers, content type,
// character set and content. Not synchronised: each request handler uses its own object.
#pragma once

#include <cstdint>
#include <sstream>
#include <utility>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "host/zoHttpHeaders.h"

namespace zo {

class TzoHTTPResponse {
 public:
  using TzoHTTPHeader = HttpHeader;

  // Code 200, no headers, empty content.
  TzoHTTPResponse() = default;
  TzoHTTPResponse(TzoHTTPResponse&&) noexcept = default;
  TzoHTTPResponse& operator=(TzoHTTPResponse&&) noexcept = default;
  TzoHTTPResponse(const TzoHTTPResponse&) = delete;
  TzoHTTPResponse& operator=(const TzoHTTPResponse&) = delete;
  ~TzoHTTPResponse() = default;

  // Empties the headers, ContentType, ContentEncoding, ContentText and the content stream and sets
  // Code to 0; CharSet and RawHeader stay.
  void Clear();

  // ---- headers (names compared without case) ----

  // The value stored under Item, or empty text.
  [[nodiscard]] AnsiString GetHeader(StringView Item) const { return headers_.GetHeader(Item); }
  // Stores Value under Item, replacing an earlier header of that name; the last spelling wins.
  void SetHeader(StringView Item, AnsiString Value) { headers_.SetHeader(Item, std::move(Value)); }
  // Empties List and adds every header name as it was set.
  void GetHeaderList(TStrings& List) const { headers_.GetHeaderList(List); }
  // Every header with its key (the upper-cased name), in storage order, for the sender. A sender
  // refuses names and values that fail IsSafeHeaderText.
  [[nodiscard]] const HttpHeaderDictionary& Headers() const noexcept { return headers_; }

  // ---- status and content ----

  [[nodiscard]] int32_t Code() const noexcept { return code_; }
  void SetCode(int32_t Value) noexcept { code_ = Value; }
  [[nodiscard]] const String& ContentType() const noexcept { return contentType_; }
  void SetContentType(String Value) { contentType_ = std::move(Value); }
  [[nodiscard]] const String& ContentEncoding() const noexcept { return contentEncoding_; }
  void SetContentEncoding(String Value) { contentEncoding_ = std::move(Value); }
  [[nodiscard]] const AnsiString& ContentText() const noexcept { return contentText_; }
  void SetContentText(AnsiString Value) { contentText_ = std::move(Value); }
  [[nodiscard]] const AnsiString& CharSet() const noexcept { return charSet_; }
  void SetCharSet(AnsiString Value) { charSet_ = std::move(Value); }
  // The byte length of ContentText.
  [[nodiscard]] int64_t ContentLength() const noexcept { return static_cast<int64_t>(contentText_.size()); }
  // Header lines kept with the response; nothing in the model writes them.
  [[nodiscard]] const AnsiString& RawHeader() const noexcept { return rawHeader_; }
  // The owned content stream, empty after creation and after Clear.
  [[nodiscard]] std::stringstream& ContentStream() noexcept { return contentStream_; }
  [[nodiscard]] const std::stringstream& ContentStream() const noexcept { return contentStream_; }

 private:
  HttpHeaderDictionary headers_;
  int32_t code_ = 200;
  String contentType_;
  String contentEncoding_;
  AnsiString contentText_;
  AnsiString charSet_;
  AnsiString rawHeader_;
  std::stringstream contentStream_;
};

}  // namespace zo
