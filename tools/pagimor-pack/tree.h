#pragma once
// The files a book is made from: the whole tree under FOLDER, in a fixed
// order, without what is left out by default or by --exclude, and with
// every name checked against the rules a book's entries keep.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace pagimor::pack {

struct SourceFile {
  std::string path;         // for messages
  std::u16string filePath;  // as the file layer opens it
  std::string utf8Name;     // the entry's name (its path from FOLDER, joined by '/'), valid UTF-8
  std::u16string name;
  std::int64_t size = 0;  // as the walk saw it; the book holds what is read
  // Where the bytes are read from: the file's path beneath FOLDER, joined
  // by '/', or for a link its target's; and the identity the walk saw
  // there, which the file opened for reading must still have.
  std::u16string source;
  fs::FileIdentity identity;
};

// What a book leaves out without being asked: version-control metadata and
// the files desktops leave in folders. A name in the table is left out at
// any depth; one marked as a folder only when it is a folder.
struct LeftOut {
  std::u16string_view name;
  bool folderOnly;
};
inline constexpr LeftOut kLeftOutByDefault[] = {
    {u".git", false},      {u".hg", false},        {u".svn", false},       {u".DS_Store", false},
    {u"Thumbs.db", false}, {u"desktop.ini", false}, {u"__MACOSX", true},
};

// A glob: '*' is any run of characters but '/', '**' any run at all, '?'
// one character but '/', "[...]" one of a set ("[!...]" none of it, "a-z"
// a range). A backslash stands for '/', as on Windows. The work grows with
// the text's length times the pattern's; steps, when given, counts it.
bool GlobMatches(std::u16string_view pattern, std::u16string_view text, std::size_t* steps = nullptr);

// Whether --exclude PATTERN leaves out the file or folder at path (from
// FOLDER, joined by '/'): a pattern without '/' is matched against its own
// name at any depth, one with '/' against the whole path; one that ends
// with '/' matches folders only.
bool Excludes(std::u16string_view pattern, std::u16string_view path, bool isFolder);

// Something in the tree that a book cannot carry.
struct TreeProblem {
  std::string entry;  // its path from FOLDER, joined by '/'; empty for FOLDER itself
  std::string shown;  // the path as messages show it; empty for FOLDER itself
  std::string why;    // what follows "shown: " in a message; for FOLDER itself the whole sentence
};

// What the walk left out at the author's asking.
struct TreeSummary {
  std::size_t leftOut = 0;                // files left out by --exclude, those in folders it left out included
  std::vector<std::string> idlePatterns;  // --exclude patterns that left out nothing, each once
};

// Why FOLDER cannot be packed at all (it does not exist, or is no folder),
// as a sentence; empty for a folder.
std::string FolderProblem(const std::string& folder);

// Collects the files of the tree under folder in the order of their
// entry names' UTF-8 bytes, handing each thing a book cannot carry to
// refuse; false when anything was refused. summary, when given, says what
// --exclude left out, also when something was refused.
bool CollectTree(const std::string& folder, const std::vector<std::string>& excludes, std::vector<SourceFile>& files,
                 const std::function<void(const TreeProblem&)>& refuse, TreeSummary* summary = nullptr);
// The same, saying each on stderr.
bool CollectTree(const std::string& folder, const std::vector<std::string>& excludes, std::vector<SourceFile>& files,
                 TreeSummary* summary = nullptr);

}  // namespace pagimor::pack
