#pragma once
// The patterns an author keeps with a folder: a plain file at its top,
// one pattern a line, read by every command that walks the folder and by
// the Book Maker, which also edits it. The file itself never goes into a
// book.

#include <string>
#include <string_view>
#include <vector>

namespace pagimor::pack {

inline constexpr std::string_view kLeaveOutFileName = ".pagimorignore";

// The patterns in folder's file, in their order: blank lines and lines
// that start with '#' are skipped, a line's trailing spaces, tabs and
// carriage return are not part of it. None when there is no file.
std::vector<std::string> ReadLeaveOut(const std::string& folder);

// A line as the file keeps it: without trailing spaces, tabs and carriage
// return.
std::string TrimmedPattern(std::string line);

// excludes, then the file's patterns. The file itself is left out of
// every book by the tree walk, as the names left out by default are.
std::vector<std::string> WithLeaveOutFile(const std::string& folder, std::vector<std::string> excludes);

// Adds pattern as the file's last line (making the file), or removes every
// line that is the pattern, keeping the other lines and comments as they
// are. False with what went wrong in problem.
bool AddLeaveOut(const std::string& folder, const std::string& pattern, std::string& problem);
bool RemoveLeaveOut(const std::string& folder, const std::string& pattern, std::string& problem);

// A pattern as a message names it, where the author wrote it: the folder's
// file (`"drafts" in .pagimorignore`) or the command line
// (`--exclude "drafts"`), so that the author knows where to change it.
std::string PatternNamed(const std::string& folder, const std::string& pattern);

// What left files out, for the line after a book is written: "--exclude",
// ".pagimorignore" or both. excludes are all the patterns used, the
// folder's file's among them.
std::string PatternsNamed(const std::string& folder, const std::vector<std::string>& excludes);

}  // namespace pagimor::pack
