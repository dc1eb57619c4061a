/*
 * Maps UTF-16 names to capitals through a table of runs. It then finds the pairs of a book's paths
 * that are equal once capitalized, or where one such name stands where another path needs a
 * folder.
 */
#include "letter_case.h"

#include <map>

#include <cstdint>

namespace pagimor::pack {
namespace {

// The units first, first+stride and so on up to last map to unit + delta. stride must not be 0.
struct Run {
  std::uint16_t first;
  std::uint16_t last;
  std::int32_t delta;
  std::uint16_t stride;
};

constexpr Run kUpperCase[] = {
#include "upper_case_table.inc"
};

char16_t Upper(char16_t unit) {
  for (const Run& run : kUpperCase) {
    // The first run that covers the unit wins, and a unit that no run covers is returned
    // unchanged.
    if (unit >= run.first && unit <= run.last && (unit - run.first) % run.stride == 0) {
      return static_cast<char16_t>(unit + run.delta);
    }
  }
  return unit;
}

}  // namespace

std::u16string UpperCase(std::u16string_view name) {
  std::u16string upper(name);
  for (char16_t& unit : upper) unit = Upper(unit);
  return upper;
}

std::string LetterCaseClashText(bool folder) {
  return folder ? "on Windows, where this viewer runs, the file would stand where the folder has to be made, "
                  "since names differ there only in letter case"
                : "the names differ only in letter case, and Windows, where this viewer runs, takes them for one file";
}

std::vector<LetterCaseClash> LetterCaseClashes(const std::vector<std::u16string>& names) {
  std::vector<LetterCaseClash> clashes;
  std::map<std::u16string, std::size_t> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto [it, fresh] = seen.emplace(UpperCase(names[i]), i);
    // A later duplicate is paired with the first index seen, so three equal names give (0,1) and
    // (0,2).
    if (!fresh) clashes.push_back({it->second, i, false});
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::u16string upper = UpperCase(names[i]);
    // Each prefix before a '/' is a folder the path needs. For "Docs" at 0 and "docs/a.html" at 1,
    // "DOCS" is found and (0,1,true) is added after every same-name clash.
    for (std::size_t slash = upper.find(u'/'); slash != std::u16string::npos; slash = upper.find(u'/', slash + 1)) {
      const auto it = seen.find(upper.substr(0, slash));
      if (it != seen.end()) clashes.push_back({it->second, i, true});
    }
  }
  return clashes;
}

}  // namespace pagimor::pack
