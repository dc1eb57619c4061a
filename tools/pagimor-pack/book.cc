// Reads books through the viewer's own archive reader: what the packer
// lists, extracts and verifies is exactly what the viewer would see.
#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.h"
#include "console.h"
#include "paths.h"
#include "pages.h"
#include "pe.h"
#include "platform/file.h"
#include "platform/text.h"
#include "viewers.h"
#include "vxwebtest/search.h"
#include "vxwebtest/walk.h"

namespace pagimor::pack {
namespace {

namespace stdfs = std::filesystem;

// False after a message when the book is no file the reader can read.
bool OpenBook(const std::string& book) {
  const fs::InputFile file(FilePath(ToPath(book)));
  if (!file.is_open()) {
    Complain("cannot open " + book + ": " + OpenProblem(book, file.error()));
    return false;
  }
  return true;
}

std::string SizeColumn(std::int64_t size) {
  std::string text = std::to_string(size);
  return std::string(text.size() < 12 ? 12 - text.size() : 0, ' ') + text;
}

// Bytes after the end-of-archive marker are a signature when the book is a
// signed Windows program: its security entry points at a certificate table
// that fills the rest of the file, after at most the zeros that align it.
// The size of that table, or nothing when the bytes are something else.
std::optional<std::int64_t> SignatureAfter(const ArchiveReader& reader, const fs::InputFile& book,
                                          std::int64_t archiveEnd) {
  constexpr std::int64_t kAlignment = 8;
  const std::optional<SecurityDirectory> security = ReadSecurityDirectory(book);
  if (!security || security->tableSize == 0) return std::nullopt;
  const std::int64_t gap = security->tableOffset - archiveEnd;
  if (gap < 0 || gap >= kAlignment || security->tableOffset + security->tableSize != book.Size()) return std::nullopt;
  const Bytes padding = reader.ReadBytes(archiveEnd, static_cast<std::size_t>(gap));
  if (padding != Bytes(static_cast<std::size_t>(gap), '\0') || !IsCertificateTable(book, security->tableOffset)) {
    return std::nullopt;
  }
  return security->tableSize;
}

bool IsUpperHex(std::string_view text) {
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// What list and verify say of the book's digest.
const char* SealLine(const SealCheck& seal) {
  switch (seal.state) {
    case SealCheck::State::Holds:
      return "SHA-256 digest: holds";
    case SealCheck::State::Broken:
      return "SHA-256 digest: does not hold";
    case SealCheck::State::Unsealed:
      break;
  }
  return "SHA-256 digest: none (the book does not check itself)";
}

// The system a book is for, which is its viewer's, as list and verify name it.
std::string SystemOf(const fs::InputFile& book) {
  const std::optional<System> system = ProgramSystem(book);
  return system ? std::string(SystemName(*system)) : std::string("unknown");
}

// What the bytes after the archive (and its trailer) are likely to be, for
// a book where they are neither a trailer nor a signature.
std::string WhatFollows(const ArchiveReader& reader, const SealCheck& seal, std::int64_t archiveEnd,
                        std::int64_t after) {
  if (seal.state != SealCheck::State::Unsealed) {
    return " bytes follow the SHA-256 digest after the end-of-archive marker; they were added after packing: "
           "pack the book again, or sign it again if they are a signature";
  }
  // Another writer's last file that held the marker: the archive would end
  // again, further on, at the real one.
  const std::int32_t start = static_cast<std::int32_t>(std::min<std::int64_t>(archiveEnd, INT32_MAX));
  if (reader.FindMarkerFrom(UnshiftMarker(EndOfArchiveMarkerKey()), start) != kNotFound) {
    return " bytes follow the end-of-archive marker, among them another end-of-archive marker: the last file "
           "holds the marker in its data, and the viewer cuts it there; pack the book again";
  }
  const Bytes tail = reader.ReadBytes(archiveEnd, static_cast<std::size_t>(std::min<std::int64_t>(after, 64)));
  const std::string_view prefix = kSealPrefix.substr(0, 7);
  if (static_cast<std::size_t>(after) == kSealLength || std::string_view(tail).starts_with(prefix)) {
    return " bytes follow the end-of-archive marker where a SHA-256 digest stands, but they are not one: the "
           "digest is damaged; pack the book again";
  }
  return " bytes follow the end-of-archive marker that are neither a SHA-256 digest nor a signature; they were "
         "added after packing: pack the book again";
}

// One entry's file, from its making to its last byte.
struct EntryCopy {
  std::u16string name;
  fs::OutputFile out;
  int index = 0;
  std::int64_t offset = 0;  // of its data in the book
  std::int64_t length = 0;
  fs::CopyResult result = fs::CopyResult::Done;
  fs::ErrorCode error = 0;  // why it failed, when it did
  bool closed = false;  // written whole and closed
  bool copied = false;  // copied before it was put in the queue
};

// Copies the bytes of an entry from the book inside the kernel, as cp
// copies them, and closes its file.
void CopyEntry(const fs::InputFile& book, std::span<std::uint8_t> buffer, EntryCopy& file) {
  file.result = fs::CopyRange(book, file.offset, file.length, file.out, buffer);
  file.closed = file.result == fs::CopyResult::Done && file.out.Close();
  if (!file.closed) file.error = file.result == fs::CopyResult::ReadFailed ? book.error() : file.out.error();
}

// Copies entries on a thread of its own, in the order they are put, while
// the caller's search goes on through the book; the caller takes each back
// in the same order. A few are kept in flight, so that the copies follow
// one another without waiting for the search. Without a thread to be had,
// each copy is made as it is put.
class CopyQueue {
 public:
  // The copier reads the book through a handle of its own, which nothing
  // else uses meanwhile.
  explicit CopyQueue(std::u16string_view book) : book_(book) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Copied as they come, on the caller's thread.
    }
  }
  CopyQueue(const CopyQueue&) = delete;
  CopyQueue& operator=(const CopyQueue&) = delete;
  ~CopyQueue() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      skip_ = true;
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  [[nodiscard]] bool pending() const { return taken_ < put_; }
  [[nodiscard]] bool full() const { return put_ - taken_ >= kInFlight; }
  // How many put have not been copied yet.
  [[nodiscard]] std::size_t behind() {
    if (!thread_.joinable()) return 0;
    const std::lock_guard lock(mutex_);
    return put_ - copied_;
  }

