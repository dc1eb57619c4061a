// The Book Maker's rules without a window: what the author may do in each
// state and why not, where books go, what the line after a run says, and
// the folder's own list of what to leave out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "archive/support.h"
#include "book_maker.h"
#include "leave_out.h"
#include "model.h"

namespace pagimor::maker {
namespace {

namespace stdfs = std::filesystem;
using pack::BookOutcome;
using pack::Finding;
using pack::FindingKind;
using test::ReadFile;
using test::ScratchDir;
using test::WriteFile;

// A lookup that found a viewer at the path "viewer" with no detail; Missing() finds none and
// carries the packer's own advice, which MissingDetail rewrites in the window's words (see the
// test below).
pack::ViewerLookup Found() { return {"viewer", {}}; }
pack::ViewerLookup Missing() { return {std::nullopt, "no Windows viewer (pagimor.exe) found; name one with --viewer"}; }

// With no systems listed, the error counts against every reader, so it stops making books whatever
// is ticked; its systems column in Lines() is then empty.
Finding Error(std::vector<System> systems = {}) { return {FindingKind::Error, "a.txt", 0, "bad", {}, systems}; }
// A warning, here for Windows only; the cases below show that warnings never grey Make books or
// Preview.
Finding Warning() { return {FindingKind::Warning, "b.wav", 0, "not played", "convert it", {System::Windows}}; }

// Each case builds a fresh state in the order viewers, folder, report, busy, then checks both
// buttons and whether a recheck is allowed.
TEST(MakerState, MakeBooksAndPreviewFollowTheReport) {
  struct Case {
    const char* name;
    bool folder;
    bool report;
    std::vector<Finding> findings;
    bool windowsViewer;
    bool busy;
    bool makeOk;
    std::string makeReason;
    bool previewOk;  // preview is for the system this runs on: a Windows-only error stops it on Windows only
  };
  // Preview runs the book for the running system, so whether a Windows-only error greys it depends
  // on where the test runs.
  const bool onLinux = pack::OwnSystem() == System::Linux;
  // In "a Windows error without a Windows viewer", Windows cannot be ticked, so its one error does
  // not count and Make books stays on; in "an error for Windows only", two errors give the plural
  // "2 errors".
  const Case cases[] = {
      {"no folder", false, false, {}, true, false, false, "Choose a folder first", false},
      {"checking", true, false, {}, true, false, false, "Checking the folder…", false},
      {"clean", true, true, {}, true, false, true, "", true},
      {"warnings only", true, true, {Warning()}, true, false, true, "", true},
      {"an error for every reader", true, true, {Error(), Warning()}, true, false, false,
       "Fix the 1 error in the list first", false},
      {"an error for Windows only", true, true, {Error({System::Windows}), Error({System::Windows})}, true, false,
       false, "Fix the 2 errors in the list first", onLinux},
      {"a Windows error without a Windows viewer", true, true, {Error({System::Windows})}, false, false, true, "",
       onLinux},
      {"busy", true, true, {}, true, true, false, "Books are being made", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakerState state;
    // The Windows lookup decides whether Windows is ticked at all, which the Windows-only cases
    // rely on.
    state.SetViewers(Found(), c.windowsViewer ? Found() : Missing());
    if (c.folder) state.SetFolder("quiz");
    // The report is files, bytes and findings; with no report the state reads as still checking.
    if (c.report) state.SetReport({3, 1200, c.findings});
    state.SetBusy(c.busy);
    EXPECT_EQ(state.MakeBooks().sensitive, c.makeOk);
    EXPECT_EQ(state.MakeBooks().reason, c.makeReason);
    EXPECT_EQ(state.Preview().sensitive, c.previewOk);
    // A recheck needs only a folder and no run under way; a report is not needed, so "checking"
    // allows it.
    EXPECT_EQ(state.MayRecheck(), c.folder && !c.busy);
  }
}

// Without a Windows viewer, Windows starts unticked, and asking to tick it is ignored.
TEST(MakerState, MissingViewerGreysItsSystemWithTheReasonInTheWindowsWords) {
  MakerState state;
  state.SetViewers(Found(), Missing());
  state.SetFolder("quiz");
  state.SetReport({});
  EXPECT_TRUE(state.chosen(System::Linux));
  EXPECT_FALSE(state.chosen(System::Windows));
  state.Choose(System::Windows, true);
  EXPECT_FALSE(state.chosen(System::Windows));
  EXPECT_FALSE(state.Choice(System::Windows).sensitive);
  EXPECT_EQ(state.Choice(System::Windows).reason, "No Windows viewer (pagimor.exe) is installed");
  // The packer's "--viewer" advice becomes advice to install the package, since the window has no
  // such option.
  EXPECT_EQ(state.MissingDetail(System::Windows),
            "no Windows viewer (pagimor.exe) found; install the Pagimor package that carries it");

  // Nothing ticked: the reason names only what can be ticked.
  const struct {
    bool linux, windows;
    const char* reason;
  } unticked[] = {
      {true, true, "Choose Linux, Windows or both"},
      {true, false, "Choose Linux"},
      {false, true, "Choose Windows"},
      {false, false, "No viewer is installed"},
  };
  // Folder and report stay from above, so only the viewers and the two unticked boxes decide the
  // reason, which names only the systems that have a viewer.
  for (const auto& c : unticked) {
    SCOPED_TRACE(c.reason);
    state.SetViewers(c.linux ? Found() : Missing(), c.windows ? Found() : Missing());
    state.Choose(System::Linux, false);
    state.Choose(System::Windows, false);
    EXPECT_FALSE(state.MakeBooks().sensitive);
    EXPECT_EQ(state.MakeBooks().reason, c.reason);
  }
}

// Sizes below show the rules: 845312 bytes / 1000 = 845.312, shown as "845.3 kB"; 12 bytes stays
// in bytes, and one file or finding takes the singular.
TEST(MakerState, SummaryAndLines) {
  MakerState state;
  state.SetViewers(Found(), Found());
  // Before a folder is chosen the summary asks for one.
  EXPECT_NE(state.Summary().find("Choose the folder"), std::string::npos);
  state.SetFolder("quiz");
  state.SetReport({12, 845312, {}});
  EXPECT_EQ(state.Summary(), "12 files, 845.3 kB; nothing to fix");
  state.SetReport({1, 12,
                   {Error(), {FindingKind::Warning, "big.psd", 4, "is large",
                              "leave it out with --exclude", {System::Linux, System::Windows}}}});
  EXPECT_EQ(state.Summary(), "1 file, 12 bytes; 1 error, 1 warning");
  const std::vector<ReportLine> lines = state.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].error);
  // The error has no systems, so its column is empty rather than listing every system.
  EXPECT_EQ(lines[0].systems, "");
  EXPECT_EQ(lines[1].file, "big.psd");
  // The line number leads the text, and the packer's hint follows after "; " in the window's
  // words.
  EXPECT_EQ(lines[1].text, "line 4: is large; add it under Leave out");
  // Systems are joined with ", "; Linux's name is taken from SystemName rather than spelled here.
  EXPECT_EQ(lines[1].systems, std::string(pack::SystemName(System::Linux)) + ", Windows");
}

// The packer's advice as the window gives it: no option an author of the
// window never sees, and the folder's file named by the list that edits it.
TEST(MakerState, WindowWordsNameTheWindowsControls) {
  const struct {
    const char* packer;
    const char* window;
  } cases[] = {
      {"leave it out with --exclude", "add it under Leave out"},
      {"\"./drafts\" in .pagimorignore leaves out nothing", "\"./drafts\" under Leave out leaves out nothing"},
      {"its index.html is left out by \"*.html\" in .pagimorignore: change that pattern",
       "its index.html is left out by \"*.html\" under Leave out: change that pattern"},
      {"\"/x/a.txt\" is not a folder; name the folder that holds the book's index.html",
       "\"/x/a.txt\" is not a folder; choose the folder that holds the book's index.html"},
  };
  // Each packer phrase must map to exactly the window phrase: options become controls, and the
  // ignore file becomes the Leave out list.
  for (const auto& c : cases) EXPECT_EQ(WindowWords(c.packer), c.window);
}

TEST(MakerState, BooksGoBesideTheFolderOrWhereTheAuthorSaid) {
  ScratchDir dir;
  stdfs::create_directories(dir / "quiz");
  MakerState state;
  state.SetViewers(Found(), Found());
  // A trailing slash must not change the book's name: both spellings give quiz.run and quiz.exe
  // beside the folder.
  for (const std::string& folder : {(dir / "quiz").string(), (dir / "quiz").string() + "/"}) {
    state.SetFolder(folder);
    const std::vector<Target> targets = state.Targets();
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(stdfs::path(targets[0].path), dir / "quiz.run");
    EXPECT_EQ(stdfs::path(targets[1].path), dir / "quiz.exe");
  }
  // A chosen save folder replaces "beside the folder"; with Linux unticked only the .exe target
  // remains.
  state.SetSaveTo((dir / "out").string());
  state.Choose(System::Linux, false);
  ASSERT_EQ(state.Targets().size(), 1u);
  EXPECT_EQ(stdfs::path(state.Targets()[0].path), dir / "out" / "quiz.exe");
  // Choosing a folder again clears the save folder, so books go beside the folder once more.
  state.SetFolder((dir / "quiz").string());  // another folder: beside it again
  EXPECT_EQ(stdfs::path(state.OutputFolder()), dir.path());

  // Where books cannot go, the window asks for another folder; the probe
  // leaves nothing behind.
  EXPECT_TRUE(CanWriteIn(dir.path().string()));
  EXPECT_FALSE(CanWriteIn((dir / "missing").string()));
  // Only "quiz" is left in the scratch folder: the probe leaves no file behind, and SetSaveTo did
  // not create "out".
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), stdfs::directory_iterator()), 1);
}

