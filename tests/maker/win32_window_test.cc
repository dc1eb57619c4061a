// The Book Maker's Win32 window in this process: what it offers in each
// state of the folder, read back from its controls and driven with the
// messages the system would send. Windows need a display (scripts/test runs
// Wine on a virtual one).
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/support.h"
#include "resource.h"
#include "win32_pump.h"
#include "window.h"
#include "window_cases.h"

namespace pagimor::maker::win32 {
namespace {

namespace stdfs = std::filesystem;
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

using Fixture = WindowFixture;

// Opens the folder and waits for its report.
void Open(MakerWindow& window, const stdfs::path& folder) {
  window.OpenFolder(folder.string());
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
}

TEST(MakerWin32Window, OffersWhatTheFolderAllows) {
  REQUIRE_DISPLAY();
  const Fixture fixture;
  for (const FolderState& c : FolderStates()) {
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

// A window on a clean folder, its report in.
class MakerWin32WindowOnABook : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    folder = fixture.Folder("quiz", {{"index.html", kCleanPage}});
    owned = std::make_unique<MakerWindow>(::GetModuleHandleW(nullptr), fixture.Linux(), fixture.Windows());
    ASSERT_NE(owned->hwnd(), nullptr);
    Open(*owned, folder);
    ASSERT_TRUE(Enabled(*owned, IDC_MAKE));
  }

  const Fixture fixture;
  stdfs::path folder;
  std::unique_ptr<MakerWindow> owned;
};

// The choice of books and the check on coming back to the window reach the
// state through the dialog's own messages.
TEST_F(MakerWin32WindowOnABook, ChoicesAndReturningFocusUpdateWhatItOffers) {
  MakerWindow& window = *owned;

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

TEST_F(MakerWin32WindowOnABook, MakesTheChosenBooksAndSaysWhere) {
  MakerWindow& window = *owned;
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
