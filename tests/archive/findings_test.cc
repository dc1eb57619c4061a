// What the packer tells an author about a folder before a book is made:
// media read from their bytes, scripts Internet Explorer 11 cannot run,
// pages in the Windows control's old mode, and crowded folders.
#include <gtest/gtest.h>

#include <optional>

#include "crowded.h"
#include "media.h"
#include "pages.h"
#include "script_syntax.h"

namespace pagimor::test {
namespace {

using pack::Codec;
using pack::Container;
using pack::MediaInfo;
using pack::ScriptFeature;
using pack::System;

// Writes v as four bytes, most significant first: 0x01020304 becomes "\x01\x02\x03\x04". The box
// headers below use it for their size fields.
std::string Big32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v & 0xFF)};
}
// Writes the low width bytes of v, least significant first: Little(0x1234, 2) gives "\x34\x12".
// The WAV fields below use widths 2 and 4.
std::string Little(std::uint32_t v, int width) {
  std::string s;
  for (int i = 0; i < width; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}

// The size field counts the eight header bytes as well as the body, so Box("mdat", "xx") is ten
// bytes long and starts with the size 10.
std::string Box(std::string_view type, const std::string& body) {
  return Big32(static_cast<std::uint32_t>(8 + body.size())) + std::string(type) + body;
}

// An mp4a sample entry whose esds names the object type.
std::string Mp4a(std::uint8_t object) {
  // The second byte, 13, matches the 13 bytes after it: the object byte and twelve zero bytes. The
  // whole part is 15 bytes.
  const std::string decoderConfig = std::string("\x04\x0D", 2) + static_cast<char>(object) + std::string(12, '\0');
  // The length byte is 3 + 15 = 18, which covers the three bytes that follow it and the decoder
  // part.
  const std::string es = std::string("\x03", 1) + static_cast<char>(3 + decoderConfig.size()) +
                         std::string("\x00\x01\x00", 3) + decoderConfig;
  // Everything except the object byte is zero-filled, so two calls differ only in the type the
  // test names: 0x40 is expected to read as AAC and 0x6B as MP3.
  return Box("mp4a", std::string(28, '\0') + Box("esds", std::string(4, '\0') + es));
}

std::string Mp4(const std::vector<std::string>& entries, bool moovLast = false) {
  // The stsd body is four zero bytes and then the entry count, so each string in entries becomes
  // one sample entry.
  std::string stsd = std::string(4, '\0') + Big32(static_cast<std::uint32_t>(entries.size()));
  for (const std::string& e : entries) stsd += e;
  const std::string moov =
      Box("moov", Box("trak", Box("mdia", Box("minf", Box("stbl", Box("stsd", stsd))))));
  const std::string ftyp = Box("ftyp", "isom" + std::string(4, '\0') + "isomavc1");
  // With moovLast, the moov comes after these 100008 bytes of mdat. That case passes only if the
  // reader follows the box sizes that far.
  const std::string mdat = Box("mdat", std::string(100000, '\x55'));
  return moovLast ? ftyp + mdat + moov : ftyp + moov + mdat;
}

std::string Ebml(std::string_view id, const std::string& body) {
  // The length is ORed into a single byte below its top bit. This only works for bodies shorter
  // than 128 bytes, which every body in these cases is.
  return std::string(id) + static_cast<char>(0x80 | body.size()) + body;
}

std::string Matroska(std::string_view docType, const std::vector<std::string>& codecIds) {
  std::string tracks;
  // Each codec id gets an element of its own, nested inside a track element, so WebM with VP9 and
  // Opus produces two tracks in the order they are given.
  for (const std::string& id : codecIds) tracks += Ebml("\xAE", Ebml("\x86", id));
  return Ebml("\x1A\x45\xDF\xA3", Ebml("\x42\x82", std::string(docType))) +
         Ebml("\x18\x53\x80\x67", Ebml("\x15\x49\xA9\x66", "info") + Ebml("\x16\x54\xAE\x6B", tracks));
}

std::string OggPage(const std::string& packet, bool first) {
  // The byte after the zero is 0x02 only when first is set. The Theora-with-Vorbis case sets it on
  // both pages. There is one segment, and its length byte is the packet size, so a packet must
  // stay under 256 bytes.
  return "OggS" + std::string(1, '\0') + std::string(1, first ? '\x02' : '\0') + std::string(20, '\0') +
         std::string(1, '\x01') + static_cast<char>(packet.size()) + packet;
}

std::string Wav(std::uint16_t tag) {
  const std::string fmt = "fmt " + Little(16, 4) + Little(tag, 2) + Little(1, 2) + Little(8000, 4) +
                          Little(16000, 4) + Little(2, 2) + Little(16, 2);
  // The RIFF size counts the bytes that follow it. The fmt chunk is 4+4+2+2+4+4+2+2 = 24 bytes, so
  // the size is 4 + 24 + 8 + 4 = 40: "WAVE", fmt, "data", its size and four data bytes.
  return "RIFF" + Little(static_cast<std::uint32_t>(4 + fmt.size() + 8 + 4), 4) + "WAVE" + fmt + "data" +
         Little(4, 4) + std::string(4, '\0');
}

// An MPEG-1 layer III frame at 128 kbit/s and 44.1 kHz: 417 bytes.
std::string Mp3Frame() { return std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\0'); }
// An ADTS frame of 20 bytes.
std::string AdtsFrame() { return std::string("\xFF\xF1\x50\x80\x02\x9F\xFC", 7) + std::string(13, '\0'); }

// Each case is checked on its own. An expected nullopt means the bytes are not taken as any known
// media, and this includes damaged or hostile files.
TEST(MediaTest, ContainerAndCodecsComeFromTheBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<MediaInfo> media;
  };
  // A ten-byte tag header followed by ten zero bytes, so the MP3 frame after it starts at offset
  // 20.
  const std::string id3 = std::string("ID3\x03\x00\x00\x00\x00\x00\x0A", 10) + std::string(10, '\0');
  // The frame cases set the rule. Two untagged frames, or one frame after an ID3 tag, read as MP3.
  // A single frame with neither is not taken.
  const Case cases[] = {
      {"PCM WAV", Wav(1), MediaInfo{Container::Wav, {Codec::Pcm}}},
      {"ADPCM WAV", Wav(2), MediaInfo{Container::Wav, {Codec::Other}}},
      {"Ogg Vorbis", OggPage("\x01vorbis" + std::string(20, '\0'), true) + OggPage("more", false),
       MediaInfo{Container::Ogg, {Codec::Vorbis}}},
      {"Ogg Opus", OggPage("OpusHead" + std::string(11, '\0'), true), MediaInfo{Container::Ogg, {Codec::Opus}}},
      {"Ogg Theora with Vorbis",
       OggPage("\x80theora" + std::string(30, '\0'), true) + OggPage("\x01vorbis" + std::string(20, '\0'), true),
       MediaInfo{Container::Ogg, {Codec::Theora, Codec::Vorbis}}},
      {"MP3 after an ID3 tag", id3 + Mp3Frame(), MediaInfo{Container::MpegAudio, {Codec::Mp3}}},
      {"MP3 without a tag, two frames", Mp3Frame() + Mp3Frame(), MediaInfo{Container::MpegAudio, {Codec::Mp3}}},
      {"a lone frame without a tag", Mp3Frame(), std::nullopt},
      {"ADTS AAC", AdtsFrame() + AdtsFrame(), MediaInfo{Container::Adts, {Codec::Aac}}},
      {"MP4 with H.264 and AAC", Mp4({Box("avc1", std::string(78, '\0')), Mp4a(0x40)}),
       MediaInfo{Container::Mp4, {Codec::H264, Codec::Aac}}},
      {"M4A whose moov comes after the data", Mp4({Mp4a(0x40)}, true), MediaInfo{Container::Mp4, {Codec::Aac}}},
      {"MP3 in MP4", Mp4({Mp4a(0x6B)}), MediaInfo{Container::Mp4, {Codec::Mp3}}},
      {"AV1 in MP4", Mp4({Box("av01", std::string(78, '\0'))}), MediaInfo{Container::Mp4, {Codec::Av1}}},
      {"WebM with VP9 and Opus", Matroska("webm", {"V_VP9", "A_OPUS"}),
       MediaInfo{Container::WebM, {Codec::Vp9, Codec::Opus}}},
      {"WebM with AV1", Matroska("webm", {"V_AV1"}), MediaInfo{Container::WebM, {Codec::Av1}}},
      {"Matroska with H.264 and Vorbis", Matroska("matroska", {"V_MPEG4/ISO/AVC", "A_VORBIS"}),
       MediaInfo{Container::Matroska, {Codec::H264, Codec::Vorbis}}},
      {"an MP4 without its moov", Box("ftyp", "isom") + Box("mdat", "xx"), std::nullopt},
      {"a PNG", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(100, '\0'), std::nullopt},
      {"an AVI", "RIFF" + Little(100, 4) + "AVI LIST", std::nullopt},
      {"a page", "<!DOCTYPE html><p>ding.mp3</p>", std::nullopt},
      {"nothing", "", std::nullopt},
      {"a box whose size runs past the end", Big32(8) + "ftyp" + Big32(0xFFFFFFF0) + "moov", std::nullopt},
      {"moov boxes nested without end", Box("ftyp", "isom") + [] {
         // The stsd box is 16 bytes, and each of the 2000 moov wrappers adds eight, so the result
         // is 16016 bytes. The expected nullopt requires the reader to come back from that depth
         // without a result.
         std::string nested = Box("stsd", std::string(8, '\0'));
         for (int i = 0; i < 2000; ++i) nested = Box("moov", nested);
         return nested;
       }(), std::nullopt},
  };
  // c.what names the failing case in the message, since the loop's line number alone doesn't say
  // which one failed.
  for (const Case& c : cases) EXPECT_EQ(pack::ReadMediaInfo(c.bytes), c.media) << c.what;
}

TEST(MediaTest, EachSystemIsToldWhatItCannotPlay) {
  struct Case {
    MediaInfo media;
    System system;
    // When says is set, it has to appear as a substring of the problem text, not match it exactly.
    const char* says;  // nullptr: plays, or cannot be judged
  };
  const Case cases[] = {
      {{Container::MpegAudio, {Codec::Mp3}}, System::Linux, nullptr},
      {{Container::MpegAudio, {Codec::Mp3}}, System::Windows, nullptr},
      {{Container::Wav, {Codec::Pcm}}, System::Linux, nullptr},
      {{Container::Wav, {Codec::Pcm}}, System::Windows, "does not play WAV files"},
      {{Container::Ogg, {Codec::Vorbis}}, System::Linux, nullptr},
      {{Container::Ogg, {Codec::Opus}}, System::Windows, "does not play Ogg files"},
      {{Container::WebM, {Codec::Vp9, Codec::Opus}}, System::Linux, nullptr},
      {{Container::WebM, {Codec::Vp8}}, System::Windows, "does not play WebM files"},
      {{Container::Mp4, {Codec::H264, Codec::Aac}}, System::Windows, nullptr},
      {{Container::Mp4, {Codec::H264, Codec::Aac}}, System::Linux, "H.264 and AAC only where gstreamer1.0-libav"},
      {{Container::Mp4, {Codec::Aac}}, System::Linux, "AAC only where gstreamer1.0-libav is installed"},
      {{Container::Adts, {Codec::Aac}}, System::Windows, nullptr},
      {{Container::Mp4, {Codec::Av1}}, System::Linux, "gstreamer1.0-plugins-bad"},
      {{Container::Mp4, {Codec::Av1}}, System::Windows, "does not play AV1"},
      {{Container::Mp4, {Codec::Other}}, System::Windows, nullptr},
      {{Container::Wav, {Codec::Other}}, System::Linux, nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<pack::MediaProblem> problem = pack::MediaProblemFor(c.media, c.system);
    const std::string what = pack::DescribeMedia(c.media) + " on " + std::string(pack::SystemName(c.system));
    if (c.says == nullptr) {
      // gtest builds this message only when the expectation fails, which is when problem holds a
      // value, so problem-> is only dereferenced then.
      EXPECT_FALSE(problem) << what << ": " << problem->problem;
      continue;
    }
    // ASSERT stops at the first missing problem, because the lines after it dereference problem.
    ASSERT_TRUE(problem) << what;
    EXPECT_NE(problem->problem.find(c.says), std::string::npos) << what << ": " << problem->problem;
    // Sound is pointed to the one format every reader plays; video is told
    // what each system needs.
    const bool video = pack::IsVideo(c.media);
    // The expected advice depends on IsVideo, not on the container. MP4 holding only AAC counts as
    // sound and is told to convert to MP3, while MP4 holding AV1 is told what MP4 with H.264 and
    // AAC needs.
    EXPECT_NE(problem->action.find(video ? "MP4 with H.264 and AAC plays on Windows" : "convert it to MP3"),
              std::string::npos)
        << what << ": " << problem->action;
  }
}

std::vector<pack::FeatureUse> Uses(std::string_view script) { return pack::FindUnsupportedFeatures(script); }

TEST(ScriptSyntaxTest, FindsWhatInternetExplorer11CannotRun) {
  struct Case {
    const char* script;
    std::vector<pack::FeatureUse> uses;
  };
  const Case cases[] = {
      {"var f = function (a) { return a / 2; };", {}},
      {"var f = (a) => a;", {{ScriptFeature::ArrowFunction, 1}}},
      {"\n\nclass A { x = 1; }", {{ScriptFeature::Class, 3}}},
      {"var s = `a ${b} c`;", {{ScriptFeature::TemplateLiteral, 1}}},
      {"async function f() { await g(); }", {{ScriptFeature::AsyncFunction, 1}}},
      {"var {a, b} = o;", {{ScriptFeature::Destructuring, 1}}},
      {"function f([a, b]) {}", {{ScriptFeature::Destructuring, 1}}},
      {"f(...args);", {{ScriptFeature::Spread, 1}}},
      {"function f(a, b = 2) {}", {{ScriptFeature::DefaultParameter, 1}}},
      {"for (var x of list) {}", {{ScriptFeature::ForOf, 1}}},
      {"for (var i = 0; i < n; i++) {}", {}},
      {"for (var k in o) {}", {}},
      {"var v = a?.b;", {{ScriptFeature::OptionalChaining, 1}}},
      {"var v = a ?.5 : 1;", {}},
      {"var v = a ?? b;", {{ScriptFeature::NullishCoalescing, 1}}},
      {"var v = a ** 2;", {{ScriptFeature::Exponent, 1}}},
      {"fetch('data.json');", {{ScriptFeature::Fetch, 1}}},
      {"if (typeof fetch === 'function') fetch('x');", {}},
      {"new Promise(function (r) { r(); });", {{ScriptFeature::Promise, 1}}},
      {"var gl = c.getContext('webgl2');", {{ScriptFeature::WebGl2, 1}}},
      {"var gl = c.getContext('webgl');", {}},
      {"o.class = 1; var p = {class: 2};", {}},
      {"var x = 1;\nvar f = a => a;\nvar g = b => b;\nvar s = `t`;",
       {{ScriptFeature::ArrowFunction, 2}, {ScriptFeature::TemplateLiteral, 4}}},
      // Never inside strings, comments, template text or regular expressions.
      {"var s = \"=> class ?? `\";", {}},
      {"var s = 'it\\'s => `';", {}},
      {"// a => b `c`\n/* class ... ?. */ var a;", {}},
      {"var r = /=>|`|\\/ ?? /g;", {}},
      {"var r = /[/=>]/;", {}},
      {"if (x) return /a=>b/.test(s);", {}},
      {"var half = a / 2 / b; var r = x => 1;", {{ScriptFeature::ArrowFunction, 1}}},
      {"var s = `=> ${ '}' + f(`class`) } ?? `;", {{ScriptFeature::TemplateLiteral, 1}}},
      {"var s = `a\nb\n${c}`; var f = d => d;",
       {{ScriptFeature::TemplateLiteral, 1}, {ScriptFeature::ArrowFunction, 3}}},
      // What cannot be read with certainty is not reported at all.
      {"var s = 'unclosed => ;\nvar f = a => a;", {}},
      {"/* unclosed comment => ", {}},
      {"var f = a => `unclosed", {}},
      {"var f = a => a; \\u0061 = 1;", {}},
  };
  // A script the reader cannot follow is expected to report nothing at all, even a feature found
  // before the point where it gets lost, as in the unclosed and escaped-name cases.
  for (const Case& c : cases) EXPECT_EQ(Uses(c.script), c.uses) << c.script;
  // The second argument is the line number of the script's first line, so the arrow on its second
  // line is reported as 10 + 2 - 1 = 11.
  EXPECT_EQ(pack::FindUnsupportedFeatures("\nvar f = a => a;", 10),
            (std::vector<pack::FeatureUse>{{ScriptFeature::ArrowFunction, 11}}));
}

TEST(PagesTest, TheModeLineCountsOnlyBeforeOtherElementsOfTheHead) {
  const std::string meta = R"(<meta http-equiv="X-UA-Compatible" content="IE=edge">)";
  struct Case {
    std::string page;
    pack::ModernMode mode;
  };
  const Case cases[] = {
      {"<head><title>x</title><meta charset=utf-8>" + meta + "</head>", pack::ModernMode::Present},
      {"<head><link rel=stylesheet href=a.css>" + meta + "</head>", pack::ModernMode::TooLate},
      {"<head><script>var a = '" + meta + "';</script></head>", pack::ModernMode::Missing},
      {"<head><script src=a.js></script>" + meta + "</head>", pack::ModernMode::TooLate},
      {"<head><title>x</title></head>", pack::ModernMode::Missing},
  };
  // Present needs the meta to come before any link or script. A title or charset meta may come
  // before it. Text inside a script doesn't count as the meta, so that page reads as Missing.
  for (const Case& c : cases) EXPECT_EQ(pack::FindModernMode(c.page), c.mode) << c.page;
}

TEST(PagesTest, ScriptsFramesAndLinksOfAPage) {
  const std::string page = "<html>\n<script src=\"js/a.js?v=2\"></script>\n<script type=\"module\">import x;</script>\n"
                           "<script type=\"text/template\"><p>=></p></script>\n<SCRIPT>\nvar a = 1;</SCRIPT>\n"
                           "<script type=importmap>{}</script><iframe src='inner.html'></iframe><a href=\"../x.html\">";
  const std::vector<pack::PageScript> scripts = pack::PageScripts(page);
  // Of the five script elements, the text/template one is left out. The uppercase SCRIPT is kept,
  // so scripts[2] is the inline one.
  ASSERT_EQ(scripts.size(), 4U);
  EXPECT_EQ(scripts[0].src, "js/a.js?v=2");
  EXPECT_TRUE(scripts[1].module);
  EXPECT_EQ(scripts[2].text, "\nvar a = 1;");
  EXPECT_EQ(scripts[2].line, 5);
  EXPECT_TRUE(scripts[3].importMap);
  EXPECT_EQ(pack::FrameSources(page), (std::vector<std::string>{"inner.html"}));
  EXPECT_EQ(pack::LinkTargets(page), (std::vector<std::string>{"../x.html"}));

  struct Resolve {
    const char* page;
    const char* address;
    std::optional<std::string> path;
  };
  const Resolve resolves[] = {
      {"index.html", "js/a.js?v=2#top", "js/a.js"},
      {"sub/page.html", "../img/a%20b.png", "img/a b.png"},
      {"sub/page.html", "./x.js", "sub/x.js"},
      {"index.html", "../outside.js", std::nullopt},
      {"index.html", "https://example.org/a.js", std::nullopt},
      {"index.html", "/a.js", std::nullopt},
      {"index.html", "#top", std::nullopt},
  };
  // The query and fragment are dropped, percent escapes are decoded and the address is resolved
  // against the page's folder. Anything that leaves the book or is only a fragment gives nullopt.
  for (const Resolve& r : resolves) EXPECT_EQ(pack::ResolveInBook(r.page, r.address), r.path) << r.address;
}

TEST(CrowdedTest, NamesTheFullestFoldersAndPatternsThatLeaveOutEnough) {
  std::vector<pack::SourceFile> files;
  const auto add = [&files](const std::string& path, int count) {
    for (int i = 0; i < count; ++i) {
      pack::SourceFile file;
      // A single file keeps its path as it is. Otherwise the files are named path0.js, path1.js
      // and so on, each one in the folder the path names.
      file.utf8Name = count == 1 ? path : path + std::to_string(i) + ".js";
      // Each byte is widened to one UTF-16 unit, which matches UTF-8 only for the ASCII names used
      // here.
      file.name = std::u16string(file.utf8Name.begin(), file.utf8Name.end());
      files.push_back(file);
    }
  };
  add("index.html", 1);
  add("pkg/dist/a", 600);
  add("pkg/src/b", 300);
  add("pkg/dist/a.js.map", 1);
  add("docs/c", 150);
  add("README.md", 1);
  const std::string hints = pack::ExcludeHints(files);
  // pkg/dist/ holds 601 files: the 600 added with pkg/dist/a and the one map file.
  EXPECT_NE(hints.find("pkg/dist/ (601), pkg/src/ (300), docs/ (150)"), std::string::npos) << hints;
  // Quoted as the packer's own system's shell takes them.
  const std::string q = pack::OwnSystem() == System::Windows ? "\"" : "'";
  EXPECT_NE(hints.find("--exclude " + q + "*.map" + q + " (1 file) --exclude " + q + "*.md" + q +
                       " (1 file) --exclude " + q + "pkg/src/" + q + " (300 files)"),
            std::string::npos)
      << hints;
  // There are 1053 files in all. Leaving out the map, the README and pkg/src/ removes 1 + 1 + 300,
  // which leaves 751.
  EXPECT_NE(hints.find("together they leave 751 files, few enough"), std::string::npos) << hints;
}

}  // namespace
}  // namespace pagimor::test
