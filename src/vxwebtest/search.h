#pragma once
// The one byte-string search of the project: the archive reader's marker
// searches and the packer's checks of the files it packs both run on it.

#include <cstddef>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/file.h"

namespace pagimor {

class ArchiveHost;

// Finds a byte string in a stream handed over block by block, in order, a
// match that straddles two blocks included. Only the bytes that may begin
// such a match are kept between blocks, never the blocks themselves.
class StreamSearch {
 public:
  // needle: 1 to 64 bytes (kMaxNeedle); a longer one is cut.
  explicit StreamSearch(std::string_view needle);
  // Looks through the next block; true once the needle has been found,
  // in this block or before. Allocates nothing and owns nothing that
  // needs destroying, so that a guarded look at mapped bytes may leave
  // it at any point.
  bool Feed(std::span<const std::uint8_t> block);
  // Offset in the stream of the first match's first byte, or -1.
  [[nodiscard]] std::int64_t found() const { return found_; }
  // How many bytes have been fed.
  [[nodiscard]] std::int64_t fed() const { return fed_; }

 private:
  static constexpr std::size_t kMax = 64;
  std::array<char, kMax> needle_{};
  std::size_t length_ = 0;
  std::array<std::uint8_t, kMax> tail_{};  // the last length-1 bytes fed, fewer at the start
  std::size_t kept_ = 0;
  std::int64_t fed_ = 0;
  std::int64_t found_ = -1;
};

// Where needle first stands in file at or after from: its offset, -1 when
// it does not, nothing when the file cannot be read. No messages are
// processed on the way.
std::optional<std::int64_t> FindInFile(const fs::InputFile& file, std::string_view needle, std::int64_t from = 0);

namespace detail {

inline constexpr std::size_t kNoMatch = static_cast<std::size_t>(-1);

// Position of the first occurrence of needle in hay, or kNoMatch.
std::size_t FindBytes(std::span<const std::uint8_t> hay, std::string_view needle);

// One step of a scan reads this many bytes, after which window messages are
// processed. Reading 1 KiB per system call would take several times longer
// than the copy of the same bytes; this block keeps a scan near the speed
// of the copy while its memory stays fixed.
inline constexpr std::size_t kScanBlock = 64 * 1024;
// The longest byte string a scan looks for.
inline constexpr std::size_t kMaxNeedle = 64;

enum class ScanStatus { Found, NotFound, ReadFailed };

struct ScanResult {
  ScanStatus status = ScanStatus::NotFound;
  std::int64_t offset = -1;  // of the first marker byte, when found
};

// Finds the first occurrence of needle that begins at or after from, reading
// the file block by block and processing the host's messages after each.
ScanResult ScanFile(const fs::InputFile& file, std::int64_t from, std::string_view needle, ArchiveHost& host);

}  // namespace detail
}  // namespace pagimor
