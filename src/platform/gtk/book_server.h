#pragma once
// The book's own web origin: the book folder served over HTTP on the
// loopback interface, so that its pages get what a web server gives (status
// codes, types, byte ranges, media that plays) and nothing of the machine
// beyond the book. Only requests that carry this run's secret, as a cookie
// that the viewer hands to its own web view alone, get an answer from it.
//
// The HTTP side is the libsoup that the loaded web engine uses (soup.h);
// this file holds what the answers are made of, which does not depend on it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace pagimor::gtk {

class SoupLibrary;

// A request as the server sees it, whatever libsoup brought it.
struct BookRequest {
  std::string_view method;
  // The path of the request's address, still percent-encoded.
  std::string_view path;
  // The Host and Cookie headers; empty when absent.
  std::string_view host;
  std::string_view cookie;
  // The Range header; empty when absent.
  std::string_view range;
};

// What to answer: a status, its headers, and the part of an open file (or
// nothing) to send as the body.
struct BookAnswer {
  int status = 404;
  std::vector<std::pair<std::string, std::string>> headers;
  // The file whose bytes [offset, offset + length) are the body; none for
  // an answer without one. A HEAD request gets the headers alone.
  fs::OwnedHandle file;
  std::int64_t offset = 0;
  std::int64_t length = 0;
  bool sendBody = false;
};

namespace detail {

// The components of a request path beneath the book: percent-decoded one by
// one, so that an encoded slash stays inside its component and is refused
// there. Nothing for a path that is not absolute, holds an empty, "." or
// ".." component, a bad escape, NUL, a control character, a backslash or a
// name that is not UTF-8. A path ending in "/" gives an empty last
// component, which stands for the folder's index.html.
std::optional<std::vector<std::string>> RequestComponents(std::string_view path);

// One byte range of a file, both ends included.
struct ByteRange {
  std::int64_t first = 0;
  std::int64_t last = 0;
};
enum class RangeKind { Whole, Part, Unsatisfiable };
struct RangeAnswer {
  RangeKind kind = RangeKind::Whole;
  ByteRange range;
};
// What a Range header asks of a file of size bytes: the whole file for no
// header, one we do not understand, or several ranges (a browser asks for
// one); the part, cut at the end of the file; or nothing at all (416).
RangeAnswer ParseRange(std::string_view header, std::int64_t size);

// The media type a file's name gives it; application/octet-stream for a
// name we do not know.
std::string_view MediaTypeOf(std::string_view name);

// True when the Cookie header holds name=value exactly; the value is
// compared in a time that does not depend on where it differs.
bool CookieHolds(std::string_view header, std::string_view name, std::string_view value);

// Opens the file the components name beneath root, one component at a time
// and never through a link; a folder gives its index.html. Sets isFolder
// when the last component names a folder (the caller redirects "dir" to
// "dir/"). An invalid handle when there is no such regular file.
fs::OwnedHandle OpenBeneath(int root, const std::vector<std::string>& components, bool& isFolder);

}  // namespace detail

class BookServer {
 public:
  // The cookie that carries the secret.
  static constexpr std::string_view kCookieName = "pagimor-book";

  // Serves the folder (a duplicate of folder is held) with the library's
  // server on 127.0.0.1, on a port the system picks, from a thread of its
  // own. Nothing, with the reason in why, when it cannot listen.
  static std::unique_ptr<BookServer> Start(const SoupLibrary& soup, int folder, std::string& why);
  BookServer(const BookServer&) = delete;
  BookServer& operator=(const BookServer&) = delete;
  ~BookServer();

  // "http://127.0.0.1:PORT", without a trailing slash.
  [[nodiscard]] std::string Origin() const;
  [[nodiscard]] std::uint16_t port() const { return port_; }
  // The run's secret, 128 random bits as 32 hexadecimal digits.
  [[nodiscard]] const std::string& secret() const { return secret_; }

  // The answer to one request; called on the server's thread.
  [[nodiscard]] BookAnswer Answer(const BookRequest& request) const;

 private:
  BookServer() = default;
  struct Thread;
  fs::OwnedHandle root_;
  std::string secret_;
  std::uint16_t port_ = 0;
  std::unique_ptr<Thread> thread_;
};

}  // namespace pagimor::gtk
