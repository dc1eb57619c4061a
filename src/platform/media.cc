#include "platform/media.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace pagimor::media {
namespace {

// Reads headers only; a damaged size must never lead the walk on forever.
constexpr int kMaxBoxes = 4096;

std::string Read(const ByteSource& source, std::int64_t offset, std::size_t n) {
  std::string bytes(n, '\0');
  if (offset < 0 || offset >= source.size) return {};
  std::size_t got = 0;
  while (got < n) {
    const std::int64_t r =
        source.readAt(offset + static_cast<std::int64_t>(got),
                      std::span(reinterpret_cast<std::uint8_t*>(bytes.data()) + got, n - got));
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  bytes.resize(got);
  return bytes;
}

std::uint8_t Byte(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

std::uint32_t Big32(std::string_view s, std::size_t i) {
  return std::uint32_t{Byte(s, i)} << 24 | std::uint32_t{Byte(s, i + 1)} << 16 | std::uint32_t{Byte(s, i + 2)} << 8 |
         Byte(s, i + 3);
}

std::uint64_t Big64(std::string_view s, std::size_t i) { return std::uint64_t{Big32(s, i)} << 32 | Big32(s, i + 4); }

std::uint32_t Little32(std::string_view s, std::size_t i) {
  return std::uint32_t{Byte(s, i + 3)} << 24 | std::uint32_t{Byte(s, i + 2)} << 16 |
         std::uint32_t{Byte(s, i + 1)} << 8 | Byte(s, i);
}

void Add(std::vector<Codec>& codecs, Codec codec) {
  if (std::find(codecs.begin(), codecs.end(), codec) == codecs.end()) codecs.push_back(codec);
}

// RIFF/WAVE: PCM, float and the extensible header (as good as always PCM)
// are sample data; anything else in a WAV is some codec of its own.
std::optional<MediaInfo> ReadWav(const ByteSource& source) {
  std::int64_t at = 12;
  for (int i = 0; i < kMaxBoxes && at + 8 <= source.size; ++i) {
    const std::string chunk = Read(source, at, 10);
    if (chunk.size() < 8) break;
    const std::uint32_t size = Little32(chunk, 4);
    if (chunk.compare(0, 4, "fmt ") == 0 && chunk.size() >= 10) {
      const unsigned tag = Byte(chunk, 8) | unsigned{Byte(chunk, 9)} << 8;
      return MediaInfo{Container::Wav, {tag == 1 || tag == 3 || tag == 0xFFFE ? Codec::Pcm : Codec::Other}};
    }
    at += 8 + static_cast<std::int64_t>(size) + (size & 1);
  }
  return MediaInfo{Container::Wav, {Codec::Other}};
}

// Every logical stream of an Ogg file opens with a page marked "beginning
// of stream", and all of those come first; each one's first packet names
// its codec.
std::optional<MediaInfo> ReadOgg(const ByteSource& source) {
  MediaInfo media{Container::Ogg, {}};
  std::int64_t at = 0;
  for (int i = 0; i < kMaxBoxes; ++i) {
    const std::string page = Read(source, at, 27 + 255);
    if (page.size() < 27 || page.compare(0, 4, "OggS") != 0 || (Byte(page, 5) & 0x02) == 0) break;
    const std::size_t segments = Byte(page, 26);
    if (page.size() < 27 + segments) break;
    std::int64_t body = 0;
    for (std::size_t s = 0; s < segments; ++s) body += Byte(page, 27 + s);
    const std::string packet = Read(source, at + 27 + static_cast<std::int64_t>(segments), 8);
    if (packet.starts_with("\x01vorbis")) {
      Add(media.codecs, Codec::Vorbis);
    } else if (packet.starts_with("OpusHead")) {
      Add(media.codecs, Codec::Opus);
    } else if (packet.starts_with("\x80theora")) {
      Add(media.codecs, Codec::Theora);
    } else if (packet.starts_with("\x7F" "FLAC")) {
      Add(media.codecs, Codec::Flac);
    } else {
      Add(media.codecs, Codec::Other);
    }
    at += 27 + static_cast<std::int64_t>(segments) + body;
  }
  if (media.codecs.empty()) return std::nullopt;
  return media;
}

// Bit rates of MPEG audio layer III in kbit/s by index: MPEG-1, then
// MPEG-2 and 2.5.
constexpr std::array<int, 15> kLayer3Rates1 = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
constexpr std::array<int, 15> kLayer3Rates2 = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int, 3> kSampleRates1 = {44100, 48000, 32000};

// The length of the MPEG audio or ADTS frame whose header is at the start
// of `h`, 0 when it is no valid header; `adts` says which kind it is.
int FrameLength(std::string_view h, bool& adts, bool& layer3) {
  if (h.size() < 7 || Byte(h, 0) != 0xFF || (Byte(h, 1) & 0xE0) != 0xE0) return 0;
  const int version = Byte(h, 1) >> 3 & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
  const int layer = Byte(h, 1) >> 1 & 3;    // 1: layer III, 0: none (ADTS)
  if (layer == 0) {
    adts = true;
    if ((Byte(h, 1) & 0xF0) != 0xF0 || (Byte(h, 2) >> 2 & 0x0F) > 12) return 0;
    return (Byte(h, 3) & 3) << 11 | Byte(h, 4) << 3 | Byte(h, 5) >> 5;
  }
  adts = false;
  layer3 = layer == 1;
  const int rateIndex = Byte(h, 2) >> 4;
  const int sampleIndex = Byte(h, 2) >> 2 & 3;
  if (version == 1 || rateIndex == 0 || rateIndex == 15 || sampleIndex == 3) return 0;
  if (!layer3) return 1;  // a valid header of another layer; its length does not matter here
  const int sampleRate = kSampleRates1[static_cast<std::size_t>(sampleIndex)] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
  const int kbits = (version == 3 ? kLayer3Rates1 : kLayer3Rates2)[static_cast<std::size_t>(rateIndex)];
  const int padding = Byte(h, 2) >> 1 & 1;
  return (version == 3 ? 144000 : 72000) * kbits / sampleRate + padding;
}

// MP3 and ADTS (raw AAC) have no signature but their frame headers: after
// an ID3 tag one valid header is enough, without one the next frame has to
// follow where the first says it ends.
std::optional<MediaInfo> ReadMpegAudio(const ByteSource& source) {
  std::int64_t at = 0;
  bool tagged = false;
  const std::string id3 = Read(source, 0, 10);
  if (id3.size() == 10 && id3.starts_with("ID3")) {
    const std::int64_t size = (Byte(id3, 6) & 0x7F) << 21 | (Byte(id3, 7) & 0x7F) << 14 | (Byte(id3, 8) & 0x7F) << 7 |
                              (Byte(id3, 9) & 0x7F);
    at = 10 + size + ((Byte(id3, 5) & 0x10) != 0 ? 10 : 0);
    tagged = true;
    // Some writers pad the tag with more zeros than it says.
    for (std::string run = Read(source, at, 4096); !run.empty() && run.find_first_not_of('\0') == std::string::npos;
         run = Read(source, at, 4096)) {
      at += static_cast<std::int64_t>(run.size());
    }
    const std::string run = Read(source, at, 4096);
    at += static_cast<std::int64_t>(std::min(run.find_first_not_of('\0'), run.size()));
  }
  bool adts = false;
  bool layer3 = false;
  const int length = FrameLength(Read(source, at, 8), adts, layer3);
  if (length < 7 && !(length == 1 && !adts)) return std::nullopt;
  if (!tagged) {
    if (!adts && !layer3) return std::nullopt;
    bool nextAdts = false;
    bool nextLayer3 = false;
    const std::string next = Read(source, at + length, 8);
    // A file of one frame has nothing to confirm it.
    if (next.size() < 7 || FrameLength(next, nextAdts, nextLayer3) == 0 || nextAdts != adts) return std::nullopt;
  }
  if (adts) return MediaInfo{Container::Adts, {Codec::Aac}};
  return MediaInfo{Container::MpegAudio, {layer3 ? Codec::Mp3 : Codec::Other}};
}

// The codec of an mp4a sample entry, from the object type in its esds box:
// AAC, or MP3 carried in MP4.
Codec Mp4aCodec(std::string_view entry) {
  const std::size_t esds = entry.find("esds");
  if (esds == std::string_view::npos) return Codec::Other;
  std::size_t i = esds + 8;  // past the type and the full box's version and flags
  const auto skipDescriptorHead = [&](std::uint8_t tag) {
    if (i >= entry.size() || Byte(entry, i) != tag) return false;
    ++i;
    for (int n = 0; n < 4 && i < entry.size(); ++n) {
      if ((Byte(entry, i++) & 0x80) == 0) break;
    }
    return true;
  };
  if (!skipDescriptorHead(0x03) || i + 3 > entry.size()) return Codec::Other;
  const std::uint8_t flags = Byte(entry, i + 2);
  i += 3;
  if ((flags & 0x80) != 0) i += 2;
  if ((flags & 0x40) != 0 && i < entry.size()) i += 1 + std::size_t{Byte(entry, i)};
  if ((flags & 0x20) != 0) i += 2;
  if (!skipDescriptorHead(0x04) || i >= entry.size()) return Codec::Other;
  const std::uint8_t object = Byte(entry, i);
  if (object == 0x40 || (object >= 0x66 && object <= 0x68)) return Codec::Aac;
  if (object == 0x69 || object == 0x6B) return Codec::Mp3;
  return Codec::Other;
}

Codec Mp4Codec(std::string_view type, std::string_view entry) {
  if (type == "avc1" || type == "avc3") return Codec::H264;
  if (type == "hvc1" || type == "hev1") return Codec::Hevc;
  if (type == "vp08") return Codec::Vp8;
  if (type == "vp09") return Codec::Vp9;
  if (type == "av01") return Codec::Av1;
  if (type == "Opus") return Codec::Opus;
  if (type == "fLaC") return Codec::Flac;
  if (type == ".mp3") return Codec::Mp3;
  if (type == "mp4a") return Mp4aCodec(entry);
  return Codec::Other;
}

// ISO base media (MP4, M4A): the sample descriptions under
// moov/trak/mdia/minf/stbl/stsd name each track's codec.
void WalkBoxes(const ByteSource& source, std::int64_t begin, std::int64_t end, std::vector<Codec>& codecs, int& budget,
               bool& sawMoov, int depth = 0) {
  // The sample descriptions lie five boxes deep; boxes nested deeper than
  // that are no file's but a damaged or hostile one's.
  if (depth > 5) return;
  for (std::int64_t at = begin; at + 8 <= end && budget-- > 0;) {
    const std::string head = Read(source, at, 16);
    if (head.size() < 8) return;
    std::uint64_t size = Big32(head, 0);
    std::int64_t headLength = 8;
    if (size == 1) {
      if (head.size() < 16) return;
      size = Big64(head, 8);
      headLength = 16;
    } else if (size == 0) {
      size = static_cast<std::uint64_t>(end - at);
    }
    if (size < static_cast<std::uint64_t>(headLength) || size > static_cast<std::uint64_t>(end - at)) return;
    const std::string_view type = std::string_view(head).substr(4, 4);
    const std::int64_t boxEnd = at + static_cast<std::int64_t>(size);
    if (type == "moov") sawMoov = true;
    if (type == "moov" || type == "trak" || type == "mdia" || type == "minf" || type == "stbl") {
      WalkBoxes(source, at + headLength, boxEnd, codecs, budget, sawMoov, depth + 1);
    } else if (type == "stsd") {
      // Version and flags, the count, then one sample entry after another.
      for (std::int64_t entry = at + headLength + 8; entry + 8 <= boxEnd && budget-- > 0;) {
        const std::string entryHead = Read(source, entry, 8);
        if (entryHead.size() < 8) return;
        const std::uint32_t entrySize = Big32(entryHead, 0);
        if (entrySize < 8 || entry + entrySize > boxEnd) return;
        const std::string body = Read(source, entry, std::min<std::uint32_t>(entrySize, 4096));
        Add(codecs, Mp4Codec(std::string_view(entryHead).substr(4, 4), body));
        entry += entrySize;
      }
    }
    at = boxEnd;
  }
}

std::optional<MediaInfo> ReadMp4(const ByteSource& source) {
  MediaInfo media{Container::Mp4, {}};
  int budget = kMaxBoxes;
  bool sawMoov = false;
  WalkBoxes(source, 0, source.size, media.codecs, budget, sawMoov);
  if (!sawMoov || media.codecs.empty()) return std::nullopt;
  return media;
}

// An EBML element's ID (with its length marker, as the format lists IDs) or
// size at `at`; false when the bytes are no valid number.
bool EbmlNumber(std::string_view s, std::size_t& at, std::uint64_t& value, bool keepMarker, bool& unknown) {
  if (at >= s.size()) return false;
  const std::uint8_t first = Byte(s, at);
  int length = 1;
  while (length <= 8 && (first & (0x80 >> (length - 1))) == 0) ++length;
  if (length > 8 || (keepMarker && length > 4) || at + static_cast<std::size_t>(length) > s.size()) return false;
  value = keepMarker ? first : first & (0xFF >> length);
  bool allOnes = value == (0xFFu >> length);
  for (int i = 1; i < length; ++i) {
    const std::uint8_t b = Byte(s, at + static_cast<std::size_t>(i));
    value = value << 8 | b;
    allOnes = allOnes && b == 0xFF;
  }
  unknown = !keepMarker && allOnes;
  at += static_cast<std::size_t>(length);
  return true;
}

struct EbmlHead {
  std::uint64_t id = 0;
  std::uint64_t size = 0;
  bool unknownSize = false;
  std::int64_t dataStart = 0;
};

std::optional<EbmlHead> ReadEbmlHead(const ByteSource& source, std::int64_t at) {
  const std::string bytes = Read(source, at, 12);
  std::size_t i = 0;
  EbmlHead head;
  bool unused = false;
  if (!EbmlNumber(bytes, i, head.id, true, unused) || !EbmlNumber(bytes, i, head.size, false, head.unknownSize)) {
    return std::nullopt;
  }
  head.dataStart = at + static_cast<std::int64_t>(i);
  return head;
}

constexpr std::uint64_t kEbml = 0x1A45DFA3;
constexpr std::uint64_t kDocType = 0x4282;
constexpr std::uint64_t kSegment = 0x18538067;
constexpr std::uint64_t kTracks = 0x1654AE6B;
constexpr std::uint64_t kTrackEntry = 0xAE;
constexpr std::uint64_t kCodecId = 0x86;

Codec MatroskaCodec(std::string_view id) {
  if (id == "V_VP8") return Codec::Vp8;
  if (id == "V_VP9") return Codec::Vp9;
  if (id == "V_AV1") return Codec::Av1;
  if (id == "V_MPEG4/ISO/AVC") return Codec::H264;
  if (id == "V_MPEGH/ISO/HEVC") return Codec::Hevc;
  if (id == "V_THEORA") return Codec::Theora;
  if (id == "A_OPUS") return Codec::Opus;
  if (id == "A_VORBIS") return Codec::Vorbis;
  if (id == "A_FLAC") return Codec::Flac;
  if (id == "A_MPEG/L3") return Codec::Mp3;
  if (id.starts_with("A_AAC")) return Codec::Aac;
  if (id.starts_with("A_PCM/INT")) return Codec::Pcm;
  return Codec::Other;
}

// WebM and Matroska: the EBML header's DocType, then the CodecID of each
// TrackEntry in the segment's Tracks, which stands before the clusters.
std::optional<MediaInfo> ReadMatroska(const ByteSource& source) {
  const std::optional<EbmlHead> ebml = ReadEbmlHead(source, 0);
  if (!ebml || ebml->id != kEbml || ebml->unknownSize || ebml->size > 4096) return std::nullopt;
  MediaInfo media{Container::Matroska, {}};
  for (std::int64_t at = ebml->dataStart; at < ebml->dataStart + static_cast<std::int64_t>(ebml->size);) {
    const std::optional<EbmlHead> child = ReadEbmlHead(source, at);
    if (!child || child->unknownSize) return std::nullopt;
    if (child->id == kDocType && child->size < 64) {
      const std::string docType = Read(source, child->dataStart, static_cast<std::size_t>(child->size));
      if (docType.starts_with("webm")) media.container = Container::WebM;
    }
    at = child->dataStart + static_cast<std::int64_t>(child->size);
  }
  const std::optional<EbmlHead> segment = ReadEbmlHead(source, ebml->dataStart + static_cast<std::int64_t>(ebml->size));
  if (!segment || segment->id != kSegment) return std::nullopt;
  const std::int64_t segmentEnd = segment->unknownSize ? source.size
                                                       : segment->dataStart + static_cast<std::int64_t>(segment->size);
  int budget = kMaxBoxes;
  for (std::int64_t at = segment->dataStart; at < segmentEnd && budget-- > 0;) {
    const std::optional<EbmlHead> child = ReadEbmlHead(source, at);
    if (!child || child->unknownSize) break;  // a live cluster: the tracks were not before it
    const std::int64_t childEnd = child->dataStart + static_cast<std::int64_t>(child->size);
    if (child->id == kTracks) {
      for (std::int64_t track = child->dataStart; track < childEnd && budget-- > 0;) {
        const std::optional<EbmlHead> entry = ReadEbmlHead(source, track);
        if (!entry || entry->unknownSize) break;
        const std::int64_t entryEnd = entry->dataStart + static_cast<std::int64_t>(entry->size);
        for (std::int64_t field = entry->dataStart; entry->id == kTrackEntry && field < entryEnd && budget-- > 0;) {
          const std::optional<EbmlHead> item = ReadEbmlHead(source, field);
          if (!item || item->unknownSize) break;
          if (item->id == kCodecId && item->size < 64) {
            Add(media.codecs, MatroskaCodec(Read(source, item->dataStart, static_cast<std::size_t>(item->size))));
          }
          field = item->dataStart + static_cast<std::int64_t>(item->size);
        }
        track = entryEnd;
      }
      break;
    }
    at = childEnd;
  }
  if (media.codecs.empty()) return std::nullopt;
  return media;
}

}  // namespace

std::string_view CodecName(Codec codec) {
  switch (codec) {
    case Codec::Pcm: return "PCM";
    case Codec::Mp3: return "MP3";
    case Codec::Aac: return "AAC";
    case Codec::Vorbis: return "Vorbis";
    case Codec::Opus: return "Opus";
    case Codec::Flac: return "FLAC";
    case Codec::Theora: return "Theora";
    case Codec::H264: return "H.264";
    case Codec::Hevc: return "H.265";
    case Codec::Vp8: return "VP8";
    case Codec::Vp9: return "VP9";
    case Codec::Av1: return "AV1";
    case Codec::Other: break;
  }
  return "another codec";
}

std::string_view ContainerName(Container container) {
  switch (container) {
    case Container::Wav: return "WAV";
    case Container::Ogg: return "Ogg";
    case Container::MpegAudio: return "MPEG audio";
    case Container::Adts: return "AAC (ADTS)";
    case Container::Mp4: return "MP4";
    case Container::Matroska: return "Matroska";
    case Container::WebM: return "WebM";
  }
  return "";
}

std::optional<MediaInfo> ReadMediaInfo(const ByteSource& source) {
  const std::string head = Read(source, 0, 12);
  if (head.size() >= 12 && head.starts_with("RIFF") && head.compare(8, 4, "WAVE") == 0) return ReadWav(source);
  if (head.starts_with("OggS")) return ReadOgg(source);
  if (head.size() >= 8 && head.compare(4, 4, "ftyp") == 0) return ReadMp4(source);
  if (head.size() >= 4 && Big32(head, 0) == kEbml) return ReadMatroska(source);
  return ReadMpegAudio(source);
}

std::optional<MediaInfo> ReadMediaInfo(std::string_view bytes) {
  ByteSource source{static_cast<std::int64_t>(bytes.size()),
                    [bytes](std::int64_t offset, std::span<std::uint8_t> into) -> std::int64_t {
                      if (offset < 0 || offset > static_cast<std::int64_t>(bytes.size())) return -1;
                      const std::size_t n = std::min(into.size(), bytes.size() - static_cast<std::size_t>(offset));
                      std::memcpy(into.data(), bytes.data() + offset, n);
                      return static_cast<std::int64_t>(n);
                    }};
  return ReadMediaInfo(source);
}

bool IsVideo(const MediaInfo& media) {
  return std::any_of(media.codecs.begin(), media.codecs.end(), [](Codec c) {
    return c == Codec::Theora || c == Codec::H264 || c == Codec::Hevc || c == Codec::Vp8 || c == Codec::Vp9 ||
           c == Codec::Av1;
  });
}

std::string DescribeMedia(const MediaInfo& media) {
  std::string codecs;
  for (const Codec codec : media.codecs) codecs += (codecs.empty() ? "" : ", ") + std::string(CodecName(codec));
  return std::string(ContainerName(media.container)) + (IsVideo(media) ? " video" : " sound") +
         (codecs.empty() ? "" : " (" + codecs + ")");
}

// What a Linux reader's system needs beyond what WebKitGTK brings
// (GStreamer's base and good plugins) to decode a codec; measured with
// gst-inspect-1.0 on Debian 12: base and good hold WAV, Vorbis, Opus,
// Theora, FLAC, MP3 (mpg123) and VP8/VP9 (vpx) decoders and the Ogg, MP4
// and Matroska demuxers; AAC, H.264 and H.265 need gstreamer1.0-libav;
// AV1 needs gstreamer1.0-plugins-bad (its av1dec, over libaom). Fedora
// splits them alike: its libav plugin, or openh264 for H.264 alone, and
// its free "bad" set, which holds the libaom plugin.
LinuxPackages LinuxPackagesFor(Codec codec) {
  switch (codec) {
    case Codec::Aac:
    case Codec::Hevc: return {"gstreamer1.0-libav", "gstreamer1-plugin-libav"};
    case Codec::H264: return {"gstreamer1.0-libav", "gstreamer1-plugin-libav or gstreamer1-plugin-openh264"};
    case Codec::Av1: return {"gstreamer1.0-plugins-bad", "gstreamer1-plugins-bad-free"};
    case Codec::Vorbis:
    case Codec::Opus:
    case Codec::Theora: return {"gstreamer1.0-plugins-base", "gstreamer1-plugins-base"};
    case Codec::Mp3:
    case Codec::Flac:
    case Codec::Vp8:
    case Codec::Vp9: return {"gstreamer1.0-plugins-good", "gstreamer1-plugins-good"};
    case Codec::Pcm:
    case Codec::Other: break;
  }
  return {};
}

}  // namespace pagimor::media
