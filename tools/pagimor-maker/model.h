#pragma once
// The Book Maker's state, apart from any window: the folder, its report,
// which books can be made and where, and what the window says about each.
// Each window (GTK, Win32) shows this state and feeds it what the author
// does; the rules live here once, and are tested without a display.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "book_maker.h"
#include "viewers.h"

namespace pagimor::maker {

using pack::System;

inline constexpr System kSystems[] = {System::Linux, System::Windows};

// Whether a control can be used, and when not, why (shown beside it).
struct Sensitivity {
  bool sensitive = false;
  std::string reason;
};

// One line of the report list.
struct ReportLine {
  bool error = false;
  std::string file;     // as the author sees it: a path in the folder, or empty
  std::string text;     // what is wrong and what to do, in the window's words
  std::string systems;  // "Windows", or empty when it concerns every reader
};

// A book the author asked for and where it goes.
struct Target {
  System system;
  std::string path;
};

// What became of each target of a run.
struct TargetResult {
  Target target;
  pack::BookOutcome::Status status;
  std::vector<std::string> messages;
};

// The packer's advice in the window's words: the window has a "Leave out"
// list where the command line has --exclude.
std::string WindowWords(std::string text);

// "845.3 kB", "12 bytes".
std::string SizeText(std::int64_t bytes);

// Whether a file can be made in folder (tried, not guessed from the
// permission bits).
bool CanWriteIn(const std::string& folder);

class MakerState {
 public:
  // The viewers found for each system: one that is missing cannot be
  // chosen, with the lookup's problem as its reason.
  void SetViewers(const pack::ViewerLookup& linux, const pack::ViewerLookup& windows);
  // A new folder: the report is gone until SetReport; the place to save
  // to goes back to beside the folder.
  void SetFolder(std::string folder);
  void SetReport(pack::FolderReport report);
  void Choose(System system, bool chosen);
  // Empty: beside the folder.
  void SetSaveTo(std::string folder);
  // While books are made, nothing else is started and the folder is not
  // checked again.
  void SetBusy(bool busy) { busy_ = busy; }

  [[nodiscard]] const std::string& folder() const { return folder_; }
  [[nodiscard]] bool hasReport() const { return report_.has_value(); }
  [[nodiscard]] bool busy() const { return busy_; }
  [[nodiscard]] bool chosen(System system) const { return chosen_[Index(system)]; }
  [[nodiscard]] Sensitivity Choice(System system) const;
  // Where the packer looked for a missing viewer and how to get it.
  [[nodiscard]] const std::string& MissingDetail(System system) const { return missingDetail_[Index(system)]; }
  [[nodiscard]] Sensitivity MakeBooks() const;
  [[nodiscard]] Sensitivity Preview() const;
  // Whether to check again now (focus came back, F5).
  [[nodiscard]] bool MayRecheck() const { return !folder_.empty() && !busy_; }
  // "12 files, 845.3 kB; 1 error, 2 warnings", or what to do without a folder.
  [[nodiscard]] std::string Summary() const;
  [[nodiscard]] std::vector<ReportLine> Lines() const;
  // The books to make: each chosen system's default name, beside the
  // folder or in the folder to save to.
  [[nodiscard]] std::vector<Target> Targets() const;
  // The folder books go into.
  [[nodiscard]] std::string OutputFolder() const;

 private:
  // Linux books of either kind share the Linux choice.
  static std::size_t Index(System system) { return system == System::Windows ? 1 : 0; }
  [[nodiscard]] std::size_t ErrorsForChosen() const;

  std::string folder_;
  std::string saveTo_;
  std::optional<pack::FolderReport> report_;
  bool available_[2] = {false, false};
  std::string missing_[2];
  std::string missingDetail_[2];
  bool chosen_[2] = {false, false};
  bool busy_ = false;
};

// The line shown after a run: what was written and where, what was
// stopped (a book finished before it stays, and the line says so), what
// failed and why.
std::string OutcomeLine(const std::vector<TargetResult>& results);

}  // namespace pagimor::maker
