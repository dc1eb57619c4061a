/*
 * Walks a book archive through the reader in a fixed order of reads and searches, reporting each
 * step to a WalkVisitor that may end the walk; the result keeps the entries found and why the walk
 * stopped. WalkArchive first finds the header, and its callback overload wraps two functions in a
 * visitor. CheckSeal uses a finished walk to locate the end-of-archive marker and the trailer
 * after it, then hashes the archive from its header through that marker and compares the result
 * with the trailer's digest. The reader's abort flag marks a refused name; it is cleared before a
 * walk and after each refusal the visitor accepts.
 */
#include "vxwebtest/walk.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>

#include "platform/file.h"
#include "platform/sha256.h"
#include "platform/text.h"

namespace pagimor {
namespace {

// Entries are numbered from 1 for people, and the name is added only when it was read and not
// refused: index 2 named a.htm gives "entry 3 (a.htm)".
std::string Describe(const ArchiveEntry& entry) {
  std::string text = "entry " + std::to_string(entry.index + 1);
  if (entry.name != kRefusedName && !entry.name.empty()) text += " (" + ToUtf8(entry.name) + ")";
  return text;
}

// Which rule a refused name breaks, for the packer's messages.
std::string NameProblem(const ArchiveReader& reader, const ArchiveEntry& entry) {
  // The hex-written name lies between the end of the entry marker and the name closer just before
  // dataStart; a negative length is read as zero bytes.
  const std::int64_t hexStart = std::int64_t{entry.entryOffset} + kEntryMarkerLength;
  const std::int64_t hexLength = std::int64_t{entry.dataStart} - kNameCloserLength - hexStart;
  const std::optional<std::u16string> name =
      DecodeHexUnits(reader.ReadBytes(hexStart, static_cast<std::size_t>(std::max<std::int64_t>(hexLength, 0))));
  std::string text = "the name cannot be read or is not a plain file name";
  if (!name) return text + ": it is not written in hex digits";
  const std::string problem = EntryNameProblem(*name);
  if (problem.empty()) return text;
  // The name is quoted only when it is valid UTF-16 without line breaks, so the message stays on
  // one line.
  if (IsValidUtf16(*name) && name->find_first_of(u"\r\n") == std::u16string::npos) text += ": \"" + ToUtf8(*name) + "\"";
  return text + ": " + problem;
}

// Returns the walk it marked, so each stop is a single return statement.
ArchiveWalk& Stop(ArchiveWalk& walk, WalkStop stop, std::string error) {
  walk.stop = stop;
  walk.error = std::move(error);
  return walk;
}

class FunctionVisitor final : public WalkVisitor {
 public:
  FunctionVisitor(const EntryVisitor& onEntry, const RefusalVisitor& onRefused)
      : onEntry_(onEntry), onRefused_(onRefused) {}
  // With no entry function every entry is accepted; with no refusal function every refused name
  // ends the walk.
  bool OnEntry(const ArchiveWalk& walk, std::string& error) override { return !onEntry_ || onEntry_(walk, error); }
  bool OnRefusedName(const ArchiveEntry& entry, const std::string& problem) override {
    return onRefused_ && onRefused_(entry, problem);
  }

