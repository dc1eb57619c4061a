#pragma once
// What a sound or video file is, read from its own bytes (never its name),
// and whether the viewer of each system can play it.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "viewers.h"

namespace pagimor::pack {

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

// Why readers on `system` will not see or hear the file, and what to do;
// nothing when it plays there, or when it holds a codec whose support is
// not known (what cannot be judged is not reported).
struct MediaProblem {
  std::string problem;
  std::string action;
};
std::optional<MediaProblem> MediaProblemFor(const MediaInfo& media, System system);

}  // namespace pagimor::pack
