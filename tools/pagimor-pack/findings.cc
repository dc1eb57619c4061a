/*
 * Checks a folder before a book is made and turns what it finds into findings. CheckFolder
 * collects the tree, turning each tree problem into an error, and adds warnings for exclude
 * patterns that matched nothing. When the tree was collected, it adds the content errors that
 * create refuses: letter-case name clashes on Windows, file data that holds the archive's entry
 * terminator, every file holding the end-of-archive marker, and a book of 2 GiB or more.
 * FindWarnings then adds media warnings for each system and, for Windows, the Internet Explorer 11
 * limits found in pages and scripts. FindingText renders one finding as a line, and PrintFindings
 * prints them through Complain.
 */
#include "findings.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "console.h"
#include "leave_out.h"
#include "media.h"
#include "pages.h"
#include "paths.h"
#include "platform/file.h"
#include "platform/text.h"
#include "script_syntax.h"
#include "vxwebtest/archive.h"
#include "vxwebtest/format.h"
#include "vxwebtest/search.h"

namespace pagimor::pack {

namespace stdfs = std::filesystem;
namespace {

// Pages and scripts are read whole up to this; a larger one is judged by
// its start (and a script cut off in the middle yields nothing).
constexpr std::size_t kTextLimit = 16 * 1024 * 1024;

// Reads min(size, limit) bytes from the start of the file. A file that cannot be opened, or a
// failed read, gives an empty string; a short read shrinks the result to what arrived.
std::string ReadStart(const SourceFile& file, std::size_t limit) {
  const fs::InputFile input(file.filePath);
  if (!input.is_open()) return {};
  std::string text(static_cast<std::size_t>(std::min<std::int64_t>(file.size, static_cast<std::int64_t>(limit))), '\0');
  const std::int64_t got = input.ReadAt(0, std::span(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
  text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return text;
}

// Only the name's letters are lowered, so the ending must be given in lower case; "APP.JS" matches
// ".js".
bool EndsWithIgnoringCase(std::string_view name, std::string_view ending) {
  if (name.size() < ending.size()) return false;
  return std::equal(ending.begin(), ending.end(), name.end() - static_cast<std::ptrdiff_t>(ending.size()),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b); });
}

// A warning names one system and carries the advice as its action.
Finding Warn(std::string file, int line, std::string problem, std::string action, System system) {
  return {FindingKind::Warning, std::move(file), line, std::move(problem), std::move(action), {system}};
}

void MediaWarnings(const SourceFile& file, const std::vector<System>& systems, std::vector<Finding>& findings) {
  const fs::InputFile input(file.filePath);
  if (!input.is_open()) return;
  // The reader captures input by reference, so source is used only while input is open in this
  // function.
  const ByteSource source{input.Size(), [&input](std::int64_t offset, std::span<std::uint8_t> into) {
                            return input.ReadAt(offset, into);
                          }};
  // A file that ReadMediaInfo does not recognise as media gets no warning.
  const std::optional<MediaInfo> media = ReadMediaInfo(source);
  if (!media) return;
  for (const System system : systems) {
    if (const std::optional<MediaProblem> problem = MediaProblemFor(*media, system)) {
      findings.push_back(Warn(file.utf8Name, 0, problem->problem, problem->action, system));
    }
  }
}

// Joins each syntax use as "<feature name> on line N", separated by commas; non-syntax features
// are skipped.
std::string SyntaxList(const std::vector<FeatureUse>& uses) {
  std::string list;
  for (const FeatureUse& use : uses) {
    if (!IsSyntax(use.feature)) continue;
    list += (list.empty() ? "" : ", ") + std::string(FeatureName(use.feature)) + " on line " +
            std::to_string(use.line);
  }
  return list;
}

// What Internet Explorer 11 cannot run in one script: its syntax as one
// finding (one construct loses the whole script), each missing object as
// one of its own.
void ScriptWarnings(const std::string& file, std::string_view text, int firstLine, const std::string& loadedBy,
                    std::vector<Finding>& findings) {
  // firstLine lets an inline script report line numbers of its page.
  const std::vector<FeatureUse> uses = FindUnsupportedFeatures(text, firstLine);
  const std::string where = loadedBy.empty() ? "a script of the page" : "the script (loaded by " + loadedBy + ")";
  const std::string syntax = SyntaxList(uses);
  // The single syntax finding points at the line of the first syntax use, while its text lists
  // them all.
  const auto first = std::find_if(uses.begin(), uses.end(), [](const FeatureUse& u) { return IsSyntax(u.feature); });
  if (first != uses.end()) {
    findings.push_back(Warn(file, first->line,
                            where + " uses syntax that Internet Explorer 11's engine, the Windows viewer's, cannot "
                                    "parse (" + syntax + "), so the Windows viewer drops the whole script",
                            "write it in ES5, or compile it to ES5 for Internet Explorer 11 (Babel's preset-env "
                            "with the target \"ie 11\" does)",
                            System::Windows));
  }
  for (const FeatureUse& use : uses) {
    if (IsSyntax(use.feature)) continue;
    std::string action;
    // Fetch and Promise have their own advice; every other non-syntax feature gets the WebGL 1
    // advice.
    switch (use.feature) {
      case ScriptFeature::Fetch: action = "use XMLHttpRequest, which every viewer has, or load a fetch polyfill first"; break;
      case ScriptFeature::Promise: action = "load a Promise polyfill before it"; break;
      default: action = "use WebGL 1 (getContext(\"webgl\")), which Internet Explorer 11 has"; break;
    }
    findings.push_back(Warn(file, use.line,
                            where + " uses " + std::string(FeatureName(use.feature)) +
                                ", which Internet Explorer 11's engine, the Windows viewer's, does not have" +
                                (use.feature == ScriptFeature::WebGl2 ? "" : " unless another script supplies it"),
                            action, System::Windows));
  }
}

// The pages a reader can reach only inside a frame: those named by some
// frame's src and by no link and no script, so that they take the mode of
// the page around them.
std::set<std::string> FrameOnlyPages(const std::map<std::string, std::string>& pages,
                                     const std::vector<std::string>& scriptTexts) {
  std::set<std::string> framed;
  // index.html counts as linked from the start, so it is never treated as reached only through a
  // frame.
  std::set<std::string> linked = {"index.html"};
  for (const auto& [path, text] : pages) {
    for (const std::string& src : FrameSources(text)) {
      // A src that ResolveInBook cannot place in the book is ignored.
      if (const std::optional<std::string> target = ResolveInBook(path, src)) framed.insert(*target);
    }
    for (const std::string& href : LinkTargets(text)) {
      if (const std::optional<std::string> target = ResolveInBook(path, href)) linked.insert(*target);
    }
  }
  std::set<std::string> only;
  for (const std::string& page : framed) {
    if (linked.count(page) != 0) continue;
    // Scripts are searched for the bare file name as plain text, so a script mentioning
    // "menu.html" anywhere counts as reaching every framed page of that name.
    const std::string name = page.substr(page.rfind('/') + 1);
    const bool scripted = std::any_of(scriptTexts.begin(), scriptTexts.end(),
                                      [&](const std::string& text) { return text.find(name) != std::string::npos; });
    if (!scripted) only.insert(page);
  }
  return only;
}

void WindowsPageWarnings(const std::vector<SourceFile>& files, std::vector<Finding>& findings) {
  // The pointers refer to elements of files, which must outlive byName.
  std::map<std::string, const SourceFile*> byName;
  for (const SourceFile& file : files) byName.emplace(file.utf8Name, &file);
  std::map<std::string, std::string> pages;
  for (const SourceFile& file : files) {
    // Only HTML pages are read, each up to kTextLimit bytes.
    if (IsHtmlPage(file.utf8Name)) pages.emplace(file.utf8Name, ReadStart(file, kTextLimit));
  }
  // The script files the pages load, each judged once, for the first page
  // that loads it.
  std::map<std::string, std::string> loadedBy;
  std::vector<std::string> scriptTexts;
  for (const auto& [path, text] : pages) {
    for (const PageScript& script : PageScripts(text)) {
      // A module script or import map gets one warning, and its tag is not examined further.
      if (script.module || script.importMap) {
        findings.push_back(Warn(path, script.line,
                                script.module ? "a module script (<script type=\"module\">), which Internet Explorer "
                                                "11's engine, the Windows viewer's, does not run"
                                              : "an import map (<script type=\"importmap\">), which Internet Explorer "
                                                "11's engine, the Windows viewer's, ignores with the module scripts",
                                "bundle the modules into one classic script (without type=\"module\") in ES5",
                                System::Windows));
        continue;
      }
      // An inline script is judged in place, with its page as the file; an external one is only
      // recorded, and only if it resolves to a file in the book.
      if (script.src.empty()) {
        scriptTexts.emplace_back(script.text);
        ScriptWarnings(path, script.text, script.line, "", findings);
      } else if (const std::optional<std::string> target = ResolveInBook(path, script.src)) {
        // emplace keeps the first page recorded, and pages iterate in path order, so a script
        // shared by pages is judged once, under the alphabetically first of them.
        if (byName.count(*target) != 0) loadedBy.emplace(*target, path);
      }
    }
  }
  for (const auto& [script, page] : loadedBy) {
    // External scripts also join scriptTexts, so FrameOnlyPages can see the page names they
    // mention.
    scriptTexts.push_back(ReadStart(*byName[script], kTextLimit));
    ScriptWarnings(script, scriptTexts.back(), 1, page, findings);
  }
  const std::set<std::string> frameOnly = FrameOnlyPages(pages, scriptTexts);
  for (const auto& [path, text] : pages) {
    if (frameOnly.count(path) != 0) continue;
    // Only the first kPageHeadLimit characters of a page are searched for the X-UA-Compatible
    // line.
    const ModernMode mode = FindModernMode(std::string_view(text).substr(0, std::min(text.size(), kPageHeadLimit)));
    if (mode == ModernMode::Present) continue;
    findings.push_back(Warn(
        path, 0,
        std::string(mode == ModernMode::Missing
                        ? "its <head> has no <meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">, "
                        : "its <meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\"> comes after other elements "
                          "of <head> (only <title> and other <meta> lines may stand before it), ") +
            std::string(kOldModeConsequence),
        (mode == ModernMode::Missing ? "put that line first in <head>; " : "move the line to the top of <head>; ") +
            std::string(kModernModeLimits),
        System::Windows));
  }
}

// Offset of marker in the file, -1 for none, nothing when it cannot be read.
std::optional<std::int64_t> FindIn(const SourceFile& file, std::string_view marker) {
  // A file that cannot be opened gives nothing, the same as a failed read.
  const fs::InputFile input(file.filePath);
  if (!input.is_open()) return std::nullopt;
  SilentArchiveHost quiet;
  const detail::ScanResult result = detail::ScanFile(input, 0, marker, quiet);
  if (result.status == detail::ScanStatus::ReadFailed) return std::nullopt;
  // The ternary yields -1 when the scan finishes without finding the marker.
  return result.status == detail::ScanStatus::Found ? result.offset : -1;
}

// Errors carry no action and no line.
Finding Error(std::string file, std::string problem, std::vector<System> systems = {}) {
  return {FindingKind::Error, std::move(file), 0, std::move(problem), {}, std::move(systems)};
}

// What create refuses once the tree is collected: names Windows takes for
// one, data that would end its entry early, a book too large.
void ContentErrors(const std::vector<SourceFile>& files, const std::vector<System>& systems,
                   std::vector<Finding>& findings) {
  // Name clashes are checked only when Windows is one of the target systems.
  if (std::find(systems.begin(), systems.end(), System::Windows) != systems.end()) {
    PathClashes clashes(true);
    for (std::size_t i = 0; i < files.size(); ++i) {
      // Files are added in order, and a clash reports the index of the earlier file it collides
      // with, so each pair is reported once, on the later file.
      const PathClashes::Clash clash = clashes.Add(files[i].name, static_cast<int>(i));
      if (clash.kind == PathClashes::Kind::None) continue;
      findings.push_back(Error(files[i].utf8Name,
                               "it and \"" + files[static_cast<std::size_t>(clash.other)].utf8Name + "\": " +
                                   LetterCaseClashText(clash.kind == PathClashes::Kind::FileAndFolder),
                               {System::Windows}));
    }
  }
  const Bytes terminator = UnshiftMarker(EntryTerminatorKey());
  const Bytes endMarker = UnshiftMarker(EndOfArchiveMarkerKey());
  bool anyWithoutEnd = false;
  // The size estimate starts with the header for this many entries plus the seal, then adds each
  // entry.
  std::int64_t total = HeaderLength(static_cast<int>(files.size())) + static_cast<std::int64_t>(kSealLength);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SourceFile& file = files[i];
    // The last entry is sized with the flag set, since i + 1 equals the count only for the final
    // file.
    total += EntryLength(file.name.size(), file.size, i + 1 == files.size());
    const std::optional<std::int64_t> at = FindIn(file, terminator);
    // An unreadable file is reported once, and its marker checks are skipped.
    if (!at) {
      findings.push_back(Error(file.utf8Name, "cannot be read"));
      continue;
    }
    if (*at >= 0) {
      findings.push_back(Error(file.utf8Name, "holds the entry terminator at offset " + std::to_string(*at) +
                                                  ", which a book's data cannot carry"));
    }
    // Once one file without the end marker is found, no later file is scanned for it. A failed
    // read gives 0 here, which does not count as lacking the marker.
    if (!anyWithoutEnd) anyWithoutEnd = FindIn(file, endMarker).value_or(0) < 0;
  }
  // An empty list raises no marker error.
  if (!anyWithoutEnd && !files.empty()) {
    findings.push_back(Error("", "every file holds the end-of-archive marker, and the last file of a book cannot"));
  }
  // 1 << 31 is 2147483648 bytes, and a total equal to it already fails.
  constexpr std::int64_t kBookLimit = std::int64_t{1} << 31;
  if (total >= kBookLimit) {
    findings.push_back(Error("", "the files come to " + std::to_string(total) +
                                     " bytes in a book, before its viewer; a book stays below 2 GiB (" +
                                     std::to_string(kBookLimit) + " bytes)"));
  }
}

}  // namespace

