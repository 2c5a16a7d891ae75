// zoStampWork.cpp: the two stamp engines and stamp removal through the PDF component.
#include "daemon/stamper/zoStampWork.h"

#include <exception>
#include <string>
#include <utility>

#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "imaging/zoImaging.h"
#include "platform/pdfcontrol/zoPdfControl.h"

namespace zo::daemon {
namespace {

constexpr std::string_view kStampObjectPrefix = "ZOSTAMP";
// The colour the PDF component draws every stamp in; the colour options serve the imaging engine only.
constexpr std::string_view kComponentStampColour = "AAAAAA";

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

bool RemoveStamps(const String& File, const TStampRemoveDefs& Defs) {
  platform::PdfControl control;
  control.SetReportState(0);
  const std::string file = StringToUtf8(File);
  control.OpenEx(file, "");
  if (!RemoveFromOpenFile(control, Defs)) return false;
  control.Save(file, platform::kPdfSaveFull);
  return true;
}

bool Stamp(const String& File, const String& Text, const TStampOptions& Options) {
  switch (Options.Engine) {
    case zoSE_AdultPDF: break;
    case zoSE_Amyuni: StampWithComponent(File, Text, Options); return true;
    case zoSE_GdPicture:
      return TzoImaging::Stamp(File, Text, Options.Left, Options.Top, Options.Rotation, Options.Font, Options.Size,
                               Options.Red, Options.Green, Options.Blue, Options.Alpha);
  }
  throw Exception(kMsgUnsupportedStampEngine);
}

}  // namespace

bool RunStampJob(const StampJob& Job) {
  return Job.Kind == StampJobKind::kStamp ? Stamp(Job.File, Job.Text, Job.Options)
                                          : RemoveStamps(Job.File, Job.RemoveDefs);
}

}  // namespace zo::daemon
