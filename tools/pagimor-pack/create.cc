// Writes a book: the viewer followed by an archive of every file of a
// folder tree, keeping every rule that the viewer's reader relies on.

#include <algorithm>
#include <cstring>
#include <array>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "commands.h"
#include "console.h"
#include "findings.h"
#include "leave_out.h"
#include "paths.h"
#include "pages.h"
#include "pe.h"
#include "tree.h"
#include "platform/file.h"
#include "platform/process.h"
#include "platform/sha256.h"
#include "platform/text.h"
#include "report.h"
#include "vxwebtest/archive.h"
#include "vxwebtest/search.h"
#include "vxwebtest/writer.h"

namespace pagimor::pack {
namespace {

namespace stdfs = std::filesystem;

// The part of the viewer that goes into the book. A signed viewer goes in
// without its signature: the archive after it would break the signature
// anyway, and a book whose security entry still pointed into its middle
// could not be signed afresh. Its security entry and the checksum that came
// with the signature are written as zeros, as in a program never signed.
struct ViewerCopy {
  struct Zeros {
    std::int64_t offset;
    std::int64_t length;
  };
  std::int64_t size = 0;     // copied from its start
  std::vector<Zeros> zeros;  // in place of the viewer's bytes, in file order
};

// The books' offsets are signed 32-bit: the whole file stays below this.
constexpr std::int64_t kBookLimit = std::int64_t{1} << 31;
// Each file is read in blocks of this size: large enough that the system
// calls cost little beside the digest, small enough to stay in the cache
// while the block is hashed, searched and written.
constexpr std::size_t kCopyBlock = 256 * 1024;

// The book's path: -o BOOK, or FOLDER's default name in the folder -o
// names, or in the current folder. A Windows book's name ends in .exe,
// without which Windows does not start it.
struct BookName {
  std::string path;
  bool exeAdded = false;
};
BookName NameBook(const std::string& given, const std::string& folder, System system) {
  BookName name{given.empty() ? DefaultBookName(folder, system) : given};
  std::error_code ec;
  if (!given.empty() && stdfs::is_directory(ToPath(given), ec)) {
    name.path = PathText(ToPath(given) / ToPath(DefaultBookName(folder, system)));
  }
  std::string ending = name.path.substr(name.path.size() - std::min<std::size_t>(4, name.path.size()));
  for (char& c : ending) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
  if (system == System::Windows && ending != ".exe") {
    name.path += ".exe";
    name.exeAdded = true;
  }
  return name;
}

// Refuses a book that would take the place of something it must not: the
// viewer (the next create would find a book where its viewer was), a file
// inside FOLDER (the next create would pack the book into itself), or
// anything that is not a plain file. Paths are compared as the files they
// name, whatever their spelling.
bool CheckOutput(const std::string& outputText, const std::string& folderText, const std::string& viewerText,
                 bool defaultName) {
  const stdfs::path output = ToPath(outputText);
  const stdfs::path folder = ToPath(folderText);
  const stdfs::path viewerPath = ToPath(viewerText);
  std::error_code ec;
  // Such a name opens the device in every folder.
  if (fs::kDeviceNamesInEveryFolder && IsReservedDeviceName(FilePath(output.filename()))) {
    Complain(Quote(outputText) + " is a device on Windows, not a file; name the book otherwise");
    return false;
  }
  if (stdfs::is_directory(output, ec)) {
    Complain(Quote(outputText) + " is a folder; name the book with -o");
    return false;
  }
  const stdfs::file_status own = stdfs::symlink_status(output, ec);
  if (stdfs::exists(own) && !stdfs::is_regular_file(own) && !stdfs::is_symlink(own)) {
    Complain(Quote(outputText) + " is not a regular file; a book takes the place of a file only");
    return false;
  }
  if (stdfs::equivalent(output, viewerPath, ec)) {
    Complain(Quote(outputText) + " is the viewer " + Quote(viewerText) + " itself; write the book elsewhere");
    return false;
  }
  const stdfs::path absolute = stdfs::absolute(output, ec);
  if (ec) return true;  // creating the book will say what is wrong
  const stdfs::path parent = stdfs::weakly_canonical(absolute.parent_path(), ec);
  if (ec) return true;
  for (stdfs::path p = parent;; p = p.parent_path()) {
    if (stdfs::equivalent(p, folder, ec)) {
      // Packing the folder one stands in: the book goes beside it.
      const bool fromInside = defaultName && stdfs::equivalent(stdfs::current_path(ec), folder, ec);
      Complain(Quote(outputText) + " would be inside the folder " + Quote(folderText) +
               ", and the next book made from it would hold this one; write the book elsewhere" +
               (fromInside ? ", as with -o " + PathText(stdfs::path("..") / output.filename()) : std::string()));
      return false;
    }
    if (p == p.parent_path()) break;
  }
  return true;
}

// Opens the file whose bytes go into the book as the walk found it: beneath
// the folder held open, never through a link (a link's target was resolved
// by the walk), and only while it is still the file the walk checked.
// False after a message.
bool OpenSource(const fs::Folder& root, const SourceFile& file, fs::InputFile& input) {
  const fs::ErrorCode error = fs::OpenInTree(root, file.source, input);
  if (error == 0 && input.Identity() == file.identity) return true;
  // A failure while the walk's file still stands there is the file's own;
  // anything else means the tree changed under the packer.
  const std::optional<fs::FileIdentity> now = fs::IdentityOf(file.filePath);
  if (error != 0 && now == file.identity) {
    Complain(Quote(file.path) + ": cannot be read: " + fs::ErrorText(error) + "; make it readable, or leave it out with --exclude");
  } else {
    Complain(Quote(file.path) + ": changed while it was packed; pack again");
  }
  input = fs::InputFile();
  return false;
}

// A fixed order makes the output reproducible. The last entry ends at the
// first end-of-archive marker after its start, so the last file must not
// hold one: the latest file in name order that holds none goes last. The
// writer checks again what it actually reads.
bool OrderFiles(const fs::Folder& root, std::vector<SourceFile>& files, std::string_view endMarker) {
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.utf8Name < b.utf8Name; });
  for (auto it = files.end(); it != files.begin();) {
    --it;
    fs::InputFile input;
    if (!OpenSource(root, *it, input)) return false;
    const std::optional<std::int64_t> at = FindInFile(input, endMarker);
    if (!at) {
      Complain(Quote(it->path) + ": cannot be read: " + fs::ErrorText(input.error()));
      return false;
    }
    if (*at < 0) {
      std::rotate(it, it + 1, files.end());
      return true;
    }
  }
  Complain("every file holds the end-of-archive marker, and the last file of a book cannot; "
           "change one so that it does not, or leave it out with --exclude");
  return false;
}

