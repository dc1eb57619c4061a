/*
 * Finds which listed script features a script uses, and the first line of each. Lexer walks the
 * text once and turns it into tokens, each tagged with its line; on anything it cannot be sure of
 * it returns nothing, and FindUnsupportedFeatures then reports nothing. Analysis looks at every
 * token with its neighbours, keeping the first line of each feature, and records which of fetch
 * and Promise the script tests for or defines. Only after all tokens are seen does it drop those
 * two features and sort the rest by line, so a test that comes after a use still hides that use.
 */
#include "script_syntax.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace pagimor::pack {
namespace {

enum class TokenKind { Name, Number, String, Template, Regex, Punct };

struct Token {
  TokenKind kind;
  // A view into the script, so the script must outlive the tokens; FindUnsupportedFeatures uses
  // them only while its argument is alive.
  std::string_view text;  // a string's text without its quotes
  int line;
};

// Every byte of 0x80 and above counts, so each byte of a UTF-8 identifier is read as part of a
// name.
bool IsNameStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNamePart(char c) { return IsNameStart(c) || IsDigit(c); }

// Longest first, so that the first that matches is the token.
constexpr std::array<std::string_view, 46> kPunctuators = {
    ">>>=", "...", "===", "!==", "**=", "<<=", ">>=", ">>>", "&&=", "||=", "?\?=", "=>", "==", "!=", "<=", ">=",
    "&&",   "||",  "??",  "?.",  "++",  "--",  "+=",  "-=",  "*=",  "/=",  "%=",  "&=", "|=", "^=", "**", "<<",
    ">>",   "{",   "}",   "(",   ")",   "[",   "]",   ";",   ",",   "<",   ">",   "+",  "-",  "*"};
// Taken one character at a time once no longer punctuator matches; '/' is not here because Next
// handles it as a regular expression or as division before these are tried.
constexpr std::string_view kSingles = "%&|^!~?:=./#@";

// Names after which a '/' begins a regular expression, not a division.
constexpr std::array<std::string_view, 14> kBeforeExpression = {
    "return", "typeof", "instanceof", "in", "of", "new", "delete", "void", "throw", "case", "do", "else", "yield",
    "await"};

class Lexer {
 public:
  Lexer(std::string_view text, int firstLine) : s_(text), line_(firstLine) {}

  // Every token, or nothing when the script cannot be read with certainty.
  std::optional<std::vector<Token>> Run() {
    while (true) {
      if (!SkipSpaceAndComments()) return std::nullopt;
      if (i_ >= s_.size()) break;
      if (!Next()) return std::nullopt;
    }
    // A "${" whose '}' never came leaves an entry on the stack, so the template is unclosed.
    if (!templates_.empty()) return std::nullopt;
    return std::move(tokens_);
  }

