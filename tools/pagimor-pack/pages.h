#pragma once
// What the packer notices about a book's pages without refusing them.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagimor::pack {

// How much of a page is read to find its <head>: a head that ends later
// still gets its warning, never a refusal.
inline constexpr std::size_t kPageHeadLimit = 1024 * 1024;

// True for a name the Windows viewer shows as a web page (.html, .htm).
bool IsHtmlPage(std::string_view utf8Name);

// Whether the page's <head> (or, with no <head>, what comes before <body>)
// holds <meta http-equiv="X-UA-Compatible" content="IE=edge">, and early
// enough: the browser control of the Windows viewer honours it only before
// every element but <title> and other <meta> lines. Without it the control
// shows the page in an old compatibility mode; with it, in Internet
// Explorer 11's. Attributes in any order, letter case and quoting count; a
// line inside a comment does not.
enum class ModernMode { Present, Missing, TooLate };
ModernMode FindModernMode(std::string_view page);
// Missing or too late.
bool LacksModernMode(std::string_view page);

// A <script> element of a page: its own text (with the line it starts on)
// or the address in its src, and whether it is a module or an import map.
// Elements whose type names no script (templates, data) are not listed.
struct PageScript {
  std::string src;        // empty: the text is in the page
  std::string_view text;  // the inline script
  int line = 1;           // of the element's start tag
  bool module = false;
  bool importMap = false;
};
std::vector<PageScript> PageScripts(std::string_view page);

// The addresses a page gives to frames (<iframe src>, <frame src>), and
// those it links to as pages (<a href>, <area href>, <form action>).
std::vector<std::string> FrameSources(std::string_view page);
std::vector<std::string> LinkTargets(std::string_view page);

// The book's path that an address in the page at pagePath names: relative
// addresses only, without query and fragment, %-escapes decoded; nothing
// for an address with a scheme, one from the root, or one that leaves the
// book.
std::optional<std::string> ResolveInBook(std::string_view pagePath, std::string_view address);

// What the Windows viewer makes of a page without the line, or with it too
// late, and what to do. A hosted browser control shows pages as Internet
// Explorer 7 did unless the page asks for more; the most it can ask for is
// Internet Explorer 11's mode, which still lacks much.
inline constexpr std::string_view kOldModeConsequence =
    "so the Windows viewer shows it in an old compatibility mode (Internet Explorer 7's: no <audio>, <video>, "
    "<canvas> or JSON)";
inline constexpr std::string_view kModernModeLimits =
    "that gives it Internet Explorer 11's mode, the best the Windows viewer has, which still has no fetch() (use "
    "XMLHttpRequest), no Promise, no module scripts and none of the syntax newer than ES5";
inline constexpr std::string_view kOldModeProblem =
    "its <head> does not open with <meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\"> (only <title> "
    "and other <meta> lines may stand before it), "
    "so the Windows viewer shows it in an old compatibility mode (Internet Explorer 7's: no <audio>, <video>, "
    "<canvas> or JSON)";

// The warning, on stderr, for the page `what` (a file or a book's entry).
void WarnOldMode(const std::string& what);

// Reads the start of the file and warns when a Windows book would show it
// in the old mode; nothing for a name that is no page.
void WarnIfOldModePage(const std::u16string& filePath, const std::string& utf8Name, const std::string& what);

// For a folder (or, with folder empty, a book) without index.html at its
// top: a hint naming what stands in its place and what to do about it (a
// name that differs only in letter case, index.htm, the shallowest
// sub/index.html), else nothing.
std::string IndexHint(const std::vector<std::u16string>& names, const std::string& folder);

}  // namespace pagimor::pack
