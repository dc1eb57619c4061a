#pragma once
// For a console program that a reader may start from the desktop instead:
// whether that is how it started, and the desktop's own ways to tell and
// ask, where no console is there to read.

#include <string>
#include <string_view>
#include <vector>

namespace pagimor::proc {

// Whether the program was started from the desktop (double-clicked, or
// given what was dropped on it) rather than from a console: on Windows, a
// console program whose console was made for it alone. Never elsewhere,
// where a desktop starts no console for it.
bool StartedFromDesktop();

// Hides the console made for this program alone, so that no empty window
// stands behind the program's own.
void LeaveOwnConsole();

enum class DesktopMessage { Information, Error, Question };

// Shows text in the system's message box; for a question, true when the
// answer is yes. Without a desktop of this kind, says it on stderr
// (a question is answered no).
bool ShowDesktopMessage(std::string_view title, std::string_view text, DesktopMessage kind);

// Starts the program `name` from this program's own folder with args, and
// does not wait for it; false when it could not be started.
bool StartProgramBeside(std::string_view name, const std::vector<std::string>& args);

}  // namespace pagimor::proc
