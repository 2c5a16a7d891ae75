// zoScriptAst.h: the syntax tree of a Pascal-syntax script (platform/script).
// The parser builds the tree in an AstArena, which owns every node; children are plain pointers into
// the arena, so a deep tree is freed without recursion. Names keep their spelling (messages) and
// their upper-cased key (lookup).
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "foundation/text/zoText.h"
#include "platform/script/zoScriptLexer.h"

namespace zo::platform::script {

struct AstType;
struct AstStmt;
struct AstBlock;

enum class ExprKind : uint8_t {
  kInteger,  // integer
  kFloat,    // real
  kString,   // text
  kNil,
  kName,     // text/key
  kMember,   // left.text
  kIndex,    // left[items]
  kCall,     // left(items)
  kUnary,    // op left
  kBinary,   // left op right
  kRange,    // left..right, inside set constructors and case labels
  kSet,      // [items]
};

struct AstExpr {
  ExprKind kind = ExprKind::kInteger;
  SourcePos pos;
  Tok op = Tok::kEnd;
  int64_t integer = 0;
  double real = 0;
  String text;
  String key;
  AstExpr* left = nullptr;
  AstExpr* right = nullptr;
  std::vector<AstExpr*> items;
};

// The value of a typed constant or an initialised variable: an expression, a list "(a, b)" or record
// fields "(X: 1; Y: 2)". A list of one is read as a parenthesised expression.
struct AstInit {
  SourcePos pos;
  AstExpr* expr = nullptr;
  std::vector<AstInit*> items;
  std::vector<std::pair<const AstExpr*, AstInit*>> fields;  // name (kName) and value
};

enum class TypeKind : uint8_t { kNamed, kArray, kRecord, kSet, kEnum, kSubrange, kArrayOfConst, kClassOf };

struct AstField {
  SourcePos pos;
  String name;
  String key;
  AstType* type = nullptr;
};

struct AstType {
  TypeKind kind = TypeKind::kNamed;
  SourcePos pos;
  String name;                    // kNamed
  String key;
  std::vector<AstType*> indexes;  // kArray: one per dimension; empty for a dynamic array
  AstType* element = nullptr;     // kArray, kSet
  std::vector<AstField> fields;   // kRecord
  std::vector<AstField> names;    // kEnum (type unused)
  AstExpr* low = nullptr;         // kSubrange
  AstExpr* high = nullptr;
};

enum class ParamMode : uint8_t { kValue, kVar, kConst, kOut };

struct AstParam {
  SourcePos pos;
  String name;
  String key;
  ParamMode mode = ParamMode::kValue;
  AstType* type = nullptr;  // null: untyped (a Variant)
  AstExpr* defaultValue = nullptr;
};

struct AstRoutine {
  SourcePos pos;
  String name;
  String key;
  bool isFunction = false;
  bool isForward = false;
  std::vector<AstParam> params;
  AstType* result = nullptr;  // null for a procedure, or a function without a result type (Variant)
  AstBlock* block = nullptr;  // null for a forward declaration
};

enum class DeclKind : uint8_t { kConst, kType, kVar, kRoutine };

struct AstDecl {
  DeclKind kind = DeclKind::kVar;
  SourcePos pos;
  String name;
  String key;
  AstType* type = nullptr;   // const and var type, or the type a kType declaration defines
  AstExpr* value = nullptr;  // an untyped constant
  AstInit* init = nullptr;   // a typed constant or an initialised variable
  AstRoutine* routine = nullptr;
};

enum class StmtKind : uint8_t {
  kEmpty, kCompound, kAssign, kCall, kIf, kCase, kWhile, kRepeat, kFor, kForIn, kTryExcept, kTryFinally,
  kRaise, kWith,
};

struct AstCaseBranch {
  std::vector<AstExpr*> labels;  // values and kRange
  AstStmt* body = nullptr;
};

struct AstHandler {
  SourcePos pos;
  String name;  // empty for "on Exception do"
  String key;
  AstType* type = nullptr;
  AstStmt* body = nullptr;
};

struct AstStmt {
  StmtKind kind = StmtKind::kEmpty;
  SourcePos pos;
  AstExpr* target = nullptr;        // assign target, for variable, raise value
  AstExpr* expr = nullptr;          // value, condition, call, for start, for-in collection
  AstExpr* limit = nullptr;         // for end
  bool downTo = false;
  std::vector<AstStmt*> body;       // compound, repeat, try block
  AstStmt* then = nullptr;          // if-then; while, for and with body
  AstStmt* otherwise = nullptr;     // if-else
  std::vector<AstCaseBranch> branches;
  std::vector<AstStmt*> elseBody;   // case else, except else, finally part
  std::vector<AstHandler> handlers;
  std::vector<AstExpr*> withItems;
};

struct AstBlock {
  std::vector<AstDecl*> decls;
  std::vector<AstStmt*> body;  // the statements of the block, in order
  SourcePos bodyPos;
  SourcePos endPos;            // where the block's "end" stands
};

// Owns every node of one syntax tree.
class AstArena {
 public:
  AstArena() = default;
  AstArena(const AstArena&) = delete;
  AstArena& operator=(const AstArena&) = delete;

  AstExpr* NewExpr(ExprKind kind, const SourcePos& pos) {
    AstExpr& e = exprs_.emplace_back();
    e.kind = kind;
    e.pos = pos;
    return &e;
  }
  AstStmt* NewStmt(StmtKind kind, const SourcePos& pos) {
    AstStmt& s = stmts_.emplace_back();
    s.kind = kind;
    s.pos = pos;
    return &s;
  }
  AstType* NewType(TypeKind kind, const SourcePos& pos) {
    AstType& t = types_.emplace_back();
    t.kind = kind;
    t.pos = pos;
    return &t;
  }
  AstInit* NewInit(const SourcePos& pos) {
    AstInit& i = inits_.emplace_back();
    i.pos = pos;
    return &i;
  }
  AstDecl* NewDecl(DeclKind kind, const SourcePos& pos) {
    AstDecl& d = decls_.emplace_back();
    d.kind = kind;
    d.pos = pos;
    return &d;
  }
  AstRoutine* NewRoutine() { return &routines_.emplace_back(); }
  AstBlock* NewBlock() { return &blocks_.emplace_back(); }

 private:
  std::deque<AstExpr> exprs_;
  std::deque<AstStmt> stmts_;
  std::deque<AstType> types_;
  std::deque<AstInit> inits_;
  std::deque<AstDecl> decls_;
  std::deque<AstRoutine> routines_;
  std::deque<AstBlock> blocks_;
};

// A parsed script: the global declarations and the main statements.
struct AstProgram {
  AstArena arena;
  AstBlock* block = nullptr;
};

}  // namespace zo::platform::script