// Windows takes names that differ only in letter case for one file: in the
// book folder the later would replace the earlier. That holds for whole
// paths, and for a file whose path is, but for the case, a folder of
// another's: it would stand where that folder has to be made.
bool CheckLetterCase(const std::vector<SourceFile>& files) {
  PathClashes clashes(true);
  bool ok = true;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PathClashes::Clash clash = clashes.Add(files[i].name, static_cast<int>(i));
    if (clash.kind == PathClashes::Kind::None) continue;
    Complain(Quote(files[static_cast<std::size_t>(clash.other)].path) + " and " + Quote(files[i].path) + ": " +
             LetterCaseClashText(clash.kind == PathClashes::Kind::FileAndFolder) + "; rename one");
    ok = false;
  }
  return ok;
}

ViewerCopy PlanViewerCopy(const fs::InputFile& viewer) {
  ViewerCopy plan{viewer.Size(), {}};
  const std::optional<SecurityDirectory> security = ReadSecurityDirectory(viewer);
  if (security && security->tableSize > 0 && security->tableOffset >= security->entryOffset + 8 &&
      security->tableOffset + security->tableSize == plan.size && IsCertificateTable(viewer, security->tableOffset)) {
    plan.size = security->tableOffset;
    plan.zeros = {{security->checksumOffset, 4}, {security->entryOffset, 8}};
  }
  return plan;
}

// The book file as the archive writer's sink.
class FileSink final : public ArchiveSink {
 public:
  explicit FileSink(fs::OutputFile& out) : out_(out) {}
  bool Put(std::span<const std::uint8_t> bytes) override { return out_.Write(bytes); }

 private:
  fs::OutputFile& out_;
};

// Copies the bytes of from between begin and end; false after a message.
bool CopyViewerPart(fs::OutputFile& out, const fs::InputFile& from, std::int64_t begin, std::int64_t end,
                    const std::string& output) {
  std::vector<std::uint8_t> buffer(kCopyBlock);
  switch (fs::CopyRange(from, begin, end - begin, out, buffer)) {
    case fs::CopyResult::Done:
      return true;
    case fs::CopyResult::ReadFailed:
      Complain(from.error() == 0 ? std::string("the viewer changed while the book was written; pack again")
                                 : "cannot read the viewer: " + fs::ErrorText(from.error()));
      return false;
    case fs::CopyResult::WriteFailed:
      Complain("cannot write " + Quote(output) + ": " + fs::ErrorText(out.error()));
      return false;
  }
  return false;
}

