/*
 * Serves files from one book folder to HTTP requests on 127.0.0.1. Start duplicates the folder
 * handle, draws a 32-digit hex secret, and starts a thread that runs libsoup on its own GLib main
 * context. It waits on a shared handshake for the port, then makes one test connection to it. On
 * that thread, Answer checks the Host header and the secret cookie, and only GET or HEAD. It then
 * splits the path into decoded components, opens the file through OpenBeneath, and uses ParseRange
 * to choose the status, offset and length of the body. port_ is written once on the server thread
 * before it serves, and is read by Answer and Origin.
 */
#include "platform/gtk/book_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <glib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <thread>

#include "platform/gtk/soup.h"

namespace pagimor::gtk {

namespace detail {

namespace {

// Returns -1 for any character that is not a hex digit, so a single check of both results rejects
// a bad escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One component, decoded; nothing for a bad escape or a name no book file
// can have.
std::optional<std::string> DecodeComponent(std::string_view encoded) {
  std::string name;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    char c = encoded[i];
    if (c == '%') {
      // An escape needs two more characters. For "%4" at i=0, i+2 is 2, which is not less than the
      // size of 2, so it is refused.
      if (i + 2 >= encoded.size()) return std::nullopt;
      const int high = HexValue(encoded[i + 1]);
      const int low = HexValue(encoded[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    // The byte is checked after decoding, so "%2F", "%5C" or "%00" is refused just like a literal
    // slash, backslash or NUL.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || c == '/' || c == '\\') return std::nullopt;
    name.push_back(c);
  }
  // An empty result can come only from an empty input, because every loop pass that does not
  // return appends one byte.
  if (name.empty() || name == "." || name == ".." ||
      !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
    return std::nullopt;
  return name;
}

std::optional<std::int64_t> ParseCount(std::string_view digits) {
  // The digits-only check matters because from_chars on a signed type would accept a leading '-'.
  // A value too large for int64 makes from_chars report an error, which gives nothing.
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Only spaces and tabs are stripped, and only at the two ends.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::vector<std::string>> RequestComponents(std::string_view path) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  path.remove_prefix(1);
  std::vector<std::string> components;
  while (true) {
    // Worked cases: "/" gives {""}, "/a/b/" gives {"a","b",""}, and "/a" gives {"a"}. "/a//b"
    // fails, because the empty middle component is passed to DecodeComponent, which refuses it.
    const std::size_t slash = path.find('/');
    const std::string_view encoded = path.substr(0, slash);
    if (slash == std::string_view::npos) {
      // The last one: empty after a slash stands for the folder's index.
      if (encoded.empty()) {
        components.emplace_back();
        return components;
      }
    }
    std::optional<std::string> name = DecodeComponent(encoded);
    if (!name) return std::nullopt;
    components.push_back(std::move(*name));
    if (slash == std::string_view::npos) return components;
    path.remove_prefix(slash + 1);
  }
}

RangeAnswer ParseRange(std::string_view header, std::int64_t size) {
  RangeAnswer whole;
  header = Trim(header);
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit)) return whole;
  const std::string_view wanted = Trim(header.substr(kUnit.size()));
  // More than one range falls back to the whole file, not to a multipart answer.
  if (wanted.find(',') != std::string_view::npos) return whole;
  const std::size_t dash = wanted.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view from = Trim(wanted.substr(0, dash));
  const std::string_view to = Trim(wanted.substr(dash + 1));
  RangeAnswer part{RangeKind::Part, {}};
  // Suffix form "bytes=-n". For size 1000, "-200" gives 800-999, and "-5000" is clamped by min to
  // 0-999.
  if (from.empty()) {
    // The last n bytes.
    const std::optional<std::int64_t> count = ParseCount(to);
    if (!count) return whole;
    // A suffix of zero bytes, or any suffix on an empty file, cannot be met.
    if (*count == 0 || size == 0) return {RangeKind::Unsatisfiable, {}};
    part.range = {size - std::min(*count, size), size - 1};
    return part;
  }
  const std::optional<std::int64_t> first = ParseCount(from);
  if (!first) return whole;
  std::int64_t last = size - 1;
  if (!to.empty()) {
    const std::optional<std::int64_t> end = ParseCount(to);
    // A range whose end is before its start is ignored, and the whole file is sent instead.
    if (!end || *end < *first) return whole;
    last = std::min(*end, size - 1);
  }
  // This is checked after last is clamped. For size 1000, "bytes=1000-" is 416, while
  // "bytes=900-5000" becomes 900-999.
  if (*first >= size) return {RangeKind::Unsatisfiable, {}};
  part.range = {*first, last};
  return part;
}

std::string_view MediaTypeOf(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 47> kTypes = {{
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"xhtml", "application/xhtml+xml"},
      {"css", "text/css; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"cjs", "text/javascript; charset=utf-8"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"webmanifest", "application/manifest+json"},
      {"xml", "application/xml"},
      {"txt", "text/plain; charset=utf-8"},
      {"md", "text/markdown; charset=utf-8"},
      {"csv", "text/csv; charset=utf-8"},
      {"vtt", "text/vtt; charset=utf-8"},
      {"srt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"apng", "image/apng"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},
      {"webp", "image/webp"},
      {"avif", "image/avif"},
      {"svg", "image/svg+xml"},
      {"ico", "image/x-icon"},
      {"bmp", "image/bmp"},
      {"woff", "font/woff"},
      {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},
      {"otf", "font/otf"},
      {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},
      {"ogg", "audio/ogg"},
      {"oga", "audio/ogg"},
      {"opus", "audio/ogg"},
      {"flac", "audio/flac"},
      {"m4a", "audio/mp4"},
      {"aac", "audio/aac"},
      {"weba", "audio/webm"},
      {"mp4", "video/mp4"},
      {"m4v", "video/mp4"},
      {"webm", "video/webm"},
      {"ogv", "video/ogg"},
      {"mov", "video/quicktime"},
      {"zip", "application/zip"},
  }};
  // Only the text after the last dot counts, with ASCII letters lowercased. For example,
  // "Cover.JPG" looks up "jpg" and gives image/jpeg. "a.tar.gz" looks up "gz", which is not in the
  // table, so it falls back to octet-stream.
  const std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string extension(name.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    for (const auto& [known, type] : kTypes) {
      if (known == extension) return type;
    }
  }
  return "application/octet-stream";
}

bool CookieHolds(std::string_view header, std::string_view name, std::string_view value) {
  bool found = false;
  // Every pair is examined, even after a match, and each value of the right length is compared in
  // full. The OR of XORs is zero only when all bytes are equal.
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    const std::string_view pair = Trim(header.substr(0, end));
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
    const std::size_t equals = pair.find('=');
    // A pair without '=' or with another name is skipped. Names are compared after trimming.
    if (equals == std::string_view::npos || Trim(pair.substr(0, equals)) != name) continue;
    const std::string_view given = Trim(pair.substr(equals + 1));
    if (given.size() != value.size()) continue;
    unsigned char differs = 0;
    for (std::size_t i = 0; i < value.size(); ++i)
      differs |= static_cast<unsigned char>(given[i] ^ value[i]);
    found = found || differs == 0;
  }
  return found;
}

fs::OwnedHandle OpenBeneath(int root, const std::vector<std::string>& components, bool& isFolder) {
  isFolder = false;
  // A FIFO or a device is not waited on: O_NONBLOCK, and only a regular
  // file is kept.
  constexpr int kFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  // A duplicate of root is walked, so that each Reset closes only handles this function opened and
  // never the caller's root.
  fs::OwnedHandle level(::fcntl(root, F_DUPFD_CLOEXEC, 0));
  if (!level.valid() || components.empty()) return {};
  // Every component but the last must be a directory opened without following links. Any failure
  // gives an invalid handle, with isFolder left false.
  for (std::size_t i = 0; i + 1 < components.size(); ++i) {
    level.Reset(::openat(level.get(), components[i].c_str(), kFlags | O_DIRECTORY));
    if (!level.valid()) return {};
  }
  const std::string& last = components.back();
  struct stat st {};
  if (!last.empty()) {
    fs::OwnedHandle named(::openat(level.get(), last.c_str(), kFlags));
    if (!named.valid() || ::fstat(named.get(), &st) != 0) return {};
    // Only a regular file is returned. A directory sets isFolder so the caller can redirect, and
    // anything else gives an invalid handle.
    if (S_ISREG(st.st_mode)) return named;
    if (S_ISDIR(st.st_mode)) isFolder = true;
    return {};
  }
  // An empty last component means the folder's index.html, which must also be a regular file and
  // not a link.
  fs::OwnedHandle index(::openat(level.get(), "index.html", kFlags));
  if (!index.valid() || ::fstat(index.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return index;
}

}  // namespace detail

// The server's thread: its own main context, in which libsoup listens and
// answers, so that serving never waits on the window's loop or holds it up.
struct BookServer::Thread {
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  std::thread thread;
  // The quit runs as a source on the server's context. The join waits for the thread to leave its
  // loop and release its listener before the loop and context are unreferenced.
  ~Thread() {
    // Quits the loop from inside it; the listener goes on its own thread.
    g_main_context_invoke(
        context,
        [](gpointer data) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(data));
          return G_SOURCE_REMOVE;
        },
        loop);
    if (thread.joinable()) thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
};

namespace {

using fs::ErrorCode;

// 0 when a connection to 127.0.0.1:port is made, else the system's code.
ErrorCode TryConnect(std::uint16_t port) {
  const fs::OwnedHandle socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

}  // namespace

std::unique_ptr<BookServer> BookServer::Start(const SoupLibrary& soup, int folder, std::string& why) {
  std::unique_ptr<BookServer> server(new BookServer());
  // Start keeps its own duplicate, so the caller may close folder afterwards.
  server->root_.Reset(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (!server->root_.valid()) {
    why = fs::ErrorText(errno);
    return nullptr;
  }
  std::array<unsigned char, 16> random{};
  if (::getrandom(random.data(), random.size(), 0) != static_cast<ssize_t>(random.size())) {
    why = fs::ErrorText(errno);
    return nullptr;
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  // Each random byte becomes two digits, high nibble first: 0xa7 becomes "a7". Sixteen bytes give
  // the 32 digits.
  for (const unsigned char byte : random) {
    server->secret_.push_back(kDigits[byte >> 4]);
    server->secret_.push_back(kDigits[byte & 15]);
  }

  // The thread reports the port, or why there is none, before it serves.
  // The handshake is GLib's (std::condition_variable would need a newer
  // C++ library than the viewer's readers have) and is shared, so that
  // neither side can outlive it.
  struct Handshake {
    Handshake() {
      g_mutex_init(&mutex);
      g_cond_init(&ready);
    }
    Handshake(const Handshake&) = delete;
    Handshake& operator=(const Handshake&) = delete;
    ~Handshake() {
      g_cond_clear(&ready);
      g_mutex_clear(&mutex);
    }
    GMutex mutex;
    GCond ready;
    bool started = false;
    std::uint16_t port = 0;
    std::string failure;
  };
  // Shared ownership keeps the mutex and condition alive for whichever of the two threads finishes
  // last.
  const auto handshake = std::make_shared<Handshake>();
  server->thread_ = std::make_unique<Thread>();
  Thread& thread = *server->thread_;
  // The thread keeps a raw pointer to the server. Every early return below destroys the server,
  // and with it thread_, whose destructor joins the thread first.
  thread.thread = std::thread([&soup, handshake, serving = server.get(), context = thread.context, loop = thread.loop] {
    // Pushing the context first makes libsoup's sources attach to this thread's context and not to
    // the window's.
    g_main_context_push_thread_default(context);
    std::string reason;
    std::unique_ptr<SoupListener> listener = soup.Listen(*serving, reason);
    g_mutex_lock(&handshake->mutex);
    handshake->port = listener ? listener->port() : 0;
    // Set here, before the first request can be answered on this thread.
    serving->port_ = handshake->port;
    handshake->failure = reason;
    handshake->started = true;
    g_cond_signal(&handshake->ready);
    g_mutex_unlock(&handshake->mutex);
    // The loop runs only when listening worked. Otherwise the thread releases the listener and
    // ends at once.
    if (listener && listener->port() != 0) g_main_loop_run(loop);
    listener.reset();
    g_main_context_pop_thread_default(context);
  });
  g_mutex_lock(&handshake->mutex);
  while (!handshake->started) g_cond_wait(&handshake->ready, &handshake->mutex);
  const std::uint16_t port = handshake->port;
  const std::string failure = handshake->failure;
  g_mutex_unlock(&handshake->mutex);
  if (port == 0) {
    // With no port and no reason from libsoup, a fixed message is given so that why is never left
    // empty on failure.
    why = failure.empty() ? "no port on 127.0.0.1" : failure;
    return nullptr;
  }
  // Binding to 127.0.0.1 succeeds even where the loopback interface is
  // down, and nothing could reach the server there: it is tried once.
  if (const ErrorCode unreachable = TryConnect(port); unreachable != 0) {
    why = fs::ErrorText(unreachable);
    return nullptr;
  }
  return server;
}

BookServer::~BookServer() = default;

std::string BookServer::Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

BookAnswer BookServer::Answer(const BookRequest& request) const {
  BookAnswer answer;
  // Nothing of the book for a request that is not this run's web view's.
  if (request.host != "127.0.0.1:" + std::to_string(port_) ||
      !detail::CookieHolds(request.cookie, kCookieName, secret_)) {
    answer.status = 403;
    return answer;
  }
  const bool head = request.method == "HEAD";
  if (!head && request.method != "GET") {
    // The Allow header lists the two methods accepted above.
    answer.status = 405;
    answer.headers.emplace_back("Allow", "GET, HEAD");
    return answer;
  }
  const std::optional<std::vector<std::string>> components = detail::RequestComponents(request.path);
  // A malformed or refused path keeps the default status of 404 and has no body.
  if (!components) return answer;
  bool isFolder = false;
  fs::OwnedHandle file = detail::OpenBeneath(root_.get(), *components, isFolder);
  if (isFolder) {
    // A folder's address names its index only with the slash, from which
    // its pages' relative addresses are resolved.
    answer.status = 301;
    // The path is still percent-encoded, so the Location keeps its encoding: "/a%20b" redirects to
    // "/a%20b/".
    answer.headers.emplace_back("Location", std::string(request.path) + "/");
    return answer;
  }
  struct stat st {};
  if (!file.valid() || ::fstat(file.get(), &st) != 0) return answer;
  // An empty last component was opened as index.html, so its media type comes from that name.
  const std::string name = components->back().empty() ? "index.html" : components->back();
  const std::int64_t size = st.st_size;
  answer.headers.emplace_back("Content-Type", std::string(detail::MediaTypeOf(name)));
  answer.headers.emplace_back("Accept-Ranges", "bytes");
  const detail::RangeAnswer range = detail::ParseRange(request.range, size);
  switch (range.kind) {
    case detail::RangeKind::Whole:
      answer.status = 200;
      answer.length = size;
      break;
    case detail::RangeKind::Part:
      answer.status = 206;
      answer.offset = range.range.first;
      // Both ends are included. For size 1000 and "bytes=900-", this gives status 206, offset 900,
      // length 100, and "bytes 900-999/1000".
      answer.length = range.range.last - range.range.first + 1;
      answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range.range.first) + "-" +
                                                       std::to_string(range.range.last) + "/" + std::to_string(size));
      break;
    case detail::RangeKind::Unsatisfiable:
      answer.status = 416;
      answer.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      // A 416 returns before the file is attached, so it carries headers and no body.
      return answer;
  }
  // HEAD keeps the file and length so the headers describe the body, but sendBody is false.
  answer.sendBody = !head;
  answer.file = std::move(file);
  return answer;
}

}  // namespace pagimor::gtk
