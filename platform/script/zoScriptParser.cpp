// zoScriptParser.cpp: lexer and recursive-descent parser of the Pascal-syntax scripts (platform/script).
#include "platform/script/zoScriptParser.h"

#include <string>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"

namespace zo::platform {
namespace {

struct Token {
  enum class Kind : uint8_t { kIdent, kInteger, kFloat, kText, kSymbol, kEnd } kind = Kind::kEnd;
  String text;  // identifiers upper-cased; symbols as written
  Variant value;
  int32_t line = 1;
  int32_t column = 1;
};

bool IsIdentStart(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_'; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool IsHexDigit(char16_t c) { return IsDigit(c) || ((c | 0x20) >= u'a' && (c | 0x20) <= u'f'); }
// The value of a decimal or hexadecimal digit.
uint32_t DigitValue(char16_t c) {
  return static_cast<uint32_t>(IsDigit(c) ? c - u'0' : (c | 0x20) - u'a' + 10);
}

[[noreturn]] void SyntaxError(int32_t line, int32_t column, std::string_view what) {
  throw Exception("Script error at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " +
                  std::string(what));
}

class Lexer {
 public:
  explicit Lexer(StringView source) : s_(source) {}

  Token Next() {
    SkipBlanksAndComments();
    Token t;
    t.line = line_;
    t.column = Column();
    if (pos_ >= s_.size()) return t;
    const char16_t c = s_[pos_];
    if (IsIdentStart(c)) return Ident(t);
    if (IsDigit(c)) return Number(t);
    if (c == u'$') return Hex(t);
    if (c == u'\'' || c == u'#') return Text(t);
    return Symbol(t);
  }

 private:
  int32_t Column() const { return static_cast<int32_t>(pos_ - lineStart_) + 1; }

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
      if (c <= u' ') {
        Advance();
      } else if (c == u'{') {
        SkipUntil(u"}");
      } else if (c == u'(' && pos_ + 1 < s_.size() && s_[pos_ + 1] == u'*') {
        SkipUntil(u"*)");
      } else if (c == u'/' && pos_ + 1 < s_.size() && s_[pos_ + 1] == u'/') {
        while (pos_ < s_.size() && s_[pos_] != u'\n') ++pos_;
      } else {
        return;
      }
    }
  }

  void SkipUntil(StringView end) {
    const int32_t line = line_, column = Column();
    const size_t found = s_.find(end, pos_ + 1);
    if (found == StringView::npos) SyntaxError(line, column, "unterminated comment");
    while (pos_ < found + end.size()) Advance();
  }

  Token Ident(Token t) {
    const size_t start = pos_;
    while (pos_ < s_.size() && (IsIdentStart(s_[pos_]) || IsDigit(s_[pos_]))) ++pos_;
    t.kind = Token::Kind::kIdent;
    t.text = UpperCaseText(s_.substr(start, pos_ - start));
    return t;
  }

  Token Number(Token t) {
    const size_t start = pos_;
    while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    bool isFloat = false;
    if (pos_ + 1 < s_.size() && s_[pos_] == u'.' && IsDigit(s_[pos_ + 1])) {
      isFloat = true;
      ++pos_;
      while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == u'e' || s_[pos_] == u'E')) {
      size_t p = pos_ + 1;
      if (p < s_.size() && (s_[p] == u'+' || s_[p] == u'-')) ++p;
      if (p < s_.size() && IsDigit(s_[p])) {
        isFloat = true;
        pos_ = p;
        while (pos_ < s_.size() && IsDigit(s_[pos_])) ++pos_;
      }
    }
    const std::string digits = StringToAnsi(s_.substr(start, pos_ - start));
    if (isFloat) {
      t.kind = Token::Kind::kFloat;
      t.value = Variant(std::stod(digits));
      return t;
    }
    t.kind = Token::Kind::kInteger;
    try {
      const long long v = std::stoll(digits);
      t.value = v <= INT32_MAX ? Variant::Int32(static_cast<int32_t>(v)) : Variant::Int64(v);
    } catch (const std::out_of_range&) {
      SyntaxError(t.line, t.column, "integer constant too large");
    }
    return t;
  }

  Token Hex(Token t) {
    const size_t start = ++pos_;
    uint64_t v = 0;
    while (pos_ < s_.size() && IsHexDigit(s_[pos_])) {
      if (pos_ - start >= 16) SyntaxError(t.line, t.column, "integer constant too large");
      const char16_t c = s_[pos_++];
      v = v * 16 + DigitValue(c);
    }
    if (pos_ == start) SyntaxError(t.line, t.column, "hexadecimal digits expected");
    t.kind = Token::Kind::kInteger;
    t.value = v <= INT32_MAX ? Variant::Int32(static_cast<int32_t>(v)) : Variant::Int64(static_cast<int64_t>(v));
    return t;
  }

