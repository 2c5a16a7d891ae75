// zoEngineManagerFixture.h: a TzoEngineManager on a fresh SQLite configuration in a temp folder (tests).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoCase.h"
#include "tests/support/zoConfigTestSupport.h"
#include "tests/support/zoTestSupport.h"

namespace zo::test {


// Each test gets its own configuration database and plug-in folder below a temp folder.
class EngineManagerFixture : public testing::Test {
 protected:
  EngineManagerFixture()
      : env_("XDG_DATA_HOME", dir_.Folder() + "xdg"),
        manager_(std::make_unique<TzoEngineManager>(
            Utf8ToString("Provider=SQLite;Data Source=" + dir_.Folder() + "zocfg.db"), FastSettings())) {}

  TzoEngineManager& M() { return *manager_; }
  TzoConfigManager& Config() { return *manager_->ConfigManager; }
  std::string Folder() const { return dir_.Folder(); }

  // Appends a registered, current engine record the way registration leaves it; its internal id.
  int32_t AddEngine(TEngineType type, const String& name) {
    TEngine e;
    e.Registered = true;
    e.EngineType = type;
    e.Name = name;
    e.SearchName = UpperCaseText(name);
    M().Engines.push_back(std::move(e));
    return static_cast<int32_t>(M().Engines.size() - 1);
  }

  TempDir dir_;
  ScopedEnv env_;
  std::unique_ptr<TzoEngineManager> manager_;
};

}  // namespace zo::test