// Writes the viewer and then the archive, every file read once, straight
// into the book, its digest and the check for markers; false after a
// message. What fails here leaves the temporary file to the caller.
bool WriteBook(fs::OutputFile& out, const std::string& output, const fs::InputFile& viewer,
               const ViewerCopy& viewerCopy, const fs::Folder& root, const std::vector<SourceFile>& files,
               std::int64_t total, bool quiet, const std::function<bool(int, int)>& onFile) {
  std::int64_t copied = 0;
  for (const ViewerCopy::Zeros& zeros : viewerCopy.zeros) {
    if (!CopyViewerPart(out, viewer, copied, zeros.offset, output)) return false;
    if (!out.Write(std::string(static_cast<std::size_t>(zeros.length), '\0'))) {
      Complain("cannot write " + Quote(output) + ": " + fs::ErrorText(out.error()));
      return false;
    }
    copied = zeros.offset + zeros.length;
  }
  if (!CopyViewerPart(out, viewer, copied, viewerCopy.size, output)) return false;

  FileSink sink(out);
  ArchiveWriter writer(sink, static_cast<int>(files.size()));
  const auto failed = [&](ArchiveWriter::Status status) {
    if (status == ArchiveWriter::Status::SinkFailed) {
      Complain("cannot write " + Quote(output) + ": " + fs::ErrorText(out.error()));
    } else if (status == ArchiveWriter::Status::NoDigest) {
      Complain("the system cannot compute the book's SHA-256 digest");
    }
    return status != ArchiveWriter::Status::Ok;
  };
  if (failed(writer.Begin())) return false;
  Progress progress("packing", quiet ? 0 : total);
  std::vector<std::uint8_t> buffer(kCopyBlock);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const SourceFile& file = files[i];
    fs::InputFile input;
    if (!OpenSource(root, file, input) || failed(writer.BeginEntry(file.name))) return false;
    for (;;) {
      const std::int64_t got = input.ReadAt(writer.dataSize(), buffer);
      if (got < 0) {
        Complain(Quote(file.path) + ": cannot be read: " + fs::ErrorText(input.error()));
        return false;
      }
      if (got == 0) break;
      const ArchiveWriter::Status status = writer.Data(std::span(buffer).first(static_cast<std::size_t>(got)));
      if (status == ArchiveWriter::Status::HoldsMarker) {
        // The walk checked the last file for the end-of-archive marker, so
        // finding one now means it was edited since.
        Complain(Quote(file.path) + (writer.markerIsEnd()
                                         ? ": changed while it was packed; pack again"
                                         : ": holds the entry terminator at offset " +
                                               std::to_string(writer.markerOffset()) +
                                               ", which a book's data cannot carry; change the file or leave it out "
                                               "with --exclude"));
        return false;
      }
      if (failed(status)) return false;
      if (viewerCopy.size + writer.size() + static_cast<std::int64_t>(kSealLength) >= kBookLimit) {
        Complain(Quote(file.path) + ": grew while it was packed, and the book would reach 2 GiB; pack again");
        return false;
      }
    }
    if (failed(writer.EndEntry())) return false;
    progress.Step(static_cast<int>(i + 1), static_cast<int>(files.size()));
    if (onFile && !onFile(static_cast<int>(i + 1), static_cast<int>(files.size()))) return false;
  }
  // The trailer: a signature made later stands after it.
  return !failed(writer.Finish());
}

}  // namespace

