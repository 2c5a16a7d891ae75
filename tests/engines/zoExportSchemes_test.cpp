// Tests of TzoEngineManager's export schemes: scheme and engine nodes in a real SQLite configuration,
// the test engine library downloaded from them, and real files delivered into destination folders.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoException.h"
#include "tests/engines/zoExportTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;
using test::Exists;

// Root of the export scheme nodes: Steps writes the scheme's node directly under it, and Step
// writes each step's node one level below, as root + scheme + "/" + step.
constexpr char16_t kSchemeRoot[] = u"/norvo/Schemes/Export/";

// Builds scheme and engine nodes on top of ExportFixture, with one record file per engine so that
// each step's calls can be read back separately.
class TzoEngineManagerExportScheme : public test::ExportFixture {
 protected:
  // RunScheme always names dest/caller/ as the caller's destination, so the folder must exist
  // before any scheme runs.
  TzoEngineManagerExportScheme() { fs::create_directories(Dest("caller")); }

  // An export engine node whose calls go to its own record file.
  void Exporter(const String& name, const std::string& switches = "") {
    // The LibraryConfig is "RecordFile=<path>", followed by ";switches" only when switches are
    // given; for example Exporter(u"Mailer", "Answer550=True") gives
    // "RecordFile=<folder>Mailer.txt;Answer550=True".
    EngineNode(name, "RecordFile=" + Records(name) + (switches.empty() ? "" : ";" + switches));
  }
  // The record file's path is the fixture folder, then the UTF-8 form of the name, then ".txt".
  std::string Records(const String& name) const { return dir_.Folder() + StringToUtf8(name) + ".txt"; }
  std::vector<std::string> RecordsOf(const String& name) const {
    std::vector<std::string> lines;
    // An engine that was never called has no record file, so its records come back empty instead
    // of failing; StartStep relies on this to show that steps A and B were skipped.
    std::istringstream in(Exists(Records(name)) ? test::ReadFileBytes(Records(name)) : std::string());
    // Each line of the record file is one recorded call.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void Step(const String& scheme, const String& step, const String& engine, const String& mapping = u"",
            const String& destination = u"") {
    // For example, Step(u"Office", u"a", ...) writes to "/norvo/Schemes/Export/Office/a".
    const String key = kSchemeRoot + scheme + u"/" + step;
    Set(key, u"Exportservice", engine);
    // The optional values are written only when they are non-empty, so a step without a
    // destination has no Destination value at all, and Steps[1].Destination loads as empty.
    if (!mapping.empty()) Set(key, u"FieldMappingScheme", mapping);
    if (!destination.empty()) Set(key, u"Destination", destination);
  }
  // The step list is one comma-separated text, and each item is the name of a node under the
  // scheme.
  void Steps(const String& scheme, const String& steps) { Set(kSchemeRoot + scheme, u"Steps", steps); }

  // step is in and out: it carries the start step going in, and the tests read the reported step
  // after a failure. All runs use the fixture's fields, blobs, table and buffer, and dest/caller/
  // as the caller's destination.
  bool RunScheme(StringView scheme, String& step, bool deleteFiles, bool delOnError) {
    return m_->ExecuteExportScheme(scheme, step, fields_, blobs_, table_, Utf8ToString(Dest("caller/")),
                                   u"subj", deleteFiles, delOnError, buffer_, "", false, false, "DOC");
  }
  // The work folders left in the temp folder.
  size_t WorkFolders() const {
    // Counts only the directories directly inside tmp, which TMPDIR points to; every test expects
    // zero after a run, whether it succeeded or failed.
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir_.Folder() + "tmp")) count += entry.is_directory();
    return count;
  }
};