std::vector<Finding> FindWarnings(const std::vector<SourceFile>& files, const std::vector<System>& systems) {
  std::vector<Finding> findings;
  for (const SourceFile& file : files) {
    // Pages and .js files are not checked as media; their checks are the Windows page warnings.
    if (!IsHtmlPage(file.utf8Name) && !EndsWithIgnoringCase(file.utf8Name, ".js")) MediaWarnings(file, systems, findings);
  }
  if (std::find(systems.begin(), systems.end(), System::Windows) != systems.end()) WindowsPageWarnings(files, findings);
  // Findings are grouped by file and then by line, so a file's line-0 findings come first; the
  // stable sort keeps the push order among equal keys.
  std::stable_sort(findings.begin(), findings.end(),
                   [](const Finding& a, const Finding& b) { return std::tie(a.file, a.line) < std::tie(b.file, b.line); });
  return findings;
}

std::vector<Finding> IdlePatternWarnings(const TreeSummary& summary, const std::string& folder) {
  std::vector<Finding> findings;
  const std::string relative = "patterns are relative to " + Quote(folder);
  for (const std::string& pattern : summary.idlePatterns) {
    Finding finding;
    finding.problem = PatternNamed(folder, pattern) + " leaves out nothing";
    std::error_code ec;
    const stdfs::path given = ToPath(pattern);
    // Both the folder and an absolute pattern are canonicalized, so the relative path between them
    // is computed from resolved locations.
    const stdfs::path root = stdfs::weakly_canonical(ToPath(folder), ec);
    const stdfs::path inside = given.is_absolute() && !ec ? stdfs::weakly_canonical(given, ec).lexically_relative(root)
                                                         : stdfs::path();
    if (pattern.empty()) {
      finding.action = "an empty pattern matches no name; " + relative + ": give a name (*.psd) or a path from it "
                       "(media/raw/*)";
    } else if (pattern.starts_with("./") || pattern.starts_with(".\\")) {
      finding.action = relative + ": write " + Quote(pattern.substr(2));
    } else if (given.is_absolute() && !ec && !inside.empty() && *inside.begin() != "..") {
      std::string path = PathText(inside);
      // Backslashes from a Windows path become "/" so the suggested pattern has the form patterns
      // use.
      std::replace(path.begin(), path.end(), '\\', '/');
      finding.action = relative + ", not to the system's root: write " + Quote(path);
    } else if (given.is_absolute()) {
      finding.action = relative + ", not to the system's root: give a name (*.psd) or a path from it (media/raw/*)";
    } else {
      finding.action = relative + ": a name at any depth (*.psd) or a path from it (media/raw/*); check its spelling";
    }
    findings.push_back(std::move(finding));
  }
  return findings;
}

