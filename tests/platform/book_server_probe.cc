// Serves a folder as the viewer serves its book, with the libsoup named on
// the command line, so that each libsoup can be tried in a process of its
// own (two cannot share one). Prints "PORT SECRET" and serves until killed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/gtk/book_server.h"
#include "platform/gtk/soup.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: book_server_probe LIBSOUP FOLDER\n");
    return 2;
  }
  const std::optional<pagimor::gtk::SoupLibrary> soup = pagimor::gtk::SoupLibrary::Open(argv[1]);
  if (!soup) {
    std::fprintf(stderr, "book_server_probe: cannot load %s\n", argv[1]);
    return 1;
  }
  const pagimor::fs::OwnedHandle folder(::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  std::string why;
  const std::unique_ptr<pagimor::gtk::BookServer> server =
      folder.valid() ? pagimor::gtk::BookServer::Start(*soup, folder.get(), why) : nullptr;
  if (!server) {
    std::fprintf(stderr, "book_server_probe: %s\n", why.c_str());
    return 1;
  }
  std::printf("%u %s\n", server->port(), server->secret().c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}
