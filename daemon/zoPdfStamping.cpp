// zoPdfStamping.cpp: the two stamp engines and stamp removal through the PDF component.
#include "daemon/zoPdfStamping.h"

#include <exception>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "host/zoConsoleTools.h"
#include "imaging/zoImaging.h"
#include "platform/pdfcontrol/zoPdfControl.h"

namespace zo::daemon {
namespace {

constexpr std::u16string_view kPdfExtension = u".PDF";
constexpr std::string_view kStampObjectPrefix = "ZOSTAMP";
// The colour the PDF component draws every stamp in; the colour options serve the imaging engine only.
constexpr std::string_view kComponentStampColour = "AAAAAA";

void Log(DaemonState& State, TzoLogInfoType Type, StringView Msg, StringView RemoteAdr) {
  if (State.ConsoleTools != nullptr) State.ConsoleTools->Log(Type, Msg, RemoteAdr);
}

String WithoutFolder(StringView Path) {
  const size_t slash = Path.rfind(u'/');
  return String(slash == StringView::npos ? Path : Path.substr(slash + 1));
}

String ExceptionText(const std::exception& e) { return Utf8ToString(e.what()); }

std::string PageName(int32_t Page) { return "Pages[" + std::to_string(Page) + "]"; }

// Stamps every page of File with the PDF component: the stamps placed before are removed, then the
// object "ZOSTAMP<n>" is made, set up and placed; the file is saved in place.
void StampWithComponent(const String& File, const String& Text, const TStampOptions& Options) {
  platform::PdfControl control;
  control.SetReportState(1);
  const std::string file = StringToUtf8(File);
  control.OpenEx(file, "");
  const int32_t pages = control.PageCount();
  for (int32_t page = 1; page <= pages; ++page) {
    control.SetCurrentPage(page);
    auto objects = control.ObjectAttribute(PageName(page), "Objects");
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
      try {
        if (it->AttributeInt("ObjectType") == platform::kPdfObjectStamp) {
          it->SetSelected(true);
          control.DoCommandTool(platform::kPdfCommandDeleteSelected);
        }
      } catch (const std::exception&) {
        // An object that cannot be examined stays; the next one follows.
      }
    }
    const std::string name = std::string(kStampObjectPrefix) + std::to_string(page);
    control.CreateObject(platform::kPdfObjectText, name);
    platform::PdfControlObject stamp = control.GetObjectByName(name);
    stamp.SetAttribute("Left", Options.Left);
    stamp.SetAttribute("Top", Options.Top);
    stamp.SetAttribute("Text", StringToUtf8(Text));
    stamp.SetAttribute("TextFont", StringToUtf8(Options.Font) + "," + std::to_string(Options.Size) + ",100,0,0");
    stamp.SetAttribute("TextColor", kComponentStampColour);
    stamp.SetAttribute("TextAngle", Options.Rotation);
    stamp.SetAttribute("BorderWidth", 0);
    stamp.SetAttribute("TextRenderingMode", 1);
    platform::PdfControlObject placed = control.GetObjectByName(name);
    placed.SetSelected(true);
    control.DoCommandTool(platform::kPdfCommandPlaceSelected);
  }
  control.Save(file, platform::kPdfSaveFull);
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

// Font name (upper-cased) and rounded size of a TextFont text "Name,Size,...".
std::pair<String, int64_t> FontOf(StringView TextFont) {
  const size_t first = TextFont.find(u',');
  const String name = UpperCaseText(TextFont.substr(0, first));
  if (first == StringView::npos) return {name, 0};
  const StringView rest = TextFont.substr(first + 1);
  const StringView size = rest.substr(0, rest.find(u','));
  return {name, TzoMath::RoundExt(TzoConversion::StrToFloat(size, false, 0), rmNearest)};
}

const TStampRemoveDef* MatchingDef(const TStampRemoveDefs& Defs, StringView Text, StringView TextFont) {
  const auto [font, size] = FontOf(TextFont);
  for (const TStampRemoveDef& def : Defs) {
    // An empty TextPart occurs in no text: a fresh definition must not remove every text of a size.
    if (!def.TextPart.empty() && Text.find(def.TextPart) != StringView::npos && def.MinFontSize <= size &&
        size <= def.MaxFontSize && def.Font == font) {
      return &def;
    }
  }
  return nullptr;
}

// Removes the matching stamps of one open file; true when any was removed.
bool RemoveFromOpenFile(platform::PdfControl& Control, const TStampRemoveDefs& Defs) {
  bool fileChanged = false;
  size_t previous = 0;
  const int32_t pages = Control.PageCount();
  for (int32_t page = 1; page <= pages; ++page) {
    Control.SetCurrentPage(page);
    auto objects = Control.ObjectAttribute(PageName(page), "Objects");
    bool changed = false;
    size_t removed = 0;
    for (auto& object : objects) {
      try {
        const String font = Utf8ToString(object.AttributeText("TextFont"));
        if (!font.empty() && MatchingDef(Defs, Utf8ToString(object.AttributeText("Text")), font) != nullptr) {
          object.SetAttribute("Name", TzoTools::CreateId());
          const std::string name = object.AttributeText("Name");
          Control.DeleteObject(name, 0);
          Control.DoCommandTool(platform::kPdfCommandEndEdit);
          changed = true;
          ++removed;
        }
      } catch (const std::exception&) {
        // An object that cannot be examined stays; the next one follows.
      }
      // A page carries at most one stamp per definition, and as many as the page before.
      if (changed && (removed == Defs.size() || (removed == previous && previous > 0))) break;
    }
    previous = removed;
    fileChanged = fileChanged || changed;
  }
  return fileChanged;
}

}  // namespace

bool StampPdfBlobs(DaemonState& State, StringView RemoteAdr, StringView Text, TzoDocumentBlobs& BlobList) {
  const std::shared_lock lock(State.ConfigLock);
  try {
    const TStampOptions& options = State.StampOptions;
    const String text = Text.empty() ? options.Text : String(Text);
    for (TzoDocumentBlob& blob : BlobList) {
      if (!blob.Active || blob.Extension != kPdfExtension) continue;
      Log(State, zoLog_Debug, u"stamping " + WithoutFolder(blob.FileName) + u" with text " + text, RemoteAdr);
      switch (options.Engine) {
        case zoSE_AdultPDF: throw Exception(kMsgUnsupportedStampEngine);
        case zoSE_Amyuni: StampWithComponent(blob.FileName, text, options); break;
        case zoSE_GdPicture:
          // A file the imaging engine could not stamp stays as it was; the request goes on.
          (void)TzoImaging::Stamp(blob.FileName, text, options.Left, options.Top, options.Rotation, options.Font,
                                  options.Size, options.Red, options.Green, options.Blue, options.Alpha);
          break;
      }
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
    // A copy taken under the read lock: a configuration reload may replace the list meanwhile.
    TStampRemoveDefs defs;
    {
      const std::shared_lock lock(State.ConfigLock);
      defs = State.StampRemoveDefs;
    }
    platform::PdfControl control;
    control.SetReportState(0);
    for (const String& line : IndexList) {
      if (UpperCaseText(StringView(line).substr(0, 3)) != u"OBJ") continue;
      const size_t dot = line.rfind(u'.');
      if (dot == String::npos || UpperCaseText(StringView(line).substr(dot)) != kPdfExtension) continue;
      const size_t equals = line.find(u'=');
      const String path = BlobPath(State.TempPath, equals == String::npos ? StringView(line)
                                                                           : StringView(line).substr(equals + 1));
      control.OpenEx(StringToUtf8(path), "");
      if (RemoveFromOpenFile(control, defs)) control.Save(StringToUtf8(path), platform::kPdfSaveFull);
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
