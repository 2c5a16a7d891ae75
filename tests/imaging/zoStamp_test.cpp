/*
 * Tests TzoImaging::Stamp and its PDF, image and temp-name routines by stamping text onto
 * generated and packaged PDFs, multi-page TIFFs and PNGs, then checking the results only through
 * external tools. Positions are in 1/1440 inch, as the tests' own comments show: 1440 is one inch.
 * A stamped PDF must keep its original bytes as a prefix, its encryption and its page text, and
 * stay byte-for-byte unchanged when stamping throws. Images are checked for kept compression and
 * for new dark or coloured pixels. Most tests check afterwards that no temporary file is left
 * beside the source.
 */
#include "imaging/zoStamp.h"

#include <filesystem>
#include <regex>
#include <sstream>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoProducerFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

// Every stamp in these tests uses this family; pdffonts shows it embedded as DejaVuSans-Bold.
constexpr char16_t kFont[] = u"DejaVu Sans";

using test::U;

using test::PdfPageText;
using test::ThrownBy;

// xMin, yMin, xMax, yMax (points, from the top left) of the first word equal to word on page 1.
std::vector<double> WordBox(const std::string& pdf, const std::string& word) {
  // -bbox gives each word's box in points, with y counted from the page top.
  const std::string html = test::RunProgram({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"}).out;
  // word is inserted into the pattern as is, so it must not contain regex metacharacters; only the
  // first match is used.
  const std::regex re("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">" + word + "</word>");
  std::smatch m;
  // An empty result lets callers fail on their size check of 4 instead of reading past the end.
  if (!std::regex_search(html, m, re)) return {};
  return {std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])};
}

// Only exit status 0 counts as passing.
bool QpdfCheck(const std::string& pdf) { return test::RunProgram({"qpdf", "--check", pdf}).exitCode == 0; }

// Files in the folder other than the ones named.
std::vector<std::string> Leftovers(const test::TempDir& dir, const std::vector<std::string>& expected) {
  std::vector<std::string> extra;
  // Only the folder's direct entries are listed, and subfolders count as leftovers too.
  for (const auto& entry : fs::directory_iterator(dir.Path())) {
    const std::string name = entry.path().filename().string();
    if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
  }
  return extra;
}

TEST(TzoImaging, StampPdfDrawsOnEveryPageAsAnIncrementalUpdate) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "Doc.pdf";
  test::WritePdf(pdf, 3);
  // Kept so the test can show the stamp was appended: the new file must begin with exactly these
  // bytes.
  const std::string before = test::ReadFileBytes(pdf);

  // Left 1 inch, baseline 2 inches from the top, 24 pt; the pages leave a 2x scale behind.
  ASSERT_TRUE(TzoImaging::Stamp(U(pdf), u"KOPIE", 1440, 2880, 0, kFont, 24, 255, 0, 0, 128));

  const std::string after = test::ReadFileBytes(pdf);
  EXPECT_EQ(after.substr(0, before.size()), before) << "the original bytes stay a prefix";
  EXPECT_TRUE(QpdfCheck(pdf));
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    const std::string text = PdfPageText(pdf, page);
    EXPECT_NE(text.find("KOPIE"), std::string::npos) << text;
    EXPECT_NE(text.find("Page " + std::to_string(page)), std::string::npos) << text;
  }
  // 1440 units is 72 pt and 2880 is 144 pt from the top, so xMin should be about 72 and yMax about
  // 144. yMax gets the wider tolerance of 8 pt.
  const auto box = WordBox(pdf, "KOPIE");
  ASSERT_EQ(box.size(), 4U);
  EXPECT_NEAR(box[0], 72.0, 1.5) << "the page's leftover scale does not move the stamp";
  EXPECT_NEAR(box[3], 144.0, 8.0) << "the baseline sits 2 inches from the top";
  const std::string fonts = test::RunProgram({"pdffonts", pdf}).out;
  EXPECT_NE(fonts.find("DejaVuSans-Bold"), std::string::npos) << fonts;
  // The stamp's font must be a CID TrueType font with Identity-H encoding, and all three yes
  // columns (embedded, subset, Unicode map) must be set.
  EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes yes yes"), std::string::npos) << fonts;
  const std::string info = test::RunProgram({"pdfinfo", pdf}).out;
  // The document's Producer entry is replaced with the SDK's fixed string.
  EXPECT_NE(info.find("Producer:        NORVO\u00AE KELVAN\u2122 (Imaging SDK Version 7.2.0)"), std::string::npos) << info;
  EXPECT_TRUE(Leftovers(dir, {"Doc.pdf"}).empty());
}