TEST(MakerState, OutcomeLineSaysWhatStaysAfterAStop) {
  const Target run{System::Linux, "/b/quiz.run"};
  const Target exe{System::Windows, "/b/quiz.exe"};
  using S = BookOutcome::Status;
  // Two books in one folder are named together with "and", the folder said once.
  EXPECT_EQ(OutcomeLine({{run, S::Written, {}}, {exe, S::Written, {}}}), "Wrote quiz.run and quiz.exe in /b.");
  // A book finished before the stop is reported as staying, and the stopped one as not written.
  EXPECT_EQ(OutcomeLine({{run, S::Written, {}}, {exe, S::Stopped, {}}}),
            "Wrote quiz.run in /b (finished before the stop; it stays). Stopped: quiz.exe was not written.");
  EXPECT_EQ(OutcomeLine({{run, S::Stopped, {}}}), "Stopped: quiz.run was not written.");
  // A failure's message is quoted after a colon and closed with a full stop.
  EXPECT_EQ(OutcomeLine({{run, S::Failed, {"cannot write \"/b/quiz.run\": No space left on device"}}}),
            "quiz.run was not written: cannot write \"/b/quiz.run\": No space left on device.");
}

// What a window lends the checks, held back until the test lets it run:
// work started waits in one list, and what it posts back in another, so
// that reports come back when and in what order the test says.
struct HeldBack {
  // Work the checks hand off to run away from the window, held until RunAll.
  std::vector<FolderChecks::Work> started;
  // What that work posts back to the window's side, also held.
  std::vector<FolderChecks::Work> posted;
  // Counts the calls that tell the window to show the new report.
  int shown = 0;

