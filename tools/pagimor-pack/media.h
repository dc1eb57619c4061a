#pragma once
// Whether the viewer of each system plays a sound or video file, and what
// the author can do where it does not. What the file is comes from its own
// bytes (platform/media.h).

#include <optional>
#include <string>

#include "platform/media.h"
#include "viewers.h"

namespace pagimor::pack {

using media::ByteSource;
using media::Codec;
using media::CodecName;
using media::Container;
using media::ContainerName;
using media::DescribeMedia;
using media::IsVideo;
using media::MediaInfo;
using media::ReadMediaInfo;

// Why readers on `system` will not see or hear the file, and what to do;
// nothing when it plays there, or when it holds a codec whose support is
// not known (what cannot be judged is not reported).
struct MediaProblem {
  std::string problem;
  std::string action;
};
std::optional<MediaProblem> MediaProblemFor(const MediaInfo& media, System system);

}  // namespace pagimor::pack
