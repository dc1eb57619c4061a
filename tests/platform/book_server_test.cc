// The book's own web origin: how request paths, ranges, types and the
// secret are read, and the server itself, with each libsoup in a process of
// its own, asked by curl as anything on the machine could ask it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/support.h"
#include "platform/gtk/book_server.h"

namespace pagimor::test {
namespace {

namespace stdfs = std::filesystem;
using gtk::detail::ParseRange;
using gtk::detail::RangeKind;
using gtk::detail::RequestComponents;

using Components = std::optional<std::vector<std::string>>;

// Each case pairs a raw request path with the components RequestComponents should return, or
// nullopt when the path is refused as a whole. A leading slash is required, and a trailing slash
// gives a final empty component. Percent escapes are decoded exactly once, so "%252e%252e" becomes
// the plain name "%2e%2e" and never "..". An escaped slash or backslash, a dot segment, an empty
// segment, a bad escape and a control byte are all refused.
TEST(RequestPath, DecodesEachComponentAndRefusesEveryWayUp) {
  const std::vector<std::pair<std::string, Components>> cases = {
      {"/index.html", std::vector<std::string>{"index.html"}},
      {"/", std::vector<std::string>{""}},
      {"/css/site.css", std::vector<std::string>{"css", "site.css"}},
      {"/docs/", std::vector<std::string>{"docs", ""}},
      {"/a%20b%20%C3%A9.txt", std::vector<std::string>{"a b \xC3\xA9.txt"}},
      {"/%e6%97%a5/x", std::vector<std::string>{"\xE6\x97\xA5", "x"}},
      {"/100%25", std::vector<std::string>{"100%"}},
      // Every way up or sideways, however it is spelt.
      {"/..", std::nullopt},
      {"/../etc/passwd", std::nullopt},
      {"/a/../../x", std::nullopt},
      {"/%2e%2e/x", std::nullopt},
      {"/%2E%2e/x", std::nullopt},
      {"/.%2e/x", std::nullopt},
      {"/./index.html", std::nullopt},
      {"/%2e/index.html", std::nullopt},
      {"/..%2fx", std::nullopt},
      {"/a%2F..%2F..%2Fx", std::nullopt},
      {"/a%5c..%5cx", std::nullopt},
      {"/a\\..\\x", std::nullopt},
      {"//etc/passwd", std::nullopt},
      {"/a//b", std::nullopt},
      {"/%252e%252e/x", std::vector<std::string>{"%2e%2e", "x"}},  // decoded once: a plain name
      // Broken or impossible names.
      {"", std::nullopt},
      {"index.html", std::nullopt},
      {"/a%", std::nullopt},
      {"/a%2", std::nullopt},
      {"/a%zz", std::nullopt},
      {"/a%00b", std::nullopt},
      {"/a%0ab", std::nullopt},
      {"/%ff%fe", std::nullopt},
  };
  // The path is streamed after the expectation so that a failure names the case that broke.
  for (const auto& [path, expected] : cases) EXPECT_EQ(RequestComponents(path), expected) << path;
}

// ParseRange takes the Range header and the file size, and returns a kind and, for Part, the first
// and last byte, both inclusive. For example, "bytes=-10" on 100 bytes is the last ten bytes: 100
// - 10 = 90, so 90 to 99. "bytes=90-200" is cut at the last byte, 99.
TEST(RequestRange, AnswersOneRangeWithinTheFile) {
  struct Case {
    std::string header;
    std::int64_t size;
    RangeKind kind;
    // first and last are read only in Part cases; the other cases leave them at zero.
    std::int64_t first = 0, last = 0;
  };
  // A start at or past the size, a suffix of zero and any range on an empty file are
  // Unsatisfiable. Anything the parser does not take falls back to the whole file: a reversed
  // range, several ranges, other units, a sign, or a number too large for int64.
  const std::vector<Case> cases = {
      {"", 100, RangeKind::Whole},
      {"bytes=0-9", 100, RangeKind::Part, 0, 9},
      {"bytes=10-", 100, RangeKind::Part, 10, 99},
      {"bytes=90-200", 100, RangeKind::Part, 90, 99},
      {"bytes=-10", 100, RangeKind::Part, 90, 99},
      {"bytes=-500", 100, RangeKind::Part, 0, 99},
      {"bytes=99-99", 100, RangeKind::Part, 99, 99},
      {" bytes=1-2 ", 100, RangeKind::Part, 1, 2},
      {"bytes=100-", 100, RangeKind::Unsatisfiable},
      {"bytes=100-200", 100, RangeKind::Unsatisfiable},
      {"bytes=-0", 100, RangeKind::Unsatisfiable},
      {"bytes=0-", 0, RangeKind::Unsatisfiable},
      {"bytes=-5", 0, RangeKind::Unsatisfiable},
      // What we do not take is not an error: the whole file.
      {"bytes=5-1", 100, RangeKind::Whole},
      {"bytes=0-1,5-6", 100, RangeKind::Whole},
      {"items=0-9", 100, RangeKind::Whole},
      {"bytes=a-b", 100, RangeKind::Whole},
      {"bytes=-", 100, RangeKind::Whole},
      {"bytes=+1-2", 100, RangeKind::Whole},
      {"bytes=99999999999999999999-", 100, RangeKind::Whole},
  };
  for (const Case& c : cases) {
    const gtk::detail::RangeAnswer answer = ParseRange(c.header, c.size);
    EXPECT_EQ(answer.kind, c.kind) << c.header;
    // Bounds are compared only when both sides say Part, so a wrong kind fails once instead of
    // also failing on bounds that mean nothing.
    if (c.kind == RangeKind::Part && answer.kind == RangeKind::Part) {
      EXPECT_EQ(answer.range.first, c.first) << c.header;
      EXPECT_EQ(answer.range.last, c.last) << c.header;
    }
  }
}

// MediaTypeOf goes by the last extension and ignores its case, as "mod.MJS" shows. Text types
// carry a UTF-8 charset. No extension, or an unknown last one as in "archive.tar.unknown", gives
// application/octet-stream.
TEST(RequestTypes, NamesWhatPagesNeedByType) {
  const std::map<std::string, std::string> cases = {
      {"index.html", "text/html; charset=utf-8"}, {"app.js", "text/javascript; charset=utf-8"},
      {"mod.MJS", "text/javascript; charset=utf-8"}, {"site.css", "text/css; charset=utf-8"},
      {"data.json", "application/json"},           {"add.wasm", "application/wasm"},
      {"a.svg", "image/svg+xml"},                  {"f.woff2", "font/woff2"},
      {"s.mp3", "audio/mpeg"},                     {"v.webm", "video/webm"},
      {"subs.vtt", "text/vtt; charset=utf-8"},     {"README", "application/octet-stream"},
      {"archive.tar.unknown", "application/octet-stream"}};
  for (const auto& [name, type] : cases) EXPECT_EQ(gtk::detail::MediaTypeOf(name), type) << name;
}

// CookieHolds needs a cookie whose name and value both match exactly, anywhere in the list, with
// or without a space after the semicolon. A longer name, a shorter or longer value, or a bare name
// without "=" does not count.
TEST(RequestSecret, OnlyTheExactCookieCounts) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"pagimor-book=abc", true},
      {"x=1; pagimor-book=abc; y=2", true},
      {"x=1;pagimor-book=abc", true},
      {"", false},
      {"pagimor-book=abd", false},
      {"pagimor-book=ab", false},
      {"pagimor-book=abcd", false},
      {"xpagimor-book=abc", false},
      {"pagimor-book", false},
  };
  for (const auto& [header, holds] : cases)
    EXPECT_EQ(gtk::detail::CookieHolds(header, "pagimor-book", "abc"), holds) << header;
}

