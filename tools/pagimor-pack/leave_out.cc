/*
 * Reads, edits and names the patterns of the leave-out file at the top of a folder. Reading goes
 * through ReadLines and Trimmed, and only lines that IsPattern accepts become patterns.
 * AddLeaveOut and RemoveLeaveOut read every line, blanks and comments too, and write the whole
 * list back through WriteLines, so the lines they do not touch stay as they were. A missing file
 * reads as empty, which lets AddLeaveOut create the file with its first pattern.
 */
#include "leave_out.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "console.h"
#include "paths.h"

namespace pagimor::pack {
namespace {

namespace stdfs = std::filesystem;

stdfs::path FilePathOf(const std::string& folder) { return ToPath(folder) / stdfs::path(kLeaveOutFileName); }

// Only the end is trimmed, so leading spaces stay part of a pattern. The carriage return comes
// from files saved with CRLF line ends, since getline splits on '\n' alone.
std::string Trimmed(std::string line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
  return line;
}

bool IsPattern(const std::string& trimmed) { return !trimmed.empty() && trimmed.front() != '#'; }

// The file's lines as they are; false when it exists but cannot be read.
bool ReadLines(const stdfs::path& path, std::vector<std::string>& lines) {
  std::error_code ec;
  // A missing file is no error: the result is true with no lines, unless the check for existence
  // itself failed.
  if (!stdfs::exists(path, ec)) return !ec;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Reaching the end of the file sets failbit, so only badbit marks a failed read.
  return !in.bad();
}

// Written whole beside the file and renamed over it, so that a failure
// leaves the author's file as it was.
bool WriteLines(const stdfs::path& path, const std::vector<std::string>& lines, std::string& problem) {
  // The temporary name is the whole path with ".new" appended, so it lies in the same folder and
  // the rename stays within one file system.
  stdfs::path temp = path;
  temp += ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    out.flush();
    if (!out) {
      // Named as the author knows it, not by the name it is written under
      // first, with what stood in the way.
      std::error_code ec;
      problem = "cannot write " + PathText(path) +
                (stdfs::is_directory(path.parent_path(), ec) ? ": the folder cannot be written to"
                                                              : ": the folder is not there");
      std::error_code ignored;
      stdfs::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  // rename replaces the existing file. On failure the temporary file is removed and the author's
  // file is left untouched.
  stdfs::rename(temp, path, ec);
  if (ec) {
    problem = "cannot write " + PathText(path) + ": " + ec.message();
    stdfs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ReadLeaveOut(const std::string& folder) {
  std::vector<std::string> lines;
  std::vector<std::string> patterns;
  if (!ReadLines(FilePathOf(folder), lines)) return patterns;
  for (std::string& line : lines) {
    std::string trimmed = Trimmed(std::move(line));
    if (IsPattern(trimmed)) patterns.push_back(std::move(trimmed));
  }
  return patterns;
}

std::string TrimmedPattern(std::string line) { return Trimmed(std::move(line)); }

std::vector<std::string> WithLeaveOutFile(const std::string& folder, std::vector<std::string> excludes) {
  for (std::string& pattern : ReadLeaveOut(folder)) excludes.push_back(std::move(pattern));
  return excludes;
}

bool AddLeaveOut(const std::string& folder, const std::string& pattern, std::string& problem) {
  const std::string trimmed = Trimmed(pattern);
  // Blank or comment-only input is refused, since it would not be read back as a pattern.
  if (!IsPattern(trimmed)) {
    problem = "a pattern names what to leave out, and does not start with #";
    return false;
  }
  const stdfs::path path = FilePathOf(folder);
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) {
    problem = "cannot read " + PathText(path);
    return false;
  }
  for (const std::string& line : lines) {
    // A pattern that is already there once trimmed counts as success without a write, so the file
    // never gets a duplicate.
    if (Trimmed(line) == trimmed) return true;
  }
  lines.push_back(trimmed);
  return WriteLines(path, lines, problem);
}

bool RemoveLeaveOut(const std::string& folder, const std::string& pattern, std::string& problem) {
  const stdfs::path path = FilePathOf(folder);
  std::vector<std::string> lines;
  if (!ReadLines(path, lines)) {
    problem = "cannot read " + PathText(path);
    return false;
  }
  std::vector<std::string> kept;
  for (std::string& line : lines) {
    // Both sides are trimmed, so "drafts  " matches "drafts" whether it was given or stored that
    // way. Kept lines keep their own trailing whitespace.
    if (Trimmed(line) != Trimmed(pattern)) kept.push_back(std::move(line));
  }
  // When nothing was removed there is nothing to write, and that counts as success.
  return kept.size() == lines.size() || WriteLines(path, kept, problem);
}

std::string PatternNamed(const std::string& folder, const std::string& pattern) {
  const std::vector<std::string> kept = ReadLeaveOut(folder);
  // pattern is compared as given, untrimmed, against the file's trimmed patterns.
  if (std::find(kept.begin(), kept.end(), pattern) != kept.end()) {
    return Quote(pattern) + " in " + std::string(kLeaveOutFileName);
  }
  return "--exclude " + Quote(pattern);
}

std::string PatternsNamed(const std::string& folder, const std::vector<std::string>& excludes) {
  const std::size_t kept = ReadLeaveOut(folder).size();
  // This relies on the file's patterns having been appended to excludes, as WithLeaveOutFile does.
  // For example, 2 patterns in the file and 3 excludes give "--exclude and .pagimorignore", while
  // 2 and 2 give the file's name alone.
  const bool given = excludes.size() > kept;
  if (kept == 0) return "--exclude";
  return given ? "--exclude and " + std::string(kLeaveOutFileName) : std::string(kLeaveOutFileName);
}

}  // namespace pagimor::pack
