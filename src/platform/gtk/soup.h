#pragma once
// libsoup, the HTTP library of the web engine, loaded at run time as the
// engine is: WebKitGTK 4.1 brings libsoup 3, 4.0 brings libsoup 2.4, and
// the two cannot share a process. The book server uses whichever the engine
// has loaded, through one small adapter for each: 2.4 hands a handler a
// SoupMessage, 3 a SoupServerMessage. No libsoup header is used: the few
// functions are declared here with opaque types.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pagimor::gtk {

class BookServer;

// A server listening for one BookServer; it stops when it goes. Made, used
// and destroyed on one thread, whose thread-default main context it serves
// from.
class SoupListener {
 public:
  SoupListener() = default;
  SoupListener(const SoupListener&) = delete;
  SoupListener& operator=(const SoupListener&) = delete;
  virtual ~SoupListener() = default;
  [[nodiscard]] virtual std::uint16_t port() const = 0;
};

// The libraries, the newer first; each process has at most one of them.
inline constexpr std::array<const char*, 2> kSoupLibraries = {"libsoup-3.0.so.0", "libsoup-2.4.so.1"};

class SoupLibrary {
 public:
  enum class Version { Two, Three };

  // The libsoup already loaded into this process (by the web engine);
  // nothing when there is none.
  static std::optional<SoupLibrary> Loaded(std::span<const char* const> names = kSoupLibraries);
  // Loads the named library, for a program that has no web engine.
  static std::optional<SoupLibrary> Open(const char* name);

  [[nodiscard]] Version version() const { return version_; }

  // Listens on 127.0.0.1, on a port the system picks, answering each
  // request with server.Answer. Nothing, with why, when it cannot.
  [[nodiscard]] std::unique_ptr<SoupListener> Listen(const BookServer& server, std::string& why) const;

  // A cookie of this library (a SoupCookie) for host, HttpOnly and, where
  // the library can say so, SameSite=Strict; for the web engine's cookie
  // store, which copies it. Freed by its owner.
  struct CookieDeleter {
    void (*free)(void*) = nullptr;
    void operator()(void* cookie) const {
      if (cookie != nullptr) free(cookie);
    }
  };
  using Cookie = std::unique_ptr<void, CookieDeleter>;
  [[nodiscard]] Cookie NewCookie(std::string_view name, std::string_view value, std::string_view host) const;

  struct Functions;

 private:
  explicit SoupLibrary(Version version) : version_(version) {}
  static std::optional<SoupLibrary> FromHandle(void* handle, Version version);
  Version version_ = Version::Three;
  std::shared_ptr<const Functions> functions_;
};

}  // namespace pagimor::gtk
