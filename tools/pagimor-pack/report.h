#pragma once
// What create says besides its errors: that the viewer named fits the
// system asked for, and on success what it wrote.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "viewers.h"

namespace pagimor::pack {

// False after a message when --for asked for another system than the
// viewer's.
bool MatchesRequest(System viewer, std::optional<System> requested, const std::string& viewerPath);

struct WrittenBook {
  std::string path;
  std::size_t files = 0;
  std::int64_t bytes = 0;
  System system = System::Linux;
  std::size_t leftOut = 0;  // files left out by the author's patterns
  std::string leftOutBy;    // where those are: "--exclude", ".pagimorignore" or both
  bool exeAdded = false;    // .exe was added to the name asked for
};

// "pagimor-pack: wrote BOOK, a book for SYSTEM: N files, B bytes", and what
// was left out and added to the name, on stderr.
void ReportBook(const WrittenBook& book);

}  // namespace pagimor::pack