  // Only when not full. A file copied already (file.copied) only keeps its
  // place in the order.
  void Put(EntryCopy file) {
    EntryCopy& slot = slots_[put_ % kInFlight];
    slot = std::move(file);
    ++put_;
    if (!thread_.joinable()) {
      if (!slot.copied) CopyEntry(book_, buffer_, slot);
      return;
    }
    {
      const std::lock_guard lock(mutex_);
      queued_ = put_;
    }
    changed_.notify_all();
  }

  // The oldest copy put and not taken back, once it is done: waits for it
  // when wait, else gives nothing while it runs.
  std::optional<EntryCopy> Take(bool wait) {
    if (!pending()) return std::nullopt;
    if (thread_.joinable()) {
      std::unique_lock lock(mutex_);
      if (!wait && copied_ <= taken_) return std::nullopt;
      while (copied_ <= taken_) changed_.wait_for(lock, kPatience);
    }
    return std::move(slots_[taken_++ % kInFlight]);
  }

  // Copies not started yet are not made: their files are to go.
  void Skip() {
    const std::lock_guard lock(mutex_);
    skip_ = true;
  }

 private:
  static constexpr std::size_t kInFlight = 8;
  // The waits are timed ones, in a loop like any wait for a condition: the
  // untimed wait would make the packer need a newer C++ library
  // (GLIBCXX_3.4.30) than the systems it runs on carry.
  static constexpr std::chrono::seconds kPatience{1};

