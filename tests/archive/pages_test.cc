// What the packer reads of pages and where it looks for viewers, without
// running it.
#include <gtest/gtest.h>

#include <filesystem>

#include "pages.h"
#include "support.h"
#include "viewers.h"

namespace pagimor::test {
namespace {

namespace stdfs = std::filesystem;
using pack::System;

// Each case pairs a page's text with what LacksModernMode should say. The meta line counts only in
// the head or before any body, and not inside a comment. Tag and attribute names and the IE=edge
// value may be in any letter case, and content may say more after IE=edge.
TEST(PagesTest, ModernModeIsTheMetaLineInTheHead) {
  // what names the case in a failure message, and lacks is the expected result of LacksModernMode.
  struct Case {
    const char* what;
    std::string page;
    bool lacks;
  };
  // The usual spelling of the line; the cases put this same text in different places of the page.
  const std::string meta = R"(<meta http-equiv="X-UA-Compatible" content="IE=edge">)";
  const Case cases[] = {
      {"the line first in the head", "<!DOCTYPE html><html><head>" + meta + "<title>x</title></head>", false},
      {"after other lines", "<html><head><meta charset=utf-8><title>x</title>" + meta + "</head><body>", false},
      {"letter case, quotes, order", "<HEAD><META CONTENT='ie=Edge' HTTP-EQUIV=x-ua-compatible /></HEAD>", false},
      {"more in content", R"(<head><meta http-equiv="X-UA-Compatible" content="IE=edge,chrome=1"></head>)", false},
      {"no head at all, before the body", meta + "<p>hi</p>", false},
      {"no line", "<html><head><title>x</title></head><body></body></html>", true},
      {"an empty page", "", true},
      {"in the body only", "<html><head></head><body>" + meta + "</body>", true},
      {"after the body begins", "<html><body>" + meta, true},
      {"commented out", "<head><!-- " + meta + " --></head>", true},
      {"another mode", R"(<head><meta http-equiv="X-UA-Compatible" content="IE=7"></head>)", true},
      {"another header", R"(<head><meta http-equiv="Content-Type" content="IE=edge"></head>)", true},
      {"a tag that only begins like meta", R"(<head><metadata http-equiv="X-UA-Compatible" content="IE=edge">)",
       true},
      {"cut off inside the tag", R"(<head><meta http-equiv="X-UA-Compatible" content="IE=ed)", true},
  };
  // Streaming c.what means a failing expectation names its case.
  for (const Case& c : cases) EXPECT_EQ(pack::LacksModernMode(c.page), c.lacks) << c.what;
  // IsHtmlPage goes by a .html or .htm ending in any letter case, so a bare "html" with no dot is
  // not a page.
  EXPECT_TRUE(pack::IsHtmlPage("index.html"));
  EXPECT_TRUE(pack::IsHtmlPage("Seite.HTM"));
  EXPECT_FALSE(pack::IsHtmlPage("style.css"));
  EXPECT_FALSE(pack::IsHtmlPage("html"));
}

// What stands where index.html should, and what to do about it.
TEST(PagesTest, NamesWhatStandsInPlaceOfIndex) {
  // names are the book's entries as UTF-16 paths with '/' between folders, and folder is the
  // folder the book is made from.
  struct Case {
    std::vector<std::u16string> names;
    std::string folder;
    std::string hint;  // a part of it; empty: no hint at all
  };
  // The cases are a letter-case variant of index.html, an .htm variant, and index.html found only
  // in subfolders. With three such subfolders, the hint must name site, the least deep of them.
  // The last case holds only near misses, which give no hint at all.
  const Case cases[] = {
      {{u"a.png", u"Index.html"}, "f", "; it has Index.html, but a book's names keep their letter case"},
      {{u"INDEX.HTML", u"index.htm"}, "f", "rename it to index.html"},
      {{u"index.htm"}, "f", "; it has index.htm, but a book opens on index.html alone: rename it to index.html"},
      {{u"Index.HTM", u"sub/index.html"}, "f", "it has Index.HTM"},
      {{u"a/b/c/index.html", u"site/index.html", u"site/docs/index.html"}, "f",
       // The path's separator is the system's.
       "site\" instead, or move the pages to the top"},
      {{u"sub/index.html"}, "", "make the book from that folder instead"},
      {{u"Index.html5", u"myindex.html", u"index.html.bak", u"sub/Index.htm"}, "f", ""},
  };
  // A non-empty expected hint only has to appear somewhere in the text, so the wording around it
  // can change. An empty one demands an empty result.
  for (const Case& c : cases) {
    const std::string hint = pack::IndexHint(c.names, c.folder);
    if (c.hint.empty()) {
      EXPECT_EQ(hint, "") << ToUtf8(c.names.front());
    } else {
      EXPECT_NE(hint.find(c.hint), std::string::npos) << ToUtf8(c.names.front()) << ": " << hint;
    }
  }
}

// Installed (bin/ beside lib/pagimor/), the Windows download (side by
// side), and build folders (the other system's build beside this one).
TEST(ViewerPlacesTest, InstalledThenBesideThenTheBuildFolders) {
  // The tree has an installed bin folder and two build folders, release and win64, each holding an
  // empty CMakeCache.txt.
  ScratchDir dir;
  stdfs::create_directories(dir / "usr" / "bin");
  stdfs::create_directories(dir / "build" / "release");
  WriteFile(dir / "build" / "release" / "CMakeCache.txt", "");
  const stdfs::path bin = dir / "usr" / "bin";
  const stdfs::path release = dir / "build" / "release";
  const stdfs::path win64 = dir / "build" / "win64";
  stdfs::create_directories(win64);
  WriteFile(win64 / "CMakeCache.txt", "");
  struct Case {
    stdfs::path folder;
    System system;
    std::vector<stdfs::path> places;
  };
  // The expected order starts with lib/pagimor under the folder's parent, then the folder itself.
  // A build folder then adds a sibling build that exists, such as win64 seen from release on
  // Windows. After that comes a fixed name, default on Linux or win64-release on Windows. Only
  // Windows adds .exe.
  const Case cases[] = {
      {bin, System::Linux, {dir / "usr" / "lib" / "pagimor" / "pagimor", bin / "pagimor"}},
      {bin, System::Windows, {dir / "usr" / "lib" / "pagimor" / "pagimor.exe", bin / "pagimor.exe"}},
      {release, System::Linux, {dir / "build" / "lib" / "pagimor" / "pagimor", release / "pagimor",
                                dir / "build" / "default" / "pagimor"}},
      {release, System::Windows, {dir / "build" / "lib" / "pagimor" / "pagimor.exe", release / "pagimor.exe",
                                  win64 / "pagimor.exe", dir / "build" / "win64-release" / "pagimor.exe"}},
      {win64, System::Windows, {dir / "build" / "lib" / "pagimor" / "pagimor.exe", win64 / "pagimor.exe",
                                dir / "build" / "win64-release" / "pagimor.exe"}},
      {win64, System::Linux, {dir / "build" / "lib" / "pagimor" / "pagimor", win64 / "pagimor", release / "pagimor",
                              dir / "build" / "default" / "pagimor"}},
  };
  for (const Case& c : cases) {
    std::vector<stdfs::path> expected;
    // The expected paths are normalized before the comparison. The whole vectors are compared, so
    // order and count both matter.
    for (const stdfs::path& p : c.places) expected.push_back(p.lexically_normal());
    EXPECT_EQ(pack::ViewerPlaces(c.folder, c.system), expected)
        << c.folder.string() << " " << pack::SystemName(c.system);
  }
  // ParseSystem ignores letter case, and a name it does not know gives nullopt.
  EXPECT_EQ(pack::ParseSystem("Windows"), System::Windows);
  EXPECT_EQ(pack::ParseSystem("linux"), System::Linux);
  EXPECT_EQ(pack::ParseSystem("mac"), std::nullopt);
}

}  // namespace
}  // namespace pagimor::test
