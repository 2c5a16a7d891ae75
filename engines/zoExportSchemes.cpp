// zoExportSchemes.cpp: loading export schemes and running a document through their steps (engines).
// A run of two or more steps hands every engine copies of the blob files in a private work folder, so
// no engine disturbs the files the next one receives; the folder goes when the run ends.
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "config/zoNorvo.h"
#include "engines/zoEngineManagerEvo2.h"
#include "engines/zoEngineSupport.h"
#include "foundation/system/zoFiles.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStrings.h"

namespace zo {

namespace {

using engine_support::NamePart;

constexpr StringView kExportSchemeRoot = u"/norvo/Schemes/Export/";

// The private copies of one run: a new work folder and one file name in it per active blob.
class WorkCopies {
 public:
  // Names the copies of the active blobs: the caller's file name, with "-1", "-2", ... before the
  // extension where two blobs bring the same name, so no blob is ever exported with another's file.
  explicit WorkCopies(const TzoDocumentBlobs& blobs)
      : folder_(TzoNorvo::GetTempWorkPath()), names_(blobs.size()) {
    std::set<String> taken;
    for (size_t i = 0; i < blobs.size(); ++i) {
      if (!blobs[i].Active) continue;
      String name(NamePart(blobs[i].FileName));
      if (name.empty() || name == u"." || name == u"..") name = u"blob";
      const size_t dot = name.rfind(u'.');
      const String stem = dot == String::npos || dot == 0 ? name : name.substr(0, dot);
      const String extension = dot == String::npos || dot == 0 ? String() : name.substr(dot);
      String candidate = name;
      for (int n = 1; taken.count(UpperCaseText(candidate)) != 0; ++n) {
        candidate = stem + u"-" + DecimalText(n) + extension;
      }
      taken.insert(UpperCaseText(candidate));
      names_[i] = folder_ + candidate;
    }
  }
  ~WorkCopies() {
    // The engines may leave more than the copies behind: the folder is ours, so all of it goes.
    std::error_code error;
    std::filesystem::remove_all(StringToUtf8(folder_), error);
  }
  WorkCopies(const WorkCopies&) = delete;
  WorkCopies& operator=(const WorkCopies&) = delete;

  // Points the work list at the copies, making again every copy an earlier engine removed. Entries
  // that are not active lose their file name, so nothing reaches the caller's files.
  void Prepare(const TzoDocumentBlobs& blobs, TzoDocumentBlobs& work) const {
    for (size_t i = 0; i < blobs.size(); ++i) {
      if (!blobs[i].Active) {
        work[i].FileName.clear();
        continue;
      }
      work[i].FileName = names_[i];
      if (!engine_support::IsPlainFile(names_[i])) (void)TzoFiles::CopyFile32(blobs[i].FileName, names_[i]);
    }
  }

