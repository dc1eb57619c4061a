/*
 * Writes a book archive to a sink in this order: Begin, then BeginEntry, any number of Data calls
 * and EndEntry for each entry, and Finish. It counts bytes and hashes everything except the
 * trailer. Each entry's data goes through two stream searches, so data holding the terminator, or
 * for the last entry the end-of-archive marker, returns HoldsMarker with the match's offset within
 * that data. The reader would end the entry at that match.
 */
#include "vxwebtest/writer.h"

#include "vxwebtest/format.h"

namespace pagimor {

ArchiveWriter::ArchiveWriter(ArchiveSink& sink, int count)
    : sink_(sink),
      count_(count),
      terminator_(UnshiftMarker(EntryTerminatorKey())),
      endMarker_(UnshiftMarker(EndOfArchiveMarkerKey())),
      terminatorSearch_(terminator_),
      endSearch_(endMarker_) {}

ArchiveWriter::Status ArchiveWriter::Put(std::span<const std::uint8_t> bytes, bool hashed) {
  if (!sink_.Put(bytes)) return Status::SinkFailed;
  if (hashed) hash_.Update(bytes);
  size_ += static_cast<std::int64_t>(bytes.size());
  return Status::Ok;
}

ArchiveWriter::Status ArchiveWriter::Put(std::string_view bytes, bool hashed) {
  return Put(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), hashed);
}

ArchiveWriter::Status ArchiveWriter::Begin() {
  // A hash that failed to start stops the writer before any byte reaches the sink.
  if (!hash_.ok()) return Status::NoDigest;
  return Put(HeaderBytes(count_));
}

ArchiveWriter::Status ArchiveWriter::BeginEntry(std::u16string_view name) {
  ++entry_;
  // The searches restart for each entry, so a match is looked for only inside one entry's data.
  terminatorSearch_ = StreamSearch(terminator_);
  endSearch_ = StreamSearch(endMarker_);
  markerOffset_ = -1;
  return Put(EntryHeadBytes(name));
}

ArchiveWriter::Status ArchiveWriter::Data(std::span<const std::uint8_t> bytes) {
  if (const Status status = Put(bytes); status != Status::Ok) return status;
  // The reader ends every entry at the first terminator after its data
  // start, and the last one at the first end-of-archive marker too.
  if (terminatorSearch_.Feed(bytes)) {
    markerOffset_ = terminatorSearch_.found();
    markerIsEnd_ = false;
    return Status::HoldsMarker;
  }
  if (lastEntry() && endSearch_.Feed(bytes)) {
    markerOffset_ = endSearch_.found();
    markerIsEnd_ = true;
    return Status::HoldsMarker;
  }
  return Status::Ok;
}

ArchiveWriter::Status ArchiveWriter::EndEntry() { return Put(lastEntry() ? endMarker_ : terminator_); }

ArchiveWriter::Status ArchiveWriter::Finish() {
  // The trailer is not part of what it vouches for.
  return Put(SealBytes(hash_.Finish()), false);
}

}  // namespace pagimor