std::vector<Finding> CheckFolder(const std::string& folder, const std::vector<std::string>& excludes,
                                 const std::vector<System>& systems) {
  std::vector<Finding> findings;
  std::vector<SourceFile> files;
  TreeSummary summary;
  // Each problem met while collecting becomes an error naming its entry, and collection goes on or
  // stops as CollectTree decides.
  const bool collected = CollectTree(
      folder, excludes, files,
      [&findings](const TreeProblem& problem) { findings.push_back(Error(problem.entry, problem.why)); }, &summary);
  // Idle-pattern warnings are given only when the folder itself raises no problem.
  if (FolderProblem(folder).empty()) {
    const std::vector<Finding> idle = IdlePatternWarnings(summary, folder);
    findings.insert(findings.end(), idle.begin(), idle.end());
  }
  // Without a collected tree, the content and warning checks have nothing to inspect.
  if (!collected) return findings;
  ContentErrors(files, systems, findings);
  const std::vector<Finding> warnings = FindWarnings(files, systems);
  findings.insert(findings.end(), warnings.begin(), warnings.end());
  return findings;
}

std::string FindingText(const Finding& finding, const std::string& folder) {
  std::string text = finding.kind == FindingKind::Error ? "error" : "warning";
  if (!finding.systems.empty()) {
    std::string names;
    for (const System system : finding.systems) names += (names.empty() ? "" : ", ") + std::string(SystemName(system));
    text += " (" + names + ")";
  }
  text += ": ";
  if (!finding.file.empty()) {
    // The finding's file is relative to the book, so it is joined to folder to show the full path.
    text += Quote(PathText(ToPath(folder) / ToPath(finding.file))) + ": ";
    if (finding.line > 0) text += "line " + std::to_string(finding.line) + ": ";
  }
  text += finding.problem;
  if (!finding.action.empty()) text += "; " + finding.action;
  return text;
}

void PrintFindings(const std::vector<Finding>& findings, const std::string& folder) {
  for (const Finding& finding : findings) Complain(FindingText(finding, folder));
}

std::string LetterCaseClashText(bool folder) {
  // true gives the text for a file whose name matches a folder's name apart from letter case;
  // false gives the text for two files.
  return folder ? "on Windows, where this viewer runs, the file would stand where the folder has to be made, "
                  "since names differ there only in letter case"
                : "the names differ only in letter case, and Windows, where this viewer runs, takes them for one file";
}

}  // namespace pagimor::pack