TEST_F(TzoEngineManagerExportScheme, LoadsStepsAndTheirEngines) {
  Exporter(u"Archive");
  Exporter(u"Mailer");
  Steps(u"Office", u"a,b");
  Step(u"Office", u"a", u"Archive", u"Erp", u"to archive");
  Step(u"Office", u"b", u"Mailer");

  // The manager's Message is printed if the load fails.
  ASSERT_TRUE(m_->LoadExportScheme(u"Office")) << StringToUtf8(m_->Message);
  EXPECT_EQ(m_->Message, u"export scheme Office successfully loaded");
  // The lookup uses lower case and still finds id 0, because the stored SORTL is the upper-cased
  // name.
  const int32_t id = m_->GetExportSchemeIntId(u"office");
  ASSERT_EQ(id, 0);
  const TExportScheme& s = m_->ExportSchemes[0];
  EXPECT_TRUE(s.Initialized);
  EXPECT_EQ(s.SORTL, u"OFFICE");
  ASSERT_EQ(s.Steps.size(), 2u);
  // Each step's EngineId is the same index that GetEngineIntId gives for its export service, and
  // loading the scheme has already initialised those engines (checked below).
  EXPECT_EQ(s.Steps[0].EngineId, m_->GetEngineIntId(zoET_ExportService, u"Archive"));
  EXPECT_EQ(s.Steps[0].Exportservice, u"Archive");
  EXPECT_EQ(s.Steps[0].FieldMappingScheme, u"Erp");
  EXPECT_EQ(s.Steps[0].Destination, u"to archive");
  EXPECT_EQ(s.Steps[1].EngineId, m_->GetEngineIntId(zoET_ExportService, u"Mailer"));
  EXPECT_EQ(s.Steps[1].Destination, u"");
  for (const TExportStep& step : s.Steps)
    EXPECT_TRUE(m_->Engines.at(static_cast<size_t>(step.EngineId)).Initialized);

  // Loaded and current: not read again until ForceUpdate.
  Steps(u"Office", u"b");
  // The Steps node now lists only b, yet the load succeeds with an empty Message and keeps both
  // steps: the scheme is served from memory.
  ASSERT_TRUE(m_->LoadExportScheme(u"Office"));
  EXPECT_EQ(m_->Message, u"");
  EXPECT_EQ(m_->ExportSchemes[0].Steps.size(), 2u);
  // After ForceUpdate the same entry is read again (there is still one scheme), now with the
  // single step b.
  m_->ForceUpdate();
  ASSERT_TRUE(m_->LoadExportScheme(u"Office")) << StringToUtf8(m_->Message);
  ASSERT_EQ(m_->ExportSchemes.size(), 1u);
  ASSERT_EQ(m_->ExportSchemes[0].Steps.size(), 1u);
  EXPECT_EQ(m_->ExportSchemes[0].Steps[0].Exportservice, u"Mailer");

  EXPECT_TRUE(m_->ClearExportSchemes());
  EXPECT_TRUE(m_->ExportSchemes.empty());
}

TEST_F(TzoEngineManagerExportScheme, LoadFailures) {
  // No node exists for this scheme, so its step list is empty.
  EXPECT_FALSE(m_->LoadExportScheme(u"Missing"));
  EXPECT_TRUE(
      m_->Message.starts_with(u"error loading export scheme definition Missing (export scheme steps empty ("))
      << StringToUtf8(m_->Message);

  // The blank after the comma belongs to the second item, whose node does not exist.
  Exporter(u"Archive");
  // The list is split at each comma without trimming, so the second item is " b", whose node holds
  // no Exportservice.
  Steps(u"Blank", u"a, b");
  Step(u"Blank", u"a", u"Archive");
  EXPECT_FALSE(m_->LoadExportScheme(u"Blank"));
  EXPECT_EQ(m_->Message, u"error loading export scheme definition Blank (empty exportservice not allowed)");
  // A failed load still leaves an entry that can be found by name; it is not Initialized and keeps
  // step a.
  const TExportScheme& blank = m_->ExportSchemes.at(static_cast<size_t>(m_->GetExportSchemeIntId(u"Blank")));
  EXPECT_FALSE(blank.Initialized);
  EXPECT_EQ(blank.Steps.size(), 1u);  // the steps added so far stay
  // Reading the missing " b" node created it.
  EXPECT_TRUE(m_->ConfigManager->NodeExists(String(kSchemeRoot) + u"Blank/ b", false));

  Steps(u"NoEngine", u"a");
  // "Nowhere" has no engine node, so the load fails while downloading the engine.
  Step(u"NoEngine", u"a", u"Nowhere");
  EXPECT_FALSE(m_->LoadExportScheme(u"NoEngine"));
  EXPECT_TRUE(m_->Message.starts_with(
      u"error loading export scheme definition NoEngine (error downloading engine from "
      u"database ("))
      << StringToUtf8(m_->Message);

  String step = u"a";
  // Running the scheme first loads it, so the load error becomes the run's Message, and step stays
  // "a".
  EXPECT_FALSE(RunScheme(u"NoEngine", step, false, false));
  EXPECT_TRUE(m_->Message.starts_with(u"error loading export scheme definition NoEngine ("));
  EXPECT_EQ(step, u"a");
}

