// The Book Maker's Win32 window in this process: what it offers in each
// state of the folder, read back from its controls and driven with the
// messages the system would send. Windows need a display (scripts/test runs
// Wine on a virtual one).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "archive/support.h"
#include "resource.h"
#include "win32_pump.h"
#include "window.h"

namespace pagimor::maker::win32 {
namespace {

namespace stdfs = std::filesystem;
using test::ScratchDir;
using test::WriteFile;

[[maybe_unused]] const bool kUnmanaged = testing::UnmanagedUnderWine(L"maker_win32_window_test.exe");

bool UnderWineWithoutDisplay() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr &&
         ::GetEnvironmentVariableW(L"DISPLAY", nullptr, 0) == 0;
}

// The list view and the progress bar are common controls; the program
// registers them at its start, and so does this.
void RegisterControls() {
  static const bool registered = [] {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    return ::InitCommonControlsEx(&controls) != FALSE;
  }();
  ASSERT_TRUE(registered);
}

#define REQUIRE_DISPLAY()                                                       \
  do {                                                                          \
    if (UnderWineWithoutDisplay()) GTEST_SKIP() << "no X display; run under Xvfb"; \
    RegisterControls();                                                         \
  } while (false)

// A very long while: packing in the tests' books runs on a worker thread.
bool PumpUntil(const std::function<bool()>& done) { return testing::PumpUntil(done, 60); }

std::string Text(const MakerWindow& w, int id) {
  wchar_t text[2048] = {};
  ::GetDlgItemTextW(w.hwnd(), id, text, static_cast<int>(std::size(text)));
  return Utf8(text);
}
bool Enabled(const MakerWindow& w, int id) { return ::IsWindowEnabled(::GetDlgItem(w.hwnd(), id)) != FALSE; }
bool Checked(const MakerWindow& w, int id) { return ::IsDlgButtonChecked(w.hwnd(), id) == BST_CHECKED; }
bool Shown(const MakerWindow& w, int id) { return ::IsWindowVisible(::GetDlgItem(w.hwnd(), id)) != FALSE; }
int ReportRows(const MakerWindow& w) {
  return static_cast<int>(::SendMessageW(::GetDlgItem(w.hwnd(), IDC_REPORT), LVM_GETITEMCOUNT, 0, 0));
}
// A click on a button, as the mouse or its access key gives it.
void Click(const MakerWindow& w, int id) { ::SendMessageW(::GetDlgItem(w.hwnd(), id), BM_CLICK, 0, 0); }

constexpr const char* kCleanPage =
    "<html><head><meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\"></head><body>hi</body></html>";

// Two stand-in viewers in a scratch folder, and a window that uses them.
struct Fixture {
  ScratchDir dir;
  Fixture() {
    WriteFile(dir / "viewer", test::ViewerStub());
    WriteFile(dir / "viewer.exe", test::ViewerStub(true));
  }
  [[nodiscard]] pack::ViewerLookup Linux() const { return {(dir / "viewer").string(), {}}; }
  [[nodiscard]] pack::ViewerLookup Windows() const { return {(dir / "viewer.exe").string(), {}}; }
  // A folder of the scratch folder holding these files.
  [[nodiscard]] stdfs::path Folder(const char* name,
                                   const std::vector<std::pair<std::string, std::string>>& files) const {
    const stdfs::path folder = dir / name;
    stdfs::create_directories(folder);
    for (const auto& [file, text] : files) WriteFile(folder / file, text + "\n");
    return folder;
  }
};

// Opens the folder and waits for its report.
void Open(MakerWindow& window, const stdfs::path& folder) {
  window.OpenFolder(folder.string());
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
}

TEST(MakerWin32Window, OffersWhatTheFolderAllows) {
  REQUIRE_DISPLAY();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // none at all: no folder
    bool make;
    const char* reason;
    const char* summaryStart;
    int reportRows;
  };
  const Case cases[] = {
      {"no folder", {}, false, "Choose a folder first", "Choose the folder", 0},
      {"errors", {{"a.txt", "x"}}, false, "Fix the 1 error in the list first", "1 file, 2 bytes; 1 error", 1},
      {"warnings", {{"index.html", "<p>hi</p>"}}, true, "", "1 file, 10 bytes; 1 warning", 1},
      {"clean", {{"index.html", kCleanPage}}, true, "", "1 file, 95 bytes; nothing to fix", 0},
  };
  const Fixture fixture;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakerWindow window(::GetModuleHandleW(nullptr), fixture.Linux(), fixture.Windows());
    ASSERT_NE(window.hwnd(), nullptr);
    if (!c.files.empty()) Open(window, fixture.Folder(c.name, c.files));
    EXPECT_EQ(Enabled(window, IDC_MAKE), c.make);
    EXPECT_EQ(Text(window, IDC_MAKE_REASON), c.reason);
    EXPECT_EQ(Text(window, IDC_SUMMARY).rfind(c.summaryStart, 0), 0u) << Text(window, IDC_SUMMARY);
    EXPECT_EQ(ReportRows(window), c.reportRows);
    EXPECT_EQ(Enabled(window, IDC_PREVIEW), c.make);
    EXPECT_EQ(Enabled(window, IDC_SAVE_TO), !c.files.empty());
    EXPECT_EQ(Text(window, IDC_FOLDER), c.files.empty() ? "No folder chosen" : (fixture.dir / c.name).string());
    EXPECT_TRUE(Enabled(window, IDC_LINUX));
    EXPECT_TRUE(Checked(window, IDC_WINDOWS));
    EXPECT_FALSE(Shown(window, IDC_PROGRESS));
  }
}

