// zoRequestRecord.h: the names of the files the document request in flight has in the temp folder, kept
// on disk while it runs, so the start after a kill removes what the killed run left of requests it never
// answered (daemon).
// The record is a file of the temp folder, named .~zo<16 hexadecimal digits>.req, made when the request
// names its first file and locked (flock) until it is removed, once the request has answered: one found
// unlocked was left by a process that ended. A RequestRecord serves one request at a time (document
// requests take DocLock) and is thread-safe.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/posix/zoUniqueFd.h"

namespace zo::daemon {

class RequestRecord final {
 public:
  RequestRecord() = default;
  // Removes the record; the files it named stay.
  ~RequestRecord() { Clear(); }
  RequestRecord(const RequestRecord&) = delete;
  RequestRecord& operator=(const RequestRecord&) = delete;

  // Adds Name, a file directly in Folder (the temp folder, ending in "/"), before the file is made or
  // taken over; the record is made on first use. Never throws: a name that cannot be recorded is left to
  // the sweep of old files, as before there were records.
  void Note(const std::string& Folder, std::string_view Name) noexcept;
  // The request in flight has answered (or removed its files itself): its record goes; the files it named
  // stay.
  void Clear() noexcept;

  // When Name in the folder Dir is a record that a process which ended left, and belongs to this
  // process's user: removes every regular file of that user it names in Dir, then the record. Returns
  // how many files went; 0 for anything else. Never follows a link; never throws.
  static size_t RemoveLeftFiles(int Dir, const std::string& Name) noexcept;
  [[nodiscard]] static bool IsRecordName(std::string_view Name) noexcept;

 private:
  bool Open(const std::string& Folder) noexcept;

  std::mutex mutex_;
  std::string folderPath_;
  platform::UniqueFd folder_;  // kept from request to request
  platform::UniqueFd file_;    // the record of the request in flight, locked
  std::string name_;
  uint64_t size_ = 0;
};

}  // namespace zo::daemon
