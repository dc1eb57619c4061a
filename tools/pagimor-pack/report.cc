/*
 * Formats the packer's viewer mismatch and summary messages and passes them to Complain.
 */
#include "report.h"

#include "console.h"

namespace pagimor::pack {

bool MatchesRequest(System viewer, std::optional<System> requested, const std::string& viewerPath) {
  // No --for, or one naming the viewer's own system, passes without a message; otherwise the
  // message names both systems.
  if (!requested || *requested == viewer) return true;
  Complain(Quote(viewerPath) + " is the viewer for " + std::string(SystemName(viewer)) + ", not for " +
           std::string(SystemName(*requested)) + "; leave out --for, or name the " +
           std::string(SystemName(*requested)) + " viewer");
  return false;
}

void ReportBook(const WrittenBook& book) {
  std::string line = "wrote " + book.path + ", a book for " + std::string(SystemName(book.system)) + ": " +
                     std::to_string(book.files) + (book.files == 1 ? " file, " : " files, ") +
                     std::to_string(book.bytes) + " bytes";
  if (book.leftOut > 0) {
    // Example: 3 files of 12 bytes with one left out gives "wrote X, a book for S: 3 files, 12
    // bytes; 1 file left out by ...".
    line += "; " + std::to_string(book.leftOut) + (book.leftOut == 1 ? " file" : " files") + " left out by " + book.leftOutBy;
  }
  if (book.exeAdded) line += "; .exe added to the name, without which Windows does not start the book";
  Complain(line);
}

}  // namespace pagimor::pack
