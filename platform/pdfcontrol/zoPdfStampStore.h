// zoPdfStampStore.h: the text stamps of a parsed PDF document as PDF objects (platform/pdfcontrol).
// Internal to the PDF control. A StampStore owns one parsed document and is not synchronised.
//
// How a stamp is stored on a page:
//   - a form XObject whose /Resources hold its embedded font and whose dictionary carries the settings
//     under /ZoStamp (Name, Text, TextFont, TextColor, Left, Top, TextAngle, BorderWidth,
//     TextRenderingMode);
//   - the page's /Resources /XObject name the form;
//   - a content stream "q /<form> Do Q" appended to the page's /Contents, marked /ZoStampDo /<form>.
// Before the first stamp the page's own content is wrapped in two streams "q" and "Q" (marked
// /ZoStampWrap /Open and /Close), so state it leaves behind cannot move or scale the stamp.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zo::platform::pdfcontrol {

// The settings of one stamp, as the control's attributes hold them.
struct StampSettings {
  std::string name;
  std::string text;
  std::string textFont = "Arial,12,400,0,0";
  std::string textColor = "000000";
  int32_t left = 0;
  int32_t top = 0;
  int32_t textAngle = 0;
  int32_t borderWidth = 0;
  int32_t renderingMode = 0;
};

// The font part of a TextFont text.
struct FontChoice {
  std::string family;
  double size = 12;
  bool bold = false;
  bool italic = false;
};

// Parses "Family,Size[,Weight[,Italic[,Underline]]]"; false when the family is empty, the size is no
// number in (0, 10000] or a further field is no whole number.
[[nodiscard]] bool ParseTextFont(const std::string& textFont, FontChoice& choice);

// Identifies a PDF object (object number and generation).
struct ObjectId {
  uint32_t number = 0;
  uint16_t generation = 0;
  friend bool operator==(const ObjectId&, const ObjectId&) = default;
};

// A stamp found on a page: its settings and the content stream that draws it.
struct StoredStamp {
  StampSettings settings;
  ObjectId invocation;
};

class StampStore final {
 public:
  // Parses bytes (kept for the document's life). Throws "invalid pdf file" or "encrypted pdf files are
  // not supported".
  explicit StampStore(std::string bytes);
  ~StampStore();
  StampStore(const StampStore&) = delete;
  StampStore& operator=(const StampStore&) = delete;

  [[nodiscard]] int32_t PageCount() const noexcept;

  // The stamps of page (0-based) in drawing order. Throws "invalid pdf file" on damaged objects.
  [[nodiscard]] std::vector<StoredStamp> ReadStamps(int32_t page) const;
  // Takes the stamp drawn by invocation off page: out of its /Contents and its page's resources. The
  // objects themselves stay until CollectGarbage.
  void Unlink(int32_t page, ObjectId invocation);
  // Drops every object the trailer no longer reaches.
  void CollectGarbage();
  // Draws a new stamp on page with the face resolved for font. Throws "font not found (<family>)".
  void AddStamp(int32_t page, const StampSettings& settings, const FontChoice& choice);
  // The whole document as a new file.
  [[nodiscard]] std::string Write();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform::pdfcontrol
