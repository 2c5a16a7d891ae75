// zoScriptParserStatements.cpp: the parser's statements (platform/script).
#include <algorithm>

#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptParser.h"

namespace zo::platform::script {

// Every statement counts one nesting level. Tokens that can follow a statement produce an empty
// statement without being consumed, so "begin end", "a;; b" and "if c then else x" parse.
AstStmt* Parser::ParseStatement() {
  const Nested nested(*this);
  switch (Peek().kind) {
    case Tok::kBegin:
      return ParseCompound();
    case Tok::kIf:
      return ParseIf();
    case Tok::kCase:
      return ParseCase();
    case Tok::kWhile:
      return ParseWhile();
    case Tok::kRepeat:
      return ParseRepeat();
    case Tok::kFor:
      return ParseFor();
    case Tok::kTry:
      return ParseTry();
    case Tok::kRaise:
      return ParseRaise();
    case Tok::kWith:
      return ParseWith();
    case Tok::kGoto:
      CompileError(Peek().pos, "GOTO is not supported");
    case Tok::kSemicolon:
    case Tok::kEnd_:
    case Tok::kElse:
    case Tok::kUntil:
    case Tok::kExcept:
    case Tok::kFinally:
    case Tok::kEnd:
    case Tok::kDot:
      // The empty statement is placed at the position of the token that follows it, and that token
      // is left for the caller.
      return arena_.NewStmt(StmtKind::kEmpty, Peek().pos);
    default:
      return ParseSimpleStatement();
  }
}

// Statements are separated by ';' rather than terminated by it, so a trailing ';' before an ender
// is allowed. The ender is not consumed; each caller expects it afterwards. When the next token is
// Tok::kEnd, the error names the first ender as the token that was expected.
void Parser::ParseStatementList(std::vector<AstStmt*>& into, std::initializer_list<Tok> enders) {
  const auto isEnder = [&] { return std::find(enders.begin(), enders.end(), Peek().kind) != enders.end(); };
  for (;;) {
    if (isEnder()) return;
    if (Is(Tok::kEnd)) Unexpected(TokenName(*enders.begin()));
    into.push_back(ParseStatement());
    if (Accept(Tok::kSemicolon)) continue;
    if (isEnder()) return;
    // A missing separator, as in "a b", reports that ';' was expected at "b".
    Unexpected(Is(Tok::kEnd) ? TokenName(*enders.begin()) : String(u"';'"));
  }
}

AstStmt* Parser::ParseCompound() {
  AstStmt* s = arena_.NewStmt(StmtKind::kCompound, Expect(Tok::kBegin).pos);
  ParseStatementList(s->body, {Tok::kEnd_});
  Expect(Tok::kEnd_);
  return s;
}

// A nested if takes the first "else" it meets, so in "if a then if b then x else y" the else
// belongs to the inner if.
AstStmt* Parser::ParseIf() {
  AstStmt* s = arena_.NewStmt(StmtKind::kIf, Expect(Tok::kIf).pos);
  s->expr = ParseExpression();
  Expect(Tok::kThen);
  s->then = ParseStatement();
  if (Accept(Tok::kElse)) s->otherwise = ParseStatement();
  return s;
}

// Branches are separated by ';' and may list several labels or ranges, as in "1, 3..5: x". The
// loop stops at "else" or "end", or after a branch with no ';' following it. Any "else" part is a
// statement list, not a single statement.
AstStmt* Parser::ParseCase() {
  AstStmt* s = arena_.NewStmt(StmtKind::kCase, Expect(Tok::kCase).pos);
  s->expr = ParseExpression();
  Expect(Tok::kOf);
  while (!Is(Tok::kElse) && !Is(Tok::kEnd_)) {
    AstCaseBranch branch;
    do {
      branch.labels.push_back(ParseRangeOrExpression());
    } while (Accept(Tok::kComma));
    Expect(Tok::kColon);
    branch.body = ParseStatement();
    s->branches.push_back(std::move(branch));
    if (!Accept(Tok::kSemicolon)) break;
  }
  if (Accept(Tok::kElse)) ParseStatementList(s->elseBody, {Tok::kEnd_});
  Expect(Tok::kEnd_);
  return s;
}

AstStmt* Parser::ParseWhile() {
  AstStmt* s = arena_.NewStmt(StmtKind::kWhile, Expect(Tok::kWhile).pos);
  s->expr = ParseExpression();
  Expect(Tok::kDo);
  s->then = ParseStatement();
  return s;
}

AstStmt* Parser::ParseRepeat() {
  AstStmt* s = arena_.NewStmt(StmtKind::kRepeat, Expect(Tok::kRepeat).pos);
  // The statements between repeat and until need no begin/end, and the condition comes after them.
  ParseStatementList(s->body, {Tok::kUntil});
  Expect(Tok::kUntil);
  s->expr = ParseExpression();
  return s;
}

// The loop variable becomes a name expression. "in" right after it selects the for-in form;
// otherwise ":=" must follow, then "to" or "downto", which sets downTo.
AstStmt* Parser::ParseFor() {
  const SourcePos pos = Expect(Tok::kFor).pos;
  const Token& name = ExpectIdent();
  AstExpr* variable = arena_.NewExpr(ExprKind::kName, name.pos);
  variable->text = name.text;
  variable->key = name.key;
  if (Accept(Tok::kIn)) {
    AstStmt* s = arena_.NewStmt(StmtKind::kForIn, pos);
    s->target = variable;
    s->expr = ParseExpression();
    Expect(Tok::kDo);
    s->then = ParseStatement();
    return s;
  }
  AstStmt* s = arena_.NewStmt(StmtKind::kFor, pos);
  s->target = variable;
  Expect(Tok::kAssign);
  s->expr = ParseExpression();
  if (Accept(Tok::kDownto)) {
    s->downTo = true;
  } else {
    Expect(Tok::kTo);
  }
  s->limit = ParseExpression();
  Expect(Tok::kDo);
  s->then = ParseStatement();
  return s;
}

// The node starts as try/except and becomes try/finally when "finally" follows. The finally
// statements are stored in elseBody, the same field used for an except block that has no handlers.
AstStmt* Parser::ParseTry() {
  const SourcePos pos = Expect(Tok::kTry).pos;
  AstStmt* s = arena_.NewStmt(StmtKind::kTryExcept, pos);
  ParseStatementList(s->body, {Tok::kExcept, Tok::kFinally});
  if (Accept(Tok::kFinally)) {
    s->kind = StmtKind::kTryFinally;
    ParseStatementList(s->elseBody, {Tok::kEnd_});
  } else {
    Expect(Tok::kExcept);
    // Handlers are assumed only when "on" is followed by an identifier, so a statement such as "on
    // := 1" inside except is read as an ordinary statement.
    if (IsIdent(u"ON") && Peek(1).kind == Tok::kIdent) {
      ParseHandlers(*s);
    } else {
      ParseStatementList(s->elseBody, {Tok::kEnd_});
    }
  }
  Expect(Tok::kEnd_);
  return s;
}

// "on [Name:] Class do Statement;" handlers, then an optional "else" list for the rest.
void Parser::ParseHandlers(AstStmt& stmt) {
  while (IsIdent(u"ON")) {
    AstHandler h;
    h.pos = Next().pos;
    // "on" has been consumed at this point, so a colon one token ahead marks the "Name:" form, as
    // in "on E: Exception do".
    if (Peek(1).kind == Tok::kColon) {
      const Token& name = ExpectIdent();
      h.name = name.text;
      h.key = name.key;
      Expect(Tok::kColon);
    }
    const Token& type = ExpectIdent();
    h.type = arena_.NewType(TypeKind::kNamed, type.pos);
    h.type->name = type.text;
    h.type->key = type.key;
    Expect(Tok::kDo);
    h.body = ParseStatement();
    stmt.handlers.push_back(std::move(h));
    // Handlers are separated by ';'. The loop continues only while the next token is "on".
    if (!Accept(Tok::kSemicolon)) break;
  }
  if (Accept(Tok::kElse)) ParseStatementList(stmt.elseBody, {Tok::kEnd_});
}

// A bare "raise" is recognised when the next token is one that can end a statement; this is the
// empty-statement set of ParseStatement without the dot.
AstStmt* Parser::ParseRaise() {
  AstStmt* s = arena_.NewStmt(StmtKind::kRaise, Expect(Tok::kRaise).pos);
  static constexpr Tok kNoValue[] = {Tok::kSemicolon, Tok::kEnd_, Tok::kElse, Tok::kUntil,
                                     Tok::kExcept,    Tok::kFinally, Tok::kEnd};
  if (std::find(std::begin(kNoValue), std::end(kNoValue), Peek().kind) == std::end(kNoValue)) {
    s->target = ParseExpression();
    if (IsIdent(u"AT")) {
      Next();
      (void)ParseExpression();  // the address a raise reports is not kept
    }
  }
  return s;
}

// Several objects may be listed, as in "with a, b do", and are kept in order in withItems.
AstStmt* Parser::ParseWith() {
  AstStmt* s = arena_.NewStmt(StmtKind::kWith, Expect(Tok::kWith).pos);
  do {
    s->withItems.push_back(ParseExpression());
  } while (Accept(Tok::kComma));
  Expect(Tok::kDo);
  s->then = ParseStatement();
  return s;
}

// One expression is read first, and the next token decides the kind: after ":=" it becomes the
// assignment target, otherwise the whole expression is a call statement. Whether the target can be
// assigned to is not checked here.
AstStmt* Parser::ParseSimpleStatement() {
  const SourcePos pos = Peek().pos;
  AstExpr* e = ParseExpression();
  if (Accept(Tok::kAssign)) {
    AstStmt* s = arena_.NewStmt(StmtKind::kAssign, pos);
    s->target = e;
    s->expr = ParseExpression();
    return s;
  }
  AstStmt* s = arena_.NewStmt(StmtKind::kCall, pos);
  s->expr = e;
  return s;
}

}  // namespace zo::platform::script
