// zoPdfControl.h: the PDF component that places, lists and removes named text stamps (platform/pdfcontrol).
// A PdfControl edits one open document at a time; it is not synchronised, so each thread makes its own.
// The document's objects are its text stamps. Each placed stamp is a form XObject drawn by a small
// content stream of its own at the end of its page; the form draws the text with an embedded TrueType
// font and carries the stamp's settings in its dictionary, so a later control lists, re-finds and
// removes it. Other page content is not listed as objects. Changes are kept by the control and written
// by Save, which writes the whole document beside the target and renames it over the target.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zo::platform {

// Object types.
inline constexpr int32_t kPdfObjectText = 5;   // a text object being created: held by the control only
inline constexpr int32_t kPdfObjectStamp = 7;  // a text stamp placed on its page (read from the file, or
                                               // placed by kPdfCommandPlaceSelected)
// Command tool ids; each works on the objects of the current page.
inline constexpr int32_t kPdfCommandPlaceSelected = 53769;   // selected text objects become stamps
inline constexpr int32_t kPdfCommandDeleteSelected = 53770;  // selected objects are deleted
inline constexpr int32_t kPdfCommandEndEdit = 53776;         // every object is deselected
// Save options.
inline constexpr int32_t kPdfSaveFull = 1;  // the whole document is written anew

// Messages of the exceptions the control throws (zo::Exception). kMsgPdfFontNotFound is followed by the
// family and ")", kMsgPdfObjectNotFound by the name and ")".
inline constexpr std::string_view kMsgPdfCannotOpen = "cannot open file";
inline constexpr std::string_view kMsgPdfTooLarge = "file too large";
inline constexpr std::string_view kMsgPdfInvalid = "invalid pdf file";
inline constexpr std::string_view kMsgPdfEncrypted = "encrypted pdf files are not supported";
inline constexpr std::string_view kMsgPdfNoDocument = "no document open";
inline constexpr std::string_view kMsgPdfInvalidPage = "invalid page number";
inline constexpr std::string_view kMsgPdfUnknownObject = "unknown object or attribute";
inline constexpr std::string_view kMsgPdfObjectNotFound = "object not found (";
inline constexpr std::string_view kMsgPdfUnsupportedType = "unsupported object type";
inline constexpr std::string_view kMsgPdfInvalidValue = "invalid attribute value";
inline constexpr std::string_view kMsgPdfFontNotFound = "font not found (";
inline constexpr std::string_view kMsgPdfUnknownCommand = "unknown command tool";
inline constexpr std::string_view kMsgPdfUnsupportedSave = "unsupported save option";
inline constexpr std::string_view kMsgPdfCannotWrite = "cannot write file";

// Files larger than this are refused: the PDF parser is not hardened against hostile input.
inline constexpr uint64_t kPdfControlDefaultMaxBytes = uint64_t{256} << 20;

struct PdfControlOptions {
  uint64_t maxFileBytes = kPdfControlDefaultMaxBytes;
};

class PdfControl;

// One object of the open document. It stays usable while its control lives and until the control's
// next OpenEx or Save; afterwards, and once the object is deleted, every call throws kMsgPdfObjectNotFound.
//
// Attributes (texts are UTF-8; number attributes read as decimal text too, and take decimal text):
//   ObjectType         kPdfObjectText or kPdfObjectStamp (read only)
//   Name               the object's name (not empty)
//   Text               the line of text drawn
//   TextFont           "Family,Size,Weight,Italic,Underline": size in points (> 0, decimals allowed),
//                      weight 100..900 (600 and above bold), italic 0/1; the last three may be left out
//   TextColor          "RRGGBB" in hexadecimal, the fill and the outline colour
//   Left, Top          the start of the baseline in twips from the left and top edge of the visible box
//   TextAngle          rotation around that point, tenths of a degree counter-clockwise
//   BorderWidth        outline width in points (0 = the thinnest line the device draws)
//   TextRenderingMode  the PDF text rendering mode 0..7 (0 fill, 1 outline, 2 both, 3 invisible, ...)
// Unknown attribute names and values outside these forms throw.
class PdfControlObject final {
 public:
  [[nodiscard]] std::string AttributeText(std::string_view name) const;
  // Throws for an attribute that is no number.
  [[nodiscard]] int32_t AttributeInt(std::string_view name) const;
  void SetAttribute(std::string_view name, std::string_view value);
  void SetAttribute(std::string_view name, int32_t value);
  void SetSelected(bool selected);
  [[nodiscard]] bool Selected() const;

 private:
  friend class PdfControl;
  PdfControlObject(PdfControl& control, uint64_t id) noexcept : control_(&control), id_(id) {}
  PdfControl* control_;
  uint64_t id_;
};

// Every failure throws zo::Exception with a short English message; a failed call leaves the file on
// disk as it was.
class PdfControl final {
 public:
  explicit PdfControl(PdfControlOptions options = {});
  ~PdfControl();
  PdfControl(const PdfControl&) = delete;
  PdfControl& operator=(const PdfControl&) = delete;

  // 1 asks for progress reports, 0 for none. The control has no window to report to; the value is kept.
  void SetReportState(int32_t state) noexcept;
  [[nodiscard]] int32_t ReportState() const noexcept;

  // Opens fileUtf8 (a regular file, not a symbolic link), closing the document open before. Encrypted
  // documents are refused whatever password is given. Throws kMsgPdfCannotOpen, kMsgPdfTooLarge,
  // kMsgPdfInvalid, kMsgPdfEncrypted. Page 1 is current.
  void OpenEx(std::string_view fileUtf8, std::string_view password);

  [[nodiscard]] int32_t PageCount() const noexcept;
  [[nodiscard]] int32_t CurrentPage() const noexcept;
  // Throws kMsgPdfInvalidPage outside 1..PageCount.
  void SetCurrentPage(int32_t page);

  // The objects of page n for objectName "Pages[n]" and attribute "Objects", in drawing order.
  // Throws for any other object or attribute and for a page out of range.
  [[nodiscard]] std::vector<PdfControlObject> ObjectAttribute(std::string_view objectName, std::string_view attribute);

  // Adds a text object named reference to the current page: Text empty, TextFont "Arial,12,400,0,0",
  // TextColor "000000", the numbers 0. Only kPdfObjectText can be created.
  PdfControlObject CreateObject(int32_t objectType, std::string_view reference);
  // The object named name on the current page, else the first on the pages after it, then before it.
  // Throws kMsgPdfObjectNotFound.
  [[nodiscard]] PdfControlObject GetObjectByName(std::string_view name);
  // Deletes the object found as GetObjectByName finds it. The control keeps no undo history; canUndo
  // is accepted and has no effect.
  void DeleteObject(std::string_view name, int32_t canUndo);
  // Runs a command tool (kPdfCommand...). Placing checks that the font resolves (kMsgPdfFontNotFound).
  // Throws kMsgPdfUnknownCommand for other ids.
  void DoCommandTool(int32_t id);

  // Writes the document with its changes to fileUtf8: into a new file beside it, renamed over it once
  // complete, so the target is never left damaged or missing. Afterwards the saved document is the
  // open one. Only kPdfSaveFull is supported.
  void Save(std::string_view fileUtf8, int32_t option);

 private:
  friend class PdfControlObject;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
