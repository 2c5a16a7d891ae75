// zoScriptParserExpressions.cpp: the parser's expressions (platform/script).
// Operators of one precedence level are read in a loop into a left-leaning chain; only brackets,
// unary operators and arguments nest.
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptParser.h"

namespace zo::platform::script {

namespace {

// Relational operators are the loosest level, and "in" and "is" belong to it, so "a + 1 in s"
// groups as "(a + 1) in s".
bool IsRelational(Tok k) {
  return k == Tok::kEq || k == Tok::kNe || k == Tok::kLt || k == Tok::kLe || k == Tok::kGt || k == Tok::kGe ||
         k == Tok::kIn || k == Tok::kIs;
}
// "or" and "xor" bind like "+", tighter than comparisons, so "a = b or c" groups as "a = (b or
// c)".
bool IsAdding(Tok k) { return k == Tok::kPlus || k == Tok::kMinus || k == Tok::kOr || k == Tok::kXor; }
// "and", the shifts and "as" bind like "*", so "x as T" is read before any adding or relational
// operator around it.
bool IsMultiplying(Tok k) {
  return k == Tok::kStar || k == Tok::kSlash || k == Tok::kDiv || k == Tok::kMod || k == Tok::kAnd ||
         k == Tok::kShl || k == Tok::kShr || k == Tok::kAs;
}

}  // namespace

// Each nesting level is counted here once, because brackets, arguments, indices and set items all
// come back through this method. A chain is left-leaning: "a < b = c" becomes Binary(=, Binary(<,
// a, b), c). Each operator node takes the position of its operator token.
AstExpr* Parser::ParseExpression() {
  const Nested nested(*this);
  AstExpr* left = ParseSimpleExpression();
  while (IsRelational(Peek().kind)) {
    const Token& op = Next();
    AstExpr* e = arena_.NewExpr(ExprKind::kBinary, op.pos);
    e->op = op.kind;
    e->left = left;
    e->right = ParseSimpleExpression();
    left = e;
  }
  return left;
}

// Left-associative like the other levels: "1 - 2 - 3" becomes Binary(-, Binary(-, 1, 2), 3), so it
// evaluates to -4, not 2.
AstExpr* Parser::ParseSimpleExpression() {
  AstExpr* left = ParseTerm();
  while (IsAdding(Peek().kind)) {
    const Token& op = Next();
    AstExpr* e = arena_.NewExpr(ExprKind::kBinary, op.pos);
    e->op = op.kind;
    e->left = left;
    e->right = ParseTerm();
    left = e;
  }
  return left;
}

AstExpr* Parser::ParseTerm() {
  AstExpr* left = ParseFactor();
  while (IsMultiplying(Peek().kind)) {
    const Token& op = Next();
    AstExpr* e = arena_.NewExpr(ExprKind::kBinary, op.pos);
    e->op = op.kind;
    e->left = left;
    e->right = ParseFactor();
    left = e;
  }
  return left;
}

// Number literals take no suffix, while strings, bracketed expressions and names go through
// ParsePostfix, so "'abc'[2]" and "(x).y" parse.
AstExpr* Parser::ParseFactor() {
  const Token& t = Peek();
  switch (t.kind) {
    case Tok::kInteger: {
      AstExpr* e = arena_.NewExpr(ExprKind::kInteger, t.pos);
      e->integer = Next().integer;
      return e;
    }
    case Tok::kFloat: {
      AstExpr* e = arena_.NewExpr(ExprKind::kFloat, t.pos);
      e->real = Next().real;
      return e;
    }
    case Tok::kString: {
      AstExpr* e = arena_.NewExpr(ExprKind::kString, t.pos);
      e->text = Next().text;
      return ParsePostfix(e);
    }
    case Tok::kNil:
      return arena_.NewExpr(ExprKind::kNil, Next().pos);
    case Tok::kLParen: {
      Next();
      AstExpr* inner = ParseExpression();
      Expect(Tok::kRParen);
      return ParsePostfix(inner);
    }
    case Tok::kLBracket:
      return ParseSetConstructor();
    // A unary operator recurses straight into ParseFactor without passing through ParseExpression,
    // so it counts its own level; otherwise "- - - ... x" could nest without limit. Its operand is
    // a single factor, so "-a * b" is "(-a) * b" and "not a = b" is "(not a) = b".
    case Tok::kNot:
    case Tok::kMinus:
    case Tok::kPlus: {
      const Nested nested(*this);
      AstExpr* e = arena_.NewExpr(ExprKind::kUnary, t.pos);
      e->op = Next().kind;
      e->left = ParseFactor();
      return e;
    }
    case Tok::kIdent: {
      AstExpr* e = arena_.NewExpr(ExprKind::kName, t.pos);
      e->text = t.text;
      e->key = t.key;
      Next();
      return ParsePostfix(e);
    }
    case Tok::kAt:
    case Tok::kCaret:
      CompileError(t.pos, "Pointers are not supported");
    default:
      Unexpected(u"Expression");
  }
}

// Suffixes are read in a loop, each new node taking the previous result as its left side, so
// "a.b[1](2).c" is built left to right at no nesting cost.
AstExpr* Parser::ParsePostfix(AstExpr* base) {
  for (;;) {
    const Token& t = Peek();
    // A dot that is directly followed by another dot is not read as member access; the loop
    // returns and leaves both dots for the caller.
    if (t.kind == Tok::kDot && Peek(1).kind != Tok::kDot) {
      Next();
      const Token& name = ExpectIdent();
      AstExpr* e = arena_.NewExpr(ExprKind::kMember, name.pos);
      e->left = base;
      e->text = name.text;
      e->key = name.key;
      base = e;
    } else if (t.kind == Tok::kLBracket) {
      Next();
      AstExpr* e = arena_.NewExpr(ExprKind::kIndex, base->pos);
      e->left = base;
      ParseArguments(e->items, Tok::kRBracket);
      // "a[]" is rejected. "a[i, j]" keeps both indices in one index node.
      if (e->items.empty()) CompileError(t.pos, "Index expected");
      base = e;
    } else if (t.kind == Tok::kLParen) {
      Next();
      AstExpr* e = arena_.NewExpr(ExprKind::kCall, base->pos);
      e->left = base;
      // An empty "f()" still yields a call node with no items, unlike a bare "f", which stays a
      // name.
      ParseArguments(e->items, Tok::kRParen);
      base = e;
    } else if (t.kind == Tok::kCaret) {
      CompileError(t.pos, "Pointers are not supported");
    } else {
      return base;
    }
  }
}

// The closer is consumed on success. A comma must be followed by another argument, so "f(a,)"
// fails in ParseExpression.
void Parser::ParseArguments(std::vector<AstExpr*>& into, Tok closer) {
  if (!Accept(closer)) {
    do {
      into.push_back(ParseExpression());
    } while (Accept(Tok::kComma));
    Expect(closer);
  }
}

// "[1, 3..5]" gives a set node whose items are 1 and Range(3, 5); "[]" gives an empty set.
AstExpr* Parser::ParseSetConstructor() {
  const Nested nested(*this);
  AstExpr* e = arena_.NewExpr(ExprKind::kSet, Expect(Tok::kLBracket).pos);
  if (!Accept(Tok::kRBracket)) {
    do {
      e->items.push_back(ParseRangeOrExpression());
    } while (Accept(Tok::kComma));
    Expect(Tok::kRBracket);
  }
  return e;
}

AstExpr* Parser::ParseRangeOrExpression() {
  AstExpr* low = ParseExpression();
  if (!Is(Tok::kDotDot)) return low;
  // The range node takes the position of the ".." token, not that of its low bound.
  AstExpr* e = arena_.NewExpr(ExprKind::kRange, Next().pos);
  e->left = low;
  e->right = ParseExpression();
  return e;
}

}  // namespace zo::platform::script