TEST_F(TzoEngineManagerExportScheme, TwoStepsWorkOnCopies) {
  // The first engine moves what it gets away: the second still receives every file.
  Exporter(u"Archive", "Answer550=True;Answer170=from archive;Delivery=MOVE");
  // The mailer gets no destination and no mapping, so it shows the defaults that step b receives.
  Exporter(u"Mailer", "Answer550=True");
  // Step a names this folder as its destination, so the folder must exist.
  fs::create_directories(Dest("archive"));
  Steps(u"Office", u"a,b");
  Step(u"Office", u"a", u"Archive", u"Erp", Utf8ToString(Dest("archive/")));
  Step(u"Office", u"b", u"Mailer");
  // The mapping Erp has one pair, Amount to Total; only step a uses it, so the archive sees Total
  // while the mailer still sees Amount.
  Set(u"/norvo/Schemes/Mappings/Erp", u"Fields", u"amount");
  Set(u"/norvo/Schemes/Mappings/Erp/amount", u"Source", u"Amount");
  Set(u"/norvo/Schemes/Mappings/Erp/amount", u"Target", u"Total");
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields_, u"Amount", Variant::Int32(5), kVarInt, 0));
  // Two files of one name from two folders stay two documents.
  const std::string one = Input("one/doc.pdf");
  const std::string two = Input("two/doc.pdf");
  // The archive answers 170 with "from archive", which replaces "start"; the mailer then receives
  // that text with code 160, so the buffer passes from one step to the next.
  buffer_ = u"start";

  String step;
  ASSERT_TRUE(RunScheme(u"Office", step, true, true)) << StringToUtf8(m_->Message);
  EXPECT_TRUE(m_->Message.starts_with(u"exportscheme successfully processed (")) << StringToUtf8(m_->Message);
  // A successful run leaves step empty.
  EXPECT_EQ(step, u"");
  EXPECT_EQ(buffer_, u"from archive");  // the mailer kept the archive's buffer

  const std::vector<std::string> archive = RecordsOf(u"Archive");
  const std::vector<std::string> mailer = RecordsOf(u"Mailer");
  // Code 500 carries the paths of the document files an engine receives.
  const std::vector<std::string> files = DataOf(archive, 500);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(fs::path(files[0]).filename(), "doc.pdf");
  // Both copies share one work folder, so the second doc.pdf is renamed doc-1.pdf.
  EXPECT_EQ(fs::path(files[1]).filename(), "doc-1.pdf");
  EXPECT_EQ(fs::path(files[0]).parent_path(), fs::path(files[1]).parent_path());
  // The engines are given copies in the work folder, never the input paths.
  EXPECT_NE(fs::path(files[0]).parent_path(), fs::path(one).parent_path());
  EXPECT_EQ(DataOf(mailer, 500), files);  // made again after the archive moved them
  // Code 130 carries the step's destination; step b has none and gets the caller's folder.
  EXPECT_EQ(DataOf(archive, 130), std::vector<std::string>{Dest("archive/")});
  EXPECT_EQ(DataOf(mailer, 130), std::vector<std::string>{Dest("caller/")});
  EXPECT_EQ(DataOf(archive, 400), std::vector<std::string>{"Total[INT,0,0,0,0,0,0]=5"});
  EXPECT_EQ(DataOf(mailer, 400), std::vector<std::string>{"Amount[INT,0,0,0,0,0,0]=5"});
  EXPECT_EQ(DataOf(mailer, 160), std::vector<std::string>{"from archive"});

  // Both destination folders receive the two files with their original contents.
  for (const std::string& folder : {Dest("archive/"), Dest("caller/")}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(test::ReadFileBytes(folder + "doc.pdf"), "content of one/doc.pdf");
    EXPECT_EQ(test::ReadFileBytes(folder + "doc-1.pdf"), "content of two/doc.pdf");
  }
  // DeleteFiles reached the copies only; the work folder is gone.
  EXPECT_TRUE(Exists(one));
  EXPECT_TRUE(Exists(two));
  // The work folder is removed after the run.
  EXPECT_EQ(WorkFolders(), 0u);
}

