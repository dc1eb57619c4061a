#pragma once
// What a command-line program asks the system about itself and its standard
// streams. The viewer's application objects answer the same questions with
// their toolkits; this is for the tools, which have no windows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagimor::proc {

// Full path of the running program's own file; nothing when the system
// cannot say.
std::optional<std::u16string> OwnProgramPath();

enum class Stream { Output, Error };

// True when the stream goes to a terminal (a console on Windows), not to a
// file or a pipe.
bool IsTerminal(Stream stream);

// Writes UTF-8 text to the stream. A console on Windows is given it as wide
// characters, since it shows bytes in its own code page; everywhere else the
// bytes go out as they are (with the C runtime's line endings).
void WriteText(Stream stream, std::string_view utf8);

struct RunResult {
  bool started = false;
  int exitCode = -1;   // once it has ended; 128 + the signal for one a signal ended
  int error = 0;       // why it did not start, or why the wait was lost
};

// RunResult::error for a program that is not there (ENOENT, on Windows
// ERROR_FILE_NOT_FOUND, which share the number).
inline constexpr int kProgramNotFound = 2;

// Starts the program argv[0] (looked up in PATH on POSIX when it holds no
// separator) with the given arguments and waits until it ends. A console's
// Ctrl+C and the signals that end a program from a terminal (SIGINT,
// SIGTERM, SIGHUP, SIGQUIT) do not end the caller meanwhile: the program
// is the one to end, and the caller must outlive it to clean up after it.
// A signal sent to the caller alone is passed on to the program.
RunResult RunAndWait(const std::vector<std::u16string>& argv);

}  // namespace pagimor::proc