TEST(TzoImaging, StampPdfDefaultsPlaceAndSizeTheText) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "a.pdf";
  test::WritePdf(pdf, 1);
  // -1 for Left, Top and size selects defaults. On a 612 x 792 pt page the text starts at 612 x
  // 0.05 = 30.6 pt and spans about 792 x 0.65 = 514.8 pt, within 3 %.
  ASSERT_TRUE(TzoImaging::Stamp(U(pdf), u"COPY", -1, -1, 0, u"Arial", -1, 0, 0, 0, 255));
  const auto box = WordBox(pdf, "COPY");
  ASSERT_EQ(box.size(), 4U);
  EXPECT_NEAR(box[0], 612 * 0.05, 1.5) << "Left -1: 5 % of the page width";
  EXPECT_NEAR(box[2] - box[0], 792 * 0.65, 792 * 0.65 * 0.03) << "width 0.65 x page height";
  EXPECT_NE(test::RunProgram({"pdffonts", pdf}).out.find("LiberationSans-Bold"), std::string::npos)
      << "Arial resolves to its metric-compatible face";
}

TEST(TzoImaging, StampPdfOfRealProducersIsAnIncrementalUpdate) {
  test::TempDir dir;
  const std::string plain = dir.Folder() + "plain.pdf";
  test::WritePdf(plain, 2);
  const std::string generated = dir.Folder() + "generated.pdf";
  // Generating object streams makes qpdf write a cross-reference stream, so the update must append
  // to a file without a classic xref table.
  ASSERT_EQ(test::RunProgram({"qpdf", "--object-streams=generate", plain, generated}).exitCode, 0);
  const std::string manual = dir.Folder() + "manual.pdf";
  fs::copy_file(test::MimeInfoManual(), manual);
  const std::string rewritten = dir.Folder() + "rewritten.pdf";
  test::GhostscriptRewrite(test::kPdfTexManual, rewritten);
  // Each file is stamped in place, and its pre-stamp bytes and per-page text are taken just
  // before.
  for (const std::string& pdf : {generated, manual, rewritten}) {
    SCOPED_TRACE(pdf);
    const std::string before = test::ReadFileBytes(pdf);
    const std::vector<std::string> texts = test::PageTexts(pdf);
    ASSERT_TRUE(TzoImaging::Stamp(U(pdf), u"STAMPED", 720, 720, 0, kFont, 20, 0, 0, 255, 255));
    EXPECT_EQ(test::ReadFileBytes(pdf).substr(0, before.size()), before) << "the original bytes stay a prefix";
    EXPECT_TRUE(test::QpdfClean(pdf));
    const std::vector<std::string> stamped = test::PageTexts(pdf);
    ASSERT_EQ(stamped.size(), texts.size());
    for (size_t page = 0; page < texts.size(); ++page) {
      SCOPED_TRACE(page + 1);
      EXPECT_NE(stamped[page].find("STAMPED"), std::string::npos);
      // The page's own text stays; the stamp's word comes on top of it.
      std::string own = stamped[page];
      // Every "STAMPED" (7 characters) is removed before the word lists are compared, so the stamp
      // may fall anywhere in the page's reading order.
      for (size_t at; (at = own.find("STAMPED")) != std::string::npos;) own.erase(at, 7);
      EXPECT_EQ(test::Words(own), test::Words(texts[page]));
    }
  }
  EXPECT_TRUE(Leftovers(dir, {"plain.pdf", "generated.pdf", "manual.pdf", "rewritten.pdf"}).empty());
}