int Create(const CreateOptions& options) {
  // Held open from before the walk until the last file is read: every file
  // is read beneath it. A trailing separator lets FOLDER itself be a link.
  if (const std::string problem = FolderProblem(options.folder); !problem.empty()) {
    Complain(problem);
    return kExitBadInput;
  }
  fs::Folder root;
  if (!root.Open(FilePath(ToPath(options.folder)) + fs::kSeparator)) {
    Complain(Quote(options.folder) + ": cannot be read: " + fs::ErrorText(root.error()));
    return kExitBadInput;
  }
  std::vector<SourceFile> files;
  TreeSummary summary;
  const bool collected = CollectTree(options.folder, options.excludes, files, &summary);
  PrintFindings(IdlePatternWarnings(summary, options.folder), options.folder);
  if (!collected) return kExitBadInput;

  const std::optional<std::string> found =
      options.viewer.empty() ? FindViewer(options.system.value_or(OwnSystem())) : options.viewer;
  if (!found) return kExitBadInput;
  const std::string& viewerPath = *found;

  const Bytes header = UnshiftMarker(HeaderMarkerKey());
  const Bytes terminator = UnshiftMarker(EntryTerminatorKey());
  const Bytes endMarker = UnshiftMarker(EndOfArchiveMarkerKey());

  const fs::InputFile viewer(FilePath(ToPath(viewerPath)));
  if (!viewer.is_open()) {
    Complain("cannot open the viewer " + Quote(viewerPath) + ": " + OpenProblem(viewerPath, viewer.error()) +
             (options.viewer.empty() ? "; name one with --viewer" : ""));
    return kExitBadInput;
  }
  const std::optional<System> system = CheckViewer(viewer, viewerPath);
  if (!system || !MatchesRequest(*system, options.system, viewerPath)) return kExitBadInput;
  // The reader searches the header marker and the first terminator from the
  // file's first byte: a viewer holding either could never open its book.
  for (const auto& [marker, what] : {std::pair{std::string_view(header), "the header marker"},
                                     std::pair{std::string_view(terminator), "the entry terminator"}}) {
    const std::optional<std::int64_t> at = FindInFile(viewer, marker);
    if (!at) {
      Complain("cannot read the viewer " + Quote(viewerPath) + ": " + fs::ErrorText(viewer.error()));
      return kExitBadInput;
    }
    if (*at >= 0) {
      Complain("the viewer " + Quote(viewerPath) + " holds " + what + " at offset " + std::to_string(*at) +
               "; it cannot carry a book");
      return kExitBadInput;
    }
  }
  if (IsWindowsProgram(viewer) && !CheckLetterCase(files)) return kExitBadInput;
  PrintFindings(FindWarnings(files, {*system}), options.folder);
  const BookName named = NameBook(options.output, options.folder, *system);
  const std::string& output = named.path;
  if (!CheckOutput(output, options.folder, viewerPath, options.output.empty())) return kExitBadInput;

  const ViewerCopy viewerCopy = PlanViewerCopy(viewer);
  std::int64_t total = viewerCopy.size + HeaderLength(static_cast<int>(files.size()));
  std::int64_t data = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    total += EntryLength(files[i].name.size(), files[i].size, i + 1 == files.size());
    data += files[i].size;
  }
  total += static_cast<std::int64_t>(kSealLength);
  if (total >= kBookLimit) {
    Complain("the book would be " + std::to_string(total) + " bytes; a book stays below 2 GiB (" +
             std::to_string(kBookLimit) + " bytes): leave some files out with --exclude, or make two books");
    return kExitBadInput;
  }

  if (!OrderFiles(root, files, endMarker)) return kExitBadInput;
  if (options.beforeRead) options.beforeRead();

  // Written beside the target and renamed into place only when complete, so
  // a failure never leaves a partial book; what a killed run of the same
  // book left goes first.
  const std::u16string target = FilePath(ToPath(output));
  fs::RemoveStalePartials(target);
  proc::RemoveOnStop partial;
  fs::OutputFile out;
  if (!out.CreateTempBeside(target)) {
    partial.Watch(nullptr);
    Complain("cannot write " + Quote(output) + ": " + fs::ErrorText(out.error()));
    return kExitBadInput;
  }
  const std::u16string temp = out.path();
  partial.Watch(&temp);
  // Runnable whatever the viewer file's bits (a viewer taken from a
  // package or a download may have none), and never set-user or set-group:
  // a book is the author's content, not a trusted program.
  if (!WriteBook(out, output, viewer, viewerCopy, root, files, data, options.quiet, options.onFile)) {
    out.Close();
    fs::RemoveFile(temp);
    return kExitBadInput;
  }
  const bool moded = out.SetMode(BookMode());
  const fs::ErrorCode writeError = out.error();
  const bool closed = out.Close();
  const fs::ErrorCode renameError = moded && closed ? fs::RenameFile(temp, target) : 0;
  if (!moded || !closed || renameError != 0) {
    const fs::ErrorCode code = writeError != 0 ? writeError : (out.error() != 0 ? out.error() : renameError);
    fs::RemoveFile(temp);
    Complain("cannot write " + Quote(output) + ": " + fs::ErrorText(code));
    return kExitBadInput;
  }
  std::int64_t written = 0;
  {
    const fs::InputFile book(target);
    written = book.Size();
  }
  if (!options.quiet) {
    ReportBook({output, files.size(), written >= 0 ? written : total, *system, summary.leftOut,
                PatternsNamed(options.folder, options.excludes), named.exeAdded});
  }
  return kExitOk;
}

}  // namespace pagimor::pack
