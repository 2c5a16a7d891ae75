// zoDaemonFixture.h: a daemon state over real console tools and a real SQLite configuration tree.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "config/zoConfigManager.h"
#include "daemon/zoDaemonState.h"
#include "host/zoConsoleTools.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon::test {

// Sets the modification time of a file (of a link itself, not its target) that long ago.
inline void SetModifiedAgo(const std::filesystem::path& Path, std::chrono::seconds Ago) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      (std::chrono::system_clock::now() - Ago).time_since_epoch());
  const timespec times[2] = {{seconds.count(), 0}, {seconds.count(), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << Path;
}

// Console tools of the daemon logging below Dir (log files, lock files), every level, no console output.
inline std::unique_ptr<TzoConsoleTools> MakeConsoleTools(const zo::test::TempDir& Dir) {
  TzoConsoleToolsSettings settings;
  settings.LogPath = Utf8ToString(Dir.Folder()) + u"log/";
  settings.MutexFolder = Utf8ToString(Dir.Folder()) + u"locks";
  settings.ProgramFileName = u"/opt/norvo/bin/zostowgatesrv";
  auto tools = std::make_unique<TzoConsoleTools>(false, settings);
  tools->LogLevel = 5;
  tools->AsService = true;
  return tools;
}

class DaemonFixture {
 public:
  DaemonFixture() {
    tools_ = MakeConsoleTools(dir_);
    manager_ = std::make_unique<TzoConfigManager>(false, Utf8ToString(ConnectionString()), u"zo_configuration");
    manager_->RaiseExceptions = true;
    state_.ConsoleTools = tools_.get();
    state_.ConfigManager = manager_.get();
    state_.TempPath = Utf8ToString(dir_.Folder()) + u"temp/";
    state_.StampHelper = ZO_STAMPHELPER_PATH;
    std::filesystem::create_directories(dir_.Path() / "temp");
  }

  [[nodiscard]] std::string ConnectionString() const { return "Provider=SQLite;Data Source=" + DatabaseFile(); }
  [[nodiscard]] std::string DatabaseFile() const { return dir_.Folder() + "zocfg.db"; }
  // The log lines of the in-memory ring holding Text.
  [[nodiscard]] size_t LogLinesWith(StringView Text) const {
    const auto lines = tools_->IntLog();
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const String& line) { return line.find(Text) != String::npos; }));
  }

  DaemonState& State() { return state_; }
  TzoConfigManager& Manager() { return *manager_; }
  TzoConsoleTools& Tools() { return *tools_; }
  const zo::test::TempDir& Dir() const { return dir_; }

 private:
  zo::test::TempDir dir_;
  std::unique_ptr<TzoConsoleTools> tools_;
  std::unique_ptr<TzoConfigManager> manager_;
  DaemonState state_;
};

}  // namespace zo::daemon::test
