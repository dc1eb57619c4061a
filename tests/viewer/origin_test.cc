// The book's pages as a reader's viewer shows them: from the book's own web
// origin, which answers as a web server does, and nothing else of the
// machine. The pages report what they saw to a listener of the test's own
// on another loopback address, which no cookie of the book's reaches.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/support.h"

extern char** environ;

namespace pagimor::test {
namespace {

namespace stdfs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

std::string Decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i] == '+' ? ' ' : text[i]);
    }
  }
  return out;
}

// A plain HTTP listener on 127.0.0.2 that answers every request with 204
// and keeps what it was asked: the pages' reports ("/r?key=value"), and as
// a proxy, the addresses a proxy is asked for.
class Listener {
 public:
  Listener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(0x7f000002);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(socket_, 64) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(socket_);
  }
  [[nodiscard]] std::string Address() const { return "http://127.0.0.2:" + std::to_string(port_); }

  // Every request line's target, and the Cookie headers seen.
  [[nodiscard]] std::vector<std::string> Targets() const {
    std::lock_guard lock(mutex_);
    return targets_;
  }
  [[nodiscard]] std::string Cookies() const {
    std::lock_guard lock(mutex_);
    return cookies_;
  }
  // The last value reported for key, waiting up to limit for one.
  std::optional<std::string> Report(const std::string& key, milliseconds limit = milliseconds(30000)) const {
    const auto end = steady_clock::now() + limit;
    do {
      std::optional<std::string> found;
      for (const std::string& target : Targets()) {
        const std::string prefix = "/r?" + key + "=";
        if (target.starts_with(prefix)) found = Decode(target.substr(prefix.size()));
      }
      if (found) return found;
      std::this_thread::sleep_for(milliseconds(50));
    } while (steady_clock::now() < end);
    return std::nullopt;
  }

 private:
  void Serve() {
    while (!stop_) {
      pollfd ready{socket_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      const int client = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        pollfd in{client, POLLIN, 0};
        if (::poll(&in, 1, 2000) <= 0) break;
        const ssize_t n = ::read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      const std::size_t first = request.find(' ');
      const std::size_t second = request.find(' ', first + 1);
      {
        std::lock_guard lock(mutex_);
        if (first != std::string::npos && second != std::string::npos)
          targets_.push_back(request.substr(first + 1, second - first - 1));
        std::size_t cookie = request.find("\r\nCookie:");
        if (cookie == std::string::npos) cookie = request.find("\r\ncookie:");
        if (cookie != std::string::npos) cookies_ += request.substr(cookie, request.find("\r\n", cookie + 2) - cookie);
      }
      static constexpr char kAnswer[] =
          "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      const ssize_t written = ::write(client, kAnswer, sizeof kAnswer - 1);
      static_cast<void>(written);
      ::close(client);
    }
  }

  int socket_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> targets_;
  std::string cookies_;
};

// A book run with changes to its environment ("NAME=value"), killed if it
// is still there when the test ends.
class Reader {
 public:
  Reader(const stdfs::path& book, const std::vector<std::string>& changes,
         const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry(*e);
      const std::string name = entry.substr(0, entry.find('='));
      if (std::none_of(changes.begin(), changes.end(), [&](const std::string& c) { return c.starts_with(name + "="); }))
        env.push_back(entry);
    }
    env.insert(env.end(), changes.begin(), changes.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> words = {book.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  ~Reader() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  [[nodiscard]] bool started() const { return pid_ > 0; }
  std::optional<int> Wait(milliseconds limit) {
    const auto end = steady_clock::now() + limit;
    while (steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(milliseconds(50));
    }
    return std::nullopt;
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    Wait(milliseconds(20000));
  }

 private:
  pid_t pid_ = -1;
};

class OriginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    stdfs::create_directories(dir_ / "tmp");
    stdfs::create_directories(home_);
  }

