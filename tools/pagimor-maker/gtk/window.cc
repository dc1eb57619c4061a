/*
 * Ties a GtkBuilder window loaded from a resource to the book-making state in state_, the folder
 * checks in checks_ and background threads in workers_. Refresh sets every widget's text and
 * sensitivity from state_, and each handler changes state_ and then calls Refresh. Work on worker
 * threads comes back to the window's thread only through Post; Post drops it once the shared Alive
 * record says the window is gone. A make run goes OnMake, then a worker calling MakeBooks with
 * progress posts, then OnBooksMade. Leave-out patterns are written to the folder through pack,
 * after which the list is filled again from the folder.
 */
#include "window.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "leave_out.h"
#include "paths.h"

// RegisterResources calls this, and main calls RegisterResources before building the window,
// because the constructor loads its interface from the registered resource path.
extern "C" void pagimor_maker_register_resource(void);

namespace pagimor::maker::gtk {
namespace {

namespace stdfs = std::filesystem;

// Lets a unique_ptr free text that GLib or GTK hands over, such as file names and URIs.
struct GFree {
  void operator()(void* p) const { g_free(p); }
};
using OwnedText = std::unique_ptr<char, GFree>;

// Frees a NULL-terminated string array together with each of its strings, as
// gtk_selection_data_get_uris returns.
struct StrvFree {
  void operator()(gchar** p) const { g_strfreev(p); }
};

// Column positions passed to the list stores and read back from them; each value must equal that
// column's position in report_store or leave_out_store.
enum ReportColumn { kKind, kFile, kSystems, kText };
enum LeaveOutColumn { kPattern, kShown, kRemovable };

// Casts a typed handler to GCallback, so each handler keeps its full signature where it is
// written. GLib does not check that signature against the signal.
template <typename F>
void Connect(gpointer instance, const char* signal, F* handler, gpointer data) {
  g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), data);
}

}  // namespace

// Whether the window still exists, for work that comes back after it went.
// Read and written on the window's thread only.
struct MakerWindow::Alive {
  // Set to null by the destructor; idle callbacks queued by Post test it before they touch the
  // window.
  MakerWindow* window;
};

void RegisterResources() { pagimor_maker_register_resource(); }

// checks_ is given state_, a way to start work on workers_, a way to run a step back on the
// window's thread through Post, and what to do once checks end: rebuild the report and refresh.
MakerWindow::MakerWindow(const pack::ViewerLookup& linux, const pack::ViewerLookup& windows,
                         std::function<void()> closed)
    : closed_(std::move(closed)),
      alive_(std::make_shared<Alive>(Alive{this})),
      checks_(
          state_, [this](FolderChecks::Work work) { workers_.Start(std::move(work)); },
          [this](FolderChecks::Work then) { Post([then = std::move(then)](MakerWindow&) { then(); }); },
          [this] {
            FillReport();
            Refresh();
          }) {
  builder_ = gtk_builder_new_from_resource("/org/pagimor/maker/maker.ui");
  window_ = GTK_WINDOW(gtk_builder_get_object(builder_, "window"));
  gtk_window_set_icon_name(window_, "pagimor-maker");
  // The viewers are set before Bind and the first Refresh, so that the first Refresh draws the
  // choices with them.
  state_.SetViewers(linux, windows);
  Bind();
  FillLeaveOut();
  Refresh();
}

// alive_ is cleared first, so callbacks already queued do nothing. The stop token makes a running
// make return early, and the workers are joined before the widgets go, because their lambdas
// capture this and call Post.
MakerWindow::~MakerWindow() {
  alive_->window = nullptr;
  if (stop_) stop_->Stop();
  gtk_widget_hide(GTK_WIDGET(window_));
  workers_.JoinAll();
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(builder_);
}

GtkWidget* MakerWindow::Widget(const char* id) const { return GTK_WIDGET(gtk_builder_get_object(builder_, id)); }

void MakerWindow::Show() { gtk_widget_show(GTK_WIDGET(window_)); }