 private:
  bool SkipSpaceAndComments() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\n') {
        ++line_;
        ++i_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (s_.substr(i_).starts_with("//") || (i_ == 0 && s_.starts_with("#!"))) {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (s_.substr(i_).starts_with("/*")) {
        const std::size_t end = s_.find("*/", i_ + 2);
        // An unclosed block comment makes the whole script unreadable.
        if (end == std::string_view::npos) return false;
        // Newlines inside a block comment still advance the line count, so later tokens keep their
        // true line numbers.
        line_ += static_cast<int>(std::count(s_.begin() + static_cast<std::ptrdiff_t>(i_),
                                             s_.begin() + static_cast<std::ptrdiff_t>(end), '\n'));
        i_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  // Whether a '/' here begins a regular expression.
  bool RegexAllowed() const {
    // At the start a '/' can only begin an expression. For example, in "return /x/" the name
    // return is in kBeforeExpression, so this gives true; in "a / b" the name a is not, so this
    // gives false.
    if (tokens_.empty()) return true;
    const Token& last = tokens_.back();
    switch (last.kind) {
      case TokenKind::Number:
      case TokenKind::String:
      case TokenKind::Template:
      case TokenKind::Regex: return false;
      case TokenKind::Name:
        return std::find(kBeforeExpression.begin(), kBeforeExpression.end(), last.text) != kBeforeExpression.end();
      case TokenKind::Punct:
        // After a closing bracket or "++" or "--" a value has just ended, so '/' divides.
        return last.text != ")" && last.text != "]" && last.text != "}" && last.text != "++" && last.text != "--";
    }
    return false;
  }

  void Push(TokenKind kind, std::size_t begin, std::size_t end, int line) {
    tokens_.push_back({kind, s_.substr(begin, end - begin), line});
  }

  bool Next() {
    const char c = s_[i_];
    const std::size_t begin = i_;
    const int line = line_;
    if (IsNameStart(c)) {
      while (i_ < s_.size() && IsNamePart(s_[i_])) ++i_;
      Push(TokenKind::Name, begin, i_, line);
      return true;
    }
    if (IsDigit(c) || (c == '.' && i_ + 1 < s_.size() && IsDigit(s_[i_ + 1]))) {
      // Letters, digits and dots all extend a number, so 0x1F and 1_000n are each one token. A
      // sign joins only after e or E outside hex: "1e-5" is one token, but in "0xe-1" the '-' ends
      // the number.
      while (i_ < s_.size() &&
             (IsNamePart(s_[i_]) || s_[i_] == '.' ||
              ((s_[i_] == '+' || s_[i_] == '-') && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E') &&
               !s_.substr(begin).starts_with("0x") && !s_.substr(begin).starts_with("0X")))) {
        ++i_;
      }
      Push(TokenKind::Number, begin, i_, line);
      return true;
    }
    if (c == '"' || c == '\'') return String(c);
    if (c == '`') {
      // Only the backtick is kept as the token; the template's text is skipped.
      Push(TokenKind::Template, i_, i_ + 1, line);
      ++i_;
      return TemplateBody();
    }
    if (c == '/' && RegexAllowed()) return Regex();
    // A count of zero means this '}' matches the "${" rather than a brace inside it. For `a${
    // {b:1}.b }c`, the inner '{' makes the count 1, its '}' brings it back to 0, and the next '}'
    // resumes the text.
    if (c == '}' && !templates_.empty() && templates_.back() == 0) {
      // The end of a substitution: the template's text goes on.
      templates_.pop_back();
      ++i_;
      return TemplateBody();
    }
    // The count changes before the punctuator loop below pushes the brace as an ordinary token.
    if (c == '{' && !templates_.empty()) ++templates_.back();
    if (c == '}' && !templates_.empty()) --templates_.back();
    for (const std::string_view p : kPunctuators) {
      if (s_.substr(i_).starts_with(p)) {
        // "?.5" is a conditional before a number, not optional chaining.
        if (p == "?." && i_ + 2 < s_.size() && IsDigit(s_[i_ + 2])) continue;
        i_ += p.size();
        Push(TokenKind::Punct, begin, i_, line);
        return true;
      }
    }
    if (kSingles.find(c) != std::string_view::npos) {
      ++i_;
      Push(TokenKind::Punct, begin, i_, line);
      return true;
    }
    return false;  // a backslash outside a string, a stray control character: not sure what follows
  }

  bool String(char quote) {
    const int line = line_;
    const std::size_t begin = ++i_;
    while (i_ < s_.size() && s_[i_] != quote) {
      // A raw newline ends the line while the string is still open, so the script is rejected.
      if (s_[i_] == '\n') return false;
      if (s_[i_] == '\\') {
        ++i_;
        // A backslash before a newline continues the string on the next line, so the line count
        // follows it.
        if (i_ < s_.size() && s_[i_] == '\n') ++line_;
      }
      ++i_;
    }
    if (i_ >= s_.size()) return false;
    // The token's text starts after the opening quote and stops before the closing one.
    Push(TokenKind::String, begin, i_, line);
    ++i_;
    return true;
  }

  // From just after '`' or a substitution's '}' to the closing '`' or the
  // next "${".
  bool TemplateBody() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == '\\') {
        // Skips the escaped character, so "\`" or "\$" cannot end the text or open a substitution.
        i_ += 2;
        continue;
      }
      if (c == '\n') ++line_;
      if (c == '`') {
        ++i_;
        return true;
      }
      if (c == '$' && i_ + 1 < s_.size() && s_[i_ + 1] == '{') {
        i_ += 2;
        // A new substitution starts with no open braces.
        templates_.push_back(0);
        return true;
      }
      ++i_;
    }
    return false;
  }

  bool Regex() {
    const std::size_t begin = i_;
    const int line = line_;
    // Inside a character class such as [/] a '/' does not end the expression.
    bool inClass = false;
    for (++i_; i_ < s_.size(); ++i_) {
      const char c = s_[i_];
      if (c == '\n' || c == '\r') return false;
      if (c == '\\') {
        ++i_;
      } else if (c == '[') {
        inClass = true;
      } else if (c == ']') {
        inClass = false;
      } else if (c == '/' && !inClass) {
        break;
      }
    }
    // No closing '/' before the end of the text, so the script is rejected.
    if (i_ >= s_.size()) return false;
    ++i_;
    while (i_ < s_.size() && IsNamePart(s_[i_])) ++i_;
    Push(TokenKind::Regex, begin, i_, line);
    return true;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int line_;
  std::vector<Token> tokens_;
  std::vector<int> templates_;  // open substitutions, each with its count of open braces
};

bool IsPunct(const Token* t, std::string_view text) { return t != nullptr && t->kind == TokenKind::Punct && t->text == text; }
bool IsName(const Token* t, std::string_view text) { return t != nullptr && t->kind == TokenKind::Name && t->text == text; }

class Analysis {
 public:
  explicit Analysis(const std::vector<Token>& tokens) : t_(tokens) {}

