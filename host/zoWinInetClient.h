// zoWinInetClient.h: the second, synchronous HTTP client of TzoNet (host).
// WinInetClient is one base of TzoNet (zoNet.h). Each call builds its own client, connection and
// request over platform::HttpClient and closes them before it returns; the only shared state is
// the read-only client options of the installed class factory (the time-outs, TLS trust). Calls may
// run on several threads at once, each blocking until its transfer ends or a time-out expires.
//
// The stand-in keeps the Windows client's contract: user agent "NORVO 5.2", no proxy, "Pragma" and
// "Cache-Control: no-cache" on every request, TLS for "https://" addresses (peers verified, TLS 1.2
// or later), 4096-byte upload blocks, and the Windows error numbers of that client in its messages
// (12002 time-out, 12007 name not resolved, 12029 cannot connect, 12030 connection aborted, 12156
// redirect failed, 12157 secure channel error, 12017 cancelled, 87 invalid header or verb; file
// errors 2, 3, 5). A status code of any value is returned, never raised.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/text/zoException.h"
#include "foundation/text/zoText.h"

namespace zo {

inline constexpr std::string_view kMsgInternetOpen = "internet open exception code ";
inline constexpr std::string_view kMsgInternetOpenUrl = "internet open url exception code ";
inline constexpr std::string_view kMsgInternetConnect = "internet connect exception code ";
inline constexpr std::string_view kMsgInternetOpenRequest = "internet open request exception code ";
inline constexpr std::string_view kMsgHttpSendRequest = "http send request exception code ";
inline constexpr std::string_view kMsgHttpQueryInfo = "http query info exception code ";
inline constexpr std::string_view kMsgFileHandle = "file handle exception code ";
// An upload whose status never arrived: kMsgUploadResponseCode + number + " (" + error text + ")".
inline constexpr std::string_view kMsgUploadResponseCode = "http response code ";
// A response body cut off after its status arrived.
inline constexpr std::string_view kMsgInternetReadFile = "internet read file exception code ";

// A failed step: the message is one of the texts above followed by the decimal error number.
class WinInetError : public Exception {
 public:
  WinInetError(std::string message, int32_t errorCode) : Exception(std::move(message)), errorCode_(errorCode) {}
  [[nodiscard]] int32_t ErrorCode() const noexcept { return errorCode_; }

 private:
  int32_t errorCode_;
};

// Upload progress: the file, the bytes sent so far, the file size and a flag passed as false.
// Counts beyond 32 bits are given as 0xFFFFFFFF.
using TzoHTTPProgressProc = std::function<void(const String& AFile, uint32_t AmtSent, uint32_t TotalAmt, bool Abort)>;

class WinInetClient {
 public:
  // GET AUrl with the raw header lines ARequestHeader ("Name: value", CR LF between them) added.
  // Returns the body; AResponseCode receives the status (0 until known) and AResponseHeader the
  // status line and header lines, each ended by CR LF, and one more CR LF. Throws WinInetError
  // (kMsgInternetOpenUrl) when no response arrives and (kMsgInternetReadFile) when the body breaks off.
  static AnsiString HTTPGet(StringView AUrl, int32_t& AResponseCode, AnsiStringView ARequestHeader,
                            AnsiString& AResponseHeader);
  static AnsiString HTTPGet(StringView AUrl, int32_t& AResponseCode);

  // PUT the file AFile in 4096-byte blocks to server, port (0: 443 for "https://", else 80) and path
  // of AUrl, calling Progress (when given) after each block. True when every byte of the file was
  // sent. After a 2xx status with DelFile the file is deleted (a failed deletion is not reported).
  // Throws WinInetError (kMsgFileHandle) when the file cannot be read and (kMsgUploadResponseCode)
  // when no status arrives.
  static bool HTTPPutFile(StringView AUrl, StringView AFile, int32_t& AResponseCode, AnsiString& AResponseHeader,
                          const TzoHTTPProgressProc& Progress, bool DelFile);
  static bool HTTPPutFile(StringView AUrl, StringView AFile, int32_t& AResponseCode,
                          const TzoHTTPProgressProc& Progress, bool DelFile);

  // Sends ABuffer with the verb ACommand (empty: "GET") and the header lines ARequestHeader to
  // server, port and path of AUrl as HTTPPutFile does; returns the response body. Throws WinInetError
  // (kMsgInternetOpenRequest) for a verb that is no token, (kMsgHttpSendRequest) when no response
  // arrives and (kMsgInternetReadFile) when the body breaks off.
  static AnsiString HTTPPutBuffer(StringView AUrl, AnsiStringView ABuffer, int32_t& AResponseCode,
                                  AnsiStringView ARequestHeader, AnsiString& AResponseHeader,
                                  AnsiStringView ACommand);
  static AnsiString HTTPPutBuffer(StringView AUrl, AnsiStringView ABuffer, int32_t& AResponseCode);

 protected:
  WinInetClient() = default;
};

}  // namespace zo
