/*
 * Holds the archive format's helpers. Search keys become markers only at run time, names are
 * written as four hex digits per UTF-16 unit and checked against Windows and Linux rules, and
 * PathClashes checks paths against each other. Layout lengths build on one another: EntryLength
 * calls DataStartOf from offset 0.
 */
#include "vxwebtest/format.h"

#include "platform/text.h"
#include "vxwebtest/letter_case.h"

namespace pagimor {
namespace {

// The marker shift is kept as text and read through a volatile so that no
// compiler can fold a key and the shift into a plain marker in our own file.
const volatile char kMarkerShift[] = "2";

// Each key is its marker with every byte increased by the shift.
constexpr std::string_view kHeaderMarkerKey = ">>%%SWQOCT302%%@@";
constexpr std::string_view kEntryTerminatorKey = ">>%%SWQOCT//@@@";
constexpr std::string_view kEndOfArchiveMarkerKey = ">>%%SWQOCTGQH%%@@";

// Reads the shift's decimal digits through the volatile pointer on each call. Digits "12" would
// give 12, and an empty text gives 0.
int MarkerShift() {
  int shift = 0;
  for (const volatile char* p = kMarkerShift; *p != '\0'; ++p) shift = shift * 10 + (*p - '0');
  return shift;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Counts the decimal digits of count: 999 gives 3, 45 gives 2, and anything below 10, zero and
// negatives included, gives 1.
std::int64_t Digits(int count) {
  std::int64_t digits = 1;
  for (int v = count; v >= 10; v /= 10) ++digits;
  return digits;
}

}  // namespace

Bytes HeaderMarkerKey() { return Bytes(kHeaderMarkerKey); }
Bytes EntryTerminatorKey() { return Bytes(kEntryTerminatorKey); }
Bytes EndOfArchiveMarkerKey() { return Bytes(kEndOfArchiveMarkerKey); }

// The mask wraps a key byte below the shift round to the top of the byte range instead of leaving
// it negative.
Bytes UnshiftMarker(std::string_view key) {
  const int shift = MarkerShift();
  Bytes marker(key);
  for (char& c : marker) c = static_cast<char>((static_cast<unsigned char>(c) - shift) & 0xFF);
  return marker;
}

// Writes nibbles from the highest down, so u"A" (0x0041) becomes "0041" and the text is four times
// the name's length.
std::string EncodeHexName(std::u16string_view name) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(name.size() * 4);
  for (const char16_t unit : name) {
    for (int shift = 12; shift >= 0; shift -= 4) hex.push_back(kDigits[(unit >> shift) & 0xF]);
  }
  return hex;
}

// A trailing group of one to three characters never enters the loop; an empty text gives an empty
// name, not nothing.
std::optional<std::u16string> DecodeHexUnits(std::string_view hex) {
  std::u16string name;
  name.reserve(hex.size() / 4);
  for (std::size_t i = 0; i + 4 <= hex.size(); i += 4) {
    unsigned unit = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int digit = HexDigit(hex[i + k]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<unsigned>(digit);
    }
    name.push_back(static_cast<char16_t>(unit));
  }
  return name;
}

// Only the part before the first dot counts, with trailing spaces cut: "con .txt" and "Nul" match,
// "CONX" does not.
bool IsReservedDeviceName(std::u16string_view name) {
  std::u16string_view stem = name.substr(0, name.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  for (const char16_t* device : {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
    if (EqualsIgnoringAsciiCase(stem, device)) return true;
  }
  // "COM0" does not match here, and neither does "LPT10", whose stem is five units long.
  if (stem.size() == 4) {
    const char16_t last = stem[3];
    const bool digit = (last >= u'1' && last <= u'9') || last == u'\u00B9' || last == u'\u00B2' || last == u'\u00B3';
    if (digit && (EqualsIgnoringAsciiCase(stem.substr(0, 3), u"COM") || EqualsIgnoringAsciiCase(stem.substr(0, 3), u"LPT"))) {
      return true;
    }
  }
  return false;
}

// The first failing check is the one reported. The UTF-8 length comes last because it needs a
// conversion and a valid name.
const char* FileNameProblem(std::u16string_view name) {
  if (name.empty()) return "the name is empty";
  if (name.size() > kMaxNameUnits) return "the name is longer than 255 UTF-16 units";
  if (name == u"." || name == u"..") return "the name is a folder reference";
  for (const char16_t c : name) {
    if (c < 0x20 || c == 0x7F) return "the name holds a control character";
    if (c == u'/' || c == u'\\') return "the name holds a path separator";
    if (std::u16string_view(u"<>:\"|?*").find(c) != std::u16string_view::npos) {
      return "the name holds a character that Windows forbids in file names (< > : \" | ? *)";
    }
  }
  if (name.back() == u' ' || name.back() == u'.') return "the name ends with a space or a dot";
  if (IsReservedDeviceName(name)) return "the name is a reserved device name on Windows";
  if (!IsValidUtf16(name)) return "the name holds a lone UTF-16 surrogate";
  // Linux counts a name's length in bytes, and most letters outside ASCII
  // take two or three.
  if (ToUtf8(name).size() > kMaxNameBytes) return "the name is longer than 255 bytes in UTF-8, more than Linux allows";
  return nullptr;
}

bool IsPlainFileName(std::u16string_view name) { return FileNameProblem(name) == nullptr; }

// Always yields at least one part: "" gives one empty part, and "a//b" gives "a", "", "b".
std::vector<std::u16string_view> PathComponents(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find(kPathSeparator, start);
    parts.push_back(path.substr(start, slash == std::u16string_view::npos ? std::u16string_view::npos : slash - start));
    if (slash == std::u16string_view::npos) return parts;
    start = slash + 1;
  }
}

// A flat name gets FileNameProblem's text unchanged. A path is first checked whole for its ends
// and doubled separators, so every component reaching the loop is non-empty.
std::string EntryNameProblem(std::u16string_view name) {
  if (name.find(kPathSeparator) == std::u16string_view::npos) {
    const char* problem = FileNameProblem(name);
    return problem == nullptr ? std::string() : std::string(problem);
  }
  if (name.size() > kMaxNameUnits) return "the name is longer than 255 UTF-16 units";
  if (name.front() == kPathSeparator) return "the path begins with /";
  if (name.back() == kPathSeparator) return "the path ends with /";
  if (name.find(u"//") != std::u16string_view::npos) return "the path holds an empty folder name (//)";
  for (const std::u16string_view part : PathComponents(name)) {
    if (const char* problem = FileNameProblem(part)) {
      // The component is shown only when it can be shown as it is.
      const std::string shown = IsValidUtf16(part) ? " \"" + ToUtf8(part) + "\"" : std::string();
      return "the path's component" + shown + ": " + problem;
    }
  }
  return {};
}

// Judges path against earlier entries and then records it; try_emplace keeps each key's first
// index, so a clash names the earliest entry. "a/b" after file "a" finds prefix "a" in files_ and
// gives FileAndFolder.
PathClashes::Clash PathClashes::Add(std::u16string_view path, int index) {
  const std::u16string key = foldCase_ ? UpperCase(path) : std::u16string(path);
  Clash clash;
  // A file where an earlier entry needs a folder, or a folder on the way
  // where an earlier entry is a file: whichever comes first in the book,
  // the other cannot be made.
  if (const auto folder = folders_.find(key); folder != folders_.end()) {
    clash = {Kind::FileAndFolder, folder->second};
  }
  for (std::size_t slash = key.find(kPathSeparator); clash.kind == Kind::None && slash != std::u16string::npos;
       slash = key.find(kPathSeparator, slash + 1)) {
    if (const auto file = files_.find(key.substr(0, slash)); file != files_.end()) {
      clash = {Kind::FileAndFolder, file->second.first};
    }
  }
  // A same-key file is looked at only without a file-folder clash. The path as first written tells
  // SameName from LetterCase: with foldCase, "Index.html" after "index.html" gives LetterCase.
  if (clash.kind == Kind::None) {
    if (const auto file = files_.find(key); file != files_.end()) {
      clash = {file->second.second == path ? Kind::SameName : Kind::LetterCase, file->second.first};
    }
  }
  // A clashing path is recorded too, with its folder prefixes, so every later entry is judged
  // against all earlier ones.
  files_.try_emplace(key, index, std::u16string(path));
  for (std::size_t slash = key.find(kPathSeparator); slash != std::u16string::npos;
       slash = key.find(kPathSeparator, slash + 1)) {
    folders_.try_emplace(key.substr(0, slash), index);
  }
  return clash;
}

// Three digits at most, so the value cannot overflow. "007" gives 7, while "0", "-1" and "1000"
// fail and leave count unchanged.
bool ParseFileCount(std::string_view s, int& count) {
  if (s.empty() || s.size() > 3) return false;
  int value = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > kMaxFileCount) return false;
  count = value;
  return true;
}

std::int64_t HeaderLength(int count) { return kHeaderMarkerLength + Digits(count); }

Bytes HeaderBytes(int count) { return UnshiftMarker(HeaderMarkerKey()) + std::to_string(count); }

Bytes EntryHeadBytes(std::u16string_view name) {
  Bytes head(kEntryMarker);
  head += EncodeHexName(name);
  head += kNameCloser;
  return head;
}

// A 10-unit name with 100 data bytes, not last, takes 15 + 40 + 5 + 100 + 15 = 175 bytes; the last
// entry ends with 17 instead.
std::int64_t EntryLength(std::size_t nameUnits, std::int64_t dataSize, bool last) {
  return DataStartOf(0, 4 * static_cast<std::int64_t>(nameUnits)) + dataSize +
         (last ? kEndOfArchiveMarkerLength : kEntryTerminatorLength);
}

// An entry at 1000 with 40 hex bytes has its data from 1060.
std::int64_t DataStartOf(std::int64_t entryOffset, std::int64_t hexLength) {
  return entryOffset + kEntryMarkerLength + hexLength + kNameCloserLength;
}

std::int64_t NextEntryAfter(std::int64_t dataEnd) { return dataEnd + kEntryTerminatorLength; }

// Writes each digest byte as two lower-case digits, high nibble first, so the trailer is
// kSealLength bytes long.
Bytes SealBytes(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  Bytes seal(kSealPrefix);
  for (const std::uint8_t byte : digest) {
    seal.push_back(kDigits[byte >> 4]);
    seal.push_back(kDigits[byte & 0xF]);
  }
  seal.push_back('\n');
  return seal;
}

// Once the prefix is present, a short text, a missing final line feed or any digit outside 0-9 and
// a-f (upper case included) gives Damaged. digest may be partly written by then.
SealForm ParseSeal(std::string_view after, Sha256Digest& digest) {
  if (!after.starts_with(kSealPrefix)) return SealForm::None;
  if (after.size() < kSealLength || after[kSealLength - 1] != '\n') return SealForm::Damaged;
  for (std::size_t i = 0; i < digest.size(); ++i) {
    const char high = after[kSealPrefix.size() + 2 * i];
    const char low = after[kSealPrefix.size() + 2 * i + 1];
    const auto lowerHex = [](char c) { return (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1; };
    if (lowerHex(high) < 0 || lowerHex(low) < 0) return SealForm::Damaged;
    digest[i] = static_cast<std::uint8_t>(lowerHex(high) * 16 + lowerHex(low));
  }
  return SealForm::Whole;
}

}  // namespace pagimor
