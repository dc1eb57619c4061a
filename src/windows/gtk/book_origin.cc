#include "windows/gtk/book_origin.h"

#include <fcntl.h>
#include <gio/gio.h>

#include <cstring>
#include <utility>

#include "platform/gtk/book_server.h"
#include "platform/gtk/soup.h"

namespace pagimor::gtk {

namespace {

bool HasScheme(const char* uri, const char* scheme) {
  const std::size_t length = std::strlen(scheme);
  return g_ascii_strncasecmp(uri, scheme, length) == 0 && uri[length] == ':';
}

constexpr const char* kLoopback = "127.0.0.1";

// Hands an address to the reader's own program for it: the web browser, the
// mail program. It gets the reader's proxy settings, without what
// KeepTheBookOffProxies added for the book.
void OpenOutside(const char* uri) {
  const GObjectRef<GAppLaunchContext> launch = GObjectRef<GAppLaunchContext>::Adopt(g_app_launch_context_new());
  const std::string list = g_getenv("no_proxy") != nullptr ? g_getenv("no_proxy") : "";
  const std::string added = std::string(",") + kLoopback;
  if (list == kLoopback) {
    g_app_launch_context_unsetenv(launch.get(), "no_proxy");
  } else if (list.ends_with(added)) {
    g_app_launch_context_setenv(launch.get(), "no_proxy", list.substr(0, list.size() - added.size()).c_str());
  }
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri, launch.get(), &error) == FALSE) {
    g_printerr("pagimor: %s cannot be opened: %s\n", uri, error != nullptr ? error->message : "no program for it");
    g_clear_error(&error);
  }
}

}  // namespace

void KeepTheBookOffProxies() {
  const char* current = g_getenv("no_proxy");
  if (current == nullptr || *current == '\0') current = g_getenv("NO_PROXY");
  const std::string list = current == nullptr || *current == '\0' ? kLoopback : std::string(current) + "," + kLoopback;
  g_setenv("no_proxy", list.c_str(), TRUE);
}

// What the cookie's callback needs, which may come after the origin is
// gone: then the wait is cancelled and the origin not touched.
struct BookOrigin::CookieWait {
  GObjectRef<GCancellable> cancel;
  BookOrigin* origin;
};

