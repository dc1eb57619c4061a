/*
 * Wraps the packer's commands so that a window can use them and get their results back as data.
 * Each call sets up a MessageSink on the calling thread before running the command code, so any
 * text that code passes to Complain is collected here instead of being written to stderr. The sink
 * lasts until the call returns. Every call reads the folder's leave-out file through
 * WithLeaveOutFile, so the files it sees match what the command line would pack.
 */
#include "book_maker.h"

#include "commands.h"
#include "console.h"
#include "leave_out.h"
#include "tree.h"

namespace pagimor::pack {

FolderReport ReportFolder(const std::string& folder, const std::vector<System>& systems) {
  FolderReport report;
  const std::vector<std::string> excludes = WithLeaveOutFile(folder, {});
  std::vector<SourceFile> files;
  // Tree problems are dropped here, so the counts cover only the files that were collected.
  CollectTree(folder, excludes, files, [](const TreeProblem&) {});
  report.files = files.size();
  for (const SourceFile& file : files) report.bytes += file.size;
  report.findings = CheckFolder(folder, excludes, systems);
  return report;
}

ViewerLookup LookForViewer(System system) {
  ViewerLookup lookup;
  // Each message replaces the last one, so if FindViewer complains more than once, only its final
  // complaint is kept.
  const MessageSink sink([&lookup](std::string_view text) { lookup.problem = text; });
  lookup.path = FindViewer(system);
  return lookup;
}

BookOutcome MakeBook(const std::string& folder, System system, const std::string& output, const std::string& viewer,
                     const std::function<void(int, int)>& progress, const StopToken& stop) {
  BookOutcome outcome;
  const MessageSink sink([&outcome](std::string_view text) {
    // The warnings are the report's, which the window shows already.
    if (!text.starts_with("warning")) outcome.messages.emplace_back(text);
  });
  CreateOptions options;
  options.folder = folder;
  options.excludes = WithLeaveOutFile(folder, {});
  options.system = system;
  options.output = output;
  options.viewer = viewer;
  options.quiet = true;
  // Once Stop has been called, this returns false and Create ends after the current file. Create
  // reports nothing when it stops this way.
  options.onFile = [&progress, &stop](int done, int total) {
    if (progress) progress(done, total);
    return !stop.stopped();
  };
  const int code = Create(options);
  if (code == kExitOk) {
    outcome.status = BookOutcome::Status::Written;
  } else if (stop.stopped() && outcome.messages.empty()) {
    outcome.status = BookOutcome::Status::Stopped;
  }
  return outcome;
}

std::vector<std::string> PreviewFolder(const std::string& folder) {
  std::vector<std::string> messages;
  const MessageSink sink([&messages](std::string_view text) {
    if (!text.starts_with("warning")) messages.emplace_back(text);
  });
  CreateOptions options;
  options.folder = folder;
  options.excludes = WithLeaveOutFile(folder, {});
  options.quiet = true;
  // The exit code is ignored; any failure is reported only through the collected messages.
  Preview(options);
  return messages;
}

}  // namespace pagimor::pack