  stdfs::path Pack(const std::map<std::string, std::string>& files) {
    const stdfs::path source = dir_ / "source";
    for (const auto& [name, data] : files) {
      stdfs::create_directories((source / name).parent_path());
      WriteFile(source / name, data);
    }
    const stdfs::path book = dir_ / "book";
    EXPECT_EQ(std::system(("'" PAGIMOR_PACK_PROGRAM "' create -q --viewer '" PAGIMOR_VIEWER_PROGRAM "' -o '" +
                           book.string() + "' '" + source.string() + "'")
                              .c_str()),
              0);
    return book;
  }

  // A run with a home of its own and no proxy but the one given.
  std::vector<std::string> Environment(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> env = {"TMPDIR=" + (dir_ / "tmp").string(), "HOME=" + home_.string(),
                                    "XDG_DATA_HOME=" + (home_ / "data").string(),
                                    "XDG_CONFIG_HOME=" + (home_ / "config").string(), "http_proxy=", "HTTP_PROXY=",
                                    "https_proxy=", "no_proxy=", "NO_PROXY=", "all_proxy="};
    for (const std::string& change : more) {
      const std::string name = change.substr(0, change.find('=') + 1);
      std::erase_if(env, [&](const std::string& e) { return e.starts_with(name); });
      env.push_back(change);
    }
    return env;
  }

  // A page's script: report(key, value) sends a report to the listener.
  std::string Script(const Listener& listener, const std::string& body) const {
    return "<script>function report(k, v) { new Image().src = '" + listener.Address() +
           "/r?' + encodeURIComponent(k) + '=' + encodeURIComponent(v); }\n" + body + "</script>";
  }

  ScratchDir dir_;
  stdfs::path home_ = dir_ / "home";
};

// A tiny WebAssembly module that exports add(a, b).
const std::string kAddModule = std::string(
    "\0asm\1\0\0\0\1\7\1\x60\2\x7f\x7f\1\x7f\3\2\1\0\7\7\1\3add\0\0\x0a\x09\1\7\0\x20\0\x20\1\x6a\x0b", 41);

