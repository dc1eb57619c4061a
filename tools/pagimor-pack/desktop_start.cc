/*
 * Handles the packer when it is started from the desktop rather than a console. RunFromDesktop
 * either opens the Book Maker, makes a book from a single dropped folder, or explains other drops
 * in a message box, and otherwise returns nothing so the command line runs. A dropped folder is
 * first checked with ReportFolder for the running system. Errors stop it there; otherwise the book
 * is written beside the folder with MakeBook after an optional replace prompt. Every text shown is
 * passed through DesktopWords, which turns console options in the advice into Book Maker terms.
 */
#include "desktop_start.h"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "book_maker.h"
#include "paths.h"
#include "platform/desktop.h"

namespace pagimor::pack {
namespace {

namespace stdfs = std::filesystem;

// The title of every message box shown here.
constexpr const char* kTitle = "Pagimor";
// A message box shows this many findings; the window shows them all.
constexpr std::size_t kShownFindings = 8;

// Collects the findings of one kind into box text, each preceded by a blank line so callers can
// append it after a colon. Only the first kShownFindings are shown; with 11 errors, 8 are shown
// followed by "… and 3 more".
std::string FindingsText(const std::vector<Finding>& findings, FindingKind kind, const std::string& folder) {
  std::string text;
  std::size_t shown = 0;
  std::size_t all = 0;
  for (const Finding& finding : findings) {
    if (finding.kind != kind) continue;
    ++all;
    // shown still counts past the limit, but only the comparison uses it.
    if (shown++ < kShownFindings) text += "\n\n" + DesktopWords(FindingText(finding, folder));
  }
  if (all > kShownFindings) {
    text += "\n\n… and " + std::to_string(all - kShownFindings) + " more: the Book Maker lists them all";
  }
  return text;
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains from is not matched
  // again; removing "--exclude " resumes at the same spot.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

int MakeDroppedBook(const std::string& folderText) {
  const System system = OwnSystem();
  std::error_code ec;
  // Normalizing turns a dropped "C:\books\site\." or "site/../site" into one plain absolute path.
  stdfs::path folder = stdfs::absolute(ToPath(folderText), ec).lexically_normal();
  // A trailing separator leaves an empty filename; stepping to the parent makes filename() and
  // parent_path() name the folder and its container. A bare root such as "/" has no relative path
  // and is kept as it is.
  if (folder.filename().empty() && folder.has_relative_path()) folder = folder.parent_path();
  const std::string shown = PathText(folder);
  // The folder is checked only for the system the packer runs on, the same system the book is made
  // for below.
  const FolderReport report = ReportFolder(shown, {system});
  const bool errors = std::any_of(report.findings.begin(), report.findings.end(),
                                  [](const Finding& f) { return f.kind == FindingKind::Error; });
  if (errors) {
    proc::ShowDesktopMessage(kTitle, "No book was made from " + shown + ":" +
                                         FindingsText(report.findings, FindingKind::Error, shown),
                             proc::DesktopMessage::Error);
    return 1;
  }
  // The book goes into the folder's parent, named by DefaultBookName, so it sits beside the
  // dropped folder.
  const stdfs::path output = folder.parent_path() / ToPath(DefaultBookName(shown, system));
  const std::string outputText = PathText(output);
  const std::string name = PathText(output.filename());
  // The reader is asked only when the file already exists; declining returns 1 without writing
  // anything.
  if (stdfs::exists(output, ec) &&
      !proc::ShowDesktopMessage(kTitle, name + " is already in " + PathText(folder.parent_path()) + ". Replace it?",
                                proc::DesktopMessage::Question)) {
    return 1;
  }
  // A default token that nothing signals, so MakeBook runs to its end.
  const StopToken never;
  const BookOutcome outcome = MakeBook(shown, system, outputText, "", {}, never);
  if (outcome.status != BookOutcome::Status::Written) {
    std::string why;
    // The maker's messages get the same desktop wording as the findings.
    for (const std::string& message : outcome.messages) why += "\n\n" + DesktopWords(message);
    proc::ShowDesktopMessage(kTitle, name + " was not made:" + why, proc::DesktopMessage::Error);
    return 1;
  }
  // The file and byte counts come from the earlier ReportFolder, not from MakeBook.
  std::string text = "Wrote " + name + ", a book for " + std::string(SystemName(system)) + ", in " +
                     PathText(folder.parent_path()) + ": " + std::to_string(report.files) + (report.files == 1 ? " file, " : " files, ") +
                     std::to_string(report.bytes) + " bytes of pages.";
  // Warnings do not stop the book; they are appended to the success message.
  const std::string warnings = FindingsText(report.findings, FindingKind::Warning, shown);
  if (!warnings.empty()) text += "\n\nMind what will not work for its readers:" + warnings;
  proc::ShowDesktopMessage(kTitle, text, proc::DesktopMessage::Information);
  return 0;
}

}  // namespace

// The longer phrases that contain "--exclude" are replaced first; the final step then strips every
// remaining "--exclude ", so " --exclude "*.map" (3 files)" from the crowded-folder advice reads "
// "*.map" (3 files)".
std::string DesktopWords(std::string text) {
  constexpr std::string_view kMaker = "the Book Maker (pagimor-maker.exe)";
  ReplaceAll(text, "leave out what the pages do not load with --exclude PATTERN",
             "leave out what the pages do not load: open the folder in " + std::string(kMaker) +
                 " and add a pattern under Leave out");
  ReplaceAll(text, "leave it out with --exclude", "leave it out under Leave out in " + std::string(kMaker));
  ReplaceAll(text, "by default or by --exclude", "by default or by a pattern");
  ReplaceAll(text, "name one with --viewer", "keep pagimor.exe beside pagimor-pack.exe, as the zip has it");
  ReplaceAll(text, "make it with 'create --for linux'", "make a Linux book in " + std::string(kMaker));
  // What is left: the patterns that would do, named bare.
  ReplaceAll(text, "--exclude ", "");
  return text;
}

std::optional<int> RunFromDesktop(const std::vector<std::string>& args) {
  // Started from a console: the caller runs the command line as usual.
  if (!proc::StartedFromDesktop()) return std::nullopt;
  std::error_code ec;
  if (args.empty()) {
    // The console is left before any window or other program appears.
    proc::LeaveOwnConsole();
    // The Book Maker's file name follows the running system; 0 is returned as soon as it starts.
    if (proc::StartProgramBeside(OwnSystem() == System::Windows ? "pagimor-maker.exe" : "pagimor-maker", {})) {
      return 0;
    }
    proc::ShowDesktopMessage(kTitle,
                             "pagimor-pack makes books from a console (pagimor-pack --help says how), and the Book "
                             "Maker, pagimor-maker.exe, which makes them in a window, is not beside it.",
                             proc::DesktopMessage::Error);
    return 1;
  }
  // Exactly one argument that does not look like an option and names an existing folder counts as
  // a dropped folder.
  if (args.size() == 1 && !args[0].starts_with("-") && stdfs::is_directory(ToPath(args[0]), ec)) {
    proc::LeaveOwnConsole();
    return MakeDroppedBook(args[0]);
  }
  // Something else dropped on it (a file, several things at once: whole
  // paths that are there) is answered in a message box too, rather than
  // in a console that closes before it can be read.
  const bool dropped = std::all_of(args.begin(), args.end(), [](const std::string& arg) {
    std::error_code missing;
    // Drops arrive as absolute paths that exist; any relative path, option or missing name means
    // the packer was not given a drop, and the command line handles it.
    return ToPath(arg).is_absolute() && stdfs::exists(ToPath(arg), missing);
  });
  if (!dropped) return std::nullopt;
  proc::LeaveOwnConsole();
  // One path gives "<name> is not a folder"; several give "3 things were dropped at once" for
  // three.
  const std::string what = args.size() == 1 ? PathText(ToPath(args[0]).filename()) + " is not a folder"
                                            : std::to_string(args.size()) + " things were dropped at once";
  proc::ShowDesktopMessage(kTitle,
                           "No book was made: " + what +
                               ". Drop the one folder that holds the book's index.html on pagimor-pack.exe, or open "
                               "it in the Book Maker (pagimor-maker.exe).",
                           proc::DesktopMessage::Error);
  return 1;
}

}  // namespace pagimor::pack