// qpdf's summary of the file's encryption ("R = 3", "P = -4", ...) and which password it took.
std::string Encryption(const std::string& pdf) {
  // Used before and after stamping: equal output means the algorithm, key length, permissions and
  // accepted password are all unchanged.
  return test::RunProgram({"qpdf", "--password=owner-secret", "--show-encryption", pdf}).out;
}

TEST(TzoImaging, StampPdfOpensOwnerPasswordFilesAndKeepsTheirEncryption) {
  test::TempDir dir;
  const std::string plain = dir.Folder() + "plain.pdf";
  test::WritePdf(plain, 2);
  const std::string manual = dir.Folder() + "manual.pdf";
  test::QpdfExtract(test::MimeInfoManual(), "1-3", manual);
  const struct {
    std::vector<std::string> encrypt;  // qpdf's arguments, or gs's with "gs" first
    std::string source;
    const char* note;
  } cases[] = {
      {{"--allow-weak-crypto", "--encrypt", "", "owner-secret", "40", "--"}, plain, "RC4 40 bit"},
      {{"--allow-weak-crypto", "--encrypt", "", "owner-secret", "128", "--use-aes=n", "--"}, plain, "RC4 128 bit"},
      {{"--encrypt", "", "owner-secret", "128", "--use-aes=y", "--print=none", "--"}, plain, "AES 128 bit"},
      {{"--encrypt", "", "owner-secret", "256", "--"}, manual, "AES 256 bit, object streams"},
      {{"gs", "-sOwnerPassword=owner-secret", "-dEncryptionR=3", "-dKeyLength=128"}, plain, "Ghostscript"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string pdf = dir.Folder() + "locked.pdf";
    std::vector<std::string> argv = c.encrypt;
    // Ghostscript needs pdfwrite options and the output file before the source. qpdf takes its
    // options, then the source and the destination.
    if (argv.front() == "gs") {
      argv.insert(argv.begin() + 1, {"-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-sOutputFile=" + pdf});
      argv.push_back(c.source);
    } else {
      argv.insert(argv.begin(), "qpdf");
      argv.insert(argv.end(), {c.source, pdf});
    }
    test::Tool(argv);
    const std::string encryption = Encryption(pdf);
    // Each locked file has an empty user password, so it opens without a prompt; this line makes
    // sure qpdf still reports the owner password as the one it took.
    ASSERT_NE(encryption.find("Supplied password is owner password"), std::string::npos) << encryption;
    const std::vector<std::string> texts = test::PageTexts(pdf);

    ASSERT_TRUE(TzoImaging::Stamp(U(pdf), u"COPY", -1, -1, 0, kFont, 30, 255, 0, 0, 255));
    EXPECT_TRUE(test::QpdfClean(pdf));
    EXPECT_EQ(Encryption(pdf), encryption) << "the same encryption, owner password and permissions";
    const std::vector<std::string> stamped = test::PageTexts(pdf);
    ASSERT_EQ(stamped.size(), texts.size());
    for (size_t page = 0; page < texts.size(); ++page) {
      EXPECT_NE(stamped[page].find("COPY"), std::string::npos) << page + 1;
      // Only the first line of each page's earlier text is searched for, since the stamp may split
      // later lines.
      EXPECT_NE(stamped[page].find(texts[page].substr(0, texts[page].find('\n'))), std::string::npos) << page + 1;
    }
    EXPECT_EQ(test::PdfInfoField(pdf, "Producer"), "NORVO\u00AE KELVAN\u2122 (Imaging SDK Version 7.2.0)");
    fs::remove(pdf);
  }
}

TEST(TzoImaging, StampPdfLeavesDamagedFilesAsTheyWere) {
  test::TempDir dir;
  const std::string good = dir.Folder() + "good.pdf";
  test::WritePdf(good, 2);
  const std::string bytes = test::ReadFileBytes(good);
  const struct {
    const char* note;
    std::string content;
  } cases[] = {
      {"garbage", "this is no pdf at all"},
      {"empty", ""},
      {"cut in half", bytes.substr(0, bytes.size() / 2)},
      {"header only", "%PDF-1.4\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string pdf = dir.Folder() + "bad.pdf";
    test::WriteFileBytes(pdf, c.content);
    try {
      // Each damaged file either stamps cleanly and passes qpdf's check, or throws and keeps its
      // bytes exactly; both outcomes are allowed.
      const bool stamped = TzoImaging::Stamp(U(pdf), u"COPY", -1, -1, 0, kFont, 12, 0, 0, 0, 255);
      // A file the parser could still make sense of must come out valid.
      EXPECT_TRUE(stamped);
      EXPECT_TRUE(QpdfCheck(pdf));
    } catch (const Exception& e) {
      EXPECT_EQ(test::ReadFileBytes(pdf), c.content) << e.what();
    }
    // No temporary copy may remain after either outcome.
    EXPECT_TRUE(Leftovers(dir, {"good.pdf", "bad.pdf"}).empty());
  }
}

TEST(TzoImaging, StampPdfSaveFailureKeepsTheOriginal) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "Doc.pdf";
  test::WritePdf(pdf, 1);
  const std::string before = test::ReadFileBytes(pdf);
  {
    // The process's file size cap of original + 100 bytes makes writing the stamped copy fail. The
    // limit ends with this block, before the bytes are read back.
    test::FileSizeLimit limit(before.size() + 100);
    try {
      (void)TzoImaging::Stamp(U(pdf), u"COPY", -1, -1, 0, kFont, 12, 0, 0, 0, 255);
      FAIL() << "no exception";
    } catch (const Exception& e) {
      // The failure surfaces as the fixed "stamping pdf file <path> exception!" rather than the
      // writer's own error.
      EXPECT_EQ(std::string(e.what()), "stamping pdf file " + pdf + " exception!");
    }
  }
  EXPECT_EQ(test::ReadFileBytes(pdf), before);
  EXPECT_TRUE(Leftovers(dir, {"Doc.pdf"}).empty());
}

TEST(TzoImaging, StampPdfEdgeCases) {
  test::TempDir dir;
  // No pages: saved with the producer only.
  const std::string empty = dir.Folder() + "empty.pdf";
  test::WritePdf(empty, 0);
  // StampPDF with an automatic size on a PDF with no pages still returns true and saves the new
  // Producer; the "u:" prefix is how qpdf's JSON marks a Unicode string.
  EXPECT_TRUE(TzoImaging::StampPDF(U(empty), u"COPY", -1, -1, 0, kFont, -1, 0, 0, 0, 255));
  EXPECT_TRUE(QpdfCheck(empty));
  EXPECT_NE(test::RunProgram({"qpdf", "--json", empty}).out.find("\"/Producer\": \"u:NORVO\u00AE KELVAN"),
            std::string::npos);

  // A font that does not exist: pages stay unstamped, the file is still saved.
  const std::string nofont = dir.Folder() + "nofont.pdf";
  test::WritePdf(nofont, 1);
  // An unknown font is not an error: Stamp returns true and saves the file, but no text is added.
  EXPECT_TRUE(TzoImaging::Stamp(U(nofont), u"COPY", -1, -1, 0, u"NoSuchFontXYZ", 12, 0, 0, 0, 255));
  EXPECT_TRUE(QpdfCheck(nofont));
  EXPECT_EQ(PdfPageText(nofont, 1).find("COPY"), std::string::npos);

  // Top 0 with an automatic size gives size 0: nothing drawn.
  const std::string top0 = dir.Folder() + "top0.pdf";
  test::WritePdf(top0, 1);
  EXPECT_TRUE(TzoImaging::Stamp(U(top0), u"COPY", -1, 0, 0, kFont, -1, 0, 0, 0, 255));
  EXPECT_EQ(PdfPageText(top0, 1).find("COPY"), std::string::npos);

  // Missing files and other types: false, nothing written.
  EXPECT_FALSE(TzoImaging::Stamp(U(dir.Folder() + "missing.pdf"), u"COPY", -1, -1, 0, kFont, 12, 0, 0, 0, 255));
  const std::string txt = dir.Folder() + "notes.txt";
  test::WriteFileBytes(txt, "hello");
  EXPECT_FALSE(TzoImaging::Stamp(U(txt), u"COPY", -1, -1, 0, kFont, 12, 0, 0, 0, 255));
  EXPECT_EQ(test::ReadFileBytes(txt), "hello");
  try {
    (void)TzoImaging::StampPDF(U(txt), u"COPY", -1, -1, 0, kFont, 12, 0, 0, 0, 255);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "invalid file type (" + txt + ")");
  }
  const std::string before = test::ReadFileBytes(top0);
  // StampImage rejects a PDF by returning false and leaves its bytes as they were.
  EXPECT_FALSE(TzoImaging::StampImage(U(top0), u"COPY", -1, -1, 0, kFont, 12, 0, 0, 0, 255));
  EXPECT_EQ(test::ReadFileBytes(top0), before);
  EXPECT_TRUE(Leftovers(dir, {"empty.pdf", "nofont.pdf", "top0.pdf", "notes.txt"}).empty());
}

