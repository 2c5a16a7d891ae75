/*
 * Builds the request model from an incoming server request and renders its header block for
 * sending. The constructor sets the method through SetCommandStr, copies path, query and body, and
 * stores trimmed headers through SetHeader. Only after that does it read Content-Type,
 * Content-Encoding and Host back, so each of those takes the last value given for its name. The
 * query is decoded last, and each parameter goes through SetURIQueryItem. GetRawHeader writes its
 * generated headers onto the object before rendering, so calling it again overwrites them.
 */
#include "host/zoHttpRequest.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "foundation/system/zoBase64.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoMD5.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"

namespace zo {
namespace {

// The method words by TzoHTTPCommands ordinal, as SetCommand writes them.
constexpr std::array<std::string_view, 22> kCommandWords{
    "PUT",      "PUT",       "HEAD",  "GET",    "POST",  "DELETE", "PUT",   "TRACE",
    "OPTIONS",  "OPTIONS",   "PATCH", "COPY",   "LOCK",  "UNLOCK", "MKCOL", "MOVE",
    "PROPFIND", "PROPPATCH", "LINK",  "UNLINK", "PURGE", "VIEW"};

// Methods SetCommandStr recognises; zoHC_Option shares its word with zoHC_Options and is never read.
TzoHTTPCommands CommandFromWord(AnsiStringView word) noexcept {
  // Matching is exact and case-sensitive, so SetCommandStr upper-cases the word first; the first
  // ordinal that is not skipped and whose word matches is returned.
  for (size_t i = 0; i < kCommandWords.size(); ++i) {
    const auto command = static_cast<TzoHTTPCommands>(i);
    if (command == zoHC_Unknown || command == zoHC_None || command == zoHC_Option) continue;
    if (kCommandWords[i] == word) return command;
  }
  return zoHC_Unknown;
}

// Only a-z change, so bytes outside ASCII, such as UTF-8 sequences, pass through untouched and the
// result does not depend on locale.
AnsiString UpperAsciiLetters(AnsiStringView text) {
  AnsiString out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Bytes up to the blank are trimmed.
AnsiStringView TrimBytes(AnsiStringView text) noexcept {
  // The unsigned cast stops bytes 0x80 and above from comparing as negative, so only control bytes
  // and the space are stripped.
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// "ddd, dd mmm yyyy hh:nn:ss GMT" with English names, whatever the process format settings say.
AnsiString HttpDate(TDateTime utc) {
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // kDays is indexed by DayOfWeek minus 1, so a DayOfWeek of 1 prints "Sun" and 7 prints "Sat";
  // months likewise run 1 to 12.
  const TDateTimeParts parts = TzoDateTime::DecodeDateTime(utc);
  std::array<char, 40> buffer{};
  const int written = std::snprintf(buffer.data(), buffer.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                                    kDays[static_cast<size_t>(TzoDateTime::DayOfWeek(utc) - 1)], parts.Day,
                                    kMonths[static_cast<size_t>(parts.Month - 1)], parts.Year, parts.Hour,
                                    parts.Minute, parts.Second);
  return AnsiString(buffer.data(), static_cast<size_t>(written));
}

// The 16 bytes written as 32 hexadecimal digits.
AnsiString HexToBytes(AnsiStringView hex) {
  // OR-ing with 0x20 makes "A"-"F" and "a"-"f" both map to 10-15; for example, "3f" gives 3*16+15
  // = 63.
  auto value = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  AnsiString bytes;
  bytes.reserve(hex.size() / 2);
  // An odd last digit has no partner and is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1]));
  return bytes;
}

}  // namespace

TzoHTTPRequest::TzoHTTPRequest(const HttpRequestInput& Input, const UrlQueryDecoder& QueryDecoder) {
  SetCommandStr(Input.Method);
  uriPath_ = AnsiString(Input.Path);
  uriQueryUnparsed_ = AnsiString(Input.Query);
  uri_ = uriPath_;
  if (!uriQueryUnparsed_.empty()) {
    uri_ += '?';
    uri_ += uriQueryUnparsed_;
  }
  SetPathSegments(Input.Path);
  contentText_ = AnsiString(Input.Body);
  // A name that trims to nothing is skipped, and a repeated name replaces the earlier value.
  for (const auto& [name, value] : Input.Headers) {
    const AnsiStringView trimmedName = TrimBytes(name);
    if (!trimmedName.empty()) SetHeader(AnsiToString(trimmedName), AnsiString(TrimBytes(value)));
  }
  contentType_ = AnsiToString(GetHeader(u"Content-Type"));
  contentEncoding_ = AnsiToString(GetHeader(u"Content-Encoding"));
  host_ = AnsiToString(GetHeader(u"Host"));
  ip_ = AnsiToString(Input.ClientAddress);

  TzoEncoding encoding = zoENC_None;
  const TzoUrlParams params = QueryDecoder(uriQueryUnparsed_, encoding);
  uriQueryEncoding_ = encoding;
  for (const TzoUrlParam& param : params) SetURIQueryItem(param.Param, param.Value);
}

void TzoHTTPRequest::SetPathSegments(AnsiStringView path) {
  uriPathSegments_.Clear();
  // A path of at most one byte, such as "/", gives no segments. "/a/b%20c/" loses its outer
  // slashes and splits into "a" and "b%20c" before decoding, and an inner "//" gives an empty
  // segment.
  if (path.size() <= 1) return;
  if (path.front() == '/') path.remove_prefix(1);
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return;
  size_t start = 0;
  while (true) {
    // find returns npos for the last piece, and min turns that into the text end, which also ends
    // the loop.
    const size_t end = std::min(path.find('/', start), path.size());
    uriPathSegments_.Add(TzoNet::PercentDecode(path.substr(start, end - start)));
    if (end == path.size()) break;
    start = end + 1;
  }
}

void TzoHTTPRequest::Clear() {
  headers_.Clear();
  contentType_.clear();
  contentEncoding_.clear();
  contentText_.clear();
  // str empties the buffer and clear resets the error flags, so a stream that reached end of input
  // can be used again.
  contentStream_.str(std::string());
  contentStream_.clear();
}

String TzoHTTPRequest::GetURIQueryItem(StringView Item) const {
  const Variant* value = uriQuery_.Find(LowerCaseText(Item));
  return value == nullptr ? String() : TzoTypes::VarToStr(*value);
}

void TzoHTTPRequest::SetURIQueryItem(StringView Item, StringView Value) {
  uriQuery_.AddOrSetValue(LowerCaseText(Item), Variant::Text(Value));
}

void TzoHTTPRequest::GetQueryList(TStrings& List) const {
  // EndUpdate runs on both paths, so a throwing Clear or Add still leaves List's update calls
  // balanced.
  List.BeginUpdate();
  try {
    List.Clear();
    for (const auto& entry : uriQuery_.Entries()) List.Add(entry.Key);
  } catch (...) {
    List.EndUpdate();
    throw;
  }
  List.EndUpdate();
}

void TzoHTTPRequest::SetCommand(TzoHTTPCommands Value) {
  command_ = Value;
  commandStr_ = AnsiString(static_cast<size_t>(Value) < kCommandWords.size() ? kCommandWords[Value] : "PUT");
}

void TzoHTTPRequest::SetCommandStr(AnsiStringView Value) {
  commandStr_ = UpperAsciiLetters(Value);
  command_ = CommandFromWord(commandStr_);
}

AnsiString TzoHTTPRequest::GetRawHeader() {
  // These headers go into headers_ itself, replacing earlier values, before the block is built.
  SetHeader(u"Date", HttpDate(TzoDateTime::GMTNow()));
  SetHeader(u"Accept-Encoding", "gzip");
  SetHeader(u"User-Agent", AnsiString(kHttpUserAgent));
  // The credentials are joined as "user:password", converted with StringToAnsi and base64-encoded;
  // Bearer tokens are not rendered.
  if (authentication_.AuthType == zoHAT_Basic) {
    const AnsiString credentials = StringToAnsi(authentication_.UserName + u":" + authentication_.Password);
    SetHeader(u"Authorization", "Basic " + TzoBase64::StrToBase64(credentials));
  }
  if (!contentType_.empty()) {
    SetHeader(u"Content-Type", StringToAnsi(contentType_));
  } else {
    SetHeader(u"Content-Type", command_ == zoHC_Post ? "multipart/form-data" : "application/octet-stream");
  }
  SetHeader(u"Content-Length", std::to_string(contentText_.size()));
  // The MD5 hex digest is turned back into its 16 bytes and then base64-encoded; an empty body
  // still gets a digest and Content-Length 0.
  SetHeader(u"Content-MD5", TzoBase64::StrToBase64(HexToBytes(TzoMD5::GetMD5FromString(contentText_))));

  AnsiString block;
  for (const auto& entry : headers_.Entries()) {
    const HttpHeader& header = entry.Value;
    // Each header is checked before it is appended, so a bad one throws and no partial block is
    // returned.
    if (!IsSafeHeaderText(header.Name) || !IsSafeHeaderText(header.Value)) {
      throw Exception(std::string(kMsgInvalidHeaderText));
    }
    block.append(header.Name).append(": ").append(header.Value).append("\r\n");
  }
  return block;
}

bool TzoHTTPRequest::LoadFromFile(StringView AFile) {
  // ContentType is set before the read, so it changes even when loading fails.
  contentType_ = TzoFiles::GetMIMEType(AFile, u"text/plain");
  AnsiString data;
  const bool loaded = TzoFiles::LoadFileToString(AFile, data);
  contentText_ = loaded ? std::move(data) : AnsiString();
  return loaded;
}

}  // namespace zo
