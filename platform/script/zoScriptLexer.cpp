// zoScriptLexer.cpp: the lexer of Pascal-syntax scripts (platform/script).
#include "platform/script/zoScriptLexer.h"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "foundation/text/zoCase.h"
#include "platform/script/zoScriptErrors.h"

namespace zo::platform::script {

namespace {

// One reserved word: its upper-case spelling, compared with an identifier's key, and the token
// kind it yields.
struct Word {
  std::u16string_view key;
  Tok kind;
};

// Ident searches this table linearly, and TokenName searches it by kind. Because keys are upper
// case and matched against the ASCII-upper-cased key, "begin", "Begin" and "BEGIN" all give
// kBegin.
constexpr std::array kWords{
    Word{u"AND", Tok::kAnd},         Word{u"ARRAY", Tok::kArray},   Word{u"AS", Tok::kAs},
    Word{u"BEGIN", Tok::kBegin},     Word{u"CASE", Tok::kCase},     Word{u"CLASS", Tok::kClass},
    Word{u"CONST", Tok::kConst},     Word{u"DIV", Tok::kDiv},       Word{u"DO", Tok::kDo},
    Word{u"DOWNTO", Tok::kDownto},   Word{u"ELSE", Tok::kElse},     Word{u"END", Tok::kEnd_},
    Word{u"EXCEPT", Tok::kExcept},   Word{u"FINALLY", Tok::kFinally}, Word{u"FOR", Tok::kFor},
    Word{u"FUNCTION", Tok::kFunction}, Word{u"GOTO", Tok::kGoto},   Word{u"IF", Tok::kIf},
    Word{u"IN", Tok::kIn},           Word{u"IS", Tok::kIs},         Word{u"LABEL", Tok::kLabel},
    Word{u"MOD", Tok::kMod},         Word{u"NIL", Tok::kNil},       Word{u"NOT", Tok::kNot},
    Word{u"OF", Tok::kOf},           Word{u"OR", Tok::kOr},         Word{u"PACKED", Tok::kPacked},
    Word{u"PROCEDURE", Tok::kProcedure}, Word{u"PROGRAM", Tok::kProgram}, Word{u"RAISE", Tok::kRaise},
    Word{u"RECORD", Tok::kRecord},   Word{u"REPEAT", Tok::kRepeat}, Word{u"SET", Tok::kSet},
    Word{u"SHL", Tok::kShl},         Word{u"SHR", Tok::kShr},       Word{u"THEN", Tok::kThen},
    Word{u"TO", Tok::kTo},           Word{u"TRY", Tok::kTry},       Word{u"TYPE", Tok::kType},
    Word{u"UNTIL", Tok::kUntil},     Word{u"USES", Tok::kUses},     Word{u"VAR", Tok::kVar},
    Word{u"WHILE", Tok::kWhile},     Word{u"WITH", Tok::kWith},     Word{u"XOR", Tok::kXor},
};

// text is a null-terminated literal that Sym turns into a StringView before matching.
struct Symbol {
  const char16_t* text;
  Tok kind;
};

// Two-character symbols first, so ":=" is not read as ":".
constexpr std::array kSymbols{
    Symbol{u":=", Tok::kAssign}, Symbol{u"<>", Tok::kNe}, Symbol{u"<=", Tok::kLe}, Symbol{u">=", Tok::kGe},
    Symbol{u"..", Tok::kDotDot}, Symbol{u"+", Tok::kPlus}, Symbol{u"-", Tok::kMinus}, Symbol{u"*", Tok::kStar},
    Symbol{u"/", Tok::kSlash},   Symbol{u"=", Tok::kEq},  Symbol{u"<", Tok::kLt},  Symbol{u">", Tok::kGt},
    Symbol{u"(", Tok::kLParen},  Symbol{u")", Tok::kRParen}, Symbol{u"[", Tok::kLBracket},
    Symbol{u"]", Tok::kRBracket}, Symbol{u",", Tok::kComma}, Symbol{u";", Tok::kSemicolon},
    Symbol{u":", Tok::kColon},   Symbol{u".", Tok::kDot}, Symbol{u"^", Tok::kCaret}, Symbol{u"@", Tok::kAt},
};

constexpr bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }
// OR-ing with 0x20 folds 'A'–'F' onto 'a'–'f', so one range test accepts both cases.
constexpr bool IsHexDigit(char16_t c) noexcept {
  return IsDigit(c) || ((c | 0x20) >= u'a' && (c | 0x20) <= u'f');
}
// Letters beyond ASCII count from U+00C0 on, except the multiplication and division signs.
constexpr bool IsIdentStart(char16_t c) noexcept {
  // Surrogate units are excluded, so a character outside the BMP can never begin or continue an
  // identifier. Sym then reports it as an illegal character.
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' ||
         (c >= 0xC0 && c != 0xD7 && c != 0xF7 && (c < 0xD800 || c > 0xDFFF));
}
constexpr bool IsIdentPart(char16_t c) noexcept { return IsIdentStart(c) || IsDigit(c); }
// Precondition: c is a decimal or hex digit. For letters, 0x20 folds the case, e.g. 'C' (0x43)
// becomes 'c' (0x63), and 0x63 - 0x61 + 10 = 12.
constexpr uint32_t DigitValue(char16_t c) noexcept {
  return static_cast<uint32_t>(IsDigit(c) ? c - u'0' : (c | 0x20) - u'a' + 10);
}

// Single-use scanner over one source view. pos_ is the read position, and line_ and lineStart_
// track the current line so Here can report 1-based positions.
class Lexer {
 public:
  explicit Lexer(StringView source) : s_(source) {}