void MakerWindow::Bind() {
  // Each connection owns a heap Call holding the window and the member to run. The destroy notify
  // deletes it when the connection ends.
  const auto button = [this](const char* id, void (MakerWindow::*handler)()) {
    // The window and the member to call ride with the connection, and go with it.
    struct Call {
      MakerWindow* window;
      void (MakerWindow::*handler)();
    };
    auto* call = new Call{this, handler};
    g_signal_connect_data(Widget(id), "clicked",
                          G_CALLBACK(+[](GtkButton*, gpointer data) {
                            const Call* c = static_cast<Call*>(data);
                            (c->window->*c->handler)();
                          }),
                          call, +[](gpointer data, GClosure*) { delete static_cast<Call*>(data); },
                          GConnectFlags{});
  };
  button("choose_button", &MakerWindow::OnChooseFolder);
  button("save_to_button", &MakerWindow::OnSaveTo);
  button("make_button", &MakerWindow::OnMake);
  button("cancel_button", &MakerWindow::OnCancel);
  button("preview_button", &MakerWindow::OnPreview);
  button("show_button", &MakerWindow::OnShowInFolder);
  button("add_button", &MakerWindow::OnAddPattern);
  button("remove_button", &MakerWindow::OnRemovePattern);
  // Enter in the pattern field adds the pattern, as the Add button does.
  Connect(Widget("pattern_entry"), "activate", +[](GtkEntry*, gpointer self) {
    static_cast<MakerWindow*>(self)->OnAddPattern();
  }, this);
  for (const char* id : {"linux_check", "windows_check"}) {
    Connect(Widget(id), "toggled", +[](GtkToggleButton* check, gpointer self) {
      auto* w = static_cast<MakerWindow*>(self);
      // Refresh sets these checks itself, and that emits toggled. Without this guard the handler
      // would pass the value Refresh just wrote to Choose and then run Refresh again from inside
      // Refresh.
      if (w->refreshing_) return;
      const bool linux = GTK_WIDGET(check) == w->Widget("linux_check");
      w->state_.Choose(linux ? System::Linux : System::Windows, gtk_toggle_button_get_active(check) != FALSE);
      w->Refresh();
    }, this);
  }
  // A change of selection can change whether Remove is allowed, so the window refreshes.
  Connect(gtk_tree_view_get_selection(GTK_TREE_VIEW(Widget("leave_out_view"))), "changed",
          +[](GtkTreeSelection*, gpointer self) { static_cast<MakerWindow*>(self)->Refresh(); }, this);
  // Any run is stopped, the window is hidden and closed_ is called. Returning TRUE keeps GTK from
  // destroying the window, so the destructor alone destroys it.
  Connect(window_, "delete-event", +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
    auto* w = static_cast<MakerWindow*>(self);
    if (w->stop_) w->stop_->Stop();
    gtk_widget_hide(GTK_WIDGET(w->window_));
    if (w->closed_) w->closed_();
    return TRUE;
  }, this);
  // Back from the editor where the author fixed something: check again.
  Connect(window_, "focus-in-event", +[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
    // Returning FALSE lets GTK's own focus handling go on.
    static_cast<MakerWindow*>(self)->Recheck();
    return FALSE;
  }, this);
  Connect(window_, "key-press-event", +[](GtkWidget*, GdkEventKey* event, gpointer self) -> gboolean {
    auto* w = static_cast<MakerWindow*>(self);
    // Escape cancels only while books are being made; otherwise the key passes on. F5 checks the
    // folder again.
    if (event->keyval == GDK_KEY_Escape && w->state_.busy()) {
      w->OnCancel();
      return TRUE;
    }
    if (event->keyval != GDK_KEY_F5) return FALSE;
    w->Recheck();
    return TRUE;
  }, this);
  static const GtkTargetEntry kUris[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  // The whole window accepts dropped URI lists; OnDrop reads them.
  gtk_drag_dest_set(GTK_WIDGET(window_), GTK_DEST_DEFAULT_ALL, kUris, 1, GDK_ACTION_COPY);
  Connect(window_, "drag-data-received",
          +[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer self) {
            static_cast<MakerWindow*>(self)->OnDrop(data);
          },
          this);
}