TEST(TzoImaging, TempNameIsBesideTheSourceAndFree) {
  test::TempDir dir;
  const std::string folder = dir.Folder();
  // The temp name is the stem plus "~~~" with the extension lower-cased, in the source's folder:
  // "Scan.TIF" becomes "Scan~~~.tif".
  EXPECT_EQ(TzoImaging::GetStampTempFileName(U(folder + "Scan.TIF")), U(folder + "Scan~~~.tif"));
  // Numbered as the file toolbox numbers free names: the plain name, then -2, -3, ...
  test::WriteFileBytes(folder + "Scan~~~.tif", "x");
  EXPECT_EQ(TzoImaging::GetStampTempFileName(U(folder + "Scan.TIF")), U(folder + "Scan~~~-2.tif"));
  test::WriteFileBytes(folder + "Scan~~~-2.tif", "x");
  EXPECT_EQ(TzoImaging::GetStampTempFileName(U(folder + "Scan.TIF")), U(folder + "Scan~~~-3.tif"));

  // An occupied temp name is left alone by a stamp.
  const std::string pdf = folder + "Doc.pdf";
  test::WritePdf(pdf, 1);
  // The stamp must neither overwrite nor remove a file already holding the temp name.
  test::WriteFileBytes(folder + "Doc~~~.pdf", "keep");
  ASSERT_TRUE(TzoImaging::Stamp(U(pdf), u"COPY", -1, -1, 0, kFont, 12, 0, 0, 0, 255));
  EXPECT_EQ(test::ReadFileBytes(folder + "Doc~~~.pdf"), "keep");
  EXPECT_TRUE(Leftovers(dir, {"Scan~~~.tif", "Scan~~~-2.tif", "Doc.pdf", "Doc~~~.pdf"}).empty());
}