 private:
  String folder_;
  std::vector<String> names_;
};

}  // namespace

bool TzoEngineManager::ClearExportSchemes() {
  ExportSchemes.clear();
  return true;
}

bool TzoEngineManager::AddExportStep(int32_t SchemeId, StringView Exportservice,
                                     StringView FieldMappingScheme, StringView Destination) {
  if (TzoStrings::IsEmptyW(Exportservice, true)) throw Exception(u"empty exportservice not allowed");
  if (!DownloadEngine(Exportservice, zoET_ExportService, DefEnginePath, true, u"")) throw Exception(Message);
  const int32_t engineId = GetEngineIntId(zoET_ExportService, Exportservice);
  if (engineId < 0 || SchemeId < 0 || static_cast<size_t>(SchemeId) >= ExportSchemes.size()) return false;
  TExportStep step;
  step.EngineId = engineId;
  step.Exportservice = String(Exportservice);
  step.FieldMappingScheme = String(FieldMappingScheme);
  step.Destination = String(Destination);
  ExportSchemes[static_cast<size_t>(SchemeId)].Steps.push_back(std::move(step));
  return true;
}

bool TzoEngineManager::LoadExportScheme(StringView Scheme) {
  Message.clear();
  try {
    const String key = String(kExportSchemeRoot) + TzoConfigManager::Convert2NamedRelKey(Scheme);
    TzoConfigManager& cm = *ConfigManager;

    int32_t id = engine_support::SchemeRecord(ExportSchemes, GetExportSchemeIntId(Scheme), Scheme);
    if (id < 0) id = engine_support::AddSchemeRecord(ExportSchemes, Scheme);
    const size_t index = static_cast<size_t>(id);
    if (ExportSchemes[index].Initialized && !ExportSchemes[index].Update) return true;

    const String steps =
        engine_support::ValueText(cm.GetConfigValue(key, u"Steps", Variant::Text(u""), false));
    if (TzoStrings::IsEmptyW(steps, true))
      throw Exception(u"export scheme steps empty (" + cm.Message() + u")");

    ExportSchemes[index].Steps.clear();
    for (const String& item : engine_support::CommaItems(steps)) {
      TProperties properties;
      if (!engine_support::StepProperties(cm, key, item, properties)) {
        throw Exception(u"unable to load exportscheme properties for step " + item);
      }
      auto value = [&](StringView name) { return engine_support::PropertyText(cm, name, properties); };
      if (!AddExportStep(id, value(u"Exportservice"), value(u"FieldMappingScheme"), value(u"Destination"))) {
        throw Exception(u"unable to add export step " + item);
      }
    }

    ExportSchemes[index].Initialized = true;
    ExportSchemes[index].Update = false;
    Message = u"export scheme " + String(Scheme) + u" successfully loaded";
    return true;
  } catch (const std::exception& e) {  // our Exception's what() is its message
    Message =
        u"error loading export scheme definition " + String(Scheme) + u" (" + Utf8ToString(e.what()) + u")";
  }
  return false;
}

bool TzoEngineManager::ExecuteExportScheme(StringView Scheme, String& Step,
                                           const TzoDocumentFields& IndexList,
                                           const TzoMetaTableData& PosData, TzoDocumentBlobs& BlobList,
                                           String& EngineBuffer, StringView Destination, StringView Subject) {
  return ExecuteExportScheme(Scheme, Step, IndexList, BlobList, PosData, Destination, Subject, false, true,
                             EngineBuffer, "", false, false, "");
}

bool TzoEngineManager::ExecuteExportScheme(StringView Scheme, String& Step,
                                           const TzoDocumentFields& IndexList, TzoDocumentBlobs& BlobList,
                                           const TzoMetaTableData& PosData, StringView Destination,
                                           StringView Subject, bool DeleteFiles, bool DelOnError,
                                           String& EngineBuffer, AnsiStringView StackId, bool StackStart,
                                           bool StackEnd, AnsiStringView DocId) {
  const engine_support::Clock::time_point started = engine_support::Clock::now();
  Message.clear();
  auto log = [this](const String& text) { engine_support::Log(*this, zoLog_Debug, text); };
  try {
    log(u"executing exportscheme " + String(Scheme) + (Step.empty() ? String() : u" (step " + Step + u")"));

    int32_t id = GetExportSchemeIntId(Scheme);
    if (id < 0 || !ExportSchemes[static_cast<size_t>(id)].Initialized ||
        ExportSchemes[static_cast<size_t>(id)].Update) {
      if (!LoadExportScheme(Scheme)) throw Exception(Message);
      id = GetExportSchemeIntId(Scheme);
    }
    // A name with outer blanks is loaded under its untrimmed name, which the lookup never finds.
    if (id < 0) throw Exception(u"export scheme " + String(Scheme) + u" is not initialized");
    if (!ExportSchemes[static_cast<size_t>(id)].Initialized) {
      throw Exception(u"export scheme " + ExportSchemes[static_cast<size_t>(id)].Name +
                      u" is not initialized");
    }
    // A copy: loading a mapping scheme or an engine never touches it, but no reference is held across a step.
    const TExportSteps steps = ExportSchemes[static_cast<size_t>(id)].Steps;

    size_t start = 0;
    if (!Step.empty()) {
      for (size_t s = 0; s < steps.size(); ++s) {
        if (steps[s].Exportservice == Step) {
          start = s;
          break;
        }
      }
    }

    TzoDocumentBlobs work = BlobList;
    std::unique_ptr<WorkCopies> copies;
    if (steps.size() >= start + 2) copies = std::make_unique<WorkCopies>(BlobList);

    for (size_t s = start; s < steps.size(); ++s) {
      const TExportStep& step = steps[s];
      Step = step.Exportservice;
      if (copies) copies->Prepare(BlobList, work);

      TzoDocumentFields fields;
      TzoMetaTableData table;
      if (step.FieldMappingScheme.empty()) {
        fields = IndexList;
        table = PosData;
      } else {
        if (!LoadMappingScheme(step.FieldMappingScheme)) throw Exception(Message);
        const int32_t mapping = GetMappingSchemeIntId(step.FieldMappingScheme);
        fields = ApplyMappingScheme(mapping, IndexList);
        table = ApplyMappingScheme(mapping, PosData);
      }
      const StringView destination = step.Destination.empty() ? Destination : StringView(step.Destination);
      const bool lastStep = s + 1 == steps.size();
      if (!ExecuteExport(step.EngineId, fields, work, table, destination, Subject, lastStep && DeleteFiles,
                         false, EngineBuffer, StackId, StackStart, StackEnd, DocId)) {
        throw Exception(Message);
      }
    }
    copies.reset();

    Message = u"exportscheme successfully processed (" + engine_support::ElapsedMs(started) + u"ms)";
    Step.clear();
    log(Message);
    return true;
  } catch (const std::exception& e) {  // our Exception's what() is its message
    Message = Utf8ToString(e.what());
  }
  // The work copies are gone by now. The caller's own files go only when deletion was asked for: a
  // document whose export failed must not lose its only copy unless the caller wants exactly that.
  if (DelOnError && DeleteFiles) {
    for (const TzoDocumentBlob& blob : BlobList) {
      if (blob.Active && !blob.FileName.empty()) TzoFiles::ForceDeleteFile(blob.FileName);
    }
  }
  return false;
}

}  // namespace zo
