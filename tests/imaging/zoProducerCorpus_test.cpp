// The PDF and image operations over a small corpus of files real producers wrote, each result judged by
// independent tools: a call that answers true has done the whole job, a PDF it writes passes qpdf's check
// and keeps every page with its text and rotation, an image it writes holds every page.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <sstream>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoProducerFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::U;

// One entry per page, with runs of white space collapsed, so layout spacing alone does not make
// two texts differ.
std::vector<std::string> WordsOfPages(const std::string& pdf) {
  std::vector<std::string> pages = test::PageTexts(pdf);
  for (std::string& page : pages) page = test::Words(page);
  return pages;
}

// The words of every page in sorted order: a page turned is read out in another order.
std::vector<std::string> SortedWordsOfPages(const std::string& pdf) {
  // Compares each page as a multiset of words, since a turned page keeps its words but pdftotext
  // reads them in another order.
  std::vector<std::string> pages = test::PageTexts(pdf);
  for (std::string& page : pages) {
    std::istringstream in(page);
    std::vector<std::string> words{std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
    std::sort(words.begin(), words.end());
    page.clear();
    // Each word is followed by a blank, the last one too; the result is compared only with other
    // results of this function.
    for (const std::string& word : words) page += word + " ";
  }
  return pages;
}

// Pages, mode and size of every frame of an image file as PIL reads it, one "WxH" per frame.
std::string Frames(const std::string& image) {
  // Prints only each frame's size, one line per frame, so Lines of the output counts the frames
  // and equal outputs mean equal sizes frame by frame.
  return test::PythonPil(R"PY(
import sys
from PIL import Image, ImageSequence
for frame in ImageSequence.Iterator(Image.open(sys.argv[1])):
    frame.load()
    print("%dx%d" % frame.size)
)PY",
                         {image});
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Appends an incremental update to a PDF with a classic table: page 1 turned by 90 degrees.
void AppendRotatingUpdate(const std::string& pdf) {
  const std::string pages = test::RunProgram({"qpdf", "--show-pages", pdf}).out;
  // qpdf lists the first page as "page 1: N 0 R"; the 8 skips "page 1: " so that stoi reads the
  // object number N.
  const size_t at = pages.find("page 1: ");
  // An ASSERT here returns only from this helper, and the test goes on with the file unchanged.
  ASSERT_NE(at, std::string::npos);
  const int number = std::stoi(pages.substr(at + 8));
  std::string dict = test::RunProgram({"qpdf", "--show-object=" + std::to_string(number), pdf}).out;
  // The closing ">>" must be the last thing in the output before the trailing newlines, so the
  // object is a plain dictionary and /Rotate can go in right before that ">>".
  ASSERT_EQ(dict.rfind(">>"), dict.find_last_not_of("\n") - 1);
  dict.insert(dict.rfind(">>"), " /Rotate 90 ");
  std::string bytes = test::ReadFileBytes(pdf);
  const size_t start = bytes.rfind("startxref");
  // The old xref offset lies between "startxref" (9 characters) and "%%EOF". Words trims it, and
  // it becomes /Prev so that readers still reach the original table.
  const std::string previous = test::Words(bytes.substr(start + 9, bytes.find("%%EOF", start) - start - 9));
  const std::string trailer = test::RunProgram({"qpdf", "--show-object=trailer", pdf}).out;
  const size_t root = trailer.find("/Root ");
  // Takes the text after "/Root " through " R", e.g. "12 0 R" from "/Root 12 0 R /Size 40".
  const std::string rootRef = trailer.substr(root + 6, trailer.find(" R", root) + 2 - root - 6);
  const size_t size = trailer.find("/Size ");
  // The update only redefines an existing object number, so the old /Size still holds.
  const std::string sizeValue = std::to_string(std::stoi(trailer.substr(size + 6)));
  // The +1 accounts for the "\n" that is appended before "N 0 obj".
  const size_t object = bytes.size() + 1;
  char entry[32];
  // A classic xref entry must be exactly 20 bytes: a 10-digit offset, a blank, the 5-digit
  // generation, " n" and a blank with the newline.
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", object);
  bytes += "\n" + std::to_string(number) + " 0 obj\n" + dict + "\nendobj\n";
  const size_t xref = bytes.size();
  // The table has a subsection "0 1" with the free head entry, then subsection "N 1" with the one
  // redefined page. The trailer chains to the previous table through /Prev, and startxref points
  // at this table's offset, saved before it was appended.
  bytes += "xref\n0 1\n0000000000 65535 f \n" + std::to_string(number) + " 1\n" + entry + "trailer\n<< /Size " +
           sizeValue + " /Root " + rootRef + " /Prev " + previous + " >>\nstartxref\n" + std::to_string(xref) +
           "\n%%EOF\n";
  test::WriteFileBytes(pdf, bytes);
}

// The corpus is built once and shared through the static corpus_. Each test object gets its own
// work_ folder, and Copy gives a fresh copy for operations that change their file in place.
class ProducerCorpus : public ::testing::Test {
 protected:
  // The corpus is made once for the suite: PDFs 1.4 and 1.5 (object streams), linearized, encrypted
  // with an owner password, with an incremental update, a scan with filter arrays; images of
  // ImageMagick, PIL and tiffcp (every common TIFF compression, 16-bit and palette pages, CMYK JPEG).
  static void SetUpTestSuite() {
    corpus_ = std::make_unique<test::TempDir>();
    const std::string c = corpus_->Folder();
    // Order matters: gs14 is made from pdftex15, owner.pdf and updated.pdf are made from gs14, and
    // scan.pdf is made from scan.tif by way of scan-gs.pdf.
    test::QpdfExtract(test::MimeInfoManual(), "1-2", c + "pdftex15.pdf");
    test::Tool({"gs", "-q", "-dBATCH", "-dNOPAUSE", "-dSAFER", "-sDEVICE=pdfwrite", "-dCompatibilityLevel=1.4",
                "-sOutputFile=" + c + "gs14.pdf", c + "pdftex15.pdf"});
    test::Tool({"qpdf", "--linearize", c + "pdftex15.pdf", c + "linearized.pdf"});
    // The user password is empty, so the file opens without one. The owner password, 128-bit key
    // length and AES are applied.
    test::Tool({"qpdf", "--encrypt", "", "owner-secret", "128", "--use-aes=y", "--", c + "gs14.pdf", c + "owner.pdf"});
    fs::copy_file(c + "gs14.pdf", c + "updated.pdf");
    AppendRotatingUpdate(c + "updated.pdf");
    test::WriteScanTiff(c + "scan.tif");
    test::ScanToPdf(c + "scan.tif", c + "scan-gs.pdf");
    // With flateFirst false, each image keeps its own filter, written as a one-element array.
    test::WithFilterArrays(c + "scan-gs.pdf", c + "scan.pdf", false);

    test::WriteProducerTiff(c + "producers.tif");
    test::Tool({"convert", "-size", "320x240", "plasma:fractal", "-seed", "3", "-quality", "90", c + "magick.jpg"});
    test::Tool({"convert", c + "magick.jpg", "-colorspace", "CMYK", c + "cmyk.jpg"});
    test::Tool({"convert", "-size", "320x240", "gradient:white-black", "-colorspace", "Gray", "-depth", "16",
                c + "grey16.png"});
    // The folder passed as argv[1] ends in "/", so the script's names join onto it directly.
    test::PythonPil(R"PY(
import sys
from PIL import Image, ImageDraw
im = Image.new("RGB", (320, 240), "white")
d = ImageDraw.Draw(im)
d.rectangle([20, 20, 200, 120], fill=(200, 40, 40))
d.ellipse([150, 100, 300, 220], fill=(30, 90, 220))
im.convert("P", palette=Image.ADAPTIVE, colors=8).save(sys.argv[1] + "palette.png")
rgba = im.convert("RGBA")
rgba.putalpha(200)
rgba.save(sys.argv[1] + "rgba.png")
im.save(sys.argv[1] + "pil.bmp")
im.convert("P", palette=Image.ADAPTIVE, colors=16).save(sys.argv[1] + "pil.gif")
)PY",
                    {c});
  }
  static void TearDownTestSuite() { corpus_.reset(); }

  // A private copy of a corpus file, for the operations that change their source.
  std::string Copy(const std::string& name) {
    const std::string copy = work_.Folder() + name;
    // copy_file with default options fails if the target exists, so an earlier copy is removed
    // first.
    fs::remove(copy);
    fs::copy_file(corpus_->Folder() + name, copy);
    return copy;
  }

  // Inline static: one corpus for the whole suite, created in SetUpTestSuite and released in
  // TearDownTestSuite.
  static inline std::unique_ptr<test::TempDir> corpus_;
  test::TempDir work_;
};