TEST(TzoImaging, StampTiffEveryPageKeepsCompressionOfTheFirstPage) {
  const struct {
    const char* note;
    int firstBits;
    int secondBits;
    const char* compression1;
    const char* compression2;
  } cases[] = {
      {"1-bit first page: Group 4 (deeper pages LZW)", 1, 8, "CCITT Group 4", "LZW"},
      {"colour first page: LZW throughout", 24, 1, "LZW", "LZW"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    test::TempDir dir;
    const std::string p1 = dir.Folder() + "p1.tif";
    const std::string p2 = dir.Folder() + "p2.tif";
    const std::string tif = dir.Folder() + "Scan.TIF";
    test::WriteTiffPage(p1, c.firstBits, 400, 300);
    test::WriteTiffPage(p2, c.secondBits, 400, 300);
    // tiffcp joins the two single-page files into one two-page TIFF. Both pages start with no dark
    // pixels, so dark pixels found later come from the stamp.
    ASSERT_EQ(test::RunProgram({"tiffcp", p1, p2, tif}).exitCode, 0);
    fs::remove(p1);
    fs::remove(p2);
    EXPECT_EQ(test::DarkPixelsPerPage(tif, dir.Folder() + "before.x"), "0\n0\n");
    fs::remove(dir.Folder() + "before.x");

    // 200 dpi: Left 0.5 inch = 100 px, Top 1 inch = 200 px, 24 pt.
    ASSERT_TRUE(TzoImaging::Stamp(U(tif), u"COPY", 720, 1440, 0, kFont, 24, 0, 0, 0, 255));
    const std::string info = test::RunProgram({"tiffinfo", tif}).out;
    // Searching again past the first "TIFF Directory at offset" finds the second page's section,
    // so each page's compression is checked in its own part of the listing.
    const size_t second = info.find("TIFF Directory at offset", info.find("TIFF Directory at offset") + 1);
    ASSERT_NE(second, std::string::npos) << info;
    // A 1-bit first page gives Group 4 to 1-bit pages and LZW to deeper ones. A colour first page
    // gives LZW to every page, including the 1-bit second page.
    EXPECT_NE(info.substr(0, second).find(std::string("Compression Scheme: ") + c.compression1), std::string::npos) << info;
    EXPECT_NE(info.substr(second).find(std::string("Compression Scheme: ") + c.compression2), std::string::npos) << info;
    const std::string dark = test::DarkPixelsPerPage(tif, dir.Folder() + "after.x");
    fs::remove(dir.Folder() + "after.x");
    const auto split = dark.find('\n');
    ASSERT_NE(split, std::string::npos) << dark;
    // More than 100 dark pixels on each page shows the text was drawn on every page, not only the
    // first.
    EXPECT_GT(std::stoi(dark.substr(0, split)), 100) << dark;
    EXPECT_GT(std::stoi(dark.substr(split + 1)), 100) << dark;
    EXPECT_TRUE(Leftovers(dir, {"Scan.TIF"}).empty());
  }
}

TEST(TzoImaging, StampTiffOfProducersKeepsEveryPageOrFailsUntouched) {
  test::TempDir dir;
  const std::string tif = dir.Folder() + "pages.tif";
  test::WriteProducerTiff(tif);
  const std::string original = dir.Folder() + "original.tif";
  fs::copy_file(tif, original);

  ASSERT_TRUE(TzoImaging::Stamp(U(tif), u"COPY", -1, -1, 0, kFont, -1, 0, 0, 0, 255));
  const std::string page = "400x300 same-top changed\n";
  std::string every;
  for (int i = 0; i < 6; ++i) every += page;
  // The producer file has six 400 x 300 pages, so ComparedPages must print six identical lines.
  EXPECT_EQ(test::ComparedPages(original, tif), every) << "each page is there, stamped and otherwise as it was";
  EXPECT_TRUE(Leftovers(dir, {"pages.tif", "original.tif"}).empty());

  for (const bool floatingPoint : {true, false}) {
    SCOPED_TRACE(floatingPoint ? "floating-point page" : "unknown compression");
    const std::string mixed = dir.Folder() + "mixed.tif";
    // The copy gets one page the stamp cannot decode, with floating-point samples or an unknown
    // compression. Stamp must throw the fixed "unsupported image format exception" and leave every
    // byte as it was.
    test::WithUnreadablePage(original, mixed, floatingPoint);
    const std::string before = test::ReadFileBytes(mixed);
    EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::Stamp(U(mixed), u"COPY", -1, -1, 0, kFont, -1, 0, 0, 0, 255); }),
              "unsupported image format exception");
    EXPECT_EQ(test::ReadFileBytes(mixed), before);
    fs::remove(mixed);
    EXPECT_TRUE(Leftovers(dir, {"pages.tif", "original.tif"}).empty());
  }
}

