// The parts of the file layer that are the same on every system.
#include "platform/file.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

namespace pagimor::fs {

std::string detail::TrimErrorText(std::string text) {
  while (!text.empty()) {
    const auto last = static_cast<unsigned char>(text.back());
    if (last > ' ' && last != '.' && last != 0x7F) break;
    text.pop_back();
  }
  return text;
}

std::u16string JoinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  path += kSeparator;
  path += name;
  return path;
}

namespace {

// The longest file name on the systems we write to, in their code units.
constexpr std::size_t kNameLimit = 255;

template <typename Char>
std::basic_string<Char> StemOf(std::basic_string_view<Char> name) {
  const std::size_t around = 1 + detail::kPartialMark.size() + detail::kPartialRandomLength;
  if (name.size() + around <= kNameLimit) return std::basic_string<Char>(name);
  // FNV-1a over the code units: two long names that share their start keep
  // stems of their own.
  std::uint32_t digest = 2166136261u;
  for (const Char c : name) {
    digest ^= static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Char>>(c));
    digest *= 16777619u;
  }
  constexpr std::size_t kDigestLength = 1 + 8;
  std::basic_string<Char> stem(name.substr(0, kNameLimit - around - kDigestLength));
  stem.push_back(static_cast<Char>('~'));
  for (int shift = 28; shift >= 0; shift -= 4) {
    stem.push_back(static_cast<Char>("0123456789abcdef"[(digest >> shift) & 0xF]));
  }
  return stem;
}

template <typename Char>
bool IsPartialOfStem(std::basic_string_view<Char> name, std::basic_string_view<Char> stem) {
  const std::size_t fixed = 1 + stem.size() + detail::kPartialMark.size();
  if (name.size() != fixed + detail::kPartialRandomLength || name.front() != static_cast<Char>('.') ||
      name.substr(1, stem.size()) != stem) {
    return false;
  }
  for (std::size_t i = 0; i < detail::kPartialMark.size(); ++i) {
    if (name[1 + stem.size() + i] != static_cast<Char>(detail::kPartialMark[i])) return false;
  }
  for (const Char c : name.substr(fixed)) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

}  // namespace

std::string detail::PartialStem(std::string_view name) { return StemOf(name); }
std::u16string detail::PartialStem(std::u16string_view name) { return StemOf(name); }
bool detail::IsPartialOf(std::u16string_view name, std::u16string_view stem) { return IsPartialOfStem(name, stem); }
bool detail::IsPartialOf(std::string_view name, std::string_view stem) { return IsPartialOfStem(name, stem); }

ErrorCode CreateInTree(const Folder& root, std::u16string_view path, OutputFile& out, unsigned fileMode,
                       unsigned folderMode) {
  // Every level stays open until the file is made: on Windows an open
  // folder cannot be renamed or removed, so no level can be swapped for a
  // junction behind our back.
  std::vector<Folder> levels;
  const Folder* parent = &root;
  for (std::size_t slash; (slash = path.find(u'/')) != std::u16string_view::npos; path.remove_prefix(slash + 1)) {
    Folder child;
    if (const ErrorCode error = parent->MakeFolder(path.substr(0, slash), child, folderMode); error != 0) return error;
    levels.push_back(std::move(child));
    parent = &levels.back();
  }
  if (!out.CreateIn(*parent, path, fileMode)) return out.error() != 0 ? out.error() : -1;
  return 0;
}

CopyResult CopyRange(const InputFile& source, std::int64_t offset, std::int64_t length, OutputFile& target,
                     std::span<std::uint8_t> buffer, const std::function<void()>& step) {
  // A caller that runs something between pieces gets them small; one that
  // does not gets them as large as the kernel takes, since every call has
  // its own setting up (a fifth of the time in 256 KiB pieces).
  const std::int64_t kernelPiece = step ? 256 * 1024 : std::int64_t{1} << 30;
  std::int64_t copied = 0;
  while (copied < length) {
    const std::int64_t n = target.CopyFrom(source, offset, std::min(length - copied, kernelPiece));
    if (step) step();
    if (n <= 0) break;
    copied += n;
    offset += n;
  }
  while (copied < length) {
    const std::int64_t got = source.ReadAt(offset, buffer);
    if (step) step();
    if (got <= 0) return CopyResult::ReadFailed;
    const std::int64_t pass = std::min(got, length - copied);
    if (!target.Write(buffer.first(static_cast<std::size_t>(pass)))) return CopyResult::WriteFailed;
    copied += pass;
    offset += pass;
  }
  return CopyResult::Done;
}

