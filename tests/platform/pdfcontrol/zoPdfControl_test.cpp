/*
 * Tests PdfControl as the daemon uses it: open a file, go to a page, create a named text object,
 * set its attributes, select it, place it with DoCommandTool, and save back with kPdfSaveFull.
 * Placing turns a text object into a stamp, which a later reader lists with ObjectType
 * kPdfObjectStamp. Other cases reopen saved files in a fresh control, check them with qpdf and the
 * poppler tools, and feed refused or damaged input to check the messages thrown and that the
 * source file is untouched. ThrownMessage turns a thrown Exception into its text, and FilesIn
 * counts folder entries to show that no temporary files are left.
 */
#include "platform/pdfcontrol/zoPdfControl.h"

#include <sys/stat.h>

#include <filesystem>

#include "foundation/text/zoException.h"
#include "tests/platform/pdfcontrol/zoPdfTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace pdf = zo::test::pdf;

// Removes the stamps of every page and places "ZOSTAMP<n>", the way the daemon drives the control.
void StampEveryPage(PdfControl& control, const std::string& file, const std::string& text, int32_t size = 40) {
  control.SetReportState(1);
  control.OpenEx(file, "");
  // Pages are numbered from 1. PageCount is read on each pass, so a file with no pages runs no
  // iterations.
  for (int32_t n = 1; n <= control.PageCount(); ++n) {
    control.SetCurrentPage(n);
    auto objects = control.ObjectAttribute("Pages[" + std::to_string(n) + "]", "Objects");
    // Walks the page's objects from the last one and deletes each stamp as soon as it is selected.
    // Text objects are skipped, so only stamps left by earlier runs go.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
      if (it->AttributeInt("ObjectType") != kPdfObjectStamp) continue;
      it->SetSelected(true);
      control.DoCommandTool(kPdfCommandDeleteSelected);
    }
    // The name carries the page number. This page's stamp therefore has a name of its own, and
    // GetObjectByName, which searches the current page first, finds it.
    const std::string name = "ZOSTAMP" + std::to_string(n);
    control.CreateObject(kPdfObjectText, name);
    PdfControlObject stamp = control.GetObjectByName(name);
    // Left and Top are in twentieths of a point: 3000 / 20 = 150 pt from the left, and 9000 / 20 =
    // 450 pt from the top, as the placement test measures.
    stamp.SetAttribute("Left", 3000);
    stamp.SetAttribute("Top", 9000);
    stamp.SetAttribute("Text", text);
    // The font takes the form family, size, then optional numeric fields, here "Arial,40,100,0,0".
    // The attribute test refuses a missing size, a zero size and a non-numeric field.
    stamp.SetAttribute("TextFont", "Arial," + std::to_string(size) + ",100,0,0");
    // The colour is exactly six hex digits, in either case.
    stamp.SetAttribute("TextColor", "AAAAAA");
    stamp.SetAttribute("TextAngle", 450);
    stamp.SetAttribute("BorderWidth", 0);
    stamp.SetAttribute("TextRenderingMode", 1);
    // The object is fetched by name again before it is selected and placed.
    PdfControlObject placed = control.GetObjectByName(name);
    placed.SetSelected(true);
    control.DoCommandTool(kPdfCommandPlaceSelected);
  }
  // Saves over the very file that was opened. The replacement test shows that a second run removes
  // these stamps instead of piling new ones on top.
  control.Save(file, kPdfSaveFull);
}

// Opens file in a control of its own and returns, for each page, one "type:name:text" entry per
// object, for example "7:ZOSTAMP1:THIRD".
std::vector<std::vector<std::string>> ListNamesAndTexts(const std::string& file) {
  PdfControl control;
  control.OpenEx(file, "");
  std::vector<std::vector<std::string>> pages;
  for (int32_t n = 1; n <= control.PageCount(); ++n) {
    std::vector<std::string> entries;
    for (const auto& object : control.ObjectAttribute("Pages[" + std::to_string(n) + "]", "Objects")) {
      entries.push_back(object.AttributeText("ObjectType") + ":" + object.AttributeText("Name") + ":" +
                        object.AttributeText("Text"));
    }
    pages.push_back(entries);
  }
  return pages;
}