// A book folder with a file outside it and links planted inside that lead
// there.
class BookFolderTest : public ::testing::Test {
 protected:
  // Builds the book with nested folders and a file whose name must be escaped in a URL. It then
  // plants ways out: an absolute link to a file outside, a link to an outside folder, a relative
  // link that climbs out of sub, and a FIFO, which is not a regular file.
  BookFolderTest() {
    stdfs::create_directories(book_ / "sub" / "deeper");
    WriteFile(book_ / "index.html", "<p>top</p>");
    WriteFile(book_ / "sub" / "index.html", "<p>sub</p>");
    WriteFile(book_ / "sub" / "deeper" / "a b \xC3\xA9.txt", "spaced");
    WriteFile(dir_ / "secret.txt", "SECRET");
    stdfs::create_directory(dir_ / "outside");
    WriteFile(dir_ / "outside" / "index.html", "SECRET");
    stdfs::create_symlink(dir_ / "secret.txt", book_ / "link.txt");
    stdfs::create_symlink(dir_ / "outside", book_ / "linked");
    stdfs::create_symlink("../secret.txt", book_ / "sub" / "up.txt");
    ::mkfifo((book_ / "fifo").c_str(), 0600);
    // root_ is the book opened as a directory descriptor; OpenBeneath resolves components relative
    // to it.
    root_.Reset(::open(book_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }

  // dir_ is declared before book_ and is therefore built first, because book_'s initializer reads
  // it.
  ScratchDir dir_;
  stdfs::path book_ = dir_ / "book";
  fs::OwnedHandle root_;
};

// Reads until read returns 0 at the end or -1 on an error, so an error yields the data read so
// far.
std::string ReadAll(int fd) {
  std::string data;
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<std::size_t>(n));
  return data;
}

// A valid handle is expected only for a regular file reached without following any link. An empty
// last component stands for the folder's index.html. A folder named without the trailing slash
// gives no handle but sets the folder flag, which is what tells it apart from a missing name. A
// file used as a folder is refused.
TEST_F(BookFolderTest, OpensOnlyRegularFilesBeneathTheBookNeverThroughALink) {
  struct Case {
    std::vector<std::string> components;
    std::optional<std::string> data;
    bool folder = false;
  };
  const std::vector<Case> cases = {
      {{"index.html"}, "<p>top</p>"},
      {{""}, "<p>top</p>"},
      {{"sub", ""}, "<p>sub</p>"},
      {{"sub"}, std::nullopt, true},
      {{"sub", "deeper", "a b \xC3\xA9.txt"}, "spaced"},
      {{"missing.txt"}, std::nullopt},
      {{"link.txt"}, std::nullopt},
      {{"linked", "index.html"}, std::nullopt},
      {{"linked", ""}, std::nullopt},
      {{"linked"}, std::nullopt},
      {{"sub", "up.txt"}, std::nullopt},
      {{"fifo"}, std::nullopt},
      {{"index.html", "x"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // folder is reset in each case so that a flag left by one case cannot pass the next.
    bool folder = false;
    const fs::OwnedHandle file = gtk::detail::OpenBeneath(root_.get(), c.components, folder);
    EXPECT_EQ(file.valid(), c.data.has_value()) << testing::PrintToString(c.components);
    // Content is checked only when a handle was both expected and opened; a wrong handle has
    // already failed above.
    if (file.valid() && c.data) {
      EXPECT_EQ(ReadAll(file.get()), *c.data);
    }
    EXPECT_EQ(folder, c.folder) << testing::PrintToString(c.components);
  }
}

// --- the server, asked from outside ---

struct Reply {
  // curl's HTTP code, or 0 when curl printed nothing, because atoi of empty text is 0.
  int status = 0;
  std::string headers;
  std::string body;
};

// Wraps s in single quotes for the shell and writes each embedded quote as close, escaped quote,
// reopen, so the shell hands it to curl as one word.
std::string Quote(const std::string& s) {
  std::string quoted = "'";
  for (const char c : s) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Returns the command's standard output through the shell. If popen fails the answer is empty,
// which SetUp reads as a missing tool and Get reads as status 0.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
  }
  return out;
}

// A probe serving the book folder with one libsoup.
class ServedBook {
 public:
  // Forks the probe with its stdout on a pipe and blocks until the probe prints "PORT SECRET" or
  // exits. If pipe, exec or the scan fails, port_ stays 0 and serving() is false.
  ServedBook(const std::string& library, const stdfs::path& folder) {
    int out[2];
    if (::pipe(out) != 0) return;
    pid_ = ::fork();
    // In the child the pipe's write end becomes stdout and both original descriptors are closed.
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      // If exec fails, the child ends at once with 127 and runs none of the parent's destructors.
      const std::string probe = BuiltProgram("book_server_probe").string();
      ::execl(probe.c_str(), probe.c_str(), library.c_str(), folder.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent closed its own write end just above; without that, fscanf would wait forever on a
    // probe that died without printing.
    FILE* in = ::fdopen(out[0], "r");
    unsigned port = 0;
    char secret[64] = {};
    // "%63s" keeps the secret within the 64-byte buffer, leaving room for the terminating zero.
    if (in != nullptr && std::fscanf(in, "%u %63s", &port, secret) == 2) {
      port_ = port;
      secret_ = secret;
    }
    if (in != nullptr) std::fclose(in);
  }
  ServedBook(const ServedBook&) = delete;
  ServedBook& operator=(const ServedBook&) = delete;
  // The probe pauses forever, so it is killed and then reaped by waitpid. A pid_ of -1, left by a
  // failed pipe or fork, skips both.
  ~ServedBook() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  [[nodiscard]] bool serving() const { return port_ != 0; }
  [[nodiscard]] unsigned port() const { return port_; }
  [[nodiscard]] const std::string& secret() const { return secret_; }

  // curl's answer to a request for path, with extra options and, unless
  // told otherwise, the cookie.
  Reply Get(const std::string& path, const std::string& options = "", bool withSecret = true,
            const std::string& address = "127.0.0.1") const {
    // Headers and body go to files in a fresh scratch folder, while stdout carries only the
    // status. --path-as-is keeps curl from folding "..", --noproxy '*' connects directly, and
    // --max-time bounds a server that stalls. options is appended unquoted, so callers pass ready
    // shell text.
    ScratchDir scratch;
    const stdfs::path headers = scratch / "headers";
    const stdfs::path body = scratch / "body";
    std::string command = "curl -s --noproxy '*' --path-as-is --max-time 20 -D " + Quote(headers.string()) + " -o " +
                          Quote(body.string()) + " -w '%{http_code}' " + options;
    if (withSecret) command += " -H " + Quote("Cookie: pagimor-book=" + secret_);
    command += " " + Quote("http://" + address + ":" + std::to_string(port_) + path);
    Reply reply;
    reply.status = std::atoi(Output(command).c_str());
    std::error_code error;
    // A reply that never came leaves the headers or body empty.
    if (stdfs::exists(headers, error)) reply.headers = ReadFile(headers);
    if (stdfs::exists(body, error)) reply.body = ReadFile(body);
    return reply;
  }

 private:
  pid_t pid_ = -1;
  unsigned port_ = 0;
  std::string secret_;
};

// Each libsoup the viewer may be given by its web engine.
class BookServerTest : public BookFolderTest, public ::testing::WithParamInterface<const char*> {
 protected:
  // The test is skipped, not failed, when curl or this libsoup is absent. "a%41.txt" and "aA.txt"
  // hold different texts, so the body shows whether an address was decoded once or twice.
  void SetUp() override {
    if (Output("command -v curl").empty()) GTEST_SKIP() << "no curl";
    if (Output("/sbin/ldconfig -p | grep -F " + Quote(GetParam())).empty())
      GTEST_SKIP() << GetParam() << " is not installed";
    WriteFile(book_ / "big.bin", SaltedData(5, 3 << 20));
    WriteFile(book_ / "empty.txt", "");
    WriteFile(book_ / "50%.txt", "half");
    WriteFile(book_ / "a%41.txt", "escaped");
    WriteFile(book_ / "aA.txt", "decoded twice");
    // server_ is optional, so it is built only after the skips and a skipped test starts no probe.
    server_.emplace(GetParam(), book_);
    ASSERT_TRUE(server_->serving());
  }

  std::optional<ServedBook> server_;
};

// Lowers both texts and needs the line to end in CRLF, so "Content-Length: 10" does not match
// "Content-Length: 100".
bool HasHeader(const std::string& headers, const std::string& line) {
  std::string lower = headers;
  std::string wanted = line;
  for (std::string* s : {&lower, &wanted})
    for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find(wanted + "\r\n") != std::string::npos;
}

TEST_P(BookServerTest, ServesTheBookWithStatusTypeAndRanges) {
  const ServedBook& s = *server_;
  Reply r = s.Get("/index.html");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "<p>top</p>");
  EXPECT_TRUE(HasHeader(r.headers, "Content-Type: text/html; charset=utf-8")) << r.headers;
  // "<p>top</p>" is 10 bytes.
  EXPECT_TRUE(HasHeader(r.headers, "Content-Length: 10")) << r.headers;

  // A folder's address serves its index; without the slash it is sent there.
  EXPECT_EQ(s.Get("/").body, "<p>top</p>");
  EXPECT_EQ(s.Get("/sub/").body, "<p>sub</p>");
  r = s.Get("/sub");
  EXPECT_EQ(r.status, 301);
  EXPECT_TRUE(HasHeader(r.headers, "Location: /sub/")) << r.headers;

  r = s.Get("/sub/deeper/a%20b%20%C3%A9.txt");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "spaced");
  EXPECT_EQ(s.Get("/missing.txt").status, 404);
  EXPECT_EQ(s.Get("/empty.txt").status, 200);

  // HEAD: the headers alone.
  r = s.Get("/index.html", "-I");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(HasHeader(r.headers, "Content-Length: 10")) << r.headers;
  EXPECT_EQ(r.body.find("top"), std::string::npos);

  // Ranges, from a file far larger than one buffer.
  const std::string big = ReadFile(book_ / "big.bin");
  r = s.Get("/big.bin");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body == big);
  // 1000000 to 1000099 inclusive is 100 bytes, the length compared below; Content-Range ends with
  // the full size after the slash.
  r = s.Get("/big.bin", "-H 'Range: bytes=1000000-1000099'");
  EXPECT_EQ(r.status, 206);
  EXPECT_TRUE(HasHeader(r.headers, "Content-Range: bytes 1000000-1000099/" + std::to_string(big.size())))
      << r.headers;
  EXPECT_EQ(r.body, big.substr(1000000, 100));
  r = s.Get("/big.bin", "-H 'Range: bytes=-7'");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(r.body, big.substr(big.size() - 7));
  r = s.Get("/index.html", "-H 'Range: bytes=50-'");
  EXPECT_EQ(r.status, 416);
  EXPECT_TRUE(HasHeader(r.headers, "Content-Range: bytes */10")) << r.headers;
  EXPECT_EQ(r.body, "");
}

