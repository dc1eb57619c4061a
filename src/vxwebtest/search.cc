#include "vxwebtest/search.h"

#include <algorithm>
#include <string_view>
#include <vector>
#include <cstring>
#include <string>

#include "vxwebtest/archive.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pagimor::detail {
namespace {

// How often a byte stands in the files a book carries (pages, scripts,
// style sheets, text, media): 0 rare, 2 common. Only a guide to which
// bytes of a needle to look for first; every candidate is compared whole.
int Commonness(std::uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 2;
  if (std::string_view(" \n\t<>/=\"'.,;:(){}[]-_!").find(static_cast<char>(c)) != std::string_view::npos) return 2;
  if (c == 0x00 || c == 0xFF) return 2;
  if (c == '#' || c == '@' || c == '$' || c == '%' || c == '^' || c == '|' || c == '~' || c == '`') return 0;
  return 1;
}

// The position of the needle's rarest byte after its first.
std::size_t RarestAfterFirst(const std::uint8_t* needle, std::size_t m) {
  std::size_t rarest = m - 1;
  for (std::size_t k = 1; k < m; ++k) {
    if (Commonness(needle[k]) < Commonness(needle[rarest])) rarest = k;
  }
  return rarest;
}

}  // namespace

std::size_t FindBytes(std::span<const std::uint8_t> hay, std::string_view needle) {
  const std::size_t n = hay.size();
  const std::size_t m = needle.size();
  if (m == 0) return 0;
  if (n < m) return kNoMatch;
  const auto* h = hay.data();
  const auto* nd = reinterpret_cast<const std::uint8_t*>(needle.data());
  if (m == 1) {
    const void* hit = std::memchr(h, nd[0], n);
    return hit == nullptr ? kNoMatch : static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - h);
  }
  std::size_t i = 0;
#if defined(__SSE2__)
  // Candidates are positions where the needle's first byte and its rarest
  // other byte both match; only those are compared in full. A marker
  // begins with '<' and ends with '>', which a page of HTML holds on every
  // line, but its "##" hardly ever stands in one.
  const std::size_t p = RarestAfterFirst(nd, m);
  const __m128i first = _mm_set1_epi8(static_cast<char>(nd[0]));
  const __m128i rare = _mm_set1_epi8(static_cast<char>(nd[p]));
  const auto candidates = [&](std::size_t at) {
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at));
    const __m128i inner = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + at + p));
    return _mm_and_si128(_mm_cmpeq_epi8(first, head), _mm_cmpeq_epi8(rare, inner));
  };
  // Two blocks of 16 a step, with one branch for both.
  for (; i + m - 1 + 32 <= n; i += 32) {
    const __m128i low = candidates(i);
    const __m128i high = candidates(i + 16);
    if (_mm_movemask_epi8(_mm_or_si128(low, high)) == 0) continue;
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(low)) | (static_cast<unsigned>(_mm_movemask_epi8(high)) << 16);
    while (mask != 0) {
      const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(h + i + bit, nd, m) == 0) return i + bit;
      mask &= mask - 1;
    }
  }
  for (; i + m - 1 + 16 <= n; i += 16) {
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(candidates(i)));
    while (mask != 0) {
      const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(h + i + bit, nd, m) == 0) return i + bit;
      mask &= mask - 1;
    }
  }
#else
  // Elsewhere (an arm64 viewer) the C library's memchr finds the first
  // byte at its own vector speed; the rarest byte sorts out most of those.
  const std::size_t p = RarestAfterFirst(nd, m);
  while (i + m <= n) {
    const void* hit = std::memchr(h + i, nd[0], n - m + 1 - i);
    if (hit == nullptr) return kNoMatch;
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - h);
    if (h[i + p] == nd[p] && std::memcmp(h + i, nd, m) == 0) return i;
    ++i;
  }
#endif
  for (; i + m <= n; ++i) {
    if (h[i] == nd[0] && std::memcmp(h + i + 1, nd + 1, m - 1) == 0) return i;
  }
  return kNoMatch;
}

ScanResult ScanFile(const fs::InputFile& file, std::int64_t from, std::string_view needle, ArchiveHost& host) {
  if (needle.empty() || needle.size() > kMaxNeedle) return {ScanStatus::NotFound, -1};
  StreamSearch search(needle);
  std::vector<std::uint8_t> buffer(kScanBlock);
  const std::int64_t start = from < 0 ? 0 : from;
  for (;;) {
    const std::int64_t got = file.ReadAt(start + search.fed(), buffer);
    host.ProcessMessages();
    if (got < 0) return {ScanStatus::ReadFailed, -1};
    if (got == 0) return {ScanStatus::NotFound, -1};
    if (search.Feed(std::span(buffer).first(static_cast<std::size_t>(got)))) {
      return {ScanStatus::Found, start + search.found()};
    }
  }
}

}  // namespace pagimor::detail

namespace pagimor {

StreamSearch::StreamSearch(std::string_view needle) : length_(std::min(needle.size(), kMax)) {
  std::copy_n(needle.begin(), length_, needle_.begin());
}

bool StreamSearch::Feed(std::span<const std::uint8_t> block) {
  if (found_ >= 0) {
    fed_ += static_cast<std::int64_t>(block.size());
    return true;
  }
  const std::string_view needle(needle_.data(), length_);
  const std::size_t m = length_;
  if (m == 0) {
    found_ = 0;
    return true;
  }
  // A match that begins in the kept bytes ends in the block's first m-1.
  if (kept_ > 0) {
    std::array<std::uint8_t, 2 * kMax> seam{};
    const std::size_t head = std::min(block.size(), m - 1);
    std::copy_n(tail_.begin(), kept_, seam.begin());
    std::copy_n(block.begin(), head, seam.begin() + static_cast<std::ptrdiff_t>(kept_));
    const std::size_t hit = detail::FindBytes(std::span(seam).first(kept_ + head), needle);
    if (hit != detail::kNoMatch) {
      found_ = fed_ - static_cast<std::int64_t>(kept_) + static_cast<std::int64_t>(hit);
      fed_ += static_cast<std::int64_t>(block.size());
      return true;
    }
  }
  const std::size_t hit = detail::FindBytes(block, needle);
  if (hit != detail::kNoMatch) {
    found_ = fed_ + static_cast<std::int64_t>(hit);
    fed_ += static_cast<std::int64_t>(block.size());
    return true;
  }
  // Keep the last m-1 bytes of what was kept and the block together.
  if (block.size() >= m - 1) {
    std::copy_n(block.end() - static_cast<std::ptrdiff_t>(m - 1), m - 1, tail_.begin());
    kept_ = m - 1;
  } else {
    const std::size_t drop = kept_ + block.size() > m - 1 ? kept_ + block.size() - (m - 1) : 0;
    std::copy(tail_.begin() + static_cast<std::ptrdiff_t>(drop), tail_.begin() + static_cast<std::ptrdiff_t>(kept_),
              tail_.begin());
    kept_ -= drop;
    std::copy(block.begin(), block.end(), tail_.begin() + static_cast<std::ptrdiff_t>(kept_));
    kept_ += block.size();
  }
  fed_ += static_cast<std::int64_t>(block.size());
  return false;
}

std::optional<std::int64_t> FindInFile(const fs::InputFile& file, std::string_view needle, std::int64_t from) {
  SilentArchiveHost quiet;
  const detail::ScanResult result = detail::ScanFile(file, from, needle, quiet);
  if (result.status == detail::ScanStatus::ReadFailed) return std::nullopt;
  return result.status == detail::ScanStatus::Found ? result.offset : -1;
}

}  // namespace pagimor
