/*
 * Builds the advice appended when a folder holds too many files: it counts each folder's files,
 * names up to five crowded folders that do not nest in one another, and offers --exclude patterns
 * for file endings and for test, docs or src folders beside a dist or build folder. It then
 * reports how many files each pattern leaves out, using the same matching as the tree collection,
 * and how many remain against kMaxFileCount. Patterns are quoted for pasting into the running
 * system's shell.
 */
#include "crowded.h"

#include <algorithm>
#include <map>
#include <set>

#include "platform/text.h"
#include "viewers.h"
#include "vxwebtest/format.h"

namespace pagimor::pack {
namespace {

// As the author's shell takes it: single quotes keep '*' from a POSIX
// shell, and Windows' consoles take double quotes.
std::string Pasteable(const std::string& pattern) {
  // For "*.map" this gives "*.map" in double quotes on Windows and '*.map' in single quotes
  // elsewhere.
  return OwnSystem() == System::Windows ? "\"" + pattern + "\"" : "'" + pattern + "'";
}

// The folders a path lies in, outermost first: "a", "a/b" for "a/b/c.js".
std::vector<std::string> FoldersOf(const std::string& path) {
  std::vector<std::string> folders;
  // Trace for "a/b/c.js": the first slash at 1 gives "a", the next at 3 gives "a/b", then npos
  // ends the loop. A top-level file has no slash, so it lies in no folder and is counted in none.
  for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    folders.push_back(path.substr(0, slash));
  }
  return folders;
}

// With no slash, rfind gives npos and npos + 1 wraps to 0, so the whole path is the name.
std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }
std::string ParentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A top-level folder has the empty string as its parent, which callers treat as the book's root.
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// A file is left out if the pattern matches its own name (flag false) or any folder it lies in
// (flag true), so "node_modules/" catches every file below that folder.
bool LeftOutBy(const std::string& pattern, const SourceFile& file) {
  const std::u16string wide = Widen(pattern);
  if (Excludes(wide, file.name, false)) return true;
  const std::vector<std::string> folders = FoldersOf(file.utf8Name);
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string& folder) { return Excludes(wide, Widen(folder), true); });
}

}  // namespace

std::string ExcludeHints(const std::vector<SourceFile>& files) {
  std::map<std::string, std::size_t> counts;  // files in each folder, subfolders included
  std::set<std::string> endings;
  for (const SourceFile& file : files) {
    // Every enclosing folder is counted, so "a" also counts the files in "a/b".
    for (const std::string& folder : FoldersOf(file.utf8Name)) ++counts[folder];
    // Only endings that some file has get a pattern later.
    for (const char* ending : {".map", ".ts", ".md"}) {
      if (file.utf8Name.ends_with(ending)) endings.insert(ending);
    }
  }
  // A folder with half its files or more in one subfolder is better told
  // by its subfolders; one whose files are spread over many (node_modules)
  // is the one to leave out.
  std::set<std::string> candidates;
  // Start with every folder, then drop parents whose files mostly sit in one child.
  for (const auto& [folder, count] : counts) candidates.insert(folder);
  // Example: counts a=10 and a/b=6 give 12 >= 10, so "a" is dropped and "a/b" stays. With a/b=4,
  // a/c=3, a/d=3, no child reaches half and "a" stays. counts[parent] finds an existing key,
  // because every ancestor was counted in the loop above.
  for (const auto& [folder, count] : counts) {
    const std::string parent = ParentOf(folder);
    if (!parent.empty() && 2 * count >= counts[parent]) candidates.erase(parent);
  }
  std::vector<std::pair<std::string, std::size_t>> ranked;
  for (const std::string& folder : candidates) ranked.emplace_back(folder, counts[folder]);
  // A stable sort keeps the map's alphabetical order among folders with equal counts.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> crowded;
  for (const auto& entry : ranked) {
    const std::string& folder = entry.first;
    // At most five folders are named.
    if (crowded.size() == 5) break;
    // The "/" keeps "ab" from counting as inside "a". A folder inside or around one already chosen
    // is skipped, so a lower-ranked sibling can take its place.
    const bool nested = std::any_of(crowded.begin(), crowded.end(), [&](const std::string& other) {
      return folder.starts_with(other + "/") || other.starts_with(folder + "/");
    });
    if (!nested) crowded.push_back(folder);
  }

  std::vector<std::string> patterns;
  // The endings are always listed in this fixed order, whatever order the files came in.
  for (const char* ending : {".map", ".ts", ".md"}) {
    if (endings.count(ending) != 0) patterns.push_back(std::string("*") + ending);
  }
  for (const auto& [folder, count] : counts) {
    const std::string name = NameOf(folder);
    // Only folders named exactly test, tests, docs or src qualify, at any depth.
    if (name != "test" && name != "tests" && name != "docs" && name != "src") continue;
    const std::string parent = ParentOf(folder);
    // For a top-level "src" the sibling prefix is empty, so "dist" and "build" are looked up at
    // the root; for "pkg/src" they are "pkg/dist" and "pkg/build".
    const std::string sibling = parent.empty() ? "" : parent + "/";
    if (counts.count(sibling + "dist") != 0 || counts.count(sibling + "build") != 0) patterns.push_back(folder + "/");
  }

  // The text begins with "; ".
  std::string text = "; leave out what the pages do not load with --exclude PATTERN";
  if (!crowded.empty()) {
    text += ". The folders with the most files:";
    for (std::size_t i = 0; i < crowded.size(); ++i) {
      text += (i == 0 ? " " : ", ") + crowded[i] + "/ (" + std::to_string(counts[crowded[i]]) + ")";
    }
  }
  if (!patterns.empty()) {
    std::size_t leftOut = 0;
    std::string list;
    for (const std::string& pattern : patterns) {
      // Each pattern's count is taken alone, so a file that two patterns match is counted under
      // both.
      const auto n = static_cast<std::size_t>(
          std::count_if(files.begin(), files.end(), [&](const SourceFile& f) { return LeftOutBy(pattern, f); }));
      list += " --exclude " + Pasteable(pattern) + " (" + std::to_string(n) + (n == 1 ? " file)" : " files)");
    }
    // This pass counts each file once, however many patterns match it, so rest is the real number
    // left over.
    for (const SourceFile& file : files) {
      if (std::any_of(patterns.begin(), patterns.end(), [&](const std::string& p) { return LeftOutBy(p, file); })) {
        ++leftOut;
      }
    }
    // leftOut never exceeds files.size(), so the subtraction cannot wrap.
    const std::size_t rest = files.size() - leftOut;
    text += ". Pages rarely load these:" + list + "; together they leave " + std::to_string(rest) +
            (rest <= static_cast<std::size_t>(kMaxFileCount) ? " files, few enough" : " files, still too many");
  }
  return text;
}

}  // namespace pagimor::pack
