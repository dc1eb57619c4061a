#include "platform/process.h"

#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/text.h"

extern char** environ;

namespace pagimor::proc {
namespace {

// The signals that end a program the way its own menu does.
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

std::optional<std::u16string> OwnProgramPath() {
  std::array<char, PATH_MAX + 1> buffer{};
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() - 1) return std::nullopt;
  return PathFromBytes(std::string_view(buffer.data(), static_cast<std::size_t>(length)));
}

bool IsTerminal(Stream stream) { return ::isatty(stream == Stream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1; }

void WriteText(Stream stream, std::string_view utf8) {
  std::FILE* out = stream == Stream::Output ? stdout : stderr;
  std::fwrite(utf8.data(), 1, utf8.size(), out);
  std::fflush(out);
}

namespace {

constexpr std::array<int, 3> kStopSignals = {SIGINT, SIGTERM, SIGHUP};

// A signal handler gets no data of its own: the path it removes and the
// dispositions to restore have to be reachable from it, and from the guard
// that sets them. One guard at a time, for the one file a run writes.
std::array<char, PATH_MAX + 1> g_partial_path{};
volatile sig_atomic_t g_partial_armed = 0;
std::array<struct sigaction, 3> g_previous{};

void OnStopSignal(int signal) {
  if (g_partial_armed != 0) ::unlink(g_partial_path.data());
  // Ends the process as the signal does by default, so that the caller
  // (a shell, a build) learns that the run was stopped.
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

}  // namespace

// Blocked until the file is known: a signal between its making and the
// handler knowing its path would leave it behind.
RemoveOnStop::RemoveOnStop() {
  const sigset_t stop = StopSignals();
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  action.sa_mask = stop;
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], &action, &g_previous[i]);
}

void RemoveOnStop::Watch(const std::u16string* path) {
  if (path != nullptr) {
    const std::string native = PathToBytes(*path);
    if (native.size() < g_partial_path.size()) {
      std::memcpy(g_partial_path.data(), native.c_str(), native.size() + 1);
      g_partial_armed = 1;
    }
  }
  const sigset_t stop = StopSignals();
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
}

RemoveOnStop::~RemoveOnStop() {
  for (std::size_t i = 0; i < kStopSignals.size(); ++i) ::sigaction(kStopSignals[i], &g_previous[i], nullptr);
  g_partial_armed = 0;
  const sigset_t stop = StopSignals();
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
}

RunResult RunAndWait(const std::vector<std::u16string>& argv) {
  RunResult result;
  std::vector<std::string> args;
  for (const std::u16string& arg : argv) args.push_back(PathToBytes(arg));
  std::vector<char*> cargs;
  for (std::string& arg : args) cargs.push_back(arg.data());
  cargs.push_back(nullptr);
  if (args.empty()) {
    result.error = EINVAL;
    return result;
  }

  // While the program runs the ending signals are held for the caller: one
  // sent from the terminal reaches the program itself too, one sent to the
  // caller alone is passed on.
  sigset_t held;
  sigemptyset(&held);
  for (const int sig : kEndingSignals) sigaddset(&held, sig);
  sigaddset(&held, SIGCHLD);
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (const int sig : kEndingSignals) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attributes, &before);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, cargs[0], nullptr, &attributes, cargs.data(), environ);
  posix_spawnattr_destroy(&attributes);

  if (spawned != 0) {
    result.error = spawned;
  } else {
    result.started = true;
    for (;;) {
      int status = 0;
      const pid_t done = ::waitpid(pid, &status, WNOHANG);
      if (done == pid) {
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (done < 0 && errno != EINTR) {
        result.error = errno;
        break;
      }
      // SIGCHLD wakes the wait; the time limit covers a parent that ignores it.
      siginfo_t info{};
      const timespec tick{0, 200'000'000};
      const int sig = ::sigtimedwait(&held, &info, &tick);
      if (sig > 0 && sig != SIGCHLD && (info.si_code == SI_USER || info.si_code == SI_QUEUE)) ::kill(pid, sig);
    }
  }
  // An ending signal that came while the program closed was meant for it:
  // let it go, rather than end the caller before it has cleaned up.
  const timespec none{0, 0};
  while (::sigtimedwait(&held, nullptr, &none) > 0) {
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return result;
}

}  // namespace pagimor::proc
