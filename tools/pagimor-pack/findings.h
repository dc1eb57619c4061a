#pragma once
// What an author should know before shipping a book: what the packer would
// refuse (errors) and what will not work for readers of a system
// (warnings), as data. `check` prints them, `create` prints the warnings
// for the system it makes a book for, and a window can list them; nothing
// here prints or ends the program.

#include <string>
#include <vector>

#include "tree.h"
#include "viewers.h"

namespace pagimor::pack {

enum class FindingKind { Error, Warning };

struct Finding {
  FindingKind kind = FindingKind::Warning;
  std::string file;             // its path from FOLDER, joined by '/'; empty for FOLDER as a whole
  int line = 0;                 // the first line concerned, 0 for the whole file
  std::string problem;          // what is wrong
  std::string action;           // what to do; empty where the problem says it
  std::vector<System> systems;  // the readers it concerns; empty for every reader
};

// Everything about the tree under folder for books for these systems: the
// errors first, then the warnings (none when the tree itself could not be
// read or is refused as a whole).
std::vector<Finding> CheckFolder(const std::string& folder, const std::vector<std::string>& excludes,
                                 const std::vector<System>& systems);

// The warnings about files already collected: media that a system's viewer
// does not play, and for Windows, pages in an old mode and scripts that
// its engine cannot run.
std::vector<Finding> FindWarnings(const std::vector<SourceFile>& files, const std::vector<System>& systems);

// A warning for each --exclude pattern that left out nothing, with what
// the author probably meant: patterns are taken from FOLDER.
std::vector<Finding> IdlePatternWarnings(const TreeSummary& summary, const std::string& folder);

// One line for a console: "warning (Windows): "FOLDER/a.js": line 3: ...;
// what to do".
std::string FindingText(const Finding& finding, const std::string& folder);

// Why two paths of a Windows book clash, to follow their names: the same
// but for letter case, or (folder) a file standing, but for the case, where
// the other needs a folder.
std::string LetterCaseClashText(bool folder);

// Each finding on stderr, prefixed as every message of the packer.
void PrintFindings(const std::vector<Finding>& findings, const std::string& folder);

}  // namespace pagimor::pack