  void Run() {
    for (std::size_t next = 0;; ++next) {
      bool skip = false;
      {
        std::unique_lock lock(mutex_);
        while (!stop_ && queued_ <= next) changed_.wait_for(lock, kPatience);
        if (stop_) return;
        skip = skip_;
      }
      if (EntryCopy& slot = slots_[next % kInFlight]; !skip && !slot.copied) CopyEntry(book_, buffer_, slot);
      {
        const std::lock_guard lock(mutex_);
        copied_ = next + 1;
      }
      changed_.notify_all();
    }
  }

  const fs::InputFile book_;
  // The copier's alone: the kernel copies, this is for where it cannot.
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64 * 1024);
  // A slot is the caller's until it is queued, the copier's until it is
  // copied, and the caller's again once copied.
  std::array<EntryCopy, kInFlight> slots_;
  std::size_t put_ = 0;    // the caller's alone
  std::size_t taken_ = 0;  // the caller's alone
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t queued_ = 0;  // under mutex_: how many the copier may take
  std::size_t copied_ = 0;  // under mutex_: how many it has done
  bool skip_ = false;       // under mutex_
  bool stop_ = false;       // under mutex_
  std::thread thread_;      // last: it starts once all the above stands
};

// Writes every entry of a book into a folder. The walk's search finds where
// an entry's data ends; its bytes are then copied by the copy queue while
// the search goes on through the next entries here, so that searching and
// copying take place at the same time, and where the kernel copies (on
// Linux) no byte of the data passes through this program's memory twice.
// Files are finished in the book's order: a failure leaves what came
// before it whole and nothing after it.
class EntryFiles final : public WalkVisitor {
 public:
  EntryFiles(const ArchiveReader& reader, const fs::Folder& root, std::u16string folder, Progress& progress)
      : reader_(reader), root_(root), folder_(std::move(folder)), progress_(progress), book_(reader.container()) {}
  EntryFiles(const EntryFiles&) = delete;
  EntryFiles& operator=(const EntryFiles&) = delete;
  ~EntryFiles() override { Abandon(); }

  void BeforeDataSearch(const ArchiveEntry& entry) override {
    searched_ = {};
    searched_.name = entry.name;
    // A refused name makes nothing: the walk stops at it.
    made_ = !reader_.aborted() && entry.name != kRefusedName;
    if (made_) created_ = fs::CreateInTree(root_, entry.name, searched_.out, kFileMode, kFolderMode);
  }

  bool OnEntry(const ArchiveWalk& walk, std::string& error) override {
    const ArchiveEntry& entry = walk.entries.back();
    count_ = walk.count;
    const bool made = made_ && created_ == 0;
    made_ = false;
    // A copy that failed before this entry is the failure to tell.
    if (!TakeBack(made ? Wait::No : Wait::All, error)) {
      searched_.out = fs::OutputFile();
      fs::RemoveInTree(root_, entry.name);
      return false;
    }
    if (!made) {
      fs::RemoveInTree(root_, entry.name);
      error = WriteProblem(entry.name, created_);
      return false;
    }
    searched_.index = entry.index;
    searched_.offset = entry.dataStart;
    // The first entry's terminator is searched from the file's first byte,
    // and may stand before its data: such an entry is empty.
    searched_.length = std::max<std::int64_t>(entry.size(), 0);
    EntryCopy file = std::move(searched_);
    searched_ = {};
    // A small file with nothing before it in flight is copied at once:
    // handing it over would cost more than it saves.
    if (!queue_.pending() && file.length < kCopyAside) {
      CopyEntry(book_, buffer_, file);
      return Settle(std::move(file), error);
    }
    if (queue_.full() && !TakeBack(Wait::Oldest, error)) {
      file.out = fs::OutputFile();
      fs::RemoveInTree(root_, file.name);
      return false;
    }
    // Copying takes longer than searching: once the copier is behind, this
    // thread copies too, rather than wait for it.
    if (queue_.behind() >= kCopierBehind) {
      CopyEntry(book_, buffer_, file);
      file.copied = true;
    }
    queue_.Put(std::move(file));
    return true;
  }

