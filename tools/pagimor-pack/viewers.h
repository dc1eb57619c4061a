#pragma once
// Which viewer goes into a book: the system the book is for, where the
// packer finds that system's viewer, and whether a file is a Pagimor viewer
// at all.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace pagimor::pack {

// Linux is Linux on x86-64 (PCs); Linux on arm64 (Raspberry Pi and the
// like) has a viewer of its own. Windows is Windows on x86-64, which
// Windows on ARM runs through its own emulation.
enum class System { Linux, Windows, LinuxArm64 };

// The system this packer runs on.
System OwnSystem();
// "Linux (x86-64)", "Linux (arm64)" or "Windows", as messages name them.
std::string_view SystemName(System system);
// "linux" (x86-64, as before there was another), "linux-x86-64",
// "linux-arm64" or "windows" as --for takes them, in any letter case.
std::optional<System> ParseSystem(std::string_view text);
// The viewer's file name: "pagimor", "pagimor-arm64" or "pagimor.exe".
std::string_view ViewerFileName(System system);

// A book's file name when none is given: FOLDER's name as given, or the
// folder's own name when it is given as "." or "..", with the ending a
// program has on `system` (.run, .exe). Preview names its book so too, so
// that the running book is recognisable in a process list.
std::string DefaultBookName(const std::string& folder, System system);

// Where a packer whose own file lies in `ownFolder` looks for the viewer for
// `system`, in this order:
//  1. ../lib/pagimor/ from its folder: where the packages install it;
//  2. its own folder: the Windows download, and a build folder for its own
//     system;
//  3. only when its folder is a build folder (it holds CMakeCache.txt), the
//     build folders beside it: win64 (else win64-release) for Windows,
//     release (else default) for Linux, arm64-release for Linux on arm64.
std::vector<std::filesystem::path> ViewerPlaces(const std::filesystem::path& ownFolder, System system);

// The first of the places that holds a file, or nothing after a message
// that says where it looked and how to get the viewer.
std::optional<std::string> FindViewer(System system);

// The system a program is for, by its own header: a Windows program (MZ),
// or a 64-bit little-endian ELF program for x86-64 or arm64. Nothing for
// any other file. A book is for the system of the viewer it starts with.
std::optional<System> ProgramSystem(const fs::InputFile& file);

// The system a Pagimor viewer is for; nothing after a message naming
// `path` when the file is not one. A viewer is a program of one of the
// systems (ELF or MZ) that holds the viewer's own tag; signing leaves both
// in place.
std::optional<System> CheckViewer(const fs::InputFile& viewer, const std::string& path);

// The permission bits of a book: runnable by everyone the umask allows,
// whatever the bits of the viewer file it was made from.
unsigned BookMode();

}  // namespace pagimor::pack
