// zoScriptParser.cpp: the parser's tokens, program structure, declarations and types (platform/script).
#include "platform/script/zoScriptParser.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/script/zoScriptErrors.h"

namespace zo::platform::script {

// The whole source is tokenized up front; the Parser is a temporary, and everything it builds goes
// into the program's own arena, so the tree outlives it.
std::unique_ptr<AstProgram> ParseScript(StringView source, const StackGuard& guard) {
  auto program = std::make_unique<AstProgram>();
  Parser(Tokenize(source), *program, guard).ParseProgram();
  return program;
}

Parser::Parser(std::vector<Token> tokens, AstProgram& program, const StackGuard& guard)
    : tokens_(std::move(tokens)), program_(program), arena_(program.arena), depth_(guard, kMaxNesting) {}

// Each recursive parse step (routine, type, initializer) holds one; when depth_.Enter() refuses,
// parsing stops with a nesting error at the current token.
Parser::Nested::Nested(Parser& parser) : parser_(parser) {
  if (!parser.depth_.Enter()) CompileError(parser.Peek().pos, kMsgNestingTooDeep);
}

// ---- tokens ----

const Token& Parser::Peek(size_t ahead) const {
  // Looking past the end yields the last token, so lookahead never leaves the vector; tokens_ must
  // not be empty.
  const size_t i = at_ + ahead;
  return i < tokens_.size() ? tokens_[i] : tokens_.back();
}

// Contextual words such as OUT and FORWARD stay identifiers and are recognized by comparing the
// token's key with an upper-case spelling.
bool Parser::IsIdent(const char16_t* key) const { return Peek().kind == Tok::kIdent && Peek().key == key; }

const Token& Parser::Next() {
  const Token& t = tokens_[at_];
  // The position never passes the last token, so repeated Next calls at the end keep returning it.
  if (at_ + 1 < tokens_.size()) ++at_;
  return t;
}

bool Parser::Accept(Tok kind) {
  if (!Is(kind)) return false;
  Next();
  return true;
}

const Token& Parser::Expect(Tok kind) {
  if (!Is(kind)) Unexpected(TokenName(kind));
  return Next();
}

const Token& Parser::ExpectIdent() {
  if (!Is(Tok::kIdent)) Unexpected(u"Identifier");
  return Next();
}

void Parser::Unexpected(const String& expected) const {
  // Reported at the token that failed, naming what was expected and spelling what was found.
  CompileError(Peek().pos, expected + u" expected but " + TokenSpelling(Peek()) + u" found");
}

// ---- program ----

void Parser::ParseProgram() {
  AstBlock* block = arena_.NewBlock();
  program_.block = block;
  // The program header is optional, and its name is not checked.
  if (Accept(Tok::kProgram)) {
    ExpectIdent();
    Expect(Tok::kSemicolon);
  }
  ParseUses();
  block->bodyPos = Peek().pos;
  // Declarations and statements may alternate; the statements form the main body in their order.
  // A top-level "begin ... end." ends the program; text after it is not read.
  while (!Is(Tok::kEnd)) {
    // Stray semicolons are skipped, and a declaration section may come between statements.
    if (Accept(Tok::kSemicolon) || ParseDeclSection(*block)) continue;
    const bool compound = Is(Tok::kBegin);
    block->body.push_back(ParseStatement());
    // Only a compound statement followed by '.' ends the program early; a plain statement never
    // does.
    if (compound && Accept(Tok::kDot)) break;
    // Statements need a separating ';' unless a kEnd token follows them.
    if (!Is(Tok::kEnd)) Expect(Tok::kSemicolon);
  }
  block->endPos = Peek().pos;
}

void Parser::ParseUses() {
  if (!Accept(Tok::kUses)) return;
  // Units are the host's libraries; their names are not checked.
  do {
    // Dotted unit names and an optional 'in' file string are accepted, as in "uses A.B in 'x.pas',
    // C;".
    ExpectIdent();
    while (Accept(Tok::kDot)) ExpectIdent();
    if (Accept(Tok::kIn)) Expect(Tok::kString);
  } while (Accept(Tok::kComma));
  Expect(Tok::kSemicolon);
}

bool Parser::ParseDeclSection(AstBlock& block) {
  switch (Peek().kind) {
    case Tok::kConst:
      ParseConstSection(block);
      return true;
    case Tok::kType:
      ParseTypeSection(block);
      return true;
    case Tok::kVar:
      ParseVarSection(block);
      return true;
    case Tok::kProcedure:
    case Tok::kFunction:
      ParseRoutine(block);
      return true;
    case Tok::kLabel:
      // A label section is refused at its keyword.
      CompileError(Peek().pos, "Labels are not supported");
    default:
      return false;
  }
}

void Parser::ParseConstSection(AstBlock& block) {
  Expect(Tok::kConst);
  // The section goes on while the next tokens look like "name =" or "name :"; anything else, such
  // as a statement, ends it.
  do {
    const Token& name = ExpectIdent();
    AstDecl* d = arena_.NewDecl(DeclKind::kConst, name.pos);
    d->name = name.text;
    d->key = name.key;
    // A typed constant takes an initializer, which may be a bracketed record or array value; an
    // untyped one takes a plain expression.
    if (Accept(Tok::kColon)) {
      d->type = ParseType();
      Expect(Tok::kEq);
      d->init = ParseInit();
    } else {
      Expect(Tok::kEq);
      d->value = ParseExpression();
    }
    Expect(Tok::kSemicolon);
    block.decls.push_back(d);
  } while (Is(Tok::kIdent) && (Peek(1).kind == Tok::kEq || Peek(1).kind == Tok::kColon));
}

void Parser::ParseTypeSection(AstBlock& block) {
  Expect(Tok::kType);
  do {
    const Token& name = ExpectIdent();
    AstDecl* d = arena_.NewDecl(DeclKind::kType, name.pos);
    d->name = name.text;
    d->key = name.key;
    Expect(Tok::kEq);
    Accept(Tok::kType);  // "type Integer" makes a distinct alias; scripts treat it as the same type
    d->type = ParseType();
    Expect(Tok::kSemicolon);
    block.decls.push_back(d);
  } while (Is(Tok::kIdent) && Peek(1).kind == Tok::kEq);
}

void Parser::ParseVarSection(AstBlock& block) {
  Expect(Tok::kVar);
  do {
    std::vector<AstDecl*> group;
    do {
      const Token& name = ExpectIdent();
      AstDecl* d = arena_.NewDecl(DeclKind::kVar, name.pos);
      d->name = name.text;
      d->key = name.key;
      group.push_back(d);
    } while (Accept(Tok::kComma));
    Expect(Tok::kColon);
    AstType* type = ParseType();
    AstInit* init = nullptr;
    // "a, b: Integer" gives each name its own declaration sharing one AstType and initializer, so
    // an initializer is refused when the group has more than one name.
    if (Accept(Tok::kEq)) {
      if (group.size() > 1) CompileError(Peek().pos, "Only one variable can be initialized");
      init = ParseInit();
    }
    Expect(Tok::kSemicolon);
    for (AstDecl* d : group) {
      d->type = type;
      d->init = init;
      block.decls.push_back(d);
    }
  } while (Is(Tok::kIdent) && (Peek(1).kind == Tok::kComma || Peek(1).kind == Tok::kColon));
}

AstRoutine* Parser::ParseRoutine(AstBlock& block) {
  const Nested nested(*this);
  AstRoutine* r = arena_.NewRoutine();
  // Next() consumes the procedure or function keyword and tells which one it was.
  r->isFunction = Next().kind == Tok::kFunction;
  const Token& name = ExpectIdent();
  r->pos = name.pos;
  r->name = name.text;
  r->key = name.key;
  if (Accept(Tok::kLParen)) {
    if (!Is(Tok::kRParen)) ParseParams(*r);
    Expect(Tok::kRParen);
  }
  // A function's result type is optional; without ':' the result stays unset.
  if (r->isFunction && Accept(Tok::kColon)) r->result = ParseType();
  Expect(Tok::kSemicolon);
  SkipDirectives(*r);
  // A forward declaration has no block; either way a kRoutine declaration is added, so a forward
  // one and its later body appear as two declarations.
  if (!r->isForward) {
    r->block = ParseRoutineBlock();
    Expect(Tok::kSemicolon);
  }
  AstDecl* d = arena_.NewDecl(DeclKind::kRoutine, r->pos);
  d->name = r->name;
  d->key = r->key;
  d->routine = r;
  block.decls.push_back(d);
  return r;
}

void Parser::ParseParams(AstRoutine& routine) {
  do {
    ParamMode mode = ParamMode::kValue;
    if (Accept(Tok::kVar)) {
      mode = ParamMode::kVar;
    } else if (Accept(Tok::kConst)) {
      mode = ParamMode::kConst;
    } else if (IsIdent(u"OUT") && Peek(1).kind == Tok::kIdent) {
      Next();
      mode = ParamMode::kOut;
    }
    const size_t first = routine.params.size();
    do {
      const Token& name = ExpectIdent();
      AstParam p;
      p.pos = name.pos;
      p.name = name.text;
      p.key = name.key;
      p.mode = mode;
      routine.params.push_back(std::move(p));
    } while (Accept(Tok::kComma));
    // The mode, type and default read once apply to every name of the group, so "const a, b:
    // Integer = 0" gives both the same; type and default may each be absent and stay null.
    AstType* type = Accept(Tok::kColon) ? ParseType() : nullptr;
    AstExpr* defaultValue = Accept(Tok::kEq) ? ParseExpression() : nullptr;
    for (size_t i = first; i < routine.params.size(); ++i) {
      routine.params[i].type = type;
      routine.params[i].defaultValue = defaultValue;
    }
  } while (Accept(Tok::kSemicolon));
}

// Calling conventions and overload marks change nothing here; "forward" ends the declaration.
void Parser::SkipDirectives(AstRoutine& routine) {
  static constexpr const char16_t* kIgnored[] = {u"OVERLOAD", u"REGISTER", u"STDCALL", u"CDECL",
                                                 u"PASCAL",   u"SAFECALL", u"INLINE"};
  // Directives may repeat in any order, each closed by ';'; the loop ends at the first word that
  // is neither FORWARD nor in kIgnored.
  for (;;) {
    if (IsIdent(u"FORWARD")) {
      Next();
      routine.isForward = true;
      Expect(Tok::kSemicolon);
      continue;
    }
    bool skipped = false;
    for (const char16_t* word : kIgnored) {
      if (IsIdent(word)) {
        Next();
        Expect(Tok::kSemicolon);
        skipped = true;
        break;
      }
    }
    if (!skipped) return;
  }
}

AstBlock* Parser::ParseRoutineBlock() {
  AstBlock* block = arena_.NewBlock();
  // Reads any number of declaration sections, then the begin ... end body.
  while (ParseDeclSection(*block)) {
  }
  block->bodyPos = Peek().pos;
  Expect(Tok::kBegin);
  ParseStatementList(block->body, {Tok::kEnd_});
  block->endPos = Peek().pos;
  Expect(Tok::kEnd_);
  return block;
}

// ---- types ----

AstType* Parser::ParseType() {
  const Nested nested(*this);
  // 'packed' is accepted and has no effect.
  Accept(Tok::kPacked);
  const Token& t = Peek();
  switch (t.kind) {
    case Tok::kArray:
      return ParseArrayType();
    case Tok::kRecord:
      return ParseRecordType();
    case Tok::kSet: {
      AstType* type = arena_.NewType(TypeKind::kSet, Next().pos);
      Expect(Tok::kOf);
      type->element = ParseType();
      return type;
    }
    case Tok::kLParen:
      return ParseEnumType();
    case Tok::kIdent: {
      // A name that starts an expression begins a subrange; otherwise it names a type, and what
      // follows it is the caller's to check (a missing ';' is reported as such).
      static constexpr Tok kInExpression[] = {Tok::kDotDot, Tok::kPlus, Tok::kMinus, Tok::kStar, Tok::kSlash,
                                              Tok::kDiv,    Tok::kMod,  Tok::kShl,   Tok::kShr,  Tok::kAnd,
                                              Tok::kOr,     Tok::kXor,  Tok::kLParen, Tok::kDot};
      // For "N..M" or "N - 1..M" the name is followed by an operator, so it begins a subrange; for
      // "Integer;" it is not, and the name is taken as a type.
      const Tok after = Peek(1).kind;
      if (std::ranges::find(kInExpression, after) == std::end(kInExpression)) {
        AstType* type = arena_.NewType(TypeKind::kNamed, t.pos);
        type->name = t.text;
        type->key = t.key;
        Next();
        return type;
      }
      break;
    }
    case Tok::kClass:
    case Tok::kProcedure:
    case Tok::kFunction:
    case Tok::kCaret:
      CompileError(t.pos, u"Type not supported in scripts: " + TokenSpelling(t));
    default:
      break;
  }
  // Every other start, a number or a minus sign for example, is read as a subrange whose bounds
  // are simple expressions separated by '..'.
  AstType* type = arena_.NewType(TypeKind::kSubrange, t.pos);
  type->low = ParseSimpleExpression();
  Expect(Tok::kDotDot);
  type->high = ParseSimpleExpression();
  return type;
}

AstType* Parser::ParseArrayType() {
  AstType* type = arena_.NewType(TypeKind::kArray, Expect(Tok::kArray).pos);
  if (Accept(Tok::kLBracket)) {
    do {
      type->indexes.push_back(ParseType());
    } while (Accept(Tok::kComma));
    Expect(Tok::kRBracket);
  }
  Expect(Tok::kOf);
  // "array of const" is accepted only without index types; "array[1..3, 0..1] of Integer" collects
  // one index type per dimension.
  if (type->indexes.empty() && Is(Tok::kConst)) {
    type->kind = TypeKind::kArrayOfConst;
    Next();
    return type;
  }
  type->element = ParseType();
  return type;
}

AstType* Parser::ParseRecordType() {
  AstType* type = arena_.NewType(TypeKind::kRecord, Expect(Tok::kRecord).pos);
  while (!Is(Tok::kEnd_)) {
    if (Is(Tok::kCase)) CompileError(Peek().pos, "Variant records are not supported");
    const size_t first = type->fields.size();
    do {
      const Token& name = ExpectIdent();
      type->fields.push_back(AstField{name.pos, name.text, name.key, nullptr});
    } while (Accept(Tok::kComma));
    Expect(Tok::kColon);
    AstType* fieldType = ParseType();
    for (size_t i = first; i < type->fields.size(); ++i) type->fields[i].type = fieldType;
    // A missing ';' after a field group ends the field list, so the last ';' before 'end' is
    // optional.
    if (!Accept(Tok::kSemicolon)) break;
  }
  Expect(Tok::kEnd_);
  return type;
}

AstType* Parser::ParseEnumType() {
  AstType* type = arena_.NewType(TypeKind::kEnum, Expect(Tok::kLParen).pos);
  do {
    const Token& name = ExpectIdent();
    type->names.push_back(AstField{name.pos, name.text, name.key, nullptr});
  } while (Accept(Tok::kComma));
  Expect(Tok::kRParen);
  return type;
}

// ---- initial values ----

AstInit* Parser::ParseInit() {
  const Nested nested(*this);
  AstInit* init = arena_.NewInit(Peek().pos);
  // Three forms exist: a plain expression, a record value "(name: init; ...)" told apart by an
  // identifier and ':' after the bracket, and a list "(init, ...)" whose items may nest.
  if (!Is(Tok::kLParen)) {
    init->expr = ParseExpression();
    return init;
  }
  // Saved so that a bracket that turns out to open an expression can be read again from the start.
  const size_t start = at_;
  Next();
  if (Is(Tok::kIdent) && Peek(1).kind == Tok::kColon) {
    while (!Is(Tok::kRParen)) {
      const Token& name = ExpectIdent();
      AstExpr* field = arena_.NewExpr(ExprKind::kName, name.pos);
      field->text = name.text;
      field->key = name.key;
      Expect(Tok::kColon);
      init->fields.emplace_back(field, ParseInit());
      if (!Accept(Tok::kSemicolon)) break;
    }
    Expect(Tok::kRParen);
    return init;
  }
  do {
    init->items.push_back(ParseInit());
  } while (Accept(Tok::kComma));
  Expect(Tok::kRParen);
  // "(a + b) * c" is an expression that merely begins with a bracket: read it again as one.
  if (init->items.size() == 1 && init->items.front()->expr != nullptr && !Is(Tok::kSemicolon) &&
      !Is(Tok::kComma) && !Is(Tok::kRParen)) {
    // For "(a + b) * c" the list holds one expression item and '*' follows it, so parsing restarts
    // at the bracket; "(5);" stays a one-item list.
    at_ = start;
    init->items.clear();
    init->expr = ParseExpression();
  }
  return init;
}

}  // namespace zo::platform::script
