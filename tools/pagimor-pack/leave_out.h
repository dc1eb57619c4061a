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

// excludes, then the file's patterns. The file itself is left out of
// every book by the tree walk, as the names left out by default are.
std::vector<std::string> WithLeaveOutFile(const std::string& folder, std::vector<std::string> excludes);

// Adds pattern as the file's last line (making the file), or removes every
// line that is the pattern, keeping the other lines and comments as they
// are. False with what went wrong in problem.
bool AddLeaveOut(const std::string& folder, const std::string& pattern, std::string& problem);
bool RemoveLeaveOut(const std::string& folder, const std::string& pattern, std::string& problem);

}  // namespace pagimor::pack
