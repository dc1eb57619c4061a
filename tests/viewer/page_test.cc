// What a page may ask of the reader and of the book's window, with the whole
// viewer on the test's display: sound as the page opens, printing, saving a
// download, full screen; and what a run leaves in the reader's home. A page
// reports what it saw by closing the book (location 'about:blank') only
// once everything it checks holds; the test answers the system's dialogs
// with the keyboard, as the reader would.
#include <cmath>
#include <cstdint>

#include "viewer/program_run.h"

namespace pagimor::test {
namespace {

// A sine tone as a 16-bit mono WAV file, which GStreamer's base plugins play.
std::string Tone(double seconds) {
  constexpr std::uint32_t kRate = 8000;
  const auto samples = static_cast<std::uint32_t>(seconds * kRate);
  std::string wav;
  const auto put = [&wav](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) wav += static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  wav += "RIFF";
  put(36 + samples * 2, 4);
  wav += "WAVEfmt ";
  put(16, 4);
  put(1, 2);  // PCM
  put(1, 2);  // mono
  put(kRate, 4);
  put(kRate * 2, 4);
  put(2, 2);
  put(16, 2);
  wav += "data";
  put(samples * 2, 4);
  for (std::uint32_t i = 0; i < samples; ++i) {
    const double value = 8000.0 * std::sin(2.0 * M_PI * 440.0 * i / kRate);
    put(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) & 0xFFFF, 2);
  }
  return wav;
}

// Every file and folder below a folder, with the bytes of each file.
std::map<std::string, std::string> Snapshot(const stdfs::path& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : stdfs::recursive_directory_iterator(root)) {
    const std::string path = stdfs::relative(entry.path(), root).string();
    found[path] = entry.is_regular_file() ? ReadFile(entry.path()) : std::string("<folder>");
  }
  return found;
}

// The window of that title on the display, once it is there; "" if none
// comes. Asked again and again: a search gives up when a window goes while
// it looks (the loading window does, as the book opens).
std::string WindowNamed(const std::string& title) {
  const auto end = steady_clock::now() + milliseconds(30000);
  std::string window;
  while (window.empty() && steady_clock::now() < end) {
    window = Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
    if (window.empty()) std::this_thread::sleep_for(milliseconds(100));
  }
  return window;
}

// Keys pressed in a window, the window first given the focus.
void Keys(const std::string& window, const std::string& keys) {
  Shell("xdotool windowfocus --sync " + window + " " + keys + " 2>/dev/null");
}

class PageTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    if (IsSkipped()) return;
    if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
    stdfs::create_directories(home_ / "Downloads");
    stdfs::create_directories(home_ / ".config");
    WriteFile(home_ / ".config" / "reader.conf", "the reader's own settings");
    // A desktop session has a runtime folder of its own; without one GLib
    // keeps its runtime files in the home's cache folder instead.
    stdfs::create_directory(runtime_);
    stdfs::permissions(runtime_, stdfs::perms::owner_all);
  }

  [[nodiscard]] std::vector<std::string> Session() const {
    std::vector<std::string> changes = ScratchHome(home_);
    changes.push_back("XDG_RUNTIME_DIR=" + runtime_.string());
    return changes;
  }

  // Runs the book from a folder of its own, where printing to a file puts
  // its file.
  [[nodiscard]] std::unique_ptr<Child> Run(const stdfs::path& book) const {
    stdfs::create_directories(cwd_);
    std::vector<std::string> changes = Session();
    changes.push_back("TMPDIR=" + tmpdir_.string());
    return std::make_unique<Child>(
        std::vector<std::string>{"sh", "-c", "cd '" + cwd_.string() + "' && exec '" + book.string() + "'"}, changes);
  }

  stdfs::path home_ = dir_ / "home";
  stdfs::path runtime_ = dir_ / "runtime";
  stdfs::path cwd_ = dir_ / "cwd";
};

