#pragma once
// The Book Maker's state, apart from any window: the folder, its report,
// which books can be made and where, and what the window says about each.
// Each window (GTK, Win32) shows this state and feeds it what the author
// does; the rules live here once, and are tested without a display.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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

// What a run of books needs, taken from the state when it starts so that
// the worker reads nothing the window may change meanwhile.
struct Run {
  std::string folder;
  std::vector<Target> targets;
  std::string viewers[2];  // Linux, Windows: as kSystems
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
  // When books cannot be written where they would go: what the author is
  // told before being asked for a folder to save them to; else empty.
  [[nodiscard]] std::string CannotWriteNote() const;
  // What the author is asked before books already there are replaced
  // ("quiz.run is already in /b. Replace it?"), or empty when none is.
  [[nodiscard]] std::string ReplaceQuestion() const;
  // The run that "Make books" starts now.
  [[nodiscard]] Run NextRun() const;

 private:
  // Linux books of either kind share the Linux choice.
  static std::size_t Index(System system) { return system == System::Windows ? 1 : 0; }
  [[nodiscard]] std::size_t ErrorsForChosen() const;

  std::string folder_;
  std::string saveTo_;
  std::optional<pack::FolderReport> report_;
  bool available_[2] = {false, false};
  std::string viewers_[2];
  std::string missing_[2];
  std::string missingDetail_[2];
  bool chosen_[2] = {false, false};
  bool busy_ = false;
};

// The line shown after a run: what was written and where, what was
// stopped (a book finished before it stays, and the line says so), what
// failed and why.
std::string OutcomeLine(const std::vector<TargetResult>& results);

// The folder a run wrote its books in, for "Show in folder"; empty when it
// wrote none.
std::string WrittenIn(const std::vector<TargetResult>& results);

// Makes the run's books in turn, each with its system's viewer; once
// stopped, the books not begun are Stopped and the one being written is
// removed. progress gets the share of the whole run that is done (0 to 1)
// and a line that says which book and how far; it is called on the
// calling thread.
std::vector<TargetResult> MakeBooks(const Run& run, const pack::StopToken& stop,
                                    const std::function<void(double done, const std::string& text)>& progress);

// Opens the folder as a book for the system this runs on and returns when
// the book is closed: the line to show when that failed, else empty.
std::string PreviewLine(const std::string& folder);

// A row of the "Leave out" list.
struct LeaveOutRow {
  std::string pattern;
  std::string shown;
  bool removable = false;  // the defaults are always left out
};

// The defaults, then the folder's own patterns (none without a folder).
std::vector<LeaveOutRow> LeaveOutRows(const std::string& folder);

// The threads a window starts for work that takes time. One that has
// ended is joined when the next starts; the rest when JoinAll is called
// (by the window, once the work has been told to stop) or at the latest
// when this goes.
class Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() { JoinAll(); }

  void Start(std::function<void()> work);
  void JoinAll();

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Job> jobs_;
};

// The checks of the folder, which run off the window's thread. The window
// lends two things: start, which runs work on a thread of its own, and
// postBack, which runs a function on the window's thread later (or never,
// when the window is gone by then). shown runs on the window's thread
// whenever a report has been taken into the state.
//
// A report from a check of a folder opened before the latest is dropped. A
// check asked for while one runs follows it, once, since the files may
// have changed after the running one read them.
class FolderChecks {
 public:
  using Work = std::function<void()>;
  FolderChecks(MakerState& state, std::function<void(Work)> start, std::function<void(Work)> postBack,
               std::function<void()> shown);
  FolderChecks(const FolderChecks&) = delete;
  FolderChecks& operator=(const FolderChecks&) = delete;

  // A folder from the command line, a drop or the chooser: the state takes
  // it whole (a relative path would mean nothing in the window of a
  // program started from a launcher), and a check of it starts. False,
  // and nothing changes, while books are being made.
  bool Open(const std::string& folder);
  // Checks the folder again (focus came back, F5, a pattern changed),
  // unless there is none or books are being made.
  void Recheck();
  [[nodiscard]] bool checking() const { return checking_; }

 private:
  void Take(unsigned generation, pack::FolderReport report);

  MakerState& state_;
  std::function<void(Work)> start_;
  std::function<void(Work)> postBack_;
  std::function<void()> shown_;
  unsigned generation_ = 0;  // of the latest check; older reports are dropped
  bool checking_ = false;
  bool again_ = false;
};

}  // namespace pagimor::maker