bool EmptyFolder(const Folder& folder) {
  bool ok = true;
  for (const FolderEntry& entry : folder.Entries()) {
    if (entry.kind == EntryKind::Folder) {
      Folder sub;
      // A folder swapped for a link since it was listed is not opened.
      const bool emptied = sub.OpenIn(folder, entry.name) && EmptyFolder(sub);
      sub.Close();
      if (!emptied || folder.RemoveFolderEntry(entry.name) != 0) ok = false;
    } else if (folder.RemoveEntry(entry.name) != 0) {
      ok = false;
    }
  }
  return ok;
}

ErrorCode TempFolder::Make(std::u16string_view prefix) {
  Remove();
  static constexpr char16_t kLetters[] = u"abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  const std::u16string temp = TempDirectory();
  ErrorCode error = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::u16string path = temp + std::u16string(prefix);
    for (int i = 0; i < 6; ++i) path.push_back(kLetters[random() % 36]);
    error = CreatePrivateFolder(path);
    if (error != 0) continue;
    // Until the lock is held another run's sweep may take the folder for
    // abandoned; then a fresh one is made.
    if (folder_.Open(path) && folder_.TryLock()) {
      path_ = std::move(path);
      return 0;
    }
    error = folder_.error();
    folder_.Close();
  }
  return error;
}

ErrorCode TempFolder::Remove() {
  if (path_.empty()) return 0;
  ErrorCode error = 0;
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EmptyFolder(folder_);
    // Some systems keep a locked folder from being removed.
    folder_.Close();
    error = RemoveEmptyFolder(path_);
    if (error == 0) break;
    if (!folder_.Open(path_)) break;
  }
  if (error == 0) path_.clear();
  return error;
}

void SweepTempFolders(std::u16string_view prefix) {
  const std::u16string temp = TempDirectory();
  Folder tempFolder;
  if (!tempFolder.Open(temp)) return;
  for (const FolderEntry& entry : tempFolder.Entries()) {
    if (entry.kind != EntryKind::Folder || !entry.name.starts_with(prefix)) continue;
    const std::u16string path = temp + entry.name;
    Folder folder;
    // Opening refuses a link put in the folder's place; the lock is held by
    // a live maker; another user's folder is theirs to remove.
    if (!folder.Open(path) || !folder.OwnedByUser() || !folder.TryLock()) continue;
    EmptyFolder(folder);
    folder.Close();
    RemoveEmptyFolder(path);
  }
}

namespace {

// Opens each folder on path's way beneath root, each inside the one above
// and never through a link, and leaves path at its last component; levels
// holds them open. The folder the last component stands in, or nothing
// with error set.
const Folder* OpenLevels(const Folder& root, std::u16string_view& path, std::vector<Folder>& levels,
                         ErrorCode& error) {
  const Folder* parent = &root;
  for (std::size_t slash; (slash = path.find(u'/')) != std::u16string_view::npos; path.remove_prefix(slash + 1)) {
    Folder child;
    if (!child.OpenIn(*parent, path.substr(0, slash))) {
      error = child.error();
      return nullptr;
    }
    levels.push_back(std::move(child));
    parent = &levels.back();
  }
  return parent;
}

}  // namespace

ErrorCode OpenInTree(const Folder& root, std::u16string_view path, InputFile& in) {
  std::vector<Folder> levels;
  ErrorCode error = 0;
  const Folder* parent = OpenLevels(root, path, levels, error);
  if (parent == nullptr) return error;
  if (!in.OpenIn(*parent, path)) return in.error() != 0 ? in.error() : -1;
  return 0;
}

ErrorCode RemoveInTree(const Folder& root, std::u16string_view path) {
  std::vector<Folder> levels;
  ErrorCode error = 0;
  const Folder* parent = OpenLevels(root, path, levels, error);
  if (parent == nullptr) return error;
  return parent->RemoveEntry(path);
}

bool OutputFile::Write(std::string_view data) {
  return Write(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

}  // namespace pagimor::fs
