// zoImagingFiles.cpp: name parts of files (imaging).
#include "imaging/zoImagingFiles.h"

namespace zo::imaging_files {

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

}  // namespace zo::imaging_files