constexpr const char* kPdfs[] = {"pdftex15.pdf", "gs14.pdf", "linearized.pdf", "owner.pdf", "updated.pdf", "scan.pdf"};
constexpr const char* kImages[] = {"producers.tif", "magick.jpg", "cmyk.jpg", "grey16.png",
                                   "palette.png",   "rgba.png",   "pil.bmp",  "pil.gif"};

TEST_F(ProducerCorpus, PdfChangesKeepEveryPageItsTextAndRotation) {
  for (const char* name : kPdfs) {
    SCOPED_TRACE(name);
    const std::string source = corpus_->Folder() + name;
    const std::vector<std::string> words = WordsOfPages(source);
    const std::vector<int> rotations = test::PageRotations(source);
    const int pages = static_cast<int>(words.size());
    ASSERT_GT(pages, 0);
    EXPECT_EQ(TzoImaging::GetPageCount(U(source)), pages);
    // Only scan.pdf is expected to count as an image-only PDF.
    EXPECT_EQ(TzoImaging::IsImagePDF(U(source), false), std::string(name) == "scan.pdf");

    const std::string stamped = Copy(name);
    // Each operation below works on its own copy, so one result never feeds the next.
    ASSERT_TRUE(TzoImaging::Stamp(U(stamped), u"ZZCOPY", -1, -1, 0, u"DejaVu Sans", 20, 255, 0, 0, 255));
    EXPECT_TRUE(test::QpdfClean(stamped));
    EXPECT_EQ(test::PageRotations(stamped), rotations);
    const std::vector<std::string> stampedWords = WordsOfPages(stamped);
    ASSERT_EQ(stampedWords.size(), words.size());
    for (int page = 0; page < pages; ++page) {
      std::string own = stampedWords[page];
      const size_t at = own.find("ZZCOPY");
      EXPECT_NE(at, std::string::npos) << page + 1;
      // Removes the stamp's 6 characters, then Words collapses the double blank left behind, so
      // the rest must equal the source's page text.
      if (at != std::string::npos) own = test::Words(own.erase(at, 6));
      EXPECT_EQ(own, words[page]) << page + 1;
    }

    const std::string background = Copy(name);
    const std::string tint = work_.Folder() + "tint.png";
    test::WritePng(tint, 20, 26);
    ASSERT_TRUE(TzoImaging::AddPDFBackground(U(background), U(tint), ""));
    EXPECT_TRUE(test::QpdfClean(background));
    EXPECT_EQ(WordsOfPages(background), words);
    EXPECT_EQ(test::PageRotations(background), rotations);

    const std::string merged = work_.Folder() + "merged.pdf";
    fs::remove(merged);
    // Merging the source with itself must give its pages twice, in order.
    ASSERT_TRUE(TzoImaging::MergePDFs(test::Sources({source, source}), U(merged)));
    EXPECT_TRUE(test::QpdfClean(merged));
    std::vector<std::string> twice = words;
    twice.insert(twice.end(), words.begin(), words.end());
    EXPECT_EQ(WordsOfPages(merged), twice);

    const std::string blanks = Copy(name);
    ASSERT_TRUE(TzoImaging::DeleteEmptyPDFPages(U(blanks)));
    // With no blank page, the file must stay byte for byte the same, so the call must not rewrite
    // it.
    EXPECT_EQ(test::ReadFileBytes(blanks), test::ReadFileBytes(source)) << "no page is blank";

    const std::string turned = Copy(name);
    ASSERT_TRUE(TzoImaging::AutoRotatePDF(U(turned), true, false));
    EXPECT_TRUE(test::QpdfClean(turned));
    EXPECT_EQ(test::PdfPageCount(turned), pages);
    // Turned pages are compared as sorted words, and scan.pdf is left out of this check.
    if (std::string(name) != "scan.pdf") {
      EXPECT_EQ(SortedWordsOfPages(turned), SortedWordsOfPages(source));
    }
  }
}

