#include "windows/gtk/page_requests.h"

#include <fcntl.h>
#include <gdk/gdkx.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace pagimor::gtk {

namespace {

// How long the end of a run waits for a print job the reader started to
// reach the system: the engine lays out every page first.
constexpr gint64 kPrintJobWaitUs = 60 * G_USEC_PER_SEC;
// How long after the reader has said no to a dialog a page's next request
// is refused without one.
constexpr gint64 kAfterRefusalUs = G_USEC_PER_SEC;

PageRequests* Self(gpointer data) { return static_cast<PageRequests*>(data); }

// The mode files get from the programs the reader runs: 0666 less the
// umask, read without changing it (other threads may be making files).
mode_t ReaderFileMode() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("Umask:")) return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return 0644;
}

// The reader is told why a file could not be saved, over the book.
void TellSaveFailed(GtkWindow* parent, const std::string& path, const char* reason) {
  OwnedString name(g_filename_display_name(path.c_str()));
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                                             "The file could not be saved.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s: %s", name.get(), reason);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

// Where the chooser opens: the reader's Downloads folder (the desktop's
// setting, else the usual one in home, when it is there), else home.
std::string DownloadFolder() {
  const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  if (downloads != nullptr && g_file_test(downloads, G_FILE_TEST_IS_DIR)) return downloads;
  OwnedString usual(g_build_filename(g_get_home_dir(), "Downloads", nullptr));
  if (g_file_test(usual.get(), G_FILE_TEST_IS_DIR)) return usual.get();
  return g_get_home_dir();
}

void RemovePartial(const std::string& partial) {
  if (partial.empty()) return;
  ::unlink(partial.c_str());
  // The engine's own file for the data still on its way there.
  ::unlink((partial + ".wkdownload").c_str());
}

// The whole of the window's monitor.
GdkRectangle MonitorArea(GtkWindow* window) {
  GdkRectangle area{};
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  GdkMonitor* monitor = surface != nullptr ? gdk_display_get_monitor_at_window(display, surface) : nullptr;
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return area;
  gdk_monitor_get_geometry(monitor, &area);
  return area;
}

// Without a window manager that knows full screen nobody places the window
// for it: the program does.
bool PlacedByProgram(GtkWindow* window) {
  GdkScreen* screen = gtk_window_get_screen(window);
  return GDK_IS_X11_SCREEN(screen) &&
         !gdk_x11_screen_supports_net_wm_hint(screen, gdk_atom_intern_static_string("_NET_WM_STATE_FULLSCREEN"));
}

}  // namespace

PageRequests::PageRequests(GtkWindow* window, WebKitWebView* view, const WebKitApi& webkit,
                           std::initializer_list<GtkWidget*> bars)
    : window_(GObjectRef<GtkWindow>::Share(window)), view_(GObjectRef<WebKitWebView>::Share(view)), webkit_(webkit) {
  for (GtkWidget* bar : bars) bars_.push_back(GObjectRef<GtkWidget>::Share(bar));
  g_signal_connect(view, "enter-fullscreen", G_CALLBACK(OnPageEntersFullScreen), this);
  g_signal_connect(view, "leave-fullscreen", G_CALLBACK(OnPageLeavesFullScreen), this);
  g_signal_connect(view, "print", G_CALLBACK(OnPrint), this);
  GObject* context = nullptr;
  g_object_get(view, "web-context", &context, nullptr);
  context_ = GObjectRef<WebKitWebContext>::Adopt(reinterpret_cast<WebKitWebContext*>(context));
  if (context_) g_signal_connect(context_.get(), "download-started", G_CALLBACK(OnDownloadStarted), this);
}

PageRequests::~PageRequests() {
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  if (context_) g_signal_handlers_disconnect_by_data(context_.get(), this);
  for (const GObjectRef<WebKitPrintOperation>& job : print_jobs_) g_signal_handlers_disconnect_by_data(job.get(), this);
  for (Download& download : downloads_) {
    g_signal_handlers_disconnect_by_data(download.download.get(), this);
    webkit_.webkit_download_cancel(download.download.get());
    RemovePartial(download.partial);
  }
}

// --- full screen ---

