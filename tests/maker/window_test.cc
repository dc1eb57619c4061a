// The Book Maker's GTK window in this process: what it offers in each
// state of the folder, and books made, kept, replaced and stopped. Needs a
// display (skips without one).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>

#include "archive/support.h"
#include "gtk_pump.h"
#include "window.h"
#include "window_cases.h"

namespace pagimor::maker::gtk {
namespace {

namespace stdfs = std::filesystem;
using test::WriteFile;

bool OpenDisplay() {
  static const bool opened = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    RegisterResources();
    return true;
  }();
  return opened;
}

#define REQUIRE_DISPLAY()                                                                \
  do {                                                                                   \
    if (g_getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display; run under Xvfb"; \
    ASSERT_TRUE(OpenDisplay()) << "cannot open " << g_getenv("DISPLAY");                 \
  } while (false)

// A very long while: packing in the tests' books runs on a worker thread.
bool PumpUntil(const std::function<bool()>& done) { return testing::PumpUntil(done, 60); }

std::string LabelText(const MakerWindow& w, const char* id) { return gtk_label_get_text(GTK_LABEL(w.Widget(id))); }
bool Sensitive(const MakerWindow& w, const char* id) { return gtk_widget_get_sensitive(w.Widget(id)) != FALSE; }

using Fixture = WindowFixture;

TEST(MakerWindow, OffersWhatTheFolderAllows) {
  REQUIRE_DISPLAY();
  const Fixture fixture;
  for (const FolderState& c : FolderStates()) {
    SCOPED_TRACE(c.name);
    MakerWindow window(fixture.Linux(), fixture.Windows());
    window.Show();
    if (!c.files.empty()) {
      window.OpenFolder(fixture.Folder(c.name, c.files).string());
      ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
    }
    EXPECT_EQ(Sensitive(window, "make_button"), c.make);
    EXPECT_EQ(LabelText(window, "make_reason"), c.reason);
    EXPECT_EQ(LabelText(window, "summary_label").rfind(c.summaryStart, 0), 0u) << LabelText(window, "summary_label");
    EXPECT_EQ(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(gtk_tree_view_get_model(
                                                 GTK_TREE_VIEW(window.Widget("report_view")))),
                                             nullptr),
              c.reportRows);
    EXPECT_EQ(Sensitive(window, "preview_button"), c.make);
    EXPECT_EQ(Sensitive(window, "save_to_button"), !c.files.empty());
    EXPECT_TRUE(Sensitive(window, "linux_check"));
    EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window.Widget("windows_check"))));
  }
}

TEST(MakerWindow, MissingViewerIsGreyedWithItsReason) {
  REQUIRE_DISPLAY();
  const Fixture fixture;
  MakerWindow window(fixture.Linux(), {std::nullopt, "no Windows viewer (pagimor.exe) found at /x"});
  EXPECT_FALSE(Sensitive(window, "windows_check"));
  EXPECT_FALSE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(window.Widget("windows_check"))));
  EXPECT_EQ(LabelText(window, "windows_reason"), "No Windows viewer (pagimor.exe) is installed");
  EXPECT_EQ(LabelText(window, "linux_reason"), "");
}

TEST(MakerWindow, MakesBothBooksAndReplacesThemOnlyWhenTheAuthorAgrees) {
  REQUIRE_DISPLAY();
  const Fixture fixture;
  const stdfs::path folder = fixture.dir / "quiz";
  stdfs::create_directories(folder);
  WriteFile(folder / "index.html", kCleanPage);
  MakerWindow window(fixture.Linux(), fixture.Windows());
  window.Show();
  std::vector<std::string> questions;
  bool agree = false;
  window.AnswerQuestionsWith([&](const std::string& q) {
    questions.push_back(q);
    return agree;
  });
  window.OpenFolder(folder.string());
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));

  gtk_button_clicked(GTK_BUTTON(window.Widget("make_button")));
  EXPECT_FALSE(Sensitive(window, "make_button"));  // while books are made
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
  EXPECT_TRUE(questions.empty());
  EXPECT_EQ(LabelText(window, "outcome_label"), "Wrote quiz.run and quiz.exe in " + fixture.dir.path().string() + ".");
  EXPECT_TRUE(gtk_widget_get_visible(window.Widget("show_button")));
  const std::string run = test::ReadFile(fixture.dir / "quiz.run");
  EXPECT_EQ(run.rfind(test::ViewerStub(), 0), 0u);
  EXPECT_EQ(test::ReadFile(fixture.dir / "quiz.exe").rfind(test::ViewerStub(true), 0), 0u);

  WriteFile(folder / "more.txt", "more");
  gtk_button_clicked(GTK_BUTTON(window.Widget("make_button")));
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "quiz.run and quiz.exe are already in " + fixture.dir.path().string() + ". Replace them?");
  EXPECT_FALSE(window.working());
  EXPECT_EQ(test::ReadFile(fixture.dir / "quiz.run"), run);

  agree = true;
  gtk_button_clicked(GTK_BUTTON(window.Widget("make_button")));
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
  EXPECT_NE(test::ReadFile(fixture.dir / "quiz.run"), run);
}

