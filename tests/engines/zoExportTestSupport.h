// zoExportTestSupport.h: the export side's test fixture: a manager with folders for inputs and
// destinations, export engines registered from the test engine library or written as configuration
// nodes (tests/engines).
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "tests/engines/zoEngineTestSupport.h"

namespace zo::test {

inline bool IsReadOnly(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}
inline bool Exists(const std::string& path) { return std::filesystem::exists(path); }

class ExportFixture : public EngineFixture {
 protected:
  ExportFixture() {
    for (const char* sub : {"in", "dest", "tmp", "plugins"})
      std::filesystem::create_directories(dir_.Folder() + sub);
    env_.Set("TMPDIR", (dir_.Folder() + "tmp").c_str());  // where work folders are made
    m_ = Open();
    m_->DefEnginePath = Utf8ToString(dir_.Folder() + "plugins/");
  }

  std::string In(const std::string& name) const { return dir_.Folder() + "in/" + name; }
  std::string Dest(const std::string& name = "") const { return dir_.Folder() + "dest/" + name; }

  // Writes an input file with the content "content of <name>" and adds its blob.
  std::string Input(const std::string& name, const String& view = u"", const String& docType = u"DT") {
    const std::string path = In(name);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFileBytes(path, "content of " + name);
    EXPECT_TRUE(
        TzoEngineManager::AddBlob(blobs_, Utf8ToString(path), view, docType, AnsiString(), zoDO_TempData));
    return path;
  }

  // Registers and initialises a private copy of the test engine; init holds its switches.
  int32_t Engine(const String& name, const std::string& init = "", TEngineType type = zoET_ExportService,
                 bool unicode = true) {
    const int32_t id = Register(*m_, kTestEngine, name, type, unicode);
    EXPECT_TRUE(m_->InitializeEngine(id, Utf8ToString(init))) << StringToUtf8(m_->Message);
    TakeRecords();
    return id;
  }

  void Set(const String& key, const String& name, const String& value) {
    ASSERT_TRUE(m_->ConfigManager->SetConfigValue(key, name, Variant::Text(value))) << StringToUtf8(key);
  }
  // An export engine node carrying the test engine library, with its switches as LibraryConfig.
  void EngineNode(const String& name, const std::string& config) {
    const String key = u"/norvo/Engines/Export/" + name + u"/";
    Set(key, u"LibraryName", u"zotestengine.so");
    Set(key, u"LibraryHash", Md5Of(kTestEngine));
    ASSERT_TRUE(m_->ConfigManager->SetConfigValue(key, u"LibraryData", Variant::Text(Base64Of(kTestEngine)),
                                                  u"BINARY"));
    Set(key, u"LibraryConfig", Utf8ToString(config));
  }

  // The data of the recorded calls of one code, in order.
  std::vector<std::string> DataOf(const std::vector<std::string>& records, int code) const {
    const std::string marker = " " + std::to_string(code) + " ";
    std::vector<std::string> data;
    for (const std::string& line : records) {
      const size_t at = line.find(marker);
      if (at != std::string::npos && line.find(' ') == at) data.push_back(line.substr(at + marker.size()));
    }
    return data;
  }

  std::unique_ptr<TzoEngineManager> m_;
  TzoDocumentFields fields_;
  TzoMetaTableData table_;
  TzoDocumentBlobs blobs_;
  String buffer_;
};

}  // namespace zo::test