  std::vector<FeatureUse> Run() {
    // Every token is looked at before any guard is applied, because a typeof test may come after
    // the use.
    for (std::size_t i = 0; i < t_.size(); ++i) Look(i);
    std::vector<FeatureUse> uses;
    for (const auto& [feature, line] : first_) {
      if ((feature == ScriptFeature::Fetch && guarded_.count("fetch") != 0) ||
          (feature == ScriptFeature::Promise && guarded_.count("Promise") != 0)) {
        continue;
      }
      uses.push_back({feature, line});
    }
    // The map yields features in enum order; the stable sort keeps that order among features that
    // share a line.
    std::stable_sort(uses.begin(), uses.end(), [](const FeatureUse& a, const FeatureUse& b) { return a.line < b.line; });
    return uses;
  }

 private:
  const Token* At(std::size_t i) const { return i < t_.size() ? &t_[i] : nullptr; }
  const Token* Before(std::size_t i) const { return i > 0 ? &t_[i - 1] : nullptr; }

  // emplace keeps an existing entry, and tokens arrive in order, so the earliest line stays.
  void Note(ScriptFeature feature, int line) { first_.emplace(feature, line); }

  // The index of the ')' that closes the '(' at open, or t_.size().
  std::size_t Closing(std::size_t open) const {
    // All three kinds of bracket share one depth; an unbalanced head yields t_.size(), and callers
    // then scan to the end.
    int depth = 0;
    for (std::size_t i = open; i < t_.size(); ++i) {
      if (t_[i].kind != TokenKind::Punct) continue;
      const std::string_view p = t_[i].text;
      if (p == "(" || p == "[" || p == "{") ++depth;
      if ((p == ")" || p == "]" || p == "}") && --depth == 0) return i;
    }
    return t_.size();
  }

  void Parameters(std::size_t open) {
    const std::size_t close = Closing(open);
    int depth = 0;
    for (std::size_t i = open; i < close; ++i) {
      const Token& t = t_[i];
      if (t.kind != TokenKind::Punct) continue;
      // Depth 1 is directly inside the parentheses. In function f(a, {b} = {}), the '{' after ','
      // notes destructuring and the '=' notes a default parameter.
      if (depth == 1 && (t.text == "{" || t.text == "[") && (i == open + 1 || IsPunct(Before(i), ","))) {
        Note(ScriptFeature::Destructuring, t.line);
      }
      if (depth == 1 && t.text == "=") Note(ScriptFeature::DefaultParameter, t.line);
      if (t.text == "(" || t.text == "[" || t.text == "{") ++depth;
      if (t.text == ")" || t.text == "]" || t.text == "}") --depth;
    }
  }

  void ForHead(std::size_t open) {
    const std::size_t close = Closing(open);
    int depth = 0;
    for (std::size_t i = open; i < close; ++i) {
      const Token& t = t_[i];
      if (t.kind == TokenKind::Punct) {
        if (t.text == "(" || t.text == "[" || t.text == "{") ++depth;
        if (t.text == ")" || t.text == "]" || t.text == "}") --depth;
        // A ';' at the top level of the head marks a three-part loop, which cannot be for...of.
        if (depth == 1 && t.text == ";") return;  // a counting loop
        continue;
      }
      const Token* before = Before(i);
      // In for (const [k, v] of m), "of" follows ']', so it is the for...of keyword and not a
      // name.
      if (depth == 1 && IsName(&t, "of") && before != nullptr &&
          (before->kind == TokenKind::Name || IsPunct(before, "]") || IsPunct(before, "}"))) {
        Note(ScriptFeature::ForOf, t.line);
        return;
      }
    }
  }

