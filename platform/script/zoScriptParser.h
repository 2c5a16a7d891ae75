// zoScriptParser.h: the recursive-descent parser of Pascal-syntax scripts (platform/script).
// A Parser reads one token list once; nesting is counted against kMaxNesting and the thread's stack,
// so a deeply nested script fails with a positioned error instead of exhausting the stack.
// Binary operator chains are read in loops, so long expressions cost no depth.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/text/zoText.h"
#include "platform/script/zoScriptAst.h"
#include "platform/script/zoScriptLexer.h"
#include "platform/script/zoScriptStack.h"

namespace zo::platform::script {

inline constexpr int32_t kMaxNesting = 1000;

// Parses source; throws ScriptError for a syntax error, with the line and column where it stands.
[[nodiscard]] std::unique_ptr<AstProgram> ParseScript(StringView source, const StackGuard& guard);

class Parser {
 public:
  Parser(std::vector<Token> tokens, AstProgram& program, const StackGuard& guard);

  void ParseProgram();

 private:
  // Counts one nesting level for its lifetime.
  class Nested {
   public:
    explicit Nested(Parser& parser);
    ~Nested() { parser_.depth_.Leave(); }
    Nested(const Nested&) = delete;
    Nested& operator=(const Nested&) = delete;

   private:
    Parser& parser_;
  };

  // ---- tokens ----
  [[nodiscard]] const Token& Peek(size_t ahead = 0) const;
  [[nodiscard]] bool Is(Tok kind) const { return Peek().kind == kind; }
  [[nodiscard]] bool IsIdent(const char16_t* key) const;
  const Token& Next();
  bool Accept(Tok kind);
  const Token& Expect(Tok kind);
  const Token& ExpectIdent();
  [[noreturn]] void Unexpected(const String& expected) const;

  // ---- declarations (zoScriptParser.cpp) ----
  void ParseUses();
  bool ParseDeclSection(AstBlock& block);
  void ParseConstSection(AstBlock& block);
  void ParseTypeSection(AstBlock& block);
  void ParseVarSection(AstBlock& block);
  AstRoutine* ParseRoutine(AstBlock& block);
  void ParseParams(AstRoutine& routine);
  void SkipDirectives(AstRoutine& routine);
  AstBlock* ParseRoutineBlock();
  AstType* ParseType();
  AstType* ParseArrayType();
  AstType* ParseRecordType();
  AstType* ParseEnumType();
  AstInit* ParseInit();

  // ---- statements (zoScriptParserStatements.cpp) ----
  AstStmt* ParseStatement();
  void ParseStatementList(std::vector<AstStmt*>& into, std::initializer_list<Tok> enders);
  AstStmt* ParseCompound();
  AstStmt* ParseIf();
  AstStmt* ParseCase();
  AstStmt* ParseWhile();
  AstStmt* ParseRepeat();
  AstStmt* ParseFor();
  AstStmt* ParseTry();
  AstStmt* ParseRaise();
  AstStmt* ParseWith();
  AstStmt* ParseSimpleStatement();
  void ParseHandlers(AstStmt& stmt);

  // ---- expressions (zoScriptParserExpressions.cpp) ----
  AstExpr* ParseExpression();
  AstExpr* ParseSimpleExpression();
  AstExpr* ParseTerm();
  AstExpr* ParseFactor();
  AstExpr* ParsePostfix(AstExpr* base);
  AstExpr* ParseSetConstructor();
  AstExpr* ParseRangeOrExpression();
  void ParseArguments(std::vector<AstExpr*>& into, Tok closer);

  std::vector<Token> tokens_;
  size_t at_ = 0;
  AstProgram& program_;
  AstArena& arena_;
  DepthCounter depth_;
};

}  // namespace zo::platform::script
