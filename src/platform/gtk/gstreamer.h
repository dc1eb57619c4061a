#pragma once
// GStreamer, with which the web engine plays sound and video, asked which
// decoders it has. The web engine no longer offers to install a missing
// one, so the viewer asks itself: through the same library and the same
// plugin registry the engine uses, loaded at run time as the engine is,
// never linked. No GStreamer header is used: the few functions are
// declared here with opaque types.

#include <memory>
#include <optional>

namespace pagimor::gtk {

class GStreamer {
 public:
  // The library, started; nothing where it is missing or cannot start
  // (then nothing can be said about what plays).
  static std::optional<GStreamer> Open();

  // Whether a decoder that playback would pick (of at least marginal rank)
  // takes what caps describes ("audio/mpeg, mpegversion=(int)4"). False
  // for caps it cannot read.
  [[nodiscard]] bool HasDecoderFor(const char* caps) const;

  struct Functions;

 private:
  explicit GStreamer(std::shared_ptr<const Functions> functions) : functions_(std::move(functions)) {}
  std::shared_ptr<const Functions> functions_;
};

}  // namespace pagimor::gtk