  // Each pass skips blanks and comments, records the token's start position, then dispatches on
  // the first character. Every reader leaves pos_ just past its token.
  std::vector<Token> Run() {
    std::vector<Token> tokens;
    // A capacity guess to cut reallocations; the vector still grows past it when needed.
    tokens.reserve(s_.size() / 2 + 16);
    for (;;) {
      SkipBlanksAndComments();
      Token t;
      t.pos = Here();
      // This is the only way out of the loop, so the result always ends with exactly one kEnd
      // token. That token carries the position just past the last non-blank text.
      if (pos_ >= s_.size()) {
        tokens.push_back(std::move(t));
        return tokens;
      }
      const char16_t c = s_[pos_];
      if (IsIdentStart(c)) {
        Ident(t);
      } else if (IsDigit(c)) {
        Number(t);
      } else if (c == u'$') {
        Hex(t);
      } else if (c == u'\'' || c == u'#') {
        Text(t);
      } else {
        Sym(t);
      }
      tokens.push_back(std::move(t));
    }
  }

 private:
  [[nodiscard]] SourcePos Here() const {
    // Columns count UTF-16 units from the line start, e.g. pos_ 12 with lineStart_ 10 gives column
    // 3.
    return SourcePos{line_, static_cast<int32_t>(pos_ - lineStart_) + 1};
  }

  // substr clamps at the end of the source, so a match that would run past the end compares a
  // shorter text and fails.
  [[nodiscard]] bool At(StringView text) const { return s_.substr(pos_, text.size()) == text; }

  // This is the only step that counts lines. Code that moves pos_ directly must never cross a
  // '\n': quoted strings reject newlines, and a // comment stops before one.
  void Advance() {
    if (s_[pos_] == u'\n') {
      ++line_;
      lineStart_ = pos_ + 1;
    }
    ++pos_;
  }

  void SkipBlanksAndComments() {
    while (pos_ < s_.size()) {
      const char16_t c = s_[pos_];
      // Every control character, including '\r' and '\n', counts as a blank, as does the
      // byte-order mark.
      if (c <= u' ' || c == 0xFEFF) {
        Advance();
      } else if (c == u'{') {
        // Brace comments do not nest: the first '}' ends the comment.
        SkipUntil(u"}");
      } else if (At(u"(*")) {
        SkipUntil(u"*)");
      } else if (At(u"//")) {
        while (pos_ < s_.size() && s_[pos_] != u'\n') ++pos_;
      } else {
        return;
      }
    }
  }

