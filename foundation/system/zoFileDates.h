// zoFileDates.h: file times, file sizes and their display, free disk space (foundation/system).
// FileDates is stateless and reentrant; reach it through TzoFiles (zoFiles.h). Date-time values are
// local time. Nothing here raises: failures show in the result.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

class FileDates {
 public:
  // ---- Reading times ----

  // The creation time of Fname in local time with milliseconds. The file system's birth time where it
  // records one, else the last-write time (a file is never younger than its last write); 0 when Fname
  // names nothing.
  [[nodiscard]] static double GetFileCreationDate(StringView Fname);
  // The last-write time of Fname in local time with milliseconds; 0 when Fname names nothing.
  [[nodiscard]] static double GetFileChangeDate(StringView Fname);
  // The packed last-write time (2-second resolution) of the first entry matching FileName (any
  // attribute; "*" and "?" honoured); 0 when nothing matches or the time has no packed form.
  [[nodiscard]] static double GetFileDateTime(StringView FileName);
  // The creation time (as GetFileCreationDate) of the first entry matching AFileName; 0 when nothing
  // matches.
  [[nodiscard]] static double GetCreationTimeOfFile(StringView AFileName);

  // ---- Setting times ----

  // Sets one time of an existing file (opened for writing) or folder to the local DateTime. False when
  // the open fails or the system refuses the time; this system keeps no settable creation time, so
  // ftCreation always gives false.
  static bool SetFileTimesHelper(StringView FileName, double DateTime, TFileTimes Times);
  static bool SetFileLastWriteDate(StringView FileName, double DateTime);
  static bool SetFileLastAccessDate(StringView FileName, double DateTime);
  static bool SetFileCreationDate(StringView FileName, double DateTime);
  // Sets the last-write time of a file opened for reading and writing to NewDate in the packed form
  // (seconds rounded down to even); false when the open fails or NewDate has no packed form.
  static bool SetFileDate(StringView FileName, double NewDate);
  // Sets the last-write time of an existing file (opened for writing) or folder to now, packed form.
  static bool TouchFile(StringView FileName);
  // The destination's last-write time becomes the source's creation time. True unless something
  // raises, whatever the setter reports.
  static bool CopyFileDateAttribute(StringView SourceFilePath, StringView DestinationFilePath);
  // The destination's creation time (where settable) and last-write time become the source's. True
  // unless something raises, whatever the setters report.
  static bool CopyFileAllDateAttribute(StringView SourceFilePath, StringView DestinationFilePath);

  // ---- Sizes and space ----

  // 0 unless FileExists(SzFile); else the size of the first matching plain file.
  [[nodiscard]] static int64_t GetFileSize(StringView SzFile);
  // The size of the first entry matching SzFile (any attribute); -1 when nothing matches.
  [[nodiscard]] static int64_t GetFileSizeEx(StringView SzFile);
  // B / 1024, / 1048576, / 1073741824 with exactly two decimals, "." as point, halves rounded away
  // from zero ("1.50" for 1536 bytes as kilobytes).
  [[nodiscard]] static AnsiString ByteToKb(int64_t B);
  [[nodiscard]] static AnsiString ByteToMb(int64_t B);
  [[nodiscard]] static AnsiString ByteToGb(int64_t B);
  // B split into whole gigabytes, megabytes and kilobytes and the bytes left, zero units left out:
  // "2 GB 5 MB 10 Bytes"; "0 Bytes" for 0; a "-" in front of a negative count.
  [[nodiscard]] static String ByteToStr(int64_t B);
  // The free bytes the caller may use on the file system holding the absolute path Path (trimmed; the
  // nearest existing folder counts), in whole MiB with InMB; -1 for an empty or relative path, a path
  // beginning with "//" (a network name, not a local drive) or a file system that cannot be queried.
  [[nodiscard]] static int64_t GetFreeDiskSpace(StringView Path, bool InMB);
};

}  // namespace zo
