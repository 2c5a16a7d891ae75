// zoImagingFiles.cpp: name parts and the one-step replacement of a source by its finished copy.
#include "imaging/zoImagingFiles.h"

#include <filesystem>
#include <system_error>

namespace zo::imaging_files {
namespace {

std::filesystem::path FsPath(StringView file) { return std::filesystem::path(StringToUtf8(file)); }

}  // namespace

String FileExtension(StringView FileName) {
  const size_t dot = FileName.rfind(u'.');
  if (dot == StringView::npos) return {};
  const size_t slash = FileName.rfind(u'/');
  if (slash != StringView::npos && slash > dot) return {};
  return String(FileName.substr(dot));
}

String FileFolder(StringView FileName) {
  const size_t slash = FileName.rfind(u'/');
  return slash == StringView::npos ? String() : String(FileName.substr(0, slash + 1));
}

bool ReplaceSource(StringView Replacement, StringView Source) {
  std::error_code error;
  const auto perms = std::filesystem::status(FsPath(Source), error).permissions();
  if (!error) std::filesystem::permissions(FsPath(Replacement), perms, error);
  std::filesystem::rename(FsPath(Replacement), FsPath(Source), error);
  return !error;
}

void DiscardFile(StringView FileName) noexcept {
  try {
    std::error_code ignored;
    std::filesystem::remove(FsPath(FileName), ignored);
  } catch (...) {
    // Conversion of the name failed; nothing was written under it.
  }
}

}  // namespace zo::imaging_files