TEST_F(OriginTest, PagesGetTheirBookAsFromAWebServer) {
  Listener listener;
  const std::string big = SaltedData(3, 300000);
  const stdfs::path book = Pack({
      {"index.html",
       "<html><body>Book" +
           Script(listener,
                  "report('location', location.href);\n"
                  "function text(name, path, init) {\n"
                  "  fetch(path, init).then(r => r.text().then(t => report(name, r.status + ' ' + r.ok + ' ' +\n"
                  "    (r.headers.get('content-type') || '') + ' ' + t)), e => report(name, 'error ' + e)); }\n"
                  "text('json', 'data.json');\n"
                  "text('missing', 'missing.txt');\n"
                  "text('encoded', 'sub%20dir/na%C3%AFve%20%E6%97%A5.txt');\n"
                  "text('rooted', '/sub%20dir/');\n"
                  "text('range', 'big.bin', {headers: {Range: 'bytes=1000-1004'}});\n"
                  "fetch('big.bin').then(r => r.arrayBuffer()).then(b => report('big', b.byteLength + ' ' +\n"
                  "  new Uint8Array(b)[299999]));\n"
                  "const x = new XMLHttpRequest(); x.open('GET', 'data.json');\n"
                  "x.onload = () => report('xhr', x.status + ' ' + x.responseText);\n"
                  "x.onerror = () => report('xhr', 'error'); x.send();\n"
                  "const w = new Worker('worker.js'); w.onmessage = e => report('worker', e.data);\n"
                  "w.onerror = e => report('worker', 'error');\n"
                  "WebAssembly.instantiateStreaming(fetch('add.wasm')).then(m => report('wasm',\n"
                  "  m.instance.exports.add(2, 3)), e => report('wasm', 'error ' + e));\n"
                  "report('subtle', typeof crypto.subtle);\n") +
           "<script type='module'>import {answer} from './lib/answer.mjs';\n"
           "new Image().src = '" + listener.Address() + "/r?module=' + answer;</script></body></html>"},
      {"data.json", "{\"a\": 1}"},
      {"sub dir/na\xC3\xAFve \xE6\x97\xA5.txt", "spaced"},
      {"sub dir/index.html", "folder index"},
      {"big.bin", big},
      {"worker.js", "postMessage('from worker ' + (typeof importScripts));"},
      {"add.wasm", kAddModule},
      {"lib/answer.mjs", "export {answer} from './deeper/value.mjs';"},
      {"lib/deeper/value.mjs", "export const answer = 42;"},
  });
  Reader reader(book, Environment());
  ASSERT_TRUE(reader.started());
  const std::optional<std::string> location = listener.Report("location");
  ASSERT_TRUE(location.has_value());
  EXPECT_TRUE(location->starts_with("http://127.0.0.1:")) << *location;
  EXPECT_TRUE(location->ends_with("/index.html")) << *location;

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"json", "200 true application/json {\"a\": 1}"},
      {"missing", "404 false  "},
      {"encoded", "200 true text/plain; charset=utf-8 spaced"},
      {"rooted", "200 true text/html; charset=utf-8 folder index"},
      {"range", "206 true application/octet-stream " + big.substr(1000, 5)},
      {"big", "300000 " + std::to_string(static_cast<unsigned char>(big[299999]))},
      {"xhr", "200 {\"a\": 1}"},
      {"worker", "from worker function"},
      {"wasm", "5"},
      {"module", "42"},
      {"subtle", "object"},
  };
  for (const auto& [key, value] : expected) EXPECT_EQ(listener.Report(key), std::optional<std::string>(value)) << key;
  // The secret went to none of the listener's requests.
  EXPECT_EQ(listener.Cookies(), "");

  // Anything else on the machine that asks the origin gets nothing: no
  // secret, or another name for the host.
  const std::string origin = location->substr(0, location->rfind('/'));
  if (!Shell("command -v curl").empty()) {
    const std::string port = origin.substr(origin.rfind(':') + 1);
    EXPECT_EQ(Shell("curl -s --noproxy '*' -o /dev/null -w '%{http_code}' " + origin + "/data.json"), "403");
    EXPECT_EQ(Shell("curl -s --noproxy '*' -o /dev/null -w '%{http_code}' -H 'Host: localhost:" + port + "' " +
                    origin + "/data.json"),
              "403");
  }
  reader.Stop();
  EXPECT_TRUE(stdfs::is_empty(dir_ / "tmp"));
}

// No page reaches a file: address, however it asks; nor does the window go
// anywhere but its book. Each file: target would report itself if loaded.
TEST_F(OriginTest, FileAddressesAndOtherSitesAreClosedToPages) {
  Listener listener;
  const stdfs::path outside = dir_ / "outside";
  stdfs::create_directories(outside);
  WriteFile(outside / "secret.txt", "SECRET");
  WriteFile(outside / "frame.html", Script(listener, "report('frame', 'LOADED');"));
  WriteFile(outside / "page.html", Script(listener, "report('navigated', 'LOADED');"));
  WriteFile(outside / "picture.gif", std::string("GIF89a\1\0\1\0\0\0\0;", 14));
  const std::string file = "file://" + outside.string();
  const stdfs::path book = Pack({
      {"index.html",
       "<html><body>Closed" +
           Script(listener,
                  "fetch('" + file + "/secret.txt').then(r => r.text().then(t => report('fetch', 'READ ' + t)),\n"
                  "  () => report('fetch', 'refused'));\n"
                  "const x = new XMLHttpRequest();\n"
                  "try { x.open('GET', '" + file + "/secret.txt');\n"
                  "  x.onload = () => report('xhr', 'READ ' + x.responseText);\n"
                  "  x.onerror = () => report('xhr', 'refused'); x.send(); } catch (e) { report('xhr', 'refused'); }\n"
                  "const i = new Image(); i.onload = () => report('image', 'LOADED');\n"
                  "i.onerror = () => report('image', 'refused'); i.src = '" + file + "/picture.gif';\n"
                  "const f = document.createElement('iframe'); f.src = '" + file + "/frame.html';\n"
                  "document.body.appendChild(f);\n"
                  "setTimeout(() => { location.href = '" + file + "/page.html'; }, 500);\n"
                  "setTimeout(() => { location.href = '" + listener.Address() + "/away'; }, 1500);\n"
                  "setTimeout(() => report('stayed', location.href), 4000);\n") +
           "</body></html>"},
  });
  Reader reader(book, Environment());
  ASSERT_TRUE(reader.started());
  const std::optional<std::string> stayed = listener.Report("stayed", milliseconds(40000));
  ASSERT_TRUE(stayed.has_value());
  EXPECT_TRUE(stayed->starts_with("http://127.0.0.1:") && stayed->ends_with("/index.html")) << *stayed;
  EXPECT_EQ(listener.Report("fetch", milliseconds(0)), std::optional<std::string>("refused"));
  EXPECT_EQ(listener.Report("xhr", milliseconds(0)), std::optional<std::string>("refused"));
  EXPECT_EQ(listener.Report("image", milliseconds(0)), std::optional<std::string>("refused"));
  EXPECT_EQ(listener.Report("frame", milliseconds(0)), std::nullopt);
  EXPECT_EQ(listener.Report("navigated", milliseconds(0)), std::nullopt);
  reader.Stop();
}

