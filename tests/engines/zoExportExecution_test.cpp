// Tests of TzoEngineManager's export runs: the test engine library, loaded for real, records every
// request and delivers the blob files into a destination folder.
#include <filesystem>
#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoException.h"
#include "host/zoConsoleTools.h"
#include "tests/engines/zoExportTestSupport.h"

namespace zo {
namespace {

using test::Exists;
using test::IsReadOnly;

// Right and Bottom are filled in from left+width and top+height, so the zone stays consistent
// whichever pair is read.
TRelRect Zone(double left, double top, double width, double height) {
  TRelRect zone;
  zone.Left = left;
  zone.Top = top;
  zone.Width = width;
  zone.Height = height;
  zone.Right = left + width;
  zone.Bottom = top + height;
  return zone;
}

// Every column gets confidence 50 and zone (1,2,3,4). These show up in the version 3 texts as
// "[type,1,1,2,3,4,50]".
TzoMetaTableDataRow Row(std::vector<Variant> values, int32_t page = 0, TRelRect zone = {},
                        double confidence = 0) {
  TzoMetaTableDataRow row;
  row.Page = page;
  row.Zone = zone;
  row.Confidence = confidence;
  for (Variant& v : values) row.Columns.push_back({std::move(v), 50, Zone(1, 2, 3, 4), 1});
  return row;
}

// Export tests on the ExportFixture. The fields, blobs, table, buffer and manager m_ that Run
// passes all come from there.
class TzoEngineManagerExport : public test::ExportFixture {
 protected:
  // Defaults give a plain run: no deletion, no stack, document id DOC1, and the fixture's
  // destination folder.
  bool Run(int32_t id, bool deleteFiles = false, bool delOnError = false, const AnsiString& stackId = "",
           bool stackStart = false, bool stackEnd = false, const AnsiString& docId = "DOC1",
           const std::string& destination = "") {
    // buffer_ is passed in and comes back changed; the engine's answer to code 170 replaces it.
    return m_->ExecuteExport(id, fields_, blobs_, table_,
                             Utf8ToString(destination.empty() ? Dest() : destination), u"the subject",
                             deleteFiles, delOnError, buffer_, stackId, stackStart, stackEnd, docId);
  }
};

// ---- the request sequence ----

TEST_F(TzoEngineManagerExport, SendsTheRequestSequenceAndDelivers) {
  // Answer170 sets the text the engine returns as the new buffer, and Answer650 sets its closing
  // message. Both appear in the results below.
  const int32_t id = Engine(u"Exp", "Answer170=buffer after;Answer650=stack closed");
  m_->Engines[static_cast<size_t>(id)].Config = u"Message110=cfg";
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields_, u"Amount", Variant::Int32(42), kVarInt, 87.5, 2,
                                         Zone(10.5, 2.5, 100.4, 20.6)));
  ASSERT_TRUE(
      TzoEngineManager::AddIndex(fields_, u"", Variant::Int32(1), kVarInt, 1));  // unnamed: never sent
  // The header's second entry is the display name that is sent. The "note" column has an empty
  // display name, so it is never sent.
  table_.Header = {{u"qty", u"Quantity", kVarInt}, {u"note", u"", kVarUCS4Str}};
  table_.Rows = {Row({Variant::Int32(3), Variant::Text(u"n")}),
                 Row({Variant::Int32(9)})};  // the second is short
  const std::string scan = Input("scan.pdf", u"Scan View", u"Invoice");
  const std::string gone = Input("gone.pdf");
  // Removing index 1 deactivates the second blob's slot.
  ASSERT_TRUE(TzoEngineManager::RemoveBlob(blobs_, 1));
  buffer_ = u"buffer before";

  // "\xFC" is an 8-bit ü in the stack and document ids. Both stack flags are set, so the run sends
  // 250 and 650.
  ASSERT_TRUE(Run(id, false, false, "ST\xFC", true, true, "D\xFC")) << StringToUtf8(m_->Message);
  // The message joins the engine's 650 answer with the elapsed time in milliseconds.
  EXPECT_TRUE(m_->Message.starts_with(u"successfully exported: stack closed (")) << StringToUtf8(m_->Message);
  EXPECT_EQ(m_->Message.substr(m_->Message.size() - 3), u"ms)");
  EXPECT_EQ(buffer_, u"buffer after");

