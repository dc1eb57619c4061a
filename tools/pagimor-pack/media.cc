#include "media.h"

#include <algorithm>

namespace pagimor::pack {
namespace {

bool Has(const MediaInfo& media, Codec codec) {
  return std::find(media.codecs.begin(), media.codecs.end(), codec) != media.codecs.end();
}

constexpr std::string_view kSoundForAll = "convert it to MP3, which plays for every reader on Linux and Windows";
constexpr std::string_view kVideoForAll =
    "no video format plays for every reader without extra packages: MP4 with H.264 and AAC plays on Windows, and "
    "on Linux once gstreamer1.0-libav is installed; WebM with VP8 or VP9 plays on Linux as it is, but not on "
    "Windows";

// What a Linux reader's system needs beyond what WebKitGTK brings with it
// (GStreamer's base and good plugins); empty for what those decode.
std::string_view LinuxPackageFor(Codec codec) {
  const std::string_view package = media::LinuxPackagesFor(codec).debian;
  return package == "gstreamer1.0-plugins-base" || package == "gstreamer1.0-plugins-good" ? std::string_view() : package;
}

// The Windows viewer shows pages in the system's WebBrowser control, whose
// best mode is Internet Explorer 11's. Its media support, by the
// compatibility tables at https://caniuse.com (mp3, aac, mpeg4, wav,
// ogg-vorbis, opus, webm, av1, hevc: "Internet Explorer 11") and
// https://developer.mozilla.org/en-US/docs/Web/Media/Formats/Containers:
// MP3, and MP4 with H.264 and AAC, play; WAV, Ogg and WebM/Matroska do not
// (WebM only with a separately installed Media Foundation component), nor
// do Opus, Vorbis, FLAC, VP8, VP9 or AV1; H.265 only with the HEVC video
// extension that Windows sells separately.
std::optional<MediaProblem> WindowsProblem(const MediaInfo& media) {
  const bool video = IsVideo(media);
  const std::string what = DescribeMedia(media);
  const std::string action(video ? "for Windows readers, convert it to MP4 with H.264 video and AAC sound; " +
                                       std::string(kVideoForAll)
                                 : kSoundForAll);
  switch (media.container) {
    case Container::Wav:
    case Container::Ogg:
    case Container::Matroska:
    case Container::WebM:
      return MediaProblem{what + ": the Windows viewer (Internet Explorer 11's engine) does not play " +
                              std::string(ContainerName(media.container)) + " files",
                          action};
    case Container::MpegAudio:
    case Container::Adts: return std::nullopt;
    case Container::Mp4: break;
  }
  std::vector<std::string> unplayable;
  for (const Codec codec : media.codecs) {
    if (codec == Codec::Other) return std::nullopt;
    if (codec == Codec::Mp3 || codec == Codec::Aac || codec == Codec::H264) continue;
    unplayable.emplace_back(CodecName(codec));
  }
  if (unplayable.empty()) return std::nullopt;
  std::string names;
  for (const std::string& name : unplayable) names += (names.empty() ? "" : " or ") + name;
  const bool hevcOnly = unplayable.size() == 1 && Has(media, Codec::Hevc);
  return MediaProblem{what + ": the Windows viewer (Internet Explorer 11's engine) does not play " + names +
                          (hevcOnly ? " unless the reader bought Windows' HEVC video extension" : ""),
                      action};
}

std::optional<MediaProblem> LinuxProblem(const MediaInfo& media) {
  std::vector<std::string_view> packages;
  std::string codecs;
  for (const Codec codec : media.codecs) {
    const std::string_view package = LinuxPackageFor(codec);
    if (package.empty()) continue;
    codecs += (codecs.empty() ? "" : " and ") + std::string(CodecName(codec));
    if (std::find(packages.begin(), packages.end(), package) == packages.end()) packages.push_back(package);
  }
  if (packages.empty()) return std::nullopt;
  std::string needs;
  for (const std::string_view package : packages) needs += (needs.empty() ? "" : " and ") + std::string(package);
  const std::string action = IsVideo(media)
                                 ? "tell Linux readers to install " + needs + " (on Debian and Ubuntu); " +
                                       std::string(kVideoForAll)
                                 : std::string(kSoundForAll);
  return MediaProblem{DescribeMedia(media) + ": a Linux reader's viewer plays " + codecs + " only where " + needs +
                          " is installed, which WebKitGTK does not bring",
                      action};
}

}  // namespace

std::optional<MediaProblem> MediaProblemFor(const MediaInfo& media, System system) {
  return system == System::Windows ? WindowsProblem(media) : LinuxProblem(media);
}

}  // namespace pagimor::pack
