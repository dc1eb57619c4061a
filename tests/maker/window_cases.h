#pragma once
// What the Book Maker's windows, GTK and Win32, are both tested with:
// stand-in viewers, small folders, and what a window offers in each state
// of its folder.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive/support.h"
#include "viewers.h"

namespace pagimor::maker {

using Files = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kCleanPage =
    "<html><head><meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\"></head><body>hi</body></html>";

// Two stand-in viewers in a scratch folder, for a window that uses them,
// and the book folders beside them.
struct WindowFixture {
  test::ScratchDir dir;
  WindowFixture() {
    test::WriteFile(dir / "viewer", test::ViewerStub());
    test::WriteFile(dir / "viewer.exe", test::ViewerStub(true));
  }
  [[nodiscard]] pack::ViewerLookup Linux() const { return {(dir / "viewer").string(), {}}; }
  [[nodiscard]] pack::ViewerLookup Windows() const { return {(dir / "viewer.exe").string(), {}}; }
  // "quiz", whose one page a book takes as it is: nothing to fix.
  [[nodiscard]] std::filesystem::path CleanQuiz() const {
    const std::filesystem::path folder = dir / "quiz";
    std::filesystem::create_directories(folder);
    test::WriteFile(folder / "index.html", kCleanPage);
    return folder;
  }
  // A folder named name holding these files, each text with a line end.
  [[nodiscard]] std::filesystem::path Folder(const std::string& name, const Files& files) const {
    const std::filesystem::path folder = dir / name;
    std::filesystem::create_directories(folder);
    for (const auto& [file, text] : files) test::WriteFile(folder / file, text + "\n");
    return folder;
  }
};

// A state of the folder and what the window shows for it.
struct FolderState {
  const char* name;
  Files files;  // none at all: no folder
  bool make;    // "Make books" and "Preview" can be used
  const char* reason;
  const char* summaryStart;
  int reportRows;
};

inline std::vector<FolderState> FolderStates() {
  return {
      {"no folder", {}, false, "Choose a folder first", "Choose the folder", 0},
      {"errors", {{"a.txt", "x"}}, false, "Fix the 1 error in the list first", "1 file, 2 bytes; 1 error", 1},
      {"warnings", {{"index.html", "<p>hi</p>"}}, true, "", "1 file, 10 bytes; 1 warning", 1},
      {"clean", {{"index.html", kCleanPage}}, true, "", "1 file, 95 bytes; nothing to fix", 0},
  };
}

}  // namespace pagimor::maker