void MakerWindow::Refresh() {
  // Stays set until the end, so toggled signals raised by set_active below are ignored.
  refreshing_ = true;
  const std::string& folder = state_.folder();
  gtk_label_set_text(GTK_LABEL(Widget("folder_label")), folder.empty() ? "No folder chosen" : folder.c_str());
  gtk_label_set_text(GTK_LABEL(Widget("summary_label")), state_.Summary().c_str());
  const struct {
    System system;
    const char* check;
    const char* reason;
  } choices[] = {{System::Linux, "linux_check", "linux_reason"}, {System::Windows, "windows_check", "windows_reason"}};
  for (const auto& c : choices) {
    const Sensitivity choice = state_.Choice(c.system);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(Widget(c.check)), state_.chosen(c.system));
    gtk_widget_set_sensitive(Widget(c.check), choice.sensitive);
    // While busy the reason labels are empty, even when a choice is insensitive.
    gtk_label_set_text(GTK_LABEL(Widget(c.reason)), state_.busy() ? "" : choice.reason.c_str());
    const std::string& detail = state_.MissingDetail(c.system);
    gtk_widget_set_tooltip_text(Widget(c.reason), detail.empty() ? nullptr : detail.c_str());
  }
  const Sensitivity make = state_.MakeBooks();
  gtk_widget_set_sensitive(Widget("make_button"), make.sensitive);
  gtk_label_set_text(GTK_LABEL(Widget("make_reason")), make.reason.c_str());
  const Sensitivity preview = state_.Preview();
  gtk_widget_set_sensitive(Widget("preview_button"), preview.sensitive);
  gtk_widget_set_tooltip_text(Widget("preview_button"), preview.reason.empty() ? nullptr : preview.reason.c_str());
  // Saving to, adding a pattern and removing one need a folder and no run in progress.
  const bool idle = !folder.empty() && !state_.busy();
  gtk_widget_set_sensitive(Widget("save_to_button"), idle);
  gtk_widget_set_sensitive(Widget("choose_button"), !state_.busy());
  gtk_widget_set_sensitive(Widget("pattern_entry"), idle);
  gtk_widget_set_sensitive(Widget("add_button"), idle);
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  gboolean removable = FALSE;
  if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(Widget("leave_out_view"))), &model,
                                      &iter)) {
    gtk_tree_model_get(model, &iter, kRemovable, &removable, -1);
  }
  // Remove also needs a selected row marked removable; with no selection, removable stays FALSE.
  gtk_widget_set_sensitive(Widget("remove_button"), idle && removable);
  const std::string to = folder.empty() ? std::string() : "Books go to " + state_.OutputFolder();
  gtk_label_set_text(GTK_LABEL(Widget("save_to_label")), to.c_str());
  gtk_widget_set_visible(Widget("progress_box"), state_.busy());
  refreshing_ = false;
}

void MakerWindow::FillReport() {
  GtkListStore* store = GTK_LIST_STORE(gtk_builder_get_object(builder_, "report_store"));
  gtk_list_store_clear(store);
  for (const ReportLine& line : state_.Lines()) {
    // An empty systems field is shown as "All".
    gtk_list_store_insert_with_values(store, nullptr, -1, kKind, line.error ? "Error" : "Warning", kFile,
                                      line.file.c_str(), kSystems,
                                      line.systems.empty() ? "All" : line.systems.c_str(), kText, line.text.c_str(),
                                      -1);
  }
}

