// zoScriptParser.h: the syntax tree of a Pascal-syntax script and the parser that builds it (platform/script).
// Parsing is one left-to-right pass over the source; the tree owns its nodes. Stateless between calls.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace zo::platform {

struct ScriptExpr;
struct ScriptStmt;
using ScriptExprPtr = std::unique_ptr<ScriptExpr>;
using ScriptStmtPtr = std::unique_ptr<ScriptStmt>;

enum class ScriptOp : uint8_t {
  kAdd, kSub, kMul, kDivide, kDiv, kMod, kAnd, kOr, kXor, kShl, kShr,
  kEq, kNe, kLt, kLe, kGt, kGe, kNeg, kNot, kPlus
};

struct ScriptExpr {
  enum class Kind : uint8_t { kLiteral, kName, kCall, kIndex, kUnary, kBinary } kind = Kind::kLiteral;
  int32_t line = 0;
  Variant value;        // kLiteral
  String name;          // kName, kCall: upper-cased
  ScriptOp op = ScriptOp::kAdd;
  std::vector<ScriptExprPtr> items;  // call arguments; index: [0] base, [1] index; unary [0]; binary [0], [1]
};

struct ScriptStmt {
  enum class Kind : uint8_t {
    kEmpty, kBlock, kAssign, kCall, kIf, kWhile, kRepeat, kFor, kTryExcept, kTryFinally, kRaise, kExit,
    kBreak, kContinue
  } kind = Kind::kEmpty;
  int32_t line = 0;
  ScriptExprPtr target;                  // assign target, for variable
  ScriptExprPtr expr;                    // assign value, call, condition, for start, raise message
  ScriptExprPtr limit;                   // for end value
  bool downTo = false;
  std::vector<ScriptStmtPtr> body;       // block, loop body, then-branch, try part
  std::vector<ScriptStmtPtr> otherwise;  // else-branch, except or finally part
};

struct ScriptLocal {
  String name;  // upper-cased
  Variant initial;
};

struct ScriptProgram {
  std::vector<ScriptLocal> locals;
  std::vector<ScriptStmtPtr> body;
};

// Parses Source; a syntax error raises zo::Exception "Script error at line L, column C: <what>".
[[nodiscard]] std::unique_ptr<ScriptProgram> ParseScript(StringView Source);

}  // namespace zo::platform