BookOrigin::BookOrigin(WebKitWebView* view, const WebKitApi& webkit)
    : view_(GObjectRef<WebKitWebView>::Share(view)),
      webkit_(webkit),
      cancel_(GObjectRef<GCancellable>::Adopt(g_cancellable_new())) {
  g_signal_connect(view_.get(), "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_.get(), "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(view_.get(), "load-failed", G_CALLBACK(OnLoadFailed), this);
}

// A move to elsewhere that was refused, or that found nothing (no network),
// leaves the book's page as it was, without an error page in its place.
gboolean BookOrigin::OnLoadFailed(WebKitWebView* /*view*/, WebKitLoadEvent /*event*/, gchar* uri, GError* /*error*/,
                                  gpointer data) {
  const BookOrigin& self = *static_cast<BookOrigin*>(data);
  return self.server_ && uri != nullptr && !self.Ours(uri) ? TRUE : FALSE;
}

// A window a script opens (window.open from a click) is never made: one to
// the web goes to the reader's browser, as a target=_blank link does.
GtkWidget* BookOrigin::OnCreate(WebKitWebView* /*view*/, WebKitNavigationAction* action, gpointer data) {
  const BookOrigin& self = *static_cast<BookOrigin*>(data);
  const WebKitApi& w = self.webkit_;
  if (!self.server_ || action == nullptr) return nullptr;
  const char* uri = w.webkit_uri_request_get_uri(w.webkit_navigation_action_get_request(action));
  if (uri != nullptr && w.webkit_navigation_action_is_user_gesture(action) != FALSE && !self.Ours(uri) &&
      (HasScheme(uri, "http") || HasScheme(uri, "https") || HasScheme(uri, "mailto")))
    OpenOutside(uri);
  return nullptr;
}

BookOrigin::~BookOrigin() {
  g_cancellable_cancel(cancel_.get());
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

bool BookOrigin::Start(const std::string& folder) {
  tried_ = true;
  const WebKitApi& w = webkit_;
  std::string why;
  const std::optional<SoupLibrary> soup = SoupLibrary::Loaded();
  if (w.webkit_web_context_get_website_data_manager == nullptr ||
      w.webkit_website_data_manager_get_cookie_manager == nullptr || w.webkit_cookie_manager_add_cookie == nullptr ||
      w.webkit_cookie_manager_add_cookie_finish == nullptr ||
      w.webkit_navigation_policy_decision_get_navigation_action == nullptr ||
      w.webkit_navigation_action_get_request == nullptr || w.webkit_navigation_action_get_navigation_type == nullptr ||
      w.webkit_navigation_action_is_user_gesture == nullptr ||
      w.webkit_response_policy_decision_get_request == nullptr || w.webkit_uri_request_get_uri == nullptr ||
      w.webkit_policy_decision_ignore == nullptr) {
    why = "the web engine lacks what it needs";
  } else if (!soup) {
    why = "the web engine's libsoup is not loaded";
  } else {
    const fs::OwnedHandle root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid()) {
      why = fs::ErrorText(errno);
    } else {
      server_ = BookServer::Start(*soup, root.get(), why);
    }
  }
  if (!server_) {
    g_printerr("pagimor: the book's own web origin cannot start (%s); its pages are shown from the book folder\n",
               why.c_str());
    return false;
  }
  folder_ = folder;
  GObject* context = nullptr;
  g_object_get(view_.get(), "web-context", &context, nullptr);
  WebKitWebsiteDataManager* data =
      context != nullptr
          ? w.webkit_web_context_get_website_data_manager(reinterpret_cast<WebKitWebContext*>(context))
          : nullptr;
  WebKitCookieManager* cookies = data != nullptr ? w.webkit_website_data_manager_get_cookie_manager(data) : nullptr;
  if (context != nullptr) g_object_unref(context);
  const SoupLibrary::Cookie cookie =
      soup->NewCookie(BookServer::kCookieName, server_->secret(), "127.0.0.1");
  if (cookies == nullptr || !cookie) {
    g_printerr("pagimor: the book's own web origin cannot start (no cookie store); its pages are shown from the book "
               "folder\n");
    server_.reset();
    return false;
  }
  // The store copies the cookie; the page waits for it, since a request
  // without it gets nothing.
  w.webkit_cookie_manager_add_cookie(cookies, static_cast<SoupCookie*>(cookie.get()), cancel_.get(), OnCookieAdded,
                                     new CookieWait{GObjectRef<GCancellable>::Share(cancel_.get()), this});
  return true;
}

void BookOrigin::OnCookieAdded(GObject* manager, GAsyncResult* result, gpointer data) {
  const std::unique_ptr<CookieWait> wait(static_cast<CookieWait*>(data));
  if (g_cancellable_is_cancelled(wait->cancel.get())) return;
  BookOrigin& self = *wait->origin;
  GError* error = nullptr;
  const gboolean added = self.webkit_.webkit_cookie_manager_add_cookie_finish(
      reinterpret_cast<WebKitCookieManager*>(manager), result, &error);
  if (added == FALSE) {
    g_printerr("pagimor: the book's own web origin cannot start (%s); its pages are shown from the book folder\n",
               error != nullptr ? error->message : "the cookie was refused");
    g_clear_error(&error);
    self.server_.reset();
    self.AllowFiles();
    const std::string path = std::exchange(self.pendingPath_, std::string());
    self.pending_.clear();
    const OwnedString uri(path.empty() ? nullptr : g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (uri) self.webkit_.webkit_web_view_load_uri(self.view_.get(), uri.get());
    return;
  }
  self.cookieSet_ = true;
  self.pendingPath_.clear();
  const std::string pending = std::exchange(self.pending_, std::string());
  if (!pending.empty()) self.webkit_.webkit_web_view_load_uri(self.view_.get(), pending.c_str());
}

void BookOrigin::AllowFiles() {
  if (webkit_.webkit_web_view_get_settings == nullptr) return;
  WebKitSettings* settings = webkit_.webkit_web_view_get_settings(view_.get());
  if (settings != nullptr) g_object_set(settings, "allow-file-access-from-file-urls", TRUE, nullptr);
}

bool BookOrigin::Load(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (slash == std::string::npos || (!tried_ && !Start(folder)) || !server_ || folder != folder_) {
    // Shown from the book folder, as before the origin: a page may read
    // the book's other files there only with file access.
    AllowFiles();
    return false;
  }
  OwnedString name(g_uri_escape_string(path.c_str() + slash + 1, nullptr, FALSE));
  const std::string uri = server_->Origin() + "/" + name.get();
  if (cookieSet_) {
    pending_.clear();
    webkit_.webkit_web_view_load_uri(view_.get(), uri.c_str());
  } else {
    pending_ = uri;
    pendingPath_ = path;
  }
  return true;
}

bool BookOrigin::Ours(const char* uri) const {
  if (!server_) return false;
  const std::string origin = server_->Origin();
  return std::strncmp(uri, origin.c_str(), origin.size()) == 0 &&
         (uri[origin.size()] == '/' || uri[origin.size()] == '\0');
}

gboolean BookOrigin::OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data) {
  const BookOrigin& self = *static_cast<BookOrigin*>(data);
  // Without the origin the book is shown from its folder, as it always was.
  if (!self.server_) return FALSE;
  const WebKitApi& w = self.webkit_;
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // The window's own page stays on the book: whatever else it was sent to
    // (a script's location, a form, a redirect) is not shown. Frames inside
    // the page may show the web. (A cast, not the engine's type macros,
    // which would call the engine directly: it is only loaded.)
    auto* response = reinterpret_cast<WebKitResponsePolicyDecision*>(decision);
    const char* uri = w.webkit_uri_request_get_uri(w.webkit_response_policy_decision_get_request(response));
    const gchar* shown = w.webkit_web_view_get_uri(view);
    const bool page = w.webkit_response_policy_decision_is_main_frame_main_resource != nullptr
                          ? w.webkit_response_policy_decision_is_main_frame_main_resource(response) != FALSE
                          : shown != nullptr && uri != nullptr && std::strcmp(shown, uri) == 0;
    // What a page made itself (blob:, data:) is the book's own, and may be
    // a download of it; the engine keeps a page from showing data: there.
    const bool elsewhere = uri != nullptr && !self.Ours(uri) &&
                           (HasScheme(uri, "http") || HasScheme(uri, "https") || HasScheme(uri, "file"));
    if (!page || !elsewhere) return FALSE;
    w.webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action = w.webkit_navigation_policy_decision_get_navigation_action(
      reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
  const char* uri = w.webkit_uri_request_get_uri(w.webkit_navigation_action_get_request(action));
  if (uri == nullptr) return FALSE;
  const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // Only what the reader did leaves the book: a script's click or move
  // does not start the reader's programs.
  const bool clicked = w.webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                       w.webkit_navigation_action_is_user_gesture(action) != FALSE;
  const bool web = HasScheme(uri, "http") || HasScheme(uri, "https");
  if (!newWindow && (self.Ours(uri) || HasScheme(uri, "about"))) return FALSE;
  // No page of the book reaches a file of the reader's.
  if (HasScheme(uri, "file")) {
    w.webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The reader's own choice of a link to elsewhere goes to the reader's own
  // program for it; the book stays where it was. So does a window the
  // book asks for (target=_blank, window.open) from the reader's click.
  const bool chosen = clicked || (newWindow && w.webkit_navigation_action_is_user_gesture(action) != FALSE);
  const bool mail = HasScheme(uri, "mailto");
  if (chosen && ((web && !self.Ours(uri)) || mail)) {
    OpenOutside(uri);
    w.webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (mail) {
    w.webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The book opens no windows of its own.
  if (newWindow) {
    w.webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

}  // namespace pagimor::gtk