void MakerWindow::FillLeaveOut() {
  GtkListStore* store = GTK_LIST_STORE(gtk_builder_get_object(builder_, "leave_out_store"));
  gtk_list_store_clear(store);
  // The rows are read from the folder each time, so an empty folder string gives whatever
  // LeaveOutRows returns for it.
  for (const LeaveOutRow& row : LeaveOutRows(state_.folder())) {
    gtk_list_store_insert_with_values(store, nullptr, -1, kPattern, row.pattern.c_str(), kShown, row.shown.c_str(),
                                      kRemovable, row.removable ? TRUE : FALSE, -1);
  }
}

// Called from worker threads too, as the progress callback in OnMake shows; g_idle_add_full hands
// the step to the main loop's thread.
void MakerWindow::Post(std::function<void(MakerWindow&)> then) const {
  struct Posted {
    // A copy of the shared record, so the flag stays readable after the window itself is gone.
    std::shared_ptr<Alive> alive;
    std::function<void(MakerWindow&)> then;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      +[](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        if (posted->alive->window != nullptr) posted->then(*posted->alive->window);
        // The step runs once; the destroy notify then deletes the Posted.
        return G_SOURCE_REMOVE;
      },
      new Posted{alive_, std::move(then)}, +[](gpointer data) { delete static_cast<Posted*>(data); });
}

void MakerWindow::OpenFolder(const std::string& folder) {
  // When checks_ refuses the folder, nothing in the window changes.
  if (!checks_.Open(folder)) return;
  // The last outcome and its Show button belong to the previous folder, so they are cleared.
  gtk_label_set_text(GTK_LABEL(Widget("outcome_label")), "");
  gtk_widget_hide(Widget("show_button"));
  FillLeaveOut();
  FillReport();
  Refresh();
}

std::string MakerWindow::ChooseFolder(const char* title, const std::string& shown) const {
  // Two different letters: with one letter for both, Alt and it only move
  // the focus between the buttons.
  GtkFileChooserNative* chooser =
      gtk_file_chooser_native_new(title, window_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select", "_Cancel");
  // Opened where the choice is made (not on the recent files, where the
  // keyboard finds no folder to select): the folder shown picked out in
  // the one around it, or the home folder.
  std::error_code ec;
  // The error_code form makes a missing or unreadable path count as not a folder instead of
  // throwing; the home folder is used then.
  if (!shown.empty() && stdfs::is_directory(pack::ToPath(shown), ec)) {
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), shown.c_str());
  } else {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), g_get_home_dir());
  }
  // Stays empty on Cancel or when no file name comes back; every caller takes empty to mean no
  // choice.
  std::string chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    const OwnedText name(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
    if (name) chosen = name.get();
  }
  g_object_unref(chooser);
  return chosen;
}

void MakerWindow::OnChooseFolder() {
  const std::string folder = ChooseFolder("Choose the folder that holds the book", state_.folder());
  if (!folder.empty()) OpenFolder(folder);
}

void MakerWindow::OnSaveTo() {
  const std::string folder = ChooseFolder("Choose where the books go", state_.OutputFolder());
  if (folder.empty()) return;
  state_.SetSaveTo(folder);
  Refresh();
}

void MakerWindow::OnDrop(GtkSelectionData* data) {
  const std::unique_ptr<gchar*, StrvFree> uris(gtk_selection_data_get_uris(data));
  // Only the first dropped URI is used. g_filename_from_uri gives null for a URI that is not a
  // local file, and that leads to the refusal below.
  if (!uris || uris.get()[0] == nullptr) return;
  const OwnedText path(g_filename_from_uri(uris.get()[0], nullptr, nullptr));
  // The drag ends only once this handler returns: a message that waits for
  // the author is shown after it, or the window the folder came from would
  // stay stuck in the drag until the message was closed.
  const char* refusal = nullptr;
  std::error_code ec;
  if (!path || !stdfs::is_directory(path.get(), ec)) {
    refusal = "Drop the folder that holds the book's index.html, not a file.";
  } else if (state_.busy()) {
    refusal = "Books are being made. Drop the folder again once they are done.";
  }
  if (refusal != nullptr) {
    // The refusals are string literals, so the posted step can keep the bare pointer.
    Post([refusal](MakerWindow& w) { w.Tell(refusal, GTK_MESSAGE_INFO); });
    return;
  }
  OpenFolder(path.get());
}

