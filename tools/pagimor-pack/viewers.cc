/*
 * Picks and checks the viewer program a book begins with. The enum helpers map System to and from
 * the names messages and --for use. ViewerPlaces lists candidate paths from the packer's own
 * folder, and FindViewer tries them in order, complaining with every path it tried when none holds
 * a file. ProgramSystem tells the system from a program's header, and CheckViewer also searches
 * the file for the viewer's tag so that an ordinary program is refused. Every failure is reported
 * through Complain and returned as an empty optional.
 */
#include "viewers.h"

#include <array>
#include <system_error>

#include "console.h"
#include "paths.h"
#include "pe.h"
#include "platform/process.h"
#include "vxwebtest/archive.h"
#include "vxwebtest/search.h"


namespace pagimor::pack {
namespace {

namespace stdfs = std::filesystem;

// The viewer's tag, every byte increased by the marker shift: the packer
// itself must not hold the plain tag, or it would pass for a viewer.
constexpr std::string_view kViewerTagKey = ">Rcikoqt\"xkgygt\"7g3h2e9c@";

bool IsFile(const stdfs::path& path) {
  // With an error code, a missing or unreadable path gives false instead of throwing; a link
  // counts by what it points to.
  std::error_code ec;
  return stdfs::is_regular_file(path, ec);
}

// The text that follows "; " in FindViewer's message, so it starts in lower case and has no full
// stop.
std::string HowToGet(System system) {
  if (system == System::LinuxArm64) {
    return "it comes with the pagimor packages for Linux (in /usr/lib/pagimor/) and in the Windows download "
           "beside pagimor-pack.exe, or build it from the sources with "
           "'cmake --preset arm64-release && cmake --build --preset arm64-release'";
  }
  if (system == System::Windows) {
    return "it comes with the pagimor package for Linux (in /usr/lib/pagimor/) and in the Windows download "
           "beside pagimor-pack.exe, or build it from the sources with "
           "'cmake --preset win64 && cmake --build --preset win64'";
  }
  return "it comes with the pagimor package for Linux (in /usr/lib/pagimor/), or build it from the sources "
         "with 'cmake --preset release && cmake --build --preset release'";
}

}  // namespace

System OwnSystem() {
  // Windows is known without looking further; on Linux the processor the packer was compiled for
  // decides between arm64 and x86-64.
  if (proc::kRunsOnWindows) return System::Windows;
#if defined(__aarch64__)
  return System::LinuxArm64;
#else
  return System::Linux;
#endif
}

std::string_view SystemName(System system) {
  switch (system) {
    case System::Windows:
      return "Windows";
    case System::LinuxArm64:
      return "Linux (arm64)";
    case System::Linux:
      // Linux leaves the switch, so the return below also answers for any value outside the enum.
      break;
  }
  return "Linux (x86-64)";
}

std::optional<System> ParseSystem(std::string_view text) {
  std::string lower(text);
  // Only ASCII letters are lowered, e.g. "Linux-ARM64" becomes "linux-arm64"; other bytes stay as
  // they are and match nothing.
  for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  if (lower == "linux" || lower == "linux-x86-64") return System::Linux;
  if (lower == "linux-arm64") return System::LinuxArm64;
  if (lower == "windows") return System::Windows;
  return std::nullopt;
}

std::string_view ViewerFileName(System system) {
  switch (system) {
    case System::Windows:
      return "pagimor.exe";
    case System::LinuxArm64:
      return "pagimor-arm64";
    case System::Linux:
      break;
  }
  return "pagimor";
}

std::string DefaultBookName(const std::string& folder, System system) {
  stdfs::path given = ToPath(folder).lexically_normal();
  // Normalising keeps a trailing separator as an empty file name, so "book/" gives "" and its
  // parent "book" is used instead.
  if (given.filename().empty()) given = given.parent_path();  // "book/"
  std::string name = PathText(given.filename());
  // An empty name (as for "/"), "." or ".." says nothing, so the real folder is resolved, e.g.
  // ".." from /home/a/book gives "a"; failing that, or at the root, the name is "book".
  if (name.empty() || name == "." || name == "..") {
    std::error_code ec;
    name = PathText(stdfs::canonical(ToPath(folder), ec).filename());
    if (ec || name.empty()) name = "book";
  }
  return name + (system == System::Windows ? ".exe" : ".run");
}

std::vector<stdfs::path> ViewerPlaces(const stdfs::path& ownFolder, System system) {
  const stdfs::path name(ViewerFileName(system));
  std::vector<stdfs::path> places = {ownFolder.parent_path() / "lib" / "pagimor" / name, ownFolder / name};
  // Only a folder holding CMakeCache.txt counts as a build folder, and the other builds are its
  // siblings.
  if (IsFile(ownFolder / "CMakeCache.txt")) {
    const stdfs::path builds = ownFolder.parent_path();
    if (system == System::Windows) {
      places.push_back(builds / "win64" / name);
      places.push_back(builds / "win64-release" / name);
    } else if (system == System::LinuxArm64) {
      places.push_back(builds / "arm64-release" / name);
    } else {
      places.push_back(builds / "release" / name);
      places.push_back(builds / "default" / name);
    }
  }
  // A folder's own name twice (a build folder for this very system).
  std::vector<stdfs::path> unique;
  // Duplicates are compared after normalising, and only the first copy is kept, so the order of
  // the places survives, e.g. a packer in build/release looking for the Linux viewer lists
  // build/release/pagimor once.
  for (const stdfs::path& place : places) {
    const stdfs::path normal = place.lexically_normal();
    bool seen = false;
    for (const stdfs::path& u : unique) seen = seen || u == normal;
    if (!seen) unique.push_back(normal);
  }
  return unique;
}

std::optional<std::string> FindViewer(System system) {
  const std::optional<std::u16string> self = proc::OwnProgramPath();
  std::vector<stdfs::path> places;
  // Without the program's own path no place is listed, and the message then has no "at" part.
  if (self) places = ViewerPlaces(ToPath(*self).parent_path(), system);
  std::string looked;
  for (const stdfs::path& place : places) {
    if (IsFile(place)) return PathText(place);
    looked += (looked.empty() ? "" : ", ") + PathText(place);
  }
  Complain("no " + std::string(SystemName(system)) + " viewer (" + std::string(ViewerFileName(system)) + ") found" +
           (looked.empty() ? std::string() : " at " + looked) + "; " + HowToGet(system) +
           ", or name one with --viewer");
  return std::nullopt;
}

std::optional<System> ProgramSystem(const fs::InputFile& file) {
  // e_ident, e_type and e_machine of an ELF header.
  constexpr std::size_t kClass = 4, kData = 5, kMachine = 18;
  constexpr std::uint8_t kClass64 = 2, kLittleEndian = 1;
  constexpr unsigned kX86_64 = 62, kAArch64 = 183;
  // Twenty bytes reach the two bytes of e_machine at offset 18.
  std::array<std::uint8_t, kMachine + 2> head{};
  const std::int64_t got = file.ReadAt(0, head);
  // A Windows program is recognised whatever the ELF read returned.
  if (IsWindowsProgram(file)) return System::Windows;
  if (got != static_cast<std::int64_t>(head.size()) || head[0] != 0x7F || head[1] != 'E' || head[2] != 'L' ||
      head[3] != 'F' || head[kClass] != kClass64 || head[kData] != kLittleEndian) {
    return std::nullopt;
  }
  // e_machine is little-endian, low byte first: bytes B7 00 give 183, arm64.
  const unsigned machine = head[kMachine] | static_cast<unsigned>(head[kMachine + 1]) << 8;
  if (machine == kX86_64) return System::Linux;
  if (machine == kAArch64) return System::LinuxArm64;
  return std::nullopt;
}

std::optional<System> CheckViewer(const fs::InputFile& viewer, const std::string& path) {
  std::array<std::uint8_t, 4> head{};
  const std::int64_t got = viewer.ReadAt(0, head);
  // An ELF program for another machine has no system but is still searched for the tag, so that it
  // gets its own message.
  const bool elf = got == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
  std::optional<System> system = ProgramSystem(viewer);
  if (system || elf) {
    const std::optional<std::int64_t> tag = FindInFile(viewer, UnshiftMarker(kViewerTagKey));
    // No answer at all is taken as a failed read; a negative position means the tag is absent.
    if (!tag) {
      Complain("cannot read the viewer " + Quote(path) + ": " + fs::ErrorText(viewer.error()));
      return std::nullopt;
    }
    if (*tag >= 0 && system) return system;
    if (*tag >= 0) {
      // Built from the sources for another processor: no reader has that
      // viewer's system, and no book names it.
      Complain(Quote(path) + " is a Pagimor viewer for a processor other than x86-64 and arm64; books are made "
               "for Linux on those two and for Windows");
      return std::nullopt;
    }
  }
  // Reached by a file that is neither ELF nor a program of a known system, and by one that lacks
  // the tag.
  Complain(Quote(path) + " is not a Pagimor viewer; a book starts with the viewer program " +
           "(pagimor or pagimor-arm64 for Linux, pagimor.exe for Windows) that opens it");
  return std::nullopt;
}

unsigned BookMode() { return fs::LessUmask(0755u); }

}  // namespace pagimor::pack
