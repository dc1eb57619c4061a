#pragma once
// What a script uses that Internet Explorer 11, the best engine of the
// Windows viewer's browser control, cannot run: syntax it cannot parse (one
// such construct makes it drop the whole script) and objects it lacks.
//
// A small tokenizer reads the script: strings, comments, the literal parts
// of template literals and regular expressions are skipped, a '/' being
// taken for a regular expression or a division by the token before it. It
// is conservative: a script it cannot read to its end with certainty (an
// unclosed string, comment, template or regular expression, a character it
// does not expect) yields nothing at all.

#include <string>
#include <string_view>
#include <vector>

namespace pagimor::pack {

enum class ScriptFeature {
  // Syntax Internet Explorer 11 cannot parse.
  ArrowFunction,
  Class,
  TemplateLiteral,
  AsyncFunction,
  Destructuring,
  Spread,
  DefaultParameter,
  ForOf,
  OptionalChaining,
  NullishCoalescing,
  Exponent,
  // Objects it does not have.
  Fetch,
  Promise,
  WebGl2,
};

bool IsSyntax(ScriptFeature feature);

// "arrow functions (=>)", "fetch()".
std::string_view FeatureName(ScriptFeature feature);

struct FeatureUse {
  ScriptFeature feature;
  int line;  // where it is first used
  bool operator==(const FeatureUse&) const = default;
};

// Each feature the script uses, once, with the first line it is used on
// (lines counted from firstLine), in the order of those lines; empty when
// the script uses none or cannot be read with certainty. fetch and Promise
// count only when the script neither tests for them nor defines them.
std::vector<FeatureUse> FindUnsupportedFeatures(std::string_view script, int firstLine = 1);

}  // namespace pagimor::pack
