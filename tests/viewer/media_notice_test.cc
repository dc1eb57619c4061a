// What the viewer tells a reader whose system lacks a decoder for the
// book's media: which files, and which package brings what is missing.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/support.h"
#include "windows/gtk/media_notice.h"

namespace pagimor::test {
namespace {

namespace stdfs = std::filesystem;
using media::Codec;
using media::Container;

TEST(MediaNoticeTest, NamesTheFilesThatCannotPlayAndThePackagesOnce) {
  const std::vector<gtk::BookMedia> files = {
      {"a.m4a", {Container::Mp4, {Codec::Aac}}},
      {"clip.mp4", {Container::Mp4, {Codec::H264, Codec::Aac}}},
      {"film.webm", {Container::WebM, {Codec::Av1, Codec::Opus}}},
      {"ding.wav", {Container::Wav, {Codec::Pcm}}},
      {"odd.wav", {Container::Wav, {Codec::Other}}},
      {"ok.mp3", {Container::MpegAudio, {Codec::Mp3}}},
  };
  const auto lacking = [](std::initializer_list<Codec> missing) {
    return [missing](Codec codec) { return std::find(missing.begin(), missing.end(), codec) == missing.end(); };
  };
  const std::string text = gtk::MissingDecodersMessage(files, lacking({Codec::Aac, Codec::H264, Codec::Av1}));
  EXPECT_NE(text.find("\na.m4a (MP4 sound (AAC))\nclip.mp4 (MP4 video (H.264, AAC))\nfilm.webm (WebM video (AV1, Opus))\n\n"),
            std::string::npos)
      << text;
  // One line per package; Fedora's plainer package where it covers both.
  EXPECT_NE(text.find("For AAC, H.264 install gstreamer1.0-libav (Debian, Ubuntu, Raspberry Pi OS) or "
                      "gstreamer1-plugin-libav (Fedora).\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("For AV1 install gstreamer1.0-plugins-bad"), std::string::npos) << text;
  EXPECT_EQ(text.find("ding.wav"), std::string::npos) << text;
  EXPECT_EQ(text.find("ok.mp3"), std::string::npos) << text;
  EXPECT_NE(gtk::MissingDecodersMessage({files[1]}, lacking({Codec::H264}))
                .find("gstreamer1-plugin-libav or gstreamer1-plugin-openh264 (Fedora)"),
            std::string::npos);
  // What plays, and what cannot be told, says nothing.
  EXPECT_EQ(gtk::MissingDecodersMessage(files, lacking({Codec::Vp9})), "");
  // A book of many such files names a few and counts the rest.
  std::vector<gtk::BookMedia> many;
  for (int i = 0; i < 12; ++i) many.push_back({"s" + std::to_string(i + 10) + ".aac", {Container::Adts, {Codec::Aac}}});
  const std::string counted = gtk::MissingDecodersMessage(many, lacking({Codec::Aac}));
  EXPECT_NE(counted.find("s17.aac"), std::string::npos);
  EXPECT_EQ(counted.find("s18.aac"), std::string::npos);
  EXPECT_NE(counted.find("and 4 more\n"), std::string::npos) << counted;
}

// Files are judged by their bytes, in every folder of the book; a link is
// not followed.
TEST(MediaNoticeTest, FindsTheBooksMediaByContent) {
  ScratchDir dir;
  const std::string adts = std::string("\xFF\xF1\x50\x80\x02\x9F\xFC", 7) + std::string(13, '\0');
  stdfs::create_directories(dir / "media" / "deep");
  WriteFile(dir / "index.html", "<p>");
  WriteFile(dir / "media" / "deep" / "answer.bin", adts + adts);
  WriteFile(dir / "media" / "named.mp3", "not a sound");
  stdfs::create_symlink(dir / "media" / "deep" / "answer.bin", dir / "link.aac");
  const std::vector<gtk::BookMedia> found = gtk::FindBookMedia(dir.path().string());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, "media/deep/answer.bin");
  EXPECT_EQ(found[0].info, (media::MediaInfo{Container::Adts, {Codec::Aac}}));
}

}  // namespace
}  // namespace pagimor::test