TEST_F(ProducerCorpus, PdfRenderingCoversEveryPageAndImage) {
  for (const char* name : kPdfs) {
    SCOPED_TRACE(name);
    const std::string source = corpus_->Folder() + name;
    const int pages = test::PdfPageCount(source);
    ASSERT_GT(pages, 0);
    // Each PDF gets its own output folder, named by its stem.
    const std::string out = work_.Folder() + fs::path(name).stem().string() + "/";

    ASSERT_TRUE(TzoImaging::ConvertPDFtoTIFF(U(source), U(out + "all.tif"), 50, false, false, 0, zoBM_Default, 80));
    EXPECT_EQ(Lines(Frames(out + "all.tif")), pages);
    TStringList files;
    ASSERT_TRUE(TzoImaging::ConvertPDFtoImages(U(source), U(out + "pages/"), 50, 80, &files));
    ASSERT_EQ(files.Count(), pages);
    for (int32_t i = 0; i < files.Count(); ++i) EXPECT_EQ(Lines(Frames(StringToUtf8(files.Strings(i)))), 1);

    // Starts at -1 so that the comparison with the extracted count shows RenderPDFImageOnly set
    // it.
    int32_t images = -1;
    ASSERT_TRUE(TzoImaging::RenderPDFImageOnly(U(source), U(out + "images.tif"), images, 0, 50));
    EXPECT_EQ(Lines(Frames(out + "images.tif")), pages);
    TStringList extracted;
    ASSERT_TRUE(TzoImaging::ExtractPDFImages(U(source), U(out + "extracted/"), &extracted));
    EXPECT_EQ(extracted.Count(), images);
    for (int32_t i = 0; i < extracted.Count(); ++i) EXPECT_EQ(Lines(Frames(StringToUtf8(extracted.Strings(i)))), 1);

    TStringList web;
    ASSERT_TRUE(TzoImaging::GenerateWebImages(U(source), U(out + "web/"), &web, 70, 40, u""));
    EXPECT_EQ(web.Count(), pages);
    ASSERT_TRUE(TzoImaging::CreateThumbnail(U(source), U(out + "thumb.jpg"), 120, 80));
    // A 120 pixel wide thumbnail prints a size starting "120x".
    EXPECT_EQ(Frames(out + "thumb.jpg").substr(0, 4), "120x");
    // An empty rectangle, page 1: a single frame is expected.
    ASSERT_TRUE(TzoImaging::PrepareForOCR(U(source), U(out + "ocr.tif"), TRect{}, 1, 100, true, false, false));
    EXPECT_EQ(Lines(Frames(out + "ocr.tif")), 1);
  }
}