  // Order of requests: configuration (110), delete consent (550), destination, stack, buffer,
  // subject, document id, fields, table cells, then each active blob, execute (600), new buffer
  // (170), stack end (650). The Amount field traces as follows: page 2, zone 10.5→10, 2.5→2,
  // 100.4→100, 20.6→21, confidence 87.5→88. The short second table row sends no cell.
  const std::vector<std::string> expected = {
      "zoWideExport 110 Message110=cfg",
      "zoWideExport 550 ",
      "zoWideExport 130 " + Dest(),
      "zoWideExport 250 ST\xC3\xBC",  // 8-bit texts arrive in Windows-1252
      "zoWideExport 200 ",
      "zoWideExport 160 buffer before",
      "zoWideExport 300 the subject",
      "zoWideExport 350 D\xC3\xBC",
      "zoWideExport 400 Amount[INT,2,10,2,100,21,88]=42",  // halves round to even
      "zoWideExport 450 Quantity[INT,1,1,2,3,4,50],0=3",
      "zoWideExport 500 " + scan,
      "zoWideExport 510 Scan View",
      "zoWideExport 530 Invoice",
      "zoWideExport 600 ",
      "zoWideExport 170 buffer before",
      "zoWideExport 650 ST\xC3\xBC",
  };
  // TakeRecords also deletes the record file, so later calls see only new requests.
  EXPECT_EQ(TakeRecords(), expected);
  EXPECT_EQ(test::ReadFileBytes(Dest("scan.pdf")), "content of scan.pdf");
  EXPECT_TRUE(Exists(scan));
  EXPECT_FALSE(IsReadOnly(scan));  // its attributes are back
  EXPECT_TRUE(Exists(gone));       // inactive: neither exported nor touched
}

TEST_F(TzoEngineManagerExport, InterfaceVersionSelectsTheTexts) {
  // Rounding half to even: confidence 99.5 gives 100, zone 0.5 gives 0 and 1.5 gives 2.
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields_, u"Flag", Variant::Bool(true), kVarBoolean, 99.5, 1,
                                         Zone(0.5, 1.5, 2, 3)));
  table_.Header = {{u"a", u"ColA", kVarInt}, {u"b", u"", kVarInt}, {u"c", u"ColC", kVarUCS4Str}};
  table_.Rows = {
      Row({Variant::Int32(1), Variant::Int32(2), Variant::Text(u"x")}, 3, Zone(4.5, 5.5, 6, 7), 8.5),
      Row({Variant::Int32(4), Variant::Int32(5), Variant::Null()}, 1)};
  struct Case {
    int32_t version;
    std::vector<std::string> data;  // the data of codes 400, 460 and 450 in order
  };
  // Version 1 sends names only. Version 2 adds the type, taken from the value, so a null cell
  // shows NULL instead of its column's UCS4STR. Version 3 adds the page, the zone and the
  // confidence. Version 4 also sends a 460 line per row before its cells: row 0 is page 3, zone
  // 4.5→4, 5.5→6, 6, 7, confidence 8.5→8.
  const std::vector<Case> cases = {
      {1, {"400 Flag=True", "450 ColA,0=1", "450 ColC,0=x", "450 ColA,1=4", "450 ColC,1="}},
      {2,
       {"400 Flag[BOOLEAN]=True", "450 ColA[INT],0=1", "450 ColC[UCS4STR],0=x", "450 ColA[INT],1=4",
        "450 ColC[NULL],1="}},
      {3,
       {"400 Flag[BOOLEAN,1,0,2,2,3,100]=True", "450 ColA[INT,1,1,2,3,4,50],0=1",
        "450 ColC[UCS4STR,1,1,2,3,4,50],0=x", "450 ColA[INT,1,1,2,3,4,50],1=4",
        "450 ColC[NULL,1,1,2,3,4,50],1="}},
      {4,
       {"400 Flag[BOOLEAN,1,0,2,2,3,100]=True", "460 0=[3,4,6,6,7,8]", "450 ColA[INT,1,1,2,3,4,50],0=1",
        "450 ColC[UCS4STR,1,1,2,3,4,50],0=x", "460 1=[1,0,0,0,0,0]", "450 ColA[INT,1,1,2,3,4,50],1=4",
        "450 ColC[NULL,1,1,2,3,4,50],1="}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Each version gets a fresh engine under its own name, so records from earlier versions do not
    // mix in.
    const int32_t id = Engine(u"V" + Utf8ToString(std::to_string(c.version)),
                              "InterfaceVersion=" + std::to_string(c.version));
    ASSERT_EQ(m_->Engines[static_cast<size_t>(id)].InterfaceVersion, c.version);
    ASSERT_TRUE(Run(id)) << StringToUtf8(m_->Message);
    std::vector<std::string> data;
    for (const std::string& line : TakeRecords()) {
      // Drops the entry name before the first blank and keeps "<code> <data>".
      const std::string rest = line.substr(line.find(' ') + 1);
      if (rest.rfind("400 ", 0) == 0 || rest.rfind("450 ", 0) == 0 || rest.rfind("460 ", 0) == 0)
        data.push_back(rest);
    }
    EXPECT_EQ(data, c.data);
  }
}