// A sound that the page plays as it opens is played to its end with no
// click first, and an audio context the page makes runs at once.
TEST_F(PageTest, SoundPlaysAsThePageOpensWithNoClick) {
  const stdfs::path book = Pack({
      {"index.html",
       "<html><body>Sound<script>"
       "var context = new AudioContext();"
       "var sound = new Audio('media/ding.wav');"
       "sound.addEventListener('ended', function() {"
       "  if (context.state === 'running') location.href = 'about:blank'; });"
       "sound.play();"
       "</script></body></html>"},
      {"media/ding.wav", Tone(0.4)},
  });
  const auto reader = Run(book);
  ASSERT_TRUE(reader->started());
  EXPECT_EQ(reader->Wait(milliseconds(40000)), std::optional<int>(0)) << "the sound did not play to its end";
  EXPECT_TRUE(Entries(tmpdir_).empty());
}

// A run in which the reader neither prints nor saves leaves the home as it
// found it, down to the last byte.
TEST_F(PageTest, ARunThatNeitherPrintsNorSavesLeavesTheHomeAsItWas) {
  const std::map<std::string, std::string> before = Snapshot(home_);
  const stdfs::path book = Pack({{"index.html",
                                  "<html><body>Quiet<script>"
                                  "setTimeout(function() { location.href = 'about:blank'; }, 1500);"
                                  "</script></body></html>"}});
  const auto reader = Run(book);
  ASSERT_TRUE(reader->started());
  EXPECT_EQ(reader->Wait(milliseconds(30000)), std::optional<int>(0));
  EXPECT_EQ(Snapshot(home_), before);
  EXPECT_TRUE(Entries(tmpdir_).empty());
}

const std::map<std::string, std::string> kPrintingBook = {
    {"index.html",
     "<html><body><h1>My results</h1><p>7 of 8</p><script>"
     "setTimeout(function() { window.print(); }, 300);"
     "</script></body></html>"}};

// window.print() brings up the system's print dialog over the book. While
// it is up, being told to end still ends the run, folder removed, with
// nothing printed.
TEST_F(PageTest, ThePrintDialogShowsAndAnEndRequestStillEndsTheRun) {
  const std::map<std::string, std::string> before = Snapshot(home_);
  const auto reader = Run(Pack(kPrintingBook));
  ASSERT_TRUE(reader->started());
  ASSERT_FALSE(WindowNamed("Print").empty()) << "no print dialog";
  reader->Signal(SIGTERM);
  EXPECT_EQ(reader->Wait(milliseconds(15000)), std::optional<int>(0));
  EXPECT_TRUE(Entries(tmpdir_).empty());
  EXPECT_TRUE(Entries(cwd_).empty());
  EXPECT_EQ(Snapshot(home_), before);
}

// A job the reader starts is handed to the system before the run ends,
// though the run is told to end right after: here the system's printer
// that writes a PDF file.
TEST_F(PageTest, AJobTheReaderStartsIsPrintedThoughTheRunEndsRightAfter) {
  const auto reader = Run(Pack(kPrintingBook));
  ASSERT_TRUE(reader->started());
  const std::string dialog = WindowNamed("Print");
  ASSERT_FALSE(dialog.empty()) << "no print dialog";
  // The only printer here is the one that prints to a file; Alt+P prints.
  Keys(dialog, "key Down sleep 0.5 key alt+p");
  std::this_thread::sleep_for(milliseconds(300));
  reader->Signal(SIGTERM);
  EXPECT_EQ(reader->Wait(milliseconds(60000)), std::optional<int>(0));
  ASSERT_TRUE(stdfs::exists(cwd_ / "output.pdf"));
  const std::string pdf = ReadFile(cwd_ / "output.pdf");
  EXPECT_TRUE(pdf.starts_with("%PDF"));
  EXPECT_NE(pdf.find("%%EOF", pdf.size() > 64 ? pdf.size() - 64 : 0), std::string::npos) << "the PDF was cut short";
  EXPECT_TRUE(Entries(tmpdir_).empty());
}