// Returns the message of an Exception thrown by call, or "(nothing thrown)" when it returns.
// Exceptions of any other type pass through.
std::string ThrownMessage(const std::function<void()>& call) {
  try {
    call();
  } catch (const Exception& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Counts the entries directly in folder, without descending into subfolders.
size_t FilesIn(const std::filesystem::path& folder) {
  return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

TEST(PdfControl, StampsEveryPageWithReadableSettingsAndEmbeddedFont) {
  test::TempDir dir;
  const std::string file = dir.Folder() + "three.pdf";
  pdf::MakePdf(file, 3);
  PdfControl control;
  // The text holds a two-byte UTF-8 letter, so the stamp's font must cover characters beyond
  // ASCII.
  StampEveryPage(control, file, "COPY \xC3\x84rger");
  EXPECT_TRUE(pdf::QpdfCheck(file));
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string text = pdf::PageText(file, n);
    // The extracted page text is matched without the space that the stamp text contains.
    EXPECT_NE(text.find("COPY\xC3\x84rger"), std::string::npos) << text;
    EXPECT_NE(text.find("Page" + std::to_string(n)), std::string::npos) << text;
  }
  const std::string fonts = test::RunProgram({"pdffonts", file}).out;
  // Arial was asked for, yet pdffonts must list LiberationSans, the family actually embedded.
  EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
  EXPECT_NE(fonts.find(" yes yes "), std::string::npos) << fonts;  // embedded, subset

  // A second control reads the file back, so every attribute checked below comes from the saved
  // file, not from memory.
  PdfControl reader;
  reader.OpenEx(file, "");
  ASSERT_EQ(reader.PageCount(), 3);
  for (int32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const auto objects = reader.ObjectAttribute("Pages[" + std::to_string(n) + "]", "Objects");
    // Exactly one object per page: the placed stamp, now of stamp type.
    ASSERT_EQ(objects.size(), 1U);
    const PdfControlObject& o = objects[0];
    EXPECT_EQ(o.AttributeInt("ObjectType"), kPdfObjectStamp);
    EXPECT_EQ(o.AttributeText("Name"), "ZOSTAMP" + std::to_string(n));
    EXPECT_EQ(o.AttributeText("Text"), "COPY \xC3\x84rger");
    EXPECT_EQ(o.AttributeText("TextFont"), "Arial,40,100,0,0");
    EXPECT_EQ(o.AttributeText("TextColor"), "AAAAAA");
    EXPECT_EQ(o.AttributeInt("Left"), 3000);
    EXPECT_EQ(o.AttributeInt("Top"), 9000);
    EXPECT_EQ(o.AttributeInt("TextAngle"), 450);
    EXPECT_EQ(o.AttributeInt("BorderWidth"), 0);
    EXPECT_EQ(o.AttributeInt("TextRenderingMode"), 1);
  }
}

TEST(PdfControl, StampingAgainReplacesTheStampsWithoutGrowing) {
  test::TempDir dir;
  const std::string file = dir.Folder() + "again.pdf";
  pdf::MakePdf(file, 3);
  // A source with object streams and a cross-reference stream takes the same road.
  const std::string packed = dir.Folder() + "packed.pdf";
  // Repacks the same three pages with object streams, so both file layouts go through the same
  // stamping.
  ASSERT_EQ(test::RunProgram({"qpdf", "--object-streams=generate", file, packed}).exitCode, 0);
  for (const std::string& path : {file, packed}) {
    SCOPED_TRACE(path);
    PdfControl control;
    // One control is reused for all three runs; StampEveryPage opens the file again on each call.
    StampEveryPage(control, path, "FIRST");
    const auto firstSize = std::filesystem::file_size(path);
    StampEveryPage(control, path, "SECOND");
    StampEveryPage(control, path, "THIRD");
    const auto thirdSize = std::filesystem::file_size(path);
    EXPECT_TRUE(pdf::QpdfCheck(path));
    EXPECT_EQ(ListNamesAndTexts(path), (std::vector<std::vector<std::string>>{
                                           {"7:ZOSTAMP1:THIRD"}, {"7:ZOSTAMP2:THIRD"}, {"7:ZOSTAMP3:THIRD"}}));
    for (int n = 1; n <= 3; ++n) {
      const std::string text = pdf::PageText(path, n);
      EXPECT_EQ(text.find("FIRST"), std::string::npos);
      EXPECT_NE(text.find("THIRD"), std::string::npos);
    }
    // The replaced stamps, their fonts and wrappers are gone from the file, not just unlinked.
    EXPECT_LT(thirdSize, firstSize + firstSize / 10) << firstSize << " -> " << thirdSize;
  }
  // Only again.pdf and packed.pdf may remain.
  EXPECT_EQ(FilesIn(dir.Path()), 2U);  // no temporary files left behind
}

TEST(PdfControl, PageStateAndInheritedResourcesDoNotDisturbTheStamp) {
  test::TempDir dir;
  const struct {
    pdf::Layout layout;
    const char* note;
  } cases[] = {{pdf::Layout::LeftoverMatrix, "content leaves a 4x scale behind"},
               {pdf::Layout::Inherited, "fonts inherited from the page tree"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // Each case rewrites the same file name, and MakePdf replaces the previous case's file.
    const std::string file = dir.Folder() + "state.pdf";
    pdf::MakePdf(file, 2, c.layout);
    PdfControl control;
    control.OpenEx(file, "");
    control.SetCurrentPage(2);
    PdfControlObject stamp = control.CreateObject(kPdfObjectText, "S");
    stamp.SetAttribute("Text", "STAMPED");
    stamp.SetAttribute("TextFont", "Arial,20");
    stamp.SetAttribute("Left", 3000);  // 150 pt
    stamp.SetAttribute("Top", 9000);   // 450 pt from the top
    stamp.SetSelected(true);
    control.DoCommandTool(kPdfCommandPlaceSelected);
    control.Save(file, kPdfSaveFull);
    EXPECT_TRUE(pdf::QpdfCheck(file));
    EXPECT_NE(pdf::PageText(file, 2).find("Page2"), std::string::npos);
    // pdftotext -bbox lists each word of page 2 with its box in points, measured from the top left
    // of the page.
    const std::string boxes = test::RunProgram({"pdftotext", "-bbox", "-f", "2", "-l", "2", file, "-"}).out;
    const size_t word = boxes.find(">STAMPED<");
    ASSERT_NE(word, std::string::npos) << boxes;
    // Goes back to the start of the word element that holds STAMPED, so that sscanf reads its
    // attributes in order.
    const size_t line = boxes.rfind("<word", word);
    double xMin = 0;
    double yMax = 0;
    // Reads xMin and yMax and skips yMin and xMax with %*f. A count other than 2 means the element
    // did not have the expected form.
    ASSERT_EQ(std::sscanf(boxes.c_str() + line, "<word xMin=\"%lf\" yMin=\"%*f\" xMax=\"%*f\" yMax=\"%lf\"", &xMin, &yMax),
              2)
        << boxes.substr(line, 120);
    EXPECT_NEAR(xMin, 150, 2);
    EXPECT_NEAR(yMax, 450, 8);  // the baseline plus the descent
  }
}

TEST(PdfControl, UnusableFilesAreRefusedAndLeftAsTheyWere) {
  test::TempDir dir;
  const std::string good = dir.Folder() + "good.pdf";
  pdf::MakePdf(good, 1);
  const std::string junk = dir.Folder() + "junk.pdf";
  test::WriteFileBytes(junk, "%PDF-1.4\n1 0 obj << /Kids [");
  const std::string locked = dir.Folder() + "locked.pdf";
  ASSERT_EQ(test::RunProgram({"qpdf", "--encrypt", "user", "owner", "256", "--", good, locked}).exitCode, 0);
  const std::string openLock = dir.Folder() + "openlock.pdf";
  // An empty user password opens without a password prompt, but the file is still refused as
  // encrypted.
  ASSERT_EQ(test::RunProgram({"qpdf", "--encrypt", "", "owner", "256", "--", good, openLock}).exitCode, 0);
  const std::string link = dir.Folder() + "link.pdf";
  // A symbolic link is refused as unopenable even though its target opens fine.
  std::filesystem::create_symlink(good, link);

  const struct {
    std::string file;
    uint64_t cap;
    std::string_view message;
  } cases[] = {
      {dir.Folder() + "missing.pdf", kPdfControlDefaultMaxBytes, kMsgPdfCannotOpen},
      {junk, kPdfControlDefaultMaxBytes, kMsgPdfInvalid},
      {locked, kPdfControlDefaultMaxBytes, kMsgPdfEncrypted},
      {openLock, kPdfControlDefaultMaxBytes, kMsgPdfEncrypted},
      {link, kPdfControlDefaultMaxBytes, kMsgPdfCannotOpen},
      {good, 100, kMsgPdfTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // A missing file reads as empty here, which skips the byte comparison below.
    const std::string before = std::filesystem::exists(c.file) ? test::ReadFileBytes(c.file) : "";
    PdfControl control(PdfControlOptions{c.cap});
    EXPECT_EQ(ThrownMessage([&] { control.OpenEx(c.file, ""); }), c.message);
    // After a failed open the control holds no document: no pages, and Save is refused.
    EXPECT_EQ(control.PageCount(), 0);
    EXPECT_EQ(ThrownMessage([&] { control.Save(c.file, kPdfSaveFull); }), kMsgPdfNoDocument);
    if (!before.empty()) {
      EXPECT_EQ(test::ReadFileBytes(c.file), before);
    }
  }
}

TEST(PdfControl, FailedPlacementOrSaveKeepsTheFile) {
  test::TempDir dir;
  const std::string file = dir.Folder() + "keep.pdf";
  pdf::MakePdf(file, 1);
  // The unusual mode 0640 lets the check at the end show that a replacing save keeps the
  // permission bits.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  const std::string before = test::ReadFileBytes(file);
  PdfControl control;
  control.OpenEx(file, "");
  PdfControlObject stamp = control.CreateObject(kPdfObjectText, "S");
  stamp.SetAttribute("TextFont", "No Such Family Xq,20");
  stamp.SetSelected(true);
  // The message is the font-not-found text followed by the family and a closing parenthesis.
  EXPECT_EQ(ThrownMessage([&] { control.DoCommandTool(kPdfCommandPlaceSelected); }),
            std::string(kMsgPdfFontNotFound) + "No Such Family Xq)");
  // A failed placement leaves the object a text object, so it can be placed again after the font
  // is fixed.
  EXPECT_EQ(stamp.AttributeInt("ObjectType"), kPdfObjectText);
  // A save into a missing folder fails, and the opened file keeps its bytes.
  EXPECT_EQ(ThrownMessage([&] { control.Save(dir.Folder() + "no/such/folder/x.pdf", kPdfSaveFull); }),
            kMsgPdfCannotWrite);
  EXPECT_EQ(test::ReadFileBytes(file), before);

  // A successful save replaces the file in place and keeps its permission bits.
  stamp.SetAttribute("TextFont", "DejaVu Sans,20");
  control.DoCommandTool(kPdfCommandPlaceSelected);
  control.Save(file, kPdfSaveFull);
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640U);
  // The save left no temporary file beside keep.pdf.
  EXPECT_EQ(FilesIn(dir.Path()), 1U);
}

TEST(PdfControl, AttributeValuesOutsideTheirFormsAreRefused) {
  test::TempDir dir;
  const std::string file = dir.Folder() + "attr.pdf";
  pdf::MakePdf(file, 1);
  PdfControl control;
  control.OpenEx(file, "");
  PdfControlObject o = control.CreateObject(kPdfObjectText, "A");
  const struct {
    const char* attribute;
    const char* value;
    bool accepted;
  } cases[] = {
      {"TextColor", "12AbEf", true},     {"TextColor", "12345G", false},        {"TextColor", "FFF", false},
      {"TextFont", "Arial,12.5", true},  {"TextFont", "Arial,12,700,1,0", true}, {"TextFont", "Arial", false},
      {"TextFont", ",12", false},        {"TextFont", "Arial,0", false},         {"TextFont", "Arial,x", false},
      {"TextFont", "Arial,12,bold", false},
      {"TextRenderingMode", "7", true},  {"TextRenderingMode", "8", false},      {"BorderWidth", "-1", false},
      {"Left", "-20", true},             {"Top", "1e3", false},                  {"Name", "", false},
      {"ObjectType", "7", false},        {"Colour", "1", false},                 {"textangle", "900", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.attribute) + "=" + c.value);
    const std::string message = ThrownMessage([&] { o.SetAttribute(c.attribute, c.value); });
    if (c.accepted) {
      EXPECT_EQ(message, "(nothing thrown)");
      // An accepted value reads back as exactly the text that was set.
      EXPECT_EQ(o.AttributeText(c.attribute), c.value);
    } else {
      EXPECT_NE(message, "(nothing thrown)");
    }
  }
}

TEST(PdfControl, ObjectsAreFoundByNameAndGoneOnceDeleted) {
  test::TempDir dir;
  const std::string file = dir.Folder() + "names.pdf";
  pdf::MakePdf(file, 3);
  PdfControl control;
  // Page calls before OpenEx are refused with no-document.
  EXPECT_EQ(ThrownMessage([&] { control.SetCurrentPage(1); }), kMsgPdfNoDocument);
  control.OpenEx(file, "");
  control.SetCurrentPage(3);
  PdfControlObject third = control.CreateObject(kPdfObjectText, "T");
  control.SetCurrentPage(1);
  PdfControlObject first = control.CreateObject(kPdfObjectText, "F");
  // Found from another page; the current page is searched first.
  EXPECT_EQ(control.GetObjectByName("T").AttributeText("Name"), "T");
  control.SetCurrentPage(3);
  // Duplicate names are allowed on different pages. With page 3 current, the name lookup returns
  // this object.
  PdfControlObject other = control.CreateObject(kPdfObjectText, "F");
  other.SetAttribute("Text", "on three");
  EXPECT_EQ(control.GetObjectByName("F").AttributeText("Text"), "on three");

  // Deletes the "F" on the current page 3. Its handle then fails as not found, and the page 1 "F",
  // which has no text, remains.
  control.DeleteObject("F", 0);
  // rfind with position 0 tests that the message starts with the not-found text.
  EXPECT_EQ(ThrownMessage([&] { (void)other.AttributeText("Name"); }).rfind(kMsgPdfObjectNotFound, 0), 0U);
  EXPECT_EQ(control.GetObjectByName("F").AttributeText("Text"), "");  // the one on page 1 remains
  third.SetSelected(true);
  control.DoCommandTool(kPdfCommandDeleteSelected);
  // Deleting the selection acts on the current page 3, which then holds nothing.
  EXPECT_TRUE(control.ObjectAttribute("Pages[3]", "Objects").empty());
  EXPECT_EQ(ThrownMessage([&] { (void)control.GetObjectByName("T"); }), std::string(kMsgPdfObjectNotFound) + "T)");

  first.SetSelected(true);
  control.DoCommandTool(kPdfCommandEndEdit);
  EXPECT_TRUE(first.Selected());  // ending the edit touches the current page only
  control.SetCurrentPage(1);
  control.DoCommandTool(kPdfCommandEndEdit);
  EXPECT_FALSE(first.Selected());

  const struct {
    std::function<void()> call;
    std::string_view message;
  } refused[] = {
      {[&] { control.DoCommandTool(1); }, kMsgPdfUnknownCommand},
      {[&] { control.CreateObject(kPdfObjectStamp, "X"); }, kMsgPdfUnsupportedType},
      {[&] { control.Save(file, 0); }, kMsgPdfUnsupportedSave},
      {[&] { control.SetCurrentPage(4); }, kMsgPdfInvalidPage},
      {[&] { (void)control.ObjectAttribute("Pages[0]", "Objects"); }, kMsgPdfInvalidPage},
      {[&] { (void)control.ObjectAttribute("Pages[1", "Objects"); }, kMsgPdfUnknownObject},
      {[&] { (void)control.ObjectAttribute("Pages[1]", "Count"); }, kMsgPdfUnknownObject},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.message);
    EXPECT_EQ(ThrownMessage(r.call), r.message);
  }
  // Nothing placed: saving leaves no stamp, and the objects made before are gone with the old document.
  control.Save(file, kPdfSaveFull);
  EXPECT_TRUE(control.ObjectAttribute("Pages[1]", "Objects").empty());
  EXPECT_EQ(ThrownMessage([&] { (void)first.AttributeText("Name"); }).rfind(kMsgPdfObjectNotFound, 0), 0U);
  EXPECT_TRUE(pdf::QpdfCheck(file));
}

// A one-page file whose page dictionary holds an array nested 100000 deep.
std::string DeepPage() {
  std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Deep " + std::string(100000, '[') +
                     std::string(100000, ']') + " >>";
  const std::string objs[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>", page};
  std::string out = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < 3; ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + objs[i] + "\nendobj\n";
  }
  const size_t xref = out.size();
  // The table has four entries: the free object 0 plus the three objects.
  out += "xref\n0 4\n0000000000 65535 f \n";
  for (const size_t offset : offsets) {
    // Each entry is 20 bytes (10-digit offset, space, 5-digit generation, space, "n", space,
    // newline), plus room for the terminator.
    char line[21];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    out += line;
  }
  return out + "trailer\n<< /Size 4 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// Damaged inputs either fail to open or come out as a sound file; neither crashes nor harms the source.
TEST(PdfControl, DamagedFilesFailCleanlyOrComeOutSound) {
  test::TempDir dir;
  const std::string good = dir.Folder() + "good.pdf";
  pdf::MakePdf(good, 2);
  const std::string bytes = test::ReadFileBytes(good);
  std::string badXref = bytes;
  // Overwrites the first three digits after "startxref\n" (10 bytes long) with 999, so the offset
  // no longer points at the table.
  badXref.replace(badXref.rfind("startxref\n") + 10, 3, "999");
  std::string loop = bytes;  // page tree node that lists itself
  // Replaces the 12 bytes "/Kids [3 0 R" so that object 2 lists itself as its own kid.
  loop.replace(loop.find("/Kids [3 0 R"), 12, "/Kids [2 0 R");
  const struct {
    std::string content;
    const char* note;
  } cases[] = {
      {bytes.substr(0, bytes.size() / 2), "cut in half"},
      {bytes.substr(0, bytes.rfind("xref")), "no cross-reference table"},
      {badXref, "startxref points nowhere"},
      {loop, "page tree loop"},
      {std::string("%PDF-1.4\n") + std::string(100000, '['), "deep nesting"},
      {DeepPage(), "deeply nested page object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string file = dir.Folder() + "damaged.pdf";
    test::WriteFileBytes(file, c.content);
    PdfControl control;
    // Either the open fails as invalid with the file unchanged, or the damaged file must then
    // stamp and save soundly.
    try {
      control.OpenEx(file, "");
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), kMsgPdfInvalid);
      EXPECT_EQ(test::ReadFileBytes(file), c.content);
      continue;
    }
    // A file that opens with no pages skips straight to the save.
    for (int32_t n = 1; n <= control.PageCount(); ++n) {
      control.SetCurrentPage(n);
      PdfControlObject o = control.CreateObject(kPdfObjectText, "S" + std::to_string(n));
      o.SetAttribute("Text", "MENDED");
      o.SetAttribute("TextFont", "DejaVu Sans,20");
      o.SetSelected(true);
      control.DoCommandTool(kPdfCommandPlaceSelected);
    }
    const std::string out = dir.Folder() + "out.pdf";
    // A save that fails must not leave a partial output file behind.
    try {
      control.Save(out, kPdfSaveFull);
    } catch (const Exception& e) {
      EXPECT_FALSE(std::filesystem::exists(out)) << e.what();
      continue;
    }
    // The stamp text is looked for only when a page exists to carry it.
    if (control.PageCount() > 0) {
      EXPECT_NE(pdf::PageText(out, 1).find("MENDED"), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace zo::platform
