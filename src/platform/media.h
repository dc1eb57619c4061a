#pragma once
// What a sound or video file is, read from its own bytes (never its name),
// and which packages bring the decoders a Linux reader needs for it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pagimor::media {

enum class Container { Wav, Ogg, MpegAudio, Adts, Mp4, Matroska, WebM };

enum class Codec { Pcm, Mp3, Aac, Vorbis, Opus, Flac, Theora, H264, Hevc, Vp8, Vp9, Av1, Other };

struct MediaInfo {
  Container container;
  std::vector<Codec> codecs;  // each once, in the order found
  bool operator==(const MediaInfo&) const = default;
};

// Random access to a file's bytes: its size, and a read at an offset that
// returns the count read (0 at the end) or -1.
struct ByteSource {
  std::int64_t size = 0;
  std::function<std::int64_t(std::int64_t, std::span<std::uint8_t>)> readAt;
};

// The container and codecs of a media file; nothing for a file that is
// none of the kinds this knows, or that it cannot read far enough to tell.
// Only headers are read: the moov box of an MP4 at its end is found by
// skipping from box to box.
std::optional<MediaInfo> ReadMediaInfo(const ByteSource& source);
std::optional<MediaInfo> ReadMediaInfo(std::string_view bytes);

// "MP4 video (H.264, AAC)", "Ogg sound (Vorbis)".
std::string DescribeMedia(const MediaInfo& media);

bool IsVideo(const MediaInfo& media);

// "AAC", "H.264"; "another codec" for Other.
std::string_view CodecName(Codec codec);
// "MP4", "AAC (ADTS)".
std::string_view ContainerName(Container container);

// The package that brings a codec's GStreamer decoder on Debian (and
// Ubuntu, Raspberry Pi OS) and on Fedora; empty for what needs none.
struct LinuxPackages {
  std::string_view debian;
  std::string_view fedora;
};
LinuxPackages LinuxPackagesFor(Codec codec);

}  // namespace pagimor::media