TEST_F(TzoEngineManagerExport, Guards) {
  const int32_t conv = Engine(u"Conv", "", zoET_ConversionEngine);
  const int32_t unregistered = Engine(u"Gone");
  ASSERT_TRUE(m_->UnRegisterEngine(unregistered));
  // Register only registers, without initialising, which gives the "not initialized" guard case.
  const int32_t uninitialised = Register(*m_, test::kTestEngine, u"Cold", zoET_ExportService);
  // Clears the records left by setting up the engines, so the final check sees only what the
  // guarded runs sent.
  TakeRecords();
  for (const GuardCase& c : GuardCases(*m_, conv, unregistered, uninitialised)) {
    SCOPED_TRACE(c.id);
    EXPECT_FALSE(Run(c.id));
    EXPECT_EQ(m_->Message, c.message);
  }
  // No codes at all means every guard refuses before any call reaches a library.
  EXPECT_EQ(TakeCodes(), "");
}

// ---- blob files and their deletion ----

TEST_F(TzoEngineManagerExport, DeletionNeedsTheRequestAndTheConsent) {
  struct Case {
    bool deleteFiles;
    const char* consent;  // the answer to 550
    bool deleted;
  };
  // Files are deleted only when deleteFiles is requested and the engine answers 550 with a yes
  // word. "maybe" counts as refusal, and "True" without the request deletes nothing.
  const Case cases[] = {{true, "Yes", true}, {true, "maybe", false}, {false, "True", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.consent);
    blobs_.clear();
    const std::string a = Input("a.pdf");
    const std::string inactive = Input("inactive.pdf");
    blobs_[1].Active = false;  // a slot that still names its file
    const int32_t id = Engine(u"E" + Utf8ToString(c.consent), std::string("Answer550=") + c.consent);
    ASSERT_TRUE(Run(id, c.deleteFiles)) << StringToUtf8(m_->Message);
    // Only the active blob is handed over as a 500 request.
    EXPECT_EQ(DataOf(TakeRecords(), 500), std::vector<std::string>{a});
    EXPECT_EQ(Exists(a), !c.deleted);
    EXPECT_EQ(Exists(inactive), !c.deleted);  // deletion takes every entry that names a file
  }
}