// An address is decoded once: a name holding "%" is reached by its encoded
// form, and a decoded "%41" is a name, never decoded again into "A".
TEST_P(BookServerTest, DecodesEachAddressOnce) {
  const ServedBook& s = *server_;
  // "%25" decodes to "%" and reaches "50%.txt". "/a%2541.txt" decoded once is "a%41.txt"; decoded
  // twice it would reach "aA.txt", whose other text would show it.
  EXPECT_EQ(s.Get("/50%25.txt").body, "half");
  EXPECT_EQ(s.Get("/a%2541.txt").body, "escaped");
  EXPECT_EQ(s.Get("/aA.txt").body, "decoded twice");
  // An encoded slash is part of a name, which no file of the book has.
  const Reply r = s.Get("/sub%2Findex.html");
  EXPECT_TRUE(r.status == 404 || r.status == 400) << r.status;
}

// Every target outside the book holds "SECRET", so that word in any body means an escape, whatever
// the status.
TEST_P(BookServerTest, NothingAboveTheBookIsReachedWhateverTheSpelling) {
  for (const std::string path :
       {"/../secret.txt", "/sub/../../secret.txt", "/%2e%2e/secret.txt", "/sub/%2E%2E/%2e%2e/secret.txt",
        "/..%2fsecret.txt", "/sub%2f..%2f..%2fsecret.txt", "/%2e%2e%2fsecret.txt", "/link.txt", "/linked/",
        "/linked/index.html", "/sub/up.txt", "/fifo", "//secret.txt", "/sub/..%5c..%5csecret.txt"}) {
    const Reply r = server_->Get(path);
    // libsoup refuses some of them itself as bad requests, before asking us.
    EXPECT_TRUE(r.status == 404 || r.status == 400) << path << ": " << r.status;
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << path;
  }
}

