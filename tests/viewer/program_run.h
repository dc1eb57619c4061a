#pragma once
// The whole viewer as a reader runs it: a book packed by the packer, run as
// a child process on the test's display with a temporary directory of its
// own; and what such a run leaves in a home folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "archive/support.h"

extern char** environ;

namespace pagimor::test {


namespace stdfs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// A child process; killed if still there when the test ends. Each of
// changes is "NAME=value", which sets NAME, or a bare "NAME", which removes
// it from the environment. The signals in blocked start blocked in the child.
class Child {
 public:
  explicit Child(std::vector<std::string> argv, const std::vector<std::string>& changes = {},
                 const std::vector<int>& blocked = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string_view entry(*e);
      const std::string_view name = entry.substr(0, entry.find('='));
      const bool changed = std::any_of(changes.begin(), changes.end(), [&](const std::string& change) {
        return std::string_view(change).substr(0, change.find('=')) == name;
      });
      if (!changed) env.emplace_back(entry);
    }
    for (const std::string& change : changes) {
      if (change.find('=') != std::string::npos) env.push_back(change);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> args;
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t mask;
    sigemptyset(&mask);
    for (const int signal : blocked) sigaddset(&mask, signal);
    posix_spawnattr_setsigmask(&attributes, &mask);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    if (posix_spawnp(&pid_, args[0], nullptr, &attributes, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  [[nodiscard]] bool started() const { return pid_ > 0; }

  void Signal(int signal) const { ::kill(pid_, signal); }

  // Asks the child to end and waits for it.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // The exit status, or nothing when it did not end in time.
  std::optional<int> Wait(milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    while (steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = -1;
};

// A book, or the bare viewer, run with its own temporary directory.
class Reader : public Child {
 public:
  Reader(const stdfs::path& program, const stdfs::path& tmpdir, std::vector<std::string> changes = {})
      : Child({program.string()}, WithTmpDir(std::move(changes), tmpdir)) {}

 private:
  static std::vector<std::string> WithTmpDir(std::vector<std::string> changes, const stdfs::path& tmpdir) {
    changes.push_back("TMPDIR=" + tmpdir.string());
    return changes;
  }
};

inline std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

inline std::vector<stdfs::path> Entries(const stdfs::path& dir) {
  std::vector<stdfs::path> found;
  for (const auto& entry : stdfs::directory_iterator(dir)) found.push_back(entry.path());
  return found;
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    stdfs::create_directory(tmpdir_);
  }

  // Packs the files into a book with the packer, as an author would.
  stdfs::path Pack(const std::map<std::string, std::string>& files) {
    const stdfs::path source = dir_ / "source";
    stdfs::create_directory(source);
    for (const auto& [name, data] : files) {
      stdfs::create_directories((source / name).parent_path());
      WriteFile(source / name, data);
    }
    const stdfs::path book = dir_ / "book";
    const int status = std::system(("'" + std::string(PAGIMOR_PACK_PROGRAM) + "' create --viewer '" PAGIMOR_VIEWER_PROGRAM
                                    "' -o '" + book.string() + "' '" + source.string() + "' >/dev/null")
                                       .c_str());
    EXPECT_EQ(status, 0);
    return book;
  }

  // The book folder of the run, once it has been made.
  std::optional<stdfs::path> WaitForFolder(milliseconds limit) const {
    const auto end = steady_clock::now() + limit;
    while (steady_clock::now() < end) {
      for (const stdfs::path& entry : Entries(tmpdir_)) {
        if (entry.filename().string().starts_with("zel")) return entry;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
    return std::nullopt;
  }

  ScratchDir dir_;
  stdfs::path tmpdir_ = dir_ / "tmp";
};

// A page that stays until the reader closes the book.
inline const std::map<std::string, std::string> kStayingBook = {{"index.html", "<html><body>Stays</body></html>"},
                                                         {"picture.gif", "GIF89a"}};

// Waits until the viewer window of the book is on the display.
inline bool BookShown(const std::string& display = "") {
  const std::string env = display.empty() ? "" : "DISPLAY=" + display + " ";
  return !Shell(env + "timeout 30 xdotool search --sync --onlyvisible --name '^EBook$' | head -n 1").empty();
}

// Every path below home that the run left, one a line, but the caches that
// libraries below us keep for every program, not named after this one; GLib
// makes the cache folder itself when the session has no runtime folder.
inline std::string LeftInHome(const stdfs::path& home, const std::set<std::string>& before = {}) {
  const std::vector<std::string> theirs = {".cache", ".cache/fontconfig", ".cache/dconf", ".cache/mesa_shader_cache",
                                           ".cache/gstreamer-1.0"};
  std::string ours;
  for (const auto& entry : stdfs::recursive_directory_iterator(home)) {
    const std::string path = stdfs::relative(entry.path(), home).string();
    const bool library = std::any_of(theirs.begin(), theirs.end(), [&](const std::string& dir) {
      return path == dir || (dir != ".cache" && path.starts_with(dir + "/"));
    });
    if (!library && before.count(path) == 0) ours += path + "\n";
  }
  return ours;
}

// A run with a home of its own, where nothing of the session's applies.
inline std::vector<std::string> ScratchHome(const stdfs::path& home) {
  return {"HOME=" + home.string(), "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME",
          "XDG_DOWNLOAD_DIR"};
}

// A window manager of the test's on the shared display, ready once it has
// named itself on the root window.
class WindowManager : public Child {
 public:
  WindowManager(const std::string& command, const stdfs::path& home)
      : Child({"sh", "-c", "exec " + command + " 2>/dev/null"}, {"HOME=" + home.string()}) {
    for (int i = 0; i < 200 && !ready(); ++i) std::this_thread::sleep_for(milliseconds(50));
  }
  // The root keeps the name of a manager that has gone; the window it names
  // is gone with the manager.
  [[nodiscard]] static bool ready() {
    return Shell("id=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # //p');"
                 " [ -n \"$id\" ] && xprop -id \"$id\" _NET_SUPPORTING_WM_CHECK 2>/dev/null")
               .find("window id") != std::string::npos;
  }
};

}  // namespace pagimor::test