  void Look(std::size_t i) {
    const Token& t = t_[i];
    const Token* before = Before(i);
    const Token* after = At(i + 1);
    const bool member = IsPunct(before, ".") || IsPunct(before, "?.");
    if (t.kind == TokenKind::Template) Note(ScriptFeature::TemplateLiteral, t.line);
    if (t.kind == TokenKind::Punct) {
      if (t.text == "=>") Note(ScriptFeature::ArrowFunction, t.line);
      if (t.text == "...") Note(ScriptFeature::Spread, t.line);
      if (t.text == "?.") Note(ScriptFeature::OptionalChaining, t.line);
      if (t.text == "??" || t.text == "?\?=") Note(ScriptFeature::NullishCoalescing, t.line);
      if (t.text == "**" || t.text == "**=") Note(ScriptFeature::Exponent, t.line);
      return;
    }
    // A property name may be anything, so only the three member patterns below are looked at.
    if (t.kind != TokenKind::Name || member) {
      // A property may be called anything: window.fetch = ... defines it.
      if (member && t.kind == TokenKind::Name && (t.text == "fetch" || t.text == "Promise") && IsPunct(after, "=")) {
        guarded_.insert(std::string(t.text));
      }
      // Only window.fetch( or self.fetch( counts; other objects' fetch methods do not.
      if (member && IsName(&t, "fetch") && IsPunct(after, "(") && i >= 2 &&
          (IsName(&t_[i - 2], "window") || IsName(&t_[i - 2], "self"))) {
        Note(ScriptFeature::Fetch, t.line);
      }
      if (member && IsName(&t, "getContext") && IsPunct(after, "(")) {
        const Token* argument = At(i + 2);
        if (argument != nullptr && argument->kind == TokenKind::String && argument->text == "webgl2") {
          Note(ScriptFeature::WebGl2, t.line);
        }
      }
      return;
    }
    const std::string_view name = t.text;
    // A name followed by ':' is an object key, as in {class: 'x'}.
    if (name == "class" && !IsPunct(after, ":")) Note(ScriptFeature::Class, t.line);
    // A line break between async and function does not make an async function.
    if (name == "async" && IsName(after, "function") && after->line == t.line) Note(ScriptFeature::AsyncFunction, t.line);
    if ((name == "var" || name == "let" || name == "const") && (IsPunct(after, "{") || IsPunct(after, "["))) {
      Note(ScriptFeature::Destructuring, t.line);
    }
    if (name == "function") {
      // Skips a generator's '*' and an optional function name to reach the parameter list.
      std::size_t open = i + 1;
      if (IsPunct(At(open), "*")) ++open;
      if (At(open) != nullptr && At(open)->kind == TokenKind::Name) ++open;
      if (IsPunct(At(open), "(")) Parameters(open);
    }
    if (name == "for" && IsPunct(after, "(")) ForHead(i + 1);
    // A typeof test marks the object as guarded, so its uses are not reported.
    if (name == "typeof" && after != nullptr && (after->text == "fetch" || after->text == "Promise")) {
      guarded_.insert(std::string(after->text));
    }
    // A declaration of fetch or Promise, or an assignment to it, also marks it as guarded.
    if ((name == "fetch" || name == "Promise") &&
        (IsName(before, "function") || IsName(before, "var") || IsName(before, "let") || IsName(before, "const") ||
         IsPunct(after, "="))) {
      guarded_.insert(std::string(name));
    }
    if (name == "fetch" && IsPunct(after, "(") && !IsName(before, "function")) Note(ScriptFeature::Fetch, t.line);
    // Only construction or a member such as Promise.resolve counts as use, not a bare mention.
    if (name == "Promise" && (IsName(before, "new") || IsPunct(after, "."))) Note(ScriptFeature::Promise, t.line);
  }

  const std::vector<Token>& t_;
  std::map<ScriptFeature, int> first_;
  std::set<std::string> guarded_;
};

}  // namespace

// Only the three objects are not syntax; every other feature is one the engine cannot parse.
bool IsSyntax(ScriptFeature feature) {
  return feature != ScriptFeature::Fetch && feature != ScriptFeature::Promise && feature != ScriptFeature::WebGl2;
}

std::string_view FeatureName(ScriptFeature feature) {
  switch (feature) {
    case ScriptFeature::ArrowFunction: return "an arrow function (=>)";
    case ScriptFeature::Class: return "a class";
    case ScriptFeature::TemplateLiteral: return "a template literal (`...`)";
    case ScriptFeature::AsyncFunction: return "an async function";
    case ScriptFeature::Destructuring: return "destructuring";
    case ScriptFeature::Spread: return "spread or rest (...)";
    case ScriptFeature::DefaultParameter: return "a default parameter";
    case ScriptFeature::ForOf: return "for...of";
    case ScriptFeature::OptionalChaining: return "optional chaining (?.)";
    case ScriptFeature::NullishCoalescing: return "nullish coalescing (?\?)";
    case ScriptFeature::Exponent: return "the exponent operator (**)";
    case ScriptFeature::Fetch: return "fetch()";
    case ScriptFeature::Promise: return "Promise";
    case ScriptFeature::WebGl2: return "WebGL 2";
  }
  // Reached only for a value outside the enum's listed members.
  return "";
}

std::vector<FeatureUse> FindUnsupportedFeatures(std::string_view script, int firstLine) {
  const std::optional<std::vector<Token>> tokens = Lexer(script, firstLine).Run();
  // A script the lexer could not read yields no uses at all.
  if (!tokens) return {};
  return Analysis(*tokens).Run();
}

}  // namespace pagimor::pack
