#include "platform/gtk/soup.h"

#include <dlfcn.h>
#include <gio/gio.h>
#include <glib.h>

#include <type_traits>
#include <utility>

#include "platform/gtk/book_server.h"

namespace pagimor::gtk {

namespace {

// libsoup's types, opaque: only pointers to them pass through here.
struct SoupServer;
struct SoupMessageHeaders;
struct SoupMessageBody;
struct SoupCookie;
struct SoupServerMessage;  // libsoup 3
struct SoupBuffer;         // libsoup 2.4
struct SoupClientContext;  // libsoup 2.4

// libsoup 2.4's SoupMessage keeps its parts in public fields, which that
// version's ABI has fixed for good.
struct SoupMessage2 {
  GObject parent;
  const char* method;
  guint status_code;
  char* reason_phrase;
  SoupMessageBody* request_body;
  SoupMessageHeaders* request_headers;
  SoupMessageBody* response_body;
  SoupMessageHeaders* response_headers;
};

// SoupServerListenOptions, the same in both versions.
constexpr unsigned kListenIpv4Only = 1u << 1;
// SoupSameSitePolicy's STRICT, the same in both versions.
constexpr int kSameSiteStrict = 2;

using Handler3 = void(SoupServer*, SoupServerMessage*, const char*, GHashTable*, gpointer);
using Handler2 = void(SoupServer*, SoupMessage2*, const char*, GHashTable*, SoupClientContext*, gpointer);

}  // namespace

// Every function used, with its type; those of one version only are
// looked up only in that version, and the optional ones may be missing.
#define PAGIMOR_SOUP_FUNCTIONS(F)                                                                   \
  F(soup_server_new, SoupServer*(const char*, ...))                                             \
  F(soup_server_listen_local, gboolean(SoupServer*, guint, unsigned, GError**))                 \
  F(soup_server_get_listeners, GSList*(SoupServer*))                                            \
  F(soup_server_add_handler, void(SoupServer*, const char*, GCallback, gpointer, GDestroyNotify)) \
  F(soup_server_disconnect, void(SoupServer*))                                                  \
  F(soup_message_headers_get_one, const char*(SoupMessageHeaders*, const char*))                \
  F(soup_message_headers_replace, void(SoupMessageHeaders*, const char*, const char*))          \
  F(soup_message_headers_remove, void(SoupMessageHeaders*, const char*))                        \
  F(soup_message_headers_set_content_length, void(SoupMessageHeaders*, gint64))                 \
  F(soup_cookie_new, SoupCookie*(const char*, const char*, const char*, const char*, int))      \
  F(soup_cookie_set_http_only, void(SoupCookie*, gboolean))                                     \
  F(soup_cookie_free, void(SoupCookie*))

#define PAGIMOR_SOUP3_FUNCTIONS(F)                                                              \
  F(soup_server_message_get_method, const char*(SoupServerMessage*))                        \
  F(soup_server_message_get_request_headers, SoupMessageHeaders*(SoupServerMessage*))       \
  F(soup_server_message_get_response_headers, SoupMessageHeaders*(SoupServerMessage*))      \
  F(soup_server_message_get_response_body, SoupMessageBody*(SoupServerMessage*))            \
  F(soup_server_message_set_status, void(SoupServerMessage*, guint, const char*))           \
  F(soup_message_body_append_bytes, void(SoupMessageBody*, GBytes*))

#define PAGIMOR_SOUP2_FUNCTIONS(F)                                                                          \
  F(soup_message_set_status, void(SoupMessage2*, guint))                                                \
  F(soup_buffer_new_with_owner, SoupBuffer*(gconstpointer, gsize, gpointer, GDestroyNotify))            \
  F(soup_message_body_append_buffer, void(SoupMessageBody*, SoupBuffer*))                               \
  F(soup_buffer_free, void(SoupBuffer*))

// Present in 2.4 only from 2.70 on.
#define PAGIMOR_SOUP_OPTIONAL_FUNCTIONS(F) F(soup_cookie_set_same_site_policy, void(SoupCookie*, int))

struct SoupLibrary::Functions {
#define PAGIMOR_SOUP_POINTER(name, type) std::add_pointer_t<type> name = nullptr;
  PAGIMOR_SOUP_FUNCTIONS(PAGIMOR_SOUP_POINTER)
  PAGIMOR_SOUP3_FUNCTIONS(PAGIMOR_SOUP_POINTER)
  PAGIMOR_SOUP2_FUNCTIONS(PAGIMOR_SOUP_POINTER)
  PAGIMOR_SOUP_OPTIONAL_FUNCTIONS(PAGIMOR_SOUP_POINTER)
#undef PAGIMOR_SOUP_POINTER
};

namespace {

// Looks the table's functions up; false when one it needs is missing.
bool Resolve(void* handle, SoupLibrary::Version version, SoupLibrary::Functions& f) {
  bool complete = true;
#define PAGIMOR_SOUP_RESOLVE(name, type)                           \
  f.name = reinterpret_cast<std::add_pointer_t<type>>(::dlsym(handle, #name)); \
  complete = complete && f.name != nullptr;
#define PAGIMOR_SOUP_RESOLVE_OPTIONAL(name, type) \
  f.name = reinterpret_cast<std::add_pointer_t<type>>(::dlsym(handle, #name));
  PAGIMOR_SOUP_FUNCTIONS(PAGIMOR_SOUP_RESOLVE)
  if (version == SoupLibrary::Version::Three) {
    PAGIMOR_SOUP3_FUNCTIONS(PAGIMOR_SOUP_RESOLVE)
  } else {
    PAGIMOR_SOUP2_FUNCTIONS(PAGIMOR_SOUP_RESOLVE)
  }
  PAGIMOR_SOUP_OPTIONAL_FUNCTIONS(PAGIMOR_SOUP_RESOLVE_OPTIONAL)
#undef PAGIMOR_SOUP_RESOLVE
#undef PAGIMOR_SOUP_RESOLVE_OPTIONAL
  return complete;
}

SoupLibrary::Version VersionOf(std::string_view name) {
  return name.starts_with("libsoup-2") ? SoupLibrary::Version::Two : SoupLibrary::Version::Three;
}

// A GBytes over bytes [offset, offset + length) of the file, mapped into
// memory, never read whole: the system pages it in as the body goes out.
GBytes* MapPart(int fd, std::int64_t offset, std::int64_t length) {
  GError* error = nullptr;
  GMappedFile* mapped = g_mapped_file_new_from_fd(fd, FALSE, &error);
  if (mapped == nullptr) {
    g_clear_error(&error);
    return nullptr;
  }
  GBytes* whole = g_mapped_file_get_bytes(mapped);
  g_mapped_file_unref(mapped);
  if (static_cast<std::int64_t>(g_bytes_get_size(whole)) < offset + length) {
    g_bytes_unref(whole);
    return nullptr;
  }
  GBytes* part = g_bytes_new_from_bytes(whole, static_cast<gsize>(offset), static_cast<gsize>(length));
  g_bytes_unref(whole);
  return part;
}

// What a handler needs of one request and how it sends the answer, for
// either version.
struct Exchange {
  BookRequest request;
  SoupMessageHeaders* requestHeaders = nullptr;
  SoupMessageHeaders* responseHeaders = nullptr;
};

std::string_view Header(const SoupLibrary::Functions& f, SoupMessageHeaders* headers, const char* name) {
  const char* value = f.soup_message_headers_get_one(headers, name);
  return value != nullptr ? std::string_view(value) : std::string_view();
}

// Fills the answer's headers in; the body, mapped, when there is one.
// Nothing for an answer whose file can no longer be mapped, which is then
// a 404.
GBytes* Prepare(const SoupLibrary::Functions& f, Exchange& exchange, BookAnswer& answer) {
  GBytes* body = nullptr;
  if (answer.sendBody && answer.length > 0) {
    body = MapPart(answer.file.get(), answer.offset, answer.length);
    if (body == nullptr) answer = BookAnswer{};
  }
  for (const auto& [name, value] : answer.headers)
    f.soup_message_headers_replace(exchange.responseHeaders, name.c_str(), value.c_str());
  f.soup_message_headers_set_content_length(exchange.responseHeaders, answer.length);
  // libsoup cuts a whole body to a Range by itself: the ranges are ours.
  f.soup_message_headers_remove(exchange.requestHeaders, "Range");
  return body;
}

Exchange Read(const SoupLibrary::Functions& f, const char* method, const char* path, SoupMessageHeaders* in,
              SoupMessageHeaders* out) {
  Exchange exchange;
  exchange.requestHeaders = in;
  exchange.responseHeaders = out;
  exchange.request.method = method != nullptr ? method : "";
  exchange.request.path = path != nullptr ? path : "";
  exchange.request.host = Header(f, in, "Host");
  exchange.request.cookie = Header(f, in, "Cookie");
  exchange.request.range = Header(f, in, "Range");
  return exchange;
}

class Listener final : public SoupListener {
 public:
  Listener(std::shared_ptr<const SoupLibrary::Functions> functions, SoupServer* server)
      : f_(std::move(functions)), server_(server) {}
  ~Listener() override {
    f_->soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  [[nodiscard]] std::uint16_t port() const override {
    GSList* sockets = f_->soup_server_get_listeners(server_);
    std::uint16_t found = 0;
    if (sockets != nullptr) {
      if (GSocketAddress* address = g_socket_get_local_address(G_SOCKET(sockets->data), nullptr)) {
        if (G_IS_INET_SOCKET_ADDRESS(address))
          found = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address));
        g_object_unref(address);
      }
    }
    g_slist_free(sockets);
    return found;
  }

 private:
  std::shared_ptr<const SoupLibrary::Functions> f_;
  SoupServer* server_;
};

// What the handlers get as their data.
struct HandlerData {
  const SoupLibrary::Functions* f;
  const BookServer* server;
};

void Answer3(SoupServer* /*server*/, SoupServerMessage* message, const char* path, GHashTable* /*query*/,
             gpointer data) {
  const auto& [f, server] = *static_cast<HandlerData*>(data);
  Exchange exchange = Read(*f, f->soup_server_message_get_method(message), path,
                           f->soup_server_message_get_request_headers(message),
                           f->soup_server_message_get_response_headers(message));
  BookAnswer answer = server->Answer(exchange.request);
  GBytes* body = Prepare(*f, exchange, answer);
  if (body != nullptr) {
    f->soup_message_body_append_bytes(f->soup_server_message_get_response_body(message), body);
    g_bytes_unref(body);
  }
  f->soup_server_message_set_status(message, static_cast<guint>(answer.status), nullptr);
}

void Answer2(SoupServer* /*server*/, SoupMessage2* message, const char* path, GHashTable* /*query*/,
             SoupClientContext* /*client*/, gpointer data) {
  const auto& [f, server] = *static_cast<HandlerData*>(data);
  Exchange exchange = Read(*f, message->method, path, message->request_headers, message->response_headers);
  BookAnswer answer = server->Answer(exchange.request);
  GBytes* body = Prepare(*f, exchange, answer);
  if (body != nullptr) {
    // The buffer owns a reference to the mapping until libsoup is done.
    SoupBuffer* buffer = f->soup_buffer_new_with_owner(g_bytes_get_data(body, nullptr), g_bytes_get_size(body), body,
                                                       reinterpret_cast<GDestroyNotify>(g_bytes_unref));
    f->soup_message_body_append_buffer(message->response_body, buffer);
    f->soup_buffer_free(buffer);
  }
  f->soup_message_set_status(message, static_cast<guint>(answer.status));
}

void FreeHandlerData(gpointer data) { delete static_cast<HandlerData*>(data); }

}  // namespace

std::optional<SoupLibrary> SoupLibrary::FromHandle(void* handle, Version version) {
  auto functions = std::make_shared<Functions>();
  if (!Resolve(handle, version, *functions)) {
    ::dlclose(handle);
    return std::nullopt;
  }
  SoupLibrary library(version);
  library.functions_ = std::move(functions);
  // Kept loaded for the rest of the run, as the web engine keeps it: its
  // types are registered with GObject for good.
  return library;
}

std::optional<SoupLibrary> SoupLibrary::Loaded(std::span<const char* const> names) {
  for (const char* name : names) {
    if (void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD)) return FromHandle(handle, VersionOf(name));
  }
  return std::nullopt;
}

std::optional<SoupLibrary> SoupLibrary::Open(const char* name) {
  void* handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return std::nullopt;
  return FromHandle(handle, VersionOf(name));
}

std::unique_ptr<SoupListener> SoupLibrary::Listen(const BookServer& server, std::string& why) const {
  const Functions& f = *functions_;
  // Paths as they were sent: each component is decoded once, by the book
  // server, which could not tell a decoded "%2F" or "%25" from one sent.
  SoupServer* soup = f.soup_server_new("raw-paths", TRUE, nullptr);
  if (soup == nullptr) {
    why = "the HTTP server could not be made";
    return nullptr;
  }
  auto listener = std::make_unique<Listener>(functions_, soup);
  const GCallback handler = version_ == Version::Three ? reinterpret_cast<GCallback>(Answer3)
                                                       : reinterpret_cast<GCallback>(Answer2);
  f.soup_server_add_handler(soup, nullptr, handler, new HandlerData{&f, &server}, FreeHandlerData);
  GError* error = nullptr;
  // The loopback interface alone; IPv4, so that it is 127.0.0.1.
  if (f.soup_server_listen_local(soup, 0, kListenIpv4Only, &error) == FALSE) {
    why = error != nullptr ? error->message : "it cannot listen on 127.0.0.1";
    g_clear_error(&error);
    return nullptr;
  }
  return listener;
}

SoupLibrary::Cookie SoupLibrary::NewCookie(std::string_view name, std::string_view value, std::string_view host) const {
  const Functions& f = *functions_;
  // A session cookie (max-age -1): it lives as long as the ephemeral store.
  SoupCookie* cookie = f.soup_cookie_new(std::string(name).c_str(), std::string(value).c_str(),
                                         std::string(host).c_str(), "/", -1);
  if (cookie != nullptr) {
    f.soup_cookie_set_http_only(cookie, TRUE);
    if (f.soup_cookie_set_same_site_policy != nullptr) f.soup_cookie_set_same_site_policy(cookie, kSameSiteStrict);
  }
  return Cookie(cookie, CookieDeleter{reinterpret_cast<void (*)(void*)>(f.soup_cookie_free)});
}

}  // namespace pagimor::gtk
