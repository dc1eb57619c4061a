#pragma once
// What a command-line program asks the system about itself and its standard
// streams. The viewer's application objects answer the same questions with
// their toolkits; this is for the tools, which have no windows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagimor::proc {

// Whether this program was built for Windows, rather than Linux.
#if defined(_WIN32)
inline constexpr bool kRunsOnWindows = true;
#else
inline constexpr bool kRunsOnWindows = false;
#endif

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

// A file being written while the process is told to stop (Ctrl+C, a closed
// terminal, kill): it is removed before the process stops, where it would
// otherwise stay behind, as large as it had grown.
class RemoveOnStop {
 public:
  // Made before the file: SIGINT, SIGTERM and SIGHUP wait until Watch()
  // says which file to remove, and then remove it and end the process as
  // the signal would have. Windows has no such signals; there the file of
  // a run killed outright is left for the next run to sweep.
  RemoveOnStop();
  // The file just made, or nothing when it could not be made.
  void Watch(const std::u16string* path);
  RemoveOnStop(const RemoveOnStop&) = delete;
  RemoveOnStop& operator=(const RemoveOnStop&) = delete;
  // The signals as they were; the file is the caller's again.
  ~RemoveOnStop();
};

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

// A command-line tool's own entry, which the platform's entry point calls
// with the arguments after the program's name as UTF-8 text: on Windows
// taken from the wide command line, so that a path outside the ANSI code
// page arrives whole. Defined by the tool.
int ToolMain(std::vector<std::string> args);

}  // namespace pagimor::proc
