/*
 * Answers the desktop questions on POSIX with no desktop at all: no desktop start is reported,
 * nothing is detached, no program is started beside, and messages go to standard error.
 */
#include "platform/desktop.h"

#include <string>

#include "platform/process.h"

namespace pagimor::proc {

bool StartedFromDesktop() { return false; }

void LeaveOwnConsole() {}

bool ShowDesktopMessage(std::string_view title, std::string_view text, DesktopMessage) {
  WriteText(Stream::Error, std::string(title) + ": " + std::string(text) + "\n");
  // False tells the caller that no dialog was shown, although the text did go out.
  return false;
}

bool StartProgramBeside(std::string_view, const std::vector<std::string>&) { return false; }

}  // namespace pagimor::proc