TEST_F(ProducerCorpus, ImageOperationsKeepEveryPage) {
  for (const char* name : kImages) {
    SCOPED_TRACE(name);
    const std::string source = corpus_->Folder() + name;
    const std::string frames = Frames(source);
    const int pages = Lines(frames);
    ASSERT_GT(pages, 0);
    // Only TIFF sources are multipage, so this flag picks the expected counts below.
    const bool tiff = fs::path(name).extension() == ".tif";
    const std::string out = work_.Folder() + fs::path(name).stem().string() + "/";
    fs::create_directories(out);

    const std::string stamped = Copy(name);
    ASSERT_TRUE(TzoImaging::Stamp(U(stamped), u"COPY", -1, -1, 0, u"DejaVu Sans", -1, 0, 0, 0, 255));
    // Stamping must keep every frame and its size.
    EXPECT_EQ(Frames(stamped), frames);

    const std::string pdf = out + "made.pdf";
    ASSERT_TRUE(TzoImaging::CreatePDF(test::Sources({source}), U(pdf), TzoFileMetaData{}, zoPDF_Common, false, 80, 1));
    EXPECT_TRUE(test::QpdfClean(pdf));
    EXPECT_EQ(test::PdfPageCount(pdf), pages);
    const std::string mrc = out + "mrc.pdf";
    // The same check with the fifth argument true: the page count must still match the frames.
    ASSERT_TRUE(TzoImaging::CreatePDF(test::Sources({source}), U(mrc), TzoFileMetaData{}, zoPDF_Common, true, 80, 1));
    EXPECT_EQ(test::PdfPageCount(mrc), pages);

    const std::string png = out + "first.png";
    ASSERT_TRUE(TzoImaging::Convert(U(source), U(png), false, -1, 80, 150, false, false, 0, false, 6, 0, 0, zoBM_Default));
    // Convert writes only the first page, so its output equals the first line of the source's
    // frames.
    EXPECT_EQ(Frames(png), frames.substr(0, frames.find('\n') + 1));
    TStringList all;
    ASSERT_TRUE(TzoImaging::ConvertAllPages(U(source), U(out + "page.tif"), all, false, -1, 80, 150, false, false, 0, 0,
                                            false, 6, 0, 0, zoBM_Default));
    EXPECT_EQ(all.Count(), pages);
    const std::string tif = out + "joined.tif";
    ASSERT_TRUE(TzoImaging::CreateTIFF2(test::Sources({source, source}), U(tif), false, zoBM_Default));
    // TIFF sources bring all their pages, others one page each: producers.tif (6 pages) twice
    // gives 12, magick.jpg twice gives 2.
    EXPECT_EQ(Lines(Frames(tif)), tiff ? 2 * pages : 2);
    const std::string merged = out + "merged.tif";
    ASSERT_TRUE(TzoImaging::CreateTIFF(test::Sources({source, source}), U(merged)));
    // CreateTIFF keeps every page of both copies whatever the source format.
    EXPECT_EQ(Lines(Frames(merged)), 2 * pages);
    const std::string cleaned = out + "cleaned.tif";
    ASSERT_TRUE(TzoImaging::OptimizeImage(U(source), U(cleaned), false, true, true, false, false, false, true, false,
                                          true, false, false, 0, zoBM_Default));
    // Only a TIFF source keeps its pages; other formats give one frame.
    EXPECT_EQ(Lines(Frames(cleaned)), tiff ? pages : 1);
    if (tiff) {
      TStringList split;
      // One split file per page, named with the "s-" prefix.
      ASSERT_TRUE(TzoImaging::SplitTIFF(U(source), U(out), &split, 0, false, u"s-", zoBM_Default));
      EXPECT_EQ(split.Count(), pages);
    }

    TStringList web;
    ASSERT_TRUE(TzoImaging::GenerateWebImages(U(source), U(out + "web/"), &web, 70, 0, u""));
    EXPECT_EQ(web.Count(), tiff ? pages : 1);
    const std::string resampled = out + "small.jpg";
    ASSERT_TRUE(TzoImaging::ResampleImage(U(source), U(resampled), false, 100, 0, false, false, false, 80, false));
    // A target width of 100 gives a size line starting "100x".
    EXPECT_EQ(Frames(resampled).substr(0, 4), "100x");
    ASSERT_TRUE(TzoImaging::CreateThumbnail(U(source), U(out + "thumb.png"), 64, 80));
    EXPECT_EQ(Frames(out + "thumb.png").substr(0, 3), "64x");
    int32_t x = 0;
    int32_t y = 0;
    // Every corpus image must report a positive resolution on both axes.
    EXPECT_TRUE(TzoImaging::GetResolution(U(source), x, y));
    EXPECT_GT(x, 0);
    EXPECT_GT(y, 0);
  }
}

}  // namespace
}  // namespace zo
