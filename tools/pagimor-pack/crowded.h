#pragma once
// For a folder with more files than a book holds: where the files are, and
// what pages rarely load, as --exclude patterns an author can paste.

#include <string>
#include <vector>

#include "tree.h"

namespace pagimor::pack {

// "; leave out what the pages do not load with --exclude PATTERN: ..."
// naming the five folders that hold most files and patterns for the files
// pages rarely load (source maps, TypeScript sources, Markdown, and test,
// docs and src folders beside a dist or build), each with how many files it
// leaves out.
std::string ExcludeHints(const std::vector<SourceFile>& files);

}  // namespace pagimor::pack