TEST(TzoImaging, StampPngGoesThroughTheTempNameAndKeepsTheName) {
  test::TempDir dir;
  // A white PNG written with python's zlib, under an upper-case extension.
  const std::string png = dir.Folder() + "Scan.PNG";
  // The script writes an 8-bit RGB image of 200 x 100, all white, with filter byte 0 on each row
  // and no resolution chunk.
  const std::string script = R"PY(
import struct, sys, zlib
w, h = 200, 100
raw = b"".join(b"\x00" + b"\xff\xff\xff" * w for _ in range(h))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
)PY";
  ASSERT_EQ(test::RunProgram({"python3", "-c", script, png}).exitCode, 0);
  const std::string before = test::ReadFileBytes(png);
  // Left 0 and Top 720 (half an inch) in pure red at 20 pt, so the text lands near the top-left
  // corner.
  ASSERT_TRUE(TzoImaging::Stamp(U(png), u"COPY", 0, 720, 0, kFont, 20, 255, 0, 0, 255));
  const std::string after = test::ReadFileBytes(png);
  EXPECT_NE(after, before);
  EXPECT_EQ(after.substr(0, 8), before.substr(0, 8)) << "still a PNG";
  // A stamped PNG decoded by python: red pixels appear.
  const std::string count = test::RunProgram({"python3", "-c", R"PY(
import struct, sys, zlib
b = open(sys.argv[1], "rb").read()
pos, idat, w, h, bpp = 8, b"", 0, 0, 3
while pos < len(b):
    n, t = struct.unpack(">I4s", b[pos:pos + 8]); d = b[pos + 8:pos + 8 + n]; pos += 12 + n
    if t == b"IHDR":
        w, h, depth, ctype = struct.unpack(">IIBB", d[:10]); bpp = {2: 3, 6: 4}[ctype]
    if t == b"IDAT": idat += d
raw = zlib.decompress(idat); stride = w * bpp; prev = bytearray(stride); red = 0
for y in range(h):
    f = raw[y * (stride + 1)]; line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - bpp] if i >= bpp else 0; up = prev[i]; c = prev[i - bpp] if i >= bpp else 0
        if f == 1: line[i] = (line[i] + a) & 255
        elif f == 2: line[i] = (line[i] + up) & 255
        elif f == 3: line[i] = (line[i] + (a + up) // 2) & 255
        elif f == 4:
            p = a + up - c; pa, pb, pc = abs(p - a), abs(p - up), abs(p - c)
            line[i] = (line[i] + (a if pa <= pb and pa <= pc else up if pb <= pc else c)) & 255
    red += sum(1 for x in range(w) if line[x * bpp] > 200 and line[x * bpp + 1] < 80)
    prev = line
print(red)
)PY", png}).out;
  // The counting script undoes the PNG row filters for 3- or 4-byte pixels, so the stamped file
  // may gain an alpha channel. More than 50 pixels with red above 200 and green below 80 shows the
  // red text was drawn.
  EXPECT_GT(std::stoi(count), 50) << count;
  EXPECT_TRUE(Leftovers(dir, {"Scan.PNG"}).empty());
}

TEST(TzoImaging, StampImageWithoutWriterOrReaderLeavesTheSource) {
  test::TempDir dir;
  const std::string tga = dir.Folder() + "pic.tga";
  // 64 zero bytes under a .tga name: no reader takes it, so Stamp throws and the bytes and folder
  // stay as they were.
  test::WriteFileBytes(tga, std::string(64, '\0'));
  EXPECT_THROW((void)TzoImaging::Stamp(U(tga), u"COPY", -1, -1, 0, kFont, 12, 0, 0, 0, 255), Exception);
  EXPECT_EQ(test::ReadFileBytes(tga), std::string(64, '\0'));
  EXPECT_TRUE(Leftovers(dir, {"pic.tga"}).empty());
  // For a PNG path that does not exist, StampImage returns false.
  EXPECT_FALSE(TzoImaging::StampImage(U(dir.Folder() + "gone.png"), u"COPY", -1, -1, 0, kFont, 12, 0, 0, 0, 255));
}

}  // namespace
}  // namespace zo