TEST_F(TzoEngineManagerExport, MissingFileFailsBeforeItsRequests) {
  struct Case {
    bool deleteFiles;
    bool delOnError;
    bool deleted;
  };
  // Files are deleted only when both deleteFiles and delOnError are set.
  const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.deleteFiles << c.delOnError);
    blobs_.clear();
    const std::string first = Input("first.pdf");
    const std::string missing = Input("missing.pdf");
    const std::string last = Input("last.pdf");
    std::filesystem::remove(missing);
    // deleteFiles*2+delOnError gives E3, E2 and E1, one engine name per case.
    const int32_t id =
        Engine(u"E" + Utf8ToString(std::to_string(c.deleteFiles * 2 + c.delOnError)), "Answer550=True");
    EXPECT_FALSE(Run(id, c.deleteFiles, c.delOnError));
    EXPECT_EQ(m_->Message, u"file " + Utf8ToString(missing) + u" not found!");
    const std::vector<std::string> records = TakeRecords();
    // The first file was already sent. The missing second file stops the run before its own
    // requests and before 600.
    EXPECT_EQ(DataOf(records, 500), std::vector<std::string>{first});
    EXPECT_TRUE(DataOf(records, 600).empty());
    EXPECT_EQ(Exists(first), !c.deleted);
    EXPECT_EQ(Exists(last), !c.deleted);
    if (!c.deleted) {
      EXPECT_TRUE(IsReadOnly(first));  // it had been handed over when the export failed
      EXPECT_FALSE(IsReadOnly(last));
    }
  }
}

// ---- execution, engine buffer and roll-back ----

TEST_F(TzoEngineManagerExport, FailedExecutionRollsTheStackBack) {
  const std::string failure600 =
      "library returned an error (600) - Exception - engine library returned an error (600 - test failure)";
  const std::string failure170 =
      "library returned an error (170) - Exception - engine library returned an error (170 - test failure)";
  struct Case {
    std::string switches;
    AnsiString stackId;
    std::string tail;  // codes sent after 600
    std::string message;
    const char16_t* buffer;  // afterwards
  };
  // With FailCode=600 and a stack, 170 still runs, so the buffer becomes "new", and 700 follows as
  // the roll-back. Without a stack id no 700 is sent. When 170 fails too, its message wins and the
  // buffer stays "old". When 700 fails, its text is appended. A 650 failure comes after 600
  // succeeded, so no roll-back is sent.
  const std::vector<Case> cases = {
      {"FailCode=600", "S1", "600 170 700", failure600, u"new"},
      {"FailCode=600", "", "600 170", failure600, u"new"},
      {"FailCode=600,170", "S1", "600 170 700", failure170, u"old"},
      {"FailCode=170,700", "S1", "600 170 700",
       failure170 + " (roll back failed - Exception - engine library returned an error (700 - test failure))",
       u"old"},
      {"FailCode=650", "S1", "600 170 650",
       "library returned an error (650) - Exception - engine library returned an "
       "error (650 - test failure)",
       u"new"},  // no roll-back after 170
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.switches);
    blobs_.clear();
    Input("doc.pdf");
    const int32_t id = Engine(u"R" + Utf8ToString(std::to_string(i)), "Answer170=new;" + c.switches);
    buffer_ = u"old";
    // Only stackEnd is set, so only the closing code 650 can follow 170.
    EXPECT_FALSE(Run(id, false, false, c.stackId, false, true));
    EXPECT_EQ(StringToUtf8(m_->Message), c.message);
    EXPECT_EQ(buffer_, c.buffer);
    const std::string codes = TakeCodes();
    // Compares only the codes from 600 on; the earlier setup requests are not part of each case.
    EXPECT_EQ(codes.substr(codes.find("600")), c.tail);
  }
}

TEST_F(TzoEngineManagerExport, ExportPath) {
  const int32_t id = Engine(u"Exp", "Answer120=" + dir_.Folder() + "exports/new");
  // The engine's 120 answer comes back with a trailing '/', and the folder is created.
  EXPECT_EQ(m_->GetExportPath(id), Utf8ToString(dir_.Folder() + "exports/new/"));
  EXPECT_TRUE(std::filesystem::is_directory(dir_.Folder() + "exports/new"));
  EXPECT_EQ(TakeCodes(), "120");  // no configuration first

  const int32_t conv = Engine(u"Conv", "", zoET_ConversionEngine);
  EXPECT_EQ(m_->GetExportPath(conv), u"");
  EXPECT_EQ(m_->Message, u"wrong enginetype selected");
  EXPECT_EQ(m_->GetExportPath(-1), u"");
  EXPECT_EQ(m_->Message, u"bad engineid selected");

  // A library failure on 120 leaves an empty path, and Message carries the engine's error text.
  const int32_t failing = Engine(u"Failing", "FailCode=120");
  EXPECT_EQ(m_->GetExportPath(failing), u"");
  EXPECT_EQ(
      m_->Message,
      u"library returned an error (120) - Exception - engine library returned an error (120 - test failure)");
}

