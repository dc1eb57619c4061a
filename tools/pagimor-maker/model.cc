/*
 * Turns a checked folder and the author's choices into what each window shows and does. MakerState
 * holds the folder, its report, the viewer found for each system and which systems are chosen, and
 * derives from them each control's Sensitivity, the summary, the report lines and the paths of the
 * books. NextRun copies what a run needs so that MakeBooks can work on another thread from that
 * copy alone; OutcomeLine and WrittenIn turn its results back into text. FolderChecks runs
 * ReportFolder through the start and postBack functions the window lends, and takes each report
 * into the state on the window's thread, while Workers owns the threads.
 */
#include "model.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>
#include <utility>

#include "leave_out.h"
#include "paths.h"
#include "tree.h"

namespace pagimor::maker {
namespace {

namespace stdfs = std::filesystem;

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that itself contains from is not
  // replaced again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

std::string Count(std::size_t n, std::string_view one, std::string_view many) {
  // The singular is used only for exactly one, so zero takes the plural: "0 files", "1 file".
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

bool Concerns(const pack::Finding& finding, System system) {
  // A finding that names no system concerns every system.
  return finding.systems.empty() ||
         std::find(finding.systems.begin(), finding.systems.end(), system) != finding.systems.end();
}

std::string FileName(const std::string& path) { return pack::PathText(pack::ToPath(path).filename()); }

// The folder made absolute, without a trailing separator, so that its
// parent is the folder it lies in.
stdfs::path Absolute(const std::string& folder) {
  std::error_code ec;
  stdfs::path path = stdfs::absolute(pack::ToPath(folder), ec);
  // When the folder cannot be made absolute, the path as given is normalized instead.
  if (ec) path = pack::ToPath(folder);
  path = path.lexically_normal();
  // "/a/b/" normalizes with an empty filename, so it is cut to "/a/b", whose parent is "/a"; a
  // root such as "/" has no relative part and is kept.
  if (path.filename().empty() && path.has_relative_path()) path = path.parent_path();
  return path;
}

}  // namespace

std::string WindowWords(std::string text) {
  // The longer phrases that contain "--exclude" are replaced first: once the bare flag below has
  // been rewritten, they would no longer match.
  ReplaceAll(text, "leave it out with --exclude", "add it under Leave out");
  ReplaceAll(text, "leave out what the pages do not load with --exclude PATTERN",
             "add a pattern under Leave out for what the pages do not load");
  ReplaceAll(text, "with --exclude", "by adding a pattern under Leave out");
  ReplaceAll(text, " in .pagimorignore", " under Leave out");
  ReplaceAll(text, "--exclude ", "a pattern under Leave out: ");
  ReplaceAll(text, "--exclude", "a pattern under Leave out");
  ReplaceAll(text, "name one with --viewer", "install the Pagimor package that carries it");
  ReplaceAll(text, "make it with 'create --for linux'", "make a Linux book");
  ReplaceAll(text, "name the folder that holds", "choose the folder that holds");
  return text;
}

std::string SizeText(std::int64_t bytes) {
  // Below 1000 the exact count is shown, as "12 bytes".
  if (bytes < 1000) return Count(static_cast<std::size_t>(bytes), "byte", "bytes");
  constexpr const char* kUnits[] = {"kB", "MB", "GB"};
  double value = static_cast<double>(bytes) / 1000.0;
  std::size_t unit = 0;
  // Units step by 1000 and stop at GB: 1234567 bytes is 1234.567 kB, not below 1000, so one more
  // step gives 1.234567 MB, printed "1.2 MB".
  while (value >= 1000.0 && unit + 1 < std::size(kUnits)) {
    value /= 1000.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

bool CanWriteIn(const std::string& folder) {
  std::random_device random;
  // The probe gets a random number in its name so that it does not meet a file already there; the
  // file is really made, not judged from permissions.
  const stdfs::path probe = pack::ToPath(folder) / (".pagimor-maker-" + std::to_string(random()));
  std::error_code ec;
  {
    std::ofstream out(probe, std::ios::binary);
    // The stream closes at the end of this block, before the file is removed.
    if (!out) return false;
  }
  // A failed removal is ignored; making the file already answered the question.
  stdfs::remove(probe, ec);
  return true;
}

void MakerState::SetViewers(const pack::ViewerLookup& linux, const pack::ViewerLookup& windows) {
  const pack::ViewerLookup* lookups[] = {&linux, &windows};
  // Index 0 is Linux and 1 Windows, as in kSystems; a system with a viewer starts chosen, one
  // without gets a fixed reason and the lookup's problem in the window's words.
  for (std::size_t i = 0; i < 2; ++i) {
    available_[i] = lookups[i]->path.has_value();
    missing_[i] = available_[i] ? std::string()
                                : "No " + std::string(SystemName(kSystems[i])) + " viewer (" +
                                      std::string(pack::ViewerFileName(kSystems[i])) + ") is installed";
    missingDetail_[i] = available_[i] ? std::string() : WindowWords(lookups[i]->problem);
    viewers_[i] = lookups[i]->path.value_or("");
    chosen_[i] = available_[i];
  }
}

void MakerState::SetFolder(std::string folder) {
  folder_ = std::move(folder);
  // The old report belongs to the old folder, and a place to save to chosen for it is dropped as
  // well, so OutputFolder goes back to the new folder's parent.
  report_.reset();
  saveTo_.clear();
}

void MakerState::SetReport(pack::FolderReport report) { report_ = std::move(report); }

// Ticking a system that has no viewer leaves it unchosen.
void MakerState::Choose(System system, bool chosen) { chosen_[Index(system)] = chosen && available_[Index(system)]; }

void MakerState::SetSaveTo(std::string folder) { saveTo_ = std::move(folder); }

Sensitivity MakerState::Choice(System system) const {
  // The missing viewer's reason comes before busy, so a system that can never be chosen still says
  // why during a run.
  if (!available_[Index(system)]) return {false, missing_[Index(system)]};
  if (busy_) return {false, "books are being made"};
  return {true, {}};
}

// Counts only errors that concern a chosen system: with Linux alone chosen, an error marked for
// Windows alone does not count, while one that names no system does. Zero before any report.
std::size_t MakerState::ErrorsForChosen() const {
  if (!report_) return 0;
  return static_cast<std::size_t>(std::count_if(report_->findings.begin(), report_->findings.end(),
                                                [this](const pack::Finding& f) {
                                                  if (f.kind != pack::FindingKind::Error) return false;
                                                  for (const System s : kSystems) {
                                                    if (chosen(s) && Concerns(f, s)) return true;
                                                  }
                                                  return false;
                                                }));
}

Sensitivity MakerState::MakeBooks() const {
  // The first failing check gives the reason shown beside the button, in this order: no folder, a
  // run under way, no report yet, nothing chosen, errors.
  if (folder_.empty()) return {false, "Choose a folder first"};
  if (busy_) return {false, "Books are being made"};
  if (!report_) return {false, "Checking the folder…"};
  if (!chosen(System::Linux) && !chosen(System::Windows)) {
    // Only what can be ticked is named: a greyed system is not a choice.
    if (available_[0] && available_[1]) return {false, "Choose Linux, Windows or both"};
    // With one system available, that one is named alone.
    if (available_[0] || available_[1]) {
      return {false, available_[0] ? "Choose Linux" : "Choose Windows"};
    }
    return {false, "No viewer is installed"};
  }
  if (const std::size_t errors = ErrorsForChosen(); errors > 0) {
    return {false, "Fix the " + Count(errors, "error", "errors") + " in the list first"};
  }
  return {true, {}};
}

Sensitivity MakerState::Preview() const {
  if (folder_.empty()) return {false, "Choose a folder first"};
  if (!report_) return {false, "Checking the folder…"};
  // Preview opens the book for the system this program runs on, so only that system's viewer and
  // errors matter; a run under way does not block it.
  const System own = pack::OwnSystem();
  if (!available_[Index(own)]) return {false, missing_[Index(own)]};
  const bool errors = std::any_of(report_->findings.begin(), report_->findings.end(), [own](const pack::Finding& f) {
    return f.kind == pack::FindingKind::Error && Concerns(f, own);
  });
  if (errors) return {false, "Fix the errors in the list first"};
  return {true, {}};
}

std::string MakerState::Summary() const {
  if (folder_.empty()) return "Choose the folder that holds your book's index.html, or drop it here.";
  if (!report_) return "Checking " + folder_ + "…";
  std::size_t errors = 0;
  for (const pack::Finding& f : report_->findings) errors += f.kind == pack::FindingKind::Error ? 1 : 0;
  // Every finding that is not an error counts as a warning.
  const std::size_t warnings = report_->findings.size() - errors;
  std::string text = Count(report_->files, "file", "files") + ", " + SizeText(report_->bytes);
  if (report_->findings.empty()) return text + "; nothing to fix";
  text += "; ";
  // The comma is added only when both counts follow: one error and no warnings gives just "1
  // error".
  if (errors > 0) text += Count(errors, "error", "errors") + (warnings > 0 ? ", " : "");
  if (warnings > 0) text += Count(warnings, "warning", "warnings");
  return text;
}

std::vector<ReportLine> MakerState::Lines() const {
  std::vector<ReportLine> lines;
  if (!report_) return lines;
  for (const pack::Finding& f : report_->findings) {
    ReportLine line;
    line.error = f.kind == pack::FindingKind::Error;
    line.file = f.file;
    line.text = f.problem;
    if (f.line > 0) line.text = "line " + std::to_string(f.line) + ": " + line.text;
    if (!f.action.empty()) line.text += "; " + f.action;
    line.text = WindowWords(line.text);
    // Systems are joined with ", "; a finding with none leaves this empty.
    for (const System s : f.systems) line.systems += (line.systems.empty() ? "" : ", ") + std::string(SystemName(s));
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string MakerState::OutputFolder() const {
  // A chosen folder to save to wins; otherwise the books go beside the folder, in its parent.
  if (!saveTo_.empty()) return saveTo_;
  return pack::PathText(Absolute(folder_).parent_path());
}

std::vector<Target> MakerState::Targets() const {
  std::vector<Target> targets;
  if (folder_.empty()) return targets;
  // Names come from the absolute folder without a trailing separator; at most one target per
  // chosen system, so two at most.
  const std::string folder = pack::PathText(Absolute(folder_));
  for (const System s : kSystems) {
    if (!chosen(s)) continue;
    const std::string name = FileName(pack::DefaultBookName(folder, s));
    targets.push_back({s, pack::PathText(pack::ToPath(OutputFolder()) / pack::ToPath(name))});
  }
  return targets;
}

std::string MakerState::CannotWriteNote() const {
  const std::string output = OutputFolder();
  if (CanWriteIn(output)) return {};
  return "The books cannot be written in " + output + ". Choose a folder to save them to.";
}

std::string MakerState::ReplaceQuestion() const {
  std::vector<std::string> existing;
  // Only targets whose file already exists are named; with two systems there are at most two
  // names, joined by "and".
  for (const Target& t : Targets()) {
    std::error_code ec;
    if (stdfs::exists(pack::ToPath(t.path), ec)) existing.push_back(FileName(t.path));
  }
  if (existing.empty()) return {};
  const bool one = existing.size() == 1;
  return (one ? existing[0] : existing[0] + " and " + existing[1]) + (one ? " is" : " are") + " already in " +
         OutputFolder() + ". Replace " + (one ? "it?" : "them?");
}

// Copies the folder, the targets and both viewer paths, so the worker reads nothing of the state
// while the window changes it.
Run MakerState::NextRun() const { return {folder_, Targets(), {viewers_[0], viewers_[1]}}; }

std::string OutcomeLine(const std::vector<TargetResult>& results) {
  std::vector<std::string> written;
  std::string rest;
  // Written books are gathered for one sentence; stopped and failed ones each add a sentence to
  // rest, a failure with the packer's first message.
  for (const TargetResult& r : results) {
    const std::string name = FileName(r.target.path);
    switch (r.status) {
      case pack::BookOutcome::Status::Written: written.push_back(name); break;
      case pack::BookOutcome::Status::Stopped: rest += " Stopped: " + name + " was not written."; break;
      case pack::BookOutcome::Status::Failed:
        rest += " " + name + " was not written: " +
                WindowWords(r.messages.empty() ? std::string("the packer failed") : r.messages.front()) + ".";
        break;
    }
  }
  std::string line;
  if (!written.empty()) {
    std::string names;
    for (std::size_t i = 0; i < written.size(); ++i) {
      // One name stays alone, two are joined by "and", three read "a, b and c".
      names += (i == 0 ? "" : i + 1 == written.size() ? " and " : ", ") + written[i];
    }
    const bool stopped = std::any_of(results.begin(), results.end(), [](const TargetResult& r) {
      return r.status == pack::BookOutcome::Status::Stopped;
    });
    // All targets of a run lie in one OutputFolder, so the first result's parent names it.
    const std::string folder = results.empty() ? "" : pack::PathText(pack::ToPath(results.front().target.path).parent_path());
    // When another book was stopped, the one already written is kept, and the line says so.
    line = "Wrote " + names + " in " + folder + (stopped ? " (finished before the stop; it stays)." : ".");
  }
  line += rest;
  // With nothing written, rest begins with the space before its first sentence; it is dropped
  // here.
  if (!line.empty() && line.front() == ' ') line.erase(0, 1);
  return line;
}

std::string WrittenIn(const std::vector<TargetResult>& results) {
  for (const TargetResult& r : results) {
    if (r.status == pack::BookOutcome::Status::Written) {
      // The parent of the first written book; empty when the run wrote none.
      return pack::PathText(pack::ToPath(r.target.path).parent_path());
    }
  }
  return {};
}

std::vector<TargetResult> MakeBooks(const Run& run, const pack::StopToken& stop,
                                    const std::function<void(double done, const std::string& text)>& progress) {
  std::vector<TargetResult> results;
  const std::size_t count = run.targets.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Target& target = run.targets[i];
    // Stop is checked before each book: once stopped, every later book is recorded as Stopped
    // without being begun, while the book in progress gets the token itself.
    if (stop.stopped()) {
      results.push_back({target, pack::BookOutcome::Status::Stopped, {}});
      continue;
    }
    const std::string name = FileName(target.path);
    const auto step = [&, i](int done, int total) {
      // The share counts over the whole run: with two books, the second (i = 1) at 50 of 100 files
      // gives (1 + 0.5) / 2 = 0.75.
      const double share =
          (static_cast<double>(i) + done / static_cast<double>(total)) / static_cast<double>(count);
      progress(share, "Writing " + name + ": " + std::to_string(done) + " of " + std::to_string(total) + " files");
    };
    pack::BookOutcome outcome = pack::MakeBook(run.folder, target.system, target.path,
                                               run.viewers[target.system == System::Windows ? 1 : 0], step, stop);
    results.push_back({target, outcome.status, std::move(outcome.messages)});
  }
  return results;
}

std::string PreviewLine(const std::string& folder) {
  const std::vector<std::string> messages = pack::PreviewFolder(folder);
  // PreviewFolder returns once the book is closed; only its first message is shown.
  return messages.empty() ? std::string() : "Preview: " + WindowWords(messages.front());
}

std::vector<LeaveOutRow> LeaveOutRows(const std::string& folder) {
  std::vector<LeaveOutRow> rows;
  // The built-in defaults come first and cannot be removed; a default that applies only to folders
  // is shown with a trailing "/".
  for (const pack::LeftOut& left : pack::kLeftOutByDefault) {
    std::string pattern;
    for (const char16_t c : left.name) pattern.push_back(static_cast<char>(c));  // the defaults are ASCII
    if (left.folderOnly) pattern += "/";
    rows.push_back({pattern, pattern + "   (always left out)", false});
  }
  if (folder.empty()) return rows;
  // Then the folder's own patterns, shown as they are written.
  for (std::string& pattern : pack::ReadLeaveOut(folder)) {
    std::string shown = pattern;
    rows.push_back({std::move(pattern), std::move(shown), true});
  }
  return rows;
}

void Workers::Start(std::function<void()> work) {
  // Threads that have finished are joined and dropped before the new one starts, so jobs_ grows
  // only by threads that still run.
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
  auto done = std::make_shared<std::atomic<bool>>(false);
  jobs_.push_back({std::thread([work = std::move(work), done] {
                     work();
                     // done is set only after work returns, so a job marked done is joined without
                     // waiting on its work.
                     done->store(true);
                   }),
                   done});
}

void Workers::JoinAll() {
  // Waits for every thread, finished or not: running work has to be told to stop first, or this
  // waits for it to end.
  for (Job& job : jobs_) job.thread.join();
  jobs_.clear();
}

FolderChecks::FolderChecks(MakerState& state, std::function<void(Work)> start, std::function<void(Work)> postBack,
                           std::function<void()> shown)
    : state_(state), start_(std::move(start)), postBack_(std::move(postBack)), shown_(std::move(shown)) {}

bool FolderChecks::Open(const std::string& folder) {
  // Refused during a run, so the folder shown stays the one the books are made from.
  if (state_.busy()) return false;
  std::error_code ec;
  const stdfs::path whole = stdfs::absolute(pack::ToPath(folder), ec);
  state_.SetFolder(ec ? folder : pack::PathText(whole.lexically_normal()));
  // With checking_ cleared, Recheck starts a check of the new folder at once instead of queueing
  // it behind the old one, whose report Take drops by its generation.
  checking_ = false;  // whatever check runs now is for the folder before
  Recheck();
  return true;
}

void FolderChecks::Recheck() {
  if (!state_.MayRecheck()) return;
  if (checking_) {
    // A check is running: one more is queued after it; asking again and again still queues only
    // one.
    again_ = true;
    return;
  }
  checking_ = true;
  // Each check is numbered; only the report of the latest is taken.
  const unsigned generation = ++generation_;
  // The folder is copied into the work so that the thread never reads state_; the report travels
  // back through postBack so that Take runs on the window's thread.
  start_([this, folder = state_.folder(), generation] {
    pack::FolderReport report = pack::ReportFolder(folder, {System::Linux, System::Windows});
    postBack_([this, generation, report = std::move(report)]() mutable { Take(generation, std::move(report)); });
  });
}

void FolderChecks::Take(unsigned generation, pack::FolderReport report) {
  // A report from a check started before the latest Open is dropped, leaving checking_ as that
  // Open set it.
  if (generation != generation_) return;
  checking_ = false;
  state_.SetReport(std::move(report));
  if (shown_) shown_();
  // The check asked for while this one ran starts now, and the request is cleared.
  if (std::exchange(again_, false)) Recheck();
}

}  // namespace pagimor::maker