  // Wires the three callbacks to this object, so it must outlive the FolderChecks it returns.
  FolderChecks ChecksOf(MakerState& state) {
    return FolderChecks(
        state, [this](FolderChecks::Work w) { started.push_back(std::move(w)); },
        [this](FolderChecks::Work w) { posted.push_back(std::move(w)); }, [this] { ++shown; });
  }
  // Swapping the list out first means work queued while these run, such as the one more check a
  // posted report starts, lands in the emptied list for the next call instead of growing the
  // vector being walked.
  static void RunAll(std::vector<FolderChecks::Work>& list) {
    std::vector<FolderChecks::Work> now;
    now.swap(list);
    for (const FolderChecks::Work& w : now) w();
  }
};

// Both folders are opened before either check runs, so the first report arrives after its folder
// was left.
TEST(FolderChecks, AReportOfAFolderLeftSinceIsDropped) {
  ScratchDir dir;
  stdfs::create_directories(dir / "one");
  stdfs::create_directories(dir / "two");
  WriteFile(dir / "one" / "index.html", "<p>1</p>");
  WriteFile(dir / "two" / "index.html", "<p>2</p>");
  WriteFile(dir / "two" / "more.txt", "2");
  MakerState state;
  HeldBack lent;
  FolderChecks checks = lent.ChecksOf(state);
  ASSERT_TRUE(checks.Open((dir / "one").string()));
  ASSERT_TRUE(checks.Open((dir / "two").string()));
  ASSERT_EQ(lent.started.size(), 2u);
  HeldBack::RunAll(lent.started);
  ASSERT_EQ(lent.posted.size(), 2u);
  // Dropped: no report, nothing shown, and the second check still counts as running.
  lent.posted[0]();  // the first folder's
  EXPECT_FALSE(state.hasReport());
  EXPECT_EQ(lent.shown, 0);
  EXPECT_TRUE(checks.checking());
  lent.posted[1]();
  // Folder two holds index.html and more.txt, hence "2 files".
  EXPECT_EQ(state.Summary().rfind("2 files", 0), 0u) << state.Summary();
  EXPECT_EQ(lent.shown, 1);
  EXPECT_FALSE(checks.checking());
}