// A page that prints again as soon as the reader has said no gets no
// second dialog: the book stays the reader's. Here the page closes the book
// once its second request has returned.
TEST_F(PageTest, APrintRequestRightAfterTheReadersNoIsRefused) {
  const auto reader = Run(Pack({{"index.html",
                                 "<html><body>Again and again<script>"
                                 "setTimeout(function() { window.print(); window.print();"
                                 "  location.href = 'about:blank'; }, 300);"
                                 "</script></body></html>"}}));
  ASSERT_TRUE(reader->started());
  const std::string dialog = WindowNamed("Print");
  ASSERT_FALSE(dialog.empty()) << "no print dialog";
  Keys(dialog, "key Escape");
  EXPECT_EQ(reader->Wait(milliseconds(15000)), std::optional<int>(0)) << "a second dialog kept the book";
  EXPECT_TRUE(Entries(tmpdir_).empty());
}

struct DownloadCase {
  const char* name;
  const char* existing;  // the reader's own file of that name, or nullptr
  const char* keys;      // the reader's answer in the chooser
  const char* expected;  // the file afterwards, or nullptr for none
};

void PrintTo(const DownloadCase& c, std::ostream* out) { *out << c.name; }

class DownloadTest : public PageTest, public ::testing::WithParamInterface<DownloadCase> {};