  // After a whole walk: waits for the last copies; the reason in error when
  // one failed.
  void Finish(std::string& error) { TakeBack(Wait::All, error); }

  // After a failed walk: the copies in flight end first; a file they could
  // not finish goes, with those after it, and the reason, which comes first
  // in the book, is returned. The file of an entry whose end was never
  // found goes too.
  std::string Abandon() {
    std::string copyFailed;
    TakeBack(Wait::All, copyFailed);
    if (made_) {
      made_ = false;
      searched_.out = fs::OutputFile();
      if (created_ == 0) fs::RemoveInTree(root_, searched_.name);
    }
    return copyFailed;
  }

 private:
  // Files and folders as any program makes them, less the umask: only the
  // viewer's own book folder is private.
  static constexpr unsigned kFileMode = 0666;
  static constexpr unsigned kFolderMode = 0777;
  // Files from this size up are always copied beside the search.
  static constexpr std::int64_t kCopyAside = 256 * 1024;
  // Copies waiting for the copier beyond which this thread copies too.
  static constexpr std::size_t kCopierBehind = 2;

  enum class Wait { No, Oldest, All };

  // Takes back the copies in flight that are done (the oldest, or all of
  // them, waiting for them); false, with the reason, at the first that
  // failed, after which every copy in flight is taken back and its file
  // removed.
  bool TakeBack(Wait wait, std::string& error) {
    bool waitNext = wait != Wait::No;
    while (queue_.pending()) {
      std::optional<EntryCopy> file = queue_.Take(waitNext);
      if (!file) return true;
      if (!Settle(std::move(*file), error)) {
        queue_.Skip();
        while (queue_.pending()) {
          EntryCopy after = std::move(*queue_.Take(true));
          after.out = fs::OutputFile();
          fs::RemoveInTree(root_, after.name);
        }
        return false;
      }
      waitNext = wait == Wait::All;
    }
    return true;
  }

  // A copied entry's progress, or its failure: a file that could not be
  // written whole goes, since a file cut short would pass for the book's
  // own.
  bool Settle(EntryCopy file, std::string& error) {
    if (file.closed) {
      progress_.Step(file.index + 1, count_);
      return true;
    }
    const fs::ErrorCode code = file.error;
    file.out = fs::OutputFile();
    fs::RemoveInTree(root_, file.name);
    if (file.result == fs::CopyResult::ReadFailed) {
      error = "cannot read the book" + (code != 0 ? ": " + fs::ErrorText(code) : std::string(": it ended early"));
    } else {
      error = WriteProblem(file.name, code);
    }
    return false;
  }

  std::string WriteProblem(const std::u16string& name, fs::ErrorCode code) const {
    const std::u16string target = fs::JoinPath(folder_, name);
    std::string problem = "cannot write " + PathText(ToPath(target));
    std::error_code ignored;
    const stdfs::file_status status = stdfs::symlink_status(ToPath(target), ignored);
    if (stdfs::is_directory(status)) {
      problem += ": a folder of that name is in the way";
    } else if (code != 0) {
      problem += ": " + fs::ErrorText(code);
    }
    return problem;
  }

  const ArchiveReader& reader_;
  const fs::Folder& root_;
  std::u16string folder_;
  Progress& progress_;
  const fs::InputFile book_;
  // For the small files copied here, where the kernel cannot copy.
  std::vector<std::uint8_t> buffer_ = std::vector<std::uint8_t>(64 * 1024);
  int count_ = 0;
  EntryCopy searched_;  // the entry whose end the search looks for
  bool made_ = false;
  fs::ErrorCode created_ = 0;
  CopyQueue queue_{reader_.container()};
};

}  // namespace

