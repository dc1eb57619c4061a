/*
 * Scans HTML pages with a small hand-written tag walker and answers the packer's questions about
 * them: whether the IE=edge meta line comes early enough, and which scripts, frames and links a
 * page has. ResolveInBook turns a relative address into a book path, and IndexHint suggests what
 * to do about a folder lacking index.html. WalkTags drives every page query: it finds each tag,
 * reads its attributes through ReadAttributes, hands script and style bodies over whole, and lets
 * the callback stop the walk early.
 */
#include "pages.h"

#include <algorithm>

#include "console.h"
#include "paths.h"
#include "platform/file.h"
#include "platform/text.h"

namespace pagimor::pack {
namespace {

// ASCII only, so the bytes of multi-byte UTF-8 characters pass through unchanged and only Latin
// letters compare without regard to case.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
  return lower;
}

// The HTML whitespace characters; vertical tab is not among them.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return std::string(s);
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The attributes of the tag whose name ends at `at`, up to its '>', names
// in lower case, values as written; sets `at` past the tag.
Attributes ReadAttributes(std::string_view page, std::size_t& at) {
  Attributes attributes;
  // Each pass reads one attribute; a name with no '=' gets an empty value, and a '/' between
  // attributes, as in <br/>, is skipped like space.
  while (at < page.size()) {
    while (at < page.size() && (IsSpace(page[at]) || page[at] == '/')) ++at;
    if (at >= page.size() || page[at] == '>') break;
    const std::size_t nameStart = at;
    while (at < page.size() && !IsSpace(page[at]) && page[at] != '=' && page[at] != '>' && page[at] != '/') ++at;
    std::string name = LowerAscii(page.substr(nameStart, at - nameStart));
    while (at < page.size() && IsSpace(page[at])) ++at;
    std::string value;
    if (at < page.size() && page[at] == '=') {
      ++at;
      while (at < page.size() && IsSpace(page[at])) ++at;
      if (at < page.size() && (page[at] == '"' || page[at] == '\'')) {
        const char quote = page[at++];
        // An unclosed quote runs to the end of the page and leaves `at` past the end, which is why
        // callers clamp it with std::min.
        const std::size_t end = std::min(page.find(quote, at), page.size());
        value = page.substr(at, end - at);
        at = end + 1;
      } else {
        const std::size_t valueStart = at;
        while (at < page.size() && !IsSpace(page[at]) && page[at] != '>') ++at;
        value = page.substr(valueStart, at - valueStart);
      }
    }
    // Duplicate names are all kept; Attribute below returns the first.
    if (!name.empty()) attributes.emplace_back(std::move(name), std::move(value));
  }
  // Steps over the '>', or further past the end when there is none.
  ++at;
  return attributes;
}

std::string Attribute(const Attributes& attributes, std::string_view name) {
  for (const auto& [key, value] : attributes) {
    if (key == name) return value;
  }
  return {};
}

// Content is matched as a substring, so "IE=Edge,chrome=1" also counts; http-equiv must equal the
// name once trimmed.
bool IsModernModeMeta(const Attributes& attributes) {
  return Trim(LowerAscii(Attribute(attributes, "http-equiv"))) == "x-ua-compatible" &&
         LowerAscii(Attribute(attributes, "content")).find("ie=edge") != std::string::npos;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// One tag of a page, as the walk below finds it.
struct Tag {
  std::string name;  // lower case
  bool closing = false;
  Attributes attributes;
  std::size_t start = 0;     // its '<'
  std::string_view rawText;  // a <script>'s or <style>'s content
};

// Calls visit for each tag in the page, in order, past comments and the
// content of <script> and <style>; visit returns false to stop.
template <typename Visit>
void WalkTags(std::string_view page, Visit visit) {
  std::size_t at = 0;
  while ((at = page.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = page.substr(at);
    if (rest.starts_with("<!--")) {
      const std::size_t end = page.find("-->", at + 4);
      // A comment with no closing "-->" ends the walk, so nothing after it is seen.
      if (end == std::string_view::npos) return;
      at = end + 3;
      continue;
    }
    Tag tag;
    tag.start = at;
    std::size_t nameStart = at + 1;
    if (rest.size() > 1 && rest[1] == '/') {
      tag.closing = true;
      ++nameStart;
    }
    // A '<' not followed by a letter, as in "a < b" or <!DOCTYPE, is skipped one character at a
    // time.
    if (nameStart >= page.size() || !IsLetter(page[nameStart])) {
      ++at;
      continue;
    }
    std::size_t nameEnd = nameStart;
    while (nameEnd < page.size() && !IsSpace(page[nameEnd]) && page[nameEnd] != '>' && page[nameEnd] != '/') ++nameEnd;
    tag.name = LowerAscii(page.substr(nameStart, nameEnd - nameStart));
    at = nameEnd;
    tag.attributes = ReadAttributes(page, at);
    if (!tag.closing && (tag.name == "script" || tag.name == "style")) {
      // Searches a lowered copy so that </SCRIPT> closes <script>; `at` may lie past the end after
      // an unclosed quote, hence the clamp.
      const std::string lower = LowerAscii(page.substr(std::min(at, page.size())));
      const std::size_t close = lower.find("</" + tag.name);
      const std::size_t contentEnd = close == std::string::npos ? page.size() : at + close;
      tag.rawText = page.substr(std::min(at, page.size()), contentEnd - std::min(at, page.size()));
      if (!visit(tag)) return;
      // Resumes at the end tag, which the next pass visits as a closing tag; markup inside the
      // script or style is never taken for tags.
      at = contentEnd;
      continue;
    }
    if (!visit(tag)) return;
  }
}

// Counts the newlines before the offset: a tag at the start of the third line has two before it
// and gives 3.
int LineAt(std::string_view page, std::size_t offset) {
  return 1 + static_cast<int>(std::count(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool IsHtmlPage(std::string_view utf8Name) {
  const std::string lower = LowerAscii(utf8Name);
  return lower.ends_with(".html") || lower.ends_with(".htm");
}

ModernMode FindModernMode(std::string_view page) {
  ModernMode mode = ModernMode::Missing;
  bool othersBefore = false;
  WalkTags(page, [&](const Tag& tag) {
    // The head ends at <body> or </head>; a page with neither is searched to its end, which for
    // WarnIfOldModePage is kPageHeadLimit bytes.
    if (tag.name == "body" || (tag.closing && tag.name == "head")) return false;
    if (tag.closing) return true;
    if (tag.name == "meta" && IsModernModeMeta(tag.attributes)) {
      mode = othersBefore ? ModernMode::TooLate : ModernMode::Present;
      return false;
    }
    // Anything else, such as <script>, <style> or <link>, makes a later meta line too late.
    if (tag.name != "html" && tag.name != "head" && tag.name != "title" && tag.name != "meta") othersBefore = true;
    return true;
  });
  return mode;
}

bool LacksModernMode(std::string_view page) { return FindModernMode(page) != ModernMode::Present; }

std::vector<PageScript> PageScripts(std::string_view page) {
  std::vector<PageScript> scripts;
  WalkTags(page, [&](const Tag& tag) {
    if (tag.closing || tag.name != "script") return true;
    const std::string type = Trim(LowerAscii(Attribute(tag.attributes, "type")));
    PageScript script;
    script.module = type == "module";
    script.importMap = type == "importmap";
    // A missing or empty type, or one of these JavaScript types, is a classic script; any other
    // type such as text/template is left out.
    const bool classic = type.empty() || type == "text/javascript" || type == "application/javascript" ||
                         type == "application/ecmascript" || type == "text/ecmascript" || type == "text/jscript";
    if (!classic && !script.module && !script.importMap) return true;
    script.src = Trim(Attribute(tag.attributes, "src"));
    script.line = LineAt(page, tag.start);
    // Only a script without src keeps its text, which points into `page` and is valid only while
    // that buffer lives.
    if (script.src.empty()) script.text = tag.rawText;
    scripts.push_back(std::move(script));
    return true;
  });
  return scripts;
}

std::vector<std::string> FrameSources(std::string_view page) {
  std::vector<std::string> sources;
  WalkTags(page, [&](const Tag& tag) {
    // A frame without src still adds an empty string, as a link without href or a form without
    // action does below.
    if (!tag.closing && (tag.name == "iframe" || tag.name == "frame")) sources.push_back(Attribute(tag.attributes, "src"));
    return true;
  });
  return sources;
}

std::vector<std::string> LinkTargets(std::string_view page) {
  std::vector<std::string> targets;
  WalkTags(page, [&](const Tag& tag) {
    if (tag.closing) return true;
    if (tag.name == "a" || tag.name == "area") targets.push_back(Attribute(tag.attributes, "href"));
    if (tag.name == "form") targets.push_back(Attribute(tag.attributes, "action"));
    return true;
  });
  return targets;
}

std::optional<std::string> ResolveInBook(std::string_view pagePath, std::string_view address) {
  std::string_view a = address;
  while (!a.empty() && IsSpace(a.front())) a.remove_prefix(1);
  while (!a.empty() && IsSpace(a.back())) a.remove_suffix(1);
  // Fragment, then query, are cut off: "a.html?x=1#top" becomes "a.html".
  a = a.substr(0, std::min(a.find('#'), a.size()));
  a = a.substr(0, std::min(a.find('?'), a.size()));
  // Empty or root-relative addresses name nothing in the book; "#top" alone is empty by now.
  if (a.empty() || a.front() == '/' || a.front() == '\\') return std::nullopt;
  const std::size_t colon = a.find(':');
  if (colon != std::string_view::npos && colon < std::min(a.find('/'), a.size())) return std::nullopt;
  std::string decoded;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only a complete %XX escape is decoded and a stray '%' stays as written; backslashes become
    // slashes, and a decoded %2F or %2E%2E acts like its plain form below.
    if (a[i] == '%' && i + 2 < a.size() + 0 && HexValue(a[i + 1]) >= 0 && HexValue(a[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(a[i + 1]) * 16 + HexValue(a[i + 2]));
      i += 2;
    } else {
      decoded += a[i] == '\\' ? '/' : a[i];
    }
  }
  std::vector<std::string> parts;
  const std::size_t slash = pagePath.rfind('/');
  // Joins onto the page's folder; a page at the top, such as "index.html", has none.
  std::string joined = slash == std::string_view::npos ? decoded : std::string(pagePath.substr(0, slash + 1)) + decoded;
  // Example: page "docs/a.html" with "../img/%20b.png" joins to "docs/../img/ b.png", giving parts
  // docs (then popped), img, " b.png", so "img/ b.png"; a ".." with nothing left to pop leaves the
  // book.
  for (std::size_t start = 0; start <= joined.size();) {
    const std::size_t end = std::min(joined.find('/', start), joined.size());
    const std::string part = joined.substr(start, end - start);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
  // An address naming the book's top itself, such as "." from a top page, gives nothing.
  if (path.empty()) return std::nullopt;
  return path;
}

void WarnOldMode(const std::string& what) {
  Complain("warning: " + what + ": " + std::string(kOldModeProblem));
}

void WarnIfOldModePage(const std::u16string& filePath, const std::string& utf8Name, const std::string& what) {
  if (!IsHtmlPage(utf8Name)) return;
  const fs::InputFile file(filePath);
  // Reads at most kPageHeadLimit bytes from the start; a shorter file is cut to what was read.
  std::string head(kPageHeadLimit, '\0');
  const std::int64_t got =
      file.is_open() ? file.ReadAt(0, std::span(reinterpret_cast<std::uint8_t*>(head.data()), head.size())) : -1;
  if (got < 0) return;  // packing the file will say what is wrong with it
  head.resize(static_cast<std::size_t>(got));
  if (LacksModernMode(head)) WarnOldMode(what);
}

std::string IndexHint(const std::vector<std::u16string>& names, const std::string& folder) {
  for (const std::u16string& name : names) {
    // First choice is index.html in another letter case, such as INDEX.HTML; the length test skips
    // converting names that cannot match.
    if (name.size() == 10 && LowerAscii(ToUtf8(name)) == "index.html") {
      return "; it has " + ToUtf8(name) +
             ", but a book's names keep their letter case everywhere: rename it to index.html";
    }
  }
  for (const std::u16string& name : names) {
    // Then index.htm in any letter case.
    if (name.size() == 9 && LowerAscii(ToUtf8(name)) == "index.htm") {
      return "; it has " + ToUtf8(name) + ", but a book opens on index.html alone: rename it to index.html";
    }
  }
  // The start page of a site packed one folder too high: the shallowest.
  const std::u16string* nested = nullptr;
  const auto depth = [](const std::u16string& name) { return std::count(name.begin(), name.end(), u'/'); };
  for (const std::u16string& name : names) {
    // Only a lower-case sub/index.html counts; the strict < keeps the first of equally deep names,
    // so "c/index.html" (depth 1) wins over "a/b/index.html" (depth 2).
    if (name.ends_with(u"/index.html") && (nested == nullptr || depth(name) < depth(*nested))) nested = &name;
  }
  if (nested == nullptr) return {};
  // Drops the 11 characters of "/index.html", leaving the folder, such as "site".
  const std::string inside = ToUtf8(nested->substr(0, nested->size() - 11));
  // A book has no folder on disk to name, hence the general wording.
  const std::string where = folder.empty() ? "that folder" : Quote(PathText(ToPath(folder) / ToPath(inside)));
  return "; it has " + ToUtf8(*nested) + ": make the book from " + where +
         " instead, or move the pages to the top";
}

}  // namespace pagimor::pack
