#pragma once
// Names as a file system that ignores letter case sees them: Windows takes
// "Index.html" and "index.html" for one file, so a book for Windows must not
// carry both.

#include <string>
#include <string_view>
#include <vector>

namespace pagimor::pack {

// Every UTF-16 unit replaced by its capital, unit by unit as Windows
// compares names: only a letter that is the capital's own lower-case form
// has one (so the dotless i and the final sigma keep to themselves; see
// make_upper_case_table.py). Surrogates and units without one stay.
std::u16string UpperCase(std::u16string_view name);

// Two of a book's paths that Windows takes for one: the same but for
// letter case, or (folder) the first is, but for the case, a folder of the
// second's, where it would stand in the way of that folder.
struct LetterCaseClash {
  std::size_t first;  // indexes into the names
  std::size_t second;
  bool folder;
};
std::vector<LetterCaseClash> LetterCaseClashes(const std::vector<std::u16string>& names);
// What is wrong with such a pair, to follow their names.
std::string LetterCaseClashText(bool folder);

}  // namespace pagimor::pack
