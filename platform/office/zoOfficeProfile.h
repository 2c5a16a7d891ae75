// zoOfficeProfile.h: LibreOffice user profiles for single conversions, copied from a template that is
// prepared once (platform/office). Templates are kept in memory, one per converter set-up, behind one
// lock; every function is safe on any thread.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace zo::platform {

class PrivateFolder;

// The name of the profile folder in a job folder.
inline constexpr std::string_view kProfileFolderName = "profile";

// Prepares a template: runs LibreOffice once in job (a fresh private folder) with the profile folder
// kProfileFolderName inside it (which holds the settings of WriteOfficeSettings) and answers whether it
// ended well, the profile then complete. What it leaves is read back as a converter's output is: regular
// files with one link only, within a bound.
using ProfilePreparation = std::function<bool(PrivateFolder& job)>;

// Writes the settings every profile carries into profileFolder (created when missing): links are
// never updated, linked content of documents from untrusted places is not loaded, macros never run.
// Throws zo::Exception when they cannot be written.
void WriteOfficeSettings(const std::string& profileFolder);

// Makes profileFolder (which must not exist) the user profile of one conversion: a copy of the template
// kept for setUp, or only the settings of WriteOfficeSettings when no template could be prepared for it.
// The first call for a set-up prepares its template through prepare, in a private folder made in
// tempParent (empty: the system's temp folder) and removed afterwards; calls for the same or another
// set-up wait meanwhile, until deadline at the latest: false, writing nothing, when it passed while
// waiting. A failed preparation is tried again by the next call. Throws zo::Exception when the profile
// cannot be written.
[[nodiscard]] bool WriteOfficeProfile(const std::string& profileFolder, const std::string& setUp,
                                      const std::string& tempParent, const ProfilePreparation& prepare,
                                      std::chrono::steady_clock::time_point deadline);

}  // namespace zo::platform