void MakerWindow::Tell(const std::string& text, GtkMessageType type) const {
  GtkWidget* dialog =
      gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, type, GTK_BUTTONS_CLOSE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Pagimor Book Maker");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

bool MakerWindow::Ask(const std::string& question, const char* yes) const {
  // When answer_ is set, its reply stands in for the dialog.
  if (answer_) return answer_(question);
  GtkWidget* dialog =
      gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "%s", question.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Pagimor Book Maker");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL, yes, GTK_RESPONSE_ACCEPT, nullptr);
  // Cancel is the default, so Enter alone does not replace books.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  const bool agreed = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  return agreed;
}

void MakerWindow::OnMake() {
  // Guards against Make being reached while its button is insensitive.
  if (!state_.MakeBooks().sensitive) return;
  // When the output folder cannot be written, the author is told and asked for another. Leaving
  // that chooser ends the attempt before anything is made.
  if (const std::string note = state_.CannotWriteNote(); !note.empty()) {
    Tell(note, GTK_MESSAGE_INFO);
    const std::string folder = ChooseFolder("Choose where the books go", {});
    if (folder.empty()) return;
    state_.SetSaveTo(folder);
    Refresh();
  }
  if (const std::string question = state_.ReplaceQuestion(); !question.empty() && !Ask(question, "_Replace")) {
    return;
  }
  // The worker gets its own share of the token, so stop_.reset in OnBooksMade cannot free it while
  // MakeBooks still reads it.
  stop_ = std::make_shared<pack::StopToken>();
  state_.SetBusy(true);
  gtk_label_set_text(GTK_LABEL(Widget("outcome_label")), "");
  gtk_widget_hide(Widget("show_button"));
  gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(Widget("progress")), 0.0);
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(Widget("progress")), "Making books…");
  Refresh();
  gtk_widget_grab_focus(Widget("cancel_button"));
  // NextRun is taken now, on the window's thread. The worker then works from that value, not from
  // state_.
  workers_.Start([this, run = state_.NextRun(), stop = stop_] {
    std::vector<TargetResult> results = MakeBooks(run, *stop, [this](double done, const std::string& text) {
      Post([done, text](MakerWindow& w) {
        // Progress that arrives after OnBooksMade has cleared busy is dropped, so it cannot write
        // over the finished bar.
        if (!w.state_.busy()) return;
        gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w.Widget("progress")), done);
        gtk_progress_bar_set_text(GTK_PROGRESS_BAR(w.Widget("progress")), text.c_str());
      });
    });
    // The results travel by move into the posted step and then into OnBooksMade.
    Post([results = std::move(results)](MakerWindow& w) mutable { w.OnBooksMade(std::move(results)); });
  });
}

void MakerWindow::OnCancel() {
  // Only signals the run. Busy stays set until the worker posts its results.
  if (!stop_) return;
  stop_->Stop();
  gtk_progress_bar_set_text(GTK_PROGRESS_BAR(Widget("progress")), "Stopping…");
}

// Focus moves to Show when something was written, else back to Make. The folder is checked again
// afterwards, since making may have changed it.
void MakerWindow::OnBooksMade(std::vector<TargetResult> results) {
  state_.SetBusy(false);
  stop_.reset();
  writtenIn_ = WrittenIn(results);
  const bool written = !writtenIn_.empty();
  gtk_label_set_text(GTK_LABEL(Widget("outcome_label")), OutcomeLine(results).c_str());
  gtk_widget_set_visible(Widget("show_button"), written);
  Refresh();
  gtk_widget_grab_focus(Widget(written ? "show_button" : "make_button"));
  Recheck();
}

