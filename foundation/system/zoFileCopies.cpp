#include "foundation/system/zoFileCopies.h"

#include <string>

#include "foundation/system/zoFileOperations.h"
#include "foundation/system/zoMD5.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringSearch.h"

namespace zo {
namespace {

StringView NamePart(StringView path) {
  const size_t slash = path.rfind(u'/');
  return slash == StringView::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool FileCopies::CompareFile(StringView FileOne, StringView FileTwo) {
  return TzoMD5::GetMD5FromFile(FileOne, kOpenReadShareDenyWrite) ==
         TzoMD5::GetMD5FromFile(FileTwo, kOpenReadShareDenyWrite);
}

bool FileCopies::CompareFile(StringView FileOne, StringView FileTwo, bool CheckFileExistsOne,
                             bool CheckFileExistsTwo, bool /*CompareFileName*/) {
  const bool oneExists = FileOperations::FileExists(FileOne);
  const bool twoExists = FileOperations::FileExists(FileTwo);
  if (CheckFileExistsOne && !oneExists) throw Exception(std::string(kMsgFile1NotExists));
  if (CheckFileExistsTwo && !twoExists) throw Exception(std::string(kMsgFile2NotExists));
  if (!oneExists || !twoExists) return false;
  if (!StringSearch::EqualsW(NamePart(FileOne), NamePart(FileTwo), false, true)) return false;
  return CompareFile(FileOne, FileTwo);
}

}  // namespace zo