TEST(FolderChecks, ChecksOnceMoreAfterTheRunningCheckButNotWhileBooksAreMade) {
  ScratchDir dir;
  stdfs::create_directories(dir / "quiz");
  WriteFile(dir / "quiz" / "index.html", "<p>hi</p>");
  MakerState state;
  HeldBack lent;
  FolderChecks checks = lent.ChecksOf(state);
  // With no folder there is nothing to check, so nothing starts.
  checks.Recheck();  // no folder yet
  EXPECT_TRUE(lent.started.empty());

  ASSERT_TRUE(checks.Open((dir / "quiz").string()));
  // Rechecks asked for while a check runs do not start work at once; two of them add up to a
  // single check after it.
  checks.Recheck();  // the file changed while the first check read the folder
  checks.Recheck();
  ASSERT_EQ(lent.started.size(), 1u);
  HeldBack::RunAll(lent.started);
  HeldBack::RunAll(lent.posted);
  EXPECT_EQ(lent.shown, 1);
  ASSERT_EQ(lent.started.size(), 1u);  // the one more
  HeldBack::RunAll(lent.started);
  HeldBack::RunAll(lent.posted);
  EXPECT_EQ(lent.shown, 2);
  EXPECT_TRUE(lent.started.empty());

  // While books are made, a recheck starts nothing and opening another folder is refused, leaving
  // the folder as it was.
  state.SetBusy(true);
  checks.Recheck();
  EXPECT_FALSE(checks.Open((dir / "other").string()));
  EXPECT_TRUE(lent.started.empty());
  EXPECT_EQ(stdfs::path(state.folder()), dir / "quiz");
  state.SetBusy(false);
  // Once the run ends, a recheck starts at once.
  checks.Recheck();
  EXPECT_EQ(lent.started.size(), 1u);
}

