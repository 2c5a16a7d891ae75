// zoPdfStamping.cpp: which PDF blobs are stamped or lose their stamps; each file is done by the stamp
// helper in a child process (zoStampChild).
#include "daemon/zoPdfStamping.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "daemon/zoBaseConfiguration.h"
#include "daemon/zoClientLog.h"
#include "daemon/zoStampChild.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoLogText.h"
#include "host/zoConsoleTools.h"
#include "platform/fonts/zoFontLookup.h"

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

std::optional<String> StampFontProblem(StringView Family) {
  const platform::FontLookupStatus status =
      platform::FindFontFace(StringToUtf8(Family), true, false, platform::FontList::kInstalledNow).status;
  if (status == platform::FontLookupStatus::kFound) return std::nullopt;
  const String font = u"the StampFont " + LogSafeText(Family) + u" of " + kBasicsNode;
  switch (status) {
    case platform::FontLookupStatus::kFamilyNotFound:
      return font + u" is not installed (`fc-list : family` lists the families that are)";
    case platform::FontLookupStatus::kStyleNotFound:
      return font + u" has no bold face, which the stamp is drawn in";
    case platform::FontLookupStatus::kNotTrueType:
      return font + u" is no TrueType or OpenType font";
    default:
      return font + u" cannot be looked up (fontconfig cannot be set up)";
  }
}

std::optional<String> StampPdfBlobs(DaemonState& State, StringView RemoteAdr, StringView Text,
                                    TzoDocumentBlobs& BlobList) {
  const std::shared_lock lock(State.ConfigLock);
  String cause;
  try {
    const TStampOptions& options = State.StampOptions;
    const TStampLimits& limits = State.StampLimits;
    const auto deadline = Deadline(limits);
    StampJob job;
    job.Text = Text.empty() ? options.Text : String(Text);
    job.Options = options;
    std::optional<std::optional<String>> fontProblem;  // asked at the first PDF
    for (TzoDocumentBlob& blob : BlobList) {
      if (!blob.Active || blob.Extension != kPdfExtension) continue;
      const String name = WithoutFolder(blob.FileName);
      Log(State, zoLog_Debug,
          u"stamping " + name + u" with text " + ClientTextForLog(job.Text, State.LogMask()), RemoteAdr);
      if (options.Engine == zoSE_AdultPDF) throw Exception(kMsgUnsupportedStampEngine);
      // The helper leaves every page as it was without the font; the request goes on, but not unseen.
      if (!fontProblem) fontProblem = StampFontProblem(options.Font);
      if (*fontProblem) Log(State, zoLog_Warning, name + u" stays unstamped: " + **fontProblem, RemoteAdr);
      job.File = blob.FileName;
      // A file the imaging engine could not stamp stays as it was; the request goes on.
      (void)RunStampChild(Helper(State), job, limits, deadline, State.LogMask());
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    cause = ExceptionText(e);
  } catch (...) {
    cause = u"unknown exception";
  }
  Log(State, zoLog_Error, u"error during pdf stamping (" + cause + u")", RemoteAdr);
  return cause;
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
      job.File = BlobPath(State.TempPath,
                          equals == String::npos ? StringView(line) : StringView(line).substr(equals + 1));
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