void PageRequests::EnterFullScreen(Owner owner) {
  if (full_screen_ != Owner::Nobody) {
    // The page's own full screen inside the reader's keeps the reader's.
    return;
  }
  full_screen_ = owner;
  for (const GObjectRef<GtkWidget>& bar : bars_) gtk_widget_hide(bar.get());
  gtk_window_fullscreen(window_.get());
  if (PlacedByProgram(window_.get())) {
    gtk_window_get_position(window_.get(), &restored_.x, &restored_.y);
    gtk_window_get_size(window_.get(), &restored_.width, &restored_.height);
    const GdkRectangle area = MonitorArea(window_.get());
    gtk_window_move(window_.get(), area.x, area.y);
    gtk_window_resize(window_.get(), area.width, area.height);
  }
}

void PageRequests::LeaveFullScreenOf(Owner owner) {
  if (full_screen_ != owner) return;
  full_screen_ = Owner::Nobody;
  gtk_window_unfullscreen(window_.get());
  for (const GObjectRef<GtkWidget>& bar : bars_) gtk_widget_show(bar.get());
  if (PlacedByProgram(window_.get())) {
    gtk_window_move(window_.get(), restored_.x, restored_.y);
    gtk_window_resize(window_.get(), restored_.width, restored_.height);
  }
}

void PageRequests::ToggleFullScreen() {
  if (full_screen_ == Owner::Nobody) {
    EnterFullScreen(Owner::Reader);
  } else {
    LeaveFullScreenOf(Owner::Reader);
  }
}

bool PageRequests::LeaveFullScreen() {
  if (full_screen_ != Owner::Reader) return false;
  LeaveFullScreenOf(Owner::Reader);
  return true;
}

// The engine has already given the element the whole view; the window
// gives the view the whole screen.
gboolean PageRequests::OnPageEntersFullScreen(WebKitWebView* /*view*/, gpointer self) {
  Self(self)->EnterFullScreen(Owner::Page);
  return TRUE;
}

gboolean PageRequests::OnPageLeavesFullScreen(WebKitWebView* /*view*/, gpointer self) {
  Self(self)->LeaveFullScreenOf(Owner::Page);
  return TRUE;
}

bool PageRequests::JustRefused() const {
  return refused_at_ != 0 && g_get_monotonic_time() - refused_at_ < kAfterRefusalUs;
}

void PageRequests::ReaderRefused() { refused_at_ = g_get_monotonic_time(); }

// --- printing ---

// The system's print dialog over the book; a job the reader starts is
// followed until the system has it, so that the end of the run cannot lose
// it.
gboolean PageRequests::OnPrint(WebKitWebView* /*view*/, WebKitPrintOperation* operation, gpointer self) {
  PageRequests& requests = *Self(self);
  if (requests.refusing_ || requests.JustRefused()) return TRUE;
  requests.print_jobs_.push_back(GObjectRef<WebKitPrintOperation>::Share(operation));
  g_signal_connect(operation, "finished", G_CALLBACK(OnPrintDone), self);
  g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation* job, GError*, gpointer data) {
                     OnPrintDone(job, data);
                   }),
                   self);
  const WebKitPrintOperationResponse response =
      requests.webkit_.webkit_print_operation_run_dialog(operation, requests.window_.get());
  if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT) {
    requests.ReaderRefused();
    OnPrintDone(operation, self);
  }
  return TRUE;
}

void PageRequests::OnPrintDone(WebKitPrintOperation* operation, gpointer self) {
  PageRequests& requests = *Self(self);
  g_signal_handlers_disconnect_by_data(operation, self);
  requests.print_jobs_.remove_if([operation](const auto& job) { return job.get() == operation; });
}