  // The search starts one unit past the opening, so the opening's own first character is not taken
  // as the end. The walk uses Advance so newlines inside the comment still count. An unterminated
  // comment is reported at its start.
  void SkipUntil(StringView end) {
    const SourcePos start = Here();
    const size_t found = s_.find(end, pos_ + 1);
    if (found == StringView::npos) CompileError(start, "Unterminated comment");
    while (pos_ < found + end.size()) Advance();
  }

  // Reserved words keep text and key like identifiers and only change kind. The key is computed
  // once here for both the table lookup and later symbol lookups.
  void Ident(Token& t) {
    const size_t start = pos_;
    while (pos_ < s_.size() && IsIdentPart(s_[pos_])) ++pos_;
    t.text = String(s_.substr(start, pos_ - start));
    t.key = IdentKey(t.text);
    t.kind = Tok::kIdent;
    for (const Word& w : kWords) {
      if (t.key == w.key) {
        t.kind = w.kind;
        break;
      }
    }
  }

  // A fraction is read only when a digit follows the dot, and an exponent only when digits follow
  // 'e' and an optional sign. Otherwise the 'e' is left for the next token, e.g. "2e" lexes as
  // integer 2 then identifier e.
  void Number(Token& t) {
    const size_t start = pos_;
    while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    bool isFloat = false;
    // "1..9" is a range, not the number "1." followed by ".9".
    if (pos_ + 1 < s_.size() && s_[pos_] == u'.' && IsDigit(s_[pos_ + 1])) {
      isFloat = true;
      ++pos_;
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    // "1e5" becomes a float even without a decimal point.
    if (pos_ < s_.size() && (s_[pos_] | 0x20) == u'e') {
      size_t p = pos_ + 1;
      if (p < s_.size() && (s_[p] == u'+' || s_[p] == u'-')) ++p;
      if (p < s_.size() && IsDigit(s_[p])) {
        isFloat = true;
        pos_ = p;
        while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
      }
    }
    const std::string digits = StringToUtf8(s_.substr(start, pos_ - start));
    if (isFloat) {
      t.kind = Tok::kFloat;
      t.real = std::strtod(digits.c_str(), nullptr);
      if (!std::isfinite(t.real)) CompileError(t.pos, "Floating point constant out of range");
      return;
    }
    t.kind = Tok::kInteger;
    uint64_t v = 0;
    for (const char d : digits) {
      const uint64_t digit = static_cast<uint64_t>(d - '0');
      // This keeps v * 10 + digit within INT64_MAX by testing against the floored quotient. With v
      // = 922337203685477580, digit 7 passes and gives exactly INT64_MAX, while digit 8 gives (MAX
      // - 8) / 10 = ...579, which is less than v, so it is rejected.
      if (v > (static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - digit) / 10) {
        CompileError(t.pos, "Integer constant too large");
      }
      v = v * 10 + digit;
    }
    // The value never exceeds INT64_MAX, so the cast is exact. Literals are never negative; a
    // minus sign is a separate token.
    t.integer = static_cast<int64_t>(v);
  }

  void Hex(Token& t) {
    // start points past the '$'. The digit count is checked before each new digit, so a 17th digit
    // is rejected. Sixteen digits can exceed INT64_MAX; the conversion then wraps modulo 2^64,
    // e.g. $FFFFFFFFFFFFFFFF becomes -1.
    const size_t start = ++pos_;
    uint64_t v = 0;
    while (pos_ < s_.size() && IsHexDigit(s_[pos_])) {
      if (pos_ - start >= 16) CompileError(t.pos, "Integer constant too large");
      v = v * 16 + DigitValue(s_[pos_++]);
    }
    // A lone "$" has no digits.
    if (pos_ == start) CompileError(t.pos, "Hexadecimal digits expected");
    t.kind = Tok::kInteger;
    t.integer = static_cast<int64_t>(v);
  }

  // 'quoted' pieces ('' is one quote) and #nn / #$hh characters next to each other make one text.
  void Text(Token& t) {
    // The loop continues only while the next unit is ' or #, so 'a'#13'b' is one text. 'a' 'b'
    // with a space between them makes two tokens.
    String text;
    while (pos_ < s_.size() && (s_[pos_] == u'\'' || s_[pos_] == u'#')) {
      if (s_[pos_] == u'#') {
        // CharCode consumes the '#' and its digits, so the loop goes straight back to its test.
        text.push_back(CharCode(t.pos));
        continue;
      }
      ++pos_;
      for (;;) {
        // A quoted piece may not span lines or reach the end of the source. The error is reported
        // at the token's start.
        if (pos_ >= s_.size() || s_[pos_] == u'\n' || s_[pos_] == u'\r') CompileError(t.pos, "Unterminated string");
        if (s_[pos_] == u'\'') {
          // Inside quotes, a doubled quote is one character, e.g. 'it''s' gives it's.
          if (pos_ + 1 < s_.size() && s_[pos_ + 1] == u'\'') {
            text.push_back(u'\'');
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        text.push_back(s_[pos_++]);
      }
    }
    t.kind = Tok::kString;
    t.text = std::move(text);
  }

  // Reads #65 or #$41, both giving 'A'. Leading zeros are allowed. Testing after each digit keeps
  // code at or below 0xFFFF before the next multiply, so the uint32_t cannot overflow.
  char16_t CharCode(const SourcePos& at) {
    ++pos_;
    const bool hex = pos_ < s_.size() && s_[pos_] == u'$';
    if (hex) ++pos_;
    const size_t start = pos_;
    uint32_t code = 0;
    while (pos_ < s_.size() && (hex ? IsHexDigit(s_[pos_]) : IsDigit(s_[pos_]))) {
      code = code * (hex ? 16 : 10) + DigitValue(s_[pos_++]);
      if (code > 0xFFFF) CompileError(at, "Character code too large");
    }
    // Rejects "#" or "#$" with no digits after it.
    if (pos_ == start) CompileError(at, "Character code expected");
    return static_cast<char16_t>(code);
  }

  void Sym(Token& t) {
    // The first match in table order wins, which is why the two-unit symbols come first.
    for (const Symbol& sym : kSymbols) {
      const StringView text(sym.text);
      if (At(text)) {
        pos_ += text.size();
        t.kind = sym.kind;
        return;
      }
    }
    const char16_t c = s_[pos_];
    char hex[8];
    // The message shows the character and its four-digit hex code, e.g. '?' shows ($003F).
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
    CompileError(t.pos, "Illegal character in input file: '" + StringToUtf8(StringView(&c, 1)) + "' ($" + hex + ")");
  }

  // A view only: the source must outlive the Lexer. Tokens copy their texts, so they do not refer
  // back to the source.
  StringView s_;
  size_t pos_ = 0;
  size_t lineStart_ = 0;
  int32_t line_ = 1;
};

}  // namespace

// Folding only ASCII letters makes keywords and identifiers match in any ASCII case, while other
// letters stay case-sensitive.
String IdentKey(StringView name) { return AsciiUpperCaseText(name); }

// Literal kinds get generic names. Symbols and reserved words are quoted from the tables, e.g.
// "';'" and "'BEGIN'". kEnd means end of file, while kEnd_ is the word END.
String TokenName(Tok kind) {
  switch (kind) {
    case Tok::kEnd:
      return u"end of file";
    case Tok::kIdent:
      return u"identifier";
    case Tok::kInteger:
    case Tok::kFloat:
      return u"number";
    case Tok::kString:
      return u"string constant";
    default:
      break;
  }
  for (const Symbol& s : kSymbols) {
    if (s.kind == kind) return u"'" + String(s.text) + u"'";
  }
  for (const Word& w : kWords) {
    if (w.kind == kind) return u"'" + String(w.key) + u"'";
  }
  // Each enumerator is covered above or in the tables, so only a value outside the enum reaches
  // this.
  return u"?";
}

// Only identifiers show the text as written. A reserved word shows its upper-case table spelling,
// whatever case the source used.
String TokenSpelling(const Token& token) {
  if (token.kind == Tok::kIdent) return u"'" + token.text + u"'";
  return TokenName(token.kind);
}

// Each call builds a fresh Lexer, so no position or line state carries over.
std::vector<Token> Tokenize(StringView source) { return Lexer(source).Run(); }

}  // namespace zo::platform::script
