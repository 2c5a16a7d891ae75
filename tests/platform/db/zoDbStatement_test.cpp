// Tests of the named parameter rewriting.
#include "platform/db/zoDbStatement.h"

#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// Each case pairs an SQL text with its expected dollar form and the names in first-use order; "A"
// and "a" both map to $1, and the names list keeps the first spelling, so the second case expects
// {"A", "b"}.
TEST(RewriteNamedParameters, NumbersNamesOutsideLiteralsCommentsAndCasts) {
  struct Case {
    std::string sql;
    std::string dollar;
    std::vector<std::string> names;
    const char* note;
  };
  const Case cases[] = {
      {"SELECT * FROM T WHERE ID = :ID", "SELECT * FROM T WHERE ID = $1", {"ID"}, "one"},
      {"WHERE A = :A AND B = :b OR A2 = :a", "WHERE A = $1 AND B = $2 OR A2 = $1", {"A", "b"},
       "a name used again (any case) keeps its number"},
      {"SELECT ':X', \":Y\", E'\\':Z', $$:W$$, $t$ :V $t$ FROM T WHERE K = :K",
       "SELECT ':X', \":Y\", E'\\':Z', $$:W$$, $t$ :V $t$ FROM T WHERE K = $1", {"K"},
       "quoted texts, identifiers, E-strings and dollar quotes"},
      {"SELECT 'it''s :X', :P", "SELECT 'it''s :X', $1", {"P"}, "doubled quote inside a literal"},
      {"SELECT x::text, :P::int", "SELECT x::text, $1::int", {"P"}, "casts are no parameters"},
      {"SELECT 1 -- :C\n, :P /* :D */", "SELECT 1 -- :C\n, $1 /* :D */", {"P"}, "comments"},
      {"SELECT :1, a:_b, ':", "SELECT :1, a$1, ':", {"_b"}, "digit start, unterminated literal"},
      {"SELECT 'e':X", "SELECT 'e'$1", {"X"}, "a name right after a literal"},
      {"", "", {}, "empty"},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE adds the case's note to any failure inside this loop pass, so a mismatch names
    // the case that broke.
    SCOPED_TRACE(c.note);
    const RewrittenSql dollar = RewriteNamedParameters(c.sql, PlaceholderStyle::Dollar);
    EXPECT_EQ(dollar.sql, c.dollar);
    // The names vector holds one entry per number, and its index plus one is the number written,
    // so "b" at index 1 is $2.
    EXPECT_EQ(dollar.names, c.names);
    std::string question = c.dollar;
    // Derives the question-style text from the dollar one: only a '$' followed by a digit 1-9
    // turns into '?', and the digit stays, so "$1::int" becomes "?1::int". "$$:W$$" and "$t$" are
    // left alone because no digit follows their '$'.
    for (size_t i = 0; i + 1 < question.size(); ++i) {
      if (question[i] == '$' && question[i + 1] >= '1' && question[i + 1] <= '9') question[i] = '?';
    }
    EXPECT_EQ(RewriteNamedParameters(c.sql, PlaceholderStyle::Question).sql, question);
  }
}

}  // namespace
}  // namespace zo::platform
