// zoFileSaveLoad.h: whole files to and from byte strings, with size and digest checks (foundation/system).
// FileSaveLoad is stateless and reentrant; reach it through TzoFiles (zoFiles.h). Open-mode words are
// those of zoPosixFile.h; sharing is emulated with advisory locks between opens of this system.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

// Messages of MergeFiles' exceptions and their class names; the open failure is
// "Cannot open file \"<name>\". <system error text>".
inline constexpr std::string_view kFileOpenErrorClass = "EFOpenError";
inline constexpr std::string_view kReadErrorClass = "EReadError";
inline constexpr std::string_view kWriteErrorClass = "EWriteError";
inline constexpr std::string_view kMsgStreamReadError = "Stream read error";
inline constexpr std::string_view kMsgStreamWriteError = "Stream write error";

class FileSaveLoad {
 public:
  // Writes Data to FileName: appended (behind the bytes there) with Append when the file exists, else
  // as the file's whole new content. With MD5Check the digest of the whole file as it now stands must
  // equal MD5 exactly (32 upper-case hex digits); a written file is kept when it does not. Never throws;
  // false on any failure. A failed write never costs the old content: a new content is written beside
  // the file and renamed over it, an append that fails is cut back to the old length.
  static bool SaveStringToFile(StringView FileName, AnsiStringView Data, bool Append = false,
                               bool MD5Check = false, AnsiStringView MD5 = {});

  // Reads the whole file (below 2 GiB) into Data, opened with mode 32 (others may read). Never throws;
  // false on any failure: Data is unchanged when the open fails and holds the length asked for after a
  // short read.
  static bool LoadFileToString(StringView FileName, AnsiString& Data);
  // As above with the open-mode word AccessMode; pass it as uint16_t (an int literal picks MaxSize).
  static bool LoadFileToString(StringView FileName, AnsiString& Data, uint16_t AccessMode);
  // As above, reading at most MaxSize bytes (the first ones). Requires: MaxSize >= 0 (else false).
  static bool LoadFileToString(StringView FileName, AnsiString& Data, int32_t MaxSize);

  // Appends the content of FirstFileName to SecondFileName. False, and nothing opened, when either does
  // not exist (FileExists). Throws zo::Exception (kFileOpenErrorClass) when a file cannot be opened and
  // kMsgStreamReadError / kMsgStreamWriteError when the copy fails; the second file is then cut back to
  // its old length.
  static bool MergeFiles(StringView FirstFileName, StringView SecondFileName);
};

}  // namespace zo
