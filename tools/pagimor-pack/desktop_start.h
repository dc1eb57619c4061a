#pragma once
// The packer started from the desktop rather than a console: with nothing
// to do it opens the Book Maker, and given a folder (dropped on it) it
// makes that folder's book for its own system beside the folder and says
// how that went in a message box. Started from a console it is the
// command line as ever.

#include <optional>
#include <string>
#include <vector>

namespace pagimor::pack {

// The exit code when the packer was started from the desktop in one of
// those two ways; nothing when the command line is to run as usual.
std::optional<int> RunFromDesktop(const std::vector<std::string>& args);

// The packer's advice for an author who started it from the desktop and so
// has no console to give options in: what --exclude does there, the Book
// Maker's Leave out list does.
std::string DesktopWords(std::string text);

}  // namespace pagimor::pack