void PageRequests::FinishPrintJobs() {
  const gint64 end = g_get_monotonic_time() + kPrintJobWaitUs;
  while (!print_jobs_.empty() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
}

// --- downloads ---

PageRequests::Download* PageRequests::Find(WebKitDownload* download) {
  for (Download& entry : downloads_) {
    if (entry.download.get() == download) return &entry;
  }
  return nullptr;
}

void PageRequests::Forget(WebKitDownload* download) {
  g_signal_handlers_disconnect_by_data(download, this);
  downloads_.remove_if([download](const Download& entry) { return entry.download.get() == download; });
}

void PageRequests::OnDownloadStarted(WebKitWebContext* /*context*/, WebKitDownload* download, gpointer self) {
  PageRequests& requests = *Self(self);
  if (requests.refusing_) {
    requests.webkit_.webkit_download_cancel(download);
    return;
  }
  requests.downloads_.push_back({GObjectRef<WebKitDownload>::Share(download), {}, {}, false});
  g_signal_connect(download, "decide-destination", G_CALLBACK(OnDecideDestination), self);
  g_signal_connect(download, "failed", G_CALLBACK(OnDownloadFailed), self);
  g_signal_connect(download, "finished", G_CALLBACK(OnDownloadFinished), self);
}

// The reader chooses where the file goes, or that it goes nowhere; the
// chooser itself asks before a file of that name is replaced.
gboolean PageRequests::OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self) {
  PageRequests& requests = *Self(self);
  if (requests.refusing_ || requests.JustRefused()) {
    requests.Forget(download);
    requests.webkit_.webkit_download_cancel(download);
    return TRUE;
  }
  GtkWidget* chooser = gtk_file_chooser_dialog_new("Save File", requests.window_.get(), GTK_FILE_CHOOSER_ACTION_SAVE,
                                                   "_Cancel", GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT,
                                                   nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(chooser), FALSE);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), DownloadFolder().c_str());
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser),
                                    suggested != nullptr && *suggested != '\0' ? suggested : "download");
  std::string target;
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    OwnedString chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
    if (chosen) target = chosen.get();
  }
  gtk_widget_destroy(chooser);
  Download* entry = requests.Find(download);
  if (target.empty()) requests.ReaderRefused();
  if (target.empty() || entry == nullptr) {
    requests.Forget(download);
    requests.webkit_.webkit_download_cancel(download);
    return TRUE;
  }
  // A hidden file beside the target takes the data; the target is replaced
  // only by the complete file.
  OwnedString folder(g_path_get_dirname(target.c_str()));
  OwnedString name(g_path_get_basename(target.c_str()));
  std::string partial = std::string(folder.get()) + "/." + name.get() + ".XXXXXX";
  const int fd = ::mkostemp(partial.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    requests.Forget(download);
    requests.webkit_.webkit_download_cancel(download);
    TellSaveFailed(requests.window_.get(), target, g_strerror(error));
    return TRUE;
  }
  ::fchmod(fd, ReaderFileMode());
  ::close(fd);
  entry->target = target;
  entry->partial = partial;
  OwnedString uri(g_filename_to_uri(partial.c_str(), nullptr, nullptr));
  requests.webkit_.webkit_download_set_allow_overwrite(download, TRUE);
  requests.webkit_.webkit_download_set_destination(download, uri.get());
  return TRUE;
}

void PageRequests::OnDownloadFailed(WebKitDownload* download, GError* error, gpointer self) {
  PageRequests& requests = *Self(self);
  Download* entry = requests.Find(download);
  if (entry == nullptr) return;
  entry->failed = true;
  RemovePartial(entry->partial);
  const bool cancelled = error != nullptr && error->domain == requests.webkit_.webkit_download_error_quark() &&
                         error->code == WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER;
  const std::string target = entry->target;
  requests.Forget(download);
  if (!cancelled && !target.empty()) {
    TellSaveFailed(requests.window_.get(), target, error != nullptr ? error->message : "unknown error");
  }
}

// The engine tells of the end of every download, failed ones included.
void PageRequests::OnDownloadFinished(WebKitDownload* download, gpointer self) {
  PageRequests& requests = *Self(self);
  Download* entry = requests.Find(download);
  if (entry == nullptr || entry->failed || entry->partial.empty()) return;
  const std::string target = entry->target;
  const std::string partial = entry->partial;
  requests.Forget(download);
  if (::rename(partial.c_str(), target.c_str()) != 0) {
    const int error = errno;
    RemovePartial(partial);
    TellSaveFailed(requests.window_.get(), target, g_strerror(error));
  }
}

}  // namespace pagimor::gtk
