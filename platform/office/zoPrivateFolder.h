// zoPrivateFolder.h: a throw-away folder of one's own, removed with all it holds (platform/office).
// A PrivateFolder is move-only and not synchronised; distinct objects may be used on distinct threads.
#pragma once

#include <string>
#include <string_view>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {

class PrivateFolder final {
 public:
  // Creates a new folder (mode 0700) named prefix + six random characters in parent, or in the
  // system's temp folder ($TMPDIR, else /tmp) when parent is empty. Throws zo::Exception with the
  // system's reason when it cannot be made.
  explicit PrivateFolder(const std::string& parent = {}, std::string_view prefix = "zo");
  // Removes the folder and everything in it; never throws.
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

 private:
  void Remove() noexcept;
  std::string path_;
  UniqueFd fd_;
};

}  // namespace zo::platform
