// zoPdfStamping.cpp: which PDF blobs are stamped or lose their stamps; each file is done by the stamp
// helper in a child process (zoStampChild).
#include "daemon/zoPdfStamping.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "daemon/zoClientLog.h"
#include "daemon/zoStampChild.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "host/zoConsoleTools.h"

namespace zo::daemon {
namespace {

constexpr std::u16string_view kPdfExtension = u".PDF";

void Log(DaemonState& State, TzoLogInfoType Type, StringView Msg, StringView RemoteAdr) {
  if (State.ConsoleTools != nullptr) State.ConsoleTools->Log(Type, Msg, RemoteAdr);
}

String WithoutFolder(StringView Path) {
  const size_t slash = Path.rfind(u'/');
  return String(slash == StringView::npos ? Path : Path.substr(slash + 1));
}

String ExceptionText(const std::exception& e) { return ExceptionMessage(e); }

std::string Helper(const DaemonState& State) {
  return State.StampHelper.empty() ? DefaultStampHelper() : State.StampHelper;
}

// The end of the time all children of one call may take together.
std::chrono::steady_clock::time_point Deadline(const TStampLimits& Limits) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(std::max(Limits.TimeSeconds, 1));
}

// The file an entry value names: a bare file name, or one with TempPath before it. Anything that would
// reach outside TempPath (folders, "..", control characters) is refused.
String BlobPath(const String& TempPath, StringView Value) {
  StringView name = Value;
  if (!TempPath.empty() && name.starts_with(TempPath)) name.remove_prefix(TempPath.size());
  const bool bad = name.empty() || name == u"." || name == u".." ||
                   name.find_first_of(u"/\\") != StringView::npos ||
                   std::any_of(name.begin(), name.end(), [](char16_t c) { return c < 32 || c == 127; });
  if (bad) throw Exception(u"invalid blob file name (" + String(Value) + u")");
  return TempPath + String(name);
}

}  // namespace

bool StampPdfBlobs(DaemonState& State, StringView RemoteAdr, StringView Text, TzoDocumentBlobs& BlobList) {
  const std::shared_lock lock(State.ConfigLock);
  try {
    const TStampOptions& options = State.StampOptions;
    const TStampLimits& limits = State.StampLimits;
    const auto deadline = Deadline(limits);
    StampJob job;
    job.Text = Text.empty() ? options.Text : String(Text);
    job.Options = options;
    for (TzoDocumentBlob& blob : BlobList) {
      if (!blob.Active || blob.Extension != kPdfExtension) continue;
      Log(State, zoLog_Debug,
          u"stamping " + WithoutFolder(blob.FileName) + u" with text " +
              ClientTextForLog(job.Text, State.LogMask()),
          RemoteAdr);
      if (options.Engine == zoSE_AdultPDF) throw Exception(kMsgUnsupportedStampEngine);
      job.File = blob.FileName;
      // A file the imaging engine could not stamp stays as it was; the request goes on.
      (void)RunStampChild(Helper(State), job, limits, deadline, State.LogMask());
    }
    return true;
  } catch (const std::exception& e) {
    Log(State, zoLog_Error, u"error during pdf stamping (" + ExceptionText(e) + u")", RemoteAdr);
  } catch (...) {
    Log(State, zoLog_Error, u"error during pdf stamping (unknown exception)", RemoteAdr);
  }
  return false;
}

bool RemovePdfStamps(DaemonState& State, StringView RemoteAdr, const std::vector<String>& IndexList) {
  try {
    // Copies taken under the read lock: a configuration reload may replace them meanwhile.
    StampJob job;
    job.Kind = StampJobKind::kRemoveStamps;
    TStampLimits limits;
    {
      const std::shared_lock lock(State.ConfigLock);
      job.RemoveDefs = State.StampRemoveDefs;
      limits = State.StampLimits;
    }
    const auto deadline = Deadline(limits);
    for (const String& line : IndexList) {
      if (UpperCaseText(StringView(line).substr(0, 3)) != u"OBJ") continue;
      const size_t dot = line.rfind(u'.');
      if (dot == String::npos || UpperCaseText(StringView(line).substr(dot)) != kPdfExtension) continue;
      const size_t equals = line.find(u'=');
      job.File = BlobPath(State.TempPath, equals == String::npos ? StringView(line) : StringView(line).substr(equals + 1));
      (void)RunStampChild(Helper(State), job, limits, deadline, State.LogMask());
    }
    return true;
  } catch (const std::exception& e) {
    Log(State, zoLog_Error, u"error removing pdf stamp (" + ExceptionText(e) + u")", RemoteAdr);
  } catch (...) {
    Log(State, zoLog_Error, u"error removing pdf stamp (unknown exception)", RemoteAdr);
  }
  return false;
}

}  // namespace zo::daemon