TEST_F(TzoEngineManagerExport, ByNameDownloadsAndNeverDeletes) {
  try {
    // An unknown name throws, and the exception carries the same text the manager left in Message.
    m_->ExecuteExport(u"Nowhere", fields_, table_, blobs_, buffer_, u"x", u"s");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_FALSE(m_->Message.empty());
    EXPECT_EQ(e.Message(), m_->Message);  // the download's
  }

  // The engine node's configuration names the same record file, so the engine loaded by name
  // records into this test's file.
  EngineNode(u"Mailer", "Answer550=True;RecordFile=" + RecordFile());
  const std::string doc = Input("doc.pdf");
  ASSERT_TRUE(m_->ExecuteExport(u"Mailer", fields_, table_, blobs_, buffer_, Utf8ToString(Dest()), u"s"))
      << StringToUtf8(m_->Message);
  // Even though the engine consents with Answer550=True, the source file stays.
  EXPECT_TRUE(Exists(doc));
  EXPECT_TRUE(Exists(Dest("doc.pdf")));
  const std::vector<std::string> records = TakeRecords();
  // The by-name form sends an empty document id and no stack codes (250, 650).
  EXPECT_EQ(DataOf(records, 350), std::vector<std::string>{""});
  EXPECT_TRUE(DataOf(records, 250).empty());
  EXPECT_TRUE(DataOf(records, 650).empty());

  // A failure with DelOnError does not delete either.
  const std::string missing = Input("missing.pdf");
  std::filesystem::remove(missing);
  EXPECT_FALSE(m_->ExecuteExport(u"Mailer", fields_, table_, blobs_, buffer_, Utf8ToString(Dest()), u"s"));
  EXPECT_TRUE(Exists(doc));
}

TEST_F(TzoEngineManagerExport, EightBitEngine) {
  // The last argument registers an 8-bit engine instead of a wide one. Its UTF-8 answer still
  // comes back as "Bü" in the wide buffer.
  const int32_t id = Engine(u"Narrow", "Answer170=B\xC3\xBC", zoET_ExportService, false);
  Input("doc.pdf");
  ASSERT_TRUE(Run(id, false, false, "", false, false, "D\xFC")) << StringToUtf8(m_->Message);
  EXPECT_EQ(buffer_, u"B\u00FC");
  // The library records its 8-bit data as it got it: Windows-1252 bytes.
  EXPECT_EQ(DataOf(TakeRecords(), 350), std::vector<std::string>{"D\xFC"});
}

TEST_F(TzoEngineManagerExport, LogsThroughTheLogService) {
  TzoConsoleToolsSettings settings;
  settings.LogPath = Utf8ToString(dir_.Folder() + "log/");
  settings.MutexFolder = Utf8ToString(dir_.Folder() + "locks");
  TzoConsoleTools tools(false, settings);
  tools.LogLevel = 5;
  // The tools object lives on this test's stack, so the pointer is reset right after the run and
  // the manager does not keep it past the object's lifetime.
  m_->ConsoleTools = &tools;
  const int32_t id = Engine(u"Exp", "Answer170=buf");
  Input("doc.pdf");
  ASSERT_TRUE(Run(id)) << StringToUtf8(m_->Message);
  m_->ConsoleTools = nullptr;

  std::string log;
  for (const String& line : tools.IntLog()) log += StringToUtf8(line) + "\n";
  const std::vector<std::string> texts = {
      "executing exportservice Exp", "export destination [" + Dest() + "]", "export successfully processed",
      "engine message [exported 1 file(s)]", "engine buffer [buf]"};
  for (const std::string& text : texts) {
    EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
  }
  // The success line is logged before the engine message.
  EXPECT_LT(log.find("export successfully processed"), log.find("engine message ["));
}

}  // namespace
}  // namespace zo