 private:
  // Held by reference, so the functions must outlive the visitor; WalkArchive keeps it inside the
  // call that received them.
  const EntryVisitor& onEntry_;
  const RefusalVisitor& onRefused_;
};

// True when the walk goes on past the refused name of entry.
bool GoOnAfterRefusal(const ArchiveReader& reader, WalkVisitor& visitor, ArchiveEntry& entry, std::string& problem) {
  // The same text goes to the visitor and, on a stop, into walk.error.
  problem = Describe(entry) + ": " + NameProblem(reader, entry);
  if (!visitor.OnRefusedName(entry, problem)) return false;
  // Clearing the flag lets the next entry start unmarked; otherwise aborted() would still report
  // this refusal.
  reader.ClearAbort();
  entry.refused = true;
  return true;
}

}  // namespace

ArchiveWalk WalkArchiveFrom(const ArchiveReader& reader, std::int32_t headerOffset, WalkVisitor& visitor) {
  ArchiveWalk walk;
  walk.headerOffset = headerOffset;
  const Bytes terminator = UnshiftMarker(EntryTerminatorKey());
  const Bytes endMarker = UnshiftMarker(EndOfArchiveMarkerKey());
  // ReadFileCount sets this to the first entry's offset; after each entry it moves past the marker
  // that closed it.
  std::int32_t next = 0;
  visitor.At(WalkPoint::BeforeCount, 0);
  walk.countText = reader.ReadFileCount(headerOffset, next);
  visitor.At(WalkPoint::AfterCount, 0);
  if (!ParseFileCount(walk.countText, walk.count)) {
    return Stop(walk, WalkStop::BadCount,
                "the file count \"" + walk.countText + "\" is not a number from 1 to " + std::to_string(kMaxFileCount));
  }
  if (std::string error; !visitor.OnCount(walk.count, error)) return Stop(walk, WalkStop::Visitor, error);
  for (int i = 0; i < walk.count; ++i) {
    ArchiveEntry entry;
    entry.index = i;
    entry.entryOffset = next;
    if (i == 0) {
      // The first entry's terminator is searched from the file's first
      // byte, and its name judged only after that search.
      entry.name = reader.ReadEntryName(next, entry.dataStart);
      visitor.At(WalkPoint::AfterFirstName, i);
      visitor.BeforeDataSearch(entry);
      // The first entry's refusal is judged only after this search, while later entries are judged
      // before theirs; this keeps the viewer's order of pauses.
      entry.dataEnd = reader.FindMarker(terminator);
      visitor.At(WalkPoint::AfterSearch, i);
      if (std::string problem; reader.aborted() && !GoOnAfterRefusal(reader, visitor, entry, problem)) {
        return Stop(walk, WalkStop::BadName, problem);
      }
      entry.closedByTerminator = entry.dataEnd != kNotFound;
      // An entry with no terminator after it is taken to be the last one, closed by the
      // end-of-archive marker.
      if (!entry.closedByTerminator) entry.dataEnd = reader.FindMarkerFrom(endMarker, entry.dataStart);
    } else {
      try {
        entry.name = reader.ReadEntryName(next, entry.dataStart);
      } catch (...) {
        return Stop(walk, WalkStop::EntryUnreadable, Describe(entry) + ": its name cannot be read");
      }
      if (std::string problem; reader.aborted() && !GoOnAfterRefusal(reader, visitor, entry, problem)) {
        return Stop(walk, WalkStop::BadName, problem);
      }
      visitor.At(WalkPoint::BeforeSearch, i);
      visitor.BeforeDataSearch(entry);
      entry.dataEnd = reader.FindMarkerFrom(terminator, entry.dataStart);
      visitor.At(WalkPoint::AfterSearch, i);
      entry.closedByTerminator = entry.dataEnd != kNotFound;
      if (!entry.closedByTerminator) {
        entry.dataEnd = reader.FindMarkerFrom(endMarker, entry.dataStart);
        visitor.At(WalkPoint::AfterEndSearch, i);
      }
    }
    // When neither marker follows the data, there is no end to copy up to.
    if (entry.dataEnd == kNotFound) return Stop(walk, WalkStop::Unclosed, Describe(entry) + ": no marker closes its data");
    if (i > 0) visitor.At(WalkPoint::BeforeCopy, i);
    // The entry is pushed before OnEntry, so the visitor sees it as walk.entries.back().
    walk.entries.push_back(entry);
    if (std::string error; !visitor.OnEntry(walk, error)) return Stop(walk, WalkStop::Visitor, error);
    // Offsets are 32-bit, so a position past the largest int32 is clamped to it rather than
    // wrapping negative.
    next = static_cast<std::int32_t>(
        std::min<std::int64_t>(NextEntryAfter(entry.dataEnd), std::numeric_limits<std::int32_t>::max()));
  }
  return walk;
}

ArchiveWalk WalkArchive(const ArchiveReader& reader, WalkVisitor& visitor) {
  // A flag left set by an earlier use of the same reader would otherwise mark the first name as
  // refused.
  reader.ClearAbort();
  const std::int32_t header = reader.FindMarker(UnshiftMarker(HeaderMarkerKey()));
  if (header == kNotFound) {
    ArchiveWalk walk;
    return Stop(walk, WalkStop::NoHeader, "no book archive found");
  }
  return WalkArchiveFrom(reader, header, visitor);
}

ArchiveWalk WalkArchive(const ArchiveReader& reader, const EntryVisitor& onEntry, const RefusalVisitor& onRefused) {
  FunctionVisitor visitor(onEntry, onRefused);
  return WalkArchive(reader, visitor);
}

namespace {

// One fixed buffer of this size is used for the whole digest, whatever the archive's length.
constexpr std::size_t kDigestBlock = 64 * 1024;

// The digest of the container's bytes from begin up to end; nothing when
// they cannot all be read.
std::optional<Sha256Digest> DigestOf(const ArchiveReader& reader, std::int64_t begin, std::int64_t end) {
  // The container is opened separately from the reader's own reads.
  const fs::InputFile file(reader.container());
  Sha256 hash;
  if (!file.is_open() || !hash.ok()) return std::nullopt;
  std::array<std::uint8_t, kDigestBlock> buffer{};
  for (std::int64_t at = begin; at < end;) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(end - at, kDigestBlock));
    const std::int64_t got = file.ReadAt(at, std::span(buffer).first(want));
    // Messages are handled after every read, a failing one included, so the window stays
    // responsive.
    reader.host().ProcessMessages();
    // A read that returns zero also fails, so a file shorter than end gives no digest instead of
    // looping forever.
    if (got <= 0) return std::nullopt;
    hash.Update(std::span(buffer).first(static_cast<std::size_t>(got)));
    at += got;
  }
  if (!hash.ok()) return std::nullopt;
  return hash.Finish();
}

}  // namespace

