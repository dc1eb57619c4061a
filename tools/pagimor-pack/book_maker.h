#pragma once
// The packer as a window uses it: what a folder would give, which viewers
// are at hand, and a book made with its progress told and a way to stop
// it. Results come back as data; nothing here prints, and every call may
// run on a thread of its own.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "findings.h"
#include "viewers.h"

namespace pagimor::pack {

// What a folder would give: its files as a book would hold them (without
// what is left out by default and by the folder's .pagimorignore), and
// the findings for books for `systems`.
struct FolderReport {
  std::size_t files = 0;
  std::int64_t bytes = 0;
  std::vector<Finding> findings;
};
FolderReport ReportFolder(const std::string& folder, const std::vector<System>& systems);

// The viewer a book for `system` would carry, found as the packer finds
// it; when there is none, why, in the packer's words.
struct ViewerLookup {
  std::optional<std::string> path;
  std::string problem;
};
ViewerLookup LookForViewer(System system);

// Set from any thread to stop a book being made; the run stops after the
// file it is writing.
class StopToken {
 public:
  void Stop() { stopped_.store(true); }
  [[nodiscard]] bool stopped() const { return stopped_.load(); }

 private:
  std::atomic<bool> stopped_{false};
};

struct BookOutcome {
  enum class Status { Written, Failed, Stopped };
  Status status = Status::Failed;
  std::vector<std::string> messages;  // the packer's errors; none for a book written or stopped
};

// Makes the book for `system` from folder at output with viewer (empty:
// the one LookForViewer finds), replacing a book that is there. progress
// is told the files done and their count. A stopped or failed run leaves
// output as it was.
BookOutcome MakeBook(const std::string& folder, System system, const std::string& output, const std::string& viewer,
                     const std::function<void(int done, int total)>& progress, const StopToken& stop);

// Opens the folder as a book for the system this runs on, as preview
// does, and returns when the book is closed; the messages, if any, say
// what went wrong.
std::vector<std::string> PreviewFolder(const std::string& folder);

}  // namespace pagimor::pack
