// zoPrivateFolder.h: a throw-away folder of one's own, removed with all it holds (platform/office).
// While it is in use, until it is gone, the folder is locked (flock on the folder itself), so a sweep
// tells the folders a crash left (TakeAbandoned) from those a running process of any program still uses.
// A PrivateFolder is move-only and not synchronised; distinct objects may be used on distinct threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/zoTreeRemoval.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {

class PrivateFolder final {
 public:
  // Creates a new folder (mode 0700) named prefix + six random characters in parent, or in the
  // system's temp folder ($TMPDIR, else /tmp) when parent is empty, and locks it. Throws zo::Exception
  // with the system's reason when it cannot be made.
  explicit PrivateFolder(const std::string& parent = {}, std::string_view prefix = "zo");
  // Removes the folder and everything in it as RemoveBy does, within kRemovalTime; never throws.
  ~PrivateFolder();
  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // The folder's absolute path, without a trailing "/".
  [[nodiscard]] const std::string& Path() const noexcept { return path_; }
  // A descriptor of the folder opened when it was made, for work beneath it that no later change of a
  // path can redirect; it lives as long as the object.
  [[nodiscard]] int Descriptor() const noexcept { return fd_.Get(); }

  // Removes the folder and everything in it, whatever its depth, until deadline, then leaves the rest
  // (all of it when the deadline has passed) to the background remover (platform/posix/zoTreeRemoval.h),
  // so a caller that holds a lock for a conversion does not hold it past the conversion's time limit; the
  // object holds no folder afterwards. The entry that could not be removed, if any (it stays, with
  // what holds it). Call it only once nothing writes in the folder any more. Never throws.
  std::optional<RemovalFailure> RemoveBy(RemovalClock::time_point deadline) noexcept;
  // Leaves the folder to the background remover, which removes it once the process of writerEnd (a
  // pidfd, for a converter that was killed and has not ended yet) has ended, keeping the descriptors of
  // held open until then (a lease the writer's processes must keep); the object holds no folder
  // afterwards. Never throws.
  void RemoveOnceEnded(UniqueFd writerEnd, std::vector<UniqueFd> held = {}) noexcept;

  static constexpr std::chrono::milliseconds kRemovalTime{1000};

  // The entry name of the folder parent when no process holds its lock: a private folder (or a temp file
  // of zoFileIo's CreateTempFile) that a crash or a kill left, opened without following a link, with
  // its lock now held by the returned descriptor so no one takes it up meanwhile. An empty descriptor
  // when it is in use, gone, or not a folder or regular file. Never throws.
  [[nodiscard]] static UniqueFd TakeAbandoned(int parent, const std::string& name) noexcept;

 private:
  std::string path_;
  UniqueFd fd_;
};

}  // namespace zo::platform
