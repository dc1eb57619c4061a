#pragma once
// Tells the reader, once, which of the book's sounds and videos this
// computer cannot play and which package would let it. The web engine
// plays them with the system's GStreamer and stays silent where a decoder
// is missing: the page gets no sound or an empty video, and nobody says why.

#include <functional>
#include <string>
#include <vector>

#include "platform/media.h"

namespace pagimor::gtk {

// A sound or video file of the book, by its content.
struct BookMedia {
  std::string path;  // from the book folder, joined by '/'
  media::MediaInfo info;
};

// Every sound and video file in the tree under folder, in the order of
// their paths; links are not followed.
std::vector<BookMedia> FindBookMedia(const std::string& folder);

// The caps of what a codec's decoder takes, as GStreamer writes them;
// nullptr for what needs no decoder or cannot be told.
const char* DecoderCaps(media::Codec codec);

// The message for the reader: the files that cannot play for want of a
// decoder (canDecode false for one of their codecs), and the packages that
// bring the decoders; empty when everything plays.
std::string MissingDecodersMessage(const std::vector<BookMedia>& files,
                                   const std::function<bool(media::Codec)>& canDecode);

// The message for the book folder's media on this system: GStreamer asked
// for each codec once. Empty when all play, when the book has none, or
// when GStreamer cannot be asked.
std::string MissingDecodersInBook(const std::string& folder);

}  // namespace pagimor::gtk