TEST(LeaveOut, FileKeepsCommentsAndIsReadByEveryWalk) {
  ScratchDir dir;
  const stdfs::path folder = dir / "quiz";
  stdfs::create_directories(folder / "raw");
  WriteFile(folder / "index.html", "<p>hi</p>");
  WriteFile(folder / "raw" / "take1.wav", "RIFF");
  WriteFile(folder / "notes.psd", "8BPS");
  // With no leave-out file the list is empty.
  EXPECT_TRUE(pack::ReadLeaveOut(folder.string()).empty());

  // Comment lines, blank lines and lines of spaces are skipped, and trailing spaces and the CR are
  // trimmed, leaving one pattern.
  WriteFile(folder / ".pagimorignore", "# drafts\n\n*.psd  \r\n   \n");
  EXPECT_EQ(pack::ReadLeaveOut(folder.string()), std::vector<std::string>{"*.psd"});
  std::string problem;
  ASSERT_TRUE(pack::AddLeaveOut(folder.string(), "raw/", problem)) << problem;
  // Adding a pattern already there succeeds without writing it again; the file below holds one
  // "raw/".
  ASSERT_TRUE(pack::AddLeaveOut(folder.string(), "raw/", problem)) << problem;  // once only
  // A line starting with "#" would read back as a comment, so it is refused.
  EXPECT_FALSE(pack::AddLeaveOut(folder.string(), "# not a pattern", problem));
  EXPECT_FALSE(pack::AddLeaveOut((dir / "gone").string(), "raw/", problem));
  EXPECT_EQ(problem, "cannot write " + (dir / "gone" / ".pagimorignore").string() + ": the folder is not there");
  // New patterns are appended; earlier lines stay byte for byte.
  EXPECT_EQ(ReadFile(folder / ".pagimorignore"), "# drafts\n\n*.psd  \r\n   \nraw/\n");

  // Left out: the file's patterns and the file itself.
  const pack::FolderReport report = pack::ReportFolder(folder.string(), {System::Linux});
  // Only index.html is counted: "<p>hi</p>" is 9 bytes; raw/, notes.psd and .pagimorignore are all
  // left out.
  EXPECT_EQ(report.files, 1u);
  EXPECT_EQ(report.bytes, 9);

  ASSERT_TRUE(pack::RemoveLeaveOut(folder.string(), "*.psd", problem)) << problem;
  // Removing deletes the whole line that held the pattern, trailing spaces and CR with it, and
  // keeps the rest.
  EXPECT_EQ(ReadFile(folder / ".pagimorignore"), "# drafts\n\n   \nraw/\n");
  // notes.psd is counted again beside index.html.
  EXPECT_EQ(pack::ReportFolder(folder.string(), {System::Linux}).files, 2u);
}

TEST(MakeBook, StopRemovesTheBookBeingWrittenAndKeepsWhatWasThere) {
  ScratchDir dir;
  const stdfs::path folder = dir / "quiz";
  stdfs::create_directories(folder);
  WriteFile(folder / "index.html", "<p>hi</p>");
  WriteFile(folder / "b.txt", "b");
  WriteFile(dir / "viewer", test::ViewerStub());
  const std::string viewer = (dir / "viewer").string();
  const std::string book = (dir / "quiz.run").string();

  pack::StopToken go;
  int calls = 0;
  const BookOutcome written =
      pack::MakeBook(folder.string(), System::Linux, book, viewer, [&calls](int, int total) {
        ++calls;
        EXPECT_EQ(total, 2);
      }, go);
  EXPECT_EQ(written.status, BookOutcome::Status::Written);
  EXPECT_TRUE(written.messages.empty());
  EXPECT_EQ(calls, 2);
  const std::string first = ReadFile(book);

  WriteFile(folder / "c.txt", "c");
  pack::StopToken stop;
  // The stop is asked for from the first progress call, while the new book is being written.
  const BookOutcome stopped =
      pack::MakeBook(folder.string(), System::Linux, book, viewer, [&stop](int, int) { stop.Stop(); }, stop);
  EXPECT_EQ(stopped.status, BookOutcome::Status::Stopped);
  // The book from the first run is left byte for byte, and no partial file stays beside it.
  EXPECT_EQ(ReadFile(book), first);
  for (const auto& entry : stdfs::directory_iterator(dir.path())) {
    EXPECT_TRUE(entry.path().filename() == "quiz" || entry.path().filename() == "viewer" ||
                entry.path().filename() == "quiz.run")
        << entry.path();
  }

  // A folder that is not there fails with messages and no progress callback, and creates no book.
  const BookOutcome failed =
      pack::MakeBook((dir / "missing").string(), System::Linux, (dir / "m.run").string(), viewer, {}, go);
  EXPECT_EQ(failed.status, BookOutcome::Status::Failed);
  ASSERT_FALSE(failed.messages.empty());
  EXPECT_FALSE(stdfs::exists(dir / "m.run"));
}

}  // namespace
}  // namespace pagimor::maker
