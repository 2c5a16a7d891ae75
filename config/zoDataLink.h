// zoDataLink.h: the data-link file through which an installation names its configuration database
// (config). Stateless and reentrant.
#pragma once

#include <optional>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

// The start of the message when the data-link file exists but cannot be read; the file and the
// system's reason follow: "cannot read the data-link file <file> (<reason>)".
inline constexpr std::string_view kMsgDataLinkUnreadable = "cannot read the data-link file ";
// What a data-link file must hold, for the message about one that names no usable database.
inline constexpr std::string_view kDataLinkForm =
    "expected the line [oledb], then a line "
    "Provider=PostgreSQL;Host=<host>;Port=<port>;Database=<database>;User ID=<user>;Password=<password> "
    "(or Provider=SQLite;Data Source=<file>)";

// The connection string of the data-link file FileName; std::nullopt only when DataLinkFileAbsent.
// Throws zo::Exception naming the file: kMsgDataLinkUnreadable with the system's reason when it cannot
// be read (or is no regular file, or is reached through a symbolic link that leads nowhere), and "the data-link file <file> holds no usable connection string:
// <why>; " + kDataLinkForm when it has no "Provider" line in its [oledb] section or names a provider or
// form this system cannot open. No message holds the password.
[[nodiscard]] std::optional<String> ReadDataLinkFile(StringView FileName);

// True when FileName has no entry at all: neither it nor a folder on its way is a symbolic link that
// leads nowhere (a share that is not mounted), which counts as a data-link file that cannot be read.
// Only an absent file means the embedded database. Never throws.
[[nodiscard]] bool DataLinkFileAbsent(StringView FileName) noexcept;

// The configuration database a connection string names, for the start-up log: "the SQLite file
// <file>" or "the PostgreSQL database <database> on <host> port <port> as user <user>" (a value the
// string leaves out reads "(default)"); never the password. Throws for a string that names no
// database this system can open.
[[nodiscard]] String DescribeConfigurationDatabase(StringView ConnectionString);

}  // namespace zo