int List(const std::string& book) {
  if (!OpenBook(book)) return kExitBadInput;
  // A refused name is told once, below, with its entry and its rule.
  ConsoleHost host(book, false);
  bool aborted = false;
  const ArchiveReader reader(FilePath(ToPath(book)), host, aborted);
  std::vector<std::string> refused;
  // The walk goes on past a refused name, so that the digest is judged on
  // the whole archive: a name the viewer refuses does not make it wrong.
  const ArchiveWalk walk = WalkArchive(reader, {}, [&refused](const ArchiveEntry&, const std::string& problem) {
    refused.push_back(problem);
    return true;
  });
  const SealCheck seal = CheckSeal(reader, walk);
  if (!walk.error.empty()) {
    Complain(book + ": " + walk.error);
    if (seal.state == SealCheck::State::Broken) Print(std::string(SealLine(seal)) + "\n");
    return kExitBadInput;
  }
  std::int64_t total = 0;
  for (const ArchiveEntry& entry : walk.entries) {
    Print(SizeColumn(entry.size()) + "  " + (entry.refused ? std::string("(a name the viewer refuses)") : ToUtf8(entry.name)) + "\n");
    total += entry.size();
  }
  Print(SizeColumn(total) + "  bytes in " + std::to_string(walk.entries.size()) + " files\n");
  Print(std::string(SealLine(seal)) + "\n");
  Print("System: " + SystemOf(fs::InputFile(reader.container())) + "\n");
  for (const std::string& problem : refused) {
    Complain(book + ": " + problem + "; the viewer refuses the book, and it has to be packed again");
  }
  if (seal.state == SealCheck::State::Broken) {
    Complain(book + ": " + seal.problem);
    return kExitBadInput;
  }
  return refused.empty() ? kExitOk : kExitBadInput;
}

namespace {

// The first file of the book that the folder holds already and extracting
// would replace (an author's edited copy, say); empty when there is none.
// A folder in a file's place is not one: extracting stops there and says so.
std::string FirstReplaced(const std::string& book, const std::u16string& folder) {
  SilentArchiveHost quiet;
  bool aborted = false;
  const ArchiveReader reader(FilePath(ToPath(book)), quiet, aborted);
  std::string found;
  WalkArchive(reader, [&](const ArchiveWalk& sofar, std::string&) {
    const stdfs::path target = ToPath(fs::JoinPath(folder, sofar.entries.back().name));
    std::error_code ec;
    const stdfs::file_status status = stdfs::symlink_status(target, ec);
    if (ec || !stdfs::exists(status) || stdfs::is_directory(status)) return true;
    found = PathText(target);
    return false;
  });
  return found;
}

}  // namespace

int Extract(const std::string& book, const std::string& dir, bool quiet, bool force) {
  if (!OpenBook(book)) return kExitBadInput;
  // Checked before anything is written: nothing of DIR changes on refusal.
  // A folder that is not there yet, or empty, holds nothing to replace,
  // and the book need not be searched through twice.
  std::error_code absent;
  if (!force && !stdfs::is_empty(ToPath(dir), absent) && !absent) {
    if (const std::string replaced = FirstReplaced(book, FilePath(ToPath(dir))); !replaced.empty()) {
      Complain(Quote(replaced) + " is there already, and extracting " + book +
               " would replace it; extract into a new folder, or give --force to replace what is there");
      return kExitBadInput;
    }
  }
  std::error_code ec;
  stdfs::create_directories(ToPath(dir), ec);
  if (ec || !stdfs::is_directory(ToPath(dir), ec)) {
    Complain("cannot make the folder " + dir + (ec ? ": " + ec.message() : ""));
    return kExitBadInput;
  }
  ConsoleHost host(book);
  bool aborted = false;
  const ArchiveReader reader(FilePath(ToPath(book)), host, aborted);
  const std::u16string folder = FilePath(ToPath(dir));
  // DIR itself may be a link the user made; nothing below it is followed.
  fs::Folder root;
  if (!root.Open(folder + fs::kSeparator)) {
    Complain("cannot open the folder " + dir + ": " + fs::ErrorText(root.error()));
    return kExitBadInput;
  }
  Progress progress("extracting", quiet ? 0 : fs::InputFile(reader.container()).Size());
  EntryFiles files(reader, root, folder, progress);
  const ArchiveWalk walk = WalkArchive(reader, files);
  std::string error = walk.error;
  if (error.empty()) {
    files.Finish(error);
  } else if (std::string earlier = files.Abandon(); !earlier.empty()) {
    error = std::move(earlier);
  }
  if (!error.empty()) {
    Complain(book + ": " + error);
    return kExitBadInput;
  }
  return kExitOk;
}