// Links put into the book folder while the book is open (by anything of
// the reader's) lead nowhere: the page finds the marker, written after
// them, and then asks for what they point to.
TEST_F(OriginTest, LinksPlantedInTheOpenBookLeadNowhere) {
  Listener listener;
  const stdfs::path outside = dir_ / "outside";
  stdfs::create_directories(outside);
  WriteFile(outside / "secret.txt", "SECRET");
  const stdfs::path book = Pack({
      {"index.html",
       "<html><body>Planted" +
           Script(listener,
                  "function ask(path) { return fetch(path).then(r => r.text().then(t => r.status + ' ' + t)); }\n"
                  "const poll = setInterval(() => fetch('marker.txt').then(r => { if (!r.ok) return;\n"
                  "  clearInterval(poll);\n"
                  "  Promise.all(['planted.txt', 'planted-folder/secret.txt', 'sub/up.txt'].map(ask))\n"
                  "    .then(all => report('planted', all.join(', ')));\n"
                  "}), 200);\n") +
           "</body></html>"},
      {"sub/page.txt", "in the book"},
  });
  Reader reader(book, Environment());
  ASSERT_TRUE(reader.started());
  std::optional<stdfs::path> folder;
  for (int i = 0; i < 300 && !folder; ++i) {
    for (const auto& entry : stdfs::directory_iterator(dir_ / "tmp"))
      if (stdfs::exists(entry.path() / "sub" / "page.txt")) folder = entry.path();
    if (!folder) std::this_thread::sleep_for(milliseconds(100));
  }
  ASSERT_TRUE(folder.has_value());
  stdfs::create_symlink(outside / "secret.txt", *folder / "planted.txt");
  stdfs::create_directory_symlink(outside, *folder / "planted-folder");
  stdfs::create_symlink("../../../outside/secret.txt", *folder / "sub" / "up.txt");
  WriteFile(*folder / "marker.txt", "go");
  EXPECT_EQ(listener.Report("planted"), std::optional<std::string>("404 , 404 , 404 "));
  reader.Stop();
  // The links went with the folder; what they pointed to stays.
  EXPECT_TRUE(stdfs::is_empty(dir_ / "tmp"));
  EXPECT_EQ(ReadFile(outside / "secret.txt"), "SECRET");
}

