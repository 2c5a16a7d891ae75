// zoScriptLexer.h: the tokens of a Pascal-syntax script and the lexer that reads them (platform/script).
// Tokenize reads the whole source in one linear pass; it keeps no state between calls.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo::platform::script {

// A place in the source: 1-based line and column, columns counted in UTF-16 units.
struct SourcePos {
  int32_t line = 1;
  int32_t column = 1;
};

enum class Tok : uint8_t {
  kEnd,
  kIdent,
  kInteger,
  kFloat,
  kString,
  // symbols
  kPlus, kMinus, kStar, kSlash, kEq, kNe, kLt, kLe, kGt, kGe, kLParen, kRParen, kLBracket, kRBracket,
  kComma, kSemicolon, kColon, kAssign, kDot, kDotDot, kCaret, kAt,
  // reserved words
  kAnd, kArray, kAs, kBegin, kCase, kClass, kConst, kDiv, kDo, kDownto, kElse, kEnd_, kExcept, kFinally,
  kFor, kFunction, kGoto, kIf, kIn, kIs, kLabel, kMod, kNil, kNot, kOf, kOr, kPacked, kProcedure,
  kProgram, kRaise, kRecord, kRepeat, kSet, kShl, kShr, kThen, kTo, kTry, kType, kUntil, kUses, kVar,
  kWhile, kWith, kXor,
};

struct Token {
  Tok kind = Tok::kEnd;
  SourcePos pos;
  String text;     // identifiers as written; the value of string literals
  String key;      // identifiers upper-cased (ASCII letters), the lookup key
  int64_t integer = 0;
  double real = 0;
};

// The text a message shows for a token kind ("';'", "BEGIN", "identifier", "end of file").
[[nodiscard]] String TokenName(Tok kind);
// The text a message shows for a token as found: its spelling, or its kind for literals.
[[nodiscard]] String TokenSpelling(const Token& token);

// The upper-cased lookup key of an identifier: ASCII letters folded, other units kept.
[[nodiscard]] String IdentKey(StringView name);

// Reads every token of source, ending with one kEnd token. Throws ScriptError (zoScriptErrors.h)
// with the position for an unterminated string or comment, an unknown character or a bad number.
[[nodiscard]] std::vector<Token> Tokenize(StringView source);

}  // namespace zo::platform::script