// Where the stop falls depends on the threads; what must hold wherever it
// falls is that the line tells what is on disk and nothing partial stays.
TEST(MakerWindow, CancelLeavesOnlyFinishedBooksAndSaysWhich) {
  REQUIRE_DISPLAY();
  const Fixture fixture;
  const stdfs::path folder = fixture.dir / "quiz";
  stdfs::create_directories(folder);
  WriteFile(folder / "index.html", kCleanPage);
  for (int i = 0; i < 400; ++i) WriteFile(folder / ("f" + std::to_string(i) + ".txt"), std::string(20000, 'a'));
  MakerWindow window(fixture.Linux(), fixture.Windows());
  window.Show();
  window.OpenFolder(folder.string());
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
  gtk_button_clicked(GTK_BUTTON(window.Widget("make_button")));
  ASSERT_TRUE(gtk_widget_get_visible(window.Widget("cancel_button")));
  gtk_button_clicked(GTK_BUTTON(window.Widget("cancel_button")));
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
  const std::string line = LabelText(window, "outcome_label");
  for (const char* book : {"quiz.run", "quiz.exe"}) {
    const bool kept = stdfs::exists(fixture.dir / book);
    EXPECT_EQ(line.find("Stopped: " + std::string(book)) != std::string::npos, !kept) << line;
  }
  EXPECT_NE(line.find("Stopped"), std::string::npos) << line;
  if (stdfs::exists(fixture.dir / "quiz.run")) {
    EXPECT_NE(line.find("it stays"), std::string::npos) << line;
  }
  for (const auto& entry : stdfs::directory_iterator(fixture.dir.path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "quiz" || name.starts_with("viewer") || name == "quiz.run" || name == "quiz.exe") << name;
  }
  EXPECT_TRUE(Sensitive(window, "make_button"));
}

TEST(MakerWindow, LeaveOutListKeepsTheDefaultsAndEditsTheFolderFile) {
  REQUIRE_DISPLAY();
  const Fixture fixture;
  const stdfs::path folder = fixture.dir / "quiz";
  stdfs::create_directories(folder);
  WriteFile(folder / "index.html", kCleanPage);
  WriteFile(folder / "art.psd", "8BPS");
  MakerWindow window(fixture.Linux(), fixture.Windows());
  window.Show();
  window.OpenFolder(folder.string());
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
  EXPECT_EQ(LabelText(window, "summary_label").rfind("2 files", 0), 0u);
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(window.Widget("leave_out_view")));
  const int defaults = gtk_tree_model_iter_n_children(model, nullptr);

  gtk_entry_set_text(GTK_ENTRY(window.Widget("pattern_entry")), "*.psd");
  gtk_button_clicked(GTK_BUTTON(window.Widget("add_button")));
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
  EXPECT_EQ(test::ReadFile(folder / ".pagimorignore"), "*.psd\n");
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), defaults + 1);
  EXPECT_EQ(LabelText(window, "summary_label").rfind("1 file", 0), 0u);

  // A default cannot be removed; the author's pattern can.
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(window.Widget("leave_out_view")));
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_model_get_iter_first(model, &iter));
  gtk_tree_selection_select_iter(selection, &iter);
  EXPECT_FALSE(Sensitive(window, "remove_button"));
  ASSERT_TRUE(gtk_tree_model_iter_nth_child(model, &iter, nullptr, defaults));
  gtk_tree_selection_select_iter(selection, &iter);
  EXPECT_TRUE(Sensitive(window, "remove_button"));
  gtk_button_clicked(GTK_BUTTON(window.Widget("remove_button")));
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
  EXPECT_EQ(test::ReadFile(folder / ".pagimorignore"), "");
  EXPECT_EQ(LabelText(window, "summary_label").rfind("2 files", 0), 0u);
}

}  // namespace
}  // namespace pagimor::maker::gtk