TEST_F(TzoEngineManagerExportScheme, StartStep) {
  for (const char16_t* name : {u"A", u"B", u"C"}) Exporter(name, "Answer550=True");
  Steps(u"Three", u"a,b,c");
  Step(u"Three", u"a", u"A");
  Step(u"Three", u"b", u"B");
  Step(u"Three", u"c", u"C");

  // A step that names no step: all three run, on copies.
  const std::string doc = Input("doc.pdf");
  // "Z" matches no step, so the whole scheme runs from the first step.
  String step = u"Z";
  ASSERT_TRUE(RunScheme(u"Three", step, true, false)) << StringToUtf8(m_->Message);
  for (const char16_t* name : {u"A", u"B", u"C"}) {
    SCOPED_TRACE(StringToUtf8(name));
    const std::vector<std::string> files = DataOf(RecordsOf(name), 500);
    ASSERT_EQ(files.size(), 1u);
    // Each engine was given a copy, not the input file.
    EXPECT_NE(files[0], doc);
    // The record file is removed so that the second run's records start empty.
    fs::remove(Records(name));
  }
  EXPECT_TRUE(Exists(doc));

  // Starting at the last step leaves one step: it works on the caller's file, and deletes it.
  step = u"C";
  // Starting at C runs only step C.
  ASSERT_TRUE(RunScheme(u"Three", step, true, false)) << StringToUtf8(m_->Message);
  EXPECT_TRUE(RecordsOf(u"A").empty());
  EXPECT_TRUE(RecordsOf(u"B").empty());
  EXPECT_EQ(DataOf(RecordsOf(u"C"), 500), std::vector<std::string>{doc});
  EXPECT_FALSE(Exists(doc));
  EXPECT_EQ(WorkFolders(), 0u);
}

TEST_F(TzoEngineManagerExportScheme, FailingStep) {
  Exporter(u"A", "Answer550=True");
  Exporter(u"B", "Answer550=True;FailCode=600");
  Exporter(u"C", "Answer550=True");
  Steps(u"Three", u"a,b,c");
  Step(u"Three", u"a", u"A");
  Step(u"Three", u"b", u"B");
  Step(u"Three", u"c", u"C");
  // deleted is whether the caller's input file is expected to be gone after the failed run.
  struct Case {
    bool deleteFiles;
    bool delOnError;
    bool deleted;
  };
  // Without DeleteFiles nothing of the caller's goes, whatever DelOnError says.
  const Case cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deleteFiles << c.delOnError);
    // The blobs are cleared so that each case passes only its own new input.
    blobs_.clear();
    const std::string doc = Input("doc.pdf");
    String step;
    // Step B fails with code 600 and the run stops there.
    EXPECT_FALSE(RunScheme(u"Three", step, c.deleteFiles, c.delOnError));
    EXPECT_EQ(m_->Message,
              u"library returned an error (600) - Exception - engine library returned an error (600 - test "
              u"failure)");
    EXPECT_EQ(step, u"B");
    // C received no code 600 call, so it never ran.
    EXPECT_TRUE(DataOf(RecordsOf(u"C"), 600).empty());
    // The work folder is removed after a failure as well.
    EXPECT_EQ(WorkFolders(), 0u);
    EXPECT_EQ(Exists(doc), !c.deleted);
  }

  // The short form never deletes.
  String step;
  // This adds kept.pdf to the blobs, which still hold the previous case's input.
  const std::string kept = Input("kept.pdf");
  EXPECT_FALSE(m_->ExecuteExportScheme(u"Three", step, fields_, table_, blobs_, buffer_, u"d", u"s"));
  EXPECT_TRUE(Exists(kept));

  // A mapping scheme that cannot be loaded fails the step that names it.
  Steps(u"Mapped", u"a");
  // Step a names a mapping scheme that has no node.
  Step(u"Mapped", u"a", u"A", u"NoSuchMapping");
  EXPECT_FALSE(RunScheme(u"Mapped", step, false, false));
  EXPECT_TRUE(m_->Message.starts_with(u"error loading mapping scheme definition NoSuchMapping ("))
      << StringToUtf8(m_->Message);
  // The failure is reported at the step that names the mapping.
  EXPECT_EQ(step, u"A");
}

}  // namespace
}  // namespace zo