// The book's own requests go straight to it, with a proxy set that nobody
// answers for; what pages load from the web still goes through the proxy.
TEST_F(OriginTest, TheBookIsNeverProxiedAndTheWebStillIs) {
  Listener proxy;
  const stdfs::path book = Pack({
      {"index.html",
       "<html><body>Proxied<img src='http://pictures.invalid/p.gif'><script>"
       "fetch('data.json').then(r => { if (r.ok) setTimeout(() => { location.href = 'about:blank'; }, 1500); });"
       "</script></body></html>"},
      {"data.json", "{}"},
  });
  Reader reader(book, Environment({"http_proxy=" + proxy.Address()}));
  ASSERT_TRUE(reader.started());
  // The page closes the book only once it has read its own file.
  EXPECT_EQ(reader.Wait(milliseconds(40000)), std::optional<int>(0));
  const std::vector<std::string> asked = proxy.Targets();
  EXPECT_NE(std::find(asked.begin(), asked.end(), "http://pictures.invalid/p.gif"), asked.end())
      << testing::PrintToString(asked);
  for (const std::string& target : asked) EXPECT_EQ(target.find("127.0.0.1"), std::string::npos) << target;
  EXPECT_EQ(proxy.Cookies(), "");
}

// Links the reader follows out of the book open in the reader's own
// programs, here a handler of the test's own that notes what it is given
// and the addresses it would not send through a proxy;
// the book stays where it was.
TEST_F(OriginTest, LinksToTheWebAndToMailGoToTheReadersPrograms) {
  if (Shell("command -v xdotool").empty()) GTEST_SKIP() << "no xdotool";
  Listener listener;
  const stdfs::path opened = dir_ / "opened.txt";
  const stdfs::path applications = home_ / "data" / "applications";
  stdfs::create_directories(applications);
  stdfs::create_directories(home_ / "config");
  WriteFile(applications / "pagimor-test-handler.desktop",
            "[Desktop Entry]\nType=Application\nName=Handler\n"
            "Exec=sh -c 'echo \"$1 [$no_proxy]\" >> " + opened.string() +
                "' sh %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;\n");
  const std::string mimeapps =
      "[Default Applications]\nx-scheme-handler/http=pagimor-test-handler.desktop\n"
      "x-scheme-handler/https=pagimor-test-handler.desktop\nx-scheme-handler/mailto=pagimor-test-handler.desktop\n";
  WriteFile(home_ / "config" / "mimeapps.list", mimeapps);
  WriteFile(applications / "mimeapps.list", mimeapps);
  // Three links and a script's window, each a band 150 pixels high across
  // the page.
  const std::string band = "style='display:block;height:150px;margin:0'";
  const stdfs::path book = Pack({
      {"index.html",
       "<html><body style='margin:0'><a id='web' " + band + " href='https://example.org/page?x=1'>web</a>" +
           "<a " + band + " target='_blank' href='http://example.com/new'>new window</a>" + "<a " + band +
           " href='mailto:reader@example.org'>mail</a>" + "<div " + band +
           " onclick=\"window.open('https://example.net/opened')\">script</div>" +
           Script(listener, "report('ready', location.href);\n"
                            "setInterval(() => report('still', location.href), 300);\n"
                            // What a script does on its own opens nothing.
                            "const a = document.createElement('a'); a.href = 'https://example.org/scripted';\n"
                            "document.body.appendChild(a); a.click();\n"
                            "setTimeout(() => { location.href = 'mailto:scripted@example.org'; }, 200);\n"
                            "setTimeout(() => window.open('https://example.org/popup'), 400);\n") +
           "</body></html>"},
  });
  Reader reader(book, Environment());
  ASSERT_TRUE(reader.started());
  const std::optional<std::string> ready = listener.Report("ready");
  ASSERT_TRUE(ready.has_value());
  const std::string window = Shell("timeout 30 xdotool search --sync --onlyvisible --name '^EBook$' | head -n 1");
  ASSERT_FALSE(window.empty());
  // The middle of each band, below the menu bar.
  for (const int y : {75, 225, 375, 525}) {
    const int clicked = std::system(
        ("xdotool mousemove --window " + window + " 200 " + std::to_string(y + 30) + " click 1").c_str());
    EXPECT_EQ(clicked, 0);
    std::this_thread::sleep_for(milliseconds(800));
  }
  std::string got;
  const auto end = steady_clock::now() + milliseconds(20000);
  while (steady_clock::now() < end) {
    std::error_code error;
    got = stdfs::exists(opened, error) ? ReadFile(opened) : "";
    if (std::count(got.begin(), got.end(), '\n') >= 4) break;
    std::this_thread::sleep_for(milliseconds(100));
  }
  // Each with the reader's own proxy settings, here none.
  EXPECT_EQ(got,
            "https://example.org/page?x=1 []\nhttp://example.com/new []\nmailto:reader@example.org []\n"
            "https://example.net/opened []\n");
  // The book is where it was, in its one window.
  std::this_thread::sleep_for(milliseconds(700));
  EXPECT_EQ(listener.Report("still"), ready);
  EXPECT_EQ(Shell("xdotool search --onlyvisible --name . 2>/dev/null | grep -vx '" + window + "' | wc -l"), "0");
  reader.Stop();
}