int Verify(const std::string& book) {
  if (!OpenBook(book)) return kExitBadInput;
  // Every refused name is told below with its entry and its rule.
  ConsoleHost host(book, false);
  bool aborted = false;
  const ArchiveReader reader(FilePath(ToPath(book)), host, aborted);
  std::vector<std::string> problems;
  const auto problem = [&problems](std::string text) { problems.push_back(std::move(text)); };
  const fs::InputFile file(reader.container());
  const std::int64_t size = file.Size();
  if (size >= (std::int64_t{1} << 31)) problem("the book is 2 GiB or larger; its offsets cannot be read");
  // Windows takes names that differ only in letter case for one file.
  const bool forWindows = IsWindowsProgram(file);
  PathClashes clashes(forWindows);
  std::vector<std::string> described;  // each entry as the messages name it
  std::vector<std::u16string> entryNames;

  std::set<std::u16string> names;
  std::optional<std::int64_t> signature;
  SealCheck seal;
  ArchiveWalk walk;
  walk = WalkArchive(reader, [&](const ArchiveWalk& sofar, std::string& error) {
    const ArchiveEntry& entry = sofar.entries.back();
    const std::string which = "entry " + std::to_string(entry.index + 1) + " (" + ToUtf8(entry.name) + ")";
    described.push_back(which);
    entryNames.push_back(entry.name);
    if (reader.ReadBytes(entry.entryOffset, kEntryMarker.size()) != kEntryMarker) {
      error = "entry " + std::to_string(entry.index + 1) + ": no entry marker at offset " +
              std::to_string(entry.entryOffset);
      return false;
    }
    const std::int64_t hexStart = std::int64_t{entry.entryOffset} + kEntryMarkerLength;
    const auto hexLength = static_cast<std::size_t>(entry.dataStart - kNameCloserLength - hexStart);
    const Bytes hex = reader.ReadBytes(hexStart, hexLength);
    if (hex.size() % 4 != 0 || !IsUpperHex(hex)) problem(which + ": the name is not written as upper-case hex digits");
    if (reader.ReadBytes(entry.dataStart - kNameCloserLength, kNameCloser.size()) != kNameCloser) {
      problem(which + ": the name is not closed by the name closer");
    }
    if (entry.dataEnd < entry.dataStart) {
      error = "the program before the archive holds an entry terminator at offset " + std::to_string(entry.dataEnd);
      return false;
    }
    // Its refusal has been told already; its name is none to compare.
    if (entry.refused) return true;
    names.insert(entry.name);
    const PathClashes::Clash clash = clashes.Add(entry.name, entry.index);
    const std::string other = clash.other >= 0 ? described[static_cast<std::size_t>(clash.other)] : std::string();
    switch (clash.kind) {
      case PathClashes::Kind::None:
        break;
      case PathClashes::Kind::SameName:
        problem(which + ": the name stands twice; the later file replaces the earlier");
        break;
      case PathClashes::Kind::LetterCase:
        problem(which + ": the name differs only in letter case from that of " + other +
                "; on Windows the later file replaces the earlier");
        break;
      case PathClashes::Kind::FileAndFolder:
      {
        const std::u16string& earlier = entryNames[static_cast<std::size_t>(clash.other)];
        const std::u16string& shorter = earlier.size() < entry.name.size() ? earlier : entry.name;
        const std::u16string& longer = earlier.size() < entry.name.size() ? entry.name : earlier;
        const bool asWritten = longer.starts_with(shorter + u'/');
        problem(other + " and " + which + ": one is a file where the other needs a folder of that name" +
                (asWritten ? "" : " (Windows takes names that differ only in letter case for one)") +
                "; the viewer refuses the book: rename one and pack it again");
      }
        break;
    }
    return true;
  }, [&](const ArchiveEntry&, const std::string& refusal) {
    // Every refused name is told, not only the first.
    problem(refusal);
    return true;
  });
  if (!walk.error.empty()) {
    problem(walk.error);
    // A sealed book was whole when it was made: say so.
    if (const SealCheck broken = CheckSeal(reader, walk); broken.state == SealCheck::State::Broken) {
      problem(broken.problem);
    }
  }
  if (walk.error.empty() && !walk.entries.empty()) {
    const ArchiveEntry& last = walk.entries.back();
    if (last.closedByTerminator) {
      problem("the count says " + std::to_string(walk.count) + " files, but more entries follow");
    }
    for (const ArchiveEntry& entry : walk.entries) {
      if (&entry != &last && !entry.closedByTerminator) {
        problem("the count says " + std::to_string(walk.count) + " files, but the archive ends after entry " +
                std::to_string(entry.index + 1));
        break;
      }
    }
    if (walk.count >= 1 && walk.entries.front().entryOffset != walk.headerOffset + kHeaderMarkerLength +
                                                                static_cast<std::int32_t>(walk.countText.size())) {
      problem("the file count is not followed directly by the first entry");
    }
    seal = CheckSeal(reader, walk);
    if (seal.state == SealCheck::State::Broken) problem(seal.problem);
    // The trailer, when there is one, ends the book as the marker does.
    const std::int64_t archiveEnd = seal.end >= 0 ? seal.end : std::int64_t{last.dataEnd} + kEndOfArchiveMarkerLength;
    const std::int64_t after = size - archiveEnd;
    if (!last.closedByTerminator && after > 0) {
      // A signature made after packing covers the archive too.
      signature = SignatureAfter(reader, file, archiveEnd);
      if (!signature) problem(std::to_string(after) + WhatFollows(reader, seal, archiveEnd, after));
    }
    if (names.count(u"index.html") == 0) {
      problem("there is no index.html, the page a book opens on" +
              IndexHint(std::vector<std::u16string>(names.begin(), names.end()), {}));
    }
    const std::optional<SecurityDirectory> security = forWindows ? ReadSecurityDirectory(file) : std::nullopt;
    if (security && security->tableSize > 0 && security->tableOffset < walk.headerOffset) {
      problem("the viewer's signature lies before the archive and does not cover it, so Windows takes the book "
              "for a damaged program; pack an unsigned viewer, or sign the book after packing");
    }
  }
  if (forWindows && walk.error.empty()) {
    for (const ArchiveEntry& entry : walk.entries) {
      const std::string name = ToUtf8(entry.name);
      const auto head = static_cast<std::size_t>(std::min<std::int64_t>(entry.size(), kPageHeadLimit));
      if (IsHtmlPage(name) && LacksModernMode(reader.ReadBytes(entry.dataStart, head))) {
        WarnOldMode(book + ": " + name);
      }
    }
  }
  for (const std::string& text : problems) Complain(book + ": " + text);
  if (!problems.empty()) return kExitBadInput;
  std::int64_t total = 0;
  for (const ArchiveEntry& entry : walk.entries) total += entry.size();
  std::string report = book + ": an intact book of " + std::to_string(walk.entries.size()) + " files, " +
                       std::to_string(total) + " bytes of data";
  report += seal.state == SealCheck::State::Holds ? ", its SHA-256 digest holds" : ", without a SHA-256 digest";
  if (signature) report += ", signed (a certificate table of " + std::to_string(*signature) + " bytes follows it)";
  report += ", for " + (ProgramSystem(file) ? SystemOf(file) : "an unknown system");
  Print(report + "\n");
  return kExitOk;
}

}  // namespace pagimor::pack
