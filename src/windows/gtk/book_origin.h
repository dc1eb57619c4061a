#pragma once
// The web view's side of the book's own origin: serves the book folder
// (platform/gtk/book_server.h), gives the view the run's secret as a cookie
// before its first page, and keeps the view on the book: the view goes to
// no other address, a link the reader follows to the web or to mail opens
// in the reader's own programs, and no page reaches a file: address.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/file.h"
#include "platform/gtk/gobject_ref.h"
#include "windows/gtk/webkit.h"

namespace pagimor::gtk {

class BookServer;

// The book's own requests go straight to the book: a proxy would get the
// secret, and one that is not there would keep the book from its pages.
// Everything else keeps the reader's proxy. Called before the first web
// view is made, whose engine processes take the list from this process.
void KeepTheBookOffProxies();

class BookOrigin {
 public:
  // The engine's functions must outlive the origin.
  BookOrigin(WebKitWebView* view, const WebKitApi& webkit);
  BookOrigin(const BookOrigin&) = delete;
  BookOrigin& operator=(const BookOrigin&) = delete;
  ~BookOrigin();

  // Shows the file at path (bytes) from the book's origin, serving its
  // folder from the first call on; false when the origin cannot serve it
  // (no loopback interface, an engine without the functions it needs, a
  // file outside the folder served), and the caller shows it as a file://
  // page, which may then read the files beside it, as before.
  bool Load(const std::string& path);
  // A page asked for by the caller since replaces one still waiting for
  // the cookie.
  void DropPending() {
    pending_.clear();
    pendingPath_.clear();
  }

 private:
  struct CookieWait;
  static void OnCookieAdded(GObject* manager, GAsyncResult* result, gpointer data);
  static gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer data);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data);
  bool Start(const std::string& folder);
  // Lets file:// pages read the files beside them, as a book shown from
  // its folder needs.
  void AllowFiles();
  [[nodiscard]] bool Ours(const char* uri) const;

  GObjectRef<WebKitWebView> view_;
  const WebKitApi& webkit_;
  std::unique_ptr<BookServer> server_;
  bool tried_ = false;
  std::string folder_;
  // Set once the view's cookie store holds the secret.
  bool cookieSet_ = false;
  GObjectRef<GCancellable> cancel_;
  // The address to load once the cookie is in place.
  std::string pending_;
  // Its file, shown from the folder should the cookie be refused.
  std::string pendingPath_;
};

}  // namespace pagimor::gtk
