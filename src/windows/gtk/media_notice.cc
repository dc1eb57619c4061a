/*
 * Finds the book's sound and video files, reads each file's codecs from its bytes, and asks
 * GStreamer whether it has a decoder for each codec, turning any gaps into a message for the
 * reader. FindBookMedia collects and sorts the files. DecoderCaps gives the caps string GStreamer
 * is asked about. MissingDecodersMessage groups the missing codecs by the package that brings
 * them. MissingDecodersInBook ties these together; the message function takes canDecode as a
 * parameter, so it can run without GStreamer.
 */
#include "windows/gtk/media_notice.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <system_error>

#include "platform/gtk/gstreamer.h"

namespace pagimor::gtk {

namespace {

namespace stdfs = std::filesystem;

// At most this many files are named; the rest are counted.
constexpr std::size_t kNamedFiles = 8;

// O_NOFOLLOW refuses a link put in place after the directory walk saw a plain file. A file that
// cannot be opened, or whose size is zero or cannot be read, gives nothing. Closer closes fd on
// every return, including after ReadMediaInfo has used the reader.
std::optional<media::MediaInfo> ReadFileMedia(const stdfs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size <= 0) return std::nullopt;
  const media::ByteSource source{static_cast<std::int64_t>(size),
                                 [fd](std::int64_t offset, std::span<std::uint8_t> into) -> std::int64_t {
                                   // pread reads at the given offset without moving the file
                                   // position; an error is passed on as -1, and a short read as
                                   // the bytes it got.
                                   const ssize_t got = ::pread(fd, into.data(), into.size(), static_cast<off_t>(offset));
                                   return got < 0 ? -1 : static_cast<std::int64_t>(got);
                                 }};
  return media::ReadMediaInfo(source);
}

}  // namespace

std::vector<BookMedia> FindBookMedia(const std::string& folder) {
  std::vector<BookMedia> found;
  std::error_code ec;
  const stdfs::path root(folder);
  // increment(ec) rather than ++ means an unreadable entry ends the walk with ec set instead of
  // throwing; the files found so far are still returned.
  for (stdfs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // is_regular_file follows links, so the is_symlink test is what drops links to regular files.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::optional<media::MediaInfo> info = ReadFileMedia(it->path());
    // The path is stored relative to the root with '/' separators: root /book and
    // /book/media/a.mp3 give "media/a.mp3".
    if (info) found.push_back({it->path().lexically_relative(root).generic_string(), *info});
  }
  std::sort(found.begin(), found.end(), [](const BookMedia& a, const BookMedia& b) { return a.path < b.path; });
  return found;
}

const char* DecoderCaps(media::Codec codec) {
  switch (codec) {
    case media::Codec::Mp3: return "audio/mpeg, mpegversion=(int)1, layer=(int)3";
    case media::Codec::Aac: return "audio/mpeg, mpegversion=(int)4";
    case media::Codec::Vorbis: return "audio/x-vorbis";
    case media::Codec::Opus: return "audio/x-opus";
    case media::Codec::Flac: return "audio/x-flac";
    case media::Codec::Theora: return "video/x-theora";
    case media::Codec::H264: return "video/x-h264";
    case media::Codec::Hevc: return "video/x-h265";
    case media::Codec::Vp8: return "video/x-vp8";
    case media::Codec::Vp9: return "video/x-vp9";
    case media::Codec::Av1: return "video/x-av1";
    // PCM falls through to nullptr together with Other, so it is never reported as missing.
    case media::Codec::Pcm:  // played as it is
    case media::Codec::Other: break;
  }
  return nullptr;
}

std::string MissingDecodersMessage(const std::vector<BookMedia>& files,
                                   const std::function<bool(media::Codec)>& canDecode) {
  std::vector<std::string> lines;
  // Per Debian package: the codecs it would bring, and Fedora's package.
  struct Need {
    std::vector<media::Codec> codecs;
    std::string fedora;
  };
  std::vector<std::pair<std::string, Need>> needs;
  for (const BookMedia& file : files) {
    std::vector<media::Codec> missing;
    for (const media::Codec codec : file.info.codecs) {
      // Codecs without caps are skipped before canDecode is called, so GStreamer is never asked
      // about them.
      if (DecoderCaps(codec) != nullptr && !canDecode(codec)) missing.push_back(codec);
    }
    if (missing.empty()) continue;
    lines.push_back(file.path + " (" + media::DescribeMedia(file.info) + ")");
    for (const media::Codec codec : missing) {
      const media::LinuxPackages packages = media::LinuxPackagesFor(codec);
      // needs is searched linearly by Debian name and keeps first-seen order, so the install lines
      // follow the order in which the files and codecs first appear.
      auto need = std::find_if(needs.begin(), needs.end(), [&](const auto& n) { return n.first == packages.debian; });
      if (need == needs.end()) {
        needs.push_back({std::string(packages.debian), {{}, std::string(packages.fedora)}});
        need = std::prev(needs.end());
      } else if (packages.fedora.size() < need->second.fedora.size()) {
        // The plainer choice covers every codec of the package ("libav"
        // rather than "libav or openh264").
        need->second.fedora = packages.fedora;
      }
      // A codec is listed once per package, however many files lack it.
      if (std::find(need->second.codecs.begin(), need->second.codecs.end(), codec) == need->second.codecs.end()) {
        need->second.codecs.push_back(codec);
      }
    }
  }
  if (lines.empty()) return {};
  std::string text = "Some sound or video of this book cannot play on this computer, which lacks the means to decode it:\n\n";
  // With 11 files, the first 8 are named and then "and 3 more" follows.
  for (std::size_t i = 0; i < lines.size() && i < kNamedFiles; ++i) text += lines[i] + "\n";
  if (lines.size() > kNamedFiles) text += "and " + std::to_string(lines.size() - kNamedFiles) + " more\n";
  text += "\n";
  for (const auto& [debian, need] : needs) {
    std::string codecs;
    for (const media::Codec codec : need.codecs) codecs += (codecs.empty() ? "" : ", ") + std::string(media::CodecName(codec));
    text += "For " + codecs + " install " + debian + " (Debian, Ubuntu, Raspberry Pi OS) or " + need.fedora +
            " (Fedora).\n";
  }
  text += "\nThe book goes on without them; open it again once they are installed.";
  return text;
}

std::string MissingDecodersInBook(const std::string& folder) {
  const std::vector<BookMedia> files = FindBookMedia(folder);
  if (files.empty()) return {};
  // Started only for a book that has media, which the engine would start
  // it for anyway.
  const std::optional<GStreamer> gstreamer = GStreamer::Open();
  // If GStreamer cannot be opened, the reader gets no message.
  if (!gstreamer) return {};
  std::map<media::Codec, bool> known;
  return MissingDecodersMessage(files, [&](media::Codec codec) {
    const auto found = known.find(codec);
    if (found != known.end()) return found->second;
    // known holds each codec's answer, so a book with 40 MP3 files asks GStreamer about Mp3 only
    // once.
    return known[codec] = gstreamer->HasDecoderFor(DecoderCaps(codec));
  });
}

}  // namespace pagimor::gtk
