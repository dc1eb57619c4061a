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
  const stdfs::path folder = fixture.CleanQuiz();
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
  const stdfs::path folder = fixture.CleanQuiz();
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
  const stdfs::path folder = fixture.CleanQuiz();
  WriteFile(folder / "art.psd", "8BPS");
  MakerWindow window(fixture.Linux(), fixture.Windows());
  window.Show();
  window.OpenFolder(folder.string());
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
  EXPECT_EQ(LabelText(window, "summary_label").rfind("2 files", 0), 0u);
  GtkTreeModel* model = gtk_tree_view_get_model(GTK_TREE_VIEW(window.Widget("leave_out_view")));
  const int defaults = gtk_tree_model_iter_n_children(model, nullptr);

  gtk_entry_set_text(GTK_ENTRY(window.Widget("pattern_entry")), "*.psd ");
  gtk_button_clicked(GTK_BUTTON(window.Widget("add_button")));
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
  EXPECT_EQ(test::ReadFile(folder / ".pagimorignore"), "*.psd\n");
  EXPECT_EQ(gtk_tree_model_iter_n_children(model, nullptr), defaults + 1);
  EXPECT_EQ(LabelText(window, "summary_label").rfind("1 file", 0), 0u);

  // The pattern just added, below the defaults, is picked out: the author
  // sees it went in, and Remove takes it out again.
  GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(window.Widget("leave_out_view")));
  GtkTreeIter iter;
  ASSERT_TRUE(gtk_tree_selection_get_selected(selection, nullptr, &iter));
  gchar* selected = nullptr;
  gtk_tree_model_get(model, &iter, 0, &selected, -1);
  EXPECT_STREQ(selected, "*.psd");
  g_free(selected);
  EXPECT_TRUE(Sensitive(window, "remove_button"));

  // A default cannot be removed; the author's pattern can.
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

// The system's folder chooser, as the keyboard meets it: it opens where the
// choice is made (the folder shown picked out in the one around it, not
// the recent files), and Alt with its accept button's letter accepts (a
// letter shared with Cancel would only move the focus).
TEST(MakerWindow, FolderChoosersOpenWhereTheChoiceIsAndAcceptFromTheKeyboard) {
  REQUIRE_DISPLAY();
  const Fixture fixture;
  const stdfs::path folder = fixture.CleanQuiz();
  MakerWindow window(fixture.Linux(), fixture.Windows());
  window.Show();
  window.OpenFolder(folder.string());
  ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));

  struct Case {
    const char* button;
    stdfs::path opensIn;  // the folder around the one picked out
    const char* label;
    std::string says;     // once the folder picked out is taken
  };
  const Case cases[] = {
      {"save_to_button", fixture.dir.path().parent_path(), "save_to_label", "Books go to " + fixture.dir.path().string()},
      {"choose_button", fixture.dir.path(), "folder_label", folder.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    static constexpr int kGiveUp = 14;
    struct Seen {
      std::string current;
      int ticks = 0;
    } seen;
    g_timeout_add(
        100, +[](gpointer data) -> gboolean {
          auto* s = static_cast<Seen*>(data);
          GtkWidget* dialog = nullptr;
          GList* windows = gtk_window_list_toplevels();
          for (GList* w = windows; w != nullptr; w = w->next) {
            if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_mapped(GTK_WIDGET(w->data))) {
              dialog = GTK_WIDGET(w->data);
            }
          }
          g_list_free(windows);
          if (dialog == nullptr) return s->ticks == 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
          switch (s->ticks++) {
            case 0: {
              gchar* current = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(dialog));
              s->current = current != nullptr ? current : "";
              g_free(current);
              return G_SOURCE_CONTINUE;
            }
            case 1:
            case 2:
              return G_SOURCE_CONTINUE;  // the folder's list is read meanwhile
            case 3: {
              // As the author presses it: Alt and the accept button's letter,
              // taking the folder picked out.
              GtkWidget* accept = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
              const guint key = gtk_label_get_mnemonic_keyval(GTK_LABEL(gtk_bin_get_child(GTK_BIN(accept))));
              gtk_window_mnemonic_activate(GTK_WINDOW(dialog), key, gtk_window_get_mnemonic_modifier(GTK_WINDOW(dialog)));
              return G_SOURCE_CONTINUE;
            }
            case kGiveUp:
              // Still open a second later: the letter did not accept. Closed,
              // so that the test goes on.
              gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
              return G_SOURCE_REMOVE;
            default:
              return G_SOURCE_CONTINUE;  // a button pressed from the keyboard clicks a moment later
          }
        },
        &seen);
    gtk_button_clicked(GTK_BUTTON(window.Widget(c.button)));
    g_source_remove_by_user_data(&seen);
    EXPECT_EQ(stdfs::path(seen.current), c.opensIn);
    EXPECT_LT(seen.ticks, kGiveUp) << "Alt and the accept button's letter left the chooser open";
    ASSERT_TRUE(PumpUntil([&window] { return !window.working(); }));
    EXPECT_EQ(LabelText(window, c.label), c.says);
  }
}

}  // namespace
}  // namespace pagimor::maker::gtk
