#include "foundation/system/zoFileListings.h"

#include <zip.h>

#include <memory>
#include <string>

#include "foundation/system/zoFileOperations.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoStringCore.h"

namespace zo {
namespace {

// An archive that is discarded (left unchanged on disk) unless it is closed successfully.
using ZipArchive = std::unique_ptr<zip_t, decltype([](zip_t* z) { zip_discard(z); })>;

// The text up to and with the last "/"; empty when there is none.
StringView FolderPart(StringView path) {
  const size_t slash = path.rfind(u'/');
  return slash == StringView::npos ? StringView{} : path.substr(0, slash + 1);
}

StringView NamePart(StringView path) {
  const size_t slash = path.rfind(u'/');
  return slash == StringView::npos ? path : path.substr(slash + 1);
}

bool AddEntry(zip_t* archive, const std::string& name, zip_source_t* source) {
  if (source == nullptr) return false;
  if (zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source);  // ownership passes to the archive only on success
    return false;
  }
  return true;
}

}  // namespace

bool FileListings::AddFileToZip(StringView InFile, StringView ZipFile, AnsiStringView Data) {
  try {
    if (!FileOperations::FileExists(InFile) && strings_detail::TrimView(Data).empty()) return false;
    const std::string name = StringToUtf8(NamePart(InFile));
    if (name.empty()) return false;
    int error = 0;
    ZipArchive archive(zip_open(StringToUtf8(ZipFile).c_str(), ZIP_CREATE, &error));
    if (!archive) return false;
    if (zip_set_archive_comment(archive.get(), nullptr, 0) < 0) return false;
    // The archive reads the source when it is closed, so Data must outlive zip_close: it does.
    zip_source_t* source = Data.empty()
                               ? zip_source_file(archive.get(), StringToUtf8(InFile).c_str(), 0, -1)
                               : zip_source_buffer(archive.get(), Data.data(), Data.size(), 0);
    if (!AddEntry(archive.get(), name, source)) return false;
    if (zip_close(archive.get()) < 0) return false;  // the guard discards the failed archive
    archive.release();
    return true;
  } catch (...) {  // the contract: every failure is false
    return false;
  }
}

uint32_t FileListings::GetFileListByFileAgeInMinutes(StringView Path, uint32_t Minutes, TStringList& FileList,
                                                     TFileAge FileAge, int32_t Attributes, int32_t MaxFiles) {
  uint32_t count = 0;
  try {
    FileList.SetSorted(true);
    FileList.SetDuplicates(dupIgnore);
    const String folder(FolderPart(Path));
    const std::string mask = StringToUtf8(NamePart(Path));
    const std::string folderBytes = folder.empty() ? std::string("./") : StringToUtf8(folder);
    for (const posix::FoundEntry& entry : posix::FindEntries(folderBytes, mask, posix::kAttrAny)) {
      const bool skipped = (entry.attributes & (posix::kAttrDirectory | 8U)) != 0 ||
                           (entry.attributes & static_cast<uint32_t>(Attributes)) == 0;
      if (!skipped) {
        const String full = folder + Utf8ToString(entry.name);
        bool taken = Minutes == 0;
        if (!taken) {
          const int64_t age = FileOperations::GetFileAgeInMinutes(full);
          taken = FileAge == faYounger ? age <= static_cast<int64_t>(Minutes) : age >= static_cast<int64_t>(Minutes);
        }
        if (taken) {
          FileList.Add(full);
          ++count;
        }
      }
      if (MaxFiles >= 1 && FileList.Count() >= MaxFiles) break;
    }
  } catch (...) {  // a failure ends the listing with the count reached
  }
  return count;
}

}  // namespace zo