void MakerWindow::OnPreview() {
  if (!state_.Preview().sensitive) return;
  // The worker takes a copy of the folder. An empty preview line leaves the outcome label as it
  // was.
  workers_.Start([this, folder = state_.folder()] {
    const std::string line = PreviewLine(folder);
    if (line.empty()) return;
    Post([line](MakerWindow& w) { gtk_label_set_text(GTK_LABEL(w.Widget("outcome_label")), line.c_str()); });
  });
}

void MakerWindow::OnShowInFolder() {
  if (writtenIn_.empty()) return;
  // A path that cannot become a URI is reported like a failed launch, without a system message.
  const OwnedText uri(g_filename_to_uri(writtenIn_.c_str(), nullptr, nullptr));
  GError* error = nullptr;
  if (!uri || !g_app_info_launch_default_for_uri(uri.get(), nullptr, &error)) {
    Tell("Cannot open " + writtenIn_ + (error != nullptr ? std::string(": ") + error->message : std::string()));
  }
  // Freed whether or not the launch failed, because GLib may fill error only on failure.
  if (error != nullptr) g_error_free(error);
}

void MakerWindow::OnAddPattern() {
  // Checked again because both Enter in the field and the Add button lead here.
  if (state_.folder().empty() || state_.busy()) return;
  GtkEntry* entry = GTK_ENTRY(Widget("pattern_entry"));
  const std::string pattern = gtk_entry_get_text(entry);
  if (pattern.empty()) return;
  std::string problem;
  if (!pack::AddLeaveOut(state_.folder(), pattern, problem)) {
    Tell("The pattern was not kept: " + problem);
    return;
  }
  // The field is cleared only once the pattern is kept, so a refused one stays there to be edited.
  gtk_entry_set_text(entry, "");
  FillLeaveOut();
  // The trimmed form is what is looked for among the rows.
  ShowPattern(pack::TrimmedPattern(pattern));
  Refresh();
  Recheck();
}

void MakerWindow::ShowPattern(const std::string& pattern) {
  // The author's patterns come after the defaults, below the list's fold:
  // the one just added is selected and scrolled to, so that the author sees
  // it went in and can take it out again with Remove.
  GtkTreeView* view = GTK_TREE_VIEW(Widget("leave_out_view"));
  GtkTreeModel* model = gtk_tree_view_get_model(view);
  GtkTreeIter iter;
  // Only removable rows can match, so a default row with the same text is never selected. The
  // first match wins.
  for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more; more = gtk_tree_model_iter_next(model, &iter)) {
    gchar* raw = nullptr;
    gboolean removable = FALSE;
    gtk_tree_model_get(model, &iter, kPattern, &raw, kRemovable, &removable, -1);
    // Takes ownership of the string gtk_tree_model_get copied out, including on the rows that are
    // skipped.
    const OwnedText text(raw);
    if (!removable || !text || pattern != text.get()) continue;
    gtk_tree_selection_select_iter(gtk_tree_view_get_selection(view), &iter);
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    gtk_tree_view_scroll_to_cell(view, path, nullptr, FALSE, 0, 0);
    gtk_tree_path_free(path);
    return;
  }
}

void MakerWindow::OnRemovePattern() {
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  // Nothing is done while busy or with no row selected.
  if (state_.busy() || !gtk_tree_selection_get_selected(
                           gtk_tree_view_get_selection(GTK_TREE_VIEW(Widget("leave_out_view"))), &model, &iter)) {
    return;
  }
  gchar* raw = nullptr;
  gboolean removable = FALSE;
  gtk_tree_model_get(model, &iter, kPattern, &raw, kRemovable, &removable, -1);
  const OwnedText pattern(raw);
  // Default rows are not removable, and a row without text is skipped.
  if (!removable || !pattern) return;
  std::string problem;
  if (!pack::RemoveLeaveOut(state_.folder(), pattern.get(), problem)) {
    Tell("The pattern was not taken out: " + problem);
    return;
  }
  FillLeaveOut();
  Refresh();
  Recheck();
}

}  // namespace pagimor::maker::gtk