// A page's download asks the reader where to save it, proposing the page's
// name in the Downloads folder; only the reader's choice writes anything,
// and a file already there is replaced only after the chooser's own
// question has been answered with yes.
TEST_P(DownloadTest, TheReaderChoosesWhereItGoes) {
  const DownloadCase& c = GetParam();
  if (c.existing != nullptr) WriteFile(home_ / "Downloads" / "answers.txt", c.existing);
  const std::map<std::string, std::string> before = Snapshot(home_ / "Downloads");
  const auto reader = Run(Pack({{"index.html",
                                 "<html><body>Save<script>"
                                 "setTimeout(function() {"
                                 "  var a = document.createElement('a');"
                                 "  a.href = URL.createObjectURL(new Blob(['my answers'], {type: 'text/plain'}));"
                                 "  a.download = 'answers.txt'; document.body.appendChild(a); a.click();"
                                 "}, 300);</script></body></html>"}}));
  ASSERT_TRUE(reader->started());
  const std::string chooser = WindowNamed("Save File");
  ASSERT_FALSE(chooser.empty()) << "no file chooser";
  Keys(chooser, c.keys);
  if (c.expected != nullptr && std::string(c.expected) != (c.existing != nullptr ? c.existing : "")) {
    for (int i = 0; i < 300 && ReadFile(home_ / "Downloads" / "answers.txt") != c.expected; ++i) {
      std::this_thread::sleep_for(milliseconds(50));
    }
  } else {
    std::this_thread::sleep_for(milliseconds(1500));
  }
  reader->Signal(SIGTERM);
  EXPECT_EQ(reader->Wait(milliseconds(15000)), std::optional<int>(0));
  std::map<std::string, std::string> expected = before;
  if (c.expected != nullptr) expected["answers.txt"] = c.expected;
  // Nothing else either, no partial file beside it.
  EXPECT_EQ(Snapshot(home_ / "Downloads"), expected);
  EXPECT_EQ(ReadFile(home_ / ".config" / "reader.conf"), "the reader's own settings");
  EXPECT_TRUE(Entries(tmpdir_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Answers, DownloadTest,
    ::testing::Values(DownloadCase{"Saved", nullptr, "key Return", "my answers"},
                      DownloadCase{"Cancelled", nullptr, "key Escape", nullptr},
                      // The chooser asks; Alt+R is its Replace button.
                      DownloadCase{"ReplacesAfterYes", "older answers", "key Return sleep 1 key alt+r", "my answers"},
                      DownloadCase{"KeepsAfterNo", "older answers", "key Return sleep 1 key Escape sleep 0.5 key Escape",
                                   "older answers"},
                      // The run is told to end while the chooser is up.
                      DownloadCase{"NotAnswered", nullptr, "sleep 0", nullptr}),
    [](const auto& param) { return std::string(param.param.name); });

class FullScreenTest : public PageTest, public ::testing::WithParamInterface<const char*> {};

// F11 shows the page alone on the whole screen and back, Esc leaves full
// screen too, with a window manager that knows full screen and without one,
// where the viewer places the window itself. The page closes the book once
// it has seen itself fill the screen, then not, then fill it, then not.
TEST_P(FullScreenTest, F11AndEscToggleIt) {
  std::unique_ptr<WindowManager> manager;
  if (*GetParam() != '\0') {
    if (Shell(std::string("command -v ") + GetParam()).empty()) GTEST_SKIP() << "no " << GetParam();
    ASSERT_FALSE(WindowManager::ready()) << "a window manager runs already";
    manager = std::make_unique<WindowManager>(std::string(GetParam()) + " --sm-disable", dir_.path());
    ASSERT_TRUE(WindowManager::ready());
  }
  const auto reader = Run(Pack({{"index.html",
                                 "<html><body>Full<script>"
                                 "var expected = [true, false, true, false], at = 0;"
                                 "addEventListener('resize', function() {"
                                 "  var full = innerWidth === screen.width && innerHeight === screen.height;"
                                 "  if (at < expected.length && full === expected[at] && ++at === expected.length)"
                                 "    location.href = 'about:blank';"
                                 "});</script></body></html>"}}));
  ASSERT_TRUE(reader->started());
  const std::string window = WindowNamed("EBook");
  ASSERT_FALSE(window.empty()) << "no book window";
  std::this_thread::sleep_for(milliseconds(1500));
  Keys(window, "key F11 sleep 1 key Escape sleep 1 key F11 sleep 1 key F11");
  EXPECT_EQ(reader->Wait(milliseconds(20000)), std::optional<int>(0)) << "the page did not see every step";
  EXPECT_TRUE(Entries(tmpdir_).empty());
  if (manager) manager->Stop();
}

INSTANTIATE_TEST_SUITE_P(Managers, FullScreenTest, ::testing::Values("", "openbox"),
                         [](const auto& param) { return *param.param == '\0' ? std::string("none") : param.param; });

// A page's own full screen (a video's full-screen button, here a click on
// the page) fills the screen with the page, and ends when the page says so.
TEST_F(PageTest, APagesOwnFullScreenFillsTheScreen) {
  const auto reader = Run(Pack({{"index.html",
                                 "<html><body style='height: 100%'>Click me<script>"
                                 "function full() { return innerWidth === screen.width && "
                                 "                         innerHeight === screen.height; }"
                                 "var entered = false;"
                                 "document.addEventListener('click', function() {"
                                 "  document.documentElement.requestFullscreen(); });"
                                 "addEventListener('resize', function() {"
                                 "  if (!entered && document.fullscreenElement && full()) {"
                                 "    entered = true; document.exitFullscreen();"
                                 "  } else if (entered && !document.fullscreenElement && !full()) {"
                                 "    location.href = 'about:blank'; }"
                                 "});</script></body></html>"}}));
  ASSERT_TRUE(reader->started());
  const std::string window = WindowNamed("EBook");
  ASSERT_FALSE(window.empty()) << "no book window";
  std::this_thread::sleep_for(milliseconds(1500));
  Keys(window, "mousemove --window " + window + " 300 300 click 1");
  EXPECT_EQ(reader->Wait(milliseconds(20000)), std::optional<int>(0)) << "the page did not fill the screen and back";
  EXPECT_TRUE(Entries(tmpdir_).empty());
}

}  // namespace
}  // namespace pagimor::test
