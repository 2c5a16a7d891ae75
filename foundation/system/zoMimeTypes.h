// zoMimeTypes.h: MIME types from file extensions and back (foundation/system).
// MimeTypes is stateless apart from the system's mime.types file, which is parsed once on first use
// (thread-safe) and never changes afterwards; every operation may run on any thread at the same time.
// Reach it through TzoFiles (zoFiles.h).
#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <unordered_map>

#include "foundation/text/zoText.h"

namespace zo {

// One row of the built-in table: the extension (lower case, no dot) and its MIME type (lower case).
struct MimeTypeRow {
  std::string_view Extension;
  std::string_view MimeType;
};

// The file the last fallback reads: lines of a MIME type followed by its extensions.
inline constexpr std::string_view kSystemMimeTypesFile = "/etc/mime.types";

// The registry key whose values name the extension of a MIME type (value name = lower-case type).
inline constexpr std::u16string_view kContentTypesKey = u"SOFTWARE\\norvo\\System\\ContentTypes";

class MimeTypes {
 public:
  // The MIME type of FileName by its extension (after the last "." behind the last "/", "\" or ":",
  // lower-cased): the first table row with that extension (a name without extension gets row 0,
  // "application/octet-stream"); else the "Content Type" value of the key ".<extension>" under
  // HKEY_CLASSES_ROOT; else the type the system's mime.types gives the extension; else Default.
  // Never throws except for allocation.
  [[nodiscard]] static String GetMIMEType(StringView FileName, StringView Default);
  // The extension (without dot) of MimeType, compared lower-cased: the first table row with that
  // type. When the row has the empty extension (application/octet-stream) or no row matches, the
  // value named by the lower-case type under HKEY_LOCAL_MACHINE kContentTypesKey; when that is empty
  // too and the table has no row for the type, the first extension the system's mime.types lists
  // for it. Empty when nothing knows it. Never throws except for allocation.
  [[nodiscard]] static String GetExtensionFromMimeType(StringView MimeType);
  // The built-in table, 206 rows in lookup order; lives for the whole program.
  [[nodiscard]] static std::span<const MimeTypeRow> MimeTypeTable() noexcept;
};

// A parsed mime.types file. Each line holds a MIME type and then its extensions, separated by blanks
// or tabs; a word beginning with "#" starts a comment that runs to the end of the line. Types and
// extensions are matched lower-cased. A plain value: share it read-only across threads.
class MimeTypesFile {
 public:
  MimeTypesFile() = default;

  // Parses the text (UTF-8) in one pass.
  [[nodiscard]] static MimeTypesFile Parse(std::string_view text);
  // Parses the file; an empty table when it cannot be read.
  [[nodiscard]] static MimeTypesFile Load(const std::filesystem::path& file);
  // kSystemMimeTypesFile, loaded on the first call; the reference lives for the whole program.
  [[nodiscard]] static const MimeTypesFile& System();

  // The type of an extension (no dot), as the file spells it; when several lines list the extension,
  // the last one wins. Empty when the file does not list it.
  [[nodiscard]] String TypeOf(StringView extension) const;
  // The first extension listed for a type, on the first line naming the type with any extension.
  // Empty when the file does not list it.
  [[nodiscard]] String ExtensionOf(StringView mimeType) const;
  [[nodiscard]] bool Empty() const noexcept { return types_.empty(); }

 private:
  std::unordered_map<String, String> types_;       // lower-case extension -> type
  std::unordered_map<String, String> extensions_;  // lower-case type -> first extension
};

}  // namespace zo