// With the older engine (WebKitGTK 4.0, libsoup 2.4) alone, as some systems
// have it, the book comes from its origin all the same.
TEST_F(OriginTest, TheOlderEngineShowsTheBookFromItsOriginToo) {
  if (Shell("unshare -m true 2>/dev/null && echo yes") != "yes") GTEST_SKIP() << "no mount namespace (not root)";
  const std::string newer = Shell("ldconfig -p | sed -n 's/^[[:space:]]*libwebkit2gtk-4.1.so.0 (.*=> //p' | head -n 1");
  if (newer.empty() || Shell("ldconfig -p | grep -c 'libwebkit2gtk-4.0.so.37 '") == "0")
    GTEST_SKIP() << "both engines are needed";
  Listener listener;
  const stdfs::path book = Pack({
      {"index.html",
       "<html><body>Older" +
           Script(listener, "fetch('sub/data.json', {headers: {Range: 'bytes=2-4'}}).then(r => r.text().then(t =>\n"
                            "  report('fetched', location.href.split(':')[0] + ' ' + r.status + ' ' + t)));\n"
                            "fetch('missing').then(r => report('missing', r.status));\n") +
           "</body></html>"},
      {"sub/data.json", "0123456789"},
  });
  std::string env;
  for (const std::string& change : Environment()) env += "'" + change + "' ";
  const std::string script = "mount --bind /dev/null '" + newer + "' && exec env " + env + "'" + book.string() + "'";
  Reader reader("/usr/bin/unshare", {}, {"-m", "sh", "-c", script});
  ASSERT_TRUE(reader.started());
  EXPECT_EQ(listener.Report("fetched"), std::optional<std::string>("http 206 234"));
  EXPECT_EQ(listener.Report("missing"), std::optional<std::string>("404"));
  EXPECT_EQ(listener.Cookies(), "");
  reader.Stop();
}

// Where nothing can listen on 127.0.0.1 (no loopback interface, as in a
// network namespace of its own) the reader is told why on standard error and
// the book is shown from its folder as before, its pages reading its files.
TEST_F(OriginTest, WithoutALoopbackTheBookIsShownFromItsFolder) {
  if (Shell("unshare -n true 2>/dev/null && echo yes") != "yes") GTEST_SKIP() << "no network namespace (not root)";
  const stdfs::path book = Pack({
      {"index.html",
       "<html><body>Folder<script>"
       "if (location.protocol == 'file:') fetch('data.json').then(r => r.text()).then(t => {"
       "  if (t == '{\"a\": 1}') location.href = 'about:blank'; });"
       "</script></body></html>"},
      {"data.json", "{\"a\": 1}"},
  });
  std::string env;
  for (const std::string& change : Environment()) env += "'" + change + "' ";
  const stdfs::path errors = dir_ / "errors.txt";
  // The page closes the book only once it has read its other file.
  EXPECT_EQ(Shell("env " + env + "timeout 60 unshare -n '" + book.string() + "' 2>'" + errors.string() +
                  "'; echo $?"),
            "0");
  const std::string said = ReadFile(errors);
  EXPECT_NE(said.find("pagimor: the book's own web origin cannot start ("), std::string::npos) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_TRUE(stdfs::is_empty(dir_ / "tmp"));
}

}  // namespace
}  // namespace pagimor::test
