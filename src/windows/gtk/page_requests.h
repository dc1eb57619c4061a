#pragma once
// What a page asks of the reader, and the reader's own full screen: the
// page's print requests get the system's print dialog, its downloads the
// system's file chooser, and F11 or a video's own full-screen button show
// the page alone on the whole screen. Nothing is written unless the reader
// chooses to print or to save.

#include <gtk/gtk.h>

#include <list>
#include <string>

#include "platform/gtk/gobject_ref.h"
#include "windows/gtk/webkit.h"

namespace pagimor::gtk {

class PageRequests {
 public:
  // bars: the widgets around the page that full screen hides. The window,
  // the view and the engine's functions must outlive this object.
  PageRequests(GtkWindow* window, WebKitWebView* view, const WebKitApi& webkit, std::initializer_list<GtkWidget*> bars);
  PageRequests(const PageRequests&) = delete;
  PageRequests& operator=(const PageRequests&) = delete;
  // Gives up the downloads still running, and their partial files.
  ~PageRequests();

  // F11: the page alone on the whole screen, or back.
  void ToggleFullScreen();
  // Esc: back from the reader's full screen; false when there was none to
  // leave (a page's own full screen is the page's to leave).
  bool LeaveFullScreen();
  [[nodiscard]] bool FullScreen() const { return full_screen_ != Owner::Nobody; }

  // The book is closing: what the page asks from now on is refused.
  void RefuseFromNowOn() { refusing_ = true; }
  // Waits until every print job the reader started has been handed to the
  // system, or has failed.
  void FinishPrintJobs();

  struct Download;

 private:
  enum class Owner { Nobody, Reader, Page };
  void EnterFullScreen(Owner owner);
  void LeaveFullScreenOf(Owner owner);
  static gboolean OnPageEntersFullScreen(WebKitWebView* view, gpointer self);
  static gboolean OnPageLeavesFullScreen(WebKitWebView* view, gpointer self);
  static gboolean OnPrint(WebKitWebView* view, WebKitPrintOperation* operation, gpointer self);
  static void OnPrintDone(WebKitPrintOperation* operation, gpointer self);
  static void OnDownloadStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean OnDecideDestination(WebKitDownload* download, gchar* suggested, gpointer self);
  static void OnDownloadFailed(WebKitDownload* download, GError* error, gpointer self);
  static void OnDownloadFinished(WebKitDownload* download, gpointer self);
  Download* Find(WebKitDownload* download);
  void Forget(WebKitDownload* download);
  // A page that asks again as soon as the reader has said no would keep its
  // dialogs over the book for good, and the book's window from the reader:
  // what it asks right after a no is refused without asking.
  [[nodiscard]] bool JustRefused() const;
  void ReaderRefused();

  GObjectRef<GtkWindow> window_;
  GObjectRef<WebKitWebView> view_;
  GObjectRef<WebKitWebContext> context_;
  const WebKitApi& webkit_;
  std::list<GObjectRef<GtkWidget>> bars_;
  Owner full_screen_ = Owner::Nobody;
  bool refusing_ = false;
  gint64 refused_at_ = 0;  // the monotonic time of the reader's last no
  // Where the window stood before full screen, for a desktop without a
  // window manager, where the program places it itself.
  GdkRectangle restored_{};
  std::list<GObjectRef<WebKitPrintOperation>> print_jobs_;
  std::list<Download> downloads_;
};

// The page's download, saved first to a hidden file beside its target.
struct PageRequests::Download {
  GObjectRef<WebKitDownload> download;
  std::string target;   // the path the reader chose
  std::string partial;  // where the data goes until it is complete
  bool failed = false;
};

}  // namespace pagimor::gtk