TEST(MakerWin32Window, MissingViewerIsGreyedWithItsReason) {
  REQUIRE_DISPLAY();
  const Fixture fixture;
  MakerWindow window(::GetModuleHandleW(nullptr), fixture.Linux(), {std::nullopt, "no Windows viewer found"});
  ASSERT_NE(window.hwnd(), nullptr);
  EXPECT_FALSE(Enabled(window, IDC_WINDOWS));
  EXPECT_FALSE(Checked(window, IDC_WINDOWS));
  EXPECT_EQ(Text(window, IDC_WINDOWS_REASON), "No Windows viewer (pagimor.exe) is installed");
  EXPECT_TRUE(Checked(window, IDC_LINUX));
  EXPECT_EQ(Text(window, IDC_LINUX_REASON), "");
}

// The choice of books and the check on coming back to the window reach the
// state through the dialog's own messages.
TEST(MakerWin32Window, ChoicesAndReturningFocusUpdateWhatItOffers) {
  REQUIRE_DISPLAY();
  const Fixture fixture;
  const stdfs::path folder = fixture.Folder("quiz", {{"index.html", kCleanPage}});
  MakerWindow window(::GetModuleHandleW(nullptr), fixture.Linux(), fixture.Windows());
  ASSERT_NE(window.hwnd(), nullptr);
  Open(window, folder);
  ASSERT_TRUE(Enabled(window, IDC_MAKE));

  Click(window, IDC_LINUX);
  Click(window, IDC_WINDOWS);
  EXPECT_FALSE(Checked(window, IDC_LINUX));
  EXPECT_FALSE(Enabled(window, IDC_MAKE));
  EXPECT_EQ(Text(window, IDC_MAKE_REASON), "Choose Linux, Windows or both");
  Click(window, IDC_WINDOWS);
  EXPECT_TRUE(Enabled(window, IDC_MAKE));
  EXPECT_EQ(Text(window, IDC_SAVE_TO_LABEL), "Books go to " + fixture.dir.path().string());

  // The author broke the book in an editor and comes back.
  stdfs::remove(folder / "index.html");
  ::SendMessageW(window.hwnd(), WM_ACTIVATE, WA_ACTIVE, 0);
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
  EXPECT_EQ(ReportRows(window), 1);
  EXPECT_FALSE(Enabled(window, IDC_MAKE));
  EXPECT_EQ(Text(window, IDC_MAKE_REASON), "Fix the 1 error in the list first");
}

TEST(MakerWin32Window, MakesTheChosenBooksAndSaysWhere) {
  REQUIRE_DISPLAY();
  const Fixture fixture;
  const stdfs::path folder = fixture.Folder("quiz", {{"index.html", kCleanPage}});
  MakerWindow window(::GetModuleHandleW(nullptr), fixture.Linux(), fixture.Windows());
  ASSERT_NE(window.hwnd(), nullptr);
  Open(window, folder);
  Click(window, IDC_MAKE);
  EXPECT_FALSE(Enabled(window, IDC_MAKE));  // while books are made
  EXPECT_TRUE(Shown(window, IDC_STOP));
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
  EXPECT_EQ(Text(window, IDC_OUTCOME), "Wrote quiz.run and quiz.exe in " + fixture.dir.path().string() + ".");
  EXPECT_TRUE(Shown(window, IDC_SHOW));
  EXPECT_FALSE(Shown(window, IDC_STOP));
  EXPECT_TRUE(Enabled(window, IDC_MAKE));
  EXPECT_EQ(test::ReadFile(fixture.dir / "quiz.run").rfind(test::ViewerStub(), 0), 0u);
  EXPECT_EQ(test::ReadFile(fixture.dir / "quiz.exe").rfind(test::ViewerStub(true), 0), 0u);
}

}  // namespace
}  // namespace pagimor::maker::win32
