// Measures the packer and the archive reader against the system's own tools
// on the same bytes, in one run, for a book of random bytes and for one of
// HTML and script, where '<' (a marker's first byte) is frequent:
//   extract  vs  cp -r  of the same files
//   create   vs  cat + openssl's SHA-256 of the same files
//   the marker search's throughput
//   the peak memory of extract for a 1 MiB and a 128 MiB book
// Usage: archive_bench [PAGIMOR-PACK]   (default: pagimor-pack beside it)
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"
#include "vxwebtest/archive.h"

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRepeats = 9;

struct Sample {
  double seconds = 0;
  long peakKiB = 0;
};

// Runs a command (through the shell, for cat's redirection) and measures it.
Sample Measure(const std::string& command) {
  const auto start = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
  return {seconds, usage.ru_maxrss};
}

// Ours and the baseline, run in turn so that both meet the same conditions;
// noise only ever adds time, so each figure is the fastest of its runs.
// `before` cleans up ahead of every run.
std::pair<Sample, Sample> Compare(const std::string& ours, const std::string& base, const std::string& before) {
  Sample bestOurs{1e9, 0};
  Sample bestBase{1e9, 0};
  for (int i = 0; i < kRepeats; ++i) {
    for (const auto& [command, best] : {std::pair{&ours, &bestOurs}, std::pair{&base, &bestBase}}) {
      if (!before.empty()) Measure(before);
      const Sample sample = Measure(*command);
      if (sample.seconds < best->seconds) *best = sample;
    }
  }
  return {bestOurs, bestBase};
}

enum class Content { Random, Html };

// Pages and scripts as a quiz has them: tags, comparisons and shifts, so
// that nearly every line holds '<' and many hold "<<" or "<!".
std::string HtmlText(std::mt19937_64& rng, std::size_t size) {
  std::string text;
  text.reserve(size + 256);
  while (text.size() < size) {
    const auto n = std::to_string(rng() % 100000);
    text += "<div class=\"q" + n + "\"><p>Which is larger, " + n + " or " + std::to_string(rng() % 1000) +
            "?</p><!-- " + n + " --><input type=\"radio\" name=\"a" + n + "\">\n<script>if (a" + n +
            " < b && c <= d) { s += '<b>' + (n << 2) + '</b>'; x <<= 1; }</script></div>\n";
  }
  text.resize(size);
  return text;
}

void MakeFolder(const stdfs::path& folder, std::size_t totalBytes, int files, Content content = Content::Random) {
  stdfs::create_directories(folder);
  std::mt19937_64 rng(42);
  const std::size_t each = totalBytes / static_cast<std::size_t>(files);
  std::vector<std::uint64_t> words(each / 8 + 1);
  for (int i = 0; i < files; ++i) {
    const std::string name = i == 0 ? "index.html" : "file" + std::to_string(i) + (content == Content::Html ? ".js" : ".bin");
    std::ofstream out(folder / name, std::ios::binary);
    if (content == Content::Html) {
      const std::string text = HtmlText(rng, each);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      continue;
    }
    for (auto& w : words) w = rng();
    out.write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(each));
  }
}

std::string Q(const stdfs::path& p) { return "'" + p.string() + "'"; }

}  // namespace

