#pragma once
// The one writer of the book archive: header, count, entry heads, data,
// terminators, the end-of-archive marker and the trailer, in that order,
// each byte sent once through the same chain of sinks (the archive's
// length, its digest and the caller's file), so that the size, the digest
// and the bytes written can never tell different stories.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/sha256.h"
#include "vxwebtest/search.h"

namespace pagimor {

// Where the archive's bytes go.
class ArchiveSink {
 public:
  ArchiveSink() = default;
  ArchiveSink(const ArchiveSink&) = delete;
  ArchiveSink& operator=(const ArchiveSink&) = delete;
  virtual ~ArchiveSink() = default;
  // False when the bytes could not be taken; the writer stops there.
  virtual bool Put(std::span<const std::uint8_t> bytes) = 0;
};

class ArchiveWriter {
 public:
  enum class Status {
    Ok,
    SinkFailed,   // the sink refused bytes
    HoldsMarker,  // the entry's data holds a marker that would end it early
    NoDigest,     // the system cannot compute SHA-256
  };

  // An archive of count entries (1 to 999) into sink.
  ArchiveWriter(ArchiveSink& sink, int count);

  // The header marker and the count.
  Status Begin();
  // The entry marker, the hex name and the name closer.
  Status BeginEntry(std::u16string_view name);
  // The next bytes of the entry's data, written as they are. HoldsMarker
  // when the data so far holds the entry terminator (or, in the last entry,
  // the end-of-archive marker): the reader would end the entry there. The
  // bytes have gone to the sink by then; the archive cannot be finished.
  Status Data(std::span<const std::uint8_t> bytes);
  // The entry terminator, or the end-of-archive marker after the last entry.
  Status EndEntry();
  // The trailer with the digest of everything from the header marker to the
  // end-of-archive marker. Only after the last entry has ended.
  Status Finish();

  // Bytes written so far, the trailer included once it is.
  [[nodiscard]] std::int64_t size() const { return size_; }
  // Where in the current entry's data the marker stands, and which it is.
  [[nodiscard]] std::int64_t markerOffset() const { return markerOffset_; }
  [[nodiscard]] bool markerIsEnd() const { return markerIsEnd_; }
  // The current entry's data length so far.
  [[nodiscard]] std::int64_t dataSize() const { return terminatorSearch_.fed(); }
  [[nodiscard]] bool lastEntry() const { return entry_ == count_; }

 private:
  Status Put(std::string_view bytes, bool hashed = true);
  Status Put(std::span<const std::uint8_t> bytes, bool hashed = true);

  ArchiveSink& sink_;
  int count_;
  int entry_ = 0;  // entries begun
  std::int64_t size_ = 0;
  Sha256 hash_;
  std::string terminator_;
  std::string endMarker_;
  StreamSearch terminatorSearch_;
  StreamSearch endSearch_;
  std::int64_t markerOffset_ = -1;
  bool markerIsEnd_ = false;
};

}  // namespace pagimor