// Each case breaks one condition: the cookie is left out or differs, the Host names another host
// or lacks the port, or the method is not a read. The bool says whether the right cookie is still
// sent, so that only that one condition differs.
TEST_P(BookServerTest, RequestsNotFromTheViewGetNothing) {
  const ServedBook& s = *server_;
  const std::string port = std::to_string(s.port());
  const std::vector<std::pair<std::string, std::pair<std::string, bool>>> cases = {
      {"no secret", {"", false}},
      {"a wrong secret", {"-H 'Cookie: pagimor-book=00000000000000000000000000000000'", false}},
      {"another host", {"-H 'Host: localhost:" + port + "'", true}},
      {"a host without the port", {"-H 'Host: 127.0.0.1'", true}},
      {"POST", {"-X POST --data x", true}},
      {"PUT", {"-X PUT --data x", true}},
      {"DELETE", {"-X DELETE", true}},
  };
  for (const auto& [what, request] : cases) {
    const Reply r = s.Get("/index.html", request.first, request.second);
    // Either refusal code passes, since a wrong origin and a wrong method may be answered
    // differently.
    EXPECT_TRUE(r.status == 403 || r.status == 405) << what << ": " << r.status;
    EXPECT_EQ(r.body.find("top"), std::string::npos) << what;
  }
}