  // 'quoted' pieces ('' is one quote) and #nn / #$hh characters, written next to each other, make one text.
  Token Text(Token t) {
    String text;
    while (pos_ < s_.size() && (s_[pos_] == u'\'' || s_[pos_] == u'#')) {
      if (s_[pos_] == u'#') {
        ++pos_;
        uint32_t code = 0;
        const bool hex = pos_ < s_.size() && s_[pos_] == u'$';
        if (hex) ++pos_;
        const size_t start = pos_;
        while (pos_ < s_.size() && (hex ? IsHexDigit(s_[pos_]) : IsDigit(s_[pos_]))) {
          const char16_t c = s_[pos_++];
          code = code * (hex ? 16 : 10) + DigitValue(c);
          if (code > 0xFFFF) SyntaxError(t.line, t.column, "character code too large");
        }
        if (pos_ == start) SyntaxError(t.line, t.column, "character code expected");
        text.push_back(static_cast<char16_t>(code));
        continue;
      }
      ++pos_;
      for (;;) {
        if (pos_ >= s_.size() || s_[pos_] == u'\n') SyntaxError(t.line, t.column, "unterminated string");
        if (s_[pos_] == u'\'') {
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
    t.kind = Token::Kind::kText;
    t.value = Variant(std::move(text));
    return t;
  }

  Token Symbol(Token t) {
    static constexpr std::u16string_view kTwo[] = {u":=", u"<>", u"<=", u">=", u".."};
    for (const std::u16string_view two : kTwo) {
      if (s_.substr(pos_, 2) == two) {
        pos_ += 2;
        t.kind = Token::Kind::kSymbol;
        t.text = String(two);
        return t;
      }
    }
    const char16_t c = s_[pos_];
    if (StringView(u"+-*/=<>()[],;.:^@").find(c) == StringView::npos) {
      SyntaxError(t.line, t.column, "unexpected character");
    }
    ++pos_;
    t.kind = Token::Kind::kSymbol;
    t.text = String(1, c);
    return t;
  }

  StringView s_;
  size_t pos_ = 0;
  size_t lineStart_ = 0;
  int32_t line_ = 1;
};

class Parser {
 public:
  explicit Parser(StringView source) : lexer_(source) { Shift(); }

  std::unique_ptr<ScriptProgram> Program() {
    auto program = std::make_unique<ScriptProgram>();
    if (IsWord(u"PROGRAM")) {
      Shift();
      ExpectIdent();
      Expect(u";");
    }
    if (IsWord(u"USES")) SkipUses();
    while (IsWord(u"VAR")) VarSection(*program);
    if (IsWord(u"BEGIN")) {
      Shift();
      StatementList(program->body, {u"END"});
      ExpectWord(u"END");
      if (IsSymbol(u".")) Shift();
    } else {
      StatementList(program->body, {});
    }
    if (tok_.kind != Token::Kind::kEnd) Error("end of script expected");
    return program;
  }

 private:
  void Shift() { tok_ = lexer_.Next(); }
  [[noreturn]] void Error(std::string_view what) const { SyntaxError(tok_.line, tok_.column, what); }
  bool IsWord(StringView w) const { return tok_.kind == Token::Kind::kIdent && tok_.text == w; }
  bool IsSymbol(StringView s) const { return tok_.kind == Token::Kind::kSymbol && tok_.text == s; }
  void Expect(StringView s) {
    if (!IsSymbol(s)) Error("'" + StringToAnsi(s) + "' expected");
    Shift();
  }
  void ExpectWord(StringView w) {
    if (!IsWord(w)) Error(StringToAnsi(w) + " expected");
    Shift();
  }
  String ExpectIdent() {
    if (tok_.kind != Token::Kind::kIdent || IsReserved(tok_.text)) Error("identifier expected");
    String name = tok_.text;
    Shift();
    return name;
  }

  static bool IsReserved(StringView w) {
    static constexpr std::u16string_view kWords[] = {
        u"AND", u"BEGIN", u"BREAK", u"CONTINUE", u"DIV", u"DO", u"DOWNTO", u"ELSE", u"END", u"EXCEPT",
        u"EXIT", u"FINALLY", u"FOR", u"IF", u"MOD", u"NOT", u"OR", u"RAISE", u"REPEAT", u"SHL", u"SHR",
        u"THEN", u"TO", u"TRY", u"UNTIL", u"VAR", u"WHILE", u"XOR"};
    for (const std::u16string_view k : kWords) {
      if (w == k) return true;
    }
    return false;
  }

  void SkipUses() {
    while (tok_.kind != Token::Kind::kEnd && !IsSymbol(u";")) Shift();
    Expect(u";");
  }

  // var a, b: Integer; s: string = 'x';
  void VarSection(ScriptProgram& program) {
    Shift();
    while (tok_.kind == Token::Kind::kIdent && !IsReserved(tok_.text) && !IsWord(u"BEGIN")) {
      std::vector<String> names{ExpectIdent()};
      while (IsSymbol(u",")) {
        Shift();
        names.push_back(ExpectIdent());
      }
      Variant initial;
      if (IsSymbol(u":")) {
        Shift();
        initial = DefaultOf(TypeName());
      }
      if (IsSymbol(u"=")) {
        Shift();
        ScriptExprPtr value = Expression();
        if (value->kind != ScriptExpr::Kind::kLiteral) Error("constant expected");
        initial = value->value;
      }
      Expect(u";");
      for (String& name : names) program.locals.push_back(ScriptLocal{std::move(name), initial});
    }
  }

  String TypeName() {
    if (IsWord(u"ARRAY")) {
      while (tok_.kind != Token::Kind::kEnd && !IsWord(u"OF")) Shift();
      ExpectWord(u"OF");
      TypeName();
      return u"ARRAY";
    }
    return ExpectIdentOrWord();
  }
  String ExpectIdentOrWord() {
    if (tok_.kind != Token::Kind::kIdent) Error("type expected");
    String name = tok_.text;
    Shift();
    return name;
  }

  static Variant DefaultOf(StringView type) {
    if (type == u"INTEGER" || type == u"LONGINT" || type == u"CARDINAL" || type == u"WORD" || type == u"BYTE" ||
        type == u"SMALLINT" || type == u"SHORTINT") {
      return Variant::Int32(0);
    }
    if (type == u"INT64") return Variant::Int64(0);
    if (type == u"DOUBLE" || type == u"EXTENDED" || type == u"SINGLE" || type == u"REAL" || type == u"CURRENCY") {
      return Variant(0.0);
    }
    if (type == u"BOOLEAN") return Variant(false);
    if (type == u"STRING" || type == u"WIDESTRING" || type == u"ANSISTRING" || type == u"UNICODESTRING" ||
        type == u"CHAR" || type == u"WIDECHAR") {
      return Variant(String());
    }
    if (type == u"TDATETIME" || type == u"TDATE" || type == u"TTIME") return Variant::Date(0);
    return Variant();
  }

  bool AtListEnd(std::initializer_list<StringView> ends) const {
    if (tok_.kind == Token::Kind::kEnd) return true;
    for (const StringView e : ends) {
      if (IsWord(e)) return true;
    }
    return false;
  }

  void StatementList(std::vector<ScriptStmtPtr>& out, std::initializer_list<StringView> ends) {
    for (;;) {
      if (!AtListEnd(ends)) out.push_back(Statement());
      if (!IsSymbol(u";")) return;
      Shift();
    }
  }

  ScriptStmtPtr Make(ScriptStmt::Kind kind) const {
    auto s = std::make_unique<ScriptStmt>();
    s->kind = kind;
    s->line = tok_.line;
    return s;
  }

  ScriptStmtPtr Statement() {
    if (tok_.kind != Token::Kind::kIdent) {
      if (IsSymbol(u";")) return Make(ScriptStmt::Kind::kEmpty);
      Error("statement expected");
    }
    const String& w = tok_.text;
    if (w == u"BEGIN") return Block();
    if (w == u"IF") return If();
    if (w == u"WHILE") return While();
    if (w == u"REPEAT") return Repeat();
    if (w == u"FOR") return For();
    if (w == u"TRY") return Try();
    if (w == u"RAISE") return Raise();
    if (w == u"EXIT" || w == u"BREAK" || w == u"CONTINUE") {
      auto s = Make(w == u"EXIT" ? ScriptStmt::Kind::kExit
                                 : w == u"BREAK" ? ScriptStmt::Kind::kBreak : ScriptStmt::Kind::kContinue);
      Shift();
      return s;
    }
    if (IsReserved(w)) return Make(ScriptStmt::Kind::kEmpty);  // an empty statement before END, ELSE, ...
    return AssignOrCall();
  }

  ScriptStmtPtr Block() {
    auto s = Make(ScriptStmt::Kind::kBlock);
    Shift();
    StatementList(s->body, {u"END"});
    ExpectWord(u"END");
    return s;
  }

  ScriptStmtPtr If() {
    auto s = Make(ScriptStmt::Kind::kIf);
    Shift();
    s->expr = Expression();
    ExpectWord(u"THEN");
    if (!IsWord(u"ELSE")) s->body.push_back(Statement());
    if (IsWord(u"ELSE")) {
      Shift();
      s->otherwise.push_back(Statement());
    }
    return s;
  }

  ScriptStmtPtr While() {
    auto s = Make(ScriptStmt::Kind::kWhile);
    Shift();
    s->expr = Expression();
    ExpectWord(u"DO");
    s->body.push_back(Statement());
    return s;
  }

  ScriptStmtPtr Repeat() {
    auto s = Make(ScriptStmt::Kind::kRepeat);
    Shift();
    StatementList(s->body, {u"UNTIL"});
    ExpectWord(u"UNTIL");
    s->expr = Expression();
    return s;
  }

  ScriptStmtPtr For() {
    auto s = Make(ScriptStmt::Kind::kFor);
    Shift();
    s->target = NameExpr(ExpectIdent());
    Expect(u":=");
    s->expr = Expression();
    if (IsWord(u"DOWNTO")) {
      s->downTo = true;
      Shift();
    } else {
      ExpectWord(u"TO");
    }
    s->limit = Expression();
    ExpectWord(u"DO");
    s->body.push_back(Statement());
    return s;
  }

  ScriptStmtPtr Try() {
    auto s = Make(ScriptStmt::Kind::kTryExcept);
    Shift();
    StatementList(s->body, {u"EXCEPT", u"FINALLY"});
    if (IsWord(u"FINALLY")) s->kind = ScriptStmt::Kind::kTryFinally;
    else if (!IsWord(u"EXCEPT")) Error("EXCEPT or FINALLY expected");
    Shift();
    StatementList(s->otherwise, {u"END"});
    ExpectWord(u"END");
    return s;
  }

  // raise; | raise <text expression>; | raise Exception.Create(<text expression>);
  ScriptStmtPtr Raise() {
    auto s = Make(ScriptStmt::Kind::kRaise);
    Shift();
    if (IsSymbol(u";") || AtListEnd({u"END", u"ELSE", u"UNTIL", u"EXCEPT", u"FINALLY"})) return s;
    if (tok_.kind == Token::Kind::kIdent && !IsReserved(tok_.text) && tok_.text.starts_with(u"E")) {
      Token saved = tok_;
      Shift();
      if (IsSymbol(u".")) {
        Shift();
        ExpectWord(u"CREATE");
        Expect(u"(");
        s->expr = Expression();
        Expect(u")");
        return s;
      }
      s->expr = Postfix(NameExprAt(saved));
      return s;
    }
    s->expr = Expression();
    return s;
  }

  ScriptStmtPtr AssignOrCall() {
    const int32_t line = tok_.line;
    ScriptExprPtr target = Designator();
    if (IsSymbol(u":=")) {
      if (target->kind != ScriptExpr::Kind::kName && target->kind != ScriptExpr::Kind::kIndex) {
        Error("variable expected");
      }
      Shift();
      auto s = Make(ScriptStmt::Kind::kAssign);
      s->line = line;
      s->target = std::move(target);
      s->expr = Expression();
      return s;
    }
    auto s = Make(ScriptStmt::Kind::kCall);
    s->line = line;
    s->expr = std::move(target);
    return s;
  }

  ScriptExprPtr NameExpr(String name) const {
    auto e = std::make_unique<ScriptExpr>();
    e->kind = ScriptExpr::Kind::kName;
    e->line = tok_.line;
    e->name = std::move(name);
    return e;
  }
  ScriptExprPtr NameExprAt(const Token& t) const {
    ScriptExprPtr e = NameExpr(t.text);
    e->line = t.line;
    return e;
  }

  ScriptExprPtr Designator() { return Postfix(NameExpr(ExpectIdent())); }

  // name(args) and [index] after a name.
  ScriptExprPtr Postfix(ScriptExprPtr e) {
    if (IsSymbol(u"(") && e->kind == ScriptExpr::Kind::kName) {
      Shift();
      e->kind = ScriptExpr::Kind::kCall;
      if (!IsSymbol(u")")) {
        e->items.push_back(Expression());
        while (IsSymbol(u",")) {
          Shift();
          e->items.push_back(Expression());
        }
      }
      Expect(u")");
    }
    while (IsSymbol(u"[")) {
      Shift();
      auto index = std::make_unique<ScriptExpr>();
      index->kind = ScriptExpr::Kind::kIndex;
      index->line = tok_.line;
      index->items.push_back(std::move(e));
      index->items.push_back(Expression());
      if (IsSymbol(u",")) Error("one index expected");
      Expect(u"]");
      e = std::move(index);
    }
    return e;
  }

  ScriptExprPtr Binary(ScriptOp op, ScriptExprPtr l, ScriptExprPtr r) const {
    auto e = std::make_unique<ScriptExpr>();
    e->kind = ScriptExpr::Kind::kBinary;
    e->line = tok_.line;
    e->op = op;
    e->items.push_back(std::move(l));
    e->items.push_back(std::move(r));
    return e;
  }

  bool RelOp(ScriptOp& op) const {
    if (tok_.kind != Token::Kind::kSymbol) return false;
    const String& t = tok_.text;
    if (t == u"=") op = ScriptOp::kEq;
    else if (t == u"<>") op = ScriptOp::kNe;
    else if (t == u"<") op = ScriptOp::kLt;
    else if (t == u"<=") op = ScriptOp::kLe;
    else if (t == u">") op = ScriptOp::kGt;
    else if (t == u">=") op = ScriptOp::kGe;
    else return false;
    return true;
  }
  bool AddOp(ScriptOp& op) const {
    if (IsSymbol(u"+")) op = ScriptOp::kAdd;
    else if (IsSymbol(u"-")) op = ScriptOp::kSub;
    else if (IsWord(u"OR")) op = ScriptOp::kOr;
    else if (IsWord(u"XOR")) op = ScriptOp::kXor;
    else return false;
    return true;
  }
  bool MulOp(ScriptOp& op) const {
    if (IsSymbol(u"*")) op = ScriptOp::kMul;
    else if (IsSymbol(u"/")) op = ScriptOp::kDivide;
    else if (IsWord(u"DIV")) op = ScriptOp::kDiv;
    else if (IsWord(u"MOD")) op = ScriptOp::kMod;
    else if (IsWord(u"AND")) op = ScriptOp::kAnd;
    else if (IsWord(u"SHL")) op = ScriptOp::kShl;
    else if (IsWord(u"SHR")) op = ScriptOp::kShr;
    else return false;
    return true;
  }

  ScriptExprPtr Expression() {
    ScriptExprPtr left = Simple();
    ScriptOp op{};
    if (RelOp(op)) {
      Shift();
      left = Binary(op, std::move(left), Simple());
    }
    return left;
  }
  ScriptExprPtr Simple() {
    ScriptExprPtr left = Term();
    ScriptOp op{};
    while (AddOp(op)) {
      Shift();
      left = Binary(op, std::move(left), Term());
    }
    return left;
  }
  ScriptExprPtr Term() {
    ScriptExprPtr left = Factor();
    ScriptOp op{};
    while (MulOp(op)) {
      Shift();
      left = Binary(op, std::move(left), Factor());
    }
    return left;
  }

  ScriptExprPtr Unary(ScriptOp op) {
    auto e = std::make_unique<ScriptExpr>();
    e->kind = ScriptExpr::Kind::kUnary;
    e->line = tok_.line;
    e->op = op;
    Shift();
    e->items.push_back(Factor());
    return e;
  }

  ScriptExprPtr Literal(Variant value) {
    auto e = std::make_unique<ScriptExpr>();
    e->line = tok_.line;
    e->value = std::move(value);
    Shift();
    return e;
  }

  ScriptExprPtr Factor() {
    switch (tok_.kind) {
      case Token::Kind::kInteger:
      case Token::Kind::kFloat:
        return Literal(tok_.value);
      case Token::Kind::kText:
        return Postfix(Literal(tok_.value));
      case Token::Kind::kSymbol:
        if (IsSymbol(u"(")) {
          Shift();
          ScriptExprPtr e = Expression();
          Expect(u")");
          return Postfix(std::move(e));
        }
        if (IsSymbol(u"-")) return Unary(ScriptOp::kNeg);
        if (IsSymbol(u"+")) return Unary(ScriptOp::kPlus);
        Error("expression expected");
      case Token::Kind::kIdent:
        if (IsWord(u"NOT")) return Unary(ScriptOp::kNot);
        if (IsWord(u"TRUE")) return Literal(Variant(true));
        if (IsWord(u"FALSE")) return Literal(Variant(false));
        if (IsWord(u"NIL")) return Literal(Variant());
        return Designator();
      case Token::Kind::kEnd:
        break;
    }
    Error("expression expected");
  }

  Lexer lexer_;
  Token tok_;
};

}  // namespace

std::unique_ptr<ScriptProgram> ParseScript(StringView Source) { return Parser(Source).Program(); }

}  // namespace zo::platform