SealCheck CheckSeal(const ArchiveReader& reader, const ArchiveWalk& walk) {
  SealCheck check;
  // Without a header there is no archive to seal, so the check stays Unsealed.
  if (walk.headerOffset == kNotFound) return check;
  // A whole walk ends at the marker that closes its last entry; a walk
  // that stopped early still finds where its writer put the trailer.
  std::int64_t endMarker = kNotFound;
  // Only a complete walk whose last entry ended at the end-of-archive marker already knows where
  // that marker is.
  if (walk.stop == WalkStop::None && !walk.entries.empty() && !walk.entries.back().closedByTerminator) {
    endMarker = walk.entries.back().dataEnd;
  } else {
    endMarker = reader.FindMarkerFrom(UnshiftMarker(EndOfArchiveMarkerKey()), walk.headerOffset);
  }
  Sha256Digest sealed{};
  if (endMarker == kNotFound) {
    // The marker itself was damaged: a trailer that still ends the file
    // says the book was sealed.
    const std::int64_t size = fs::InputFile(reader.container()).Size();
    const auto trailerLength = static_cast<std::int64_t>(kSealLength);
    // A trailer whose start would fall at or before the header cannot follow an archive, so the
    // book counts as unsealed.
    if (size - trailerLength <= walk.headerOffset ||
        ParseSeal(reader.ReadBytes(size - trailerLength, kSealLength), sealed) != SealForm::Whole) {
      return check;
    }
    check.state = SealCheck::State::Broken;
    check.end = size;
    check.problem = "the book carries a SHA-256 digest, but its end-of-archive marker is damaged";
    return check;
  }
  check.archiveEnd = endMarker + kEndOfArchiveMarkerLength;
  check.end = check.archiveEnd;
  const SealForm form = ParseSeal(reader.ReadBytes(check.archiveEnd, kSealLength), sealed);
  // With no trailer after the marker, end stays at archiveEnd and the book is unsealed.
  if (form == SealForm::None) return check;
  check.end = check.archiveEnd + static_cast<std::int64_t>(kSealLength);
  check.state = SealCheck::State::Broken;
  if (form == SealForm::Damaged) {
    check.problem = "the SHA-256 digest after the end-of-archive marker is cut short or damaged";
  } else if (walk.stop != WalkStop::None) {
    check.problem = "the book carries a SHA-256 digest, but its archive cannot be read whole: " + walk.error;
  } else if (walk.entries.back().closedByTerminator) {
    check.problem = "the book carries a SHA-256 digest, but its count does not match its entries";
  } else {
    // The hashed range runs from the header to just past the end-of-archive marker, leaving out
    // the trailer itself.
    const std::optional<Sha256Digest> digest = DigestOf(reader, walk.headerOffset, check.archiveEnd);
    if (!digest) {
      check.problem = "the archive cannot be read to check its SHA-256 digest";
    } else if (*digest != sealed) {
      check.problem = "the archive does not match its SHA-256 digest: a byte in it was changed";
    } else {
      check.state = SealCheck::State::Holds;
    }
  }
  return check;
}

}  // namespace pagimor
