// zoHtmlText.cpp: the HTML text stand-in over libxml2's lenient HTML parser.
#include "platform/html/zoHtmlText.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

namespace zo::platform {
namespace {

// Lenient like a browser, silent, offline; XML_PARSE_HUGE lifts the nesting limit (256 by default),
// beyond which the parser would drop the text.
constexpr int kParseOptions = static_cast<int>(HTML_PARSE_RECOVER) | static_cast<int>(XML_PARSE_HUGE) |
                              static_cast<int>(HTML_PARSE_NOERROR) | static_cast<int>(HTML_PARSE_NOWARNING) |
                              static_cast<int>(HTML_PARSE_NONET);

using Doc = std::unique_ptr<xmlDoc, decltype([](xmlDoc* d) { xmlFreeDoc(d); })>;

constexpr std::array<std::string_view, 6> kHidden = {"script", "style", "head", "title", "template", "noscript"};
constexpr std::array<std::string_view, 33> kBlocks = {
    "address", "article", "aside",  "blockquote", "center", "dd",      "div",    "dl",       "dt",
    "fieldset", "figure", "footer", "form",       "h1",     "h2",      "h3",     "h4",       "h5",
    "h6",      "header",  "hr",     "li",         "main",   "nav",     "ol",     "p",        "pre",
    "section", "table",   "tr",     "ul",         "caption", "tbody"};

bool IsIn(std::string_view name, const auto& names) {
  for (const std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

std::string_view NameOf(const xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// Collects the rendered text: a blank or line break is held back until text follows it, so none
// stand at either end and runs collapse (a line break wins over blanks).
class TextWriter {
 public:
  void Text(std::string_view utf8) {
    // Multi-byte sequences pass through whole: none of their bytes is ASCII white space.
    for (const char c : utf8) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
        Blank();
        continue;
      }
      if (!out_.empty()) {
        for (int i = 0; i < breaks_; ++i) out_ += "\r\n";
        if (breaks_ == 0 && blank_) {
          out_.push_back(' ');
        }
      }
      breaks_ = 0;
      blank_ = false;
      out_.push_back(c);
    }
  }
  void Blank() noexcept { blank_ = true; }
  // A <br> adds a line break; a block boundary ends the line unless one is already pending.
  void Br() noexcept { ++breaks_; }
  void LineBreak() noexcept {
    if (breaks_ == 0) breaks_ = 1;
  }
  [[nodiscard]] std::string Result() { return std::move(out_); }

 private:
  std::string out_;
  bool blank_ = false;
  int breaks_ = 0;
};

const xmlNode* FindBody(const xmlNode* node) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (NameOf(node) == "body") return node;
    if (const xmlNode* inner = FindBody(node->children)) return inner;
  }
  return nullptr;
}

void Enter(const xmlNode* node, TextWriter& writer) {
  const std::string_view name = NameOf(node);
  if (name == "br") writer.Br();
  if (IsIn(name, kBlocks)) writer.LineBreak();
  if (name == "td" || name == "th") writer.Blank();
}

void Leave(const xmlNode* node, TextWriter& writer) {
  if (IsIn(NameOf(node), kBlocks)) writer.LineBreak();
}

// Walks the body without recursion, so deep documents cannot exhaust the stack.
void Walk(const xmlNode* body, TextWriter& writer) {
  const xmlNode* node = body->children;
  while (node != nullptr) {
    bool descend = false;
    if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
      if (node->content != nullptr) writer.Text(reinterpret_cast<const char*>(node->content));
    } else if (node->type == XML_ELEMENT_NODE && !IsIn(NameOf(node), kHidden)) {
      Enter(node, writer);
      descend = node->children != nullptr;
      if (!descend) Leave(node, writer);
    }
    if (descend) {
      node = node->children;
      continue;
    }
    while (node != nullptr && node != body && node->next == nullptr) {
      node = node->parent;
      if (node != nullptr && node != body) Leave(node, writer);
    }
    if (node == nullptr || node == body) break;
    node = node->next;
  }
}

}  // namespace

std::string HtmlToPlainText(std::string_view utf8) {
  if (utf8.empty()) return {};
  if (utf8.size() > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
  const Doc doc(htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                               kParseOptions));
  if (!doc) return {};
  const xmlNode* body = FindBody(xmlDocGetRootElement(doc.get()));
  if (body == nullptr) return {};
  TextWriter writer;
  Walk(body, writer);
  return writer.Result();
}

}  // namespace zo::platform
