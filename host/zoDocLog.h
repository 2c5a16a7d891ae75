// zoDocLog.h: the document log: one row per document event in "zo_log" and the document's current
// metadata in "zo_meta" (host).
// A DocLogWriter serves one TzoConsoleTools: it reads the settings into the tools' document log
// fields (WriteDocLogDatabase, WriteDocMetaDatabase, DocLogRetention, DocLogLevel), keeps
// DocLogMetaFields and counts DocLogCount. Its calls may come from any thread; they run one at a time.
#pragma once

#include <mutex>

#include "config/zoConfigManager.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

class TzoConsoleTools;

// The configuration node of the settings.
inline constexpr char16_t kDocLogSettingsNode[] = u"/norvo/Software/Basics/Common";

class DocLogWriter final {
 public:
  // Tools must outlive the writer. Settings are those of the configuration manager it opens to read
  // the document log settings (tests shorten its waits).
  explicit DocLogWriter(TzoConsoleTools& Tools,
                        ConfigManagerSettings Settings = ConfigManagerSettings::FromRegistry());
  DocLogWriter(const DocLogWriter&) = delete;
  DocLogWriter& operator=(const DocLogWriter&) = delete;

  // Writes one "zo_log" row when WriteDocLogDatabase is on (filling the "META_" columns the table
  // has from the external names of MetaData) and, with WriteDocMetaDatabase, replaces the document's
  // "zo_meta" rows for the kinds zoLog_Create, zoLog_Modify (delete, then write) and zoLog_Delete
  // (delete only). The first row and every thousandth one also delete rows older than
  // DocLogRetention days (when above 0). True only when the "zo_log" row was written and nothing
  // failed afterwards. No level filter. Never throws: every failure gives false.
  bool DocLog(StringView LogTypeStr, StringView Msg, const TIdType& DocId, const TIdType& StackId,
              StringView Address, StringView User, StringView Application, const TzoMetaData& MetaData,
              TzoLogInfoType LogType) noexcept;

  // The same with the kind's word as the type text, when the kind passes DocLogLevel; true without
  // writing when it does not. Never throws.
  bool DocLog(TzoLogInfoType LogType, StringView Msg, const TIdType& DocId, const TIdType& StackId,
              StringView Address, StringView User, StringView Application,
              const TzoMetaData& MetaData) noexcept;

 private:
  // Reads the four settings (writing missing ones with their defaults) before the first row, and
  // before every call while the metadata log is on. Throws the configuration manager's failure.
  void LoadDocLogSettings();
  bool Write(StringView LogTypeStr, StringView Msg, const TIdType& DocId, const TIdType& StackId,
             StringView Address, StringView User, StringView Application, const TzoMetaData& MetaData,
             TzoLogInfoType LogType);

  TzoConsoleTools& tools_;
  const ConfigManagerSettings settings_;
  std::mutex lock_;  // one call at a time: the tools' document log fields are plain values
};

}  // namespace zo