TEST_P(BookServerTest, ListensOn127001Only) {
  const ServedBook& s = *server_;
  // Another loopback address reaches every server bound to all of them.
  EXPECT_EQ(s.Get("/index.html", "", true, "127.0.0.2").status, 0);
  const std::string listening =
      Output("ss -Hltn 'sport = :" + std::to_string(s.port()) + "' 2>/dev/null | awk '{print $4}'");
  // With ss missing or silent the output is empty, and the check of the listening address is
  // skipped.
  if (!listening.empty()) {
    EXPECT_NE(listening.find("127.0.0.1:" + std::to_string(s.port())), std::string::npos) << listening;
    EXPECT_EQ(listening.find("0.0.0.0:"), std::string::npos) << listening;
    EXPECT_EQ(listening.find("[::"), std::string::npos) << listening;
  }
}

// One instance per libsoup, each served by its own probe process. The name generator gives "Soup3"
// or "Soup2" because test names may hold only letters, digits and underscores, and the library
// names have dots and hyphens.
INSTANTIATE_TEST_SUITE_P(Soup, BookServerTest, ::testing::Values("libsoup-3.0.so.0", "libsoup-2.4.so.1"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           return std::string(param.param).starts_with("libsoup-3") ? "Soup3" : "Soup2";
                         });

}  // namespace
}  // namespace pagimor::test
