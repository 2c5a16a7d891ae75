// zoTrash.h: files moved to the freedesktop.org Trash of their volume, as file managers and
// `gio trash` do (platform/trash).
// Stateless. Safe on any thread while nobody changes the environment (setenv) meanwhile; two calls
// for equal names never take the same trash name, because the .trashinfo file is created exclusively
// before the file is moved.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zo::platform {

// Where a trashed file went.
struct TrashedFile {
  std::string file;  // its entry in the trash's files/ folder
  std::string info;  // its .trashinfo in the trash's info/ folder
};

// The user's home trash: $XDG_DATA_HOME/Trash when that variable holds an absolute path, else
// $HOME/.local/share/Trash (the password database's home when HOME is unset). Empty when there is no
// home at all. Nothing is created.
[[nodiscard]] std::string HomeTrashFolder();

// Moves path (a file, a folder, or a link itself, never what it points to) into the trash of its
// volume: the home trash when path lies on the home trash's mount, else the trash at the top of
// path's mount: $topdir/.Trash/$uid when an administrator made $topdir/.Trash a sticky folder, else
// $topdir/.Trash-$uid. Missing trash folders are made (mode 0700); a trash folder that is a link (at
// the top of a mount), belongs to someone else or lets others write is never used. The .trashinfo
// names the original path (relative to $topdir in a volume's trash) and the local deletion time; a
// name already in the trash gets ".2", ".3", ... appended. std::nullopt when any step fails; path
// then stays where it was.
[[nodiscard]] std::optional<TrashedFile> MoveToTrash(std::string_view path);

}  // namespace zo::platform