int main(int argc, char** argv) {
  const stdfs::path self = stdfs::canonical("/proc/self/exe");
  const stdfs::path pack = argc > 1 ? stdfs::path(argv[1]) : self.parent_path() / "pagimor-pack";
  const stdfs::path work = stdfs::temp_directory_path() / ("pagimor-bench-" + std::to_string(getpid()));
  stdfs::create_directories(work);

  std::printf("making 128 MiB folders of 100 files (random bytes; HTML and script) and a 1 MiB one in %s\n",
              work.c_str());
  MakeFolder(work / "big", 128u << 20, 100);
  MakeFolder(work / "html", 128u << 20, 100, Content::Html);
  MakeFolder(work / "small", 1u << 20, 10);
  Measure("cat " + Q(work / "big") + "/* " + Q(work / "html") + "/* > /dev/null");  // warm the page cache

  struct Row {
    std::string what;
    Sample ours;
    Sample base;
  };
  std::vector<Row> rows;
  Sample extractPeak;
  for (const auto& [name, label] : {std::pair{"big", "random bytes"}, std::pair{"html", "HTML and script"}}) {
    const std::string folder = Q(work / name);
    const std::string book = Q(work / (std::string(name) + ".book"));
    // This program carries the viewer's tag, so it stands in for the viewer.
    // A book is its files' bytes and their SHA-256 digest: the system's
    // tools doing the same are cat and openssl's digest of what cat wrote.
    const auto [create, cat] =
        Compare(Q(pack) + " create -q --viewer " + Q(self) + " -o " + book + " " + folder,
                "cat " + folder + "/* > " + Q(work / "cat.out") + " && openssl dgst -sha256 " + Q(work / "cat.out") +
                    " > /dev/null",
                "");
    const auto [extract, cp] = Compare(Q(pack) + " extract " + book + " " + Q(work / "x"),
                                       "cp -r " + folder + " " + Q(work / "x"), "rm -rf " + Q(work / "x"));
    rows.push_back({std::string("create, ") + label + ", vs cat + sha256", create, cat});
    rows.push_back({std::string("extract, ") + label + ", vs cp -r", extract, cp});
    if (std::string(name) == "big") extractPeak = extract;
  }
  Measure(Q(pack) + " create -q --viewer " + Q(self) + " -o " + Q(work / "small.book") + " " + Q(work / "small"));
  const auto [smallPeak, unused] =
      Compare(Q(pack) + " extract " + Q(work / "small.book") + " " + Q(work / "xs"), "true", "rm -rf " + Q(work / "xs"));

  // The search alone, in process: the end-of-archive marker from the first
  // byte of the 128 MiB book, which the whole book stands before.
  pagimor::SilentArchiveHost host;
  bool aborted = false;
  const pagimor::ArchiveReader reader(pagimor::Widen((work / "big.book").string()), host, aborted);
  const std::string marker = pagimor::UnshiftMarker(pagimor::EndOfArchiveMarkerKey());
  std::vector<double> times;
  std::int32_t found = 0;
  for (int i = 0; i < kRepeats; ++i) {
    const auto start = Clock::now();
    found = reader.FindMarkerFrom(marker, 0);
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  const double searchSeconds = times.front();

  std::printf("\n%-44s %10s %10s %8s\n", "128 MiB, 100 files", "ours (s)", "base (s)", "ratio");
  bool ok = true;
  for (const Row& row : rows) {
    const double ratio = row.ours.seconds / row.base.seconds;
    // extract does what cp does and also reads every byte for the markers;
    // create does what cat and openssl do, reading each file once.
    const double limit = row.what.starts_with("extract") ? 1.5 : 1.0;
    const bool within = ratio <= limit;
    ok = ok && within;
    std::printf("%-44s %10.4f %10.4f %8.2f  %s %.1f\n", row.what.c_str(), row.ours.seconds, row.base.seconds, ratio,
                within ? "ok, <=" : "SLOWER than", limit);
  }
  const long peakDiff = std::labs(extractPeak.peakKiB - smallPeak.peakKiB);
  std::printf("%-44s %10.2f GiB/s over %d bytes\n", "marker search", (double(found) / (1u << 30)) / searchSeconds, found);
  std::printf("%-44s %7ld KiB (1 MiB book)  %7ld KiB (128 MiB book)  difference %ld KiB  %s\n",
              "peak memory of extract", smallPeak.peakKiB, extractPeak.peakKiB, peakDiff,
              peakDiff <= 1024 ? "ok (<= 1 MiB)" : "GROWS (> 1 MiB)");
  stdfs::remove_all(work);
  return ok && peakDiff <= 1024 ? 0 : 1;
}
