// The --exclude patterns: what they match, and that a pattern of many
// stars costs no more than the name's length times the pattern's.
#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"
#include "tree.h"

namespace pagimor::pack {
namespace {

TEST(Glob, MatchesAsTheLanguageSays) {
  struct Case {
    std::u16string pattern;
    std::u16string text;
    bool matches;
  };
  const Case cases[] = {
      {u"*.psd", u"art.psd", true},        {u"*.psd", u"a/art.psd", false},      {u"*", u"", true},
      {u"a*", u"a", true},                 {u"a*b", u"a/b", false},              {u"**", u"a/b/c", true},
      {u"**/*.map", u"js/app.js.map", true}, {u"**/*.map", u"app.js.map", true}, {u"a/**/x", u"a/x", true},
      {u"a/**/x", u"a/b/c/x", true},       {u"a/*/x", u"a/b/c/x", false},        {u"a/**x", u"a/b/cx", true},
      {u"?.txt", u"a.txt", true},          {u"?.txt", u"ab.txt", false},         {u"a?b", u"a/b", false},
      {u"[abc].gif", u"b.gif", true},      {u"[!abc].gif", u"b.gif", false},     {u"[^abc].gif", u"d.gif", true},
      {u"[a-c].gif", u"c.gif", true},      {u"[a-c].gif", u"d.gif", false},      {u"a[/]b", u"a/b", false},
      {u"[]]", u"]", true},                {u"[.gif", u"[.gif", true},           {u"a\\b", u"a/b", true},
      {u"a[\\]b", u"a/b", false},          {u"***", u"a/b", true},               {u"*a*", u"bab", true},
      {u"x*y*z", u"xyz", true},            {u"x*y*z", u"xzy", false},
  };
  for (const Case& c : cases) {
    // The message names the failing pattern and text in UTF-8.
    EXPECT_EQ(GlobMatches(c.pattern, c.text), c.matches) << ToUtf8(c.pattern) << " on " << ToUtf8(c.text);
  }
}

// No pattern here can match its text, because each ends in a unit the text never holds, so every
// way of placing the stars gets tried.
TEST(Glob, ManyStarsCostTheNameTimesThePattern) {
  struct Case {
    std::u16string pattern;
    std::u16string text;
  };
  std::u16string deep;
  // Forty "d/" pairs make an 80-unit path; with "y" added, the name is 81 units.
  for (int i = 0; i < 40; ++i) deep += u"d/";
  const Case cases[] = {
      {u"*a*a*a*a*a*a*a*a*b", std::u16string(40, u'a')},
      {u"*a*a*a*a*a*a*a*a*a*a*a*a*b", std::u16string(200, u'a')},
      {u"**/**/**/**/**/**/**/**/x", deep + u"y"},
      {u"**a**a**a**a**a**a**a**a**b", std::u16string(200, u'a')},
  };
  for (const Case& c : cases) {
    std::size_t steps = 0;
    EXPECT_FALSE(GlobMatches(c.pattern, c.text, &steps));
    // For the first row, 18 pattern units plus one, times 40 text units, allows at most 760 steps.
    EXPECT_LE(steps, (c.pattern.size() + 1) * c.text.size()) << ToUtf8(c.pattern);
  }
}

}  // namespace
}  // namespace pagimor::pack
