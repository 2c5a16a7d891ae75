// zoRegistryStore.h: the registry, kept as one text file per root (platform/registry).
// Machine roots (HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_CONFIG) are files
// "<root name>.reg" in the machine folder, HKEY_CURRENT_USER in the user folder; the file form is
// described in zoRegistryTree.h. Every write locks "<root name>.lock" beside the file, reads the file
// afresh, applies its change and renames a complete new file over the old one, so writers in several
// processes and threads never lose each other's changes and readers always see a whole file. Parsed
// files are cached process-wide (thread-safe) and re-read whenever the file on disk changes.
// All classes here may be used from any thread at the same time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoException.h"
#include "foundation/text/zoText.h"
#include "platform/registry/zoRegistryValue.h"

namespace zo::platform {

inline constexpr std::string_view kMsgRegistryReadFailed = "cannot read registry file";
inline constexpr std::string_view kMsgRegistryWriteFailed = "cannot write registry file";
inline constexpr std::string_view kMsgRegistryInvalidKey = "invalid registry key path";
inline constexpr std::string_view kMsgRegistryReadOnly = "registry key is open for reading only";

// A registry failure. The message is one of the kMsgRegistry texts; the file and errno (0 when none
// applies) are kept apart.
class RegistryError : public zo::Exception {
 public:
  RegistryError(std::string_view message, std::filesystem::path file = {}, int errorNumber = 0)
      : zo::Exception(std::string(message)), file_(std::move(file)), errorNumber_(errorNumber) {}

  [[nodiscard]] const std::filesystem::path& File() const noexcept { return file_; }
  [[nodiscard]] int ErrorNumber() const noexcept { return errorNumber_; }

 private:
  std::filesystem::path file_;
  int errorNumber_;
};

// Read opens a key for queries; Write also allows writing and deleting its values.
enum class RegistryAccess { Read, Write };

// The 32/64-bit registry view a caller asks for. There is one registry here, so it is accepted and
// ignored.
enum class RegistryView { Native, Force64, Force32 };

// Where the root files live.
struct RegistryFolders {
  std::filesystem::path machine;  // HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT, HKEY_USERS, HKEY_CURRENT_CONFIG
  std::filesystem::path user;     // HKEY_CURRENT_USER

  // machine: $NORVO_REGISTRY, else /etc/norvo/registry. user: $XDG_CONFIG_HOME/norvo/registry when
  // XDG_CONFIG_HOME is an absolute path, else <home>/.config/norvo/registry. Read at each call.
  [[nodiscard]] static RegistryFolders FromEnvironment();
};

// An open key: a root, a path and an access. It names the key rather than holding it, so it stays
// usable when other writers change the file. Reads of a key deleted meanwhile find nothing; writes
// through a Write key create it again.
class RegistryKey {
 public:
  [[nodiscard]] RegistryRoot Root() const noexcept { return root_; }
  // The path below the root, segments joined by "\" without a leading or trailing "\".
  [[nodiscard]] const zo::String& Path() const noexcept { return path_; }
  [[nodiscard]] RegistryAccess Access() const noexcept { return access_; }

  // Whether the value exists; the empty name is the default value. Throws RegistryError when the
  // file cannot be read.
  [[nodiscard]] bool ValueExists(StringView name) const;
  // The value with its type; nullopt when it does not exist. Throws RegistryError as ValueExists.
  [[nodiscard]] std::optional<RegistryValue> ReadValue(StringView name) const;
  // Value names in the order they were first written, each in the case it was created with.
  [[nodiscard]] std::vector<zo::String> ValueNames() const;
  // Subkey names, ordered by their upper-cased names, each in the case it was created with.
  [[nodiscard]] std::vector<zo::String> SubKeyNames() const;

  // Creates or replaces the value (an existing value keeps its name's case). Throws RegistryError
  // (kMsgRegistryReadOnly) on a Read key, or when the file cannot be written.
  void WriteValue(StringView name, const RegistryValue& value) const;
  // Deletes the value; false when it did not exist. Throws as WriteValue.
  bool DeleteValue(StringView name) const;

 private:
  friend class RegistryStore;
  RegistryKey(std::filesystem::path file, RegistryRoot root, std::vector<zo::String> segments,
              RegistryAccess access);

  std::filesystem::path file_;
  RegistryRoot root_;
  std::vector<zo::String> segments_;
  zo::String path_;
  RegistryAccess access_;
};

// The registry over one pair of folders. Cheap to make: it holds only the folder paths.
class RegistryStore {
 public:
  // Uses RegistryFolders::FromEnvironment().
  RegistryStore();
  explicit RegistryStore(RegistryFolders folders);

  [[nodiscard]] const RegistryFolders& Folders() const noexcept { return folders_; }
  // The file that holds a root.
  [[nodiscard]] std::filesystem::path RootFile(RegistryRoot root) const;

  // Opens an existing key ("\"-separated path below the root; a leading or trailing "\" is allowed,
  // the empty path is the root itself). Nullopt when the key does not exist or the path is invalid.
  // Throws RegistryError when the file cannot be read.
  [[nodiscard]] std::optional<RegistryKey> OpenKey(RegistryRoot root, StringView path, RegistryAccess access,
                                                   RegistryView view = RegistryView::Native) const;
  // Opens the key for writing, creating it and the missing keys along its path. Throws RegistryError
  // (kMsgRegistryInvalidKey) for an empty segment, CR, LF or NUL in a name or more than 512 levels,
  // or when the file cannot be written.
  RegistryKey CreateKey(RegistryRoot root, StringView path, RegistryView view = RegistryView::Native) const;
  // Whether the key exists; false for an invalid path. Throws RegistryError as OpenKey.
  [[nodiscard]] bool KeyExists(RegistryRoot root, StringView path) const;
  // Deletes the key with all its subkeys and values; false when it does not exist, the path is
  // invalid or names the root itself. Throws RegistryError when the file cannot be written.
  bool DeleteKey(RegistryRoot root, StringView path) const;
  // Moves a key with its values and subkeys to a new path in one write, creating the new path's
  // parents. False, changing nothing, when the old key does not exist, the new one exists, the new
  // path lies inside the old key, a path is invalid or the result would nest too deep.
  bool MoveKey(RegistryRoot root, StringView oldPath, StringView newPath) const;

 private:
  RegistryFolders folders_;
};

}  // namespace zo::platform
